/*
 * Runs whole feed fetches on real worker threads against a local HTTP server and checks what they
 * report. A test sets the server's replies, builds a channel and calls Run, which returns once the
 * fetch has ended and its messages have arrived. The outcome is then read from the recording pane,
 * the fake post store and the fake search results. Those three are replaced by Reset between the
 * cases of a table, while the server, the closing flag and the fetch limits carry over. Handlers
 * for the log-in therefore have to be set after Reset, because they belong to the pane.
 */
#include "feed/feed_job.h"

#include "feed_fakes.h"
#include "feed_test_support.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using feedtest::Channel;
using feedtest::FakePostQueue;
using feedtest::Fixture;
using feedtest::Text;
using platform::DateTime;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;
using vexo::test::WaitUntil;

// The Authorization header that HTTP Basic prescribes for user "kim" with password "pw": the
// Base64 form of the two joined by a colon. Handlers compare the whole header value with it.
const QByteArray kBasicKimPw = "Basic " + QByteArray("kim:pw").toBase64();

HttpReply Unauthorized()
{
    // A 401 names the scheme it wants in WWW-Authenticate; with Basic, the retry can be recognised
    // by kBasicKimPw.
    return HttpReply::Status(401, "no").header("WWW-Authenticate", "Basic realm=\"feeds\"");
}

class FeedJobTest : public feedtest::FeedTest {
protected:
    void SetUp() override
    {
        FeedTest::SetUp();
        // Tight limits let stalled and oversized replies fail quickly. The 256 KiB here is what
        // the generated 2 MiB body in the bad input test has to exceed.
        limits_.emplace(500, 256 * 1024);
        pane_ = std::make_unique<feedtest::RecordingPane>();
    }
    void TearDown() override
    {
        // The threads go first, because they post to the pane's window and work under the limits
        // that are taken down next. The count then shows that no fetch thread outlived its test.
        threads_.StopAll();
        EXPECT_EQ(CFeedJob::LiveThreadCount(), 0);
        pane_.reset();
        limits_.reset();
        FeedTest::TearDown();
    }

    FeedLinks Links()
    {
        // The predicate holds its own reference to the flag and not the fixture, so it stays valid
        // for as long as a job keeps its links. The store and search are those of the moment of
        // the call, so Reset has to come before Run.
        auto closing = closing_;
        return {store_, search_, [closing] { return closing->load(); }};
    }

    // Runs one fetch to its end; returns its generation.
    uint32_t Run(const CRSSChannel& channel, int flags = 0)
    {
        CFeedJob job(channel, 0, flags, pane_->handle(), Links());
        EXPECT_TRUE(job.Start(threads_));
        // A job is good for one fetch: the second Start must be refused whether the first is still
        // running or has already ended.
        EXPECT_FALSE(job.Start(threads_));  // once only
        // The 20000 is just an upper bound for a fetch that hangs; the wait ends as soon as the
        // job does. The job must have ended before Drain, or messages could still follow the
        // sentinel.
        EXPECT_TRUE(WaitUntil([&] { return !job.IsRunning(); }, 20000));
        // The thread's messages may still be queued when it ends. Without this the tests would
        // read the pane's lists too early, and a check that nothing was reported could pass
        // wrongly.
        EXPECT_TRUE(pane_->Drain());
        return job.GetGeneration();
    }

    CRSSChannel FeedChannel(int id, const QString& path)
    {
        return Channel(id, server_.url(path), QStringLiteral("http://home.example.com/"));
    }

    // Gives a table's next case empty records and default answers: no log-in handler and a store
    // that accepts. It leaves closing_, the server's replies and its request count alone, so a
    // test that depends on those has to set them back itself.
    void Reset()
    {
        pane_ = std::make_unique<feedtest::RecordingPane>();
        store_ = std::make_shared<FakePostQueue>();
        search_ = std::make_shared<feedtest::FakeSearchResults>();
    }

