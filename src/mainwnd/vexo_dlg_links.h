#pragma once
// What the main window needs of the parts around it, as narrow interfaces: the subscription pane
// (left), the right pane (web panel with the post view), the search pane (top centre), and the
// program's services the start-up, the tick and the menus call. The program fills every link
// (app/vexo_main_window.cpp); the window's tests give their own.

#include "platform/message_types.h"

#include <QString>
#include <memory>

class CDlg_Browser;
class CRSSCurrentList;
class CRSSDB;
class IMainAccountServices;
class IMainSearchResults;
class IPostStoreLinks;
class CDlg_Repository;
class CLocalProperties;
class CSplitterCtrl;
class CWndNotify;
class TrayIconShell;
class IOptionFieldDesktop;
class IOptionNetworkSettings;
class PostStoreFolderLink;
class QWidget;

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

// What the main window asks of the program around it: its panes, the services its start-up, its
// tick and its menus call. The program implements every one (app/vexo_main_window.h), so none
// can be missing; the window's tests implement their own.
class IMainWindowServices {
public:
    virtual ~IMainWindowServices() = default;

    // The panes, made with the main window as parent; a null answer (the pane's window could not
    // be made) leaves the slot empty.
    virtual std::unique_ptr<IMainSubscriptionPane> CreateSubscriptionPane(CVEXODlg& main) = 0;
    virtual std::unique_ptr<IMainRightPane> CreateRightPane(CVEXODlg& main) = 0;
    virtual std::unique_ptr<IMainSearchPane> CreateSearchPane(CVEXODlg& main) = 0;

    // Shows a search result page file (with an empty top text).
    virtual void ShowIntegratedSearch(const QString& pageFile) = 0;

    // The application's closing flag: once set every timer body of the main window does nothing.
    virtual bool IsClosing() = 0;

    // The notification-area shell of the tray icon, and whether the notification area is there
    // now.
    virtual std::unique_ptr<TrayIconShell> TrayShell() = 0;
    virtual bool TrayAreaAvailable() = 0;

    // The post store: result and counter windows, then its worker thread.
    virtual void StartPostStore(platform::WindowHandle result, platform::WindowHandle counter) = 0;

    // Start-up services.
    virtual void UploadAttentionFile() = 0;
    virtual void StartStartupWorker() = 0;  // the start-up worker (one at a time)
    virtual void StartChatLink() = 0;       // unless "NotUseP2P" is on
    // The text handed over on the command line, taken once ("" when none).
    virtual QString TakeCommandLine() = 0;
    virtual void OpenFileOrUrl(const QString& text) = 0;
    // Opens a URL in the main window (flag 1: a web tab).
    virtual void OpenUrl(const QString& url, int flag) = 0;

    // The tick's periodic jobs. The settings' chat-connected flag tells whether the peer network
    // steps.
    virtual bool ChatLinkExists() = 0;
    virtual void PeerNetworkTick() = 0;
    // Whether the peer network's listener accepts connections, and the upkeep of what they leave
    // (the node list, the uploads) for the ticks on which the network does not step.
    virtual bool PeerListening() = 0;
    virtual void PeerNetworkUpkeep() = 0;
    virtual void SearchManagerTick() = 0;
    virtual void ChatLinkTick() = 0;
    virtual void AttentionCheckUpload() = 0;
    virtual void SyncCheckPeriodic() = 0;
    // Whether synchronisation can start now (the manager exists and is not busy).
    virtual bool SyncAvailable() = 0;

    // The peer network's connection state for the subscription pane (0 not connected).
    virtual int PeerConnectionState() = 0;

    // What the options dialog's fields ask of the desktop (a failed check's message, a folder
    // picker); it lives as long as the window.
    virtual IOptionFieldDesktop& OptionFieldDesktop() = 0;

    // Menu commands served outside the main window.
    virtual void ShowDownloads() = 0;
    virtual void RunCloseFrame() = 0;  // the orderly shutdown
};

struct VexoDlgLinks {
    VexoDlgLinks(CLocalProperties& settings, CWndNotify& notifier, CRSSCurrentList& currentList,
                 CRSSDB& postStore, IPostStoreLinks& postStoreLinks, PostStoreFolderLink& postStoreFolder,
                 IMainSearchResults& searchResults, IMainAccountServices& accountServices,
                 IOptionNetworkSettings& optionNetwork, IMainWindowServices& services)
        : settings(settings),
          notifier(notifier),
          currentList(currentList),
          postStore(postStore),
          postStoreLinks(postStoreLinks),
          postStoreFolder(postStoreFolder),
          searchResults(searchResults),
          accountServices(accountServices),
          optionNetwork(optionNetwork),
          services(services)
    {
    }

    // The program's managers the window reads and its message handlers act on; they outlive the
    // window.
    CLocalProperties& settings;
    // The new-post pop-up (the application's holder slot 7).
    CWndNotify& notifier;
    CRSSCurrentList& currentList;
    CRSSDB& postStore;
    IPostStoreLinks& postStoreLinks;
    // The post store as the data folder move needs it (the options dialog's general page).
    PostStoreFolderLink& postStoreFolder;
    IMainSearchResults& searchResults;
    // What the account log-in and synchronisation ask of the program (CMainAccount).
    IMainAccountServices& accountServices;
    // The peer engine's listen port and transfer limits for the options dialog's network page.
    IOptionNetworkSettings& optionNetwork;
    // The panes and the program's services.
    IMainWindowServices& services;
};
