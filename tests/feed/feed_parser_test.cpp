/*
 * Checks ParseFeed against fixture feeds and small documents built in the tests, both for the
 * posts it makes and for what it changes in the channel record. A test prepares a CRSSChannel,
 * gets its document from Fixture(), Rss(), Atom() or a literal, hands it over, usually through
 * FeedParser::Parse, and reads posts_ and the channel. The record is input as well as output: its
 * stored dates decide which items come back, so they are set before the call. The clock of the
 * base fixture gives the fetch time, noon UTC on 10 March 2007 unless a test moves it.
 */
#include "feed/feed_parser.h"

#include "core/hashing.h"

#include "feed_test_support.h"

#include <gtest/gtest.h>

namespace {

using feedtest::Channel;
using feedtest::Fixture;
using feedtest::Text;
using platform::DateTime;
using platform::DateTimeSpan;

// Holds the posts of the latest Parse call, so that a test can inspect them after the XML document
// is gone.
class FeedParser : public feedtest::FeedTest {
protected:
    // Loads and parses in one step and returns ParseFeed's answer. A load failure is reported with
    // ADD_FAILURE because the fatal ASSERT macros need a function returning void; the call then
    // goes on and the test is already marked as failed.
    bool Parse(const QByteArray& bytes, CRSSChannel& channel)
    {
        // Table tests call this once per case on the same fixture, so the posts of the case before
        // have to go or the counts would add up.
        posts_.clear();
        CEzXml document;
        if (!document.Load(bytes))
            ADD_FAILURE() << "the test document does not load";
        return ParseFeed(document, posts_, channel);
    }
    // The index must be valid, which is why tests assert the number of posts first. The reference
    // is to a post held by posts_, so it should be used before the next Parse clears the list.
    const RSSPost& Post(int i) const { return *posts_.at(i); }