    HttpTestServer server_;
    std::unique_ptr<feedtest::RecordingPane> pane_;
    std::shared_ptr<FakePostQueue> store_ = std::make_shared<FakePostQueue>();
    std::shared_ptr<feedtest::FakeSearchResults> search_ = std::make_shared<feedtest::FakeSearchResults>();
    // Atomic, because the fetch thread asks for it while the test or a server handler sets it.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
    // Optional, so that the limits can be set after the base fixture's SetUp and dropped before
    // its TearDown.
    std::optional<feedtest::ScopedFetchLimits> limits_;
    // Declared last and so destroyed first, before the pane, store and server that the threads
    // use.
    platform::WorkerThreads threads_;  // the fetch threads' owner, as the feed queue is
};

TEST_F(FeedJobTest, FetchedFeedsGoToThePostStore)
{
    const struct {
        const char* fixture;
        int posts;
    } cases[] = {
        {"rss091.xml", 2}, {"rss20.xml", 2}, {"rdf.xml", 2},      {"atom10.xml", 3},
        {"euckr.xml", 1},  {"utf16.xml", 1}, {"dateless.xml", 4},
    };
    // The fixtures cover several feed formats and encodings, and one without dates. Each has to
    // end in a single Add that holds all its posts.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        Reset();
        const QByteArray path = QByteArray("/feeds/") + c.fixture;
        server_.setReply(path, HttpReply::Ok(Fixture(QString::fromLatin1(c.fixture))));
        const uint32_t generation = Run(FeedChannel(11, QString::fromLatin1(path)));

        ASSERT_EQ(pane_->starts.size(), 1u);
        EXPECT_EQ(pane_->starts[0].channelId, 11);
        EXPECT_EQ(pane_->starts[0].state, 1);
        // When posts are handed to the store, the fetch itself sends no end message; the channel
        // record travels with the posts instead.
        EXPECT_TRUE(pane_->done.empty());
        EXPECT_TRUE(pane_->logins.empty());
        const auto calls = store_->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, FakePostQueue::Add);
        EXPECT_EQ(calls[0].channelId, 11);
        // An ordinary feed is added with kind 1; the service's own post lists use kind 2, as a
        // later test shows.
        EXPECT_EQ(calls[0].addKind, 1);
        ASSERT_FALSE(calls[0].posts.IsNull());
        EXPECT_EQ(calls[0].posts->size(), c.posts);
        // The record that rides with the posts is the fetch's copy, with its generation.
        ASSERT_TRUE(calls[0].record);
        EXPECT_EQ(calls[0].record->id, 11);
        EXPECT_EQ(FeedJobGeneration(calls[0].record.get()), generation);
        // Rules out that the comparison above passes merely because both generations are zero.
        EXPECT_NE(generation, 0u);
    }
}

TEST_F(FeedJobTest, NothingNewEndsWithStatusZeroAndTheChannelsChanges)
{
    server_.setReply("/feed", HttpReply::Ok(Fixture(QStringLiteral("rss20.xml"))));
    CRSSChannel channel = FeedChannel(12, QStringLiteral("/feed"));
    // The date of the last known post, chosen so that nothing in the fixture counts as newer. The
    // list is then empty and the store is not called.
    channel.lastPubDate = DateTime(2007, 3, 9, 8, 0, 0);
    const uint32_t generation = Run(channel);
    EXPECT_EQ(store_->CallCount(), 0u);
    ASSERT_EQ(pane_->done.size(), 1u);
    EXPECT_EQ(pane_->done[0].status, FEED_STATUS_DONE);
    EXPECT_EQ(pane_->done[0].generation, generation);
    ASSERT_TRUE(pane_->done[0].record);
    // A spare of 1 goes with a record whose changes are to be kept, here the new build date. The
    // failed fetches further down leave it at 0.
    EXPECT_EQ(pane_->done[0].record->spare, 1);
    EXPECT_EQ(Text(pane_->done[0].record->lastBuildDate), QStringLiteral("2007-03-10 09:00:00"));
}

