/*
 * Checks how lists of posts, a single post, a saved page and the paging bar become XML documents
 * and HTML pages. The plain tests call the building blocks directly: paging numbers, a post's body
 * and item attributes, and local dates. The PostPagesTest cases need the page styles, which the
 * fixture loads before each case and releases after it, and they look for fragments in the HTML or
 * query the document by XPath. Pages are passed in as a zero-based page and a zero-based last
 * page, while the numbers shown start at 1.
 */
#include "views/post_page_document.h"
#include "support/scoped_time_zone.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

namespace {

// The number goes into the url, so a link on a page tells which post it came from. Channel 7 is
// the one FakeChannels knows. channelText1 is the address an item falls back to when the post's
// own url is empty.
CRefPtr<RSSPost> MakePost(int32_t number, const QString& subject, const QString& desc = QString())
{
    auto* post = new RSSPost;
    post->number = number;
    post->channelId = 7;
    post->subject = subject;
    post->desc = desc;
    post->url = QStringLiteral("http://blog.example/%1").arg(number);
    post->channelText1 = QStringLiteral("http://blog.example/");
    post->pubdate = platform::DateTime(2007, 3, 15, 9, 30, 0);
    return CRefPtr<RSSPost>(post);
}

class FakeChannels : public CChannelLookup {
public:
    bool CopyChannel(CRSSChannel& channel) override
    {
        // Counted before the id is checked, so a refused lookup adds to the count too; the total
        // of 2 expected further down relies on this.
        ++calls;
        if (channel.id != 7)
            return false;
        channel.title = title;
        return true;
    }
    int calls = 0;
    QString title = QStringLiteral("Tom &amp; Jerry");  // channel 7's, as the user named it
};

QString Attribute(const XmlNode& node, const char* name)
{
    return node.attribute(QLatin1String(name));
}

TEST(PageNavigation, BlocksOfTenPages)
{
    // p and last are zero-based, the results one-based. Page 136 of last 149 gives pageNum 137 and
    // numPages 150; 137 falls in block 14, whose first page is 13 * 10 + 1 = 131. pageperblock is
    // the size of the current block, not a constant: with 11 pages, block 1 holds 10 and block 2
    // holds 1. The last row shows that the page count comes from last, since a total of 1 still
    // gives two pages.
    struct Case {
        int p, last, total;
        int pageNum, numPages, pageperblock, totalBlock, currentBlock, first;
    } cases[] = {
        {2, 2, 25, 3, 3, 3, 1, 1, 1},
        {136, 149, 1500, 137, 150, 10, 15, 14, 131},
        {114, 119, 1200, 115, 120, 10, 12, 12, 111},
        {0, 0, 1, 1, 1, 1, 1, 1, 1},
        {9, 10, 101, 10, 11, 10, 2, 1, 1},
        {10, 10, 101, 11, 11, 1, 2, 2, 11},
        {1, 1, 1, 2, 2, 2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.p << " of " << c.last);
        PageNavigation nav;
        ASSERT_TRUE(ComputePageNavigation(c.p, c.last, c.total, nav));
        EXPECT_EQ(nav.pageNum, c.pageNum);
        EXPECT_EQ(nav.numPages, c.numPages);
        EXPECT_EQ(nav.pageperblock, c.pageperblock);
        EXPECT_EQ(nav.totalBlock, c.totalBlock);
        EXPECT_EQ(nav.currentBlock, c.currentBlock);
        EXPECT_EQ(nav.firstIndex(), c.first);
    }
    PageNavigation none;
    EXPECT_FALSE(ComputePageNavigation(0, 0, 0, none));
}

TEST(PageNavigation, NavInfoListsThePageLinksOfTheBlock)
{
    CEzXml document;
    ASSERT_TRUE(document.Load(QStringLiteral("<postlist/>"), 2));
    PageNavigation nav;
    ASSERT_TRUE(ComputePageNavigation(136, 149, 1500, nav));
    ASSERT_TRUE(AppendNavInfo(document, nav, QStringLiteral("selected"), QString()));
    XmlNodeList pages;
    document.SelectNodes(pages, QStringLiteral("/postlist/navinfo/navpage"));
    ASSERT_EQ(pages.size(), 10u);
    EXPECT_EQ(Attribute(pages.front(), "index"), QStringLiteral("131"));
    EXPECT_EQ(Attribute(pages.back(), "index"), QStringLiteral("140"));
    XmlNodeList selected;
    // Selecting the attribute instead of the element lets text() return the page number itself.
    // Exactly one link may carry the mark.
    document.SelectNodes(selected, QStringLiteral("//navpage[@selected='selected']/@index"));
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front().text(), QStringLiteral("137"));
}

