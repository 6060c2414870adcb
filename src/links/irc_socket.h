#pragma once
// CIrcdSocket: the chat link's connection. Received bytes are framed into lines at LF; each
// complete line is queued and reported to the manager. The object stays for the link's life
// and is created again for every new connection.

#include "links/irc_buffer.h"
#include "platform/async_socket.h"

#include <QByteArray>
#include <cstdint>
#include <deque>

class CIrcdManager;

// Socket events, as one word: the code in the low 16 bits, its argument in the high 16 bits.
enum IrcdEvent : uint32_t {
    IRCD_EVENT_LINE = 1,
    IRCD_EVENT_ERROR = 4,
    IRCD_EVENT_CONNECT = 16,
    IRCD_EVENT_CLOSE = 32,
};

class CIrcdSocket : public platform::AsyncSocket {
public:
    // The longest line kept; the rest of a longer line is dropped with it.
    static constexpr int kLineBufferSize = 4100;

    explicit CIrcdSocket(CIrcdManager* manager) : m_manager(manager) {}
    ~CIrcdSocket() override;

    // A new connection: any local port, stream; the line buffer starts empty.
    bool CreateSocket();
    bool IsConnected() const { return m_connected != 0; }
    void CloseSocket();
    // Copies up to `count` bytes from the front of the received lines; the number copied.
    int Read(char* buffer, int count);
    // One line as it is, sent at once; what the connection cannot take now is lost.
    void SendLine(const QByteArray& line);
    void SendNick(const QByteArray& chatId);
    void SendPass(const QByteArray& password);
    void SendUser(const QByteArray& chatId);
    void SendPong(const QByteArray& text);
    void SendPrivMsg(const QByteArray& channel, const QByteArray& text);
    void SendNStat(int postTotal, int64_t now);
    // 0 for the codes that are no real error (0, 10014, 10035, 10055); else reported, 1.
    int ReportError(int code);
    int QueuedLines() const { return static_cast<int>(m_lines.size()); }

protected:
    void OnConnect(int error) override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnClose(int error) override;

private:
    void Report(uint32_t code, uint32_t argument);
    void TakeBytes(const char* bytes, int count);

    CIrcdManager* m_manager;
    int m_connected = 0;
    std::deque<CIrcdBuffer> m_lines;
    QByteArray m_lineBuffer;
    bool m_skippingLongLine = false;
    int m_generation = 0;  // counts connections, so a handler that reconnected ends the old read
};
