// The main window offscreen: its frame, panes and caption buttons in place, the show rule, the
// deferred start-up, the tick and page restore timers, the caption commands, style switching and
// how the frame looks.
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/main_shutdown.h"

#include "controls/skin_manager.h"
#include "controls/splitter_ctrl.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/message_queue.h"
#include "subscriptions/repository.h"
#include "subscriptions/scrap_box_menu.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/current_list.h"

#include "mainwnd/main_window_fakes.h"
#include "subscriptions/repository_part_fakes.h"
#include "views/browser_fakes.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

using namespace platform;
using namespace mainwnd;

namespace {

class FakeSubscriptionPane : public IMainSubscriptionPane {
public:
    explicit FakeSubscriptionPane(QWidget* parent) : window(new Window(parent)) {}
    QWidget* PaneWindow() override { return window; }
    CDlg_Repository* Repository() override { return nullptr; }
    void CheckRefreshTimers() override { ++refreshChecks; }
    void InstallDefaultChannelsIfEmpty(bool firstRun) override { installs.push_back(firstRun); }
    void RefreshAllOnStart() override { ++startRefreshes; }
    void SelectItemById(int id) override { selected.push_back(id); }
    void SelectItemByGuid(const QString& guid) override { actions << "guid " + guid; }
    bool ShowItemPosts(int id) override
    {
        shownItems.push_back(id);
        return true;
    }
    int RunChannelDialog(int, const QString&, int) override { return 0; }
    void ShowItemNotice(int, int) override {}
    void ImportOpmlFile() override { actions << QStringLiteral("file"); }
    void ImportOpmlUrl() override { actions << QStringLiteral("url"); }
    void ImportFromFeedReaderService() override { actions << QStringLiteral("reader"); }
    void ImportFromBlogService() override { actions << QStringLiteral("blog"); }
    void ShowOpmlExportDialog() override { actions << QStringLiteral("export"); }
    void RestoreFromBackup() override { actions << QStringLiteral("restore"); }

    Window* window;
    int refreshChecks = 0;
    int startRefreshes = 0;
    std::vector<bool> installs;
    std::vector<int> selected;
    std::vector<int> shownItems;
    QStringList actions;
};

class RecordingWindow : public Window {
public:
    using Window::Window;
    std::vector<UINT> messages;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(message);
        return Window::windowProc(message, wParam, lParam);
    }
};

class FakeRightPane : public IMainRightPane {
public:
    explicit FakeRightPane(QWidget* parent)
        : window(new RecordingWindow(parent)), postView(new QWidget(window))
    {
    }
    QWidget* PaneWindow() override { return window; }
    QWidget* PostView() override { return postView; }
    CSplitterCtrl* PostViewSplitter() override { return nullptr; }
    CDlg_Browser* CurrentBrowser() override { return nullptr; }
    void ForwardLayout() override { ++forwards; }
    void AddFavoriteShortcut(const QString& name, const QString& url) override
    {
        favourites << name + "=" + url;
    }
    CDlg_Browser* OpenPage(const QString&, const QString&, uint32_t, bool) override { return nullptr; }
    void OpenUrlInNewPage(const QString& url, bool activate) override
    {
        opened << (activate ? QStringLiteral("+") : QStringLiteral("-")) + url;
    }
    void SetPagesSilent(bool) override {}
    void RebuildPostPage() override { ++rebuilds; }

    RecordingWindow* window;
    QWidget* postView;
    int forwards = 0;
    int rebuilds = 0;
    QStringList favourites;
    QStringList opened;
};

class MainWindowTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        NewSettings();
    }

    void TearDown() override
    {
        main_.reset();
        parts_.reset();
        settings_.reset();
        PrivateHomeTest::TearDown();
    }

    // Settings read afresh from the registry, and the window's parts over them.
    void NewSettings()
    {
        main_.reset();
        parts_.reset();
        settings_ = std::make_unique<CLocalProperties>();
        parts_ = std::make_unique<mainwnd_fakes::MainWindowParts>(*settings_);
    }

    VexoDlgLinks Links()
    {
        VexoDlgLinks links = parts_->Links();
        parts_->services.createSubscriptionPane = [this](CVEXODlg& main) {
            auto pane = std::make_unique<FakeSubscriptionPane>(&main);
            subscriptions_ = pane.get();
            return std::unique_ptr<IMainSubscriptionPane>(std::move(pane));
        };
        parts_->services.createRightPane = [this](CVEXODlg& main) {
            auto pane = std::make_unique<FakeRightPane>(&main);
            right_ = pane.get();
            return std::unique_ptr<IMainRightPane>(std::move(pane));
        };
        parts_->services.isClosing = [this] { return closing_; };
        parts_->services.startPostStore = [this](WindowHandle result, WindowHandle counter) {
            storeResult_ = result;
            storeCounter_ = counter;
        };
        parts_->services.startChatLink = [this] { ++chatStarts_; };
        parts_->services.takeCommandLine = [this] { return std::exchange(commandLine_, QString()); };
        parts_->services.openFileOrUrl = [this](const QString& text) { openedTexts_ << text; };
        parts_->services.attentionCheckUpload = [this] { ++attentionChecks_; };
        parts_->services.searchManagerTick = [this] { ++searchSteps_; };
        parts_->services.closeFrame = [this] { ++closeFrames_; };
        parts_->services.trayAreaAvailable = [this] { return trayAreaThere_; };
        return links;
    }

    void Build()
    {
        main_ = std::make_unique<CVEXODlg>(Links());
        ASSERT_TRUE(main_->Create());
    }

    // Lets the posted start-up message run.
    void RunStartup()
    {
        ASSERT_TRUE(vexo::test::WaitUntil([this] { return !subscriptions_->installs.empty(); }, 5000));
    }

    void Tick(int count)
    {
        for (int i = 0; i < count; ++i)
            main_->windowProc(WM_TIMER, kMainTickTimer, 0);
    }

    // The program's subscription pane over fakes of the parts it reaches.
    std::unique_ptr<IMainSubscriptionPane> RealSubscriptionPane(CVEXODlg& main)
    {
        return std::make_unique<CRepositoryPaneSlot>(main, records_.Links(), paneViews_, readMarks_);
    }

    subs_test::RepositoryParts records_;
    subs_test::FakeViews paneViews_;
    subs_test::FakeReadMarks readMarks_;
    std::unique_ptr<CLocalProperties> settings_;
    std::unique_ptr<mainwnd_fakes::MainWindowParts> parts_;
    std::unique_ptr<CVEXODlg> main_;
    FakeSubscriptionPane* subscriptions_ = nullptr;
    FakeRightPane* right_ = nullptr;
    bool closing_ = false;
    WindowHandle storeResult_;
    WindowHandle storeCounter_;
    int chatStarts_ = 0;
    QString commandLine_;
    QStringList openedTexts_;
    int attentionChecks_ = 0;
    int searchSteps_ = 0;
    int closeFrames_ = 0;
    bool trayAreaThere_ = true;  // the desktop has a notification area
};

}  // namespace

TEST_F(MainWindowTest, SetUpPlacesFramePanesAndCaptionButtons)
{
    RegWriteString(QString(), QStringLiteral("cx"), QStringLiteral("640"), true, true);
    RegWriteString(QString(), QStringLiteral("cy"), QStringLiteral("480"), true, true);
    Build();
    EXPECT_EQ(main_->windowTitle(), QStringLiteral("RSS Reader VEXO"));
    EXPECT_EQ(main_->size(), QSize(800, 600));
    EXPECT_TRUE(main_->IsLayoutDone());
    EXPECT_TRUE(main_->IsOwnFrame());
    EXPECT_TRUE(main_->windowFlags() & Qt::FramelessWindowHint);

    const int caption = GetSkinManager()->GetPart(2)->height();
    ASSERT_GT(caption, 0);
    EXPECT_EQ(main_->CaptionButton(ID_CAPTION_CLOSE)->geometry(), QRect(781, 4, 15, 15));
    EXPECT_EQ(main_->CaptionButton(ID_CAPTION_MAXIMIZE)->geometry(), QRect(763, 4, 15, 15));
    EXPECT_EQ(main_->CaptionButton(ID_CAPTION_MINIMIZE)->geometry(), QRect(745, 4, 15, 15));
    EXPECT_EQ(main_->CaptionButton(ID_CAPTION_CLOSE)->text(), QStringLiteral("닫기"));
    EXPECT_FALSE(main_->CaptionButton(ID_CAPTION_CLOSE)->GetShowText());

    CSplitterCtrl* splitter = main_->GetMainSplitter();
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->controlId(), IDC_MAIN_SPLITTER);
    EXPECT_EQ(splitter->geometry(), RectLTRB(9, caption, 791, 573));
    EXPECT_EQ(subscriptions_->window->parentWidget(), splitter);
    EXPECT_EQ(right_->window->parentWidget(), splitter);
    EXPECT_EQ(storeResult_, main_->handle());
    EXPECT_EQ(storeCounter_, subscriptions_->window->handle());
    EXPECT_EQ(main_->GetPostView(), right_->postView);

    CRefPtr<IMainSearchPane> search;
    EXPECT_EQ(main_->GetSearchPane(search), 1);
    EXPECT_FALSE(search);  // the search pane is not part of this program yet
    CRefPtr<CTrayIcon> tray;
    main_->GetTrayIcon(tray);
    ASSERT_TRUE(tray);
    EXPECT_TRUE(tray->IsAdded());
}

