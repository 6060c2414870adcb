#pragma once
// The program's main window as the application makes it: CVEXODlg with the links to the
// application's managers filled in, plus what arrives at the main window from outside its panes:
// the hand-over of a second copy (WM_COPYDATA), URLs to open (WM_VEXO_OPENURL, WM_VEXO_OPENFILE),
// the browser's request for a new window (WM_VEXO_NEWWINDOW), the subscribe and OPML queues
// (timer 5), and the orderly shutdown (CloseFrame, the close request with timer 7).

#include "app/app_event_display.h"
#include "app/app_links.h"
#include "app/app_post_views.h"
#include "app/vexo_app.h"
#include "links/irc_manager.h"
#include "links/local_properties_links.h"
#include "links/startup_worker.h"
#include "mainwnd/main_shutdown.h"
#include "mainwnd/main_url.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/settings_prompts.h"
#include "mainwnd/vexo_dlg.h"
#include "search/search_commands.h"
#include "search/search_feed_link.h"
#include "search/search_links.h"
// The window holds its scrap-box menu by a guarded pointer, which needs the whole class.
#include "subscriptions/repository_adapters.h"
#include "subscriptions/scrap_box_menu.h"

#include <memory>
#include <optional>
#include <thread>

class CVexoMainWindow;

// What the window's base keeps references to from its construction (its links): whole before the
// base is made, as a base of the window declared before it, and gone only after the base.
struct CMainWindowLinkParts {
    CMainWindowLinkParts(CVEXOApp& app, CVexoMainWindow& window)
        : accountServices_(app, window, app.Sync()), networkSettings_(*app.Managers().gnuDoc)
    {
    }

    // The result pages' commands of the main window and the pane's keyword-search channels.
    CSearchCommands searchCommands_;
    // What the window's account handling acts on.
    CAppAccountServices accountServices_;
    // The peer engine's values for the options dialog's network page.
    CGnuDocNetworkSettings networkSettings_;
};

