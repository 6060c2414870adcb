/*
 * Receives the main window's messages and routes each to its handler, unpacking nothing but the
 * command id of WM_COMMAND. The handlers get wParam and lParam as they came; those that expect
 * text read it through CommandText. The handlers reach the window, the post list, the store and
 * the search through m_links, set once by the constructor.
 */
#include "mainwnd/main_commands.h"

#include "controls/splitter_ctrl.h"
#include "core/vexo_messages.h"
#include "mainwnd/mail_client.h"
#include "mainwnd/main_commands_open.h"
#include "mainwnd/notify_window.h"
#include "store/db_dispatcher.h"
#include "store/db_messages.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "views/current_list.h"

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

// The text has no length of its own, so it is read up to its terminating NUL. The QString holds a
// copy and stays valid after the sender frees its buffer.
QString CommandText(uintptr_t parameter)
{
    if (parameter == 0)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(parameter));
}

// Goes back through text so that the http/https check of WebAddressOf applies to this path as
// well.
bool OpenWithDesktop(const QUrl& url)
{
    return OpenWebAddressOutside(url.toString());
}

// The links hold references, so the window, list, store and search objects must outlive this
// object.
CMainCommands::CMainCommands(MainCommandLinks links) : m_links(std::move(links)) {}

LRESULT CMainCommands::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Set first because the handler cases return straight from the switch; only a break reaches
    // the end, where it is cleared.
    handled = true;
    switch (message) {
        case WM_VEXO_DBRESULT:
            return OnDbResult(wParam, lParam);
        case WM_VEXO_NOTIFYSELECT:
            return OnNotifySelect(wParam, lParam);
        case WM_VEXO_SCRAP:
            return OnScrap(wParam, lParam);
        case WM_VEXO_READON:
            return OnReadOn(wParam, lParam);
        case WM_VEXO_READPOST:
            return OnRead(wParam, lParam);
        case WM_VEXO_TOGGLEREAD:
            return OnToggleRead(wParam, lParam);
        case WM_VEXO_DOWNLOADENCLOSURE:
            return OnDownloadEnclosure(wParam, lParam);
        case WM_VEXO_PLAYENCLOSURE:
            return OnPlayEnclosure(wParam, lParam);
        case WM_VEXO_TOVIEW:
            return OnToView(wParam, lParam);
        case WM_VEXO_FORWARDVIEW:
            return OnForwardView(wParam, lParam);
        case WM_VEXO_FOCUSADDRESS:
            return OnFocusAddress(wParam, lParam);
        case WM_VEXO_TOGGLEPANES:
            return OnTogglePanes(wParam, lParam);
        case kScrapToMessage:
            return OnScrapTo(wParam, lParam);
        case WM_VEXO_SENDMAIL:
            return OnSendMail(wParam, lParam);
        case WM_VEXO_GOTOGROUP:
            return OnGoToGroup(wParam, lParam);
        case WM_VEXO_GOTOPAGE:
            return OnGoToPage(wParam, lParam);
        case WM_VEXO_NEXTBLOCK:
            return OnNextBlock(wParam, lParam);
        case WM_VEXO_PREVBLOCK:
            return OnPrevBlock(wParam, lParam);
        case WM_VEXO_VIEWCHANNEL:
            return OnViewChannel(wParam, lParam);
        case WM_VEXO_PREVPAGE:
            return OnPrevPage(wParam, lParam);
        case WM_VEXO_NEXTPAGE:
            return OnNextPage(wParam, lParam);
        case WM_VEXO_NEXTPOST:
            return OnNextPost(wParam, lParam);
        case WM_VEXO_PREVPOST:
            return OnPrevPost(wParam, lParam);
        case WM_VEXO_VIEWMORE:
            return OnViewMore(wParam, lParam);
        case WM_VEXO_SAVESEARCH:
            return OnSaveSearch(wParam, lParam);
        case WM_VEXO_GOTOPAGE_S:
            return OnSearchGoToPage(wParam, lParam);
        case WM_VEXO_NEXTBLOCK_S:
            return OnSearchNextBlock(wParam, lParam);
        case WM_VEXO_PREVBLOCK_S:
            return OnSearchPrevBlock(wParam, lParam);
        case WM_VEXO_PREVPAGE_S:
            return OnSearchPrevPage(wParam, lParam);
        case WM_VEXO_NEXTPAGE_S:
            return OnSearchNextPage(wParam, lParam);
        case WM_VEXO_MOVETO:
            return OnMoveTo(wParam, lParam);
        case WM_VEXO_SUBSCRIBE:
            return OnSubscribe(wParam, lParam);
        case WM_VEXO_SEARCHSORT:
            return OnSearchSort(wParam, lParam);
        // Entries that are in the table and do nothing.
        case WM_VEXO_SPLITTERRECT:  // OnSplitterMoved
        case WM_VEXO_UNUSED80F5:
        case WM_VEXO_VIEWTOTAL:  // OnViewTotal
            return 0;
        // The low word carries the command id. 32805 runs OnScrapFolder, while 33101 is outside
        // the range, breaks out and is reported as not handled, which leaves other menu commands
        // to the caller.
        case platform::WM_COMMAND: {
            const unsigned command = platform::LoWord(wParam);
            if (command == ID_NEW_SCRAP_CHANNEL) {
                OnNewScrapChannel();
                return 0;
            }
            if (command >= ID_SCRAP_FOLDER_FIRST && command <= ID_SCRAP_FOLDER_LAST) {
                OnScrapFolder(command);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    handled = false;
    return 0;
}

// During closing the result is not dispatched, yet the message still counts as handled.
LRESULT CMainCommands::OnDbResult(WPARAM, LPARAM)
{
    if (m_links.window.IsClosing())
        return 0;
    CResultManager::OnDBResult(m_links.postStore, &m_links.postStoreLinks);
    return 0;
}

// Searches the list of posts on show and nothing else; there is no fallback to the post store, so
// callers must cope with false.
bool CMainCommands::FindPost(int32_t postId, CRefPtr<RSSPost>& post) const
{
    return m_links.list.FindPost(postId, post);
}

// Asked anew on each call rather than remembered, since the window owns the pane.
bool CMainCommands::HasPostView() const
{
    return m_links.window.HasPostView();
}
