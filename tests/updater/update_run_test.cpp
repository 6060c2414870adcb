// Whole update runs against the test HTTP server and a temporary installation. No program is ever
// started: the launcher only records what would have been started.
#include "core/com_registration.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "updater/updater_app.h"
#include "updater/updater_texts.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using namespace updater_test;
using namespace updater_texts;
using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

const QString kFF = QString(QChar(0x0C));
const QString kArgument = "5002" + kFF + "6";
const QString kInstallKey = "Software\\Halvik\\VEXO";

bool g_mainProgramRunning = false;
bool MainProgramRunning()
{
    return g_mainProgramRunning;
}

class UpdateRunTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        g_mainProgramRunning = false;
        install = home().root() + "/install/";
        logs = home().root() + "/Log/";
        ASSERT_TRUE(WriteAll(install + "VEXO", "old program"));
        ASSERT_TRUE(WriteAll(install + "VEXOU", "old updater"));
        WriteInstallValue("InstallPath", install + "VEXO");
        WriteInstallValue("MainPath", install);
        WriteInstallValue("AppVersion", "1.0.0.8");
        server.setReply("/VEXO/cfg/global.cfg",
                        HttpReply::Ok("; service\r\n5002\r\n127.0.0.1\r\n80\r\n/cfg/program.cfg\r\n"));
        ServeProgramConfig();
    }

    void WriteInstallValue(const QString& name, const QString& text)
    {
        ASSERT_TRUE(
            Registry::WriteValue(RegistryRoot::CurrentUser, kInstallKey, name, RegistryValue::Text(text)));
    }
    QString InstalledVersion() const
    {
        RegistryValue value;
        Registry::ReadValue(RegistryRoot::CurrentUser, kInstallKey, "AppVersion", value);
        return value.text;
    }

    void ServeProgramConfig(int checkUp = 0, int exception = 0)
    {
        QByteArray text;
        const QList<QPair<QByteArray, QByteArray>> keys = {
            {"[INSTANCENUMBER]", "5002"},
            {"[VELGRADE]", "1"},
            {"[UPDATESUBPATH]", "/up/"},
            {"[UPDATELIST]", "/up/list.dat"},
            {"[CHECKUP]", QByteArray::number(checkUp)},
            {"[CHECKUPNOTICE]", "http://127.0.0.1/notice.html"},
            {"[REGISTRY]", "HK_CURRENT_USER"},
            {"[REGISTRYPATH]", kInstallKey.toUtf8()},
            {"[REGISTRYKEY]", "InstallPath"},
            {"[EXCEPTION]", QByteArray::number(exception)},
            {"[EXCEPTIONHOST]", "127.0.0.1"},
            {"[EXCEPTIONPATH]", "/crash"},
            {"[INSTALLVERSION]", "/setup/VEXOInstall.exe"},
            {"[DOWNLOADPAGE]", "http://127.0.0.1/down"},
        };
        for (const auto& key : keys)
            text += key.first + "\r\n" + key.second + "\r\n";
        server.setReply("/cfg/program.cfg", HttpReply::Ok(text));
    }

    // Serves a file with its signature (or with the given one).
    void Serve(const QByteArray& path, const QByteArray& bytes, const QByteArray* signature = nullptr)
    {
        server.setReply(path, HttpReply::Ok(bytes, "application/octet-stream"));
        server.setReply(path + ".sig",
                        HttpReply::Ok(signature != nullptr ? *signature : SignWithTestKey(bytes)));
    }
    void ServeList(const QByteArray& lines) { Serve("/up/list.dat", "[VEXO1.0]\r\n" + lines); }

    void Run(const QStringList& arguments = {kArgument})
    {
        ASSERT_TRUE(runFolder.isValid());
        UpdaterEnvironment environment;
        environment.settings.webHost = "127.0.0.1";
        environment.settings.webPort = server.port();
        environment.settings.servicePort = server.port();
        environment.settings.crashLogPort = server.port();
        environment.settings.homePage = "http://127.0.0.1/home";
        environment.verifier = TestVerifier();
        environment.tempFolder = runFolder.path() + "/";
        environment.logFolder = logs;
        environment.launcher = &launcher;
        environment.prompts = &prompts;
        environment.mainProgramRunning = &MainProgramRunning;
        app = std::make_unique<CVEXOUApp>(environment);
        app->InitInstance(arguments);
    }

    QStringList Requested() const
    {
        QStringList paths;
        for (const auto& request : server.requests())
            paths.append(QString::fromLatin1(request.path()));
        return paths;
    }
    QStringList LeftoverParts() const
    {
        QStringList parts;
        QDirIterator it(install, {".vexou-part*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            parts.append(it.next());
        return parts;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto& message : prompts.messages)
            texts.append(message.text);
        return texts;
    }

    HttpTestServer server;
    QString install;
    QString logs;
    QTemporaryDir runFolder;
    RecordingLauncher launcher;
    RecordingPrompts prompts;
    std::unique_ptr<CVEXOUApp> app;
};

