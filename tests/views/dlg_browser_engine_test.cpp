// The browser page with the real engine, offscreen: window.external and link actions of program
// pages (and their refusal on web pages), clicks, scroll edges, element updates, feed discovery,
// script messages and Alt+D. One page serves every test, since the engine is slow to start.
#include "support/browser_engine_setup.h"
#include "views/dlg_browser.h"

#include "browser_fakes.h"
#include "platform/paths.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "views/dlg_browser_host.h"
#include "views/vexo_external.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <memory>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEnginePage>

using vexo::test::FakeBrowserHost;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordingMainWindow;
using vexo::test::WaitUntil;

namespace {

using vexo::test::kEngineSetUp;

// Input as the desktop delivers it to the engine's input widget.
void Click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

void KeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

class FakeOwner : public CBrowserOwner {
public:
    bool HasToolbar() const override { return true; }
    bool IsActivePage(const CDlg_Browser*) const override { return true; }
    void EnableBackButton(bool enable) override { backStates.append(enable); }
    void EnableForwardButton(bool) override {}
    void EnableStopButton(bool) override {}
    void ShowPageLocation(const QString& location, bool) override { locations.append(location); }
    void EnableAddFeedButton(bool, bool enable) override { addFeedStates.append(enable); }
    void SetTabTitle(const QString& key, const QString& title) override { titles.append(key + "=" + title); }

    QStringList locations;
    QList<bool> backStates;
    QList<bool> addFeedStates;
    QStringList titles;
};

class BrowserEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kEngineSetUp);
        main = new RecordingMainWindow;
        host = new FakeBrowserHost(main);
        owner = new FakeOwner;
        frame = new QWidget;
        frame->resize(640, 480);
        page = new CDlg_Browser(frame, QStringLiteral("tab-key"));
        page->m_owner = owner;
        ASSERT_TRUE(page->Create(frame, QStringLiteral("tab-key")));
        ASSERT_EQ(page->WaitUntilReady(), 1);
        page->setGeometry(0, 0, 640, 480);
        page->show();
        frame->show();
        server = new HttpTestServer;
    }
    static void TearDownTestSuite()
    {
        delete frame;  // the page with it
        frame = nullptr;
        page = nullptr;
        delete owner;
        delete host;
        delete main;
        delete server;
    }
    void SetUp() override
    {
        main->messages.clear();
        host->confirmations.clear();
        host->schemeUrls.clear();
        host->scriptMessages.clear();
        host->interestPostIds.clear();
        server->clearRequests();
    }

    // Requests for one path of the test server. A page of an earlier test may still ask for its
    // icon after the requests were cleared, so a count of everything would not say what this
    // test's page did.
    static int RequestsTo(const QByteArray& path)
    {
        int count = 0;
        for (const vexo::test::RecordedRequest& request : server->requests())
            count += request.path() == path ? 1 : 0;
        return count;
    }

    // Writes a page into the private temp folder, as the program writes its generated pages.
    static QString WriteProgramPage(const QString& name, const QByteArray& html)
    {
        const QString path = platform::TempFolder() + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(html);
        return QUrl::fromLocalFile(path).toString();
    }

    // Navigates and waits until the page reported its loaded document.
    static bool Load(const QString& url, int pagingMode)
    {
        page->SetPagingMode(pagingMode);
        page->Navigate(url);
        return WaitUntil(
            [&] {
                const platform::BrowserFrameState* top = page->GetBrowser()->FrameState(QString());
                return top && top->loaded && top->url == QUrl(url);
            },
            20000);
    }

    static QVariant Eval(const QString& script)
    {
        // The answer may come after the wait gave up: it lands in what outlives this call.
        struct Answer {
            QVariant value;
            bool done = false;
        };
        auto answer = std::make_shared<Answer>();
        page->GetBrowser()->RunScript(script, [answer](const QVariant& value) {
            answer->value = value;
            answer->done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return answer->done; }, 10000))
            << script.toStdString() << "; scripts ended: " << page->GetBrowser()->ScriptsEnded();
        return answer->value;
    }

    static QList<platform::UINT> MessageNumbers()
    {
        QList<platform::UINT> numbers;
        for (const auto& m : main->messages)
            numbers.append(m.message);
        return numbers;
    }

    static inline RecordingMainWindow* main = nullptr;
    static inline FakeBrowserHost* host = nullptr;
    static inline FakeOwner* owner = nullptr;
    static inline QWidget* frame = nullptr;
    static inline CDlg_Browser* page = nullptr;
    static inline HttpTestServer* server = nullptr;
};

