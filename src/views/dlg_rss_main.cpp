/*
 * Builds the post view pane and puts generated pages on its browser. OnInitDialog creates the list
 * view and the browser, links the list view to the list of posts on show and places both in a
 * splitter. Pages of posts come from that list, through ShowCurrentList or the rebuild message,
 * and pass through ShowPage, which sets the paging mode, writes the files and navigates to the
 * result. The program-wide key target follows the pane: its browser takes it on show and on each
 * generated page, and hiding gives it up. Create must run before pages are shown; until then those
 * calls return without effect.
 */
#include "views/dlg_rss_main.h"

#include "controls/splitter_ctrl.h"
#include "core/key_filter.h"
#include "platform/paths.h"
#include "views/current_list.h"
#include "views/dlg_browser.h"
#include "views/dlg_browser_host.h"
#include "views/dlg_rss_list.h"

#include <QApplication>
#include <QKeyEvent>
#include <QUrl>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

const QString kBlankPage = QStringLiteral("about:blank");

// A page name only names files inside the temporary folder.
bool IsSafePageName(const QString& name)
{
    return !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u'\0');
}

// The wait cursor while a page is written and its navigation starts.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. The destructor
    // supplies it on every return path, and copying is barred because a copy would pop twice.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CDlg_RSSMain::CDlg_RSSMain(CRSSCurrentList* currentList, IPostListViewLinks* listLinks)
    : m_pages(platform::TempFolder()), m_currentList(currentList), m_listLinks(listLinks)
{
    // Marks the pane as explicitly hidden, so showing its parent does not bring it up; only a
    // show() on the pane does.
    hide();
}

CDlg_RSSMain::~CDlg_RSSMain()
{
    if (m_browser != nullptr)
        m_browser->Navigate(kBlankPage);
    // The target is cleared only if it still names this browser, so another window's claim
    // survives. This has to come before the delete, because the handle is read from the live
    // object.
    if (m_browser != nullptr && GetKeyTargetWindow() == m_browser->handle())
        SetKeyTargetWindow(platform::WindowHandle());
    delete m_browser;
    m_browser = nullptr;
    delete m_listView;  // detaches itself from the list of posts on show
    m_listView = nullptr;
    // Goes after both views: a Qt parent deletes the children it still has, so deleting the
    // splitter first could free views that are then deleted again.
    delete m_splitter;
    m_splitter = nullptr;
}

const platform::MessageMap* CDlg_RSSMain::messageMap() const
{
    static const platform::MessageMap map =
        platform::MessageMapOf<CDlg_RSSMain>(platform::Window::messageMap())
            .on(WM_VEXO_REBUILDPAGE, &CDlg_RSSMain::OnRebuildPage)
            .build();
    return &map;
}

bool CDlg_RSSMain::Create(QWidget* owner)
{
    m_owner = owner;
    if (owner != parentWidget())
        setParent(owner);
    // setParent hides a widget by itself, but it is skipped when the parent is unchanged; this
    // covers both cases while the children are built.
    hide();
    return OnInitDialog();
}

// Meant to run once per pane, since a second run would overwrite the pointers to the first set of
// children. The list view gets its links before Create, and the list of posts on show receives the
// view only after Create, so its calls meet a view that is already built.
bool CDlg_RSSMain::OnInitDialog()
{
    m_listView = new CDlg_RSSList;
    m_listView->SetLinks(m_listLinks, m_currentList);
    m_browser = new CDlg_Browser(this, QString());
    m_listView->Create(this);
    m_browser->Create(this, QString());
    m_browser->SetPagingMode(PAGING_LIST);
    if (m_currentList != nullptr)
        m_currentList->SetListView(m_listView);
    m_initialised = true;

    m_splitter = new CSplitterCtrl;
    m_splitter->Create(kSplitterStyle, this, m_listView, m_browser, IDC_SPLITTER, rect(), 0, kListMinimum,
                       kBrowserMinimum, 0, true);
    m_listView->show();
    m_browser->show();
    LayOut();
    return true;
}

void CDlg_RSSMain::LayOut()
{
    // Once at set-up: the list keeps its height across the top, the page takes the rest. From
    // then on the splitter places both.
    if (!m_initialised || m_listView == nullptr || m_browser == nullptr)
        return;
    // Child geometry is relative to the parent, so the splitter's size counts once it exists.
    QWidget* area = m_splitter != nullptr ? static_cast<QWidget*>(m_splitter) : this;
    const int listHeight = m_listView->height();
    m_listView->setGeometry(0, 0, area->width(), listHeight);
    // With a list 200 high in an area of 150 the page gets height 0 rather than -50.
    m_browser->setGeometry(0, listHeight, area->width(), std::max(0, area->height() - listHeight));
}

