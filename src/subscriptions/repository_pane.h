#pragma once
// CRepositoryPane: the subscription pane's window. A band of hover buttons (add channel, refresh
// all, synchronise, main menu) over the subscription tree; it owns the records' logic
// (CDlg_Repository) and the tree, answers the records' messages, and runs the context menu, the
// item commands and the channel dialog's create and edit roads.
//
// How a parent uses it:
//   auto* pane = new CRepositoryPane(parentWidget, repositoryLinks, paneLinks);
//   pane->setGeometry(...);      // any size; buttons and tree follow (OnSize)
//   pane->Repository().LoadSubscriptions();
// Every link of repositoryLinks and paneLinks is a reference the parent must give, except
// paneLinks.channelDialog, a factory the parent must set (the program gives
// MakeChannelDialogRunner), and paneLinks.informWindow, none while the main window has no right
// pane.
// The pane registers itself as the feed queue's and the settings' notify window through
// IPaneMainWindow at set-up, so fetch threads and the post store send to pane->handle().
//
// The channel log-in (WM_VEXO_FEEDLOGIN from fetch threads) is asked by the pane itself with the
// modal CDlg_ChannelLogin over the pane's top-level window; the dialog gives up when the channel
// is deleted or the program starts closing, so the waiting fetch is always released.
// The channel dialog is reached through paneLinks.channelDialog (IChannelDialogRunner); the
// program's factory runs the real CDlg_Channel.
//
// Messages the pane sends or causes outside itself: the main window's SyncNow, ShowMainMenu and
// OpenUrl (IPaneMainWindow); message 0x81F7 (WM_VEXO_POSTSSHOWN) to paneLinks.informWindow after
// the tree showed posts. It answers every message of CDlg_Repository::HandleMessage plus
// WM_VEXO_SYNCBUSY, WM_VEXO_OPENCHANNELPAGE, WM_CONTEXTMENU-style requests (ShowContextMenu),
// WM_VEXO_SKINCHANGED and the commands below (WM_COMMAND).
//
// User-interface thread only.

#include "controls/hover_button.h"
#include "controls/rich_tooltip.h"
#include "platform/window.h"
#include "subscriptions/pane_links.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_tree.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>

class CDlg_OpmlExport;
class CDlg_OpmlImport;
class COpmlFetchThread;
class IOpmlImportPane;
struct OpmlFetchResult;

// Controls of the pane.
constexpr int IDC_REPOSITORY_TREE = 1001;
constexpr int IDC_BTN_ADDCHANNEL = 1015;
constexpr int IDC_BTN_REFRESHALL = 1054;
constexpr int IDC_BTN_SYNC = 1013;
constexpr int IDC_BTN_MENU = 1194;
constexpr int IDC_BTN_ADDSCRAP = 1052;
constexpr int IDC_BTN_ADDKEYWORD = 1053;
constexpr int IDC_BTN_HELP = 1056;
constexpr int IDC_BTN_REGISTER = 1021;

// Commands of the context menu.
constexpr int ID_REPOS_REFRESH = 32772;
constexpr int ID_REPOS_READALL = 32773;
constexpr int ID_REPOS_NEWGROUP = 32776;
constexpr int ID_REPOS_NEWCHANNEL = 32777;
constexpr int ID_REPOS_NEWSCRAP = 32778;
constexpr int ID_REPOS_NEWKEYWORD = 32779;
constexpr int ID_REPOS_DELETE = 32781;
constexpr int ID_REPOS_RENAME = 32782;
constexpr int ID_REPOS_PROPERTIES = 32783;
constexpr int ID_REPOS_READUNREAD = 32793;
constexpr int ID_REPOS_MARKREAD = 32795;
constexpr int ID_REPOS_MARKUNREAD = 32796;
constexpr int ID_REPOS_SORTKIND = 33101;
constexpr int ID_REPOS_SORTNAME = 33102;
constexpr int ID_REPOS_INTEREST = 33129;
constexpr int ID_REPOS_SYNC = 34143;
constexpr int ID_REPOS_OPENPAGE = 34168;
constexpr int ID_REPOS_MOVEFIRST = 60000;
constexpr int ID_REPOS_MOVELAST = 65000;

