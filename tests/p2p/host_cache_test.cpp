/*
 * Checks a cache of peer addresses in three layers. The first tests drive the cache directly, for
 * its order, what it refuses and its size limit; the next feeds text lines to the parser of
 * downloaded host lists. The last group runs the whole path: a CGnuDoc requests a list from a
 * local HTTP server, parses the reply and fills its own cache. Fetches run in the background, so
 * those tests poll the success and failure counters before they look at the cache.
 */
#include "p2p/engine_store.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_host_cache.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

// One string per entry, in cache order, so a single list comparison checks position, port and sort
// key together: host a, port 1, key 3 gives "a:1/3".
QStringList Hosts(const CGnuHostCache& cache)
{
    QStringList hosts;
    for (const GnuHostEntry& entry : cache.Entries())
        hosts << QStringLiteral("%1:%2/%3").arg(entry.host).arg(entry.port).arg(entry.sortKey);
    return hosts;
}

TEST(GnuHostCache, OrderDuplicatesAndRefusals)
{
    // Higher keys come first, and a new entry goes ahead of those with an equal key. After a, b
    // and c the order is 3, 2, 0; d then lands between a and b, and e between b and c.
    CGnuHostCache cache;
    EXPECT_TRUE(cache.AddHost("a", 1, 3));
    EXPECT_TRUE(cache.AddHost("b", 1, 2));
    EXPECT_TRUE(cache.AddHost("c", 1, 0));
    EXPECT_TRUE(cache.AddHost("d", 1, 2));  // before the older key-2 entry
    EXPECT_TRUE(cache.AddHost("e", 1, 0));  // before the older key-0 entry
    EXPECT_EQ(Hosts(cache), QStringList({"a:1/3", "d:1/2", "b:1/2", "e:1/0", "c:1/0"}));

    // The host name alone decides what is a duplicate: neither the new port nor the higher key
    // replaces the listed entry.
    EXPECT_FALSE(cache.AddHost("a", 2, 9));  // listed with another port
    EXPECT_FALSE(cache.AddHost("", 1, 0));
    EXPECT_FALSE(cache.AddHost("f", 0, 0));
    // The longest host name taken is 129 characters.
    EXPECT_FALSE(cache.AddHost(QString(130, 'x'), 1, 0));
    EXPECT_TRUE(cache.AddHost(QString(129, 'x'), 1, 0));
    GnuHostEntry negative;
    negative.SetHost("g");
    negative.port = -1;
    EXPECT_FALSE(cache.AddEntry(negative));

    GnuHostEntry popped;
    ASSERT_TRUE(cache.PopHost(popped));
    EXPECT_EQ(popped.host, "a");
    EXPECT_FALSE(cache.Contains("a"));
}

TEST(GnuHostCache, TwoHundredEntriesAtMost)
{
    CGnuHostCache cache;
    // Equal keys put the newest first, so h199 ends up at the front and h0 at the back, where
    // entries are dropped.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(cache.AddHost(QString("h%1").arg(i), 6346, 3));
    // A key-0 host is appended and dropped again.
    EXPECT_TRUE(cache.AddHost("low", 6346, 0));
    // AddHost returned true although the entry did not stay, so its result does not prove that the
    // host is listed.
    EXPECT_EQ(cache.Count(), 200);
    EXPECT_FALSE(cache.Contains("low"));
    // A key-5 host goes first and pushes out the oldest key-3 entry (the last one).
    EXPECT_TRUE(cache.AddHost("high", 6346, 5));
    EXPECT_EQ(cache.Count(), 200);
    EXPECT_EQ(cache.Entries().front().host, "high");
    EXPECT_FALSE(cache.Contains("h0"));
    EXPECT_TRUE(cache.Contains("h1"));

    // Popping from an empty cache fails and leaves the caller's entry as it was.
    CGnuHostCache empty;
    GnuHostEntry untouched;
    untouched.SetHost("keep");
    untouched.port = 7;
    EXPECT_FALSE(empty.PopHost(untouched));
    EXPECT_EQ(untouched.host, "keep");
    EXPECT_EQ(untouched.port, 7);
}

TEST(GnuHostCache, HostListLines)
{
    struct Case {
        QStringList lines;
        QStringList hosts;  // "host:port"
    };
    // Both ^ and ; separate fields, empty fields are skipped, and fields are used in threes. In
    // the third case the second address is therefore used up as the first host's third field, and
    // 6347 alone makes no host. Addresses in 192.168 are left out, while 192.169 passes. A port
    // that is not a number becomes 0, which AddHost refuses.
    const Case cases[] = {
        {{"10.0.0.1^6346^0", "192.168.0.7^6346^0"}, {"10.0.0.1:6346"}},
        {{"10.0.0.1^6346^0;10.0.0.2^6347^0"}, {"10.0.0.1:6346", "10.0.0.2:6347"}},
        {{"10.0.0.1^6346;10.0.0.2^6347"}, {"10.0.0.1:6346"}},
        {{"^^10.0.0.3;;6348^^", "lonely"}, {"10.0.0.3:6348"}},
        {{"10.0.0.4^port^1"}, {"10.0.0.4:0"}},
        {{"192.168.1.1^1^1;192.169.0.1^2^2"}, {"192.169.0.1:2"}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const GnuListedHost& host : ParseHostListLines(c.lines))
            got << QStringLiteral("%1:%2").arg(host.host).arg(host.port);
        EXPECT_EQ(got, c.hosts) << c.lines.join('|').toStdString();
    }
}

