/*
 * Posts forms to local HTTP and TLS servers and checks both sides: what the server received and
 * what is left in the response buffer. A test sets the reply for a path, fills in a request that
 * points to its own data, posts it and then looks at the recorded requests. Success is 1 with the
 * answer ready to read; a bad status, an oversized answer, a failed connection or a raised stop
 * flag gives 0. The last test shares its flag with the transfer through global setters, which must
 * be cleared before the flag goes away.
 */
#include "core/http_form_post.h"
#include "core/ez_xml_fetch.h"
#include "support/http_test_server.h"
#include "support/tls_test_server.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

TEST(HttpFormPost, PostsTheBodyAndReadsA200)
{
    HttpTestServer server;
    HttpReply answer = HttpReply::Ok("1");
    answer.sendContentLength = false;  // read to the end
    server.setReply("/recv", answer);
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    // Earlier content must be replaced, not added to; the answer read below is just "1".
    response.write("old");
    const QByteArray body("a%20b");
    HttpFormPostRequest request;
    request.url = server.url(QStringLiteral("/recv?x=1"));
    request.response = &response;
    // The request holds a bare pointer, so body has to live until the post returns.
    request.body = body.constData();
    request.bodyLength = static_cast<int>(body.size());
    request.extra = "ck";
    request.extraLength = 2;
    request.formEncoded = true;
    ASSERT_EQ(HttpPostForm(request), 1);
    // The buffer is rewound, so the caller can read the answer without a seek.
    EXPECT_EQ(response.pos(), 0);
    EXPECT_EQ(response.readAll(), "1");
    const auto seen = server.requests().at(0);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/recv?x=1");
    // The body goes out as given, with %20 neither decoded nor encoded again. The length below
    // adds up as 5 for "body=", 5 for the text, 3 for "&c=" and 2 for "ck".
    EXPECT_EQ(seen.body, "body=a%20b&c=ck");
    EXPECT_EQ(seen.header("Content-Length"), "15");
    EXPECT_EQ(seen.header("Accept"), "*/*");
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST(HttpFormPost, SendsEmptyPartsAsGiven)
{
    HttpTestServer server;
    server.setDefaultReply(HttpReply::Ok("ok"));
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    HttpFormPostRequest request;
    request.url = server.url(QStringLiteral("/p"));
    request.response = &response;
    request.body = "";
    ASSERT_EQ(HttpPostForm(request), 1);
    // An extra part that is empty still sends its "&c=", while one left unset, as in the first
    // post, is omitted.
    request.extra = "";
    ASSERT_EQ(HttpPostForm(request), 1);
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests().at(0).body, "body=");
    // Without formEncoded no content type is sent at all.
    EXPECT_FALSE(server.requests().at(0).hasHeader("Content-Type"));
    EXPECT_EQ(server.requests().at(1).body, "body=&c=");
}

TEST(HttpFormPost, FailsWithAnEmptyAnswerOnAnythingBut200)
{
    HttpTestServer server;
    // The target would answer 200, so a client that followed the redirect would return 1 and fail
    // this test.
    server.setReply("/moved", HttpReply::Redirect(302, "/target").header("X", "y"));
    server.setReply("/error", HttpReply::Status(500, "oops"));
    server.setReply("/target", HttpReply::Ok("target"));
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    HttpFormPostRequest request;
    request.response = &response;
    request.body = "x";
    request.bodyLength = 1;
    for (const char* path : {"/moved", "/error"}) {
        // Old content must not survive a failed post, or a caller could take it for the answer.
        response.buffer() = "stale";
        request.url = server.url(QString::fromLatin1(path));
        EXPECT_EQ(HttpPostForm(request), 0) << path;
        EXPECT_TRUE(response.buffer().isEmpty()) << path;
    }
    EXPECT_EQ(server.requestCount(), 2);  // the redirect target is not fetched

    // https is TLS: a plain server is refused.
    request.url =
        server.url(QStringLiteral("/error")).replace(QStringLiteral("http:"), QStringLiteral("https:"));
    EXPECT_EQ(HttpPostForm(request), 0);
    // And its certificate is verified: a self-signed one gets no post.
    vexo::test::TlsTestServer tls;
    request.url = tls.url(QStringLiteral("/recv"));
    EXPECT_EQ(HttpPostForm(request), 0);
    // One handshake but no request: the connection reached the server and ended before any of the
    // form was sent.
    EXPECT_EQ(tls.handshakes(), 1);
    EXPECT_EQ(tls.requests(), 0);
    request.url = QStringLiteral("not a url");
    EXPECT_EQ(HttpPostForm(request), 0);
}

