/*
 * Reads, writes and deletes registry values and keys through the platform layer, and converts
 * between stored bytes and text, numbers or flags. Calls that take a currentUser flag turn it into
 * a root with RootOf, and those with a programKey flag build their path with KeyPath. The reads
 * all pass through ReadData, which applies one size limit, and then decode the bytes for their
 * caller. Writes and deletes report no outcome.
 */
#include "core/registry_access.h"

#include <cstring>

const QString kProgramKey = QStringLiteral("Software\\Halvik\\VEXO");
const QString kMainKey = QStringLiteral("Main");
const QString kFlagTrue = QStringLiteral("1");
const QString kFlagFalse = QStringLiteral("0");

namespace {

platform::RegistryRoot RootOf(bool currentUser)
{
    return currentUser ? platform::RegistryRoot::CurrentUser : platform::RegistryRoot::LocalMachine;
}

// Without programKey the subkey is already the whole path below the root.
QString KeyPath(const QString& subkey, bool programKey)
{
    return programKey ? kProgramKey + QLatin1Char('\\') + subkey : subkey;
}

// The value's data as the registry hands it out: missing, or more than the buffer holds, is a failure.
bool ReadData(platform::RegistryRoot root, const QString& keyPath, const QString& valueName, QByteArray& data)
{
    platform::RegistryValue value;
    if (!platform::Registry::ReadValue(root, keyPath, valueName, value))
        return false;
    QByteArray bytes = value.Data();
    // Oversized data is refused whole, not cut short, and the caller's buffer keeps its old
    // content.
    if (bytes.size() > kRegistryReadLimit)
        return false;
    data = bytes;
    return true;
}

// The text in a zero-filled buffer holding `data`: UTF-16LE units up to the first NUL.
QString TextOfData(const QByteArray& data)
{
    QByteArray buffer = data;
    // A trailing odd byte becomes the low half of a last unit: 41 00 42 is read as "AB".
    if (buffer.size() % 2 != 0)
        buffer.append('\0');
    QString text;
    text.reserve(buffer.size() / 2);
    for (qsizetype i = 0; i + 1 < buffer.size(); i += 2) {
        // The casts to uint8_t stop bytes from 0x80 up being sign-extended and spoiling the other
        // half of the unit.
        const char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(buffer[i]) |
                                                    (static_cast<uint8_t>(buffer[i + 1]) << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

}  // namespace

void RegWriteString(const QString& subkey, const QString& valueName, const QString& text, bool currentUser,
                    bool programKey)
{
    platform::Registry::WriteValue(RootOf(currentUser), KeyPath(subkey, programKey), valueName,
                                   platform::RegistryValue::Text(text));
}

void RegWriteDword(const QString& keyPath, const QString& valueName, uint32_t number, bool currentUser)
{
    platform::Registry::WriteValue(RootOf(currentUser), keyPath, valueName,
                                   platform::RegistryValue::Number(number));
}

int RegKeyExists(const QString& subkey, bool currentUser, bool programKey)
{
    return platform::Registry::KeyExists(RootOf(currentUser), KeyPath(subkey, programKey)) ? 1 : 0;
}

QString RegReadString(const QString& subkey, const QString& valueName, bool currentUser, bool programKey)
{
    QString text;
    RegReadStringEx(subkey, valueName, text, currentUser, programKey);
    return text;
}

bool RegReadStringEx(const QString& subkey, const QString& valueName, QString& text, bool currentUser,
                     bool programKey)
{
    // Cleared before the read, so a failure leaves an empty text; only the return value tells that
    // from a stored empty one.
    text.clear();
    QByteArray data;
    if (!ReadData(RootOf(currentUser), KeyPath(subkey, programKey), valueName, data))
        return false;
    text = TextOfData(data);
    return true;
}

// Unlike RegReadStringEx, leaves the output as it was when the read fails.
bool RegReadRaw(const QString& keyPath, const QString& valueName, QByteArray& data, bool currentUser)
{
    return ReadData(RootOf(currentUser), keyPath, valueName, data);
}

uint32_t RegReadDword(platform::RegistryRoot root, const QString& keyPath, const QString& valueName)
{
    QByteArray data;
    // A missing value and a stored zero both give 0, so callers cannot tell them apart here.
    if (!ReadData(root, keyPath, valueName, data) || data.size() > 4)
        return 0;
    uint32_t number = 0;
    // Lowest byte first, and shorter data fills only the low bytes: 2C 01 gives 0x012C, which is
    // 300.
    for (qsizetype i = 0; i < data.size(); ++i)
        number |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * i);
    return number;
}

void RegDeleteSubKey(const QString& subkey, bool currentUser, bool programKey)
{
    platform::Registry::DeleteKey(RootOf(currentUser), KeyPath(subkey, programKey));
}

void RegDeleteValue(const QString& subkey, const QString& valueName, bool currentUser, bool programKey)
{
    platform::Registry::DeleteValue(RootOf(currentUser), KeyPath(subkey, programKey), valueName);
}

// Any non-zero flag, negative ones too, is stored as "1".
QString BoolToText(int flag)
{
    return flag != 0 ? kFlagTrue : kFlagFalse;
}

// Only the exact text "1" counts as true; "true", "01" or " 1" read as false.
bool TextToBool(const QString& text)
{
    return text == kFlagTrue;
}

bool TextToBool(const char* text)
{
    return text != nullptr && std::strcmp(text, "1") == 0;
}
