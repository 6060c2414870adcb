// The tabbed web panel: the most-recent order and its Ctrl+Tab cycle, opening pages by key, the
// tab positions, the close rules, the layout of the post view, toolbar and pages, the shortcut
// toggle, and saving and reopening the open pages under "weblog". Pages are real browser pages;
// the ones that need a location load it from the test HTTP server.
#include "views/wnd_inform.h"

#include "browser_fakes.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "subscriptions/repository.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "views/browser_bar.h"
#include "views/dlg_browser.h"
#include "views/dlg_browser_rules.h"
#include "views/dlg_rss_main.h"
#include "views/spare_browser_page.h"
#include "views/wnd_inform_post_view.h"
#include "web_panel_fakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QWebEngineHistory>

using vexo::test::FakeBrowserHost;
using vexo::test::FakePanelHost;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordingMainWindow;
using vexo::test::WaitUntil;

namespace {

// ---------------------------------------------------------------- the most-recent order

struct RecentCase {
    const char* name;
    QStringList touches;  // keys made most recent in turn ("" is the post view)
    QString removed;      // then removed ("-" for none)
    QString next;         // the key answered
    QStringList order;    // least recent first, afterwards
};

TEST(InformRecentKeysTest, RemovingAKeyAnswersTheMostRecentRemaining)
{
    const RecentCase cases[] = {
        {"closing the newest shows the one before", {"a", "b", "c"}, "c", "b", {"", "a", "b"}},
        {"closing an older page keeps the newest", {"a", "b", "c"}, "a", "c", {"", "b", "c"}},
        {"closing the only page shows the post view", {"a"}, "a", "", {""}},
        {"the post view is never removed, only sent back", {"a", ""}, "", "a", {"", "a"}},
        {"the post view in between", {"a", "", "b"}, "b", "", {"a", ""}},
        {"an unknown key changes nothing", {"a"}, "zz", "a", {"", "a"}},
    };
    for (const RecentCase& c : cases) {
        CInformRecentKeys keys;
        for (const QString& key : c.touches)
            keys.Touch(key);
        EXPECT_EQ(keys.Remove(c.removed), c.next) << c.name;
        EXPECT_EQ(keys.Keys(), c.order) << c.name;
    }
}

TEST(InformRecentKeysTest, CtrlTabStepsFromTheMostRecentAndWraps)
{
    CInformRecentKeys keys;
    for (const char* key : {"a", "b", "c"})
        keys.Touch(QString::fromLatin1(key));
    // Order from the most recent: c, b, a, "".
    EXPECT_EQ(keys.Step(false), "b");
    EXPECT_EQ(keys.Keys(), (QStringList{"", "a", "b", "c"})) << "stepping keeps the order";
    EXPECT_EQ(keys.Step(false), "a");
    EXPECT_EQ(keys.Step(false), "");
    EXPECT_EQ(keys.Step(false), "c") << "wraps past the least recent";
    EXPECT_EQ(keys.Step(true), "") << "backwards wraps the other way";
    EXPECT_EQ(keys.EndCycle(), "");
    EXPECT_EQ(keys.Keys(), (QStringList{"a", "b", "c", ""}));
    EXPECT_EQ(keys.CyclePosition(), 0);

    // A background page joins at the least recent end.
    keys.AddLeastRecent("d");
    EXPECT_EQ(keys.Keys().first(), "d");

    CInformRecentKeys single;
    EXPECT_EQ(single.Step(false), "") << "one key: nothing moves";
    EXPECT_EQ(single.CyclePosition(), 0);
}

// ---------------------------------------------------------------- the panel

class WebPanelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new HttpTestServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        browserHost = std::make_unique<FakeBrowserHost>(&main);
        panelHost.dataFolder = platform::DefaultUserDataFolder();
        frame = std::make_unique<QWidget>();
        frame->resize(800, 600);
        panel = new CWND_Inform(&panelHost);
        ASSERT_TRUE(panel->Create(frame.get()));
        panel->setGeometry(0, 0, 800, 600);
        frame->show();
        RegDeleteSubKey(kWeblogKey, true, true);
    }
    void TearDown() override
    {
        frame.reset();
        browserHost.reset();
    }

    CDlg_Browser* Open(const QString& key, bool activate = true, uint32_t flags = 0,
                       const QString& title = "t")
    {
        return panel->OpenPage(activate, false, key, title, flags);
    }
    QStringList TabKeys() const
    {
        QStringList keys;
        for (int i = 0; i < panel->TabCtrl()->TabCount(); ++i)
            keys.append(panel->TabCtrl()->Item(i).key);
        return keys;
    }
    QString FrontKey() const
    {
        CVexoTabCtrl* tabs = panel->TabCtrl();
        return tabs->GetCurSel() < 0 ? QString("posts") : tabs->Item(tabs->GetCurSel()).key;
    }
    // Loads a page of the test server into the page and waits for its location.
    static bool Load(CDlg_Browser* page, const QByteArray& path, const QByteArray& title)
    {
        server->setReply(path, HttpReply::Ok("<html><head><title>" + title + "</title></head><body>" + title +
                                                 "</body></html>",
                                             "text/html"));
        const QString url = server->url(path);
        page->Navigate(url);
        return WaitUntil([&] { return page->GetLocation() == url; }, 20000);
    }
    void Send(platform::UINT message, platform::WPARAM w = 0, platform::LPARAM l = 0)
    {
        platform::SendMessage(panel->handle(), message, w, l);
    }

    static inline HttpTestServer* server = nullptr;
    RecordingMainWindow main;
    std::unique_ptr<FakeBrowserHost> browserHost;
    FakePanelHost panelHost;
    std::unique_ptr<QWidget> frame;
    CWND_Inform* panel = nullptr;
};

