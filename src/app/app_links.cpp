/*
 * Carries calls that other parts make through narrow link classes on to the objects that do the
 * work: the main window, the post store, the peer engine, the settings and the synchronisation
 * manager. Most methods only forward. The others look up a pane, the engine or the settings at the
 * time of the call and do nothing, or answer false, zero or an empty value, when it is not there.
 * Little is kept between calls; the folder last loaded, which decides whether the subscription
 * list is read again, is one such thing. Questions to the user pass through here too, and become
 * log lines once the main window has closed.
 */
#include "app/app_links.h"

#include "app/session_end.h"
#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "links/attention_log.h"
#include "links/sync_manager.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "platform/message_queue.h"
#include "search/dlg_search20.h"
#include "store/post_store.h"
#include "subscriptions/channel_login_dialog.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"
#include "views/current_list.h"
#include "views/page_styles.h"

#include <QHostInfo>

void CAppAttentionLink::AddPostAction(const QString& channelText1, const QString& channelText2,
                                      const QString& postText, int32_t action, int32_t repeat)
{
    // Without a log the action is dropped silently; the caller gets no sign of it.
    if (CAttentionLog* log = log_.Log())
        log->AddPostAction(channelText1, channelText2, postText, action, repeat);
}

void CAppAttentionLink::AddChannelAction(const QString& feedUrl, int value)
{
    if (CAttentionLog* log = log_.Log())
        log->AddChannelAction(feedUrl, value);
}

int CFeedStoreQueue::PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord,
                             int32_t channelId, int32_t addKind, int32_t option)
{
    // The caller gives up the channel record here, while the post list goes on by reference and
    // stays the caller's own object.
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
    return routes_.pane();
}

int CAppRepositoryHost::MessageBox(const QString& text, const QString& title, unsigned type)
{
    // Once the orderly shutdown runs (the session may be ending, with nobody at the screen) a
    // modal box would hold it for good: the text goes to the error output instead.
    if (window_.HasClosed()) {
        // The text is an argument and not the format, so a percent sign in a title or message is
        // printed as it stands.
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
        // The answer is IDOK whatever buttons were asked for. A yes/no question therefore gets
        // neither IDYES nor IDNO, and a caller that tests for IDYES takes it as not agreed.
        return IDOK;
    }
    return VexoMessageBox(text, title, type);
}

bool CAppRepositoryHost::EndRequested() const
{
    // One of the three signs is enough. The last is the same test that stops MessageBox from
    // opening a box, so work that asks here ends no later than the boxes do.
    return CSessionEndWatcher::EndRequested() || VexoAppIsClosing() || window_.HasClosed();
}

void CAppRepositoryHost::ShowPage(const QString& html, const QString& pageKey, const QString& title)
{
    window_.Url().ShowSearchPage(html, pageKey, title, 0);
}

