// The real VEXOU against an update service on 127.0.0.1 that signs with a test release key. Each
// case installs a fresh copy of the updater (with the test key as its release key) beside a
// stand-in VEXO, a script that records that it was started, and checks what was installed, what
// was started, what the user was told (the updater traces every message it shows) and what was
// left on disk. A message box waits for a click nobody gives here, so a run that shows one is
// ended once the message and the program start were seen.
#include "platform/paths.h"
#include "platform/registry.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "update_signing.h"
#include "updater/updater_texts.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTcpServer>

#include <sys/resource.h>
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
using vexo::test::WaitUntil;

const QString kInstallKey = "Software\\Halvik\\VEXO\\Main";
const QString kUpdaterKey = "Software\\Halvik\\VEXO\\Updater";
const QString kArgument = QStringLiteral("5002") + QChar(0x0C) + QStringLiteral("6");

// Runs a program to its end and prints the largest resident size it reached ("peak_kb=").
VEXO_TEST_CHILD(updater_measure_peak)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(args.value(0), args.mid(1));
    if (!process.waitForStarted(10000) || !process.waitForFinished(300000))
        return 2;
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) != 0)
        return 3;
    std::printf("peak_kb=%ld\n", usage.ru_maxrss);
    return process.exitCode();
}

// What a run killed while it unpacks an archive leaves in the installation `args[0]`: the fetched
// archive, the staging folder with an entry unpacked and an installed file kept, and its lock of the
// installation, named by a process that has ended.
VEXO_TEST_CHILD(updater_killed_while_unpacking)
{
    const QString install = args.value(0);
    QLockFile lock(install + ".vexou-update.lock");
    if (!lock.tryLock(0))
        return 2;
    if (!WriteAll(install + ".vexou-part-Ab12Cd", "the fetched archive") ||
        !WriteAll(install + "skin/.vexou-part-Ef34Gh/entry-0", "an unpacked entry") ||
        !WriteAll(install + "skin/.vexou-part-Ef34Gh/kept-0", "an installed file"))
        return 3;
    ::kill(::getpid(), SIGKILL);
    return 4;
}

// A run killed where every run gets the same process id: the lock it left names this process and,
// as the updater's own lock does, the updater's program (`args[0]` the installation, `args[1]` the
// next run's argument).
VEXO_TEST_CHILD(updater_after_own_id_lock)
{
    const QString install = args.value(0);
    const QString path = install + ".vexou-update.lock";
    QByteArray text;
    {
        QLockFile lock(path);
        if (!lock.tryLock(0))
            return 2;
        text = ReadAll(path);
    }
    // What a killed run leaves: the same lock file, its program named on the second line, and no
    // process holding it open.
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || QFileInfo::exists(path))
        return 3;
    lines[1] = "VEXOU";
    if (!WriteAll(path, lines.join('\n')))
        return 4;
    // This process becomes the next run, with the same process id.
    QByteArray program = QFile::encodeName(install + "VEXOU");
    QByteArray argument = args.value(1).toUtf8();
    char* arguments[] = {program.data(), argument.data(), nullptr};
    ::execv(program.constData(), arguments);
    return 5;
}

// A stand-in program that notes its name tag, folder and arguments when it starts.
QByteArray ProgramScript(const QByteArray& tag)
{
    // Written aside and then renamed, so the record is never seen half-written.
    return "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n' '" + tag +
           "' \"$PWD\" \"$@\" > \"$d/started.tmp\" && mv \"$d/started.tmp\" \"$d/started.txt\"\n";
}

struct RunOutcome {
    bool endedByItself = false;
    QStringList messages;  // what the user was told
    QStringList notices;   // maintenance pages shown
    QStringList started;   // the started program's record: tag, folder, arguments
    QByteArray output;
};

class UpdaterEndToEndTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        server = std::make_unique<HttpTestServer>();
        WriteSetting(kUpdaterKey, "WebHost", "127.0.0.1");
        WriteSetting(kUpdaterKey, "WebPort", QString::number(server->port()));
        WriteSetting(kUpdaterKey, "ServicePort", QString::number(server->port()));
        WriteSetting(kUpdaterKey, "CrashLogHost", "127.0.0.1");
        WriteSetting(kUpdaterKey, "CrashLogPort", QString::number(server->port()));
    }

    static void WriteSetting(const QString& key, const QString& name, const QString& text)
    {
        ASSERT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, key, name, RegistryValue::Text(text)));
    }
    static QString InstalledVersion()
    {
        RegistryValue value;
        Registry::ReadValue(RegistryRoot::LocalMachine, kInstallKey, "AppVersion", value);
        return value.text;
    }

    // A fresh installation at version 1.0.0.8 with its data recorded, and a fresh update service.
    void Install(const QString& name)
    {
        install = home().root() + "/" + name + "/";
        ASSERT_TRUE(QDir().mkpath(install + "resources/updater"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VEXOU_PROGRAM), install + "VEXOU"));
        ASSERT_TRUE(WriteAll(install + "resources/updater/release_key.pub",
                             update_signing::PublicKeyOf(TestPrivateKey()).toBase64() + "\n"));
        WriteProgram(install + "VEXO", "old");
        if (Registry::KeyExists(RegistryRoot::LocalMachine, kInstallKey)) {
            ASSERT_TRUE(Registry::DeleteKeyTree(RegistryRoot::LocalMachine, kInstallKey));
        }
        WriteSetting(kInstallKey, "InstallPath", install + "VEXO");
        WriteSetting(kInstallKey, "MainPath", install);
        WriteSetting(kInstallKey, "AppVersion", "1.0.0.8");
        WriteSetting(kUpdaterKey, "WebPort", QString::number(server->port()));
        server->clearRequests();
        server->setReply("/VEXO/cfg/global.cfg",
                         Delayed(HttpReply::Ok("5002\r\n127.0.0.1\r\n80\r\n/cfg/program.cfg\r\n")));
        ServeProgramConfig({});
        files.clear();
    }
    static void WriteProgram(const QString& path, const QByteArray& tag)
    {
        ASSERT_TRUE(WriteAll(path, ProgramScript(tag)));
        ASSERT_TRUE(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
    }

    void ServeProgramConfig(const QList<QPair<QByteArray, QByteArray>>& overrides)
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
        QByteArray text;
        for (auto key : keys) {
            for (const auto& over : overrides) {
                if (over.first == key.first)
                    key.second = over.second;
            }
            text += key.first + "\r\n" + key.second + "\r\n";
        }
        server->setReply("/cfg/program.cfg", Delayed(HttpReply::Ok(text)));
    }

    void Serve(const QString& name, const QByteArray& bytes)
    {
        server->setReply("/up/" + name.toUtf8(), HttpReply::Ok(bytes, "application/octet-stream"));
        files.append({name, bytes});
    }
    void ServeList(const QByteArray& source, const QString& release, bool sign = true)
    {
        const QByteArray list = BuildSignedList(source, release, files);
        server->setReply("/up/list.dat", Delayed(HttpReply::Ok(list)));
        server->setReply("/up/list.dat.sig", Delayed(sign ? HttpReply::Ok(SignWithTestKey(list))
                                                          : HttpReply::Status(404, "none")));
    }
    // The answers of the check at log-in (configuration files, list, signature) come after
    // `answerDelayMs`.
    HttpReply Delayed(HttpReply reply) const
    {
        reply.delayMs = answerDelayMs;
        return reply;
    }

    // Runs the installed updater as the log-in entry or the program would; it must end, or show a
    // message, within `boundMs`.
    RunOutcome Run(const QString& lang, const QString& updater = QString(), int boundMs = 60000)
    {
        RunOutcome outcome;
        QFile::remove(install + "started.txt");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LANG", lang);
        environment.remove("LC_ALL");
        environment.remove("LC_MESSAGES");
        process.setProcessEnvironment(environment);
        process.start(updater.isEmpty() ? install + "VEXOU" : updater, {kArgument});
        EXPECT_TRUE(process.waitForStarted(10000));
        // Ends by itself, or shows a message and waits for the click.
        EXPECT_TRUE(WaitUntil(
            [&] {
                outcome.output += process.readAll();
                return process.state() == QProcess::NotRunning || outcome.output.contains("message: ");
            },
            boundMs))
            << outcome.output.constData();
        outcome.endedByItself = process.state() == QProcess::NotRunning;
        outcome.output += process.readAll();
        for (const QByteArray& line : outcome.output.split('\n')) {
            const qsizetype message = line.indexOf("message: ");
            if (message >= 0)
                outcome.messages.append(QString::fromUtf8(line.mid(message + 9)));
            const qsizetype notice = line.indexOf("notice: ");
            if (notice >= 0)
                outcome.notices.append(QString::fromUtf8(line.mid(notice + 8)));
        }
        if (!outcome.endedByItself) {
            process.kill();
            process.waitForFinished(10000);
        }
        // The program is started as a process of its own: give it the time to note its start.
        WaitUntil([&] { return QFileInfo::exists(install + "started.txt"); }, 30000);
        const QString record = QString::fromUtf8(ReadAll(install + "started.txt"));
        if (!record.isEmpty())
            outcome.started = record.split('\n', Qt::SkipEmptyParts);
        return outcome;
    }

    // Runs the installed updater with `arguments` through whatever it starts next (a new updater
    // included, whose output goes to the same log): until a program notes its start or an updater
    // shows a message, within `boundMs`. Updaters still waiting on a message are ended.
    RunOutcome RunThrough(const QStringList& arguments, int boundMs = 60000)
    {
        RunOutcome outcome;
        QFile::remove(install + "started.txt");
        const QString log = install.chopped(1) + ".log";
        QFile::remove(log);
        QProcess process;
        process.setStandardOutputFile(log, QIODevice::Append);
        process.setStandardErrorFile(log, QIODevice::Append);
        process.start(install + "VEXOU", arguments);
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(WaitUntil(
            [&] {
                outcome.output = ReadAll(log);
                return QFileInfo::exists(install + "started.txt") || outcome.output.contains("message: ");
            },
            boundMs))
            << outcome.output.constData();
        outcome.endedByItself = process.state() == QProcess::NotRunning || process.waitForFinished(boundMs);
        for (const QByteArray& line : ReadAll(log).split('\n')) {
            const qsizetype message = line.indexOf("message: ");
            if (message >= 0)
                outcome.messages.append(QString::fromUtf8(line.mid(message + 9)));
        }
        EndUpdatersOf(install);
        const QString record = QString::fromUtf8(ReadAll(install + "started.txt"));
        if (!record.isEmpty())
            outcome.started = record.split('\n', Qt::SkipEmptyParts);
        return outcome;
    }
    // Ends the updaters of the installation `folder` that still run (waiting on a message) and
    // waits for their end.
    static void EndUpdatersOf(const QString& folder)
    {
        const QString prefix = QFileInfo(folder).canonicalFilePath() + "/VEXOU";
        QList<pid_t> running;
        for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
            bool isNumber = false;
            const int pid = entry.toInt(&isNumber);
            if (isNumber && QFile::symLinkTarget("/proc/" + entry + "/exe").startsWith(prefix))
                running.append(pid);
        }
        for (const pid_t pid : running)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : running)
            WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)); }, 30000);
    }

    QStringList Requested() const
    {
        QStringList paths;
        for (const auto& request : server->requests())
            paths.append(QString::fromLatin1(request.path()));
        return paths;
    }
    // The run folders in the user's temporary folder.
    QStringList RunFolders() const
    {
        const QString base = qEnvironmentVariable("TMPDIR") + QStringLiteral("/vexo-%1").arg(::getuid());
        return QDir(base).entryList({"vexou-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<HttpTestServer> server;
    int answerDelayMs = 0;
    QString install;
    QList<QPair<QString, QByteArray>> files;
};

// One message in the form the trace gives it: its lines joined by blanks.
QString Traced(const QString& message)
{
    return QString(message).replace('\n', ' ');
}

TEST_F(UpdaterEndToEndTest, TheRealUpdaterInstallsOnlyWhatTheSignedListBinds)
{
    const QByteArray newProgram = ProgramScript("new");
    const QByteArray readme = "A readme the release key signed once, served as the program.\n";
    struct Case {
        const char* what;
        std::function<void()> setUp;
        QString installedTag;  // the program in the installation afterwards
        QString startedTag;    // the program started ("" none)
        QString message;       // what the user was told ("" nothing)
        QString version;
    };
    const Case cases[] = {
        {"a valid update",
         [&] {
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
         },
         "new", "new", "", "1.0.0.9"},
        {"a rollback to an older signed release",
         [&] {
             Serve("VEXO", ProgramScript("older"));
             ServeList("1.0.0.5 VEXO\r\n", "1.0.0.5");
         },
         "old", "old", kListFailed, "1.0.0.8"},
        {"another signed file served under the program's name",
         [&] {
             Serve("readme.txt", readme);
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 readme.txt\r\n1.0.0.9 VEXO\r\n", "1.0.1.0");
             server->setReply("/up/VEXO", HttpReply::Ok(readme));
         },
         "old", "old",
         kFileFailed.arg("VEXO", readme.size() > newProgram.size() ? kReasonTooLarge : kReasonShort),
         "1.0.0.8"},
        {"an unsigned list",
         [&] {
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0", false);
         },
         "old", "old", kListFailed, "1.0.0.8"},
        {"the unsigned configuration steering",
         [&] {
             ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "Software\\Planted", "AppVersion",
                                              RegistryValue::Text("0.0.0.1")));
             ServeProgramConfig({{"[REGISTRY]", "HK_CURRENT_USER"},
                                 {"[REGISTRYPATH]", "Software\\Planted"},
                                 {"[REGISTRYKEY]", "Nowhere"},
                                 {"[CHECKUP]", "2"},
                                 {"[INSTALLVERSION]", "/setup/old-installer"}});
             server->setReply("/setup/old-installer", HttpReply::Ok(ProgramScript("installer")));
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
         },
         "new", "new", "", "1.0.0.9"},
        {"an oversized body",
         [&] {
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
             HttpReply endless = HttpReply::Ok(newProgram);
             endless.generatedBodySize = 64 * 1024 * 1024;
             endless.sendContentLength = false;
             server->setReply("/up/VEXO", endless);
         },
         "old", "old", kFileFailed.arg("VEXO", kReasonTooLarge), "1.0.0.8"},
        {"a cut body",
         [&] {
             Serve("VEXO", newProgram);
             ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
             HttpReply cut = HttpReply::Ok(newProgram.left(20));
             cut.sendContentLength = false;
             cut.header("Content-Length", QByteArray::number(newProgram.size()));
             server->setReply("/up/VEXO", cut);
         },
         "old", "old", kFileFailed.arg("VEXO", kReasonShort), "1.0.0.8"},
        {"a new updater, with what an older one left under the old updater's name",
         [&] {
             // The new updater replaces the running one in one rename; nothing else is in its way.
             ASSERT_TRUE(WriteAll(install + "VEXOU.e__/blocker", "x"));
             Serve("VEXOU.ex_", ProgramScript("updater"));
             ServeList("1.0.0.9 VEXOU.ex_\r\n", "1.0.1.0");
         },
         "old", "updater", "", "1.0.0.9"},
        {"no installation data and the service out of reach",
         [&] {
             ASSERT_TRUE(Registry::DeleteKeyTree(RegistryRoot::LocalMachine, kInstallKey));
             QTcpServer closed;
             ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
             const quint16 port = closed.serverPort();
             closed.close();
             WriteSetting(kUpdaterKey, "WebPort", QString::number(port));
         },
         "old", "old", "", ""},
    };
    int index = 0;
    for (const Case& c : cases) {
        for (const QString lang : {"C.UTF-8", "ko_KR.UTF-8"}) {
            SCOPED_TRACE(std::string(c.what) + " under LANG=" + lang.toStdString());
            Install(QStringLiteral("install-%1").arg(index++));
            c.setUp();
            const RunOutcome outcome = Run(lang);
            EXPECT_EQ(ReadAll(install + "VEXO"), ProgramScript(c.installedTag.toUtf8()));
            ASSERT_FALSE(outcome.started.isEmpty()) << outcome.output.constData();
            EXPECT_EQ(outcome.started.value(0), c.startedTag);
            EXPECT_EQ(outcome.started.value(1) + "/", install);         // started in its folder
            EXPECT_EQ(outcome.started.mid(2), QStringList{kArgument});  // with the updater's argument
            EXPECT_EQ(outcome.messages, c.message.isEmpty() ? QStringList() : QStringList{Traced(c.message)})
                << outcome.output.constData();
            EXPECT_EQ(outcome.endedByItself, c.message.isEmpty());
            EXPECT_TRUE(outcome.notices.isEmpty());
            EXPECT_EQ(InstalledVersion(), c.version);
            // Nothing half-written, no folder of a refused file, nothing an unsigned text chose.
            EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
            EXPECT_FALSE(Requested().contains("/setup/old-installer"));
            EXPECT_FALSE(Requested().contains("/setup/VEXOInstall.exe"));
            EXPECT_FALSE(QFileInfo::exists(install + "VEXOInstall.ex_"));
        }
    }
    // A run that ended by itself took its folder along; those of runs that were ended go with the
    // next run.
    Install("install-last");
    Serve("VEXO", newProgram);
    ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
    const RunOutcome last = Run("C.UTF-8");
    EXPECT_TRUE(last.endedByItself);
    EXPECT_TRUE(RunFolders().isEmpty()) << RunFolders().join(' ').toStdString();
}

