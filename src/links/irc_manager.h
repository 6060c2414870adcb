#pragma once
// CIrcdManager: the chat/notice link to the chat server. It logs in under the user's chat id,
// announces where the peer engine listens, receives the network counters, and keeps itself
// connected. Its log-in sets the chat logged-in flag that lets the peer engine run and tells the
// status window (WM_VEXO_CHATSTATUS 0); a closed connection clears the flag. User-interface
// thread only.

#include "links/chat_link_host.h"
#include "links/irc_socket.h"
#include "platform/message_types.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

// (status code, 0) sent to the status window.
constexpr platform::UINT WM_VEXO_CHATSTATUS = 0x8071;
// (0, 0) sent to the event window when ChatNetworkStats changed.
constexpr platform::UINT WM_VEXO_CHATEVENT = 0x8141;

enum ChatStatus : int {
    CHATSTATUS_LOGGEDIN = 0,
    CHATSTATUS_NOSOCKET = 300,
    CHATSTATUS_CONNECTFAILED = 301,
    CHATSTATUS_NICKFAILED = 302,
};

enum LinkState : int {
    LINK_IDLE = -1,
    LINK_CONNECT = 1,
    LINK_REGISTER = 2,
    LINK_ONLINE = 3,
    LINK_LOGIN = 4,
    LINK_NICKFAILED = 7,
    LINK_FAILED = 8,
};

// The chat server's counters, shown by the search pane.
struct ChatNetworkStats {
    static int userCount;
    static int postCount;
};

// The chat server password: the program's "ChatPassword" value, "k_valCodeRx" when not set.
QByteArray ChatServerPassword();

class CIrcdManager {
public:
    static constexpr int kHostLimit = 129;
    static constexpr int kChannelLimit = 21;

    CIrcdManager(platform::WindowHandle statusWindow, ChatLinkHost* host);
    virtual ~CIrcdManager();
    CIrcdManager(const CIrcdManager&) = delete;
    CIrcdManager& operator=(const CIrcdManager&) = delete;

    virtual void SetServerHost(const QString& host);
    virtual QString GetServerHost() const { return m_host; }
    virtual void SetServerPort(int port) { m_port = port; }
    virtual int GetServerPort() const { return m_port; }
    void SetEventWindow(platform::WindowHandle window) { m_eventWindow = window; }

    bool Reconnect();
    void OnTick();
    bool IsConnected() const { return m_socket && m_socket->IsConnected(); }
    void OnSocketEvent(uint32_t event);

    int GetState() const { return m_state; }
    int IsWaiting() const { return m_waiting; }
    QByteArray GetChannel() const { return m_channel; }
    int GetNickCollisions() const { return m_nickCollisions; }
    CIrcdSocket* GetSocket() const { return m_socket.get(); }
    // One received line (LF included) as the link handles it once online: numeric replies,
    // PING and the network counters.
    void Dispatch(const QByteArray& line);

private:
    void Reset();
    void Login(const QByteArray* line);
    void ReadLines(int length);
    void OnLoggedIn();
    void OnNickInUse();
    void SendStatusRecord();
    void SendNStat();
    void RetryOrGiveUp();
    void SendStatus(int code);
    void SendChatEvent();

    platform::WindowHandle m_statusWindow;
    platform::WindowHandle m_eventWindow{};
    ChatLinkHost* m_hostLink;
    uint32_t m_lastActivity = 0;
    int m_registering = 0;
    int m_waiting = 0;
    std::unique_ptr<CIrcdSocket> m_socket;
    QString m_host;
    int m_nickCollisions = 0;
    int m_port = 0;
    int m_state = LINK_IDLE;
    QByteArray m_channel;
    int m_waitCounter = 300;
    int m_nstatTicks = 0;
    int m_retryBudget = 10;
    bool m_recreating = false;
};