TEST_F(BrowserEngineTest, ProgramPageReachesTheProgramThroughExternalAndLinkActions)
{
    // The application holds it before any page is shown.
    const CProgramObject<CVexoExternal> external(std::make_unique<CVexoExternal>());
    const QString url = WriteProgramPage(QStringLiteral("~vexo_engine_ext.html"),
                                         "<html><head><title>Posts</title></head><body style='margin:0'>"
                                         "<a href='rezozi:?action=read|12' style='display:block;height:50px'>"
                                         "read</a></body></html>");
    ASSERT_TRUE(Load(url, PAGING_POST));
    EXPECT_TRUE(page->GetBrowser()->IsProgramPage());

    EXPECT_EQ(Eval("window.external.CB_IsVexoBrowser === true"), QVariant(true));
    EXPECT_EQ(Eval("try { window.external.Delete(1); 'no error'; } catch (e) { 'error'; }"),
              QVariant("error"));
    Eval(
        "window.external.Scrap('5'); window.external.SendMailTo(1); window.external.Scrap(5.5);"
        "window.external.Scrap(5); window.external.Subscribe('http://example.com/rss'); 1");
    ASSERT_TRUE(WaitUntil([] { return main->messages.size() >= 2; }));
    ASSERT_EQ(MessageNumbers(), (QList<platform::UINT>{WM_VEXO_SCRAP, WM_VEXO_SUBSCRIBE}));
    EXPECT_EQ(main->messages[0].wParam, 5u);
    EXPECT_EQ(main->messages[1].wText, QStringLiteral("http://example.com/rss"));

    // A link action the user clicks: posted to the main window, the page stays.
    main->messages.clear();
    Click(page->GetBrowser()->focusProxy(), QPoint(20, 20));
    ASSERT_TRUE(WaitUntil([] { return !main->messages.isEmpty(); }));
    EXPECT_EQ(main->messages[0].message, WM_VEXO_READPOST);
    EXPECT_EQ(main->messages[0].wParam, 12u);
    EXPECT_EQ(page->GetBrowser()->LocationUrl(), url);
    // The title reaches the tab soon, not necessarily at once.
    EXPECT_TRUE(WaitUntil([] { return owner->titles.contains(QStringLiteral("tab-key=Posts")); }));
}

TEST_F(BrowserEngineTest, WebFrameInsideAProgramPageGetsNoLinkActions)
{
    // A post body may carry a frame from the web; its link action must not act for the page,
    // nor may the page's own script act when the frame has loaded.
    server->setReply("/frame.html", HttpReply::Ok("<html><body><script>"
                                                  "location.href = 'rezozi:?action=scrap|5';"
                                                  "</script></body></html>",
                                                  "text/html"));
    const QString url =
        WriteProgramPage(QStringLiteral("~vexo_engine_frame.html"),
                         QStringLiteral("<html><body style='margin:0'><a href='rezozi:?action=read|9' "
                                        "style='display:block;height:50px'>read</a>"
                                        "<iframe src='%1' onload=\"document.title = 'framed'; "
                                        "location.href = 'rezozi:?action=read|8';\"></iframe></body></html>")
                             .arg(server->url(QStringLiteral("/frame.html")))
                             .toUtf8());
    ASSERT_TRUE(Load(url, PAGING_POST));
    ASSERT_TRUE(WaitUntil([] { return Eval("document.title") == QVariant("framed"); }, 20000));
    // The user's click comes after both scripts ran: it is the only command.
    Click(page->GetBrowser()->focusProxy(), QPoint(20, 20));
    ASSERT_TRUE(WaitUntil([] { return !main->messages.isEmpty(); }, 20000));
    EXPECT_EQ(MessageNumbers(), QList<platform::UINT>{WM_VEXO_READPOST});
    EXPECT_EQ(main->messages[0].wParam, 9u);
    EXPECT_EQ(RequestsTo("/frame.html"), 1);  // the frame was there
}