TEST_F(MainWindowTest, ShowRuleKeepsTheWindowHiddenUntilStartUp)
{
    settings_->SetMinStart(1);
    Build();
    main_->show();
    EXPECT_FALSE(main_->isVisible());
    RunStartup();
    // "MinStart": the start-up leaves it in the tray; only the tray's open command shows it.
    main_->show();
    EXPECT_FALSE(main_->isVisible());
    main_->windowProc(WM_COMMAND, MakeWParam(ID_TRAY_OPEN_WINDOW, 0), 0);
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(subscriptions_->installs, std::vector<bool>{true});  // a first run
}

TEST_F(MainWindowTest, StartUpShowsTheWindowAndListLoadStartsTheTickOnce)
{
    commandLine_ = QStringLiteral("feed://example.test/rss");
    Build();
    RunStartup();
    EXPECT_TRUE(main_->isVisible());
    EXPECT_FALSE(main_->IsTickStarted());

    for (int i = 0; i < 2; ++i)
        SendMessage(main_->handle(), WM_VEXO_OPMLLOADED, 0, 0);
    EXPECT_TRUE(main_->IsTickStarted());
    EXPECT_EQ(chatStarts_, 1);
    EXPECT_EQ(openedTexts_, QStringList{QStringLiteral("feed://example.test/rss")});
    EXPECT_EQ(subscriptions_->startRefreshes, 1);

    // The tick: the attention check on the 61st tick, nothing at all once the program closes.
    Tick(60);
    EXPECT_EQ(attentionChecks_, 0);
    EXPECT_EQ(subscriptions_->refreshChecks, 1);
    EXPECT_EQ(searchSteps_, 1);
    Tick(1);
    EXPECT_EQ(attentionChecks_, 1);
    closing_ = true;
    Tick(200);
    EXPECT_EQ(attentionChecks_, 1);
    EXPECT_EQ(subscriptions_->refreshChecks, 1);
}

TEST_F(MainWindowTest, NoChatLinkWhenThePeerNetworkIsOff)
{
    settings_->SetNotUseP2P(1);
    Build();
    SendMessage(main_->handle(), WM_VEXO_OPMLLOADED, 0, 0);
    EXPECT_TRUE(main_->IsTickStarted());
    EXPECT_EQ(chatStarts_, 0);
}

TEST_F(MainWindowTest, PageRestoreReopensSavedPagesUpToTheFirstGap)
{
    RegWriteString(QStringLiteral("weblog"), QStringLiteral("web_0"), QStringLiteral("http://zero.test/"),
                   true, true);
    RegWriteString(QStringLiteral("weblog"), QStringLiteral("web_2"), QStringLiteral("http://two.test/"),
                   true, true);
    // The user's own start page (not the vendor's): it survives the start-up's account refresh,
    // which reloads the user's settings.
    settings_->SetUseVendorPage(0);
    settings_->SetInitPageURL(QStringLiteral("http://start.test/"));
    settings_->SetInitPageUSE(1);
    Build();
    RunStartup();
    ASSERT_TRUE(vexo::test::WaitUntil([this] { return main_->PagesReopened(); }, 5000));
    EXPECT_EQ(right_->opened, (QStringList{"-http://zero.test/", "+http://start.test/"}));
    EXPECT_EQ(RegKeyExists(QStringLiteral("weblog"), true, true), 0);
    // Once only.
    main_->windowProc(WM_TIMER, kPageRestoreTimer, 0);
    EXPECT_EQ(right_->opened.size(), 2);
}