TEST_F(UpdaterEndToEndTest, AServiceThatTricklesStallsOrFloodsNeverHoldsTheProgramBack)
{
    // Each answer below holds its request for minutes or sends far more than the file may have.
    // The check at log-in gives each request a short deadline here ("CheckTimeout"); where a
    // flood is the case the deadline is long, so only a transfer that ends at its size limit lets
    // the program start in time.
    const HttpReply silent = SilentReply();
    const HttpReply trickle = TrickleReply("5002\r\n");
    const auto flood = [](int64_t limit) {
        HttpReply reply = HttpReply::Ok("[VEXO1.0]\r\n5002\r\n");
        reply.generatedBodySize = int64_t(1) << 30;
        reply.sendContentLength = false;
        reply.stall = true;  // past the limit, then nothing more and no end
        reply.stallAfterBytes = limit + 64 * 1024;
        return reply;
    };
    const struct {
        const char* what;
        QByteArray path;
        HttpReply reply;
        int deadlineMs;
        QString message;
    } cases[] = {
        {"the service configuration trickles", "/VEXO/cfg/global.cfg", trickle, 1000, ""},
        {"the program configuration never answers", "/cfg/program.cfg", silent, 1000, ""},
        {"the list trickles", "/up/list.dat", trickle, 1000, kListFailed},
        {"the service configuration floods", "/VEXO/cfg/global.cfg", flood(1 << 20), 120000, ""},
        {"the list floods", "/up/list.dat", flood(4 << 20), 120000, kListFailed},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install(QStringLiteral("install-%1").arg(index++));
        WriteSetting(kUpdaterKey, "CheckTimeout", QString::number(c.deadlineMs));
        Serve("VEXO", ProgramScript("new"));
        ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
        server->setReply(c.path, c.reply);
        const RunOutcome outcome = Run("C.UTF-8", QString(), 20000);
        ASSERT_FALSE(outcome.started.isEmpty()) << outcome.output.constData();
        EXPECT_EQ(outcome.started.value(0), "old");
        EXPECT_EQ(outcome.started.value(1) + "/", install);
        EXPECT_EQ(outcome.messages, c.message.isEmpty() ? QStringList() : QStringList{Traced(c.message)})
            << outcome.output.constData();
        EXPECT_EQ(ReadAll(install + "VEXO"), ProgramScript("old"));
        EXPECT_EQ(InstalledVersion(), "1.0.0.8");
    }
}

