/*
 * Runs PerformHttpRequest against small servers that live in the test process, and
 * EncodeUrlForRequest on plain strings. The request tests set up a server's replies, start from
 * Get, change the fields under test and make a blocking call. They then compare both ends: what
 * the response holds and, where it matters, what the server recorded. Throughout, ok() means that
 * an HTTP exchange was completed, so a 302 or 401 is a success with that status, while timeouts,
 * caps, stops and refusals are told apart by the error value.
 */
#include "platform/http_request.h"
#include "support/http_test_server.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using platform::HttpError;
using platform::HttpRequest;
using platform::PerformHttpRequest;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;

// A request with both timeouts at 5 seconds, so that a hang fails the test instead of blocking the
// run. Tests that depend on a timeout set their own receiveTimeoutMs on the result.
HttpRequest Get(const QString& url)
{
    HttpRequest r;
    r.url = url;
    r.connectTimeoutMs = 5000;
    r.receiveTimeoutMs = 5000;
    return r;
}

TEST(HttpRequest, SendsExactlyTheGivenRequest)
{
    HttpTestServer server;
    // The reply is registered for the path alone and still serves the request below, which carries
    // a query.
    server.setReply("/feed", HttpReply::Ok("<rss/>").header("X-Reply", "1"));
    // The %20 is escaped already and must arrive unchanged; escaping it a second time would give
    // %2520.
    HttpRequest request = Get(server.url(QStringLiteral("/feed?a=%20b")));
    request.http10 = true;
    request.headers = {"Accept: */*", "User-Agent: VEXO/1.0"};
    const auto response = PerformHttpRequest(request);
    ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<rss/>");
    EXPECT_TRUE(response.rawHeaders.startsWith("HTTP/1.1 200 OK\r\n"));
    // The line break in front ties the match to the start of a header line.
    EXPECT_TRUE(response.rawHeaders.contains("\r\nX-Reply: 1\r\n"));

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/feed?a=%20b");
    EXPECT_EQ(seen.version, "HTTP/1.0");
    QList<QByteArray> names;
    for (const auto& h : seen.headers)
        names << h.first;
    // Comparing the whole list makes an added header fail the test as well as a missing one. Host
    // comes first, then the given headers in their order.
    EXPECT_EQ(names, (QList<QByteArray>{"Host", "Accept", "User-Agent"}));
    EXPECT_EQ(seen.header("User-Agent"), "VEXO/1.0");
}

TEST(HttpRequest, PostsABodyAndEscapesTheUrl)
{
    HttpTestServer server;
    server.setDefaultReply(HttpReply::Ok("done"));
    // U+D55C is ED 95 9C in UTF-8, hence %ED%95%9C in the target below; the blank becomes %20.
    HttpRequest request = Get(server.url(QString::fromUtf16(u"/a b/\ud55c")));
    request.method = "POST";
    // The explicit length keeps the zero byte: without it the array would end after the six bytes
    // of "body=x".
    request.body = QByteArray("body=x\0y", 8);
    const auto response = PerformHttpRequest(request);
    ASSERT_TRUE(response.ok());
    const RecordedRequest seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/a%20b/%ED%95%9C");
    EXPECT_EQ(seen.body, QByteArray("body=x\0y", 8));
    EXPECT_FALSE(seen.hasHeader("Content-Type"));
    EXPECT_FALSE(seen.hasHeader("Expect"));
}

TEST(HttpRequest, NeverFollowsRedirects)
{
    HttpTestServer server;
    server.setReply("/old", HttpReply::Redirect(302, "/new"));
    server.setReply("/new", HttpReply::Ok("new"));
    const auto response = PerformHttpRequest(Get(server.url(QStringLiteral("/old"))));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.status, 302);
    EXPECT_TRUE(response.rawHeaders.contains("\r\nLocation: /new\r\n"));
    // /new would have answered, so a count of one proves that it was never asked for.
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(HttpRequest, ReportsA401AndLogsInWhenAsked)
{
    HttpTestServer server;
    server.setHandler([](const RecordedRequest& r) {
        // The expected password holds the UTF-8 bytes C3 A4. The request below gives the same
        // letter as U+00E4, so this matches only if the credentials are encoded as UTF-8 before
        // Base64.
        if (r.header("Authorization") == "Basic " + QByteArray("user:p\xC3\xA4ss").toBase64())
            return HttpReply::Ok("secret");
        return HttpReply::Status(401, "log in").header("WWW-Authenticate", "Basic realm=\"feeds\"");
    });
    auto response = PerformHttpRequest(Get(server.url(QStringLiteral("/private"))));
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.status, 401);
    EXPECT_TRUE(response.body.isEmpty() || response.body == "log in");

    HttpRequest request = Get(server.url(QStringLiteral("/private")));
    request.hasCredentials = true;
    request.user = QStringLiteral("user");
    request.password = QString::fromUtf16(u"p\u00e4ss");
    response = PerformHttpRequest(request);
    ASSERT_TRUE(response.ok());
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "secret");
    // Should logging in take a refused first round, the headers of that 401 must not be left in
    // front of the final ones.
    EXPECT_TRUE(response.rawHeaders.startsWith("HTTP/1.1 200"));

    // Wrong credentials must end in a plain 401, not in an error or in endless new attempts.
    request.password = QStringLiteral("wrong");
    response = PerformHttpRequest(request);
    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.status, 401);
}

