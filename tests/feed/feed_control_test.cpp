#include "feed/feed_control.h"

#include "feed_fakes.h"
#include "feed_test_support.h"
#include "support/http_test_server.h"
#include "support/thread_census.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <chrono>
#include <thread>

namespace {

using feedtest::Channel;
using feedtest::FakePostQueue;
using feedtest::Fixture;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

// Jobs of these tests fetch "/stall" (held open until the job is stopped), "/feed" (a feed with
// posts) or "/broken" (no XML).
class FeedQueueTest : public feedtest::FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        limits_.emplace(30000);  // a stalled fetch holds until it is stopped
        HttpReply stall = HttpReply::Ok("");
        stall.stall = true;
        stall.stallBeforeHeaders = true;
        server_.setReply("/stall", stall);
        server_.setReply("/feed", HttpReply::Ok(Fixture(QStringLiteral("rss20.xml"))));
        server_.setReply("/broken", HttpReply::Ok("no xml here"));
        pane_ = std::make_unique<feedtest::RecordingPane>();
        control_ = std::make_unique<CFeedControl>(FeedLinks{store_, nullptr, [] { return false; }});
        control_->SetNotifyWnd(pane_->handle());
    }
    void TearDown() override
    {
        control_.reset();  // stops whatever still runs
        EXPECT_TRUE(CFeedJob::WaitForThreads(15000));
        pane_.reset();
        limits_.reset();
        FeedTest::TearDown();
    }

    bool Add(int id, const char* path, int flags = 0)
    {
        return control_->AddFeed(Channel(id, server_.url(QString::fromLatin1(path))), flags);
    }
    // Every started job has told the pane it started (its send was served).
    bool Started(size_t count)
    {
        return WaitUntil([&] { return pane_->starts.size() >= count; });
    }

    HttpTestServer server_;
    std::shared_ptr<FakePostQueue> store_ = std::make_shared<FakePostQueue>();
    std::unique_ptr<feedtest::RecordingPane> pane_;
    std::unique_ptr<CFeedControl> control_;
    std::optional<feedtest::ScopedFetchLimits> limits_;
};

TEST_F(FeedQueueTest, StartsAtMostFiveCountedFetches)
{
    enum Op { AddFeed, AddNow, SetCount, RemoveWaiting, ClearWaiting };
    const struct {
        const char* step;
        Op op;
        int value;  // channel id or count
        bool result;
        int feeding;
        int waiting;
        int running;
    } steps[] = {
        {"the first channel starts at once, uncounted", AddFeed, 1, true, 1, 0, 0},
        {"the second waits and is started by the schedule", AddFeed, 2, true, 2, 0, 1},
        {"third", AddFeed, 3, true, 3, 0, 2},
        {"fourth", AddFeed, 4, true, 4, 0, 3},
        {"fifth", AddFeed, 5, true, 5, 0, 4},
        {"sixth: five counted", AddFeed, 6, true, 6, 0, 5},
        {"seventh waits", AddFeed, 7, true, 6, 1, 5},
        {"a waiting channel is refused", AddFeed, 7, false, 6, 1, 5},
        {"a channel being fetched is refused", AddFeed, 1, false, 6, 1, 5},
        {"eighth waits behind the seventh", AddFeed, 8, true, 6, 2, 5},
        {"a count of five starts nothing", SetCount, 5, true, 6, 2, 5},
        {"a count of four starts the seventh", SetCount, 4, true, 7, 1, 5},
        {"start-now starts at once with five running, uncounted", AddNow, 9, true, 8, 1, 5},
        {"a deleted channel leaves the waiting list", RemoveWaiting, 8, true, 8, 0, 5},
        {"removing a channel that does not wait changes nothing", RemoveWaiting, 1, true, 8, 0, 5},
        {"the waiting list is emptied", AddFeed, 10, true, 8, 1, 5},
        {"...by ClearWaiting", ClearWaiting, 0, true, 8, 0, 5},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        bool result = true;
        switch (s.op) {
            case AddFeed:
                result = Add(s.value, "/stall");
                break;
            case AddNow:
                result = Add(s.value, "/stall", FEED_START_NOW);
                break;
            case SetCount:
                control_->SetRunningCount(s.value);
                break;
            case RemoveWaiting:
                control_->RemoveWaiting(s.value);
                break;
            case ClearWaiting:
                control_->ClearWaiting();
                break;
        }
        EXPECT_EQ(result, s.result);
        EXPECT_EQ(control_->FeedingCount(), s.feeding);
        EXPECT_EQ(control_->WaitingCount(), s.waiting);
        EXPECT_EQ(control_->GetRunningCount(), s.running);
    }
    EXPECT_TRUE(control_->IsQueued(9));
    EXPECT_FALSE(control_->IsQueued(8));
    EXPECT_TRUE(control_->IsBusy());
    // Eight fetches run and each has told the pane.
    ASSERT_TRUE(Started(8));
    EXPECT_TRUE(WaitUntil([&] { return server_.openConnections() == 8; }));
}

