#pragma once
// What the main window needs of the parts around it, as narrow interfaces: the subscription pane
// (left), the right pane (web panel with the post view), the search pane (top centre), and the
// program's services the start-up, the tick and the menus call. The program fills every slot
// (app/vexo_main_window.cpp); a window made on its own, as the window's own tests make it, leaves
// the slots it does not need empty, and the tick, the start-up and the menus skip an empty slot.

#include "platform/message_types.h"

#include <QString>
#include <functional>
#include <memory>

class CDlg_Browser;
class CPostViewSlot;
class CRSSCurrentList;
class CRSSDB;
class IMainSearchResults;
class IPostStoreLinks;
class CDlg_Repository;
class CLocalProperties;
class CSplitterCtrl;
class CWndNotify;
class TrayIconShell;
class COptionPage;
class IOptionNetworkSettings;
struct OptionPageRow;
class QWidget;
class IMainAccountServices;

// The subscription pane as the main window uses it.
class IMainSubscriptionPane {
public:
    virtual ~IMainSubscriptionPane() = default;
    // The pane's window (a child of the main window once created).
    virtual QWidget* PaneWindow() = 0;
    // The pane's logic, null when it has none.
    virtual CDlg_Repository* Repository() = 0;
    virtual void CheckRefreshTimers() = 0;
    // Loads the subscription list and answers WM_VEXO_OPMLLOADED to the main window when done.
    virtual void InstallDefaultChannelsIfEmpty(bool firstRun) = 0;
    virtual void RefreshAllOnStart() = 0;
    virtual void SelectItemById(int id) = 0;
    virtual void SelectItemByGuid(const QString& guid) = 0;
    // Shows the posts of the item with that record id; false when the tree has no such item.
    virtual bool ShowItemPosts(int id) = 0;
    // The channel dialog (mode 111 new channel, 112 scrap box): the new item id (1 or more) or less.
    virtual int RunChannelDialog(int mode, const QString& url, int flag) = 0;
    virtual void ShowItemNotice(int id, int kind) = 0;
    // The context menu's list actions.
    virtual void ImportOpmlFile() = 0;
    virtual void ImportOpmlUrl() = 0;
    virtual void ImportFromFeedReaderService() = 0;
    virtual void ImportFromBlogService() = 0;
    virtual void ShowOpmlExportDialog() = 0;
    virtual void RestoreFromBackup() = 0;
};

// The right pane: the tabbed web panel holding the post view.
class IMainRightPane {
public:
    virtual ~IMainRightPane() = default;
    // Builds the pane's window and its post view (after the subscription pane exists); the pane's
    // window handle is known from construction on.
    virtual bool Build() { return true; }
    virtual QWidget* PaneWindow() = 0;
    // The post view pane's window, null while there is none.
    virtual QWidget* PostView() = 0;
    // The post view's inner splitter, null while there is none.
    virtual CSplitterCtrl* PostViewSplitter() = 0;
    // The browser page of the current web tab, null when none.
    virtual CDlg_Browser* CurrentBrowser() = 0;
    // Brings the post view to the front.
    virtual void ForwardLayout() = 0;
    virtual void AddFavoriteShortcut(const QString& name, const QString& url) = 0;
    // Opens a URL in a new web tab, activated or in the background.
    virtual void OpenUrlInNewPage(const QString& url, bool activate) = 0;
    // The web tab of that key (made when there is none; an empty key makes a new one) with its
    // page flags; null when no page can be made.
    virtual CDlg_Browser* OpenPage(const QString& key, const QString& title, uint32_t flags,
                                   bool activate) = 0;
    virtual void SetPagesSilent(bool silent) = 0;
    // Has the post view rebuild its page (WM_VEXO_REBUILDPAGE).
    virtual void RebuildPostPage() = 0;
    // At exit: the open web pages are saved under "weblog" (when the user keeps them) and closed.
    virtual void SaveOpenPagesAndClose() {}
};

// The search pane: the main window only places it.
class IMainSearchPane {
public:
    virtual ~IMainSearchPane() = default;
    virtual QWidget* PaneWindow() = 0;
};

class CVEXODlg;

