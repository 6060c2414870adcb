/*
 * Converts between texts, code-page bytes and numbers, and advances a CRC-32. The decimal readers
 * build on one another: TextToInt clamps what TextToInt64 reads, and ParseIntText and the dotted
 * form of IpTextToNumber go through TextToInt. None of them reports trailing characters; reading
 * just stops at the first non-digit.
 */
#include "core/text_convert.h"

#include "platform/text_codec.h"

#include <zlib.h>
#include <QStringList>
#include <algorithm>
#include <limits>

int WideToAnsi(const QString& text, QByteArray& buffer, int bufferSize)
{
    if (text.isEmpty() || text.size() >= bufferSize)
        return 0;
    const QByteArray bytes = platform::TextToMultiByte(text);
    // Checked again after conversion, since one character may take several bytes in the code page.
    if (bytes.isEmpty() || bytes.size() + 1 > bufferSize)
        return 0;
    buffer = bytes;
    return 1;
}

int AnsiToWide(const QByteArray& ansi, QString& buffer, int bufferSize)
{
    if (ansi.isEmpty() || ansi.size() >= bufferSize)
        return 0;
    buffer = platform::MultiByteToText(ansi);
    return 1;
}

QByteArray ToUtf8Buffer(const QString& text, qsizetype& byteCount)
{
    QByteArray bytes = text.toUtf8();
    byteCount = bytes.size();
    return bytes;
}

int TextToInt(const QString& text)
{
    const int64_t value = TextToInt64(text);
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int64_t TextToInt64(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        const int digit = text[i].unicode() - '0';
        // Tests before multiplying, so the signed value never overflows. With 922337203685477580
        // read so far, a 7 still fits and gives the maximum, while an 8 saturates.
        if (saturated || value > (kMax - digit) / 10)
            saturated = true;  // digits may go on
        else
            value = value * 10 + digit;
    }
    // The lowest value, -9223372036854775808, also arrives here, as its digits exceed the maximum
    // by one; the result is still exact.
    if (saturated)
        return negative ? std::numeric_limits<int64_t>::min() : kMax;
    return negative ? -value : value;
}

int ParseIntText(const QString& text, int& number)
{
    if (text.isNull())
        return 0;
    const int value = TextToInt(text);
    // Tells a written zero from no number: "0" succeeds, but "abc" fails, and so do " 0" and "-0",
    // whose first character is not the digit.
    if (value != 0 || text.startsWith(QLatin1Char('0'))) {
        number = value;
        return 1;
    }
    number = -1;
    return 0;
}

uint32_t IpTextToNumber(const QString& text)
{
    if (!text.contains(QLatin1Char('.'))) {
        // One number: read the leading digits as an unsigned value, stopping at the 32-bit limit.
        uint64_t value = 0;
        qsizetype i = 0;
        while (i < text.size() && text[i].isSpace())
            ++i;
        // Capping at every digit keeps the 64-bit value from overflowing however many digits
        // follow.
        for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
            value = std::min<uint64_t>(value * 10 + (text[i].unicode() - '0'), 0xFFFFFFFFu);
        return static_cast<uint32_t>(value);
    }
    const QStringList parts = text.split(QLatin1Char('.'));
    uint32_t number = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        number |= (static_cast<uint32_t>(TextToInt(parts[i])) & 0xFF) << (24 - 8 * i);
    return number;
}

QString IpNumberToText(uint32_t number)
{
    return QString::asprintf("%d.%d.%d.%d", (number >> 24) & 0xFF, (number >> 16) & 0xFF,
                             (number >> 8) & 0xFF, number & 0xFF);
}

bool BeginsWithOneOrTwo(const char* text)
{
    return text != nullptr && (text[0] == '1' || text[0] == '2');
}

uint8_t LowByteOf(uint32_t number)
{
    return static_cast<uint8_t>(number & 0xFF);
}

// `crc` carries the raw state between calls, so data may be fed in blocks. A starting 0xFFFFFFFF
// reaches zlib as 0, its own initial value; the mask clears the high bits that the inversion sets
// where uLong has 64 bits.
void UpdateCrc32(const void* bytes, size_t count, uint32_t& crc)
{
    // zlib's crc32 applies the inversion on the way in and out; undo it for the raw step.
    crc = ~static_cast<uint32_t>(
        crc32_z(~static_cast<uLong>(crc) & 0xFFFFFFFFu, static_cast<const Bytef*>(bytes), count));
}