TEST_F(MainWindowTest, CaptionCommands)
{
    Build();
    RunStartup();
    ASSERT_TRUE(main_->isVisible());

    // Close with "CloseButtonExit" off: the program stays in the tray.
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_CLOSE, 0), 0);
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(closeFrames_, 0);
    main_->windowProc(WM_COMMAND, MakeWParam(ID_TRAY_OPEN_WINDOW, 0), 0);
    EXPECT_TRUE(main_->isVisible());

    // Maximize to the work area with a pixel left free; again restores the remembered rectangle.
    const QRect before = main_->geometry();
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_MAXIMIZE, 0), 0);
    EXPECT_TRUE(main_->IsOwnMaximized());
    const QRect work = main_->screen()->availableGeometry();
    // (The offscreen screen may be narrower than the smallest main window.)
    const QRect target = OwnMaximizeRect(work);
    EXPECT_EQ(main_->geometry().topLeft(), target.topLeft());
    EXPECT_EQ(main_->geometry().size(), target.size().expandedTo(QSize(kMinMainWidth, kMinMainHeight)));
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_MAXIMIZE, 0), 0);
    EXPECT_FALSE(main_->IsOwnMaximized());
    EXPECT_EQ(main_->geometry(), before);

    // With "CloseButtonExit" on, close runs the orderly exit.
    settings_->SetCloseButtonExit(1);
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_CLOSE, 0), 0);
    EXPECT_EQ(closeFrames_, 1);

    // On a desktop without a notification area a hidden window could not come back: close ends
    // the program whatever the setting says.
    settings_->SetCloseButtonExit(0);
    trayAreaThere_ = false;
    EXPECT_TRUE(main_->CloseEndsProgram());
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_CLOSE, 0), 0);
    EXPECT_EQ(closeFrames_, 2);
}

// A window that was maximized when the program ended opens maximized at the next start, and
// restoring it gives back the rectangle it had before it was maximized.
TEST_F(MainWindowTest, AMaximizedWindowComesBackMaximized)
{
    const QRect normal(40, 30, 900, 650);
    SaveWindowRect(normal);
    SaveWindowMaximized(true);
    Build();
    RunStartup();
    ASSERT_TRUE(main_->isVisible());
    EXPECT_TRUE(main_->IsOwnMaximized());
    const QRect target = OwnMaximizeRect(main_->screen()->availableGeometry());
    EXPECT_EQ(main_->geometry().topLeft(), target.topLeft());
    // The rectangle read at start (the saved one, kept on the screen) is the one to restore.
    const QRect remembered = main_->RememberedNormalRect();
    EXPECT_NE(remembered, main_->geometry());
    main_->windowProc(WM_COMMAND, MakeWParam(ID_CAPTION_MAXIMIZE, 0), 0);
    EXPECT_FALSE(main_->IsOwnMaximized());
    EXPECT_EQ(main_->geometry(), remembered);

    // Saved as it ended: not maximized any more.
    SaveWindowMaximized(false);
    EXPECT_FALSE(ReadWindowMaximized());
}

TEST_F(MainWindowTest, PostStyleSwitchAndPaneCommands)
{
    Build();
    const QString folder = main_->StyleFolder();
    settings_->SetStyle(folder + QStringLiteral("second.xslt"));
    main_->ChangePostStyle(QStringLiteral("second"));  // already active: nothing
    EXPECT_EQ(right_->rebuilds, 0);
    main_->ChangePostStyle(QStringLiteral("first"));
    EXPECT_EQ(settings_->GetStyle(), folder + QStringLiteral("first.xslt"));
    EXPECT_EQ(right_->rebuilds, 1);

    // Menu entries the subscription pane serves.
    main_->DispatchMenuChoice(ID_MENU_IMPORT_FILE, MenuItemModel());
    main_->DispatchMenuChoice(ID_MENU_RESTORE, MenuItemModel());
    EXPECT_EQ(subscriptions_->actions, (QStringList{"file", "restore"}));

    // Ctrl+F4 and Ctrl+Tab reach the web panel.
    SendMessage(main_->handle(), WM_VEXO_CLOSETAB, 0, 0);
    EXPECT_EQ(right_->window->messages, std::vector<UINT>{WM_VEXO_CLOSETAB});
}

