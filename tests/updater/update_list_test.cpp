#include "update_signing.h"
#include "updater/update_file_list.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QTemporaryDir>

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
    // Both slashes separate folders, and each part of the name is judged on its own: "a/./b" is
    // refused although it stays inside the folder, and "a/!!/b" because its middle part turns
    // blank. A '!' next to other characters, as in "a!b.txt", is fine.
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
    // Installed version 1.0.0.8 throughout; `B` binds a file by its size and digest.
    const QByteArray B = " 5 " + QByteArray(64, 'a');
    // The number of fields and the kind of entry decide between Ignored and Malformed. A plain
    // file with no size and digest is Malformed, while "a b" after the version makes three fields
    // and is merely Ignored. A deletion, marked by '-' or '=', must not carry a binding. The
    // oversized case gives 1073741825, which is 2^30 + 1, with a digest of proper length, so the
    // size alone causes the refusal. Ignored matters less than Malformed: in a whole list one
    // malformed line makes everything invalid.
    const struct {
        QByteArray line;
        ListEntry result;
        const char* added;  // the name in the list afterwards, or null
    } cases[] = {
        {"1.0.0.9 VEXO" + B, ListEntry::Added, "VEXO"},
        {"  1.0.0.9\t \tVEXO" + B + "  ", ListEntry::Added, "VEXO"},
        {"1.0.0.8 VEXO" + B, ListEntry::Ignored, nullptr},  // equal to the installed version
        {"1.0.0.7 VEXO" + B, ListEntry::Ignored, nullptr},
        {"1.0.0.9", ListEntry::Ignored, nullptr},
        {"1.0.0.9 a b", ListEntry::Ignored, nullptr},
        {"1.0.0.9 VEXO", ListEntry::Malformed, nullptr},  // a file the list does not bind
        {"1.0.0.9 VEXO 5 abc", ListEntry::Malformed, nullptr},
        {"1.0.0.9 VEXO x " + QByteArray(64, 'a'), ListEntry::Malformed, nullptr},
        {"1.0.0.9 VEXO 1073741825 " + QByteArray(64, 'a'), ListEntry::Malformed, nullptr},
        {"1.0.0.9 -old.txt" + B, ListEntry::Malformed, nullptr},
        {"1.0.1.1 VEXO" + B, ListEntry::Malformed, nullptr},  // newer than its release 1.0.1.0
        {"1.0.0.9 -old.txt", ListEntry::Added, "-old.txt"},
        {"1.0.0.9 =skin/old", ListEntry::Added, "=skin/old"},
        {"1.0.0.9 =", ListEntry::Ignored, nullptr},  // would delete the installation
        {"1.0.0.9 -", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =.", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =..", ListEntry::Ignored, nullptr},
        {"1.0.0.9 =/", ListEntry::Ignored, nullptr},
        {"1.0.0.9 ../VEXO" + B, ListEntry::Ignored, nullptr},
        {"1.0.0.9 -/etc/passwd", ListEntry::Ignored, nullptr},
        {"1.0.0.9 vexou.EX_" + B, ListEntry::SelfUpdate, "vexou.EX_"},
        {"1.0.0.9 setup/VEXOInstall.exe" + B, ListEntry::MajorUpdate, "setup/VEXOInstall.exe"},
    };
    for (const auto& c : cases) {
        CUpdateFileList list;
        EXPECT_EQ(InsertFileList(list, QString::fromUtf8(c.line), "1.0.0.8", "1.0.1.0"), c.result)
            << c.line.data();
        // A null name means that the line must leave no trace: the count stays 0 and the newest
        // version keeps its starting value of 1.0.0.0. SelfUpdate and MajorUpdate lines do enter
        // the list, just as Added ones do.
        if (c.added != nullptr) {
            ASSERT_EQ(list.count, 1) << c.line.data();
            EXPECT_EQ(list.names.value(0), QString::fromUtf8(c.added)) << c.line.data();
            EXPECT_EQ(list.newestVersion, "1.0.0.9");
            const FileBinding binding = list.BindingOf(list.names.value(0));
            // A line with the 64-digit digest must come back as a file, while a deletion such as
            // "-old.txt" has no binding and must not.
            EXPECT_EQ(binding.IsFile(), c.line.contains(QByteArray(64, 'a'))) << c.line.data();
        } else {
            EXPECT_EQ(list.count, 0) << c.line.data();
            EXPECT_EQ(list.newestVersion, "1.0.0.0") << c.line.data();
        }
    }
}

