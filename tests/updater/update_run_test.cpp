// Whole update runs in this process against the test HTTP server and a temporary installation. No
// program is ever started: the launcher only records what would have been started. (The real
// updater runs in updater_end_to_end_test.cpp.)
#include "core/com_registration.h"
#include "core/version_info.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "support/driven_clock.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "update_signing.h"
#include "updater/unzipper.h"
#include "updater/update_dialog.h"
#include "updater/update_parts.h"
#include "updater/updater_app.h"
#include "updater/updater_texts.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <unistd.h>
#include <csignal>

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
const QString kInstallKey = "Software\\Halvik\\VEXO\\Main";

QString g_runningProgram;
bool MainProgramRunning(const QString& programFile)
{
    return !g_runningProgram.isEmpty() && programFile == g_runningProgram;
}

// Every service of the run on the test server's port.
UpdaterEnvironment TestEnvironment(int port, const QString& beside, const QString& tempFolder,
                                   const QString& logs, int checkTimeoutMs, ProgramLauncher& launcher,
                                   UpdaterPrompts& prompts)
{
    UpdaterEnvironment environment;
    environment.settings.webHost = "127.0.0.1";
    environment.settings.webPort = port;
    environment.settings.servicePort = port;
    environment.settings.crashLogHost = "127.0.0.1";
    environment.settings.crashLogPort = port;
    environment.settings.homePage = "http://127.0.0.1/home";
    environment.settings.checkTimeoutMs = checkTimeoutMs;
    environment.verifier = TestVerifier();
    environment.programFolder = beside;
    environment.tempFolder = tempFolder;
    environment.logFolder = logs;
    environment.launcher = &launcher;
    environment.prompts = &prompts;
    environment.mainProgramRunning = &MainProgramRunning;
    return environment;
}

// An update run in a process of its own, killed (SIGKILL, as at log-out when the session does not
// wait) just before its file step number `step` in the installation. Exits 0 when the run got past
// its last step and started the program. Arguments: the service's port, the installation, the
// folder beside the updater, the run folder, the log folder, the step, the release key (base64).
VEXO_TEST_CHILD(updater_run_killed_at_step)
{
    const QString install = args.value(1);
    const int killAt = args.value(5).toInt();
    std::atomic<int> steps{0};
    ScopedFileStepHook hook([&](FileStep, const QString& path) {
        if (path.startsWith(install) && ++steps == killAt)
            ::kill(::getpid(), SIGKILL);
        return true;
    });
    RecordingLauncher launcher;
    RecordingPrompts prompts;
    UpdaterEnvironment environment =
        TestEnvironment(args.value(0).toInt(), args.value(2), args.value(3), args.value(4),
                        UpdaterSettings::kDefaultCheckTimeoutMs, launcher, prompts);
    environment.verifier = UpdateSignatureVerifier(QByteArray::fromBase64(args.value(6).toLatin1()));
    CVEXOUApp app(environment);
    app.InitInstance({kArgument});
    return launcher.launches.size() == 1 && prompts.messages.isEmpty() ? 0 : 3;
}

class UpdateRunTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        g_runningProgram.clear();
        install = home().root() + "/install/";
        beside = home().root() + "/bin/";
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
            Registry::WriteValue(RegistryRoot::LocalMachine, kInstallKey, name, RegistryValue::Text(text)));
    }
    QString InstalledVersion() const
    {
        RegistryValue value;
        Registry::ReadValue(RegistryRoot::LocalMachine, kInstallKey, "AppVersion", value);
        return value.text;
    }

    // The service's unsigned program configuration; `overrides` replace the values of their keys.
    void ServeProgramConfig(const QList<QPair<QByteArray, QByteArray>>& overrides = {})
    {
        server.setReply("/cfg/program.cfg", HttpReply::Ok(ProgramConfigText(overrides)));
    }
    static QByteArray ProgramConfigText(const QList<QPair<QByteArray, QByteArray>>& overrides = {})
    {
        QList<QPair<QByteArray, QByteArray>> keys = {
            {"[INSTANCENUMBER]", "5002"},
            {"[VELGRADE]", "1"},
            {"[UPDATESUBPATH]", "/up/"},
            {"[UPDATELIST]", "/up/list.dat"},
            {"[CHECKUP]", "0"},
            {"[CHECKUPNOTICE]", "http://127.0.0.1/notice.html"},
            {"[REGISTRY]", "HK_LOCAL_MACHINE"},
            {"[REGISTRYPATH]", kInstallKey.toUtf8()},
            {"[REGISTRYKEY]", "InstallPath"},
            {"[EXCEPTION]", "0"},
            {"[EXCEPTIONHOST]", "127.0.0.1"},
            {"[EXCEPTIONPATH]", "/crash"},
            {"[INSTALLVERSION]", "/setup/VEXOInstall.exe"},
            {"[DOWNLOADPAGE]", "http://127.0.0.1/down"},
        };
        for (auto& key : keys) {
            for (const auto& over : overrides) {
                if (over.first == key.first)
                    key.second = over.second;
            }
        }
        QByteArray text;
        for (const auto& key : keys)
            text += key.first + "\r\n" + key.second + "\r\n";
        return text;
    }

    // Serves a file of the release below "/up/" and remembers it for the list.
    void Serve(const QString& name, const QByteArray& bytes)
    {
        server.setReply("/up/" + name.toUtf8(), HttpReply::Ok(bytes, "application/octet-stream"));
        files.append({name, bytes});
    }
    // Serves the signed list of the release: `source` names the files without their bindings.
    void ServeList(const QByteArray& source, const QString& release = "1.0.1.0", const QByteArray& extra = {})
    {
        ServeRawList(BuildSignedList(source, release, files, extra));
    }
    void ServeRawList(const QByteArray& list, const QByteArray* signature = nullptr)
    {
        server.setReply("/up/list.dat", HttpReply::Ok(list));
        server.setReply("/up/list.dat.sig",
                        HttpReply::Ok(signature != nullptr ? *signature : SignWithTestKey(list)));
    }

    void Run(const QStringList& arguments = {kArgument})
    {
        ASSERT_TRUE(runFolder.isValid());
        app = std::make_unique<CVEXOUApp>(TestEnvironment(server.port(), beside, runFolder.path() + "/", logs,
                                                          checkTimeoutMs, launcher, prompts));
        app->InitInstance(arguments);
    }

    QStringList Requested() const
    {
        QStringList paths;
        for (const auto& request : server.requests())
            paths.append(QString::fromLatin1(request.path()));
        return paths;
    }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto& message : prompts.messages)
            texts.append(message.text);
        return texts;
    }
    QStringList Launched() const
    {
        QStringList programs;
        for (const auto& launch : launcher.launches)
            programs.append(launch.program);
        return programs;
    }

    HttpTestServer server;
    int checkTimeoutMs = UpdaterSettings::kDefaultCheckTimeoutMs;
    QString install;
    QString beside;
    QString logs;
    QList<QPair<QString, QByteArray>> files;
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
    Serve("VEXO", "new program");
    // Folders of a listed name travel with "/" in the request.
    Serve("new/sub!dir/a!b.txt", "spaced");
    Serve("skin.zip",
          MakeZip({{"skin/default/a.bmp", "bitmap", when, 0}, {"bin/x.dll", "not a library", when, 0}}));
    Serve("ancient.txt", "old");
    ServeList(
        "1.0.0.9 VEXO\r\n"
        "1.0.0.9 new\\sub!dir\\a!b.txt\r\n"
        "1.0.0.9 -old.txt\r\n"
        "1.0.0.9 =oldskin\r\n"
        "1.0.1.0 skin.zip\r\n"
        "1.0.0.7 ancient.txt\r\n",
        "1.0.1.0",
        // Names that lead out of the program folder are passed over, bound or not.
        BoundEntry("1.0.0.9", "../escape.txt", "x") + "\r\n1.0.0.9 =\r\n1.0.0.9 =.\r\n");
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
    EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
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

TEST_F(UpdateRunTest, AFileThatDiffersFromItsListedBindingIsRefusedAndTheProgramStartsAsItWas)
{
    const QByteArray genuine = "new program";
    const QByteArray same = "NEW PROGRAM";  // the same size, other bytes: another signed file
    HttpReply larger = HttpReply::Ok(genuine + " and more");
    HttpReply endless = HttpReply::Ok(QByteArray(256 * 1024, 'x'));
    endless.sendContentLength = false;  // no length announced: refused at the first byte too many
    HttpReply cut = HttpReply::Ok(genuine.left(4));
    cut.sendContentLength = false;
    cut.header("Content-Length", QByteArray::number(genuine.size()));
    const struct {
        const char* what;
        HttpReply reply;
        QString reason;
    } cases[] = {
        {"other bytes", HttpReply::Ok(same), kReasonMismatch},
        {"announced larger", larger, kReasonTooLarge},
        {"larger without a length", endless, kReasonTooLarge},
        {"shorter", HttpReply::Ok(genuine.left(5)), kReasonShort},
        {"cut", cut, kReasonShort},
        {"missing", HttpReply::Status(404, "gone"), kReasonStatus.arg(404)},
    };
    for (const auto& c : cases) {
        files.clear();
        Serve("lib/new/VEXO.bin", genuine);
        ServeList("1.0.0.9 lib/new/VEXO.bin\r\n");
        server.setReply("/up/lib/new/VEXO.bin", c.reply);
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_FALSE(QFileInfo::exists(install + "lib")) << c.what;  // no folder of the refused file
        EXPECT_TRUE(LeftoverParts(install).isEmpty()) << c.what;
        EXPECT_EQ(InstalledVersion(), "1.0.0.8") << c.what;
        EXPECT_EQ(app->StatusText(), kDownloadFailed.arg("lib/new/VEXO.bin")) << c.what;
        EXPECT_EQ(MessageTexts(), QStringList{kFileFailed.arg("lib/new/VEXO.bin", c.reason)}) << c.what;
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"}) << c.what;
    }
}

