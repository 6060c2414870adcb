#include "app/vexo_main_window.h"

#include "app/app_wiring.h"

#include "controls/skin_manager.h"
#include "controls/splitter_ctrl.h"
#include "controls/vexo_message_box.h"
#include "core/key_filter.h"
#include "core/local_properties.h"
#include "core/single_instance.h"
#include "core/ui_thread_utils.h"
#include "core/vexo_messages.h"
#include "feed/feed_date_parser.h"
#include "links/event_notifier.h"
#include "links/service_settings.h"
#include "links/sync_manager.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "platform/browser_cookies.h"
#include "platform/clock.h"
#include "platform/first_paint.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/current_list.h"
#include "views/dlg_browser.h"
#include "views/dlg_enclosure.h"
#include "views/enclosure_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

namespace {

// The text a sent message carries (a NUL-terminated UTF-16 text, or none).
QString MessageText(platform::WPARAM wParam)
{
    if (wParam == 0)
        return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(wParam));
}

}  // namespace

CVexoMainWindow::CVexoMainWindow(CVEXOApp& app)
    : CMainWindowLinkParts(app, *this),
      CVEXODlg(MakeLinks(app, *this)),
      app_(app),
      url_(*this),
      closeFrame_(*this),
      repositoryHost_(*this),
      browserHost_(app, *this),
      postViews_(std::make_unique<CAppPostViews>(*this, app.Managers().currentList.Get())),
      syncRepository_([this]() -> CDlg_Repository* {
          CRefPtr<IMainSubscriptionPane> pane;
          GetSubscriptionPane(pane);
          return pane ? pane->Repository() : nullptr;
      }),
      repositorySync_(app.Sync())
{
    VexoManagerTable& managers = app.Managers();
    storeChannels_ = std::make_unique<PostStoreChannels>(*managers.postStore);
    FeedLinks feedLinks;
    // Fetch threads may outlive the window: they keep the queue by shared pointer and read the
    // message layer's closing flag.
    feedLinks.postStore = std::make_shared<CFeedStoreQueue>(*managers.postStore);
    feedLinks.searchResults = feedSearchResults_;
    feedQueue_ = std::make_unique<FeedControlQueue>(std::move(feedLinks));
    // Posts fetched while the store cannot take them (it is still opening its database, or waits
    // for the user's answer about a damaged one) would have nowhere to go: fetches wait until it
    // serves, and the subscription pane drops them when it gives up (WM_VEXO_DBSTATE).
    feedQueue_->Control().SetStartGate(
        [&store = *managers.postStore] { return store.GetState() == CRSSDB::State::Serving; });
    repositorySettings_ = std::make_unique<LocalPropertiesRepositorySettings>(*managers.settings);
    managers.settings->SetPrompts(&settingsPrompts_);
    browserHostHeld_.emplace(browserHost_);
    MakeSearch();
    MakeSync();
    // Held background work starts once the window (with its panes) has been painted.
    platform::RunAfterFirstPaint(this, this, [this] { app_.EndStartHold(); });
}

void CVexoMainWindow::MakeSync()
{
    CSyncManager* sync = &app_.Sync();
    if (CLocalProperties* settings = app_.Managers().settings.Get()) {
        syncAccount_ = std::make_unique<LocalPropertiesLinks>(*settings);
        sync->SetAccountLink(syncAccount_.get());
    }
    sync->SetRepositoryLink(&syncRepository_);
    sync->SetMainWindow(handle());
}

void CVexoMainWindow::StartChatLink()
{
    CGnuDoc* engine = app_.Managers().gnuDoc.Get();
    if (engine == nullptr || app_.IsClosing())
        return;
    if (!chatLink_) {
        // No chat server is built in: without one configured the link is not made (and the peer
        // engine, which the link's log-in lets run, stays off).
        const QString host = ServiceHost(kChatService);
        if (host.isEmpty())
            return;
        chatServerName_ = host;
        chatHost_ = std::make_unique<CAppChatLinkHost>(app_, totals_);
        chatLink_ = std::make_unique<CIrcdManager>(handle(), chatHost_.get());
        chatLink_->SetServerPort(ServicePort(kChatService));
        CRefPtr<IMainSearchPane> search;
        GetSearchPane(search);
        if (search) {
            if (platform::WindowBase* window = platform::WindowBase::FromWidget(search->PaneWindow()))
                chatLink_->SetEventWindow(window->handle());
        }
    }
    ConnectChatLink();
}

