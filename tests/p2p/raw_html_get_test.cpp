/*
 * Runs the page reader against a local HTTP server and checks the three things a caller sees: the
 * result, the UTF-16 text left in the file, and the file position. Fetch does one request into an
 * in-memory file and gathers these for the tests. The cases cover whole bodies, a stalled reply, a
 * reply over the size cap and a refused connection; the request paths are compared as plain
 * strings.
 */
#include "p2p/raw_html_get.h"
#include "support/http_test_server.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <chrono>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;

struct Fetched {
    int result = 0;
    QString text;
    // Starts at -1 so that a 0 can only have come from the file.
    qint64 position = -1;
};

Fetched Fetch(HttpTestServer& server, const QString& path, const RawHtmlLimits& limits = RawHtmlLimits())
{
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadWrite);
    Fetched fetched;
    fetched.result = ReadRawHtml("127.0.0.1", server.port(), path, file, nullptr, nullptr, limits);
    fetched.position = file.pos();
    // The file holds two bytes for each UTF-16 unit, hence half the byte count.
    fetched.text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    return fetched;
}

TEST(ReadRawHtml, BodiesOfEveryStatusAreReadWhole)
{
    HttpTestServer server;
    HttpReply noLength = HttpReply::Ok(QByteArray(5000, 'a') + "end", "text/plain");
    noLength.sendContentLength = false;
    HttpReply exact = HttpReply::Ok(QByteArray(2050, 'b'), "text/plain");
    HttpReply oneMore = HttpReply::Ok(QByteArray(2051, 'c'), "text/plain");
    // A multi-byte character across any read boundary is decoded whole.
    HttpReply utf8 = HttpReply::Ok("\xEF\xBB\xBF" + QByteArray(2049, 'd') + "\xED\x95\x9C", "text/plain");
    struct Case {
        const char* path;
        HttpReply reply;
        QString text;
    };
    // The result tells whether the body arrived, not what the status was: the 404 page also gives
    // 1. For /utf8 the expected text lacks the leading byte order mark, so 2055 bytes become 2050
    // characters.
    const Case cases[] = {
        {"/empty", HttpReply::Ok("", "text/plain"), ""},
        {"/nolength", noLength, QString(5000, 'a') + "end"},
        {"/exact", exact, QString(2050, 'b')},
        {"/onemore", oneMore, QString(2051, 'c')},
        {"/utf8", utf8, QString(2049, 'd') + QString::fromUtf8("\xED\x95\x9C")},
        {"/missing", HttpReply::Status(404, "<html>not here</html>"), "<html>not here</html>"},
    };
    for (const Case& c : cases) {
        server.setReply(c.path, c.reply);
        // The server registers "/exact" but the reader is given "exact", so the pointer steps over
        // the slash.
        const Fetched fetched = Fetch(server, QString::fromLatin1(c.path + 1));
        EXPECT_EQ(fetched.result, 1) << c.path;
        EXPECT_EQ(fetched.text, c.text) << c.path;
        EXPECT_EQ(fetched.position, 0) << c.path;
    }
}

TEST(ReadRawHtml, TimeOutsAndTheSizeCapEndIt)
{
    HttpTestServer server;
    HttpReply stalled = HttpReply::Ok(QByteArray(100, 'x'), "text/plain");
    stalled.stall = true;
    stalled.stallAfterBytes = 10;
    server.setReply("/stalled", stalled);
    HttpReply huge = HttpReply::Ok("y", "text/plain");
    huge.generatedBodySize = 3 * 1024 * 1024;
    server.setReply("/huge", huge);

    RawHtmlLimits limits;
    limits.totalTimeoutMs = 600;
    const auto start = std::chrono::steady_clock::now();
    Fetched fetched = Fetch(server, "stalled", limits);
    // Its own time-out ended it, not the default one of a minute (however busy the machine).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(fetched.result, 0);
    // The bytes sent before the stall must not stay behind as a partial page.
    EXPECT_TRUE(fetched.text.isEmpty());
    EXPECT_EQ(fetched.position, 0);

    // Back to the defaults, so the 600 ms limit cannot end this fetch before the 1 MiB cap meets
    // the 3 MiB body.
    limits = RawHtmlLimits();
    limits.maxBodyBytes = 1024 * 1024;
    fetched = Fetch(server, "huge", limits);
    EXPECT_EQ(fetched.result, 0);
    EXPECT_TRUE(fetched.text.isEmpty());

    // Nobody listening: a connect failure, reported as 0.
    const uint16_t port = server.port();
    // Opening a server and deleting it yields a port that was just free; the first server stays
    // up, so its own port cannot be handed out here.
    HttpTestServer* gone = new HttpTestServer;
    const uint16_t closedPort = gone->port();
    delete gone;
    ASSERT_NE(closedPort, port);
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::ReadWrite);
    EXPECT_EQ(ReadRawHtml("127.0.0.1", closedPort, "x", file), 0);
}

TEST(ReadRawHtml, NumberedRequestPaths)
{
    EXPECT_EQ(HostListRequestPath(), "cvexo/?cc=0003");
    EXPECT_EQ(KeywordReportRequestPath("abc", true), "cvexo/?cc=0006&kk=abc&gg=v");
    // The Hangul character is escaped as its three UTF-8 bytes, and the space as %20, not as a
    // plus sign.
    EXPECT_EQ(KeywordReportRequestPath(QString::fromUtf8("\xED\x95\x9C a"), false),
              "cvexo/?cc=0006&kk=%ED%95%9C%20a&gg=i");
}

}  // namespace