TEST_F(WebPanelTest, StartsWithThePostViewAndLaysOutPagesUnderTheToolbar)
{
    EXPECT_TRUE(panel->IsPostViewInFront());
    EXPECT_EQ(panel->ButtonState(), 1);
    QWidget* postView = panelHost.postView->PaneWidget();
    EXPECT_TRUE(postView->isVisible());
    EXPECT_EQ(postView->geometry(), QRect(0, 29, 800, 571));
    EXPECT_FALSE(panel->Toolbar()->isVisible());
    EXPECT_EQ(panel->TabCtrl()->geometry(), QRect(83, 0, 717, 28));
    EXPECT_EQ(panelHost.focusToolbar, panel->Toolbar());
    EXPECT_EQ(panel->RecentKeys().Keys(), QStringList{""});

    CDlg_Browser* page = Open("a");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(panel->ButtonState(), 2);
    EXPECT_FALSE(postView->isVisible());
    EXPECT_TRUE(panel->Toolbar()->isVisible());
    EXPECT_EQ(panel->Toolbar()->geometry(), QRect(0, 29, 800, 27));
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->geometry(), QRect(0, 56, 800, 544));

    // A page that takes the toolbar's place too.
    CDlg_Browser* full = Open("b", true, PAGEFLAG_NOTOOLBAR);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->geometry(), QRect(0, 29, 800, 571));
    EXPECT_FALSE(panel->Toolbar()->isVisible());
    EXPECT_FALSE(page->isVisible());

    // The post list button brings the post view back; the page stays remembered.
    panel->ShowPostView();
    EXPECT_TRUE(postView->isVisible());
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(panel->GetActivePage(false, false, false), nullptr);
    EXPECT_EQ(panel->GetActivePage(false, true, false), full);
    EXPECT_EQ(panel->GetActivePage(false, true, true), full);
    EXPECT_EQ(FrontKey(), "b") << "brought back with its tab";
}