TEST(HttpFormPost, AnAnswerAboveTheCapFailsThePost)
{
    HttpTestServer server;
    HttpReply big;
    // One byte over the cap fails, while exactly the cap, set below, still passes.
    big.generatedBodySize = kFormPostMaxAnswerBytes + 1;
    server.setReply("/big", big);
    HttpReply atCap;
    atCap.generatedBodySize = kFormPostMaxAnswerBytes;
    server.setReply("/cap", atCap);
    // With no announced length the size shows only as the data arrives, so the limit has to hold
    // during the transfer too.
    HttpReply unsized = big;
    unsized.sendContentLength = false;  // the cap holds without a length announced too
    server.setReply("/unsized", unsized);
    QBuffer response;
    response.open(QIODevice::ReadWrite);
    HttpFormPostRequest request;
    request.response = &response;
    const struct {
        const char* path;
        int result;
        qsizetype size;
    } cases[] = {{"/big", 0, 0}, {"/unsized", 0, 0}, {"/cap", 1, kFormPostMaxAnswerBytes}};
    for (const auto& c : cases) {
        response.buffer() = "stale";
        request.url = server.url(QString::fromLatin1(c.path));
        EXPECT_EQ(HttpPostForm(request), c.result) << c.path;
        // A failed post leaves nothing, not the part of the answer that fitted under the cap.
        EXPECT_EQ(response.buffer().size(), c.size) << c.path;
    }
}

// A service that takes the post and never answers cannot hold the program's exit: the closing flag,
// raised while the post waits, ends it long before the receive time-out; a worker's own stop flag
// does the same.
TEST(HttpFormPost, AStalledPostEndsWhenTheProgramCloses)
{
    HttpTestServer server;
    HttpReply stalled = HttpReply::Ok("1");
    stalled.stall = true;
    // Not even the status line arrives, so the post is stopped while it waits for the first byte
    // of the answer.
    stalled.stallBeforeHeaders = true;
    server.setReply("/stalled", stalled);
    // The first round uses the flag for the whole program, the second the one for the calling
    // thread.
    for (const bool threadFlag : {false, true}) {
        std::atomic<bool> flag{false};
        if (threadFlag)
            SetHttpFetchThreadStopFlag(&flag);
        else
            SetHttpFetchStopFlag(&flag);
        QBuffer response;
        response.open(QIODevice::ReadWrite);
        HttpFormPostRequest request;
        request.url = server.url(QStringLiteral("/stalled"));
        request.response = &response;
        // Forgets the request of the round before. Otherwise waitForRequests(1) would return at
        // once and the flag could be raised before this post is under way.
        server.clearRequests();
        // The flag is raised once the service holds the post, so it ends a transfer that waits.
        std::thread closer([&flag, &server] {
            server.waitForRequests(1);
            flag.store(true);
        });
        QElapsedTimer waited;
        waited.start();
        // A check that does not leave the test is needed here: returning before the join would
        // destroy a running std::thread, which terminates the program.
        EXPECT_EQ(HttpPostForm(request), 0) << threadFlag;
        // Ending within a third of the receive time-out shows that the flag stopped the post, not
        // the time-out.
        EXPECT_LT(waited.elapsed(), kFormPostReceiveTimeoutMs / 3) << threadFlag;
        closer.join();
        // Both setters are cleared whichever was used, since the flag they may point to ends with
        // this round.
        SetHttpFetchThreadStopFlag(nullptr);
        SetHttpFetchStopFlag(nullptr);
    }
}

}  // namespace
