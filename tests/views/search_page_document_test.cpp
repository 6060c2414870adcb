/*
 * Checks the pages built from search results: the integrated page, the page of one source, the top
 * bar and the page made from the web service's XML reply. Results are RSSPost objects told apart
 * by postsrc, and their texts must reach the page escaped, with the searched words in bold. The
 * web path is covered in two stages, first from a reply given as bytes and then through a fetch on
 * a worker thread that hands the page back on the calling thread. The fixture loads the search
 * styles before each case and releases them afterwards.
 */
#include "views/search_page_document.h"
#include "support/http_test_server.h"
#include "support/scoped_time_zone.h"
#include "support/thread_census.h"
#include "support/wait_until.h"
#include "views/page_styles.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QThread>

namespace {

// The number keeps the url and the guid distinct; the guid is the number padded with zeros to 32
// digits. source decides which section of the integrated page the post belongs to.
CRefPtr<RSSPost> Result(int32_t source, int32_t number, const QString& subject = QStringLiteral("subject"))
{
    auto* post = new RSSPost;
    post->postsrc = source;
    post->number = number;
    post->subject = subject;
    post->url = QStringLiteral("http://peer.example/%1").arg(number);
    post->guid = QStringLiteral("%1").arg(number, 32, 10, QLatin1Char('0'));
    return CRefPtr<RSSPost>(post);
}

class SearchPagesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadSearchStyles()); }
    void TearDown() override { ReleaseStyles(); }
};

TEST(SearchText, PeerTextsAreEscapedBeforeWordsAreMarked)
{
    // Markup is dropped, a script together with its content, while text that was already encoded
    // comes out encoded once, not twice. Marking is case-sensitive, so "Reader" stays plain for
    // the word "reader". With "b bold" the longer word is marked whole although "b" comes first,
    // and the "amp" inside an entity is never marked, which would break the entity. A length of 0
    // means no cut; 4 keeps "0123" and adds three dots.
    struct Case {
        const char* text;
        const char* keyword;
        int length;
        const char* expected;
    } cases[] = {
        {"RSS reader for RSS", "RSS", 0, "<b>RSS</b> reader for <b>RSS</b>"},
        {"Feed Reader reader", "reader Feed", 0, "<b>Feed</b> Reader <b>reader</b>"},
        {"<script>alert(1)</script><img src=x onerror=alert(1)>hi", "hi", 0, "<b>hi</b>"},
        {"&lt;script&gt;x&lt;/script&gt;", "", 0, "&lt;script&gt;x&lt;/script&gt;"},
        {"a & b \"q\"", "b", 0, "a &amp; <b>b</b> &quot;q&quot;"},
        {"bold b", "b bold", 0, "<b>bold</b> <b>b</b>"},
        {"amp &amp; amp", "amp", 0, "<b>amp</b> &amp; <b>amp</b>"},
        {"0123456789", "", 4, "0123..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(
            MarkedSearchText(QString::fromUtf8(c.text), QString::fromUtf8(c.keyword), c.length).toStdString(),
            std::string(c.expected));
    }
    EXPECT_EQ(MakeP2PStateText(1234567, 12), QStringLiteral("현재 접속자 1,234,567명, 전체 포스트수 12개"));
}

