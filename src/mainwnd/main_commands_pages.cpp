// Paging through the list of posts on show and through search results, and the view commands.

#include "mainwnd/main_commands.h"

#include "controls/splitter_ctrl.h"
#include "core/text_convert.h"
#include "core/vexo_messages.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"

#include <vector>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Shared end of the four page and block moves. When the list could not move, the page on show is
// left alone instead of being built and loaded again.
void CMainCommands::ShowListPageAfterMove(bool moved)
{
    if (!moved)
        return;
    QString contents;
    QString topBar;
    QString pageKey;
    if (!m_links.list.BuildCurrentListPage(contents, topBar, pageKey))
        return;
    if (HasPostView())
        m_links.window.ShowPage(contents, topBar, pageKey, kPagingList);
}

LRESULT CMainCommands::OnNextPage(WPARAM, LPARAM)
{
    // The argument picks the step: false moves by one page, true by a block of pages.
    ShowListPageAfterMove(m_links.list.NextPage(false));
    return 0;
}

LRESULT CMainCommands::OnPrevPage(WPARAM, LPARAM)
{
    ShowListPageAfterMove(m_links.list.PreviousPage(false));
    return 0;
}

LRESULT CMainCommands::OnNextBlock(WPARAM, LPARAM)
{
    ShowListPageAfterMove(m_links.list.NextPage(true));
    return 0;
}

LRESULT CMainCommands::OnPrevBlock(WPARAM, LPARAM)
{
    ShowListPageAfterMove(m_links.list.PreviousPage(true));
    return 0;
}

// The text "3" asks for index 2. Unlike the relative moves, this builds the requested page
// directly.
LRESULT CMainCommands::OnGoToPage(WPARAM wParam, LPARAM)
{
    // Page numbers on the page count from 1. The list refuses a page it does not have.
    const int page = TextToInt(CommandText(wParam)) - 1;
    QString contents;
    QString topBar;
    QString pageKey;
    if (m_links.list.BuildListPage(contents, topBar, pageKey, page) && HasPostView())
        m_links.window.ShowPage(contents, topBar, pageKey, kPagingList);
    return 0;
}

// The list moves its selection first, and ShowCurrentPost then works from that selection; without
// a move nothing is redrawn.
LRESULT CMainCommands::OnNextPost(WPARAM wParam, LPARAM)
{
    if (m_links.list.SelectNextPost(wParam != 0))
        ShowCurrentPost();
    return 0;
}

LRESULT CMainCommands::OnPrevPost(WPARAM, LPARAM)
{
    if (m_links.list.SelectPreviousPost())
        ShowCurrentPost();
    return 0;
}

LRESULT CMainCommands::OnViewChannel(WPARAM wParam, LPARAM)
{
    if (!m_links.window.HasSubscriptionPane())
        return 0;
    // The id comes from a page: a channel the program does not hold is no request.
    const int32_t id = TextToInt(CommandText(wParam));
    RecordPtr record;
    CDlg_Repository* records = m_links.window.SubscriptionRecords();
    // With no records to ask, a positive id goes on unchecked, and ShowItemPosts answers false if
    // the tree lacks it.
    if (id <= 0 || (records != nullptr && !records->GetItem(id, record)))
        return 0;
    m_links.window.ShowItemPosts(id);
    return 0;
}

LRESULT CMainCommands::OnGoToGroup(WPARAM wParam, LPARAM)
{
    if (!m_links.window.HasSubscriptionPane())
        return 0;
    const QString guid = CommandText(wParam);
    CDlg_Repository* records = m_links.window.SubscriptionRecords();
    // An id of 0 or less from the lookup means that no item has this guid, so the selection stays
    // as it is.
    if (guid.isEmpty() || (records != nullptr && records->GetItemIdByGuid(guid) <= 0))
        return 0;
    m_links.window.SelectItemByGuid(guid);
    return 0;
}

// Brings the window forward, then takes one of two paths. A channel that is not in the list is
// opened through the subscription pane; for one already there, the post is read at once. A post id
// of -1 names no post, so only the channel matters then.
LRESULT CMainCommands::OnNotifySelect(WPARAM wParam, LPARAM lParam)
{
    const int32_t channelId = static_cast<int32_t>(static_cast<intptr_t>(wParam));
    const int32_t postId = static_cast<int32_t>(lParam);
    m_links.window.RestoreAndActivate();
    RecordPtr channel;
    CDlg_Repository* records = m_links.window.SubscriptionRecords();
    const bool known = records == nullptr || records->GetItem(channelId, channel);
    if (!m_links.list.ContainsChannel(channelId)) {
        if (known && m_links.window.HasSubscriptionPane()) {
            // The pending post must be set before ShowItemPosts, so that it is already in place
            // when the channel's posts are brought into the list.
            if (postId != -1)
                m_links.list.SetPendingPostId(postId);
            m_links.window.ShowItemPosts(channelId);
        }
    } else if (postId != -1) {
        OnRead(static_cast<WPARAM>(static_cast<intptr_t>(postId)), 0);
    }
    // Runs on both paths, and also for an unknown channel, so the post view comes to the front
    // either way.
    if (m_links.window.HasRightPane())
        m_links.window.ForwardLayout();
    return 0;
}

// A toggle that arrives before the first layout is dropped, not kept for later.
LRESULT CMainCommands::OnForwardView(WPARAM wParam, LPARAM lParam)
{
    if (!m_links.window.IsFirstLayoutDone() || !HasPostView())
        return 0;
    m_links.window.ToggleViewMode(wParam != 0, static_cast<int>(lParam));
    return 0;
}