TEST_F(UpdaterEndToEndTest,
       AServiceThatAnswersEveryRequestJustInsideItsDeadlineHoldsTheStartOnlyForTheWholeCheck)
{
    // Each request may take 1 s here, the whole check 1.5 s; every answer comes after 0.9 s. The
    // program configuration is cut at what is left of the whole, and the program starts as with
    // the service out of reach, without the list ever being asked for.
    answerDelayMs = 900;
    Install("install-slow");
    WriteSetting(kUpdaterKey, "CheckTimeout", "1000");
    Serve("VEXO", ProgramScript("new"));
    ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
    const RunOutcome outcome = Run("C.UTF-8", QString(), 20000);
    EXPECT_TRUE(outcome.endedByItself);
    ASSERT_FALSE(outcome.started.isEmpty()) << outcome.output.constData();
    EXPECT_EQ(outcome.started.value(0), "old");
    EXPECT_TRUE(outcome.messages.isEmpty()) << outcome.output.constData();
    EXPECT_EQ(Requested(), QStringList({"/VEXO/cfg/global.cfg", "/cfg/program.cfg"}));
    EXPECT_EQ(InstalledVersion(), "1.0.0.8");
}

TEST_F(UpdaterEndToEndTest, WhatAKilledRunLeftGoesWithTheNextRunButNotWhileALiveRunHoldsTheInstallation)
{
    Install("install-ended");
    const QByteArray archive = MakeZip({{"skin/a.bmp", QByteArray(64 * 1024, 'a'), {}, 0}});
    Serve("skin.zip", archive);
    ServeList("1.0.0.9 skin.zip\r\n", "1.0.1.0");
    ASSERT_TRUE(WriteAll(install + "skin/notes.vexou-part-1", "the user's"));
    const vexo::test::ChildOutcome killed = vexo::test::RunChild("updater_killed_while_unpacking", {install});
    ASSERT_TRUE(killed.finished);
    ASSERT_TRUE(killed.crashed) << killed.standardError.constData();
    ASSERT_EQ(LeftoverParts(install).size(), 2);
    {
        // While a live run (this process stands in for it) holds the installation, its parts stay
        // and nothing is updated.
        QLockFile other(install + ".vexou-update.lock");
        ASSERT_TRUE(other.tryLock(0));
        const RunOutcome held = Run("C.UTF-8");
        EXPECT_TRUE(held.endedByItself);
        EXPECT_EQ(held.started.value(0), "old");
        EXPECT_TRUE(held.messages.isEmpty()) << held.output.constData();
        EXPECT_EQ(LeftoverParts(install).size(), 2);
        EXPECT_FALSE(QFileInfo::exists(install + "skin/a.bmp"));
    }
    const RunOutcome next = Run("C.UTF-8");
    EXPECT_TRUE(next.endedByItself);
    EXPECT_EQ(next.started.value(0), "old");
    EXPECT_TRUE(next.messages.isEmpty()) << next.output.constData();
    EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
    EXPECT_EQ(ReadAll(install + "skin/a.bmp"), QByteArray(64 * 1024, 'a'));
    EXPECT_EQ(ReadAll(install + "skin/notes.vexou-part-1"), "the user's");
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
}

