// A damaged post database at start, end to end in a real program process. The program asks
// whether to set the file aside. On yes it goes on with a new database that stores the posts of
// the subscription list, the damaged file kept whole. On no it fetches nothing while posts have
// nowhere to go, neither while the question waits nor after, and says so when the user asks for a
// refresh. With the question still open, SIGTERM ends it in order.
//
// Damaged channel tables in a sound file: the program sets each aside and makes it anew with the
// posts that still read, tells the user once of every channel it mended, and the next refresh
// stores the channels' posts again, also after a kill right after the mend. A copy set aside while
// the sqlite3 shell is missing is recovered at a later start, its posts' marks with it, and goes
// only once used; whatever the file's schema texts say, the recovery makes no file elsewhere.
//
// An unreadable subscription list at start: SIGTERM with its question open ends the program at
// once and leaves every file as it was, and the next start asks again. A copy that cannot open
// the store because another copy holds it leaves the data folder's subscription list alone.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that plays the user at the message boxes (BoxDriver).
#include "app/app_main.h"
#include "box_driver.h"
#include "korean_child_test.h"
#include "store/db_lock_file.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "stored_posts.h"
#include "subscriptions/subscription_backups.h"
#include "support/child_process.h"
#include "support/damaged_btree.h"
#include "support/damaged_free_list.h"
#include "support/http_test_server.h"
#include "support/kernel_lock_holder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>

namespace {

// A feed of `count` posts titled "<title> <n>", built and dated on `day`. It dates its build and
// its posts, so a fetch after the first finds nothing new unless the channel forgot the dates it
// fetched or the feed was built again on a later day.
QByteArray Feed(const QString& title, int count, const QString& day = QStringLiteral("Mon, 01 Jun 2020"))
{
    QByteArray feed = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>%1 News</title><link>http://127.0.0.1/</link>
<description>a feed</description><lastBuildDate>%2 07:00:00 GMT</lastBuildDate>)")
                          .arg(title, day)
                          .toUtf8();
    for (int i = 1; i <= count; ++i)
        feed += QStringLiteral(
                    "<item><title>%1 %2</title><link>http://127.0.0.1/%1/%2</link>"
                    "<guid>%1-%2</guid><pubDate>%5 06:%4:00 GMT</pubDate>"
                    "<description>%3</description></item>")
                    .arg(title)
                    .arg(i)
                    .arg(QString(300, QLatin1Char('a' + i % 26)))
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(day)
                    .toUtf8();
    return feed + "</channel></rss>";
}

// The titles Feed(title, count) gives its posts, sorted.
QStringList Titles(const QString& title, int count)
{
    QStringList titles;
    for (int i = 1; i <= count; ++i)
        titles << QStringLiteral("%1 %2").arg(title).arg(i);
    titles.sort();
    return titles;
}

// The first column of every row the query gives on the file, read once the running program's
// write is over (or, after a kill, rolled back as the program's next start does); a line saying
// why when it cannot run (a table that does not exist).
QStringList RowsOf(const QString& path, const QString& query)
{
    QStringList rows;
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* statement = nullptr;
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(db, 30000);
        code = sqlite3_prepare_v2(db, query.toUtf8().constData(), -1, &statement, nullptr);
    }
    while (code == SQLITE_OK && (code = sqlite3_step(statement)) == SQLITE_ROW) {
        rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        code = SQLITE_OK;
    }
    if (code != SQLITE_DONE)
        rows = QStringList{QStringLiteral("(cannot be read: %1)").arg(QString::fromUtf8(sqlite3_errmsg(db)))};
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The channels the file records to be fetched whole again.
QStringList RefetchRecord(const QString& path)
{
    return RowsOf(path, QStringLiteral("select name from Table_Refetch order by name"));
}

// The copies of damaged channel tables set aside in the file, and their records.
QStringList SetAsideCopies(const QString& path)
{
    return RowsOf(path, QStringLiteral("select name from sqlite_master where type='table' and name like "
                                       "'damaged%' union all select 'record ' || name from Table_SetAside "
                                       "order by 1"));
}

// The program's post store over the data folder of the private home, killed the moment it tells
// the user of the tables it mended: after the mend, before the compaction that follows it. (The
// compaction is one transaction: a kill during it leaves the file as it was before it.)
class KilledWhenTold : public IPostStoreHost {
public:
    explicit KilledWhenTold(QString userFolder) : userFolder_(std::move(userFolder)) {}
    bool IsClosing() const override { return false; }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return PostDataFolderOf(userFolder_); }
    QString UserDataFolder() const override { return userFolder_; }
    int BackupCount() const override { return 20; }
    bool HasSubscriptionPane() const override { return false; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    void ReportStoreError(const QString&) override { ::raise(SIGKILL); }
    bool AskToSetAsideDamagedDatabase(const QString&, const std::atomic<bool>&) override { return false; }

private:
    QString userFolder_;
};

// args: the user data folder (with its final '/') and the table key of the damaged channel.
VEXO_TEST_CHILD(vexo_store_killed_after_mend)
{
    KilledWhenTold host(args.value(0));
    CRSSDB store(host);
    store.ChannelAdd(1, 0, args.value(1), {QStringLiteral("Damaged"), QString(), QString(), QString()}, 0, 0,
                     0);
    store.StartWorkThread();
    // The count of the channel at start meets the damage; the kill comes with the mend's report.
    vexo::test::WaitUntil([] { return false; }, 60000);
    return 3;
}

