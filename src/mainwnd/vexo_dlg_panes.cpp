/*
 * Joins the main window with its two panes in both directions: the window's calls are forwarded to
 * the web panel or the subscription pane, and the panes' questions are answered from the window's
 * links, settings and focus manager. Both panes are widgets in the main window's tree, held
 * through QPointer, so a call that comes after one was deleted does nothing or returns null, zero
 * or false. The right pane is made in two steps, constructor then Build. The subscription slot
 * reads the right pane's window handle in its own constructor, so the right pane has to be in
 * place by then.
 */
#include "mainwnd/vexo_dlg_panes.h"

#include "core/local_properties.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/dlg_rss_list.h"
#include "views/dlg_rss_list_services.h"
#include "views/dlg_rss_main.h"
#include "views/wnd_inform.h"

#include <QDesktopServices>
#include <QUrl>

using namespace platform;

// The base is initialised before m_services, so it gets the raw pointer while the parameter still
// owns the object. The move afterwards changes the owner but not the address, which keeps the
// base's pointer valid.
CRSSMainSlot::CRSSMainSlot(QWidget* panel, CRSSCurrentList* list,
                           std::unique_ptr<CPostListViewServices> services)
    : CRSSMainPostView(panel, list, services.get()), m_services(std::move(services))
{
}

// Members are destroyed after this body and the base after them, so a pane left to the base or to
// the widget tree would outlive m_services.
CRSSMainSlot::~CRSSMainSlot()
{
    // The pane goes before the services it was given.
    delete Pane();
}

void CRSSMainSlot::ShowPage(const QString& contents, const QString& topBar, const QString& pageKey,
                            int pagingMode)
{
    if (Pane())
        Pane()->ShowPage(contents, topBar, pageKey, pagingMode);
}

void CRSSMainSlot::ShowUrl(const QString& url)
{
    if (Pane())
        Pane()->ShowUrl(url);
}

void CRSSMainSlot::ToggleViewMode(bool toggle, int mode)
{
    if (Pane())
        Pane()->ToggleViewMode(toggle, mode);
}