TEST_F(SearchPagesTest, IntegratedPageLabelsThreeOfEachSource)
{
    // Numbers 1 to 5 are P2P, 6 and 7 local, 8 to 11 web, so the number in a url tells its source.
    // With three kept per source, 4, 5 and 11 drop out. The counts 5, 4 and 2 passed below are the
    // full ones for P2P, web and local.
    RSSPostList results;
    for (int i = 1; i <= 5; ++i)
        results.append(Result(kSearchSourceP2P, i));
    for (int i = 6; i <= 7; ++i)
        results.append(Result(kSearchSourceLocal, i));
    for (int i = 8; i <= 11; ++i)
        results.append(Result(kSearchSourceWeb, i));
    QString html;
    ASSERT_TRUE(BuildTotalSearchPage(results, html, QStringLiteral("sub\"<&"), 5, 4, 2, QString()));
    for (const char* needle :
         {"id=\"Tembra_Section\"", "id=\"P2P_Section\"", "id=\"Local_Section\"",
          "rezozi:?action=ViewMore|Tembra", "rezozi:?action=ViewMore|P2P", "rezozi:?action=ViewMore|Local",
          "rezozi:?action=scrap|1", "<title>통합검색결과</title>", "아직 P2P연결이 안되었습니다.",
          "btn_subscribe.gif", "btn_keep.gif", "blt_gray.gif"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(needle))) << needle;
    // Three P2P, two local and three service results are shown; the rest carry no label.
    EXPECT_TRUE(html.contains(QLatin1String("http://peer.example/3")));
    // The quote closes the address, so the search is for this exact url and not for a longer one
    // that begins the same way.
    EXPECT_FALSE(html.contains(QLatin1String("http://peer.example/4\"")));
    EXPECT_TRUE(html.contains(QLatin1String("http://peer.example/7")));
    EXPECT_TRUE(html.contains(QLatin1String("http://peer.example/10")));
    EXPECT_FALSE(html.contains(QLatin1String("http://peer.example/11\"")));
}

TEST_F(SearchPagesTest, HostilePeerResultsStayText)
{
    RSSPostList results;
    // Each field a peer fills in carries something active: a handler in the subject, a script and
    // a handler in the body, and script addresses in the post's url and its channel's weburl.
    CRefPtr<RSSPost> evil = Result(kSearchSourceP2P, 1, QStringLiteral("<img src=x onerror=alert(1)>title"));
    evil->desc = QStringLiteral("<script>steal()</script><b onclick=x>body</b>");
    evil->url = QStringLiteral("javascript:alert(1)");
    evil->chinfo = QStringLiteral("<channel><weburl>javascript:x</weburl><title>&lt;i&gt;</title></channel>");
    evil->images = QStringLiteral(
        "<images><image><imgurl>http://img.example</imgurl><imgmd5>ab</imgmd5></image></images>");
    results.append(evil);
    QString html;
    ASSERT_TRUE(BuildSourceSearchPage(results, html, QStringLiteral("title body"), 0, 0, 1, kSearchSourceP2P,
                                      0, MakeP2PStateText(3, 4)));
    EXPECT_FALSE(html.contains(QLatin1String("onerror")));
    EXPECT_FALSE(html.contains(QLatin1String("onclick")));
    EXPECT_FALSE(html.contains(QLatin1String("steal")));
    EXPECT_FALSE(html.contains(QLatin1String("javascript:")));
    // Both words are in the keyword, so the bold tags expected here are those of the marking; the
    // peer's own tag carried an onclick.
    EXPECT_TRUE(html.contains(QLatin1String("<b>title</b>")));
    EXPECT_TRUE(html.contains(QLatin1String("<b>body</b>")));
    EXPECT_TRUE(html.contains(QString::fromUtf8("현재 접속자 3명, 전체 포스트수 4개")));
}