TEST_F(FeedQueueTest, NothingStartsWhileTheGateIsShut)
{
    bool open = false;
    control_->SetStartGate([&] { return open; });
    // Neither the first channel nor a start-now one starts, nor a schedule or a count starts any.
    EXPECT_TRUE(Add(1, "/feed"));
    EXPECT_TRUE(Add(2, "/feed", FEED_START_NOW));
    for (int id = 3; id <= 7; ++id)
        EXPECT_TRUE(Add(id, "/feed"));
    control_->Schedule();
    control_->SetRunningCount(0);
    EXPECT_EQ(control_->FeedingCount(), 0);
    EXPECT_EQ(control_->WaitingCount(), 7);
    EXPECT_FALSE(Add(1, "/feed"));  // each channel waits once
    EXPECT_EQ(server_.requestCount(), 0);

    // Opened, the next schedule starts them in order, five counted at most.
    open = true;
    control_->Schedule();
    EXPECT_EQ(control_->FeedingCount(), 5);
    EXPECT_EQ(control_->WaitingCount(), 2);
    ASSERT_TRUE(WaitUntil([&] { return server_.requestCount() == 5; }));

    // Shut for good (the store gave up): the waiting ones are dropped, never fetched.
    open = false;
    control_->ClearWaiting();
    control_->SetRunningCount(0);
    EXPECT_EQ(control_->WaitingCount(), 0);
    ASSERT_TRUE(WaitUntil([&] { return store_->Calls().size() == 5; }));
    EXPECT_EQ(server_.requestCount(), 5);
}

TEST_F(FeedQueueTest, AStaleFetchIsCancelledWithoutWaiting)
{
    const struct {
        const char* name;
        uint32_t startTick;
    } cases[] = {
        {"an ordinary tick", 1000},
        {"a tick that wraps past 2^32 meanwhile", 0xFFFFF000u},
    };
    int id = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pane_->done.clear();
        clock_.tick = c.startTick;
        ASSERT_TRUE(Add(++id, "/stall"));
        ASSERT_TRUE(Started(pane_->starts.size()));
        ASSERT_TRUE(WaitUntil([&] { return server_.openConnections() == 1; }));

        clock_.tick = c.startTick + 4096;  // young, whatever the wrap
        control_->Schedule();
        EXPECT_EQ(control_->FeedingCount(), 1);
        clock_.tick = c.startTick + kFeedStaleMs;  // exactly 60000 ms: stays
        control_->Schedule();
        EXPECT_EQ(control_->FeedingCount(), 1);
        EXPECT_TRUE(pane_->Drain());
        EXPECT_TRUE(pane_->done.empty());

        clock_.tick = c.startTick + kFeedStaleMs + 1;
        control_->Schedule();  // returns at once: the thread is only asked to stop
        EXPECT_EQ(control_->FeedingCount(), 0);
        EXPECT_FALSE(control_->IsQueued(id));
        // The pane hears of the end at once, with the job's generation.
        ASSERT_TRUE(pane_->Drain());
        ASSERT_EQ(pane_->done.size(), 1u);
        EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
        EXPECT_EQ(pane_->done[0].record->id, id);
        EXPECT_NE(pane_->done[0].generation, 0u);
        // The thread ends by itself, and its transfer with it.
        EXPECT_TRUE(CFeedJob::WaitForThreads(10000));
        EXPECT_TRUE(WaitUntil([&] { return server_.openConnections() == 0; }));
        EXPECT_TRUE(pane_->Drain());
        EXPECT_EQ(pane_->done.size(), 1u);
    }
    EXPECT_EQ(store_->CallCount(), 0u);
}

