// The request handlers: the post add with its keep limit, the send handler, channel requests.
#include "store/db_handlers.h"

#include "store/channel_table_upkeep.h"
#include "store/db_messages.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <map>

namespace vexo::test {
namespace {

// The table name is "channel_" followed by the key, so the two constants must change together:
// tests add the channel under kKey and then read its rows through kTable.
const QString kKey = QStringLiteral("aaaa1111");
const QString kTable = QStringLiteral("channel_aaaa1111");

// Runs the request handlers directly on the store fixture's database, channel list, keyword
// filters and post operations, with a FakeHost in place of the program's window side. The helpers
// below build requests and unpack answers. Counter messages are read from the fixture's sink, so a
// test that checks them clears the sink after its own preparations.
class HandlersTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because search and handlers are built on the objects it prepares.
        // Then host, search and handlers follow in that order, each needing the one before it.
        StoreTest::SetUp();
        host = std::make_unique<FakeHost>(platform::WithTrailingSlash(platform::DefaultUserDataFolder()));
        search = std::make_unique<CLocalSearch>(db, channels, filters, ops, host.get());
        handlers = std::make_unique<CDBHandlers>(db, channels, filters, ops, *search, host.get());
        // Connects the post operations to the search object. The lambda looks up search when it is
        // called, so search must still exist whenever ops can filter a post.
        ops.SetLiveFilter([this](RSSPost& post) { search->ApplyKeywordFilters(post); });
    }

    // A post dated `day` days after 1 March 2006.
    static CRefPtr<RSSPost> Dated(int32_t channelId, const QString& guid, int day)
    {
        // A negative day gives a date before 1 March, so -5 is noon on 24 February, older than the
        // stored posts that start at day 0. Equal days give equal times, and such posts have no
        // order by date.
        CRefPtr<RSSPost> post(new RSSPost(MakePost(channelId, guid)));
        post->pubdate = platform::DateTime(2006, 3, 1, 12, 0, 0) + platform::DateTimeSpan(day);
        return post;
    }

    // Calls OnPostAdd directly, without the dispatch and result queue of Handle, and passes no
    // channel record. The result owns the request, so a test can look at result->request->posts to
    // see which posts the handler left in the list.
    std::unique_ptr<CDBPostResult> Add(int32_t channelId, RSSPostListPtr posts, int32_t kind = 2)
    {
        auto request = std::make_unique<CDBPostRequest>(1, WS_POST_ADD, channelId, kind, 0, nullptr, posts);
        return handlers->OnPostAdd(std::move(request));
    }

    // Sends a request through the dispatcher and hands back its answer, which stays null when no
    // handler takes the request. The queue number is written to `queue` only if the caller asks
    // for it.
    std::unique_ptr<CDBResult> Handle(std::unique_ptr<CDBRequest> request, int* queue = nullptr)
    {
        // Starts at 0, so a handler that leaves the queue alone is seen as answering on queue 0.
        int resultQueue = 0;
        std::unique_ptr<CDBResult> result;
        handlers->Handle(request, resultQueue, result);
        if (queue != nullptr)
            *queue = resultQueue;
        return result;
    }

    // Builds a channel request, dispatches it and narrows the answer to CDBChannelResult. The
    // return value is null when there is no answer, which is why tests that could meet this assert
    // it before reading fields.
    std::unique_ptr<CDBChannelResult> Channel(int32_t code, int32_t channelId, int32_t value1 = 0,
                                              int32_t value2 = 0, int* queue = nullptr)
    {
        std::unique_ptr<CDBResult> result =
            Handle(std::make_unique<CDBChannelRequest>(1, code, channelId, value1, value2), queue);
        return std::unique_ptr<CDBChannelResult>(dynamic_cast<CDBChannelResult*>(result.release()));
    }

    // Keeps the order of the list, so comparisons with the result also check the order of the
    // posts. A null list gives the same empty answer as a list without posts.
    static QStringList Guids(const RSSPostListPtr& posts)
    {
        QStringList guids;
        if (!posts.IsNull()) {
            for (const CRefPtr<RSSPost>& post : *posts)
                guids << post->guid;
        }
        return guids;
    }

    // Members are destroyed in reverse order, so handlers goes before search and search before
    // host. Keep this declaration order, as search holds a raw pointer to host and handlers is
    // built on search.
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<CLocalSearch> search;
    std::unique_ptr<CDBHandlers> handlers;
};

