// The feed discovery: the scanners on their own, then whole searches against pages and feeds
// served on 127.0.0.1, reported to a window the way the channel dialog receives them.
#include "subscriptions/feed_discovery.h"
#include "subscriptions/channel_dialog_model.h"

#include "feed/feed_messages.h"
#include "platform/message_queue.h"
#include "platform/window.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;
using vexo::test::WaitUntil;

namespace {

// The ampersand in the description is escaped twice. The XML parser turns it into a single escape
// and the header reader undoes that one, so a feed titled Direct is expected to read "About Direct
// & more". Arguments are pasted in raw, so they must already be valid XML; image goes inside the
// channel, ahead of the item.
QByteArray Rss(const QByteArray& title, const QByteArray& link = "http://example.org/home",
               const QByteArray& image = {})
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>" + title + "</title><link>" + link +
           "</link><description>About " + title + " &amp;amp; more</description>" + image +
           "<item><title>one</title></item></channel></rss>";
}

QByteArray Html(const QByteArray& head, const QByteArray& body = {})
{
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}

// The attributes are written in double quotes because GetAttributeValue finds nothing in
// single-quoted ones. The href is inserted unescaped, which lets callers pass relative, absolute
// and foreign-scheme addresses exactly as a page would announce them.
QByteArray RssLink(const QByteArray& href)
{
    return "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"t\" href=\"" + href + "\">";
}

// ---------------------------------------------------------------------------------------------
// Scanners

TEST(FeedDiscoveryScan, ScanTagsCollectsAttributeTextsOfWatchedTags)
{
    struct Case {
        const char* page;
        const char* tag;
        QStringList texts;
    };
    // The rows fix how plain the scanner is: it matches tag names without parsing HTML. A tag
    // inside another tag's attribute value is therefore still found, and a '>' inside a quoted
    // value cuts the text short, so the href after "a>b" is lost.
    const Case cases[] = {
        {"<link rel=\"a\" href=\"/x\">", "link", {"rel=\"a\" href=\"/x\""}},
        {"<LINK REL=\"A\">", "link", {"REL=\"A\""}},  // the name is matched in any case, the text kept
        {"<  frame src=\"f.html\">", "frame", {"src=\"f.html\""}},
        {"<iframe src=\"i\"><frame src=\"f\">", "iframe", {"src=\"i\""}},
        {"<link>", "link", {}},                          // no attributes: no entry
        {"<link\nhref=\"/x\" type=\"a\">", "link", {}},  // a line break does not end the name
        {"<a href=\"/x\"><link href=\"/y\">", "link", {"href=\"/y\""}},
        {"<meta content=\"<link href=x>\">", "link", {"href=x"}},
        {"<link title=\"a>b\" href=\"/z\">", "link", {"title=\"a"}},  // '>' in a value ends the tag
        {"<link href=\"/1\"><link href=\"/2\">", "link", {"href=\"/1\"", "href=\"/2\""}},
    };
    for (const Case& c : cases) {
        const CFeedDiscovery::TagMap tags = CFeedDiscovery::ScanTags(QString::fromUtf8(c.page));
        // The map has three entries whatever the page holds, even for a bare link tag without
        // attributes. The size needs its own check because value() gives an empty list both for a
        // missing key and for a tag with no texts.
        EXPECT_EQ(tags.size(), 3) << c.page;
        EXPECT_EQ(tags.value(QLatin1String(c.tag)), c.texts) << c.page;
    }
}

