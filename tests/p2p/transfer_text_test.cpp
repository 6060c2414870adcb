/*
 * Checks the texts two nodes exchange to fetch a post: the request, the answers to it, and the
 * line that answers a push. Builders are compared character by character, because the other side
 * parses these exact texts, and several results are fed back into the matching parser. On the wire
 * the text is UTF-16, so a read may end in the middle of a character; the carrying decoder is
 * tested for that. The parsers are run over tables of good and broken input, including numbers too
 * large for their type.
 */
#include "p2p/gnu_transfer_text.h"

#include <gtest/gtest.h>

using namespace gnu_transfer;

namespace {

TEST(TransferText, RequestIsExactAndTravelsAsUtf16)
{
    // The index is also the name in the path, and the version line ends in a form feed and a line
    // feed where the other lines have CR LF.
    const QString request = BuildPostRequest(QStringLiteral("post"), 42, QStringLiteral("10.1.2.3"), 7878);
    EXPECT_EQ(request, QStringLiteral("GET /get/post /42 HTTP/1.1\r\n"
                                      "Host: 10.1.2.3:7878\r\n"
                                      "urn:ver:1\x0C\n"
                                      "Connection: Keep-Alive\r\n"
                                      "\r\n"));
    const QByteArray wire = ToWire(request);
    ASSERT_EQ(wire.size(), request.size() * 2);
    // The length is given because the expected bytes contain zeros, at which a plain C string
    // would end. The low byte of each unit goes first.
    EXPECT_EQ(wire.left(4), QByteArray("G\0E\0", 4));
    EXPECT_EQ(FromWire(wire), request);
    // A negative index is written signed.
    EXPECT_TRUE(BuildPostRequest(QStringLiteral("post"), -5, QStringLiteral("1.2.3.4"), 1)
                    .startsWith(QStringLiteral("GET /get/post /-5 HTTP/1.1\r\n")));
}

TEST(TransferText, TextReadInPiecesCutAnywhereIsReadWhole)
{
    const QString text = QStringLiteral("GET /get/post /7 HTTP/1.1\r\n\uAC00\uD55C\r\n\r\n");
    const QByteArray wire = ToWire(text);
    // Tries each pair of cut points, equal ones and both ends included, so some pieces are empty.
    // The text has 33 units, or 66 bytes, which makes 2278 pairs.
    for (qsizetype cut = 0; cut <= wire.size(); ++cut) {
        for (qsizetype second = cut; second <= wire.size(); ++second) {
            SCOPED_TRACE(testing::Message() << "reads end at " << cut << " and " << second);
            // Holds the odd byte from one call to the next. With a cut at 3, the first piece has
            // "G" whole and half of "E"; the second half comes with a later piece. It must be
            // empty at the end, since 66 bytes leave no half unit over.
            QByteArray carried;
            QString read = FromWireCarrying(carried, wire.left(cut));
            read += FromWireCarrying(carried, wire.mid(cut, second - cut));
            read += FromWireCarrying(carried, wire.mid(second));
            EXPECT_EQ(read, text);
            EXPECT_TRUE(carried.isEmpty());
        }
    }
}

// The range names its last byte, one less than the count, so 22 gives 0-21/22. The large count
// lies above 2147483647 and would come out negative if it passed through a signed 32-bit number.
TEST(TransferText, PostAnswerHeaderForTenCharacterItem)
{
    // A 10-character item and its terminating zero: 22 bytes, bytes 0 to 21.
    EXPECT_EQ(BuildPostAnswerHeader(22), QStringLiteral("HTTP 100 OK\r\n"
                                                        "Server: Dovrenta 3.4.4.0\r\n"
                                                        "Content-type:application/binary\r\n"
                                                        "Accept-Ranges: bytes\r\n"
                                                        "Content-Range: bytes=0-21/22\r\n"
                                                        "Content-Length: 22\r\n"
                                                        "\r\n"));
    // Byte counts are unsigned 32-bit.
    EXPECT_TRUE(
        BuildPostAnswerHeader(4000000000u).contains(QStringLiteral("bytes=0-3999999999/4000000000\r\n")));
}

TEST(TransferText, NotFoundAndBusyPages)
{
    EXPECT_EQ(BuildNotFoundAnswer(QStringLiteral("17")),
              QStringLiteral("HTTP 404\r\n"
                             "Server: Dovrenta 3.4.4.0\r\n"
                             "Content-type:text/html\r\n\r\n"
                             "<HTML>\r\n"
                             "<HEAD><TITLE>404 Not Found</TITLE></HEAD>\r\n"
                             "<BODY>\r\n"
                             "<H1>Not Found</H1>\r\n"
                             "The requested file 17 was not found on this server.\r\n"
                             "</BODY>\r\n"
                             "</HTML>\r\n\r\n"));
    EXPECT_EQ(BuildPreconditionFailedAnswer(),
              QStringLiteral("HTTP 503\r\n"
                             "Server: Dovrenta 3.4.4.0\r\n"
                             "Content-type:text/html\r\n\r\n"
                             "<HTML>\r\n"
                             "<HEAD><TITLE>412 Precondition Failed</TITLE></HEAD>\r\n"
                             "<BODY>\r\n"
                             "<H1>Already Downloading File</H1>\r\n"
                             "You may only download one file at a time from this server.\r\n"
                             "</BODY>\r\n"
                             "</HTML>\r\n\r\n"));
    // Both pages read on the fetching side as their status classes.
    EXPECT_EQ(ParseAnswerStatus(BuildNotFoundAnswer(QStringLiteral("x"))), 404);
    // The code is taken from the first line, so the fetching side sees 503 even though the page's
    // title says 412.
    EXPECT_EQ(ParseAnswerStatus(BuildPreconditionFailedAnswer()), 503);
    EXPECT_EQ(ParseAnswerStatus(BuildPostAnswerHeader(22)), 100);
}

TEST(TransferText, RecognisesWholeRequestsOnly)
{
    // A request counts as whole once its blank line has arrived. The test looks no deeper than
    // that and the opening words: the /uri-res/ request passes here, yet ParseTransferRequest
    // refuses it for want of an index.
    struct Case {
        const char* text;
        bool request;
    } const cases[] = {
        {"GET /get/post /1 HTTP/1.1\r\n\r\n", true},   {"GET /uri-res/N2R?urn:sha1:X HTTP/1.1\r\n\r\n", true},
        {"GET /get/post /1 HTTP/1.1\r\n", false},      // header not complete yet
        {"get /get/post /1 HTTP/1.1\r\n\r\n", false},  // the leading words compare with case
        {" GET /get/post /1 HTTP/1.1\r\n\r\n", false}, {"GIV 1:00/x\n\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTransferRequest(QString::fromLatin1(c.text)), c.request) << c.text;
}

TEST(TransferText, ReadsRequests)
{
    struct Case {
        const char* text;
        bool ok;
        // Expected in lower case, however the request spelled it.
        const char* word;
        int32_t index;
        // The part after the slash with its percent escapes decoded: "/5%20a" gives index 5, read
        // from the leading digits, and the name "5 a".
        const char* name;
        // How many numbers the Range line gave: -1 without such a line, 0 for "bytes=-20", which
        // has no first number, 1 for "100-" and 2 for "10-20". The fields for numbers not given
        // stay 0.
        int rangeNumbers;
        int64_t first;
        int64_t last;
    } const cases[] = {
        // As this program writes it.
        {"GET /get/post /42 HTTP/1.1\r\nHost: 1.2.3.4:7878\r\nurn:ver:1\x0C\nConnection: Keep-Alive\r\n\r\n",
         true, "post", 42, "42", -1, 0, 0},
        // Version line with CR LF, word in capitals.
        {"GET /get/POST /7 HTTP/1.1\r\nurn:ver:9\r\n\r\n", true, "post", 7, "7", -1, 0, 0},
        {"GET /get/file /3 HTTP/1.1\r\n\r\n", true, "file", 3, "3", -1, 0, 0},
        {"GET /get/post /-1 HTTP/1.1\r\n\r\n", true, "post", -1, "-1", -1, 0, 0},
        {"GET /get/post /5%20a HTTP/1.1\r\n\r\n", true, "post", 5, "5 a", -1, 0, 0},
        {"GET /get/post /5 HTTP/1.1\r\nRange: bytes=100-\r\n\r\n", true, "post", 5, "5", 1, 100, 0},
        {"GET /get/post /5 HTTP/1.1\r\nRange: bytes=10-20\r\n\r\n", true, "post", 5, "5", 2, 10, 20},
        {"GET /get/post /5 HTTP/1.1\r\nRange: bytes=-20\r\n\r\n", true, "post", 5, "5", 0, 0, 0},
        // No index: closed without an answer.
        {"GET /uri-res/N2R?urn:sha1:ABC HTTP/1.1\r\n\r\n", false, "", -1, "", -1, 0, 0},
        {"GET /get/post /x HTTP/1.1\r\n\r\n", false, "", -1, "", -1, 0, 0},
        {"GET /get/post HTTP/1.1\r\n\r\n", false, "", -1, "", -1, 0, 0},
        {"GET /get/post /99999999999 HTTP/1.1\r\n\r\n", false, "", -1, "", -1, 0, 0},
    };
    for (const Case& c : cases) {
        // Fresh for each case, because the refused ones expect the defaults untouched. Index -1 is
        // such a default but also what "/-1" parses to, so only the return value tells a failure.
        // An index beyond 32 bits, such as 99999999999, is refused and not clamped.
        GnuTransferRequest request;
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ParseTransferRequest(QString::fromLatin1(c.text), request), c.ok);
        EXPECT_EQ(request.word, QString::fromLatin1(c.word));
        EXPECT_EQ(request.index, c.index);
        EXPECT_EQ(request.name, QString::fromLatin1(c.name));
        EXPECT_EQ(request.rangeNumbers, c.rangeNumbers);
        EXPECT_EQ(request.rangeFirst, c.first);
        EXPECT_EQ(request.rangeLast, c.last);
    }
    // Our own request has to be readable by our own parser, and its Connection line has to set
    // keepAlive.
    GnuTransferRequest request;
    ASSERT_TRUE(ParseTransferRequest(
        BuildPostRequest(QStringLiteral("post"), 9, QStringLiteral("1.2.3.4"), 5), request));
    EXPECT_TRUE(request.keepAlive);
}

TEST(TransferText, ReadsPushAnswerLines)
{
    // The line is read as index, colon, servent id, slash, name, and is whole only after two line
    // feeds. The name is put in lower case, the id keeps its capitals.
    GnuPushAnswer answer;
    ASSERT_TRUE(
        ParseGivLine(QStringLiteral("GIV 12:00112233445566778899AABBCCDDEEFF/Some Post\n\n"), answer));
    EXPECT_EQ(answer.index, 12);
    EXPECT_EQ(answer.serventId, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(answer.name, QStringLiteral("some post"));

    const char* refused[] = {
        "GIV 12:0011/name\n",    // not whole yet
        "GIV x:0011/name\n\n",   // no index
        "GIV 12 0011 name\n\n",  // no servent id
        "giv 12:0011/name\n\n",  // compared with case
        "GIV 12:0011\n\n/name",  // the slash lies beyond the line
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseGivLine(QString::fromLatin1(text), answer)) << text;
}

TEST(TransferText, StatusCodesAndLengths)
{
    // The code is the number after the first space of the first line, so the 1.1 in "HTTP/1.1 200"
    // is not mistaken for it and a 404 on the next line does not count. 0 stands for no usable
    // code, and a number too large also ends up there.
    struct StatusCase {
        const char* header;
        int code;
    } const statuses[] = {
        {"HTTP 100 OK\r\n", 100},    {"HTTP 503\r\n\r\n", 503}, {"HTTP/1.1 200 OK\r\n", 200},
        {"HTTP\r\n404\r\n", 0},      {"HTTP abc\r\n", 0},       {"", 0},
        {"HTTP 99999999999\r\n", 0},
    };
    for (const StatusCase& c : statuses)
        EXPECT_EQ(ParseAnswerStatus(QString::fromLatin1(c.header)), c.code) << c.header;

    struct LengthCase {
        const char* header;
        // Empty when no usable length was given, which differs from 0, a body stated to be empty.
        // A negative or non-numeric length counts as not given, but one too large for 64 bits is
        // held at INT64_MAX, unlike an oversized status code, which becomes 0.
        std::optional<int64_t> length;
    } const lengths[] = {
        {"http 100 ok\r\ncontent-length: 22\r\n\r\n", 22},
        {"http 100 ok\r\ncontent-length:3145728\r\n\r\n", 3145728},
        {"http 100 ok\r\ncontent-length: 0\r\n\r\n", 0},
        {"http 100 ok\r\n\r\n", std::nullopt},
        {"http 100 ok\r\ncontent-length: -5\r\n\r\n", std::nullopt},
        {"http 100 ok\r\ncontent-length: many\r\n\r\n", std::nullopt},
        // Must follow a line end after the first character.
        {"\r\ncontent-length: 5\r\n\r\n", std::nullopt},
        {"http 100 ok\r\ncontent-length: 99999999999999999999999\r\n\r\n", INT64_MAX},
    };
    for (const LengthCase& c : lengths)
        EXPECT_EQ(ParseContentLength(QString::fromLatin1(c.header)), c.length) << c.header;
}

}  // namespace
