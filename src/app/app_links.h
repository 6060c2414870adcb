#pragma once
// The links between the application's managers and the parts of the main window: where the post
// store's results go, what the fetch threads store through, what the subscription pane asks of
// the program and what the browser pages ask of the main window.

#include "core/local_properties_support.h"
#include "feed/feed_links.h"
#include "links/chat_link_host.h"
#include "links/sync_links.h"
#include "mainwnd/option_page_network.h"
#include "mainwnd/vexo_dlg_account.h"
#include "store/post_store_links.h"
#include "subscriptions/dlg_sync_select.h"
#include "subscriptions/repository_links.h"
#include "subscriptions/repository_sync_link.h"
#include "views/dlg_browser_host.h"

#include <QObject>
#include <functional>
#include <memory>

class CRSSDB;
class CRSSCurrentList;
class CVEXOApp;
class CVexoMainWindow;
class CDlg_Repository;
class CGnuDoc;
class CAttentionLogHolder;
class CSyncManager;

// The peer engine's listen port and transfer limits as the options dialog's network page shows
// and changes them. The engine's stored values are read on first use, so the page never shows
// or saves defaults in place of what is stored.
class CGnuDocNetworkSettings : public IOptionNetworkSettings {
public:
    explicit CGnuDocNetworkSettings(CGnuDoc& doc) : doc_(doc) {}
    int GetListenPort() const override;
    void SetListenPort(int port) override;
    int GetMaxUploads() const override;
    void SetMaxUploads(int count) override;
    int GetMaxDownloads() const override;
    void SetMaxDownloads(int count) override;
    void SaveSettings() override;

private:
    CGnuDoc& Loaded() const;
    CGnuDoc& doc_;
};
class CLocalProperties;
struct ProgramTotals;

// The post store's enqueue operations for the fetch threads.
class CFeedStoreQueue : public IFeedPostQueue {
public:
    explicit CFeedStoreQueue(CRSSDB& store) : store_(store) {}
    int PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord, int32_t channelId,
                int32_t addKind, int32_t option) override;
    int PostRelay(RSSPostListPtr& posts, int32_t channelId) override;
    int PurgeServerPosts(int32_t channelId) override;

private:
    CRSSDB& store_;
};

// The attention log as the post store and the subscription pane record into it. The program's
// log is asked for at each record, so nothing is recorded while "sendattention" is off.
class CAppAttentionLink : public IAttentionLogLink, public IRepositoryAttention {
public:
    explicit CAppAttentionLink(CAttentionLogHolder& log) : log_(log) {}
    void AddPostAction(const QString& channelText1, const QString& channelText2, const QString& postText,
                       int32_t action, int32_t repeat) override;
    void AddChannelAction(const QString& feedUrl, int value) override;

private:
    CAttentionLogHolder& log_;
};

// Where the result dispatcher routes the post store's results. Every part it reaches is made by
// the program; only the pane comes and goes with the main window.
struct PostStoreRoutes {
    std::function<CDlg_Repository*()> pane;
    ICurrentPostList& currentList;
    ISearchManagerLink& searchManager;
    ISearchResultListLink& searchResults;
    INewPostNotifierLink& newPosts;
    IAttentionLogLink& attention;
    IEnclosureDownloadsLink& downloads;
    IPeerAnswerLink& peers;
};

class CAppPostStoreLinks : public IPostStoreLinks {
public:
    explicit CAppPostStoreLinks(PostStoreRoutes routes) : routes_(std::move(routes)) {}
    ISubscriptionPaneLink* Pane() override;
    ICurrentPostList* CurrentList() override { return &routes_.currentList; }
    ISearchResultListLink* SearchResults() override { return &routes_.searchResults; }
    ISearchManagerLink* SearchManager() override { return &routes_.searchManager; }
    INewPostNotifierLink* NewPostNotifier() override { return &routes_.newPosts; }
    IAttentionLogLink* AttentionLog() override { return &routes_.attention; }
    IEnclosureDownloadsLink* EnclosureDownloads() override { return &routes_.downloads; }
    IPeerAnswerLink* PeerAnswers() override { return &routes_.peers; }

private:
    PostStoreRoutes routes_;
};

