#pragma once
// Text conversions and number texts shared by the whole program: the ANSI code page at buffer
// edges, UTF-8 buffers, decimal and dotted-number texts, and the running CRC-32.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// The text in the ANSI code page into a buffer of `bufferSize` bytes (a NUL must fit after the
// bytes). 1 on success; 0, with `buffer` untouched, when the text is empty, has `bufferSize` or
// more characters, or its bytes leave no room for the NUL.
int WideToAnsi(const QString& text, QByteArray& buffer, int bufferSize);

// ANSI bytes to text into a buffer of `bufferSize` characters. 1 on success; 0, with `buffer`
// untouched, when the bytes are empty or number `bufferSize` or more.
int AnsiToWide(const QByteArray& ansi, QString& buffer, int bufferSize);

// The text as UTF-8; `byteCount` receives its length.
QByteArray ToUtf8Buffer(const QString& text, qsizetype& byteCount);

// The leading decimal value of a text (leading blanks and a sign allowed, as atoi reads it);
// 0 when there is none; out-of-range values stop at the int limits.
int TextToInt(const QString& text);
// The same for 64-bit values (file sizes beyond 4 GiB); out-of-range values stop at the limits.
int64_t TextToInt64(const QString& text);

// 1 and the text's decimal value when that value is not 0 or the text begins with "0"; otherwise
// 0 and -1 in `number`. A null text gives 0 and leaves `number` alone.
int ParseIntText(const QString& text, int& number);

// "a.b.c.d" to a number with a in the highest byte (missing parts 0, parts after the fourth
// ignored, each part's low byte taken); a text without "." is read as one decimal number.
uint32_t IpTextToNumber(const QString& text);
// The number as "a.b.c.d", highest byte first.
QString IpNumberToText(uint32_t number);

// Whether a character string begins with "1" or "2" (false for null).
bool BeginsWithOneOrTwo(const char* text);
// The low byte of a number.
uint8_t LowByteOf(uint32_t number);

// One step of the standard reflected CRC-32 (polynomial 0x04C11DB7) over the bytes, without the
// initial value and the final inversion: callers start from 0xFFFFFFFF and invert the result.
void UpdateCrc32(const void* bytes, size_t count, uint32_t& crc);