// Each case fills a fresh channel without a limit, sets the limit, adds one more batch, and then
// compares the result, the removed numbers, the rows in the table and the counter messages.
TEST_F(HandlersTest, PostAddWithKeepLimit)
{
    // One row of the table. A raisedKeep of 0 means the batch did not raise the limit, while
    // finalKeep is what the channel entry holds afterwards.
    struct Case {
        const char* name;
        int32_t keepCount;
        int storedDays;            // stored posts s0.. dated 0, 1, 2, ...
        std::vector<int> newDays;  // new posts n0.. with these days
        QStringList added;         // the request's posts afterwards, newest first
        QStringList removed;       // guids whose numbers land in removedIds
        int32_t raisedKeep;
        int32_t finalKeep;
    };
    const QStringList none;
    // With limit 10, a batch of 25 is larger than the limit itself, so the limit grows to 25 and
    // nothing goes. Smaller batches trim the oldest posts of old and new together: 10 stored and 3
    // new make 13, so s0 to s2 go. In the fourth case 14 posts lose 4, first n3 at day -5 and then
    // s0 to s2, and days 23, 22 and 21 remain as n1, n2, n0.
    const Case cases[] = {
        {"keep 10, batch of 25 raises the keep count", 10, 0, std::vector<int>(25, 5), none, none, 25, 25},
        {"keep 10, 10 stored, 3 newer: the 3 oldest go",
         10,
         10,
         {20, 21, 22},
         {QStringLiteral("n2"), QStringLiteral("n1"), QStringLiteral("n0")},
         {QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")},
         0,
         10},
        {"keep 10, 10 stored, 1 older than all: deleted again at once",
         10,
         10,
         {-5},
         none,
         {QStringLiteral("n0")},
         0,
         10},
        {"keep 10, 10 stored, 4 new out of date order, the oldest deleted again: the rest by date",
         10,
         10,
         {21, 23, 22, -5},
         {QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n0")},
         {QStringLiteral("n3"), QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")},
         0,
         10},
        {"no limit", 0, 10, {20, 21}, {QStringLiteral("n1"), QStringLiteral("n0")}, none, 0, 0},
    };
    int32_t channelId = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id, and with it a new key and table, keeps the posts of one case out of the next.
        ++channelId;
        const QString key = QStringLiteral("key%1").arg(channelId);
        ChannelEntry& entry = AddChannel(channelId, 0, key, 0x08);
        // A keep count of 0 means no limit, so the first add stores the whole batch and does not
        // trim it.
        entry.keepCount = 0;
        RSSPostListPtr stored(new RSSPostList);
        for (int i = 0; i < c.storedDays; ++i)
            stored->append(Dated(channelId, QStringLiteral("s%1").arg(i), i));
        // The first case stores nothing, and its channel goes straight to the batch under test.
        if (!stored->isEmpty())
            Add(channelId, stored);
        // Set only after the stored posts are in, so that trimming can happen in the second add
        // alone.
        entry.keepCount = c.keepCount;
        // The numbers are noted before the add, because a guid can no longer be looked up in the
        // entry once its post has been trimmed.
        std::map<QString, int32_t> numbers;
        for (int i = 0; i < c.storedDays; ++i)
            numbers[QStringLiteral("s%1").arg(i)] = entry.NumberOfGuid(QStringLiteral("s%1").arg(i));

        RSSPostListPtr fresh(new RSSPostList);
        // Holds its own references to the new posts. The handler takes posts that are deleted
        // again out of the request's list, yet their numbers are still needed for the expected
        // removedIds.
        QList<CRefPtr<RSSPost>> freshPosts;
        for (size_t i = 0; i < c.newDays.size(); ++i) {
            freshPosts << Dated(channelId, QStringLiteral("n%1").arg(i), c.newDays[i]);
            fresh->append(freshPosts.back());
        }
        // Drops the counts sent while the stored posts were added.
        sink.messages.clear();
        auto result = Add(channelId, fresh);
        // Adding writes the number into the post object itself, which also works for a post that
        // was stored and deleted again in the same request.
        for (const CRefPtr<RSSPost>& post : freshPosts)
            numbers[post->guid] = post->number;

        EXPECT_EQ(result->value, 1);
        EXPECT_EQ(result->raisedKeep, c.raisedKeep);
        EXPECT_EQ(entry.keepCount, c.finalKeep);
        QStringList added = Guids(result->request->posts);
        // All 25 posts share day 5, so their order by date is not determined and only their number
        // is compared.
        if (c.newDays.size() == 25) {
            EXPECT_EQ(added.size(), 25);
        } else {
            EXPECT_EQ(added, c.added);
        }
        // The count covers the posts that survived trimming, not the size of the batch: four were
        // sent in the fourth case and three are counted.
        EXPECT_EQ(result->addedCount, added.size());
        // Built in the order of c.removed, oldest post first, since the comparison with removedIds
        // includes the order.
        PostIdList expectedRemoved;
        for (const QString& guid : c.removed)
            expectedRemoved << numbers[guid];
        EXPECT_EQ(*result->request->removedIds, expectedRemoved);
        // Stored plus new minus removed: 10 + 4 - 4 = 10 in the fourth case, 10 + 2 - 0 = 12
        // without a limit.
        const int32_t count =
            c.storedDays + static_cast<int32_t>(c.newDays.size()) - static_cast<int32_t>(c.removed.size());
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_") + key), count);
        // No post has been read, so the unread count and the post count are the same number. The
        // order of the messages is part of the check.
        const std::vector<CounterMessage> expected = {
            {false, WM_VEXO_UNREADCOUNT, channelId, count},
            {false, WM_VEXO_POSTCOUNT, channelId, count},
            {false, WM_VEXO_NEWPOSTS, channelId, static_cast<int32_t>(added.size())}};
        std::vector<CounterMessage> got = sink.messages;
        // When the only new post is deleted again, as in the third case, the first two messages
        // are still expected but the third is not.
        const size_t sent = added.isEmpty() ? 2 : 3;  // no new-post count for nothing new
        EXPECT_EQ(got, std::vector<CounterMessage>(expected.begin(), expected.begin() + sent));
    }
}

// A post is known by its guid: the second "a" is a separate object, yet it is not stored again.
// The channel already sits at its limit of 1, so counting the repeat as new would have trimmed
// something.
TEST_F(HandlersTest, PostAddOfKnownPostsChangesNothing)
{
    AddChannel(1, 0, kKey, 0x08).keepCount = 1;
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    sink.messages.clear();
    auto result = Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    EXPECT_EQ(result->value, 0);
    EXPECT_EQ(result->addedCount, 0);
    EXPECT_EQ(result->raisedKeep, 0);
    EXPECT_TRUE(result->request->removedIds->isEmpty());
    // A request that stores nothing sends no counter messages at all, not even unchanged counts.
    EXPECT_TRUE(sink.messages.empty());

    // No list at all.
    RSSPostListPtr nothing;
    // A null list must still produce a result object, with the same zeros as a batch of known
    // posts.
    auto empty =
        handlers->OnPostAdd(std::make_unique<CDBPostRequest>(2, WS_POST_ADD, 1, 1, 0, nullptr, nothing));
    EXPECT_EQ(empty->value, 0);
    EXPECT_EQ(empty->addedCount, 0);
}

// In a channel of type 3, posts with postsrc 4 get tembra_seq 1, 2, 3 in list order. The one with
// postsrc 1 keeps 0 and uses up no number, so p2 gets 2 and not 3.
TEST_F(HandlersTest, ServicePostsAreNumberedInOrder)
{
    AddChannel(1, 3, kKey);
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 4; ++i) {
        posts->append(Dated(1, QStringLiteral("p%1").arg(i), i));
        posts->back()->postsrc = i == 1 ? 1 : 4;
    }
    // A copy of the list that shares the post objects, so the assigned values can be read even if
    // the handler changes the request's own list.
    const RSSPostList kept = *posts;
    Add(1, posts);
    EXPECT_EQ(kept[0]->tembra_seq, 1);
    EXPECT_EQ(kept[1]->tembra_seq, 0);
    EXPECT_EQ(kept[2]->tembra_seq, 2);
    EXPECT_EQ(kept[3]->tembra_seq, 3);
}

// Applying a keep limit of 6 to 8 stored posts removes the two oldest, p0 and p1, with no new post
// involved.
TEST_F(HandlersTest, KeepInfoTrimsAndSendsCounts)
{
    AddChannel(1, 0, kKey, 0x08);
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 8; ++i)
        posts->append(Dated(1, QStringLiteral("p%1").arg(i), i));
    Add(1, posts);
    // Read before the trim, since p0 has no entry afterwards. The eight posts were added in one
    // batch in order, so p1 has the next number.
    const int32_t oldest = channels.Find(1)->NumberOfGuid(QStringLiteral("p0"));
    sink.messages.clear();
    auto result = Channel(WS_CHANNEL_KEEPINFO, 1, 6, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 1);
    EXPECT_EQ(*result->removedIds, (PostIdList{oldest, oldest + 1}));
    // The counts after the trim, 8 - 2 = 6, both unread and total. Their first field is true here,
    // where the counts sent by a post add carry false.
    const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 1, 6},
                                                  {true, WM_VEXO_POSTCOUNT, 1, 6}};
    EXPECT_EQ(sink.messages, expected);
    EXPECT_EQ(Column(kTable, QStringLiteral("guid"), QStringLiteral("p0")), QStringLiteral("<no row>"));
}

