// What the main window asks of the program (IMainWindowServices): its panes over the
// application's managers, and the start-up's, the tick's and the menus' services.
#include "app/vexo_main_window.h"

#include "app/app_wiring.h"

#include "core/local_properties.h"
#include "links/attention_log.h"
#include "links/service_settings.h"
#include "links/sync_manager.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "search/dlg_search20.h"
#include "search/popup_combo.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "views/current_list.h"
#include "views/enclosure_manager.h"

#include <QPointer>
#include <QSystemTrayIcon>

namespace {

// The search pane in the main window's slot; the window may go before the slot.
class SearchPaneSlot : public IMainSearchPane {
public:
    explicit SearchPaneSlot(CDlg_Search20* pane) : pane_(pane) {}
    QWidget* PaneWindow() override { return pane_.data(); }

private:
    QPointer<CDlg_Search20> pane_;
};

}  // namespace

// The subscription pane with its records, the post store's channel requests, the feed queue and
// the settings, the attention log; the integrated search.
std::unique_ptr<IMainSubscriptionPane> CVexoMainWindow::CreateSubscriptionPane(CVEXODlg& main)
{
    VexoManagerTable& managers = app_.Managers();
    const RepositoryLinks repository{
        .postStore = *storeChannels_,
        .feedQueue = *feedQueue_,
        .postList = *managers.currentList,
        // A refresh's new posts are collected for the pop-up while its channel is refreshing.
        .notifier = *managers.notify,
        .sync = repositorySync_,
        .attention = app_.Links().Attention(),
        .search = searchCommands_,
        .host = repositoryHost_,
        .settings = *repositorySettings_,
        .totals = totals_,
    };
    // A click on a channel shows its posts through the list of posts on show; "mark all read" is
    // stored by the post store.
    auto slot = std::make_unique<CRepositoryPaneSlot>(main, repository, *postViews_->Views(),
                                                      app_.Links().ReadMarks());
    postViews_->AttachList(managers.postStore.Get(), managers.settings.Get(), slot->Repository());
    // The subscription file is read as the pane is made; the start-up then installs the
    // recommended list only into an empty one and reports the list loaded.
    if (CDlg_Repository* records = slot->Repository()) {
        records->LoadSubscriptions();
        accountServices_.SetLoadedFolder(managers.settings->GetUserPath());
    }
    // The synchronisation's busy state and received items go to the pane.
    if (platform::WindowBase* window = platform::WindowBase::FromWidget(slot->PaneWindow()))
        app_.Sync().SetRepositoryWindow(window->handle());
    return slot;
}

std::unique_ptr<IMainRightPane> CVexoMainWindow::CreateRightPane(CVEXODlg& main)
{
    return MakeInformRightPane(main);
}

// The search pane over the window's search manager and the engine document.
std::unique_ptr<IMainSearchPane> CVexoMainWindow::CreateSearchPane(CVEXODlg& main)
{
    VexoManagerTable& managers = app_.Managers();
    auto* pane = new CDlg_Search20(&main);
    pane->SetSearchManager(managers.searchManager.Get());
    pane->SetGnuDoc(managers.gnuDoc.Get());
    if (!pane->Create(&main)) {
        delete pane;
        return nullptr;
    }
    // The searched-words page and its list file live in the program's private temp folder, its
    // images in the program's style folder.
    if (CPopupBrowserDlg* popup = pane->KeywordBox() ? pane->KeywordBox()->Popup() : nullptr)
        popup->SetFolders(managers.settings->GetTempFolder(), ProgramStyleImageFolder());
    return std::make_unique<SearchPaneSlot>(pane);
}

void CVexoMainWindow::ShowIntegratedSearch(const QString& pageFile)
{
    url_.ShowIntegratedSearch(pageFile, QString());
}

bool CVexoMainWindow::IsClosing()
{
    return app_.IsClosing();
}

std::unique_ptr<TrayIconShell> CVexoMainWindow::TrayShell()
{
    return std::make_unique<QtTrayIconShell>();
}

bool CVexoMainWindow::TrayAreaAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CVexoMainWindow::StartPostStore(platform::WindowHandle result, platform::WindowHandle counter)
{
    CRSSDB& store = *app_.Managers().postStore;
    store.SetResultWnd(result);
    store.SetCounterWnd(counter);
    store.StartWorkThread();
}

// The attention file once at set-up. The services' addresses are settings; one that is not
// configured is not contacted.
void CVexoMainWindow::UploadAttentionFile()
{
    LocalPropertiesLinks* settings = app_.ServiceSettings();
    // The file reports reading activity: it goes only with the user's consent.
    if (settings == nullptr || !settings->IsSendAttention() || attentionFilePost_.joinable())
        return;
    const QString url = ServiceUrl(kCheckService, QStringLiteral("/cvexo/AttentionChk/index.php"));
    // The post waits for the server's answer (up to its time-outs) beside the window; the window
    // joins it before the settings go.
    if (!url.isEmpty())
        attentionFilePost_ = std::thread([settings, url] { ::UploadAttentionFile(settings, url); });
}

QString CVexoMainWindow::TakeCommandLine()
{
    return app_.TakeKeptCommandLine();
}

void CVexoMainWindow::OpenFileOrUrl(const QString& text)
{
    url_.OpenFileOrUrl(text);
}

void CVexoMainWindow::OpenUrl(const QString& url, int flag)
{
    if (flag == 1)
        url_.OpenUrlInTab(url);
    else
        url_.OpenUrl(url, 1);
}

// The chat link and the peer network it lets run; the account log-in and the sync command are
// the window's own account handling.
bool CVexoMainWindow::ChatLinkExists()
{
    return chatLink_ != nullptr;
}

void CVexoMainWindow::PeerNetworkTick()
{
    app_.Managers().gnuDoc->Core().Tick();
}

bool CVexoMainWindow::PeerListening()
{
    CGnuDoc* doc = app_.Managers().gnuDoc.Get();
    return doc != nullptr && doc->Core().IsOpen();
}

void CVexoMainWindow::PeerNetworkUpkeep()
{
    app_.Managers().gnuDoc->Core().ListenerUpkeep();
}

void CVexoMainWindow::SearchManagerTick()
{
    app_.Managers().searchManager->OnTimer();
}

void CVexoMainWindow::ChatLinkTick()
{
    if (chatLink_)
        chatLink_->OnTick();
}

// The attention log's upload rule on the tick.
void CVexoMainWindow::AttentionCheckUpload()
{
    CAttentionLogHolder* holder = app_.AttentionLog();
    if (CAttentionLog* log = holder ? holder->Log() : nullptr)
        log->CheckUpload();
}

void CVexoMainWindow::SyncCheckPeriodic()
{
    app_.Sync().CheckPeriodicSync();
}

bool CVexoMainWindow::SyncAvailable()
{
    CLocalProperties* settings = app_.Managers().settings.Get();
    return settings != nullptr && settings->CanSync() && app_.Sync().GetBusy() == 0;
}

// The search pane keeps the engine's count of connected nodes.
int CVexoMainWindow::PeerConnectionState()
{
    return app_.Managers().gnuDoc->GetNodeCount();
}

// The download dialog, made with the download manager when there is none yet.
void CVexoMainWindow::ShowDownloads()
{
    if (CEnclosureManager* manager = CEnclosureManager::GetInstance())
        manager->ShowDialog();
}