TEST_F(FeedJobTest, AsksForALogInBeforeEachAttemptAfterA401)
{
    server_.setReply("/private", Unauthorized());
    // The password is wrong each time, so the server's 401 repeats until the attempts are used up.
    pane_->onLogin = [](TextTriple& login) {
        login.authId = QStringLiteral("kim");
        login.authPasswd = QStringLiteral("wrong");
        return 1;
    };
    Run(FeedChannel(13, QStringLiteral("/private")));
    // Attempt 0 fails; the user is asked before attempts 1 and 2; then the fetch fails.
    ASSERT_EQ(pane_->logins.size(), 2u);
    EXPECT_EQ(pane_->logins[0].channelId, 13);
    // The pane copies the request before the handler fills it in, so this is what the fetch sent
    // and not the answer.
    EXPECT_EQ(pane_->logins[0].asked.url, server_.url(QStringLiteral("/private")));
    EXPECT_TRUE(pane_->logins[0].asked.authId.isEmpty());
    // The second request carries the name given the first time, so the user does not start from an
    // empty form.
    EXPECT_EQ(pane_->logins[1].asked.authId, QStringLiteral("kim"));
    ASSERT_EQ(pane_->done.size(), 1u);
    EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
    // A log-in the server refused must not end up in the channel, neither as a name nor as the
    // secure flag.
    EXPECT_TRUE(pane_->done[0].record->authId.isEmpty());
    EXPECT_EQ(pane_->done[0].record->flags & CHANNEL_FLAG_SECURE, 0);
    EXPECT_EQ(store_->CallCount(), 0u);
    for (const RecordedRequest& r : server_.requests())
        EXPECT_NE(r.header("Authorization"), kBasicKimPw);
}

TEST_F(FeedJobTest, AnAcceptedLogInMakesASecureLogInChannel)
{
    // The log-in reaches the pane with the posts, and also with a failure that came after the
    // server had accepted it (a body that is no feed), which changes nothing else of the channel.
    const struct {
        const char* name;
        QByteArray body;
        bool stored;
    } cases[] = {
        {"a feed", Fixture(QStringLiteral("rss20.xml")), true},
        {"no feed", "<html><body>members only</body></html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // The reply depends on the header alone: the first attempt has no log-in and gets the 401,
        // the one after the log-in gets the body. The body is captured by value, as the server
        // keeps the handler beyond this turn of the loop.
        server_.setHandler([body = c.body](const RecordedRequest& r) {
            return r.header("Authorization") == kBasicKimPw ? HttpReply::Ok(body) : Unauthorized();
        });
        pane_->onLogin = [](TextTriple& login) {
            login.authId = QStringLiteral("kim");
            login.authPasswd = QStringLiteral("pw");
            return 1;
        };
        CRSSChannel channel = FeedChannel(14, QStringLiteral("/private"));
        // A known date, so that the case without a feed can show it unchanged in the record.
        channel.lastBuildDate = DateTime(2007, 1, 1, 0, 0, 0);
        Run(channel);
        ASSERT_EQ(pane_->logins.size(), 1u);
        std::shared_ptr<CRSSChannel> record;
        // The record comes from a different place in each case: from the store along with the
        // posts, or from the pane with the failed status. What follows must hold for both.
        if (c.stored) {
            const auto calls = store_->Calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_TRUE(pane_->done.empty());
            record = calls[0].record;
        } else {
            EXPECT_EQ(store_->CallCount(), 0u);
            ASSERT_EQ(pane_->done.size(), 1u);
            EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
            record = std::move(pane_->done[0].record);
            EXPECT_EQ(Text(record->lastBuildDate), QStringLiteral("2007-01-01 00:00:00"));
        }
        ASSERT_TRUE(record);
        EXPECT_EQ(record->authId, QStringLiteral("kim"));
        EXPECT_EQ(record->authPasswd, QStringLiteral("pw"));
        // The channel began with type 0; it becomes 6 because a 401 was answered with a log-in
        // that the server accepted. Without a 401 it stays 0, as the next test shows.
        EXPECT_EQ(record->type, 6);
        EXPECT_NE(record->flags & CHANNEL_FLAG_SECURE, 0);
        // Set even when the fetch failed, because the accepted log-in is itself a change to keep.
        EXPECT_EQ(record->spare, 1);
    }
}

TEST_F(FeedJobTest, AFailureWithoutA401MakesNoSecureChannel)
{
    // The first answer stalls (a failure of the fetch itself); the next attempt follows at once.
    HttpReply stalled = HttpReply::Ok("");
    stalled.stall = true;
    stalled.stallBeforeHeaders = true;
    // The replies are served in turn, so the first request times out and the second gets the feed.
    server_.setReplies("/flaky", {stalled, HttpReply::Ok(Fixture(QStringLiteral("rss20.xml")))});
    CRSSChannel channel = FeedChannel(15, QStringLiteral("/flaky"));
    // The channel already has a log-in. Having one, and succeeding at the second attempt, must not
    // be mistaken for a log-in the server asked for.
    channel.authId = QStringLiteral("stored");
    channel.authPasswd = QStringLiteral("secret");
    Run(channel);
    EXPECT_EQ(server_.requestCount(), 2);
    EXPECT_TRUE(pane_->logins.empty());
    const auto calls = store_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].record->type, 0);
    EXPECT_EQ(calls[0].record->flags & CHANNEL_FLAG_SECURE, 0);
}

