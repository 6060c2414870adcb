// The post store's public operations: which queue, category, code and fields each request gets,
// and that a request owns copies of the caller's posts (the worker writes into what it serves).
#include "store/post_store.h"

#include "store/db_dispatcher.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace vexo::test {
namespace {

// One request an operation is expected to queue. For post requests `a` and `b` are `detail` and
// `option`; for channel requests `value1` and `value2`; for a send request `channelId` is the
// post number; for a search request `a` is the source kind, `b` the limit and `channelId` the
// target.
struct Expected {
    // Index of the queue the request waited in, as TakeRequests pairs it with the request; the
    // table below uses 0, 1 and 2.
    int queue;
    int32_t category;
    int32_t code;
    int32_t channelId;
    // The zero defaults are still compared. A row that stops at the channel, such as the recount
    // {2, DB_REQUEST_CHANNEL, WS_CHANNEL_COUNT, 20}, also demands that value1 and value2 are 0.
    int32_t a = 0;
    int32_t b = 0;
};

// Takes requests straight out of the store's queues and flattens each into an Expected, so one
// table can describe requests of different classes. This needs a store whose worker is not
// running: a worker would pop the requests first.
class PostStoreInterfaceTest : public PostStoreTest {
protected:
    // Every waiting request, queue 0 first, with the queue it waited in.
    std::vector<std::pair<int, std::unique_ptr<CDBRequest>>> TakeRequests()
    {
        // The vector takes ownership, and popping leaves the queues empty, so the next case starts
        // from nothing. Sorting by queue also fixes the order for an operation that queues two
        // requests: ChannelAdd's add from queue 0 comes ahead of its recount from queue 2.
        std::vector<std::pair<int, std::unique_ptr<CDBRequest>>> requests;
        for (int queue = 0; queue < DBRequestQueues::kQueueCount; ++queue) {
            // Pop hands back a null pointer once the queue has nothing left, which ends the inner
            // loop.
            while (std::unique_ptr<CDBRequest> request = store->Requests().Pop(queue))
                requests.emplace_back(queue, std::move(request));
        }
        return requests;
    }

    // Picks the fields by the request's real class, not by its category, so a wrong category shows
    // up as a mismatch and does not lead to a wrong cast.
    static Expected Seen(int queue, const CDBRequest& request)
    {
        // The channel is set to 0 here and a and b keep their defaults; a field that the request's
        // class does not fill below is therefore compared as 0.
        Expected seen{queue, request.category, request.code, 0};
        if (const auto* post = dynamic_cast<const CDBPostRequest*>(&request)) {
            seen.channelId = post->channelId;
            seen.a = post->detail;
            seen.b = post->option;
        } else if (const auto* channel = dynamic_cast<const CDBChannelRequest*>(&request)) {
            seen.channelId = channel->channelId;
            seen.a = channel->value1;
            seen.b = channel->value2;
        } else if (const auto* send = dynamic_cast<const CDBSendRequest*>(&request)) {
            // a and b stay 0 for a send request. The requester is a pointer and has no place in
            // Expected, so the PostSend case checks it separately.
            seen.channelId = send->postNumber;
        } else if (const auto* search = dynamic_cast<const CDBSearchRequest*>(&request)) {
            seen.channelId = search->targetChannelId;
            seen.a = search->sourceKind;
            seen.b = search->limit;
        }
        return seen;
    }

