// The settings object: first-run writes, defaults and clamps of stored values, version marks,
// setters that write only on change, the log-on start entry, the chat id, the stored password,
// the user switch and the data folder move.
#include "core/local_properties.h"
#include "core/language_strings.h"
#include "core/registry_access.h"
#include "core/version_info.h"
#include "platform/clock.h"
#include "platform/desktop_integration.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/secret_store.h"
#include "platform/window.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <deque>
#include <functional>
#include <optional>

namespace {

using platform::Registry;
using platform::RegistryRoot;

// The section of the anonymous user, whose sequence name is "@VEXO". Sections of other users have
// the same form, such as "userinfo\\alice-seq".
const QString kAnon = "userinfo\\@VEXO";

// Reads a value of the program's own key, which the empty section name stands for.
QString Program(const QString& name)
{
    return RegReadString("", name, true, true);
}

QString User(const QString& name, const QString& section = kAnon)
{
    return RegReadString(section, name, true, true);
}

// Tells a value that is absent from one stored as an empty string, which the two plain readers
// above cannot show. InitPageURL, for one, has to be present and empty after a first run.
std::optional<QString> Stored(const QString& section, const QString& name)
{
    QString value;
    if (!RegReadStringEx(section, name, value, true, true))
        return std::nullopt;
    return value;
}

void WriteFile(const QString& path, const QByteArray& bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened gives an empty array. The tests compare with non-empty content, so
// a missing file cannot pass for a match.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Registry names may come back in a different order, so both sides are sorted alike before they
// are compared.
QStringList Sorted(QStringList list)
{
    list.sort(Qt::CaseInsensitive);
    return list;
}

class LocalPropertiesTest : public vexo::test::PrivateHomeTest {};

// ---- loading ----

TEST_F(LocalPropertiesTest, FirstRunWritesAndDefaults)
{
    // The constructor does the loading, the first-run writes and the creation of folders. The
    // checks below rely on nothing else having been called.
    CLocalProperties settings;

    const QString dataFolder = platform::DefaultUserDataFolder();
    // The whole list of names is compared, so a setting that begins to be written on the first run
    // fails here, as does one that no longer is.
    EXPECT_EQ(Sorted(Registry::ValueNames(RegistryRoot::CurrentUser, kProgramKey)),
              Sorted({"AutoStart", "DefaultSkin", "IRCID", "MinStart", "UserPath", "sendattention"}));
    EXPECT_EQ(Program("AutoStart"), "1");
    EXPECT_EQ(Program("MinStart"), "0");
    EXPECT_EQ(Program("DefaultSkin"), "Vexo.vkz");
    EXPECT_EQ(Program("UserPath"), dataFolder);
    EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z]{1,20}$").match(Program("IRCID")).hasMatch())
        << Program("IRCID").toStdString();
    // The id differs from run to run, so it is checked by its pattern and by the agreement of the
    // stored value with both getters.
    EXPECT_EQ(settings.GetIRCID(), Program("IRCID"));
    EXPECT_EQ(settings.GetUserIdText(), Program("IRCID").toLatin1());

    const QString section = kProgramKey + "\\" + kAnon;
    EXPECT_EQ(Sorted(Registry::ValueNames(RegistryRoot::CurrentUser, section)),
              Sorted({"DownloadPath", "InitPageURL", "UseVendorPage", "UserPath"}));
    EXPECT_EQ(User("UseVendorPage"), "1");
    EXPECT_EQ(Stored(kAnon, "InitPageURL"), QString(""));
    EXPECT_EQ(User("UserPath"), dataFolder);
    EXPECT_EQ(User("DownloadPath"), dataFolder + "download");
    for (const QString& folder : {dataFolder + "download", dataFolder + "tempdata", dataFolder + "postdata"})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();

    // The log-on entry starts the updater.
    QString exec;
    ASSERT_TRUE(platform::ReadDesktopEntryValue(CLocalProperties::RunEntryFile(), "Exec", exec));
    EXPECT_EQ(exec, platform::DesktopExecArgument(UpdaterPathOf(platform::ProgramFilePath())));

    // The first run turns the attention log on and stores it so.
    EXPECT_EQ(settings.GetSendAttention(), 1);
    EXPECT_EQ(Program("sendattention"), "1");
    EXPECT_EQ(settings.GetNewVersion(), 1);
    EXPECT_EQ(settings.GetUpgraded(), 0);

    // Each getter is called while the table is built, so a wrong default is reported under its
    // setting's name.
    const struct {
        const char* what;
        int value;
        int expected;
    } defaults[] = {
        {"BackupCnt", settings.GetBackupCnt(), 20},
        {"BackupType", settings.GetBackupType(), 0},
        {"SRL", settings.GetSRL(), 60},
        {"NotifyTransparent", settings.GetNotifyTransparent(), 10},
        {"NotifyHideTime", settings.GetNotifyHideTime(), 2},
        {"NotifyInterval", settings.GetNotifyInterval(), 5},
        {"NotifyPostCnt", settings.GetNotifyPostCnt(), 10},
        {"GroupInfoSort", settings.GetGroupInfoSort(), 1},
        {"GroupInfoAscend", settings.GetGroupInfoAscend(), 0},
        {"ViewGroupInfo", settings.GetViewGroupInfo(), 1},
        {"FeedAtStart", settings.GetFeedAtStart(), 1},
        {"UseAutoWidthColumn", settings.GetUseAutoWidthColumn(), 1},
        {"PlaySound", settings.GetPlaySound(), 1},
        {"AutoDisAppear", settings.GetAutoDisAppear(), 1},
        {"NotifyMinimized", settings.GetNotifyMinimized(), 0},
        {"UseInformWnd", settings.GetUseInformWnd(), 1},
        {"UseSync", settings.GetUseSync(), 1},
        {"VendorLogoLink", settings.GetVendorLogoLink(), 0},
        {"UseSWBKeyWeight", settings.GetUseSWBKeyWeight(), 1},
        {"SavePassword", settings.GetSavePassword(), 0},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(d.value, d.expected) << d.what;
    EXPECT_EQ(settings.GetVendorCode(), "nodata");
    EXPECT_EQ(settings.GetAppName(), "Vexo");
    EXPECT_EQ(settings.GetLastUser(), "@VEXO");
    EXPECT_EQ(settings.GetLastUserSeq(), "@VEXO");
    EXPECT_EQ(settings.GetPostDataPath(), dataFolder + "postdata/");
    EXPECT_EQ(settings.GetTempFolder(), platform::TempFolder());
    EXPECT_EQ(settings.GetPartialsPath(), dataFolder + "download/Partials");
    EXPECT_FALSE(settings.GetMachineId().isEmpty());
    // The span has the opposite sign of the bias: a zone with a bias of -540 minutes gives a span
    // of +540.
    EXPECT_DOUBLE_EQ(settings.GetTimeZoneSpan().totalMinutes(), -platform::StandardTimeZoneBiasMinutes());
    EXPECT_DOUBLE_EQ(settings.GetKeyWeight(7), 200.0);

    // The version marks are written at shutdown only, and then the next run is not new.
    EXPECT_FALSE(Stored("", "First"));
    settings.SaveVersionMarks();
    EXPECT_EQ(Program("First"), QString::number(settings.GetBuildNumber()));
    EXPECT_EQ(Program("LastVersion"), GetVersionString("FileVersion"));
    // A second object loads what the first has stored. With both marks naming this build and
    // version it counts neither as new nor as upgraded, and it keeps the chat id instead of making
    // another.
    CLocalProperties next;
    EXPECT_EQ(next.GetNewVersion(), 0);
    EXPECT_EQ(next.GetUpgraded(), 0);
    EXPECT_EQ(next.GetIRCID(), settings.GetIRCID());
}

// The pop-up's sound defaults to the program's own file, which the program finds beside its
// executable; the default is not written to the settings.
TEST_F(LocalPropertiesTest, TheDefaultNotifySoundIsTheProgramsOwnFile)
{
    CLocalProperties settings;
    const QString sound = settings.GetNotifySound();
    EXPECT_EQ(sound, platform::ResourceFolder() + "Sound/Flip.wav");
    EXPECT_TRUE(QFileInfo(sound).isFile()) << sound.toStdString();
    // Because the default stays out of the settings, a stored NotifySound can be taken as a choice
    // the user made.
    EXPECT_FALSE(Stored("", "NotifySound"));
}

TEST_F(LocalPropertiesTest, StoredNumbersAreClamped)
{
    // get picks the getter that belongs to the stored name, so one loop can check settings that
    // clamp by different rules.
    struct Case {
        const char* name;
        bool inUserSection;
        const char* stored;
        int expected;
        std::function<int(const CLocalProperties&)> get;
    };
    const auto backup = [](const CLocalProperties& s) { return s.GetBackupCnt(); };
    const auto srl = [](const CLocalProperties& s) { return s.GetSRL(); };
    const auto transparent = [](const CLocalProperties& s) { return s.GetNotifyTransparent(); };
    // BackupCnt has a lower limit of 5. SRL is held between 60 and 1000; compared as unsigned, -1
    // becomes 4294967295 and ends at 1000. NotifyTransparent goes back to its default 10 when
    // outside 0 to 100, not to the nearer limit, so 101 gives 10.
    const Case cases[] = {
        {"BackupCnt", false, "3", 5, backup},
        {"BackupCnt", false, "-7", 5, backup},  // signed comparison
        {"BackupCnt", false, "25", 25, backup},
        {"BackupCnt", false, "5", 5, backup},
        {"SRL", true, "20", 60, srl},
        {"SRL", true, "5000", 1000, srl},
        {"SRL", true, "-1", 1000, srl},  // unsigned comparison
        {"SRL", true, "60", 60, srl},
        {"SRL", true, "1000", 1000, srl},
        {"NotifyTransparent", false, "101", 10, transparent},
        {"NotifyTransparent", false, "-1", 10, transparent},
        {"NotifyTransparent", false, "0", 0, transparent},
        {"NotifyTransparent", false, "100", 100, transparent},
    };
    for (const Case& c : cases) {
        RegWriteString(c.inUserSection ? kAnon : QString(), c.name, c.stored, true, true);
        // Values are read when the object is constructed, so each row needs a new one after its
        // write.
        CLocalProperties settings;
        EXPECT_EQ(c.get(settings), c.expected) << c.name << " " << c.stored;
    }
}

// Just the outer characters count, each as one digit: "12|3" gives sort 1 and ascend 3, and a lone
// "7" serves as both. A character that is no digit gives 0, and an empty value leaves the defaults
// 1 and 0.
TEST_F(LocalPropertiesTest, GroupInfoSortTypeReadsFirstAndLastCharacter)
{
    const struct {
        const char* stored;
        int sort;
        int ascend;
    } cases[] = {{"2|1", 2, 1}, {"12|3", 1, 3}, {"", 1, 0}, {"7", 7, 7}, {"x|1", 0, 1}};
    for (const auto& c : cases) {
        RegWriteString(kAnon, "GroupInfoSortType", c.stored, true, true);
        CLocalProperties settings;
        EXPECT_EQ(settings.GetGroupInfoSort(), c.sort) << c.stored;
        EXPECT_EQ(settings.GetGroupInfoAscend(), c.ascend) << c.stored;
    }
}

TEST(VersionNumberTest, ParseVersionNumber)
{
    // Exactly four non-empty pieces, parted by commas or dots, make a version; pieces without
    // digits count as 0. The long text has 6 + 1020 = 1026 characters and is refused for its
    // length, although it has four pieces.
    const struct {
        QString text;
        bool ok;
        VersionNumber result;
    } cases[] = {
        {"1, 0, 2, 15", true, {{1, 0, 2, 15}}},
        {"1.0.2.15", true, {{1, 0, 2, 15}}},
        {"1,,2,3,4", true, {{1, 2, 3, 4}}},  // empty pieces are skipped
        {"a.b.c.d", true, {{0, 0, 0, 0}}},
        {"1.0.2", false, {{9, 9, 9, 9}}},
        {"1.2.3.4.5", false, {{9, 9, 9, 9}}},
        {"", false, {{9, 9, 9, 9}}},
        {"1.2.3." + QString(1020, '4'), false, {{9, 9, 9, 9}}},  // over 1,023 characters
    };
    for (const auto& c : cases) {
        // The nines are a marker: when parsing fails, the caller's version must come back
        // untouched.
        VersionNumber version{{9, 9, 9, 9}};
        EXPECT_EQ(ParseVersionNumber(c.text, version), c.ok) << c.text.left(20).toStdString();
        EXPECT_EQ(version, c.result) << c.text.left(20).toStdString();
    }
    EXPECT_LT((VersionNumber{{1, 0, 2, 15}}), (VersionNumber{{1, 0, 3, 0}}));
    EXPECT_LT((VersionNumber{{0, 9, 9, 9}}), (VersionNumber{{1, 0, 0, 0}}));
    EXPECT_FALSE((VersionNumber{{1, 0, 0, 0}}) < (VersionNumber{{1, 0, 0, 0}}));
}

TEST_F(LocalPropertiesTest, VersionMarksDecideNewAndUpgraded)
{
    const QString current = GetVersionString("FileVersion");
    // An earlier run's build number that is not older than this build.
    const QString earlier = QString::number(std::max(7u, GetVersionString("SpecialBuild").toUInt()));
    const struct {
        const char* what;
        QString first;
        QString lastVersion;
        int newVersion;
        int upgraded;
        int sendAttention;  // with "sendattention" stored as "0" before the start
    } cases[] = {
        {"three parts count as no version, after an earlier run", earlier, "1.0.2", 1, 1, 0},
        {"three parts, never run", "", "1.0.2", 1, 0, 1},
        {"never run, this version stored", "0", current, 1, 0, 1},
        {"an older version", earlier, "0, 9, 0, 0", 1, 1, 0},
        {"this version again", earlier, current, 0, 0, 0},
        {"a newer version stored", earlier, "99.0.0.0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // All three values are written again for each row, because loading may change them: a
        // first run turns "sendattention" from "0" into "1".
        RegWriteString("", "First", c.first, true, true);
        RegWriteString("", "LastVersion", c.lastVersion, true, true);
        RegWriteString("", "sendattention", "0", true, true);
        CLocalProperties settings;
        EXPECT_EQ(settings.GetNewVersion(), c.newVersion) << c.what;
        EXPECT_EQ(settings.GetUpgraded(), c.upgraded) << c.what;
        // Only a first run turns the attention log on; a later run keeps the user's choice.
        EXPECT_EQ(settings.GetSendAttention(), c.sendAttention) << c.what;
        EXPECT_EQ(Program("sendattention"), QString::number(c.sendAttention)) << c.what;
    }
}

TEST_F(LocalPropertiesTest, AnUpgradeFromAnOlderBuildIsNoticed)
{
    // The build carries a number, so the mark a run leaves names its build.
    {
        CLocalProperties settings;
        // A build number of 0 would make the mark look like that of a program that has never run.
        // It would also wrap around further down, where 1 is subtracted from this unsigned number.
        ASSERT_GT(settings.GetBuildNumber(), 0u);
        EXPECT_EQ(settings.GetBuildNumber(), GetVersionString("SpecialBuild").toUInt());
        settings.SaveVersionMarks();
        EXPECT_EQ(Program("First"), QString::number(settings.GetBuildNumber()));
    }
    // That run was an older version: this start is an upgrade.
    RegWriteString("", "LastVersion", "0, 9, 0, 0", true, true);
    CLocalProperties upgraded;
    // The build mark equals this build, so here the older LastVersion alone makes the run new and
    // upgraded.
    EXPECT_EQ(upgraded.GetFirstBuild(), upgraded.GetBuildNumber());
    EXPECT_EQ(upgraded.GetNewVersion(), 1);
    EXPECT_EQ(upgraded.GetUpgraded(), 1);
    // An older build's mark makes this build new as well.
    RegWriteString("", "First", QString::number(upgraded.GetBuildNumber() - 1), true, true);
    RegWriteString("", "LastVersion", GetVersionString("FileVersion"), true, true);
    CLocalProperties newer;
    // The case turned round: the version is the same and just the build mark is lower by one. That
    // is enough for new, but an upgrade takes an older version.
    EXPECT_EQ(newer.GetNewVersion(), 1);
    EXPECT_EQ(newer.GetUpgraded(), 0);
}

TEST_F(LocalPropertiesTest, EditionValues)
{
    // main lists the values written to the "Main" section before loading. The logo link follows
    // from having a start page, so VendorURL brings it too; just the word false, in whatever case,
    // switches it off, and "no" leaves it on.
    const struct {
        const char* what;
        std::vector<std::pair<QString, QString>> main;
        QString vendorInitPage;
        int logoLink;
        int useSync;
    } cases[] = {
        {"no edition", {}, "", 0, 1},
        {"a start page shows the logo link",
         {{"VendorInitPage", "http://start.example/"}},
         "http://start.example/",
         1,
         1},
        {"the home page stands in for the start page",
         {{"VendorURL", "http://home.example/"}},
         "http://home.example/",
         1,
         1},
        {"FALSE in capitals turns the logo link off",
         {{"VendorInitPage", "http://s/"}, {"VendorLogoLink", "FALSE"}},
         "http://s/",
         0,
         1},
        {"no does not", {{"VendorInitPage", "http://s/"}, {"VendorLogoLink", "no"}}, "http://s/", 1, 1},
        {"UseSync False", {{"UseSync", "False"}}, "", 0, 0},
    };
    for (const auto& c : cases) {
        // Clears what the previous row wrote. Otherwise its start page would still be there for a
        // row that does not set one.
        Registry::DeleteKeyTree(RegistryRoot::LocalMachine, kProgramKey);
        for (const auto& [name, value] : c.main)
            RegWriteString("Main", name, value, false, true);
        CLocalProperties settings;
        EXPECT_EQ(settings.GetVendorInitPage(), c.vendorInitPage) << c.what;
        EXPECT_EQ(settings.GetVendorLogoLink(), c.logoLink) << c.what;
        EXPECT_EQ(settings.GetUseSync(), c.useSync) << c.what;
    }
    // Edition codes match without regard to case.
    const std::vector<EditionRow> table = {{"vexo", "http://maker/"},
                                           {"0A1B2C3D-0000-1111-2222-333344445555", "P.vkz"}};
    // The codes are looked up in lower case here, while the second row of the table is in
    // capitals, so the comparison has to ignore the case of the stored code. An unknown code gives
    // an empty string.
    EXPECT_EQ(LookUpEdition(table, QString("VEXO").toLower()), "http://maker/");
    EXPECT_EQ(LookUpEdition(table, "0a1b2c3d-0000-1111-2222-333344445555"), "P.vkz");
    EXPECT_EQ(LookUpEdition(table, "other"), "");
}

TEST_F(LocalPropertiesTest, LastUserWithoutDataFolderLoadsTheAnonymousSection)
{
    // A last user counts only if that user's section names a data folder. "ghost" has a style but
    // no UserPath, so the anonymous section is loaded and its style must win.
    RegWriteString("", "LastUserSeq", "ghost", true, true);
    RegWriteString("userinfo\\ghost", "Style", "ghost.xsl", true, true);
    RegWriteString(kAnon, "Style", "anon.xsl", true, true);
    CLocalProperties settings;
    EXPECT_EQ(settings.GetLastUserSeq(), "@VEXO");
    EXPECT_EQ(settings.GetLoadedUserSeq(), "@VEXO");
    EXPECT_EQ(settings.GetStyle(), "anon.xsl");

    RegWriteString("userinfo\\ghost", "UserPath", home().root() + "/ghost", true, true);
    CLocalProperties withFolder;
    // LastUserSeq was not written again, so the fallback above must have left "ghost" in the
    // settings. Adding UserPath is enough to bring that user back, and the path gets its closing
    // slash on loading.
    EXPECT_EQ(withFolder.GetLastUserSeq(), "ghost");
    EXPECT_EQ(withFolder.GetStyle(), "ghost.xsl");
    EXPECT_EQ(withFolder.GetUserPath(), home().root() + "/ghost/");
}

TEST_F(LocalPropertiesTest, OldDefaultSkinTakesTheDefaultSkinsName)
{
    const QString skins = home().root() + "/skins/";
    WriteFile(skins + "default.vkz", "old");
    RegWriteString("", "SkinPath", skins + "default.vkz", true, true);
    CLocalProperties settings;
    // The file is renamed within its own folder with its content kept, and SkinPath is changed
    // both in memory and in the settings, so the next start does not look for the old name.
    EXPECT_EQ(ReadFile(skins + "Vexo.vkz"), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(skins + "default.vkz"));
    EXPECT_EQ(settings.GetSkinPath(), skins + "Vexo.vkz");
    EXPECT_EQ(Program("SkinPath"), skins + "Vexo.vkz");

    // When the default skin's file is there, the old one is dropped.
    WriteFile(skins + "default.vkz", "older");
    CLocalProperties again;
    // The content is still "old", not "older": an existing Vexo.vkz is not overwritten by the file
    // being dropped.
    EXPECT_EQ(ReadFile(skins + "Vexo.vkz"), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(skins + "default.vkz"));
}

// ---- setters ----

TEST_F(LocalPropertiesTest, SettersWriteOnlyOnChange)
{
    CLocalProperties settings;
    // The rows run on one settings object, so "the value held now" depends on the rows before. The
    // refused SetBackupCnt(4) must leave 20 in place, or the first call of the next row would
    // already be a change.
    struct Case {
        const char* value;
        bool inUserSection;
        std::function<void(CLocalProperties&)> same;     // the value held now
        std::function<void(CLocalProperties&)> changed;  // another value
        std::optional<QString> stored;                   // what `changed` writes (none: nothing)
    };
    // SetGroupInfoSortType takes the ascending flag first, but the stored text begins with the
    // sort column: (1, 3) becomes "3|1". BackupCnt refuses 4, below its minimum of 5, while
    // NotifyTransparent and SRL store values that loading would correct.
    const Case cases[] = {
        {"MinStart", false, [](auto& s) { s.SetMinStart(0); }, [](auto& s) { s.SetMinStart(1); }, "1"},
        {"BackupCnt", false, [](auto& s) { s.SetBackupCnt(20); }, [](auto& s) { s.SetBackupCnt(4); },
         std::nullopt},
        {"BackupCnt", false, [](auto& s) { s.SetBackupCnt(20); }, [](auto& s) { s.SetBackupCnt(5); }, "5"},
        {"NotifyTransparent", false, [](auto& s) { s.SetNotifyTransparent(10); },
         [](auto& s) { s.SetNotifyTransparent(150); }, "150"},  // no range check
        {"LastUser", false, [](auto& s) { s.SetLastUser("@VEXO"); }, [](auto& s) { s.SetLastUser("bob"); },
         "bob"},
        {"CloseButtonExit", true, [](auto& s) { s.SetCloseButtonExit(0); },
         [](auto& s) { s.SetCloseButtonExit(1); }, "1"},
        {"NotifyMinimized", true, [](auto& s) { s.SetNotifyMinimized(0); },
         [](auto& s) { s.SetNotifyMinimized(1); }, "1"},
        {"SRL", true, [](auto& s) { s.SetSRL(60); }, [](auto& s) { s.SetSRL(5); },
         "5"},  // the loader clamps later
        {"Style", true, [](auto& s) { s.SetStyle(""); }, [](auto& s) { s.SetStyle("blue.xsl"); }, "blue.xsl"},
        {"GroupInfoSortType", true, [](auto& s) { s.SetGroupInfoSortType(0, 1); },
         [](auto& s) { s.SetGroupInfoSortType(1, 3); }, "3|1"},
    };
    for (const Case& c : cases) {
        const QString section = c.inUserSection ? kAnon : QString();
        // The marker is written past the settings object, which goes on holding its own value. If
        // a setter writes without a change the marker is gone; if it holds back as it should, the
        // marker is still there.
        RegWriteString(section, c.value, "sentinel", true, true);
        c.same(settings);
        EXPECT_EQ(RegReadString(section, c.value, true, true), "sentinel") << c.value;
        c.changed(settings);
        EXPECT_EQ(RegReadString(section, c.value, true, true), c.stored.value_or("sentinel")) << c.value;
    }
    // A flag setter touches its own value only.
    EXPECT_FALSE(Stored(kAnon, "AutoDisAppear"));
    EXPECT_EQ(settings.GetNotifyMinimized(), 1);

    // These write every time.
    RegWriteString(kAnon, "DownloadPath", "sentinel", true, true);
    // Setting the path already held replaces the marker, which shows that this setter does not
    // compare first.
    EXPECT_TRUE(settings.SetDownloadPath(settings.GetDownloadPath()));
    EXPECT_EQ(User("DownloadPath"), settings.GetDownloadPath());
    RegWriteString("", "IRCID", "sentinel", true, true);
    settings.SetIrcId(settings.GetUserIdText().constData());
    EXPECT_EQ(Program("IRCID"), settings.GetIRCID());
}

// Records each message unfiltered, unlike a window that looks for key commands. A stray message to
// the pane would therefore show up in the exact comparison.
class RecordingWindow : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        messages.push_back(message);
        return platform::Window::windowProc(message, wParam, lParam);
    }
    std::vector<platform::UINT> messages;
};

TEST_F(LocalPropertiesTest, SearchSaveTellsThePaneWhenTurnedOn)
{
    CLocalProperties settings;
    RecordingWindow pane;
    settings.SetRepositoryWindow(pane.handle());
    settings.SetSearchSave(1);
    // The message is there without the event loop having run, so it is sent straight to the pane
    // and not posted.
    EXPECT_EQ(pane.messages, std::vector<platform::UINT>{WM_VEXO_SEARCHCHANNELOPTION});
    EXPECT_EQ(User("SearchSave"), "1");
    // Neither the repeated 1, which changes nothing, nor the change to 0 may tell the pane, so the
    // count stays at one while the stored value follows.
    settings.SetSearchSave(1);
    settings.SetSearchSave(0);
    EXPECT_EQ(pane.messages.size(), 1u);
    EXPECT_EQ(User("SearchSave"), "0");
}

TEST_F(LocalPropertiesTest, LogOnEntryFollowsAutoStart)
{
    const QString entry = CLocalProperties::RunEntryFile();
    CLocalProperties settings;
    // AutoStart is on by default, so constructing the settings has already created the entry that
    // the next step removes.
    ASSERT_TRUE(QFileInfo::exists(entry));
    settings.SetAutoStart(0);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(Program("AutoStart"), "0");
    settings.SetAutoStart(1);
    QString exec;
    ASSERT_TRUE(platform::ReadDesktopEntryValue(entry, "Exec", exec));
    // The command is the updater's path in quotes, hence the closing quote after the U.
    EXPECT_TRUE(exec.endsWith("U\"")) << exec.toStdString();

    // Every start brings the entry in line with the stored value.
    RegWriteString("", "AutoStart", "0", true, true);
    CLocalProperties off;
    EXPECT_FALSE(QFileInfo::exists(entry));
    RegWriteString("", "AutoStart", "", true, true);
    // An empty AutoStart counts as on, like a missing one, so the entry deleted by the previous
    // object comes back.
    CLocalProperties on;
    EXPECT_TRUE(QFileInfo::exists(entry));
}

TEST(UpdaterPathTest, ProgramNameWithoutExtensionFollowedByU)
{
    // The extension is cut at the last dot of the file name, unless that dot is its first
    // character: VEXO.bin gives VEXOU, .VEXO gives .VEXOU. The long folder name shows that the
    // result is not cut at a fixed length.
    const struct {
        QString program;
        QString updater;
    } cases[] = {
        {"/opt/vexo/VEXO", "/opt/vexo/VEXOU"},
        {"/opt/vexo/VEXO.bin", "/opt/vexo/VEXOU"},
        {"/home/a.b/bin/VEXO", "/home/a.b/bin/VEXOU"},  // a dot in a folder name is left alone
        {"/opt/v/.VEXO", "/opt/v/.VEXOU"},              // nor the name's first character
        {"VEXO", "VEXOU"},
        {"/opt/" + QString(300, 'x') + "/VEXO", "/opt/" + QString(300, 'x') + "/VEXOU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdaterPathOf(c.program), c.updater) << c.program.left(30).toStdString();
}

// ---- chat id ----

TEST(ChatIdTest, MakeChatIdWritesBase62DigitsOfFourWords)
{
    // Builds a Guid that is zero except for the given bytes, so each row shows which byte ends up
    // in which digit.
    const auto guidOf = [](std::initializer_list<std::pair<int, uint8_t>> bytes) {
        Guid guid;
        for (const auto& [index, value] : bytes)
            guid.bytes[index] = value;
        return guid;
    };
    Guid full;
    full.bytes.fill(0xFF);
    // The digits run 0-9, A-Z, a-z, lowest first. Byte 6 set to 1 is 65536 in the second word:
    // 65536 = 1057*62 + 2, 1057 = 17*62 + 3, and 17 is H, hence "23H". A word of zero adds no
    // digits. Four full words have six digits each, 24 in all, so the limit of 20 cuts the last
    // one.
    const struct {
        const char* what;
        Guid guid;
        int limit;
        const char* id;
    } cases[] = {
        {"all zero", Guid(), 20, ""},
        {"first word 61: the alphabet's last character", guidOf({{0, 61}}), 20, "z"},
        {"62: least significant digit first", guidOf({{0, 62}}), 20, "01"},
        {"Data3 is the high half of the second word", guidOf({{6, 1}}), 20, "23H"},
        {"words in order", guidOf({{0, 61}, {4, 1}, {8, 1}}), 20, "z11"},
        {"Data4's last four bytes little-endian", guidOf({{15, 1}}), 20, "GWO81"},
        {"cut at the limit", full, 20, "3CFfg43CFfg43CFfg43C"},
        {"a smaller limit", full, 5, "3CFfg"},
    };
    for (const auto& c : cases) {
        // Room for 20 characters and the terminator. The '#' filling means that a zero byte ending
        // the text must have been written by MakeChatId.
        char buffer[21];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        MakeChatId(c.guid, buffer, c.limit);
        EXPECT_STREQ(buffer, c.id) << c.what;
    }
}

TEST_F(LocalPropertiesTest, SetIrcIdTakesAtMostTwentyCharacters)
{
    CLocalProperties settings;
    const QByteArray twenty(20, 'a');
    settings.SetIrcId(twenty.constData());
    EXPECT_EQ(settings.GetUserIdText(), twenty);
    EXPECT_EQ(Program("IRCID"), QString(twenty));

    // One character too many gets the whole id refused, not shortened, and a null pointer is
    // ignored. The text, the string and the stored value all keep the earlier id.
    const QByteArray twentyOne(21, 'b');
    settings.SetIrcId(twentyOne.constData());
    settings.SetIrcId(nullptr);
    EXPECT_EQ(settings.GetUserIdText(), twenty);
    EXPECT_EQ(settings.GetIRCID(), QString(twenty));
    EXPECT_EQ(Program("IRCID"), QString(twenty));
}

TEST_F(LocalPropertiesTest, LongStoredChatIdKeepsItsTextOnly)
{
    const QString longId(25, 'c');
    RegWriteString("", "IRCID", longId, true, true);
    CLocalProperties settings;
    EXPECT_EQ(settings.GetIRCID(), longId);
    // The byte form holds at most 20 characters, so it stays empty for these 25, while the string
    // form and the stored value keep the id as found.
    EXPECT_TRUE(settings.GetUserIdText().isEmpty());
    EXPECT_EQ(Program("IRCID"), longId);  // no new id was made
}

// ---- the stored password digest ----

TEST_F(LocalPropertiesTest, PasswordDigestIsStoredSealed)
{
    const QString digest = "5f933566e6a228758725650790720349";
    {
        // The object is gone before the stored value is examined, so the checks after this block
        // rest on what reached the settings.
        CLocalProperties settings;
        settings.SetSavePassword(1);
        settings.SetEncodedPass(digest);
        EXPECT_EQ(settings.GetEncodedPass(), digest);
    }
    const QString stored = User("EncodedPass");
    EXPECT_TRUE(stored.startsWith("sealed1:"));
    // The prefix alone would not prove much; the digest must not be readable anywhere in the
    // stored text.
    EXPECT_FALSE(stored.contains(digest));
    CLocalProperties reloaded;
    EXPECT_EQ(reloaded.GetEncodedPass(), digest);

    // Under another key (another account, or a lost key) it counts as empty.
    ASSERT_TRUE(QFile::remove(platform::SecretKeyFile()));
    // With the key file removed the stored value can no longer be opened. Loading must then give
    // an empty digest, not an error or the sealed text itself.
    CLocalProperties otherKey;
    EXPECT_EQ(otherKey.GetEncodedPass(), "");
}

TEST_F(LocalPropertiesTest, PasswordDigestReachesTheDiskOnlyWhileSavePasswordIsSet)
{
    const QString digest = "5f933566e6a228758725650790720349";
    CLocalProperties settings;
    settings.SetSavePassword(0);
    settings.SetEncodedPass(digest);
    EXPECT_EQ(settings.GetEncodedPass(), digest);  // kept for this run
    EXPECT_EQ(User("EncodedPass"), "");
    // Turning the setting on writes the digest held in memory, so the user need not enter the
    // password again.
    settings.SetSavePassword(1);
    EXPECT_TRUE(User("EncodedPass").startsWith("sealed1:"));
    EXPECT_EQ(CLocalProperties().GetEncodedPass(), digest);
    // Turning it off clears the stored digest at once. The new object below shows that nothing of
    // it is left to load.
    settings.SetSavePassword(0);
    EXPECT_EQ(User("EncodedPass"), "");
    EXPECT_EQ(CLocalProperties().GetEncodedPass(), "");
}

TEST_F(LocalPropertiesTest, PlainDigestOfEarlierVersionsIsReadAndSealed)
{
    // sealedAfter says whether loading replaces the stored text by a sealed one. That happens just
    // for a usable plain digest; the other rows load as empty and their stored text stays as it
    // is.
    const struct {
        const char* what;
        const char* savePassword;
        QString stored;
        QString loaded;
        bool sealedAfter;
    } cases[] = {
        {"plain digest", "1", "5f933566e6a228758725650790720349", "5f933566e6a228758725650790720349", true},
        {"seven characters count as empty", "1", "1234567", "", false},
        {"not read without SavePassword", "0", "5f933566e6a228758725650790720349", "", false},
        {"a damaged sealed value", "1", "sealed1:AAAA", "", false},
    };
    for (const auto& c : cases) {
        RegWriteString(kAnon, "SavePassword", c.savePassword, true, true);
        RegWriteString(kAnon, "EncodedPass", c.stored, true, true);
        RegWriteString(kAnon, "AutoLogin", "1", true, true);
        CLocalProperties settings;
        EXPECT_EQ(settings.GetEncodedPass(), c.loaded) << c.what;
        // AutoLogin is stored as "1" in each row but takes effect only together with SavePassword.
        // The damaged digest does not switch it off.
        EXPECT_EQ(settings.GetAutoLogin(), c.savePassword == QString("1") ? 1 : 0) << c.what;
        const QString after = User("EncodedPass");
        // The damaged row already begins with the prefix, so the text must also have changed to
        // count as sealed during this load.
        EXPECT_EQ(after.startsWith("sealed1:") && after != c.stored, c.sealedAfter) << c.what;
        if (!c.sealedAfter) {
            EXPECT_EQ(after, c.stored) << c.what;
        }
    }
}

// ---- the user switch ----

class FakePrompts : public SettingsPrompts {
public:
    // Answers come from the front of the queue, and an empty queue means No, so a question the
    // test did not plan for cannot start a deletion. Title and opening characters are kept to tell
    // which question was asked.
    bool AskYesNo(const QString& text, const QString& title) override
    {
        questions.push_back(title + ": " + text.left(12));
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    // Records where the picker would have opened. An empty queue also acts as a cancel, so a flow
    // that keeps asking is not fed folders without end.
    bool PickFolder(const QString& initial, const QString&, const QString&, QString& folder) override
    {
        pickedFrom.push_back(initial);
        if (folders.empty())
            return false;
        folder = folders.front();
        folders.pop_front();
        return !folder.isEmpty();  // "" stands for a cancel
    }
    bool AcceptPage(const QString& title, const QString& page) override
    {
        questions.push_back(title);
        pages.push_back(page);
        return accept;
    }
    std::vector<QString> pages;
    std::deque<bool> answers;
    std::deque<QString> folders;
    std::vector<QString> questions;
    std::vector<QString> pickedFrom;
    // Acceptance is off until a test turns it on, so consent cannot come about by accident.
    bool accept = false;
};

class UserSwitchTest : public LocalPropertiesTest {
protected:
    // Logs `account` in and reloads its section, as the main window's account refresh does.
    void SwitchTo(CLocalProperties& settings, const QString& account)
    {
        // Login state and account id have to be set before CommitLastUser, which refuses without
        // them. The sequence name then differs from the loaded one until ReloadUser takes over the
        // new user's section, and both sides of that step are checked.
        settings.SetLoggedIn(1);
        settings.SetAccountId(account);
        settings.SetLastUserSeq(account + "-seq");
        ASSERT_TRUE(settings.CommitLastUser());
        ASSERT_NE(settings.GetLastUserSeq(), settings.GetLoadedUserSeq());
        settings.ReloadUser();
        EXPECT_EQ(settings.GetUserReloaded(), 1);
        EXPECT_EQ(settings.GetLoadedUserSeq(), account + "-seq");
    }
};

TEST_F(UserSwitchTest, FromAnonymousTheNewUserSharesTheFolderWithoutAQuestion)
{
    CLocalProperties settings;
    FakePrompts prompts;
    settings.SetPrompts(&prompts);
    const QString shared = settings.GetUserPath();
    SwitchTo(settings, "alice");
    EXPECT_TRUE(prompts.questions.empty());
    // The anonymous user's folder is taken over as it is and entered in alice's own section, so
    // her next start finds it there.
    EXPECT_EQ(settings.GetUserPath(), shared);
    EXPECT_EQ(User("UserPath", "userinfo\\alice-seq"), shared);
    EXPECT_EQ(Program("LastUser"), "alice");
    EXPECT_EQ(Program("LastUserSeq"), "alice-seq");
}

TEST_F(UserSwitchTest, BetweenAccountsTheNewUserIsAsked)
{
    // Folders by name: "chosen" is empty, "taken" holds another user's list; "" is a cancel.
    const struct {
        // Each row is a dialogue. In the last one Yes picks "taken", No declines to delete the
        // list found there, the first question returns, and No settles for the shared folder:
        // three questions. A cancelled picker leads back to the first question in the same way.
        const char* what;
        std::deque<bool> answers;
        std::deque<QString> folders;
        QString userPath;  // "" stands for the shared folder
        size_t questions;
    } cases[] = {
        {"no keeps the shared folder", {false}, {}, "", 1},
        {"a cancelled picker asks again", {true, true}, {"", "chosen"}, "chosen", 2},
        {"a taken folder kept asks again; no then keeps the shared folder",
         {true, false, false},
         {"taken"},
         "",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each row a new private home, so the folders, lists and users of the row before are
        // gone. Paths must be worked out after this point.
        TearDown();
        SetUp();
        const QString root = home().root() + "/";
        QDir().mkpath(root + "chosen");
        WriteFile(root + "taken/vexo.opml", "someone's");
        CLocalProperties settings;
        const QString shared = settings.GetUserPath();
        WriteFile(shared + "vexo.opml", "shared list");
        // The first switch starts from the anonymous user and asks nothing, so the prompts can be
        // set afterwards. Only the second, from alice to bob, is between accounts.
        SwitchTo(settings, "alice");
        FakePrompts prompts;
        prompts.answers = c.answers;
        for (const QString& folder : c.folders)
            prompts.folders.push_back(folder.isEmpty() ? folder : root + folder);
        settings.SetPrompts(&prompts);
        SwitchTo(settings, "bob");
        const QString expected = c.userPath.isEmpty() ? shared : root + c.userPath + "/";
        EXPECT_EQ(settings.GetUserPath(), expected);
        EXPECT_EQ(User("UserPath", "userinfo\\bob-seq"), expected);
        EXPECT_EQ(prompts.questions.size(), c.questions);
        // Checks that the account name was filled into the question's text, under the title with
        // id 51730.
        EXPECT_TRUE(prompts.questions.front().startsWith(LoadLangString(51730) + ": bob 님은"));
        if (!c.userPath.isEmpty()) {  // the new user starts with a copy of the shared list
            EXPECT_EQ(ReadFile(expected + "vexo.opml"), QByteArray("shared list"));
        }
        // The other user's list must survive each of these dialogues, also the one in which its
        // folder was picked and then declined.
        EXPECT_EQ(ReadFile(root + "taken/vexo.opml"), QByteArray("someone's"));
    }
}

TEST_F(UserSwitchTest, PickingTheSharedFolderSharesIt)
{
    CLocalProperties settings;
    const QString shared = settings.GetUserPath();
    WriteFile(shared + "vexo.opml", "shared list");
    SwitchTo(settings, "alice");
    FakePrompts prompts;
    // The shared folder holds a list, so a check for "already taken" without regard to whose
    // folder it is would ask about deleting it. The spare Yes makes such a mistake visible as a
    // lost list and a second question.
    prompts.answers = {true, true};  // a second Yes would delete the shared list
    prompts.folders = {shared};
    settings.SetPrompts(&prompts);
    SwitchTo(settings, "bob");
    EXPECT_EQ(settings.GetUserPath(), shared);
    EXPECT_EQ(prompts.questions.size(), 1u);
    EXPECT_EQ(ReadFile(shared + "vexo.opml"), QByteArray("shared list"));
}

TEST_F(UserSwitchTest, TakenFolderEmptiedOnYes)
{
    CLocalProperties settings;
    WriteFile(settings.GetUserPath() + "vexo.opml", "shared list");
    SwitchTo(settings, "alice");
    const QString taken = home().root() + "/taken";
    WriteFile(taken + "/vexo.opml", "someone's");
    FakePrompts prompts;
    prompts.answers = {true, true};
    prompts.folders = {taken};
    settings.SetPrompts(&prompts);
    SwitchTo(settings, "bob");
    EXPECT_EQ(settings.GetUserPath(), taken + "/");
    // The second question is the one about deleting the list found in the picked folder. After Yes
    // the folder receives a copy of the shared list in its place.
    EXPECT_EQ(prompts.questions.at(1), LoadLangString(51731) + ": " + LoadLangString(51729).left(12));
    EXPECT_EQ(ReadFile(taken + "/vexo.opml"), QByteArray("shared list"));
}

// ---- the data folder move ----

class FakePostStore : public PostStoreFolderLink {
public:
    // Counts the requests and answers as the test has set it; false plays a post store that cannot
    // close its database.
    bool ReleaseDatabase() override
    {
        ++releases;
        return allow;
    }
    // Receives the folder in which the database is to be opened again, be it the new one after a
    // move or the old one after a failure.
    void ChannelSetPath(const QString& folder) override { paths.push_back(folder); }
    bool allow = true;
    int releases = 0;
    std::vector<QString> paths;
};

class DataFolderMoveTest : public LocalPropertiesTest {
protected:
    void SetUp() override
    {
        LocalPropertiesTest::SetUp();
        // Some tests call TearDown and SetUp again for each row, so the fakes are replaced here.
        // Without this, a refusal set through allow, the counters and left-over answers would
        // carry into the next row.
        store_ = FakePostStore();
        prompts_ = FakePrompts();
        settings_ = std::make_unique<CLocalProperties>();
        settings_->SetPrompts(&prompts_);
        old_ = settings_->GetUserPath();
        for (const QString& name : dataFiles_)
            WriteFile(old_ + name, name.toUtf8());
        // A temporary page, deliberately not among dataFiles_: no test expects it in the new
        // folder.
        WriteFile(old_ + "tempdata/~page.html");
    }
    void TearDown() override
    {
        // The settings go before their private home does, since they were loaded from it.
        settings_.reset();
        LocalPropertiesTest::TearDown();
    }
    // Every data file is in `folder` with its content, and none in the other.
    void ExpectDataIn(const QString& folder, const QString& other)
    {
        for (const QString& name : dataFiles_) {
            EXPECT_EQ(ReadFile(folder + name), name.toUtf8()) << (folder + name).left(80).toStdString();
            EXPECT_FALSE(QFileInfo::exists(other + name)) << name.toStdString();
        }
    }

public:
    // The subscription list must stay first, because tests use mid(1) for everything but the list.
    // The journal must stay last, as it is the file whose path is too long in the test that fails
    // half-way.
    const QStringList dataFiles_ = {"vexo.opml",      "vexo.bak.1000.opml", "vexo.bak.2000.opml",
                                    "postdata/a.xml", "postdata/vexo.db3",  "postdata/vexo.db3-journal"};
    std::unique_ptr<CLocalProperties> settings_;
    // Public because a table of lambdas reaches it through a DataFolderMoveTest reference, which
    // protected access from the derived test class would not allow.
    FakePostStore store_;
    FakePrompts prompts_;
    QString old_;
};

TEST_F(DataFolderMoveTest, MovesEverythingAndSwitches)
{
    const QString target = home().root() + "/moved/";
    // Moves the folder and switches over to it: the files, the stored path, the derived folders
    // and the post store must all agree afterwards. The database is released once and opened again
    // once, in the new place.
    ASSERT_TRUE(settings_->SetUserPath(target, store_));
    ExpectDataIn(target, old_);
    EXPECT_EQ(settings_->GetUserPath(), target);
    EXPECT_EQ(User("UserPath"), target);
    EXPECT_EQ(settings_->GetPostDataPath(), target + "postdata/");
    EXPECT_EQ(settings_->GetTempDataPath(), target + "tempdata/");
    EXPECT_EQ(store_.releases, 1);
    EXPECT_EQ(store_.paths, std::vector<QString>{target + "postdata/"});
    EXPECT_TRUE(settings_->SetUserPath(target, store_));  // the same folder: nothing to do
    // However spelled: its own list is not taken for another user's.
    prompts_.answers = {true};
    // The folder has to exist for the spelling with "x/.." to lead back to the same place.
    QDir().mkpath(home().root() + "/x");
    EXPECT_TRUE(settings_->SetUserPath(home().root() + "/moved", store_));
    EXPECT_TRUE(settings_->SetUserPath(home().root() + "/x/../moved/", store_));
    // The waiting Yes would have deleted the list if the folder had been taken for a foreign one.
    // No question and still a single release show that both spellings were recognised as the
    // current folder.
    EXPECT_TRUE(prompts_.questions.empty());
    ExpectDataIn(target, old_);
    EXPECT_EQ(store_.releases, 1);
}

TEST_F(DataFolderMoveTest, FailureHalfWayLeavesEverythingInTheOldFolder)
{
    // A target folder so deep that the last file's name no longer fits in a path: the list,
    // the backups, the pages and the database move, then the journal fails.
    QString target = home().root() + "/";
    // Linux allows 4095 characters in a path. The database comes to 4075 + 17 = 4092 and fits,
    // while the journal comes to 4075 + 25 = 4100 and does not.
    const int wanted = 4075;
    while (target.size() < wanted) {
        // Folder names of up to 200 characters, each with its "/"; a single character is never
        // left to fill, so the length comes out exact whatever the length of the home's path.
        const int left = wanted - static_cast<int>(target.size());
        int part = std::min(200, left - 1);
        // With 202 characters left, a part of 200 and its slash would leave 1, too few for a name
        // and its slash. Taking 199 leaves 2, which the last round fills with "d/".
        if (left - (part + 1) == 1)
            --part;
        target += QString(part, 'd') + "/";
    }
    ASSERT_EQ(target.size(), wanted);
    ASSERT_TRUE(QDir().mkpath(target + "postdata"));

    EXPECT_FALSE(settings_->SetUserPath(target, store_));
    // The files moved before the failure must be back, not just the one that failed. Path, stored
    // value and post folder stay with the old place.
    ExpectDataIn(old_, target);
    EXPECT_EQ(settings_->GetUserPath(), old_);
    EXPECT_EQ(User("UserPath"), old_);
    EXPECT_EQ(settings_->GetPostDataPath(), old_ + "postdata/");
    EXPECT_EQ(store_.paths, std::vector<QString>{old_ + "postdata/"});  // opened again where it was
}

TEST_F(DataFolderMoveTest, NothingMovesWhenAnythingStandsInTheWay)
{
    const struct {
        const char* what;
        // Prepares the obstacle. It gets the test object as well as the target, because one of the
        // rows changes the post store and not the disk.
        std::function<void(DataFolderMoveTest&, const QString& target)> before;
        int releases;
    } cases[] = {
        {"the post store cannot let go of the database",
         [](DataFolderMoveTest& t, const QString&) { t.store_.allow = false; }, 1},
        {"a database is already there",
         [](DataFolderMoveTest&, const QString& target) {
             WriteFile(target + "postdata/vexo.db3", "another");
         },
         1},
        {"a backup of the same name is already there",
         [](DataFolderMoveTest&, const QString& target) {
             WriteFile(target + "vexo.bak.2000.opml", "another");
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const QString target = home().root() + "/other/";
        c.before(*this, target);
        EXPECT_FALSE(settings_->SetUserPath(target, store_));
        EXPECT_EQ(settings_->GetUserPath(), old_);
        EXPECT_EQ(User("UserPath"), old_);
        // The release is asked for once in each row, also when the obstacle is a file in the
        // target. The files are checked as unmoved below.
        EXPECT_EQ(store_.releases, c.releases);
        for (const QString& name : dataFiles_.mid(1))
            EXPECT_EQ(ReadFile(old_ + name), name.toUtf8()) << name.toStdString();
    }
}

TEST_F(DataFolderMoveTest, AFolderWithoutASubscriptionListStillMoves)
{
    const struct {
        const char* what;
        // The old folder is cut down to these files, so the move has to cope with a missing list
        // and even with no data files.
        QStringList present;  // the data files the old folder holds
    } cases[] = {
        {"no list yet, but a database and pages", dataFiles_.mid(1)},
        {"nothing at all", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const QString& name : dataFiles_) {
            if (!c.present.contains(name))
                QFile::remove(old_ + name);
        }
        const QString target = home().root() + "/fresh/";
        ASSERT_TRUE(settings_->SetUserPath(target, store_));
        EXPECT_EQ(settings_->GetUserPath(), target);
        EXPECT_EQ(User("UserPath"), target);
        EXPECT_EQ(settings_->GetPostDataPath(), target + "postdata/");
        EXPECT_EQ(store_.paths, std::vector<QString>{target + "postdata/"});
        for (const QString& name : dataFiles_) {
            // The target holds exactly what was present: nothing is lost, and no empty list or
            // database is made up for a file that was missing.
            EXPECT_EQ(QFileInfo::exists(target + name), c.present.contains(name)) << name.toStdString();
            EXPECT_FALSE(QFileInfo::exists(old_ + name)) << name.toStdString();
        }
        QDir(target).removeRecursively();
    }
}

TEST_F(DataFolderMoveTest, ATargetWithASubscriptionListIsRefused)
{
    const QString target = home().root() + "/taken/";
    // No comes first and leaves the foreign list; it is written again before the Yes. Either
    // answer refuses this attempt, so Yes merely clears the way for the next one.
    for (const bool yes : {false, true}) {
        WriteFile(target + "vexo.opml", "someone's");
        prompts_.answers = {yes};
        EXPECT_FALSE(settings_->SetUserPath(target, store_));
        EXPECT_EQ(QFileInfo::exists(target + "vexo.opml"), !yes);  // Yes deletes it, nothing moves
        EXPECT_EQ(settings_->GetUserPath(), old_);
        for (const QString& name : dataFiles_) {
            EXPECT_EQ(ReadFile(old_ + name), name.toUtf8()) << name.toStdString();
            // The list is left out here because after No the target still has the other user's
            // file of that name.
            if (name != "vexo.opml") {
                EXPECT_FALSE(QFileInfo::exists(target + name)) << name.toStdString();
            }
        }
    }
    // The next try moves.
    EXPECT_TRUE(settings_->SetUserPath(target, store_));
    // The Yes of the last round removed the list, so the same target is now free, no question is
    // needed and the files go over.
    ExpectDataIn(target, old_);
}

TEST_F(DataFolderMoveTest, CopyLeavesTheOriginals)
{
    const QString target = home().root() + "/copy/";
    WriteFile(target + "vexo.opml", "replaced");
    // With false the files are copied rather than moved. Unlike SetUserPath, this call replaces a
    // list in the target without asking.
    ASSERT_TRUE(settings_->MoveUserData(old_, target, false, store_));
    for (const QString& name : dataFiles_) {
        EXPECT_EQ(ReadFile(target + name), name.toUtf8()) << name.toStdString();
        EXPECT_EQ(ReadFile(old_ + name), name.toUtf8()) << name.toStdString();
    }
    EXPECT_EQ(settings_->GetUserPath(), old_);  // copying alone switches nothing
}

// ---- other operations ----

TEST_F(LocalPropertiesTest, TempFilesOfGeneratedPagesAreDeleted)
{
    CLocalProperties settings;
    const QString temp = settings.GetTempFolder();
    // The first three names begin with "~vexo" and are to go. The last lacks the tilde, so it
    // stands for a file of someone else that has to stay.
    for (const char* name : {"~vexo_page.html", "~vexogroup_1.html", "~vexo_frame", "vexo_page.html"})
        WriteFile(temp + name);
    settings.DeleteTempFiles();
    for (const char* gone : {"~vexo_page.html", "~vexogroup_1.html", "~vexo_frame"})
        EXPECT_FALSE(QFileInfo::exists(temp + gone)) << gone;
    EXPECT_TRUE(QFileInfo::exists(temp + "vexo_page.html"));
}

TEST_F(LocalPropertiesTest, OldPostFilesAreRenamed)
{
    CLocalProperties settings;
    const QString folder = home().root() + "/posts/";
    // Just the first name has two numbers above zero. A zero on either side, a name that is no
    // number and a single number all keep a file from being renamed.
    for (const char* name : {"12_34.xml", "0_5.xml", "7_0.xml", "abc.xml", "99.xml"})
        WriteFile(folder + name);
    QDir().mkpath(folder + "3_4.xml");  // a folder is skipped
    settings.RenameOldPostFiles(folder + "*.xml");
    // The first number is padded to ten digits and the second kept as it is: 12_34 becomes
    // ~vexo_0000000012_34.
    EXPECT_TRUE(QFileInfo::exists(folder + "~vexo_0000000012_34.xml"));
    EXPECT_FALSE(QFileInfo::exists(folder + "12_34.xml"));
    for (const char* kept : {"0_5.xml", "7_0.xml", "abc.xml", "99.xml"})
        EXPECT_TRUE(QFileInfo::exists(folder + kept)) << kept;
    EXPECT_TRUE(QFileInfo(folder + "3_4.xml").isDir());
}

TEST_F(LocalPropertiesTest, AttentionConsentOnlyByAcceptance)
{
    // A later run of a user who had turned the attention log off.
    RegWriteString("", "First", GetVersionString("SpecialBuild"), true, true);
    // With the build mark written as well, this is a later run. On a first run the constructor
    // would have turned the setting on and there would be nothing to ask.
    RegWriteString("", "sendattention", "0", true, true);
    {
        CLocalProperties settings;
        // Without prompts the answer is no, and the setting stays off.
        EXPECT_FALSE(settings.AskAttentionConsent());  // nobody to ask
        FakePrompts prompts;
        settings.SetPrompts(&prompts);
        // The licence page is shipped with the program, so the user can accept.
        const QString page = platform::ResourceFolder() + "_license.htm";
        ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
        EXPECT_FALSE(settings.AskAttentionConsent());  // refused
        EXPECT_EQ(prompts.questions, std::vector<QString>{LoadLangString(51727)});
        EXPECT_EQ(prompts.pages, std::vector<QString>{page});
        // A refusal must leave both the value in memory and the stored one at 0.
        EXPECT_EQ(settings.GetSendAttention(), 0);
        EXPECT_EQ(Stored("", "sendattention"), std::optional<QString>("0"));
        prompts.accept = true;
        EXPECT_TRUE(settings.AskAttentionConsent());
        EXPECT_EQ(settings.GetSendAttention(), 1);
        EXPECT_EQ(Stored("", "sendattention"), std::optional<QString>("1"));
        // Once given, consent is not asked for again.
        EXPECT_TRUE(settings.AskAttentionConsent());
        // Two, for the refusal and the acceptance; the third call answered from the setting
        // without showing the page.
        EXPECT_EQ(prompts.questions.size(), 2u);
    }
    // A consent given earlier stands.
    RegWriteString("", "sendattention", "1", true, true);
    CLocalProperties consented;
    EXPECT_EQ(consented.GetSendAttention(), 1);
    // No prompts are set on this object, so the true can only come from the stored consent.
    EXPECT_TRUE(consented.AskAttentionConsent());
}

TEST(LicencePage, SaysWhatTheAttentionLogRecordsAndSends)
{
    QFile file(platform::ResourceFolder() + "_license.htm");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Korean first, and it names what is recorded, what is sent, that nothing is sent without a log
    // server, and that once turned off it stays off until accepted.
    const qsizetype korean = text.indexOf(QString::fromUtf8("동의하기 전까지 꺼져 있습니다"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("아무것도 보내지 않습니다")));
    EXPECT_TRUE(text.contains("nothing is sent"));
    // indexOf gives -1 for a missing phrase, which would also pass the "less than" check below.
    // Requiring 0 or more closes that gap; a missing English phrase fails the comparison by
    // itself.
    EXPECT_GE(korean, 0);
    EXPECT_LT(korean, text.indexOf("off until you accept"));
    for (const char* words : {"기록하는 내용", "보내는 내용", "피드 주소", "VEXO 기록 서버"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
}

TEST_F(LocalPropertiesTest, CommitLastUserNeedsALoggedInAccount)
{
    CLocalProperties settings;
    settings.SetAccountId("carol");
    // Both conditions are tried alone: an account without a login, then a login with an empty
    // account. Only the two together let the last user be stored.
    EXPECT_FALSE(settings.CommitLastUser());
    settings.SetLoggedIn(1);
    settings.SetAccountId("");
    EXPECT_FALSE(settings.CommitLastUser());
    settings.SetAccountId("carol");
    EXPECT_TRUE(settings.CommitLastUser());
    EXPECT_EQ(Program("LastUser"), "carol");
    // Sync is on by default, so with the login and the account in place it becomes possible.
    EXPECT_TRUE(settings.CanSync());
}

}  // namespace
