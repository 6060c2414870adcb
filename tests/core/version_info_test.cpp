#include "core/version_info.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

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
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetProductVersionText()).hasMatch());
    const QString buildDate = GetVersionString("BuildDate");
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}$").match(buildDate).hasMatch())
        << buildDate.toStdString();
    EXPECT_TRUE(GetVersionString("NoSuchValue").isEmpty());
    // Every build carries a build number: an upgrade is told by it.
    bool number = false;
    EXPECT_GT(GetVersionString("SpecialBuild").toUInt(&number), 0u);
    EXPECT_TRUE(number);
    EXPECT_EQ(GetVersionText(), QStringLiteral("Version %1 (Build %2, %3)")
                                    .arg(fileVersion, GetVersionString("SpecialBuild"), buildDate));
}

}  // namespace
