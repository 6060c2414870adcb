#pragma once
// CMainAccount: the main window's account log-in, subscription synchronisation and chat link
// handling. It opens the log-in dialog (CLoginDlg), runs a stored log-in as a request of the
// synchronisation service, turns the service's reply into the code the dialog explains, applies
// a received list, and starts the peer engine's listener once the chat link has logged in
// (retrying every second while the listening socket cannot be opened).
//
// The main window owns one and hands it its messages (HandleMessage) and timer 9. What it needs
// of the window and of the program's services comes through two narrow interfaces, so the
// handling is tested with fakes of both.
//
// User-interface thread only.

#include "platform/message_types.h"

#include <QString>
#include <memory>

class CLocalProperties;
class CVEXODlg;
class QWidget;

// Timer 9 of the main window: the retry of the peer engine's listening socket.
constexpr platform::UINT kListenRetryTimer = 9;
constexpr platform::UINT kListenRetryPeriodMs = 1000;
// "%s 님 사용중": the tray tooltip of a signed-in user.
constexpr int IDS_SIGNED_IN_TOOLTIP = 51599;
// "검색 노드 열기를 실패했습니다.": the listening socket could not be opened.
constexpr int IDS_SEARCH_NODE_FAILED = 51604;

// What the account handling asks of the program's services. A service the program has not
// configured (no synchronisation service, no peer engine) is the application's to skip.
class IMainAccountServices {
public:
    virtual ~IMainAccountServices() = default;
    // The synchronisation manager.
    virtual void StartSync(const QString& accountId, const QString& encodedPassword) = 0;
    virtual void SetPickAfterSync() = 0;
    virtual void ApplyServerOpml() = 0;
    virtual void ClearOpmlRequest() = 0;
    // The peer engine.
    virtual void ReloadPeerSettings() = 0;
    virtual void FetchWebHostCache() = 0;
    virtual bool StartListening() = 0;
    // The subscription pane: the subscription file of the current user, and the channel-pick
    // dialog over a synchronised list.
    virtual void ReloadSubscriptions() = 0;
    virtual void OpenSyncSelect() = 0;
    // The search pane's network state (connected node count).
    virtual void ShowNetworkState(int nodeCount) = 0;
};

// The log-in dialog as the account handling holds it.
class IMainLoginDialog {
public:
    virtual ~IMainLoginDialog() = default;
    virtual platform::WindowHandle Handle() const = 0;
    virtual void Show() = 0;
    virtual void SetLoginRunning(bool running) = 0;
};

// What the account handling asks of the main window.
class IMainAccountWindow {
public:
    virtual ~IMainAccountWindow() = default;
    // A new, hidden log-in dialog that reports to the main window; null when none can be made.
    virtual std::unique_ptr<IMainLoginDialog> CreateLoginDialog() = 0;
    virtual void SetTrayTooltip(const QString& text) = 0;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void SetRetryTimer() = 0;
    virtual void KillRetryTimer() = 0;
    // Caps Lock is on (or held).
    virtual bool IsCapsLockOn() const = 0;
};

// The main window's side: the log-in dialog over the window, its tray icon, the program's message
// box, its timer 9 and the keyboard's Caps Lock state.
std::unique_ptr<IMainAccountWindow> MakeMainAccountWindow(CVEXODlg& main);

// The sync help dialog over the main window: the service's help page, whose links open in the
// web panel; nothing without a configured web service.
void OpenSyncHelp(CVEXODlg& main);

// The name the user is shown as signed in under: "LastUser", or empty when that is "@VEXO" (nobody
// logged in) or before the first account refresh reloaded the per-user settings.
QString LoggedInUserName(const CLocalProperties& settings);

class CMainAccount {
public:
    CMainAccount(IMainAccountWindow& window, CLocalProperties& settings, IMainAccountServices& services);
    ~CMainAccount();
    CMainAccount(const CMainAccount&) = delete;
    CMainAccount& operator=(const CMainAccount&) = delete;

    void RefreshAccount(bool startSync);
    void SyncStep(bool mark);
    void StartAccountLogin(bool ask, int code);
    void SyncNow();

    // The message handlers.
    void OnLoginOk();
    void OnSyncReply(int code, platform::LPARAM loginReply);
    void OnLoginDone(int code);
    void OnSyncChannels();
    void OnChatState(int state);
    void OnNodeUpdate(int nodeCount);
    // Timer 9.
    void OnRetryTimer();

    // Serves WM_VEXO_LOGINOK, WM_VEXO_SYNCREPLY, WM_VEXO_LOGINDONE, WM_VEXO_SYNCDONE,
    // WM_VEXO_CHATSTATUS and WM_VEXO_NODEUPDATE; `handled` tells whether the message was one of them.
    platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                                    bool& handled);

    // The shutdown releases the log-in dialog.
    void ReleaseDialogs();

    // The code the log-in dialog explains for a service reply code other than 0.
    static int MapReplyCode(int reply, bool capsLock);

    bool HasLoginDialog() const { return static_cast<bool>(m_loginDialog); }
    platform::WindowHandle LoginDialogHandle() const;
    bool SyncStarted() const { return m_bSyncStarted; }
    bool SyncPending() const { return m_bSyncPending; }
    bool RetryTimerSet() const { return m_bRetryTimer; }

private:
    bool CanSync() const;

    IMainAccountWindow& m_window;
    CLocalProperties& m_settings;
    IMainAccountServices& m_services;
    std::unique_ptr<IMainLoginDialog> m_loginDialog;
    bool m_bSyncStarted = false;
    bool m_bSyncPending = false;
    bool m_bRetryTimer = false;
};