TEST_F(FeedJobTest, GivingUpTheLogInEndsAsFailed)
{
    // There are two ways to give up: the pane answers 0, whatever was typed, or it answers 1 with
    // name and password both empty.
    const struct {
        const char* name;
        platform::LRESULT reply;
        const char* user;
    } cases[] = {{"cancelled", 0, "kim"}, {"both texts empty", 1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        server_.setReply("/private", Unauthorized());
        pane_->onLogin = [&c](TextTriple& login) {
            login.authId = QString::fromLatin1(c.user);
            login.authPasswd.clear();
            return c.reply;
        };
        Run(FeedChannel(16, QStringLiteral("/private")));
        // After giving up, the user is not asked again, although attempts remain.
        EXPECT_EQ(pane_->logins.size(), 1u);
        ASSERT_EQ(pane_->done.size(), 1u);
        EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
    }
}

TEST_F(FeedJobTest, BadInputEndsAsFailedAndLeavesTheChannelAsItWas)
{
    const QByteArray rss = Fixture(QStringLiteral("rss20.xml"));
    HttpReply oversized = HttpReply::Ok("<rss><channel><item><title>x</title></item>");
    oversized.generatedBodySize = 2 * 1024 * 1024;
    HttpReply stalled = HttpReply::Ok(rss);
    stalled.stall = true;
    // The stall comes after the headers and ten bytes of the body, which is why this case times
    // out and still reports status 200.
    stalled.stallAfterBytes = 10;
    // An error status outranks the look of the body: a 404 page is reported as an HTTP status
    // failure whether or not it is well formed. With status 200, a body that does not parse is
    // "not XML", and one that parses without being a feed is "not a feed". The binary body is
    // given its length because it contains zero bytes.
    const struct {
        const char* name;
        HttpReply reply;
        // A body that is no XML is not fetched again. A body over the size cap is a failed
        // transfer to the fetch, like a broken one, and is tried again as every failed fetch is.
        int requests;
        // The cause the pane is told, and the HTTP status with it.
        int32_t failure;
        int32_t httpStatus;
    } cases[] = {
        {"malformed", HttpReply::Ok("<rss version=\"2.0\"><channel><item><title>a</item></channel></rss>"), 1,
         FETCH_FAILURE_NOT_XML, 200},
        {"truncated", HttpReply::Ok(rss.left(rss.size() / 2)), 1, FETCH_FAILURE_NOT_XML, 200},
        {"not XML", HttpReply::Ok("just some text, no markup"), 1, FETCH_FAILURE_NOT_XML, 200},
        {"an HTML page", HttpReply::Status(404, "<html><body><p>Not found<br></body></html>"), 1,
         FETCH_FAILURE_HTTP_STATUS, 404},
        {"a well-formed error page", HttpReply::Status(404, "<html><body>gone</body></html>"), 1,
         FETCH_FAILURE_HTTP_STATUS, 404},
        {"a well-formed page that is no feed", HttpReply::Ok("<html><body><p>hi</p></body></html>"), 1,
         FETCH_FAILURE_NOT_A_FEED, 200},
        {"empty", HttpReply::Ok(""), 1, FETCH_FAILURE_NOT_XML, 200},
        {"binary", HttpReply::Ok(QByteArray("\x00\x01\xff\xfe<\x00r\x00", 8)), 1, FETCH_FAILURE_NOT_XML, 200},
        {"oversized", oversized, 3, FETCH_FAILURE_OTHER, 200},
        {"stalled", stalled, 3, FETCH_FAILURE_TIMED_OUT, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Reset does not clear the server's count. Without this, the second case would see two
        // requests where it expects one.
        server_.clearRequests();
        server_.setReply("/bad", c.reply);
        CRSSChannel channel = FeedChannel(17, QStringLiteral("/bad"));
        // These fields get recognisable values, so that a failed fetch which overwrote or cleared
        // one of them would show up below.
        channel.lastBuildDate = DateTime(2007, 1, 1, 0, 0, 0);
        channel.lastPubDate = DateTime(2007, 1, 2, 0, 0, 0);
        channel.imageTitle = QStringLiteral("logo");
        channel.flags = CHANNEL_FLAG_AUTOINTERVAL;
        channel.feedInterval = 60;
        const uint32_t generation = Run(channel);
        EXPECT_EQ(server_.requestCount(), c.requests);
        EXPECT_EQ(store_->CallCount(), 0u);
        ASSERT_EQ(pane_->done.size(), 1u);
        EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
        EXPECT_EQ(pane_->done[0].generation, generation);
        const CRSSChannel& record = *pane_->done[0].record;
        EXPECT_EQ(record.spare, 0);
        EXPECT_EQ(Text(record.lastBuildDate), QStringLiteral("2007-01-01 00:00:00"));
        EXPECT_EQ(Text(record.lastPubDate), QStringLiteral("2007-01-02 00:00:00"));
        EXPECT_EQ(record.imageTitle, QStringLiteral("logo"));
        // Compared as a whole, so that an added flag would be noticed as well as a lost one.
        EXPECT_EQ(record.flags, CHANNEL_FLAG_AUTOINTERVAL);
        EXPECT_EQ(record.feedInterval, 60);
        EXPECT_EQ(record.fetchFailure, c.failure);
        EXPECT_EQ(record.fetchFailureStatus, c.httpStatus);
    }
}

TEST_F(FeedJobTest, KeywordSearchJobsRelaySilently)
{
    // Flags 7: no start message, a log-in request without the channel id, and the relay even of
    // an empty list.
    server_.setReplies("/search", {Unauthorized(), HttpReply::Ok("<posts></posts>")});
    pane_->onLogin = [](TextTriple& login) {
        login.authId = QStringLiteral("kim");
        login.authPasswd = QStringLiteral("pw");
        return 1;
    };
    CRSSChannel channel = FeedChannel(18, QStringLiteral("/search"));
    // Parse type 1 reads the answer as the service's list of posts and not as a feed.
    channel.parseType = 1;
    Run(channel, FEED_SILENT | FEED_RELAY | FEED_START_NOW);
    EXPECT_TRUE(pane_->starts.empty());
    ASSERT_EQ(pane_->logins.size(), 1u);
    EXPECT_EQ(pane_->logins[0].channelId, 0);
    EXPECT_TRUE(pane_->done.empty());
    const auto calls = store_->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, FakePostQueue::Relay);
    EXPECT_EQ(calls[0].channelId, 18);
    ASSERT_FALSE(calls[0].posts.IsNull());
    // The list is empty but not null: a relay of nothing still has to reach the store as a list.
    EXPECT_TRUE(calls[0].posts->isEmpty());
    // The service had no posts, so the search is told to show its page without them.
    EXPECT_EQ(search_->forcePage.load(), 1);
}

TEST_F(FeedJobTest, ServicePostListsReplaceTheChannelsServerPosts)
{
    server_.setReply("/posts", HttpReply::Ok(Fixture(QStringLiteral("server_posts.xml"))));
    server_.setReply("/none", HttpReply::Ok("<posts/>"));
    CRSSChannel channel = FeedChannel(19, QStringLiteral("/posts"));
    channel.parseType = 1;
    Run(channel);
    auto calls = store_->Calls();
    ASSERT_EQ(calls.size(), 2u);
    // The purge has to be queued before the add. The other way round, it would remove the posts
    // that were just added.
    EXPECT_EQ(calls[0].kind, FakePostQueue::Purge);
    EXPECT_EQ(calls[0].channelId, 19);
    EXPECT_EQ(calls[1].kind, FakePostQueue::Add);
    EXPECT_EQ(calls[1].addKind, 2);
    EXPECT_EQ(calls[1].posts->size(), 3);
    EXPECT_EQ(search_->forcePage.load(), 0);

    // An empty list is no failure: status 0, and the search shows its page anyway.
    Reset();
    channel.xmlUrl = server_.url(QStringLiteral("/none"));
    Run(channel);
    // An empty list queues neither a purge nor an add, so the posts stored earlier stay.
    EXPECT_EQ(store_->CallCount(), 0u);
    ASSERT_EQ(pane_->done.size(), 1u);
    EXPECT_EQ(pane_->done[0].status, FEED_STATUS_DONE);
    EXPECT_EQ(search_->forcePage.load(), 1);
}

TEST_F(FeedJobTest, OnlyAnEmptyServicePostListTellsTheSearch)
{
    struct Case {
        const char* name;
        int parseType;
        int flags;
        QByteArray body;
        bool closeWhileServing;
        int serviceEmpty;  // what the integrated search is told
        int storeCalls;
    };
    const QByteArray emptyRss = "<rss version=\"2.0\"><channel><title>t</title></channel></rss>";
    const int search = FEED_SILENT | FEED_RELAY | FEED_START_NOW;
    // The search is told just when a service list was read, was empty, and the program is not
    // closing. An empty RSS feed is not such a list, even when relayed with the search's flags; it
    // reaches the store but leaves the search alone.
    const Case cases[] = {
        {"empty service list, search feed", 1, search, "<posts></posts>", false, 1, 1},
        {"service list with posts, search feed", 1, search, Fixture(QStringLiteral("server_posts.xml")),
         false, 0, 1},
        {"empty RSS feed relayed", 0, search, emptyRss, false, 0, 1},
        {"empty RSS feed", 0, 0, emptyRss, false, 0, 0},
        {"empty service list while closing", 1, search, "<posts></posts>", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Reset leaves this flag as it is, and the last case sets it from the server's handler.
        closing_->store(false);
        const QByteArray body = c.body;
        const bool closeWhileServing = c.closeWhileServing;
        auto closing = closing_;
        server_.setHandler([body, closeWhileServing, closing](const RecordedRequest&) {
            // The flag goes up while the fetch waits for its answer, so the closing has to be
            // noticed after the download and before anything is reported.
            if (closeWhileServing)
                closing->store(true);
            return HttpReply::Ok(body);
        });
        CRSSChannel channel = FeedChannel(21, QStringLiteral("/search"));
        channel.parseType = c.parseType;
        Run(channel, c.flags);
        EXPECT_EQ(search_->forcePage.load(), c.serviceEmpty);
        EXPECT_EQ(store_->CallCount(), static_cast<size_t>(c.storeCalls));
    }
    closing_->store(false);
}

// A search service that cannot be reached, answers with an error or with no XML counts as an
// empty answer for the integrated search: it is told, and the empty list is relayed so the local
// and peer results are shown. An ordinary feed that fails stays a failed fetch.
TEST_F(FeedJobTest, AFailedServiceFetchIsAnEmptyAnswerForTheSearch)
{
    struct Case {
        const char* name;
        QString url;
        int parseType;
        int flags;
        int serviceEmpty;
        bool relayed;
    };
    server_.setReply("/broken", HttpReply::Status(500, "oops"));
    server_.setReply("/html", HttpReply::Ok("<html><body>not a post list", "text/html"));
    // A loopback port where nothing is expected to listen, so the connection itself fails and no
    // HTTP status comes back.
    const QString unreachable = QStringLiteral("http://127.0.0.1:9/search");
    const int search = FEED_SILENT | FEED_RELAY | FEED_START_NOW;
    // Two things decide: parse type 1 and the relay flag. The last case has the search's flags but
    // is an ordinary feed, so its failure is reported to the pane and nothing is relayed.
    const Case cases[] = {
        {"service unreachable", unreachable, 1, search, 1, true},
        {"service error status", server_.url(QStringLiteral("/broken")), 1, search, 1, true},
        {"service answer not XML", server_.url(QStringLiteral("/html")), 1, search, 1, true},
        {"ordinary feed unreachable", unreachable, 0, FEED_START_NOW, 0, false},
        {"relayed feed unreachable", unreachable, 0, search, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        CRSSChannel channel = FeedChannel(22, QStringLiteral("/unused"));
        // Replaces the address that FeedChannel built, since one of the cases must not point at
        // the test server at all.
        channel.xmlUrl = c.url;
        channel.parseType = c.parseType;
        Run(channel, c.flags);
        EXPECT_EQ(search_->forcePage.load(), c.serviceEmpty);
        const auto calls = store_->Calls();
        if (c.relayed) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].kind, FakePostQueue::Relay);
            ASSERT_FALSE(calls[0].posts.IsNull());
            EXPECT_TRUE(calls[0].posts->isEmpty());
        } else {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(pane_->done.size(), 1u);
            EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
        }
    }
}