// args: the report file (see BoxDriver) and the answer to the damaged database's question:
// "yes", "no", "no-once-fetches-asked" or "none" (the question stays open); then, optionally,
// "no-recovery-tool": the sqlite3 shell is not on the program's PATH.
VEXO_TEST_CHILD(vexo_damaged_database_driven)
{
    const QString answer = args.value(1);
    if (args.value(2) == QLatin1String("no-recovery-tool"))
        qputenv("PATH", "/nonexistent");
    using Question = apptest::BoxDriver::Question;
    apptest::BoxDriver driver(args.value(0), answer == QLatin1String("yes")  ? Question::First
                                             : answer == QLatin1String("no") ? Question::Second
                                             : answer == QLatin1String("no-once-fetches-asked")
                                                 ? Question::SecondOnceFetchesAsked
                                                 : Question::Open);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// A program over a subscription list of channels served by the test's feed server, driven at its
// message boxes.
class DrivenAtItsBoxes : public vexo::test::KoreanChildTest {
protected:
    void SetUp() override
    {
        KoreanChildTest::SetUp();
        ASSERT_TRUE(server_.isListening());
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
    }

    // The list holds one channel per title, with the guid "c<n>" (n from 1), whose feed is served
    // as "/<title>.xml" with `posts` posts.
    void WriteList(const QStringList& titles, int posts)
    {
        QString channels;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            const QString path = u'/' + titles[i] + QStringLiteral(".xml");
            server_.setReply(path.toUtf8(),
                             vexo::test::HttpReply::Ok(Feed(titles[i], posts), "application/rss+xml"));
            channels += QStringLiteral(
                            "<outline type=\"rss\" channeltype=\"0\" title=\"%1\" xmlUrl=\"%2\" "
                            "guid=\"c%3\"/>")
                            .arg(titles[i], server_.url(path))
                            .arg(i + 1);
        }
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                           "07:00:00\"/><body><outline title=\"G\" guid=\"g\">%1</outline></body></opml>")
                .arg(channels)
                .toUtf8());
    }

    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }
    QString ListPath() { return DataFolder() + QStringLiteral("/vexo.opml"); }
    QString DatabasePath() { return DataFolder() + QStringLiteral("/postdata/vexo.db3"); }
    QString ReportPath() { return QDir(home().root()).filePath(QStringLiteral("boxes.txt")); }
    QStringList Boxes() { return apptest::BoxDriver::Boxes(ReportPath()); }
    // The boxes that began with `start`.
    QStringList BoxesStartingWith(const QString& start)
    {
        QStringList found;
        for (const QString& box : Boxes()) {
            if (box.startsWith(start))
                found << box;
        }
        return found;
    }

    void StartProgram(const QString& answer, const QString& tools = QString())
    {
        child_ = vexo::test::StartChild(QStringLiteral("vexo_damaged_database_driven"),
                                        {ReportPath(), answer, tools});
        ASSERT_EQ(child_->state(), QProcess::Running);
    }
    // Waits until the program has shown `count` boxes beginning with `start` (false when it
    // ended first).
    bool WaitForBoxes(const QString& start, int count)
    {
        return WaitWhileChildRuns([&] { return BoxesStartingWith(start).size() >= count; });
    }
    // Waits until the program has no fetch on its way: each one it began has ended, so the server
    // has counted its request (false when the program ended first).
    bool WaitUntilNoFetchIsOnItsWay()
    {
        if (!apptest::BoxDriver::AskFetchesInFlight(ReportPath(), ++fetchQuestion_))
            return false;
        return WaitWhileChildRuns([&] {
            const int count = apptest::BoxDriver::FetchesInFlight(ReportPath(), fetchQuestion_);
            if (count > 0)
                apptest::BoxDriver::AskFetchesInFlight(ReportPath(), ++fetchQuestion_);
            return count == 0;
        });
    }
    // A first run stores `posts` posts of every channel of the list (WriteList) and ends.
    void FirstRunStores(const QStringList& titles, int posts)
    {
        StartProgram(QStringLiteral("yes"));
        ASSERT_TRUE(WaitWhileChildRuns([&] {
            for (qsizetype i = 0; i < titles.size(); ++i) {
                if (apptest::StoredTitles(DatabasePath(), QStringLiteral("c%1").arg(i + 1)) !=
                    Titles(titles[i], posts))
                    return false;
            }
            return true;
        })) << child_->readAllStandardError().toStdString();
        EndChildWithSigterm();
    }
    // The subscription list still holds its channel.
    void ExpectChannelKept()
    {
        EXPECT_TRUE(apptest::ReadText(ListPath()).contains(QStringLiteral("guid=\"c1\"")));
    }

    vexo::test::HttpTestServer server_;
    int fetchQuestion_ = 0;  // the number of the last question about fetches on their way
};

// On a Korean desktop and on one whose locale the program has no language table for (it shows a
// notice about that first, which the driver answers like any other box).
class DamagedDatabaseEndToEndTest : public DrivenAtItsBoxes,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        DrivenAtItsBoxes::SetUp();
        // More channels than are fetched at once.
        QStringList titles{QStringLiteral("Kept")};
        for (int i = 2; i <= 8; ++i)
            titles << QStringLiteral("Other%1").arg(i);
        WriteList(titles, 1);
        QFile garbage(DatabasePath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(damaged_);
    }

    // The damaged file stayed where it was, as it was, and nothing was set aside.
    void ExpectDamagedFileUntouched()
    {
        QFile kept(DatabasePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged_);
        EXPECT_TRUE(QDir(DataFolder() + QStringLiteral("/postdata"))
                        .entryList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files)
                        .isEmpty());
    }

    const QByteArray damaged_ = QByteArray(8192, 'x');
};

// The texts the boxes begin with (as drawn, without spaces).
const QString kOpenFailed = QStringLiteral("게시물DB를열수없습니다.");
const QString kRefreshHeld = QStringLiteral("게시물을저장할수없는동안에는채널을갱신하지않습니다");
const QString kSetAsideQuestion = QStringLiteral("이파일을다른이름으로옮겨두고새게시물DB를만드시겠습니까?");
const QString kTablesMended = QStringLiteral("게시물DB에서읽을수없게손상된채널게시물표를");
const QString kCopiesRecovered = QStringLiteral("앞서손상되어다른이름으로옮겨두었던채널게시물표를");
const QString kFileRebuilt =
    QStringLiteral("게시물DB파일의빈페이지목록이손상되어게시물을저장할수없었습니다.");
const QString kNotStored = QStringLiteral("게시물을저장하지못했습니다.");