TEST(FeedDiscoveryScan, AttributeValuesAndFeedLinkHrefs)
{
    // Both tables below share this struct. The second one leaves name empty, since GetFeedLinkHref
    // picks the attributes it needs by itself.
    struct Case {
        const char* tagText;
        const char* name;
        const char* value;
    };
    // A missing attribute, an unterminated value and a truly empty value all come back as an empty
    // string, so a caller cannot tell them apart. In the datatype row the search for "type" hits
    // the tail of "datatype" first and returns "a" instead of "b".
    const Case values[] = {
        {"rel=\"alternate\" HREF=\"/Feed.XML\"", "href", "/Feed.XML"},
        {"href='/single'", "href", ""},  // only double quotes count
        {"href=\"unterminated", "href", ""},
        {"title=\"x\"", "href", ""},
        {"datatype=\"a\" type=\"b\"", "type", "a"},  // a plain search: the first "type" wins
        {"src=\"\"", "src", ""},
    };
    for (const Case& c : values) {
        EXPECT_EQ(CFeedDiscovery::GetAttributeValue(QString::fromUtf8(c.tagText), QString::fromUtf8(c.name)),
                  QString::fromUtf8(c.value))
            << c.tagText;
    }
    // An href is handed out only when the type is the full RSS media type, compared without regard
    // to case; the address keeps its own case, as "/Upper" shows. A bare "rss" type or an Atom
    // type gives an empty string, which is why Atom announcements produce no candidates in the
    // searches below.
    const Case hrefs[] = {
        {"type=\"application/rss+xml\" href=\"/Rss\"", "", "/Rss"},
        {"TYPE=\"Application/RSS+XML\" HREF=\"/Upper\"", "", "/Upper"},
        {"type=\"application/atom+xml\" href=\"/atom\"", "", ""},
        {"type=\"rss\" href=\"/plain\"", "", ""},
        {"rel=\"stylesheet\" href=\"/s.css\"", "", ""},
    };
    for (const Case& c : hrefs) {
        EXPECT_EQ(CFeedDiscovery::GetFeedLinkHref(QString::fromUtf8(c.tagText)), QString::fromUtf8(c.value))
            << c.tagText;
    }
}

TEST(FeedDiscoveryScan, ExtractFeedLinksResolvesAndSkipsOtherSchemes)
{
    // Seven links go in and three come out, in page order. Against the base /dir/page.html,
    // "/a.xml" starts from the root while "b/feed" replaces the page name and becomes /dir/b/feed.
    // The mailto, ftp, file and javascript links are dropped, and an absolute https address on
    // another host is kept.
    const QString page = QString::fromUtf8(Html(
        RssLink("/a.xml") + RssLink("b/feed") + RssLink("mailto:x@example.org") + RssLink("ftp://h/f") +
        RssLink("file:///etc/passwd") + RssLink("javascript:alert(1)") + RssLink("https://other.test/f")));
    const QStringList links =
        CFeedDiscovery::ExtractFeedLinks(page, QStringLiteral("http://127.0.0.1:9/dir/page.html"), 3, false);
    EXPECT_EQ(links, (QStringList{"http://127.0.0.1:9/a.xml", "http://127.0.0.1:9/dir/b/feed",
                                  "https://other.test/f"}));
}

