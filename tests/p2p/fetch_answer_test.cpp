#include "p2p/gnu_fetch_answer.h"
#include "p2p/gnu_transfer_text.h"

#include <gtest/gtest.h>

using gnu_transfer::ToWire;
using Step = GnuFetchAnswerReader::Step;

namespace {

Step Feed(GnuFetchAnswerReader& reader, const QByteArray& block)
{
    return reader.ReadHeaderBlock(block.constData(), static_cast<int>(block.size()));
}

TEST(FetchAnswer, StatusClasses)
{
    struct Case {
        const char* header;
        Step step;
        const char* status;
        bool candidateCleared;
    } const cases[] = {
        {"HTTP 100 OK\r\nContent-Length: 4\r\n\r\n", Step::Receiving, "Receiving", false},
        {"HTTP 100 OK\r\n\r\n", Step::Closed, "Coudn't find post length", false},
        {"HTTP 100 OK\r\nContent-Length: -4\r\n\r\n", Step::Closed, "Coudn't find post length", false},
        {"HTTP 100 OK\r\nContent-Length: 3145728\r\n\r\n", Step::Receiving, "Receiving", false},
        {"HTTP 100 OK\r\nContent-Length: 3145729\r\n\r\n", Step::Closed, "Too big post!!", false},
        {"HTTP 100 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", Step::Closed, "Too big post!!",
         false},
        {"HTTP 404\r\n\r\n", Step::Closed, "File Not Found", true},
        {"HTTP 503\r\n\r\n", Step::Closed, "Server Busy", false},
        {"HTTP 302 Found\r\n\r\n", Step::Closed, "Server Error - 302", true},
        {"garbage\r\n\r\n", Step::Closed, "Server Error - 0", true},
        {"HTTP 200 OK\r\nContent-Range: bytes=5-9/10\r\n\r\n", Step::Closed, "No Resume Support", false},
        {"HTTP 200 OK\r\nContent-Length: 10\r\n\r\n", Step::Closed, "Wrong File on Server", true},
        {"HTTP 200 OK\r\n\r\n", Step::Closed, "Remotely Canceled", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        GnuFetchAnswerReader reader;
        EXPECT_EQ(Feed(reader, ToWire(QString::fromLatin1(c.header))), c.step);
        EXPECT_EQ(reader.hostStatus, QString::fromLatin1(c.status));
        EXPECT_EQ(reader.candidateCleared, c.candidateCleared);
        EXPECT_FALSE(reader.failureCounted);
    }
    // The serving side's pages read as their classes.
    GnuFetchAnswerReader busy;
    Feed(busy, ToWire(gnu_transfer::BuildPreconditionFailedAnswer()));
    EXPECT_EQ(busy.hostStatus, QStringLiteral("Server Busy"));
}

TEST(FetchAnswer, HeaderLimitCountsOneBlock)
{
    const QString start = QStringLiteral("HTTP 100 OK\r\nContent-Length: 2\r\nX: ");
    const QString end = QStringLiteral("\r\n\r\n");
    // 4097 characters in one block, blank line included: accepted.
    const QString fits = start + QString(4097 - start.size() - end.size(), u'a') + end;
    ASSERT_EQ(fits.size(), 4097);
    GnuFetchAnswerReader accepted;
    EXPECT_EQ(Feed(accepted, ToWire(fits)), Step::Receiving);

    // 4098 characters without the blank line in one block: the attempt ends.
    GnuFetchAnswerReader refused;
    EXPECT_EQ(Feed(refused, ToWire(start + QString(4098 - start.size(), u'a'))), Step::Closed);
    EXPECT_EQ(refused.hostStatus, QStringLiteral("Handshake Error"));
    EXPECT_TRUE(refused.failureCounted);

    // A longer header spread over smaller blocks is accepted; the blank line split between two.
    GnuFetchAnswerReader spread;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Feed(spread, ToWire(i == 0 ? start + QString(3000, u'b') : QString(3000, u'b'))),
                  Step::Waiting);
    EXPECT_EQ(Feed(spread, ToWire(QStringLiteral("\r\n\r"))), Step::Waiting);
    // The body begins right after the blank line: one character, the whole announced length.
    EXPECT_EQ(Feed(spread, ToWire(QStringLiteral("\nZ"))), Step::Complete);
    EXPECT_EQ(spread.postText, QStringLiteral("Z"));
}

TEST(FetchAnswer, PostNeverGrowsBeyondItsLength)
{
    // Header and whole post in one block, with surplus bytes behind it.
    const QString item = QStringLiteral("<item a=\"1\"/>") + QChar(0);
    GnuFetchAnswerReader reader;
    const QByteArray block =
        ToWire(gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(item.size() * 2)) + item +
               QStringLiteral("SURPLUS"));
    EXPECT_EQ(Feed(reader, block), Step::Complete);
    EXPECT_EQ(reader.postText, item);
    EXPECT_EQ(reader.completed, reader.fileLength);

    // The body in pieces, one split in the middle of a character; more after the end is dropped.
    GnuFetchAnswerReader pieces;
    ASSERT_EQ(
        Feed(pieces, ToWire(gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(item.size() * 2)))),
        Step::Receiving);
    const QByteArray body = ToWire(item + QStringLiteral("MORE"));
    EXPECT_EQ(pieces.ReadBodyBlock(body.constData(), 3), Step::Receiving);
    EXPECT_EQ(pieces.ReadBodyBlock(body.constData() + 3, static_cast<int>(body.size()) - 3), Step::Complete);
    EXPECT_EQ(pieces.postText, item);
    EXPECT_EQ(pieces.ReadBodyBlock(body.constData(), 4), Step::Complete);
    EXPECT_EQ(pieces.postText, item);

    // An answer announcing nothing keeps receiving and delivers nothing.
    GnuFetchAnswerReader empty;
    EXPECT_EQ(Feed(empty, ToWire(QStringLiteral("HTTP 100 OK\r\nContent-Length: 0\r\n\r\nX"))),
              Step::Receiving);
    EXPECT_TRUE(empty.postText.isEmpty());
}

}  // namespace