TEST(UpdateListTest, WholeLists)
{
    const QByteArray B = " 5 " + QByteArray(64, 'b');
    const QByteArray head = "[VEXO1.0]\n[RELEASE] 2.0.0.0\n";
    struct Case {
        QByteArray text;
        ListVerdict verdict;
        QStringList names;
        QString newest;
        bool self;
        bool major;
    };
    const Case cases[] = {
        {"[VEXO1.0] \r\n[RELEASE] 1.0.0.9\r\n1.0.0.9 VEXO" + B + "\r\n",
         ListVerdict::Valid,
         {"VEXO"},
         "1.0.0.9",
         false,
         false},
        {"[vexo1.0]\n[RELEASE] 1.0.0.9\n1.0.0.9 VEXO" + B + "\n",
         ListVerdict::Invalid,
         {},
         "1.0.0.0",
         false,
         false},
        {"", ListVerdict::Invalid, {}, "1.0.0.0", false, false},
        // Without its release, or with a release that is not a full version, a list is not one.
        {"[VEXO1.0]\n1.0.0.9 VEXO" + B + "\n", ListVerdict::Invalid, {}, "1.0.0.0", false, false},
        {"[VEXO1.0]\n[RELEASE] 1.0.9\n", ListVerdict::Invalid, {}, "1.0.0.0", false, false},
        {"[VEXO1.0]\n[RELEASE] 1.0.0.9\n[RELEASE] 1.0.1.0\n",
         ListVerdict::Invalid,
         {},
         "1.0.0.0",
         false,
         false},
        // A list of an older release is refused whole; one of the installed release holds nothing.
        {"[VEXO1.0]\n[RELEASE] 1.0.0.7\n1.0.0.7 VEXO" + B + "\n",
         ListVerdict::Older,
         {},
         "1.0.0.0",
         false,
         false},
        {"[VEXO1.0]\n[RELEASE] 1.0.0.8\n1.0.0.8 VEXO" + B + "\n",
         ListVerdict::Valid,
         {},
         "1.0.0.0",
         false,
         false},
        // One malformed line spoils the list, even after a stop.
        {head + "1.0.0.9 VEXO" + B + "\n1.0.0.9 b.txt\n", ListVerdict::Invalid, {}, "1.0.0.0", false, false},
        {head + "1.0.0.9 VEXOU.ex_" + B + "\n1.0.0.9 b.txt\n",
         ListVerdict::Invalid,
         {},
         "1.0.0.0",
         false,
         false},
        // The same name twice, in another case: handled once, at its first place; the newest
        // version still follows the later entry.
        {head + "1.0.0.9 a.txt" + B + "\n1.0.1.0 A.TXT" + B + "\n1.0.0.9 b.txt" + B + "\n",
         ListVerdict::Valid,
         {"a.txt", "b.txt"},
         "1.0.1.0",
         false,
         false},
        // Reading stops after the new updater.
        {head + "1.0.0.9 VEXO" + B + "\n1.0.0.9 VEXOU.ex_" + B + "\n1.0.0.9 late.txt" + B + "\n",
         ListVerdict::Valid,
         {"VEXO", "VEXOU.ex_"},
         "1.0.0.9",
         true,
         false},
        {head + "2.0.0.0 VEXOInstall.exe" + B + "\n1.0.0.9 late.txt" + B + "\n",
         ListVerdict::Valid,
         {"VEXOInstall.exe"},
         "2.0.0.0",
         false,
         true},
        // Comments and junk lines are passed over; an installation at least as new updates nothing.
        {head + "; note\n1.0.0.8 old.txt" + B + "\n\n1.0.0.9 ../x =\n",
         ListVerdict::Valid,
         {},
         "1.0.0.0",
         false,
         false},
    };
    for (const Case& c : cases) {
        CUpdateFileList list;
        UpdateListHeader header;
        // Both flags start as false, and a list found invalid must leave them so, even if a line
        // for the new updater came before the malformed one.
        bool self = false;
        bool major = false;
        EXPECT_EQ(ParseUpdateList(c.text, "1.0.0.8", list, header, self, major), c.verdict)
            << c.text.constData();
        EXPECT_EQ(list.names, c.names) << c.text.constData();
        // The list keeps its count apart from the names, so the two are checked to agree.
        EXPECT_EQ(list.count, c.names.size());
        EXPECT_EQ(list.newestVersion, c.newest) << c.text.constData();
        EXPECT_EQ(self, c.self) << c.text.constData();
        EXPECT_EQ(major, c.major) << c.text.constData();
    }
}