TEST_F(WebPanelTest, PostListButtonBringsThePostViewBackOnRelease)
{
    Open("a");
    auto mouse = [&](QEvent::Type type, QPoint at) {
        QMouseEvent event(type, at, panel->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(panel, &event);
    };
    // Pressed on the button but released outside it: nothing.
    mouse(QEvent::MouseButtonPress, QPoint(40, 15));
    mouse(QEvent::MouseButtonRelease, QPoint(40, 200));
    EXPECT_EQ(FrontKey(), "a");
    // A press outside the button and a release on it: nothing either.
    mouse(QEvent::MouseButtonPress, QPoint(40, 2));
    mouse(QEvent::MouseButtonRelease, QPoint(40, 15));
    EXPECT_EQ(FrontKey(), "a");
    mouse(QEvent::MouseButtonPress, QPoint(40, 15));
    mouse(QEvent::MouseButtonRelease, QPoint(41, 16));
    EXPECT_EQ(FrontKey(), "posts");
    EXPECT_EQ(panel->ButtonState(), 1);
}

TEST_F(WebPanelTest, OpeningByKeyFindsTheOpenPageAndPlacesNewTabs)
{
    CDlg_Browser* a = Open("a");
    EXPECT_EQ(Open("a", true), a) << "no second page for a key";
    EXPECT_EQ(panel->PageCount(), 1);

    Open("b");                            // after the current tab (a)
    Open("c", false, PAGEFLAG_FIRSTTAB);  // first, in the background
    Open("d", false, PAGEFLAG_LASTTAB);   // last
    Open("e", false);                     // after the current tab (b)
    EXPECT_EQ(TabKeys(), (QStringList{"c", "a", "b", "e", "d"}));
    EXPECT_EQ(FrontKey(), "b");
    EXPECT_EQ(panel->RecentKeys().Keys(), (QStringList{"e", "d", "c", "", "a", "b"}));

    // Asking again for a background page's key brings it to the front.
    Open("d", true);
    EXPECT_EQ(FrontKey(), "d");
    EXPECT_EQ(panel->RecentKeys().MostRecent(), "d");

    // A page without a key gets a fresh one of 32 hexadecimal digits and the "new page" title.
    CDlg_Browser* fresh = panel->OpenPage(true, false, QString(), QString(), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(fresh->GetKey()).hasMatch());
    QString title;
    panel->TabCtrl()->GetTabTitle(panel->TabCtrl()->FindTab(fresh->GetKey()), title);
    EXPECT_EQ(title, QStringLiteral("새 창"));
}

TEST_F(WebPanelTest, ClosingFollowsTheMostRecentOrder)
{
    Open("a");
    Open("b");
    Open("c");
    panel->ActivatePage("a", true, false);  // order: "", b, c, a

    Send(WM_VEXO_CLOSETAB);
    EXPECT_EQ(FrontKey(), "c") << "the most recently used remaining page";
    EXPECT_EQ(TabKeys(), (QStringList{"b", "c"}));

    // A page's script closing a background page leaves the front alone.
    CDlg_Browser* b = panel->FindPage("b");
    ASSERT_NE(b, nullptr);
    Send(WM_VEXO_CLOSEPAGE, static_cast<platform::WPARAM>(b->handle().toParam()));
    EXPECT_EQ(FrontKey(), "c");
    EXPECT_EQ(TabKeys(), QStringList{"c"});
    Send(WM_VEXO_CLOSEPAGE, 0);  // no page: nothing
    EXPECT_EQ(panel->PageCount(), 1);

    Send(WM_VEXO_CLOSETAB);
    EXPECT_EQ(FrontKey(), "posts") << "closing the last page brings the post view back";
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(panel->GetActivePage(false, true, true), nullptr);
    EXPECT_TRUE(panelHost.postView->PaneWidget()->isVisible());
    Send(WM_VEXO_CLOSETAB);  // no current tab: nothing
    EXPECT_EQ(panel->RecentKeys().Keys(), QStringList{""});
}

TEST_F(WebPanelTest, StripMenuClosesAllOrAllButTheCurrentTab)
{
    for (const char* key : {"a", "b", "c", "d"})
        Open(key);
    panel->ActivatePage("b", true, false);

    VexoTabNotify crop;
    crop.hdr.code = VTN_CLICK;
    crop.index = VTI_CLOSEOTHERS;
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&crop));
    EXPECT_EQ(TabKeys(), QStringList{"b"});
    EXPECT_EQ(panel->PageCount(), 1);
    EXPECT_EQ(FrontKey(), "b");
    EXPECT_EQ(panel->RecentKeys().Keys(), (QStringList{"", "b"}));

    // A tab closed from the strip (its close button) behaves as Ctrl+F4 on it.
    Open("e");
    VexoTabNotify close;
    close.hdr.code = VTN_CLOSE;
    close.index = panel->TabCtrl()->FindTab("e");
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&close));
    EXPECT_EQ(TabKeys(), QStringList{"b"});
    EXPECT_EQ(FrontKey(), "b");

    Open("f");
    VexoTabNotify all;
    all.hdr.code = VTN_CLICK;
    all.index = VTI_CLOSEALL;
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&all));
    EXPECT_EQ(panel->TabCtrl()->TabCount(), 0);
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(FrontKey(), "posts");
    EXPECT_EQ(panel->RecentKeys().Keys(), QStringList{""});

    // The new-page item opens an empty page in front.
    VexoTabNotify add;
    add.hdr.code = VTN_CLICK;
    add.index = VTI_NEWPAGE;
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&add));
    EXPECT_EQ(panel->PageCount(), 1);
    EXPECT_NE(FrontKey(), "posts");
}