TEST_F(HandlersTest, RequestsThatChangeNothing)
{
    AddChannel(1, 0, kKey);
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    // Started after the channel and its post are in place, so it records only the statements of
    // the requests below.
    StatementTrace trace(db.Handle());
    for (int32_t code : {WS_CHANNEL_GARBAGE, WS_CHANNEL_SETPATH}) {
        int queue = -1;
        auto result = Channel(code, 1, 0, 7, &queue);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->value, 1);
        EXPECT_EQ(queue, 0);
        // Both requests are sent with value2 set to 7. The handler for WS_CHANNEL_GARBAGE sets it
        // back to 0 in the request it returns, while WS_CHANNEL_SETPATH leaves it as it was.
        EXPECT_EQ(result->request->value2, code == WS_CHANNEL_GARBAGE ? 0 : 7);
    }
    RSSPostListPtr posts(new RSSPostList{Dated(1, QStringLiteral("a"), 0)});
    auto relay = Handle(std::make_unique<CDBPostRequest>(1, WS_POST_RELAY, 1, 0, 0, nullptr, posts));
    EXPECT_EQ(relay->value, 1);
    // Only writes are ruled out, so a handler may still read from the database.
    EXPECT_TRUE(trace.Writes().isEmpty());
    // Code 12 and unknown categories have no handler.
    EXPECT_FALSE(Handle(std::make_unique<CDBChannelRequest>(1, 12, 1)));
    // An unhandled request leaves the result null instead of producing one with value 0, so
    // callers have to allow for a missing answer.
    EXPECT_FALSE(Handle(std::make_unique<CDBRequest>(1, 9, 0)));
}