CSplitterCtrl* CRSSMainSlot::InnerSplitter()
{
    return Pane() ? Pane()->GetSplitter() : nullptr;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<IMainRightPane> MakeInformRightPane(CVEXODlg& main)
{
    // The pane is returned unbuilt; there is no post view until the caller has run Build. It keeps
    // a reference to the links, which must outlive it.
    return std::make_unique<CInformRightPane>(main, main.Links());
}

CInformRightPane::CInformRightPane(CVEXODlg& main, const VexoDlgLinks& links) : m_main(main), m_links(links)
{
    // The panel exists (and has its handle) at once; its window and post view come with Build.
    m_panel = new CWND_Inform(this);
    // From here the widget tree owns the panel, and m_panel turns null when the tree deletes it.
    m_panel->setParent(&main);
}

bool CInformRightPane::Build()
{
    return m_panel && m_panel->Create(&m_main);
}

CInformRightPane::~CInformRightPane()
{
    // The panel is a child of the main window's tree, which deletes it; a panel still alive here
    // would call back into a host that is going.
    delete m_panel.data();
}

CPostViewSlot* CInformRightPane::PostViewSlot() const
{
    return m_panel ? m_panel->PostView() : nullptr;
}

IPostViewCommands* CInformRightPane::PostViewCommands() const
{
    // A cast across two unrelated bases that meet in CRSSMainSlot. The result is null both when
    // there is no slot and when the slot does not implement the commands, so one test covers both.
    return dynamic_cast<IPostViewCommands*>(PostViewSlot());
}

QWidget* CInformRightPane::PaneWindow()
{
    return m_panel;
}

QWidget* CInformRightPane::PostView()
{
    CPostViewSlot* slot = PostViewSlot();
    return slot ? slot->PaneWidget() : nullptr;
}

CSplitterCtrl* CInformRightPane::PostViewSplitter()
{
    IPostViewCommands* commands = PostViewCommands();
    return commands ? commands->InnerSplitter() : nullptr;
}

CDlg_Browser* CInformRightPane::CurrentBrowser()
{
    return m_panel ? m_panel->GetOrCreateActiveBrowser(false) : nullptr;
}

void CInformRightPane::ForwardLayout()
{
    if (m_panel)
        m_panel->ShowPostView();
}

void CInformRightPane::AddFavoriteShortcut(const QString& name, const QString& url)
{
    if (m_panel)
        m_panel->AddFavoriteShortcut(name, url);
}

void CInformRightPane::OpenUrlInNewPage(const QString& url, bool activate)
{
    if (m_panel)
        m_panel->OpenUrlInNewPage(url, activate);
}

CDlg_Browser* CInformRightPane::OpenPage(const QString& key, const QString& title, uint32_t flags,
                                         bool activate)
{
    // The panel takes `activate` first and a second bool fixed to false here. Since both are bool,
    // swapping them would still compile.
    return m_panel ? m_panel->OpenPage(activate, false, key, title, flags) : nullptr;
}

void CInformRightPane::SetPagesSilent(bool silent)
{
    if (m_panel)
        m_panel->SetPagesSilent(silent);
}

void CInformRightPane::RebuildPostPage()
{
    // The rebuild is asked for by window message, so this class needs nothing of the post view but
    // its window. Without one, nothing is sent.
    WindowBase* view = WindowBase::FromWidget(PostView());
    if (view)
        SendMessage(view->handle(), WM_VEXO_REBUILDPAGE, 0, 0);
}

void CInformRightPane::SaveOpenPagesAndClose()
{
    if (m_panel)
        m_panel->SaveOpenPagesAndClose();
}

std::unique_ptr<CPostViewSlot> CInformRightPane::CreatePostView(QWidget* panel)
{
    // The program's post view over the list of posts on show.
    CRefPtr<IMainSubscriptionPane> pane;
    // The repository pointer is read once for these services, so the subscription pane has to
    // exist before the post view is created; otherwise they keep a null repository.
    m_main.GetSubscriptionPane(pane);
    auto services = std::make_unique<CPostListViewServices>(&m_links.postStore, &m_links.settings,
                                                            pane ? pane->Repository() : nullptr);
    const WindowHandle main = m_main.handle();
    services->mainWindow = [main] { return main; };
    // The callbacks capture the main window rather than `this`, so they do not depend on this
    // object, but the main window must outlive the services.
    CVEXODlg* owner = &m_main;
    services->focusNext = [owner] { owner->FocusManager().FocusNext(); };
    services->focusPrevious = [owner] { owner->FocusManager().FocusPrevious(); };
    services->focusSubscriptionTree = [owner] { owner->FocusManager().FocusSubscriptionTree(); };
    // The scrap box menu and the target window are both looked up when the callback runs, so the
    // menu opens only if both exist at that moment.
    services->trackScrapBoxMenu = [owner](WindowHandle target, const QPoint& at) {
        WindowBase* window = WindowBase::FromHandle(target);
        if (owner->GetScrapMenu() && window)
            owner->GetScrapMenu()->TrackMenu(at.x(), at.y(), window->widget());
    };
    return std::make_unique<CRSSMainSlot>(panel, &m_links.currentList, std::move(services));
}

bool CInformRightPane::IsClosing() const
{
    return m_links.services.IsClosing() || IsProgramClosing();
}

bool CInformRightPane::PageSave() const
{
    return m_links.settings.GetPageSave();
}

bool CInformRightPane::InitPageUse() const
{
    return m_links.settings.GetInitPageUSE();
}

QString CInformRightPane::InitPageUrl() const
{
    return m_links.settings.GetInitPageURL();
}

QString CInformRightPane::UserDataFolder() const
{
    const QString folder = m_links.settings.GetUserPath();
    // A configured folder gets its trailing slash here, so "/data/feeds" comes back as
    // "/data/feeds/". An empty setting gives the default folder as it is.
    return folder.isEmpty() ? DefaultUserDataFolder() : WithTrailingSlash(folder);
}

void CInformRightPane::RegisterFocusWindows(QWidget* postListView, QWidget* toolbar)
{
    CFocusManager& focus = m_main.FocusManager();
    focus.m_pPostList = postListView;
    focus.m_pBrowserBar = toolbar;
}

bool CInformRightPane::CycleFocus(bool backwards)
{
    CFocusManager& focus = m_main.FocusManager();
    if (backwards)
        focus.FocusPrevious();
    else
        focus.FocusNext();
    // True in either direction; it does not tell whether the focus really moved.
    return true;
}

void CInformRightPane::OpenUrlInTab(const QString& url)
{
    m_links.services.OpenUrl(url, 1);
}

CDlg_Browser* CInformRightPane::GetCurrentBrowser()
{
    return CurrentBrowser();
}

WindowHandle CInformRightPane::SubscriptionPaneWindow() const
{
    CRefPtr<IMainSubscriptionPane> pane;
    m_main.GetSubscriptionPane(pane);
    // An empty handle stands for a missing pane as well as for a pane widget without a WindowBase.
    if (!pane)
        return WindowHandle();
    WindowBase* window = WindowBase::FromWidget(pane->PaneWindow());
    return window ? window->handle() : WindowHandle();
}

// ---------------------------------------------------------------------------------------------

CRepositoryPaneSlot::CRepositoryPaneSlot(CVEXODlg& main, const RepositoryLinks& repositoryLinks,
                                         IPaneViews& views, IPaneReadMarks& readMarks)
    : m_main(main), m_links(main.Links())
{
    CRefPtr<IMainRightPane> right = main.GetRightPane();
    WindowBase* rightWindow = right ? WindowBase::FromWidget(right->PaneWindow()) : nullptr;
    // `*this` is handed out while m_pane is still null. The IPaneMainWindow methods use only
    // m_main and m_links, which are already set, so the pane may call them during its own
    // construction.
    const PaneLinks paneLinks{
        .views = views,
        .mainWindow = *this,
        .readMarks = readMarks,
        .channelDialog = MakeChannelDialogRunner,
        .informWindow = rightWindow ? rightWindow->handle() : WindowHandle(),
    };
    m_pane = new CRepositoryPane(&main, repositoryLinks, paneLinks);
}

CRepositoryPaneSlot::~CRepositoryPaneSlot()
{
    // The pane's window goes with the main window's tree; one still alive here goes now, before the
    // records' links it was given.
    delete m_pane.data();
}

QWidget* CRepositoryPaneSlot::PaneWindow()
{
    return m_pane;
}

CDlg_Repository* CRepositoryPaneSlot::Repository()
{
    // Null once the pane is gone, even if an earlier call gave a repository.
    return m_pane ? &m_pane->Repository() : nullptr;
}

void CRepositoryPaneSlot::CheckRefreshTimers()
{
    if (m_pane)
        m_pane->Repository().CheckRefreshTimers();
}

void CRepositoryPaneSlot::InstallDefaultChannelsIfEmpty(bool firstRun)
{
    if (m_pane)
        m_pane->Repository().InstallDefaultChannelsIfEmpty(firstRun);
}

void CRepositoryPaneSlot::RefreshAllOnStart()
{
    if (m_pane)
        m_pane->Repository().RefreshAllOnStart();
}

void CRepositoryPaneSlot::SelectItemById(int id)
{
    if (m_pane)
        m_pane->SelectItemById(id);
}

void CRepositoryPaneSlot::SelectItemByGuid(const QString& guid)
{
    if (m_pane)
        m_pane->SelectItemByGuid(guid);
}

bool CRepositoryPaneSlot::ShowItemPosts(int id)
{
    // False means that the pane, its tree or the item is missing; true means that the item was
    // found and its posts were asked for.
    if (!m_pane || m_pane->Tree() == nullptr)
        return false;
    HTREEITEM item = m_pane->Tree()->FindItemById(id);
    if (item == 0)
        return false;
    m_pane->ShowItemPosts(item, 0, 1, 0);
    return true;
}

int CRepositoryPaneSlot::RunChannelDialog(int mode, const QString& url, int flag)
{
    // Any non-zero flag counts as true, so 2 acts like 1. Zero is also the answer when the pane is
    // gone.
    return m_pane ? m_pane->RunChannelDialog(mode, url, flag != 0) : 0;
}

void CRepositoryPaneSlot::ShowItemNotice(int id, int kind)
{
    if (m_pane)
        m_pane->ShowItemNotice(id, kind);
}

void CRepositoryPaneSlot::ShowOpmlExportDialog()
{
    if (m_pane != nullptr)
        m_pane->ShowOpmlExportDialog();
}

void CRepositoryPaneSlot::RestoreFromBackup()
{
    if (m_pane != nullptr)
        m_pane->RestoreFromBackup();
}

void CRepositoryPaneSlot::ImportOpmlFile()
{
    if (m_pane)
        m_pane->ImportOpmlFile();
}

void CRepositoryPaneSlot::ImportOpmlUrl()
{
    if (m_pane)
        m_pane->ImportOpmlUrl();
}

void CRepositoryPaneSlot::ImportFromFeedReaderService()
{
    if (m_pane)
        m_pane->ImportFromFeedReaderService();
}

void CRepositoryPaneSlot::ImportFromBlogService()
{
    if (m_pane)
        m_pane->ImportFromBlogService();
}

void CRepositoryPaneSlot::SyncNow()
{
    m_main.Account().SyncNow();
}

void CRepositoryPaneSlot::ShowMainMenu(const QPoint& screenPoint)
{
    m_main.ShowMainMenu(screenPoint.x(), screenPoint.y());
}

void CRepositoryPaneSlot::OpenUrl(const QString& url, bool systemBrowser)
{
    if (systemBrowser) {
        // Only web addresses go to the desktop's browser; anything else would start some other
        // program with text that came from a feed.
        const QUrl parsed(url);
        const QString scheme = parsed.scheme().toLower();
        // "file:" and "mailto:" addresses fail this test, and so does text without a scheme, for
        // which QUrl gives an empty one.
        if (parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            QDesktopServices::openUrl(parsed);
        // Returns whether or not the address was opened, so a refused one does not fall through to
        // a tab in the program.
        return;
    }
    m_links.services.OpenUrl(url, 1);
}

int CRepositoryPaneSlot::PeerConnectionState() const
{
    return m_links.services.PeerConnectionState();
}

void CRepositoryPaneSlot::SetSettingsNotifyWindow(WindowHandle window)
{
    m_links.settings.SetRepositoryWindow(window);
}
