/*
 * Converts GUIDs between their bytes and two text forms, and hands out a session key that expires
 * when left unused. The byte array is the sole storage; the numeric fields are put together from
 * it on request. GetSessionKey chains NewGuid, GuidToHex and the MD5 helper, and keeps the result
 * in state shared by all threads under one mutex.
 */
#include "core/guid_text.h"
#include "platform/hex_digit.h"

#include "core/hashing.h"
#include "platform/clock.h"
#include "platform/crypto.h"

#include <mutex>

namespace {

constexpr uint32_t kSessionKeyLifeMs = 300000;

std::mutex g_sessionMutex;
QString g_sessionKey;
uint32_t g_sessionLastCall = 0;

int HexDigit(QChar c)
{
    return platform::HexDigitOf(c.unicode());
}

}  // namespace

uint32_t Guid::Data1() const
{
    // Bytes 78 56 34 12 give 0x12345678, so RegistryForm starts with "{12345678" where GuidToHex
    // starts with "78563412". The casts keep the shift by 24 out of a signed int's sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint16_t Guid::Data2() const
{
    return static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
}

uint16_t Guid::Data3() const
{
    return static_cast<uint16_t>(bytes[6] | (bytes[7] << 8));
}

bool Guid::IsNull() const
{
    for (const uint8_t byte : bytes) {
        if (byte != 0)
            return false;
    }
    return true;
}

QString Guid::RegistryForm() const
{
    return QString::asprintf("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1(), Data2(), Data3(),
                             bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                             bytes[15]);
}

void NewGuid(Guid& guid)
{
    guid = Guid();
    platform::NewRandomGuid(guid.bytes);
}

QString GuidToHex(const Guid& guid)
{
    QString text;
    text.reserve(32);
    for (const uint8_t byte : guid.bytes)
        text += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return text;
}

void HexToGuid(Guid& guid, const QString& text)
{
    guid = Guid();
    qsizetype position = 0;
    for (auto& byte : guid.bytes) {
        int value = 0;
        int digits = 0;
        // "abc" gives AB, 0C and then zeros. Separators are not skipped: "12-34" yields 12 and
        // stops at the dash.
        while (digits < 2 && position < text.size() && HexDigit(text[position]) >= 0) {
            value = value * 16 + HexDigit(text[position]);
            ++position;
            ++digits;
        }
        if (digits == 0)
            break;
        byte = static_cast<uint8_t>(value);
    }
}

QString GetSessionKey()
{
    std::lock_guard<std::mutex> lock(g_sessionMutex);
    const uint32_t now = platform::GetTickCount();
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFF00 to 0x100 is 512 ms.
    if (g_sessionKey.isEmpty() || static_cast<uint32_t>(now - g_sessionLastCall) > kSessionKeyLifeMs) {
        Guid guid;
        NewGuid(guid);
        Md5HexOfUtf8(GuidToHex(guid), g_sessionKey);
    }
    // Renewed on each call, so steady use keeps one key alive beyond the limit.
    g_sessionLastCall = now;
    return g_sessionKey;
}