void CVexoMainWindow::StartStartupWorker()
{
    LocalPropertiesLinks* settings = app_.ServiceSettings();
    if (settings == nullptr || app_.IsClosing())
        return;
    // A worker still at work keeps going; a second start does nothing.
    if (startupWorker_.IsRunning())
        return;
    CStartupWorker::Config config = CStartupWorker::DefaultConfig(settings);
    // The maker's event notices, when the web host is configured.
    const QString eventsUrl = ServiceUrl(kWebService, QStringLiteral("/VEXO/cfg/events.xml"));
    if (!eventsUrl.isEmpty()) {
        if (!eventDisplay_) {
            CVEXOApp* app = &app_;
            eventDisplay_ = std::make_shared<CAppEventDisplay>(
                *this, [this](const QString& url) { url_.OpenUrl(url, 1); },
                [app]() { return app->IsClosing(); }, platform::BrowserCookies());
        }
        // The date parser's markers are loaded here, once, before the worker reads dates.
        CFeedDateParser markers;
        config.eventNotices = [display = eventDisplay_, eventsUrl, vendorCode = settings->GetVendorCode()]() {
            CEventNotifier notifier(
                [](const QString& text, platform::DateTime& date) {
                    QString copy = text;
                    return ParseFeedDate(copy, date);
                },
                vendorCode);
            notifier.LoadEvents(eventsUrl, 1);
            notifier.ShowEvents(*display);
        };
    }
    startupWorker_.Start(config);
}

void CVexoMainWindow::ConnectChatLink()
{
    const QHostAddress literal(chatServerName_);
    if (literal.protocol() == QAbstractSocket::IPv4Protocol) {
        chatLink_->SetServerHost(literal.toString());
        chatLink_->Reconnect();
        return;
    }
    if (chatLookupRunning_)
        return;
    // A name lookup may take seconds: it runs on Qt's lookup thread, and the link connects to the
    // address it found (its later reconnects reuse that address).
    chatLookupRunning_ = true;
    QHostInfo::lookupHost(chatServerName_, this, [this](const QHostInfo& info) {
        chatLookupRunning_ = false;
        if (!chatLink_ || app_.IsClosing())
            return;
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                chatLink_->SetServerHost(address.toString());
                break;
            }
        }
        // A name that did not resolve leaves no address: the connect fails and the link's own
        // retry rules take over.
        chatLink_->Reconnect();
    });
}

void CVexoMainWindow::MakeSearch()
{
    VexoManagerTable& managers = app_.Managers();
    // The search's side of the window: the managers (holder table slots 4 and 5) reach the pane,
    // the list of posts on show, the busy box and the result pages through it while the window
    // exists.
    CSearchUiLinks& ui = app_.SearchParts().ui;
    ui.pane = [this]() -> CDlg_Repository* {
        CRefPtr<IMainSubscriptionPane> pane;
        GetSubscriptionPane(pane);
        return pane ? pane->Repository() : nullptr;
    };
    ui.currentList = [&managers]() { return managers.currentList.Get(); };
    ui.showBusy = [this](bool show) { CVEXODlg::ShowBusy(show, QString()); };
    ui.showIntegratedSearch = [this](const QString& page, const QString& topBar) {
        url_.ShowIntegratedSearch(page, topBar);
    };
    ui.showMessage = [](const QString& text, const QString& caption) {
        VexoMessageBox(text, caption, VMB_OK);
    };
    feedSearchResults_->Attach(managers.searchResults.Get());
    searchCommands_.Attach(managers.searchResults.Get(), managers.searchManager.Get(), &ui);
}

CVexoMainWindow::~CVexoMainWindow()
{
    // The subscription pane saves the list as it goes and reads the settings, the post store's
    // channels, the feed queue and the host this window lends it: it goes while they are here.
    ReleaseSubscriptionPane();
    // The list of posts on show outlives the window: it lets go of the window's links first.
    if (postViews_)
        postViews_->DetachList();
    // The search pane goes first; the search managers outlive the window and reach none of it
    // from now on.
    CRefPtr<IMainSearchPane> searchPane;
    if (GetSearchPane(searchPane) && searchPane)
        delete searchPane->PaneWindow();
    searchCommands_.Detach();
    accountServices_.CloseSyncSelect();
    app_.SearchParts().ui = CSearchUiLinks();
    feedSearchResults_->Detach();
    if (CLocalProperties* settings = app_.Managers().settings.Get())
        settings->SetPrompts(nullptr);
    browserHostHeld_.reset();
    chatLink_.reset();
    // The start-up chores and the attention file's post read the settings: they end before the
    // settings go. A worker waiting for a notice's step on this thread is let go first.
    if (eventDisplay_)
        eventDisplay_->Stop();
    startupWorker_.Wait();
    if (attentionFilePost_.joinable())
        attentionFilePost_.join();
    // The synchronisation's worker reads the settings link and reports here: it ends first.
    CSyncManager* sync = &app_.Sync();
    sync->WaitForWorker();
    sync->SetAccountLink(nullptr);
    sync->SetRepositoryLink(nullptr);
    sync->SetMainWindow(platform::WindowHandle());
    sync->SetRepositoryWindow(platform::WindowHandle());
}