TEST_P(DamagedDatabaseEndToEndTest, DamagedDatabaseIsSetAsideOnRequestAndANewOneStoresThePosts)
{
    StartProgram(QStringLiteral("yes"));
    // The new database stores the channel's posts.
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) ==
               Titles(QStringLiteral("Kept"), 1);
    })) << child_->readAllStandardError().toStdString();
    EndChildWithSigterm();
    // The user was asked once, with the file named, and told of no failure.
    const QStringList asked = BoxesStartingWith(kOpenFailed);
    ASSERT_EQ(asked.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("vexo.db3"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(kSetAsideQuestion)) << asked[0].toStdString();
    // The damaged file is kept aside as it was.
    const QFileInfoList aside = QDir(DataFolder() + QStringLiteral("/postdata"))
                                    .entryInfoList({QStringLiteral("vexo.db3.damaged.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(aside[0].filePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged_);
}

TEST_P(DamagedDatabaseEndToEndTest, DeclinedNothingIsFetchedForNowhereAndTheUserIsToldWhy)
{
    // The user answers once the start's refresh has asked for every channel: nothing was fetched
    // while the question waited, and nothing is after the answer.
    StartProgram(QStringLiteral("no-once-fetches-asked"));
    // The question, then the failure (saying the channels are not refreshed).
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 2)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    EXPECT_EQ(server_.requestCount(), 0);
    // The user asks for a refresh and is answered with the same text; a fetch it began would be
    // counted once it ended.
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 3)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    EXPECT_EQ(server_.requestCount(), 0);
    EndChildWithSigterm();
    const QStringList boxes = BoxesStartingWith(kOpenFailed);
    ASSERT_EQ(boxes.size(), 3) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(kSetAsideQuestion)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("vexo.db3"))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(kRefreshHeld)) << boxes[1].toStdString();
    EXPECT_EQ(boxes[2], boxes[1]);
    EXPECT_EQ(server_.requestCount(), 0);
    ExpectDamagedFileUntouched();
    ExpectChannelKept();
}

TEST_P(DamagedDatabaseEndToEndTest, SigtermWhileTheQuestionIsOpenEndsInOrder)
{
    StartProgram(QStringLiteral("none"));
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 1));
    EndChildWithSigterm();
    EXPECT_EQ(BoxesStartingWith(kOpenFailed).size(), 1) << Boxes().join(u'\n').toStdString();
    ExpectDamagedFileUntouched();
    ExpectChannelKept();
}

INSTANTIATE_TEST_SUITE_P(Locales, DamagedDatabaseEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

using DamagedChannelTableEndToEndTest = DrivenAtItsBoxes;

TEST_F(DamagedChannelTableEndToEndTest, DamagedTablesAreMadeAnewTheUserIsToldOnceAndTheNextRefreshStores)
{
    const QStringList titles{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    constexpr int kPosts = 30;
    WriteList(titles, kPosts);
    FirstRunStores(titles, kPosts);
    // The tables of the first two channels are damaged while the program is not running.
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1")));
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c2")));
    ASSERT_TRUE(apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).isEmpty());

    // The next start mends both and says so at once in one box naming both; what the recovery
    // brings back is told in a box of its own when it ends.
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitForBoxes(kCopiesRecovered, 1)) << Boxes().join(u'\n').toStdString();
    // Every fetch the start began has ended, so the user's refresh fetches every channel.
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles[0], kPosts) &&
               apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")) == Titles(titles[1], kPosts);
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QStringList told = BoxesStartingWith(kTablesMended);
    ASSERT_EQ(told.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("채널:Alpha(damaged_channel_c1_"))) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("채널:Beta(damaged_channel_c2_"))) << told[0].toStdString();
    EXPECT_FALSE(told[0].contains(titles[2])) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains(QStringLiteral("0개를옮겼고%1개는읽지못했습니다").arg(kPosts)))
        << told[0].toStdString();
    const QStringList recovered = BoxesStartingWith(kCopiesRecovered);
    ASSERT_EQ(recovered.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(recovered[0].contains(QStringLiteral("채널:Alpha(damaged_channel_c1_")))
        << recovered[0].toStdString();
    EXPECT_TRUE(recovered[0].contains(QStringLiteral("채널:Beta(damaged_channel_c2_")))
        << recovered[0].toStdString();
    // No other trouble was told, and the sound channel kept its posts.
    EXPECT_EQ(Boxes().size(), told.size() + recovered.size()) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c3")), Titles(titles[2], kPosts));
}

TEST_F(DamagedChannelTableEndToEndTest, TheNewPostsOfTheFetchThatMeetsTheDamageAreStoredInThatStart)
{
    // Each channel's table is damaged its own way while the program is not running, and each feed
    // has a new post. Whichever request of the start meets the damage first, the new post of every
    // channel is stored once its table is mended, in that start, without a refresh of the user's.
    struct Case {
        const char* title;
        int child;  // -1: the root; -2: none; else that child of the root
        bool loop;  // the root's children point back at itself and at other leaves
    };
    const Case cases[] = {
        {"Rooted", -1, false},
        {"Looped", -1, true},
        {"Leafed", 1, false},
        {"Sound", -2, false},
    };
    QStringList titles;
    for (const Case& c : cases)
        titles << QString::fromLatin1(c.title);
    constexpr int kPosts = 30;
    WriteList(titles, kPosts);
    FirstRunStores(titles, kPosts);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const QString table = QStringLiteral("channel_c%1").arg(i + 1);
        if (cases[i].loop) {
            ASSERT_TRUE(vexo::test::LoopBtreeRoot(DatabasePath(), table)) << cases[i].title;
        } else if (cases[i].child >= -1) {
            ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), table, cases[i].child)) << cases[i].title;
        }
    }
    // Every feed was built again with one post more.
    for (const QString& title : std::as_const(titles))
        server_.setReply(
            (u'/' + title + QStringLiteral(".xml")).toUtf8(),
            vexo::test::HttpReply::Ok(Feed(title, kPosts + 1, QStringLiteral("Tue, 02 Jun 2020")),
                                      "application/rss+xml"));

    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
            if (!apptest::StoredTitles(DatabasePath(), QStringLiteral("c%1").arg(i + 1))
                     .contains(QStringLiteral("%1 %2").arg(titles[i]).arg(kPosts + 1)))
                return false;
        }
        return true;
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].title);
        const QStringList stored = apptest::StoredTitles(DatabasePath(), QStringLiteral("c%1").arg(i + 1));
        std::cout << cases[i].title << ": " << stored.size() << " posts, the new one "
                  << (stored.contains(QStringLiteral("%1 %2").arg(titles[i]).arg(kPosts + 1)) ? "stored"
                                                                                              : "missing")
                  << "\n";
        EXPECT_TRUE(stored.contains(QStringLiteral("%1 %2").arg(titles[i]).arg(kPosts + 1)));
    }
    // Nothing but the mend and the recovery was told: no post was refused.
    EXPECT_TRUE(BoxesStartingWith(kNotStored).isEmpty()) << Boxes().join(u'\n').toStdString();
}

