#pragma once
// CMainCommands: the main window's handlers of the messages that act on posts, pages, views and
// search results: read-state, paging, next/previous post, enclosures, mail, scrap boxes,
// subscribing, view toggles and the integrated search pages. A plain class so it can be driven
// without a window; the main window owns one and forwards its messages to it.
//
// How the main window wires it:
// - It makes one CMainCommands over a MainCommandLinks of the program's list of posts on show,
//   post store, integrated search and its own IMainCommandWindow, which it implements over its
//   right pane (CWND_Inform and the post view CDlg_RSSMain in it), its subscription pane window
//   and records, its scrap-box menu owner, its splitters and its message box.
// - Its message table sends every message below to CMainCommands::HandleMessage (which answers
//   `handled` false for any other message), or calls the handler of the same name directly:
//     WM_VEXO_DBRESULT OnDbResult, WM_VEXO_NOTIFYSELECT OnNotifySelect, WM_VEXO_SCRAP OnScrap,
//     WM_VEXO_READON OnReadOn, WM_VEXO_READPOST OnRead, WM_VEXO_TOGGLEREAD OnToggleRead,
//     WM_VEXO_DOWNLOADENCLOSURE OnDownloadEnclosure, WM_VEXO_PLAYENCLOSURE OnPlayEnclosure,
//     WM_VEXO_TOVIEW OnToView, WM_VEXO_FORWARDVIEW OnForwardView, WM_VEXO_FOCUSADDRESS
//     OnFocusAddress, WM_VEXO_TOGGLEPANES OnTogglePanes, WM_VEXO_SCRAPTO (kScrapToMessage) OnScrapTo,
//     WM_VEXO_SPLITTERRECT OnSplitterMoved (empty), WM_VEXO_SENDMAIL OnSendMail, WM_VEXO_GOTOGROUP
//     OnGoToGroup, WM_VEXO_GOTOPAGE OnGoToPage, WM_VEXO_NEXTBLOCK OnNextBlock, WM_VEXO_PREVBLOCK
//     OnPrevBlock, WM_VEXO_VIEWCHANNEL OnViewChannel, WM_VEXO_PREVPAGE OnPrevPage,
//     WM_VEXO_NEXTPAGE OnNextPage, WM_VEXO_NEXTPOST OnNextPost, WM_VEXO_PREVPOST OnPrevPost,
//     WM_VEXO_UNUSED80F5 (empty), WM_VEXO_VIEWMORE OnViewMore, WM_VEXO_SAVESEARCH OnSaveSearch,
//     WM_VEXO_VIEWTOTAL OnViewTotal (empty), WM_VEXO_GOTOPAGE_S OnSearchGoToPage,
//     WM_VEXO_NEXTBLOCK_S OnSearchNextBlock, WM_VEXO_PREVBLOCK_S OnSearchPrevBlock,
//     WM_VEXO_PREVPAGE_S OnSearchPrevPage, WM_VEXO_NEXTPAGE_S OnSearchNextPage, WM_VEXO_MOVETO
//     OnMoveTo, WM_VEXO_SUBSCRIBE OnSubscribe, WM_VEXO_SEARCHSORT OnSearchSort;
//     WM_COMMAND 32799 OnNewScrapChannel and 32800-33100 OnScrapFolder (HandleMessage takes
//     WM_COMMAND for those ids only); WM_VEXO_SORTBY is left to the default handling.
// - Its own read of a post for the list of posts on show (ICurrentListHost::ReadPost) is OnRead.
// - The focus manager (focus_manager.h) is separate: the window's set-up stores its panes there.

#include "core/ref_ptr.h"
#include "core/vexo_messages.h"
#include "mainwnd/mail_client.h"
#include "platform/message_types.h"

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>

class CDlg_Repository;
class CRSSCurrentList;
class CRSSDB;
class CSplitterCtrl;
class IPostStoreLinks;
struct RSSPost;

// Commands of the scrap-box menu.
constexpr unsigned ID_NEW_SCRAP_CHANNEL = 32799;
constexpr unsigned ID_SCRAP_FOLDER_FIRST = 32800;
constexpr unsigned ID_SCRAP_FOLDER_LAST = 33100;

// What the handlers need of the main window and the panes it holds. The main window implements it.
class IMainCommandWindow {
public:
    virtual ~IMainCommandWindow() = default;

    // The application's closing flag; the first layout of the main window has run.
    virtual bool IsClosing() const = 0;
    virtual bool IsFirstLayoutDone() const = 0;
    // The program's message box (VexoMessageBox) with a text and the type bits.
    virtual int MessageBox(const QString& text, unsigned type) = 0;
    // Restores the window and brings it to the front, as the tray's "open" command does.
    virtual void RestoreAndActivate() = 0;