TEST_F(UpdateRunTest, AFullRunInstallsEverythingThenStartsTheProgram)
{
    ASSERT_TRUE(WriteAll(install + "old.txt", "to delete"));
    ASSERT_TRUE(WriteAll(install + "oldskin/a/b.bmp", "to delete"));
    const QDateTime when(QDate(2022, 1, 2), QTime(3, 4, 6), Qt::LocalTime);
    Serve("/up/VEXO", "new program");
    // Folders of a listed name travel with "/" in the request.
    Serve("/up/new/sub!dir/a!b.txt", "spaced");
    Serve("/up/skin.zip",
          MakeZip({{"skin/default/a.bmp", "bitmap", when, 0}, {"bin/x.dll", "not a library", when, 0}}));
    ServeList(
        "1.0.0.9 VEXO\r\n"
        "1.0.0.9 new\\sub!dir\\a!b.txt\r\n"
        "1.0.0.9 -old.txt\r\n"
        "1.0.0.9 =oldskin\r\n"
        "1.0.1.0 skin.zip\r\n"
        "1.0.0.7 ancient.txt\r\n"
        "1.0.0.9 ../escape.txt\r\n"
        "1.0.0.9 =\r\n"
        "1.0.0.9 =.\r\n");
    Run();

    EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
    EXPECT_EQ(ReadAll(install + "VEXO"), "new program");
    EXPECT_EQ(ReadAll(install + "new/sub dir/a b.txt"), "spaced");
    EXPECT_FALSE(QFileInfo::exists(install + "old.txt"));
    EXPECT_FALSE(QFileInfo::exists(install + "oldskin"));
    EXPECT_EQ(ReadAll(install + "skin/default/a.bmp"), "bitmap");
    EXPECT_EQ(QFileInfo(install + "skin/default/a.bmp").lastModified(), when);
    EXPECT_FALSE(QFileInfo::exists(install + "skin.zip"));
    EXPECT_TRUE(QFileInfo(install).isDir());
    EXPECT_TRUE(LeftoverParts().isEmpty()) << LeftoverParts().join(' ').toStdString();
    EXPECT_FALSE(Requested().contains("/up/ancient.txt"));
    EXPECT_FALSE(Requested().contains("/escape.txt"));
    EXPECT_EQ(InstalledVersion(), "1.0.1.0");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
    EXPECT_EQ(launcher.launches[0].folder, install);
    EXPECT_EQ(app->StatusText(), kFinished);
    // The configuration files and the list were read and removed from the run's own folder.
    EXPECT_TRUE(QDir(runFolder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(UpdateRunTest, NothingUnverifiedIsInstalledOrStarted)
{
    const QByteArray wrong = SignWithTestKey("something else");
    const QByteArray shortSignature = "abc";
    const struct {
        const char* what;
        const QByteArray* signature;  // null: no signature at all
    } cases[] = {
        {"wrong signature", &wrong}, {"short signature", &shortSignature}, {"missing signature", nullptr}};
    for (const auto& c : cases) {
        server.setReply("/up/VEXO", HttpReply::Ok("evil program", "application/octet-stream"));
        if (c.signature != nullptr)
            server.setReply("/up/VEXO.sig", HttpReply::Ok(*c.signature));
        else
            server.setReply("/up/VEXO.sig", HttpReply::Status(404, "no"));
        ServeList("1.0.0.9 VEXO\r\n");
        launcher.launches.clear();
        Run();
        EXPECT_EQ(ReadAll(install + "VEXO"), "old program") << c.what;
        EXPECT_EQ(InstalledVersion(), "1.0.0.8") << c.what;
        EXPECT_TRUE(launcher.launches.isEmpty()) << c.what;
        EXPECT_EQ(app->StatusText(), kDownloadFailed.arg("VEXO")) << c.what;
        EXPECT_TRUE(LeftoverParts().isEmpty()) << c.what;
    }
}

TEST_F(UpdateRunTest, AnUnsignedArchiveIsNeverUnpacked)
{
    server.setReply("/up/pack.zip", HttpReply::Ok(MakeZip({{"evil.so", "x", {}, 0}}), "application/zip"));
    server.setReply("/up/pack.zip.sig", HttpReply::Ok(QByteArray(64, 'x')));
    ServeList("1.0.0.9 pack.zip\r\n");
    Run();
    EXPECT_FALSE(QFileInfo::exists(install + "evil.so"));
    EXPECT_FALSE(QFileInfo::exists(install + "pack.zip"));
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, ACutDownloadLeavesTheInstalledFile)
{
    HttpReply cut = HttpReply::Ok("new prog");
    cut.sendContentLength = false;
    cut.header("Content-Length", "5000");
    server.setReply("/up/VEXO", cut);
    server.setReply("/up/VEXO.sig", HttpReply::Ok(SignWithTestKey(QByteArray(5000, 'x'))));
    ServeList("1.0.0.9 VEXO\r\n");
    Run();
    EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
    EXPECT_TRUE(LeftoverParts().isEmpty());
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, TheVersionIsRecordedOnlyWhenTheWholeListWasHandled)
{
    Serve("/up/first.txt", "first");
    ServeList("1.0.0.9 first.txt\r\n1.0.0.9 second.txt\r\n");  // second.txt is not served
    Run();
    EXPECT_EQ(ReadAll(install + "first.txt"), "first");
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, AnUnsignedListUpdatesNothingAndStartsTheProgram)
{
    server.setReply("/up/list.dat", HttpReply::Ok("[VEXO1.0]\r\n1.0.0.9 VEXO\r\n"));
    Serve("/up/VEXO", "new program");
    Run();
    EXPECT_EQ(MessageTexts(), QStringList{kListFailed});
    EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
}

TEST_F(UpdateRunTest, AFailedConfigurationNeverStartsAnInstallerItDidNotFetch)
{
    server.setReply("/VEXO/cfg/global.cfg", HttpReply::Status(500, "down"));
    // A file of that name planted where the installer would be is not started.
    ASSERT_TRUE(WriteAll(runFolder.path() + "/" + kInstallerTemp, "planted"));
    Run();
    EXPECT_TRUE(launcher.launches.isEmpty());
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0].title, kLaunchErrorTitle);
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Information);
}