TEST_F(DamagedChannelTableEndToEndTest, AKillRightAfterAMendStillBringsTheLostPostsBackAtTheNextStart)
{
    const QStringList titles{QStringLiteral("Alpha"), QStringLiteral("Beta")};
    constexpr int kPosts = 30;
    WriteList(titles, kPosts);
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles[0], kPosts) &&
               apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")) == Titles(titles[1], kPosts);
    })) << child_->readAllStandardError().toStdString();
    // The list on disk keeps the dates of what was fetched.
    EndChildWithSigterm();
    // A leaf of the first channel's table is damaged: its posts are gone for good from the file,
    // and only the feed, which still carries them, can bring them back.
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1"), 0));
    // The feed cannot be reached while the program mends, so nothing is fetched before the kill.
    const QByteArray alpha = QByteArrayLiteral("/Alpha.xml");
    server_.setReply(alpha, vexo::test::HttpReply::Status(503));

    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    // Killed at once: the list on disk still holds the dates the mended channel forgot.
    child_->kill();
    ASSERT_TRUE(child_->waitForFinished(30000));
    const int kept = static_cast<int>(apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).size());
    std::cout << "kept through the mend: " << kept << " of " << kPosts << "\n";
    ASSERT_LT(kept, kPosts);
    EXPECT_EQ(RefetchRecord(DatabasePath()), QStringList{QStringLiteral("channel_c1")});

    // The next start fetches the channel whole again: the posts the mend could not keep come back.
    server_.setReply(alpha, vexo::test::HttpReply::Ok(Feed(titles[0], kPosts), "application/rss+xml"));
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles[0], kPosts);
    })) << apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).size();
    // The damaged copy's pages leave the file only once the refetch has brought back what the
    // recovery could not and the copy is settled, and the compaction that owes goes a step at a
    // time between the requests: the file is sound once it is done.
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return vexo::test::IntegrityCheckOf(DatabasePath()) == QStringLiteral("ok");
    })) << vexo::test::IntegrityCheckOf(DatabasePath()).toStdString();
    EndChildWithSigterm();
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")), Titles(titles[1], kPosts));
    // Told once, at the mend; the start after it tells nothing again.
    EXPECT_TRUE(BoxesStartingWith(kTablesMended).isEmpty()) << Boxes().join(u'\n').toStdString();
    // The list saved at the end holds what was fetched whole again: nothing is left to fetch whole.
    std::cout << "channels to fetch whole again after the refetch: " << RefetchRecord(DatabasePath()).size()
              << "\n";
    EXPECT_TRUE(RefetchRecord(DatabasePath()).isEmpty())
        << RefetchRecord(DatabasePath()).join(u' ').toStdString();
    // The kill may have cut the compaction after the mend short: the start after it did it.
    EXPECT_EQ(vexo::test::IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
}

// Two channels, Alpha and Beta, whose posts a first run stored.
class TwoStoredChannelsEndToEndTest : public DrivenAtItsBoxes {
protected:
    static constexpr int kPosts = 30;

    void SetUp() override
    {
        DrivenAtItsBoxes::SetUp();
        WriteList(titles_, kPosts);
        FirstRunStores(titles_, kPosts);
    }

    const QStringList titles_{QStringLiteral("Alpha"), QStringLiteral("Beta")};
};

TEST_F(TwoStoredChannelsEndToEndTest, ADeletedChannelTakesItsRecordToBeFetchedWholeWithIt)
{
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1"), 0));
    server_.setReply(QByteArrayLiteral("/Alpha.xml"), vexo::test::HttpReply::Status(503));
    const QByteArray list = apptest::ReadText(ListPath()).toUtf8();

    // The start mends the channel's table and records it to be fetched whole again; the user
    // deletes the channel before its feed could be fetched.
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    ASSERT_EQ(RefetchRecord(DatabasePath()), QStringList{QStringLiteral("channel_c1")});
    // The mend's copy of the damaged table, and its record.
    const QStringList copies = SetAsideCopies(DatabasePath());
    ASSERT_EQ(copies.size(), 2) << copies.join(u' ').toStdString();
    EXPECT_TRUE(copies[0].startsWith(QStringLiteral("damaged_channel_c1_"))) << copies[0].toStdString();
    ASSERT_TRUE(apptest::BoxDriver::RequestDelete(ReportPath(), QStringLiteral("c1")));
    // The record and the used copy go with the channel.
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return RefetchRecord(DatabasePath()).isEmpty() && SetAsideCopies(DatabasePath()).isEmpty();
    })) << Boxes().join(u'\n').toStdString()
        << SetAsideCopies(DatabasePath()).join(u' ').toStdString();
    // No save of the list came before: the deletion took the record with it.
    EXPECT_EQ(apptest::ReadText(ListPath()).toUtf8(), list);
    EndChildWithSigterm();
    EXPECT_FALSE(apptest::ReadText(ListPath()).contains(QStringLiteral("guid=\"c1\"")));
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")), Titles(titles_[1], kPosts));
}