    // The list shares the given posts and does not copy them. The object comparison in
    // holdsCopiesOf relies on this: a request that merely kept the list would hold the caller's
    // own objects and fail.
    static RSSPostListPtr List(std::initializer_list<CRefPtr<RSSPost>> posts)
    {
        return RSSPostListPtr(new RSSPostList(posts));
    }
};

// EXPECT_EQ needs this operator. A field added to Expected must be added here too, or a difference
// in it goes unnoticed.
bool operator==(const Expected& x, const Expected& y)
{
    return x.queue == y.queue && x.category == y.category && x.code == y.code && x.channelId == y.channelId &&
           x.a == y.a && x.b == y.b;
}

// GoogleTest finds this through the namespace of Expected and prints readable fields on a
// mismatch; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Expected& e)
{
    return out << "{queue " << e.queue << ", category " << e.category << ", code " << e.code << ", channel "
               << e.channelId << ", " << e.a << ", " << e.b << "}";
}

// Casting to a reference throws std::bad_cast for another class, so a wrong request type ends the
// test at once and no null pointer is read.
const CDBPostRequest& AsPost(const CDBRequest& request)
{
    return dynamic_cast<const CDBPostRequest&>(request);
}

const CDBChannelRequest& AsChannel(const CDBRequest& request)
{
    return dynamic_cast<const CDBChannelRequest&>(request);
}

// The post of a one-post request.
const RSSPost& OnlyPost(const CDBRequest& request)
{
    const CDBPostRequest& post = AsPost(request);
    // Static because the function returns a reference, which must still be valid after the call on
    // the failure path.
    static const RSSPost none;
    if (post.posts.IsNull() || post.posts->size() != 1 || post.posts->first().IsNull()) {
        // The ASSERT macros return without a value and so do not compile in a function that
        // returns a reference. This records the failure and lets the caller go on with an empty
        // post.
        ADD_FAILURE() << "not a one-post request";
        return none;
    }
    return *post.posts->first();
}

// Runs one table row at a time: call the operation, compare its returned id with the id sequence,
// drain the queues, compare each request with its row, then run the row's own check on the first
// request.
TEST_F(PostStoreInterfaceTest, EachOperationQueuesItsRequest)
{
    CRSSDB& db = MakeStore();  // not started: the requests wait in their queues
    // Both posts belong to channel 4. Operations given only a post, such as PostUpdateFields and
    // SetPostFlag800, are expected to name channel 4 in the request.
    const CRefPtr<RSSPost> a = NewPost(4, QStringLiteral("a"));
    const CRefPtr<RSSPost> b = NewPost(4, QStringLiteral("b"));
    // A made-up address that the test only compares with the one in the queued request and never
    // reads through.
    CGnuUploadJob* const requester = reinterpret_cast<CGnuUploadJob*>(0x5678);
    DBSearchSpec spec;
    spec.text = QStringLiteral("peer");

    // The request holds posts equal to the caller's, but its own objects.
    const auto holdsCopiesOf = [](std::vector<CRefPtr<RSSPost>> callers) {
        // Captured by value because the returned function outlives the parameter; the counted
        // pointers also keep the posts alive. A failing ASSERT inside leaves only this function,
        // not the test.
        return [callers](const CDBRequest& request) {
            const CDBPostRequest& post = AsPost(request);
            ASSERT_FALSE(post.posts.IsNull());
            ASSERT_EQ(post.posts->size(), static_cast<qsizetype>(callers.size()));
            qsizetype i = 0;
            for (const CRefPtr<RSSPost>& caller : callers) {
                // Both lists are walked in step, so the copies must also keep the caller's order.
                const CRefPtr<RSSPost>& own = post.posts->at(i++);
                EXPECT_NE(own.Get(), caller.Get());
                EXPECT_EQ(own->guid, caller->guid);
                EXPECT_EQ(own->subject, caller->subject);
                EXPECT_EQ(own->channelId, caller->channelId);
            }
        };
    };
    // These are the numbers of the post inside the request, which may differ from the request's
    // own channel: PostScrap(14, 15, 16) queues post 14 of channel 15 in a request for channel 16.
    const auto postWithId = [](int32_t number, int32_t channelId) {
        return [number, channelId](const CDBRequest& request) {
            const RSSPost& post = OnlyPost(request);
            EXPECT_EQ(post.number, number);
            EXPECT_EQ(post.channelId, channelId);
        };
    };
    const auto nothingMore = [](const CDBRequest&) {};

    // Building the table queues nothing. The calls are stored as functions and run one by one in
    // the loop below, so each sees empty queues and draws its ids in turn.
    const struct {
        const char* name;
        std::function<int()> call;
        std::vector<Expected> expected;
        std::function<void(const CDBRequest&)> check;  // on the first request
    } cases[] = {
        {"PostAdd",
         [&] {
             // The operation empties the holder it is given, so the list needs a named variable
             // and is built anew inside the call.
             RSSPostListPtr posts = List({a, b});
             auto record =
                 std::make_unique<CRSSChannel>(3, QStringLiteral("copy"), QString(), 0, QString(), 0, 0);
             // The request's channel comes from the argument 3, while the copied posts keep their
             // own channel 4, which holdsCopiesOf compares.
             const int id = db.PostAdd(posts, std::move(record), 3, 1, 1);
             EXPECT_TRUE(posts.IsNull());  // the caller's holder is emptied
             return id;
         },
         {{1, DB_REQUEST_POST, WS_POST_ADD, 3, 1, 1}},
         [&](const CDBRequest& request) {
             holdsCopiesOf({a, b})(request);
             ASSERT_NE(AsPost(request).channelRecord, nullptr);
             EXPECT_EQ(AsPost(request).channelRecord->title, QStringLiteral("copy"));
         }},
        {"PostAdd one post",
         [&] { return db.PostAdd(a, 4, 0); },
         {{1, DB_REQUEST_POST, WS_POST_ADD, 4, 4, 0}},
         holdsCopiesOf({a})},
        {"PostRelay",
         [&] {
             RSSPostListPtr posts = List({a});
             return db.PostRelay(posts, 6);
         },
         {{0, DB_REQUEST_POST, WS_POST_RELAY, 6, 0, 0}},
         holdsCopiesOf({a})},
        {"PostUpdate",
         [&] {
             // The request is for channel 7 although both posts say 4; 0x3 arrives as detail and 1
             // as option.
             RSSPostListPtr posts = List({a, b});
             return db.PostUpdate(7, posts, 0x3, 1);
         },
         {{0, DB_REQUEST_POST, WS_POST_UPDATE, 7, 0x3, 1}},
         holdsCopiesOf({a, b})},
        {"PostUpdateFields",
         [&] { return db.PostUpdateFields(a, 0x10, 1); },
         {{0, DB_REQUEST_POST, WS_POST_UPDATE, 4, 0x10, 1}},
         holdsCopiesOf({a})},
        {"QueuePostUpdate",
         [&] { return db.QueuePostUpdate(11, 9, 1, 0x2); },
         {{0, DB_REQUEST_POST, WS_POST_UPDATE, 0, 0x2, 0}},
         [&](const CDBRequest& request) {
             // The request itself names channel 0, and the ids 11 and 9 travel in its single post.
             // The third argument, 1, lands in both read and readon of that post, while 0x2
             // becomes the request's detail.
             postWithId(11, 9)(request);
             EXPECT_EQ(OnlyPost(request).read, 1);
             EXPECT_EQ(OnlyPost(request).readon, 1);
         }},
        {"SetPostFlag800",
         [&] { return db.SetPostFlag800(b); },
         {{0, DB_REQUEST_POST, WS_POST_UPDATE, 4, 0x800, 1}},
         holdsCopiesOf({b})},
        {"PostDelete",
         [&] {
             RSSPostListPtr posts = List({a});
             return db.PostDelete(posts, 10, 2);
         },
         {{1, DB_REQUEST_POST, WS_POST_DELETE, 10, 2, 0}},
         holdsCopiesOf({a})},
        {"PostDelete by id",
         [&] { return db.PostDelete(12, 10, 1); },
         {{1, DB_REQUEST_POST, WS_POST_DELETE, 10, 1, 0}},
         postWithId(12, 10)},
        {"PostScrap",
         [&] {
             RSSPostListPtr posts = List({a, b});
             return db.PostScrap(posts, 13);
         },
         {{0, DB_REQUEST_POST, WS_POST_SCRAP, 13, 0, 0}},
         holdsCopiesOf({a, b})},
        {"PostScrap by id",
         [&] { return db.PostScrap(14, 15, 16); },
         {{0, DB_REQUEST_POST, WS_POST_SCRAP, 16, 0, 0}},
         postWithId(14, 15)},
        {"PostGet",
         [&] { return db.PostGet(17, 18, 2); },
         {{0, DB_REQUEST_POST, WS_POST_GET, 18, 2, 0}},
         postWithId(17, 18)},
        {"QueueEnclosureDownloads",
         [&] {
             // The request's channel is 0 here; each copied post still carries its own channel 4.
             RSSPostListPtr posts = List({a, b});
             return db.QueueEnclosureDownloads(posts);
         },
         {{1, DB_REQUEST_POST, WS_POST_ENDL, 0, 0, 0}},
         holdsCopiesOf({a, b})},
        {"QueueEnclosureDownloads one post",
         [&] { return db.QueueEnclosureDownloads(a); },
         {{1, DB_REQUEST_POST, WS_POST_ENDL, 0, 0, 0}},
         holdsCopiesOf({a})},
        {"PostSend",
         [&] { return db.PostSend(requester, 19); },
         {{1, DB_REQUEST_SEND, 0, 19, 0, 0}},
         [&](const CDBRequest& request) {
             EXPECT_EQ(dynamic_cast<const CDBSendRequest&>(request).requester, requester);
         }},
        {"ChannelAdd, with its recount",
         [&] { return db.ChannelAdd(20, 1, QStringLiteral("key20"), ChannelTexts(20), 5, 6, 0x40); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_ADD, 20, 1, 0x40},
          {2, DB_REQUEST_CHANNEL, WS_CHANNEL_COUNT, 20}},
         [&](const CDBRequest& request) {
             // The check gets the first request, which is the add. The id returned by the call
             // belongs to the recount queued after it.
             const CDBChannelRequest& channel = AsChannel(request);
             EXPECT_EQ(channel.text, QStringLiteral("key20"));
             EXPECT_EQ(channel.texts, ChannelTexts(20));
             // The arguments 5 and 6 fill the first two channel fields in order, while 1 and 0x40
             // go to value1 and value2.
             EXPECT_EQ(channel.channelFields[0], 5);
             EXPECT_EQ(channel.channelFields[1], 6);
         }},
        {"ChannelDelete",
         [&] { return db.ChannelDelete(21, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_DELETE, 21, 0, 1}},
         nothingMore},
        {"ChannelHandOver",
         [&] { return db.ChannelHandOver(21, QStringLiteral("newkey")); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_REKEY, 21}},
         [&](const CDBRequest& request) { EXPECT_EQ(AsChannel(request).text, QStringLiteral("newkey")); }},
        {"ChannelGet",
         [&] { return db.ChannelGet(22, 3, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_GET, 22, 3, 1}},
         nothingMore},
        {"ResetChannels",
         [&] { return db.ResetChannels(); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_RESET, 0}},
         nothingMore},
        {"ChannelModify",
         [&] { return db.ChannelModify(23, 2, 5); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_MODIFY, 23, 2, 5}},
         nothingMore},
        {"SetChannelFlags",
         [&] { return db.SetChannelFlags(24, 0x44); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_MODIFY, 24, 0, 0x44}},
         nothingMore},
        {"SetChannelBit02",
         [&] { return db.SetChannelBit02(25, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_MODIFY, 25, 1, 1}},
         nothingMore},
        {"SetChannelBit10",
         [&] { return db.SetChannelBit10(26, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_MODIFY, 26, 2, 1}},
         nothingMore},
        {"ChannelRead",
         [&] { return db.ChannelRead(27, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_READ, 27, 1, 0}},
         nothingMore},
        {"ChannelSetPath",
         [&] { return db.ChannelSetPath(QStringLiteral("/data/postdata/")); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_SETPATH, 0}},
         [](const CDBRequest& request) {
             EXPECT_EQ(AsChannel(request).text, QStringLiteral("/data/postdata/"));
         }},
        {"ChannelCollAttention",
         [&] { return db.ChannelCollAttention(28, 2); },
         {{1, DB_REQUEST_CHANNEL, WS_CHANNEL_COLLATTENTION, 28, 2, 0}},
         nothingMore},
        {"ChannelGarbage",
         [&] { return db.ChannelGarbage(); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_GARBAGE, 0}},
         nothingMore},
        {"SetChannelKeepInfo",
         [&] { return db.SetChannelKeepInfo(29, 30, 31); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_KEEPINFO, 29, 30, 31}},
         nothingMore},
        {"PurgeServerPosts",
         [&] { return db.PurgeServerPosts(32); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_PURGE, 32}},
         nothingMore},
        {"DropGroupTables",
         [&] { return db.DropGroupTables(1234); },
         {{0, DB_REQUEST_CHANNEL, WS_CHANNEL_DROPGROUP, 0, 1234, 0}},
         nothingMore},
        {"GroupGet",
         [&] {
             return db.GroupGet(33, {1, 2}, 4);
         },
         {{0, DB_REQUEST_CHANNEL, WS_GROUP_GET, 33, 4, 0}},
         [](const CDBRequest& request) {
             // The parentheses are needed: the preprocessor would split the macro's arguments at
             // the comma inside {1, 2}. The one-element list in the next case has no such comma.
             EXPECT_EQ(AsChannel(request).channelIds, (QList<int32_t>{1, 2}));
         }},
        {"GroupRead",
         [&] { return db.GroupRead(34, {3}, 1); },
         {{0, DB_REQUEST_CHANNEL, WS_GROUP_READ, 34, 1, 0}},
         [](const CDBRequest& request) { EXPECT_EQ(AsChannel(request).channelIds, QList<int32_t>{3}); }},
        {"RequestVacuum",
         [&] { return db.RequestVacuum(); },
         {{2, DB_REQUEST_CHANNEL, WS_DB_VACUUM, 0}},
         nothingMore},
        {"SearchPosts",
         [&] {
             // The source kind 9, the limit 50 and the target 35 are matched through Expected as
             // a, b and channelId; the texts and the spec are left to the check.
             return db.SearchPosts(9, QStringLiteral("kw"), QStringLiteral("more"), QString(), 50, spec, 35);
         },
         {{2, DB_REQUEST_SEARCH, 0, 35, 9, 50}},
         [](const CDBRequest& request) {
             const auto& search = dynamic_cast<const CDBSearchRequest&>(request);
             EXPECT_EQ(search.keyword, QStringLiteral("kw"));
             EXPECT_EQ(search.extraText, QStringLiteral("more"));
             EXPECT_EQ(search.spec.text, QStringLiteral("peer"));
         }},
        {"SearchKeywordChannel",
         [&] { return db.SearchKeywordChannel(1, QStringLiteral("kw"), QString(), 20, 36, 7); },
         {{2, DB_REQUEST_SEARCH, 0, 36, 1, 20}},
         [](const CDBRequest& request) {
             const auto& search = dynamic_cast<const CDBSearchRequest&>(request);
             EXPECT_EQ(search.channelTag, 7);
             EXPECT_TRUE(search.extraText.isEmpty());
             // This operation takes no spec, so the request must carry one without a guid.
             EXPECT_FALSE(search.spec.HasGuid());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int value = c.call();
        // The value is the id of the last request queued: the id sequence after the enqueue.
        EXPECT_GT(value, 0);
        // Holds only while nothing else draws ids between the call and this line, another reason
        // for leaving the store unstarted. For ChannelAdd, which queues two requests, the value is
        // the second id.
        EXPECT_EQ(value, DBRequestIdSequence::Current());
        auto requests = TakeRequests();
        // Must stop the test on a mismatch: the loop indexes the expected rows by the request's
        // position, and back() and front() below need at least one request.
        ASSERT_EQ(requests.size(), c.expected.size());
        for (size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(Seen(requests[i].first, *requests[i].second), c.expected[i]) << "request " << i;
        // The requests are sorted by queue, not by time. The last one here is also the last queued
        // because ChannelAdd's recount waits in a later queue than its add; an operation that
        // queued them the other way round would need another check.
        EXPECT_EQ(requests.back().second->id, value);
        c.check(*requests.front().second);
    }
    // The caller's posts are as they were.
    EXPECT_EQ(a->guid, QStringLiteral("a"));
    // A number is given when a post is stored, as the next test shows, and nothing was stored
    // here.
    EXPECT_EQ(a->number, 0);
}

// Reads every field the worker may write into a post, as a view on the user-interface thread
// does while it shows the post.
QString Fingerprint(const RSSPost& post)
{
    // The last arg call fills %8 and %9 in one pass, so a subject that itself contains something
    // like %1 is not taken for a marker. Enclosures enter by their count alone.
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
        .arg(post.number)
        .arg(post.channelId)
        .arg(post.channelType)
        .arg(post.channelFlags)
        .arg(post.read)
        .arg(post.scrap)
        .arg(post.enclosures.size())
        .arg(post.subject, post.channelText1);
}

// Works with a running worker in three stages: an add, an enclosure read-back, and an update with
// a scrap. The later stages reuse the post numbered by the first, so their order matters.
TEST_F(PostStoreInterfaceTest, TheWorkerNeverWritesIntoTheCallersPosts)
{
    ASSERT_TRUE(StartAndWait());
    // StartAndWait also succeeds when the start ends in the Failed state, so the state is checked
    // separately.
    ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef");
    // The posts below belong to channel 1, so the channel is added first.
    ASSERT_GT(store->ChannelAdd(1, 0, key, ChannelTexts(1), 0, 0, 0), 0);

    CRefPtr<RSSPost> shown = NewPost(1, QStringLiteral("g1"));
    shown->enclosures = {RSSEnclosure(QStringLiteral("http://e/1.mp3"), QStringLiteral("audio/mpeg"), 5)};
    // Taken before the post is handed over, while no request of the worker can refer to it.
    const QString before = Fingerprint(*shown);
    // The comparison runs on each poll, ahead of the idle check. A write that fell between the two
    // would slip past the last poll, so the fingerprint is compared once more after the wait.
    const auto readWhileServed = [&] {
        // The caller keeps reading its own post while the worker serves the request.
        return WaitUntil([&] {
            EXPECT_EQ(Fingerprint(*shown), before);
            return store->IsIdle();
        });
    };

    // An add numbers the post it stores.
    ASSERT_GT(store->PostAdd(shown, 2, 0), 0);
    ASSERT_TRUE(readWhileServed());
    auto results = TakeResults();
    // Borrowed from results, so it is valid only until results is assigned again for the next
    // stage.
    CDBPostResult* added = nullptr;
    // The channel's own results may be in the same batch, so the add's result is picked by its
    // code.
    for (const auto& result : results) {
        if (result->code == WS_POST_ADD)
            added = dynamic_cast<CDBPostResult*>(result.get());
    }
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->value, 1);
    ASSERT_EQ(added->request->posts->size(), 1);
    // A counted reference and not a plain pointer: the post is used in the later stages, after the
    // result that held it is gone.
    const CRefPtr<RSSPost> stored = added->request->posts->first();
    // The worker wrote the new number into the request's copy, so the copy is numbered while the
    // caller's post is unchanged.
    EXPECT_NE(stored->number, 0);
    EXPECT_NE(stored.Get(), shown.Get());
    EXPECT_EQ(Fingerprint(*shown), before);

    // Reading the enclosures back fills the request's post, not the caller's.
    CRefPtr<RSSPost> listed(new RSSPost);
    // Only the number and the channel are filled in. Any enclosure in the result must therefore
    // have come from the database and not from the caller's post.
    listed->number = stored->number;
    listed->channelId = 1;
    const QString listedBefore = Fingerprint(*listed);
    ASSERT_GT(store->QueueEnclosureDownloads(listed), 0);
    ASSERT_TRUE(WaitUntil([&] {
        EXPECT_EQ(Fingerprint(*listed), listedBefore);
        return store->IsIdle();
    }));
    // Replacing the batch destroys the add's result, so added must not be used from here on.
    results = TakeResults();
    // Exactly one, because the earlier results were all taken before this request was queued.
    ASSERT_EQ(results.size(), 1u);
    auto* downloads = dynamic_cast<CDBPostResult*>(results[0].get());
    ASSERT_NE(downloads, nullptr);
    ASSERT_EQ(downloads->request->posts->size(), 1);
    ASSERT_EQ(downloads->request->posts->first()->enclosures.size(), 1);
    EXPECT_EQ(downloads->request->posts->first()->enclosures.first().url, QStringLiteral("http://e/1.mp3"));
    EXPECT_TRUE(listed->enclosures.isEmpty());

    // A field update and a scrap of the shown post leave it alone as well.
    ASSERT_GT(store->PostUpdateFields(stored, 0x1, 1), 0);
    // The list refers to the stored post itself, the same object just passed to the field update,
    // so two waiting requests start from one caller's post.
    RSSPostListPtr scrapped(new RSSPostList{stored});
    ASSERT_GT(store->PostScrap(scrapped, 1), 0);
    const QString storedBefore = Fingerprint(*stored);
    ASSERT_TRUE(WaitUntil([&] {
        EXPECT_EQ(Fingerprint(*stored), storedBefore);
        return store->IsIdle();
    }));
    EXPECT_EQ(Fingerprint(*stored), storedBefore);
}

}  // namespace
}  // namespace vexo::test
