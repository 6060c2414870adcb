#pragma once
// What a main window is made over in the tests: the program's managers, idle (the post store's
// worker never starts), a search result list and post store links that record or do nothing, a
// notification area that takes every icon, and the window links filled with services that do
// nothing; a test replaces the links it watches.

#include "core/local_properties.h"
#include "mainwnd/main_commands.h"
#include "mainwnd/notify_window.h"
#include "mainwnd/option_page_fields.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_account.h"
#include "mainwnd/vexo_dlg_links.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "store/post_store.h"
#include "store/post_store_folder.h"
#include "store/post_store_host.h"
#include "store/post_store_links.h"
#include "store/post_store_stand_ins.h"
#include "views/current_list.h"

#include <QDir>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace mainwnd_fakes {

using vexo::test::IdleStoreHost;
using vexo::test::NoPostStoreLinks;

// The integrated search's result list: records each call; page builds below 100 succeed.
class RecordingSearch : public IMainSearchResults {
public:
    void ShowSource(const QString& source) override { calls << QStringLiteral("source ") + source; }
    void RebuildPage(const QString& topText) override
    {
        calls << QStringLiteral("rebuild '") + topText + u'\'';
    }
    void SaveAsChannel(const QString& keyword) override { calls << QStringLiteral("save ") + keyword; }
    QString PageFileName(int webPage) override
    {
        calls << QStringLiteral("webfile %1").arg(webPage);
        return QStringLiteral("web%1.htm").arg(webPage);
    }
    QString BuildPage(int page) override
    {
        calls << QStringLiteral("build %1").arg(page);
        return page < 100 ? QStringLiteral("page%1.htm").arg(page) : QString();
    }
    bool NextWebPage() override
    {
        calls << QStringLiteral("nextweb");
        return true;
    }
    bool PrevWebPage() override
    {
        calls << QStringLiteral("prevweb");
        return true;
    }
    bool NextPage(bool byBlock) override
    {
        calls << QStringLiteral("next %1").arg(byBlock);
        return moves;
    }
    bool PrevPage(bool byBlock) override
    {
        calls << QStringLiteral("prev %1").arg(byBlock);
        return moves;
    }
    void OpenWebPage(int sort) override { calls << QStringLiteral("sort %1").arg(sort); }

    bool moves = true;
    QStringList calls;
};

// A notification area that takes every icon, so no desktop is needed.
class QuietTrayShell : public TrayIconShell {
public:
    bool Add(const TrayIconData&) override { return true; }
    bool Modify(const TrayIconData&) override { return true; }
    bool Delete(const TrayIconData&) override { return true; }
};

// The program's services of the account handling, none of which does anything.
class IdleAccountServices : public IMainAccountServices {
public:
    void StartSync(const QString&, const QString&) override {}
    void SetPickAfterSync() override {}
    void ApplyServerOpml() override {}
    void ClearOpmlRequest() override {}
    void ReloadPeerSettings() override {}
    void FetchWebHostCache() override {}
    bool StartListening() override { return true; }
    void ReloadSubscriptions() override {}
    void OpenSyncSelect() override {}
    void ShowNetworkState(int) override {}
};

// The peer engine's values as the network page sees them.
class HeldNetworkSettings : public IOptionNetworkSettings {
public:
    int GetListenPort() const override { return 4679; }
    void SetListenPort(int) override {}
    int GetMaxUploads() const override { return 5; }
    void SetMaxUploads(int) override {}
    int GetMaxDownloads() const override { return 5; }
    void SetMaxDownloads(int) override {}
    void SaveSettings() override {}
};