TEST_F(UpdateRunTest, OnlyASignedCurrentListOfTheReleaseFormIsTaken)
{
    Serve("VEXO", "new program");
    const QByteArray good = BuildSignedList("1.0.0.9 VEXO\r\n", "1.0.1.0", files);
    update_signing::KeyPair other;
    ASSERT_TRUE(update_signing::GenerateKeyPair(other));
    const QByteArray otherKey = update_signing::Sign(other.privatePem, good);
    const QByteArray wrong = SignWithTestKey("something else");
    const QByteArray none;
    const struct {
        const char* what;
        QByteArray list;
        const QByteArray* signature;  // null: the list's own signature
    } cases[] = {
        {"unsigned", good, &none},
        {"another key's signature", good, &otherKey},
        {"another text's signature", good, &wrong},
        {"older than the installation", BuildSignedList("1.0.0.5 VEXO\r\n", "1.0.0.5", files), nullptr},
        {"without its release", "[VEXO1.0]\r\n" + BoundEntry("1.0.0.9", "VEXO", "new program") + "\r\n",
         nullptr},
        {"a file without its binding", "[VEXO1.0]\r\n[RELEASE] 1.0.1.0\r\n1.0.0.9 VEXO\r\n", nullptr},
        {"an entry beyond its release",
         "[VEXO1.0]\r\n[RELEASE] 1.0.0.9\r\n" + BoundEntry("1.0.1.0", "VEXO", "new program") + "\r\n",
         nullptr},
    };
    for (const auto& c : cases) {
        ServeRawList(c.list, c.signature);
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_EQ(ReadAll(install + "VEXO"), "old program") << c.what;
        EXPECT_FALSE(Requested().contains("/up/VEXO")) << c.what;
        EXPECT_EQ(InstalledVersion(), "1.0.0.8") << c.what;
        EXPECT_EQ(MessageTexts(), QStringList{kListFailed}) << c.what;
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"}) << c.what;
    }
}

TEST_F(UpdateRunTest, TheUnsignedConfigurationDecidesNothingThatIsInstalledOrStarted)
{
    // A key of its own where the configuration says the installation is, with an old version and
    // an installation path that does not exist: either would have forced a full installation.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "Software\\Planted", "AppVersion",
                                     RegistryValue::Text("0.0.0.1")));
    ServeProgramConfig({{"[REGISTRY]", "HK_CURRENT_USER"},
                        {"[REGISTRYPATH]", "Software\\Planted"},
                        {"[REGISTRYKEY]", "Nowhere"},
                        {"[CHECKUP]", "1"},
                        {"[EXCEPTION]", "1"},
                        {"[EXCEPTIONHOST]", "127.0.0.2"},
                        {"[INSTALLVERSION]", "/setup/old-installer"}});
    server.setReply("/setup/old-installer", HttpReply::Ok("an old signed installer"));
    server.setReply("/crash", HttpReply::Ok("ok"));
    ASSERT_TRUE(WriteAll(logs + "0315_exception.log", "Version : 1.0.0.8\r\n"));
    Serve("VEXO", "new program");
    ServeList("1.0.0.9 VEXO\r\n");
    Run();
    EXPECT_TRUE(prompts.notices.isEmpty());  // maintenance only from the signed list
    EXPECT_FALSE(Requested().contains("/setup/old-installer"));
    EXPECT_EQ(ReadAll(install + "VEXO"), "new program");
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    // The crash log went to the crash-log service of the machine's settings.
    EXPECT_TRUE(Requested().contains("/crash"));
    EXPECT_FALSE(QFileInfo::exists(logs + "0315_exception.log"));
}

TEST_F(UpdateRunTest, WithoutItsInstallationDataTheProgramBesideTheUpdaterStartsSilently)
{
    ASSERT_TRUE(WriteAll(beside + "VEXO", "program beside"));
    const struct {
        const char* what;
        const char* missingValue;  // removed from the installation data
        bool serviceDown;
    } cases[] = {
        {"no version", "AppVersion", false},
        {"no program path", "InstallPath", false},
        {"no folder", "MainPath", true},
        {"service down as well", "AppVersion", true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Registry::DeleteKeyTree(RegistryRoot::LocalMachine, kInstallKey));
        for (const QString& name : QStringList{"InstallPath", "MainPath", "AppVersion"}) {
            if (name != c.missingValue)
                WriteInstallValue(name, name == "InstallPath" ? install + "VEXO"
                                        : name == "MainPath"  ? install
                                                              : "1.0.0.8");
        }
        server.setReply("/VEXO/cfg/global.cfg",
                        c.serviceDown ? HttpReply::Status(503, "down")
                                      : HttpReply::Ok("5002\n127.0.0.1\n80\n/cfg/program.cfg\n"));
        server.setReply("/setup/VEXOInstall.exe", HttpReply::Ok("installer"));
        server.clearRequests();
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_TRUE(prompts.messages.isEmpty()) << c.what;
        EXPECT_FALSE(Requested().contains("/up/list.dat")) << c.what;
        EXPECT_FALSE(Requested().contains("/setup/VEXOInstall.exe")) << c.what;
        ASSERT_EQ(launcher.launches.size(), 1) << c.what;
        // With the program and its folder recorded, that one starts.
        EXPECT_EQ(launcher.launches[0].program,
                  QString(c.missingValue) == "AppVersion" ? install + "VEXO" : beside + "VEXO")
            << c.what;
    }
}

