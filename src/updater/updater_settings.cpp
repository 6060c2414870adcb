#include "updater/updater_settings.h"

#include "platform/registry.h"

#include <limits>

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Halvik\\VEXO\\Updater");

QString ReadText(const QString& name, const QString& fallback)
{
    platform::RegistryValue value;
    if (platform::Registry::ReadValue(platform::RegistryRoot::LocalMachine, kSettingsKey, name, value) &&
        value.type != platform::RegistryType::Number && !value.text.isEmpty())
        return BoundedText(value.text, 255);
    return fallback;
}

int ReadPort(const QString& name, int fallback)
{
    platform::RegistryValue value;
    if (!platform::Registry::ReadValue(platform::RegistryRoot::LocalMachine, kSettingsKey, name, value))
        return fallback;
    const int port =
        value.type == platform::RegistryType::Number ? static_cast<int>(value.number) : AtoiLike(value.text);
    return port > 0 && port < 65536 ? port : fallback;
}

}  // namespace

UpdaterSettings UpdaterSettings::Load()
{
    UpdaterSettings settings;
    settings.webHost = ReadText(QStringLiteral("WebHost"), QStringLiteral("vexo.co.kr"));
    settings.webPort = ReadPort(QStringLiteral("WebPort"), 80);
    settings.servicePort = ReadPort(QStringLiteral("ServicePort"), 80);
    settings.crashLogPort = ReadPort(QStringLiteral("CrashLogPort"), 80);
    settings.homePage = ReadText(QStringLiteral("HomePage"), QStringLiteral("http://www.vexo.co.kr/"));
    return settings;
}

int AtoiLike(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int>::max())
            value = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

int AtoiLike(const QString& text)
{
    return AtoiLike(text.toLatin1());
}

QString BoundedText(const QString& text, int limit)
{
    return text.size() > limit ? text.left(limit) : text;
}
