/*
 * Checks the HTTP fetch against small local servers: the request sent, redirects, log-ins, time
 * and size limits, stop flags, deadlines and the decoding of text. Some tests go through
 * CEzXml::Load, which also parses the body, and others call HttpGetToMemory to see the bare body,
 * status and failure code. The limits, stop flags and thread deadline are settings kept outside
 * the call, which later fetches read. The fixture puts the limits back after each test, but a test
 * that sets a flag or a deadline must clear it itself.
 */
#include "core/ez_xml_fetch.h"
#include "core/ez_xml.h"
#include "support/driven_clock.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;

const QByteArray kFeed =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title></channel></rss>";

// Short limits for the tests; restored afterwards.
class EzXmlFetch : public ::testing::Test {
protected:
    // Saves the limits in force and then starts from a fresh struct, so a field not set here has
    // its default value and not one left by earlier code.
    void SetUp() override
    {
        saved_ = GetHttpFetchLimits();
        HttpFetchLimits limits;
        limits.connectTimeoutMs = 3000;
        limits.receiveTimeoutMs = 500;
        limits.maxBodyBytes = 1024 * 1024;
        SetHttpFetchLimits(limits);
    }
    void TearDown() override { SetHttpFetchLimits(saved_); }

    HttpFetchLimits saved_;
    HttpTestServer server_;
};

TEST_F(EzXmlFetch, FetchesAFeedWithTheExactRequest)
{
    // The blank lines and spaces ahead of the XML declaration are deliberate. XML allows nothing
    // before a declaration, so the load has to skip them for this feed to parse.
    server_.setReply("/feed", HttpReply::Ok("\r\n\r\n  " + kFeed));
    CEzXml xml;
    ASSERT_TRUE(xml.Load(server_.url(QStringLiteral("/feed")), 1));
    EXPECT_EQ(xml.GetHttpStatus(), 200);
    EXPECT_EQ(xml.GetError(), 0);
    // Without a redirect the final URL is the one asked for.
    EXPECT_EQ(xml.GetFinalUrl(), server_.url(QStringLiteral("/feed")));
    XmlNode title;
    ASSERT_TRUE(xml.SelectSingleNode(title, QStringLiteral("//channel/title")));
    EXPECT_EQ(title.text(), QStringLiteral("T"));

    const RecordedRequest r = server_.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header("User-Agent"), "VEXO/1.0");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    // No user or password was passed, so no log-in header may be sent at all.
    EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST_F(EzXmlFetch, KeepsABodyThatIsNoFeed)
{
    const QByteArray page = "<html><body>not a feed &nbsp;</body></html>";
    server_.setReply("/page", HttpReply::Status(404, page));
    CEzXml xml;
    // The last argument asks to keep a body that fails to parse. Load still returns false with
    // error 2, as &nbsp; is not defined in plain XML, but the object counts as loaded and hands
    // out the raw text. The 404 does not cause the error; it is only reported through
    // GetHttpStatus.
    EXPECT_FALSE(xml.Load(server_.url(QStringLiteral("/page")), 1, nullptr, nullptr, true));
    EXPECT_EQ(xml.GetError(), 2);
    EXPECT_TRUE(xml.IsLoaded());
    EXPECT_EQ(xml.GetHttpStatus(), 404);
    QString raw;
    xml.GetRawText(raw);
    EXPECT_EQ(raw, QString::fromLatin1(page));
    // The same page without that argument. The raw text of the load before must be gone, not left
    // over.
    EXPECT_FALSE(xml.Load(server_.url(QStringLiteral("/page")), 1));
    xml.GetRawText(raw);
    EXPECT_TRUE(raw.isEmpty());

    // The outputs start with values the call should not leave behind, so the checks show that it
    // really wrote them.
    QByteArray body = "x";
    int status = 0, failure = -1;
    // Any complete answer counts as a successful fetch here, a 404 included; judging the status is
    // left to the caller.
    EXPECT_TRUE(
        HttpGetToMemory(server_.url(QStringLiteral("/page")), nullptr, nullptr, body, status, failure));
    EXPECT_EQ(body, page);
    EXPECT_EQ(status, 404);
    // An empty body is a success too. The buffer still holds the page from the call before, so
    // this also shows that it is cleared.
    server_.setReply("/empty", HttpReply::Ok(""));
    EXPECT_TRUE(
        HttpGetToMemory(server_.url(QStringLiteral("/empty")), nullptr, nullptr, body, status, failure));
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(failure, kFetchOk);
}

