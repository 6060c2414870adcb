// The result dispatcher's routing, and the interface operations that do more than enqueue.
#include "store/db_dispatcher.h"

#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <functional>

namespace vexo::test {
namespace {

// Checks which interface calls a finished store result turns into, and what the two read-state
// operations do besides queueing an update. The static helpers build results by hand, so the
// routing tests hand them to the dispatcher without running a database request. The links object
// records calls as strings in order, and comparing the whole list makes a missing, extra or
// reordered call fail. Because that list accumulates, it must be cleared before each new scenario
// in the same test.
class DispatcherTest : public PostStoreTest {
protected:
    static RSSPostListPtr Posts(std::initializer_list<const char*> guids)
    {
        RSSPostListPtr posts(new RSSPostList);
        int number = 10;
        for (const char* guid : guids) {
            CRefPtr<RSSPost> post = NewPost(5, QString::fromUtf8(guid));
            post->number = number++;
            post->channelText1 = QStringLiteral("url5");
            post->channelText2 = QStringLiteral("third5");
            posts->append(post);
        }
        return posts;
    }

    // Here detail carries the add kind (1 to 4) or, for an update, the mask of changed flags. An
    // option of 1 marks posts also shown in search results. The posts travel in the request, not
    // in the result as they do for a channel read.
    static std::unique_ptr<CDBResult> PostResult(int32_t code, int32_t detail, int32_t option,
                                                 RSSPostListPtr posts, int32_t value = 1)
    {
        // The name "copy" identifies this record in the expected text: a refresh that receives it
        // prints record=copy, one without a record prints record=none.
        auto record = std::make_unique<CRSSChannel>(5, QStringLiteral("copy"), QString(), 0, QString(), 0, 0);
        auto request = std::make_unique<CDBPostRequest>(1, code, 5, detail, option, std::move(record), posts);
        // The removed id has to be added before the request is moved into the result below. It is
        // what yields removed=[3] in the add rows.
        request->removedIds->append(3);
        auto result = std::make_unique<CDBPostResult>(1, code, std::move(request), value);
        result->addedCount = 2;
        result->raisedKeep = 7;
        return result;
    }

    // A post add that failed in the worker: its ids and kind, no posts, no channel record.
    static std::unique_ptr<CDBResult> FailedAdd(int32_t detail)
    {
        RSSPostListPtr none;
        // Option is 1 here although there are no posts, so the failed rows also show that a
        // failure makes no search list call. The list is null, not empty, so routing a failed add
        // must not rely on having one.
        auto request = std::make_unique<CDBPostRequest>(1, WS_POST_ADD, 5, detail, 1, nullptr, none);
        auto result = std::make_unique<CDBPostResult>(1, WS_POST_ADD, std::move(request), 0);
        result->failed = true;
        return result;
    }

    // A value2 of 1 asks for the search list to be fed as well. Passing {} for posts gives a null
    // list, printed posts=null, while Posts({}) gives an existing empty one, printed posts=[].
    static std::unique_ptr<CDBResult> ChannelResult(int32_t code, int32_t value2, RSSPostListPtr posts,
                                                    PostIdList removed = {})
    {
        auto request = std::make_unique<CDBChannelRequest>(1, code, 5, 0, value2);
        auto result = std::make_unique<CDBChannelResult>(1, code, std::move(request), 0);
        result->posts = posts;
        *result->removedIds = removed;
        result->text = QStringLiteral("http://feed/5");
        return result;
    }