TEST_F(TwoStoredChannelsEndToEndTest, ADamagedFreeListIsMendedByTheProgramWithEveryPostKept)
{
    // The file's list of free pages is damaged while the program is not running; every table is
    // whole. The feeds are built again with as many new posts.
    ASSERT_TRUE(vexo::test::FreeSomePages(DatabasePath()));
    ASSERT_TRUE(vexo::test::DamageFreeList(DatabasePath()));
    std::cout << "after the damage: "
              << vexo::test::IntegrityCheckOf(DatabasePath()).section(u'\n', 0, 1).toStdString() << "\n";
    const QString later = QStringLiteral("Tue, 02 Jun 2020");
    const auto serve = [&](const QString& title, int posts, const QString& day) {
        server_.setReply((u'/' + title + QStringLiteral(".xml")).toUtf8(),
                         vexo::test::HttpReply::Ok(Feed(title, posts, day), "application/rss+xml"));
    };
    serve(titles_[0], 2 * kPosts, later);
    // Only the first channel's posts meet the damage: its table is the one found whole.
    server_.setReply(QByteArrayLiteral("/Beta.xml"), vexo::test::HttpReply::Status(503));

    // The start's refresh meets the damage: the program rebuilds the file and says so.
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kFileRebuilt, 1)) << Boxes().join(u'\n').toStdString();
    // The user's refresh stores every new post of both channels.
    serve(titles_[1], 2 * kPosts, later);
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) ==
                   Titles(titles_[0], 2 * kPosts) &&
               apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")) == Titles(titles_[1], 2 * kPosts);
    })) << Boxes().join(u'\n').toStdString();
    std::cout << "posts stored after the free list's damage: "
              << apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).size() - kPosts << " + "
              << apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")).size() - kPosts << "\n";

    // Later in the run the first channel's table, which the rebuild found whole, meets a bad
    // sector: the next refresh's new posts find it unreadable, and the program mends it.
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(vexo::test::DamageBtreeInUse(DatabasePath(), QStringLiteral("channel_c1")));
    serve(titles_[0], 3 * kPosts, QStringLiteral("Wed, 03 Jun 2020"));
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 2));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    // The channel forgot its dates: the user's next refresh stores every post of its feed.
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 3));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles_[0], 3 * kPosts);
    })) << Boxes().join(u'\n').toStdString();
    // The mend owed the file a compaction, which the program makes once its work allows: the
    // file's record of it goes when it is made.
    const QString owed = QStringLiteral("select count(*) from Table_Compact");
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return RowsOf(DatabasePath(), owed) == QStringList{QStringLiteral("0")};
    })) << RowsOf(DatabasePath(), owed).join(u'\n').toStdString();
    EndChildWithSigterm();
    // Told once of the rebuild, once of the mend, and of no channel's trouble.
    EXPECT_EQ(BoxesStartingWith(kFileRebuilt).size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(BoxesStartingWith(kTablesMended).size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(BoxesStartingWith(kNotStored).isEmpty()) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(vexo::test::IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
}

TEST_F(TwoStoredChannelsEndToEndTest, ACompactionAKillCutShortIsDoneAtTheNextStart)
{
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1")));
    // The program's store mends the table and is killed before it compacts the file: the damaged
    // b-tree's pages are out of the schema and in no list.
    const vexo::test::ChildOutcome killed = vexo::test::RunChild(
        QStringLiteral("vexo_store_killed_after_mend"), {DataFolder() + u'/', QStringLiteral("c1")}, 60000);
    ASSERT_TRUE(killed.finished && killed.crashed) << killed.exitCode << killed.standardError.toStdString();
    const QString afterKill = vexo::test::IntegrityCheckOf(DatabasePath());
    std::cout << "after the kill: " << afterKill.section(u'\n', 0, 1).toStdString() << "\n";
    ASSERT_TRUE(afterKill.contains(QStringLiteral("never used"))) << afterKill.toStdString();
    EXPECT_EQ(RowsOf(DatabasePath(), QStringLiteral("select count(*) from Table_Compact")),
              QStringList{QStringLiteral("1")});

    // The next start compacts the file.
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return RowsOf(DatabasePath(), QStringLiteral("select count(*) from Table_Compact")) ==
               QStringList{QStringLiteral("0")};
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QString atEnd = vexo::test::IntegrityCheckOf(DatabasePath());
    std::cout << "integrity check after the next start: " << atEnd.toStdString() << "\n";
    EXPECT_EQ(atEnd, QStringLiteral("ok"));
    // Every post the mend kept stays, and the sound channel's too.
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")), Titles(titles_[0], kPosts));
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")), Titles(titles_[1], kPosts));
}

// The read and scrap marks of a channel's posts, by title; empty when the table cannot be read.
std::map<QString, std::pair<int, int>> StoredMarks(const QString& path, const QString& channelGuid)
{
    std::map<QString, std::pair<int, int>> marks;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "SELECT subject, read, scrap FROM \"channel_" + channelGuid.toUtf8() + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                marks[QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)))] = {
                    sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return marks;
}

// Runs statements on the post database while the program is not running.
void ChangeDatabase(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error != nullptr ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(code, SQLITE_OK) << message.toStdString();
}

// The set-aside copies of the channel's table the file holds.
QStringList SetAsideCopies(const QString& path, const QString& channelGuid)
{
    return RowsOf(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE "
                                       "'damaged_channel_%1_%' ORDER BY name")
                            .arg(channelGuid));
}

const QString kToolMissing = QStringLiteral("복구도구(sqlite3)가없어손상된사본은그대로두었습니다.");

// On a Korean desktop and on one whose locale the program has no language table for.
class KeptCopyEndToEndTest : public DrivenAtItsBoxes, public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }
};

TEST_P(KeptCopyEndToEndTest, AKeptCopyIsRecoveredAtALaterStartAndASecondMendKeepsEveryPostAndMark)
{
    const QStringList titles{QStringLiteral("Alpha")};
    constexpr int kPosts = 60;
    WriteList(titles, kPosts);
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles[0], kPosts);
    })) << child_->readAllStandardError().toStdString();
    EndChildWithSigterm();
    // The user read every third post and scrapped every fifth ("Alpha <n>"). A schema text of the
    // file would have a recovery attach a file in the test's folder.
    const QString attached = QDir(home().root()).filePath(QStringLiteral("attached.db"));
    ChangeDatabase(
        DatabasePath(),
        QStringLiteral(
            "update channel_c1 set read = cast(substr(subject, 7) as int) % 3 = 0, "
            "scrap = cast(substr(subject, 7) as int) % 5 = 0; "
            "pragma writable_schema=ON; insert into sqlite_master values('view', 'other', "
            "'other', 0, 'CREATE VIEW other AS SELECT 1; ATTACH ''%1'' AS p; CREATE TABLE p.t(x)');")
            .arg(attached));
    const std::map<QString, std::pair<int, int>> marked = StoredMarks(DatabasePath(), QStringLiteral("c1"));
    ASSERT_EQ(marked.size(), static_cast<size_t>(kPosts));

    // Damaged while no sqlite3 shell is at hand: the mend keeps the damaged copy for later and
    // says so, and the refetch brings the posts back without their marks.
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1")));
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"), QStringLiteral("no-recovery-tool"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(titles[0], kPosts);
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QStringList mended = BoxesStartingWith(kTablesMended);
    ASSERT_EQ(mended.size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(mended[0].contains(kToolMissing)) << mended[0].toStdString();
    EXPECT_EQ(apptest::StoredUnreadCount(DatabasePath(), QStringLiteral("c1")), kPosts);
    const QStringList kept = SetAsideCopies(DatabasePath(), QStringLiteral("c1"));
    ASSERT_EQ(kept.size(), 1);

    // The next start has the shell: the kept copy's posts get their marks back, the user is told,
    // and the file the schema text names is not made.
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kCopiesRecovered, 1)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return StoredMarks(DatabasePath(), QStringLiteral("c1")) == marked;
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QString told = BoxesStartingWith(kCopiesRecovered).value(0);
    EXPECT_TRUE(told.contains(QStringLiteral("채널:Alpha(") + kept[0] + u')')) << told.toStdString();
    std::cout << "told: " << told.toStdString() << "\n";
    EXPECT_FALSE(QFileInfo::exists(attached));
    EXPECT_EQ(SetAsideCopies(DatabasePath(), QStringLiteral("c1")), kept);

    // Damaged again, the shell at hand: the second mend recovers every post with its marks, and
    // only now does the used first copy go.
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1")));
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kTablesMended, 1)) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QString second = BoxesStartingWith(kTablesMended).value(0);
    EXPECT_TRUE(second.contains(QStringLiteral("%1개를옮겼고0개는읽지못했습니다").arg(kPosts)))
        << second.toStdString();
    EXPECT_EQ(StoredMarks(DatabasePath(), QStringLiteral("c1")), marked);
    const QStringList copies = SetAsideCopies(DatabasePath(), QStringLiteral("c1"));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_NE(copies[0], kept[0]);
    EXPECT_FALSE(QFileInfo::exists(attached));
}