// The search's fetch of the service's answer ends by one deadline in all: a silent service holds
// the search no longer, whatever attempts remain, while the time the user spends on a log-in does
// not count. An ordinary feed keeps its three attempts. The tick is the test's: each request moves
// it on as a slow service would.
TEST_F(FeedJobTest, TheSearchsServiceFetchEndsByOneDeadline)
{
    struct Case {
        const char* name;
        int flags;
        int parseType;
        QList<HttpReply> replies;  // in turn; the last one repeats
        uint32_t msPerRequest;     // the tick moves on this much at every request
        uint32_t msAtLogIn;        // and this much while the user is asked for a log-in
        int requests;
        int relayedPosts;  // -1: nothing relayed, the fetch failed
    };
    HttpReply silent = HttpReply::Ok("");
    silent.stall = true;
    silent.stallBeforeHeaders = true;
    const HttpReply posts = HttpReply::Ok(Fixture(QStringLiteral("server_posts.xml")));
    const int search = FEED_SILENT | FEED_RELAY | FEED_START_NOW;
    const uint32_t deadline = kSearchServiceDeadlineMs;
    // A silent answer ends each attempt soon (the fixture puts the limits back).
    HttpFetchLimits quick = GetHttpFetchLimits();
    // This is the real time an attempt waits for a silent server. The deadline is measured by the
    // test's own tick instead, so the two can be set independently.
    quick.totalTimeoutMs = 200;
    SetHttpFetchLimits(quick);
    // Half the deadline plus one leaves time after the first request and none after the second:
    // with a deadline of 10000 the tick stands at 5001, then 10002, so two requests are made. The
    // log-in case moves the tick by twice the deadline while the user is asked and must still get
    // its posts.
    const Case cases[] = {
        {"silent service: the deadline passes in the first attempt", search, 1, {silent}, deadline, 0, 1, 0},
        {"a failed attempt within the deadline is tried again", search, 1, {silent, posts}, 0, 0, 2, 3},
        {"the deadline passes in the second attempt", search, 1, {silent}, deadline / 2 + 1, 0, 2, 0},
        {"the log-in wait does not count", search, 1, {Unauthorized(), posts}, 0, 2 * deadline, 2, 3},
        {"an ordinary feed keeps its three attempts", 0, 0, {silent}, deadline, 0, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        server_.clearRequests();
        auto served = std::make_shared<std::atomic<int>>(0);
        const QList<HttpReply> replies = c.replies;
        const uint32_t msPerRequest = c.msPerRequest;
        server_.setHandler([this, served, replies, msPerRequest](const RecordedRequest&) {
            // The tick moves on when the request arrives, before the reply, so the time is already
            // spent when the fetch looks at the clock again.
            clock_.tick += msPerRequest;
            const int turn = served->fetch_add(1);
            // Turns past the end get the last reply: with one reply in the list, the third request
            // still reads index 0.
            return replies.at(std::min<int>(turn, static_cast<int>(replies.size()) - 1));
        });
        const uint32_t msAtLogIn = c.msAtLogIn;
        pane_->onLogin = [this, msAtLogIn](TextTriple& login) {
            clock_.tick += msAtLogIn;
            login.authId = QStringLiteral("kim");
            login.authPasswd = QStringLiteral("pw");
            return 1;
        };
        CRSSChannel channel = FeedChannel(23, QStringLiteral("/search"));
        channel.parseType = c.parseType;
        Run(channel, c.flags);
        EXPECT_EQ(server_.requestCount(), c.requests);
        const auto calls = store_->Calls();
        // Here an ordinary feed used up its three attempts, so it ends as a failed fetch with no
        // relay to look at.
        if (c.relayedPosts < 0) {
            EXPECT_TRUE(calls.empty());
            ASSERT_EQ(pane_->done.size(), 1u);
            EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].kind, FakePostQueue::Relay);
        ASSERT_FALSE(calls[0].posts.IsNull());
        EXPECT_EQ(calls[0].posts->size(), c.relayedPosts);
        // With no answer the search is told the service found nothing, so it shows what it has.
        EXPECT_EQ(search_->forcePage.load(), c.relayedPosts == 0 ? 1 : 0);
    }
}

