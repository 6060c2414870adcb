// The real VEXO executable, offscreen, in a private home, against the test HTTP server: it starts
// with a feed:// address, a second start hands its command line to it and ends, and SIGTERM ends it
// through the orderly shutdown with the subscription file and the post database intact.
#include "core/ez_xml.h"
#include "core/vexo_messages.h"
#include "engine_ports.h"
#include "platform/single_instance.h"
#include "stored_posts.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Loopback News</title><link>http://127.0.0.1/</link>
<description>test feed</description>
<item><title>First loopback post</title><link>http://127.0.0.1/1</link><guid>p1</guid>
<description>one</description></item>
<item><title>Second loopback post</title><link>http://127.0.0.1/2</link><guid>p2</guid>
<description>two</description></item>
</channel></rss>)";

class EndToEndTest : public apptest::ProgramHomeTest {
protected:
    void SetUp() override
    {
        ProgramHomeTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QByteArray(kFeed), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
    }

    void TearDown() override
    {
        for (QProcess* process : {&first_, &second_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        ProgramHomeTest::TearDown();
    }

    void Start(QProcess& process, const QStringList& args,
               const QString& lang = QStringLiteral("ko_KR.UTF-8"))
    {
        process.setProcessChannelMode(channels_);
        // A language of the program's table: a locale without one shows a notice at start-up
        // and waits for the user.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LANG"), lang);
        environment.remove(QStringLiteral("LC_ALL"));
        environment.remove(QStringLiteral("LC_MESSAGES"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VEXO_PROGRAM), args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // The running copy listens for hand-overs once its start-up has passed the single-instance step.
    bool WaitUntilListening(QProcess& process)
    {
        platform::SingleInstance probe(VEXO_INSTANCE_NAME);
        const QString socket = probe.serverPath();
        return vexo::test::WaitUntil(
                   [&]() { return process.state() != QProcess::Running || QFileInfo::exists(socket); },
                   30000) &&
               process.state() == QProcess::Running;
    }

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }

    // A subscription list with one channel ("c1") of the test server, as an earlier run left it,
    // titled `title` (an import of a list exported before any fetch titles it with its address).
    void WriteOneChannelList(const QString& title = QStringLiteral("Loopback"))
    {
        ASSERT_TRUE(QDir().mkpath(DataFolder()));
        QFile list(DataFolder() + QStringLiteral("/vexo.opml"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                           "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                           "channeltype=\"0\" title=\"%2\" xmlUrl=\"%1\" guid=\"c1\"/></outline>"
                           "</body></opml>")
                .arg(server_.url(QStringLiteral("/feed.xml")), title)
                .toUtf8());
    }

    vexo::test::HttpTestServer server_;
    // A test that reads what the program reports on its error output keeps it.
    QProcess::ProcessChannelMode channels_ = QProcess::ForwardedChannels;
    QProcess first_;
    QProcess second_;
};

bool DatabaseIntact(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
              sqlite3_step(statement) == SQLITE_ROW &&
              QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) == "ok";
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

TEST_F(EndToEndTest, StartsHandsOverAndEndsCleanlyOnSigterm)
{
    const QString feedUrl = QStringLiteral("feed://127.0.0.1:%1/feed.xml").arg(server_.port());
    Start(first_, {feedUrl});
    ASSERT_TRUE(WaitUntilListening(first_)) << "the first copy did not come up";

    // The post store opened its database once the main window made its first layout.
    const QString database = DataFolder() + QStringLiteral("/postdata/vexo.db3");
    ASSERT_TRUE(vexo::test::WaitUntil([&]() { return QFileInfo::exists(database); }, 30000));

    // A second start hands its command line over and ends at once; the first keeps running.
    Start(second_, {QStringLiteral("feed://127.0.0.1:%1/other.xml").arg(server_.port())});
    ASSERT_TRUE(second_.waitForFinished(30000));
    EXPECT_EQ(second_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second_.exitCode(), 0);
    EXPECT_EQ(first_.state(), QProcess::Running);

    // SIGTERM runs the orderly shutdown: a normal exit with the database closed cleanly.
    ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
    EXPECT_TRUE(DatabaseIntact(database));
    // A journal left behind would mean the database was not closed.
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-journal")));
    // The subscription file was written whole by the shutdown.
    CEzXml opml;
    ASSERT_TRUE(opml.Load(DataFolder() + QStringLiteral("/vexo.opml"), 0));
    XmlNode head;
    XmlNode body;
    EXPECT_TRUE(opml.SelectSingleNode(head, QStringLiteral("/opml/head")));
    EXPECT_TRUE(opml.SelectSingleNode(body, QStringLiteral("/opml/body")));
}

TEST_F(EndToEndTest, SigtermWhileAStartupMessageWaitsEndsTheProgram)
{
    // A locale whose language the program has no table for: start-up shows its notice and waits.
    Start(first_, {}, QStringLiteral("en_US.UTF-8"));
    // The notice comes before the single-instance step, so there is nothing to wait on; give the
    // program the time to reach it, then ask it to stop.
    ASSERT_FALSE(first_.waitForFinished(3000));
    ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
    // It stopped before making any window or database.
    EXPECT_FALSE(QFileInfo::exists(DataFolder() + QStringLiteral("/postdata/vexo.db3")));
}

using apptest::StoredTitles;

TEST_F(EndToEndTest, AChannelOfTheSubscriptionFileIsFetchedAndStored)
{
    WriteOneChannelList();

    Start(first_, {});
    ASSERT_TRUE(WaitUntilListening(first_));
    // The start-up refresh fetches the feed and the post store keeps its posts.
    ASSERT_TRUE(server_.waitForRequests(1, 30000));
    const QString database = DataFolder() + QStringLiteral("/postdata/vexo.db3");
    const QStringList expected = {QStringLiteral("First loopback post"),
                                  QStringLiteral("Second loopback post")};
    EXPECT_TRUE(vexo::test::WaitUntil(
        [&]() { return StoredTitles(database, QStringLiteral("c1")) == expected; }, 30000));

    ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitCode(), 0);
    EXPECT_TRUE(DatabaseIntact(database));
    EXPECT_EQ(StoredTitles(database, QStringLiteral("c1")), expected);
    // The subscription file keeps the channel with its new counts.
    CEzXml opml;
    ASSERT_TRUE(opml.Load(DataFolder() + QStringLiteral("/vexo.opml"), 0));
    XmlNode channel;
    ASSERT_TRUE(opml.SelectSingleNode(channel, QStringLiteral("//outline[@guid='c1']")));
    EXPECT_EQ(channel.attribute(QStringLiteral("postcnt")), QStringLiteral("2"));
    EXPECT_EQ(channel.attribute(QStringLiteral("unreads")), QStringLiteral("2"));
}

// A channel filed under its address (an import of a list exported before any fetch) takes the
// feed's own title at its first fetch, and the subscription file keeps it.
TEST_F(EndToEndTest, AChannelWithoutANameTakesTheFeedsTitleAtItsFirstFetch)
{
    const QString address = server_.url(QStringLiteral("/feed.xml"));
    WriteOneChannelList(address);

    Start(first_, {});
    ASSERT_TRUE(WaitUntilListening(first_));
    const QString database = DataFolder() + QStringLiteral("/postdata/vexo.db3");
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&]() { return StoredTitles(database, QStringLiteral("c1")).size() == 2; }, 30000));
    ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitCode(), 0);
    CEzXml opml;
    ASSERT_TRUE(opml.Load(DataFolder() + QStringLiteral("/vexo.opml"), 0));
    XmlNode channel;
    ASSERT_TRUE(opml.SelectSingleNode(channel, QStringLiteral("//outline[@guid='c1']")));
    EXPECT_EQ(channel.attribute(QStringLiteral("title")), QStringLiteral("Loopback News"));
    EXPECT_EQ(channel.attribute(QStringLiteral("xmlUrl")), address);
}