    // The channel id is 77, unlike the 5 used elsewhere, so a call that took its id from the wrong
    // place would show up.
    static std::unique_ptr<CDBResult> SearchResult(int32_t kind, bool withGuid)
    {
        DBSearchSpec spec;
        spec.text = QStringLiteral("peer");
        if (withGuid)
            spec.guid[3] = 1;
        // The request decides from its kind and spec whether it has a post list; the helper fills
        // that list if present and otherwise adds one peer hit, hence n=1 in the peer rows.
        auto request = std::make_unique<CDBSearchRequest>(1, kind, QStringLiteral("k"), QString(), QString(),
                                                          0, spec, 77);
        if (!request->posts.IsNull())
            request->posts->append(NewPost(77, QStringLiteral("found")));
        else
            request->peerHits->append(GnuQueryAnswer());
        return std::make_unique<CDBSearchResult>(1, std::move(request));
    }
};

// Each row pairs a result with the exact calls it must cause; an empty list means that the result
// reaches no interface at all.
TEST_F(DispatcherTest, RoutingTable)
{
    CRSSDB& db = MakeStore();
    const RSSPostListPtr none;
    const struct {
        const char* name;
        // A factory rather than a ready result, because results are owned through unique_ptr and
        // the table is const. Each row's result is built only when the loop reaches it.
        std::function<std::unique_ptr<CDBResult>()> make;
        QStringList calls;
        bool pane = true;
    } cases[] = {
        {"channel read for the search list too",
         [] { return ChannelResult(WS_CHANNEL_GET, 1, Posts({"a"})); },
         {QStringLiteral("search list add 5 posts=[a]"),
          QStringLiteral("loaded 5 posts=[a] removed=[] flag=0")}},
        {"channel read",
         [] {
             return ChannelResult(WS_CHANNEL_GET, 0, Posts({"a", "b"}));
         },
         {QStringLiteral("loaded 5 posts=[a,b] removed=[] flag=0")}},
        {"attention",
         [] { return ChannelResult(WS_CHANNEL_COLLATTENTION, 0, Posts({})); },
         {QStringLiteral("resume 5 http://feed/5 posts=[]")}},
        {"keep info",
         [] {
             // Null posts with removed ids still produce a loaded call, with flag=1. The purge
             // rows show the other side: with neither posts nor removed ids, nothing is called.
             return ChannelResult(WS_CHANNEL_KEEPINFO, 0, {}, {3, 4});
         },
         {QStringLiteral("loaded 5 posts=null removed=[3,4] flag=1")}},
        {"purge that removed nothing", [] { return ChannelResult(WS_CHANNEL_PURGE, 0, {}); }, {}},
        {"purge",
         [] { return ChannelResult(WS_CHANNEL_PURGE, 0, {}, {9}); },
         {QStringLiteral("loaded 5 posts=null removed=[9] flag=1")}},
        {"group read",
         [] { return ChannelResult(WS_GROUP_GET, 0, Posts({"a"})); },
         {QStringLiteral("loaded 5 posts=[a] removed=[] flag=0")}},
        {"channel add", [] { return ChannelResult(WS_CHANNEL_ADD, 0, {}); }, {}},
        {"vacuum", [] { return ChannelResult(WS_DB_VACUUM, 0, {}); }, {}},
        {"add from a fetch (kind 1)",
         [] {
             // The guids are deliberately out of alphabetical order, so the expected [b,a] proves
             // that routing keeps the list order. Kind 1 announces new posts before it ends the
             // refresh; kind 2 ends the refresh without that announcement.
             return PostResult(WS_POST_ADD, 1, 0, Posts({"b", "a"}));
         },
         {QStringLiteral("loaded 5 posts=[b,a] removed=[3] flag=1"),
          QStringLiteral("new posts 5 posts=[b,a]"),
          QStringLiteral("refreshed 5 record=copy added=2 keep=7 status=0")}},
        {"add from a fetch (kind 2) shown in search results",
         [] { return PostResult(WS_POST_ADD, 2, 1, Posts({"a"})); },
         {QStringLiteral("search list add 5 posts=[a]"),
          QStringLiteral("loaded 5 posts=[a] removed=[3] flag=1"),
          QStringLiteral("refreshed 5 record=copy added=2 keep=7 status=0")}},
        {"add of a keyword channel's finds (kind 3) ends no refresh",
         [] { return PostResult(WS_POST_ADD, 3, 0, Posts({"a"})); },
         {QStringLiteral("loaded 5 posts=[a] removed=[3] flag=1")}},
        {"add from the search manager (kind 4)",
         [] {
             // Two posts go in but a single "post added" call comes out, for the first one: guid
             // a, number 10.
             return PostResult(WS_POST_ADD, 4, 0, Posts({"a", "b"}));
         },
         {QStringLiteral("loaded 5 posts=[a,b] removed=[3] flag=1"), QStringLiteral("post added 5 a 10")}},
        {"add without a pane", [] { return PostResult(WS_POST_ADD, 1, 0, Posts({"a"})); }, {}, false},
        {"failed add from a fetch (kind 1) ends the refresh as failed",
         [] { return FailedAdd(1); },
         {QStringLiteral("refreshed 5 record=none added=0 keep=0 status=2")}},
        {"failed add from a fetch (kind 2) ends the refresh as failed",
         [] { return FailedAdd(2); },
         {QStringLiteral("refreshed 5 record=none added=0 keep=0 status=2")}},
        {"failed add of a keyword channel's finds (kind 3)", [] { return FailedAdd(3); }, {}},
        {"failed add from the search manager (kind 4)", [] { return FailedAdd(4); }, {}},
        {"failed add without a pane", [] { return FailedAdd(2); }, {}, false},
        {"update shown in search results",
         [] { return PostResult(WS_POST_UPDATE, 3, 1, Posts({"a"})); },
         {QStringLiteral("search list flags 5 posts=[a] mask=3"),
          QStringLiteral("changed 5 posts=[a] mask=3 flag=1")}},
        {"update without a pane", [] { return PostResult(WS_POST_UPDATE, 3, 1, Posts({"a"})); }, {}, false},
        {"scrap",
         [] {
             // Calls are grouped by type, not by post: both attention calls come first, then one
             // interest call per post.
             return PostResult(WS_POST_SCRAP, 0, 0, Posts({"a", "b"}));
         },
         {QStringLiteral("attention url5|third5|http://example.com/a 4 1"),
          QStringLiteral("attention url5|third5|http://example.com/b 4 1"), QStringLiteral("interest 5 7"),
          QStringLiteral("interest 5 7")}},
        {"enclosure downloads",
         [] {
             // One post with two enclosures must give two download calls, in enclosure order, each
             // naming the post's guid.
             RSSPostListPtr posts = Posts({"a"});
             RSSEnclosure one(QStringLiteral("http://e/1.mp3"), QStringLiteral("audio/mpeg"), 1);
             one.postGuid = QStringLiteral("a");
             RSSEnclosure two(QStringLiteral("http://e/2.mp3"), QStringLiteral("audio/mpeg"), 2);
             two.postGuid = QStringLiteral("a");
             posts->first()->enclosures = {one, two};
             return PostResult(WS_POST_ENDL, 0, 0, posts);
         },
         {QStringLiteral("download 5 a http://e/1.mp3"), QStringLiteral("download 5 a http://e/2.mp3")}},
        {"relay with posts",
         [] { return PostResult(WS_POST_RELAY, 0, 0, Posts({"a"})); },
         {QStringLiteral("local results 5 posts=[a] kind=4")}},
        {"relay with none",
         [] { return PostResult(WS_POST_RELAY, 0, 0, Posts({})); },
         {QStringLiteral("no result"), QStringLiteral("end feeding 5")}},
        {"read and delete", [] { return PostResult(WS_POST_GET, 0, 0, Posts({"a"})); }, {}},
        {"send",
         [] {
             // The job pointer is a made-up value that points to no object, so nothing on this
             // path may dereference it. The fake prints it as a number: 0x1234 is 4660.
             auto request = std::make_unique<CDBSendRequest>(1, reinterpret_cast<CGnuUploadJob*>(0x1234), 3);
             request->itemXml = QStringLiteral("<item />");
             return std::unique_ptr<CDBResult>(std::make_unique<CDBSendResult>(1, std::move(request), 1));
         },
         {QStringLiteral("upload 4660 <item />")}},
        {"peer query", [] { return SearchResult(0, true); }, {QStringLiteral("hits peer kind=0 n=1")}},
        {"peer query, plain reply",
         [] { return SearchResult(8, true); },
         {QStringLiteral("plain hits peer kind=8 n=1")}},
        {"search manager",
         [] { return SearchResult(9, false); },
         {QStringLiteral("local results 77 posts=[found] kind=1"), QStringLiteral("local search done 77 1")}},
        {"keyword channel for a search",
         [] { return SearchResult(1, true); },
         {QStringLiteral("local results 77 posts=[found] kind=0")}},
        {"other search kinds", [] { return SearchResult(5, true); }, {}},
    };
    // The pane setting is applied before routing, since rows without a pane expect no calls even
    // where the same kind of result would otherwise cause several. The trace names the failing
    // row, and EXPECT_EQ lets the remaining rows run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        links.calls.clear();
        links.hasPane = c.pane;
        std::unique_ptr<CDBResult> result = c.make();
        CResultManager::Route(*result, db, &links);
        EXPECT_EQ(links.calls, c.calls);
    }
    links.hasPane = true;
}

// A search of kind 2 feeds the store instead of the interface: its finds become a post add of kind
// 3 on the normal queue. When that add completes, it follows the kind 3 row of the routing table,
// which updates the pane but ends no refresh.
TEST_F(DispatcherTest, KeywordChannelFindsAreStoredIntoTheChannel)
{
    CRSSDB& db = MakeStore();
    auto result = SearchResult(2, false);
    CResultManager::Route(*result, db, &links);
    EXPECT_TRUE(links.calls.isEmpty());
    ASSERT_EQ(db.Requests().Size(DB_QUEUE_NORMAL), 1u);
    // Pop hands over ownership, so queued must outlive the add pointer, which only views the same
    // object.
    std::unique_ptr<CDBRequest> queued = db.Requests().Pop(DB_QUEUE_NORMAL);
    auto* add = dynamic_cast<CDBPostRequest*>(queued.get());
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->code, WS_POST_ADD);
    EXPECT_EQ(add->channelId, 77);
    EXPECT_EQ(add->detail, 3);
    EXPECT_EQ(add->option, 0);
    EXPECT_EQ(FakeLinks::Guids(add->posts), QStringLiteral("[found]"));
}