TEST_F(BrowserEngineTest, RefreshesInAProgramPageCommandNothing)
{
    // Text from outside in a program page may carry a page refresh to a command or a subscription
    // address; nobody clicked, so neither may reach the program. The last frame's refresh, a
    // moment later, to the test server, shows the refreshes have run.
    server->setReply("/after.html", HttpReply::Ok("<html><body>after</body></html>", "text/html"));
    const auto refresh = [](const QString& delay, const QString& target) {
        return QStringLiteral(
                   "<html><head><meta http-equiv=\"refresh\" content=\"%1;url=%2\"></head>"
                   "<body>r</body></html>")
            .arg(delay, target)
            .toUtf8();
    };
    const QString a = WriteProgramPage(
        QStringLiteral("~vexo_engine_refresh_a.html"),
        refresh(QStringLiteral("0"), QStringLiteral("rezozi:?action=subscribe|feed://127.0.0.1/x.xml")));
    const QString b =
        WriteProgramPage(QStringLiteral("~vexo_engine_refresh_b.html"),
                         refresh(QStringLiteral("0"), QStringLiteral("feed://127.0.0.1/y.xml")));
    const QString c =
        WriteProgramPage(QStringLiteral("~vexo_engine_refresh_c.html"),
                         refresh(QStringLiteral("1"), server->url(QStringLiteral("/after.html"))));
    const QString top = WriteProgramPage(
        QStringLiteral("~vexo_engine_refresh.html"),
        QStringLiteral(
            "<html><body><iframe src='%1'></iframe><iframe src='%2'></iframe><iframe src='%3'></iframe>"
            "</body></html>")
            .arg(a, b, c)
            .toUtf8());
    ASSERT_TRUE(Load(top, PAGING_POST));
    ASSERT_TRUE(WaitUntil([] { return RequestsTo("/after.html") >= 1; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->messages.isEmpty()) << MessageNumbers().size();
    // The pages' own file addresses reach the scheme handler, which refuses them; nothing else.
    for (const QString& handed : host->schemeUrls)
        EXPECT_TRUE(handed.startsWith(QLatin1String("file:"))) << handed.toStdString();
    EXPECT_TRUE(host->confirmations.isEmpty());
}

TEST_F(BrowserEngineTest, WebPageGetsNeitherExternalNorLinkActions)
{
    // Held, as in the program: the web page must still not reach it.
    const CProgramObject<CVexoExternal> external(std::make_unique<CVexoExternal>());
    server->setReply("/web.html", HttpReply::Ok("<html><body>web page</body></html>", "text/html"));
    ASSERT_TRUE(Load(server->url(QStringLiteral("/web.html")), PAGING_WEB));
    EXPECT_FALSE(page->GetBrowser()->IsProgramPage());
    EXPECT_EQ(Eval("!!(window.external && window.external.CB_IsVexoBrowser)"), QVariant(false));

    // A link action goes nowhere (checked with the calls below, which are served after it).
    Eval("location.href = 'rezozi:?action=read|12'; 1");

    // The page finds no channel of the program in its world, and what a program page's
    // `window.external` would send it sends in vain; then a click, whose report any page's
    // mirror sends, marks that what came before it was served.
    EXPECT_EQ(Eval("[typeof qt, typeof QWebChannel, typeof window.__vexoBridge].join()"),
              QVariant("undefined,undefined,undefined"));
    Eval(
        "document.dispatchEvent(new CustomEvent('vexo-external-call', { detail: '[2,\"i4\",5]' }));"
        "document.body.innerHTML = \"<div class='item-desc' id='desc_31' style='height:100px'>x</div>\"; 1");
    Click(page->GetBrowser()->focusProxy(), QPoint(20, 20));
    ASSERT_TRUE(WaitUntil([] { return page->GetPostIdUnderCursor() == 31; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->messages.isEmpty());

    // A subscription link asks the user first; refused, it goes no further.
    host->confirmAnswer = false;
    Eval("location.href = 'feed://example.com/rss'; 1");
    ASSERT_TRUE(WaitUntil([] { return !host->confirmations.isEmpty(); }));
    EXPECT_EQ(host->confirmations.front(), QStringLiteral("feed://example.com/rss"));
    EXPECT_TRUE(host->schemeUrls.isEmpty());
}

// A page that calls on the program as fast as it can, 300 times a tick of its own, and counts
// its ticks. Every way a page might try is tried, each call on its own so a refused one stops
// nothing.
QByteArray FloodPage(const QString& calls)
{
    return QStringLiteral(
               "<html><head><title>flood</title></head><body><script>"
               "window.flooded = 0;"
               "var host = null;"
               "try { new QWebChannel(qt.webChannelTransport, function (ch) { host = ch.objects.vexoHost; "
               "}); }"
               "catch (e) {}"
               "var calls = [%1];"
               "var tick = function () {"
               "  for (var i = 0; i < 300; ++i) { try { calls[i % calls.length](); } catch (e) {} }"
               "  ++window.flooded;"
               "  setTimeout(tick, 0);"
               "};"
               "tick();"
               "</script></body></html>")
        .arg(calls)
        .toUtf8();
}

// Resident memory of a process, in KiB (0 when it is gone).
qint64 ResidentKiB(int pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

TEST_F(BrowserEngineTest, APageFloodingTheBridgeNeitherHoldsTheTabNorGrowsMemory)
{
    const CProgramObject<CVexoExternal> external(std::make_unique<CVexoExternal>());
    // The flood runs on in its page while the test looks on; the tab then goes to a program page
    // and to a web page. When the host carried a web page's calls they piled up in this process
    // faster than it served them, hundreds of MB within seconds, while the tab went nowhere for good.
    // The bound on going elsewhere is far above a load's time even on a busy machine, and far
    // below for ever. The page's own process is measured too: what its script makes and drops is
    // the engine's to collect, so it is told, not bounded.
    constexpr int kWarmTicks = 20;
    constexpr int kFloodTicks = 150;  // 45,000 calls
    constexpr qint64 kGrowthKiB = 32 * 1024;
    constexpr int kNavigateMs = 5000;
    server->setReply("/flood-channel.html",
                     HttpReply::Ok(FloodPage(QStringLiteral("function () { host.external(2, 'i4', 5); },"
                                                            "function () { host.click('desc_1'); }")),
                                   "text/html"));
    server->setReply(
        "/flood-hooks.html",
        HttpReply::Ok(FloodPage(QStringLiteral(
                          "function () { window.__vexoBridge(function (h) { h.external(2, 'i4', 5); }); },"
                          "function () { document.dispatchEvent(new CustomEvent('vexo-external-call',"
                          "  { detail: '[2,\"i4\",5]' })); },"
                          "function () { window.dispatchEvent(new Event('load')); }")),
                      "text/html"));
    server->setReply("/after-flood.html", HttpReply::Ok("<html><body>calm</body></html>", "text/html"));
    struct Case {
        const char* name;
        QString url;
        int pagingMode;
        bool program;
    };
    const Case cases[] = {
        {"a web page through the channel", server->url(QStringLiteral("/flood-channel.html")), PAGING_WEB,
         false},
        {"a web page through the bridge's hooks", server->url(QStringLiteral("/flood-hooks.html")),
         PAGING_WEB, false},
        {"a program page through window.external",
         WriteProgramPage(
             QStringLiteral("~vexo_engine_flood.html"),
             FloodPage(QStringLiteral("function () { window.external.Scrap(5); },"
                                      "function () { window.external.Subscribe('http://x/rss'); }"))),
         PAGING_POST, true},
    };
    const QString calm =
        WriteProgramPage(QStringLiteral("~vexo_engine_calm.html"), "<html><body>program page</body></html>");
    const int program = static_cast<int>(getpid());
    // A click of an earlier test would still count as the user's for a moment: the page would
    // then send the next navigation to the web panel instead of going there itself.
    ASSERT_TRUE(WaitUntil([] { return !page->HasUserInput(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int scraps = 0;
        // Counts the program's messages as they come, keeping none. What counts is how many calls
        // the page made, not how fast: a program page's calls wait for the program to serve them,
        // which on a machine whose cores are all busy takes far longer.
        const auto flooded = [&](int ticks) {
            return WaitUntil(
                [&] {
                    for (const auto& m : main->messages)
                        scraps += m.message == WM_VEXO_SCRAP ? 1 : 0;
                    main->messages.clear();
                    return Eval("window.flooded || 0").toInt() >= ticks;
                },
                90000);
        };
        page->SetPagingMode(c.pagingMode);
        page->Navigate(c.url);
        ASSERT_TRUE(flooded(kWarmTicks));
        const int renderer = static_cast<int>(page->GetBrowser()->page()->renderProcessPid());
        const qint64 before = ResidentKiB(program);
        const qint64 rendererBefore = ResidentKiB(renderer);
        ASSERT_TRUE(flooded(kWarmTicks + kFloodTicks));
        const qint64 growth = ResidentKiB(program) - before;
        const qint64 rendererGrowth = ResidentKiB(renderer) - rendererBefore;
        EXPECT_LT(growth, kGrowthKiB) << "the page's process grew by " << rendererGrowth << " KiB";
        // A program page's calls still reach the program, as fast as it serves them.
        EXPECT_EQ(scraps > 0, c.program) << scraps;

        QElapsedTimer timer;
        timer.start();
        page->SetPagingMode(PAGING_POST);
        page->Navigate(calm);
        EXPECT_TRUE(WaitUntil([&] { return page->GetBrowser()->LocationUrl() == calm; }, kNavigateMs));
        const qint64 toProgramPage = timer.restart();
        page->SetPagingMode(PAGING_WEB);
        page->Navigate(server->url(QStringLiteral("/after-flood.html")));
        EXPECT_TRUE(WaitUntil(
            [&] {
                return page->GetBrowser()->LocationUrl() == server->url(QStringLiteral("/after-flood.html"));
            },
            kNavigateMs));
        EXPECT_LT(ResidentKiB(program) - before, kGrowthKiB) << "during the flood " << growth << " KiB";
        if (HasFailure())
            return;  // a wedged tab stays wedged
        RecordProperty(c.name, QStringLiteral("program +%1 KiB, page +%2 KiB, %3 ms to a program page, "
                                              "%4 ms to a web page")
                                   .arg(growth)
                                   .arg(rendererGrowth)
                                   .arg(toProgramPage)
                                   .arg(timer.elapsed())
                                   .toStdString());
    }
}

TEST_F(BrowserEngineTest, ClickReportsThePostAndDivertsTheLinkToTheWebPanel)
{
    const QString target = server->url(QStringLiteral("/elsewhere.html"));
    const QString url = WriteProgramPage(
        QStringLiteral("~vexo_engine_list.html"),
        QStringLiteral("<html><body style='margin:0'>"
                       "<div class='item-desc' id='desc_77' style='height:200px'>"
                       "<p id='inner' style='height:100px'>body text</p>"
                       "<a id='link' href='%1' style='display:block;height:50px'>more</a></div>"
                       "<div id='bar' style='height:100px'>paging bar</div></body></html>")
            .arg(target)
            .toUtf8());
    ASSERT_TRUE(Load(url, PAGING_LIST));
    QWidget* input = page->GetBrowser()->focusProxy();
    ASSERT_NE(input, nullptr);

    Click(input, QPoint(20, 250));  // the paging bar
    ASSERT_TRUE(WaitUntil([] { return page->GetBrowser()->LastClickPostElementId().isEmpty(); }));
    EXPECT_EQ(page->GetPostIdUnderCursor(), 0);
    Click(input, QPoint(20, 50));  // inside the post body
    ASSERT_TRUE(WaitUntil([] { return page->GetPostIdUnderCursor() == 77; }));

    // The link of the post opens in the web panel; the page keeps its content.
    Click(input, QPoint(20, 125));
    ASSERT_TRUE(WaitUntil([] { return !main->messages.isEmpty(); }));
    EXPECT_EQ(main->messages[0].message, WM_VEXO_OPENURL);
    EXPECT_EQ(main->messages[0].wText, target);
    EXPECT_EQ(host->interestPostIds, QList<int>{77});
    EXPECT_EQ(page->GetBrowser()->LocationUrl(), url);
    EXPECT_EQ(RequestsTo("/elsewhere.html"), 0);
}

TEST_F(BrowserEngineTest, ScrollEdgesOfThePageAndOfItsContentsFrame)
{
    const QString tall = WriteProgramPage(QStringLiteral("~vexo_engine_tall.html"),
                                          "<!DOCTYPE html><html><body><div style='height:5000px'>long</div>"
                                          "</body></html>");
    ASSERT_TRUE(Load(tall, PAGING_POST));
    EXPECT_TRUE(page->IsScrolledToTop());
    EXPECT_FALSE(page->IsScrolledToBottom());
    Eval("window.scrollTo(0, 100000); 1");
    ASSERT_TRUE(WaitUntil([] { return page->IsScrolledToBottom(); }));
    EXPECT_FALSE(page->IsScrolledToTop());

    // A frameset is measured on its "contents" frame.
    const QString quirks =
        WriteProgramPage(QStringLiteral("~vexo_engine_quirks.html"),
                         "<html><body><div style='height:5000px'>long</div></body></html>");
    const QString frameset =
        WriteProgramPage(QStringLiteral("~vexo_engine_frames.html"),
                         QStringLiteral("<html><frameset rows='40,*'><frame name='head' src='about:blank'>"
                                        "<frame name='contents' src='%1'></frameset></html>")
                             .arg(quirks)
                             .toUtf8());
    ASSERT_TRUE(Load(frameset, PAGING_POST));
    ASSERT_TRUE(
        WaitUntil([] { return page->GetBrowser()->FrameState(QStringLiteral("contents")) != nullptr; }));
    EXPECT_TRUE(page->IsScrolledToTop());
    EXPECT_FALSE(page->IsScrolledToBottom());
    Eval("frames['contents'].scrollTo(0, 100000); 1");
    ASSERT_TRUE(WaitUntil([] { return page->IsScrolledToBottom(); }));
}

TEST_F(BrowserEngineTest, ElementUpdatesByIdShowInTheDocument)
{
    const QString url = WriteProgramPage(
        QStringLiteral("~vexo_engine_update.html"),
        "<html><body><span id='RS_5' class='unread'><b>*</b>unread</span>"
        "<div id='desc_5' style='display:block'>body</div><span id='empty_5'></span></body></html>");
    ASSERT_TRUE(Load(url, PAGING_LIST));
    // A jump to an anchor stays in the same document: what the page reported still holds.
    for (const char* anchor : {"#RS_5", "#desc_5"}) {
        Eval(QStringLiteral("location.hash = '%1'; 1").arg(QLatin1String(anchor)));
        ASSERT_TRUE(WaitUntil([&] { return page->GetLocation().endsWith(QLatin1String(anchor)); }));
    }

    EXPECT_TRUE(page->SetElementStyle(QStringLiteral("desc_5"), QStringLiteral("display"),
                                      QStringLiteral("none"), QString()));
    EXPECT_TRUE(page->ReplaceElementText(QStringLiteral("rs_5"), QStringLiteral("read"), QString()));
    page->SetElementAttribute(QStringLiteral("rs_5"), QStringLiteral("class"), QStringLiteral("read"),
                              QString());
    EXPECT_TRUE(page->SetElementStyle(QStringLiteral("desc_5"), QStringLiteral("color"),
                                      QStringLiteral("red"), QStringLiteral("contents")));
    EXPECT_FALSE(page->SetElementStyle(QStringLiteral("nosuch"), QStringLiteral("display"),
                                       QStringLiteral("none"), QString()));
    EXPECT_TRUE(page->ReplaceElementText(QStringLiteral("empty_5"), QStringLiteral("x"), QString()));
    // Texts from posts reach the page as data, never as script.
    const QString tricky = QStringLiteral("it's \"read\" \\ '); document.title = 'hacked'; ('");
    page->SetElementAttribute(QStringLiteral("desc_5"), QStringLiteral("title"), tricky, QString());
    EXPECT_EQ(Eval("document.getElementById('desc_5').title"), QVariant(tricky));
    EXPECT_NE(Eval("document.title"), QVariant("hacked"));

    // Updates run in order, so this read sees all of them.
    EXPECT_EQ(Eval("var d = document.getElementById('desc_5'), r = document.getElementById('RS_5');"
                   "[getComputedStyle(d).display, d.style.color, r.textContent, r.className,"
                   " document.getElementById('empty_5').textContent].join('|')"),
              QVariant("none||*read|read|"));
}

TEST_F(BrowserEngineTest, DiscoverFeedFindsTheFirstRssLinkOfAWebPage)
{
    server->setReply("/blog/index.html",
                     HttpReply::Ok("<html><head><title>Blog</title>"
                                   "<link rel='alternate' type='application/atom+xml' href='atom.xml'>"
                                   "<link rel='alternate' type='application/rss+xml' href='feeds/rss.xml'>"
                                   "<link rel='alternate' type='application/rss+xml' href='/other.xml'>"
                                   "</head><body>blog</body></html>",
                                   "text/html"));
    owner->addFeedStates.clear();
    ASSERT_TRUE(Load(server->url(QStringLiteral("/blog/index.html")), PAGING_WEB));
    ASSERT_TRUE(WaitUntil([] { return page->HasFeed(); }));
    EXPECT_EQ(page->GetFeedUrl(), server->url(QStringLiteral("/blog/feeds/rss.xml")));
    EXPECT_TRUE(owner->addFeedStates.contains(true));

    server->setReply("/plain.html",
                     HttpReply::Ok("<html><head><link type='application/atom+xml' href='a.xml'>"
                                   "</head><body>no rss</body></html>",
                                   "text/html"));
    ASSERT_TRUE(Load(server->url(QStringLiteral("/plain.html")), PAGING_WEB));
    EXPECT_TRUE(page->DiscoverFeed() == false && page->GetFeedUrl().isEmpty());
}

TEST_F(BrowserEngineTest, NewWindowsBecomeTabsAndClosingPostsToTheParent)
{
    // The web panel: a second page inside it; the main window answers new-window requests with it.
    RecordingMainWindow panel;
    panel.resize(320, 240);
    CDlg_Browser* tab = new CDlg_Browser(&panel, QStringLiteral("tab-2"));
    ASSERT_TRUE(tab->Create(&panel, QStringLiteral("tab-2")));
    tab->setGeometry(0, 0, 320, 240);
    tab->show();
    panel.show();
    main->newWindowResult = reinterpret_cast<platform::LRESULT>(tab->GetBrowser());

    // A link action in a new window of a program page never opens one; clicked, it acts.
    const QString program =
        WriteProgramPage(QStringLiteral("~vexo_engine_opener.html"),
                         "<html><body style='margin:0'><a href='rezozi:?action=read|3' "
                         "target='_blank' style='display:block;height:50px'>p</a></body></html>");
    ASSERT_TRUE(Load(program, PAGING_WEB));
    Click(page->GetBrowser()->focusProxy(), QPoint(20, 20));
    ASSERT_TRUE(WaitUntil([] { return !main->messages.isEmpty(); }));
    EXPECT_EQ(MessageNumbers(), QList<platform::UINT>{WM_VEXO_READPOST});
    main->messages.clear();

    // A web page opens a window for the user's click; one its script opens by itself is refused.
    server->setReply("/opener.html",
                     HttpReply::Ok("<html><body style='margin:0'><a href='/popup.html' target='_blank' "
                                   "style='display:block;height:50px'>p</a></body></html>",
                                   "text/html"));
    server->setReply("/popup.html", HttpReply::Ok("<html><body>popup</body></html>", "text/html"));
    ASSERT_TRUE(Load(server->url(QStringLiteral("/opener.html")), PAGING_WEB));
    const int guard = page->GetPopupGuard();
    EXPECT_EQ(
        Eval(QStringLiteral("window.open('%1') === null").arg(server->url(QStringLiteral("/popup.html")))),
        QVariant(true));
    EXPECT_TRUE(main->messages.isEmpty());
    Click(page->GetBrowser()->focusProxy(), QPoint(20, 20));
    ASSERT_TRUE(WaitUntil([&] { return tab->GetBrowser()->LocationUrl() == server->url("/popup.html"); }));
    EXPECT_EQ(MessageNumbers(), QList<platform::UINT>{WM_VEXO_NEWWINDOW});
    EXPECT_EQ(main->messages[0].wParam, 0u);
    EXPECT_EQ(page->GetPopupGuard(), guard - 1);

    // The page opened by script closes itself: its panel is asked to close the tab.
    ASSERT_TRUE(WaitUntil([&] {
        const platform::BrowserFrameState* top = tab->GetBrowser()->FrameState(QString());
        return top && top->loaded;
    }));
    tab->GetBrowser()->RunScript(QStringLiteral("window.close(); 1"), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !panel.messages.isEmpty(); }));
    EXPECT_EQ(panel.messages[0].message, WM_VEXO_CLOSEPAGE);
    EXPECT_EQ(platform::WindowHandle::FromParam(static_cast<platform::LPARAM>(panel.messages[0].wParam)),
              tab->handle());
    main->newWindowResult = 0;
}

// The owner lets go of a page while one of the page's boxes is open (its tab closed, or the
// program ending at SIGTERM inside the box's loop): the page and its view stay whole until the
// engine's call that raised the box has returned, and go right after. Freed too early, the code
// after the box would write into them (an address sanitizer build reports it).
TEST_F(BrowserEngineTest, APageLetGoOfWhileItsBoxIsOpenGoesOnceTheBoxReturned)
{
    server->setReply("/box-alert.html",
                     HttpReply::Ok("<html><body><script>setTimeout(function () { alert('bye'); "
                                   "document.title = 'after'; }, 0);</script></body></html>",
                                   "text/html"));
    server->setReply("/box-confirm.html",
                     HttpReply::Ok("<html><body><script>setTimeout(function () { confirm('stay?'); }, 0);"
                                   "</script></body></html>",
                                   "text/html"));
    server->setReply(
        "/box-feed.html",
        HttpReply::Ok("<html><body><script>setTimeout(function () {"
                      " location.href = 'feed://127.0.0.1:1/gone.xml'; }, 0);</script></body></html>",
                      "text/html"));
    RecordingMainWindow panel;
    panel.resize(320, 240);
    panel.show();
    for (const char* path : {"/box-alert.html", "/box-confirm.html", "/box-feed.html"}) {
        SCOPED_TRACE(path);
        auto* tab = new CDlg_Browser(&panel, QStringLiteral("tab-released"));
        ASSERT_TRUE(tab->Create(&panel, QStringLiteral("tab-released")));
        tab->setGeometry(0, 0, 320, 240);
        tab->show();
        const QPointer<CDlg_Browser> page(tab);
        const QPointer<platform::BrowserView> view(tab->GetBrowser());
        int boxes = 0;
        bool wholeDuringTheBox = false;
        host->duringBox = [&] {
            ++boxes;
            tab->Release();
            wholeDuringTheBox = page != nullptr && view != nullptr && view->InHandler();
        };
        tab->Navigate(server->url(QString::fromLatin1(path)));
        EXPECT_TRUE(WaitUntil([&] { return page == nullptr && view == nullptr; }, 20000));
        host->duringBox = nullptr;
        EXPECT_EQ(boxes, 1);
        EXPECT_TRUE(wholeDuringTheBox);
    }
    host->confirmAnswer = false;
}

// The engine asks its leave question only when the tab is taken elsewhere. Back or Forward with
// nowhere to go takes it nowhere: a confirm() of the page's own in the engine's words is then the
// page's question, which a page stopped for its boxes gets no answer to (it was answered yes,
// with no box, as if the user were leaving).
TEST_F(BrowserEngineTest, BackOrForwardWithNowhereToGoMakesNoLeaveQuestion)
{
    server->setReply("/nowhere.html", HttpReply::Ok("<html><body>one page</body></html>", "text/html"));
    const QString words = QCoreApplication::translate("QWebEnginePage",
                                                      "Are you sure you want to leave this page? "
                                                      "Changes that you made may not be saved.");
    RecordingMainWindow panel;
    panel.resize(320, 240);
    panel.show();
    const std::pair<const char*, void (CDlg_Browser::*)()> moves[] = {
        {"Back", &CDlg_Browser::GoBack},
        {"Forward", &CDlg_Browser::GoForward},
    };
    for (const auto& [name, move] : moves) {
        SCOPED_TRACE(name);
        auto* tab = new CDlg_Browser(&panel, QStringLiteral("tab-nowhere"));
        ASSERT_TRUE(tab->Create(&panel, QStringLiteral("tab-nowhere")));
        tab->setGeometry(0, 0, 320, 240);
        tab->show();
        const QString url = server->url(QStringLiteral("/nowhere.html"));
        tab->Navigate(url);
        const auto eval = [tab](const QString& script) {
            QVariant result;
            bool done = false;
            tab->GetBrowser()->RunScript(script, [&](const QVariant& value) {
                result = value;
                done = true;
            });
            EXPECT_TRUE(WaitUntil([&] { return done; }, 10000)) << script.toStdString();
            return result;
        };
        ASSERT_TRUE(WaitUntil([&] {
            const platform::BrowserFrameState* top = tab->GetBrowser()->FrameState(QString());
            return top && top->loaded && top->url == QUrl(url);
        }));
        // Boxes one right after another stop the page.
        eval(QStringLiteral("for (var i = 0; i <= %1; i++) alert(i); 1").arg(CPageBoxGuard::kChainLimit));
        ASSERT_TRUE(tab->Boxes().IsStopped());
        ASSERT_FALSE(tab->GetBrowser()->CanGoBack());
        ASSERT_FALSE(tab->GetBrowser()->CanGoForward());
        const qsizetype shown = host->scriptMessages.size();
        (tab->*move)();
        EXPECT_FALSE(eval(QStringLiteral("confirm('%1')").arg(words)).toBool());
        EXPECT_EQ(host->scriptMessages.size(), shown);
        EXPECT_EQ(tab->GetBrowser()->LocationUrl(), url);
        tab->Release();
    }
}

TEST_F(BrowserEngineTest, PageTurnsTheViewsEventsIntoItsRules)
{
    platform::BrowserEvents* events = page->GetBrowser()->events();
    ASSERT_NE(events, nullptr);
    owner->titles.clear();
    host->statusTexts.clear();

    // Title: copied to the tab unless the page keeps its tab title.
    page->m_pageFlags = PAGEFLAG_KEEPTITLE;
    events->TitleChange(QStringLiteral("kept"));
    page->m_pageFlags = 0;
    events->TitleChange(QStringLiteral("shown"));
    EXPECT_EQ(owner->titles, QStringList{QStringLiteral("tab-key=shown")});

    // Status texts: a link action shows the post's address.
    events->StatusTextChange(QStringLiteral("rezozi:?action=readon|3|url=http://example.com/p"));
    events->StatusTextChange(QStringLiteral("Done"));
    EXPECT_EQ(host->statusTexts,
              (QStringList{QStringLiteral("http://example.com/p"), QStringLiteral("Done")}));

    // Back state and the extra mouse buttons.
    events->CommandStateChange(2, false);
    EXPECT_FALSE(events->BrowserCommandKey(0x20));
    events->CommandStateChange(2, true);
    EXPECT_TRUE(page->IsBackEnabled());
    EXPECT_EQ(owner->backStates.last(), true);
    events->CommandStateChange(2, false);

    // A generated page loads in place; a clicked link then goes to the web panel, in the current
    // tab when the setting asks for one tab; the click's input flag runs out by itself.
    host->srcviewSingleTab = true;
    page->SetPagingMode(PAGING_TABLE);
    EXPECT_FALSE(events->BeforeNavigate(QStringLiteral("file:///tmp/page.html"), true));
    events->UserInput(platform::BrowserEvents::Input::LeftButtonUp);
    EXPECT_TRUE(events->BeforeNavigate(QStringLiteral("http://example.com/a"), true));
    ASSERT_EQ(MessageNumbers(), QList<platform::UINT>{WM_VEXO_OPENURL});
    EXPECT_EQ(main->messages[0].wText, QStringLiteral("http://example.com/a"));
    EXPECT_EQ(main->messages[0].lParam, 1);
    events->UserInput(platform::BrowserEvents::Input::LeftButtonUp);
    EXPECT_TRUE(page->HasUserInput());
    EXPECT_TRUE(WaitUntil([] { return !page->HasUserInput(); }, 2000));
    EXPECT_FALSE(events->BeforeNavigate(QStringLiteral("http://example.com/b"), true));
    host->srcviewSingleTab = false;

    // A pop-up that a program page opens on its own is blocked while the setting says so.
    main->messages.clear();
    host->blockPopup = true;
    while (page->GetPopupGuard() <= 0)  // earlier new windows lowered it
        page->RaisePopupGuard();
    const int guard = page->GetPopupGuard();
    platform::BrowserView* target = nullptr;
    EXPECT_EQ(events->NewWindow(QStringLiteral("http://example.com/pop"), target),
              platform::BrowserEvents::NewWindowAnswer::Cancel);
    EXPECT_EQ(page->GetPopupGuard(), guard - 1);
    EXPECT_TRUE(main->messages.isEmpty());
    host->blockPopup = false;

    // Wheel turns page only generated post and list pages.
    page->SetPagingMode(PAGING_WEB);
    for (int i = 0; i < 5; ++i)
        events->Wheel(-120);
    EXPECT_TRUE(main->messages.isEmpty());
}

TEST_F(BrowserEngineTest, OneClickEarnsThePageOneBoxWhicheverWayItsWordComes)
{
    // The view sees the click go by, and the page says it handles it, by another way than its box:
    // the word may come before the box or after it. Either way the click earns one box, and what
    // the handler asks for after it is the page's own, stopped by the rules.
    using Input = platform::BrowserEvents::Input;
    platform::BrowserEvents* events = page->GetBrowser()->events();
    ASSERT_NE(events, nullptr);
    for (const bool wordFirst : {true, false}) {
        SCOPED_TRACE(wordFirst ? "the page's word first" : "the box first");
        page->Navigate(QStringLiteral("about:blank"));  // its boxes count afresh
        host->scriptMessages.clear();
        events->UserInput(Input::LeftButtonUp);
        if (wordFirst)
            events->UserInput(Input::PageBegins);
        events->ScriptMessage(QStringLiteral("the click's"), QString(), 0);
        if (!wordFirst)
            events->UserInput(Input::PageBegins);
        for (int i = 0; i <= CPageBoxGuard::kChainLimit; ++i)
            events->ScriptMessage(QStringLiteral("the page's %1").arg(i), QString(), 0);
        events->UserInput(Input::PageEnds);
        EXPECT_EQ(host->scriptMessages.size(), 1 + CPageBoxGuard::kChainLimit)
            << host->scriptMessages.join(u'|').toStdString();
        EXPECT_TRUE(page->Boxes().IsStopped());
    }
    page->Navigate(QStringLiteral("about:blank"));
}

TEST_F(BrowserEngineTest, ScriptMessagesAndAltD)
{
    const QString url = WriteProgramPage(QStringLiteral("~vexo_engine_msg.html"),
                                         "<html><head><title>Caption</title></head><body>x</body></html>");
    ASSERT_TRUE(Load(url, PAGING_POST));
    host->scriptAnswer = 1;
    EXPECT_EQ(Eval("alert('hello'); confirm('sure?')"), QVariant(true));
    host->scriptAnswer = 2;
    EXPECT_EQ(Eval("confirm('really?')"), QVariant(false));
    EXPECT_EQ(host->scriptMessages, (QStringList{"hello", "sure?", "really?"}));
    EXPECT_EQ(host->scriptCaptions.last(), QStringLiteral("Caption"));
    // A script error shows nothing and the script's later statements still run.
    EXPECT_EQ(Eval("setTimeout(function () { nosuch(); }, 0); 'ran'"), QVariant("ran"));

    QWidget* input = page->GetBrowser()->focusProxy();
    ASSERT_NE(input, nullptr);
    KeyClick(input, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
    EXPECT_EQ(MessageNumbers(), QList<platform::UINT>{WM_VEXO_FOCUSADDRESS});
}

}  // namespace
