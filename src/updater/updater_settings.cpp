/*
 * Builds the updater's settings from one machine-wide registry key and puts a default in place of
 * each value that is missing or unusable. Load goes through small readers for texts, numbers and
 * ports, and the conversions at the end serve both these readers and other callers.
 */
#include "updater/updater_settings.h"

#include "core/text_convert.h"

#include "platform/registry.h"

#include <limits>

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Halvik\\VEXO\\Updater");

QString ReadText(const QString& name, const QString& fallback)
{
    platform::RegistryValue value;
    // A value of number type or an empty text counts as missing; a longer text is cut to 255
    // characters.
    if (platform::Registry::ReadValue(platform::RegistryRoot::LocalMachine, kSettingsKey, name, value) &&
        value.type != platform::RegistryType::Number && !value.text.isEmpty())
        return BoundedText(value.text, 255);
    return fallback;
}

// A number from 1 to `largest`, else the fallback.
int ReadNumber(const QString& name, int fallback, int largest)
{
    platform::RegistryValue value;
    if (!platform::Registry::ReadValue(platform::RegistryRoot::LocalMachine, kSettingsKey, name, value))
        return fallback;
    // The range is tested in 64 bits before the cast, so a huge number cannot wrap into it. For a
    // port, 8080 is taken as a number or as text, while 0 and 70000 give the fallback.
    const int64_t number = value.type == platform::RegistryType::Number ? static_cast<int64_t>(value.number)
                                                                        : AtoiLike(value.text);
    return number > 0 && number <= largest ? static_cast<int>(number) : fallback;
}

int ReadPort(const QString& name, int fallback)
{
    return ReadNumber(name, fallback, 65535);
}

}  // namespace

UpdaterSettings UpdaterSettings::Load()
{
    UpdaterSettings settings;
    settings.webHost = ReadText(QStringLiteral("WebHost"), QStringLiteral("vexo.co.kr"));
    settings.webPort = ReadPort(QStringLiteral("WebPort"), 80);
    settings.servicePort = ReadPort(QStringLiteral("ServicePort"), 80);
    // Falls back to the web host just read, so it must come after it.
    settings.crashLogHost = ReadText(QStringLiteral("CrashLogHost"), settings.webHost);
    settings.crashLogPort = ReadPort(QStringLiteral("CrashLogPort"), 80);
    settings.homePage = ReadText(QStringLiteral("HomePage"), QStringLiteral("http://www.vexo.co.kr/"));
    settings.checkTimeoutMs =
        ReadNumber(QStringLiteral("CheckTimeout"), kDefaultCheckTimeoutMs, kLongestCheckTimeoutMs);
    return settings;
}

int AtoiLike(const QByteArray& text)
{
    return TextToInt(QString::fromLatin1(text));
}

int AtoiLike(const QString& text)
{
    return TextToInt(text);
}

QString BoundedText(const QString& text, int limit)
{
    return text.size() > limit ? text.left(limit) : text;
}