TEST_F(WebPanelTest, CtrlTabBringsTheSecondMostRecentAndReleaseMakesItMostRecent)
{
    Open("a");
    Open("b");
    Open("c");  // from the most recent: c, b, a, post view

    Send(WM_VEXO_CYCLETAB, 0, 0);
    EXPECT_EQ(FrontKey(), "b");
    Send(WM_VEXO_CYCLETAB, 1, 0);
    EXPECT_EQ(panel->RecentKeys().MostRecent(), "b");

    // Twice before the release goes one step further: from b, c, a, "" to a.
    Send(WM_VEXO_CYCLETAB, 0, 0);
    Send(WM_VEXO_CYCLETAB, 0, 0);
    EXPECT_EQ(FrontKey(), "a");
    Send(WM_VEXO_CYCLETAB, 1, 0);
    EXPECT_EQ(panel->RecentKeys().Keys(), (QStringList{"", "c", "b", "a"}));

    // Shift goes the other way round, reaching the post view from the most recent.
    Send(WM_VEXO_CYCLETAB, 0, 1);
    EXPECT_EQ(FrontKey(), "posts");
    Send(WM_VEXO_CYCLETAB, 1, 0);
    EXPECT_EQ(panel->RecentKeys().MostRecent(), "");
}

TEST_F(WebPanelTest, AddShortcutTogglesTheActivePageWithATitle)
{
    CDlg_Browser* page = Open("a", true, 0, "A page");
    ASSERT_TRUE(Load(page, "/shortcut.html", "A page"));
    const QString url = page->GetLocation();
    ASSERT_TRUE(WaitUntil([&] { return panel->TabCtrl()->Item(0).title == "A page"; }, 20000));
    VexoTabNotify toggle;
    toggle.hdr.code = VTN_CLICK;
    toggle.index = VTI_ADDSHORTCUT;
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&toggle));
    ASSERT_EQ(panel->GetFavoriteShortcuts().size(), 1u);
    EXPECT_EQ(panel->GetFavoriteShortcuts().front(), (FavoriteShortcut{"A page", url}));
    EXPECT_TRUE(panel->IsFavoriteShortcut(QString())) << "the empty URL means the active page";
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&toggle));
    EXPECT_TRUE(panel->GetFavoriteShortcuts().empty()) << "a favourite is removed again";

    // A tab with an empty title adds nothing.
    panel->SetTabTitle("a", QString());
    Send(platform::WM_NOTIFY, IDC_INFORM_TABS, reinterpret_cast<platform::LPARAM>(&toggle));
    EXPECT_TRUE(panel->GetFavoriteShortcuts().empty());
}

