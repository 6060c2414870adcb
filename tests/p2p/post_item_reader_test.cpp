/*
 * Checks how one item's XML is read into a post, how the first token is cut off a text, and how a
 * buffer keeps a copy of what it is given. Both XML tests start from the same filled-in post, so a
 * field the reader leaves alone shows its old value and a field it clears shows up empty.
 */
#include "p2p/post_item_reader.h"

#include <gtest/gtest.h>

namespace {

RSSPost Prefilled()
{
    RSSPost post;
    post.guid = "0123456789abcdef0123456789abcdef";
    post.read = 1;
    post.subject = "old subject";
    post.channelId = 42;
    return post;
}

TEST(PostItemReader, ReadsTheItemAttributes)
{
    RSSPost post = Prefilled();
    const QString text = QStringLiteral(
        "<item subject=\"S &amp; T\" pubdate=\"03/07/2006 14:05:09\" url=\"http://a/b\" author=\"Kim\" "
        "category=\"news\" desc=\"&lt;p&gt;body\" read=\"0\" guid=\"ffff\"/>");
    // The text has to end at the zero character; read as XML, the junk after the item would make
    // it malformed.
    ASSERT_TRUE(ParsePostItemXml(text + QChar(0) + "trailing junk", post));
    EXPECT_EQ(post.subject, "S & T");
    EXPECT_EQ(post.url, "http://a/b");
    EXPECT_EQ(post.author, "Kim");
    EXPECT_EQ(post.category, "news");
    EXPECT_EQ(post.desc, "<p>body");
    EXPECT_EQ(post.pubdate.year(), 2006);
    EXPECT_EQ(post.pubdate.hour(), 14);
    // Fields the reader does not own keep the caller's values.
    EXPECT_EQ(post.guid, "0123456789abcdef0123456789abcdef");
    // The item says read="0", so a 1 here means the attribute was passed over, not just absent.
    EXPECT_EQ(post.read, 1);
    EXPECT_EQ(post.channelId, 42);
}

TEST(PostItemReader, AcceptedAndRefusedTexts)
{
    struct Case {
        const char* text;
        bool accepted;
        const char* subject;  // after the call
    };
    // An accepted item without a subject empties the old one, while a refused text leaves it
    // alone. A DOCTYPE leads to refusal even before a well-formed item.
    const Case cases[] = {
        {"<item pubdate=\"0\" subject=\"zero\"/>", true, "zero"},
        {"<item pubdate=\"not a date\" subject=\"odd\"/>", true, "odd"},
        {"<item url=\"u\"/>", true, ""},
        {"<channel><item subject=\"inner\"/></channel>", false, "old subject"},
        {"not xml at all", false, "old subject"},
        {"", false, "old subject"},
        {"<!DOCTYPE item [<!ENTITY e \"boom\">]><item subject=\"&e;\"/>", false, "old subject"},
        {"<!DOCTYPE item SYSTEM \"http://127.0.0.1:1/x.dtd\"><item subject=\"s\"/>", false, "old subject"},
    };
    for (const Case& c : cases) {
        RSSPost post = Prefilled();
        EXPECT_EQ(ParsePostItemXml(QString::fromUtf8(c.text), post), c.accepted) << c.text;
        EXPECT_EQ(post.subject, QString::fromUtf8(c.subject)) << c.text;
        if (c.accepted) {
            EXPECT_EQ(post.pubdate.value(), 0.0) << c.text;  // the zero date
        }
    }
}

TEST(PostItemReader, SplitFirstToken)
{
    struct Case {
        QString text;
        QString first;
        QString rest;
    };
    // Without a separator the whole text is the token. "x," and "x" would both leave an empty
    // rest, so the caller cannot tell them apart.
    const Case cases[] = {
        {"a,b,c", "a", "b,c"}, {"abc", "abc", ""}, {"", "", ""}, {",x", "", "x"}, {"x,", "x", ""},
    };
    for (const Case& c : cases) {
        QString text = c.text;
        EXPECT_EQ(SplitFirstToken(text, QChar(',')), c.first) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
    }
}

TEST(PostItemReader, SizedBufferOwnsItsCopy)
{
    SizedBuffer buffer;
    buffer.Init(3, 5);
    EXPECT_EQ(buffer.queue, 3);
    EXPECT_EQ(buffer.length, 5);
    EXPECT_EQ(buffer.bytes, nullptr);
    char source[] = "hello";
    buffer.Store(source);
    // A buffer that only kept the pointer would now read "jello".
    source[0] = 'j';
    ASSERT_NE(buffer.bytes, nullptr);
    EXPECT_EQ(std::string(buffer.bytes.get(), 5), "hello");
    buffer.Free();
    EXPECT_EQ(buffer.bytes, nullptr);
}

}  // namespace
