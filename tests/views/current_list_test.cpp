// The list of posts on show with recording stand-ins for the list view, main window, post store,
// subscription pane and settings.

#include "views/current_list.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/page_styles.h"
#include "views/post_list_model.h"

#include "current_list_fakes.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <functional>

namespace {

using namespace vexo::test;

// Post ids 1..n of the channel, dated one minute apart (post 1 newest), unread unless listed.
RSSPostListPtr MakePosts(int32_t channelId, int first, int count, const QSet<int>& read = {})
{
    RSSPostListPtr posts(new RSSPostList);
    // Posts may start at 0, which the tests use for a post newer than post 1.
    for (int id = first; id < first + count; ++id) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->number = id;
        post->channelId = channelId;
        post->subject = QStringLiteral("Post number %1").arg(id);
        post->url = QStringLiteral("http://example.com/%1").arg(id);
        post->read = read.contains(id) ? 1 : 0;
        // A larger id takes more minutes off, so it is older: post 1 lies 99999 minutes after the
        // start of 2020, post 2 lies 99998. Under the date sort the rows therefore come out in
        // rising order of id, which the expected id lists rely on.
        post->pubdate =
            platform::DateTime(2020, 1, 1, 0, 0, 0) + platform::DateTimeSpan(0, 0, 100000 - id, 0);
        posts->append(post);
    }
    return posts;
}

PostIdListPtr Ids(const QList<int32_t>& ids)
{
    return PostIdListPtr(new PostIdList(ids));
}

// Gives the ids in row order, so a comparison checks the sort as well as the contents.
QList<int32_t> ViewIds(const CRSSCurrentList& list)
{
    QList<int32_t> ids;
    for (const auto& post : list.ViewPosts())
        ids << post->number;
    return ids;
}

// Counts from the posts themselves. The list keeps its own running count, and comparing the two
// shows when an update missed or doubled a change.
int CountUnread(const CRSSCurrentList& list)
{
    int n = 0;
    for (const auto& post : list.ViewPosts())
        n += post->read == 0 ? 1 : 0;
    return n;
}

class CurrentListTest : public ::testing::Test {
protected:
    // The page builders need a loaded style, and one load serves the whole suite.
    static void SetUpTestSuite() { ASSERT_TRUE(LoadPostListStyle(QString())); }

    void SetUp() override
    {
        // Without this link the store would record read requests but never report the new state
        // back to the list.
        store.list = &list;
        list.SetLinks({&host, &store, &pane, &settings});
        list.SetListView(&view);
    }

    // Shows channel 7 and delivers its first load.
    void ShowLoaded(const RSSPostListPtr& posts, int32_t channelId = 7)
    {
        // The request must come first: it puts the channel on show, and results for a channel that
        // is not on show are dropped. Flag 0 marks a full load that replaces the rows, flag 1 one
        // that is merged into them.
        list.ShowChannel(channelId, QStringLiteral("page-key"), 0, false, false, false);
        list.OnPostsLoaded(posts, PostIdListPtr(), channelId, 0);
    }

    RecordingListView view;
    RecordingHost host;
    RecordingStore store;
    RecordingPane pane;
    MemorySettings settings;
    CRSSCurrentList list;
};

TEST_F(CurrentListTest, ShowChannelAndGroupAskThePostStore)
{
    // The fifth argument shows the search column, as the two checks around the next call confirm.
    list.ShowChannel(7, QStringLiteral("key7"), 3, false, true, false);
    EXPECT_TRUE(view.searchColumn);
    list.ShowChannel(7, QStringLiteral("other"), 0, false, false, false);  // same channel: stored flag kept
    EXPECT_FALSE(view.searchColumn);
    // Showing the same channel again keeps its first page key too; "other" is ignored.
    EXPECT_EQ(list.PageKey(), QStringLiteral("key7"));
    list.ShowGroup(40, QStringLiteral("g"), {3, 5}, false, false, false);
    EXPECT_TRUE(list.IsGroup());
    EXPECT_EQ(list.ViewType(), CRSSCurrentList::kViewTypeGroup);
    // Channel 5 belongs to the group now on show, while 7 went with the view it replaced.
    EXPECT_TRUE(list.ContainsChannel(5));
    EXPECT_FALSE(list.ContainsChannel(7));
    EXPECT_EQ(store.requests,
              (QStringList{"channel 7 mask=800000f", "channel 7 mask=800000f", "group 40 [3,5] mask=f"}));
    // Three requests switched the busy sign on, and there is no "off" because no result was
    // delivered.
    EXPECT_EQ(host.busy, (QStringList{"on:", "on:", "on:"}));
}