TEST(FeedDiscoveryScan, ReadFeedHeaderOfEachFormat)
{
    struct Case {
        const char* xml;
        bool ok;
        const char* title;
        const char* home;
        const char* description;
        const char* imageUrl;
    };
    // The rows pin down where each field may come from. An RSS image is read even when it stands
    // beside the channel, while the same position in RDF gives no image. The description can come
    // from dc:description or, in the RDF row, from comments. For Atom the "self" link is passed
    // over in favour of the plain one.
    const Case cases[] = {
        {"<rss xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>T &amp;amp; U</title>"
         "<link>http://h/</link><dc:description>dc</dc:description></channel>"
         "<image><url>http://h/i.png</url><title>it</title></image></rss>",
         true, "T & U", "http://h/", "dc", "http://h/i.png"},
        {"<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://purl.org/rss/1.0/\">"
         "<channel><title>R</title><link>http://r/</link><comments>c</comments></channel>"
         "<image><url>http://r/i.png</url></image></rdf:RDF>",
         true, "R", "http://r/", "c", ""},
        {"<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title><link rel=\"self\" "
         "href=\"http://a/self\"/>"
         "<link href=\"http://a/\"/><description>d</description></feed>",
         true, "A", "http://a/", "d", ""},
        {"<html><title>page</title></html>", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        CEzXml document;
        // The byte order mark and two blanks in front must not stop the document from loading. The
        // HTML row is well formed and has to load as well, so its refusal comes from
        // ReadFeedHeader and not from the parser.
        ASSERT_TRUE(CFeedDiscovery::LoadFeedBytes(document, QByteArray("\xef\xbb\xbf  ") + c.xml));
        // A fresh record for each row keeps values from the previous one out of the comparison.
        // This matters for the HTML row, whose page has a title that must not end up in the
        // record.
        CRSSChannel record(0, QString(), QString(), 0, QString(), 0, 0);
        EXPECT_EQ(CFeedDiscovery::ReadFeedHeader(document, record), c.ok) << c.xml;
        EXPECT_EQ(record.title, QString::fromUtf8(c.title)) << c.xml;
        EXPECT_EQ(record.htmlUrl, QString::fromUtf8(c.home)) << c.xml;
        EXPECT_EQ(record.description, QString::fromUtf8(c.description)) << c.xml;
        EXPECT_EQ(record.imageUrl, QString::fromUtf8(c.imageUrl)) << c.xml;
    }
}

TEST(FeedDiscoveryScan, SameOriginCompare)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Scheme, host and port decide, and the path plays no part. A missing port counts as the
    // scheme's default, so port 80 equals no port for http, and the scheme is compared in any
    // case. Two identical ftp addresses still give false: other schemes have no origin that could
    // match.
    const Case cases[] = {
        {"http://127.0.0.1:80/a", "HTTP://127.0.0.1/b", true},
        {"http://127.0.0.1:81/a", "http://127.0.0.1:82/a", false},
        {"https://127.0.0.1/a", "http://127.0.0.1/a", false},
        {"http://127.0.0.1/a", "http://127.0.0.2/a", false},
        {"ftp://127.0.0.1/a", "ftp://127.0.0.1/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsSameOrigin(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same) << c.a << " " << c.b;
    }
}

// ---------------------------------------------------------------------------------------------
// Fetch bounds

class DiscoveryFetchTest : public ::testing::Test {
protected:
    // The limits are set through a free function and outlast the test that changed them. Without
    // this reset, later searches in the same process would run with the 64 KB and 600 ms bounds
    // set below.
    void TearDown() override { SetDiscoveryFetchLimits(DiscoveryFetchLimits()); }
    HttpTestServer server_;
};

TEST_F(DiscoveryFetchTest, OnlyHttpIsFetchedAndLargeOrSlowPagesAreCut)
{
    DiscoveryFetchLimits limits;
    limits.maxBodyBytes = 64 * 1024;
    limits.totalTimeoutMs = 600;
    SetDiscoveryFetchLimits(limits);
    // The generated body of 200 KB is about three times the 64 KB bound. The fetch must then count
    // as not answered, rather than hand back the part that fitted.
    HttpReply big = HttpReply::Ok("<html>", "text/html");
    big.generatedBodySize = 200 * 1024;
    server_.setReply("/big", big);
    HttpReply slow = HttpReply::Ok(QByteArray(4000, 'x'), "text/html");
    // 4000 bytes in pieces of 100 make 40 pieces. Because data keeps arriving every 100 ms, a
    // time-out on silence alone would not end this fetch; the bound on the total time has to.
    slow.trickleBytes = 100;
    slow.trickleDelayMs = 100;  // 4 s in all, far past the total time-out
    server_.setReply("/slow", slow);
    server_.setReply("/small", HttpReply::Ok("<html>ok</html>", "text/html"));

    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "javascript:1"}) {
        EXPECT_FALSE(DiscoveryFetch(QString::fromUtf8(url), nullptr, nullptr, QString(), nullptr).answered)
            << url;
    }
    EXPECT_FALSE(DiscoveryFetch(server_.url("/big"), nullptr, nullptr, QString(), nullptr).answered);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(DiscoveryFetch(server_.url("/slow"), nullptr, nullptr, QString(), nullptr).answered);
    // The bound lies between the 600 ms limit and the 4 s the whole reply would take, so it leaves
    // room for a slow machine yet still fails if the page is read to its end.
    EXPECT_LT(timer.elapsed(), 3000);
    // The tight limits are still in force here, which shows that they leave an ordinary page
    // whole. FetchPage is then checked against the same reply and must give the same text.
    const DiscoveryFetchResult small =
        DiscoveryFetch(server_.url("/small"), nullptr, nullptr, QString(), nullptr);
    EXPECT_TRUE(small.answered);
    EXPECT_EQ(small.body, "<html>ok</html>");
    QString text;
    EXPECT_TRUE(CFeedDiscovery::FetchPage(server_.url("/small"), text));
    EXPECT_EQ(text, "<html>ok</html>");
}

