// The chat/notice link's state machine, line dispatcher and timers.

#include "links/irc_manager.h"

#include "core/registry_access.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include <QHostAddress>

int ChatNetworkStats::userCount = 0;
int ChatNetworkStats::postCount = 0;

QByteArray ChatServerPassword()
{
    QString stored;
    if (RegReadStringEx(QString(), QStringLiteral("ChatPassword"), stored, true, true) && !stored.isEmpty())
        return stored.toLatin1();
    return QByteArrayLiteral("k_valCodeRx");
}

namespace {

// Index of the first byte at or after `from` that is not a blank; the end when none.
int SkipBlanks(const QByteArray& line, int from)
{
    while (from < line.size() && line[from] == ' ')
        ++from;
    return from;
}

// Index of the next blank at or after `from`; the end when none.
int NextBlank(const QByteArray& line, int from)
{
    const int at = static_cast<int>(line.indexOf(' ', from));
    return at < 0 ? static_cast<int>(line.size()) : at;
}

}  // namespace

CIrcdManager::CIrcdManager(platform::WindowHandle statusWindow, ChatLinkHost* host)
    : m_statusWindow(statusWindow), m_hostLink(host)
{
    Reset();
}

CIrcdManager::~CIrcdManager()
{
    if (m_socket)
        m_socket->CloseSocket();
}

void CIrcdManager::Reset()
{
    m_socket.reset();
    m_state = LINK_IDLE;
    m_host.clear();
    m_channel.clear();
    m_registering = 0;
    m_waiting = 0;
    m_retryBudget = 10;
    m_waitCounter = 300;
    m_nickCollisions = 0;
    m_nstatTicks = 0;
    m_lastActivity = platform::GetTickCount();
}

void CIrcdManager::SetServerHost(const QString& host)
{
    if (!host.isNull() && host.size() <= kHostLimit)
        m_host = host;
}

bool CIrcdManager::Reconnect()
{
    m_state = LINK_CONNECT;
    Login(nullptr);
    return true;
}

void CIrcdManager::SendStatus(int code)
{
    if (m_statusWindow)
        platform::SendMessage(m_statusWindow, WM_VEXO_CHATSTATUS, static_cast<platform::WPARAM>(code), 0);
}

void CIrcdManager::SendChatEvent()
{
    if (m_eventWindow)
        platform::SendMessage(m_eventWindow, WM_VEXO_CHATEVENT, 0, 0);
}

void CIrcdManager::Login(const QByteArray* line)
{
    switch (m_state) {
        case LINK_CONNECT: {
            if (m_socket && m_socket->IsConnected()) {
                m_state = LINK_REGISTER;
                return;
            }
            if (m_socket) {
                if (m_recreating)
                    return;
                m_recreating = true;
                m_socket->CloseSocket();
                const bool created = m_socket->CreateSocket();
                m_recreating = false;
                if (!created) {
                    m_state = LINK_FAILED;
                    m_waiting = 1;
                    m_retryBudget = 10;
                    m_waitCounter = 0;
                    return;
                }
            } else {
                auto socket = std::make_unique<CIrcdSocket>(this);
                if (!socket->CreateSocket()) {
                    socket->CloseSocket();
                    m_socket = std::move(socket);
                    m_state = LINK_FAILED;
                    SendStatus(CHATSTATUS_NOSOCKET);
                    m_waiting = 1;
                    return;
                }
                m_socket = std::move(socket);
            }
            if (!m_socket->Connect(m_host, static_cast<uint16_t>(m_port)) &&
                m_socket->ReportError(m_socket->lastError())) {
                m_state = LINK_FAILED;
                SendStatus(CHATSTATUS_CONNECTFAILED);
                m_waiting = 1;
                return;
            }
            m_waiting = 0;
            // The connect may have finished at once and moved the state on already.
            if (m_state == LINK_CONNECT)
                m_state = LINK_REGISTER;
            return;
        }
        case LINK_REGISTER: {
            if (!m_socket)
                return;
            const QByteArray chatId = m_hostLink ? m_hostLink->GetChatId() : QByteArray();
            m_socket->SendNick(chatId);
            m_socket->SendPass(ChatServerPassword());
            m_socket->SendUser(chatId);
            m_state = LINK_ONLINE;
            m_registering = 1;
            return;
        }
        case LINK_ONLINE:
            if (line)
                Dispatch(*line);
            return;
        case LINK_LOGIN:
            m_state = LINK_ONLINE;
            OnLoggedIn();
            m_registering = 0;
            return;
        default:
            return;
    }
}