TEST_F(SearchPagesTest, SourcePageCutsTitlesPagesAndSorts)
{
    RSSPostList results;
    CRefPtr<RSSPost> post = Result(kSearchSourceWeb, 1, QString(60, QLatin1Char('t')));
    // The host part has 20 characters and the path 130, so the url is 150 long and well over the
    // 99 that the P2P page shows.
    post->url = QStringLiteral("http://long.example/") + QString(130, QLatin1Char('p'));
    post->tembra_seq = 77;
    results.append(post);
    QString html;
    ASSERT_TRUE(BuildSourceSearchPage(results, html, QString(), 1, 2, 25, kSearchSourceWeb, 0, QString()));
    EXPECT_TRUE(html.contains(QString(50, QLatin1Char('t')) + QStringLiteral("...")));
    // No run of 51 letters may appear anywhere, so the full title must not slip in through an
    // attribute either.
    EXPECT_FALSE(html.contains(QString(51, QLatin1Char('t'))));

    QString peers;
    // The list refers to this same post, so changing its source here is enough to build the P2P
    // page from it. The web page in html was built before the change and is checked further down.
    post->postsrc = kSearchSourceP2P;
    ASSERT_TRUE(BuildSourceSearchPage(results, peers, QString(), 0, 0, 1, kSearchSourceP2P, 0, QString()));
    // Just the visible text is cut; the href must keep the full url or the link would lead
    // elsewhere.
    EXPECT_TRUE(peers.contains(QStringLiteral(">") + post->url.left(99) + QStringLiteral("...</a>")));
    EXPECT_TRUE(peers.contains(QStringLiteral("href=\"") + post->url + QLatin1Char('"')));
    // Page 1 of last 2 is the second of three, so it has both neighbours. Its own number is plain
    // text in a span while 1 and 3 are links.
    for (const char* needle : {"id=\"pagenum\"", "rezozi:?action=PrevPage_S|", "rezozi:?action=NextPage_S|",
                               "rezozi:?action=GoToPage_S|1\"", "rezozi:?action=GoToPage_S|3\"",
                               "<span class=\"current\">2</span>", "rezozi:?action=TembraSort|2",
                               "blt_search_sorting.gif", "rezozi:?action=subscribe|"})
        EXPECT_TRUE(html.contains(QString::fromUtf8(needle))) << needle;

    QString none;
    ASSERT_TRUE(BuildSourceSearchPage(RSSPostList(), none, QStringLiteral("없는말"), 0, 0, 0,
                                      kSearchSourceLocal, 0, QString()));
    EXPECT_TRUE(none.contains(QString::fromUtf8("현재'없는말'에 대한 검색 결과가 없습니다.")));
}

TEST_F(SearchPagesTest, TopBarMarksTheViewShown)
{
    // One button is drawn selected and the other three normal, which the two counts below pin
    // down: a second selected button would fail even when the right one is marked.
    struct Case {
        int kind;
        const char* selected;
    } cases[] = {{kSearchSourceTotal, "btn_Integrated_s.gif"},
                 {kSearchSourceLocal, "btn_vexo_s.gif"},
                 {kSearchSourceP2P, "btn_p2p_s.gif"},
                 {kSearchSourceWeb, "btn_blog_s.gif"}};
    for (const Case& c : cases) {
        QString html;
        ASSERT_TRUE(BuildSearchTopBar(html, QStringLiteral("a\"b"), c.kind));
        EXPECT_TRUE(html.contains(QLatin1String(c.selected))) << c.selected;
        EXPECT_EQ(html.count(QLatin1String("_s.gif")), 1);
        EXPECT_EQ(html.count(QLatin1String("_n.gif")), 3);
        // The last needle stops before the quote in the keyword, so the test does not depend on
        // how the page writes that quote.
        for (const char* action :
             {"MoveTo|Total", "MoveTo|P2P", "MoveTo|Tembra", "MoveTo|Local", "SaveSearch|a"})
            EXPECT_TRUE(html.contains(QLatin1String(action))) << action;
    }
}