TEST_F(DiscoveryFetchTest, RedirectToAnotherPortGetsNoCredentials)
{
    // The other port asks for a log-in: a leaked one would be sent there.
    HttpTestServer other;
    other.setHandler([](const RecordedRequest& request) {
        return request.hasHeader("Authorization")
                   ? HttpReply::Ok(Rss("Leaked"))
                   : HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\"");
    });
    const QString user = QStringLiteral("me");
    const QString password = QStringLiteral("secret");
    // This site redirects only once it has received a log-in. Reaching the other port at all
    // therefore proves that the credentials were sent here first, so their absence over there is
    // not just a log-in that went unused.
    server_.setHandler([&](const RecordedRequest& request) {
        if (!request.hasHeader("Authorization")) {
            return HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\"");
        }
        return HttpReply::Redirect(302, other.url("/feed"));
    });
    const DiscoveryFetchResult result =
        DiscoveryFetch(server_.url("/start"), &user, &password, server_.url("/"), nullptr);
    // A reply counts as answered whatever its status; 401 is a complete answer. The status also
    // shows that no credentials came along, since the other site would have replied 200 to a
    // request carrying them.
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.finalUrl, other.url("/feed"));
    ASSERT_GE(server_.requestCount(), 1);
    EXPECT_TRUE(server_.requests().last().hasHeader("Authorization"));
    // Without at least one request the loop below would have nothing to check and would pass even
    // if the redirect had not been followed.
    ASSERT_GE(other.requestCount(), 1);
    for (const RecordedRequest& request : other.requests()) {
        EXPECT_FALSE(request.hasHeader("Authorization"));
    }
}

// ---------------------------------------------------------------------------------------------
// Whole searches

// The dialog's side: reports go into the wizard, log-in prompts are answered from a script.
class DiscoveryWindow : public platform::Window {
public:
    CFeedDiscovery discovery;
    CChannelWizard wizard;
    QList<QPair<QString, QString>> loginAnswers;  // one per prompt; none left: cancelled
    int loginPrompts = 0;
    int records = 0;
    int endStatus = -1;
    bool ended = false;
    CChannelWizard::EndOutcome outcome;

    // Two kinds of report share the discovery message. A non-zero wParam is the address of a found
    // channel and is passed to the wizard while the message is being handled; a zero wParam is the
    // end report, with the status in lParam. Returning 0 marks the message as handled, and other
    // messages go to the base class.
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message == WM_VEXO_DISCOVERY) {
            if (wParam != 0) {
                ++records;
                wizard.OnRecord(*reinterpret_cast<const CRSSChannel*>(wParam));
            } else {
                // Finish winds up the search within the end report itself, before the wizard hears
                // the status. The tests that look at IsRunning after a search expect false without
                // any further call.
                discovery.Finish();
                ended = true;
                endStatus = static_cast<int>(lParam);
                outcome = wizard.OnEnd(endStatus);
            }
            return 0;
        }
        if (message == WM_VEXO_FEEDLOGIN) {
            ++loginPrompts;
            // An exhausted script yields two empty strings, which stands for the user cancelling
            // the prompt. SetLogin is called in either case, so a prompt does not go without an
            // answer.
            const auto answer = loginAnswers.isEmpty() ? QPair<QString, QString>() : loginAnswers.takeFirst();
            discovery.SetLogin(answer.first, answer.second);
            return 0;
        }
        return Window::windowProc(message, wParam, lParam);
    }

    // Use a window for one search only: ended is not reset here, so a second call would return at
    // once with the old results. The assertions leave just this function, so after a failure the
    // calling test goes on with its own checks.
    void Search(const QString& address, bool scan = true)
    {
        wizard.Begin();
        ASSERT_TRUE(wizard.StartSearch());
        ASSERT_TRUE(discovery.Start(handle(), address, scan));
        ASSERT_TRUE(WaitUntil([this] { return ended; }, 20000));
    }
};

// Members are destroyed in reverse order, so the window and its discovery go before the server
// they fetch from. Keep the window declared last.
class FeedDiscoverySearch : public ::testing::Test {
protected:
    HttpTestServer server_;
    DiscoveryWindow window_;
};

