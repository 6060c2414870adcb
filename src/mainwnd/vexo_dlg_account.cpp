/*
 * Carries the main window's account log-in, list synchronisation and chat start-up, driven by the
 * messages that HandleMessage passes out. A log-in starts a sync request from the stored account.
 * Its reply either refreshes the account at once or goes to the open log-in dialog, and the
 * refresh then waits for the log-in-done message. Windows, timers and tooltips are reached through
 * one interface and the program's services through another, so the logic itself touches no widget.
 * Two flags link the steps: one records that synchronisation has begun, the other that the user
 * asked for it before being able to sync.
 */
#include "mainwnd/vexo_dlg_account.h"

#include "controls/vexo_message_box.h"
#include "core/language_strings.h"
#include "core/local_properties.h"
#include "core/vexo_messages.h"
#include "links/irc_manager.h"
#include "links/link_messages.h"
#include "mainwnd/login_dlg.h"
#include "mainwnd/tray_icon.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
// The main window holds its scrap-box menu by a guarded pointer, which needs the whole class.
#include "subscriptions/scrap_box_menu.h"

#include <QPointer>

using namespace platform;

namespace {

// Stored last-user value that stands for nobody signed in; LoggedInUserName turns it into an empty
// name.
const QString kNobody = QStringLiteral("@VEXO");

// The modeless log-in dialog over the main window; it goes with its holder.
class LoginDialogSlot : public IMainLoginDialog {
public:
    LoginDialogSlot(CVEXODlg& main, CLocalProperties& settings) : m_dialog(new CLoginDlg(&main, settings))
    {
        m_dialog->SetMainWindow(main.handle());
        // The dialog's "동기화란?" link.
        m_dialog->SetSyncHelpOpener([&main] { OpenSyncHelp(main); });
    }
    // The guarded pointer reads null if the dialog was destroyed elsewhere first, and deleting
    // null does nothing, so there is no double delete.
    ~LoginDialogSlot() override { delete m_dialog.data(); }
    WindowHandle Handle() const override { return m_dialog ? m_dialog->handle() : WindowHandle(); }
    void Show() override
    {
        if (m_dialog)
            m_dialog->showNormal();
    }
    void SetLoginRunning(bool running) override
    {
        if (m_dialog)
            m_dialog->SetLoginRunning(running);
    }

private:
    QPointer<CLoginDlg> m_dialog;
};

// Keeps only a reference to the main window, so it must not be used after that window is gone.
class MainAccountWindow : public IMainAccountWindow {
public:
    explicit MainAccountWindow(CVEXODlg& main) : m_main(main) {}

    std::unique_ptr<IMainLoginDialog> CreateLoginDialog() override
    {
        return std::make_unique<LoginDialogSlot>(m_main, m_main.Links().settings);
    }
    void SetTrayTooltip(const QString& text) override
    {
        CRefPtr<CTrayIcon> tray;
        m_main.GetTrayIcon(tray);
        if (tray)
            tray->SetTooltipText(text);
    }
    void ShowMessage(const QString& text) override { VexoMessageBox(text, VMB_OK); }
    void SetRetryTimer() override { m_main.SetTimer(kListenRetryTimer, kListenRetryPeriodMs); }
    void KillRetryTimer() override { m_main.KillTimer(kListenRetryTimer); }
    bool IsCapsLockOn() const override { return platform::GetKeyState(platform::VK_CAPITAL) != 0; }

private:
    CVEXODlg& m_main;
};

}  // namespace

std::unique_ptr<IMainAccountWindow> MakeMainAccountWindow(CVEXODlg& main)
{
    return std::make_unique<MainAccountWindow>(main);
}

// Empty until the per-user settings have been reloaded, even if a last user is stored, so callers
// that show the name must reload first.
QString LoggedInUserName(const CLocalProperties& settings)
{
    if (!settings.GetUserReloaded())
        return {};
    const QString user = settings.GetLastUser();
    return user == kNobody ? QString() : user;
}