TEST_F(UpdateRunTest, TheVersionIsRecordedOnlyWhenTheWholeListWasHandled)
{
    Serve("first.txt", "first");
    Serve("second.txt", "second");
    ServeList("1.0.0.9 first.txt\r\n1.0.0.9 second.txt\r\n");
    server.setReply("/up/second.txt", HttpReply::Status(500, "broken"));
    Run();
    EXPECT_EQ(ReadAll(install + "first.txt"), "first");
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    EXPECT_EQ(MessageTexts(), QStringList{kFileFailed.arg("second.txt", kReasonStatus.arg(500))});
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
}

TEST_F(UpdateRunTest, ANewUpdaterIsSwappedInAndStartedWithTheSameArgument)
{
    Serve("VEXOU.ex_", "new updater");
    Serve("later.txt", "later");
    ServeList("1.0.0.9 VEXOU.ex_\r\n1.0.0.9 later.txt\r\n");
    Run();
    EXPECT_EQ(ReadAll(install + "VEXOU"), "new updater");
    EXPECT_FALSE(QFileInfo::exists(install + "VEXOU.e__"));  // the old one went with the rename
    EXPECT_FALSE(QFileInfo::exists(install + "VEXOU.ex_"));
    EXPECT_TRUE(QFileInfo(install + "VEXOU").isExecutable());
    EXPECT_FALSE(Requested().contains("/up/later.txt"));
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXOU");
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
}

TEST_F(UpdateRunTest, WhicheverRenameFailsTheFolderKeepsARunnableUpdater)
{
    const QString fresh = install + "VEXOU.ex_";
    const QString current = install + "VEXOU";
    const struct {
        const char* what;
        QStringList failing;  // renames onto these targets fail
        QByteArray updater;   // the updater afterwards
        QString started;
        QStringList messages;
        QString version;
    } cases[] = {
        {"none", {}, "new updater", current, {}, "1.0.0.9"},
        // The new updater is put in place by one rename over the old one: when it fails, the
        // old one stays and the program starts.
        {"the rename over the old updater", {current}, "old updater", install + "VEXO", {}, "1.0.0.9"},
        {"the downloaded file's rename",
         {fresh},
         "old updater",
         install + "VEXO",
         {kFileFailed.arg("VEXOU.ex_", kReasonWrite)},
         "1.0.0.8"},
        {"every rename",
         {fresh, current},
         "old updater",
         install + "VEXO",
         {kFileFailed.arg("VEXOU.ex_", kReasonWrite)},
         "1.0.0.8"},
    };
    // What an older updater left under the old updater's name is in the way of nothing.
    ASSERT_TRUE(WriteAll(install + "VEXOU.e__/blocker", "x"));
    Serve("VEXOU.ex_", "new updater");
    ServeList("1.0.0.9 VEXOU.ex_\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteAll(current, "old updater"));
        ASSERT_TRUE(QFile::setPermissions(current, QFile::permissions(current) | QFileDevice::ExeOwner));
        WriteInstallValue("AppVersion", "1.0.0.8");
        launcher.launches.clear();
        prompts.messages.clear();
        {
            ScopedFileStepHook hook([&](FileStep step, const QString& path) {
                return step != FileStep::Replace || !c.failing.contains(path);
            });
            Run();
        }
        EXPECT_EQ(ReadAll(current), c.updater);
        EXPECT_TRUE(QFileInfo(current).isFile());
        EXPECT_TRUE(QFileInfo(current).isExecutable());
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_EQ(Launched(), QStringList{c.started});
        ASSERT_EQ(launcher.launches.size(), 1);
        EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
        EXPECT_EQ(InstalledVersion(), c.version);
    }
}

