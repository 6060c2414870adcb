// Counter messages, the end of a refresh, refresh scheduling on a driven clock, keyword-search
// channels and the recommended list.

#include "feed/feed_job.h"
#include "feed/feed_messages.h"
#include "platform/key_state.h"
#include "repository_fakes.h"
#include "store/db_messages.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <functional>
#include <string>

using namespace subs_test;

namespace {

// Drives the pane without a window, over one group that holds one feed. Tests send it messages or
// call it directly, then read what it asked of the base's fakes: the queue, store, notifier, tree
// and host. Time moves only when a test sets `clock.tick`.
class PaneMessagesTest : public RepositoryTest {
protected:
    void SetUp() override
    {
        RepositoryTest::SetUp();
        group = AddGroup(QStringLiteral("G"));
        feed = AddFeed(group, QStringLiteral("F"), QStringLiteral("http://127.0.0.1/f"));
    }
    void TearDown() override
    {
        // The key state is kept outside the fixture, so a Ctrl left held would force refreshes in
        // the tests that follow. This also runs after a failed assertion.
        platform::ResetKeyState();
        RepositoryTest::TearDown();
    }
    platform::LRESULT Send(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
    {
        // Starts as false, so a message the pane does not claim fails the test. A test of an
        // unclaimed message has to call HandleMessage itself.
        bool handled = false;
        const platform::LRESULT result = pane->HandleMessage(message, wParam, lParam, handled);
        EXPECT_TRUE(handled);
        return result;
    }
    void HoldCtrl()
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
        platform::NoteKeyEvent(press);
        // The held key is reported in the top bit of a signed 16-bit value, which makes it
        // negative. A failure here ends only this helper, not the test that called it.
        ASSERT_LT(platform::GetAsyncKeyState(platform::VK_CONTROL), 0);
    }
    // The feed, fetched last on `date`, refreshed by the timer or by the user: the request the
    // feed queue was handed, none when not one.
    const CRSSChannel* RefreshFetchedOn(const platform::DateTime& date, bool userStarted)
    {
        // The fake queue refuses a channel that it still holds, so the fetch of an earlier call
        // has to be forgotten first.
        queue.queued.clear();
        queue.added.clear();
        const RecordPtr record = Item(feed);
        record->lastBuildDate = date;
        record->lastPubDate = date;
        record->feedInterval = 1;
        record->creationTick = 0;
        // The interval of 1 is one minute, or 60000 ticks. Counted from tick 0, a step of 120000
        // puts the channel past it, so the timer's check finds it due.
        clock.tick += 120000;
        if (userStarted)
            pane->RefreshItem(feed, true);
        else
            pane->CheckRefreshTimers();
        // Points into `queue.added`, so it is good only until that list is changed, as the next
        // call of this helper does. More than one request also gives null.
        return queue.added.size() == 1 ? &queue.added[0].first : nullptr;
    }
    int32_t group = 0;
    int32_t feed = 0;
};

// The rows build on each other, so their order matters: each sends one message, and every counter
// is then compared with the expected state. A row that leaves a number alone proves that the
// message did not touch it.
TEST_F(PaneMessagesTest, CountersReachTheGroupAndTheTotals)
{
    RecordPtr temporary(new CRSSChannel(0, QStringLiteral("T"), pane->NewUniqueGuid(), 0, QString(),
                                        CHANNEL_TYPE_KEYWORDSEARCH, 0));
    temporary->flags = RCF_TEMPORARY;
    // This channel is counted in the program's totals but not in the group: with 5 unread in the
    // feed and 4 here, the total is 9 while the group stays at 5.
    const int32_t temp = pane->AddItem(temporary);
    struct Step {
        const char* name;
        platform::UINT message;
        int32_t id;
        int value;
        int feedUnread, feedPosts, feedNew, groupUnread, groupPosts, groupNew;
        // In the order posts, unread, new posts.
        ProgramTotals totals;
    };
    // Unread and post messages carry the new count itself, so sending unread 5 twice must not make
    // 10. New-post messages carry a change: 3, then 2 makes 5, and -5 brings it back to 0. In the
    // last row the feed's 5 unread leave the total of 9, and the temporary channel's 4 remain.
    const Step steps[] = {
        {"unread 5", WM_VEXO_UNREADCOUNT, feed, 5, 5, 0, 0, 5, 0, 0, {0, 5, 0}},
        {"unread unchanged", WM_VEXO_UNREADCOUNT, feed, 5, 5, 0, 0, 5, 0, 0, {0, 5, 0}},
        {"posts 9", WM_VEXO_POSTCOUNT, feed, 9, 5, 9, 0, 5, 9, 0, {9, 5, 0}},
        {"new +3", WM_VEXO_NEWPOSTS, feed, 3, 5, 9, 3, 5, 9, 3, {9, 5, 3}},
        {"new +2", WM_VEXO_NEWPOSTS, feed, 2, 5, 9, 5, 5, 9, 5, {9, 5, 5}},
        {"new -5 resets", WM_VEXO_NEWPOSTS, feed, -5, 5, 9, 0, 5, 9, 0, {9, 5, 0}},
        {"temporary unread", WM_VEXO_UNREADCOUNT, temp, 4, 5, 9, 0, 5, 9, 0, {9, 9, 0}},
        {"temporary posts", WM_VEXO_POSTCOUNT, temp, 6, 5, 9, 0, 5, 9, 0, {15, 9, 0}},
        {"type 3 gets no new posts", WM_VEXO_NEWPOSTS, temp, 7, 5, 9, 0, 5, 9, 0, {15, 9, 0}},
        {"unknown id", WM_VEXO_UNREADCOUNT, 999, 7, 5, 9, 0, 5, 9, 0, {15, 9, 0}},
        {"unread 0", WM_VEXO_UNREADCOUNT, feed, 0, 0, 9, 0, 0, 9, 0, {15, 4, 0}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Send(s.message, static_cast<platform::WPARAM>(s.id), s.value);
        EXPECT_EQ(Item(feed)->unreadCount, s.feedUnread);
        EXPECT_EQ(Item(feed)->postCount, s.feedPosts);
        EXPECT_EQ(Item(feed)->newCount, s.feedNew);
        EXPECT_EQ(Item(group)->unreadCount, s.groupUnread);
        EXPECT_EQ(Item(group)->postCount, s.groupPosts);
        EXPECT_EQ(Item(group)->newCount, s.groupNew);
        EXPECT_EQ(totals.posts, s.totals.posts);
        EXPECT_EQ(totals.unread, s.totals.unread);
        EXPECT_EQ(totals.newPosts, s.totals.newPosts);
    }
    // The tray follows the new-post total going from none to some and back.
    EXPECT_EQ(host.tray, (QStringList{"animate 1 0", "animate 0 0"}));
    EXPECT_FALSE(tree.updates.contains(temp));
}

// The fetch works on a copy of the record. What it changed there has to come back into the stored
// record without losing what only the stored one holds.
TEST_F(PaneMessagesTest, EndOfARefreshMergesTheFetchedRecord)
{
    const RecordPtr stored = Item(feed);
    stored->flags = RCF_AUTODEL;
    stored->keepCount = 100;
    ASSERT_TRUE(pane->RefreshChannel(stored, true));
    // The channel is entered with the notifier when its refresh starts; the failed end below has
    // to take it out again.
    EXPECT_TRUE(notifier.found.contains(feed));

    auto fetched = std::make_unique<CRSSChannel>(*stored);
    fetched->spare = 1;  // the fetch changed it
    fetched->flags = RCF_LOGIN;
    fetched->type = CHANNEL_TYPE_LOGIN;
    fetched->feedInterval = 77;
    fetched->imageUrl = QStringLiteral("http://127.0.0.1/i.png");
    fetched->lastPubDate = platform::DateTime(2023, 11, 1, 0, 0, 0);
    fetched->authId = QStringLiteral("me");
    notifier.changed = true;
    pane->OnChannelRefreshed(feed, std::move(fetched), 150, FEED_STATUS_FAILED);

    // The flags are joined, not replaced: RCF_AUTODEL was only in the stored record and RCF_LOGIN
    // only in the copy. RCF_AUTOINTERVAL was in neither and is added by the merge.
    EXPECT_EQ(stored->flags, RCF_AUTODEL | RCF_LOGIN | RCF_AUTOINTERVAL);
    EXPECT_EQ(stored->type, CHANNEL_TYPE_LOGIN);
    EXPECT_EQ(stored->feedInterval, 77);
    EXPECT_EQ(stored->imageUrl, QStringLiteral("http://127.0.0.1/i.png"));
    EXPECT_EQ(stored->authId, QStringLiteral("me"));
    // Comes from the third argument of OnChannelRefreshed, not from the copy, which still held
    // 100.
    EXPECT_EQ(stored->keepCount, 150);
    // A failed end leaves state 2 even though the changed record was merged; the successful end
    // below sets it back to 0.
    EXPECT_EQ(stored->refreshState, 2);
    EXPECT_TRUE(store.calls.contains(QStringLiteral("bit10 %1 1").arg(feed)));
    EXPECT_TRUE(notifier.removed.contains(feed));
    EXPECT_EQ(notifier.shown, 1);
    EXPECT_TRUE(pane->IsModified());
    EXPECT_GE(queue.schedules, 1);

    // A copy the fetch did not change merges nothing.
    auto unchanged = std::make_unique<CRSSChannel>(*stored);
    // `spare` is not set this time, so the 5 is ignored and the 77 of the first merge stands. The
    // status still counts, as the refresh state shows.
    unchanged->feedInterval = 5;
    pane->OnChannelRefreshed(feed, std::move(unchanged), 0, FEED_STATUS_DONE);
    EXPECT_EQ(stored->feedInterval, 77);
    EXPECT_EQ(stored->refreshState, 0);
}

TEST_F(PaneMessagesTest, TheCauseOfAFailedFetchStaysUntilAFetchSucceeds)
{
    const RecordPtr stored = Item(feed);
    auto failed = std::make_unique<CRSSChannel>(*stored);
    // `spare` is not set on this copy, yet the cause is taken over: it does not depend on the
    // merge of a changed record.
    failed->fetchFailure = FETCH_FAILURE_TIMED_OUT;
    pane->OnChannelRefreshed(feed, std::move(failed), 0, FEED_STATUS_FAILED);
    EXPECT_EQ(stored->fetchFailure, FETCH_FAILURE_TIMED_OUT);
    EXPECT_EQ(FetchFailureLine(*stored),
              QStringLiteral("마지막 새로고침 실패: 서버의 응답 시간이 초과되었습니다."));
    // A failure the post store reports carries no record: the cause is not known.
    pane->OnChannelRefreshed(feed, nullptr, 0, FEED_STATUS_FAILED);
    EXPECT_EQ(stored->fetchFailure, FETCH_FAILURE_OTHER);
    EXPECT_EQ(FetchFailureLine(*stored), QStringLiteral("마지막 새로고침 실패: 새로고침하지 못했습니다."));
    // The copy is made while the stored record still says FETCH_FAILURE_OTHER, so it is the
    // successful status that clears the cause, not a value in the copy.
    pane->OnChannelRefreshed(feed, std::make_unique<CRSSChannel>(*stored), 0, FEED_STATUS_DONE);
    EXPECT_EQ(stored->fetchFailure, FETCH_FAILURE_NONE);
    EXPECT_TRUE(FetchFailureLine(*stored).isEmpty());
}

// Two ends that must be dropped: one for an id that is no longer in the list, and one that the
// queue refuses although its channel exists.
TEST_F(PaneMessagesTest, FeedDoneForADeletedChannelOrALateEndChangesNothing)
{
    ASSERT_TRUE(pane->DeleteItem(feed));
    // Built by hand with the old id, as there is no stored record left to copy.
    auto copy = std::make_unique<CRSSChannel>(0, QStringLiteral("F"), QString(), 0, QString(), 0, 0);
    copy->id = feed;
    copy->spare = 1;
    pane->OnChannelRefreshed(feed, std::move(copy), 0, FEED_STATUS_DONE);
    EXPECT_TRUE(Item(feed).IsNull());

    const int32_t other = AddFeed(group, QStringLiteral("O"), QStringLiteral("http://127.0.0.1/o"));
    queue.refuseEnds.insert(other);  // a fetch already ended as stale
    auto late = std::make_unique<CRSSChannel>(*Item(other));
    late->spare = 1;
    late->feedInterval = 99;
    pane->OnChannelRefreshed(other, std::move(late), 0, FEED_STATUS_FAILED);
    EXPECT_NE(Item(other)->feedInterval, 99);
    // A failed end that was accepted would have left state 2 here.
    EXPECT_EQ(Item(other)->refreshState, 0);
}

TEST_F(PaneMessagesTest, NotifierIsShownAfterARefreshOnlyWithoutPeriodicNotices)
{
    // With type 1 the pop-up is left to the interval that CheckRefreshTimers watches, so even an
    // end that found changes does not show it.
    settings.notifyType = 1;
    notifier.changed = true;
    pane->OnChannelRefreshed(feed, nullptr, 0, FEED_STATUS_DONE);
    EXPECT_EQ(notifier.shown, 0);
}

TEST_F(PaneMessagesTest, DueChannelsAreHandedOverOnTheDrivenClockAcrossTheTickWrap)
{
    struct Case {
        const char* name;
        uint32_t created;
        int interval;
        uint32_t now;
        bool due;
    };
    // A channel is due when more than its interval in minutes has passed, so exactly 60 minutes is
    // not enough and one tick more is. The difference has to be taken in unsigned 32 bits:
    // 0xFFFFF000 + 60001 wraps to 55905, yet 55905 minus 0xFFFFF000 is again 60001, just over one
    // minute. Zero and negative intervals switch the timer off for the channel.
    const Case cases[] = {
        {"not yet", 1000, 60, 1000 + 60 * 60000, false},
        {"just over", 1000, 60, 1000 + 60 * 60000 + 1, true},
        {"never by the timer", 1000, 0, 1000 + 600 * 60000, false},
        {"negative interval", 1000, -5, 1000 + 600 * 60000, false},
        {"across the wrap, due", 0xFFFFF000u, 1, 0xFFFFF000u + 60001u, true},
        {"across the wrap, not due", 0xFFFFF000u, 1, 0xFFFFF000u + 59000u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        queue.queued.clear();
        queue.added.clear();
        notifier.found.clear();
        const RecordPtr record = Item(feed);
        record->creationTick = c.created;
        record->feedInterval = c.interval;
        clock.tick = c.now;
        pane->CheckRefreshTimers();
        EXPECT_EQ(queue.added.size(), c.due ? 1u : 0u);
        // Handing a channel over starts its interval anew. One that was not due keeps its tick, or
        // frequent checks would put the refresh off for ever.
        EXPECT_EQ(record->creationTick, c.due ? c.now : c.created);
        // A timer's refresh collects the new posts for the pop-up like any other.
        EXPECT_EQ(notifier.found.contains(feed), c.due);
    }
    // Refused while it is still being fetched: offered again at the next check.
    const RecordPtr record = Item(feed);
    record->creationTick = 1000;
    record->feedInterval = 1;
    clock.tick = 1000 + 60001;
    queue.added.clear();
    // Makes the fake queue refuse the channel, as if its last fetch were still on its way.
    queue.queued = {feed};
    pane->CheckRefreshTimers();
    EXPECT_TRUE(queue.added.empty());
    // The tick moves only when the queue takes the channel, so a refused one stays due and the
    // next check offers it again.
    EXPECT_EQ(record->creationTick, 1000u);
    queue.queued.clear();
    pane->CheckRefreshTimers();
    EXPECT_EQ(queue.added.size(), 1u);
}

TEST_F(PaneMessagesTest, CtrlForcesOnlyARefreshTheUserAskedFor)
{
    const platform::DateTime date(2023, 11, 1, 12, 0, 0);
    // Ctrl is held in both cases, so who started the refresh is the only difference between them.
    HoldCtrl();
    struct Case {
        const char* name;
        bool userStarted;
        bool cleared;
    };
    const Case cases[] = {{"timer", false, false}, {"user", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CRSSChannel* handed = RefreshFetchedOn(date, c.userStarted);
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed->lastBuildDate == platform::DateTime(), c.cleared);
        EXPECT_EQ(handed->lastPubDate == platform::DateTime(), c.cleared);
        // A forced refresh clears the dates in the stored record as well as in the request, unlike
        // the fetch for lost posts in the next test.
        EXPECT_EQ(Item(feed)->lastPubDate == platform::DateTime(), c.cleared);
    }
}

// Ctrl is not held here, so it is the store's answer alone that takes the dates out of the
// request.
TEST_F(PaneMessagesTest, AChannelThatLostPostsACopyHoldsIsFetchedWholeAndKeepsItsDates)
{
    // A set-aside copy of the channel's posts holds posts it lost that no recovery gave back:
    // every fetch of the channel, the timer's too, brings every post the feed has, so one that
    // carries them stores them. The channel's own dates stay.
    const platform::DateTime date(2023, 11, 1, 12, 0, 0);
    struct Case {
        const char* name;
        bool awaiting;
        bool userStarted;
    };
    const Case cases[] = {{"timer, posts lost", true, false},
                          {"user, posts lost", true, true},
                          {"timer, nothing lost", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.awaitingLostPosts.clear();
        if (c.awaiting)
            store.awaitingLostPosts.insert(feed);
        const CRSSChannel* handed = RefreshFetchedOn(date, c.userStarted);
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(handed->lastBuildDate == platform::DateTime(), c.awaiting);
        EXPECT_EQ(handed->lastPubDate == platform::DateTime(), c.awaiting);
        // Only the request goes out without dates. As the record keeps its own, fetches use them
        // again once the store no longer awaits lost posts.
        EXPECT_EQ(Item(feed)->lastBuildDate, date);
        EXPECT_EQ(Item(feed)->lastPubDate, date);
    }
}

// Each refresh below would fetch something if the store worked, so an empty queue shows that the
// store's failure held it back.
TEST_F(PaneMessagesTest, NothingIsFetchedWhileThePostStoreTakesNoPosts)
{
    const int32_t second = AddFeed(group, QStringLiteral("S"), QStringLiteral("http://127.0.0.1/s"));
    // Without this the refresh at start would have nothing to do, and its row would prove nothing.
    settings.feedAtStart = true;
    store.failureText = QStringLiteral("the post database could not be opened");
    const RecordPtr record = Item(feed);
    record->feedInterval = 1;
    record->creationTick = 0;
    // Two minutes after tick 0 with an interval of one minute, so the feed is due for the timer's
    // row.
    clock.tick = 120000;
    const platform::DateTime date(2023, 11, 1, 12, 0, 0);
    record->lastPubDate = date;
    HoldCtrl();  // a forced refresh would clear the dates: held back, it must not

    // The automatic refreshes pass quietly (the user was told at start); what the user asks for
    // is answered once with why, however many channels it names.
    struct Case {
        const char* name;
        std::function<void()> refresh;
        int boxes;
    };
    // The box belongs to the calls that take several channels, RefreshItems and RefreshAll, which
    // show it once. RefreshItem shows none even when the user started it, so a caller that uses it
    // directly has to tell the user itself.
    const Case cases[] = {
        {"at start", [&] { pane->RefreshAllOnStart(); }, 0},
        {"timer", [&] { pane->CheckRefreshTimers(); }, 0},
        {"one channel the user asked for", [&] { pane->RefreshItems({feed}, true); }, 1},
        {"every channel the user asked for", [&] { pane->RefreshAll(true); }, 1},
        {"a channel by itself", [&] { pane->RefreshItem(second, true); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.boxes.clear();
        c.refresh();
        EXPECT_TRUE(queue.added.empty());
        // Has to stop the test when it fails, because the first box is read below.
        ASSERT_EQ(host.boxes.size(), c.boxes);
        if (c.boxes != 0) {
            EXPECT_EQ(host.boxes[0], store.failureText);
        }
        EXPECT_EQ(record->lastPubDate, date);
        // A refresh held back must not restart the interval, so the feed is still due when the
        // store works again.
        EXPECT_EQ(record->creationTick, 0u);
    }
    // With Ctrl still down, the refresh below would be a forced one.
    platform::ResetKeyState();

    // Once the store takes posts, the same refreshes fetch again.
    store.failureText.clear();
    pane->RefreshAll(true);
    EXPECT_EQ(queue.added.size(), 2u);
    EXPECT_TRUE(host.boxes.isEmpty());
}

TEST_F(PaneMessagesTest, PeriodicNoticeFollowsItsInterval)
{
    settings.notifyType = 1;
    settings.notifyInterval = 5;
    // The limit is 1000 + 300000 = 301000, and reaching it is not enough: the notice comes at
    // 301001.
    clock.tick = 1000 + 5 * 60000;  // the pane was made at tick 1000
    pane->CheckRefreshTimers();
    EXPECT_EQ(notifier.shown, 0);
    clock.tick += 1;
    pane->CheckRefreshTimers();
    EXPECT_EQ(notifier.shown, 1);
    // The clock has not moved, so this check shows that the notice restarted its own interval;
    // otherwise every later check would show it again.
    pane->CheckRefreshTimers();
    EXPECT_EQ(notifier.shown, 1);
}

// Asking twice for the same keyword has to reuse one channel, with a fresh address. The test then
// keeps that search as a normal channel and follows its flags, group and tree row.
TEST_F(PaneMessagesTest, KeywordSearchChannelIsFoundAgainByItsKeyword)
{
    RecordPtr first;
    const int32_t id = pane->AddKeywordSearchChannel(QStringLiteral("새 소식 & more"), first);
    ASSERT_NE(id, 0);
    EXPECT_EQ(first->flags, RCF_TEMPORARY | RCF_ATVALID);
    EXPECT_EQ(first->parseType, 1);
    EXPECT_TRUE(pane->IsTemporaryChannel(id));
    // The keyword travels percent-escaped as UTF-8.
    EXPECT_TRUE(first->xmlUrl.startsWith(QStringLiteral(
        "http://127.0.0.1:8080/"
        "search.posts.jsp?q=%EC%83%88%20%EC%86%8C%EC%8B%9D%20%26%20more&start=0&ipp=10&ssid=")))
        << first->xmlUrl.toStdString();
    // The page address escapes the keyword in the same way. 새 is EC 83 88 in UTF-8, the space is
    // %20 and the ampersand %26; left as it was, the ampersand would end the `q` value in the
    // feed's address.
    EXPECT_EQ(first->htmlUrl,
              QStringLiteral("http://127.0.0.1/search/%EC%83%88%20%EC%86%8C%EC%8B%9D%20%26%20more"));
    ASSERT_EQ(queue.added.size(), 1u);
    EXPECT_EQ(queue.added[0].second, 7);

    // The session key in the address changes; the same keyword still finds the same channel.
    first->xmlUrl = QStringLiteral("http://127.0.0.1:8080/search.posts.jsp?q=old&ssid=expired");
    queue.queued.clear();
    RecordPtr second;
    EXPECT_EQ(pane->AddKeywordSearchChannel(QStringLiteral("새 소식 & more"), second), id);
    // The address is built anew for the channel that was found, so the expired session key does
    // not go out again.
    EXPECT_TRUE(
        second->xmlUrl.startsWith(QStringLiteral("http://127.0.0.1:8080/search.posts.jsp?q=%EC%83%88")));
    EXPECT_TRUE(second->xmlUrl.contains(QStringLiteral("&ssid=")));
    EXPECT_FALSE(second->xmlUrl.contains(QStringLiteral("expired")));
    EXPECT_TRUE(store.calls.contains(QStringLiteral("purge %1").arg(id)));
    EXPECT_EQ(search.calls.last(), QStringLiteral("keyword %1 새 소식 & more 1 1").arg(id));
    RecordList all;
    // Group -1 stands for all groups here. A second channel made for the same keyword would bring
    // the count to 3.
    pane->GetChannelsOfGroup(-1, all);
    EXPECT_EQ(all.size(), 2);  // the feed and one search channel
    // An empty keyword makes no channel, and 0 is the id that says so.
    EXPECT_EQ(pane->AddKeywordSearchChannel(QString(), second), 0);

    ASSERT_TRUE(pane->SubscribeTemporaryChannel(id));
    EXPECT_FALSE(pane->IsTemporaryChannel(id));
    // The store is told the search is kept, so its table stays.
    EXPECT_EQ(store.calls.last(), QStringLiteral("flags %1 %2").arg(id).arg(Item(id)->flags, 0, 16));
    EXPECT_EQ(Item(id)->flags & RCF_TEMPORARY, 0);
    EXPECT_FALSE(pane->IsTemporaryChannel(999));
    // Keeping the search also moves it into the system group for searches, where it gets a row in
    // the tree.
    EXPECT_EQ(Item(Item(id)->groupId)->guid, SystemGuidForGroupType(GROUP_TYPE_SEARCH));
    EXPECT_TRUE(tree.HasItem(id));
}

TEST_F(PaneMessagesTest, ASearchChannelGoesWithItsSearchUnlessTheUserKeptIt)
{
    RecordPtr passing;
    const int32_t temporary = pane->AddKeywordSearchChannel(QStringLiteral("passing"), passing);
    RecordPtr kept;
    const int32_t subscribed = pane->AddKeywordSearchChannel(QStringLiteral("kept"), kept);
    ASSERT_TRUE(pane->SubscribeTemporaryChannel(subscribed));
    // Making and keeping the channels reached the store too; those calls would spoil the exact
    // comparisons below.
    store.calls.clear();

    // A kept search, an ordinary feed and an unknown id are all refused, and none of them may
    // reach the store.
    EXPECT_FALSE(pane->RemoveTemporaryChannel(subscribed));
    EXPECT_FALSE(pane->RemoveTemporaryChannel(feed));
    EXPECT_FALSE(pane->RemoveTemporaryChannel(999));
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_TRUE(pane->RemoveTemporaryChannel(temporary));
    // Compared as a whole list, so the delete is the only call the store gets.
    EXPECT_EQ(store.calls, QStringList{QStringLiteral("delete %1").arg(temporary)});
    EXPECT_TRUE(Item(temporary).IsNull());
    EXPECT_FALSE(Item(subscribed).IsNull());
}

TEST_F(PaneMessagesTest, AChannelWhoseTableWasMadeAnewFetchesEveryPostNextWhateverTheOrder)
{
    // The store's news of the mend (T), the start's refresh (Q), the user's refresh (U), the
    // fetch thread's end with its posts still in the store's queue (D: the queue lets go of the
    // job) and the fetch's end as the pane hears it (E done, F failed, for the first fetch; R for
    // the last fetch queued), in every order that matters. A fetch that copied the dates before
    // the news cannot bring the posts the table lost.
    struct Case {
        const char* name;
        const char* steps;
        // Per fetch queued: whether it went out with the feed's dates ('d') or none ('-').
        const char* fetches;
        bool datesKept;  // the list ends with the dates the last end brought
    };
    // The news clears the stored dates, and a fetch that left earlier is stale. In QTE the first
    // fetch goes out with dates; its successful end brings dates that are not taken, and the pane
    // queues a fetch without them: "d-". In QTUE the queue still holds the feed and refuses U, so
    // the result is the same. A failed end queues nothing by itself, so QTF stays at "d" until the
    // next refresh. Only the end of a fetch made after the news, as R in QTUER, brings the dates
    // back.
    const Case cases[] = {
        {"no fetch on its way", "T", "", false},
        {"told before the start's refresh", "TQE", "-", true},
        {"told while the fetch waits or runs", "QTE", "d-", false},
        {"told after the fetch thread ended", "QDTE", "d-", false},
        {"the user's refresh while that fetch is on its way", "QTUE", "d-", false},
        {"then the fetch anew ends", "QTUER", "d-", true},
        {"told after the fetch ended: the next refresh", "QETU", "d-", false},
        {"that fetch failed: the next refresh", "QTF", "d", false},
        {"that fetch failed, then the refresh ends", "QTFUR", "d-", true},
        {"a failed store answer, then the fetch anew ends", "QTxUR", "d-", true},
    };
    // The two dates differ by an hour, so a mix-up of one with the other would show.
    const platform::DateTime built(2023, 11, 1, 12, 0, 0);
    const platform::DateTime posted(2023, 11, 1, 11, 0, 0);
    const RecordPtr record = Item(feed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Generations go on from case to case, as they do in the program.
        const auto first = static_cast<uint32_t>(queue.added.size());
        // A case may end with a fetch still queued, and the queue would then refuse the first
        // refresh of the next case.
        queue.queued.clear();
        record->lastBuildDate = built;
        record->lastPubDate = posted;
        // The end of the fetch with generation n, which brings the feed's dates.
        const auto end = [&](uint32_t generation, int status) {
            // Keeps the index below within the list. A failure leaves only this lambda, so the
            // steps that follow still run.
            ASSERT_GE(queue.added.size(), generation);
            // Generations count from 1 and the list from 0, hence the minus one. The copy starts
            // from the request as it went out and carries its generation, so the pane can tell an
            // old fetch from a new one.
            auto fetched = std::make_unique<CFeedChannelCopy>(queue.added[generation - 1].first, generation);
            // Marks the copy as changed, so the pane has a reason to merge its dates; without it,
            // dates that stay empty would prove nothing.
            fetched->spare = 1;
            fetched->lastBuildDate = built;
            fetched->lastPubDate = posted;
            pane->OnChannelRefreshed(feed, std::move(fetched), 0, status);
        };
        for (const char* step = c.steps; *step != 0; ++step) {
            switch (*step) {
                case 'T':
                    Send(WM_VEXO_TABLEMENDED, static_cast<platform::WPARAM>(feed), 0);
                    break;
                case 'Q':
                case 'U':
                    // Ctrl is not held, so a refresh by the user does not clear the dates by
                    // itself.
                    pane->RefreshChannel(record, *step == 'U');
                    break;
                case 'D':
                    // The queue no longer knows the fetch, but its end has not reached the pane
                    // yet. News that comes in between must still make that end stale.
                    queue.queued.erase(feed);
                    break;
                case 'E':
                case 'F':
                    // E and F end the first fetch of this case, whatever was queued after it; R
                    // below takes the newest one.
                    end(first + 1, *step == 'E' ? FEED_STATUS_DONE : FEED_STATUS_FAILED);
                    break;
                case 'x':  // the post add failed: the answer carries no record
                    pane->OnChannelRefreshed(feed, nullptr, 0, FEED_STATUS_FAILED);
                    break;
                case 'R':
                    end(static_cast<uint32_t>(queue.added.size()), FEED_STATUS_DONE);
                    break;
            }
        }
        std::string fetches;
        // Starts at this case's own fetches, since the list keeps those of all the cases before.
        for (auto fetch = queue.added.begin() + first; fetch != queue.added.end(); ++fetch)
            fetches += fetch->first.lastPubDate == platform::DateTime() ? '-' : 'd';
        EXPECT_EQ(fetches, c.fetches);
        EXPECT_EQ(record->lastBuildDate, c.datesKept ? built : platform::DateTime());
        EXPECT_EQ(record->lastPubDate, c.datesKept ? posted : platform::DateTime());
        EXPECT_TRUE(pane->IsModified());
        // Whatever came before, the mend is over once a fetch made after it ended.
        if (c.datesKept) {
            // This fetch goes out with the dates again. If the mend were still open, its end would
            // drop the dates and queue yet another fetch, which the last check would find in the
            // queue.
            ASSERT_TRUE(pane->RefreshChannel(record, false));
            end(static_cast<uint32_t>(queue.added.size()), FEED_STATUS_DONE);
            EXPECT_EQ(record->lastPubDate, posted);
            EXPECT_FALSE(queue.queued.count(feed) != 0);
        }
    }
}

TEST_F(PaneMessagesTest, FetchesWaitingForTheStoreStartWhenItServesAndGoWhenItGivesUp)
{
    // The message carries nothing: the pane asks the store itself. The same message therefore
    // starts the waiting fetches here and drops them below, once the store has a failure text.
    Send(WM_VEXO_DBSTATE, 0, 0);
    EXPECT_EQ(queue.schedules, 1);
    EXPECT_EQ(queue.waitingDrops, 0);
    store.failureText = QStringLiteral("the post database could not be opened");
    Send(WM_VEXO_DBSTATE, 0, 0);
    // Still the one call from before, so giving up does not start the queue as well.
    EXPECT_EQ(queue.schedules, 1);
    EXPECT_EQ(queue.waitingDrops, 1);
}

TEST_F(PaneMessagesTest, SavedSearchChannelsAreHiddenUntilSearchesAreKept)
{
    // The selection decides where the new channel goes: the feed is selected, so its group takes
    // the search.
    tree.SelectItem(feed);
    const int32_t id = pane->AddSearchChannel(QStringLiteral("word"), CHANNEL_TYPE_SEARCH, true);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Item(id)->groupId, group);  // the selected channel's group
    EXPECT_EQ(Item(id)->flags, RCF_ATVALID | RCF_HIDDENSEARCH);
    EXPECT_TRUE(store.calls.contains(QStringLiteral("search word %1").arg(id)));
    EXPECT_EQ(host.shownChannels, QList<int32_t>{id});
    bool handled = false;
    // Afterwards the search loses RCF_HIDDENSEARCH and keeps its other flag, and the store is told
    // of the change too.
    pane->HandleMessage(0x80DA, 0, 0, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(Item(id)->flags, RCF_ATVALID);
    EXPECT_TRUE(store.calls.contains(QStringLiteral("bit02 %1 1").arg(id)));
}

TEST_F(PaneMessagesTest, InterestCountersAndTheirWeights)
{
    struct Case {
        int action;
        // A pointer to the member lets each row name the counter that its action has to raise.
        int ChannelCounters::*counter;
        int weight;
    };
    // Actions 1 to 7 each have their own counter and a weight of 1, 2 or 3, which is added to
    // `ap`. Action 42 is none of them: it falls back to `cclicks`, but with weight 2 where action
    // 1 has 1.
    const Case cases[] = {{1, &ChannelCounters::cclicks, 1},     {2, &ChannelCounters::pclicks, 1},
                          {3, &ChannelCounters::lclicks, 2},     {4, &ChannelCounters::ilclicks, 2},
                          {5, &ChannelCounters::endownloads, 3}, {6, &ChannelCounters::sendmails, 3},
                          {7, &ChannelCounters::scraps, 3},      {42, &ChannelCounters::cclicks, 2}};
    for (const Case& c : cases) {
        const RecordPtr record = Item(feed);
        // Both checks below expect the result of a single action, so the counts of the row before
        // have to go.
        record->counters.Clear();
        ASSERT_TRUE(pane->CountInterest(feed, c.action));
        EXPECT_EQ(record->counters.*c.counter, 1) << c.action;
        EXPECT_EQ(record->counters.ap, c.weight) << c.action;
    }
    EXPECT_FALSE(pane->CountInterest(999, 1));
}

// The message carries the address of the caller's credentials and the pane writes the answer into
// them, so they have to live until Send returns. The result is 1 when the user answered and 0 when
// not.
TEST_F(PaneMessagesTest, LogInQuestionFillsOrEmptiesTheCredentials)
{
    TextTriple credentials{QStringLiteral("preset"), QStringLiteral("old"), QString()};
    host.loginAnswer = true;
    host.loginUser = QStringLiteral("me");
    host.loginPassword = QStringLiteral("pw");
    EXPECT_EQ(Send(WM_VEXO_FEEDLOGIN, static_cast<platform::WPARAM>(feed),
                   reinterpret_cast<platform::LPARAM>(&credentials)),
              1);
    EXPECT_EQ(credentials.authId, QStringLiteral("me"));
    EXPECT_EQ(credentials.authPasswd, QStringLiteral("pw"));
    // The question names the channel whose id came with the message.
    EXPECT_EQ(host.loginTitles.last(), QStringLiteral("F"));
    host.loginAnswer = false;
    // Refusing empties the name and password that the first answer filled in, so the caller cannot
    // go on with old ones.
    EXPECT_EQ(Send(WM_VEXO_FEEDLOGIN, 0, reinterpret_cast<platform::LPARAM>(&credentials)), 0);
    EXPECT_TRUE(credentials.authId.isEmpty());
    EXPECT_TRUE(credentials.authPasswd.isEmpty());
    EXPECT_EQ(Send(WM_VEXO_FEEDLOGIN, 999, reinterpret_cast<platform::LPARAM>(&credentials)), 0);
}

TEST_F(PaneMessagesTest, ShippedRecommendedListIsUsedOncePerUserAndNeverDeleted)
{
    const QString shipped = programFolder + QStringLiteral("Data/default_install.opml");
    WriteFile(shipped,
              "<?xml version=\"1.0\"?><opml><head><title>Recommended</title></head><body>"
              "<outline text=\"R\" type=\"rss\" xmlUrl=\"http://127.0.0.1/r.xml\"/></body></opml>");
    struct Case {
        const char* name;
        QString vendor;
        QString url;
        bool existingChannel;
        bool expectImported;
    };
    // The first row asks an address where the download fails, so the shipped list has to step in.
    // The second has no address and another vendor code and uses the shipped list too. In the
    // third, a channel of the user's own keeps the list from being imported.
    const Case cases[] = {
        {"the maker's edition, download fails: the shipped list stands in", QStringLiteral("vexo"),
         QStringLiteral("http://127.0.0.1:1/none.opml"), false, true},
        {"another edition", QStringLiteral("other"), QString(), false, true},
        {"a list that has channels", QStringLiteral("other"), QString(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.RemoveAll();
        queue.queued.clear();
        settings.vendorCode = c.vendor;
        settings.recommendedUrl = c.url;
        // Set back for every row, because the row before has marked the list as installed.
        settings.defaultListInstalled = false;
        host.listLoaded = 0;
        MakePane();
        if (c.existingChannel)
            AddFeed(AddGroup(QStringLiteral("Mine")), QStringLiteral("M"),
                    QStringLiteral("http://127.0.0.1/m"));
        pane->InstallDefaultChannelsIfEmpty(true);
        // The first row has to wait for a download to fail, so the result cannot be expected as
        // soon as the call returns.
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return host.listLoaded > 0; }));
        RecordPtr found;
        EXPECT_EQ(pane->FindChannelByUrl(QStringLiteral("http://127.0.0.1/r.xml"), found), c.expectImported);
        // Set even when nothing was imported: a user who had channels is not offered the list
        // later, after deleting them all.
        EXPECT_TRUE(settings.defaultListInstalled);
        EXPECT_TRUE(QFileInfo::exists(shipped));  // the program folder is never written
        EXPECT_EQ(host.listLoaded, 1);
    }
    // Once installed, a later start with an empty list stays empty.
    tree.RemoveAll();
    MakePane();
    pane->InstallDefaultChannelsIfEmpty(true);
    RecordPtr found;
    EXPECT_FALSE(pane->FindChannelByUrl(QStringLiteral("http://127.0.0.1/r.xml"), found));
}

TEST_F(PaneMessagesTest, MakersRecommendedListIsDownloadedOffTheUserInterfaceThread)
{
    vexo::test::HttpTestServer server;
    server.setReply(
        "/VEXO/cfg/vexorecommend.opml",
        vexo::test::HttpReply::Ok("<?xml version=\"1.0\"?><opml><head><title>Picks</title></head><body>"
                                  "<outline text=\"P\" type=\"rss\" xmlUrl=\"http://127.0.0.1/p.xml\"/>"
                                  "</body></opml>"));
    // The shipped list names another address than the downloaded one, so the channel that is found
    // tells which of the two was used.
    const QString shipped = programFolder + QStringLiteral("Data/default_install.opml");
    WriteFile(shipped,
              "<?xml version=\"1.0\"?><opml><head/><body>"
              "<outline text=\"R\" type=\"rss\" xmlUrl=\"http://127.0.0.1/r.xml\"/></body></opml>");
    tree.RemoveAll();
    settings.vendorCode = QStringLiteral("vexo");
    settings.recommendedUrl = server.url(QStringLiteral("/VEXO/cfg/vexorecommend.opml"));
    MakePane();
    pane->InstallDefaultChannelsIfEmpty(true);
    // A download made on this thread would have ended inside the call, and the host would already
    // have been told.
    EXPECT_EQ(host.listLoaded, 0);  // told once the download has ended
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return host.listLoaded > 0; }));
    RecordPtr found;
    EXPECT_TRUE(pane->FindChannelByUrl(QStringLiteral("http://127.0.0.1/p.xml"), found));
    // The shipped list only stands in for a failed download; it is not added to a good one.
    EXPECT_FALSE(pane->FindChannelByUrl(QStringLiteral("http://127.0.0.1/r.xml"), found));
    EXPECT_TRUE(settings.defaultListInstalled);
    EXPECT_TRUE(pane->IsModified());

    // A pane that goes away while the download runs is never called back.
    server.setReply("/slow", [] {
        vexo::test::HttpReply reply = vexo::test::HttpReply::Ok("<opml/>");
        // Holds the answer back, so the download is still running when the pane is destroyed.
        reply.stall = true;
        return reply;
    }());
    settings.recommendedUrl = server.url(QStringLiteral("/slow"));
    // The first half of the test has set this, and with it set no download would start.
    settings.defaultListInstalled = false;
    tree.RemoveAll();
    host.listLoaded = 0;
    MakePane();
    pane->InstallDefaultChannelsIfEmpty(true);
    pane.reset();
    // Delivers what may already be waiting for this thread, so that a late call from the download
    // would show up in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.listLoaded, 0);
}

TEST_F(PaneMessagesTest, FetchReportsMarkTheTreeAndDriveTheTrayIcon)
{
    // The last argument tells the phase: 1 marks the feed as being fetched and changes the tray
    // icon, 2 takes both back.
    Send(WM_VEXO_FEEDSTART, static_cast<platform::WPARAM>(feed), 1);
    EXPECT_EQ(tree.fetching.count(feed), 1u);
    EXPECT_EQ(host.tray.last(), QStringLiteral("state 0"));
    Send(WM_VEXO_FEEDSTART, static_cast<platform::WPARAM>(feed), 2);
    EXPECT_EQ(tree.fetching.count(feed), 0u);
    EXPECT_EQ(host.tray.last(), QStringLiteral("stop"));
    // The number of running fetches comes in the first argument and is handed on to the queue.
    Send(WM_VEXO_FEEDCOUNT, 3, 0);
    EXPECT_EQ(queue.runningCount, 3);
}

TEST_F(PaneMessagesTest, ReplyTwoOfTheListUploadIsTheListTime)
{
    // The message carries only the address of this text, so it has to live until Send returns.
    const QString text = QStringLiteral("20231115071320");
    // Reply 1 brings a text as well, but it must not be taken for the list time.
    Send(WM_VEXO_OPMLREPLY, 1, reinterpret_cast<platform::LPARAM>(&text));
    EXPECT_TRUE(settings.lastOpmlTime.isEmpty());
    Send(WM_VEXO_OPMLREPLY, 2, reinterpret_cast<platform::LPARAM>(&text));
    EXPECT_EQ(settings.lastOpmlTime, text);
    // Starts as true, the opposite of Send, so the pane has to clear it itself for a message it
    // does not know.
    bool handled = true;
    pane->HandleMessage(0x1234, 0, 0, handled);
    EXPECT_FALSE(handled);
}

TEST_F(PaneMessagesTest, EveryChannelIsFetchedAtStartOnlyWhenAsked)
{
    const int32_t second = AddFeed(group, QStringLiteral("S"), QStringLiteral("http://127.0.0.1/s"));
    for (bool feedAtStart : {false, true}) {
        settings.feedAtStart = feedAtStart;
        // Forgets the fetches of earlier refreshes, which the queue would otherwise refuse to take
        // again.
        queue.queued.clear();
        queue.added.clear();
        pane->RefreshAllOnStart();
        EXPECT_EQ(queue.added.size(), feedAtStart ? 2u : 0u);
    }
    // The last round ran with the setting on and queued both feeds; they are handed over in the
    // order in which they were added.
    EXPECT_EQ(queue.added[1].first.id, second);
}

}  // namespace