// Peers ask for a post by number alone, so the handler itself must work out which channel the post
// is in and whether it may go out. A refusal is a normal answer with value 0 and no item text.
TEST_F(HandlersTest, PeersGetStoredPostsButNeverPrivateOnes)
{
    AddChannel(1, 0, kKey);
    // Flag 0x100 marks the channel as one whose server asks for a log-in.
    ChannelEntry& secure = AddChannel(2, 0, QStringLiteral("bbbb2222"), 0x100);
    AddChannel(3, 6, QStringLiteral("cccc3333"));
    AddChannel(4, 2, QStringLiteral("dddd4444"));  // keyword channel, keyword "keyword4"
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("open"), 0)}));
    CRefPtr<RSSPost> secret = Dated(2, QStringLiteral("secret"), 0);
    // The copy in channel 4 has a number of its own, and a request by that number must be refused
    // just like one for the original.
    secret->subject = QStringLiteral("about keyword4");  // also copied into the keyword channel
    Add(2, RSSPostListPtr(new RSSPostList{secret}));
    Add(3, RSSPostListPtr(new RSSPostList{Dated(3, QStringLiteral("logged"), 0)}));
    ASSERT_TRUE(secure.HasGuid(QStringLiteral("secret")));

    // Granted and refused requests alike answer on queue 1, so the queue is checked here for each
    // call.
    const auto send = [&](int32_t number) {
        auto request = std::make_unique<CDBSendRequest>(1, nullptr, number);
        int queue = -1;
        auto result = Handle(std::move(request), &queue);
        EXPECT_EQ(queue, 1);
        return std::unique_ptr<CDBSendResult>(dynamic_cast<CDBSendResult*>(result.release()));
    };
    auto open = send(channels.Find(1)->NumberOfGuid(QStringLiteral("open")));
    EXPECT_EQ(open->value, 1);
    EXPECT_TRUE(open->request->itemXml.startsWith(QStringLiteral("<item read=\"0\"")));
    EXPECT_TRUE(open->request->itemXml.contains(QStringLiteral("guid=\"open\"")));

    const int32_t copyNumber = channels.Find(4)->NumberOfGuid(QStringLiteral("secret"));
    // A number of 0 would mean that no copy was made, and the loop below would then only test the
    // unknown number 0 twice.
    ASSERT_NE(copyNumber, 0);
    // Covers a post behind a log-in, a post in a type 6 channel, the keyword copy, a number no
    // post has, and 0, which stands for no post.
    for (int32_t number : {channels.Find(2)->NumberOfGuid(QStringLiteral("secret")),
                           channels.Find(3)->NumberOfGuid(QStringLiteral("logged")), copyNumber, 9999, 0}) {
        SCOPED_TRACE(number);
        auto refused = send(number);
        EXPECT_EQ(refused->value, 0);
        EXPECT_TRUE(refused->request->itemXml.isEmpty());
    }

    // A channel whose server asks for a log-in only now: the fetch's channel record says so, and
    // from then on none of its posts, earlier ones included, goes to peers.
    AddChannel(5, 0, QStringLiteral("eeee5555"));
    Add(5, RSSPostListPtr(new RSSPostList{Dated(5, QStringLiteral("before"), 0)}));
    // The same number is served first and refused later, so the refusal must come from the channel
    // record that arrives in between.
    const int32_t before = channels.Find(5)->NumberOfGuid(QStringLiteral("before"));
    EXPECT_EQ(send(before)->value, 1);
    auto record =
        std::make_unique<CRSSChannel>(5, QStringLiteral("t"), QStringLiteral("g"), 0, QString(), 6, 0);
    record->flags = 0x100;
    RSSPostListPtr later(new RSSPostList{Dated(5, QStringLiteral("after"), 1)});
    // Calls the handler directly because Add passes no channel record. The request takes over the
    // record, and its flags must reach the loaded entry, as the last check shows.
    handlers->OnPostAdd(std::make_unique<CDBPostRequest>(1, WS_POST_ADD, 5, 2, 0, std::move(record), later));
    EXPECT_EQ(send(before)->value, 0);
    EXPECT_EQ(send(channels.Find(5)->NumberOfGuid(QStringLiteral("after")))->value, 0);
    EXPECT_TRUE(channels.Find(5)->flags & 0x100);
}

