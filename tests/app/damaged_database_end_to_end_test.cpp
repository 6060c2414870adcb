// A damaged post database at start, end to end in a real program process. The program asks
// whether to set the file aside. On yes it goes on with a new database that stores the posts of
// the subscription list, the damaged file kept whole. On no it fetches nothing while posts have
// nowhere to go, and says so when the user asks for a refresh. With the question still open,
// SIGTERM ends it in order.
//
// The program runs in a child process of this test executable (RunVexoProgram) with a driver
// beside it that plays the user at the message boxes (BoxDriver).
#include "app/app_main.h"
#include "box_driver.h"
#include "korean_child_test.h"
#include "stored_posts.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QDir>
#include <QFile>

namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Kept News</title><link>http://127.0.0.1/</link>
<description>a feed</description>
<item><title>Post after the new database</title><link>http://127.0.0.1/n</link><guid>n1</guid>
<description>new</description></item>
</channel></rss>)";

// args: the report file (see BoxDriver) and the answer to the damaged database's question:
// "yes", "no" or "none" (the question stays open).
VEXO_TEST_CHILD(vexo_damaged_database_driven)
{
    const QString answer = args.value(1);
    apptest::BoxDriver driver(args.value(0),
                              answer == QLatin1String("yes")  ? apptest::BoxDriver::Question::First
                              : answer == QLatin1String("no") ? apptest::BoxDriver::Question::Second
                                                              : apptest::BoxDriver::Question::Open);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// On a Korean desktop and on one whose locale the program has no language table for (it shows a
// notice about that first, which the driver answers like any other box).
class DamagedDatabaseEndToEndTest : public vexo::test::KoreanChildTest,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QByteArray(kFeed), "application/rss+xml"));
        ASSERT_TRUE(server_.isListening());
        ASSERT_TRUE(QDir().mkpath(DataFolder() + QStringLiteral("/postdata")));
        QFile list(ListPath());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QStringLiteral(
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><opml><head dateModified=\"12/14/2026 "
                       "07:00:00\"/><body><outline title=\"G\" guid=\"g\"><outline type=\"rss\" "
                       "channeltype=\"0\" title=\"Kept\" xmlUrl=\"%1\" guid=\"c1\"/></outline></body></opml>")
                       .arg(server_.url(QStringLiteral("/feed.xml")))
                       .toUtf8());
        list.close();
        QFile garbage(DatabasePath());
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(damaged_);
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

    void StartProgram(const QString& answer)
    {
        child_ =
            vexo::test::StartChild(QStringLiteral("vexo_damaged_database_driven"), {ReportPath(), answer});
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
    // The subscription list still holds its channel.
    void ExpectChannelKept()
    {
        EXPECT_TRUE(apptest::ReadText(ListPath()).contains(QStringLiteral("guid=\"c1\"")));
    }

    const QByteArray damaged_ = QByteArray(8192, 'x');
    vexo::test::HttpTestServer server_;
    int fetchQuestion_ = 0;  // the number of the last question about fetches on their way
};

// The texts the boxes begin with (as drawn, without spaces).
const QString kOpenFailed = QStringLiteral("게시물DB를열수없습니다.");
const QString kRefreshHeld = QStringLiteral("게시물을저장할수없는동안에는채널을갱신하지않습니다");
const QString kSetAsideQuestion = QStringLiteral("이파일을다른이름으로옮겨두고새게시물DB를만드시겠습니까?");

TEST_P(DamagedDatabaseEndToEndTest, DamagedDatabaseIsSetAsideOnRequestAndANewOneStoresThePosts)
{
    StartProgram(QStringLiteral("yes"));
    // The new database stores the channel's posts.
    const QStringList expected{QStringLiteral("Post after the new database")};
    ASSERT_TRUE(WaitWhileChildRuns([&] {
        return apptest::StoredTitles(DatabasePath(), QStringLiteral("c1")) == expected;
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
    StartProgram(QStringLiteral("no"));
    // The question, then the failure (saying the channels are not refreshed). A start-up refresh
    // that began while the question was open may still be on its way: it is counted once it ended.
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 2)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    const int fetchedBefore = server_.requestCount();
    // The user asks for a refresh and is answered with the same text; a fetch it began would be
    // counted once it ended.
    ASSERT_TRUE(apptest::BoxDriver::RequestRefresh(ReportPath(), 1));
    ASSERT_TRUE(WaitForBoxes(kOpenFailed, 3)) << Boxes().join(u'\n').toStdString();
    ASSERT_TRUE(WaitUntilNoFetchIsOnItsWay());
    const int fetchedAfter = server_.requestCount();
    EndChildWithSigterm();
    const QStringList boxes = BoxesStartingWith(kOpenFailed);
    ASSERT_EQ(boxes.size(), 3) << Boxes().join(u'\n').toStdString();
    EXPECT_TRUE(boxes[0].contains(kSetAsideQuestion)) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].contains(QStringLiteral("vexo.db3"))) << boxes[1].toStdString();
    EXPECT_TRUE(boxes[1].contains(kRefreshHeld)) << boxes[1].toStdString();
    EXPECT_EQ(boxes[2], boxes[1]);
    // The user's refresh fetched nothing (only a start-up refresh that began before the store gave
    // up may have fetched, and its posts were answered as not stored).
    EXPECT_EQ(fetchedAfter, fetchedBefore);
    EXPECT_LE(fetchedBefore, 1);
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

}  // namespace