TEST_F(MainWindowTest, FrameLooksSkinned)
{
    Build();
    RunStartup();
    main_->SetStatusText(QStringLiteral("상태 표시줄 글자"));
    const QImage shot = main_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(800, 600));
    CSkinManager* skin = GetSkinManager();
    const QImage left = skin->GetPart(1)->image().convertToFormat(QImage::Format_RGB32);
    const QImage bottomLeft = skin->GetPart(8)->image().convertToFormat(QImage::Format_RGB32);
    // The caption's left piece and the bottom-left corner are drawn at their places.
    EXPECT_EQ(shot.pixel(3, 3), left.pixel(3, 3));
    EXPECT_EQ(shot.pixel(3, 600 - 26 + 20), bottomLeft.pixel(3, 20));
    // The pane outline in skin colour 52 (left edge of the panes rect, below the caption).
    const COLORREF pen = skin->GetColor(52);
    const QRect panes = main_->Layout().panes;
    EXPECT_EQ(QColor(shot.pixel(panes.x(), panes.y() + 100)),
              QColor(GetRValue(pen), GetGValue(pen), GetBValue(pen)));
    // The status text changes pixels in the status line (it is drawn, not just stored).
    const QRect status = main_->Layout().status;
    main_->SetStatusText(QString());
    const QImage blank = main_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = status.top(); y <= status.bottom(); ++y)
        for (int x = status.left(); x < status.left() + 120; ++x)
            differing += shot.pixel(x, y) != blank.pixel(x, y);
    EXPECT_GT(differing, 20);
    if (!qEnvironmentVariableIsEmpty("VEXO_MAINWIN_SHOT"))
        shot.save(qEnvironmentVariable("VEXO_MAINWIN_SHOT"));
}

TEST_F(MainWindowTest, WindowMessagesReachTheCommandHandlers)
{
    Build();
    ASSERT_NE(main_->GetMainSplitter(), nullptr);
    EXPECT_FALSE(main_->GetMainSplitter()->IsCollapsed());
    // F11 with the main splitter named: the subscription pane folds away, and comes back.
    SendMessage(main_->handle(), WM_VEXO_TOGGLEPANES, 1, 2);
    EXPECT_TRUE(main_->GetMainSplitter()->IsCollapsed());
    SendMessage(main_->handle(), WM_VEXO_TOGGLEPANES, 1, 2);
    EXPECT_FALSE(main_->GetMainSplitter()->IsCollapsed());
    // A group link of a page selects the group in the subscription pane.
    const std::u16string guid = u"{GROUP-GUID}";
    SendMessage(main_->handle(), WM_VEXO_GOTOGROUP, reinterpret_cast<WPARAM>(guid.c_str()), 0);
    EXPECT_EQ(subscriptions_->actions, QStringList{QStringLiteral("guid {GROUP-GUID}")});
}

TEST_F(MainWindowTest, ProgramsRightPaneIsTheWebPanel)
{
    VexoDlgLinks links = Links();
    parts_->services.createRightPane = MakeInformRightPane;
    main_ = std::make_unique<CVEXODlg>(links);
    ASSERT_TRUE(main_->Create());
    CRefPtr<IMainRightPane> right = main_->GetRightPane();
    ASSERT_TRUE(right);
    QWidget* panel = right->PaneWindow();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), main_->GetMainSplitter());
    EXPECT_GT(panel->width(), 300);
    RunStartup();
    // A page asked for by key gets its tab, and the same key finds the same tab again.
    vexo::test::RecordingMainWindow browserMain;
    vexo::test::FakeBrowserHost browserHost(&browserMain);
    CDlg_Browser* page = right->OpenPage(QStringLiteral("report"), QStringLiteral("보고"), 0, true);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(right->OpenPage(QStringLiteral("report"), QString(), 0, true), page);
    EXPECT_NE(right->OpenPage(QStringLiteral("other"), QString(), 0, false), page);
    if (!qEnvironmentVariableIsEmpty("VEXO_MAINWIN_SHOT"))
        main_->grab().save(qEnvironmentVariable("VEXO_MAINWIN_SHOT") + QStringLiteral(".panel.png"));
}

