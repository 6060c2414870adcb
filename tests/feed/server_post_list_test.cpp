/*
 * Checks how a server's post list becomes RSSPost records and how its 14-digit times become UTC
 * dates. The list tests load XML into a CEzXml, pass it with a channel to ParseServerPostList, and
 * compare the fields of the posts that come back. They cover full and partly filled posts,
 * documents of other shapes, and repeated titles.
 */
#include "feed/server_post_list.h"

#include "feed_test_support.h"

#include <gtest/gtest.h>

namespace {

using feedtest::Channel;
using feedtest::Fixture;
using feedtest::Text;
using platform::DateTime;

TEST(ServiceTime, KoreanTimeBecomesUtc)
{
    // Korean time is nine hours ahead of UTC, so 05:00 on 1 January 2007 falls back across the
    // year to 20:00 on 31 December 2006.
    const struct {
        const char* text;
        bool accepted;
        const char* result;
    } cases[] = {
        {"20060315093000", true, "2006-03-15 00:30:00"},
        {"20070101050000", true, "2006-12-31 20:00:00"},
        {"200701010500", false, "1899-12-30 00:00:00"},     // 12 digits: untouched
        {"200701010500000", false, "1899-12-30 00:00:00"},  // 15 digits
        {"", false, "1899-12-30 00:00:00"},
    };
    for (const auto& c : cases) {
        // A new date for each case, so a refused text has to show the untouched default value and
        // not the result of the case before.
        DateTime date;
        EXPECT_EQ(ParseServiceTime(QString::fromLatin1(c.text), date), c.accepted) << c.text;
        EXPECT_EQ(Text(date), QString::fromLatin1(c.result)) << c.text;
    }
    // Impossible digits are read, and give a date that is not valid.
    DateTime date;
    // The fields read as month 13, day 41, 25:61:99. A true result therefore does not promise a
    // usable date; isValid has to be asked as well.
    EXPECT_TRUE(ParseServiceTime(QStringLiteral("20071341256199"), date));
    EXPECT_FALSE(date.isValid());
}

class ServerPostList : public feedtest::FeedTest {};

TEST_F(ServerPostList, EveryPostWithItsServiceTexts)
{
    CEzXml document;
    ASSERT_TRUE(document.Load(Fixture(QStringLiteral("server_posts.xml"))));
    RSSPostList posts;
    const CRSSChannel channel = Channel(42);
    EXPECT_TRUE(ParseServerPostList(document, posts, channel));
    // Stops the test here on a wrong count, because the lines below index posts 0 to 2.
    ASSERT_EQ(posts.size(), 3);

    const RSSPost& first = *posts[0];
    EXPECT_EQ(first.url, QStringLiteral("http://blog.example.com/1"));
    EXPECT_EQ(first.subject, QStringLiteral("\uac80\uc0c9 \uacb0\uacfc"));
    EXPECT_EQ(first.guid, QStringLiteral("39e6acbdb84ca1cbd3011ec146c2abf9"));  // MD5 of address + title
    EXPECT_EQ(Text(first.pubdate), QStringLiteral("2006-03-15 00:30:00"));
    EXPECT_EQ(first.nr_summary, QStringLiteral("A summary"));
    // Images, like the channel details below, are kept as XML text in a single string.
    EXPECT_EQ(first.images, QStringLiteral("<images><image src=\"http://img.example.com/1.jpg\"/></images>"));
    EXPECT_EQ(first.chinfo,
              QStringLiteral("<channel><title>Blog</title><url>http://blog.example.com/</url></channel>"));
    EXPECT_EQ(first.postsrc, kServerPostSource);
    // The id comes from the channel passed to the parser.
    EXPECT_EQ(first.channelId, 42);
    // The summary went to nr_summary above, so desc stays empty.
    EXPECT_TRUE(first.oguid.isEmpty());
    EXPECT_TRUE(first.desc.isEmpty());

    // No address: keyed by the title alone; a 12-digit time leaves the zero date; nothing of the
    // previous post's images stays.
    const RSSPost& second = *posts[1];
    EXPECT_TRUE(second.url.isEmpty());
    EXPECT_EQ(second.guid, QStringLiteral("bda3318e64b1eb77b33cbb7e8a558c96"));
    EXPECT_EQ(Text(second.pubdate), QStringLiteral("1899-12-30 00:00:00"));
    EXPECT_TRUE(second.images.isEmpty());
    EXPECT_TRUE(second.chinfo.isEmpty());

    // The refused time of the second post does not affect the conversion of the third.
    EXPECT_EQ(Text(posts[2]->pubdate), QStringLiteral("2006-12-31 20:00:00"));
}

TEST_F(ServerPostList, OtherShapesGiveNoPosts)
{
    const char* documents[] = {
        "<posts/>",
        "<rss version=\"2.0\"><channel><item><title>x</title></item></channel></rss>",
        "<result><posts><post><title>nested deeper</title></post></posts></result>",
    };
    // The third document gives a post although its posts element is not the root. The parser
    // returns true even for the two that give none, so callers must look at the list to know
    // whether anything was found.
    const int expected[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        CEzXml document;
        ASSERT_TRUE(document.Load(QByteArray(documents[i])));
        RSSPostList posts;
        EXPECT_TRUE(ParseServerPostList(document, posts, Channel(1)));
        EXPECT_EQ(posts.size(), expected[i]) << documents[i];
    }
    // Equal titles without addresses give equal keys; a later element replaces an earlier one.
    CEzXml document;
    ASSERT_TRUE(
        document.Load(QByteArray("<posts><post><title>A</title></post><post><title>B</title><title>A</title>"
                                 "<nimage>3</nimage></post></posts>")));
    RSSPostList posts;
    EXPECT_TRUE(ParseServerPostList(document, posts, Channel(1)));
    ASSERT_EQ(posts.size(), 2);
    // The second post is keyed by its final title "A", not by "B". Both posts stay in the list
    // despite the equal keys, so the parser does not drop duplicates.
    EXPECT_EQ(posts[0]->guid, posts[1]->guid);
    EXPECT_EQ(posts[1]->subject, QStringLiteral("A"));
}

}  // namespace
