/*
 * Bakes the program's version into a marked byte string and reads it back in two ways. The running
 * program takes its version values from that string in memory and builds the display texts from
 * them. A program file on disk is mapped and searched for the same mark, and the first candidate
 * that reduces to a full dotted release is returned. Both ways rely on the stamp's layout of
 * prefix, comma list and ';'.
 */
#include "core/version_info.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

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

// The stamp: this prefix, the file version's comma list, then ';'. The program's version values
// are read from it, so every program file holds it exactly as the program reports itself.
#define VEXO_VERSION_STAMP_PREFIX "VEXO-PROGRAM-VERSION:"
// A const array has internal linkage by default; this declaration makes it external, and gnu::used
// keeps the stamp even if nothing refers to it.
extern const char kProgramVersionStamp[];
[[gnu::used]] const char kProgramVersionStamp[] = VEXO_VERSION_STAMP_PREFIX VEXO_FILE_VERSION ";";

namespace {

constexpr qsizetype kStampPrefixLength = sizeof(VEXO_VERSION_STAMP_PREFIX) - 1;
// Limit on the characters between prefix and ';', so a stray prefix does not start a search
// through the rest of a large file.
constexpr qsizetype kLongestStampVersion = 32;

QByteArrayView StampPrefix()
{
    return QByteArrayView(kProgramVersionStamp, kStampPrefixLength);
}

}  // namespace

const VersionResource& ProgramVersionResource()
{
    static const VersionResource resource = [] {
        // The 2 taken off are the ';' and the closing NUL, so "1, 0, 0, 0" keeps exactly its 10
        // characters.
        const QString fileVersion =
            QString::fromLatin1(kProgramVersionStamp + kStampPrefixLength,
                                qsizetype(sizeof(kProgramVersionStamp)) - kStampPrefixLength - 2);
        VersionResource r;
        r.strings.insert(QStringLiteral("FileVersion"), fileVersion);
        r.strings.insert(QStringLiteral("ProductVersion"), fileVersion);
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
    // Without a build number the date is left out too, even when it is set.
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
    // Empty pieces are kept: "1,,2" becomes "1..2", which IsReleaseVersion refuses.
    QStringList parts = trimmed.split(QLatin1Char(','));
    for (QString& part : parts)
        part = part.trimmed();
    return parts.join(QLatin1Char('.'));
}

bool IsReleaseVersion(const QString& dotted)
{
    const QStringList parts = dotted.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        // At most three digits keep toInt far from overflow; leading zeros pass, so "001" counts
        // as 1.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

QString VersionOfStamp(QByteArrayView bytes)
{
    const QByteArrayView prefix = StampPrefix();
    // A rejected match moves the search on by one byte, so a bare prefix earlier in the file
    // cannot hide a real stamp.
    for (qsizetype at = bytes.indexOf(prefix); at >= 0; at = bytes.indexOf(prefix, at + 1)) {
        const QByteArrayView rest = bytes.sliced(at + prefix.size());
        // One byte beyond the limit is included, so the ';' after a version of exactly 32
        // characters is still found.
        const qsizetype end = rest.first(std::min(rest.size(), kLongestStampVersion + 1)).indexOf(';');
        if (end <= 0)
            continue;
        const QString dotted = FormatVersionList(QString::fromLatin1(rest.first(end)));
        if (IsReleaseVersion(dotted))
            return dotted;
    }
    return QString();
}

QString ProgramFileVersion(const QString& programFile)
{
    QFile file(programFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return QString();
    uchar* data = file.map(0, file.size());
    if (data == nullptr)
        return QString();
    // The view points into the mapping, so the text must be taken out before unmap.
    const QString version = VersionOfStamp(QByteArrayView(data, file.size()));
    file.unmap(data);
    return version;
}