VexoDlgLinks CVexoMainWindow::MakeLinks(CVEXOApp& app, CVexoMainWindow& self)
{
    // Every slot of the holder table is filled before the main window is made. The parts and the
    // services interface the links name are bases made before CVEXODlg; the window's services
    // (vexo_main_window_services.cpp) are called once its set-up runs.
    VexoManagerTable& managers = app.Managers();
    CMainWindowLinkParts& parts = self;
    IMainWindowServices& services = self;
    return VexoDlgLinks(*managers.settings, *managers.notify, *managers.currentList, *managers.postStore,
                        app.Links().PostStoreLinks(), app.Links().PostStoreFolder(), parts.searchCommands_,
                        parts.accountServices_, parts.networkSettings_, services);
}

platform::LRESULT CVexoMainWindow::windowProc(platform::UINT message, platform::WPARAM wParam,
                                              platform::LPARAM lParam)
{
    switch (message) {
        case platform::WM_COPYDATA: {
            const auto* record = reinterpret_cast<const platform::CopyData*>(lParam);
            if (record == nullptr)
                return 0;
            // A malformed hand-over opens nothing; any record brings the window to the front.
            QString text;
            const bool handOver = ReadHandOverText(lParam, text);
            url_.OnCopyData(handOver ? static_cast<uint32_t>(VEXO_COPYDATA_OPEN) : 0u, text);
            return 1;
        }
        case platform::WM_TIMER:
            if (wParam == static_cast<platform::WPARAM>(kUrlTimerId)) {
                if (!app_.IsClosing())
                    url_.OnUrlTimer();
                else
                    KillTimer(kUrlTimerId);
                return 0;
            }
            if (wParam == static_cast<platform::WPARAM>(kCloseTimerId)) {
                // Later expiries find the shutdown done and do nothing.
                KillTimer(kCloseTimerId);
                RunCloseFrame();
                return 0;
            }
            break;
        case WM_VEXO_OPENURL:
            return url_.OnOpenUrlMessage(MessageText(wParam), lParam);
        case WM_VEXO_OPENFILE:
            return url_.OpenUrl(MessageText(wParam), 1);
        case WM_VEXO_NEWWINDOW:
            return url_.OnNewWindow(wParam);
        default:
            break;
    }
    return CVEXODlg::windowProc(message, wParam, lParam);
}

void CVexoMainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    switch (DecideCloseAction(CloseEndsProgram(), IsTickStarted())) {
        case CloseAction::HideToTray:
            hide();
            break;
        case CloseAction::CloseNow:
            RunCloseFrame();
            break;
        case CloseAction::CloseLater:
            SetTimer(kCloseTimerId, kCloseTimerMs);
            break;
    }
}

// ---- IMainUrlHost ----

void CVexoMainWindow::SetUrlTimer()
{
    SetTimer(kUrlTimerId, kUrlTimerMs);
}

void CVexoMainWindow::KillUrlTimer()
{
    KillTimer(kUrlTimerId);
}

void CVexoMainWindow::RunChannelDialog(const QString& url)
{
    // The subscription pane runs its new-channel dialog for an address it is sent.
    CRefPtr<IMainSubscriptionPane> pane;
    GetSubscriptionPane(pane);
    if (!pane)
        return;
    platform::WindowBase* window = platform::WindowBase::FromWidget(pane->PaneWindow());
    if (window == nullptr)
        return;
    const QString text = url;
    platform::SendMessage(window->handle(), WM_VEXO_REGISTERCHANNEL,
                          reinterpret_cast<platform::WPARAM>(text.utf16()), 0);
}