TEST(PostItem, BodyChoiceSummaryTitleAndEnclosures)
{
    // The longest of the three texts wins. On equal lengths the summary goes before the other two:
    // "abc", "abc" and "xyz" have three characters each and "xyz" is chosen.
    struct BodyCase {
        const char* desc;
        const char* encoded;
        const char* summary;
        const char* chosen;
    } bodies[] = {
        {"longest desc", "enc", "sum", "longest desc"},
        {"d", "longer encoded", "sum", "longer encoded"},
        {"d", "e", "the summary", "the summary"},
        {"same", "same", "", "same"},
        {"abc", "abc", "xyz", "xyz"},
    };
    for (const BodyCase& c : bodies) {
        RSSPost post;
        post.desc = QString::fromUtf8(c.desc);
        post.encoded = QString::fromUtf8(c.encoded);
        post.nr_summary = QString::fromUtf8(c.summary);
        EXPECT_EQ(ChoosePostBody(post), QString::fromUtf8(c.chosen)) << c.desc;
    }

    CEzXml document;
    ASSERT_TRUE(document.Load(QStringLiteral("<postlist/>"), 2));
    CRefPtr<RSSPost> post = MakePost(
        4, QString(),
        QStringLiteral("<p>") + QString(250, QLatin1Char('a')) + QStringLiteral("</p><script>x()</script>"));
    post->url.clear();
    post->enclosures.append(
        RSSEnclosure(QStringLiteral("http://a.example/x.mp3"), QStringLiteral("type audio/mpeg; x"), 10));
    // The summary is reduced to text before it is cut: 250 letters become 200 plus three dots,
    // with no trace of the paragraph tags or the script. The type "type audio/mpeg; x" still sets
    // bPlay, so the audio type is recognised inside a longer string.
    XmlNode item = BuildPostItem(document, *post, POSTPAGE_SUMMARY, false, nullptr);
    ASSERT_FALSE(item.isNull());
    EXPECT_EQ(Attribute(item, "title"), QStringLiteral("&nbsp;&nbsp;&nbsp;"));
    EXPECT_EQ(Attribute(item, "url"), QStringLiteral("http://blog.example/")) << "the channel's home page";
    EXPECT_EQ(Attribute(item, "desc"), QString(200, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(Attribute(item, "hasEnc"), QStringLiteral("1"));
    EXPECT_EQ(Attribute(item, "bPlay"), QStringLiteral("1"));
    EXPECT_FALSE(item.hasAttribute(QStringLiteral("chtitle")));

    // The type still says audio, but the play flag also needs an address; without one the
    // attribute is left off, not set to 0.
    post->enclosures.first().url.clear();
    item = BuildPostItem(document, *post, 0, true, nullptr);
    EXPECT_FALSE(item.hasAttribute(QStringLiteral("bPlay"))) << "no url, no play flag";
    EXPECT_FALSE(Attribute(item, "desc").contains(QLatin1String("script")));
}

TEST(PostDate, LocalTimeFollowsTheZoneRulesOfEachDate)
{
    vexo::test::ScopedTimeZone zone("Europe/Berlin");
    // Berlin is one hour ahead of UTC in winter and two in summer, so 9:30 becomes 10:30 in
    // January and 11:30 in July. The two March rows lie one second apart across the change:
    // 0:59:59 UTC is 1:59:59 local, 1:00:00 UTC is already 3:00:00. A local time of exactly
    // midnight is shown as the date alone, hence the bare 2008-01-01. Hours run from 12 to 11, so
    // 0:05:09 reads 오전 12:05:09.
    struct Case {
        platform::DateTime utc;
        const char* shown;
    } cases[] = {
        {platform::DateTime(2007, 1, 15, 9, 30, 0), "2007-01-15 오전 10:30:00"},
        {platform::DateTime(2007, 7, 15, 9, 30, 0), "2007-07-15 오전 11:30:00"},
        {platform::DateTime(2007, 3, 25, 0, 59, 59), "2007-03-25 오전 1:59:59"},
        {platform::DateTime(2007, 3, 25, 1, 0, 0), "2007-03-25 오전 3:00:00"},
        {platform::DateTime(2007, 12, 31, 23, 0, 0), "2008-01-01"},
        {platform::DateTime(2007, 6, 1, 11, 15, 0), "2007-06-01 오후 1:15:00"},
        {platform::DateTime(2007, 1, 15, 11, 0, 0), "2007-01-15 오후 12:00:00"},
        {platform::DateTime(2007, 1, 14, 23, 5, 9), "2007-01-15 오전 12:05:09"},
        {platform::DateTime(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPostDate(c.utc).toStdString(), std::string(c.shown));
    // The new zone must count at once: 9:30 UTC plus nine hours is 18:30, shown as 오후 6:30. An
    // offset remembered from Berlin would fail here.
    zone.set("Asia/Seoul");
    EXPECT_EQ(FormatPostDate(platform::DateTime(2007, 3, 15, 9, 30, 0)),
              QStringLiteral("2007-03-15 오후 6:30:00"));
}

class PostPagesTest : public ::testing::Test {
protected:
    // A failed load ends the case before its body runs, but TearDown still follows, so
    // ReleaseStyles is also called after a failed load.
    void SetUp() override { ASSERT_TRUE(LoadPostListStyle(QString())); }
    void TearDown() override { ReleaseStyles(); }
};

TEST_F(PostPagesTest, ListPageHoldsPostsNavigationAndTheirActions)
{
    RSSPostList posts;
    for (int i = 1; i <= 3; ++i)
        posts.append(MakePost(i, QStringLiteral("Post <%1>").arg(i),
                              QStringLiteral("<b>body %1</b><img src=x onerror=alert(1)>").arg(i)));
    // posts[1] is post number 2, so the toggle link and the hidden body are expected under 2;
    // posts[2] is number 3, which gets the download and play ids.
    posts[1]->read = 1;
    posts[2]->enclosures.append(
        RSSEnclosure(QStringLiteral("http://a.example/x.mp3"), QStringLiteral("audio/mpeg"), 1));
    QString html;
    // Page 2 of last 2 is the third of three pages: there is a page before it, but a single block
    // and so no block links.
    ASSERT_TRUE(BuildPostListPage(posts, html, 2, 2, 25, QString(), POSTPAGE_FROMLIST, 1000, nullptr));
    for (const char* needle : {"id=\"title_1\"",
                               "href=\"rezozi:?action=read|1\"",
                               "id=\"desc_1\"",
                               "id=\"rs_1\"",
                               "id=\"rs_ico_1\"",
                               "ico_unread_n.gif",
                               "ico_read_n.gif",
                               "rezozi:?action=toggleReadState|2",
                               "rezozi:?action=readon|1|url=http://blog.example/1",
                               "id=\"source_1\"",
                               "id=\"scrap_1\"",
                               "id=\"sendmail_1\"",
                               "id=\"download_3\"",
                               "id=\"exec_3\"",
                               "rezozi:?action=playEnclosure|3",
                               "rezozi:?action=GoToPage|3",
                               "class=\"selected\"",
                               "rezozi:?action=PrevPage|",
                               "Post &lt;1&gt;",
                               "<b>body 1</b>",
                               "읽음상태로",
                               "출처가기"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(needle))) << needle;
    EXPECT_FALSE(html.contains(QLatin1String("onerror")));
    EXPECT_FALSE(html.contains(QLatin1String("download_1")));
    EXPECT_FALSE(html.contains(QLatin1String("NextBlock"))) << "one block only";
    EXPECT_FALSE(html.contains(QLatin1String("PrevBlock")));
    // A post already read starts folded: its body is in the page but hidden.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("id=\"desc_2\" style=\"display: none\"")).match(html).hasMatch());
    EXPECT_TRUE(
        html.contains(MakeImageFolderUrl(QStringLiteral("root"), QString()) + QStringLiteral("bg_bar.gif")));
}

TEST_F(PostPagesTest, PostLimitSinglePostAndSavedPage)
{
    RSSPostList many;
    for (int i = 1; i <= 1500; ++i)
        many.append(MakePost(i, QStringLiteral("p")));
    QString html;
    ASSERT_TRUE(BuildPostListPage(many, html, 0, 0, 1500, QString(), POSTPAGE_SUMMARY, 1000, nullptr));
    EXPECT_EQ(html.count(QLatin1String("class=\"post\"")), 1000);

    QString single;
    ASSERT_TRUE(BuildSinglePostPage(MakePost(5, QStringLiteral("one")), single, QString(), 0, nullptr));
    EXPECT_TRUE(single.contains(QLatin1String("href=\"rezozi:?action=readon|5|url=")));
    EXPECT_FALSE(single.contains(QLatin1String("id=\"rs_5\""))) << "no read-state link on a single post";
    // The tag closes right after the id, so no style hides this body.
    EXPECT_TRUE(single.contains(QLatin1String("id=\"desc_5\">")));

    QString empty;
    // An empty list is a valid page, not a failure: the build returns true and leaves out posts
    // and page links.
    EXPECT_TRUE(BuildPostListPage(RSSPostList(), empty, 0, 0, 0, QString(), 0, 0, nullptr));
    EXPECT_FALSE(empty.contains(QLatin1String("class=\"post\"")));
    EXPECT_FALSE(empty.contains(QLatin1String("GoToPage")));

    QString saved;
    RSSPostList one;
    one.append(MakePost(1, QStringLiteral("saved")));
    ASSERT_TRUE(BuildPostFilePage(one, saved, QString(), POSTPAGE_PAPER));
    EXPECT_FALSE(saved.contains(QLatin1String("<script"))) << "paper pages carry no scripts";
}

TEST_F(PostPagesTest, PagingBarShowsTitleAndLinksOnlyWhenPaged)
{
    QString html;
    ASSERT_TRUE(BuildPagingBar(html, QStringLiteral("My <channel>"), 0, 0, 5));
    EXPECT_TRUE(html.contains(QLatin1String("id=\"top\"")));
    EXPECT_TRUE(html.contains(QLatin1String("id=\"path\">My &lt;channel&gt;</div>")));
    EXPECT_FALSE(html.contains(QLatin1String("id=\"pagenum\"")));
    EXPECT_TRUE(html.contains(QLatin1String("<title>rezozi</title>")));

    // Page 12 is shown as 13 and lies in block 2 of 3, pages 11 to 20. Both block links carry the
    // current block's number, 2, not the number of the block they lead to.
    ASSERT_TRUE(BuildPagingBar(html, QStringLiteral("t"), 12, 25, 260));
    for (const char* needle :
         {"id=\"pagenum\"", "rezozi:?action=PrevBlock|2", "rezozi:?action=NextBlock|2",
          "rezozi:?action=GoToPage|11", "rezozi:?action=GoToPage|20", "btn_pre.gif", "btn_next.gif"})
        EXPECT_TRUE(html.contains(QLatin1String(needle))) << needle;
    EXPECT_FALSE(html.contains(QLatin1String("GoToPage|21")));
}

// A page asks for each channel's title once; the next page asks again, so a channel renamed
// between two pages shows its new title on the second.
TEST_F(PostPagesTest, ChannelTitlesAreAskedOncePerPageAndFollowARename)
{
    FakeChannels channels;
    RSSPostList posts;
    for (int i = 1; i <= 5; ++i)
        posts.append(MakePost(i, QStringLiteral("S&amp;P %1").arg(i)));
    CRefPtr<RSSPost> stranger = MakePost(9, QStringLiteral("x"));
    stranger->channelId = 99;
    posts.append(stranger);

    struct Page {
        const char* title;  // channel 7's title in the subscriptions when the page is built
        const char* shown;
    };
    // The first title is stored with an entity and shown decoded. The second changes the answer
    // between pages, so a title kept over from the first page would show up as a wrong chtitle.
    const Page pages[] = {{"Tom &amp; Jerry", "Tom & Jerry"}, {"Renamed", "Renamed"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.shown);
        channels.title = QString::fromLatin1(page.title);
        channels.calls = 0;
        CEzXml document;
        // A post limit of 0 lets all six posts through, so it means no limit.
        ASSERT_TRUE(
            BuildPostListDocument(posts, document, 0, 0, 6, QString(), POSTPAGE_CHANNELTITLE, 0, &channels));
        EXPECT_EQ(channels.calls, 2) << "one question for each of the two channels";
        XmlNodeList items;
        ASSERT_TRUE(document.SelectNodes(items, QStringLiteral("//postitem")));
        ASSERT_EQ(items.size(), 6u);
        const QString shown = QString::fromLatin1(page.shown);
        EXPECT_EQ(Attribute(items[4], "chtitle"), shown);
        EXPECT_EQ(Attribute(items[4], "remaintitle"), QStringLiteral("S&P 5"));
        EXPECT_EQ(Attribute(items[4], "title"), QStringLiteral("[ %1 ] S&P 5").arg(shown));
        EXPECT_EQ(Attribute(items[5], "chtitle"), QString()) << "a channel the lookup does not know";
        EXPECT_EQ(Attribute(items[5], "title"), QStringLiteral("[  ] x"));
    }

    // A post item built alone asks for its channel's title itself.
    channels.calls = 0;
    CEzXml document;
    ASSERT_TRUE(document.Load(QStringLiteral("<postlist/>"), 2));
    const XmlNode item = BuildPostItem(document, *posts[0], POSTPAGE_CHANNELTITLE, false, &channels);
    EXPECT_EQ(Attribute(item, "chtitle"), QStringLiteral("Renamed"));
    EXPECT_EQ(channels.calls, 1);
}

// The bodies of a list are filtered side by side; each item still gets its own post's body, in
// page order, with absent posts skipped and the post limit kept.
TEST_F(PostPagesTest, ListBodiesFilteredSideBySideStayWithTheirPosts)
{
    RSSPostList posts;
    for (int i = 1; i <= 60; ++i) {
        // An empty entry goes in before every ninth post, six in all, so list positions and post
        // numbers drift apart.
        if (i % 9 == 0)
            posts.append(CRefPtr<RSSPost>());
        // Bodies repeat one to five times, so neighbours differ in length, and each holds its own
        // number; a body given to the wrong item cannot match.
        QString body = QStringLiteral("<p>post %1 <a href=\"/p/%1\">link</a></p>").arg(i).repeated(i % 5 + 1);
        if (i % 4 == 0)
            body += QStringLiteral("<script>alert(%1)</script><img src=x onerror=alert(%1)>").arg(i);
        posts.append(MakePost(i, QStringLiteral("s%1").arg(i), body));
    }
    CEzXml document;
    ASSERT_TRUE(BuildPostListDocument(posts, document, 0, 0, 60, QString(), POSTPAGE_FROMLIST, 50, nullptr));
    XmlNodeList items;
    ASSERT_TRUE(document.SelectNodes(items, QStringLiteral("//postitem")));
    // The limit counts posts and not empty entries: the fiftieth item is post 50, at list position
    // 54 because five empty entries come before it.
    ASSERT_EQ(items.size(), 50u);
    int number = 0;
    for (const XmlNode& item : items) {
        ++number;
        // Post n sits at n - 1 plus the empty entries before it, n / 9 in whole numbers: post 20
        // is at 19 + 2 = 21. The expected body is filtered on its own, outside the list, from the
        // same desc and url.
        const CRefPtr<RSSPost> expected = MakePost(number, QString(), posts[number - 1 + number / 9]->desc);
        EXPECT_EQ(Attribute(item, "id"), QString::number(number));
        EXPECT_EQ(Attribute(item, "desc"),
                  QString::fromUtf8(PostBodyText(*expected, POSTPAGE_FROMLIST, false)))
            << "post " << number;
        EXPECT_FALSE(Attribute(item, "desc").contains(QLatin1String("onerror")));
    }
}

}  // namespace