// The window's services, each a function a test may replace: by default the program's right
// pane, no subscription or search pane, and services that do nothing.
class ScriptedMainServices : public IMainWindowServices {
public:
    std::function<std::unique_ptr<IMainSubscriptionPane>(CVEXODlg&)> createSubscriptionPane = [](CVEXODlg&) {
        return std::unique_ptr<IMainSubscriptionPane>();
    };
    std::function<std::unique_ptr<IMainRightPane>(CVEXODlg&)> createRightPane = MakeInformRightPane;
    std::function<bool()> isClosing = [] { return false; };
    std::function<std::unique_ptr<TrayIconShell>()> trayShell = [] {
        return std::make_unique<QuietTrayShell>();
    };
    std::function<bool()> trayAreaAvailable = [] { return true; };
    std::function<void(platform::WindowHandle, platform::WindowHandle)> startPostStore =
        [](platform::WindowHandle, platform::WindowHandle) {};
    std::function<void()> startChatLink = [] {};
    std::function<QString()> takeCommandLine = [] { return QString(); };
    std::function<void(const QString&)> openFileOrUrl = [](const QString&) {};
    std::function<bool()> chatLinkExists = [] { return false; };
    std::function<void()> peerNetworkTick = [] {};
    std::function<bool()> peerListening = [] { return false; };
    std::function<void()> peerNetworkUpkeep = [] {};
    std::function<void()> searchManagerTick = [] {};
    std::function<void()> chatLinkTick = [] {};
    std::function<void()> attentionCheckUpload = [] {};
    std::function<void()> closeFrame = [] {};
    COptionFieldDesktop fieldDesktop;

    std::unique_ptr<IMainSubscriptionPane> CreateSubscriptionPane(CVEXODlg& main) override
    {
        return createSubscriptionPane(main);
    }
    std::unique_ptr<IMainRightPane> CreateRightPane(CVEXODlg& main) override { return createRightPane(main); }
    std::unique_ptr<IMainSearchPane> CreateSearchPane(CVEXODlg&) override { return nullptr; }
    void ShowIntegratedSearch(const QString&) override {}
    bool IsClosing() override { return isClosing(); }
    std::unique_ptr<TrayIconShell> TrayShell() override { return trayShell(); }
    bool TrayAreaAvailable() override { return trayAreaAvailable(); }
    void StartPostStore(platform::WindowHandle result, platform::WindowHandle counter) override
    {
        startPostStore(result, counter);
    }
    void UploadAttentionFile() override {}
    void StartStartupWorker() override {}
    void StartChatLink() override { startChatLink(); }
    QString TakeCommandLine() override { return takeCommandLine(); }
    void OpenFileOrUrl(const QString& text) override { openFileOrUrl(text); }
    void OpenUrl(const QString&, int) override {}
    bool ChatLinkExists() override { return chatLinkExists(); }
    void PeerNetworkTick() override { peerNetworkTick(); }
    bool PeerListening() override { return peerListening(); }
    void PeerNetworkUpkeep() override { peerNetworkUpkeep(); }
    void SearchManagerTick() override { searchManagerTick(); }
    void ChatLinkTick() override { chatLinkTick(); }
    void AttentionCheckUpload() override { attentionCheckUpload(); }
    void SyncCheckPeriodic() override {}
    bool SyncAvailable() override { return false; }
    int PeerConnectionState() override { return 0; }
    IOptionFieldDesktop& OptionFieldDesktop() override { return fieldDesktop; }
    void ShowDownloads() override {}
    void RunCloseFrame() override { closeFrame(); }
};

// The managers a main window reads, over the given settings.
class MainWindowParts {
public:
    explicit MainWindowParts(CLocalProperties& settings)
        : settings(settings), notifier(settings, [](int) { return std::optional<QString>(); })
    {
    }

    // The window's links over these parts and `services` (the account's services unless given).
    VexoDlgLinks Links() { return Links(accountServices); }
    VexoDlgLinks Links(IMainAccountServices& account)
    {
        return VexoDlgLinks(settings, notifier, currentList, postStore, postStoreLinks, postStoreFolder,
                            search, account, networkSettings, services);
    }

    CLocalProperties& settings;
    CWndNotify notifier;
    CRSSCurrentList currentList;
    IdleStoreHost storeHost;
    CRSSDB postStore{storeHost};
    NoPostStoreLinks postStoreLinks;
    CPostStoreFolder postStoreFolder{postStore};
    RecordingSearch search;
    IdleAccountServices accountServices;
    HeldNetworkSettings networkSettings;
    ScriptedMainServices services;
};

}  // namespace mainwnd_fakes