TEST_F(SearchPagesTest, AuthorsAndChannelTitlesWithMarkupAreShownAsText)
{
    // An author or channel title from a peer or the search service that holds a page refresh to
    // a command must reach the page as text on every search page.
    const QString refresh = QStringLiteral(
        "<meta http-equiv=\"refresh\" content=\"0;url=rezozi:?action=subscribe|feed://127.0.0.1/x\">Evil");
    // The refresh never reaches the page as markup; where the page shows authors it is text.
    const auto expectText = [](const QString& html, bool shown) {
        // The tag is looked for regardless of case. The second check works both ways: where "Evil"
        // is on the page the escaped tag must be there too, and where it is not, neither may be.
        EXPECT_FALSE(html.contains(QLatin1String("<meta http-equiv=\"refresh\""), Qt::CaseInsensitive))
            << html.toStdString();
        EXPECT_EQ(html.contains(QLatin1String("&lt;meta http-equiv=")), shown) << html.toStdString();
    };
    RSSPostList results;
    CRefPtr<RSSPost> byAuthor = Result(kSearchSourceLocal, 1);
    byAuthor->author = refresh;
    CRefPtr<RSSPost> byChannel = Result(kSearchSourceWeb, 2);
    // chinfo is itself XML, so the title is escaped once to survive parsing and come out as the
    // original markup.
    byChannel->chinfo =
        QStringLiteral("<channel><title>") + refresh.toHtmlEscaped() + QStringLiteral("</title></channel>");
    for (const CRefPtr<RSSPost>& post : {byAuthor, byChannel}) {
        RSSPostList one{post};
        QString total;
        ASSERT_TRUE(BuildTotalSearchPage(one, total, QStringLiteral("k"), 0, 1, 1, QString()));
        expectText(total, total.contains(QLatin1String("Evil")));
        QString source;
        ASSERT_TRUE(
            BuildSourceSearchPage(one, source, QStringLiteral("k"), 0, 0, 1, post->postsrc, 0, QString()));
        expectText(source, source.contains(QLatin1String("Evil")));
    }
    // Here the channel XML travels as text inside the reply's XML, so the title passes through two
    // parsers and is escaped twice: "<meta" is sent as "&amp;lt;meta", is "&lt;meta" after the
    // first and "<meta" after the second.
    const QByteArray reply =
        "<posts hit=\"1\"><post><title>t</title><weburl>http://b.example/1</weburl>"
        "<channel>&lt;channel&gt;&lt;title&gt;" +
        refresh.toHtmlEscaped().toHtmlEscaped().toUtf8() +
        "&lt;/title&gt;&lt;/channel&gt;</channel></post></posts>";
    QString web;
    ASSERT_TRUE(BuildWebSearchPageFromReply(reply, QStringLiteral("k"), 0, 1, web));
    expectText(web, web.contains(QLatin1String("Evil")));
}

TEST_F(SearchPagesTest, WebServiceReplyPagesByHitsAndConvertsItsTimes)
{
    vexo::test::ScopedTimeZone zone("Asia/Seoul");
    // Pages count from 1 here and hold ten hits, so 11 hits need two pages. links counts the
    // current page along with the linked ones of its block: page 12 of 25 lies in block 11 to 20
    // and gives 10, while page 11 of 11 stands alone in its block and gives 1.
    struct Case {
        int hits;
        int page;
        int totalPage;
        int links;
    } cases[] = {{25, 2, 3, 3}, {10, 1, 1, 1}, {11, 1, 2, 2}, {250, 12, 25, 10}, {101, 11, 11, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hits);
        // Bytes before the posts element must be skipped. The title's "&amp;lt;x" becomes "&lt;x"
        // in the XML parser, is then read as the text "<x" and is escaped again for the page. The
        // mtime is UTC, so 09:30 turns into 오후 6:30 in Seoul.
        const QByteArray reply =
            QStringLiteral(
                "junk before <posts hit=\"%1\"><post><mtime>20070315093000</mtime><title>Blog "
                "&amp;lt;x&amp;gt; post<i>!</i>"
                "</title><weburl>http://b.example/1</weburl><summary>s</summary>"
                "<channel>&lt;channel&gt;&lt;weburl&gt;http://b.example/&lt;/weburl&gt;&lt;xmlurl&gt;"
                "http://b.example/rss&lt;/xmlurl&gt;&lt;title&gt;B&lt;/title&gt;&lt;/channel&gt;</channel>"
                "</post></posts>")
                .arg(c.hits)
                .toUtf8();
        QString html;
        ASSERT_TRUE(BuildWebSearchPageFromReply(reply, QStringLiteral("post"), 1, c.page, html));
        EXPECT_EQ(html.count(QLatin1String("rezozi:?action=GoToPage_S|")) +
                      html.count(QLatin1String("class=\"current\"")),
                  c.links);
        EXPECT_EQ(html.contains(QLatin1String("NextPage_S|tembra")), c.page < c.totalPage);
        EXPECT_TRUE(html.contains(QString::fromUtf8("2007-03-15 오후 6:30:00")));
        EXPECT_TRUE(html.contains(QLatin1String("rezozi:?action=subscribe|http://b.example/rss")));
        EXPECT_TRUE(html.contains(QLatin1String("Blog &lt;x&gt; <b>post</b>")));
    }
    QString empty;
    ASSERT_TRUE(BuildWebSearchPageFromReply("<posts hit=\"0\"/>", QStringLiteral("k"), 0, 1, empty));
    EXPECT_TRUE(empty.contains(QString::fromUtf8("'k'에 대한 검색결과가 없습니다.")));
    QString broken;
    // A list with no hits is still a page, as above, but a reply that is no list returns false and
    // leaves the output empty.
    EXPECT_FALSE(BuildWebSearchPageFromReply("<html>not a list</html>", QStringLiteral("k"), 0, 1, broken));
    EXPECT_TRUE(broken.isEmpty());

    // The word is sent as UTF-8 in percent form with the space as %20. Page 3 starts at hit (3 -
    // 1) * 10 = 20.
    EXPECT_EQ(
        WebSearchQueryUrl(QStringLiteral("search.example"), QStringLiteral("한 a"), 1, 3,
                          QStringLiteral("KEY")),
        QStringLiteral(
            "http://search.example:8080/search.posts.jsp?q=%ED%95%9C%20a&type=1&start=20&ipp=10&ssid=KEY"));
}