TEST_F(CurrentListTest, ReloadReplacesAndIncrementalLoadMerges)
{
    // Three posts with post 2 read, so the counts start at 3 in all and 2 unread.
    ShowLoaded(MakePosts(7, 1, 3, {2}));
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 2, 3}));
    EXPECT_EQ(list.TotalCount(), 3);
    EXPECT_EQ(list.UnreadCount(), 2);
    EXPECT_EQ(host.listShown, 1);
    // One channel view was counted, for channel 7 with action 0.
    EXPECT_EQ(pane.interests, QStringList{"7:0"});
    EXPECT_EQ(host.busy.last(), QStringLiteral("off"));

    // New posts of a refresh are merged and sorted in (post 0 is the newest).
    list.OnPostsLoaded(MakePosts(7, 0, 1), PostIdListPtr(), 7, 1);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(list.TotalCount(), 4);
    EXPECT_EQ(list.UnreadCount(), 3);
    EXPECT_EQ(host.listShown, 2);
    // Only the new post is handed to the view; merging it with the three rows is left to the
    // model.
    EXPECT_EQ(view.calls.last(), QStringLiteral("set 1 fresh=0"));

    // A new load of the channel replaces everything.
    list.ShowChannel(7, QString(), 0, false, false, false);
    list.OnPostsLoaded(MakePosts(7, 10, 2, {10, 11}), PostIdListPtr(), 7, 0);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{10, 11}));
    // The counts start over with the new load: 2 posts, both read, and nothing left of the earlier
    // 4.
    EXPECT_EQ(list.TotalCount(), 2);
    EXPECT_EQ(list.UnreadCount(), 0);
    EXPECT_EQ(view.calls.last(), QStringLiteral("set 2 fresh=1"));
}

TEST_F(CurrentListTest, ARefreshsPostsThatALoadAlreadyReadShowOnce)
{
    // The load read posts 1 and 2 of a refresh whose own result comes later, with post 0 stored
    // since; in a group two channels may hold the same post number.
    list.ShowGroup(40, QStringLiteral("g"), {7, 8}, false, false, false);
    // Results carry the id of the member channel, 7, and are accepted although the group on show
    // is 40.
    list.OnPostsLoaded(MakePosts(7, 1, 2), PostIdListPtr(), 7, 0);
    // Posts 0, 1 and 2 arrive while 1 and 2 are already there, so only post 0 is added: 3 in
    // total, not 5.
    list.OnPostsLoaded(MakePosts(7, 0, 3), PostIdListPtr(), 7, 1);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{0, 1, 2}));
    EXPECT_EQ(list.TotalCount(), 3);
    EXPECT_EQ(list.UnreadCount(), 3);
    // Post 1 of channel 8 has the number of a post on show but another channel, so it counts as a
    // new post and makes 4 rows.
    list.OnPostsLoaded(MakePosts(8, 1, 1), PostIdListPtr(), 8, 1);
    EXPECT_EQ(list.ViewPosts().size(), 4);
    EXPECT_EQ(list.UnreadCount(), CountUnread(list));
}

TEST_F(CurrentListTest, ReplacedPostsGoAfterTheNewListIsShown)
{
    RSSPostListPtr first = MakePosts(7, 1, 500);
    const CRefPtr<RSSPost> oldest = first->last();  // on no page shown, so only the view holds it
    ShowLoaded(first);
    // Gives up the test's own hold on the list, so the count checked next is made up of the view's
    // reference and the variable oldest.
    first = RSSPostListPtr();
    ASSERT_EQ(oldest.UseCount(), 2);

    list.ShowChannel(7, QString(), 0, false, false, false);
    list.OnPostsLoaded(MakePosts(7, 1000, 2), PostIdListPtr(), 7, 0);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1000, 1001}));
    EXPECT_EQ(host.listShown, 2);
    EXPECT_EQ(oldest.UseCount(), 2) << "the new list is shown before the old posts go";

    // The old posts are let go some time after the new list is shown, hence the wait. A count of 1
    // is the test's own reference.
    vexo::test::WaitUntil([&] { return oldest.UseCount() <= 1; });
    EXPECT_EQ(oldest.UseCount(), 1);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1000, 1001}));
}