TEST_F(EzXmlFetch, FollowsTenRedirectsAndNotEleven)
{
    const int codes[] = {301, 302, 303, 307};
    // The number is the count of redirects: /r0 up to /r(chain - 1) redirect, and /r(chain) holds
    // the feed.
    for (int chain : {10, 11}) {
        HttpTestServer server;
        for (int i = 0; i < chain; ++i) {
            const QByteArray next = "/r" + QByteArray::number(i + 1);
            // Alternate absolute and relative targets.
            const QByteArray location = i % 2 ? next : server.url(QString::fromLatin1(next)).toUtf8();
            // The four codes take turns, so a full chain passes through each of them more than
            // once.
            server.setReply("/r" + QByteArray::number(i), HttpReply::Redirect(codes[i % 4], location));
        }
        server.setReply("/r" + QByteArray::number(chain), HttpReply::Ok(kFeed));
        CEzXml xml;
        const bool loaded = xml.Load(server.url(QStringLiteral("/r0")), 1);
        QByteArray body;
        int status = 0, failure = -1;
        const bool fetched =
            HttpGetToMemory(server.url(QStringLiteral("/r0")), nullptr, nullptr, body, status, failure);
        if (chain == 10) {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(xml.GetHttpStatus(), 200);
            EXPECT_EQ(xml.GetFinalUrl(), server.url(QStringLiteral("/r10")));
            EXPECT_TRUE(fetched);
            // Two fetches, one by Load and one by HttpGetToMemory, each ask for /r0 to /r10: 2 x
            // 11 = 22.
            EXPECT_EQ(server.requestCount(), 22);
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_FALSE(xml.IsLoaded());
            // A chain that is too long is no parse error and no transport failure. Both calls
            // return false with a clean code, and the redirect status is what tells the caller
            // why.
            EXPECT_EQ(xml.GetError(), 0);
            // The last answer read is that of /r10, and 10 % 4 is 2, so the status is 303.
            EXPECT_EQ(xml.GetHttpStatus(), codes[10 % 4]);
            EXPECT_FALSE(fetched);
            EXPECT_EQ(failure, kFetchOk);
            EXPECT_EQ(server.requestCount(), 22);  // the eleventh target is never asked for
        }
    }
}

TEST_F(EzXmlFetch, ResolvesTargetsAndRequestsThemAsGiven)
{
    // Seen from /dir/old, the target steps up to the root and becomes /a%20b/feed.xml. The %20 has
    // to go out as it stands, neither decoded to a space nor encoded again to %2520.
    server_.setReply("/dir/old", HttpReply::Redirect(302, "../a%20b/feed.xml"));
    // A 406 with an Alternates header names another form of the document. Its relative name is
    // resolved against the URL that answered, after the redirect, which gives /a%20b/alt.rss and
    // not /dir/alt.rss.
    server_.setReply("/a%20b/feed.xml", HttpReply::Status(406).header(
                                            "Alternates", "{\"alt.rss\" 1.0 {type application/rss+xml}}"));
    server_.setReply("/a%20b/alt.rss", HttpReply::Ok(kFeed));
    CEzXml xml;
    ASSERT_TRUE(xml.Load(server_.url(QStringLiteral("/dir/old")), 1));
    QList<QByteArray> targets;
    for (const auto& r : server_.requests())
        targets << r.target;
    // Order matters: the list proves that each target was asked for once, one after the other.
    EXPECT_EQ(targets, (QList<QByteArray>{"/dir/old", "/a%20b/feed.xml", "/a%20b/alt.rss"}));
}