CMainAccount::CMainAccount(IMainAccountWindow& window, CLocalProperties& settings,
                           IMainAccountServices& services)
    : m_window(window), m_settings(settings), m_services(services)
{
}

CMainAccount::~CMainAccount() = default;

bool CMainAccount::CanSync() const
{
    return m_settings.CanSync();
}

WindowHandle CMainAccount::LoginDialogHandle() const
{
    return m_loginDialog ? m_loginDialog->Handle() : WindowHandle();
}

// Turns the server's reply number into a dialog code. Reply 2 depends on Caps Lock: with it on,
// the result is VLC_WRONG_PASSWORD_CAPS, otherwise VLC_WRONG_PASSWORD. Numbers without a case,
// such as 4, pass through unchanged.
int CMainAccount::MapReplyCode(int reply, bool capsLock)
{
    switch (reply) {
        case 1:
            return VLC_NO_USER;
        case 2:
            return capsLock ? VLC_WRONG_PASSWORD_CAPS : VLC_WRONG_PASSWORD;
        case 3:
            return VLC_NO_DATABASE;
        case 5:
            return VLC_NO_ID;
        default:
            return reply;
    }
}

void CMainAccount::RefreshAccount(bool startSync)
{
    // A logged-in account becomes the last user.
    m_settings.CommitLastUser();
    // Another user, or the per-user section not loaded by an account refresh yet.
    if (m_settings.GetLastUserSeq() != m_settings.GetLoadedUserSeq() || !m_settings.GetUserReloaded()) {
        // Must run before the tooltip is set below: LoggedInUserName returns an empty name while
        // the user section counts as not reloaded.
        m_settings.ReloadUser();
        m_services.ReloadPeerSettings();
        m_services.ReloadSubscriptions();
    }
    // Read once, after any reload, so that the tooltip, the sync step and the closing of the
    // dialog all act on the same answer for the current user.
    const bool canSync = CanSync();
    // The tray tells who is signed in.
    if (canSync)
        m_window.SetTrayTooltip(LoadLangString(IDS_SIGNED_IN_TOOLTIP)
                                    .replace(QStringLiteral("%s"), LoggedInUserName(m_settings)));
    if (startSync && canSync)
        SyncStep(true);
    // The dialog closes once the account is logged in for synchronisation.
    if (canSync && m_loginDialog)
        m_loginDialog.reset();
}

// With mark set, synchronisation counts as started and StartAccountLogin returns early from then
// on. Without it, only the received list is applied and a log-in can still be asked for.
void CMainAccount::SyncStep(bool mark)
{
    if (mark) {
        m_bSyncStarted = true;
        m_settings.SetOPMLSync(1);
    }
    m_services.ApplyServerOpml();
}

void CMainAccount::StartAccountLogin(bool ask, int code)
{
    // Once synchronisation has started the account is logged in already.
    if (m_bSyncStarted)
        return;
    // A stored log-in needs no dialog.
    if (!ask) {
        OnLoginOk();
        return;
    }
    // One log-in dialog at a time, shown again when it is open.
    if (!m_loginDialog) {
        m_loginDialog = m_window.CreateLoginDialog();
        if (!m_loginDialog)
            return;
    }
    m_loginDialog->Show();
    // A code of 0 just shows the dialog. Any other code is a failure to display: the dialog is put
    // into its running state first, then gets the result by a posted message, which it handles
    // after this call has returned.
    if (code != 0) {
        m_loginDialog->SetLoginRunning(true);
        platform::PostMessage(m_loginDialog->Handle(), WM_VEXO_LOGINRESULT, static_cast<WPARAM>(code), 0);
    }
}

void CMainAccount::SyncNow()
{
    if (!CanSync()) {
        // Remembers the request across the log-in; OnLoginDone picks it up on success and opens
        // the channel selection.
        m_bSyncPending = true;
        StartAccountLogin(true, 0);
        return;
    }
    m_services.SetPickAfterSync();
    m_services.StartSync(QString(), QString());
}

