#include "core/hashing.h"

#include "platform/crypto.h"

#include <cstring>

namespace {

constexpr char kSalt[] = "Quarvelbind";
constexpr size_t kSaltedBuffer = 104;  // salt, text and NUL

QByteArray HexOf(const std::array<uint8_t, 16>& digest)
{
    return QByteArray(reinterpret_cast<const char*>(digest.data()), 16).toHex();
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

bool Md5HexOfUtf8(const QString& text, QString& hex)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray narrow;
    Md5HexOfBytes(utf8.constData(), static_cast<size_t>(utf8.size()), narrow);
    hex = QString::fromLatin1(narrow);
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