struct VexoDlgLinks {
    // The settings object (required).
    CLocalProperties* settings = nullptr;
    // The new-post pop-up (the application's holder slot 7), when there is one.
    CWndNotify* notifier = nullptr;

    // The panes, made with the main window as parent; an empty factory or a null answer leaves the
    // slot empty. Without a right pane factory the tabbed web panel is the right pane, with the post
    // view that createPostView makes.
    std::function<std::unique_ptr<IMainSubscriptionPane>(CVEXODlg& main)> createSubscriptionPane;
    std::function<std::unique_ptr<IMainRightPane>(CVEXODlg& main)> createRightPane;
    std::function<std::unique_ptr<IMainSearchPane>(CVEXODlg& main)> createSearchPane;
    std::function<std::unique_ptr<CPostViewSlot>(QWidget* panel)> createPostView;

    // What the message handlers act on (any may be null: their handlers then do nothing).
    CRSSCurrentList* currentList = nullptr;
    CRSSDB* postStore = nullptr;
    IPostStoreLinks* postStoreLinks = nullptr;
    IMainSearchResults* searchResults = nullptr;
    // Shows a search result page file (with an empty top text).
    std::function<void(const QString& pageFile)> showIntegratedSearch;

    // The application's closing flag: once set every timer body of the main window does nothing.
    std::function<bool()> isClosing;

    // The notification-area shell of the tray icon; empty: the desktop's.
    std::function<std::unique_ptr<TrayIconShell>()> trayShell;
    // Whether the notification area is there now; empty: the desktop is asked.
    std::function<bool()> trayAreaAvailable;

    // The post store: result and counter windows, then its worker thread.
    std::function<void(platform::WindowHandle result, platform::WindowHandle counter)> startPostStore;

    // What the account log-in, synchronisation and chat status handling act on (null: those
    // handlers change only the window's own state).
    IMainAccountServices* accountServices = nullptr;

    // Start-up services.
    std::function<void()> uploadAttentionFile;
    std::function<void()> startWorkerThread;  // the start-up worker (one at a time)
    // Account state at start and the log-in when "OPMLSync" is on; empty: the window's own
    // account handling.
    std::function<void()> refreshAccount;
    std::function<void(bool ask)> startAccountLogin;
    std::function<void()> startChatLink;  // unless "NotUseP2P" is on
    // The text handed over on the command line, taken once ("" when none).
    std::function<QString()> takeCommandLine;
    std::function<void(const QString&)> openFileOrUrl;
    // Opens a URL in the main window (flag 1: a web tab).
    std::function<void(const QString& url, int flag)> openUrl;

    // The tick's periodic jobs; an empty slot is skipped. Without chatLoggedIn the settings'
    // chat-connected flag tells whether the peer network steps.
    std::function<bool()> chatLoggedIn;
    std::function<bool()> chatLinkExists;
    std::function<void()> peerNetworkTick;
    std::function<void()> searchManagerTimer;
    std::function<void()> chatLinkTick;
    std::function<void()> attentionCheckUpload;
    std::function<void()> syncCheckPeriodic;
    // Whether synchronisation can start now (the manager exists and is not busy).
    std::function<bool()> syncAvailable;

    // The subscription pane's reports: where fetch threads and the settings send their messages, and
    // the peer network's connection state (0 when there is no peer network).
    std::function<void(platform::WindowHandle)> setFeedNotifyWindow;
    std::function<int()> peerConnectionState;

    // Menu commands served outside the main window; empty slots do nothing (an empty syncNow:
    // the window's own account handling).
    std::function<void()> syncNow;
    std::function<void()> showDownloads;  // only when the download manager exists
    std::function<void()> closeFrame;     // the orderly shutdown
    // Makes the options dialog's pages; without it the dialog makes the program's own pages over
    // the settings object and optionNetwork.
    std::function<COptionPage*(const OptionPageRow& row, QWidget* parent)> optionPages;
    // The peer engine's listen port and transfer limits for the network page (none: no such page).
    std::shared_ptr<IOptionNetworkSettings> optionNetwork;
    // The maker's help page address ("" when the installation has none).
    QString helpUrl;
};