TEST_F(UpdateRunTest, AFailedConfigurationStartsTheInstalledProgram)
{
    server.setReply("/cfg/program.cfg", HttpReply::Status(404, "none"));
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, "Software\\Halvik\\VEXO\\Main", "MainPath",
                                     RegistryValue::Text(install.chopped(1))));
    ServeList("1.0.0.9 VEXO\r\n");
    Serve("/up/VEXO", "new program");
    Run();
    EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
    EXPECT_FALSE(Requested().contains("/up/list.dat"));
}

TEST_F(UpdateRunTest, ANewUpdaterIsSwappedInAndStartedWithTheSameArgument)
{
    Serve("/up/VEXOU.ex_", "new updater");
    ServeList("1.0.0.9 VEXOU.ex_\r\n1.0.0.9 later.txt\r\n");
    Run();
    EXPECT_EQ(ReadAll(install + "VEXOU"), "new updater");
    EXPECT_EQ(ReadAll(install + "VEXOU.e__"), "old updater");
    EXPECT_TRUE(QFileInfo(install + "VEXOU").isExecutable());
    EXPECT_FALSE(Requested().contains("/up/later.txt"));
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXOU");
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
}

TEST_F(UpdateRunTest, WhenTheNewUpdaterCannotBePutInPlaceTheFallbackStarts)
{
    // A folder in the way of the old updater's new name makes the swap fail.
    ASSERT_TRUE(WriteAll(install + "VEXOU.e__/blocker", "x"));
    Serve("/up/VEXOU.ex_", "new updater");
    ServeList("1.0.0.9 VEXOU.ex_\r\n");
    Run();
    EXPECT_EQ(ReadAll(install + "VEXOU"), "old updater");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + kFallbackUpdaterFile);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");  // the whole list was handled
}