// What the subscription pane asks of the main window.
class CAppRepositoryHost : public IRepositoryHost {
public:
    explicit CAppRepositoryHost(CVexoMainWindow& window) : window_(window) {}
    int MessageBox(const QString& text, const QString& title, unsigned type) override;
    void ShowPage(const QString& html, const QString& pageKey, const QString& title) override;
    QString TransformImportReport(const platform::XmlDocument& report) override;
    void AnimateTray(int frame, int restart) override;
    void StopTrayAnimation() override;
    void SetTrayIconState(int state) override;
    void ShowChannel(int32_t id) override;
    void ListLoaded() override;
    bool AskChannelLogin(const QString& title, QString& user, QString& password) override;
    bool EndRequested() const override;

private:
    CVexoMainWindow& window_;
};

// What the browser pages ask of the main window.
class CAppBrowserHost : public CBrowserHost {
public:
    CAppBrowserHost(CVEXOApp& app, CVexoMainWindow& window) : app_(app), window_(window) {}
    platform::WindowHandle GetMainWindow() const override;
    int HandleUrlScheme(const QString& url) override;
    bool ConfirmUrlSchemeFromWebPage(const QString& url, bool userStarted) override;
    void SetStatusText(const QString& text) override;
    bool CountClickInterest(int postId) override;
    int ScriptMessageBox(const QString& text, const QString& caption, unsigned type) override;
    bool SrcviewSingleTab() const override;
    bool UseWheelScroll() const override;
    bool BlockPopup() const override;

private:
    CVEXOApp& app_;
    CVexoMainWindow& window_;
};

// What the chat/notice link asks of the program: the settings' chat id and logged-in flag, the
// peer engine's address and port, the subscriptions' post total and the user's message box.
class CAppChatLinkHost : public ChatLinkHost {
public:
    CAppChatLinkHost(CVEXOApp& app, const ProgramTotals& totals) : app_(app), totals_(totals) {}
    QByteArray GetChatId() const override;
    QByteArray MakeChatId() override;
    void SetChatLoggedIn(int flag) override;
    bool IsClosing() const override;
    QString GetEngineAddress() const override;
    void SetEngineAddress(const QString& address) override;
    int GetEnginePort() const override;
    void CollectLocalAddresses() override;
    int SubscriptionPostTotal() const override;
    void ShowCannotConnect() override;

private:
    CLocalProperties* Settings() const;
    CGnuDoc* Engine() const;

    CVEXOApp& app_;
    const ProgramTotals& totals_;
    // Name lookups answer here; a lookup still running when the link goes is dropped with it.
    std::unique_ptr<QObject> lookupContext_ = std::make_unique<QObject>();
};

// The subscription pane's changes go into the synchronisation's change log.
class CAppRepositorySync : public IRepositorySync {
public:
    explicit CAppRepositorySync(CSyncManager& sync) : sync_(sync) {}
    void RecordChange(const CSyncChange& change) override;
    void Suspend() override;
    void Resume() override;

private:
    CSyncManager& sync_;
};

// What the main window's account handling acts on: the synchronisation manager, the peer engine,
// the subscription pane and the search pane.
class CAppAccountServices : public IMainAccountServices, public ISyncSelectHost {
public:
    CAppAccountServices(CVEXOApp& app, CVexoMainWindow& window, CSyncManager& sync)
        : app_(app), window_(window), sync_(sync)
    {
    }
    void StartSync(const QString& accountId, const QString& encodedPassword) override;
    void SetPickAfterSync() override;
    void ApplyServerOpml() override;
    void ClearOpmlRequest() override;
    void ReloadPeerSettings() override;
    void FetchWebHostCache() override;
    bool StartListening() override;
    void ReloadSubscriptions() override;
    void OpenSyncSelect() override;
    void ShowNetworkState(int nodeCount) override;

    // ISyncSelectHost: what the channel-pick dialog asks of the window.
    CDlg_Repository* GetSubscriptionPane() override;
    bool IsSyncActive() const override;
    void StartAccountLogin() override;

    // The data folder whose subscription file the pane holds.
    void SetLoadedFolder(const QString& folder) { loadedFolder_ = folder; }
    // The channel-pick dialog is a child of the window: it goes while the window is whole.
    void CloseSyncSelect() { syncSelect_.reset(); }

private:
    CVEXOApp& app_;
    CVexoMainWindow& window_;
    CSyncManager& sync_;
    QString loadedFolder_;
    // The channel-pick dialog on show; a new one replaces it.
    std::shared_ptr<CDlg_SyncSelect> syncSelect_;
};