TEST_F(FeedDiscoverySearch, DirectFeedAfterRedirectGoesToProperties)
{
    server_.setReply("/old", HttpReply::Redirect(301, server_.url("/rss")));
    server_.setReply("/rss", HttpReply::Ok(Rss("Direct", "http://example.org/d",
                                               "<image><url>http://example.org/i.png</url><title>I</title>"
                                               "<link>http://example.org/</link></image>")));
    window_.Search(server_.url("/old"));
    EXPECT_EQ(window_.records, 1);
    EXPECT_EQ(window_.endStatus, 0);
    EXPECT_FALSE(window_.outcome.showMessage);
    EXPECT_EQ(window_.wizard.State(), kWizardProperties);
    // The listed address is the one the redirect led to, not the "/old" that was typed in.
    EXPECT_EQ(window_.wizard.Entries(), QStringList{server_.url("/rss")});
    EXPECT_EQ(window_.wizard.Name(), "Direct");
    EXPECT_EQ(window_.wizard.HomeUrl(), "http://example.org/d");
    EXPECT_EQ(window_.wizard.Description(), "About Direct & more");
    EXPECT_EQ(window_.wizard.FoundRecord().imageUrl, "http://example.org/i.png");
    EXPECT_EQ(window_.wizard.FoundRecord().type, 0);
    EXPECT_EQ(window_.discovery.GetProgressPercent(), 100);
    EXPECT_FALSE(window_.discovery.IsRunning());
}

TEST_F(FeedDiscoverySearch, PageWithTwoFeedsOffersAChoice)
{
    server_.setReply("/blog/", HttpReply::Ok(Html(RssLink("/one.xml") + RssLink("two") + RssLink("/one.xml") +
                                                  "<link rel=\"alternate\" type=\"application/atom+xml\" "
                                                  "href=\"/atom\">"),
                                             "text/html"));
    server_.setReply("/one.xml", HttpReply::Ok(Rss("One")));
    server_.setReply("/blog/two", HttpReply::Ok(Rss("Two", "http://example.org/two",
                                                    "<image><url>http://x/2.png</url></image>")));
    server_.setReply("/atom",
                     HttpReply::Ok("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title></feed>"));
    window_.Search(server_.url("/blog/"));
    EXPECT_EQ(window_.wizard.State(), kWizardChooseFeed);
    EXPECT_EQ(window_.wizard.Entries(), (QStringList{server_.url("/one.xml"), server_.url("/blog/two")}));
    // Four announcements give three loads: /one.xml twice and /blog/two once, with the Atom link
    // left out. The wizard merges the repeated address, so the user chooses between two entries.
    EXPECT_EQ(window_.records, 3);  // the repeated announcement is loaded again but listed once
    for (const RecordedRequest& request : server_.requests()) {
        EXPECT_NE(request.path(), "/atom");  // the Atom announcement gives no candidate
    }
    // The index counts from zero, so this takes /blog/two. Going back retraces the steps one at a
    // time, from properties to the choice and then to the address, and the last step also empties
    // the list of entries.
    ASSERT_TRUE(window_.wizard.Choose(1));
    EXPECT_EQ(window_.wizard.State(), kWizardProperties);
    EXPECT_EQ(window_.wizard.Name(), "Two");
    EXPECT_EQ(window_.wizard.HomeUrl(), "http://example.org/two");
    EXPECT_EQ(window_.wizard.FoundRecord().imageUrl, "http://x/2.png");
    EXPECT_TRUE(window_.wizard.Back());
    EXPECT_EQ(window_.wizard.State(), kWizardChooseFeed);
    EXPECT_TRUE(window_.wizard.Back());
    EXPECT_EQ(window_.wizard.State(), kWizardEnterAddress);
    EXPECT_TRUE(window_.wizard.Entries().isEmpty());
}

TEST_F(FeedDiscoverySearch, FramesAreFollowedTwoLevelsDown)
{
    // Links inside frame pages are resolved against the top page's address.
    server_.setReply("/top/index.html",
                     HttpReply::Ok("<frameset><frame src=\"/f1.html\"></frameset>", "text/html"));
    server_.setReply("/f1.html",
                     HttpReply::Ok("<frameset><iframe src=\"/f2.html\"></frameset>", "text/html"));
    server_.setReply("/f2.html", HttpReply::Ok(Html(RssLink("deep.xml")), "text/html"));
    // The feed is served only under /top/. Had deep.xml been resolved against /f2.html, where the
    // link stands, the search would have asked for /deep.xml and found nothing.
    server_.setReply("/top/deep.xml", HttpReply::Ok(Rss("Deep")));
    window_.Search(server_.url("/top/index.html"));
    EXPECT_EQ(window_.wizard.State(), kWizardProperties);
    EXPECT_EQ(window_.wizard.Entries(), QStringList{server_.url("/top/deep.xml")});
}