TEST_F(EzXmlFetch, ReportsALogInAndGivesItOnlyToTheFeedsHost)
{
    // A second loopback address makes this another host and not just another port. The next
    // assertion stops the test on a system that cannot listen there.
    HttpTestServer other("127.0.0.2");
    ASSERT_TRUE(other.isListening());
    other.setReply("/moved", HttpReply::Ok(kFeed));
    const QByteArray expected = "Basic " + QByteArray("kim:pw").toBase64();
    // The log-in is checked before the path, so /away redirects only a request that already
    // carried it. The handler refers to locals of this test, so no request may come after the test
    // body ends.
    server_.setHandler([&](const RecordedRequest& r) {
        if (r.header("Authorization") != expected)
            return HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"feeds\"");
        if (r.path() == "/away")
            return HttpReply::Redirect(302, other.url(QStringLiteral("/moved")));
        return HttpReply::Ok(kFeed);
    });

    CEzXml xml;
    EXPECT_FALSE(xml.Load(server_.url(QStringLiteral("/private")), 1));
    // Load reports a missing log-in through the status alone and leaves the error at 0, while
    // HttpGetToMemory has a failure code of its own for it.
    EXPECT_EQ(xml.GetError(), 0);
    EXPECT_EQ(xml.GetHttpStatus(), 401);
    EXPECT_FALSE(xml.IsLoaded());
    QByteArray body;
    int status = 0, failure = 0;
    EXPECT_FALSE(
        HttpGetToMemory(server_.url(QStringLiteral("/private")), nullptr, nullptr, body, status, failure));
    EXPECT_EQ(failure, kFetchLoginNeeded);

    const QString user = QStringLiteral("kim"), password = QStringLiteral("pw");
    EXPECT_TRUE(xml.Load(server_.url(QStringLiteral("/private")), 1, &user, &password));
    EXPECT_EQ(xml.GetHttpStatus(), 200);

    // Redirected to another host: the log-in stays behind.
    EXPECT_TRUE(xml.Load(server_.url(QStringLiteral("/away")), 1, &user, &password));
    // Without this check the loop below would pass even if the redirect had never reached the
    // other server.
    ASSERT_GE(other.requestCount(), 1);
    for (const auto& r : other.requests())
        EXPECT_FALSE(r.hasHeader("Authorization"));
}