LRESULT CMainCommands::OnTogglePanes(WPARAM wParam, LPARAM lParam)
{
    TogglePanes(wParam != 0, static_cast<int>(lParam));
    return 0;
}

// Bit 1 of `splitters` names the post view's splitter and bit 2 the main one, so 3 names both. An
// absent splitter is left out and does not count in the test for all being collapsed.
void CMainCommands::TogglePanes(bool restoreWhenCollapsed, int splitters)
{
    if (!HasPostView())
        return;
    std::vector<CSplitterCtrl*> named;
    if ((splitters & 1) != 0 && m_links.window.PostViewSplitter() != nullptr)
        named.push_back(m_links.window.PostViewSplitter());
    if ((splitters & 2) != 0 && m_links.window.MainSplitter() != nullptr)
        named.push_back(m_links.window.MainSplitter());
    if (named.empty())
        return;
    bool allCollapsed = true;
    for (CSplitterCtrl* splitter : named)
        allCollapsed = allCollapsed && splitter->IsCollapsed();
    // Restoring needs all named panes to be collapsed. With both named and one collapsed, the
    // first call collapses the other, and the next call restores both if restoreWhenCollapsed is
    // set. Without that flag the call only ever collapses.
    for (CSplitterCtrl* splitter : named) {
        if (restoreWhenCollapsed && allCollapsed)
            splitter->RestorePane();
        else if (!splitter->IsCollapsed())
            splitter->CollapseFirstPane(false);
    }
}

LRESULT CMainCommands::OnFocusAddress(WPARAM, LPARAM)
{
    if (m_links.window.HasRightPane())
        m_links.window.FocusAddressBar();
    return 0;
}

// Passes both parameters on unchanged as WM_VEXO_CLOSEPAGE and returns the right pane's own
// answer.
LRESULT CMainCommands::OnToView(WPARAM wParam, LPARAM lParam)
{
    if (!m_links.window.HasRightPane())
        return 0;
    return m_links.window.SendToRightPane(WM_VEXO_CLOSEPAGE, wParam, lParam);
}

// ---- integrated search results ----

void CMainCommands::ShowSearchPage(const QString& pageFile)
{
    // A page the result list could not make (a page number it does not have) shows nothing.
    if (!pageFile.isEmpty())
        m_links.window.ShowIntegratedSearch(pageFile);
}

LRESULT CMainCommands::OnViewMore(WPARAM wParam, LPARAM)
{
    m_links.search.ShowSource(CommandText(wParam));
    return 0;
}

LRESULT CMainCommands::OnSaveSearch(WPARAM wParam, LPARAM)
{
    m_links.search.SaveAsChannel(CommandText(wParam));
    return 0;
}

// wParam points to the page number and lParam to the source name. Web result pages count from 1,
// the list's own from 0: "3" becomes PageFileName(3) for the web source and BuildPage(2) for any
// other.
LRESULT CMainCommands::OnSearchGoToPage(WPARAM wParam, LPARAM lParam)
{
    const int page = TextToInt(CommandText(wParam));
    if (CommandText(static_cast<uintptr_t>(lParam)) == kWebSearchSource)
        ShowSearchPage(m_links.search.PageFileName(page));
    else
        ShowSearchPage(m_links.search.BuildPage(page - 1));
    return 0;
}

LRESULT CMainCommands::OnSearchNextPage(WPARAM wParam, LPARAM)
{
    // For web results the outcome of the move is not looked at: the current web page is shown in
    // either case. The other results are shown only after a successful move.
    if (CommandText(wParam) == kWebSearchSource) {
        m_links.search.NextWebPage();
        ShowSearchPage(m_links.search.PageFileName(-1));
    } else if (m_links.search.NextPage(false)) {
        ShowSearchPage(m_links.search.BuildPage(-1));
    }
    return 0;
}

LRESULT CMainCommands::OnSearchPrevPage(WPARAM wParam, LPARAM)
{
    if (CommandText(wParam) == kWebSearchSource) {
        m_links.search.PrevWebPage();
        ShowSearchPage(m_links.search.PageFileName(-1));
    } else if (m_links.search.PrevPage(false)) {
        // Moves backwards build with -2, moves forwards with -1; the two are not interchangeable
        // in BuildPage.
        ShowSearchPage(m_links.search.BuildPage(-2));
    }
    return 0;
}

// A block move shows the page it lands on, as a single-page move does, so the user sees it happen.
LRESULT CMainCommands::OnSearchNextBlock(WPARAM, LPARAM)
{
    if (m_links.search.NextPage(true))
        ShowSearchPage(m_links.search.BuildPage(-1));
    return 0;
}

// Takes no source name, so block moves act on the list's own pages and not on the web result
// pages.
LRESULT CMainCommands::OnSearchPrevBlock(WPARAM, LPARAM)
{
    if (m_links.search.PrevPage(true))
        ShowSearchPage(m_links.search.BuildPage(-2));
    return 0;
}

// "Total" is matched exactly, including case, and rebuilds the combined page with an empty top
// text. Any other name is taken as a source, the same call that OnViewMore makes.
LRESULT CMainCommands::OnMoveTo(WPARAM wParam, LPARAM)
{
    const QString view = CommandText(wParam);
    if (view.isEmpty())
        return 0;
    if (view == QLatin1String("Total"))
        m_links.search.RebuildPage(QString());
    else
        m_links.search.ShowSource(view);
    return 0;
}

LRESULT CMainCommands::OnSearchSort(WPARAM wParam, LPARAM)
{
    // Here wParam is a plain number, not a pointer to text; every value except 1 selects the
    // second order.
    m_links.search.OpenWebPage(wParam == 1 ? 1 : 2);
    return 0;
}