TEST_F(UpdaterEndToEndTest, ASelfUpdateStartsTheProgramThroughTheNewUpdaterWithTheArgumentTheRunCameWith)
{
    // The new updater is the real one: it refuses an argument it cannot read, so a run started
    // without one (the log-in entry) must hand it none.
    const QByteArray updater = ReadAll(QStringLiteral(VEXOU_PROGRAM));
    ASSERT_FALSE(updater.isEmpty());
    const struct {
        const char* what;
        QStringList arguments;
    } cases[] = {
        {"started by the program, with its argument", {kArgument}},
        {"started by the log-in entry, without an argument", {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Install(QStringLiteral("install-self-%1").arg(index++));
        Serve("VEXOU.ex_", updater);
        ServeList("1.0.0.9 VEXOU.ex_\r\n", "1.0.1.0");
        const RunOutcome outcome = RunThrough(c.arguments);
        EXPECT_TRUE(outcome.messages.isEmpty()) << outcome.output.constData();
        ASSERT_FALSE(outcome.started.isEmpty()) << outcome.output.constData();
        EXPECT_EQ(outcome.started.value(0), "old");
        EXPECT_EQ(outcome.started.value(1) + "/", install);
        EXPECT_EQ(outcome.started.mid(2), c.arguments);
        EXPECT_TRUE(outcome.endedByItself);
        EXPECT_EQ(ReadAll(install + "VEXOU"), updater);
        EXPECT_FALSE(QFileInfo::exists(install + "VEXOU.e__"));
        EXPECT_EQ(InstalledVersion(), "1.0.0.9");
        // The new updater read the list again; the list was asked for by both runs.
        EXPECT_EQ(Requested().count("/up/list.dat"), 2) << Requested().join(' ').toStdString();
        EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
    }
}

TEST_F(UpdaterEndToEndTest, TheInstallationLockHeldByALiveUpdaterStaysAndOneNoLiveRunHoldsIsTakenOver)
{
    const QByteArray newProgram = ProgramScript("new");
    std::unique_ptr<QProcess> live;
    const auto startLiveUpdater = [&] {
        // A real run of another process id, holding the installation while its download stalls.
        HttpReply stalled = HttpReply::Ok(newProgram, "application/octet-stream");
        stalled.stall = true;
        stalled.stallAfterBytes = 4;
        server->setReply("/up/VEXO", stalled);
        live = std::make_unique<QProcess>();
        live->setStandardOutputFile(QProcess::nullDevice());
        live->setStandardErrorFile(QProcess::nullDevice());
        live->start(install + "VEXOU", {kArgument});
        ASSERT_TRUE(live->waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return Requested().contains("/up/VEXO"); }, 60000));
        ASSERT_TRUE(QFileInfo::exists(install + ".vexou-update.lock"));
        server->setReply("/up/VEXO", HttpReply::Ok(newProgram, "application/octet-stream"));
        server->clearRequests();
    };
    const struct {
        const char* what;
        std::function<void()> before;
        std::function<RunOutcome()> run;
        bool updates;
    } cases[] = {
        {"an empty lock, left by a run killed while making it",
         [&] { ASSERT_TRUE(WriteLeftLock(install + ".vexou-update.lock", LeftLock::Empty)); },
         [&] { return Run("C.UTF-8"); }, true},
        {"a lock naming a live process, left by a run killed in another PID namespace",
         [&] {
             ASSERT_TRUE(WriteLeftLock(install + ".vexou-update.lock", LeftLock::LiveIdOfAnotherNamespace));
         },
         [&] { return Run("C.UTF-8"); }, true},
        {"a lock naming the run's own process id, left by a killed run", [] {},
         [&] {
             RunOutcome outcome;
             const vexo::test::ChildOutcome run =
                 vexo::test::RunChild("updater_after_own_id_lock", {install, kArgument}, 60000);
             outcome.endedByItself = run.finished && run.exitCode == 0;
             outcome.output = run.standardOutput + run.standardError;
             WaitUntil([&] { return QFileInfo::exists(install + "started.txt"); }, 30000);
             outcome.started =
                 QString::fromUtf8(ReadAll(install + "started.txt")).split('\n', Qt::SkipEmptyParts);
             return outcome;
         },
         true},
        {"a lock of a live updater of another process id", startLiveUpdater, [&] { return Run("C.UTF-8"); },
         false},
        {"that updater's lock once it was killed (a dead process id)",
         [&] {
             live->kill();
             ASSERT_TRUE(live->waitForFinished(30000));
         },
         [&] { return Run("C.UTF-8"); }, true},
    };
    Install("install-locks");
    Serve("VEXO", newProgram);
    ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteProgram(install + "VEXO", "old");
        WriteSetting(kInstallKey, "AppVersion", "1.0.0.8");
        c.before();
        const RunOutcome outcome = c.run();
        EXPECT_TRUE(outcome.endedByItself) << outcome.output.constData();
        EXPECT_TRUE(outcome.messages.isEmpty()) << outcome.output.constData();
        ASSERT_FALSE(outcome.started.isEmpty()) << outcome.output.constData();
        EXPECT_EQ(outcome.started.value(0), c.updates ? "new" : "old");
        EXPECT_EQ(ReadAll(install + "VEXO"), c.updates ? newProgram : ProgramScript("old"));
        EXPECT_EQ(InstalledVersion(), c.updates ? "1.0.0.9" : "1.0.0.8");
        EXPECT_EQ(Requested().contains("/up/VEXO"), c.updates);
        if (c.updates) {
            // The run swept what the killed one left and let its own lock go at its end.
            EXPECT_TRUE(LeftoverParts(install).isEmpty()) << LeftoverParts(install).join(' ').toStdString();
            EXPECT_FALSE(QFileInfo::exists(install + ".vexou-update.lock"));
        }
        server->clearRequests();
    }
}

