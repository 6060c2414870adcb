#pragma once
// The real right pane in the main window's slot: the tabbed web panel CWND_Inform, with the main
// window serving as its host (settings, the focus cycle, opening URLs, the current browser page).
// The post view pane inside the panel is the program's post view over the list of posts on show.

#include "mainwnd/vexo_dlg_links.h"
#include "subscriptions/pane_links.h"
#include "subscriptions/repository_links.h"
#include "subscriptions/repository_pane.h"
#include "views/dlg_rss_list_services.h"
#include "views/dlg_rss_main.h"
#include "views/web_panel_host.h"
#include "views/wnd_inform.h"
#include "views/wnd_inform_post_view.h"

#include <QPointer>
#include <functional>
#include <memory>

class CVEXODlg;

// What the main window asks of the post view pane beyond the panel's slot: the post view's own
// commands. The post view's slot implements it; a slot without it shows no pages.
class IPostViewCommands {
public:
    virtual ~IPostViewCommands() = default;
    // Shows a built page (contents, top bar, page key, paging mode).
    virtual void ShowPage(const QString& contents, const QString& topBar, const QString& pageKey,
                          int pagingMode) = 0;
    virtual void ShowUrl(const QString& url) = 0;
    // Side by side (1) or one above the other (2), or toggles.
    virtual void ToggleViewMode(bool toggle, int mode) = 0;
    virtual CSplitterCtrl* InnerSplitter() = 0;
};

// The post view pane CDlg_RSSMain in the web panel's post view slot, with the post list view's
// services (post store, settings, subscription pane, focus cycle).
class CRSSMainSlot : public CRSSMainPostView, public IPostViewCommands {
public:
    CRSSMainSlot(QWidget* panel, CRSSCurrentList* list, std::unique_ptr<CPostListViewServices> services);
    ~CRSSMainSlot() override;

    // IPostViewCommands
    void ShowPage(const QString& contents, const QString& topBar, const QString& pageKey,
                  int pagingMode) override;
    void ShowUrl(const QString& url) override;
    void ToggleViewMode(bool toggle, int mode) override;
    CSplitterCtrl* InnerSplitter() override;

private:
    std::unique_ptr<CPostListViewServices> m_services;
};

// The program's right pane (VexoDlgLinks::createRightPane).
std::unique_ptr<IMainRightPane> MakeInformRightPane(CVEXODlg& main);

class CInformRightPane : public IMainRightPane, public CWebPanelHost {
public:
    CInformRightPane(CVEXODlg& main, const VexoDlgLinks& links);
    ~CInformRightPane() override;

    bool Build() override;
    CWND_Inform* Panel() const { return m_panel; }
    CPostViewSlot* PostViewSlot() const;
    IPostViewCommands* PostViewCommands() const;

    // IMainRightPane
    QWidget* PaneWindow() override;
    QWidget* PostView() override;
    CSplitterCtrl* PostViewSplitter() override;
    CDlg_Browser* CurrentBrowser() override;
    void ForwardLayout() override;
    void AddFavoriteShortcut(const QString& name, const QString& url) override;
    void OpenUrlInNewPage(const QString& url, bool activate) override;
    CDlg_Browser* OpenPage(const QString& key, const QString& title, uint32_t flags, bool activate) override;
    void SetPagesSilent(bool silent) override;
    void RebuildPostPage() override;
    void SaveOpenPagesAndClose() override;

    // CWebPanelHost
    std::unique_ptr<CPostViewSlot> CreatePostView(QWidget* panel) override;
    bool IsClosing() const override;
    bool PageSave() const override;
    bool InitPageUse() const override;
    QString InitPageUrl() const override;
    QString UserDataFolder() const override;
    void RegisterFocusWindows(QWidget* postListView, QWidget* toolbar) override;
    bool CycleFocus(bool backwards) override;
    void OpenUrlInTab(const QString& url) override;
    CDlg_Browser* GetCurrentBrowser() override;
    platform::WindowHandle SubscriptionPaneWindow() const override;

private:
    CVEXODlg& m_main;
    const VexoDlgLinks& m_links;
    QPointer<CWND_Inform> m_panel;
};

// The real subscription pane in the main window's slot: CRepositoryPane with its records and the
// real channel dialog. The main window serves as the pane's main window (menu, sync, opening
// addresses, notify windows); the right pane, made first, receives the tree's "posts shown" message.
class CRepositoryPaneSlot : public IMainSubscriptionPane, public IPaneMainWindow {
public:
    // Made in the main window's subscription pane factory; the links are the main window's.
    CRepositoryPaneSlot(CVEXODlg& main, const RepositoryLinks& repositoryLinks, IPaneViews& views,
                        IPaneReadMarks& readMarks);
    ~CRepositoryPaneSlot() override;

    CRepositoryPane* Pane() const { return m_pane; }

    // IMainSubscriptionPane
    QWidget* PaneWindow() override;
    CDlg_Repository* Repository() override;
    void CheckRefreshTimers() override;
    void InstallDefaultChannelsIfEmpty(bool firstRun) override;
    void RefreshAllOnStart() override;
    void SelectItemById(int id) override;
    void SelectItemByGuid(const QString& guid) override;
    bool ShowItemPosts(int id) override;
    int RunChannelDialog(int mode, const QString& url, int flag) override;
    void ShowItemNotice(int id, int kind) override;
    // The OPML imports are the pane's.
    void ImportOpmlFile() override;
    void ImportOpmlUrl() override;
    void ImportFromFeedReaderService() override;
    void ImportFromBlogService() override;
    void ShowOpmlExportDialog() override;
    void RestoreFromBackup() override;

    // IPaneMainWindow
    void SyncNow() override;
    void ShowMainMenu(const QPoint& screenPoint) override;
    void OpenUrl(const QString& url, bool systemBrowser) override;
    int PeerConnectionState() const override;
    void SetSettingsNotifyWindow(platform::WindowHandle window) override;

private:
    CVEXODlg& m_main;
    const VexoDlgLinks& m_links;
    QPointer<CRepositoryPane> m_pane;
};