TEST_F(CurrentListTest, ResultsNotForTheListAreDropped)
{
    ShowLoaded(MakePosts(7, 1, 2));
    list.OnPostsLoaded(MakePosts(8, 50, 2), PostIdListPtr(), 8, 1);  // another channel
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 2}));
    // From here the window reports no post view, and even results for the right channel are
    // dropped.
    host.hasPostView = false;
    list.OnPostsLoaded(MakePosts(7, 60, 2), PostIdListPtr(), 7, 1);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 2}));
    EXPECT_EQ(host.listShown, 1);

    // A list read while there is no post view is not taken: the next result, once the view is
    // back, starts a new list rather than joining the one shown before.
    list.OnPostsLoaded(MakePosts(7, 70, 2), PostIdListPtr(), 7, kPostsReplace);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 2}));
    host.hasPostView = true;
    list.OnPostsLoaded(MakePosts(7, 80, 1), PostIdListPtr(), 7, kPostsMerge);
    // The result was flagged as a merge, yet 80 stands alone: the replacing load refused before it
    // had already ended the old list.
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{80}));
    EXPECT_EQ(list.TotalCount(), 1);
    EXPECT_EQ(list.UnreadCount(), 1);
    EXPECT_EQ(host.listShown, 2);
}

TEST_F(CurrentListTest, DeletedPostsLeaveTheListAndTheUnreadCount)
{
    // Post 3 is read, which leaves 1, 2 and 4 unread.
    ShowLoaded(MakePosts(7, 1, 4, {3}));
    ASSERT_EQ(list.UnreadCount(), 3);
    // Only deleted ids: rows go, the page on show stays.
    list.OnPostsLoaded(RSSPostListPtr(), Ids({2, 3}), 7, 1);
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 4}));
    // Of the two deleted posts only 2 was unread, so the count falls by one, from 3 to 2. A plain
    // subtraction of the deleted rows would give 1.
    EXPECT_EQ(list.UnreadCount(), CountUnread(list));
    EXPECT_EQ(host.listShown, 1);
    // New posts with deleted ones (the keep count): both applied, the page rebuilt.
    list.OnPostsLoaded(MakePosts(7, 0, 1), Ids({4}), 7, 1);
    // Post 4 went and post 0 came in the same result, and both show in one rebuild of the page.
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{0, 1}));
    EXPECT_EQ(host.listShown, 2);
    // The last rows deleted: the empty list is shown again.
    list.RemoveDeletedPosts({0}, 99);  // not on show: nothing
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{0, 1}));
    list.OnPostsLoaded(RSSPostListPtr(), Ids({0, 1}), 7, 1);
    // An emptied list does rebuild the page, unlike the first deletion, which left rows behind.
    EXPECT_TRUE(list.ViewPosts().isEmpty());
    EXPECT_EQ(list.UnreadCount(), 0);
    EXPECT_EQ(host.listShown, 3);
}