QString CAppRepositoryHost::TransformImportReport(const platform::XmlDocument& report)
{
    CPageStyle style;
    QString html;
    // The style sheet must load before it can transform, and the short circuit keeps that order.
    // If either step fails the result is an empty string, never a half-written page.
    if (!style.Load(QString(), IDR_XSLT_OPMLREPORT) || !style.Transform(report, html))
        return {};
    return html;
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
    // The local reference holds the icon for the length of the call; it stays null when the window
    // has no icon, and then the state is not remembered for later.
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
    // Posted rather than called directly, so the window takes it from its message queue and the
    // code that loaded the list can finish first.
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

bool CAppBrowserHost::ConfirmUrlSchemeFromWebPage(const QString& url, bool userStarted)
{
    // A page from the web must not subscribe or import behind the user's back. A question the
    // page raised by itself has "No" as its default and takes no letter keys, so neither Enter nor
    // a word typed elsewhere can agree.
    const unsigned type = userStarted ? VMB_YESNO : VMB_YESNO | VMB_NOLETTERKEYS;
    // Only IDYES agrees; every other result counts as a refusal. The last argument is the default
    // button counted from 0: a question the page raised itself passes 1, which is "No", and one
    // the user started passes 0, which is "Yes".
    return VexoMessageBox(url, QStringLiteral("VEXO"), type, userStarted ? 0 : 1) == IDYES;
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
    // Missing settings read as "off"; the two questions below follow the same rule, so without
    // settings no popup is blocked.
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

// Every getter and setter of this class goes through here, so the settings are read at first use.
// Calling doc_ directly would risk a value being set first and then overwritten by the later load.
// While SettingsLoaded stays false, each call tries the load again.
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
    // Even a save goes through Loaded, so a save that comes first does not write out values that
    // were never read.
    Loaded().SaveSettings();
}

// ---- the chat/notice link ----

namespace {

// "서버에 접속할 수 없습니다."
constexpr int IDS_CHAT_CANNOT_CONNECT = 51477;

}  // namespace

CLocalProperties* CAppChatLinkHost::Settings() const
{
    return app_.Managers().settings.Get();
}

// Asked for anew at each call and possibly null, so callers test the result and do not keep it.
CGnuDoc* CAppChatLinkHost::Engine() const
{
    return app_.Managers().gnuDoc.Get();
}

QByteArray CAppChatLinkHost::GetChatId() const
{
    return Settings() ? Settings()->GetUserIdText() : QByteArray();
}

QByteArray CAppChatLinkHost::MakeChatId()
{
    if (Settings() == nullptr)
        return {};
    // The id must be made before the two reads below, which hand it to the engine and to the
    // caller. A missing engine is skipped and the id is still returned.
    Settings()->MakeIrcId();
    // The engine speaks under the same id as the chat link.
    if (CGnuDoc* engine = Engine())
        engine->Core().SetChatId(Settings()->GetIRCID());
    return Settings()->GetUserIdText();
}

void CAppChatLinkHost::SetChatLoggedIn(int flag)
{
    if (Settings())
        Settings()->SetChatConnected(flag);
}

bool CAppChatLinkHost::IsClosing() const
{
    return app_.IsClosing();
}

QString CAppChatLinkHost::GetEngineAddress() const
{
    // The engine's own address, 127.0.0.1 until a socket told the real one.
    return Engine() ? IPToText(Engine()->GetLocalIP()) : QString();
}

void CAppChatLinkHost::SetEngineAddress(const QString& address)
{
    // Without an engine the address is lost, since nothing here keeps it for an engine that comes
    // later.
    if (Engine())
        Engine()->SetLocalIP(address);
}

int CAppChatLinkHost::GetEnginePort() const
{
    // Port 0 stands for "no engine".
    return Engine() ? Engine()->GetListenPort() : 0;
}

// Returns before the addresses are known. The callback uses this object, and Qt drops it once
// lookupContext_ is destroyed, so that context must not outlive the object.
void CAppChatLinkHost::CollectLocalAddresses()
{
    if (Engine() == nullptr)
        return;
    // The machine's own name is looked up on Qt's lookup thread: a slow resolver must not freeze
    // the window. A failed lookup leaves no addresses.
    QHostInfo::lookupHost(QHostInfo::localHostName(), lookupContext_.get(), [this](const QHostInfo& info) {
        // The engine is fetched again because it may have gone while the lookup ran; the test at
        // the top only covers the start.
        if (CGnuDoc* engine = Engine())
            engine->SetLocalAddresses(info.error() == QHostInfo::NoError ? info.addresses()
                                                                         : QList<QHostAddress>());
    });
}

int CAppChatLinkHost::SubscriptionPostTotal() const
{
    return totals_.posts;
}

void CAppChatLinkHost::ShowCannotConnect()
{
    VexoMessageBox(LoadLangString(IDS_CHAT_CANNOT_CONNECT), VMB_OK);
}

// ---- the synchronisation ----

void CAppRepositorySync::RecordChange(const CSyncChange& change)
{
    // The manager works on a copy, so the caller's change stays as it was whatever is done to it
    // there.
    CSyncChange copy = change;
    sync_.RecordChange(copy);
}

void CAppRepositorySync::Suspend()
{
    // Resume is the matching release, so a caller that suspends must reach it on its failure paths
    // too.
    sync_.HoldSync();
}

void CAppRepositorySync::Resume()
{
    sync_.ReleaseSync();
}

// ---- the main window's account handling ----

void CAppAccountServices::StartSync(const QString& accountId, const QString& encodedPassword)
{
    sync_.StartSync(accountId, encodedPassword);
}

void CAppAccountServices::SetPickAfterSync()
{
    sync_.SetPickAfterSync(1);
}

void CAppAccountServices::ApplyServerOpml()
{
    sync_.ApplyServerOpml();
}

void CAppAccountServices::ClearOpmlRequest()
{
    sync_.ClearOpmlRequest();
}

void CAppAccountServices::ReloadPeerSettings()
{
    // Unlike Loaded above, this does not ask SettingsLoaded first: the settings are read again
    // even when a set is already in memory.
    if (CGnuDoc* doc = app_.Managers().gnuDoc.Get())
        doc->LoadSettings();
}

void CAppAccountServices::FetchWebHostCache()
{
    if (CGnuDoc* doc = app_.Managers().gnuDoc.Get())
        doc->FetchWebHostCache();
}

bool CAppAccountServices::StartListening()
{
    CGnuDoc* doc = app_.Managers().gnuDoc.Get();
    // False means either that there is no engine or that listening did not start; the caller
    // cannot tell which.
    return doc != nullptr && doc->Core().StartListening();
}

void CAppAccountServices::ReloadSubscriptions()
{
    CRefPtr<IMainSubscriptionPane> pane;
    window_.GetSubscriptionPane(pane);
    CLocalProperties* settings = app_.Managers().settings.Get();
    // Leaving here does not touch loadedFolder_, so a call made too early does not stop a later
    // one from loading.
    if (!pane || pane->Repository() == nullptr || settings == nullptr)
        return;
    // The pane already holds the list of this data folder (it read it when it was made, and it
    // writes every change back): reading the same file again would only repeat that work.
    const QString folder = settings->GetUserPath();
    if (folder == loadedFolder_)
        return;
    // Only the last folder is remembered: with "A" held, a call for "A" does nothing, "B" loads,
    // and going back to "A" loads again. It is set before the load, so a call made during the load
    // returns at once, and a load that fails is not repeated for the same folder.
    loadedFolder_ = folder;
    pane->Repository()->LoadSubscriptions();
}

void CAppAccountServices::OpenSyncSelect()
{
    CRefPtr<IMainSubscriptionPane> pane;
    window_.GetSubscriptionPane(pane);
    auto* slot = pane ? dynamic_cast<CRepositoryPaneSlot*>(pane.Get()) : nullptr;
    CRepositoryPane* view = slot != nullptr ? slot->Pane() : nullptr;
    // The dialog takes the tree and the repository by reference, so each link of the chain must be
    // there first. A view that is not null also proves that pane is set, which is why view is
    // tested before pane is used.
    if (view == nullptr || view->Tree() == nullptr || pane->Repository() == nullptr)
        return;
    ShowSyncSelectDialog(syncSelect_, &window_, this, *view->Tree(), *pane->Repository());
}

CDlg_Repository* CAppAccountServices::GetSubscriptionPane()
{
    CRefPtr<IMainSubscriptionPane> pane;
    window_.GetSubscriptionPane(pane);
    // The local reference ends with this return and the raw pointer keeps nothing alive, so
    // callers should use it at once and not store it. It is null while there is no pane.
    return pane ? pane->Repository() : nullptr;
}

bool CAppAccountServices::IsSyncActive() const
{
    const CLocalProperties* settings = app_.Managers().settings.Get();
    return settings != nullptr && settings->CanSync();
}

void CAppAccountServices::StartAccountLogin()
{
    window_.Account().StartAccountLogin(false, 0);
}

void CAppAccountServices::ShowNetworkState(int nodeCount)
{
    CRefPtr<IMainSearchPane> pane;
    window_.GetSearchPane(pane);
    // The count is shown only when the pane's window really is a CDlg_Search20; with another
    // window, or no pane, it is dropped.
    auto* search = pane ? dynamic_cast<CDlg_Search20*>(pane->PaneWindow()) : nullptr;
    if (search == nullptr)
        return;
    // The new count goes in before the button is refreshed; the other way round the button could
    // still show the old state.
    search->SetNetworkState(nodeCount);
    search->RefreshNetworkButton();
}