TEST(HttpRequest, EndsStalledTransfersByTheReceiveTimeout)
{
    HttpTestServer server;
    HttpReply silent;
    silent.stall = true;
    silent.stallBeforeHeaders = true;
    server.setReply("/silent", silent);
    HttpReply partial = HttpReply::Ok(QByteArray(1000, 'a'));
    partial.stall = true;
    // 100 of the 1000 announced bytes arrive, so the timeout has to work in the middle of a body
    // too.
    partial.stallAfterBytes = 100;
    server.setReply("/partial", partial);
    for (const char* path : {"/silent", "/partial"}) {
        HttpRequest request = Get(server.url(QString::fromLatin1(path)));
        request.receiveTimeoutMs = 500;
        const auto start = std::chrono::steady_clock::now();
        const auto response = PerformHttpRequest(request);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(response.error, HttpError::Timeout) << path;
        // The 100 bytes of the partial reply are not handed over as if they were a result.
        EXPECT_TRUE(response.body.isEmpty()) << path;
        // The bound lies below the 5 seconds set by Get, so it holds only if the 500 ms given here
        // took effect.
        EXPECT_LT(elapsed, std::chrono::seconds(4)) << path;
    }
}

TEST(HttpRequest, CapsTheBody)
{
    HttpTestServer server;
    HttpReply big;
    big.generatedBodySize = 3 * 1024 * 1024;
    server.setReply("/big", big);
    // With no length announced, the excess can be noticed only by counting the body as it arrives.
    big.sendContentLength = false;
    server.setReply("/big-unannounced", big);
    for (const char* path : {"/big", "/big-unannounced"}) {
        HttpRequest request = Get(server.url(QString::fromLatin1(path)));
        request.maxBodyBytes = 1024 * 1024;
        const auto response = PerformHttpRequest(request);
        EXPECT_EQ(response.error, HttpError::TooLarge) << path;
        EXPECT_TRUE(response.body.isEmpty());
        // The cap is inclusive: a body of exactly 3145728 bytes still fits.
        request.maxBodyBytes = 3 * 1024 * 1024;
        const auto fits = PerformHttpRequest(request);
        EXPECT_TRUE(fits.ok()) << path;
        EXPECT_EQ(fits.body.size(), 3 * 1024 * 1024) << path;
    }
}