TEST_F(EzXmlFetch, EndsStalledOversizedAndRefusedTransfers)
{
    HttpReply stalled = HttpReply::Ok(kFeed);
    stalled.stall = true;
    // The status line has arrived by the time the body stops after ten bytes, so the case expects
    // status 200 together with a time-out.
    stalled.stallAfterBytes = 10;
    server_.setReply("/stalled", stalled);
    HttpReply big;
    // Twice the one megabyte that the fixture allows.
    big.generatedBodySize = 2 * 1024 * 1024;
    server_.setReply("/big", big);

    // Only the stall waits for the receive time-out; the other transfers end on the server's
    // answer, which a busy machine may hold up past the short limit, so they get a long one.
    const int stallMs = GetHttpFetchLimits().receiveTimeoutMs;
    const int answerMs = 20000;
    // A status of 7 in this table means "not touched": the loop sets 7 before the call, and a
    // fetch that gets no HTTP answer must leave it alone. The https case speaks TLS to a plain
    // server and fails during the request, while the ftp and file cases are turned away for their
    // scheme.
    const struct {
        QString url;
        int receiveTimeoutMs;
        int failure;
        int status;
    } cases[] = {
        {server_.url(QStringLiteral("/stalled")), stallMs, kFetchTimedOut, 200},
        {server_.url(QStringLiteral("/big")), answerMs, kFetchReadFailed, 200},
        {QString(server_.url(QStringLiteral("/feed")))
             .replace(QStringLiteral("http:"), QStringLiteral("https:")),
         answerMs, kFetchRequestFailed, 7},
        {QStringLiteral("ftp://127.0.0.1:%1/feed").arg(server_.port()), answerMs, kFetchNotHttp, 7},
        {QStringLiteral("file:///tmp/feed.xml"), answerMs, kFetchNotHttp, 7},
    };
    for (const auto& c : cases) {
        HttpFetchLimits limits = GetHttpFetchLimits();
        limits.receiveTimeoutMs = c.receiveTimeoutMs;
        SetHttpFetchLimits(limits);
        QByteArray body;
        int status = 7, failure = -1;
        EXPECT_FALSE(HttpGetToMemory(c.url, nullptr, nullptr, body, status, failure)) << c.url.toStdString();
        EXPECT_EQ(failure, c.failure) << c.url.toStdString();
        EXPECT_EQ(status, c.status) << c.url.toStdString();
        // The body stays empty even where some bytes had already come in; a partial body is never
        // handed out in these cases.
        EXPECT_TRUE(body.isEmpty());
    }
    // The last case left the long time-out in force, so the short one is set again for the fetches
    // below.
    HttpFetchLimits limits = GetHttpFetchLimits();
    limits.receiveTimeoutMs = stallMs;
    SetHttpFetchLimits(limits);
    uint16_t closedPort = 0;
    {
        // The inner server only serves to find a port. Once it is destroyed nothing listens there,
        // and the connection is refused.
        HttpTestServer gone;
        closedPort = gone.port();
    }
    QByteArray body;
    int status = 7, failure = -1;
    EXPECT_FALSE(HttpGetToMemory(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), nullptr, nullptr,
                                 body, status, failure));
    EXPECT_EQ(failure, kFetchNoConnection);
    EXPECT_EQ(status, 7);

    // The program closing stops a fetch at once, also one made under a thread's own stop flag.
    std::atomic<bool> closing{true};
    // This flag stays false while the program's flag is raised, which shows that a thread's own
    // flag does not hide the other one.
    std::atomic<bool> threadFlag{false};
    SetHttpFetchStopFlag(&closing);
    SetHttpFetchThreadStopFlag(&threadFlag);
    EXPECT_FALSE(
        HttpGetToMemory(server_.url(QStringLiteral("/stalled")), nullptr, nullptr, body, status, failure));
    // The stalled reply would otherwise end as kFetchTimedOut, so this code shows that the flag
    // ended the fetch and not the time limit.
    EXPECT_EQ(failure, kFetchReadFailed);
    // Both flags are locals, so their addresses must be withdrawn before the test returns. The
    // raised one would also stop the next fetch.
    SetHttpFetchThreadStopFlag(nullptr);
    SetHttpFetchStopFlag(nullptr);

    // A redirect to another scheme ends the chain; only the caller's own URL is handed to the parser.
    server_.setReply("/elsewhere", HttpReply::Redirect(302, "file:///etc/passwd"));
    failure = -1;
    EXPECT_FALSE(
        HttpGetToMemory(server_.url(QStringLiteral("/elsewhere")), nullptr, nullptr, body, status, failure));
    // Ends like a chain that is too long: false, no failure code, and the status of the last
    // redirect.
    EXPECT_EQ(failure, kFetchOk);
    EXPECT_EQ(status, 302);
}

