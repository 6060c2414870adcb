#pragma once
// CWND_Inform: the right-hand pane of the main window. It shows either the post view pane or one
// of any number of web pages (CDlg_Browser), each with a tab in the tab strip (control 107); the
// fixed button "글 목록" left of the strip brings the post view back, and the browser toolbar
// (CDlg_BrowserBar) sits between the strip and the web page in front. Pages are known by key;
// Ctrl+Tab cycles them in most-recently-used order; at exit the open pages' addresses are saved
// under "weblog" ("web_0", "web_1", ...) and reopened at the next start.
//
// How the main window uses it:
//   auto* panel = new CWND_Inform(host);   // host: the main window's CWebPanelHost (kept)
//   panel->Create(mainWindow);             // a child of the main window, empty rectangle
//   panel->setGeometry(rightPaneRect);     // the main window's layout places it
// It routes Ctrl+Tab (WM_VEXO_CYCLETAB), Ctrl+F4 (WM_VEXO_CLOSETAB) and the subscription tree's
// WM_VEXO_SHOWPOSTS to panel->handle(); calls OpenUrlInNewPage / OpenPage / ShowPostView /
// FocusAddressBar for its commands, ReopenSavedPages once after start-up, and
// SaveOpenPagesAndClose in its shutdown before deleting the panel. A new page takes the page the
// panel made ahead at a quiet moment when one is ready (CSpareBrowserPage).
//
// User-interface thread only.

#include "platform/colour_ref.h"
#include "platform/window.h"
#include "views/dlg_browser_host.h"
#include "views/web_panel_host.h"
#include "views/wnd_inform_recent.h"

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <deque>
#include <map>
#include <memory>
#include <utility>

class CDlg_Browser;
class CDlg_BrowserBar;
class CSpareBrowserPage;
class CVexoTabCtrl;
class QKeyEvent;

// Messages the panel receives (besides WM_VEXO_CLOSEPAGE, WM_VEXO_CLOSETAB and WM_VEXO_CYCLETAB).
constexpr platform::UINT WM_VEXO_ACTIVATETAB = 0x8100;  // (tab index, focus address box)
constexpr platform::UINT WM_VEXO_SHOWPOSTS = 0x81F7;    // (0, 0): the user picked a channel

// Page flags given to OpenPage (0x08 and 0x10 are the page's own, dlg_browser_rules.h).
constexpr uint32_t PAGEFLAG_NOTOOLBAR = 0x01;  // the page also takes the toolbar's place
constexpr uint32_t PAGEFLAG_FIRSTTAB = 0x02;   // its tab goes first
constexpr uint32_t PAGEFLAG_LASTTAB = 0x04;    // its tab goes last

constexpr int IDC_INFORM_TABS = 107;
constexpr int ID_SHOW_POSTVIEW = 1009;  // WM_COMMAND: bring the post view to the front
// Tab strip menu items this panel adds to the strip's own.
constexpr int VTI_ADDSHORTCUT = -6;

// The registry key below the program key that holds the saved pages.
extern const QString kWeblogKey;  // "weblog"

using FavoriteShortcut = std::pair<QString, QString>;  // (name, URL)

// Whether a page's address can be opened again at a later start: a web address, or a local file
// that outlives the program. Pages the program generated live in its temp folder, which goes at
// exit, and addresses of the program's own schemes or of blank pages open nothing.
bool CanReopenPage(const QString& location);

class CWND_Inform : public platform::Window, public CBrowserOwner {
public:
    explicit CWND_Inform(CWebPanelHost* host);
    ~CWND_Inform() override;

    // Builds the panel as a child of `parent`: toolbar, post view pane, tab strip, tooltip.
    bool Create(QWidget* parent);

    CDlg_Browser* OpenPage(bool activate, bool focusAddress, const QString& key, const QString& title,
                           uint32_t flags);
    bool OpenUrlInNewPage(const QString& url, bool activate);
    CDlg_Browser* GetActivePage(bool wantPostView, bool allowWithoutTab, bool bringBack);
    CDlg_Browser* GetOrCreateActiveBrowser(bool bringBack) { return GetActivePage(false, true, bringBack); }
    int GetActiveBrowserState();
    void ActivatePage(const QString& key, bool selectTab, bool keepRecentOrder);
    void ShowPostView() { ActivatePage(QString(), true, false); }
    int FocusAddressBar();
    void SetPagesSilent(bool silent);