INSTANTIATE_TEST_SUITE_P(Locales, KeptCopyEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

using RecoveredMarksEndToEndTest = DrivenAtItsBoxes;

TEST_F(RecoveredMarksEndToEndTest, EveryPostOfTheSoundLeavesComesBackWithItsMarksAndNoFolderIsLeft)
{
    // Channels of 600 posts, each damaged its own way while the program is not running (one with
    // its guid index too). One recovery takes them all; what a damaged page hides costs that
    // page's posts alone, and every other post gets back its marks. What a recovery killed in an
    // earlier run left in the temporary folder goes at the start, and this run's recovery leaves
    // nothing there.
    struct Case {
        const char* title;
        // Damages the channel's table ("channel_c<n>") of the closed file; false when it cannot.
        bool (*damage)(const QString& path, const QString& table);
        bool lastPostLost;  // the post stored last cannot come back from the file
    };
    const Case cases[] = {
        {"Root",
         [](const QString& path, const QString& table) { return vexo::test::DamageBtree(path, table); },
         false},
        // The post stored last holds a text of 200 KB (an overflow chain) and its row claims
        // 2,147,483,392 bytes, its first overflow page looping on itself.
        {"Huge",
         [](const QString& path, const QString& table) {
             return vexo::test::HugeCellAtTableEnd(path, table, QStringLiteral("desc"), 2147483392) &&
                    vexo::test::DamageBtree(path, table);
         },
         true},
        // The root of the channel's guid index is damaged too: nothing but the tool's rows says
        // which posts the table held.
        {"RootAndIndex",
         [](const QString& path, const QString& table) {
             return vexo::test::DamageBtree(path, QStringLiteral("sqlite_autoindex_%1_1").arg(table)) &&
                    vexo::test::DamageBtree(path, table);
         },
         false},
    };
    constexpr int kPosts = 600;
    QStringList titles;
    for (const Case& c : cases)
        titles << QString::fromLatin1(c.title);
    WriteList(titles, kPosts);
    FirstRunStores(titles, kPosts);
    // The user read every third post and scrapped every fifth.
    std::vector<std::map<QString, std::pair<int, int>>> marked;
    std::vector<QString> lastStored;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const QString guid = QStringLiteral("c%1").arg(i + 1);
        const QString table = QStringLiteral("channel_") + guid;
        ChangeDatabase(
            DatabasePath(),
            QStringLiteral("update %1 set read = rowid % 3 = 0, scrap = rowid % 5 = 0;").arg(table));
        marked.push_back(StoredMarks(DatabasePath(), guid));
        ASSERT_EQ(marked.back().size(), static_cast<size_t>(kPosts));
        lastStored.push_back(
            RowsOf(DatabasePath(),
                   QStringLiteral("select subject from %1 order by rowid desc limit 1").arg(table))
                .value(0));
        ASSERT_TRUE(cases[i].damage(DatabasePath(), table)) << cases[i].title;
    }
    // A recovery killed after its last commit left its folder; its process id is now a live
    // process's (this test's).
    const QString temp = QDir(home().root()).filePath(QStringLiteral("tmp/vexo-%1/").arg(::getuid()));
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_TRUE(QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString left =
        temp + QStringLiteral("vexo-recovery-%1-killed").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(QDir().mkpath(left));
    {
        QFile copy(left + QStringLiteral("/copy.db3"));
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(QByteArray(1 << 20, 'x'));
        vexo::test::KernelLockHolder killed;
        ASSERT_TRUE(killed.Hold(left + QStringLiteral(".lock")));
    }

    // The feeds cannot be reached until the recovery has told its end.
    for (const QString& title : std::as_const(titles))
        server_.setReply((u'/' + title + QStringLiteral(".xml")).toUtf8(),
                         vexo::test::HttpReply::Status(503));

    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kCopiesRecovered, 1)) << Boxes().join(u'\n').toStdString();
    // The mended channels are fetched whole again: a post the file lost comes back unmarked.
    for (const QString& title : std::as_const(titles))
        server_.setReply((u'/' + title + QStringLiteral(".xml")).toUtf8(),
                         vexo::test::HttpReply::Ok(Feed(title, kPosts), "application/rss+xml"));
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        for (qsizetype i = 0; i < titles.size(); ++i) {
            if (apptest::StoredTitles(DatabasePath(), QStringLiteral("c%1").arg(i + 1)) !=
                Titles(titles[i], kPosts))
                return false;
        }
        return true;
    })) << Boxes().join(u'\n').toStdString();
    EndChildWithSigterm();
    const QString told = BoxesStartingWith(kCopiesRecovered).value(0);
    std::cout << "told: " << told.toStdString() << "\n";
    for (qsizetype i = 0; i < titles.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.title);
        std::map<QString, std::pair<int, int>> now =
            StoredMarks(DatabasePath(), QStringLiteral("c%1").arg(i + 1));
        std::map<QString, std::pair<int, int>> expected = marked[static_cast<size_t>(i)];
        if (c.lastPostLost) {
            EXPECT_EQ(now[lastStored[static_cast<size_t>(i)]], std::make_pair(0, 0));
            now.erase(lastStored[static_cast<size_t>(i)]);
            expected.erase(lastStored[static_cast<size_t>(i)]);
        }
        int back = 0;
        for (const auto& [title, marks] : expected)
            back += now.count(title) != 0 && now[title] == marks ? 1 : 0;
        std::cout << c.title << ": " << back << " of " << kPosts << " posts back with their marks\n";
        EXPECT_EQ(now, expected);
    }
    EXPECT_TRUE(
        QDir(temp).entryList({QStringLiteral("vexo-recovery-*")}, QDir::AllEntries | QDir::Hidden).isEmpty())
        << QDir(temp).entryList().join(u' ').toStdString();
}

