// The sync help dialog: the "vexourl://" rule (only for the dialog's own help page), and the
// dialog with the real browser: the help page from the test server, a "vexourl://" link that
// opens a new active web page while the help page stays, an ordinary link loading inside, and
// the OK and close buttons.
#include "mainwnd/sync_help_dlg.h"
#include "support/browser_engine_setup.h"

#include "controls/vexo_tab_ctrl.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "views/browser_fakes.h"
#include "views/dlg_browser.h"
#include "views/web_panel_fakes.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

using vexo::test::FakeBrowserHost;
using vexo::test::FakePanelHost;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordingMainWindow;
using vexo::test::WaitUntil;

namespace {

using vexo::test::kEngineSetUp;

TEST(SyncHelpRuleTest, VexourlOpensOverHttpOnlyFromTheHelpPage)
{
    const QUrl help("http://service.example/cvexo/html/synchelp.html");
    struct Case {
        const char* name;
        QString url;
        QUrl current;
        bool mainWindow;
        bool cancel;
        QString opened;
    };
    const Case cases[] = {
        {"help page link", "vexourl://www.example.com/join", help, true, true, "http://www.example.com/join"},
        {"every occurrence is replaced", "vexourl://a.example/vexourl/x", help, true, true,
         "http://a.example/http/x"},
        {"anywhere in the URL", "javascript:go('vexourl://b.example/')", help, true, true,
         "javascript:go('http://b.example/')"},
        {"a jump inside the help page is still the help page", "vexourl://c.example/",
         QUrl("http://service.example/cvexo/html/synchelp.html#top"), true, true, "http://c.example/"},
        {"another site reached from the help page", "vexourl://d.example/", QUrl("http://other.example/page"),
         true, true, ""},
        {"nothing shown yet", "vexourl://e.example/", QUrl(), true, true, ""},
        {"no main window", "vexourl://f.example/", help, false, true, ""},
        {"ordinary link loads inside", "http://g.example/", help, true, false, ""},
    };
    for (const Case& c : cases) {
        const SyncHelpNavigation d = DecideSyncHelpNavigation(c.url, c.current, help, c.mainWindow);
        EXPECT_EQ(d.cancel, c.cancel) << c.name;
        EXPECT_EQ(d.openInPanel, c.opened) << c.name;
    }
}

// Gives the dialog tests a local server with three pages and a shown panel where new web pages can
// open.
class SyncHelpDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and the test body is then skipped.
        ASSERT_TRUE(kEngineSetUp);
        browserHost = std::make_unique<FakeBrowserHost>(&main);
        frame = std::make_unique<QWidget>();
        panel = new CWND_Inform(&panelHost);
        ASSERT_TRUE(panel->Create(frame.get()));
        panel->setGeometry(0, 0, 600, 400);
        frame->show();
        server.setReply("/cvexo/html/synchelp.html",
                        HttpReply::Ok("<html><body><a id='out' href='vexourl://127.0.0.1:" +
                                          QByteArray::number(server.port()) +
                                          "/joined.html'>join</a>"
                                          "<a id='in' href='/inside.html'>inside</a></body></html>",
                                      "text/html"));
        server.setReply("/joined.html", HttpReply::Ok("<html><body>joined</body></html>", "text/html"));
        server.setReply("/inside.html", HttpReply::Ok("<html><body>inside</body></html>", "text/html"));
    }

    // The steps run inside DoModal's event loop and must end by closing the dialog, or DoModal
    // does not return. Record results in the steps and assert afterwards: an ASSERT inside them
    // would leave only the lambda, before the closing click.
    void Run(CSyncHelpDlg& dlg, const std::function<void()>& steps)
    {
        QTimer::singleShot(0, &dlg, steps);
        dlg.DoModal();
    }
    static bool Shows(CSyncHelpDlg& dlg, const QString& url)
    {
        // The document must be there, not only the navigation begun.
        return WaitUntil(
            [&] {
                // The state is fetched again on every poll and may be null, which counts as not
                // shown yet.
                const platform::BrowserFrameState* top = dlg.Browser()->FrameState(QString());
                return top && top->loaded && top->url == QUrl(url);
            },
            20000);
    }
    static void Follow(CSyncHelpDlg& dlg, const QString& id)
    {
        // Reading the href property gives the resolved absolute address, so "/inside.html" works
        // too. The call does not wait for the navigation; callers poll for its effect.
        dlg.Browser()->RunScript("location.href = document.getElementById('" + id + "').href; 1",
                                 [](const QVariant&) {});
    }

    // Members are destroyed in reverse order, so frame goes before panelHost, and browserHost
    // before the main window it points to. Keep this order.
    HttpTestServer server;
    RecordingMainWindow main;
    std::unique_ptr<FakeBrowserHost> browserHost;
    FakePanelHost panelHost;
    std::unique_ptr<QWidget> frame;
    CWND_Inform* panel = nullptr;
};

TEST_F(SyncHelpDlgTest, VexourlLinkOpensAWebPageAndOrdinaryLinksStayInside)
{
    const QString help = server.url("/cvexo/html/synchelp.html");
    CSyncHelpDlg dlg(help, panel);
    bool helpShown = false, opened = false, stayed = false, inside = false;
    Run(dlg, [&] {
        helpShown = Shows(dlg, help);
        // The "out" link has to come first: the rule needs the help page to be current, and
        // following "in" replaces the page that holds both links.
        Follow(dlg, "out");
        opened = WaitUntil([&] { return panel->PageCount() == 1; }, 20000);
        stayed = dlg.Browser()->LocationUrl() == help;
        Follow(dlg, "in");
        inside = Shows(dlg, server.url("/inside.html"));
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_TRUE(helpShown);
    // Fatal, because the checks on the new page below need one to exist.
    ASSERT_TRUE(opened);
    EXPECT_TRUE(stayed) << "the help page stays where it is";
    EXPECT_TRUE(inside);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("동기화 도움말"));
    EXPECT_EQ(dlg.size(), QSize(530, 600));
    EXPECT_EQ(dlg.Comment()->text(), QStringLiteral("동기화에 대한 설명입니다."));
    // The browser leaves 17 pixels on both sides of the 530 wide dialog (17 + 496 + 17) and ends
    // at 550, 12 above the OK button.
    EXPECT_EQ(dlg.Browser()->geometry(), QRect(17, 75, 496, 475));
    EXPECT_EQ(dlg.OkButton()->geometry(), QRect(229, 562, 73, 25));

    // The new page is in front and loads the address over http.
    EXPECT_FALSE(panel->IsPostViewInFront());
    CDlg_Browser* page = panel->GetActivePage(false, true, false);
    ASSERT_NE(page, nullptr);
    // The page loads on its own after the dialog has closed, so its address is polled.
    EXPECT_TRUE(WaitUntil([&] { return page->GetLocation() == server.url("/joined.html"); }, 20000));
}

TEST_F(SyncHelpDlgTest, CloseButtonCancels)
{
    CSyncHelpDlg dlg(server.url("/cvexo/html/synchelp.html"), panel);
    // The click comes as soon as the loop runs, without waiting for the help page to load. Result
    // 2 tells this apart from OK, which gives 1.
    Run(dlg, [&] { QTest::mouseClick(dlg.CloseButton(), Qt::LeftButton); });
    EXPECT_EQ(dlg.result(), 2);
    EXPECT_EQ(panel->PageCount(), 0);
}

}  // namespace
