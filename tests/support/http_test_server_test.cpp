/*
 * Checks the scripted server through a bare socket client, so that the tests see the very bytes
 * sent, not what an HTTP library makes of them. Each test scripts a server, sends a request by
 * hand and compares the reply, the recorded request or the count of open connections. Most replies
 * are read until the server closes, while the stall test relies on a short silence or on the
 * server's end.
 */
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vexo::test {
namespace {

// A bare client: connects, sends the bytes, reads until the server closes or `maxBytes` arrived.
class RawClient {
public:
    RawClient(const QByteArray& address, uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address.constData(), &addr.sin_addr);
        // A failed connect is only noted here; the test asks connected() where it matters.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { close(); }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Makes a second close() harmless: the destructor calls it again, and by then the number
        // may belong to another socket.
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    bool send(const QByteArray& bytes)
    {
        // A partly sent request counts as a failure; there is no retry.
        return ::send(fd_, bytes.constData(), bytes.size(), 0) == bytes.size();
    }
    // Reads until the peer closes, `maxBytes` arrived, or nothing came for `idleMs`.
    QByteArray read(qint64 maxBytes = 1 << 30, int idleMs = 5000)
    {
        QByteArray out;
        char buf[65536];
        // The limit is checked between reads, so the result may exceed it by up to one buffer.
        while (out.size() < maxBytes) {
            pollfd p{fd_, POLLIN, 0};
            // Silence ends the read just as a close does, so the part of a stalled reply that came
            // is returned.
            if (::poll(&p, 1, idleMs) <= 0)
                break;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<int>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Returns head and body together, which is why callers compare the start for the status and the
// end for the body.
QByteArray Get(HttpTestServer& server, const QByteArray& target)
{
    RawClient client(server.address(), server.port());
    client.send("GET " + target + " HTTP/1.0\r\nHost: x\r\n\r\n");
    return client.read();
}

TEST(HttpTestServer, ServesScriptedRepliesAndRecordsRequests)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    EXPECT_EQ(server.url(QStringLiteral("/a")), QStringLiteral("http://127.0.0.1:%1/a").arg(server.port()));
    server.setReply("/feed", HttpReply::Ok("<rss/>", "application/rss+xml").header("X-Test", "1"));

    RawClient client(server.address(), server.port());
    ASSERT_TRUE(client.connected());
    client.send("POST /feed?q=1 HTTP/1.0\r\nHost: h\r\nX-Mine: v\r\nContent-Length: 5\r\n\r\nhello");
    const QByteArray reply = client.read();
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\n")) << reply.constData();
    // The line breaks around the header make sure it is a whole line and not part of another.
    EXPECT_TRUE(reply.contains("\r\nX-Test: 1\r\n"));
    EXPECT_TRUE(reply.contains("\r\nContent-Type: application/rss+xml\r\n"));
    EXPECT_TRUE(reply.endsWith("\r\n\r\n<rss/>"));

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest r = server.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/feed?q=1");
    EXPECT_EQ(r.path(), "/feed");
    EXPECT_EQ(r.version, "HTTP/1.0");
    // Sent as "X-Mine"; names are matched without regard to case.
    EXPECT_EQ(r.header("x-mine"), "v");
    EXPECT_FALSE(r.hasHeader("Accept"));
    EXPECT_EQ(r.body, "hello");
}

TEST(HttpTestServer, ServesSequencesExactTargetsAndADefault)
{
    HttpTestServer server;
    server.setReplies("/s", {HttpReply::Status(500), HttpReply::Ok("second")});
    server.setReply("/p?x=1", HttpReply::Ok("exact"));
    server.setReply("/p", HttpReply::Ok("path"));
    EXPECT_TRUE(Get(server, "/s").startsWith("HTTP/1.1 500 "));
    EXPECT_TRUE(Get(server, "/s").endsWith("second"));
    // The third request finds the two replies used up and gets the last one again.
    EXPECT_TRUE(Get(server, "/s").endsWith("second"));
    EXPECT_TRUE(Get(server, "/p?x=1").endsWith("exact"));
    // No script has this query, so the one for the bare path answers.
    EXPECT_TRUE(Get(server, "/p?x=2").endsWith("path"));
    EXPECT_TRUE(Get(server, "/none").startsWith("HTTP/1.1 404 "));
    server.setHandler([](const RecordedRequest& r) { return HttpReply::Ok("echo " + r.target); });
    EXPECT_TRUE(Get(server, "/any").endsWith("echo /any"));
    // Three for "/s", two for "/p", one for "/none" and one answered by the handler, which is
    // recorded like the rest.
    EXPECT_EQ(server.requestCount(), 7);
}

TEST(HttpTestServer, SendsLargeGeneratedBodies)
{
    HttpTestServer server;
    HttpReply big;
    // Three bytes past 80 units of 64 KiB, so the last chunk is a cut one.
    big.generatedBodySize = 5 * 1024 * 1024 + 3;
    // With no length announced, only the close tells the client where the body ends.
    big.sendContentLength = false;
    server.setReply("/big", big);
    const QByteArray reply = Get(server, "/big");
    const int headEnd = reply.indexOf("\r\n\r\n");
    ASSERT_GT(headEnd, 0);
    EXPECT_FALSE(reply.left(headEnd).contains("Content-Length"));
    // The 4 is the blank line that ends the head.
    EXPECT_EQ(reply.size() - headEnd - 4, big.generatedBodySize);
}

TEST(HttpTestServer, StallsUntilTheClientLeaves)
{
    HttpTestServer server;
    HttpReply stalled = HttpReply::Ok("0123456789");
    stalled.stall = true;
    stalled.stallAfterBytes = 4;
    server.setReply("/stall", stalled);
    {
        RawClient client(server.address(), server.port());
        client.send("GET /stall HTTP/1.0\r\n\r\n");
        // The server keeps the connection open after "0123", so the read ends after 300 ms of
        // silence.
        const QByteArray part = client.read(1 << 20, 300);
        EXPECT_TRUE(part.endsWith("\r\n\r\n0123")) << part.constData();
        EXPECT_EQ(server.openConnections(), 1);
    }
    // Leaving the block closed the client's socket. The server's thread notices in its own time,
    // hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return server.openConnections() == 0; }, 5000));

    // A server destroyed while a reply stalls ends at once.
    auto other = std::make_unique<HttpTestServer>();
    HttpReply silent;
    silent.stall = true;
    silent.stallBeforeHeaders = true;
    other->setReply("/", silent);
    RawClient client(other->address(), other->port());
    client.send("GET / HTTP/1.0\r\n\r\n");
    // Makes sure the request has been read in full before the server is destroyed; otherwise its
    // end could interrupt the reading instead of the stall.
    ASSERT_TRUE(other->waitForRequests(1));
    other.reset();
    // The stall comes before the headers, so not even a status line was sent.
    EXPECT_EQ(client.read(), QByteArray());
}

TEST(HttpTestServer, ListensOnOtherLoopbackAddresses)
{
    HttpTestServer server("127.0.0.2");
    ASSERT_TRUE(server.isListening());
    server.setReply("/", HttpReply::Ok("two"));
    EXPECT_TRUE(Get(server, "/").endsWith("two"));
    // Listening fails on an address the machine does not have; the test counts on this one not
    // being assigned to it.
    HttpTestServer refused("10.0.0.1");
    EXPECT_FALSE(refused.isListening());
}

}  // namespace
}  // namespace vexo::test