TEST_F(UpdaterEndToEndTest, RunFoldersNoLiveRunHoldsGoWithTheNextRunWhateverTheirLocksHold)
{
    // Folders of earlier runs, each with an installer: two left by killed runs, whose locks nobody
    // holds, and one a live run holds.
    const QString base = platform::TempFolder();
    ASSERT_FALSE(base.isEmpty());
    const struct {
        const char* name;
        LeftLock left;
    } killed[] = {
        {"vexou-Empty1", LeftLock::Empty},
        {"vexou-OtherN", LeftLock::LiveIdOfAnotherNamespace},
    };
    for (const auto& k : killed) {
        ASSERT_TRUE(WriteAll(base + k.name + "/VEXOInstall.ex_", QByteArray(4 << 20, 'i')));
        ASSERT_TRUE(WriteLeftLock(base + k.name + "/.run.lock", k.left));
    }
    ASSERT_TRUE(WriteAll(base + "vexou-Alive1/VEXOInstall.ex_", QByteArray(4 << 20, 'i')));
    auto holder = std::make_unique<vexo::test::KernelLockHolder>();
    ASSERT_TRUE(holder->Hold(base + "vexou-Alive1/.run.lock"));
    Install("install-folders");
    Serve("VEXO", ProgramScript("new"));
    ServeList("1.0.0.9 VEXO\r\n", "1.0.1.0");
    const RunOutcome first = Run("C.UTF-8");
    EXPECT_TRUE(first.endedByItself) << first.output.constData();
    EXPECT_EQ(first.started.value(0), "new");
    EXPECT_EQ(RunFolders(), QStringList{"vexou-Alive1"});
    // Once that run has ended, its folder goes with the next run.
    holder.reset();
    const RunOutcome second = Run("C.UTF-8");
    EXPECT_TRUE(second.endedByItself) << second.output.constData();
    EXPECT_TRUE(RunFolders().isEmpty()) << RunFolders().join(' ').toStdString();
}