TEST_F(EndToEndTest, StorageLostWhileRunningStillEndsInOrderOnSigterm)
{
    // The data folder goes away under the running program (a home unmounted or made read-only):
    // every later save fails, the shutdown's last one included, and SIGTERM must still end the
    // program in order, leaving what was stored before whole.
    WriteOneChannelList();

    channels_ = QProcess::SeparateChannels;
    Start(first_, {});
    ASSERT_TRUE(WaitUntilListening(first_));
    const QString database = DataFolder() + QStringLiteral("/postdata/vexo.db3");
    const QStringList expected = {QStringLiteral("First loopback post"),
                                  QStringLiteral("Second loopback post")};
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&]() { return StoredTitles(database, QStringLiteral("c1")) == expected; }, 30000));

    // The folder moves away and a plain file takes its name: nothing can be written there now,
    // even by a program running as root.
    const QString moved = DataFolder() + QStringLiteral(".moved");
    ASSERT_TRUE(QDir().rename(DataFolder(), moved));
    QFile blocker(DataFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_EQ(::kill(static_cast<pid_t>(first_.processId()), SIGTERM), 0);
    ASSERT_TRUE(first_.waitForFinished(30000));
    EXPECT_EQ(first_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first_.exitCode(), 0);
    // The failed last save was reported (on the error output: a box would hold the shutdown).
    const QString errors = QString::fromUtf8(first_.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("구독 목록 파일을 저장하지 못했습니다.")))
        << errors.toStdString();
    // What was stored before is whole where it went.
    EXPECT_TRUE(DatabaseIntact(moved + QStringLiteral("/postdata/vexo.db3")));
    EXPECT_EQ(StoredTitles(moved + QStringLiteral("/postdata/vexo.db3"), QStringLiteral("c1")), expected);
    CEzXml opml;
    ASSERT_TRUE(opml.Load(moved + QStringLiteral("/vexo.opml"), 0));
    XmlNode channel;
    EXPECT_TRUE(opml.SelectSingleNode(channel, QStringLiteral("//outline[@guid='c1']")));
}

}  // namespace
