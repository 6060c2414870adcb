/*
 * Reads and writes text values of the registry, with a read limit that is measured on the encoded
 * bytes rather than on the characters.
 */
#include "updater/registry_helper.h"

#include "platform/registry.h"
#include "platform/text_codec.h"

namespace {

constexpr qsizetype kValueBuffer = 1025;

platform::RegistryRoot RootOf(int hive)
{
    return hive == 2 ? platform::RegistryRoot::LocalMachine : platform::RegistryRoot::CurrentUser;
}

}  // namespace

bool CRegistryHelper::Read(const QString& path, const QString& valueName, QString& text, int hive)
{
    platform::RegistryValue value;
    if (!platform::Registry::ReadValue(RootOf(hive), path, valueName, value))
        return false;
    // A value of another type counts as a failed read, and `text` keeps what the caller had in it.
    if (value.type != platform::RegistryType::Text && value.type != platform::RegistryType::ExpandText)
        return false;
    QByteArray bytes = platform::TextToMultiByte(value.text);
    if (bytes.size() > kValueBuffer)
        return false;
    if (bytes.size() == kValueBuffer)
        bytes.chop(1);
    // The text ends at the first zero byte: "ab", zero, "cd" is read as "ab". A leading zero gives
    // an empty text and still succeeds.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = platform::MultiByteToText(bytes);
    return true;
}

bool CRegistryHelper::Write(const QString& path, const QString& valueName, const QString& text, int hive)
{
    return platform::Registry::WriteValue(RootOf(hive), path, valueName, platform::RegistryValue::Text(text));
}