TEST_F(FeedQueueTest, AnEndedFetchIsDroppedWhateverItsAge)
{
    ASSERT_TRUE(Add(40, "/broken"));
    ASSERT_TRUE(WaitUntil([&] { return pane_->done.size() == 1; }));
    ASSERT_TRUE(CFeedJob::WaitForThreads(10000));
    EXPECT_EQ(control_->FeedingCount(), 1);  // until the pane or the schedule ends it
    control_->Schedule();
    EXPECT_EQ(control_->FeedingCount(), 0);
    // Its end still closes it once in the pane.
    EXPECT_TRUE(control_->EndFeeding(40, pane_->done[0].generation));
    EXPECT_FALSE(control_->EndFeeding(40, pane_->done[0].generation));
}

TEST_F(FeedQueueTest, ALateCompletionOfACancelledFetchIsIgnored)
{
    // The pane's way of ending fetches: a completion counts only when the queue accepts it.
    int refreshed = 0;
    pane_->onDone = [&](feedtest::RecordingPane::Done& done) {
        if (control_->EndFeeding(done.record->id, done.generation)) {
            ++refreshed;
            control_->Schedule();
        }
    };
    clock_.tick = 5000;
    ASSERT_TRUE(Add(50, "/stall"));
    ASSERT_TRUE(Started(1));
    clock_.tick = 5000 + kFeedStaleMs + 1;
    control_->Schedule();
    ASSERT_TRUE(pane_->Drain());
    ASSERT_EQ(pane_->done.size(), 1u);
    const uint32_t cancelled = pane_->done[0].generation;
    EXPECT_EQ(refreshed, 1);

    // A newer fetch of the same channel starts.
    ASSERT_TRUE(Add(50, "/stall"));
    ASSERT_TRUE(Started(2));
    EXPECT_EQ(control_->FeedingCount(), 1);

    // The cancelled thread's own result arrives late: ignored, and the newer job stays.
    platform::PostMessage(
        pane_->handle(), WM_VEXO_FEEDDONE,
        std::unique_ptr<CRSSChannel>(std::make_unique<CFeedChannelCopy>(Channel(50), cancelled)),
        static_cast<platform::LPARAM>(FEED_STATUS_DONE));
    ASSERT_TRUE(pane_->Drain());
    EXPECT_EQ(pane_->done.size(), 2u);
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(control_->IsQueued(50));
    // An end without a generation does not take a fetch that is still at work either.
    control_->RemoveFeeding(50);
    EXPECT_TRUE(control_->IsQueued(50));
    // The newer fetch's own end is taken (here: it goes stale in its turn).
    clock_.tick = clock_.tick + kFeedStaleMs + 1;
    control_->Schedule();
    ASSERT_TRUE(pane_->Drain());
    ASSERT_EQ(pane_->done.size(), 3u);
    EXPECT_NE(pane_->done[2].generation, cancelled);
    EXPECT_EQ(refreshed, 2);
    EXPECT_FALSE(control_->IsQueued(50));
    EXPECT_EQ(store_->CallCount(), 0u);
}

TEST_F(FeedQueueTest, FinishedFetchesAreEndedByTheirCompletion)
{
    int refreshed = 0;
    pane_->onDone = [&](feedtest::RecordingPane::Done& done) {
        if (control_->EndFeeding(done.record->id, done.generation))
            ++refreshed;
    };
    // A fetch with posts ends with the post store's answer, which carries the same record.
    ASSERT_TRUE(Add(60, "/feed"));
    ASSERT_TRUE(WaitUntil([&] { return store_->CallCount() == 1; }));
    const auto calls = store_->Calls();
    const uint32_t generation = FeedJobGeneration(calls[0].record.get());
    ASSERT_NE(generation, 0u);
    EXPECT_TRUE(control_->EndFeeding(60, generation));
    EXPECT_FALSE(control_->IsQueued(60));
    EXPECT_FALSE(control_->EndFeeding(60, generation));

    // A failed fetch ends with WM_VEXO_FEEDDONE.
    ASSERT_TRUE(Add(61, "/broken"));
    ASSERT_TRUE(WaitUntil([&] { return refreshed == 1; }));
    EXPECT_FALSE(control_->IsQueued(61));
    EXPECT_FALSE(control_->IsBusy());
}