    // ---- the post view pane (CDlg_RSSMain) ----
    virtual bool HasPostView() const = 0;
    // The post view's browser page exists.
    virtual bool HasPostViewBrowser() const = 0;
    // CDlg_RSSMain::ShowPage (contents, top bar, page name, paging mode).
    virtual void ShowPage(const QString& contents, const QString& topBar, const QString& pageKey,
                          int pagingMode) = 0;
    // CDlg_RSSMain::ShowUrl.
    virtual void ShowUrl(const QString& url) = 0;
    // CDlg_RSSMain::ToggleViewMode (toggle, orientation 1 side by side, 2 one above the other).
    virtual void ToggleViewMode(bool toggle, int mode) = 0;
    // The post view's inner splitter and the main splitter; null when absent.
    virtual CSplitterCtrl* PostViewSplitter() = 0;
    virtual CSplitterCtrl* MainSplitter() = 0;

    // ---- the right pane (CWND_Inform) ----
    virtual bool HasRightPane() const = 0;
    // CWND_Inform::ForwardLayout: the right pane shows the post view.
    virtual void ForwardLayout() = 0;
    // CWND_Inform::FocusAddressBar.
    virtual void FocusAddressBar() = 0;
    // A message sent to the right pane's window (0 when there is none).
    virtual platform::LRESULT SendToRightPane(platform::UINT message, platform::WPARAM wParam,
                                              platform::LPARAM lParam) = 0;

    // ---- the subscription pane window ----
    virtual bool HasSubscriptionPane() const = 0;
    // The subscription pane's records; null while the window has no subscription pane.
    virtual CDlg_Repository* SubscriptionRecords() = 0;
    // The posts of the item with that record id are shown (CDlg_Repository::ShowItemPosts with
    // the item's tree item and 0, 1, 0, 1); false when the tree has no such item.
    virtual bool ShowItemPosts(int32_t itemId) = 0;
    // CDlg_Repository::SelectItemByGuid.
    virtual void SelectItemByGuid(const QString& guid) = 0;
    // CDlg_Repository::RunChannelDialog (mode, URL, flag): the new item id (1 or more) or less.
    virtual int RunChannelDialog(int mode, const QString& url, int flag) = 0;
    // CDlg_Repository::ShowItemNotice (item id, kind).
    virtual void ShowItemNotice(int32_t itemId, int kind) = 0;
    // A message sent to the subscription pane's window (0 when there is none).
    virtual platform::LRESULT SendToSubscriptionPane(platform::UINT message, platform::WPARAM wParam,
                                                     platform::LPARAM lParam) = 0;

    // ---- the scrap-box menu (CScrapBoxMenuWnd) ----
    // Tracks the menu at the cursor with the main window as its target.
    virtual bool TrackScrapBoxMenu() = 0;
    // The box id of a menu command; 0 when the command names no box.
    virtual int GetScrapBoxId(unsigned command) = 0;
    // The window that opened the menu (the chosen box is sent there as WM_VEXO_SCRAPTO).
    virtual platform::WindowHandle ScrapMenuTarget() = 0;

    // ---- integrated search ----
    // CVEXODlg::ShowIntegratedSearch with an empty top text: shows a search result page file.
    virtual void ShowIntegratedSearch(const QString& pageFile) = 0;
};

// What the handlers need of the integrated search's result list (CSearchResultList) and the
// search manager (CSearchManager::SaveAsChannel).
class IMainSearchResults {
public:
    virtual ~IMainSearchResults() = default;
    virtual void ShowSource(const QString& source) = 0;
    virtual void RebuildPage(const QString& topText) = 0;
    virtual void SaveAsChannel(const QString& keyword) = 0;
    // The page file of web result page n; -1 the current web page.
    virtual QString PageFileName(int webPage) = 0;
    // Builds result page n (0-based; -1 the current, -2 the previous current) into a page file;
    // empty when it cannot.
    virtual QString BuildPage(int page) = 0;
    virtual bool NextWebPage() = 0;
    virtual bool PrevWebPage() = 0;
    virtual bool NextPage(bool byBlock) = 0;
    virtual bool PrevPage(bool byBlock) = 0;
    // Shows page 1 of the web results in the first (1) or second sort order.
    virtual void OpenWebPage(int sort) = 0;
};

// Hands a mail message to the mail program: (link, subject, body), each already URL-escaped.
using MailSender = std::function<bool(const QString&, const QString&, const QString&)>;
// Opens a web address with the desktop's handler.
using DesktopOpener = std::function<bool(const QUrl&)>;

// The desktop's handler of web addresses (OpenWebAddressOutside).
bool OpenWithDesktop(const QUrl& url);

// What the handlers act on.
struct MainCommandLinks {
    IMainCommandWindow& window;
    CRSSCurrentList& list;  // the list of posts on show
    CRSSDB& postStore;
    IPostStoreLinks& postStoreLinks;  // where the post store's results go
    IMainSearchResults& search;
    MailSender sendMail = LaunchMailClient;  // the desktop's mail program
    DesktopOpener openOutside = OpenWithDesktop;
};

