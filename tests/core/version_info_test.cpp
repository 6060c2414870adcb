/*
 * Checks version texts built from named string values. The formatting functions run over tables of
 * input and expected text, while the values of the running build are checked by shape and against
 * each other, not against fixed numbers. The stamp search is tried on byte strings first, then
 * through a file on disk. Input without a usable version is expected to give an empty text.
 */
#include "core/version_info.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

TEST(VersionInfo, DisplayTextForms)
{
    struct Case {
        const char* fileVersion;
        const char* specialBuild;
        const char* buildDate;
        const char* expected;
    };
    const Case cases[] = {
        {"1, 2, 3, 4", "56", "2001-02-03", "Version 1, 2, 3, 4 (Build 56, 2001-02-03)"},
        {"1, 2, 3, 4", "56", "", "Version 1, 2, 3, 4 (Build 56)"},
        {"1, 2, 3, 4", "", "2001-02-03", "Version 1, 2, 3, 4"},  // no special build: short form
        {"", "", "", "Version "},
    };
    for (const Case& c : cases) {
        VersionResource resource;
        // The three keys are inserted even when their text is empty, so these cases cover empty
        // values, not absent keys.
        resource.strings.insert("FileVersion", c.fileVersion);
        resource.strings.insert("SpecialBuild", c.specialBuild);
        resource.strings.insert("BuildDate", c.buildDate);
        EXPECT_EQ(VersionTextOf(resource), QString(c.expected)) << c.fileVersion << "|" << c.specialBuild;
    }
}

TEST(VersionInfo, FormatVersionList)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1, 2, 3, 4", "1.2.3.4"},
        {"  1 ,2,  3 , 4  ", "1.2.3.4"},
        {"1.2.3.4", ""},  // dotted already: no comma, no result
        {"", ""},
        {"7,", "7."},
    };
    // Spaces around the parts are trimmed, but neither their number nor their content is checked:
    // "7," has an empty second part and gives "7.".
    for (const auto& [list, dotted] : cases)
        EXPECT_EQ(FormatVersionList(list), QString(dotted)) << list;
}

TEST(VersionInfo, ProgramValuesComeFromTheBuild)
{
    const QString fileVersion = GetVersionString("FileVersion");
    EXPECT_TRUE(QRegularExpression("^\\d+, \\d+, \\d+, \\d+$").match(fileVersion).hasMatch())
        << fileVersion.toStdString();
    EXPECT_TRUE(GetVersionText().startsWith("Version " + fileVersion));
    EXPECT_EQ(GetProductVersionText(), FormatVersionList(GetVersionString("ProductVersion")));
    // The comparison above would also hold if both sides were empty; this match rules that out.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetProductVersionText()).hasMatch());
    const QString buildDate = GetVersionString("BuildDate");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(buildDate).hasMatch())
        << buildDate.toStdString();
    EXPECT_TRUE(GetVersionString("NoSuchValue").isEmpty());
    // Every build carries a build number: an upgrade is told by it.
    bool number = false;
    // toUInt gives 0 and sets the flag to false for text that is no number, so the flag may be
    // read only after this call.
    EXPECT_GT(GetVersionString("SpecialBuild").toUInt(&number), 0u);
    EXPECT_TRUE(number);
    EXPECT_EQ(GetVersionText(), QStringLiteral("Version %1 (Build %2, %3)")
                                    .arg(fileVersion, GetVersionString("SpecialBuild"), buildDate));
}

TEST(VersionInfo, TheVersionStampOfAProgramFile)
{
    // The inputs are QByteArray because one holds a zero byte, at which a plain C string would
    // end. "\x7f" stands apart from "ELF" since a hex escape would take the E as another digit.
    const std::pair<QByteArray, const char*> cases[] = {
        {"\x7f"
         "ELF...VEXO-PROGRAM-VERSION:1, 2, 3, 4;...",
         "1.2.3.4"},
        {"VEXO-PROGRAM-VERSION:0, 9, 5, 0;", "0.9.5.0"},
        // The first well-formed stamp counts; a prefix alone or a broken stamp is passed over.
        {QByteArrayLiteral("VEXO-PROGRAM-VERSION:\0VEXO-PROGRAM-VERSION:1, 0, 0, 0;"), "1.0.0.0"},
        {"VEXO-PROGRAM-VERSION:1, 2, 3;VEXO-PROGRAM-VERSION:2, 0, 0, 0;", "2.0.0.0"},
        {"VEXO-PROGRAM-VERSION:1, 2, 3, 256;", ""},
        {"VEXO-PROGRAM-VERSION:1, 2, x, 4;", ""},
        {"VEXO-PROGRAM-VERSION:1, 2, 3, 4", ""},  // never ended
        {"VEXO-PROGRAM-VERSION:" + QByteArray(40, ' ') + "1, 2, 3, 4;", ""},
        {"#!/bin/sh\necho no stamp\n", ""},
        {"", ""},
    };
    for (const auto& [bytes, version] : cases)
        EXPECT_EQ(VersionOfStamp(bytes), QString(version)) << bytes.constData();

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("program"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The stamp starts 100000 bytes into the file, so reading just a short head would miss it.
    file.write(QByteArray(100000, '\0') + "VEXO-PROGRAM-VERSION:1, 0, 2, 0;" + QByteArray(100, '\0'));
    // Closing flushes QFile's buffer, so the read by name below sees the whole content.
    file.close();
    EXPECT_EQ(ProgramFileVersion(file.fileName()), "1.0.2.0");
    EXPECT_EQ(ProgramFileVersion(dir.filePath("missing")), "");
    // A directory exists but has no content to read; it gives an empty text like the missing file.
    EXPECT_EQ(ProgramFileVersion(dir.path()), "");
}

}  // namespace