TEST_F(MainWindowTest, RealPanesFillTheSlots)
{
    VexoDlgLinks links = Links();
    parts_->services.createRightPane = MakeInformRightPane;
    parts_->services.createSubscriptionPane = [this](CVEXODlg& main) { return RealSubscriptionPane(main); };
    main_ = std::make_unique<CVEXODlg>(links);
    ASSERT_TRUE(main_->Create());
    CRefPtr<IMainSubscriptionPane> pane;
    main_->GetSubscriptionPane(pane);
    ASSERT_TRUE(pane);
    ASSERT_NE(pane->Repository(), nullptr);
    CSplitterCtrl* splitter = main_->GetMainSplitter();
    EXPECT_EQ(pane->PaneWindow()->parentWidget(), splitter);
    EXPECT_EQ(main_->GetRightPane()->PaneWindow()->parentWidget(), splitter);
    ASSERT_TRUE(vexo::test::WaitUntil([this] { return main_->isVisible(); }, 5000));
    // Side by side once shown: the subscription pane left of the web panel, both the splitter's height.
    const QRect left = pane->PaneWindow()->geometry();
    const QRect right = main_->GetRightPane()->PaneWindow()->geometry();
    EXPECT_GE(left.width(), 212);
    EXPECT_GE(right.width(), 348);
    EXPECT_LT(left.right(), right.left());
    EXPECT_EQ(left.height(), splitter->height());
    EXPECT_EQ(main_->FocusManager().m_pRepository, pane->PaneWindow());
    EXPECT_EQ(CFocusManager::GetInstance(), &main_->FocusManager());
    // The scrap-box menu's commands come to the main window.
    ASSERT_NE(main_->GetScrapMenu(), nullptr);
    EXPECT_EQ(main_->GetScrapMenu()->parentWidget(), main_.get());
    // The pane's settings reports come to the pane's own window.
    EXPECT_EQ(settings_->GetRepositoryWindow(), WindowBase::FromWidget(pane->PaneWindow())->handle());
    if (!qEnvironmentVariableIsEmpty("VEXO_MAINWIN_SHOT"))
        main_->grab().save(qEnvironmentVariable("VEXO_MAINWIN_SHOT") + QStringLiteral(".panes.png"));
}

TEST_F(MainWindowTest, SkinSwitchStoresTheChoiceAndReloadsTheFrame)
{
    Build();
    SetSkinChangeTargets([this] { return main_ ? main_->handle() : WindowHandle(); }, nullptr);
    const QString skins = main_->SkinsFolder();
    ASSERT_TRUE(QFile::exists(skins + QStringLiteral("Forest.vkz")));

    // A package: the path is the file; its left logo becomes the clickable logo area.
    main_->ChangeSkin(QStringLiteral("Forest.vkz"));
    EXPECT_EQ(settings_->GetSkinPath(), skins + QStringLiteral("Forest.vkz"));
    ASSERT_TRUE(GetSkinManager()->HasLeftLogo());
    const QSize logo = GetSkinManager()->GetPart(167)->size();
    EXPECT_EQ(main_->LogoLinkRect(), QRect(8, 5, logo.width() - 16, logo.height() - 10));

    // A folder: the path ends with '/'; without a left logo there is no logo area.
    main_->ChangeSkin(QStringLiteral("Default"));
    EXPECT_EQ(settings_->GetSkinPath(), skins + QStringLiteral("Default/"));
    EXPECT_FALSE(GetSkinManager()->HasLeftLogo());
    EXPECT_TRUE(main_->LogoLinkRect().isEmpty());

    // A skin that cannot be loaded changes nothing, not even the stored choice.
    main_->ChangeSkin(QStringLiteral("Missing"));
    EXPECT_EQ(settings_->GetSkinPath(), skins + QStringLiteral("Default/"));
    SetSkinChangeTargets(nullptr, nullptr);
}