    RSSPostList posts_;
};

// Wraps extra elements in an entry that already has a title, a link and an updated date, so a case
// needs to give just the element it is about and still yields one complete post.
QByteArray Atom(const QByteArray& entry)
{
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
           "<link href=\"http://atom.example.com/\"/><entry><title>E</title>"
           "<link href=\"http://atom.example.com/e\"/><updated>2007-03-10T05:00:00Z</updated>" +
           entry + "</entry></feed>";
}

// Puts the channel elements before the items, an order that matters: an image or build date that
// follows the first item is not read. A test can still place such elements late by passing them
// within the items.
QByteArray Rss(const QByteArray& channelElements, const QByteArray& items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>" + channelElements + items +
           "</channel></rss>";
}

TEST_F(FeedParser, ReadsEveryFormatAndEncoding)
{
    // The home link is given to the record before parsing, while the other columns describe the
    // first post that comes back. Non-ASCII subjects are written as UTF-8 bytes whatever the
    // encoding of the fixture, so each comparison checks the decoding too.
    const struct {
        const char* fixture;
        const char* home;
        int posts;
        const char* subject;
        const char* url;
        DateTime date;
    } cases[] = {
        {"rss091.xml", "http://old.example.com/", 2, "Caf\xc3\xa9 opens", "http://old.example.com/cafe.html",
         Now()},
        {"rss20.xml", "http://pod.example.com/", 2, "Episode 2", "http://pod.example.com/2",
         DateTime(2007, 3, 9, 8, 0, 0)},
        {"rdf.xml", "http://rdf.example.com/", 2, "First RDF item", "http://rdf.example.com/a",
         DateTime(2007, 3, 10, 5, 0, 0)},
        {"atom10.xml", "http://atom.example.com/", 3, "Rich entry", "http://atom.example.com/rich",
         DateTime(2007, 3, 10, 6, 30, 0)},
        {"euckr.xml", "http://kr.example.com/", 1,
         "\xec\x98\xa4\xeb\x8a\x98\xec\x9d\x98 \xec\x86\x8c\xec\x8b\x9d", "http://kr.example.com/1",
         DateTime(2007, 3, 9, 16, 0, 0)},
        {"utf16.xml", "http://u16.example.com/", 1,
         "\xc3\x89t\xc3\xa9 \xed\x95\x9c\xea\xb8\x80 \xf0\x9f\x98\x80", "http://u16.example.com/1",
         DateTime(2007, 3, 10, 2, 0, 0)},
        {"dateless.xml", "http://dateless.example.com/", 4, "One", "http://dateless.example.com/",
         DateTime(2007, 3, 10, 10, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        CRSSChannel channel = Channel(1, {}, QString::fromUtf8(c.home));
        ASSERT_TRUE(Parse(Fixture(QString::fromLatin1(c.fixture)), channel));
        ASSERT_EQ(posts_.size(), c.posts);
        EXPECT_EQ(Post(0).subject, QString::fromUtf8(c.subject));
        EXPECT_EQ(Post(0).url, QString::fromUtf8(c.url));
        EXPECT_EQ(Text(Post(0).pubdate), Text(c.date));
        EXPECT_EQ(Post(0).channelId, 1);
        // The number of a post starts at 1, although its index in the list is 0.
        EXPECT_EQ(Post(0).number, 1);
        // The key is an MD5 in hexadecimal, 16 bytes written as 32 characters, in every format.
        EXPECT_EQ(Post(0).guid.size(), 32);
        EXPECT_EQ(Post(0).channelType, -1);
        EXPECT_EQ(Post(0).postsrc, 0);
    }
}

// Follows one podcast feed through the whole record: the first item has all its parts, the second
// lacks a title, and the channel has an image whose address must come out absolute.
TEST_F(FeedParser, Rss20ItemsKeysEnclosuresAndChannel)
{
    CRSSChannel channel = Channel(7, {}, QStringLiteral("http://pod.example.com/"));
    ASSERT_TRUE(Parse(Fixture(QStringLiteral("rss20.xml")), channel));
    ASSERT_EQ(posts_.size(), 2);

    const RSSPost& first = Post(0);
    EXPECT_EQ(first.subject, QStringLiteral("Episode 2"));
    EXPECT_EQ(first.oguid, QStringLiteral("ep-2"));
    EXPECT_EQ(first.guid, QStringLiteral("9ae4b70125fb43d3e4c7ccc0b5e78084"));  // MD5 of "ep-2Episode 2"
    EXPECT_EQ(first.author, QStringLiteral("Kim"));
    EXPECT_EQ(first.category, QStringLiteral("Talk"));
    EXPECT_EQ(first.desc, QStringLiteral("Short notes"));
    EXPECT_EQ(first.encoded, QStringLiteral("<p>Full <b>notes</b></p>"));
    // The relative enclosure is made absolute; the second with the same URL is dropped.
    ASSERT_EQ(first.enclosures.size(), 2);
    EXPECT_EQ(first.enclosures[0].url, QStringLiteral("http://pod.example.com/media/ep2.mp3"));
    EXPECT_EQ(first.enclosures[0].type, QStringLiteral("audio/mpeg"));
    EXPECT_EQ(first.enclosures[0].length, 12345678);
    EXPECT_EQ(first.enclosures[0].hasUrl, 1);
    EXPECT_EQ(first.enclosures[1].url, QStringLiteral("http://pod.example.com/ep2.ogg"));
    EXPECT_EQ(first.enclosures[1].length, 777);

    // No title: the description's text without tags or scripts, cut to 20 characters.
    const RSSPost& second = Post(1);
    // The first 20 characters end inside a word, after "wel", and the three dots come on top of
    // them.
    EXPECT_EQ(second.subject, QStringLiteral("Hello listeners, wel..."));
    EXPECT_EQ(second.guid, QStringLiteral("c5ab73499a2c0403965e6b0b2653b50c"));
    // Tags and scripts are removed just for the derived title. The stored description keeps its
    // markup.
    EXPECT_TRUE(second.desc.startsWith(QStringLiteral("<script>")));

    EXPECT_EQ(channel.imageUrl, QStringLiteral("http://pod.example.com/art/cover.jpg"));
    EXPECT_EQ(channel.imageLink, QStringLiteral("http://pod.example.com/"));
    EXPECT_TRUE(channel.imageTitle.isEmpty());
    EXPECT_EQ(Text(channel.lastBuildDate), QStringLiteral("2007-03-10 09:00:00"));
    // The last post date is the date of the newest post, 8:00 on 9 March, and is separate from the
    // build date above it.
    EXPECT_EQ(Text(channel.lastPubDate), QStringLiteral("2007-03-09 08:00:00"));
    // The field is 1 after a feed has been accepted, even when no item is new, and stays 0 when
    // the document is refused.
    EXPECT_EQ(channel.spare, 1);
}

// In RDF the image is a sibling of the channel element and not a child, so looking through the
// channel's children alone would miss it.
TEST_F(FeedParser, RdfReadsTheImageBesideTheChannel)
{
    CRSSChannel channel = Channel(2, {}, QStringLiteral("http://rdf.example.com/"));
    ASSERT_TRUE(Parse(Fixture(QStringLiteral("rdf.xml")), channel));
    EXPECT_EQ(channel.imageTitle, QStringLiteral("RDF Logo"));
    EXPECT_EQ(channel.imageUrl, QStringLiteral("http://rdf.example.com/logo.png"));
    EXPECT_EQ(channel.imageLink, QStringLiteral("http://rdf.example.com/"));
    // The channel's dc:date is its build date.
    EXPECT_EQ(Text(channel.lastBuildDate), QStringLiteral("2007-03-10 06:00:00"));
    ASSERT_EQ(posts_.size(), 2);
    EXPECT_EQ(Post(0).author, QStringLiteral("Lee"));
    EXPECT_EQ(Post(0).category, QStringLiteral("Science"));
    EXPECT_EQ(Post(0).desc, QStringLiteral("About a"));
}

TEST_F(FeedParser, TheChannelPassEndsAtTheFirstItem)
{
    // The root element is left open here, so that each case can choose the order of what follows
    // before it closes the document.
    const QByteArray rdf =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>T</title></channel>";
    const QByteArray item = "<item><title>A</title><guid>a</guid></item>";
    const QByteArray image = "<image><title>Logo</title></image>";
    const QByteArray build = "<lastBuildDate>Sat, 10 Mar 2007 09:00:00 GMT</lastBuildDate>";
    // The post count shows whether the build date was seen. In the first case it equals the stored
    // date and the item is dropped; in the second it comes after the item, goes unread, and the
    // item is kept. The RDF cases have no build date, so their item is kept and just the image
    // title tells the two orders apart.
    const struct {
        const char* name;
        QByteArray document;
        const char* imageTitle;
        int posts;
    } cases[] = {
        {"RSS: image and build date before the items", Rss(image + build, item), "Logo", 0},
        {"RSS: image and build date after the first item", Rss({}, item + image + build), "", 1},
        {"RDF: the image beside the channel", rdf + image + item + "</rdf:RDF>", "Logo", 1},
        {"RDF: an image after the first item", rdf + item + image + "</rdf:RDF>", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel channel = Channel(12);
        channel.lastBuildDate = DateTime(2007, 3, 10, 9, 0, 0);  // equal to the feed's: nothing new
        ASSERT_TRUE(Parse(c.document, channel));
        EXPECT_EQ(channel.imageTitle, QString::fromLatin1(c.imageTitle));
        EXPECT_EQ(posts_.size(), c.posts);
    }
}

// Items are read as the element walk meets them, yet always after the channel's own elements
// and in document order: an item before the channel element waits for the channel's build date
// (and is dropped with the others when the feed is unchanged), a document without a channel
// element still gives its items, and an item inside another item's content follows it.
TEST_F(FeedParser, ItemsFollowTheChannelInDocumentOrder)
{
    const QByteArray rdf =
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns=\"http://purl.org/rss/1.0/\">";
    // The dc:date serves as the build date. Against a stored 8:00 it is newer and both items come
    // back; against a stored 9:00 it is equal and neither does, not even the one that stands
    // before the channel.
    const QByteArray channel = "<channel><title>T</title><dc:date>2007-03-10T09:00:00Z</dc:date></channel>";
    // The title doubles as the guid, so that differently named items also get different keys.
    const auto item = [](const char* title) {
        return QByteArray("<item><title>") + title + "</title><guid>" + title + "</guid></item>";
    };
    // The inner entry declares the Atom namespace again because the surrounding div has switched
    // the default to XHTML. Its title must not replace that of the outer entry, and its post must
    // come before the one for the last entry.
    const QByteArray nested =
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><entry>"
        "<title>outer</title><updated>2007-03-10T05:00:00Z</updated><content type=\"xhtml\"><div "
        "xmlns=\"http://www.w3.org/1999/xhtml\"><entry "
        "xmlns=\"http://www.w3.org/2005/Atom\"><title>inner</title>"
        "</entry></div></content></entry><entry><title>last</title><updated>2007-03-10T04:00:00Z</updated>"
        "</entry></feed>";
    const struct {
        const char* name;
        QByteArray document;
        DateTime storedBuild;
        QStringList subjects;
    } cases[] = {
        {"RDF: an item before the channel, the feed rebuilt",
         rdf + item("A") + channel + item("B") + "</rdf:RDF>",
         DateTime(2007, 3, 10, 8, 0, 0),
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"RDF: an item before the channel, the feed unchanged",
         rdf + item("A") + channel + item("B") + "</rdf:RDF>",
         DateTime(2007, 3, 10, 9, 0, 0),
         {}},
        {"RSS without a channel element",
         "<rss version=\"2.0\">" + item("A") + item("B") + "</rss>",
         DateTime(2007, 3, 10, 9, 0, 0),
         {QStringLiteral("A"), QStringLiteral("B")}},
        {"Atom: an entry inside an entry's content",
         nested,
         DateTime(),
         {QStringLiteral("outer"), QStringLiteral("inner"), QStringLiteral("last")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel record = Channel(14);
        record.lastBuildDate = c.storedBuild;
        ASSERT_TRUE(Parse(c.document, record));
        // Comparing the whole list of subjects checks the number, the choice and the order of the
        // posts at once.
        QStringList subjects;
        for (const CRefPtr<RSSPost>& post : posts_)
            subjects << post->subject;
        EXPECT_EQ(subjects, c.subjects);
    }
}

TEST_F(FeedParser, AtomLinksContentAndKeys)
{
    CRSSChannel channel = Channel(3, {}, QStringLiteral("http://atom.example.com/"));
    ASSERT_TRUE(Parse(Fixture(QStringLiteral("atom10.xml")), channel));
    ASSERT_EQ(posts_.size(), 3);

    const RSSPost& rich = Post(0);
    // The alternate link is the link, the enclosure link an enclosure, the related one ignored.
    EXPECT_EQ(rich.url, QStringLiteral("http://atom.example.com/rich"));
    ASSERT_EQ(rich.enclosures.size(), 1);
    EXPECT_EQ(rich.enclosures[0].url, QStringLiteral("http://atom.example.com/rich.mp3"));
    EXPECT_EQ(rich.enclosures[0].length, 4096);
    // XHTML content keeps the markup of each child, one per line.
    EXPECT_EQ(rich.desc, QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\"><p>One</p></div>\r\n"
                                        "<p xmlns=\"http://www.w3.org/1999/xhtml\">Two</p>\r\n"));
    // The id element is not read: the key comes from the link and the title.
    EXPECT_TRUE(rich.oguid.isEmpty());
    QString key;
    // The link and the title are joined without a separator before hashing. When there is a guid
    // it takes the place of the link, as the key of the first post in rss20.xml shows.
    Md5HexOfUtf8(QStringLiteral("http://atom.example.com/richRich entry"), key);
    EXPECT_EQ(rich.guid, key);
    // Published wins over updated.
    EXPECT_EQ(Text(rich.pubdate), QStringLiteral("2007-03-10 06:30:00"));

    const RSSPost& plain = Post(1);
    EXPECT_EQ(plain.url, QStringLiteral("http://atom.example.com/plain"));
    // Atom 1.0's "xhtml" content keeps its markup as the longer type name does.
    EXPECT_EQ(plain.desc,
              QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\">Just <b>text</b></div>\r\n"));
    EXPECT_EQ(Text(plain.pubdate), QStringLiteral("2007-03-10 05:00:00"));

    // A summary is no description in Atom: both it and the title stay empty.
    const RSSPost& summaryOnly = Post(2);
    EXPECT_TRUE(summaryOnly.desc.isEmpty());
    EXPECT_TRUE(summaryOnly.subject.isEmpty());
    EXPECT_EQ(Text(summaryOnly.pubdate), QStringLiteral("2007-03-10 04:00:00"));
}

TEST_F(FeedParser, DatelessItemsFollowTheirPositionAndStopTheAdaptiveInterval)
{
    // The stored values are chosen so that a change would show: the first post, dated 10 March, is
    // newer than the last post date of 1 March, and the interval of 60 is set beforehand.
    CRSSChannel channel = Channel(4, {}, QStringLiteral("http://dateless.example.com/"));
    channel.flags = CHANNEL_FLAG_AUTOINTERVAL;
    channel.lastPubDate = DateTime(2007, 3, 1, 0, 0, 0);
    channel.feedInterval = 60;
    ASSERT_TRUE(Parse(Fixture(QStringLiteral("dateless.xml")), channel));
    ASSERT_EQ(posts_.size(), 4);
    EXPECT_EQ(Text(Post(0).pubdate), QStringLiteral("2007-03-10 10:00:00"));
    EXPECT_EQ(Text(Post(1).pubdate), QStringLiteral("2007-03-09 10:00:00"));
    // The third has no date: it and every later one are dated by position.
    EXPECT_EQ(Text(Post(2).pubdate), Text(Now() - DateTimeSpan(0, 0, 0, 2)));
    // Positions count from 0 and each takes one second off the fetch time, so the fourth item is
    // three seconds back. Later items thus sort below earlier ones.
    EXPECT_EQ(Text(Post(3).pubdate), Text(Now() - DateTimeSpan(0, 0, 0, 3)));
    // A missing link is the channel's home link.
    EXPECT_EQ(Post(0).url, QStringLiteral("http://dateless.example.com/"));
    // Once an item without a date turns up, the last post date stays as it was, even though the
    // first two posts carry newer dates of their own.
    EXPECT_EQ(Text(channel.lastPubDate), QStringLiteral("2007-03-01 00:00:00"));
    EXPECT_EQ(channel.feedInterval, 60);
    // The flag is cleared as well as the interval left alone, so the channel comes back with the
    // adaptive interval switched off.
    EXPECT_EQ(channel.flags & CHANNEL_FLAG_AUTOINTERVAL, 0);
    EXPECT_EQ(channel.spare, 1);
}

TEST_F(FeedParser, NewPostsOnlyAndTheAdaptiveInterval)
{
    // The stored last post date lies between the dates of the two items. From its 0:00 to the new
    // post at 8:00 are 480 minutes, and the starting interval of 15 makes the change to 360
    // visible.
    CRSSChannel channel = Channel(5, {}, QStringLiteral("http://pod.example.com/"));
    channel.flags = CHANNEL_FLAG_AUTOINTERVAL;
    channel.lastPubDate = DateTime(2007, 3, 9, 0, 0, 0);
    channel.feedInterval = 15;
    ASSERT_TRUE(Parse(Fixture(QStringLiteral("rss20.xml")), channel));
    // The item of 8 March is not newer than the last post date.
    ASSERT_EQ(posts_.size(), 1);
    EXPECT_EQ(Post(0).subject, QStringLiteral("Episode 2"));
    // Eight hours between the newest posts: the largest step below is 360 minutes.
    EXPECT_EQ(channel.feedInterval, 360);
    EXPECT_EQ(Text(channel.lastPubDate), QStringLiteral("2007-03-09 08:00:00"));
    // Here each item has a date, so the flag survives, unlike in the test with dateless items.
    EXPECT_NE(channel.flags & CHANNEL_FLAG_AUTOINTERVAL, 0);
}

TEST_F(FeedParser, LastBuildDateDecidesWhetherToReadTheItems)
{
    // The item is dated 9 March, before every stored build date in the table, so its own age
    // against the build date plays no part: the feed's build date alone makes the difference
    // between 0 and 1 post.
    const QByteArray items =
        "<item><title>A</title><guid>a</guid><pubDate>Fri, 09 Mar 2007 01:00:00 "
        "GMT</pubDate></item>";
    const QByteArray image = "<image><title>Logo</title><url>http://x/logo.gif</url></image>";
    // One second is enough to count as newer. With two date elements the last one wins even if it
    // is earlier: 11:00 followed by 9:00 equals the stored 9:00, so nothing is read. A date in
    // 2008 is cut back to the fetch time of 12:00, which is still later than 9:00, so the item is
    // read.
    const struct {
        const char* name;
        QByteArray channelElements;
        DateTime stored;
        int posts;
        const char* storedAfter;
    } cases[] = {
        {"equal to the stored date", "<lastBuildDate>Sat, 10 Mar 2007 09:00:00 GMT</lastBuildDate>",
         DateTime(2007, 3, 10, 9, 0, 0), 0, "2007-03-10 09:00:00"},
        {"later than the stored date", "<lastBuildDate>Sat, 10 Mar 2007 09:00:01 GMT</lastBuildDate>",
         DateTime(2007, 3, 10, 9, 0, 0), 1, "2007-03-10 09:00:01"},
        {"the later element in the document counts (pubDate after lastBuildDate)",
         "<lastBuildDate>Sat, 10 Mar 2007 11:00:00 GMT</lastBuildDate><pubDate>Sat, 10 Mar 2007 09:00:00 "
         "GMT</pubDate>",
         DateTime(2007, 3, 10, 9, 0, 0), 0, "2007-03-10 09:00:00"},
        {"the later element in the document counts (lastBuildDate after pubDate)",
         "<pubDate>Sat, 10 Mar 2007 09:00:00 GMT</pubDate><lastBuildDate>Sat, 10 Mar 2007 11:00:00 "
         "GMT</lastBuildDate>",
         DateTime(2007, 3, 10, 9, 0, 0), 1, "2007-03-10 11:00:00"},
        {"a build date in the future is the fetch time",
         "<lastBuildDate>Mon, 10 Mar 2008 09:00:00 GMT</lastBuildDate>", DateTime(2007, 3, 10, 9, 0, 0), 1,
         "2007-03-10 12:00:00"},
        {"an unreadable build date is no build date", "<lastBuildDate>soon</lastBuildDate>",
         DateTime(2007, 3, 10, 9, 0, 0), 1, "2007-03-10 09:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel channel = Channel(6);
        channel.lastBuildDate = c.stored;
        ASSERT_TRUE(Parse(Rss(image + c.channelElements, items), channel));
        EXPECT_EQ(posts_.size(), c.posts);
        EXPECT_EQ(Text(channel.lastBuildDate), QString::fromLatin1(c.storedAfter));
        // The image is taken over before the build date is looked at.
        EXPECT_EQ(channel.imageTitle, QStringLiteral("Logo"));
        EXPECT_EQ(channel.spare, 1);
    }
}

TEST_F(FeedParser, WithoutABuildDateTheFetchTimeBoundsTheLastPostDateInAnyZone)
{
    // In a zone five hours behind UTC, a post of two hours ago still becomes the last post date
    // (the local clock reading, 07:00, must not stand in for the UTC build date).
    setenv("TZ", "EST5", 1);
    // The C library takes up a changed TZ when tzset runs. In the POSIX form a positive number
    // means behind UTC, so EST5 turns 12:00 UTC into 7:00 local time.
    tzset();
    CRSSChannel channel = Channel(11);
    channel.lastPubDate = DateTime(2007, 3, 9, 0, 0, 0);
    // The empty first argument leaves the channel without a build date, so the fetch time is the
    // upper bound. The post of 10:00 lies below 12:00 but above the local 7:00, which is what
    // makes a mix-up of the two visible.
    ASSERT_TRUE(Parse(Rss({},
                          "<item><title>Recent</title><guid>r</guid>"
                          "<pubDate>Sat, 10 Mar 2007 10:00:00 GMT</pubDate></item>"),
                      channel));
    ASSERT_EQ(posts_.size(), 1);
    EXPECT_EQ(Text(channel.lastPubDate), QStringLiteral("2007-03-10 10:00:00"));
    EXPECT_EQ(channel.spare, 1);
}

TEST_F(FeedParser, AtomPeopleCategoriesAndXhtmlContent)
{
    // Each case adds one or two elements to the entry from Atom() and expects the other columns to
    // stay empty. Markup content ends with a line break after its child element, while html
    // content is plain unescaped text with nothing added.
    const struct {
        const char* name;
        QByteArray entry;
        const char* author;
        const char* category;
        const char* desc;
    } cases[] = {
        {"a person with name, email and uri is named by the name",
         "<author><name> Kim "
         "</name><email>kim@example.com</email><uri>http://kim.example.com/</uri></author>",
         "Kim", "", ""},
        {"a person without a name child keeps its text", "<author><email>kim@example.com</email></author>",
         "kim@example.com", "", ""},
        {"a category without text gives its term", "<category term=\"news\" label=\"News\"/>", "", "news",
         ""},
        {"a category with text keeps the text", "<category term=\"t\">Sport</category>", "", "Sport", ""},
        {"the first category counts", "<category term=\"one\"/><category term=\"two\"/>", "", "one", ""},
        {"xhtml content keeps its markup",
         "<content type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">A <i>b</i></div></content>", "",
         "", "<div xmlns=\"http://www.w3.org/1999/xhtml\">A <i>b</i></div>\r\n"},
        {"html content is text", "<content type=\"html\">&lt;p&gt;x&lt;/p&gt;</content>", "", "", "<p>x</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel channel = Channel(12, {}, QStringLiteral("http://atom.example.com/"));
        ASSERT_TRUE(Parse(Atom(c.entry), channel));
        ASSERT_EQ(posts_.size(), 1);
        // QString compares null and empty text as equal, so an empty column accepts either. The
        // golden dump is where the two are told apart.
        EXPECT_EQ(Post(0).author, QString::fromUtf8(c.author));
        EXPECT_EQ(Post(0).category, QString::fromUtf8(c.category));
        EXPECT_EQ(Post(0).desc, QString::fromUtf8(c.desc));
    }
}

TEST_F(FeedParser, EmptyEnclosureAddressesAddNoEnclosure)
{
    // By the URL rules an empty reference resolves to its base, so an empty address joined to the
    // home link would turn the home page into an enclosure. The blank case needs the address
    // trimmed before it is judged empty.
    const struct {
        const char* name;
        QByteArray enclosures;
        QStringList urls;
    } cases[] = {
        {"empty", "<enclosure url=\"\" type=\"audio/mpeg\" length=\"5\"/>", {}},
        {"blank", "<enclosure url=\"  \" type=\"audio/mpeg\"/>", {}},
        {"no address at all", "<enclosure type=\"audio/mpeg\"/>", {}},
        {"an empty one beside a real one",
         "<enclosure url=\"\"/><enclosure url=\"/a.mp3\" type=\"audio/mpeg\"/>",
         {QStringLiteral("http://home.example.com/a.mp3")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel channel = Channel(13, {}, QStringLiteral("http://home.example.com/"));
        ASSERT_TRUE(
            Parse(Rss({}, "<item><title>P</title><guid>p</guid>" + c.enclosures + "</item>"), channel));
        // The post itself must remain; an unusable enclosure costs the item nothing else.
        ASSERT_EQ(posts_.size(), 1);
        QStringList urls;
        for (const RSSEnclosure& enclosure : Post(0).enclosures)
            urls << enclosure.url;
        EXPECT_EQ(urls, c.urls);
    }
}

TEST_F(FeedParser, TheFetchTimeIsUtcInSummerToo)
{
    // 10 July 2007 12:00:00 UTC in a zone one hour ahead of UTC that keeps summer time: the
    // local clock reads 14:00, two hours ahead, not one.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Needed for the new zone to take effect. The sign is reversed here too: CET-1 is one hour
    // ahead of UTC, and the rules after the commas switch to summer time in March and back in
    // October.
    tzset();
    // Moves the fetch time for this test. The first item, at 12:30, is clipped only if the bound
    // is the true 12:00: the local reading of 14:00, or 13:00 after taking off the winter offset,
    // would let it through.
    clock_.unix = 1184068800;
    CRSSChannel channel = Channel(14);
    ASSERT_TRUE(Parse(Rss({},
                          "<item><title>Soon</title><guid>s</guid>"
                          "<pubDate>Tue, 10 Jul 2007 12:30:00 GMT</pubDate></item>"
                          "<item><title>Undated</title><guid>u</guid></item>"),
                      channel));
    ASSERT_EQ(posts_.size(), 2);
    // A post half an hour in the future is clipped to the fetch time.
    EXPECT_EQ(Text(Post(0).pubdate), QStringLiteral("2007-07-10 12:00:00"));
    // A dateless post is dated by its position before the fetch time.
    EXPECT_EQ(Text(Post(1).pubdate), QStringLiteral("2007-07-10 11:59:59"));
}

TEST_F(FeedParser, ItemFallbacks)
{
    // The subject is settled before the key, so a derived title enters the key with its dots: the
    // home link followed by "Hi there..." is hashed as one text. The dots are added even when
    // nothing was cut, as the eight characters of "Hi there" show. Element names are matched by
    // case, so the capital Title counts as no title and the description steps in.
    const struct {
        const char* name;
        QByteArray item;
        const char* subject;
        const char* url;
        const char* keyText;  // the text whose MD5 is the key
        const char* date;
    } cases[] = {
        {"neither link nor guid: the home link", "<title>Lonely</title>", "Lonely",
         "http://home.example.com/", "http://home.example.com/Lonely", nullptr},
        {"a short description is taken whole", "<description>&lt;b&gt;Hi&lt;/b&gt; there</description>",
         "Hi there...", "http://home.example.com/", "http://home.example.com/Hi there...", nullptr},
        {"no description: the encoded content",
         "<content:encoded xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">Encoded body text that "
         "is long</content:encoded>",
         "Encoded body text th...", "http://home.example.com/",
         "http://home.example.com/Encoded body text th...", nullptr},
        {"a guid makes the key", "<title>G</title><guid>urn:x</guid><link>http://a.example.com/g</link>", "G",
         "http://a.example.com/g", "urn:xG", nullptr},
        {"a title element with a capital letter is not read",
         "<Title>No</Title><description>Yes</description>", "Yes...", "http://home.example.com/",
         "http://home.example.com/Yes...", nullptr},
        {"a date in the future is the fetch time",
         "<title>F</title><guid>f</guid><pubDate>Mon, 10 Mar 2008 09:00:00 GMT</pubDate>", "F",
         "http://home.example.com/", "fF", "2007-03-10 12:00:00"},
        {"the update date stands in for a missing date",
         "<title>U</title><guid>u</guid><modified>Sat, 10 Mar 2007 03:00:00 GMT</modified>", "U",
         "http://home.example.com/", "uU", "2007-03-10 03:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CRSSChannel channel = Channel(8, {}, QStringLiteral("http://home.example.com/"));
        ASSERT_TRUE(Parse(Rss({}, "<item>" + c.item + "</item>"), channel));
        ASSERT_EQ(posts_.size(), 1);
        EXPECT_EQ(Post(0).subject, QString::fromUtf8(c.subject));
        EXPECT_EQ(Post(0).url, QString::fromUtf8(c.url));
        QString key;
        Md5HexOfUtf8(QString::fromUtf8(c.keyText), key);
        EXPECT_EQ(Post(0).guid, key);
        // A case with a null date makes no claim about the date of its post.
        if (c.date) {
            EXPECT_EQ(Text(Post(0).pubdate), QString::fromLatin1(c.date));
        }
    }
}

// The links differ, yet the keys are equal, because a guid leaves the link out of the key. Both
// posts are returned, so the parser does not merge duplicates and its caller has to expect equal
// keys within one feed.
TEST_F(FeedParser, EqualGuidAndTitleGiveEqualKeys)
{
    CRSSChannel channel = Channel(9);
    ASSERT_TRUE(Parse(Rss({},
                          "<item><title>Same</title><guid>g</guid><link>http://a/1</link></item>"
                          "<item><title>Same</title><guid>g</guid><link>http://a/2</link></item>"),
                      channel));
    ASSERT_EQ(posts_.size(), 2);
    EXPECT_EQ(Post(0).guid, Post(1).guid);
}

TEST_F(FeedParser, UnknownDocumentsAreRefused)
{
    // The root element has to match exactly: RSS in capitals and a feed element with a prefix are
    // refused, although the second is in the Atom namespace.
    const char* documents[] = {
        "<html><body><p>not a feed</p></body></html>",
        "<RSS version=\"2.0\"><channel><item><title>x</title></item></channel></RSS>",
        "<a:feed xmlns:a=\"http://www.w3.org/2005/Atom\"><a:entry><a:title>x</a:title></a:entry></a:feed>",
        "<posts><post><title>x</title></post></posts>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        CRSSChannel channel = Channel(10);
        channel.imageTitle = QStringLiteral("kept");
        // A post and an image title are put in place first to show that a refusal leaves the list
        // and the record as they were. ParseFeed is called directly because Parse would clear the
        // list.
        posts_.append(CRefPtr<RSSPost>(new RSSPost()));
        CEzXml document;
        // The text must load as XML, so that the refusal below comes from ParseFeed and not from
        // the loader.
        ASSERT_TRUE(document.Load(QByteArray(text)));
        EXPECT_FALSE(ParseFeed(document, posts_, channel));
        EXPECT_EQ(posts_.size(), 1);
        EXPECT_EQ(channel.imageTitle, QStringLiteral("kept"));
        EXPECT_EQ(channel.spare, 0);
        // Brings the list back to empty, so that the next document again starts with exactly one
        // post.
        posts_.clear();
    }
    // A document object that holds nothing.
    CRSSChannel channel = Channel(10);
    // Nothing has been loaded into this object, and ParseFeed must answer with false for it as it
    // does for an unknown root.
    CEzXml empty;
    EXPECT_FALSE(ParseFeed(empty, posts_, channel));
}

TEST_F(FeedParser, TrimCopyAndLeadingNumber)
{
    EXPECT_EQ(TrimCopy(QStringLiteral(" \t\r\n a b \n")), QStringLiteral("a b"));
    // The ideographic space U+3000 counts as a blank too, which matters for East Asian feeds.
    // Blanks inside the text stay, as the case before shows.
    EXPECT_EQ(TrimCopy(QStringLiteral("\u3000wide\u3000")), QStringLiteral("wide"));
    EXPECT_EQ(TrimCopy(QString()), QString());
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 42kb" gives 42. Text that does not start with a number gives 0, which cannot be told from a
    // real zero, and a value too large for 32 bits is held at the maximum, 2147483647.
    const struct {
        const char* text;
        int32_t value;
    } numbers[] = {{"123", 123}, {" 42kb", 42}, {"-7", -7}, {"x1", 0}, {"", 0}, {"99999999999", 2147483647}};
    for (const auto& n : numbers)
        EXPECT_EQ(LeadingNumber(QString::fromLatin1(n.text)), n.value) << n.text;
}

}  // namespace