TEST_F(RecoveredMarksEndToEndTest, APostTheToolCouldNotGiveIsStoredByALaterFetchAndTheCopySettles)
{
    // The post stored last claims 2,147,483,392 bytes, its first overflow page looping on itself,
    // and the table's root is damaged: the tool gives every post but that one, which stays in the
    // copy. The first fetch after the mend does not carry it; a later one does, and the user's
    // refresh stores it (it was lost, not deleted): the copy holds nothing more the channel lacks
    // and settles, and the file is sound once compacted.
    const QString title = QStringLiteral("Huge");
    constexpr int kPosts = 600;
    WriteList({title}, kPosts);
    FirstRunStores({title}, kPosts);
    const QString table = QStringLiteral("channel_c1");
    const QString lost =
        RowsOf(DatabasePath(),
               QStringLiteral("select subject from %1 order by rowid desc limit 1").arg(table))
            .value(0);
    ASSERT_TRUE(lost.startsWith(title + u' ')) << lost.toStdString();
    ASSERT_TRUE(vexo::test::HugeCellAtTableEnd(DatabasePath(), table, QStringLiteral("desc"), 2147483392));
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), table));
    // The feed without the lost post: its other posts, as dated as ever.
    QByteArray without = Feed(title, kPosts);
    const QByteArray item = QStringLiteral("<item><title>%1</title>").arg(lost).toUtf8();
    const qsizetype start = without.indexOf(item);
    ASSERT_GE(start, 0);
    without.remove(start, without.indexOf("</item>", start) + 7 - start);
    QStringList others = Titles(title, kPosts);
    others.removeOne(lost);

    // Nothing is fetched until the recovery has told its end.
    const QByteArray path = (u'/' + title + QStringLiteral(".xml")).toUtf8();
    server_.setReply(path, vexo::test::HttpReply::Status(503));
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitForBoxes(kCopiesRecovered, 1)) << Boxes().join(u'\n').toStdString();
    // The user refreshes until the feed is fetched, as `feed` serves it, and `done` holds: a
    // refresh asked while the channel's last fetch is still taken in finds it busy and passes.
    int refreshes = 0;  // the refreshes asked for
    const auto refreshUntil = [&](const QByteArray& feed, const std::function<bool()>& done) {
        server_.setReply(path, vexo::test::HttpReply::Ok(feed, "application/rss+xml"));
        const auto fetches = [&] {
            int count = 0;
            for (const vexo::test::RecordedRequest& request : server_.requests())
                count += request.path() == path ? 1 : 0;
            return count;
        };
        const int before = fetches();
        QElapsedTimer asked;
        return WaitWhileChildRuns([&] {
            if (fetches() == before && (!asked.isValid() || asked.hasExpired(1000))) {
                asked.start();
                apptest::BoxDriver::RequestRefresh(ReportPath(), ++refreshes);
            }
            return fetches() > before && done();
        });
    };
    ASSERT_TRUE(refreshUntil(without, [&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == others;
    })) << apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).size();
    // The copy still holds the post the channel lacks.
    EXPECT_EQ(RowsOf(DatabasePath(), QStringLiteral("select recovered from Table_SetAside")),
              QStringList{"0"});

    // A later fetch carries it again.
    ASSERT_TRUE(refreshUntil(
        Feed(title, kPosts),
        [&] {
            return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == Titles(title, kPosts) &&
                   RowsOf(DatabasePath(), QStringLiteral("select recovered from Table_SetAside")) ==
                       QStringList{"1"};
        }))
        << apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")).size() << " stored, the copy "
        << RowsOf(DatabasePath(), QStringLiteral("select recovered from Table_SetAside"))
               .join(u' ')
               .toStdString();
    std::cout << "the post the tool could not give, after a later fetch: "
              << RowsOf(DatabasePath(),
                        QStringLiteral("select count(*) from %1 where subject = '%2'").arg(table, lost))
                     .value(0)
                     .toStdString()
              << " stored; the copy recorded as used\n";
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return vexo::test::IntegrityCheckOf(DatabasePath()) == QStringLiteral("ok");
    })) << vexo::test::IntegrityCheckOf(DatabasePath()).toStdString();
    EndChildWithSigterm();
    EXPECT_EQ(vexo::test::IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
}