void CVexoMainWindow::ImportOpml(const QString& url)
{
    // The subscription pane loads the list (off this thread) and opens its import wizard with it.
    CRefPtr<IMainSubscriptionPane> pane;
    GetSubscriptionPane(pane);
    if (!pane)
        return;
    if (auto* repositoryPane = dynamic_cast<CRepositoryPane*>(pane->PaneWindow()))
        repositoryPane->ImportFromWebService(url, QStringLiteral("OPML Load"), false, QString(), QString());
}

void CVexoMainWindow::InvalidateSubscriptionPane()
{
    CRefPtr<IMainSubscriptionPane> pane;
    GetSubscriptionPane(pane);
    if (pane && pane->PaneWindow())
        pane->PaneWindow()->update();
}

void CVexoMainWindow::ApplySkinPackage(const QString& path)
{
    SetSkinPath(path);
    if (GetSkinManager()->ApplySkin(true)) {
        if (CLocalProperties* settings = app_.Managers().settings.Get())
            settings->SetSkinPath(path);
    }
}

void CVexoMainWindow::RestoreAndFlash()
{
    OnTrayOpen();
    QApplication::alert(this);
}

bool CVexoMainWindow::IsShiftDown() const
{
    return platform::GetKeyState(platform::VK_SHIFT) < 0;
}

