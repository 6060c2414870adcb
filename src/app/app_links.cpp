#include "app/app_links.h"

#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "mainwnd/tray_icon.h"
#include "p2p/gnu_doc.h"
#include "platform/message_queue.h"
#include "store/post_store.h"
#include "subscriptions/channel_login_dialog.h"
#include "subscriptions/repository.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/current_list.h"

int CFeedStoreQueue::PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord,
                             int32_t channelId, int32_t addKind, int32_t option)
{
    return store_.PostAdd(posts, std::move(channelRecord), channelId, addKind, option);
}

int CFeedStoreQueue::PostRelay(RSSPostListPtr& posts, int32_t channelId)
{
    return store_.PostRelay(posts, channelId);
}

int CFeedStoreQueue::PurgeServerPosts(int32_t channelId)
{
    return store_.PurgeServerPosts(channelId);
}

ISubscriptionPaneLink* CAppPostStoreLinks::Pane()
{
    return pane_ ? pane_() : nullptr;
}

ICurrentPostList* CAppPostStoreLinks::CurrentList()
{
    return currentList_;
}

int CAppRepositoryHost::MessageBox(const QString& text, const QString& title, unsigned type)
{
    return VexoMessageBox(text, title, type);
}

void CAppRepositoryHost::ShowPage(const QString& html, const QString& pageKey, const QString& title)
{
    window_.Url().ShowSearchPage(html, pageKey, title, 0);
}

QString CAppRepositoryHost::TransformImportReport(const platform::XmlDocument& report)
{
    // The import report's style belongs to the OPML import dialogs, not built yet.
    (void)report;
    return {};
}

void CAppRepositoryHost::AnimateTray(int frame, int restart)
{
    (void)frame;
    (void)restart;
    SetTrayIconState(0);
}

void CAppRepositoryHost::StopTrayAnimation()
{
    CRefPtr<CTrayIcon> tray;
    window_.GetTrayIcon(tray);
    if (tray)
        tray->StopAnimation();
}

void CAppRepositoryHost::SetTrayIconState(int state)
{
    CRefPtr<CTrayIcon> tray;
    window_.GetTrayIcon(tray);
    if (tray)
        tray->SetIconState(state);
}

void CAppRepositoryHost::ShowChannel(int32_t id)
{
    window_.ShowChannel(id);
}

void CAppRepositoryHost::ListLoaded()
{
    platform::PostMessage(window_.handle(), WM_VEXO_OPMLLOADED, 0, 0);
}

bool CAppRepositoryHost::AskChannelLogin(const QString& title, QString& user, QString& password)
{
    // The same log-in dialog the pane shows for its fetches, over the main window.
    CDlg_ChannelLogin::SetCascadeBounds(&window_);
    return RunChannelLoginDialog(&window_, title, user, password, {});
}

platform::WindowHandle CAppBrowserHost::GetMainWindow() const
{
    return window_.handle();
}

int CAppBrowserHost::HandleUrlScheme(const QString& url)
{
    return window_.Url().HandleUrlScheme(url);
}

bool CAppBrowserHost::ConfirmUrlSchemeFromWebPage(const QString& url)
{
    // A page from the web must not subscribe or import behind the user's back.
    return VexoMessageBox(url, QStringLiteral("VEXO"), VMB_YESNO) == 6;
}

void CAppBrowserHost::SetStatusText(const QString& text)
{
    window_.SetStatusText(text);
}

bool CAppBrowserHost::CountClickInterest(int postId)
{
    (void)postId;
    return false;
}

int CAppBrowserHost::ScriptMessageBox(const QString& text, const QString& caption, unsigned type)
{
    return VexoMessageBox(text, caption, type);
}

bool CAppBrowserHost::SrcviewSingleTab() const
{
    CLocalProperties* settings = app_.Managers().settings.Get();
    return settings != nullptr && settings->GetSrcviewSingleTab() != 0;
}

bool CAppBrowserHost::UseWheelScroll() const
{
    CLocalProperties* settings = app_.Managers().settings.Get();
    return settings != nullptr && settings->GetUseWheelScroll() != 0;
}

bool CAppBrowserHost::BlockPopup() const
{
    CLocalProperties* settings = app_.Managers().settings.Get();
    return settings != nullptr && settings->GetBlockPopup() != 0;
}

CGnuDoc& CGnuDocNetworkSettings::Loaded() const
{
    if (!doc_.SettingsLoaded())
        doc_.LoadSettings();
    return doc_;
}

int CGnuDocNetworkSettings::GetListenPort() const
{
    return Loaded().GetListenPort();
}

void CGnuDocNetworkSettings::SetListenPort(int port)
{
    Loaded().SetListenPort(port);
}

int CGnuDocNetworkSettings::GetMaxUploads() const
{
    return Loaded().GetMaxUploads();
}

void CGnuDocNetworkSettings::SetMaxUploads(int count)
{
    Loaded().SetMaxUploads(count);
}

int CGnuDocNetworkSettings::GetMaxDownloads() const
{
    return Loaded().GetMaxDownloads();
}

void CGnuDocNetworkSettings::SetMaxDownloads(int count)
{
    Loaded().SetMaxDownloads(count);
}

void CGnuDocNetworkSettings::SaveSettings()
{
    Loaded().SaveSettings();
}
