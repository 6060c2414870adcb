#include "updater/update_file_list.h"

#include <gtest/gtest.h>

namespace {

TEST(UpdateListTest, VersionValues)
{
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"1.0.0.0", 0x01000000u},         {"1.2.0.7", 0x01020007u},
        {"1..2.0.7", 0x01020007u},  // empty parts between dots do not count
        {"1.2.3", 0x01000000u},     // not four parts: 1.0.0.0
        {"1.2.3.4.5", 0x01000000u},       {"", 0x01000000u},
        {"0.0.1.256", 0x00000200u},                         // 256 carries into the next part
        {"255.255.255.255", 0xFFFFFFFFu}, {"x.y.z.w", 0u},  // parts convert like atoi
        {"2.0.0.0", 0x02000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CUpdateFileList::ParseVersion(c.text), c.value) << c.text;
    // Compared unsigned: 200.0.0.0 is newer than 1.0.0.0.
    EXPECT_GT(CUpdateFileList::ParseVersion("200.0.0.0"), CUpdateFileList::ParseVersion("1.0.0.0"));
}

TEST(UpdateListTest, NamesThatLeaveTheProgramFolderAreRefused)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"VEXO", true},
        {"skin/default/a.bmp", true},
        {"skin\\default\\a.bmp", true},
        {"new\\sub!dir\\a!b.txt", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../etc/passwd", false},
        {"a/../../b", false},
        {"a/./b", false},
        {"/etc/passwd", false},
        {"\\windows", false},
        {"c:evil", false},
        {"!", false},  // a blank name once '!' becomes a blank
        {"a/!!/b", false},
        {"a\nb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativeName(QString::fromUtf8(c.name)), c.safe) << c.name;
}

TEST(UpdateListTest, EntryLines)
{
    // Installed version 1.0.0.8 throughout.
    const struct {
        const char* line;
        ListEntry result;
        const char* added;  // the name in the list afterwards, or null
    } cases[] = {
        {"1.0.0.9 VEXO", ListEntry::Added, "VEXO"},
        {"  1.0.0.9\t \tVEXO  ", ListEntry::Added, "VEXO"},
        {"1.0.0.8 VEXO", ListEntry::Ignored, nullptr},  // equal to the installed version
        {"1.0.0.7 VEXO", ListEntry::Ignored, nullptr},
        {"1.0.0.9", ListEntry::Ignored, nullptr},
        {"1.0.0.9 a b", ListEntry::Ignored, nullptr},
        {"1.0.0.9 -old.txt", ListEntry::Added, "-old.txt"},
        {"1.0.0.9 =skin/old", ListEntry::Added, "=skin/old"},
        {"1.0.0.9 =", ListEntry::Ignored, nullptr},  // would delete the installation
        {"1.0.0.9 -", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =.", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =..", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =/", ListEntry::Ignored, nullptr},
        {"1.0.0.9 ../VEXO", ListEntry::Ignored, nullptr},
        {"1.0.0.9 -/etc/passwd", ListEntry::Ignored, nullptr},
        {"1.0.0.9 vexou.EX_", ListEntry::SelfUpdate, "vexou.EX_"},
        {"1.0.0.9 setup/VEXOInstall.exe", ListEntry::MajorUpdate, "setup/VEXOInstall.exe"},
    };
    for (const auto& c : cases) {
        CUpdateFileList list;
        EXPECT_EQ(InsertFileList(list, QString::fromUtf8(c.line), "1.0.0.8"), c.result) << c.line;
        if (c.added != nullptr) {
            ASSERT_EQ(list.count, 1) << c.line;
            EXPECT_EQ(list.names.value(0), QString::fromUtf8(c.added)) << c.line;
            EXPECT_EQ(list.newestVersion, "1.0.0.9");
        } else {
            EXPECT_EQ(list.count, 0) << c.line;
            EXPECT_EQ(list.newestVersion, "1.0.0.0") << c.line;
        }
    }
}

TEST(UpdateListTest, WholeLists)
{
    struct Case {
        QByteArray text;
        bool valid;
        QStringList names;
        QString newest;
        bool self;
        bool major;
    };
    const Case cases[] = {
        {"[VEXO1.0] \r\n1.0.0.9 VEXO\r\n", true, {"VEXO"}, "1.0.0.9", false, false},
        {"[vexo1.0]\n1.0.0.9 VEXO\n", false, {}, "1.0.0.0", false, false},
        {"", false, {}, "1.0.0.0", false, false},
        // The same name twice, in another case: handled once, at its first place; the newest
        // version still follows the later entry.
        {"[VEXO1.0]\n1.0.0.9 a.txt\n1.0.1.0 A.TXT\n1.0.0.9 b.txt\n",
         true,
         {"a.txt", "b.txt"},
         "1.0.1.0",
         false,
         false},
        // Reading stops after the new updater.
        {"[VEXO1.0]\n1.0.0.9 VEXO\n1.0.0.9 VEXOU.ex_\n1.0.0.9 late.txt\n",
         true,
         {"VEXO", "VEXOU.ex_"},
         "1.0.0.9",
         true,
         false},
        {"[VEXO1.0]\n2.0.0.0 VEXOInstall.exe\n1.0.0.9 late.txt\n",
         true,
         {"VEXOInstall.exe"},
         "2.0.0.0",
         false,
         true},
        // Comments and junk lines are passed over; an installation at least as new updates nothing.
        {"[VEXO1.0]\n; note\n1.0.0.8 old.txt\n\n1.0.0.9 ../x =\n", true, {}, "1.0.0.0", false, false},
    };
    for (const Case& c : cases) {
        CUpdateFileList list;
        bool self = false;
        bool major = false;
        EXPECT_EQ(ParseUpdateList(c.text, "1.0.0.8", list, self, major), c.valid) << c.text.constData();
        EXPECT_EQ(list.names, c.names) << c.text.constData();
        EXPECT_EQ(list.count, c.names.size());
        EXPECT_EQ(list.newestVersion, c.newest) << c.text.constData();
        EXPECT_EQ(self, c.self) << c.text.constData();
        EXPECT_EQ(major, c.major) << c.text.constData();
    }
}

TEST(UpdateListTest, LongNamesAreCut)
{
    CUpdateFileList list;
    const QString name(400, 'n');
    EXPECT_EQ(InsertFileList(list, "1.0.0.9 " + name, "1.0.0.8"), ListEntry::Added);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.names[0].size(), kListNameLimit);
    EXPECT_FALSE(list.AddUnique(name.toUpper()));  // equal after the cut, ignoring case
}

}  // namespace
