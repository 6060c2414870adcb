#pragma once
// The program's version information. There is no version resource here: the values are fixed when
// the program is built (the project version, the build number and the build date), and are read
// through the same named string values the program has always used: "FileVersion",
// "ProductVersion" (comma lists "1, 0, 0, 0"), "SpecialBuild" (the build number) and "BuildDate"
// (year-month-day).

#include <QByteArrayView>
#include <QHash>
#include <QString>

// A set of named version strings, as a version resource holds them.
struct VersionResource {
    QHash<QString, QString> strings;
};

// The running program's own version strings.
const VersionResource& ProgramVersionResource();

// The named string value; `module` null means the running program. Empty when missing.
QString GetVersionString(const QString& valueName, const VersionResource* module = nullptr);

// "Version %s", "Version %s (Build %s)" or "Version %s (Build %s, %s)" of the file version, the
// special build and the build date; computed once for the running program.
QString GetVersionText();

// The display text of any version resource (the rule behind GetVersionText).
QString VersionTextOf(const VersionResource& module);

// The dotted product version ("1.0.0.0"), computed once.
QString GetProductVersionText();

// The dotted form of a comma list: "1, 2, 3, 4" gives "1.2.3.4"; a text without a comma gives "".
QString FormatVersionList(const QString& list);

// True for a release version written in full: four numbers of 0 to 255 ("1.2.3.4").
bool IsReleaseVersion(const QString& dotted);

// The release a program file is ("1.2.3.4"), read from the version stamp that the program of
// every build carries in its file, so the updater can tell which release is installed without
// running it; empty when the file cannot be read or carries no stamp.
QString ProgramFileVersion(const QString& programFile);

// The dotted version of the first well-formed stamp in a file's bytes; empty when there is none.
QString VersionOfStamp(QByteArrayView bytes);
