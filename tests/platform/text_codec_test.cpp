/*
 * Checks conversion between bytes and QString, by numeric code page and by charset name. The first
 * test runs one table through both directions, so its bytes and text must be exact counterparts.
 * The others fix what becomes of input without a counterpart and of unknown charset names.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

struct CodecCase {
    const char* name;
    unsigned codePage;
    QByteArray bytes;
    QString text;
};

TEST(TextCodec, RoundTripsKnownCodePages)
{
    const CodecCase cases[] = {
        {"cp949 hangul", 949, QByteArray("\xC7\xD1\xB1\xDB"), QString::fromUtf8("한글")},
        {"ansi default is cp949", platform::kCodePageAnsi, QByteArray("\xC7\xD1"), QString::fromUtf8("한")},
        {"utf-8", platform::kCodePageUtf8, QByteArray("\xED\x95\x9C"), QString::fromUtf8("한")},
        {"cp1252 euro", 1252, QByteArray("\x80"), QString(QChar(0x20AC))},
        {"ascii", 20127, QByteArray("abc"), QStringLiteral("abc")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::MultiByteToText(c.bytes, c.codePage), c.text) << c.name;
        EXPECT_EQ(platform::TextToMultiByte(c.text, c.codePage), c.bytes) << c.name;
    }
}

TEST(TextCodec, BadInputIsReplacedNotDropped)
{
    // A lone lead byte of CP949 at the end, and an unmappable character on the way out.
    EXPECT_EQ(platform::MultiByteToText(QByteArray("a\xC7"), 949), QString("a") + QChar(0xFFFD));
    // CP949 does have the euro sign, as A2 E6. The literal is split because \xE6b would be read as
    // a single hex escape.
    EXPECT_EQ(platform::TextToMultiByte(QString::fromUtf8("a€b"), 949), QByteArray("a\xA2\xE6"
                                                                                   "b"));
    EXPECT_EQ(platform::TextToMultiByte(QString::fromUtf8("a☃b"), 1252), QByteArray("a?b"));
}

TEST(TextCodec, CharsetNamesAndAnsiSetting)
{
    QString text;
    // Low byte first: 41 00 is U+0041 and 5C D5 is U+D55C. The length is given because of the zero
    // byte.
    EXPECT_TRUE(platform::DecodeCharset(QByteArray("\x41\x00\x5C\xD5", 4), "utf-16le", text));
    EXPECT_EQ(text, QString::fromUtf8("A한"));
    EXPECT_TRUE(platform::DecodeCharset(QByteArray("\xC7\xD1"), "euc-kr", text));
    EXPECT_EQ(text, QString::fromUtf8("한"));
    // Preset to show that an unknown charset leaves the output as it was.
    text = "kept";
    EXPECT_FALSE(platform::DecodeCharset("x", "no-such-charset", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(platform::IsKnownCharset("no-such-charset"));

    EXPECT_EQ(platform::TextToMultiByte(QString(QChar(0xE9)), 1252), QByteArray("\xE9"));
    EXPECT_EQ(platform::AnsiCodePage(), 949u);
}

}  // namespace