// Timers of the pane (the save timer is REPOSITORY_SAVE_TIMER).
constexpr int REPOSITORY_NOTICE_TIMER = 18;
constexpr int REPOSITORY_NOTICE_MS = 5000;

// Layout of the button band.
namespace pane_layout {
constexpr int kButtonWidth = 46;
constexpr int kButtonHeight = 55;
constexpr int kButtonTop = 1;
constexpr int kFirstButtonLeft = 6;
constexpr int kButtonGap = 4;
constexpr int kBandHeight = 60;
constexpr int kTreeLeft = 6;
constexpr int kTreeTop = 60;
constexpr int kTreeRightInset = 3;
constexpr int kTreeBottomInset = 1;
// The shown buttons, left to right.
QList<int> ButtonRow(bool useSync);
QRect ButtonRect(int index);
QRect TreeRect(const QSize& client);
}  // namespace pane_layout

// One entry of the context menu (built as data, then shown).
struct PaneMenuEntry {
    QString text;
    int command = 0;
    bool separator = false;
    bool greyed = false;
    QList<PaneMenuEntry> children;
};

// Fills the "%s" places of a text in order.
QString FormatPercentS(const QString& format, const QStringList& values);
// The kind word of an item in menu texts.
QString ItemKindWord(const CRSSChannel& record);
// The entries of the context menu for an item (null: empty space); `groups` are every group in
// records-map order.
QList<PaneMenuEntry> BuildPaneContextMenu(const CRSSChannel* item, const QList<CRefPtr<CRSSChannel>>& groups);
// Sort rank by kind (lower first) and the comparison of the two sort modes (0 kind, 1 name).
int SortRank(const CRSSChannel& record);
int CompareForSort(const CRSSChannel& a, const CRSSChannel& b, int mode);

class CRepositoryPane : public platform::Window {
public:
    CRepositoryPane(QWidget* parent, const RepositoryLinks& links, const PaneLinks& paneLinks);
    ~CRepositoryPane() override;

    CDlg_Repository& Repository() { return *m_repository; }
    CRepositoryTree* Tree() const { return m_tree; }
    CHoverButton* Button(int id) const;
    CPPToolTip& HelpTip() { return m_helpTip; }
    CPPToolTip& NoticeTip() { return m_noticeTip; }
    bool UsesSync() const { return m_useSync; }
    const PaneLinks& Links() const { return m_paneLinks; }

    // ---- Part of the window ----
    void ShowItemNotice(int32_t id, int kind);
    void StampNoticeTick();
    static QString NoticeText(int kind);
    // Keys the pane takes before the tree (true when consumed).
    bool PreTranslateKey(int key, Qt::KeyboardModifiers modifiers);

    // ---- context menu and item commands ----
    // Builds and shows the menu at a screen point; returns the chosen command (0 none).
    int ShowContextMenu(const QPoint& screenPoint);
    // Chooses the item for the next command as the context menu would (none for empty space).
    void SetContextItem(HTREEITEM item) { m_contextItem = item; }
    HTREEITEM GetCurrentTreeItem() const;
    void ShowItemPosts(HTREEITEM item, int unreadOnly, int viewOption, int listOption);
    void MarkAllRead(int read);
    void OnOpenChannelPage(HTREEITEM item);
    void SelectItemById(int32_t id);
    void SelectItemByGuid(const QString& guid);
    void CollectChannelIds(QList<int32_t>& ids, HTREEITEM item) const;
    void RefreshAll();
    void SortItems(int mode);
    int SortMode() const { return m_sortMode; }
    // Runs a command as WM_COMMAND would.
    void RunCommand(int command);

    // ---- export ----
    // Saves the subscription file, then shows the export dialog over the pane's tree unless one
    // is open anywhere in the program.
    void ShowOpmlExportDialog();
    // The export dialog on show in the program, or null; letting it go (deleted once its own
    // handlers have returned).
    static CDlg_OpmlExport* OpenExportDialog();
    static void CloseExportDialog();

    // ---- restore ----
    // The restore command: the restore dialog over the backups of the data folder, then the
    // chosen backup filed in its restore mode.
    void RestoreFromBackup();

    // ---- the channel dialog ----
    int32_t RunChannelDialog(int mode, const QString& feedUrl, bool showPosts);
    int32_t OnNewGroup();
    void OnProperties();