TEST_F(WebPanelTest, OpenPagesAreSavedUnderWeblogAndReopened)
{
    CDlg_Browser* a = Open("a");
    CDlg_Browser* b = Open("b", true, PAGEFLAG_NOTSAVED);
    CDlg_Browser* c = Open("c");
    Open("never-navigated");
    ASSERT_TRUE(Load(a, "/one.html", "One"));
    ASSERT_TRUE(Load(b, "/two.html", "Two"));
    ASSERT_TRUE(Load(c, "/three.html", "Three"));
    RegWriteString(kWeblogKey, "web_7", "stale", true, true);

    panelHost.pageSave = true;
    panelHost.initPageUse = false;
    panelHost.initPageUrl = server->url("/one.html");
    panel->SaveOpenPagesAndClose();
    EXPECT_EQ(RegReadString(kWeblogKey, "web_0", true, true), server->url("/one.html"));
    EXPECT_EQ(RegReadString(kWeblogKey, "web_1", true, true), server->url("/three.html"));
    EXPECT_EQ(RegReadString(kWeblogKey, "web_2", true, true), "");
    EXPECT_EQ(RegReadString(kWeblogKey, "web_7", true, true), "") << "the key is written anew";
    EXPECT_EQ(panel->PageCount(), 0);
    EXPECT_EQ(panel->TabCtrl()->TabCount(), 0);

    // Reopened in background tabs, in number order; the key is deleted afterwards.
    EXPECT_EQ(panel->ReopenSavedPages(), 2);
    EXPECT_EQ(panel->PageCount(), 2);
    EXPECT_TRUE(panel->IsPostViewInFront());
    EXPECT_EQ(RegKeyExists(kWeblogKey, true, true), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QStringList locations;
            for (int i = 0; i < panel->TabCtrl()->TabCount(); ++i)
                if (CDlg_Browser* page = panel->FindPage(panel->TabCtrl()->Item(i).key))
                    locations.append(page->GetLocation());
            return locations == QStringList{server->url("/one.html"), server->url("/three.html")};
        },
        20000))
        << "in their saved order";

    // With the start page skipped, only the other page is saved.
    panelHost.initPageUse = true;
    panel->SaveOpenPagesAndClose();
    EXPECT_EQ(RegReadString(kWeblogKey, "web_0", true, true), server->url("/three.html"));
    EXPECT_EQ(RegReadString(kWeblogKey, "web_1", true, true), "");

    // With "PageSave" off the key is still deleted.
    CDlg_Browser* d = Open("d");
    ASSERT_TRUE(Load(d, "/four.html", "Four"));
    panelHost.pageSave = false;
    panel->SaveOpenPagesAndClose();
    EXPECT_EQ(RegKeyExists(kWeblogKey, true, true), 0);

    // A gap in the numbers ends the reopening.
    RegWriteString(kWeblogKey, "web_0", server->url("/one.html"), true, true);
    RegWriteString(kWeblogKey, "web_2", server->url("/three.html"), true, true);
    EXPECT_EQ(panel->ReopenSavedPages(), 1);
    EXPECT_EQ(RegKeyExists(kWeblogKey, true, true), 0);
}

TEST_F(WebPanelTest, SilentPagesShowNoScriptMessages)
{
    CDlg_Browser* page = Open("s");
    ASSERT_TRUE(Load(page, "/silent.html", "Silent"));
    auto alert = [&] {
        bool done = false;
        // The alert runs inside the script, so its message has been handled once the script ends.
        page->GetBrowser()->RunScript("alert('hello'); 1", [&](const QVariant&) { done = true; });
        return WaitUntil([&] { return done; }, 10000);
    };
    panel->SetPagesSilent(true);
    ASSERT_TRUE(alert());
    EXPECT_TRUE(browserHost->scriptMessages.isEmpty());
    panel->SetPagesSilent(false);
    ASSERT_TRUE(alert());
    EXPECT_EQ(browserHost->scriptMessages, QStringList{"hello"});
}

TEST_F(WebPanelTest, NoPageIsMadeOrBroughtBackWhileClosing)
{
    CDlg_Browser* page = Open("a");
    panel->ShowPostView();
    panelHost.closing = true;
    EXPECT_EQ(panel->GetActivePage(false, true, true), nullptr);
    EXPECT_TRUE(panel->IsPostViewInFront());
    panelHost.closing = false;
    EXPECT_EQ(panel->GetActivePage(false, true, false), page);

    // Without a main window no page can be made, and none is pretended.
    browserHost->hasMainWindow = false;
    EXPECT_FALSE(panel->OpenUrlInNewPage(server->url("/x.html"), true));
    EXPECT_EQ(panel->PageCount(), 1);
}

TEST_F(WebPanelTest, ThreePagesFromTheServerShowTheirTitlesAndTheButtonDraws)
{
    const QByteArray titles[] = {"First page", "Second page", "Third page"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = "/page" + QByteArray::number(i) + ".html";
        server->setReply(path, HttpReply::Ok("<html><head><title>" + titles[i] + "</title></head><body><p>" +
                                                 titles[i] + "</p></body></html>",
                                             "text/html"));
        ASSERT_TRUE(panel->OpenUrlInNewPage(server->url(path), true));
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            QStringList shown;
            for (int i = 0; i < panel->TabCtrl()->TabCount(); ++i)
                shown.append(panel->TabCtrl()->Item(i).title);
            return shown == QStringList{"First page", "Second page", "Third page"};
        },
        20000));

    // The drawn panel: the post list button in its "page in front" look, with its text.
    const QImage pixels = panel->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        pixels.save(qEnvironmentVariable("VEXO_TEST_SHOTS") + "/web_panel.png");
    const QImage button = pixels.copy(panel->ButtonRect());
    QSet<QRgb> colours;
    for (int y = 0; y < button.height(); ++y)
        for (int x = 0; x < button.width(); ++x)
            colours.insert(button.pixel(x, y));
    EXPECT_GT(colours.size(), 3) << "the button shows its picture, icon and text";
}

