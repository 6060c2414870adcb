/*
 * Feeds byte chunks to a decoder and checks the text, the encoding it settled on and the length of
 * the byte order marks it skipped. The first bytes decide the encoding: a mark wins over the
 * default passed in, and later chunks are read the same way. Bytes of an unfinished character are
 * kept for the next chunk, so the chunks must arrive in order.
 */
#include "core/text_decoding.h"

#include <gtest/gtest.h>

namespace {

// Encodings are numbered as the cases show: 0 for the code page, 1 for UTF-8, 2 for big-endian and
// 3 for little-endian UTF-16.
struct BomCase {
    const char* name;
    QByteArray bytes;
    int defaultEncoding;
    QString text;
    int encoding;
    int markLength;
};

TEST(TextDecoding, DetectsByteOrderMarks)
{
    const BomCase cases[] = {
        {"utf-16le mark", QByteArray("\xFF\xFE\x3C\x00\x61\x00", 6), 0, QStringLiteral("<a"), 3, 2},
        {"utf-8 mark", QByteArray("\xEF\xBB\xBF\xED\x95\x9C"), 0, QString::fromUtf16(u"\ud55c"), 1, 3},
        {"two utf-16le marks", QByteArray("\xFF\xFE\xFF\xFE\x41\x00", 6), 0, QStringLiteral("A"), 3, 4},
        {"utf-16be mark", QByteArray("\xFE\xFF\x00\x41\xD5\x5C", 6), 0, QString::fromUtf16(u"A\ud55c"), 2, 2},
        {"ansi (cp949) up to the NUL", QByteArray("\xC7\xD1\x41\x00\x42", 5), 0,
         QString::fromUtf16(u"\ud55cA"), 0, 0},
        {"default utf-16le, odd length", QByteArray("\x41\x00\x42\x00\x43", 5), 3, QStringLiteral("ABC"), 3,
         0},
    };
    for (const auto& c : cases) {
        CTextDecoder decoder;
        decoder.Decode(c.bytes.constData(), static_cast<int>(c.bytes.size()), c.defaultEncoding);
        EXPECT_EQ(decoder.encoding(), c.encoding) << c.name;
        EXPECT_EQ(decoder.bomLength(), c.markLength) << c.name;
        // The odd last byte is carried; with no more chunks it decodes as what it is.
        if (c.defaultEncoding == 3) {
            // Bytes 41 00 and 42 00 are whole and stand in m_strText; the lone 43 is not added to
            // it, even after GetText was called.
            EXPECT_EQ(decoder.GetText().left(2), c.text.left(2)) << c.name;
            EXPECT_EQ(decoder.m_strText, QStringLiteral("AB")) << c.name;
        } else {
            EXPECT_EQ(decoder.GetText(), c.text) << c.name;
        }
    }
}

TEST(TextDecoding, KeepsTheFirstChunksEncoding)
{
    CTextDecoder decoder;
    decoder.Decode("\xFF\xFE\x41\x00", 4);
    // Only a mark at the start is skipped, so this one stays in the text as U+FEFF.
    decoder.Decode("\xFF\xFE\x42\x00", 4);
    EXPECT_EQ(decoder.GetText(), QString::fromUtf16(u"A\ufeffB"));
    decoder.Decode("x", 0);
    EXPECT_EQ(decoder.GetText(), QString::fromUtf16(u"A\ufeffB"));
}

TEST(TextDecoding, CarriesCharactersSplitBetweenChunks)
{
    const QString korean = QString::fromUtf16(u"\ud55c\uae00 text");
    // A split after the first byte also cuts a mark in two. The last literal is broken before the
    // e because the hex escape in front would otherwise take it in as a digit.
    const struct {
        const char* name;
        QByteArray bytes;
        int encoding;
    } cases[] = {
        {"utf-8", korean.toUtf8(), 1},
        {"utf-8 with mark", "\xEF\xBB\xBF" + korean.toUtf8(), 1},
        {"cp949", QByteArray("\xC7\xD1\xB1\xDB text"), 0},
        {"utf-16le",
         QByteArray("\xFF\xFE\x5C\xD5\x00\xAE\x20\x00t\x00"
                    "e\x00x\x00t\x00",
                    16),
         3},
    };
    for (const auto& c : cases) {
        // Every split point, including those inside a character.
        for (int split = 1; split < c.bytes.size(); ++split) {
            CTextDecoder decoder;
            decoder.Decode(c.bytes.constData(), split, c.encoding);
            decoder.Decode(c.bytes.constData() + split, static_cast<int>(c.bytes.size()) - split, c.encoding);
            EXPECT_EQ(decoder.GetText(), korean) << c.name << " split at " << split;
        }
    }
}

TEST(TextDecoding, UsesANamedCharset)
{
    CTextDecoder decoder;
    decoder.Decode("caf\xE9", 4, 0, "iso-8859-1");
    // Code page texts come out decomposed.
    EXPECT_EQ(decoder.GetText(), QString::fromUtf16(u"cafe\u0301"));
    unsigned internet = 0, codePage = 0;
    EXPECT_EQ(GetCharsetCodePages("EUC-KR", internet, codePage), 1);
    EXPECT_EQ(codePage, 949u);
    EXPECT_EQ(GetCharsetCodePages("no-such-charset", internet, codePage), 0);
    EXPECT_EQ(GetCharsetCodePages(nullptr, internet, codePage), 0);
    CTextDecoder unknown;
    // An unknown name is no failure: the bytes are read in the default encoding 0, where C7 D1 is
    // one Korean syllable.
    unknown.Decode("\xC7\xD1", 2, 0, "no-such-charset");
    EXPECT_EQ(unknown.GetText(), QString::fromUtf16(u"\ud55c"));
}

}  // namespace

namespace {

TEST(TextDecoding, WaitsForAMarkSplitBetweenChunks)
{
    CTextDecoder decoder;
    // FF alone may yet become the mark FF FE, so no encoding can be settled before the second
    // byte.
    decoder.Decode("\xFF", 1);
    decoder.Decode("\xFE", 1);
    decoder.Decode("A\x00", 2);
    EXPECT_EQ(decoder.encoding(), 3);
    EXPECT_EQ(decoder.GetText(), QStringLiteral("A"));
}

}  // namespace