class CMainCommands {
public:
    // WM_VEXO_SCRAPTO (scrap box id, 0), sent by the scrap-box menu to its target window. The post
    // list view declares the message under that name for its own scrap-box menu; the number is
    // the same for every receiver.
    static constexpr platform::UINT kScrapToMessage = 0x816E;
    // Channel flag: show a post's own web page instead of the built single-post page.
    static constexpr int32_t kChannelFlagShowSource = 0x4000;
    // Interest counter kinds the handlers raise.
    static constexpr int32_t kInterestEnclosure = 5;
    static constexpr int32_t kInterestMail = 6;
    // Paging modes of the post view's browser page.
    static constexpr int kPagingSinglePost = 1;
    static constexpr int kPagingList = 2;
    // Channel dialog mode that creates a scrap box; notice kind shown beside a scrap box.
    static constexpr int kChannelDialogScrapBox = 112;
    static constexpr int kNoticeScrapped = 2;
    // The only enclosure type the play action hands to a player.
    static inline const QString kPlayableEnclosureType = QStringLiteral("audio/mpeg");
    // The source name of the web search service's results.
    static inline const QString kWebSearchSource = QStringLiteral("tembra");

    explicit CMainCommands(MainCommandLinks links);
    CMainCommands(const CMainCommands&) = delete;
    CMainCommands& operator=(const CMainCommands&) = delete;

    // The table: runs the handler of `message`; `handled` false for a message it does not take.
    platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                    bool& handled);

    // The post remembered for the scrap-box menu; -1 when none.
    int32_t ScrapPost() const { return m_scrapPost; }

    // ---- post store ----
    platform::LRESULT OnDbResult(platform::WPARAM wParam, platform::LPARAM lParam);

    // ---- posts ----
    void ShowCurrentPost();
    platform::LRESULT OnRead(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnReadOn(platform::WPARAM wParam, platform::LPARAM lParam);
    void OpenPostSource(int32_t postId);
    platform::LRESULT OnToggleRead(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnDownloadEnclosure(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnPlayEnclosure(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSendMail(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnScrap(platform::WPARAM wParam, platform::LPARAM lParam);
    void OnScrapFolder(unsigned command);
    void OnNewScrapChannel();
    platform::LRESULT OnScrapTo(platform::WPARAM wParam, platform::LPARAM lParam);
    void ScrapPostTo(int32_t boxId);
    platform::LRESULT OnSubscribe(platform::WPARAM wParam, platform::LPARAM lParam);

    // ---- pages of the list of posts on show ----
    platform::LRESULT OnNextPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnPrevPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNextBlock(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnPrevBlock(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGoToPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNextPost(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnPrevPost(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnViewChannel(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnGoToGroup(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnNotifySelect(platform::WPARAM wParam, platform::LPARAM lParam);

    // ---- views ----
    platform::LRESULT OnForwardView(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnTogglePanes(platform::WPARAM wParam, platform::LPARAM lParam);
    void TogglePanes(bool restoreWhenCollapsed, int splitters);
    platform::LRESULT OnFocusAddress(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnToView(platform::WPARAM wParam, platform::LPARAM lParam);

    // ---- integrated search results ----
    platform::LRESULT OnViewMore(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSaveSearch(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchGoToPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchNextPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchPrevPage(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchNextBlock(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchPrevBlock(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnMoveTo(platform::WPARAM wParam, platform::LPARAM lParam);
    platform::LRESULT OnSearchSort(platform::WPARAM wParam, platform::LPARAM lParam);

private:
    bool FindPost(int32_t postId, CRefPtr<RSSPost>& post) const;
    bool HasPostView() const;
    void ShowListPageAfterMove(bool moved);
    void ShowSearchPage(const QString& pageFile);

    MainCommandLinks m_links;
    int32_t m_scrapPost = -1;
};

// The page elements a toggle of a post's read state changes in the page it came from (a
// CDlg_Browser page's frame "contents").
class IPageElements {
public:
    virtual ~IPageElements() = default;
    virtual bool ReplaceElementText(const QString& id, const QString& text, const QString& frameName) = 0;
    virtual void SetElementAttribute(const QString& id, const QString& attribute, const QString& value,
                                     const QString& frameName) = 0;
    virtual bool SetElementStyle(const QString& id, const QString& property, const QString& value,
                                 const QString& frameName) = 0;
};

// Shows the post's new read state in the page: its toggle text, its icon with the icon's tip and
// whether its description is open. `imageFolderUrl` ends with '/'.
void UpdateReadStateElements(IPageElements& page, int32_t postId, bool nowRead,
                             const QString& imageFolderUrl);

// The text a message parameter points to (NUL-terminated UTF-16 owned by the sender); empty for
// a null parameter.
QString CommandText(uintptr_t parameter);
