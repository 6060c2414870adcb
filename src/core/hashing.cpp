#include "core/hashing.h"

#include "platform/crypto.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>

namespace {

constexpr char kSalt[] = "Quarvelbind";
constexpr size_t kSaltedBuffer = 104;  // salt, text and NUL

QByteArray HexOf(const std::array<uint8_t, 16>& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), 16).toHex();
}

// Writes the UTF-8 bytes of the two texts one after the other at `out` (three bytes a UTF-16
// unit at most) and advances it; false when the joined text holds a lone surrogate.
bool AppendUtf8(QStringView first, QStringView second, char*& out)
{
    char* o = out;
    char16_t pending = 0;  // a high surrogate waiting for its low half
    for (const QStringView part : {first, second}) {
        for (const QChar qc : part) {
            const char16_t c = qc.unicode();
            if (pending != 0) {
                if (c < 0xDC00 || c > 0xDFFF)
                    return false;
                const char32_t code = 0x10000 + ((char32_t(pending) - 0xD800) << 10) + (c - 0xDC00);
                *o++ = static_cast<char>(0xF0 | (code >> 18));
                *o++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                *o++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (code & 0x3F));
                pending = 0;
            } else if (c < 0x80) {
                *o++ = static_cast<char>(c);
            } else if (c < 0x800) {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                pending = c;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                return false;
            } else {
                *o++ = static_cast<char>(0xE0 | (c >> 12));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    if (pending != 0)
        return false;
    out = o;
    return true;
}

}  // namespace

int Md5HexOfBytes(const void* bytes, size_t count, QByteArray& hex)
{
    hex = HexOf(platform::Md5(bytes, count));
    return 1;
}

int Md5HexOfText(const char* text, QByteArray& hex)
{
    return Md5HexOfBytes(text, text != nullptr ? std::strlen(text) : 0, hex);
}

bool Md5Hex(const char* text, QByteArray& hex)
{
    return Md5HexOfText(text, hex) == 1;
}

bool Md5HexOfUtf8(QStringView text, QString& hex)
{
    return Md5HexOfUtf8(text, QStringView(), hex);
}

bool Md5HexOfUtf8(QStringView first, QStringView second, QString& hex)
{
    // A key is made for every item of every feed read: its bytes go through a buffer on the
    // stack, and the digits are written straight into the text.
    QVarLengthArray<char, 768> utf8(3 * (first.size() + second.size()));
    char* end = utf8.data();
    if (!AppendUtf8(first, second, end)) {
        // Malformed text (a lone surrogate) is hashed as the library's converter writes it.
        const QByteArray joined = (first.toString() + second.toString()).toUtf8();
        end = std::copy(joined.begin(), joined.end(), utf8.data());
    }
    const auto digest = platform::Md5(utf8.constData(), static_cast<size_t>(end - utf8.constData()));
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    hex.resize(2 * static_cast<qsizetype>(digest.size()));
    char16_t* out = reinterpret_cast<char16_t*>(hex.data());
    for (const uint8_t byte : digest) {
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 0x0F];
    }
    return true;
}

bool Md5HexOfBytesWide(const void* bytes, QString& hex, size_t count)
{
    QByteArray narrow;
    Md5HexOfBytes(bytes, count, narrow);
    hex = QString::fromLatin1(narrow);
    return true;
}

bool SaltedMd5Hex(const char* text, QByteArray& hex)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (sizeof(kSalt) - 1 + length + 1 > kSaltedBuffer)
        return false;
    QByteArray joined(kSalt);
    joined.append(text, static_cast<qsizetype>(length));
    Md5HexOfBytes(joined.constData(), static_cast<size_t>(joined.size()), hex);
    return true;
}

QByteArray BytesToDecimalTriplets(const QByteArray& bytes)
{
    QByteArray text;
    text.reserve(bytes.size() * 3);
    for (const char byte : bytes)
        text += QByteArray::number(static_cast<uint8_t>(byte)).rightJustified(3, '0');
    return text;
}

QByteArray DecimalTripletsToBytes(const QByteArray& text)
{
    QByteArray bytes;
    const qsizetype count = text.size() / 3;
    bytes.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // A group's leading digits give its value, as the C library reads a number.
        int value = 0;
        for (qsizetype j = i * 3; j < i * 3 + 3 && text[j] >= '0' && text[j] <= '9'; ++j)
            value = value * 10 + (text[j] - '0');
        bytes.append(static_cast<char>(value & 0xFF));
    }
    return bytes;
}