TEST_F(FeedJobTest, ClosingEndsTheFetchQuietly)
{
    server_.setReply("/private", Unauthorized());
    server_.setReply("/feed", HttpReply::Ok(Fixture(QStringLiteral("rss20.xml"))));
    // Closing while the user is asked.
    pane_->onLogin = [this](TextTriple& login) {
        // The answer is a complete log-in with result 1, so it is the flag alone that has to stop
        // the fetch from trying again.
        closing_->store(true);
        login.authId = QStringLiteral("kim");
        login.authPasswd = QStringLiteral("pw");
        return 1;
    };
    Run(FeedChannel(20, QStringLiteral("/private")));
    EXPECT_EQ(pane_->logins.size(), 1u);
    // Closing is not reported as a failure; the pane gets no end message at all.
    EXPECT_TRUE(pane_->done.empty());
    EXPECT_EQ(store_->CallCount(), 0u);
    EXPECT_EQ(server_.requestCount(), 1);  // no attempt after the log-in

    // Closing before the fetch: nothing at all.
    Reset();
    // Reset has left closing_ set, which is what makes this fetch start in a program that is
    // already closing. Not even the start message may appear.
    Run(FeedChannel(21, QStringLiteral("/feed")));
    EXPECT_TRUE(pane_->starts.empty());
    EXPECT_TRUE(pane_->done.empty());
    EXPECT_EQ(store_->CallCount(), 0u);
}

