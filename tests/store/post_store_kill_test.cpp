// The post store survives being killed at any moment: a child process adds posts in a loop and
// reports every add whose result came back; the test kills it with SIGKILL at random moments and
// checks the database each time.
#include "store/post_store.h"

#include "store_runtime_fixture.h"
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

namespace vexo::test {
namespace {

const QString kKillKey = QStringLiteral("killtest");

VEXO_TEST_CHILD(AddPostsUntilKilled)
{
    FakeHost host(args.value(0));
    const QString run = args.value(1);
    CRSSDB db(host);
    db.StartWorkThread();
    WaitUntil(
        [&] { return db.GetState() == CRSSDB::State::Serving || db.GetState() == CRSSDB::State::Failed; });
    if (db.GetState() != CRSSDB::State::Serving) {
        std::printf("failed %s\n", host.Errors().join(u'|').toUtf8().constData());
        std::fflush(stdout);
        return 1;
    }
    db.ChannelAdd(1, 0, kKillKey, {QStringLiteral("t"), QStringLiteral("u"), QString(), QString()}, 0, 0, 0);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        RSSPostListPtr posts(new RSSPostList);
        for (int j = 0; j < 2; ++j) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->channelId = 1;
            post->guid = QStringLiteral("%1-%2-%3").arg(run).arg(i).arg(j);
            post->subject = QStringLiteral("post %1").arg(post->guid);
            post->desc = QString(300, u'x');
            posts->append(post);
        }
        if (db.PostAdd(posts, nullptr, 1, 2, 0) <= 0)
            return 2;
        std::unique_ptr<CDBResult> result;
        bool added = false;
        WaitUntil(
            [&] {
                while (db.PopResult(result)) {
                    auto* add = dynamic_cast<CDBPostResult*>(result.get());
                    if (add == nullptr)
                        continue;
                    for (const CRefPtr<RSSPost>& post : *add->request->posts)
                        std::printf("%s\n", post->guid.toUtf8().constData());
                    std::fflush(stdout);
                    added = true;
                }
                return added;
            },
            10000);
        if (!added)
            return 3;
    }
}

// Complete lines of the child's output so far; a line cut by the kill is not counted.
void TakeLines(QByteArray& buffer, QStringList& lines)
{
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        lines << QString::fromUtf8(buffer.left(end));
        buffer.remove(0, end + 1);
    }
}

class PostStoreKillTest : public PostStoreTest {};

TEST_F(PostStoreKillTest, EveryReportedAddSurvivesAKill)
{
    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const QString dbPath = DatabasePath();
    const QString checkFolder = home().tempDir() + QStringLiteral("/check/");
    ASSERT_TRUE(QDir().mkpath(checkFolder));

    // The children open no window: the lightest platform plugin starts them fastest.
    const QByteArray platformPlugin = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "minimal");
    struct Restore {
        QByteArray value;
        ~Restore() { qputenv("QT_QPA_PLATFORM", value); }
    } restore{platformPlugin};

    std::set<QString> reported;
    int hotJournals = 0;
    const int kills = 20;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<QProcess> child =
            StartChild(QStringLiteral("AddPostsUntilKilled"), {userFolder, QString::number(round)});
        // Kill after a random number of reported adds (0: as soon as the store serves), then a
        // random few hundred microseconds into whatever the child is doing.
        const int wanted = std::uniform_int_distribution<int>(0, 4)(random);
        QByteArray buffer;
        QStringList lines;
        while (lines.size() < wanted + 1 && child->state() == QProcess::Running) {
            if (!child->waitForReadyRead(10000))
                break;
            buffer += child->readAllStandardOutput();
            TakeLines(buffer, lines);
        }
        ASSERT_FALSE(lines.isEmpty())
            << "the child did not start: " << child->readAllStandardError().toStdString();
        ASSERT_EQ(lines.first(), QStringLiteral("ready"));
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 800)(random)));
        ::kill(static_cast<pid_t>(child->processId()), SIGKILL);
        ASSERT_TRUE(child->waitForFinished(10000));
        ASSERT_EQ(child->exitStatus(), QProcess::CrashExit);
        buffer += child->readAllStandardOutput();
        TakeLines(buffer, lines);
        for (qsizetype i = 1; i < lines.size(); ++i)
            reported.insert(lines[i]);

        // Check a copy, so the store itself meets any hot journal at its next start.
        for (const QString& name : QDir(checkFolder).entryList(QDir::Files))
            QFile::remove(checkFolder + name);
        ASSERT_TRUE(QFile::copy(dbPath, checkFolder + QStringLiteral("vexo.db3")));
        if (QFile::exists(PostJournalPath(postDataFolder))) {
            ++hotJournals;
            ASSERT_TRUE(QFile::copy(PostJournalPath(postDataFolder),
                                    checkFolder + QStringLiteral("vexo.db3-journal")));
        }
        CSqlDatabase check;
        check.Open(checkFolder + QStringLiteral("vexo.db3"));
        EXPECT_EQ(check.ExecuteScalarText(QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        std::set<QString> stored;
        if (check.TableExists(QStringLiteral("channel_") + kKillKey)) {
            CSqlQuery q = check.ExecuteQuery(QStringLiteral("select guid from channel_") + kKillKey);
            for (; !q.AtEnd(); q.NextRow())
                stored.insert(q.GetText(0));
        }
        for (const QString& guid : reported)
            ASSERT_TRUE(stored.count(guid)) << "reported but lost: " << guid.toStdString();
        check.Close();
    }
    EXPECT_GE(reported.size(), 10u);
    std::printf("kills: %d, reported adds: %zu, hot journals met: %d\n", kills, reported.size(), hotJournals);
}

}  // namespace
}  // namespace vexo::test