// A failed deletion has two sides: the rollback restores the database, and the handler must
// restore the channel entry and its keyword filter in memory. The types are tested apart because
// they differ in table name, keyword and way of removal.
TEST_F(HandlersTest, ChannelDeletionThatFailsPutsTheChannelBack)
{
    const struct {
        int32_t type;
        QString key;
        QString table;
    } cases[] = {
        {0, QStringLiteral("aaaa1111"), QStringLiteral("channel_aaaa1111")},
        {2, QStringLiteral("bbbb2222"), QStringLiteral("channel_bbbb2222")},
        {3, QStringLiteral("cccc3333"), QStringLiteral("channel_cccc3333_search")},
    };
    int32_t channelId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ++channelId;
        // The flags and the keep count are set so that the returned entry can be told from one
        // with default settings. This reference is not used after the deletion, which may replace
        // the entry, and the entry is looked up again.
        ChannelEntry& created = AddChannel(channelId, c.type, c.key, 0x08);
        created.keepCount = 10;
        Add(channelId,
            RSSPostListPtr(new RSSPostList{Dated(channelId, QStringLiteral("p%1").arg(channelId), 0)}));
        // The rename of a snapshot is refused while a view reads a column the table lacks; the
        // drop of a search table while a row elsewhere refers to one of its posts.
        const QString trap = QStringLiteral("trap%1").arg(channelId);
        if (c.type == 3) {
            db.ExecuteDml(QStringLiteral("pragma foreign_keys=on;"));
            db.ExecuteDml(QStringLiteral("create table %1(g text references %2(guid));").arg(trap, c.table));
            db.ExecuteDml(QStringLiteral("insert into %1 values('p%2');").arg(trap).arg(channelId));
        } else {
            // SQLite does not check the columns when it creates a view, so this statement succeeds
            // and the trouble only shows when the table is renamed.
            db.ExecuteDml(QStringLiteral("create view %1 as select nosuch from %2;").arg(trap, c.table));
        }

        db.Begin();
        // The exception must leave the handler, since whoever opened the transaction has to roll
        // it back.
        EXPECT_THROW(Channel(WS_CHANNEL_DELETE, channelId), CppSQLite3Exception);
        db.Rollback();
        // Removes the obstacle, so that the second deletion further down can succeed.
        db.ExecuteDml((c.type == 3 ? QStringLiteral("drop table ") : QStringLiteral("drop view ")) + trap);
        db.ExecuteDml(QStringLiteral("pragma foreign_keys=off;"));

        // The channel is known again, with its settings, and reads its posts from its table.
        ChannelEntry* entry = channels.Find(channelId);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->channelType, c.type);
        EXPECT_EQ(entry->tableKey, c.key);
        EXPECT_EQ(entry->keepCount, 10);
        EXPECT_EQ(entry->flags, 0x08);
        // Types 2 and 3 have a keyword that the filters must know again, and type 0 must not gain
        // one.
        EXPECT_EQ(filters.ContainsKeyword(QStringLiteral("keyword%1").arg(channelId)),
                  c.type == 2 || c.type == 3);
        auto get = Channel(WS_CHANNEL_GET, channelId, 0xFFFF);
        EXPECT_EQ(Guids(get->posts), QStringList{QStringLiteral("p%1").arg(channelId)});
        // And a second try, which works, deletes it.
        EXPECT_EQ(Channel(WS_CHANNEL_DELETE, channelId)->value, 1);
        EXPECT_EQ(channels.Find(channelId), nullptr);
        EXPECT_FALSE(db.TableExists(c.table));
    }
}