TEST_F(TwoStoredChannelsEndToEndTest, AChannelDeletedWhileItsRecoveredPostsAreMergedIsNotToldOf)
{
    // A channel of 100,030 posts whose table's root is damaged: the recovery brings them all back,
    // a slice at a time. The user deletes the channel once the merge has begun: every post goes
    // into the channel's snapshot, the copy goes with the channel, and no box tells of posts
    // brought back into a channel that is gone.
    constexpr int kMore = 100000;
    ChangeDatabase(
        DatabasePath(),
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                       "INSERT INTO channel_c1(guid, subject, read, scrap, desc) SELECT printf('%032x', "
                       "i+5000000), 'Post '||i, i%3=0, i%5=0, printf('%.*c', 300, 'x') FROM n;")
            .arg(kMore));
    ASSERT_TRUE(vexo::test::DamageBtree(DatabasePath(), QStringLiteral("channel_c1")));
    server_.setReply(QByteArrayLiteral("/Alpha.xml"), vexo::test::HttpReply::Status(503));
    const auto merging = [&] {
        return RowsOf(DatabasePath(),
                      QStringLiteral("select count(*) from sqlite_master where name like 'merging%'")) ==
               QStringList{QStringLiteral("1")};
    };
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns(merging, 300000)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(apptest::BoxDriver::RequestDelete(ReportPath(), QStringLiteral("c1")));
    ASSERT_TRUE(WaitWhileChildRuns(
        [&] {
            return RowsOf(DatabasePath(),
                          QStringLiteral("select count(*) from sqlite_master where name='channel_c1'")) ==
                   QStringList{QStringLiteral("0")};
        },
        300000));
    std::cout << "deleted with the merge " << (merging() ? "under way" : "over") << "\n";
    // The recovery has ended once its copy and holding table are gone; a box it had to show
    // would come before the driver's answer.
    ASSERT_TRUE(
        WaitWhileChildRuns([&] { return !merging() && SetAsideCopies(DatabasePath()).isEmpty(); }, 300000))
        << SetAsideCopies(DatabasePath()).join(u' ').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    EndChildWithSigterm();
    const QStringList snapshots = RowsOf(
        DatabasePath(), QStringLiteral("select name from sqlite_master where name like 'gchannel_c1_%'"));
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(RowsOf(DatabasePath(), QStringLiteral("select count(*) from %1").arg(snapshots[0])),
              QStringList{QString::number(kMore + kPosts)});
    EXPECT_TRUE(BoxesStartingWith(kCopiesRecovered).isEmpty()) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(BoxesStartingWith(kTablesMended).size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(apptest::StoredTitles(DatabasePath(), QStringLiteral("c2")), Titles(titles_[1], kPosts));
}

using StartQuestionEndToEndTest = DrivenAtItsBoxes;

TEST_F(StartQuestionEndToEndTest, SigtermWhileTheUnreadableListQuestionIsOpenLeavesItToBeAskedAgain)
{
    // The list cannot be read; a backup of it can, so the program asks whether to take it.
    WriteList({QStringLiteral("Kept")}, 1);
    const QByteArray backup = apptest::ReadText(ListPath()).toUtf8();
    const QString backupPath = SubscriptionBackupPath(DataFolder() + u'/', 1690000000);
    {
        QFile file(backupPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(backup);
    }
    const QByteArray unreadable("\x01\x02 not a list at all");
    {
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(unreadable);
    }
    StartProgram(QStringLiteral("none"));
    ASSERT_TRUE(WaitWhileChildRuns([&] { return !Boxes().isEmpty(); }))
        << child_->readAllStandardError().toStdString();
    QElapsedTimer ending;
    ending.start();
    EndChildWithSigterm();
    std::cout << "ended " << ending.elapsed() << " ms after SIGTERM with the question open\n";
    // The question was the only box, and nothing was fetched.
    EXPECT_EQ(Boxes().size(), 1) << Boxes().join(u'\n').toStdString();
    EXPECT_EQ(server_.requestCount(), 0);
    // The question went unanswered: the list is where it was, as it was, nothing is set aside and
    // the backup stays as it was and is the only one.
    {
        QFile kept(ListPath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), unreadable);
    }
    EXPECT_TRUE(
        QDir(DataFolder()).entryList({QStringLiteral("vexo.unreadable.*.opml")}, QDir::Files).isEmpty());
    EXPECT_EQ(ListSubscriptionBackups(DataFolder() + u'/'), QStringList{backupPath});
    EXPECT_EQ(apptest::ReadText(backupPath).toUtf8(), backup);

    // The next start asks again; the user takes the backup, and the unreadable list is kept aside.
    const QStringList asked = Boxes();
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns([&] { return !Boxes().isEmpty(); }))
        << child_->readAllStandardError().toStdString();
    // The same question (the name the list is kept under differs by its time).
    EXPECT_EQ(Boxes().value(0).left(20), asked.value(0).left(20));
    EXPECT_TRUE(asked.value(0).startsWith(QStringLiteral("구독목록파일을읽을수없어")))
        << asked.value(0).toStdString();
    ASSERT_TRUE(WaitWhileChildRuns([&] { return server_.requestCount() > 0; }))
        << child_->readAllStandardError().toStdString();
    EndChildWithSigterm();
    ExpectChannelKept();
    const QStringList aside =
        QDir(DataFolder()).entryList({QStringLiteral("vexo.unreadable.*.opml")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(DataFolder() + u'/' + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), unreadable);
}

TEST_F(StartQuestionEndToEndTest, ACopyThatCannotOpenTheStoreLeavesTheSubscriptionListAlone)
{
    WriteList({QStringLiteral("Kept")}, 3);
    // A first run stores the channel's posts.
    StartProgram(QStringLiteral("yes"));
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) ==
               Titles(QStringLiteral("Kept"), 3);
    })) << child_->readAllStandardError().toStdString();
    EndChildWithSigterm();
    // Any backup the next run made would show.
    for (const QString& backup : ListSubscriptionBackups(DataFolder() + u'/'))
        ASSERT_TRUE(QFile::remove(backup));
    const QByteArray list = apptest::ReadText(ListPath()).toUtf8();
    const int requests = server_.requestCount();

    // Another copy of the program (with settings of its own) holds the store of the data folder.
    DatabaseLock otherCopy;
    ASSERT_TRUE(otherCopy.Acquire(DatabasePath()));
    QFile::remove(ReportPath());
    StartProgram(QStringLiteral("yes"));
    // This copy says the store is another copy's, and fetches nothing.
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        for (const QString& box : Boxes()) {
            if (box.startsWith(QStringLiteral("게시물DB를다른VEXO가사용하고있어")))
                return true;
        }
        return false;
    })) << Boxes().join(u'\n').toStdString()
        << child_->readAllStandardError().toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    EndChildWithSigterm();
    EXPECT_EQ(server_.requestCount(), requests);
    // The list is the other copy's: not written over, not backed up.
    EXPECT_EQ(apptest::ReadText(ListPath()).toUtf8(), list);
    EXPECT_TRUE(ListSubscriptionBackups(DataFolder() + u'/').isEmpty());
    EXPECT_EQ(QDir(DataFolder()).entryList({QStringLiteral("*.opml*")}, QDir::Files),
              QStringList{QStringLiteral("vexo.opml")});
}

}  // namespace
