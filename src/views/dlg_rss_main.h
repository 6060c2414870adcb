#pragma once
// CDlg_RSSMain: the post view pane. It holds the post list view (CDlg_RSSList) above or beside a
// browser page (CDlg_Browser) with the splitter 1051 between them, and shows every generated page
// (list page with its paging bar, single post, event notice) by writing it as page files in the
// user's private temporary folder and navigating its browser page there.
//
// How a parent uses it:
//   auto* pane = new CDlg_RSSMain(currentList, listLinks);  // the list of posts on show and what
//                                                           // the list view reaches (both outlive
//                                                           // the pane; listLinks may be null)
//   pane->Create(parent);                // child of `parent`, hidden; builds list, page, splitter
//   pane->setGeometry(rect); pane->show();   // the splitter always fills the pane
//   pane->ShowCurrentList();             // or the list of posts on show calls it through its host
//   pane->ShowPage(contents, topBar, pageKey, PAGING_LIST);  // pages the main window built
//   pane->ShowUrl(url); pane->ShowHtmlPage(html, name); pane->ToggleViewMode(toggle, 1 or 2);
//   SendMessage(pane->handle(), WM_VEXO_REBUILDPAGE, 0, 0);  // after the page style changed
// The browser page is reached with GetBrowser(). Deleting the pane detaches the list view from
// the list of posts on show. User-interface thread only.

#include "platform/window.h"
#include "views/current_list_pages.h"

#include <QString>

class CDlg_Browser;
class CDlg_RSSList;
class CRSSCurrentList;
class CSplitterCtrl;
class IPostListViewLinks;

constexpr platform::UINT WM_VEXO_REBUILDPAGE = 0x80FA;

class CDlg_RSSMain : public platform::Window {
public:
    static constexpr int IDC_SPLITTER = 1051;
    static constexpr int kListMinimum = 100;
    static constexpr int kBrowserMinimum = 300;
    static constexpr unsigned kSplitterStyle = 0x50000002;  // visible child, one above the other

    CDlg_RSSMain(CRSSCurrentList* currentList, IPostListViewLinks* listLinks);
    ~CDlg_RSSMain() override;

    bool Create(QWidget* owner);

    // Shows a generated page under `pageName` with the browser page's paging mode `mode`: one
    // page file when `topBar` is empty, else a frameset of the paging bar over the posts. A page
    // whose files cannot be written is not shown.
    void ShowPage(const QString& contents, const QString& topBar, const QString& pageName, int mode);
    // The current list page of the list of posts on show ("about:blank" when none can be built).
    void ShowCurrentList();
    void ShowUrl(const QString& url);
    // A program page (an event notice); its next new window counts as a pop-up of this page.
    void ShowHtmlPage(const QString& html, const QString& pageName);
    // Orientation 1: side by side, 2: one above the other; `toggle` switches to the other one.
    void ToggleViewMode(bool toggle, int orientation);

    CDlg_Browser* GetBrowser() const { return m_browser; }
    CDlg_RSSList* GetListView() const { return m_listView; }
    CSplitterCtrl* GetSplitter() const { return m_splitter; }
    // The last page files shown, oldest first (at most five).
    const QStringList& RecentPages() const { return m_pages.RecentPages(); }
    CCurrentListPages& Pages() { return m_pages; }

    const platform::MessageMap* messageMap() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool OnInitDialog();
    void LayOut();
    void Navigate(const QString& path);
    void SetKeyTarget(bool shown);
    platform::LRESULT OnRebuildPage(platform::WPARAM, platform::LPARAM);

    QWidget* m_owner = nullptr;
    bool m_initialised = false;
    CCurrentListPages m_pages;
    CDlg_RSSList* m_listView = nullptr;
    CDlg_Browser* m_browser = nullptr;
    CSplitterCtrl* m_splitter = nullptr;
    CRSSCurrentList* m_currentList = nullptr;
    IPostListViewLinks* m_listLinks = nullptr;
};