// Covers reading one channel and a group, marking a channel for attention, and the reset that
// empties what is held in memory.
TEST_F(HandlersTest, ChannelReadsAttentionAndReset)
{
    AddChannel(1, 0, kKey);
    AddChannel(2, 0, QStringLiteral("bbbb2222"));
    AddChannel(5, 3, QStringLiteral("eeee5555"));
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    Add(2, RSSPostListPtr(new RSSPostList{Dated(2, QStringLiteral("b"), 0)}));

    auto get = Channel(WS_CHANNEL_GET, 1, 0xFFFF, 1);
    // The value is 0 although a post comes back, whereas the group request below answers 1, so the
    // posts have to be taken from the list and not judged by the value.
    EXPECT_EQ(get->value, 0);
    EXPECT_EQ(Guids(get->posts), QStringList{QStringLiteral("a")});

    auto group = std::make_unique<CDBChannelRequest>(1, WS_GROUP_GET, 100, 0xFFFF);
    // The members come from channelIds, as the id 100 belongs to none of the channels added here.
    // The posts of channel 1 come before those of channel 2.
    group->channelIds = {1, 2};
    std::unique_ptr<CDBResult> groupResult = Handle(std::move(group));
    auto* groupChannel = dynamic_cast<CDBChannelResult*>(groupResult.get());
    ASSERT_NE(groupChannel, nullptr);
    EXPECT_EQ(groupChannel->value, 1);
    EXPECT_EQ(Guids(groupChannel->posts), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    int queue = -1;
    auto attention = Channel(WS_CHANNEL_COLLATTENTION, 1, 3, 0, &queue);
    EXPECT_EQ(queue, 1);
    EXPECT_EQ(attention->value, 0);
    // For a feed channel the answer carries its address, an empty but existing post list, and flag
    // 0x20 is set on the entry. Channel 5, of type 3, gets an empty text.
    EXPECT_EQ(attention->text, QStringLiteral("http://feed/1"));
    EXPECT_TRUE(attention->posts->isEmpty());
    EXPECT_TRUE(channels.Find(1)->flags & 0x20);
    auto notFeed = Channel(WS_CHANNEL_COLLATTENTION, 5);
    EXPECT_TRUE(notFeed->text.isEmpty());

    // The keyword and the queued search are put in place first, so that their absence after the
    // reset shows it cleared them. The reset has to empty the channel list, the filters and the
    // search queue together.
    EXPECT_TRUE(filters.ContainsKeyword(QStringLiteral("keyword5")));
    search->QueueSearch(std::make_unique<CDBSearchRequest>(1, 9, QStringLiteral("x"), QString(), QString(), 0,
                                                           DBSearchSpec(), 1));
    auto reset = Channel(WS_CHANNEL_RESET, 0);
    EXPECT_EQ(reset->value, 1);
    EXPECT_EQ(channels.Size(), 0);
    EXPECT_FALSE(filters.ContainsKeyword(QStringLiteral("keyword5")));
    EXPECT_FALSE(search->HasQueuedSearch());
}

TEST_F(HandlersTest, RestoreMergesIntoLoadedChannelsKeepingTheirNumbers)
{
    AddChannel(1, 0, kKey);
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("kept"), 0)}));
    const int32_t keptNumber = channels.Find(1)->NumberOfGuid(QStringLiteral("kept"));
    // A snapshot of the same channel made after the backup of time 3000.
    db.ExecuteDml(SqlFormat(kChannelTableSql, {QStringLiteral("gchannel_aaaa1111_4000")}));
    db.ExecuteDml(QStringLiteral("insert into gchannel_aaaa1111_4000 select * from channel_aaaa1111;"));
    // This changes all rows, so it must run before the second copy. The snapshot then holds "back"
    // with subject "changed" and, after the next two statements, "kept" with subject "snapshot".
    db.ExecuteDml(QStringLiteral("update gchannel_aaaa1111_4000 set guid='back', subject='changed';"));
    db.ExecuteDml(QStringLiteral("insert into gchannel_aaaa1111_4000 select * from channel_aaaa1111;"));
    db.ExecuteDml(QStringLiteral("update gchannel_aaaa1111_4000 set subject='snapshot' where guid='kept';"));
    sink.messages.clear();

    auto result = Channel(WS_CHANNEL_DROPGROUP, 0, 3000);
    EXPECT_EQ(result->value, 1);
    EXPECT_FALSE(db.TableExists(QStringLiteral("gchannel_aaaa1111_4000")));
    // For a guid in both tables the live row wins and keeps its subject. Only the missing post is
    // taken from the snapshot.
    EXPECT_EQ(Column(kTable, QStringLiteral("subject"), QStringLiteral("kept")), QStringLiteral("title"));
    EXPECT_EQ(Column(kTable, QStringLiteral("subject"), QStringLiteral("back")), QStringLiteral("changed"));
    const ChannelEntry& entry = *channels.Find(1);
    // Loaded posts are referred to by number, so the merge must not renumber them.
    EXPECT_EQ(entry.NumberOfGuid(QStringLiteral("kept")), keptNumber);
    EXPECT_NE(entry.NumberOfGuid(QStringLiteral("back")), 0);
    EXPECT_EQ(entry.postCount, 2);
    const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 1, 2},
                                                  {true, WM_VEXO_POSTCOUNT, 1, 2}};
    EXPECT_EQ(sink.messages, expected);
}

TEST_F(HandlersTest, VacuumShowsBusyAndDisablesThePane)
{
    AddChannel(1, 0, kKey);
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    // Leaves a transaction open with a change in it. SQLite refuses VACUUM inside a transaction,
    // so the handler has to commit first.
    db.Begin();
    db.ExecuteDml(QStringLiteral("delete from channel_aaaa1111;"));
    auto result = Channel(WS_DB_VACUUM, 0);
    EXPECT_EQ(result->value, 1);
    EXPECT_FALSE(db.InTransaction());  // committed before the optimisation
    EXPECT_EQ(host->BusyTexts(), (QStringList{kVacuumBusyText, QStringLiteral("<hide>")}));
    // The pane is disabled for the duration and enabled again at the end, just as the busy text is
    // shown and then hidden.
    EXPECT_EQ(host->paneStates, (std::vector<bool>{false, true}));
}

TEST_F(HandlersTest, VacuumWithoutAPaneLeavesTheDatabaseAlone)
{
    AddChannel(1, 0, kKey);
    Add(1, RSSPostListPtr(new RSSPostList{Dated(1, QStringLiteral("a"), 0)}));
    host->hasPane = false;
    db.Begin();
    // Started after Begin, so an empty trace means the handler ran no statement of its own.
    StatementTrace trace(db.Handle());
    int queue = -1;
    auto result = Channel(WS_DB_VACUUM, 0, 0, 0, &queue);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 1);
    EXPECT_EQ(queue, 0);
    // Neither optimised nor committed, and nothing shown or disabled.
    EXPECT_TRUE(trace.statements.isEmpty()) << trace.statements.join(u'|').toStdString();
    EXPECT_TRUE(db.InTransaction());
    EXPECT_TRUE(host->BusyTexts().isEmpty());
    EXPECT_TRUE(host->paneStates.empty());
    // The handler left the transaction open, so the test has to close it.
    db.Rollback();
}

