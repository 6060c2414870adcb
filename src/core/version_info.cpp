#include "core/version_info.h"

#include <QStringList>

// Set by the build (src/CMakeLists.txt); the fallbacks keep a bare compile working.
#ifndef VEXO_FILE_VERSION
#define VEXO_FILE_VERSION "1, 0, 0, 0"
#endif
#ifndef VEXO_SPECIAL_BUILD
#define VEXO_SPECIAL_BUILD "10000"
#endif
#ifndef VEXO_BUILD_DATE
#define VEXO_BUILD_DATE ""
#endif

const VersionResource& ProgramVersionResource()
{
    static const VersionResource resource = [] {
        VersionResource r;
        r.strings.insert(QStringLiteral("FileVersion"), QStringLiteral(VEXO_FILE_VERSION));
        r.strings.insert(QStringLiteral("ProductVersion"), QStringLiteral(VEXO_FILE_VERSION));
        r.strings.insert(QStringLiteral("SpecialBuild"), QStringLiteral(VEXO_SPECIAL_BUILD));
        r.strings.insert(QStringLiteral("BuildDate"), QStringLiteral(VEXO_BUILD_DATE));
        return r;
    }();
    return resource;
}

QString GetVersionString(const QString& valueName, const VersionResource* module)
{
    const VersionResource& resource = module != nullptr ? *module : ProgramVersionResource();
    return resource.strings.value(valueName);
}

QString VersionTextOf(const VersionResource& module)
{
    const QString fileVersion = GetVersionString(QStringLiteral("FileVersion"), &module);
    const QString specialBuild = GetVersionString(QStringLiteral("SpecialBuild"), &module);
    const QString buildDate = GetVersionString(QStringLiteral("BuildDate"), &module);
    if (specialBuild.isEmpty())
        return QStringLiteral("Version %1").arg(fileVersion);
    if (buildDate.isEmpty())
        return QStringLiteral("Version %1 (Build %2)").arg(fileVersion, specialBuild);
    return QStringLiteral("Version %1 (Build %2, %3)").arg(fileVersion, specialBuild, buildDate);
}

QString GetVersionText()
{
    // Computed once; callers on any thread get the same copy.
    static const QString text = VersionTextOf(ProgramVersionResource());
    return text;
}

QString GetProductVersionText()
{
    static const QString text = FormatVersionList(GetVersionString(QStringLiteral("ProductVersion")));
    return text;
}

QString FormatVersionList(const QString& list)
{
    const QString trimmed = list.trimmed();
    if (trimmed.isEmpty() || !trimmed.contains(QLatin1Char(',')))
        return QString();
    QStringList parts = trimmed.split(QLatin1Char(','));
    for (QString& part : parts)
        part = part.trimmed();
    return parts.join(QLatin1Char('.'));
}