// The main window's host with the real post view pane in the panel's slot.
class RealPostViewHost : public FakePanelHost {
public:
    std::unique_ptr<CPostViewSlot> CreatePostView(QWidget* panel) override
    {
        auto slot = CRSSMainPostView::Create(panel, nullptr, nullptr);
        pane = slot ? slot->Pane() : nullptr;
        return slot;
    }
    CDlg_RSSMain* pane = nullptr;
};

TEST_F(WebPanelTest, HoldsThePostViewPaneInItsSlot)
{
    RealPostViewHost host;
    QWidget window;
    auto* inform = new CWND_Inform(&host);
    ASSERT_TRUE(inform->Create(&window));
    inform->setGeometry(0, 0, 640, 480);
    window.resize(640, 480);
    window.show();
    ASSERT_NE(host.pane, nullptr);
    EXPECT_EQ(host.pane->parentWidget(), inform);
    EXPECT_TRUE(host.pane->isVisible());
    EXPECT_EQ(host.pane->geometry(), QRect(0, 29, 640, 451));
    EXPECT_EQ(host.focusPostList, reinterpret_cast<QWidget*>(host.pane->GetListView()));
    ASSERT_NE(host.pane->GetBrowser(), nullptr);
    EXPECT_EQ(inform->GetActivePage(true, false, false), host.pane->GetBrowser());
    EXPECT_EQ(inform->GetActivePage(false, false, false), nullptr);

    // A page in front hides the pane; the post list button's message brings it back.
    inform->OpenPage(true, false, "k", "k", 0);
    EXPECT_FALSE(host.pane->isVisible());
    platform::SendMessage(inform->handle(), WM_VEXO_SHOWPOSTS, 0, 0);
    EXPECT_TRUE(host.pane->isVisible());
    EXPECT_EQ(inform->ButtonState(), 1);

    const QImage pixels = inform->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("VEXO_TEST_SHOTS"))
        pixels.save(qEnvironmentVariable("VEXO_TEST_SHOTS") + "/web_panel_posts.png");
    // The strip's bottom line runs across the whole width in the line colour.
    EXPECT_EQ(pixels.pixel(300, 28), pixels.pixel(5, 28));
    EXPECT_NE(pixels.pixel(300, 28), pixels.pixel(300, 20));
    // Released before its window, as the main window releases it at exit.
    delete inform;
}

// The subscription pane as the toolbar's add-feed button reaches it.
class RecordingPane : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message == WM_VEXO_REGISTERCHANNEL && wParam)
            registered.append(QString::fromUtf16(reinterpret_cast<const char16_t*>(wParam)));
        return platform::Window::windowProc(message, wParam, lParam);
    }
    QStringList registered;
};

TEST_F(WebPanelTest, ToolbarFollowsBackAndForwardOfThePageInFront)
{
    CDlg_BrowserBar* bar = panel->Toolbar();
    CDlg_Browser* page = Open("nav");
    ASSERT_TRUE(Load(page, "/first.html", "First"));
    EXPECT_FALSE(bar->Button(IDC_BAR_BACK)->isEnabled());
    ASSERT_TRUE(Load(page, "/second.html", "Second"));
    ASSERT_TRUE(WaitUntil([&] { return bar->Button(IDC_BAR_BACK)->isEnabled(); }, 20000));
    EXPECT_FALSE(bar->Button(IDC_BAR_FORWARD)->isEnabled());
    EXPECT_EQ(bar->GetUrlText(), server->url("/second.html"));

    bar->Button(IDC_BAR_BACK)->click();
    ASSERT_TRUE(WaitUntil([&] { return page->GetLocation() == server->url("/first.html"); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return bar->Button(IDC_BAR_FORWARD)->isEnabled(); }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return !bar->Button(IDC_BAR_BACK)->isEnabled(); }, 20000));
    EXPECT_EQ(bar->GetUrlText(), server->url("/first.html"));

    // Another page in front takes its own state over; coming back restores this one's.
    Open("other");
    EXPECT_FALSE(bar->Button(IDC_BAR_FORWARD)->isEnabled());
    EXPECT_EQ(bar->GetUrlText(), "");
    panel->ActivatePage("nav", true, false);
    EXPECT_TRUE(bar->Button(IDC_BAR_FORWARD)->isEnabled());
    EXPECT_EQ(bar->GetUrlText(), server->url("/first.html"));
}