TEST_F(FeedDiscoverySearch, AThirdFrameLevelIsNotFollowed)
{
    // The typed page is followed to /f1.html and from there to /f2.html, which makes two levels.
    // /f3.html would be the third, so its feed link goes unseen although both it and the feed are
    // being served.
    server_.setReply("/index.html", HttpReply::Ok("<frame src=\"/f1.html\">", "text/html"));
    server_.setReply("/f1.html", HttpReply::Ok("<frame src=\"/f2.html\">", "text/html"));
    server_.setReply("/f2.html", HttpReply::Ok("<frame src=\"/f3.html\">", "text/html"));
    server_.setReply("/f3.html", HttpReply::Ok(Html(RssLink("/deep.xml")), "text/html"));
    server_.setReply("/deep.xml", HttpReply::Ok(Rss("Deep")));
    window_.Search(server_.url("/index.html"));
    EXPECT_EQ(window_.records, 0);
    EXPECT_EQ(window_.endStatus, kDiscoveryNoFeedLink);
    EXPECT_TRUE(window_.outcome.showMessage);
    EXPECT_FALSE(window_.outcome.closeDialog);
    EXPECT_EQ(window_.wizard.State(), kWizardEnterAddress);
    for (const RecordedRequest& request : server_.requests()) {
        EXPECT_NE(request.path(), "/f3.html");
    }
}

TEST_F(FeedDiscoverySearch, EndStatusesWhenNothingIsFound)
{
    server_.setReply("/linebreak", HttpReply::Ok(Html("<link\ntype=\"application/rss+xml\" href=\"/f.xml\">"),
                                                 "text/html"));
    // This feed is valid, so the statuses of /linebreak and /page come from how the pages are
    // scanned and not from a feed that fails to load.
    server_.setReply("/f.xml", HttpReply::Ok(Rss("F")));
    server_.setReply("/notfeed", HttpReply::Ok("<?xml version=\"1.0\"?><catalog/>"));
    server_.setReply("/page", HttpReply::Ok(Html(RssLink("/f.xml")), "text/html"));
    // The title element is left open, so this is not well-formed XML. The /xhtml page below is not
    // well formed either, because of its open br, yet it is scanned as a page and ends with the
    // status for no feed link.
    server_.setReply("/broken.xml",
                     HttpReply::Ok("<?xml version=\"1.0\"?><rss><channel><title>B</channel></rss>"));
    server_.setReply("/xhtml",
                     HttpReply::Ok("<?xml version=\"1.0\"?><html><head><title>P</title></head><body><br></body></html>",
                                   "application/xhtml+xml"));
    struct Case {
        QString address;
        bool scan;
        int status;
    };
    const Case cases[] = {
        {server_.url("/linebreak"), true, kDiscoveryNoFeedLink},  // the tag is not collected
        {server_.url("/notfeed"), true, kDiscoveryNotAFeed},      // XML, not a feed: not scanned
        {server_.url("/page"), false, kDiscoveryNotAFeed},        // scanning off
        {server_.url("/broken.xml"), true, kDiscoveryNotAFeed},   // broken XML is named as such
        {server_.url("/xhtml"), true, kDiscoveryNoFeedLink},      // a page that announces no feed
        {server_.url("/missing"), true, kDiscoveryNotLoaded},
        {QString(), true, kDiscoveryNotLoaded},
        {QStringLiteral("file:///etc/hostname"), true, kDiscoveryNotLoaded},
    };
    for (const Case& c : cases) {
        // Each row gets its own window, because a used one still has ended set and keeps its
        // wizard and status from the search before.
        DiscoveryWindow window;
        window.Search(c.address, c.scan);
        EXPECT_EQ(window.records, 0) << c.address.toStdString();
        EXPECT_EQ(window.endStatus, c.status) << c.address.toStdString();
        EXPECT_EQ(window.outcome.message, DiscoveryStatusText(c.status));
        EXPECT_FALSE(window.outcome.message.isEmpty());
        EXPECT_EQ(window.wizard.State(), kWizardEnterAddress);
    }
}