class GnuHostListFetch : public vexo::test::PrivateHomeTest {};

TEST_F(GnuHostListFetch, RepliesFromTheServiceFillTheCache)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    struct Case {
        HttpReply reply;
        QStringList hosts;
        bool read;
    };
    // A list is read only when the reply starts with a line holding 1; after a 0 the host line is
    // ignored. Hosts all enter with key 0, so the cache shows them in reverse order of the list.
    const Case cases[] = {
        {HttpReply::Ok("1\r\n10.0.0.1^6346^0\r\n192.168.0.7^6346^0\r\n10.0.0.2^6347^0;10.0.0.3^6348^0\r\n",
                       "text/plain"),
         {"10.0.0.3:6348/0", "10.0.0.2:6347/0", "10.0.0.1:6346/0"},
         true},
        {HttpReply::Ok("0\r\n10.0.0.1^6346^0\r\n", "text/plain"), {}, false},
        {HttpReply::Status(404, "<html><body>10.0.0.1^6346^0</body></html>"), {}, false},
        {HttpReply::Ok("", "text/plain"), {}, false},
    };
    for (const Case& c : cases) {
        // The server is shared by the cases, so old requests must go for the count of one below to
        // hold.
        server.clearRequests();
        server.setReply("/cvexo/?cc=0003", c.reply);
        // Declared before the doc so that it is destroyed after it, as the doc is built from its
        // parts.
        vexo::test::EngineStore docStore;
        CGnuDoc doc(docStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
        doc.SetServiceHost("127.0.0.1", server.port());
        ASSERT_EQ(doc.FetchWebHostCache(), 1);
        // Waiting for the sum ends on either outcome; with the sum at 1, zero successes below
        // means one failure.
        ASSERT_TRUE(WaitUntil([&] { return doc.HostListFetches() + doc.HostListFailures() == 1; }));
        EXPECT_EQ(doc.HostListFetches(), c.read ? 1 : 0);
        EXPECT_EQ(Hosts(doc.HostCache()), c.hosts);
        ASSERT_EQ(server.requestCount(), 1);
        const auto request = server.requests().front();
        EXPECT_EQ(request.target, "/cvexo/?cc=0003");
        EXPECT_EQ(request.version, "HTTP/1.0");
        EXPECT_EQ(request.header("User-Agent"), "Raw HTML Reader");
    }
}

TEST_F(GnuHostListFetch, OneFetchAtATimeAndNoneWithoutAService)
{
    HttpTestServer server;
    HttpReply slow = HttpReply::Ok("1\r\n10.0.0.1^6346^0\r\n", "text/plain");
    // Keeps the first fetch running long enough for the second call to meet it.
    slow.delayMs = 300;
    server.setReply("/cvexo/?cc=0003", slow);
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
    EXPECT_EQ(doc.FetchWebHostCache(), 0);  // no service host set
    doc.SetServiceHost("127.0.0.1", server.port());
    EXPECT_EQ(doc.FetchWebHostCache(), 1);
    EXPECT_EQ(doc.FetchWebHostCache(), 0);  // still running
    ASSERT_TRUE(WaitUntil([&] { return doc.HostListFetches() == 1; }));
    EXPECT_EQ(doc.HostCache().Count(), 1);
}

TEST_F(GnuHostListFetch, AStalledServiceDoesNotHoldTheEngine)
{
    HttpTestServer server;
    HttpReply stalled = HttpReply::Ok("1\r\n", "text/plain");
    stalled.stall = true;
    stalled.stallBeforeHeaders = true;
    server.setReply("/cvexo/?cc=0003", stalled);
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.5", vexo::test::FreeUdpPort());
    doc.SetServiceHost("127.0.0.1", server.port());
    // Set before the fetch starts, and far below the 5000 ms wait that follows, so the failure is
    // counted in time.
    doc.ServiceLimits().totalTimeoutMs = 500;
    ASSERT_EQ(doc.FetchWebHostCache(), 1);
    // The fetch runs off this thread: the caller returned at once, and the time-out ends it.
    EXPECT_TRUE(doc.HostListFetchRunning() || doc.HostListFailures() == 1);
    ASSERT_TRUE(WaitUntil([&] { return doc.HostListFailures() == 1; }, 5000));
    EXPECT_EQ(doc.HostCache().Count(), 0);
}

}  // namespace
