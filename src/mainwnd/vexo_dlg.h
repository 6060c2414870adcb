#pragma once
// CVEXODlg: the program's main window. It hosts the subscription pane (left), the right pane (web
// panel with the post view) and the search pane (top centre), draws its whole frame from skin parts
// (caption, edges, bottom, pane outline, status line, logos), owns three caption buttons, a
// 5-pixel sizing ring, its own maximize, the tray icon and menu, the busy animation window, the
// deferred start-up and the one-second tick, and the run-time context menu with its skin and
// post-style switching.
//
// The window starts hidden: until the start-up decides to show it, every show is refused.
//
// User-interface thread only.

#include "controls/animate_wnd.h"
#include "controls/skin_bitmap.h"
#include "controls/skin_button.h"
#include "core/ref_ptr.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/main_commands.h"
#include "mainwnd/vexo_dlg_account.h"
#include "mainwnd/vexo_dlg_layout.h"
#include "mainwnd/vexo_dlg_links.h"
#include "mainwnd/vexo_dlg_menu.h"
#include "mainwnd/vexo_dlg_tick.h"
#include "platform/window.h"

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <array>
#include <memory>

class CDlg_Browser;
class CScrapBoxMenuWnd;
class CSplitterCtrl;
class CTrayAreaWatch;
class CTrayIcon;
class TrayIconShell;

// Messages of the main window's start-up.
constexpr platform::UINT WM_VEXO_STARTUP = 0x8068;
// Asks for the options dialog's notification page (0x047D, below the application range).
constexpr platform::UINT WM_VEXO_NOTIFIEROPTIONS = 0x047D;
// WM_SYSCOMMAND and the commands the main window answers itself.
constexpr platform::UINT WM_SYSCOMMAND = 0x0112;
constexpr platform::WPARAM SC_MAXIMIZE = 0xF030;
constexpr platform::WPARAM SC_RESTORE = 0xF120;
// The tray icon's callback message and icon id.
constexpr platform::UINT kTrayCallbackMessage = platform::WM_USER + 1;
constexpr platform::UINT kTrayIconId = 182;

// Main-window timers.
constexpr platform::UINT kMainTickTimer = 1;
constexpr platform::UINT kMainTickPeriodMs = 1000;
constexpr platform::UINT kPageRestoreTimer = 21;
constexpr platform::UINT kPageRestorePeriodMs = 500;

// Control id of the main splitter and the caption height's skin part.
constexpr int IDC_MAIN_SPLITTER = 1049;
constexpr unsigned IDD_VEXO_DIALOG = 725;

class CVEXODlg : public platform::Window {
public:
    explicit CVEXODlg(VexoDlgLinks links);
    ~CVEXODlg() override;

    // Builds the window and its children (hidden). True when the window was made.
    bool Create();

    // ---- accessors other parts use (user-interface thread) ----
    const VexoDlgLinks& Links() const { return m_links; }
    int GetSubscriptionPane(CRefPtr<IMainSubscriptionPane>& out) const;
    int GetSearchPane(CRefPtr<IMainSearchPane>& out) const;
    int GetTrayIcon(CRefPtr<CTrayIcon>& out) const;
    CTrayAreaWatch* TrayAreaWatch() const { return m_trayWatch.get(); }
    // Whether closing the window ends the program: the setting "CloseButtonExit", or a desktop
    // without a notification area, where a hidden window could not be brought back.
    bool CloseEndsProgram() const;
    CRefPtr<IMainRightPane> GetRightPane() const { return m_pRightPane; }
    // The post view pane's window, null while the layout is not done.
    QWidget* GetPostView() const;
    CSplitterCtrl* GetMainSplitter() const { return m_pSplitter; }
    // The scrap-box menu's owner window (null without a subscription pane).
    CScrapBoxMenuWnd* GetScrapMenu() const { return m_pScrapMenu; }
    // The keyboard order across the panes; the panes register their windows with it.
    CFocusManager& FocusManager() { return *m_focus; }
    void ShowBusy(bool show, const QString& text);
    void SetStatusText(const QString& text);
    const QString& StatusText() const { return m_strStatus; }
    void ShowChannel(int channelId);

    // ---- frame and layout ----
    void SetCaptionStyle(bool own);
    bool IsOwnFrame() const { return m_bOwnFrame; }
    void ToggleMaximize(bool forceMaximize);
    bool IsOwnMaximized() const { return m_bOwnMaximized; }
    bool IsLayoutDone() const { return m_bLayoutDone; }
    void LoadSkin();
    const mainwnd::MainLayout& Layout() const { return m_layout; }
    const mainwnd::ResizeRing& Ring() const { return m_ring; }
    QRect RememberedNormalRect() const { return m_rcNormal; }
    QRect LogoLinkRect() const { return m_rcLogoLink; }
    CSkinButton* CaptionButton(int id);
    CAnimateWnd* BusyWindow() { return &m_busy; }

    // ---- start-up and tick ----
    bool IsShowAllowed() const { return m_bShowAllowed; }
    bool IsTickStarted() const { return m_bTickStarted; }
    bool PagesReopened() const { return m_bSavedPagesReopened; }
    const mainwnd::CMainTickSchedule& TickSchedule() const { return m_tick; }
    void LoadFavouriteShortcuts();
    // One tick of timer 1 (what WM_TIMER 1 runs).
    void OnTick();