// The cases share one database and build on each other: each `left` list is what remains after all
// requests so far, so a case cannot be moved or removed alone.
TEST_F(HandlersTest, AChannelToBeFetchedWholeIsForgottenOnceTheListHoldsItsDatesOrItGoes)
{
    // Five mended channels recorded to be fetched whole again, and a record left by a channel the
    // list no longer holds.
    for (int32_t id = 1; id <= 5; ++id) {
        const QString key = QStringLiteral("key%1").arg(id);
        AddChannel(id, 0, key);
        Add(id, RSSPostListPtr(new RSSPostList{Dated(id, QStringLiteral("p%1").arg(id), 0)}));
        SetAsideChannelTable(db, 0, key, 100);
    }
    // This table is created without a channel entry, so its record has no channel in the list. It
    // survives until a garbage request with value2 set to 1.
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("gone")));
    SetAsideChannelTable(db, 0, QStringLiteral("gone"), 100);
    ASSERT_EQ(TablesToRefetch(db).size(), 6);

    const struct {
        const char* name;
        // A function and not a finished request, so that each request is built only when its case
        // runs.
        std::function<std::unique_ptr<CDBChannelRequest>()> request;
        QStringList left;  // the records after it
    } cases[] = {
        {"26: the list on disk holds channel 1's forgotten dates",
         [] { return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_REFETCHSAVED, 1); },
         {"channel_gone", "channel_key2", "channel_key3", "channel_key4", "channel_key5"}},
        {"26 again: nothing more",
         [] { return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_REFETCHSAVED, 1); },
         {"channel_gone", "channel_key2", "channel_key3", "channel_key4", "channel_key5"}},
        {"9: channel 2 is deleted",
         [] { return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_DELETE, 2); },
         {"channel_gone", "channel_key3", "channel_key4", "channel_key5"}},
        {"25: channel 3's table goes to the key of the channel that replaces it",
         [] {
             auto request = std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_REKEY, 3);
             // The record moves from channel_key3 to channel_new3. No channel is added under the
             // key new3 here, so the last case drops that record along with channel_gone.
             request->text = QStringLiteral("new3");
             return request;
         },
         {"channel_gone", "channel_key4", "channel_key5", "channel_new3"}},
        {"18 of a list not read whole: every record stays",
         [] { return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_GARBAGE, 0, 0); },
         {"channel_gone", "channel_key4", "channel_key5", "channel_new3"}},
        {"18 of a list read whole: the records no channel names go",
         [] { return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_GARBAGE, 0, 1); },
         {"channel_key4", "channel_key5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each request runs in a transaction of its own, committed before the remaining records
        // are read.
        db.Begin();
        Handle(c.request());
        db.Commit();
        EXPECT_EQ(TablesToRefetch(db), c.left);
    }
}