// The page the panel makes ahead at a quiet moment serves the next page opened: that page shows
// what it is sent to with no way back to the blank page it was made with, the next spare follows,
// and closing the panel lets the spare go with the pages.
TEST_F(WebPanelTest, APageMadeAheadServesTheNextPageAndLeavesNoWayBack)
{
    CSpareBrowserPage* spare = panel->SparePage();
    ASSERT_NE(spare, nullptr);
    spare->SetTiming({.firstDelayMs = 0, .quietMs = 0, .retryMs = 10, .stepMs = 10, .warmUpMs = 10000});
    // The panel's pages that belong to no tab (the class has no meta-object of its own).
    const auto made = [&] {
        QList<CDlg_Browser*> pages;
        for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (auto* page = dynamic_cast<CDlg_Browser*>(child); page != nullptr && page->m_owner == nullptr)
                pages.append(page);
        return pages;
    };
    ASSERT_TRUE(WaitUntil([&] { return spare->IsReady(); }, 20000));
    ASSERT_EQ(made().size(), 1);
    CDlg_Browser* ahead = made().front();
    EXPECT_FALSE(ahead->isVisible()) << "hidden once made";

    CDlg_Browser* page = Open("a");
    EXPECT_EQ(page, ahead);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->GetLocation(), "") << "the blank page is not the page's location";
    EXPECT_EQ(panel->Toolbar()->GetUrlText(), "");
    ASSERT_TRUE(Load(page, "/ahead_first.html", "First"));
    EXPECT_FALSE(page->GetBrowser()->history()->canGoBack());
    EXPECT_FALSE(panel->Toolbar()->Button(IDC_BAR_BACK)->isEnabled());
    ASSERT_TRUE(Load(page, "/ahead_second.html", "Second"));
    EXPECT_EQ(page->GetBrowser()->history()->count(), 2);
    EXPECT_TRUE(WaitUntil([&] { return panel->Toolbar()->Button(IDC_BAR_BACK)->isEnabled(); }, 20000));

    // The next spare follows at the next quiet moment, and goes when the panel closes.
    ASSERT_TRUE(WaitUntil([&] { return spare->IsReady(); }, 20000));
    const QPointer<CDlg_Browser> next = made().value(0);
    ASSERT_FALSE(next.isNull());
    panel->SaveOpenPagesAndClose();
    EXPECT_TRUE(next.isNull());
    EXPECT_FALSE(spare->IsReady());
}

TEST_F(WebPanelTest, AddFeedRegistersTheFeedThePageAnnouncesWhateverItsLength)
{
    // Longer than any fixed buffer the address could once have been copied into.
    const QByteArray feedPath = "/feed.xml?q=" + QByteArray(1500, 'f');
    server->setReply("/blog.html", HttpReply::Ok("<html><head><title>Blog</title>"
                                                 "<link rel='alternate' type='application/rss+xml' href='" +
                                                     feedPath + "'></head><body>blog</body></html>",
                                                 "text/html"));
    RecordingPane pane;
    panelHost.paneWindow = pane.handle();
    ASSERT_TRUE(panel->OpenUrlInNewPage(server->url("/blog.html"), true));
    CDlg_Browser* page = panel->GetActivePage(false, true, false);
    ASSERT_NE(page, nullptr);
    panelHost.currentBrowser = page;
    CDlg_BrowserBar* bar = panel->Toolbar();
    ASSERT_TRUE(WaitUntil([&] { return bar->Button(IDC_BAR_ADDFEED)->isEnabled(); }, 20000));
    bar->Button(IDC_BAR_ADDFEED)->click();
    ASSERT_EQ(pane.registered.size(), 1);
    EXPECT_EQ(pane.registered[0], server->url(QString::fromLatin1(feedPath)));
}

}  // namespace