// A site whose pages need the log-in "me"/"pw"; `other` is a second site on another port.
class FeedDiscoveryLogin : public FeedDiscoverySearch {
protected:
    void SetUp() override
    {
        // The other site serves one feed openly and guards another: a leaked log-in opens it.
        other_.setHandler([](const RecordedRequest& request) {
            if (request.path() == "/outside.xml") {
                return HttpReply::Ok(Rss("Outside"));
            }
            return request.hasHeader("Authorization")
                       ? HttpReply::Ok(Rss("Leaked"))
                       : HttpReply::Status(401).header("WWW-Authenticate", "Basic realm=\"x\"");
        });
        server_.setHandler([this](const RecordedRequest& request) {
            // The header must match exactly, so a wrong password is met with the same 401 as no
            // log-in at all. That 401 carries a page announcing /public.xml, which gives the
            // search a link to follow after a cancelled prompt; the link is guarded too and yields
            // no feed.
            if (request.header("Authorization") != "Basic " + QByteArray("me:pw").toBase64()) {
                return HttpReply::Status(401, Html(RssLink("/public.xml")))
                    .header("WWW-Authenticate", "Basic realm=\"x\"");
            }
            if (request.path() == "/private.xml") {
                return HttpReply::Ok(Rss("Private"));
            }
            if (request.path() == "/page") {
                return HttpReply::Ok(
                    Html(RssLink("/inside.xml") + RssLink(other_.url("/outside.xml").toUtf8()) +
                         RssLink(other_.url("/guarded.xml").toUtf8())),
                    "text/html");
            }
            if (request.path() == "/inside.xml") {
                return HttpReply::Ok(Rss("Inside"));
            }
            return HttpReply::Status(404);
        });
    }
    HttpTestServer other_;
};

TEST_F(FeedDiscoveryLogin, ALogInMarksTheFeed)
{
    window_.loginAnswers = {{"me", "pw"}};
    window_.Search(server_.url("/private.xml"));
    EXPECT_EQ(window_.loginPrompts, 1);
    ASSERT_EQ(window_.records, 1);
    // The typed address is itself the guarded feed, and such a direct find gets type 6 and the
    // secure flag along with the log-in. Feeds found through a page keep type 0, as the next test
    // shows.
    const CRSSChannel& record = window_.wizard.FoundRecord();
    EXPECT_EQ(record.type, 6);
    EXPECT_TRUE(record.flags & CHANNEL_FLAG_SECURE);
    EXPECT_EQ(record.authId, "me");
    EXPECT_EQ(record.authPasswd, "pw");
    EXPECT_TRUE(window_.discovery.GetLoginUsed());
}

TEST_F(FeedDiscoveryLogin, TheLogInStaysWithItsSite)
{
    window_.loginAnswers = {{"me", "pw"}};
    window_.Search(server_.url("/page"));
    EXPECT_EQ(window_.wizard.State(), kWizardChooseFeed);
    // Three feeds are announced but two are listed. The guarded one on the other port is asked for
    // without the log-in, answers 401 and drops out; with the log-in it would have appeared here
    // as "Leaked".
    EXPECT_EQ(window_.wizard.Entries(),
              (QStringList{server_.url("/inside.xml"), other_.url("/outside.xml")}));
    ASSERT_TRUE(window_.wizard.Choose(0));
    EXPECT_EQ(window_.wizard.FoundRecord().authId, "me");
    EXPECT_EQ(window_.wizard.FoundRecord().type, 0);  // candidates keep their kind
    ASSERT_TRUE(window_.wizard.Back());
    ASSERT_TRUE(window_.wizard.Choose(1));
    EXPECT_TRUE(window_.wizard.FoundRecord().authId.isEmpty());
    EXPECT_TRUE(window_.wizard.FoundRecord().authPasswd.isEmpty());
    // The open feed and the guarded one each take at least one request to the other site, so the
    // loop below really covers both addresses.
    ASSERT_GE(other_.requestCount(), 2);
    for (const RecordedRequest& request : other_.requests()) {
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.path().constData();
    }
}