TEST_F(EzXmlFetch, ASlowServerCannotHoldAFetch)
{
    // A byte every 100 ms never stalls the receive time-out, however long it goes on.
    HttpReply slow = HttpReply::Ok(kFeed + QByteArray(400, ' '));
    // The body is 81 + 400 = 481 bytes, so at one byte every 100 ms it takes about 48 seconds.
    slow.trickleBytes = 1;
    slow.trickleDelayMs = 100;
    server_.setReply("/slow", slow);
    // A zero switches a limit off, so each case has just one limit that can end the fetch. The
    // server sends about 10 bytes a second, well under the 100 that the first case asks for.
    const struct {
        const char* what;
        int totalTimeoutMs;
        int lowSpeedBytesPerSecond;
        int lowSpeedSeconds;
    } cases[] = {
        {"the low-speed limit", 0, 100, 1},
        {"the total time limit", 1500, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpFetchLimits limits = GetHttpFetchLimits();
        // Far above the 100 ms between bytes, so the time-out seen below cannot be this one.
        limits.receiveTimeoutMs = 5000;
        limits.totalTimeoutMs = c.totalTimeoutMs;
        limits.lowSpeedBytesPerSecond = c.lowSpeedBytesPerSecond;
        limits.lowSpeedSeconds = c.lowSpeedSeconds;
        SetHttpFetchLimits(limits);
        QElapsedTimer timer;
        timer.start();
        QByteArray body;
        int status = 0, failure = -1;
        EXPECT_FALSE(
            HttpGetToMemory(server_.url(QStringLiteral("/slow")), nullptr, nullptr, body, status, failure));
        EXPECT_EQ(failure, kFetchTimedOut);
        EXPECT_TRUE(body.isEmpty());
        // The whole body would take 50 seconds.
        EXPECT_LT(timer.elapsed(), 10000);
    }
    // The limits every fetch starts with end such a server well before the feed queue gives up.
    const HttpFetchLimits defaults;
    // Looks at a fresh struct and not at the limits in force. The low-speed window has to be
    // shorter than the total time, or the total limit would end the fetch before the window could.
    EXPECT_GT(defaults.totalTimeoutMs, 0);
    EXPECT_LT(defaults.totalTimeoutMs, 60000);
    EXPECT_GT(defaults.lowSpeedBytesPerSecond, 1);
    EXPECT_GT(defaults.lowSpeedSeconds, 0);
    EXPECT_LT(defaults.lowSpeedSeconds * 1000, defaults.totalTimeoutMs);
}

// A deadline of the thread's own ends each request by then, however the server trickles, and no
// request starts once it has passed; without one the limits alone hold.
TEST_F(EzXmlFetch, AThreadsDeadlineEndsItsFetches)
{
    // The deadline is read against the program's tick, which the test holds still.
    vexo::test::DrivenClock clock;
    HttpReply slow = HttpReply::Ok(kFeed + QByteArray(400, ' '));
    slow.trickleBytes = 1;
    slow.trickleDelayMs = 100;
    server_.setReply("/slow", slow);
    server_.setReply("/feed", HttpReply::Ok(kFeed));
    HttpFetchLimits limits = GetHttpFetchLimits();
    limits.receiveTimeoutMs = 5000;
    // With the total and low-speed limits off and the receive time-out out of reach, only the
    // deadline can end the slow fetch.
    limits.totalTimeoutMs = 0;
    limits.lowSpeedBytesPerSecond = 0;
    SetHttpFetchLimits(limits);
    QByteArray body;
    int status = 0, failure = -1;

    QElapsedTimer timer;
    timer.start();
    // The deadline is a point on the tick counter, not a length of time. The tick stands still
    // here, so the 1000 left at the start must be counted off in real time for the fetch to end.
    SetHttpFetchThreadDeadline(clock.tick + 1000);
    EXPECT_FALSE(
        HttpGetToMemory(server_.url(QStringLiteral("/slow")), nullptr, nullptr, body, status, failure));
    EXPECT_EQ(failure, kFetchTimedOut);
    EXPECT_LT(timer.elapsed(), 10000);  // the whole body would take 50 seconds

    // Forgets the slow request, so the count of zero below covers only the calls made after the
    // deadline.
    server_.clearRequests();
    // One tick in the past is enough: both ways to fetch must give up before they send anything.
    SetHttpFetchThreadDeadline(clock.tick - 1);
    EXPECT_FALSE(
        HttpGetToMemory(server_.url(QStringLiteral("/feed")), nullptr, nullptr, body, status, failure));
    EXPECT_EQ(failure, kFetchTimedOut);
    QString text;
    EXPECT_FALSE(GetUrlText(server_.url(QStringLiteral("/feed")), text));
    EXPECT_EQ(server_.requestCount(), 0);

    // The deadline stays with the thread until it is removed, so this also keeps it from reaching
    // later tests.
    SetHttpFetchThreadDeadline(std::nullopt);
    EXPECT_TRUE(
        HttpGetToMemory(server_.url(QStringLiteral("/feed")), nullptr, nullptr, body, status, failure));
    EXPECT_EQ(body, kFeed);
}

TEST_F(EzXmlFetch, GetUrlTextFollowsOneRedirectAndReadsTheCharset)
{
    // The two pages hold the same syllable, as ED 95 9C in UTF-8 and as C7 D1 in CP949. Only the
    // first declares its encoding; the second falls back to the ANSI code page.
    const QByteArray utf8Page = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xED\x95\x9C</a>";
    const QByteArray ansiPage = "<html><body>\xC7\xD1</body></html>";
    // The length of 5 is needed because the literal contains a zero byte, at which a plain
    // conversion would stop. The expected text ends before that byte, so the tail must be cut off.
    server_.setReply("/utf8", HttpReply::Ok(utf8Page + QByteArray("\0tail", 5)));
    server_.setReply("/ansi", HttpReply::Ok(ansiPage));
    server_.setReply("/once", HttpReply::Redirect(302, server_.url(QStringLiteral("/utf8")).toUtf8()));
    // Leads to /once and from there to /utf8. That is two redirects, one more than GetUrlText
    // follows.
    server_.setReply("/twice", HttpReply::Redirect(301, server_.url(QStringLiteral("/once")).toUtf8()));
    server_.setReply("/missing", HttpReply::Redirect(303, server_.url(QStringLiteral("/nothing")).toUtf8()));
    server_.setReply("/login", HttpReply::Status(401, "no"));

    const struct {
        const char* path;
        bool ok;
        QString text;
    } cases[] = {
        {"/utf8", true, QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>한</a>")},
        {"/ansi", true, QString::fromUtf8("<html><body>한</body></html>")},
        {"/once", true, QString::fromUtf8("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>한</a>")},
        {"/twice", false, QString()},
        {"/missing", false, QString()},
        {"/login", false, QString()},
    };
    for (const auto& c : cases) {
        // Starts with old text, so the failing cases also prove that the output is emptied and not
        // left alone.
        QString text = QStringLiteral("old");
        EXPECT_EQ(GetUrlText(server_.url(QString::fromLatin1(c.path)), text), c.ok) << c.path;
        EXPECT_EQ(text, c.text) << c.path;
    }
}

TEST(EzXmlFetchUrl, AsksTheFeedHostForXml)
{
    // The parameter is joined with ? or & as needed, is not added twice, and goes before a
    // fragment. The host is compared without regard to case but kept as written, and its name in
    // another host's path does not count.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://feeds.feedburner.com/a", "http://feeds.feedburner.com/a?format=xml"},
        {"http://FEEDS.feedburner.com/a?x=1", "http://FEEDS.feedburner.com/a?x=1&format=xml"},
        {"http://feeds.feedburner.com/a?format=xml", "http://feeds.feedburner.com/a?format=xml"},
        {"http://feeds.feedburner.com/a#top", "http://feeds.feedburner.com/a?format=xml#top"},
        {"http://other.example/feeds.feedburner.com", "http://other.example/feeds.feedburner.com"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyFeedHostRule(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

}  // namespace