TEST_F(MainWindowTest, BusyWindowShowsItsAnimationWithText)
{
    Build();
    CAnimateWnd* busy = main_->BusyWindow();
    EXPECT_EQ(busy->FrameCount(), 1);
    EXPECT_EQ(busy->OverlayCount(), 11);
    main_->ShowBusy(true, QStringLiteral("포스트를 정리하는 중입니다"));
    EXPECT_TRUE(busy->IsRunning());
    EXPECT_EQ(busy->Text(), QStringLiteral("포스트를 정리하는 중입니다"));
    main_->ShowBusy(false, QString());
    EXPECT_FALSE(busy->IsRunning());
}

TEST_F(MainWindowTest, PostViewSitsInTheWebPanel)
{
    VexoDlgLinks links = Links();
    parts_->services.createRightPane = MakeInformRightPane;
    parts_->services.createSubscriptionPane = [this](CVEXODlg& main) { return RealSubscriptionPane(main); };
    main_ = std::make_unique<CVEXODlg>(links);
    ASSERT_TRUE(main_->Create());
    QWidget* postView = main_->GetPostView();
    ASSERT_NE(postView, nullptr);
    EXPECT_TRUE(main_->GetRightPane()->PaneWindow()->isAncestorOf(postView));
    CSplitterCtrl* inner = main_->GetRightPane()->PostViewSplitter();
    ASSERT_NE(inner, nullptr);
    // The view entries of the context menu follow the post view's splitter.
    const MenuItemModel menu = main_->BuildMainMenuModel();
    EXPECT_EQ(menu.Find(ID_MENU_VIEW_VERTICAL)->checked, inner->GetStyle() == 1);
    EXPECT_EQ(menu.Find(ID_MENU_VIEW_HORIZONTAL)->checked, inner->GetStyle() != 1);

    ASSERT_TRUE(vexo::test::WaitUntil([this] { return main_->isVisible(); }, 5000));
    // F11: both splitters fold, then both come back.
    SendMessage(main_->handle(), WM_VEXO_TOGGLEPANES, 1, 3);
    EXPECT_TRUE(inner->IsCollapsed());
    EXPECT_TRUE(main_->GetMainSplitter()->IsCollapsed());
    SendMessage(main_->handle(), WM_VEXO_TOGGLEPANES, 1, 3);
    EXPECT_FALSE(inner->IsCollapsed());
    EXPECT_FALSE(main_->GetMainSplitter()->IsCollapsed());
    if (!qEnvironmentVariableIsEmpty("VEXO_MAINWIN_SHOT"))
        main_->grab().save(qEnvironmentVariable("VEXO_MAINWIN_SHOT") + QStringLiteral(".full.png"));
}

TEST_F(MainWindowTest, PeerNetworkStepsEveryTickWhileTheChatLinkIsLoggedIn)
{
    int steps = 0;
    int upkeeps = 0;
    int chatTicks = 0;
    VexoDlgLinks links = Links();
    parts_->services.peerNetworkTick = [&steps] { ++steps; };
    // The listener stays open when the chat link goes down: only its upkeep runs then.
    parts_->services.peerListening = [] { return true; };
    parts_->services.peerNetworkUpkeep = [&upkeeps] { ++upkeeps; };
    parts_->services.chatLinkExists = [] { return true; };
    parts_->services.chatLinkTick = [&chatTicks] { ++chatTicks; };
    main_ = std::make_unique<CVEXODlg>(links);
    ASSERT_TRUE(main_->Create());
    settings_->SetChatConnected(1);
    Tick(3);
    settings_->SetChatConnected(0);
    Tick(2);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(upkeeps, 2);
    EXPECT_EQ(chatTicks, 5);
}