TEST_F(UpdaterEndToEndTest, ALargeFileStreamsToItsPlaceWithoutBeingHeldInMemory)
{
    // 256 MiB of a repeated pattern, bound in the list by its size and digest.
    constexpr int64_t kSize = int64_t(256) * 1024 * 1024;
    const QByteArray pattern = ProgramScript("big") + QByteArray(4096 - ProgramScript("big").size(), '#');
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int64_t done = 0; done < kSize; done += pattern.size())
        hash.addData(pattern);
    Install("install-large");
    HttpReply big = HttpReply::Ok(pattern, "application/octet-stream");
    big.generatedBodySize = kSize;
    server->setReply("/up/big.bin", big);
    const QByteArray list = "[VEXO1.0]\r\n[RELEASE] 1.0.0.9\r\n1.0.0.9 big.bin " + QByteArray::number(kSize) +
                            " " + hash.result().toHex() + "\r\n";
    server->setReply("/up/list.dat", HttpReply::Ok(list));
    server->setReply("/up/list.dat.sig", HttpReply::Ok(SignWithTestKey(list)));
    const vexo::test::ChildOutcome run =
        vexo::test::RunChild("updater_measure_peak", {install + "VEXOU", kArgument}, 300000);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    EXPECT_EQ(QFileInfo(install + "big.bin").size(), kSize);
    EXPECT_TRUE(LeftoverParts(install).isEmpty());
    EXPECT_EQ(InstalledVersion(), "1.0.0.9");
    const QByteArray output = run.standardOutput;
    const qsizetype at = output.indexOf("peak_kb=");
    ASSERT_GE(at, 0) << output.constData();
    const int64_t peakBytes = output.mid(at + 8).trimmed().toLongLong() * 1024;
    std::printf("updater peak resident size for a %lld MiB file: %lld MiB\n",
                static_cast<long long>(kSize >> 20), static_cast<long long>(peakBytes >> 20));
    EXPECT_GT(peakBytes, 0);
    EXPECT_LT(peakBytes, kSize / 2);
}