// The services interface, too, comes before the base that is handed it.
class CVexoMainWindow : private CMainWindowLinkParts,
                        private IMainWindowServices,
                        public CVEXODlg,
                        private IMainUrlHost,
                        private ICloseFrameSteps {
public:
    explicit CVexoMainWindow(CVEXOApp& app);
    ~CVexoMainWindow() override;

    CMainUrl& Url() { return url_; }
    // The orderly shutdown, once.
    void RunCloseFrame() override { closeFrame_.CloseFrame(); }
    bool HasClosed() const { return closeFrame_.HasRun(); }

    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    static VexoDlgLinks MakeLinks(CVEXOApp& app, CVexoMainWindow& self);
    void MakeSearch();
    void MakeSync();
    // Connects the link to the server's address, looked up off the user-interface thread.
    void ConnectChatLink();

    // IMainWindowServices: these in vexo_main_window_services.cpp, StartStartupWorker and
    // StartChatLink in vexo_main_window.cpp, the inline ones here.
    std::unique_ptr<IMainSubscriptionPane> CreateSubscriptionPane(CVEXODlg& main) override;
    std::unique_ptr<IMainRightPane> CreateRightPane(CVEXODlg& main) override;
    std::unique_ptr<IMainSearchPane> CreateSearchPane(CVEXODlg& main) override;
    void ShowIntegratedSearch(const QString& pageFile) override;
    bool IsClosing() override;
    std::unique_ptr<TrayIconShell> TrayShell() override;
    bool TrayAreaAvailable() override;
    void StartPostStore(platform::WindowHandle result, platform::WindowHandle counter) override;
    void UploadAttentionFile() override;
    void StartStartupWorker() override;
    // Makes the chat/notice link on the first call (when a chat server is configured and there
    // is a peer engine) and connects it.
    void StartChatLink() override;
    QString TakeCommandLine() override;
    void OpenFileOrUrl(const QString& text) override;
    void OpenUrl(const QString& url, int flag) override;
    bool ChatLinkExists() override;
    void PeerNetworkTick() override;
    bool PeerListening() override;
    void PeerNetworkUpkeep() override;
    void SearchManagerTick() override;
    void ChatLinkTick() override;
    void AttentionCheckUpload() override;
    void SyncCheckPeriodic() override;
    bool SyncAvailable() override;
    int PeerConnectionState() override;
    void ShowDownloads() override;
    IOptionFieldDesktop& OptionFieldDesktop() override { return optionFieldDesktop_; }

    // IMainUrlHost
    void SetUrlTimer() override;
    void KillUrlTimer() override;
    void RunChannelDialog(const QString& url) override;
    void ImportOpml(const QString& url) override;
    void InvalidateSubscriptionPane() override;
    void ApplySkinPackage(const QString& path) override;
    void RestoreAndFlash() override;
    bool HasFirstLayout() const override { return IsLayoutDone(); }
    bool IsShiftDown() const override;
    bool OpenOutside(const QString& url) override;
    int OpenUrlInNewPage(const QString& url, bool activate) override;
    CDlg_Browser* GetOrCreateActiveBrowser(bool create) override;
    CDlg_Browser* OpenPage(const QString& key, const QString& title, int kind, bool activate,
                           int tabIndex) override;
    void ShowBusy(bool show) override { CVEXODlg::ShowBusy(show, QString()); }
    QString TempFolder() const override;
    bool IsLocalFile(const QString& path) const override;

    // ICloseFrameSteps
    void RunCloseStep(CloseStep step) override;
    uint32_t CloseTickCount() const override;

    CVEXOApp& app_;
    CMainUrl url_;
    CCloseFrame closeFrame_;
    // What the panes reach (they live as long as the window).
    CAppRepositoryHost repositoryHost_;
    CAppBrowserHost browserHost_;
    // The host is the program's (GetBrowserHost) from the window's set-up until its end lets go
    // of the panes' links.
    std::optional<CProgramObject<CBrowserHost>> browserHostHeld_;
    std::unique_ptr<CAppPostViews> postViews_;
    std::unique_ptr<PostStoreChannels> storeChannels_;
    std::unique_ptr<FeedControlQueue> feedQueue_;
    std::unique_ptr<LocalPropertiesRepositorySettings> repositorySettings_;
    ProgramTotals totals_;
    // What the settings ask of the user (a data folder that holds another list, ...).
    CSettingsPrompts settingsPrompts_{this};
    // The integrated search's result list as the fetch threads reach it (they may outlive the
    // window).
    std::shared_ptr<CFeedSearchResultsLink> feedSearchResults_ = std::make_shared<CFeedSearchResultsLink>();
    // The account log-in and the synchronisation: what the manager reads of the settings and the
    // pane (what the window's account handling acts on is in CMainWindowLinkParts).
    std::unique_ptr<LocalPropertiesLinks> syncAccount_;
    CRepositorySyncLink syncRepository_;
    CAppRepositorySync repositorySync_;
    // The chat/notice link (made once the subscription list has loaded) and what it asks of the
    // program.
    std::unique_ptr<CAppChatLinkHost> chatHost_;
    std::unique_ptr<CIrcdManager> chatLink_;
    QString chatServerName_;
    bool chatLookupRunning_ = false;
    // The event notices' steps on the windows, for the start-up worker (made with the worker).
    std::shared_ptr<CAppEventDisplay> eventDisplay_;
    // The start-up chores (partner report, event notices, error log upload) on their worker thread.
    CStartupWorker startupWorker_;
    // The program's message box and folder picker for the options dialog's fields.
    COptionFieldDesktop optionFieldDesktop_;
    // The attention file's post at set-up: a slow check server must not hold the window.
    std::thread attentionFilePost_;
};

// The factory the application makes its main window with.
MainWindowFactory MakeMainWindowFactory();