    std::deque<FavoriteShortcut>& GetFavoriteShortcuts() { return m_favoriteShortcuts; }
    void AddFavoriteShortcut(const QString& name, const QString& url);
    bool IsFavoriteShortcut(const QString& url);

    // At exit: saves the open pages under "weblog" (when "PageSave" is on) and closes them all.
    void SaveOpenPagesAndClose();
    // At the next start: opens the saved pages in background tabs in number order, up to the
    // first gap, then deletes the key. Answers how many were opened.
    int ReopenSavedPages();

    // State the main window and tests read.
    CVexoTabCtrl* TabCtrl() const { return m_tabs; }
    CDlg_BrowserBar* Toolbar() const { return m_toolbar; }
    CPostViewSlot* PostView() const { return m_postView.get(); }
    CDlg_Browser* FindPage(const QString& key) const;
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    const CInformRecentKeys& RecentKeys() const { return m_recent; }
    CWebPanelHost* Host() const { return m_host; }
    int ButtonState() const { return m_buttonState; }
    QRect ButtonRect() const { return m_rcButton; }
    // Whether the post view is in front (no tab selected).
    bool IsPostViewInFront() const;
    // The page made ahead for the next page the panel opens (see CSpareBrowserPage).
    CSpareBrowserPage* SparePage() const { return m_spare.get(); }

    // CBrowserOwner: the pages keep the toolbar and their tab in step.
    bool HasToolbar() const override;
    bool IsActivePage(const CDlg_Browser* page) const override;
    void EnableBackButton(bool enable) override;
    void EnableForwardButton(bool enable) override;
    void EnableStopButton(bool enable) override;
    void ShowPageLocation(const QString& location, bool updateButtons) override;
    void EnableAddFeedButton(bool valid, bool enable) override;
    void SetTabTitle(const QString& key, const QString& title) override;

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Layout();
    void LoadSkinParts();
    void DrawPanel(QPainter& painter);
    void ClosePageAtTab(int index, bool alwaysBringNext);
    void DestroyPage(CDlg_Browser* page);
    void CloseAllPages();
    void CropPages();
    void ToggleShortcut();
    QString CurrentTabKey() const;
    // Whether the page area shows the post view or a page (which hide a page beneath them).
    bool IsPageAreaCovered() const;
    bool CycleFocusKey(QKeyEvent* key);

    platform::LRESULT OnActivateTab(platform::WPARAM index, platform::LPARAM focus);
    platform::LRESULT OnCloseTab(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnClosePage(platform::WPARAM page, platform::LPARAM);
    platform::LRESULT OnCycleTab(platform::WPARAM phase, platform::LPARAM backwards);
    platform::LRESULT OnShowPosts(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnNotify(platform::WPARAM id, platform::LPARAM header);
    platform::LRESULT OnCommand(platform::WPARAM wParam, platform::LPARAM);
    platform::LRESULT OnMouseLeave(platform::WPARAM, platform::LPARAM);

    CWebPanelHost* m_host;
    CVexoTabCtrl* m_tabs = nullptr;
    CDlg_BrowserBar* m_toolbar = nullptr;
    std::unique_ptr<CPostViewSlot> m_postView;
    QRect m_rcButton{0, 4, 83, 24};
    QRect m_rcIcon;
    QRect m_rcText;
    int m_stripBottom = 28;
    QFont m_fontButton;
    QImage m_bmpIcon;
    platform::COLORREF m_linePen = 0;
    int m_buttonState = 0;
    bool m_buttonHover = false;
    bool m_buttonPressed = false;
    bool m_created = false;
    std::map<QString, CDlg_Browser*> m_pages;
    CDlg_Browser* m_active = nullptr;
    std::unique_ptr<CSpareBrowserPage> m_spare;
    std::deque<FavoriteShortcut> m_favoriteShortcuts;
    CInformRecentKeys m_recent;
};
