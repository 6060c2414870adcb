// The chat link's socket: line framing and the events it reports to the manager.

#include "links/irc_socket.h"

#include "links/irc_manager.h"

#include <sys/ioctl.h>
#include <cstring>

CIrcdSocket::~CIrcdSocket() = default;

bool CIrcdSocket::CreateSocket()
{
    // Bytes of a line cut short by the last connection belong to no line of this one.
    m_lineBuffer.clear();
    m_skippingLongLine = false;
    m_connected = 0;
    ++m_generation;
    return Create(0, platform::SocketType::Stream);
}

void CIrcdSocket::CloseSocket()
{
    if (IsOpen()) {
        ShutDown(2);
        Close();
    }
    m_connected = 0;
}

int CIrcdSocket::Read(char* buffer, int count)
{
    int copied = 0;
    while (copied < count && !m_lines.empty()) {
        CIrcdBuffer& front = m_lines.front();
        const int take = std::min(count - copied, front.Length());
        std::memcpy(buffer + copied, front.Bytes().constData(), static_cast<size_t>(take));
        copied += take;
        if (front.Consume(take) == 0)
            m_lines.pop_front();
    }
    return copied;
}

void CIrcdSocket::SendLine(const QByteArray& line)
{
    if (IsOpen())
        Send(line.constData(), static_cast<int>(line.size()));
}

void CIrcdSocket::SendNick(const QByteArray& chatId)
{
    SendLine("NICK " + chatId + "\n");
}

void CIrcdSocket::SendPass(const QByteArray& password)
{
    SendLine("PASS " + password + "\n");
}

void CIrcdSocket::SendUser(const QByteArray& chatId)
{
    SendLine("USER net pcname servername :" + chatId + ";T;c4_117_B903_B611_07315_42;M;20\r\n");
}

void CIrcdSocket::SendPong(const QByteArray& text)
{
    SendLine("PONG " + text);
}

void CIrcdSocket::SendPrivMsg(const QByteArray& channel, const QByteArray& text)
{
    SendLine("PRIVMSG " + channel + " :" + text + "\n");
}

void CIrcdSocket::SendNStat(int postTotal, int64_t now)
{
    SendLine("NSTAT " + QByteArray::number(postTotal) + ' ' +
             QByteArray::number(static_cast<qlonglong>(now)) + '\n');
}

int CIrcdSocket::ReportError(int code)
{
    if (code == 0 || code == platform::kWsaEFault || code == platform::kWsaEWouldBlock ||
        code == platform::kWsaENoBufs)
        return 0;
    Report(IRCD_EVENT_ERROR, static_cast<uint32_t>(code) & 0xFFFFu);
    return 1;
}

void CIrcdSocket::Report(uint32_t code, uint32_t argument)
{
    if (m_manager)
        m_manager->OnSocketEvent((argument << 16) | (code & 0xFFFFu));
}

void CIrcdSocket::OnConnect(int error)
{
    if (ReportError(error))
        return;
    m_connected = 1;
    Report(IRCD_EVENT_CONNECT, 0);
}

void CIrcdSocket::OnClose(int error)
{
    ReportError(error);
    m_connected = 0;
    Report(IRCD_EVENT_CLOSE, 0);
}

void CIrcdSocket::OnSend(int error)
{
    ReportError(error);
}

void CIrcdSocket::TakeBytes(const char* bytes, int count)
{
    const int generation = m_generation;
    for (int i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (!m_skippingLongLine)
            m_lineBuffer.append(c);
        if (c == '\n') {
            if (!m_skippingLongLine) {
                m_lines.emplace_back(m_lineBuffer);
                const int length = static_cast<int>(m_lineBuffer.size());
                m_lineBuffer.clear();
                Report(IRCD_EVENT_LINE, static_cast<uint32_t>(length));
                if (!IsOpen() || generation != m_generation)
                    return;
            }
            m_skippingLongLine = false;
        } else if (!m_skippingLongLine && m_lineBuffer.size() >= kLineBufferSize) {
            // A line longer than any the server sends: dropped whole rather than cut.
            m_lineBuffer.clear();
            m_skippingLongLine = true;
        }
    }
}

void CIrcdSocket::OnReceive(int error)
{
    if (ReportError(error))
        return;
    int pending = 0;
    if (ioctl(Handle(), FIONREAD, &pending) != 0) {
        ReportError(platform::WsaErrorFromErrno(errno));
        return;
    }
    char buffer[4096];
    const int generation = m_generation;
    while (pending > 0 && IsOpen() && generation == m_generation) {
        const int received = Receive(buffer, std::min(pending, static_cast<int>(sizeof buffer)));
        if (received <= 0) {
            if (received < 0)
                ReportError(lastError());
            return;
        }
        pending -= received;
        TakeBytes(buffer, received);
    }
}