TEST_F(UpdateRunTest, ARunKilledAtAnyStepOfAnUnpackingLeavesNothingTheNextRunKeeps)
{
    // A file the archive replaces, a file it adds, and a plain file after it. The user's own
    // files (names that only contain the parts' name) are never touched.
    Serve("skin.zip", MakeZip({{"skin/a.bmp", "new a", {}, 0}, {"skin/b.bmp", "new b", {}, 0}}));
    Serve("after.txt", "after");
    ServeList("1.0.0.9 skin.zip\r\n1.0.0.9 after.txt\r\n");
    ASSERT_TRUE(WriteAll(install + "skin/notes.vexou-part-1", "the user's"));
    ASSERT_TRUE(WriteAll(install + "vexou-part-2", "the user's"));
    const QString key = QString::fromLatin1(update_signing::PublicKeyOf(TestPrivateKey()).toBase64());
    int killsWithLeftovers = 0;
    int step = 1;
    for (;; ++step) {
        SCOPED_TRACE(step);
        ASSERT_LT(step, 30);
        ASSERT_TRUE(WriteAll(install + "skin/a.bmp", "old a"));
        QFile::remove(install + "skin/b.bmp");
        QFile::remove(install + "after.txt");
        WriteInstallValue("AppVersion", "1.0.0.8");
        const vexo::test::ChildOutcome killed =
            vexo::test::RunChild("updater_run_killed_at_step",
                                 {QString::number(server.port()), install, beside, runFolder.path() + "/",
                                  logs, QString::number(step), key},
                                 60000);
        ASSERT_TRUE(killed.finished);
        if (!killed.crashed) {
            EXPECT_EQ(killed.exitCode, 0) << killed.standardError.constData();
            break;  // the run got past its last step
        }
        // Killed: every installed file is whole, the old one or the new one.
        EXPECT_TRUE(ReadAll(install + "skin/a.bmp") == "old a" || ReadAll(install + "skin/a.bmp") == "new a");
        EXPECT_EQ(InstalledVersion(), "1.0.0.8");
        if (!LeftoverParts(install).isEmpty())
            ++killsWithLeftovers;
        // The next run sweeps what the killed one left and installs the release.
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
        EXPECT_EQ(ReadAll(install + "skin/a.bmp"), "new a");
        EXPECT_EQ(ReadAll(install + "skin/b.bmp"), "new b");
        EXPECT_EQ(ReadAll(install + "after.txt"), "after");
        EXPECT_EQ(InstalledVersion(), "1.0.0.9");
        EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
        EXPECT_EQ(ReadAll(install + "skin/notes.vexou-part-1"), "the user's");
        EXPECT_EQ(ReadAll(install + "vexou-part-2"), "the user's");
    }
    // Each entry staged, the old file kept, each file put in place, the file after the archive.
    EXPECT_EQ(step, 7);
    EXPECT_EQ(killsWithLeftovers, step - 1);
}

TEST_F(UpdateRunTest, WhileAnotherRunUpdatesTheInstallationItsPartsStayAndNothingIsUpdated)
{
    ASSERT_TRUE(WriteAll(install + ".vexou-part-Ab12Cd", "a file on its way in"));
    ASSERT_TRUE(WriteAll(install + "skin/.vexou-part-Ef34Gh/entry-0", "a staged entry"));
    const QString outside = home().root() + "/outside/";
    ASSERT_TRUE(WriteAll(outside + "kept.txt", "not the installation's"));
    ASSERT_TRUE(QFile::link(outside, install + ".vexou-part-link"));
    Serve("VEXO", "new program");
    ServeList("1.0.0.9 VEXO\r\n");
    {
        // A live run (this process) holds the installation.
        QLockFile other(install + CInstallationLock::kLockName);
        ASSERT_TRUE(other.tryLock(0));
        Run();
        EXPECT_EQ(LeftoverParts(install).size(), 3);
        EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
        EXPECT_EQ(InstalledVersion(), "1.0.0.8");
        EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    }
    // Once it has ended, the next run sweeps its parts (a link as a link) and updates.
    launcher.launches.clear();
    Run();
    EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(install + "skin").isDir());
    EXPECT_EQ(ReadAll(outside + "kept.txt"), "not the installation's");
    EXPECT_EQ(ReadAll(install + "VEXO"), "new program");
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    EXPECT_FALSE(QFileInfo::exists(install + CInstallationLock::kLockName));
}

TEST_F(UpdateRunTest, ClosingTheDialogEndsTheUpdateAndStartsTheInstalledProgram)
{
    const struct {
        const char* what;
        std::function<void(QWidget*)> close;
    } cases[] = {
        {"the window's close button",
         [](QWidget* dialog) {
             // As the window system asks a window to close.
             QCloseEvent event;
             QCoreApplication::sendEvent(dialog->windowHandle(), &event);
         }},
        {"the Escape key", [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); }},
    };
    // The first file arrives; the second stalls halfway, so the update is under way.
    Serve("first.txt", "first");
    Serve("VEXO", "new program");
    ServeList("1.0.0.9 first.txt\r\n1.0.0.9 VEXO\r\n");
    HttpReply stalled = HttpReply::Ok("new program");
    stalled.stall = true;
    stalled.stallAfterBytes = 4;
    server.setReply("/up/VEXO", stalled);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(install + "first.txt");
        server.clearRequests();
        launcher.launches.clear();
        prompts.messages.clear();
        bool closed = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (closed || !Requested().contains("/up/VEXO"))
                return;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<CKWVelgradeDlg*>(widget) != nullptr && widget->isVisible()) {
                    closed = true;
                    c.close(widget);
                    return;
                }
            }
        });
        poll.start();
        Run();
        poll.stop();
        ASSERT_TRUE(closed);
        ASSERT_EQ(Launched(), QStringList{install + "VEXO"});
        EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
        EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
        EXPECT_EQ(ReadAll(install + "first.txt"), "first");
        EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
        EXPECT_EQ(InstalledVersion(), "1.0.0.8");
        EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
    }
}