TEST_F(FeedDiscoveryLogin, CancelledOrWrongLogIns)
{
    struct Case {
        QList<QPair<QString, QString>> answers;
        int prompts;
        int status;
        bool closes;
    };
    // In the second row the first prompt supplies "bad", which the second try uses and the site
    // refuses. The prompt that follows gets the right password, but the search has ended by then,
    // hence two prompts and a refused log-in. That status closes the dialog, while a cancelled
    // prompt leaves it open.
    const Case cases[] = {
        // Cancel: the tries end; the 401 page's own link is still looked at (not a feed here).
        {{}, 1, kDiscoveryNotLoaded, false},
        // Wrong twice: asked again after the second try, and that answer is not tried.
        {{{"me", "bad"}, {"me", "pw"}}, 2, kDiscoveryLoginRefused, true},
    };
    for (const Case& c : cases) {
        DiscoveryWindow window;
        window.loginAnswers = c.answers;
        // The server is shared by the rows, so its request list is emptied to make the count below
        // cover this row alone.
        server_.clearRequests();
        window.Search(server_.url("/private.xml"));
        EXPECT_EQ(window.loginPrompts, c.prompts);
        EXPECT_EQ(window.records, 0);
        EXPECT_EQ(window.endStatus, c.status);
        EXPECT_EQ(window.outcome.closeDialog, c.closes);
        int privateRequests = 0;
        for (const RecordedRequest& request : server_.requests()) {
            privateRequests += request.path() == "/private.xml" ? 1 : 0;
        }
        EXPECT_LE(privateRequests, 4) << "two tries, each at most a challenge and an answer";
    }
}

TEST_F(FeedDiscoverySearch, CancelDuringASlowPageEndsWithoutReport)
{
    HttpReply stalled = HttpReply::Ok("<html>");
    stalled.stall = true;
    server_.setReply("/slow", stalled);
    window_.wizard.Begin();
    ASSERT_TRUE(window_.discovery.Start(window_.handle(), server_.url("/slow"), true));
    // Waiting for the request makes sure the search is in the middle of its fetch when Cancel
    // comes. Cancelling earlier could stop it before it had anything to break off.
    ASSERT_TRUE(server_.waitForRequests(1));
    EXPECT_TRUE(window_.discovery.IsRunning());
    QElapsedTimer timer;
    timer.start();
    window_.discovery.Cancel();
    // The reply stalls, so Cancel has to interrupt the fetch itself. The bound fails the test if
    // Cancel waits for the page instead.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_FALSE(window_.discovery.IsRunning());
    EXPECT_FALSE(window_.ended);
}

TEST_F(FeedDiscoverySearch, CancelServesAReportInFlight)
{
    // The thread's report is queued while the dialog closes: the close serves it (no deadlock)
    // and the search stops before the next candidate, without an end report.
    server_.setReply("/page", HttpReply::Ok(Html(RssLink("/a.xml") + RssLink("/b.xml")), "text/html"));
    server_.setReply("/a.xml", HttpReply::Ok(Rss("A")));
    server_.setReply("/b.xml", HttpReply::Ok(Rss("B")));
    window_.wizard.Begin();
    ASSERT_TRUE(window_.discovery.Start(window_.handle(), server_.url("/page"), true));
    // Not pumping events here, so the report stays queued.
    QElapsedTimer timer;
    timer.start();
    // The search thread sends its report and waits for this thread to take it. The loop therefore
    // yields without handling messages; pumping them here would deliver the report early and let
    // the search move on to /b.xml.
    while (platform::WaitingSendCount() == 0 && timer.elapsed() < 10000) {
        std::this_thread::yield();
    }
    // If the wait ran out after 10 s there would be no report in flight, and the checks below
    // would say nothing about serving one.
    ASSERT_GT(platform::WaitingSendCount(), 0u);
    window_.discovery.Cancel();
    EXPECT_FALSE(window_.discovery.IsRunning());
    // The one record is the report for /a.xml, delivered from inside Cancel, since nothing else in
    // this test handles messages.
    EXPECT_EQ(window_.records, 1);
    EXPECT_FALSE(window_.ended);
    for (const RecordedRequest& request : server_.requests()) {
        EXPECT_NE(request.path(), "/b.xml");
    }
}

}  // namespace