TEST_F(MainWindowTest, CornerLogoGivesWayToTheMakersOwnSkinLogo)
{
    // (vendor code, skin) -> whether the corner logo is drawn.
    struct Case {
        const char* vendor;
        const char* skin;
        bool corner;
    };
    const Case cases[] = {
        {"vexo", "Forest.vkz", false},
        {"partner", "Forest.vkz", true},
        {"vexo", "Default", true},
    };
    for (const Case& c : cases) {
        RegWriteString(kMainKey, QStringLiteral("VendorCode"), QString::fromLatin1(c.vendor), false, true);
        NewSettings();
        Build();
        main_->ChangeSkin(QString::fromLatin1(c.skin));
        RunStartup();
        const QImage shot = main_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The logo's place, and the bottom piece left of it that only the skin draws.
        const QImage corner = shot.copy(shot.width() - 102, shot.height() - 20, 94, 14);
        const QImage plain = shot.copy(shot.width() - 202, shot.height() - 20, 94, 14);
        EXPECT_EQ(corner != plain, c.corner) << c.vendor << " " << c.skin;
        main_.reset();
    }
    main_ = std::make_unique<CVEXODlg>(Links());
    main_->ChangeSkin(QStringLiteral("Default"));
}

TEST_F(MainWindowTest, OptionsCommandOpensTheDialogWithTheProgramsOwnPages)
{
    for (const int initial : {0, 1, 9}) {
        SCOPED_TRACE(initial);
        main_ = std::make_unique<CVEXODlg>(Links());
        ASSERT_TRUE(main_->Create());
        std::vector<int> pages;
        int shown = -1;
        bool openWhileUp = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<COptionDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
                return;
            }
            for (int index = 0; index < 10; ++index)
                if (dialog->Page(index) != nullptr)
                    pages.push_back(index);
            shown = dialog->CurrentPage() != nullptr ? dialog->CurrentPage()->PageIndex() : -1;
            openWhileUp = main_->IsOptionsOpen();
            dialog->reject();
        });
        main_->OpenOptions(initial);
        EXPECT_TRUE(openWhileUp);
        EXPECT_FALSE(main_->IsOptionsOpen());
        EXPECT_EQ(shown, initial);
        for (int index : {0, 1, 3, 7, 9})
            EXPECT_NE(std::find(pages.begin(), pages.end(), index), pages.end()) << index;
        main_.reset();
    }
}

// A notification area that records what it is given.
class RecordingTrayShell : public TrayIconShell {
public:
    explicit RecordingTrayShell(std::vector<TrayIconData>* added) : added_(added) {}
    bool Add(const TrayIconData& data) override
    {
        added_->push_back(data);
        return true;
    }
    bool Modify(const TrayIconData&) override { return true; }
    bool Delete(const TrayIconData&) override { return true; }

private:
    std::vector<TrayIconData>* added_;
};

TEST_F(MainWindowTest, TrayIconComesBackWithTheNotificationAreaAndTheProbeIsAnswered)
{
    std::vector<TrayIconData> added;
    bool areaThere = true;
    VexoDlgLinks links = Links();
    parts_->services.trayShell = [&added] { return std::make_unique<RecordingTrayShell>(&added); };
    parts_->services.trayAreaAvailable = [&areaThere] { return areaThere; };
    main_ = std::make_unique<CVEXODlg>(links);
    ASSERT_TRUE(main_->Create());
    ASSERT_EQ(added.size(), 1u);

    // The panel goes away and comes back: the window hears of it and adds the icon again as it was.
    ASSERT_NE(main_->TrayAreaWatch(), nullptr);
    areaThere = false;
    main_->TrayAreaWatch()->Check();
    areaThere = true;
    main_->TrayAreaWatch()->Check();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return added.size() == 2u; }, 5000));
    CRefPtr<CTrayIcon> tray;
    main_->GetTrayIcon(tray);
    ASSERT_TRUE(tray);
    EXPECT_EQ(added[1].id, kTrayIconId);
    EXPECT_EQ(added[1].callbackMessage, kTrayCallbackMessage);
    EXPECT_EQ(added[1].tip, added[0].tip);
    EXPECT_FALSE(added[1].icon.isNull());
    EXPECT_EQ(added[1].icon, tray->Data().icon) << "the picture it showed last";
    // After the exit removed the icon, a returning area brings nothing back.
    tray->RemoveIcon();
    SendMessage(main_->handle(), WM_VEXO_TASKBARCREATED, 0, 0);
    EXPECT_EQ(added.size(), 2u);

    // A second copy's probe is answered with the probe's own id.
    EXPECT_EQ(SendMessage(main_->handle(), WM_VEXO_INSTANCEPROBE, 0, 0),
              static_cast<LRESULT>(WM_VEXO_INSTANCEPROBE));
}