TEST_F(FeedJobTest, ARefusedOrFailingPostStoreEndsTheFetch)
{
    server_.setReply("/feed", HttpReply::Ok(Fixture(QStringLiteral("rss20.xml"))));
    // A full queue and a throwing store lose the posts, so the pane must hear of a failure. A
    // result of 0 means the store refused because of closing, and then the fetch stays silent, as
    // it does when it notices the closing itself.
    const struct {
        const char* name;
        int result;
        bool throws;
        int doneMessages;
    } cases[] = {
        {"queue full", -1, false, 1},
        {"the store throws", 1, true, 1},
        {"refused for closing", 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Set after Reset, which puts a new store with the default result in place.
        store_->result = c.result;
        store_->throwOnAdd = c.throws;
        Run(FeedChannel(22, QStringLiteral("/feed")));
        ASSERT_EQ(static_cast<int>(pane_->done.size()), c.doneMessages);
        if (c.doneMessages) {
            EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
            // The posts were not stored, so the record must not ask for its changes to be kept;
            // otherwise the channel would count posts as fetched that were lost.
            EXPECT_EQ(pane_->done[0].record->spare, 0);
        }
    }
    // Without a post store nothing pretends to be stored.
    Reset();
    // Run now passes a null store in its links. The fetch has to check for that before handing
    // over posts, and report a failure.
    store_.reset();
    Run(FeedChannel(23, QStringLiteral("/feed")));
    ASSERT_EQ(pane_->done.size(), 1u);
    EXPECT_EQ(pane_->done[0].status, FEED_STATUS_FAILED);
}

}  // namespace