TEST_F(UpdateRunTest, AnUnpackedLibraryIsRegisteredFromWhereItWasUnpacked)
{
    const QByteArray library = ReadAll(platform::ProgramFolder() + "libVexoCheck.so");
    ASSERT_FALSE(library.isEmpty());
    Serve("/up/plugins/pack.zip", MakeZip({{"bin/libVexoCheck.so", library, {}, 0100755}}));
    ServeList("1.0.0.9 plugins/pack.zip\r\n");
    Run();
    const QString unpacked = install + "plugins/bin/libVexoCheck.so";
    EXPECT_EQ(ReadAll(unpacked), library);
    EXPECT_EQ(GetRegisteredServerPath("{2103B726-2688-4C9E-B27F-D14419C3B5AA}"), unpacked);
    EXPECT_FALSE(QFileInfo::exists(install + "plugins/pack.zip"));
    ASSERT_EQ(launcher.launches.size(), 1);
}

TEST_F(UpdateRunTest, AMajorUpdateStartsTheVerifiedInstaller)
{
    ASSERT_TRUE(Registry::DeleteValue(RegistryRoot::CurrentUser, kInstallKey, "AppVersion"));
    Serve("/setup/VEXOInstall.exe", "installer");
    Run();
    const QString installer = runFolder.path() + "/" + kInstallerTemp;
    EXPECT_EQ(ReadAll(installer), "installer");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, installer);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
    EXPECT_TRUE(app->LaunchedFromTempFolder());

    // The same with a bad signature: nothing is started.
    const QByteArray wrong = SignWithTestKey("other");
    Serve("/setup/VEXOInstall.exe", "evil installer", &wrong);
    launcher.launches.clear();
    Run();
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, MaintenanceShowsTheNoticeAndStartsNothing)
{
    ServeProgramConfig(1);
    Run();
    EXPECT_EQ(prompts.notices, QStringList{"http://127.0.0.1/notice.html"});
    EXPECT_TRUE(launcher.launches.isEmpty());
    EXPECT_EQ(app->StatusText(), kRegularMaintenance);
}

TEST_F(UpdateRunTest, RefusedLaunchArguments)
{
    Run({"a", "b"});
    EXPECT_EQ(MessageTexts(), QStringList({kTooManyArguments, kBadLaunch}));
    EXPECT_EQ(prompts.homePages, QStringList{"http://127.0.0.1/home"});
    EXPECT_EQ(server.requestCount(), 0);
    prompts.messages.clear();
    Run({"5002"});
    EXPECT_EQ(MessageTexts(), QStringList{kBadLaunch});
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, ARunningProgramIsNotUpdated)
{
    g_mainProgramRunning = true;
    Serve("/up/VEXO", "new program");
    ServeList("1.0.0.9 VEXO\r\n");
    Run();
    EXPECT_EQ(MessageTexts(), QStringList{kMainProgramRunning});
    EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, WithNothingToUpdateTheCrashLogsGoAndTheProgramStarts)
{
    ASSERT_TRUE(WriteAll(logs + "0315_exception.log", "Version : 1.0.0.8\r\n"));
    server.setReply("/crash", HttpReply::Ok("ok"));
    ServeList("1.0.0.8 VEXO\r\n");
    Run({});
    EXPECT_FALSE(QFileInfo::exists(logs + "0315_exception.log"));
    EXPECT_TRUE(Requested().contains("/crash"));
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
    EXPECT_TRUE(launcher.launches[0].arguments.isEmpty());
    EXPECT_EQ(app->StatusText(), kConnecting);
}

}  // namespace