// Results are pushed to queues 2, 1 and 0 and must come out as 0, 1, 2, so the order follows the
// queue index and not the time of arrival. The second call finds nothing left and stays silent.
TEST_F(DispatcherTest, OneCallDrainsEveryResult)
{
    CRSSDB& db = MakeStore();
    db.PushResult(2, ChannelResult(WS_GROUP_GET, 0, Posts({"c"})));
    db.PushResult(1, PostResult(WS_POST_RELAY, 0, 0, Posts({})));
    db.PushResult(0, ChannelResult(WS_CHANNEL_GET, 0, Posts({"a"})));
    CResultManager::OnDBResult(db, &links);
    EXPECT_EQ(links.calls, (QStringList{QStringLiteral("loaded 5 posts=[a] removed=[] flag=0"),
                                        QStringLiteral("no result"), QStringLiteral("end feeding 5"),
                                        QStringLiteral("loaded 5 posts=[c] removed=[] flag=0")}));
    links.calls.clear();
    CResultManager::OnDBResult(db, &links);
    EXPECT_TRUE(links.calls.isEmpty());
}

// Interest is counted only on the change from unread to read. Marking an already read post again
// still logs attention, and marking one unread logs none, yet all three cases report the read flag
// and queue an update.
TEST_F(DispatcherTest, SetPostReadLogsCountsAndQueues)
{
    CRSSDB& db = MakeStore();
    const struct {
        const char* name;
        int32_t currentRead;
        int32_t newState;
        QStringList calls;
    } cases[] = {
        {"becomes read",
         0,
         1,
         {QStringLiteral("attention url5|third5|http://example.com/a 1 2"), QStringLiteral("interest 5 2"),
          QStringLiteral("read flag 5 10 1")}},
        {"already read",
         1,
         1,
         {QStringLiteral("attention url5|third5|http://example.com/a 1 1"),
          QStringLiteral("read flag 5 10 1")}},
        {"becomes unread", 1, 0, {QStringLiteral("read flag 5 10 0")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        links.calls.clear();
        // A new post per case keeps the read state set by one case from leaking into the next.
        CRefPtr<RSSPost> post = Posts({"a"})->first();
        post->channelType = 0;
        post->read = c.currentRead;
        ASSERT_GT(db.SetPostRead(post, c.newState), 0);
        EXPECT_EQ(links.calls, c.calls);
        // Taking the update off the high queue also empties it for the next case, so each pass
        // examines its own request.
        std::unique_ptr<CDBRequest> queued = db.Requests().Pop(DB_QUEUE_HIGH);
        auto* update = dynamic_cast<CDBPostRequest*>(queued.get());
        ASSERT_NE(update, nullptr);
        EXPECT_EQ(update->code, WS_POST_UPDATE);
        EXPECT_EQ(update->detail, 1);
        // The request itself carries channel 0; the channel is known from the post inside it,
        // which still says 5.
        EXPECT_EQ(update->channelId, 0);
        ASSERT_EQ(update->posts->size(), 1);
        EXPECT_EQ(update->posts->first()->number, 10);
        EXPECT_EQ(update->posts->first()->channelId, 5);
        EXPECT_EQ(update->posts->first()->read, c.newState);
    }

    // Opening the link counts an interest whether or not it changed.
    links.calls.clear();
    CRefPtr<RSSPost> post = Posts({"a"})->first();
    post->channelType = 0;
    // The flag already holds the value being set, so nothing changes, yet interest is expected.
    // Compare the "already read" case above, where the same situation gives attention but no
    // interest.
    post->readon = 1;
    ASSERT_GT(db.SetPostReadOn(post, 1), 0);
    EXPECT_EQ(links.calls, (QStringList{QStringLiteral("attention url5|third5|http://example.com/a 2 1"),
                                        QStringLiteral("interest 5 3")}));
    std::unique_ptr<CDBRequest> queued = db.Requests().Pop(DB_QUEUE_HIGH);
    // Detail tells the two operations apart: 2 for opening the link, 1 for the read state.
    EXPECT_EQ(dynamic_cast<CDBPostRequest*>(queued.get())->detail, 2);
}

}  // namespace
}  // namespace vexo::test