TEST_F(FeedQueueTest, AnEmptyRelayEndsTheJobWithoutAGeneration)
{
    server_.setReply("/posts", HttpReply::Ok("<posts/>"));
    CRSSChannel channel = Channel(70, server_.url(QStringLiteral("/posts")));
    channel.parseType = 1;
    ASSERT_TRUE(control_->AddFeed(channel, FEED_SILENT | FEED_RELAY | FEED_START_NOW));
    ASSERT_TRUE(WaitUntil([&] { return store_->CallCount() == 1; }));
    EXPECT_EQ(store_->Calls()[0].kind, FakePostQueue::Relay);
    control_->RemoveFeeding(70);
    EXPECT_FALSE(control_->IsQueued(70));
    EXPECT_TRUE(pane_->starts.empty());
}

TEST_F(FeedQueueTest, TheWaitForTheUsersLogInIsNotStale)
{
    HttpReply stall = HttpReply::Ok("");
    stall.stall = true;
    stall.stallBeforeHeaders = true;
    server_.setReplies("/private",
                       {HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\""), stall});
    int feedingDuringLogIn = -1;
    pane_->onLogin = [&](TextTriple& login) {
        // The user takes 70 seconds; the queue looks meanwhile.
        clock_.tick = clock_.tick + 70000;
        control_->Schedule();
        feedingDuringLogIn = control_->FeedingCount();
        login.authId = QStringLiteral("kim");
        login.authPasswd = QStringLiteral("pw");
        return 1;
    };
    clock_.tick = 1000;
    ASSERT_TRUE(Add(80, "/private"));
    ASSERT_TRUE(WaitUntil([&] { return !pane_->logins.empty(); }));
    EXPECT_EQ(feedingDuringLogIn, 1);
    ASSERT_TRUE(WaitUntil([&] { return server_.openConnections() == 1 && server_.requestCount() >= 2; }));
    control_->Schedule();
    EXPECT_EQ(control_->FeedingCount(), 1);  // 70 s old, but none of it working
    clock_.tick = clock_.tick + kFeedStaleMs + 1;
    control_->Schedule();
    EXPECT_EQ(control_->FeedingCount(), 0);
    ASSERT_TRUE(pane_->Drain());
    ASSERT_EQ(pane_->done.size(), 1u);
    EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
}

TEST_F(FeedQueueTest, DroppingTheQueueStopsAndJoinsItsThreads)
{
    const std::set<int> before = vexo::test::ProcessThreadIds();
    ASSERT_TRUE(Add(90, "/stall"));
    ASSERT_TRUE(Add(91, "/stall", FEED_START_NOW));
    ASSERT_TRUE(Started(2));
    ASSERT_TRUE(WaitUntil([&] { return server_.openConnections() == 2; }));
    EXPECT_GT(store_.use_count(), 1);  // the threads hold the post store
    control_.reset();
    // Joined, not merely told to stop: nothing of theirs is left once the queue is gone.
    EXPECT_EQ(CFeedJob::LiveThreadCount(), 0);
    EXPECT_EQ(store_.use_count(), 1);
    const std::vector<vexo::test::ThreadEntry> left = vexo::test::ThreadsLeftSince(before);
    EXPECT_TRUE(left.empty()) << vexo::test::DescribeThreads(left).toStdString();
    pane_.reset();
    EXPECT_EQ(store_->CallCount(), 0u);
}

TEST_F(FeedQueueTest, AtExitEveryFetchEndsWithoutAWord)
{
    // One fetch stalls in its transfer, another waits for the user's log-in (its request is not
    // served yet); the program closes and drops the queue: both end, quietly and soon.
    server_.setReply("/private", HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\""));
    control_ = std::make_unique<CFeedControl>(FeedLinks{store_, nullptr, {}});  // the program's flag
    control_->SetNotifyWnd(pane_->handle());
    ASSERT_TRUE(Add(100, "/stall", FEED_SILENT));
    ASSERT_TRUE(Add(101, "/private", FEED_SILENT | FEED_START_NOW));
    // Waited for without serving messages, so the log-in request stays unanswered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((platform::WaitingSendCount() == 0 || server_.openConnections() == 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(platform::WaitingSendCount(), 1u);

    platform::SetProgramClosing(true);
    control_.reset();
    const bool ended = CFeedJob::WaitForThreads(10000);
    platform::SetProgramClosing(false);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(pane_->Drain());
    EXPECT_TRUE(pane_->logins.empty());
    EXPECT_TRUE(pane_->done.empty());
    EXPECT_EQ(store_->CallCount(), 0u);
}

}  // namespace
