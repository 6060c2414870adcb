#include "mainwnd/vexo_dlg_panes.h"

#include "core/local_properties.h"
#include "mainwnd/focus_manager.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "views/wnd_inform.h"

using namespace platform;

CInformRightPane::CInformRightPane(CVEXODlg& main, const VexoDlgLinks& links, PostViewFactory postViews)
    : m_main(main), m_links(links), m_postViews(std::move(postViews))
{
    auto* panel = new CWND_Inform(this);
    panel->Create(&main);
    m_panel = panel;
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

void CInformRightPane::SetPagesSilent(bool silent)
{
    if (m_panel)
        m_panel->SetPagesSilent(silent);
}

void CInformRightPane::RebuildPostPage()
{
    WindowBase* view = WindowBase::FromWidget(PostView());
    if (view)
        SendMessage(view->handle(), WM_VEXO_REBUILDPAGE, 0, 0);
}

std::unique_ptr<CPostViewSlot> CInformRightPane::CreatePostView(QWidget* panel)
{
    return m_postViews ? m_postViews(panel) : nullptr;
}

bool CInformRightPane::IsClosing() const
{
    return (m_links.isClosing && m_links.isClosing()) || IsProgramClosing();
}

bool CInformRightPane::PageSave() const
{
    return m_links.settings && m_links.settings->GetPageSave();
}

bool CInformRightPane::InitPageUse() const
{
    return m_links.settings && m_links.settings->GetInitPageUSE();
}

QString CInformRightPane::InitPageUrl() const
{
    return m_links.settings ? m_links.settings->GetInitPageURL() : QString();
}

QString CInformRightPane::UserDataFolder() const
{
    const QString folder = m_links.settings ? m_links.settings->GetUserPath() : QString();
    return folder.isEmpty() ? DefaultUserDataFolder() : WithTrailingSlash(folder);
}

void CInformRightPane::RegisterFocusWindows(QWidget* postListView, QWidget* toolbar)
{
    CFocusManager* focus = CFocusManager::GetInstance();
    focus->m_pPostList = postListView;
    focus->m_pBrowserBar = toolbar;
}

bool CInformRightPane::CycleFocus(bool backwards)
{
    CFocusManager* focus = CFocusManager::GetInstance();
    if (backwards)
        focus->FocusPrevious();
    else
        focus->FocusNext();
    return true;
}

void CInformRightPane::OpenUrlInTab(const QString& url)
{
    if (m_links.openUrl)
        m_links.openUrl(url, 1);
    else if (m_panel)
        m_panel->OpenUrlInNewPage(url, true);
}

CDlg_Browser* CInformRightPane::GetCurrentBrowser()
{
    return CurrentBrowser();
}

WindowHandle CInformRightPane::SubscriptionPaneWindow() const
{
    CRefPtr<IMainSubscriptionPane> pane;
    m_main.GetSubscriptionPane(pane);
    if (!pane)
        return WindowHandle();
    WindowBase* window = WindowBase::FromWidget(pane->PaneWindow());
    return window ? window->handle() : WindowHandle();
}