TEST(UpdateListTest, MaintenanceLines)
{
    // Without these lines the check-up value is 0 and the notice is empty. A value of 3, a missing
    // value or a notice of two words makes the whole list invalid rather than falling back to
    // those defaults.
    const struct {
        QByteArray lines;
        ListVerdict verdict;
        int checkUp;
        QString notice;
    } cases[] = {
        {"", ListVerdict::Valid, 0, ""},
        {"[CHECKUP] 2\n[CHECKUPNOTICE] http://notice.example/n.html\n", ListVerdict::Valid, 2,
         "http://notice.example/n.html"},
        {"[CHECKUP] 3\n", ListVerdict::Invalid, 0, ""},
        {"[CHECKUP]\n", ListVerdict::Invalid, 0, ""},
        {"[CHECKUPNOTICE] a b\n", ListVerdict::Invalid, 0, ""},
    };
    for (const auto& c : cases) {
        CUpdateFileList list;
        UpdateListHeader header;
        bool self = false;
        bool major = false;
        // The header and release put in front are valid by themselves, so the verdict depends on
        // the maintenance lines alone.
        EXPECT_EQ(
            ParseUpdateList("[VEXO1.0]\n[RELEASE] 1.0.0.9\n" + c.lines, "1.0.0.8", list, header, self, major),
            c.verdict)
            << c.lines.constData();
        // After a refusal the contents of the header are left unchecked; they mean something here
        // just for a valid list.
        if (c.verdict == ListVerdict::Valid) {
            EXPECT_EQ(header.release, "1.0.0.9");
            EXPECT_EQ(header.checkUp, c.checkUp) << c.lines.constData();
            EXPECT_EQ(header.checkUpNotice, c.notice) << c.lines.constData();
        }
    }
}

TEST(UpdateListTest, TheSigningToolBindsEveryListedFile)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    ASSERT_TRUE(updater_test::WriteAll(files.filePath("VEXO"), "program"));
    ASSERT_TRUE(updater_test::WriteAll(files.filePath("skin/a!b.zip"), "archive"));
    // The source names files without bindings and has no release line: the tool takes the release
    // from its argument and the sizes and digests from the folder. The listed skin\a!b.zip has to
    // be found on disk as skin/a!b.zip, so the backslash becomes a folder separator while the '!'
    // stays as it is.
    const QByteArray source =
        "[VEXO1.0]\n; a note\n1.0.0.9 VEXO\n1.0.0.9 skin\\a!b.zip\n1.0.0.9 -old.txt\n[CHECKUP] 0\n";
    QByteArray list;
    QString error;
    ASSERT_TRUE(update_signing::BuildUpdateList(source, "1.0.1.0", files.path(), list, error))
        << error.toStdString();
    CUpdateFileList parsed;
    UpdateListHeader header;
    bool self = false;
    bool major = false;
    ASSERT_EQ(ParseUpdateList(list, "1.0.0.8", parsed, header, self, major), ListVerdict::Valid)
        << list.data();
    EXPECT_EQ(header.release, "1.0.1.0");
    EXPECT_EQ(parsed.names, QStringList({"VEXO", "skin\\a!b.zip", "-old.txt"}));
    // "program" and "archive" are both 7 bytes long, hence the same size for both files.
    EXPECT_EQ(parsed.BindingOf("VEXO").size, 7);
    EXPECT_EQ(parsed.BindingOf("VEXO").sha256,
              QCryptographicHash::hash("program", QCryptographicHash::Sha256));
    EXPECT_EQ(parsed.BindingOf("skin\\a!b.zip").size, 7);
    EXPECT_FALSE(parsed.BindingOf("-old.txt").IsFile());

    // What the tool refuses to sign.
    const struct {
        const char* what;
        QByteArray source;
        QString release;
    } refused[] = {
        {"a missing file", "[VEXO1.0]\n1.0.0.9 missing.txt\n", "1.0.1.0"},
        {"an entry beyond the release", "[VEXO1.0]\n1.0.2.0 VEXO\n", "1.0.1.0"},
        {"a release that is no version", "[VEXO1.0]\n1.0.0.9 VEXO\n", "1.0"},
        {"no list", "1.0.0.9 VEXO\n", "1.0.1.0"},
    };
    for (const auto& c : refused) {
        // Cleared for each case, so that a message left by an earlier refusal cannot pass for one
        // from this case.
        error.clear();
        EXPECT_FALSE(update_signing::BuildUpdateList(c.source, c.release, files.path(), list, error))
            << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST(UpdateListTest, LongNamesAreCut)
{
    CUpdateFileList list;
    // With its leading '-' the name has 401 characters, more than the list keeps. The last check
    // hands AddUnique the uncut name in capitals, so AddUnique has to cut it before comparing;
    // otherwise the same file would enter twice.
    const QString name(400, 'n');
    EXPECT_EQ(InsertFileList(list, "1.0.0.9 -" + name, "1.0.0.8"), ListEntry::Added);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.names[0].size(), kListNameLimit);
    EXPECT_FALSE(list.AddUnique("-" + name.toUpper()));  // equal after the cut, ignoring case
}

}  // namespace