// Requests for posts and channels, one after another on one database: the result queue each
// answer goes to, its value, and what the request did.
TEST_F(HandlersTest, RequestsAnswerOnTheirResultQueues)
{
    const QString scrapKey = QStringLiteral("bbbb2222");
    const QString memberKey = QStringLiteral("cccc3333");
    AddChannel(1, 0, kKey);
    AddChannel(2, 1, scrapKey);  // a scrap box
    AddChannel(3, 0, memberKey);
    // The enclosure is stored with post "a" so that the WS_POST_ENDL case has something to read
    // back.
    CRefPtr<RSSPost> withEnclosure = Dated(1, QStringLiteral("a"), 0);
    withEnclosure->enclosures = {
        RSSEnclosure(QStringLiteral("http://e/a.mp3"), QStringLiteral("audio/mpeg"), 9)};
    Add(1, RSSPostListPtr(new RSSPostList{withEnclosure, Dated(1, QStringLiteral("b"), 1)}));
    Add(3, RSSPostListPtr(new RSSPostList{Dated(3, QStringLiteral("c"), 2)}));
    const auto number = [this](int32_t channelId, const char* guid) {
        return channels.Find(channelId)->NumberOfGuid(QString::fromLatin1(guid));
    };
    // A one-post request naming a stored post by its number.
    const auto postRequest = [&](int32_t code, int32_t channelId, const char* guid, int32_t detail,
                                 std::function<void(RSSPost&)> edit = nullptr) {
        CRefPtr<RSSPost> post(new RSSPost);
        // The request's post carries just a number and its channel, so the handler must find the
        // rest in the database. The post belongs to channel 1 even when the request names another:
        // the scrap request passes 2, the scrap box that receives the copy.
        post->number = number(1, guid);
        post->channelId = 1;
        // Sets the new field values for an update, and the detail argument then says which field
        // to write.
        if (edit)
            edit(*post);
        RSSPostListPtr posts(new RSSPostList{post});
        return std::make_unique<CDBPostRequest>(1, code, channelId, detail, 0, nullptr, posts);
    };
    const QString scrapTable = QStringLiteral("channel_") + scrapKey;
    const QString memberTable = QStringLiteral("channel_") + memberKey;

    // The cases run in order on the same data, and later ones depend on earlier ones: "b" is
    // deleted before the purge, which therefore counts one post left in channel 1.
    const struct {
        const char* name;
        std::function<std::unique_ptr<CDBRequest>()> request;
        int queue;
        int value;
        std::function<void(const CDBResult&)> check;
    } cases[] = {
        {"2: a field update",
         [&] { return postRequest(WS_POST_UPDATE, 1, "a", POST_FIELD_READ, [](RSSPost& p) { p.read = 1; }); },
         0, 1,
         [&](const CDBResult&) {
             // Reading "b" as well shows that the update touched only the post named by the
             // number.
             EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("a")), QStringLiteral("1"));
             EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("b")), QStringLiteral("0"));
         }},
        {"5: a scrap", [&] { return postRequest(WS_POST_SCRAP, 2, "a", 0); }, 0, 1,
         [&](const CDBResult&) {
             // A scrap has two effects: a copy with the same guid in the scrap box's table, and
             // the scrap mark on the original.
             EXPECT_EQ(Column(scrapTable, QStringLiteral("guid"), QStringLiteral("a")), QStringLiteral("a"));
             EXPECT_EQ(Column(kTable, QStringLiteral("scrap"), QStringLiteral("a")), QStringLiteral("1"));
         }},
        {"6: enclosures read back for download", [&] { return postRequest(WS_POST_ENDL, 0, "a", 0); }, 1, 1,
         [&](const CDBResult& result) {
             const auto& post = dynamic_cast<const CDBPostResult&>(result);
             // The post was sent without enclosures, so the one found here was filled in by the
             // handler from the database.
             ASSERT_EQ(post.request->posts->size(), 1);
             const QList<RSSEnclosure>& enclosures = post.request->posts->first()->enclosures;
             ASSERT_EQ(enclosures.size(), 1);
             EXPECT_EQ(enclosures.first().url, QStringLiteral("http://e/a.mp3"));
         }},
        {"4: a deletion", [&] { return postRequest(WS_POST_DELETE, 1, "b", 0); }, 1, 1,
         [&](const CDBResult&) {
             EXPECT_EQ(Column(kTable, QStringLiteral("guid"), QStringLiteral("b")),
                       QStringLiteral("<no row>"));
             // The deletion must also remove the post from the loaded entry, where an unknown guid
             // gives number 0.
             EXPECT_EQ(number(1, "b"), 0);
             EXPECT_EQ(Column(kTable, QStringLiteral("guid"), QStringLiteral("a")), QStringLiteral("a"));
         }},
        {"11: a recount of a channel not counted yet",
         [&] {
             // Puts the entry back to the state of a channel not yet counted, while its one unread
             // post stays in the table. The counts of 1 can then only come from reading the table
             // again.
             ChannelEntry& entry = *channels.Find(3);
             entry.ClearPosts();
             entry.ClearDates();
             entry.countsLoaded = 0;
             entry.postCount = 0;
             entry.unreadCount = 0;
             sink.messages.clear();
             return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_COUNT, 3);
         },
         2, 1,
         [&](const CDBResult&) {
             EXPECT_EQ(channels.Find(3)->postCount, 1);
             EXPECT_EQ(channels.Find(3)->unreadCount, 1);
             const std::vector<CounterMessage> expected = {{true, WM_VEXO_UNREADCOUNT, 3, 1},
                                                           {true, WM_VEXO_POSTCOUNT, 3, 1}};
             EXPECT_EQ(sink.messages, expected);
         }},
        {"20: a purge of a channel without server posts",
         [&] {
             sink.messages.clear();
             return std::make_unique<CDBChannelRequest>(1, WS_CHANNEL_PURGE, 1);
         },
         0, 1,
         [&](const CDBResult& result) {
             EXPECT_TRUE(dynamic_cast<const CDBChannelResult&>(result).removedIds->isEmpty());
             // A purge that removes nothing still answers 1 and sends the post count, but no
             // unread count.
             const std::vector<CounterMessage> expected = {{true, WM_VEXO_POSTCOUNT, 1, 1}};
             EXPECT_EQ(sink.messages, expected);
             EXPECT_EQ(Column(kTable, QStringLiteral("guid"), QStringLiteral("a")), QStringLiteral("a"));
         }},
        {"23: a group marked read",
         [&] {
             auto request = std::make_unique<CDBChannelRequest>(1, WS_GROUP_READ, 40, 1);
             request->channelIds = {1, 3};
             return request;
         },
         0, 1,
         [&](const CDBResult&) {
             // Post "a" was already marked read by the first case, so "c" in channel 3 is the one
             // this request changes. The unread counts in memory must follow the tables.
             EXPECT_EQ(Column(kTable, QStringLiteral("read"), QStringLiteral("a")), QStringLiteral("1"));
             EXPECT_EQ(Column(memberTable, QStringLiteral("read"), QStringLiteral("c")), QStringLiteral("1"));
             EXPECT_EQ(channels.Find(1)->unreadCount, 0);
             EXPECT_EQ(channels.Find(3)->unreadCount, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CDBRequest> request = c.request();
        // Taken now because the request is moved into Handle below and can no longer be read
        // afterwards.
        const int32_t code = request->code;
        int queue = -1;
        db.Begin();
        std::unique_ptr<CDBResult> result = Handle(std::move(request), &queue);
        db.Commit();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->code, code);
        EXPECT_EQ(queue, c.queue);
        EXPECT_EQ(result->value, c.value);
        // Runs after the commit, so the checks see the stored outcome of the request.
        c.check(*result);
    }
}

}  // namespace
}  // namespace vexo::test