TEST_F(CurrentListTest, ChangeMasksMergeTheirFields)
{
    // One change reported by the store: the mask says which fields of the record count, change
    // edits the reported copy, and check looks at the post on show afterwards.
    struct Case {
        const char* what;
        int32_t mask;
        int sortColumn;
        bool resort;
        std::function<void(RSSPost&)> change;
        std::function<void(const RSSPost&)> check;
    };
    // Several changes also touch something that their mask does not cover, and the check expects
    // it unchanged. With mask 0x1, for example, both flags are set in the report but only read may
    // arrive; 0x2 is the reverse.
    const std::vector<Case> cases = {
        {"read flag", 0x1, POSTCOL_DATE, false,
         [](RSSPost& p) {
             p.read = 1;
             p.readon = 1;
         },
         [](const RSSPost& p) {
             EXPECT_EQ(p.read, 1);
             EXPECT_EQ(p.readon, 0);
         }},
        {"read-on flag", 0x2, POSTCOL_DATE, false,
         [](RSSPost& p) {
             p.read = 1;
             p.readon = 1;
         },
         [](const RSSPost& p) {
             EXPECT_EQ(p.read, 0);
             EXPECT_EQ(p.readon, 1);
         }},
        {"counters under interest sort", 0x800, POSTCOL_INTEREST, true,
         [](RSSPost& p) {
             p.sv_read = 5;
             p.sv_readon = 6;
             p.sv_scrap = 7;
             p.sv_filter = 8;
             p.sv_hit = 9;
             p.sv_rel = 4;
             p.subject = "changed";
         },
         [](const RSSPost& p) {
             // The six counters were set to 5, 6, 7, 8, 9 and 4, which add up to 39; one that was
             // not taken over would lower the sum.
             EXPECT_EQ(p.sv_read + p.sv_readon + p.sv_scrap + p.sv_filter + p.sv_hit + p.sv_rel, 39);
             EXPECT_NE(p.subject, QStringLiteral("changed"));
         }},
        {"counters under another sort", 0x800, POSTCOL_SUBJECT, false, [](RSSPost& p) { p.sv_scrap = 3; },
         [](const RSSPost& p) { EXPECT_EQ(p.sv_scrap, 3); }},
        {"enclosures by position", 0x200, POSTCOL_DATE, false,
         [](RSSPost& p) {
             p.enclosures[0].state = 2;
             p.enclosures[0].localPath = "/tmp/a";
             // The report holds one enclosure fewer than the post on show. The first is updated by
             // its position and the second must survive.
             p.enclosures.removeLast();
         },
         [](const RSSPost& p) {
             ASSERT_EQ(p.enclosures.size(), 2);
             EXPECT_EQ(p.enclosures[0].localPath, QStringLiteral("/tmp/a"));
             EXPECT_EQ(p.enclosures[0].state, 2);
             EXPECT_TRUE(p.enclosures[1].localPath.isEmpty());
         }},
        {"whole record", 0xFFFFF, POSTCOL_DATE, false,
         [](RSSPost& p) {
             p.subject = "replaced";
             p.read = 1;
         },
         [](const RSSPost& p) { EXPECT_EQ(p.subject, QStringLiteral("replaced")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RSSPostListPtr posts = MakePosts(7, 1, 3);
        for (const auto& p : *posts)
            p->enclosures = {RSSEnclosure("http://e/1", "a/b", 1), RSSEnclosure("http://e/2", "a/b", 1)};
        view.model.SetSort(c.sortColumn, true);
        ShowLoaded(posts);
        // The view's counters run on through all cases, so each case measures from its own
        // starting values.
        const int resorts = view.resorts, repaints = view.repaints;
        // The store reports a separate record of post 2.
        CRefPtr<RSSPost> changed(new RSSPost(*posts->at(1)));
        // The edit touches only the copy, so what shows up in the list below must have come
        // through OnPostsChanged.
        c.change(*changed);
        list.OnPostsChanged(7, RSSPostListPtr(new RSSPostList{changed}), c.mask, 1);
        CRefPtr<RSSPost> shown;
        ASSERT_TRUE(list.FindPost(2, shown));
        c.check(*shown);
        // Only new counters under the interest sort can change the order of the rows; under the
        // subject sort the same mask causes no resort.
        EXPECT_EQ(view.resorts - resorts, c.resort ? 1 : 0);
        EXPECT_EQ(view.repaints - repaints, 1);
        // The read flag and the whole record turn post 2 to read, so the unread count has to
        // follow the merge.
        EXPECT_EQ(list.UnreadCount(), CountUnread(list));
        // Changes of a channel not on show are ignored.
        list.OnPostsChanged(9, RSSPostListPtr(new RSSPostList{changed}), 0xFFFFF, 1);
        EXPECT_EQ(view.repaints - repaints, 1);
    }
}

TEST_F(CurrentListTest, ReadStatesKeepTheUnreadCountInStep)
{
    list.ShowGroup(40, QStringLiteral("g"), {7, 8}, false, false, false);
    RSSPostListPtr posts = MakePosts(7, 1, 3);
    // Channel 7 gives posts 1 to 3 and channel 8 gives 4 to 6, six unread in one list.
    posts->append(*MakePosts(8, 4, 3));
    list.OnPostsLoaded(posts, PostIdListPtr(), 40, 0);
    EXPECT_TRUE(pane.interests.isEmpty());  // a group counts no channel view
    ASSERT_EQ(list.UnreadCount(), 6);

    EXPECT_TRUE(list.SetReadFlag(7, 2, 1));
    // Channel 0 matches the post in whichever channel it is. The call succeeds because the post
    // was found, but the state is the same, so the count stays at 5 and the row is not redrawn
    // again.
    EXPECT_TRUE(list.SetReadFlag(0, 2, 1));   // unchanged: no second count
    EXPECT_FALSE(list.SetReadFlag(9, 3, 1));  // channel not on show
    EXPECT_FALSE(list.SetReadFlag(7, 99, 1));
    EXPECT_EQ(list.UnreadCount(), 5);
    EXPECT_EQ(view.redrawn, QList<int32_t>{2});

    // Posts 4, 5 and 6 turn read, so 5 falls to 2.
    EXPECT_TRUE(list.SetReadStateOfChannelPosts(8, 1));
    EXPECT_EQ(list.UnreadCount(), 2);
    // This method takes the id of the whole view, here group 40; a member channel is refused.
    EXPECT_FALSE(list.SetChannelReadState(7, 1));  // not the id on show
    EXPECT_TRUE(list.SetChannelReadState(40, 0));
    // State 0 turns all six posts unread again, those of both channels.
    EXPECT_EQ(list.UnreadCount(), 6);
    EXPECT_EQ(list.UnreadCount(), CountUnread(list));

    // Removing a channel from the group leaves the counters as they were.
    const int shown = host.listShown;
    EXPECT_TRUE(list.RemoveChannelFromList(8, true));
    EXPECT_EQ(ViewIds(list), (QList<int32_t>{1, 2, 3}));
    // Three rows remain but both counters still say 6, so after this call they no longer match the
    // rows.
    EXPECT_EQ(list.UnreadCount(), 6);
    EXPECT_EQ(list.TotalCount(), 6);
    EXPECT_EQ(host.listShown, shown + 1);
    // No post of channel 8 is left to remove, so the second call returns false.
    EXPECT_FALSE(list.RemoveChannelFromList(8, false));
}

TEST_F(CurrentListTest, MarkingAChannelReadRebuildsOnlyAChangedListPage)
{
    ShowLoaded(MakePosts(7, 1, 3, {1, 2, 3}));
    const int shown = host.listShown;
    // All three posts are read already, so there is no reason to build the page again.
    list.SetChannelReadState(7, 1);  // nothing changed
    EXPECT_EQ(host.listShown, shown);
    list.SetChannelReadState(7, 0);
    EXPECT_EQ(host.listShown, shown + 1);
    // While a single post is on show, a changed read state must not replace it with the list page.
    ASSERT_TRUE(list.SelectPostAt(0));  // a post page: rows only
    list.SetChannelReadState(7, 1);
    EXPECT_EQ(host.listShown, shown + 1);
    EXPECT_GT(view.redrawAll, 0);
}

TEST_F(CurrentListTest, NextUnreadMovesAcrossPagesAndMarksRead)
{
    list.SetPagingEnabled(true);
    // Twelve of the 25 posts are read, so 13 start out unread: post 1 and posts 14 to 25.
    ShowLoaded(MakePosts(7, 1, 25, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    QString html, top, key;
    ASSERT_TRUE(list.SelectPostAt(0));
    // Building the page of post 1 completes its opening, after which it counts as read and 12
    // unread posts remain.
    ASSERT_TRUE(list.BuildCurrentPostPage(html, key, 1));
    // Posts 2..13 are read: the next unread one is post 14, on the second list page.
    ASSERT_TRUE(list.SelectNextPost(true));
    EXPECT_EQ(list.GetShownPostId(), 14);
    // While a post is on show the position is its row counted from 0, so post 14 is at 13.
    EXPECT_EQ(list.Position(), 13);
    ASSERT_TRUE(list.BuildCurrentPostPage(html, key, 1));
    EXPECT_TRUE(html.contains(QStringLiteral("Post number 14")));
    EXPECT_EQ(view.selected, 14);
    EXPECT_TRUE(store.requests.contains(QStringLiteral("read 14=1")));
    // 13 unread at the start, less posts 1 and 14, which were opened.
    EXPECT_EQ(list.UnreadCount(), 11);
    EXPECT_EQ(list.UnreadCount(), CountUnread(list));
    // Plain next and previous; the ends stop there.
    ASSERT_TRUE(list.SelectNextPost(false));
    EXPECT_EQ(list.GetShownPostId(), 15);
    // Row 24 holds the last of the 25 posts, so there is no next one.
    ASSERT_TRUE(list.SelectPostAt(24));
    EXPECT_FALSE(list.SelectNextPost(false));
    // Row 22 is post 23. Once 24 and 25 are read nothing unread follows, and the search does not
    // wrap round to post 16, which is still unread.
    ASSERT_TRUE(list.SelectPostAt(22));
    list.SetReadFlag(7, 24, 1);
    list.SetReadFlag(7, 25, 1);
    EXPECT_FALSE(list.SelectNextPost(true));  // no unread post follows
    // A move that fails leaves the current post where it was.
    EXPECT_EQ(list.GetShownPostId(), 23);
    EXPECT_TRUE(list.SelectPreviousPost());
    EXPECT_EQ(list.GetShownPostId(), 22);
    ASSERT_TRUE(list.SelectPostAt(0));
    EXPECT_FALSE(list.SelectPreviousPost());
    // Valid rows run from 0 to 24; 25 and -1 lie just outside.
    EXPECT_FALSE(list.SelectPostAt(25));
    EXPECT_FALSE(list.SelectPostAt(-1));
    EXPECT_EQ(list.GetCurrentPostChannelId(), 7);
    // A rebuild keeps showing the post page, with its read state.
    ASSERT_TRUE(list.RebuildCurrentPage(html, key, top));
    EXPECT_TRUE(list.IsSinglePostShown());
}

TEST_F(CurrentListTest, NextAndPreviousGoFromThePostOnShowWhereverTheRowsMovedIt)
{
    // Posts 10..14; post 12 is on show. Each change moves its row; next and previous are the
    // posts beside it in the rows as they are now.
    const struct {
        // Each case names the change, makes it, and gives the row order it must lead to.
        const char* change;
        std::function<void()> apply;
        QList<int32_t> rows;
    } cases[] = {
        {"a refresh brings two newer posts",
         [&] { list.OnPostsLoaded(MakePosts(7, 8, 2), PostIdListPtr(), 7, kPostsMerge); },
         {8, 9, 10, 11, 12, 13, 14}},
        {"posts above it are deleted",
         [&] {
             list.OnPostsLoaded(RSSPostListPtr(), Ids({10, 11}), 7, kPostsMerge);
         },
         {12, 13, 14}},
        {"the rows are sorted by another column",
         [&] {
             // The posts are shared records, so new subjects reach the rows at once, but the order
             // changes only with the Resort below.
             for (const auto& post : list.ViewPosts())
                 post->subject = QString(QChar(u'a' + post->number % 5));  // 10 a, 11 b, 12 c...
             // The rows are still in date order here, so row 0 is post 10.
             list.ViewPosts().at(0)->subject = QStringLiteral("z");        // post 10 goes last
             view.model.SetSort(POSTCOL_SUBJECT, true);
             view.Resort();
         },
         {11, 12, 13, 14, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ShowLoaded(MakePosts(7, 10, 5));
        // The subject case leaves its sort in the model, so each round sets the date sort again
        // before it starts.
        view.model.SetSort(POSTCOL_DATE, true);
        view.Resort();
        ASSERT_TRUE(list.SelectPost(12));
        c.apply();
        ASSERT_EQ(ViewIds(list), c.rows);
        // Row 4 after the refresh, 0 after the deletion and 1 after the new sort, where post 12
        // started at row 2. A remembered row number would lead to the wrong neighbour.
        const int row = static_cast<int>(c.rows.indexOf(12));
        ASSERT_TRUE(list.SelectNextPost(false));
        EXPECT_EQ(list.GetShownPostId(), c.rows.at(row + 1));
        ASSERT_TRUE(list.SelectPreviousPost());
        EXPECT_EQ(list.GetShownPostId(), 12);
        // Going forward and back returns to the row where the post is now, not to the one where it
        // was selected.
        EXPECT_EQ(list.Position(), row);
    }
}

TEST_F(CurrentListTest, PagingByPageAndByBlock)
{
    list.SetPagingEnabled(true);
    // The start and position are page numbers counted from 0; moved is the expected return value,
    // and a refused move must leave the page as it was.
    struct Case {
        int posts;
        int start;
        bool next;
        bool byBlock;
        bool moved;
        int position;
    };
    // A page holds 10 posts and a block 10 pages, so 25 posts fill pages 0 to 2 and 300 fill pages
    // 0 to 29. Page 13 lies in the block from 10 to 19: the previous block is entered at its last
    // page, 9, and the next at its first, 20.
    const std::vector<Case> cases = {
        {25, 2, true, false, false, 2},  // last page 2
        {25, 0, true, true, false, 0},   // next block starts at 10 > 2
        {25, 2, false, true, false, 2},  // previous block ends at -1
        {25, 1, true, false, true, 2},    {25, 1, false, false, true, 0},  {25, 0, false, false, false, 0},
        {300, 13, false, true, true, 9},  {300, 13, true, true, true, 20}, {300, 29, true, false, false, 29},
        {300, 25, true, true, false, 25},  // next block would be 30
    };
    for (const Case& c : cases) {
        ShowLoaded(MakePosts(7, 1, c.posts));
        QString html, top, key;
        // Building a page also makes it the current one, which is how each case gets to its start.
        ASSERT_TRUE(list.BuildListPage(html, top, key, c.start));
        const bool moved = c.next ? list.NextPage(c.byBlock) : list.PreviousPage(c.byBlock);
        EXPECT_EQ(moved, c.moved) << c.posts << " from " << c.start;
        EXPECT_EQ(list.Position(), c.position) << c.posts << " from " << c.start;
        // Takes the channel off show, so the next case begins with a fresh list and not with this
        // one's page.
        list.SelectChannelId(0);
    }
}

TEST_F(CurrentListTest, ListPagesAndPageNumbersOutsideTheListAreRefused)
{
    QString html, top, key;
    EXPECT_FALSE(list.BuildCurrentListPage(html, top, key));  // nothing on show
    // The pane now knows the title of channel 7, which the top bar is expected to show further
    // down.
    pane.titledId = 7;
    list.SetPagingEnabled(true);
    ShowLoaded(MakePosts(7, 1, 25));
    // Pages 0 to 2 exist, so 3 is the first number past the end.
    for (int page : {-1, 3, 1000000}) {
        EXPECT_FALSE(list.BuildListPage(html, top, key, page)) << page;
        // A refused page must not move the position, or the next page command would start from a
        // page that does not exist.
        EXPECT_EQ(list.Position(), 0);
    }
    ASSERT_TRUE(list.BuildListPage(html, top, key, 2));
    EXPECT_EQ(key, QStringLiteral("page-key"));
    EXPECT_EQ(list.Position(), 2);
    // Page 2 starts after 20 posts and holds 21 to 25.
    EXPECT_EQ(list.PagePosts().size(), 5);
    EXPECT_TRUE(html.contains(QStringLiteral("Post number 25")));
    EXPECT_FALSE(html.contains(QStringLiteral("Post number 20<")));
    EXPECT_TRUE(top.contains(QStringLiteral("Channel Title")));
    EXPECT_FALSE(list.IsSinglePostShown());
    // On a list page no single post is on show, which is reported as id 0.
    EXPECT_EQ(list.GetShownPostId(), 0);

    // Without paging every post is on page 0 and there is no other page.
    list.SetPagingEnabled(false);
    EXPECT_FALSE(list.BuildListPage(html, top, key, 1));
    ASSERT_TRUE(list.BuildListPage(html, top, key, 0));
    // All 25 posts share the one page.
    EXPECT_EQ(list.PagePosts().size(), 25);
    EXPECT_FALSE(list.NextPage(false));
    EXPECT_FALSE(list.PreviousPage(true));
}

TEST_F(CurrentListTest, OverLimitWarnsOnceAndKeepsEveryPost)
{
    struct Case {
        int count;
        bool over;
    };
    // The two counts sit on either side of the boundary: 1001 posts still pass and 1002 are over,
    // although the message speaks of 1000.
    for (const Case& c : {Case{1001, false}, Case{1002, true}}) {
        host.boxes.clear();
        ShowLoaded(MakePosts(7, 1, c.count));
        EXPECT_EQ(list.IsOverLimit(), c.over) << c.count;
        // Being over the limit brings a warning but cuts nothing off; all 1002 posts stay in the
        // list.
        EXPECT_EQ(list.ViewPosts().size(), c.count);
        EXPECT_EQ(host.boxes.size(), c.over ? 1 : 0);
        list.SelectChannelId(0);
    }
    // The box left from the last case, as text, title and hexadecimal type joined by bars.
    // value(0) gives an empty string when no box was shown, so the check fails cleanly instead of
    // reading past the end.
    EXPECT_EQ(host.boxes.value(0),
              QStringLiteral("한번에 볼 수 있는 포스트의 최대 개수는 1000개입니다.|알림|10000000"));
    // Over the limit, new posts no longer rebuild the page.
    ShowLoaded(MakePosts(7, 1, 1002));
    const int shown = host.listShown;
    list.OnPostsLoaded(MakePosts(7, 5000, 1), PostIdListPtr(), 7, 1);
    // The new post does join the rows, 1003 in all, but the page on show stays as it is.
    EXPECT_EQ(host.listShown, shown);
    EXPECT_EQ(list.ViewPosts().size(), 1003);
    // A ticked box is remembered and the warning is not shown again.
    host.tickBox = true;
    host.boxes.clear();
    ShowLoaded(MakePosts(7, 1, 1002), 8);
    // The tick takes effect after this box, so it is still shown once.
    EXPECT_EQ(host.boxes.size(), 1);
    // The lowest bit of the setting holds the tick. Other bits are left out of the check.
    EXPECT_EQ(settings.chk1 & 1, 1);
    ShowLoaded(MakePosts(7, 1, 1002), 9);
    // Channel 9 is over the limit too, yet the count stays at 1 because the bit is set.
    EXPECT_EQ(host.boxes.size(), 1);
}

TEST_F(CurrentListTest, PendingPostIsOpenedInsteadOfTheListPage)
{
    // Set before the load, as the post can only be opened once its channel's posts have arrived.
    list.SetPendingPostId(2);
    ShowLoaded(MakePosts(7, 1, 3));
    EXPECT_EQ(host.readPosts, QList<int32_t>{2});
    EXPECT_EQ(host.listShown, 0);
    // The pending post is used up by one load; -1 means that none is waiting.
    EXPECT_EQ(list.PendingPostId(), -1);
    // When the main window could not show it, the list page is shown after all.
    host.readPostAnswer = false;
    list.SetPendingPostId(3);
    // Leaves channel 7, so that the next ShowLoaded starts its load anew.
    list.SelectChannelId(0);
    ShowLoaded(MakePosts(7, 1, 3));
    EXPECT_EQ(host.listShown, 1);
}

TEST_F(CurrentListTest, OpenPostAndMarkCurrentPostRead)
{
    settings.singleTab = true;
    RSSPostListPtr posts = MakePosts(7, 1, 2);
    // Post 2 has no address of its own, so opening it falls back on channelText1.
    posts->at(1)->url.clear();
    posts->at(1)->channelText1 = QStringLiteral("http://channel.example/item");
    ShowLoaded(posts);
    EXPECT_TRUE(list.OpenPost(1, true));
    EXPECT_TRUE(list.OpenPost(2, true));
    EXPECT_TRUE(list.OpenPost(2, false));
    EXPECT_FALSE(list.OpenPost(77, true));
    // Three calls returned true but only two links reached the window, so a true result does not
    // by itself mean that a page was opened.
    EXPECT_EQ(host.opened,
              (QStringList{"http://example.com/1 single", "http://channel.example/item single"}));
    EXPECT_EQ(posts->at(0)->readon, 1);

    QString link;
    // Opening a link did not make a post current, so there is nothing to mark yet.
    EXPECT_FALSE(list.MarkCurrentPostRead(link));
    ASSERT_TRUE(list.SelectPost(1));
    EXPECT_TRUE(list.MarkCurrentPostRead(link));
    EXPECT_EQ(link, QStringLiteral("http://example.com/1"));
    // Post 1 went from unread to read and post 2 is still unread.
    EXPECT_EQ(list.UnreadCount(), 1);
    // An unknown id is refused and changes no count.
    EXPECT_FALSE(list.SetPostReadState(77, 1));
    EXPECT_TRUE(list.SetPostReadState(2, 1));
    EXPECT_EQ(list.UnreadCount(), 0);
}

TEST_F(CurrentListTest, InterestScoresSwitchedOnForEveryPost)
{
    ShowLoaded(MakePosts(7, 1, 2));
    // Channel 9 is not on show, so the call must leave the posts alone.
    list.EnableInterestScores(9);
    EXPECT_EQ(list.ViewPosts()[0]->searchFlag, 0);
    list.EnableInterestScores(7);
    for (const auto& post : list.ViewPosts())
        EXPECT_NE(post->searchFlag, 0);
    // One redraw for both posts together, and none from the refused call.
    EXPECT_EQ(view.redrawAll, 1);
}

// Adds a private home directory to the list fixture, because these tests write real files.
class SavePostsTest : public CurrentListTest {
protected:
    PrivateHome home;
};

TEST_F(SavePostsTest, TextAndHtmlFilesAndFailedWrites)
{
    RSSPostListPtr posts = MakePosts(7, 1, 2);
    // Covers both spellings of the line break, an entity, and a script whose contents must not
    // reach the text file.
    posts->at(0)->desc = QStringLiteral("one<BR>two<br>&amp;<script>alert(1)</script>end");
    const QString folder = home.root() + QStringLiteral("/out");
    ASSERT_TRUE(QDir().mkpath(folder));

    // With no posts to save the call reports failure.
    EXPECT_FALSE(list.SavePostsToFile({}, folder + "/empty.txt", true));
    ASSERT_TRUE(list.SavePostsToFile(*posts, folder + "/paper.txt", true));
    QFile text(folder + "/paper.txt");
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray bytes = text.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark; the length is given in 16-bit units, hence the division by
    // 2.
    const QString content =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // Both breaks became line ends, the entity became a plain ampersand, and the script went
    // together with its code. Each post ends with its source address, and a line of 60 # signs
    // separates it from the next.
    EXPECT_TRUE(content.startsWith(QStringLiteral("[[[ Post number 1 ]]]\r\n\r\none\r\ntwo\r\n&end\r\n\r\n"
                                                  "출처 : http://example.com/1\r\n\r\n") +
                                   QString(60, u'#') + QStringLiteral("\r\n\r\n[[[ Post number 2 ]]]")));

    ASSERT_TRUE(list.SavePostsToFile(*posts, folder + "/paper.html", false));
    QFile html(folder + "/paper.html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    // The HTML file is read as UTF-8, unlike the UTF-16 text file above.
    const QString page = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(page.contains(QStringLiteral("Post number 2"))) << page.toStdString();

    // A file that cannot be written is reported, in both formats.
    for (bool asText : {true, false})
        EXPECT_FALSE(list.SavePostsToFile(*posts, folder + "/missing/paper.out", asText)) << asText;
}

}  // namespace