void CMainAccount::OnLoginOk()
{
    m_services.StartSync(m_settings.GetAccountId(), m_settings.GetEncodedPass());
}

// A loginReply of 1 marks the answer to a log-in; any other value is a plain synchronisation. For
// example, code 2 with loginReply 1 and Caps Lock off applies no list and goes to
// StartAccountLogin with VLC_WRONG_PASSWORD.
void CMainAccount::OnSyncReply(int code, LPARAM loginReply)
{
    // A plain synchronisation's list is applied; its code is then handled like a log-in's (a
    // failure opens no dialog once synchronisation was marked).
    if (loginReply != 1)
        SyncStep(false);
    if (code == 0) {
        // Recorded before RefreshAccount runs, because that commits the logged-in account as the
        // last user.
        m_settings.SetLoggedIn(1);
        if (m_loginDialog)
            platform::PostMessage(m_loginDialog->Handle(), WM_VEXO_LOGINRESULT, 0, 0);
        else
            RefreshAccount(true);
        return;
    }
    StartAccountLogin(true, MapReplyCode(code, m_window.IsCapsLockOn()));
}

void CMainAccount::OnLoginDone(int code)
{
    if (code == VLC_OK) {
        RefreshAccount(true);
        if (m_bSyncPending) {
            // Cleared before the selection opens, so one request opens it once and a later log-in
            // does not repeat it.
            m_bSyncPending = false;
            OnSyncChannels();
        }
    } else if (code == VLC_CANCELLED) {
        m_services.ClearOpmlRequest();
        // Passing false keeps RefreshAccount from marking synchronisation as started, which would
        // also set the OPML setting to 1; the next line sets it to 0.
        RefreshAccount(false);
        m_settings.SetOPMLSync(0);
    }
}

void CMainAccount::OnSyncChannels()
{
    m_services.OpenSyncSelect();
}

// Acts only on the logged-in state. The first failure to listen shows a message and hands over to
// the retry timer, which keeps trying silently.
void CMainAccount::OnChatState(int state)
{
    if (state != CHATSTATUS_LOGGEDIN)
        return;
    m_services.FetchWebHostCache();
    if (m_services.StartListening())
        return;
    m_window.ShowMessage(LoadLangString(IDS_SEARCH_NODE_FAILED));
    m_window.SetRetryTimer();
    m_bRetryTimer = true;
}

void CMainAccount::OnRetryTimer()
{
    // The timer is stopped before the attempt and set again only on failure, so each firing makes
    // one attempt and success leaves it off.
    m_window.KillRetryTimer();
    m_bRetryTimer = false;
    if (m_services.StartListening())
        return;
    // Every second, without another message.
    m_window.SetRetryTimer();
    m_bRetryTimer = true;
}

void CMainAccount::OnNodeUpdate(int nodeCount)
{
    m_services.ShowNetworkState(nodeCount);
}

// Destroys the log-in dialog ahead of this object; does nothing when none is open.
void CMainAccount::ReleaseDialogs()
{
    m_loginDialog.reset();
}

// The result is 0 whether or not the message was taken, so callers must look at the handled flag
// to know if it still needs handling elsewhere.
LRESULT CMainAccount::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    switch (message) {
        case WM_VEXO_LOGINOK:
            OnLoginOk();
            return 0;
        case WM_VEXO_SYNCREPLY:
            OnSyncReply(static_cast<int>(wParam), lParam);
            return 0;
        case WM_VEXO_LOGINDONE:
            OnLoginDone(static_cast<int>(wParam));
            return 0;
        case WM_VEXO_SYNCDONE:
            OnSyncChannels();
            return 0;
        case WM_VEXO_CHATSTATUS:
            OnChatState(static_cast<int>(wParam));
            return 0;
        case WM_VEXO_NODEUPDATE:
            OnNodeUpdate(static_cast<int>(wParam));
            return 0;
        default:
            handled = false;
            return 0;
    }
}