TEST(HttpRequest, StopsWhenEitherFlagIsRaised)
{
    // One flag is raised per round while the other stays false, so each must be able to stop the
    // request alone.
    for (const bool useClosingFlag : {false, true}) {
        HttpTestServer server;
        HttpReply silent;
        silent.stall = true;
        silent.stallBeforeHeaders = true;  // headers announcing an empty body would end the transfer at once
        server.setReply("/", silent);
        std::atomic<bool> stop{false};
        std::atomic<bool> idle{false};
        HttpRequest request = Get(server.url());
        // A minute is far beyond the 10 seconds allowed below, so the timeout cannot be what ends
        // the request.
        request.receiveTimeoutMs = 60000;
        request.stopFlag = useClosingFlag ? &idle : &stop;
        request.closingFlag = useClosingFlag ? &stop : &idle;
        std::thread raiser([&] {
            // Waiting for the request to reach the server makes the flag go up during the
            // transfer, not before it starts.
            server.waitForRequests(1);
            stop = true;
        });
        const auto start = std::chrono::steady_clock::now();
        const auto response = PerformHttpRequest(request);
        // The thread uses locals of this round and must be joined before they go; destroying it
        // unjoined would also terminate the program.
        raiser.join();
        EXPECT_EQ(response.error, HttpError::Stopped) << useClosingFlag;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(HttpRequest, StreamsHeadersAndBodyToTheCaller)
{
    HttpTestServer server;
    HttpReply big = HttpReply::Ok({}, "application/octet-stream");
    big.generatedBodySize = 3 * 1024 * 1024;
    server.setReply("/big", big);
    server.setReply("/missing", HttpReply::Status(404, "not here"));

    // The whole body goes to the caller piece by piece; nothing is held in the response.
    HttpRequest request = Get(server.url(QStringLiteral("/big")));
    int headerCalls = 0;
    int status = 0;
    int64_t streamed = 0;
    bool bodyBeforeHeaders = false;
    request.onHeaders = [&](int s, const QByteArray& raw) {
        ++headerCalls;
        status = s;
        EXPECT_TRUE(raw.contains("Content-Length: 3145728"));
        return true;
    };
    request.onBody = [&](const char*, qsizetype size) {
        bodyBeforeHeaders = bodyBeforeHeaders || headerCalls == 0;
        streamed += size;
        return true;
    };
    auto response = PerformHttpRequest(request);
    ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
    EXPECT_EQ(headerCalls, 1);
    EXPECT_EQ(status, 200);
    EXPECT_FALSE(bodyBeforeHeaders);
    EXPECT_EQ(streamed, 3 * 1024 * 1024);
    EXPECT_TRUE(response.body.isEmpty());

    // Declining at the headers ends the request before any body reaches the caller.
    request = Get(server.url(QStringLiteral("/missing")));
    streamed = 0;
    request.onHeaders = [&](int s, const QByteArray&) { return s < 400; };
    request.onBody = [&](const char*, qsizetype size) {
        streamed += size;
        return true;
    };
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.error, HttpError::Declined);
    // The status is kept although the request was declined, so the caller can still tell why.
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(streamed, 0);

    // Declining in the middle of the body ends it there.
    request = Get(server.url(QStringLiteral("/big")));
    streamed = 0;
    // Either callback may be used without the other.
    request.onHeaders = nullptr;
    request.onBody = [&](const char*, qsizetype size) {
        streamed += size;
        // The piece that crosses 100000 is counted before it is declined, so the total ends at or
        // above that number but short of the full 3 MB.
        return streamed < 100000;
    };
    response = PerformHttpRequest(request);
    EXPECT_EQ(response.error, HttpError::Declined);
    EXPECT_GE(streamed, 100000);
    EXPECT_LT(streamed, 3 * 1024 * 1024);
}

TEST(HttpRequest, RequestFormOfUrls)
{
    // Blanks are escaped while an existing %41 is neither decoded nor escaped again. A host name
    // beyond ASCII turns into its xn-- form, a path into percent-escaped UTF-8. Log-in, port and
    // IPv6 brackets stay, and blanks around the URL are cut off.
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://host/a b?q=%41", "http://host/a%20b?q=%41"},
        {"http://host/한", "http://host/%ED%95%9C"},
        {"http://한국.kr/피드", "http://xn--3e0b707e.kr/%ED%94%BC%EB%93%9C"},
        {"https://user:pw@bücher.de:8080/x", "https://user:pw@xn--bcher-kva.de:8080/x"},
        {"  http://[::1]:80/ ", "http://[::1]:80/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::EncodeUrlForRequest(QString::fromUtf8(c.url)), QByteArray(c.expected)) << c.url;
}

TEST(HttpRequest, FailsCleanlyWithoutAServer)
{
    HttpTestServer server;
    server.setDefaultReply(HttpReply::Ok("plain"));
    QString https = server.url(QStringLiteral("/feed"));
    // TLS is spoken to a server that answers in plain HTTP, so the handshake fails and no status
    // is ever received.
    https.replace(QStringLiteral("http://"), QStringLiteral("https://"));
    auto response = PerformHttpRequest(Get(https));
    EXPECT_EQ(response.error, HttpError::Tls) << response.errorText.toStdString();
    EXPECT_EQ(response.status, 0);

    uint16_t closedPort = 0;
    {
        // The port of a server that has just gone is a valid number with no listener of this test
        // behind it.
        HttpTestServer gone;
        closedPort = gone.port();
    }
    response = PerformHttpRequest(Get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    EXPECT_EQ(response.error, HttpError::Connect);

    EXPECT_EQ(PerformHttpRequest(Get(QStringLiteral("ftp://127.0.0.1/"))).error, HttpError::InvalidUrl);

    // A certificate nobody vouches for: refused before any request is sent.
    vexo::test::TlsTestServer tls;
    ASSERT_TRUE(tls.isListening());
    response = PerformHttpRequest(Get(tls.url(QStringLiteral("/feed"))));
    EXPECT_EQ(response.error, HttpError::Tls) << response.errorText.toStdString();
    // The handshake shows that the server was reached, so the error comes from TLS and not from a
    // failed connection.
    EXPECT_EQ(tls.handshakes(), 1);
    EXPECT_EQ(tls.requests(), 0);
    // A Windows path can be read as a URL with the scheme "c", and must be refused like any other
    // unsupported scheme.
    EXPECT_EQ(PerformHttpRequest(Get(QStringLiteral("c:\\feed.xml"))).error, HttpError::InvalidUrl);
}

}  // namespace
