#pragma once
// MD5 digests as 32 lower-case hexadecimal digits (the form of every post key and of the
// machine identity), the salted digest, and the decimal-triplet form of bytes.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstddef>

// 1; `hex` holds the digest text of the bytes.
int Md5HexOfBytes(const void* bytes, size_t count, QByteArray& hex);
// 1; the digest text of a NUL-terminated narrow text's bytes (without the NUL; null hashes nothing).
int Md5HexOfText(const char* text, QByteArray& hex);
// The same as Md5HexOfText; true.
bool Md5Hex(const char* text, QByteArray& hex);
// The digest text of the text's UTF-8 bytes (no byte-order mark); every post key is made so.
bool Md5HexOfUtf8(QStringView text, QString& hex);
// The same for the two texts one after the other (a post key: its guid or link, then its title).
bool Md5HexOfUtf8(QStringView first, QStringView second, QString& hex);
// The digest text of bytes, as UTF-16 text.
bool Md5HexOfBytesWide(const void* bytes, QString& hex, size_t count);
// The digest text of the program's salt followed by the text. The text may hold at most 92 bytes;
// a longer one is refused (false, `hex` untouched).
bool SaltedMd5Hex(const char* text, QByteArray& hex);

// Each byte as exactly three decimal digits ("%03u"): 0, 10, 255 give "000010255".
QByteArray BytesToDecimalTriplets(const QByteArray& bytes);
// Groups of three characters back to bytes by their decimal value (a shorter tail is ignored).
QByteArray DecimalTripletsToBytes(const QByteArray& text);