void CIrcdManager::Dispatch(const QByteArray& line)
{
    m_lastActivity = platform::GetTickCount();
    int at = 0;
    if (!line.isEmpty() && line[0] == ':')
        at = SkipBlanks(line, NextBlank(line, 0));
    const int commandEnd = NextBlank(line, at);
    const QByteArray command = line.mid(at, commandEnd - at);
    const int firstParam = SkipBlanks(line, commandEnd);

    bool isNumber = false;
    const int numeric = command.toInt(&isNumber);
    if (isNumber && numeric != 0) {
        switch (numeric) {
            case 307:
                if (m_hostLink)
                    m_hostLink->CollectLocalAddresses();
                break;
            case 376:
                m_state = LINK_LOGIN;
                Login(nullptr);
                break;
            case 388: {
                const int second = SkipBlanks(line, NextBlank(line, firstParam));
                QByteArray channel = second < line.size() ? line.mid(second + 1) : QByteArray();
                for (int i = 0; i < channel.size(); ++i) {
                    if (channel[i] == '\r' || channel[i] == '\n') {
                        channel.truncate(i);
                        break;
                    }
                }
                m_channel = channel.left(kChannelLimit);
                if (!m_registering)
                    SendStatusRecord();
                break;
            }
            case 433:
                ++m_nickCollisions;
                if (m_nickCollisions < 5) {
                    OnNickInUse();
                } else {
                    SendStatus(CHATSTATUS_NICKFAILED);
                    m_state = LINK_NICKFAILED;
                }
                break;
            default:
                break;
        }
        return;
    }
    if (command.startsWith("PING")) {
        if (IsConnected())
            m_socket->SendPong(line.mid(firstParam));
    } else if (command.startsWith("NSTAT")) {
        const int firstEnd = NextBlank(line, firstParam);
        const QByteArray users = line.mid(firstParam, firstEnd - firstParam);
        QByteArray rest = line.mid(SkipBlanks(line, firstEnd));
        rest.chop(2);
        int skip = 0;
        while (skip < rest.size() && rest[skip] == ':')
            ++skip;
        ChatNetworkStats::postCount = rest.mid(skip).toInt();
        const int userCount = users.toInt();
        ChatNetworkStats::userCount = userCount != 0 ? userCount - 1 : 0;
        SendChatEvent();
    }
}

void CIrcdManager::ReadLines(int length)
{
    char buffer[4097];
    while (length > 0 && m_socket) {
        const int count = m_socket->Read(buffer, std::min(length, 4096));
        if (count <= 0)
            return;
        length -= count;
        const QByteArray line(buffer, count);
        Login(&line);
    }
}

void CIrcdManager::OnSocketEvent(uint32_t event)
{
    const uint32_t code = event & 0xFFFFu;
    const uint32_t argument = event >> 16;
    switch (code) {
        case IRCD_EVENT_LINE:
            if (IsConnected())
                ReadLines(static_cast<int>(argument));
            break;
        case IRCD_EVENT_CONNECT: {
            if (m_hostLink && m_hostLink->GetEngineAddress() == QLatin1String("127.0.0.1")) {
                QString address;
                uint16_t port = 0;
                if (m_socket && m_socket->GetSockName(address, port))
                    m_hostLink->SetEngineAddress(address);
            }
            m_lastActivity = platform::GetTickCount();
            m_retryBudget = 10;
            Login(nullptr);
            m_waitCounter = 300;
            break;
        }
        case IRCD_EVENT_CLOSE:
            if (m_hostLink)
                m_hostLink->SetChatLoggedIn(0);
            if (m_hostLink && m_hostLink->IsClosing())
                break;
            ChatNetworkStats::userCount = 0;
            ChatNetworkStats::postCount = 0;
            SendChatEvent();
            m_retryBudget = 10;
            m_waiting = 1;
            m_waitCounter = 300;
            break;
        default:
            break;
    }
}

void CIrcdManager::OnLoggedIn()
{
    if (!IsConnected())
        return;
    SendStatusRecord();
    SendNStat();
    if (m_hostLink)
        m_hostLink->SetChatLoggedIn(1);
    SendStatus(CHATSTATUS_LOGGEDIN);
}

void CIrcdManager::OnNickInUse()
{
    if (!m_hostLink || !m_socket)
        return;
    m_socket->SendNick(m_hostLink->MakeChatId());
}

void CIrcdManager::SendStatusRecord()
{
    if (!IsConnected() || !m_hostLink)
        return;
    const QHostAddress address(m_hostLink->GetEngineAddress());
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
        return;
    const QByteArray record = "NQZV;NR; " + address.toString().toLatin1() + ' ' +
                              QByteArray::number(m_hostLink->GetEnginePort()) + " 1";
    m_socket->SendPrivMsg(m_channel, record);
}

void CIrcdManager::SendNStat()
{
    m_nstatTicks = 0;
    if (!m_socket)
        return;
    m_socket->SendNStat(m_hostLink ? m_hostLink->SubscriptionPostTotal() : 0, platform::CurrentUnixTime());
}

void CIrcdManager::OnTick()
{
    if (++m_nstatTicks > 60)
        SendNStat();
    const uint32_t now = platform::GetTickCount();
    if (now - m_lastActivity > 300000) {
        Reconnect();
        m_lastActivity = platform::GetTickCount();
        m_waiting = 0;
    } else if (m_waiting) {
        if (++m_waitCounter > 300)
            RetryOrGiveUp();
    }
}

void CIrcdManager::RetryOrGiveUp()
{
    m_waitCounter = 0;
    if (m_retryBudget != 0) {
        --m_retryBudget;
        Reconnect();
    } else {
        m_waiting = 0;
        if (m_hostLink)
            m_hostLink->ShowCannotConnect();
    }
}