    // ---- imports ----
    // The import wizard of a file (the list is marked modified) or of an address.
    void ImportOpmlFile();
    void ImportOpmlUrl();
    // Opens the wizard of that kind unless one exists anywhere in the program (false then).
    bool OpenImportWizard(int kind);
    // The same with a document already fetched: parsed and shown on its second page.
    bool OpenImportWizardWithText(int kind, const QString& text);
    // Loads a list from an address template ("[$id]" and "[$password]" ask for a log-in) on a
    // worker thread, with up to three tries and the log-in prompt titled `title`, then opens
    // the wizard with it. Requests made while one runs wait their turn.
    void ImportFromWebService(const QString& addressTemplate, const QString& title, bool quiet,
                              const QString& user, const QString& password);
    void ImportFromFeedReaderService();
    void ImportFromBlogService();
    // Kind 1: the import wizard ended, kind 2: the export dialog ended; it is let go and the next
    // open makes a new one.
    void CloseOpmlDialog(int kind);
    // The import wizard on show in the program, or null.
    static CDlg_OpmlImport* ImportWizard();
    // An account or address import is still loading (or waiting its turn).
    bool IsImportLoading() const;

    const platform::MessageMap* messageMap() const override;
    platform::LRESULT defWindowProc(platform::UINT message, platform::WPARAM wParam,
                                    platform::LPARAM lParam) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnInitDialog();
    void OnSize();
    void ApplySkinImages();
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    platform::LRESULT OnSyncBusy(platform::WPARAM busy, platform::LPARAM);
    platform::LRESULT OnOpenChannelPageMessage(platform::WPARAM item, platform::LPARAM);
    platform::LRESULT OnRegisterChannel(platform::WPARAM text, platform::LPARAM);
    platform::LRESULT OnFeedLogin(platform::WPARAM id, platform::LPARAM credentials);
    platform::LRESULT OnCommandMessage(platform::WPARAM wParam, platform::LPARAM);
    void OnRefreshCommand();
    void OnDeleteCommand();
    void OnSyncCommand();
    void OnInterestCommand();
    void OnMoveToGroup(int32_t groupId);
    bool CurrentRecord(CRefPtr<CRSSChannel>& record) const;
    // The channel dialog's steps: a new item the user would file twice is refused (with a
    // message) unless the user wants it; a filed item is started (fetched, searched, synchronised);
    // the properties of a group or a channel are edited and taken into the record.
    bool RefusedAsDuplicate(int mode, const ChannelDialogValues& values);
    void StartNewItem(int mode, int32_t id, const CRefPtr<CRSSChannel>& group,
                      const ChannelDialogValues& values);
    void EditGroupProperties(IChannelDialogRunner& runner, const CRefPtr<CRSSChannel>& stored,
                             ChannelDialogValues& values);
    void EditChannelProperties(IChannelDialogRunner& runner, const CRefPtr<CRSSChannel>& stored,
                               ChannelDialogValues& values);
    bool SyncActive() const;
    QList<CRefPtr<CRSSChannel>> GroupsInMapOrder() const;
    int MessageBox(const QString& text, const QString& title, unsigned type);
    struct WebImportRequest {
        QString addressTemplate;
        QString title;
        bool quiet = false;
        QString user;
        QString password;
    };
    void StartNextWebImport();
    void OnWebImportDone(const WebImportRequest& request, const OpmlFetchResult& result);
    void OpenImportWizardWhenFree(const QString& text);

    PaneLinks m_paneLinks;
    CRepositoryTree* m_tree = nullptr;
    std::unique_ptr<CDlg_Repository> m_repository;
    std::unique_ptr<IChannelDialogRunner> m_channelDialog;
    std::array<CHoverButton*, 8> m_buttons{};
    CPPToolTip m_helpTip;
    CPPToolTip m_noticeTip;
    bool m_initialised = false;
    bool m_useSync = false;
    HTREEITEM m_contextItem = 0;
    int m_sortMode = 0;
    std::unique_ptr<IOpmlImportPane> m_importLink;
    std::unique_ptr<COpmlFetchThread> m_webImport;
    QList<WebImportRequest> m_webImportQueue;
    // From a fetch's start until its result has been handled here.
    bool m_webImportBusy = false;
};