    // ---- menus and commands ----
    void ShowMainMenu(int x, int y);
    // Builds the context menu's model from the skins and styles on disk.
    mainwnd::MenuItemModel BuildMainMenuModel() const;
    // What a tracked context menu's choice does.
    void DispatchMenuChoice(int command, const mainwnd::MenuItemModel& menu);
    void ShowHelp();
    void OpenOptions(int page);
    bool IsOptionsOpen() const { return m_bOptionsOpen; }
    void ChangeSkin(const QString& name);
    void ChangePostStyle(const QString& name);
    void CloseFrame();

    // The folders the menus list: the program's resources.
    QString SkinsFolder() const { return m_skinsFolder; }
    QString StyleFolder() const { return m_styleFolder; }

    // The message handlers of posts, pages, views and search results.
    CMainCommands& Commands() { return *m_commands; }
    // The account log-in, synchronisation and chat status handling.
    CMainAccount& Account() { return *m_account; }
    CDlg_Browser* GetCurrentBrowser() const;

    // The handlers of CMainCommands first, then the window's own table.
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;
    const platform::MessageMap* messageMap() const override;

protected:
    // Deletes the subscription pane (with the scrap-box menu that reads its records). The pane
    // saves the list when it goes and reads what a derived window lends it, so that window calls
    // this first in its destructor, while all of that is still there.
    void ReleaseSubscriptionPane();
    bool OnInitDialog();
    void LayoutFirst();
    void LayoutChildren();
    void UpdateResizeRegion();
    void PlaceCaptionButtons();
    void PaintFrame(QPainter& painter, int width, int height);

    // Refuses every show until the start-up allows it.
    void setVisible(bool visible) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    platform::LRESULT OnStartup(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnOpmlLoaded(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnSysCommand(platform::WPARAM command, platform::LPARAM);
    platform::LRESULT OnTrayMenu(platform::WPARAM, platform::LPARAM);
    // The notification area came back: the icon is added again as it was.
    platform::LRESULT OnTaskbarCreated(platform::WPARAM, platform::LPARAM);
    // A second copy looking for the running main window: answered with the probe's own id.
    platform::LRESULT OnInstanceProbe(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnNotifyOptions(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnCloseTabKey(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnCycleTabKey(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnTrayOpen();
    void OnCaptionClose();
    void OnCaptionMaximize() { ToggleMaximize(false); }
    void OnCaptionMinimize();
    void OnOptions() { OpenOptions(0); }
    void OnExit() { CloseFrame(); }
    void OnAbout();
    void OnSyncNow();
    void OnShowDownloads();
    void OnViewHorizontal();
    void OnViewVertical();
    void OnPaneCommand(platform::UINT id);
    void OnMenuEntry(platform::UINT) {}

private:
    void ReopenSavedPages();
    void SetMaximizeGlyphs(bool restore);
    void SetCaptionGlyphs();
    void ShowRestoredNormal();
    QRect CurrentWorkArea() const;
    platform::WindowHandle SubscriptionPaneHandle() const;
    platform::WindowHandle RightPaneHandle() const;

    VexoDlgLinks m_links;
    std::unique_ptr<CFocusManager> m_focus;
    // The window's focus manager is the program's (CFocusManager::GetInstance) while it lives.
    CProgramObject<CFocusManager> m_focusHeld{*m_focus};
    CSplitterCtrl* m_pSplitter = nullptr;     // child widget, owned by the window
    QPointer<CScrapBoxMenuWnd> m_pScrapMenu;  // hidden child window, owned by the window
    CRefPtr<IMainRightPane> m_pRightPane;
    CRefPtr<CTrayIcon> m_pTrayIcon;
    std::unique_ptr<CTrayAreaWatch> m_trayWatch;
    CRefPtr<IMainSubscriptionPane> m_pSubscriptionPane;
    CRefPtr<IMainSearchPane> m_pSearchPane;

    bool m_bLayoutDone = false;
    bool m_bSavedPagesReopened = false;
    bool m_bOwnFrame = false;
    bool m_bLogoLink = false;
    bool m_bOwnMaximized = false;
    bool m_bTickStarted = false;
    bool m_bShowAllowed = false;
    bool m_bTickBusy = false;
    bool m_bOptionsOpen = false;
    mainwnd::CMainTickSchedule m_tick;

    mainwnd::MainLayout m_layout;
    mainwnd::ResizeRing m_ring;
    QColor m_framePen;
    QColor m_captionText;
    QFont m_statusFont;
    QString m_strStatus;
    QRect m_rcNormal;
    QSize m_captionPartSize;
    QRect m_rcLogoLink;
    int m_nLinkHover = -1;

    CSkinButton m_btnClose;
    CSkinButton m_btnMaximize;
    CSkinButton m_btnMinimize;
    std::array<CBitmap, 12> m_captionGlyphs;
    CAnimateWnd m_busy;
    CBitmap m_cornerLogo;

    QString m_skinsFolder;
    QString m_styleFolder;

    class CommandWindow;
    std::unique_ptr<CommandWindow> m_commandWindow;
    std::unique_ptr<CMainCommands> m_commands;
    std::unique_ptr<IMainAccountWindow> m_accountWindow;
    std::unique_ptr<CMainAccount> m_account;
};
