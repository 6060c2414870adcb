// The real VEXO on an X server of the test's own, started in a fresh home: its main window is
// mapped once and stays that same window (never unmapped, destroyed and made again) through the
// start, a web page saved at the last exit reopening in a tab of it included; and while the
// desktop registration of its URL schemes waits on the MIME database tool (a stand-in that runs
// until the test lets it end), the window keeps answering: that wait is off the window's thread.
#include "core/registry_access.h"
#include "running_program_test.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "x_display.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

const QString kMainWindowTitle = QStringLiteral("RSS Reader VEXO");

class StartUnderXEndToEndTest : public vexo::test::RunningProgramTest {
protected:
    // A stand-in for update-mime-database in `folder`: it writes its process id to "started" and
    // waits (bounded) until "release" exists before it builds the cache.
    static bool WriteMimeToolStandIn(const QString& folder)
    {
        QDir().mkpath(folder);
        const QByteArray dir = folder.toUtf8();
        QFile tool(folder + QStringLiteral("/update-mime-database"));
        if (!tool.open(QIODevice::WriteOnly))
            return false;
        tool.write(
            "#!/bin/sh\necho $$ > '" + dir + "/started'\ni=0\nwhile [ ! -e '" + dir +
            "/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\ntouch \"$1/mime.cache\"\n");
        tool.close();
        return tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

TEST_F(StartUnderXEndToEndTest, TheWindowShowsOnceAndAnswersWhileTheDesktopRegistrationWaits)
{
    vexo::test::XServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << error.toStdString();
    apptest::XWindowWatch watch(server.Display());
    ASSERT_TRUE(watch.Connected());

    const QString tools = home().root() + QStringLiteral("/tools");
    ASSERT_TRUE(WriteMimeToolStandIn(tools));
    HttpTestServer web;
    ASSERT_TRUE(web.isListening());
    web.setReply("/saved", HttpReply::Ok("<html><body>saved page</body></html>", "text/html"));
    RegWriteString(QStringLiteral("weblog"), QStringLiteral("web_0"), web.url(QStringLiteral("/saved")), true,
                   true);

    Start([&](QProcessEnvironment& environment) {
        environment.insert(QStringLiteral("DISPLAY"), server.Display());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("PATH"), tools + QLatin1Char(':') + environment.value("PATH"));
    });

    ASSERT_TRUE(WaitUntil(
        [&] {
            watch.Poll();
            return !watch.MapsOf(kMainWindowTitle).isEmpty();
        },
        60000));
    const uint32_t main = watch.MapsOf(kMainWindowTitle).first();

    // The registration has reached the tool, which waits: the window answers meanwhile.
    const QString started = tools + QStringLiteral("/started");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo(started).size() > 0; }, 60000));
    QFile pidFile(started);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t tool = static_cast<pid_t>(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(tool, 0);
    EXPECT_TRUE(watch.Ping(main, 30000)) << "the window did not answer while the registration waited";
    EXPECT_EQ(::kill(tool, 0), 0) << "the window answered only once the tool had been ended";

    // Let the tool end: the registration finishes.
    QFile release(tools + QStringLiteral("/release"));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    const QString desktopEntry = home().dataHome() + QStringLiteral("/applications/vexo.desktop");
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo::exists(desktopEntry); }, 30000));

    // The saved page opens in a tab of its own, drawn in the same window.
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (const vexo::test::RecordedRequest& request : web.requests()) {
                if (request.path() == "/saved")
                    return true;
            }
            return false;
        },
        60000));
    EXPECT_TRUE(watch.Ping(main, 30000));
    watch.Poll();
    EXPECT_EQ(watch.MapsOf(kMainWindowTitle), QList<uint32_t>{main});
    EXPECT_EQ(watch.UnmapsOf(main), 0);
    EXPECT_EQ(watch.DestroysOf(main), 0);

    ASSERT_EQ(::kill(static_cast<pid_t>(program_.processId()), SIGTERM), 0);
    ASSERT_TRUE(program_.waitForFinished(30000));
    EXPECT_EQ(program_.exitCode(), 0);
}

}  // namespace