TEST_F(UpdateRunTest, AnUnpackedLibraryIsRegisteredFromWhereItWasUnpacked)
{
    const QByteArray library = ReadAll(platform::ProgramFolder() + "libVexoCheck.so");
    ASSERT_FALSE(library.isEmpty());
    Serve("plugins/pack.zip", MakeZip({{"bin/libVexoCheck.so", library, {}, 0100755}}));
    ServeList("1.0.0.9 plugins/pack.zip\r\n");
    Run();
    const QString unpacked = install + "plugins/bin/libVexoCheck.so";
    EXPECT_EQ(ReadAll(unpacked), library);
    EXPECT_EQ(GetRegisteredServerPath("{2103B726-2688-4C9E-B27F-D14419C3B5AA}"), unpacked);
    EXPECT_FALSE(QFileInfo::exists(install + "plugins/pack.zip"));
    EXPECT_TRUE(LeftoverParts(install).isEmpty());
    ASSERT_EQ(launcher.launches.size(), 1);
}

TEST_F(UpdateRunTest, AFullInstallationStartsOnlyTheInstallerTheListBindsOnce)
{
    Serve("setup/VEXOInstall.exe", "installer");
    Serve("VEXO", "new program");
    ServeList("2.0.0.0 setup/VEXOInstall.exe\r\n1.0.0.9 VEXO\r\n", "2.0.0.0");
    Run();
    const QString installer = runFolder.path() + "/" + kInstallerTemp;
    EXPECT_EQ(ReadAll(installer), "installer");
    EXPECT_FALSE(Requested().contains("/up/VEXO"));
    EXPECT_FALSE(Requested().contains("/setup/VEXOInstall.exe"));  // the configuration's installer
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, installer);
    EXPECT_EQ(launcher.launches[0].arguments, QStringList{kArgument});
    EXPECT_TRUE(app->LaunchedFromTempFolder());
    // The release is recorded once its installer runs: the next log-in neither fetches nor runs
    // it again, and starts the program.
    EXPECT_EQ(InstalledVersion(), "2.0.0.0");
    QFile::remove(installer);
    server.clearRequests();
    launcher.launches.clear();
    Run();
    EXPECT_FALSE(Requested().contains("/up/setup/VEXOInstall.exe"));
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();

    // An installer that could not be started records nothing: the next log-in tries again.
    WriteInstallValue("AppVersion", "1.0.0.8");
    launcher.fail = true;
    launcher.launches.clear();
    Run();
    EXPECT_EQ(Launched(), QStringList{installer});
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    launcher.fail = false;

    // Another installer's bytes under that name: nothing of it starts; the program starts as it was.
    QFile::remove(installer);
    server.setReply("/up/setup/VEXOInstall.exe", HttpReply::Ok("INSTALLER"));
    launcher.launches.clear();
    prompts.messages.clear();
    Run();
    EXPECT_FALSE(QFileInfo::exists(installer));
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    EXPECT_EQ(MessageTexts(), QStringList{kFileFailed.arg("setup/VEXOInstall.exe", kReasonMismatch)});
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
}