bool CVexoMainWindow::OpenOutside(const QString& url)
{
    return QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

int CVexoMainWindow::OpenUrlInNewPage(const QString& url, bool activate)
{
    CRefPtr<IMainRightPane> right = GetRightPane();
    if (!right)
        return 0;
    right->OpenUrlInNewPage(url, activate);
    return 1;
}

CDlg_Browser* CVexoMainWindow::GetOrCreateActiveBrowser(bool create)
{
    (void)create;
    CRefPtr<IMainRightPane> right = GetRightPane();
    return right ? right->CurrentBrowser() : nullptr;
}

CDlg_Browser* CVexoMainWindow::OpenPage(const QString& key, const QString& title, int kind, bool activate,
                                        int tabIndex)
{
    // The tab's place is the web panel's to choose.
    (void)tabIndex;
    CRefPtr<IMainRightPane> right = GetRightPane();
    return right ? right->OpenPage(key, title, static_cast<uint32_t>(kind), activate) : nullptr;
}

QString CVexoMainWindow::TempFolder() const
{
    CLocalProperties* settings = app_.Managers().settings.Get();
    return settings ? settings->GetTempFolder() : QString();
}

bool CVexoMainWindow::IsLocalFile(const QString& path) const
{
    return QFileInfo(path).isFile();
}

// ---- ICloseFrameSteps ----

uint32_t CVexoMainWindow::CloseTickCount() const
{
    return platform::GetTickCount();
}

void CVexoMainWindow::RunCloseStep(CloseStep step)
{
    VexoManagerTable& managers = app_.Managers();
    switch (step) {
        case CloseStep::HideWindows:
            CVEXODlg::ShowBusy(false, QString());
            hide();
            if (managers.notify)
                managers.notify->ScheduleHide(true, true);
            break;
        case CloseStep::ReleaseDialogs:
            Account().ReleaseDialogs();
            break;
        case CloseStep::SaveOpenPages:
            if (CRefPtr<IMainRightPane> right = GetRightPane())
                right->SaveOpenPagesAndClose();
            break;
        case CloseStep::SaveSplitters: {
            CRefPtr<IMainRightPane> right = GetRightPane();
            if (right && right->PostViewSplitter())
                right->PostViewSplitter()->SaveState();
            if (GetMainSplitter())
                GetMainSplitter()->SaveState();
            break;
        }
        case CloseStep::SaveWindowRect: {
            const bool shownNormal = !isMinimized() && !isMaximized();
            const QRect normal = IsOwnMaximized() ? RememberedNormalRect() : normalGeometry();
            if (const std::optional<QRect> rect =
                    RectToSave(true, IsOwnMaximized(), shownNormal, normal, geometry()))
                SaveWindowRect(*rect);
            SaveWindowMaximized(IsOwnMaximized() || isMaximized());
            break;
        }
        case CloseStep::SaveSubscriptions: {
            CRefPtr<IMainSubscriptionPane> pane;
            GetSubscriptionPane(pane);
            if (pane && pane->Repository())
                pane->Repository()->SaveSubscriptions(true);
            break;
        }
        case CloseStep::SetClosing:
            app_.SetClosing(true);
            break;
        case CloseStep::StopPeerEngine:
            if (managers.gnuDoc) {
                managers.gnuDoc->Core().StopListening();
                managers.gnuDoc->Shutdown();
                managers.gnuDoc->SaveSettings();
            }
            break;
        case CloseStep::SaveVersionMarks:
            if (managers.settings) {
                managers.settings->SaveVersionMarks();
                managers.settings->DeleteTempFiles();
            }
            break;
        case CloseStep::ReleaseEnclosures:
            // The manager reports to its dialog until it has ended; then the dialog goes too.
            CEnclosureManager::Release();
            CDlg_Enclosure::Destroy();
            break;
        case CloseStep::StopPostStore:
            if (managers.postStore)
                managers.postStore->Shutdown();
            break;
        case CloseStep::DeleteChatLink:
            chatLink_.reset();
            break;
        case CloseStep::DeletePanes:
            // The panes are children of the window and go with it after the message loop.
            break;
        case CloseStep::SaveNotifyGeometry:
            if (managers.notify)
                managers.notify->SaveGeometry();
            break;
        case CloseStep::PumpMessages:
            PumpWaitingMessages();
            break;
        case CloseStep::PostQuit:
            QCoreApplication::quit();
            break;
        case CloseStep::RemoveTrayIcon: {
            CRefPtr<CTrayIcon> tray;
            GetTrayIcon(tray);
            if (tray)
                tray->RemoveIcon();
            break;
        }
    }
}

// ---- the application's window ----

namespace {

KeyFilterHooks MakeKeyFilterHooks(CVEXOApp& app, CVexoMainWindow* window)
{
    KeyFilterHooks hooks;
    hooks.mainWindow = [window]() { return window->handle(); };
    hooks.requestVacuum = [&app]() {
        if (CRSSDB* store = app.Managers().postStore.Get())
            store->RequestVacuum();
    };
    hooks.showHelp = [window]() { window->ShowHelp(); };
    hooks.mainSplitterFilter = [window](const platform::Message& message) {
        return window->GetMainSplitter() != nullptr && window->GetMainSplitter()->FilterMouseMessage(message);
    };
    hooks.innerSplitterFilter = [window](const platform::Message& message) {
        CRefPtr<IMainRightPane> right = window->GetRightPane();
        return right && right->PostViewSplitter() != nullptr &&
               right->PostViewSplitter()->FilterMouseMessage(message);
    };
    return hooks;
}

class CAppMainWindow : public IAppMainWindow {
public:
    explicit CAppMainWindow(CVEXOApp& app)
        : window_(std::make_unique<CVexoMainWindow>(app)),
          keyFilter_(MakeKeyFilterHooks(app, window_.get())),
          keyHook_(std::make_unique<CKeyFilterHook>(keyFilter_))
    {
    }
    ~CAppMainWindow() override
    {
        // The filter goes before the window it calls into.
        keyHook_.reset();
    }

    bool Create() override
    {
        if (!window_->Create())
            return false;
        // The window refuses to show until its deferred start-up allows it.
        window_->show();
        return true;
    }
    platform::WindowHandle Handle() const override { return window_->handle(); }
    void CloseFrame() override { window_->RunCloseFrame(); }
    bool HasSubscriptionPane() const override
    {
        CRefPtr<IMainSubscriptionPane> pane;
        window_->GetSubscriptionPane(pane);
        return static_cast<bool>(pane);
    }
    void ShowBusy(bool show, const QString& text) override
    {
        static_cast<CVEXODlg&>(*window_).ShowBusy(show, text);
    }
    CDlg_Repository* SubscriptionRecords() const override
    {
        CRefPtr<IMainSubscriptionPane> pane;
        window_->GetSubscriptionPane(pane);
        return pane ? pane->Repository() : nullptr;
    }
    void EnableSubscriptionPane(bool enable) override
    {
        CRefPtr<IMainSubscriptionPane> pane;
        window_->GetSubscriptionPane(pane);
        if (pane && pane->PaneWindow())
            pane->PaneWindow()->setEnabled(enable);
    }

private:
    std::unique_ptr<CVexoMainWindow> window_;
    CKeyFilter keyFilter_;
    std::unique_ptr<CKeyFilterHook> keyHook_;
};

}  // namespace

MainWindowFactory MakeMainWindowFactory()
{
    return [](CVEXOApp& app) -> std::unique_ptr<IAppMainWindow> {
        return std::make_unique<CAppMainWindow>(app);
    };
}