TEST_F(UpdaterEndToEndTest, TheLogInEntryOfTheRealProgramStartsItWithTheServiceOutOfReach)
{
    // The real program writes its log-in entry and records its installation at its first start.
    // It answers LAN discovery on a free port, never on the well-known one a running copy may hold.
    ASSERT_TRUE(Registry::WriteValue(RegistryRoot::CurrentUser, "Software\\Halvik\\VEXO", "Gnulanport",
                                     RegistryValue::Text(QString::number(vexo::test::FreeUdpPort()))));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LANG", "ko_KR.UTF-8");
    environment.remove("LC_ALL");
    environment.remove("LC_MESSAGES");
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VEXO_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString entry = home().configHome() + "/autostart/VEXO1.0.desktop";
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(entry) && !InstalledVersion().isEmpty(); }, 60000));
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(60000));

    const QString programFile = QFileInfo(QStringLiteral(VEXO_PROGRAM)).canonicalFilePath();
    RegistryValue value;
    ASSERT_TRUE(Registry::ReadValue(RegistryRoot::LocalMachine, kInstallKey, "InstallPath", value));
    EXPECT_EQ(QFileInfo(value.text).canonicalFilePath(), programFile);
    QString exec;
    for (const QByteArray& line : ReadAll(entry).split('\n')) {
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5)).remove('"');
    }
    ASSERT_EQ(QFileInfo(exec).canonicalFilePath(),
              QFileInfo(QStringLiteral(VEXOU_PROGRAM)).canonicalFilePath());

    // At log-in the service cannot be reached: the entry's program starts the reader.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    WriteSetting(kUpdaterKey, "WebPort", QString::number(closed.serverPort()));
    closed.close();
    QProcess updater;
    updater.setProcessEnvironment(environment);
    updater.setProcessChannelMode(QProcess::MergedChannels);
    updater.start(exec, {});
    ASSERT_TRUE(updater.waitForStarted(10000));
    ASSERT_TRUE(updater.waitForFinished(60000));
    EXPECT_FALSE(updater.readAll().contains("message: "));
    // The reader it started is this installation's program, running as this user over this home.
    pid_t started = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const QString& entryName : QDir("/proc").entryList(QDir::Dirs)) {
                bool isNumber = false;
                const int pid = entryName.toInt(&isNumber);
                if (!isNumber || QFile::symLinkTarget("/proc/" + entryName + "/exe") != programFile)
                    continue;
                const QByteArray environ = ReadAll("/proc/" + entryName + "/environ");
                if (environ.contains("HOME=" + home().home().toUtf8() + '\0'))
                    started = pid;
            }
            return started != 0;
        },
        30000));
    ::kill(started, SIGTERM);
    EXPECT_TRUE(
        WaitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(started)); }, 60000));
}

}  // namespace