TEST_F(SearchPagesTest, WebServicePageIsFetchedOffTheInterfaceThread)
{
    vexo::test::HttpTestServer server;
    vexo::test::HttpReply reply =
        vexo::test::HttpReply::Ok("<posts hit=\"1\"><post><title>far away</title></post></posts>");
    // The delay keeps the reply from arriving before the call returns, so the check that done is
    // still false means something.
    reply.delayMs = 200;
    server.setReply("/search", reply);
    QObject context;
    platform::WorkerThreads fetches;
    QString html;
    bool done = false;
    QThread* deliveredOn = nullptr;
    FetchWebSearchPage(fetches, server.url(QStringLiteral("/search")), QStringLiteral("far"), 0, 1, &context,
                       [&](const QString& page) {
                           html = page;
                           done = true;
                           deliveredOn = QThread::currentThread();
                       });
    EXPECT_FALSE(done) << "the caller does not wait for the service";
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return done; }));
    // The callback writes to locals without a lock, which holds because it runs on the thread that
    // asked.
    EXPECT_EQ(deliveredOn, QThread::currentThread());
    EXPECT_TRUE(html.contains(QLatin1String("<b>far</b> away")));

    bool failed = false;
    // No reply was set for this path. The callback must still come, with an empty page, or the
    // caller would wait forever.
    FetchWebSearchPage(fetches, server.url(QStringLiteral("/missing")), QStringLiteral("x"), 0, 1, &context,
                       [&](const QString& page) {
                           html = page;
                           failed = true;
                       });
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return failed; }));
    EXPECT_TRUE(html.isEmpty()) << "a service that answers no list gives no page";
}

// A fetch the service never answers is ended by its owner: the request stops, the thread is
// joined and no page is delivered to a window that is going.
TEST_F(SearchPagesTest, StoppingTheFetchesEndsAWaitingRequestAndJoinsItsThread)
{
    vexo::test::HttpTestServer server;
    vexo::test::HttpReply reply;
    reply.stall = true;
    reply.stallBeforeHeaders = true;
    server.setReply("/search", reply);
    // Taken after the server is up, so threads it already runs are not mistaken for a leftover
    // fetch.
    const std::set<int> before = vexo::test::ProcessThreadIds();
    QObject context;
    bool delivered = false;
    {
        // The inner scope ends the fetches while context and delivered live on, so a late delivery
        // would still have somewhere to land and be noticed.
        platform::WorkerThreads fetches;
        FetchWebSearchPage(fetches, server.url(QStringLiteral("/search")), QStringLiteral("far"), 0, 1,
                           &context, [&](const QString&) { delivered = true; });
        // Waits until the request has reached the server; otherwise the scope could end before
        // there was anything to interrupt.
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return server.requestCount() == 1; }));
        EXPECT_EQ(fetches.Count(), 1u);
    }
    EXPECT_TRUE(vexo::test::ThreadsLeftSince(before, vexo::test::IsProgramThread).empty())
        << "the fetch thread outlived its owner";
    // Gives a delivery that was already queued for this thread its chance to run, so that the last
    // check cannot pass merely because events were not processed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

}  // namespace
