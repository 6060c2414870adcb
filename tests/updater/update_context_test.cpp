/*
 * Checks how the updater's context is filled from its three text inputs: the launch argument, the
 * service configuration and the program configuration. Each table row gives a text, the expected
 * result and the fields the context should hold afterwards. Every case gets a fresh context,
 * because the read calls store what they accept in it and a reused one would show values of an
 * earlier row.
 */
#include "updater/update_context.h"

#include <gtest/gtest.h>

namespace {

// The form feed that separates the fields inside the single launch argument.
const QString kFF = QString(QChar(0x0C));

// The argument holds a number, a mode and an optional id. With no argument the launch is accepted
// in mode 6, and the refused and incomplete rows keep that mode too. Mode 4 without further fields
// is incomplete, while modes 0 and 7 are refused. An id of 40 characters is cut to 32.
TEST(UpdateContextTest, LaunchArguments)
{
    const struct {
        QStringList arguments;
        LaunchCheck result;
        int mode;
        QString id;
        // Set only for more than one argument; the overlong single argument is refused without it.
        bool tooMany;
    } cases[] = {
        {{}, LaunchCheck::Accepted, 6, "", false},
        {{"5002" + kFF + "6"}, LaunchCheck::Accepted, 6, "", false},
        {{"5002" + kFF + kFF + "2"}, LaunchCheck::Accepted, 2, "", false},  // empty fields count as none
        {{"5002" + kFF + "1" + kFF + "user01"}, LaunchCheck::Accepted, 1, "user01", false},
        {{"5002" + kFF + "3" + kFF + QString(40, 'i')}, LaunchCheck::Accepted, 3, QString(32, 'i'), false},
        {{"5002"}, LaunchCheck::Incomplete, 6, "", false},
        {{"5002" + kFF + "4"}, LaunchCheck::Incomplete, 6, "", false},
        {{""}, LaunchCheck::Incomplete, 6, "", false},
        {{"5003" + kFF + "6"}, LaunchCheck::Refused, 6, "", false},
        {{"5002" + kFF + "7"}, LaunchCheck::Refused, 6, "", false},
        {{"5002" + kFF + "0"}, LaunchCheck::Refused, 6, "", false},
        {{"a", "b"}, LaunchCheck::Refused, 6, "", true},
        // Longer than the argument's buffer: refused, never cut or overflowing.
        {{"5002" + kFF + "6" + kFF + QString(2000, 'x')}, LaunchCheck::Refused, 6, "", false},
    };
    for (const auto& c : cases) {
        CUpdateContext context;
        bool tooMany = false;
        EXPECT_EQ(context.CheckLaunchArguments(c.arguments, &tooMany), c.result)
            << c.arguments.join('|').left(40).toStdString();
        EXPECT_EQ(context.mode, c.mode);
        EXPECT_EQ(context.launchId, c.id);
        EXPECT_EQ(tooMany, c.tooMany);
    }
}

// A record is four lines: number, host, port and path. Only record 5002 is taken, and only when
// complete: "5002, host, 80" without a path fails and leaves the host empty and the port at its
// default of 80. Text with no such record is still a success if its records are whole.
TEST(UpdateContextTest, ServiceConfiguration)
{
    const struct {
        QByteArray text;
        bool result;
        QString host;
        int port;
        // In the row with record 5001, ";x" must count as that record's fourth line. Skipped as a
        // comment, it would let "5002" be used up as the path, and the wanted record would be
        // missed.
        QString path;
    } cases[] = {
        {"; the service\n5002\nupdate.example\n80\n/cfg/program.cfg\n", true, "update.example", 80,
         "/cfg/program.cfg"},
        {"5002\r\nhost\r\n8080\r\n/p.cfg\r\n", true, "host", 8080, "/p.cfg"},
        {"", true, "", 80, ""},
        // Another service's record is passed over (its fourth line is read as it comes).
        {"5001\nother\n80\n;x\n5002\nmine\n81\n/m.cfg\n", true, "mine", 81, "/m.cfg"},
        {"5001\nother\n80\n/o.cfg\n", true, "", 80, ""},  // no record 5002
        {"5001\nother\n", false, "", 80, ""},
        {"5002\nhost\n80\n", false, "", 80, ""},
        // A comment in place of a value: the next line takes its place; at the end, empty.
        {"5002\n;c\nhost\n;c\n80\n;c\n", true, "host", 80, ""},
    };
    for (const auto& c : cases) {
        CUpdateContext context;
        EXPECT_EQ(context.ReadGlobalConfig(c.text), c.result) << c.text.constData();
        EXPECT_EQ(context.serviceHost, c.host) << c.text.constData();
        EXPECT_EQ(context.servicePort, c.port) << c.text.constData();
        EXPECT_EQ(context.programConfigPath, c.path) << c.text.constData();
    }
}

// Builds a complete configuration of 14 keys. Keys in skip are left out, and values replaces the
// defaults of listed keys; a key not in the list is ignored.
QByteArray ProgramConfig(const QStringList& skip = {}, const QMap<QString, QString>& values = {})
{
    const QList<QPair<QString, QString>> keys = {
        {"[INSTANCENUMBER]", "5002"},
        {"[VELGRADE]", "1"},
        {"[UPDATESUBPATH]", "/files/"},
        {"[UPDATELIST]", "/files/list.dat"},
        {"[CHECKUP]", "0"},
        {"[CHECKUPNOTICE]", "http://notice.example/n.html"},
        {"[REGISTRY]", "HK_LOCAL_MACHINE"},
        {"[REGISTRYPATH]", "Software\\Halvik\\VEXO"},
        {"[REGISTRYKEY]", "InstallPath"},
        {"[EXCEPTION]", "1"},
        {"[EXCEPTIONHOST]", "log.example"},
        {"[EXCEPTIONPATH]", "/crash"},
        {"[INSTALLVERSION]", "/setup/VEXOInstall.exe"},
        {"[DOWNLOADPAGE]", "http://example/down"},
    };
    QByteArray text = "; program configuration\r\n";
    for (const auto& key : keys) {
        if (skip.contains(key.first))
            continue;
        // Each key takes three lines, such as "[CHECKUP]", "; value", "0". The comment between key
        // and value makes every case also check that comments there are skipped.
        text +=
            key.first.toUtf8() + "\r\n; value\r\n" + values.value(key.first, key.second).toUtf8() + "\r\n";
    }
    return text;
}

TEST(UpdateContextTest, ProgramConfiguration)
{
    {
        CUpdateContext context;
        ASSERT_TRUE(context.ReadProgramConfig(ProgramConfig()));
        EXPECT_EQ(context.updateSubPath, "/files/");
        EXPECT_EQ(context.updateListPath, "/files/list.dat");
        EXPECT_EQ(context.checkUpState, 0);
        EXPECT_EQ(context.checkUpNotice, "http://notice.example/n.html");
        // HK_LOCAL_MACHINE is stored as the number 2; the short form "HKLM" is refused below.
        EXPECT_EQ(context.registryHive, 2);
        EXPECT_EQ(context.registryPath, "Software\\Halvik\\VEXO");
        EXPECT_EQ(context.registryKey, "InstallPath");
        EXPECT_TRUE(context.uploadCrashLogs);
        EXPECT_EQ(context.crashLogHost, "log.example");
        EXPECT_EQ(context.crashLogPath, "/crash");
        EXPECT_EQ(context.installerPath, "/setup/VEXOInstall.exe");
    }
    const struct {
        QByteArray text;
        bool result;
    } cases[] = {
        {ProgramConfig({"[DOWNLOADPAGE]"}), true},                 // 13 keys are enough
        {ProgramConfig({"[DOWNLOADPAGE]", "[VELGRADE]"}), false},  // 12 are not
        {ProgramConfig({}, {{"[INSTANCENUMBER]", "5003"}}), false},
        {ProgramConfig({}, {{"[REGISTRY]", "HKLM"}}), false},
        {ProgramConfig({}, {{"[REGISTRY]", "HK_CURRENT_USER"}}), true},
        {ProgramConfig({}, {{"[CHECKUP]", "3"}}), false},
        {ProgramConfig({}, {{"[CHECKUP]", "2"}}), true},
        {"", false},
        {"[UPDATELIST]", false},                              // a key with nothing after it
        {ProgramConfig() + "[upDATELIST]\nignored\n", true},  // keys are matched with case
    };
    for (const auto& c : cases) {
        CUpdateContext context;
        EXPECT_EQ(context.ReadProgramConfig(c.text), c.result) << c.text.constData();
    }
    CUpdateContext context;
    EXPECT_FALSE(context.ReadProgramConfig(ProgramConfig({}, {{"[CHECKUP]", "3"}})));
    // The text gave only "3" for this key, so the 0 is the context's own starting value.
    EXPECT_EQ(context.checkUpState, 0);  // a refused value is not taken
}

TEST(UpdateContextTest, ValuesAreBounded)
{
    // Lines of any length: a value holds at most 1024 characters (a long line comes in pieces).
    CUpdateContext context;
    const QByteArray longHost(5000, 'h');
    EXPECT_TRUE(context.ReadGlobalConfig("5002\n" + longHost + "\n80\n/p\n"));
    EXPECT_LE(context.serviceHost.size(), kContextTextLimit);
    // An empty host would also pass the size check, so this shows that the line's beginning was
    // really kept.
    EXPECT_TRUE(context.serviceHost.startsWith("hhhh"));

    CUpdateContext program;
    // The result is left unchecked; only the length of the stored value matters here.
    program.ReadProgramConfig(ProgramConfig({}, {{"[REGISTRYPATH]", QString(3000, 'r')}}));
    EXPECT_LE(program.registryPath.size(), kContextTextLimit);
}

}  // namespace
