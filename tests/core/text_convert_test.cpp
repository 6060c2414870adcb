/*
 * Checks the text and number conversions against inputs with known results: checksums, code page
 * buffers, decimal numbers and dotted addresses. Several outputs are given a marker value
 * beforehand, so a refusal that leaves them alone can be told from one that writes to them. Whole
 * decimal numbers out of range are expected at the nearest limit of their type, not wrapped.
 */
#include "core/text_convert.h"
#include "platform/text_codec.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

TEST(TextConvert, Crc32CheckValue)
{
    // The caller supplies the starting value of all ones and inverts the result at the end, so the
    // running value can pass from one call to the next.
    uint32_t crc = 0xFFFFFFFF;
    UpdateCrc32("123456789", 9, crc);
    EXPECT_EQ(~crc, 0xCBF43926u);

    // In pieces, as archive members are read.
    uint32_t pieces = 0xFFFFFFFF;
    UpdateCrc32("1234", 4, pieces);
    UpdateCrc32("56789", 5, pieces);
    EXPECT_EQ(~pieces, 0xCBF43926u);

    uint32_t none = 0xFFFFFFFF;
    UpdateCrc32("", 0, none);
    EXPECT_EQ(~none, 0u);
}

TEST(TextConvert, AnsiBuffersKeepKoreanAndLeaveRoomForTheNul)
{
    const QString korean = "한국어";  // two bytes per character in the Korean code page
    struct Case {
        QString text;
        int size;
        int result;
        int bytes;
    };
    const Case cases[] = {
        {korean, 7, 1, 6}, {korean, 6, 0, 0},  // six bytes leave no room for the NUL
        {"abc", 3, 0, 0},                      // as many characters as the buffer: refused
        {"abc", 4, 1, 3},  {"", 10, 0, 0},
    };
    for (const Case& c : cases) {
        QByteArray buffer = "untouched";
        EXPECT_EQ(WideToAnsi(c.text, buffer, c.size), c.result) << c.text.toStdString() << "/" << c.size;
        if (c.result == 1) {
            EXPECT_EQ(buffer.size(), c.bytes);
            EXPECT_EQ(platform::MultiByteToText(buffer), c.text);
        } else {
            EXPECT_EQ(buffer, "untouched");
        }
    }

    // The size is measured against the six bytes of the input plus a NUL, not against the three
    // characters that come out: 6 is refused and 7 accepted.
    const QByteArray ansi = platform::TextToMultiByte(korean);
    QString text = "untouched";
    EXPECT_EQ(AnsiToWide(ansi, text, 6), 0);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(AnsiToWide(ansi, text, 7), 1);
    EXPECT_EQ(text, korean);
    EXPECT_EQ(AnsiToWide(QByteArray(), text, 7), 0);

    qsizetype count = 0;
    EXPECT_EQ(ToUtf8Buffer(korean, count), korean.toUtf8());
    EXPECT_EQ(count, 9);
}

TEST(TextConvert, DecimalTextsOfSixtyFourBits)
{
    // Reading skips a leading space, takes a sign and stops at the first character that is no
    // digit. 4294967296 is 2 to the 32nd, which 32 bits would cut to 0.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"5000000000", 5000000000LL},
        {" +4294967296 bytes", 4294967296LL},
        {"-12", -12},
        {"", 0},
        {"x1", 0},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"99999999999999999999", std::numeric_limits<int64_t>::max()},
        {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt64(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(TextConvert, DecimalTexts)
{
    struct Case {
        const char* text;
        int value;
        int parsed;
        int number;
    };
    // TextToInt gives 0 for "0", " 0" and "abc" alike; ParseIntText accepts only the first and
    // sets the number to -1 for the other two.
    const Case cases[] = {
        {"12", 12, 1, 12},
        {"0", 0, 1, 0},
        {"007", 7, 1, 7},
        {"42abc", 42, 1, 42},
        {"  -17", -17, 1, -17},
        {"abc", 0, 0, -1},
        {"", 0, 0, -1},
        {" 0", 0, 0, -1},
        {"99999999999", std::numeric_limits<int>::max(), 1, std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min(), 1, std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
        int number = 5;
        EXPECT_EQ(ParseIntText(QString(c.text), number), c.parsed) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
    // A null text leaves the number alone, while the empty text in the table set it to -1.
    int untouched = 5;
    EXPECT_EQ(ParseIntText(QString(), untouched), 0);
    EXPECT_EQ(untouched, 5);
}

TEST(TextConvert, DottedNumbers)
{
    // Missing parts count as zero, so 10.1 is 0x0A010000; a fifth part is dropped, and 256 keeps
    // only its low byte, 0. A text of digits without dots is read as one whole number.
    const std::pair<const char*, uint32_t> cases[] = {
        {"192.168.0.1", 0xC0A80001}, {"10.1", 0x0A010000},       {"1.2.3.4.5", 0x01020304},
        {"256.1.1.1", 0x00010101},   {"3232235521", 0xC0A80001}, {"", 0},
        {"99999999999", 0xFFFFFFFF},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(IpTextToNumber(text), number) << text;
    EXPECT_EQ(IpNumberToText(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(IpNumberToText(IpTextToNumber("127.0.0.2")), "127.0.0.2");

    EXPECT_TRUE(BeginsWithOneOrTwo("2x"));
    EXPECT_FALSE(BeginsWithOneOrTwo("3"));
    EXPECT_FALSE(BeginsWithOneOrTwo(nullptr));
    EXPECT_EQ(LowByteOf(0x1234), 0x34);
}

}  // namespace