void CDlg_RSSMain::resizeEvent(QResizeEvent* event)
{
    platform::Window::resizeEvent(event);
    // Resizes can arrive before OnInitDialog has made the splitter. Only the splitter is sized
    // here; it places the two views itself.
    if (m_splitter != nullptr)
        m_splitter->setGeometry(rect());
}

void CDlg_RSSMain::showEvent(QShowEvent* event)
{
    platform::Window::showEvent(event);
    SetKeyTarget(true);
    if (m_splitter != nullptr)
        m_splitter->show();
}

void CDlg_RSSMain::hideEvent(QHideEvent* event)
{
    platform::Window::hideEvent(event);
    SetKeyTarget(false);
    if (m_splitter != nullptr)
        m_splitter->hide();
}

// Hiding clears the target without checking whose it is, unlike the destructor. A window that
// replaces this pane must therefore claim the target after the pane is hidden, or its claim is
// lost.
void CDlg_RSSMain::SetKeyTarget(bool shown)
{
    if (shown && m_browser != nullptr)
        SetKeyTargetWindow(m_browser->handle());
    else if (!shown)
        SetKeyTargetWindow(platform::WindowHandle());
}

void CDlg_RSSMain::keyPressEvent(QKeyEvent* event)
{
    // Escape and Enter reach the pane when no child took them; the pane stays as it is.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An accepted key stops here; otherwise Qt would pass it on to the parent widget.
        event->accept();
        return;
    }
    platform::Window::keyPressEvent(event);
}

void CDlg_RSSMain::paintEvent(QPaintEvent*)
{
    // The children cover the pane.
}

// Going through QUrl escapes characters that mean something in an address: a '#' in a file name
// becomes %23 instead of starting a fragment. Callers check m_browser first.
void CDlg_RSSMain::Navigate(const QString& path)
{
    m_browser->Navigate(QUrl::fromLocalFile(path).toString());
}

void CDlg_RSSMain::ShowPage(const QString& contents, const QString& topBar, const QString& pageName, int mode)
{
    if (m_browser == nullptr)
        return;
    m_browser->SetPagingMode(mode);
    QString shown;
    // WritePage fills `shown` with the file to navigate to. On failure the browser keeps the page
    // it has.
    if (!m_pages.WritePage(contents, topBar, pageName, shown))
        return;
    Navigate(shown);
    SetKeyTargetWindow(m_browser->handle());
}

void CDlg_RSSMain::ShowCurrentList()
{
    if (!BrowserHostMainWindow() || m_browser == nullptr)
        return;
    WaitCursor wait;
    QString contents, topBar, pageKey;
    if (m_currentList != nullptr && m_currentList->BuildCurrentListPage(contents, topBar, pageKey)) {
        ShowPage(contents, topBar, pageKey, PAGING_LIST);
        return;
    }
    m_browser->SetPagingMode(PAGING_LIST);
    m_browser->Navigate(kBlankPage);
}

void CDlg_RSSMain::ShowUrl(const QString& url)
{
    if (m_browser == nullptr)
        return;
    m_browser->SetPagingMode(PAGING_WEBINVIEW);
    m_browser->Navigate(url);
}

void CDlg_RSSMain::ShowHtmlPage(const QString& html, const QString& pageName)
{
    if (m_browser == nullptr || !IsSafePageName(pageName))
        return;
    const QString path = m_pages.SinglePagePath(pageName);
    if (!CCurrentListPages::WritePageFile(path, html))
        return;
    // Raised before navigating so that it is in force when the new page loads, and only after the
    // write succeeded, so a failed write does not leave it set for the old page.
    m_browser->RaisePopupGuard();
    Navigate(path);
}

void CDlg_RSSMain::ToggleViewMode(bool toggle, int orientation)
{
    if (m_splitter == nullptr)
        return;
    const int style = m_splitter->GetStyle();
    // A toggle ignores `orientation`: style 1 becomes 2, anything else becomes 1. Without a
    // toggle, asking for the current style does nothing.
    if (toggle)
        m_splitter->SetStyle(style == 1 ? 2 : 1);
    else if (orientation != style)
        m_splitter->SetStyle(orientation);
}

LRESULT CDlg_RSSMain::OnRebuildPage(WPARAM, LPARAM)
{
    if (m_currentList == nullptr || m_browser == nullptr)
        return 0;
    QString contents, pageKey, topBar;
    // The order here is contents, key, bar, while BuildCurrentListPage takes contents, bar, key.
    // All are QString, so a swap would compile unnoticed. The current paging mode is passed back
    // because the page on show need not be a list page.
    if (m_currentList->RebuildCurrentPage(contents, pageKey, topBar))
        ShowPage(contents, topBar, pageKey, m_browser->GetPagingMode());
    return 0;
}