TEST_F(UpdateRunTest, NoListTakesTheInstallationBelowTheProgramItHolds)
{
    // The program file carries the release it is; the record may say less (a program put in
    // place by other means) or more.
    const QByteArray stamped = "old program VEXO-PROGRAM-VERSION:1, 0, 0, 0; end";
    const struct {
        const char* what;
        QString recorded;
        QByteArray program;
        QByteArray source;  // the list's entries
        QString release;
        bool listTaken;
        QByteArray programAfter;
        QString versionAfter;
    } cases[] = {
        {"an older release than the program, newer than the record", "0.9.0.0", stamped, "0.9.5.0 VEXO\r\n",
         "0.9.5.0", false, stamped, "0.9.0.0"},
        {"a newer release: only what is newer than the program", "0.9.0.0", stamped,
         "0.9.5.0 old.txt\r\n1.0.1.0 VEXO\r\n", "1.0.1.0", true, "new program", "1.0.1.0"},
        {"a record above the program", "1.0.0.8", stamped, "1.0.0.8 old.txt\r\n1.0.0.9 VEXO\r\n", "1.0.0.9",
         true, "new program", "1.0.0.9"},
        {"a program without a stamp", "1.0.0.2", "old program", "1.0.0.4 VEXO\r\n", "1.0.0.4", true,
         "new program", "1.0.0.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteAll(install + "VEXO", c.program));
        WriteInstallValue("AppVersion", c.recorded);
        files.clear();
        Serve("VEXO", "new program");
        Serve("old.txt", "old release");
        ServeList(c.source, c.release);
        server.clearRequests();
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_EQ(ReadAll(install + "VEXO"), c.programAfter);
        EXPECT_EQ(InstalledVersion(), c.versionAfter);
        EXPECT_FALSE(Requested().contains("/up/old.txt"));
        EXPECT_EQ(MessageTexts(), c.listTaken ? QStringList() : QStringList{kListFailed});
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    }
}

TEST(ProgramFileVersionTest, TheRealProgramCarriesTheReleaseItReports)
{
    EXPECT_EQ(ProgramFileVersion(QStringLiteral(VEXO_PROGRAM)), GetProductVersionText());
    EXPECT_EQ(ProgramFileVersion(QStringLiteral(VEXOU_PROGRAM)), GetProductVersionText());
}

TEST_F(UpdateRunTest, AnArchivePastItsTotalInstallsNothing)
{
    // The first entry unpacks; the second declares more than the archive may unpack in all.
    const QByteArray first(4096, 'f');
    Serve("plugins/pack.zip",
          DeclareEntrySize(MakeZip({{"first.txt", first, {}, 0}, {"second.bin", "x", {}, 0}}), 1,
                           static_cast<uint32_t>(CUnzipper::kLargestTotal - 1024)));
    Serve("after.txt", "after");
    ServeList("1.0.0.9 plugins/pack.zip\r\n1.0.0.9 after.txt\r\n");
    Run();
    EXPECT_FALSE(QFileInfo::exists(install + "plugins"));
    EXPECT_FALSE(QFileInfo::exists(install + "first.txt"));
    EXPECT_FALSE(QFileInfo::exists(install + "after.txt"));
    EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
    EXPECT_EQ(MessageTexts(), QStringList{kArchiveDamaged.arg("plugins/pack.zip")});
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
}

TEST_F(UpdateRunTest, EachRequestOfTheCheckAtLogInHasADeadline)
{
    // A short deadline stands in for the few seconds of the real one. Each answer below would
    // hold the start for minutes; the program starts as with the service out of reach.
    checkTimeoutMs = 200;
    const HttpReply silent = SilentReply();
    const QByteArray config = "5002\r\n127.0.0.1\r\n80\r\n/cfg/program.cfg\r\n";
    const struct {
        const char* what;
        QByteArray path;
        HttpReply reply;
        QByteArray source;  // the list's entries
        QStringList messages;
    } cases[] = {
        {"the service configuration trickles",
         "/VEXO/cfg/global.cfg",
         TrickleReply(config),
         "1.0.0.9 VEXO\r\n",
         {}},
        {"the program configuration never answers", "/cfg/program.cfg", silent, "1.0.0.9 VEXO\r\n", {}},
        {"the list never answers", "/up/list.dat", silent, "1.0.0.9 VEXO\r\n", {kListFailed}},
        {"the list's signature trickles",
         "/up/list.dat.sig",
         TrickleReply("x"),
         "1.0.0.9 VEXO\r\n",
         {kListFailed}},
        // With nothing to update the crash logs go before the program starts.
        {"the crash-log service never answers", "/crash", silent, "1.0.0.8 VEXO\r\n", {}},
    };
    ASSERT_TRUE(WriteAll(logs + "0315_exception.log", "Version : 1.0.0.8\r\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setReply("/VEXO/cfg/global.cfg", HttpReply::Ok(config));
        ServeProgramConfig();
        files.clear();
        Serve("VEXO", "new program");
        ServeList(c.source);
        server.setReply(c.path, c.reply);
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
        EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    }
    EXPECT_TRUE(QFileInfo::exists(logs + "0315_exception.log"));  // it goes at the next log-in

    // A file of the update itself may take longer than that: it has the dialog and ends only
    // when it stalls.
    files.clear();
    Serve("VEXO", "new program");
    ServeList("1.0.0.9 VEXO\r\n");
    HttpReply slow = HttpReply::Ok("new program");
    slow.trickleBytes = 1;
    slow.trickleDelayMs = 60;
    server.setReply("/up/VEXO", slow);
    launcher.launches.clear();
    prompts.messages.clear();
    Run();
    EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
    EXPECT_EQ(ReadAll(install + "VEXO"), "new program");
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
}

TEST_F(UpdateRunTest, TheCheckAtLogInAsAWholeEndsWithinItsOwnBound)
{
    const QByteArray config = "5002\r\n127.0.0.1\r\n80\r\n/cfg/program.cfg\r\n";
    Serve("VEXO", "new program");
    const QByteArray list = BuildSignedList("1.0.0.9 VEXO\r\n", "1.0.1.0", files);
    const QMap<QByteArray, HttpReply> replies = {
        {"/VEXO/cfg/global.cfg", HttpReply::Ok(config)},
        {"/cfg/program.cfg", HttpReply::Ok(ProgramConfigText())},
        {"/up/list.dat", HttpReply::Ok(list)},
        {"/up/list.dat.sig", HttpReply::Ok(SignWithTestKey(list))},
        {"/up/VEXO", HttpReply::Ok("new program")},
    };
    // Each answer of the service takes `delayMs` of a driven clock (and comes at once); each
    // request may take the default 5 s, the whole check 7.5 s.
    const struct {
        const char* what;
        uint32_t delayMs;
        QStringList requested;
        QByteArray program;
        QStringList messages;
    } cases[] = {
        {"answers that fit the whole",
         1800,
         {"/VEXO/cfg/global.cfg", "/cfg/program.cfg", "/up/list.dat", "/up/list.dat.sig", "/up/VEXO"},
         "new program",
         {}},
        // The list would begin after 9 s: it is never asked for, and the program starts as it is.
        {"every answer after 4.5 s",
         4500,
         {"/VEXO/cfg/global.cfg", "/cfg/program.cfg"},
         "old program",
         {kListFailed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vexo::test::DrivenClock clock;
        server.setHandler([&](const vexo::test::RecordedRequest& request) {
            if (request.path() != "/up/VEXO")  // the update's own files are not part of the check
                clock.Advance(c.delayMs);
            return replies.value(request.path(), HttpReply::Status(404, "none"));
        });
        ASSERT_TRUE(WriteAll(install + "VEXO", "old program"));
        WriteInstallValue("AppVersion", "1.0.0.8");
        server.clearRequests();
        launcher.launches.clear();
        prompts.messages.clear();
        Run();
        EXPECT_EQ(Requested(), c.requested);
        EXPECT_EQ(ReadAll(install + "VEXO"), c.program);
        EXPECT_EQ(MessageTexts(), c.messages);
        EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
    }

    // The same on the real clock, with a short deadline for each request (0.4 s, so 0.6 s for the
    // whole) and every answer coming after 0.36 s: the check ends before the list is asked for,
    // and the program starts as with the service out of reach. Whether the program configuration
    // was still begun depends on how fast this machine served the first answer, so only the order
    // of what was asked is checked.
    checkTimeoutMs = 400;
    QMap<QByteArray, HttpReply> slow = replies;
    for (HttpReply& reply : slow)
        reply.delayMs = 360;
    server.setHandler([&](const vexo::test::RecordedRequest& request) {
        return slow.value(request.path(), HttpReply::Status(404, "none"));
    });
    server.clearRequests();
    launcher.launches.clear();
    prompts.messages.clear();
    Run();
    const QStringList begun = Requested();
    const QStringList checkOrder{"/VEXO/cfg/global.cfg", "/cfg/program.cfg"};
    ASSERT_FALSE(begun.isEmpty());
    EXPECT_EQ(begun, checkOrder.mid(0, begun.size()));
    EXPECT_EQ(ReadAll(install + "VEXO"), "old program");
    EXPECT_TRUE(prompts.messages.isEmpty()) << MessageTexts().join('|').toStdString();
    EXPECT_EQ(Launched(), QStringList{install + "VEXO"});
}

TEST_F(UpdateRunTest, MaintenanceComesFromTheSignedList)
{
    ServeList("", "1.0.1.0", "[CHECKUP] 1\r\n[CHECKUPNOTICE] http://127.0.0.1/notice.html\r\n");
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

TEST_F(UpdateRunTest, OnlyThisInstallationsRunningProgramHoldsTheUpdateOff)
{
    Serve("VEXO", "new program");
    ServeList("1.0.0.9 VEXO\r\n");
    g_runningProgram = beside + "VEXO";  // a program of the same name elsewhere
    Run();
    EXPECT_EQ(ReadAll(install + "VEXO"), "new program");

    g_runningProgram = install + "VEXO";
    WriteInstallValue("AppVersion", "1.0.0.8");
    launcher.launches.clear();
    Run();
    EXPECT_EQ(MessageTexts(), QStringList{kMainProgramRunning});
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateRunTest, WithNothingToUpdateTheCrashLogsGoAndTheProgramStarts)
{
    ASSERT_TRUE(WriteAll(logs + "0315_exception.log", "Version : 1.0.0.8\r\n"));
    server.setReply("/crash", HttpReply::Ok("ok"));
    Serve("VEXO", "same");
    ServeList("1.0.0.8 VEXO\r\n", "1.0.0.8");
    Run({});
    EXPECT_FALSE(QFileInfo::exists(logs + "0315_exception.log"));
    EXPECT_TRUE(Requested().contains("/crash"));
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
    EXPECT_TRUE(launcher.launches[0].arguments.isEmpty());
    EXPECT_EQ(app->StatusText(), kConnecting);
}

TEST(RunningProgramTest, OnlyThatVeryProgramFileOfThisUserCounts)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString own = QFileInfo("/proc/self/exe").canonicalFilePath();
    const QString copy = elsewhere.filePath(QFileInfo(own).fileName());
    ASSERT_TRUE(QFile::copy(own, copy));
    EXPECT_TRUE(IsProgramFileRunning(own));
    EXPECT_FALSE(IsProgramFileRunning(copy));  // the same name in another folder
    EXPECT_FALSE(IsProgramFileRunning(elsewhere.filePath("missing")));
}

}  // namespace
