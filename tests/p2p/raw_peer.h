#pragma once
// A scripted remote for node connection tests: a plain socket on a loopback address that writes
// exact UTF-16LE texts (or raw bytes) and collects everything the engine sends back.

#include "platform/async_socket.h"
#include "support/wait_until.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <memory>

namespace vexo::test {

inline QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

inline QString FromUtf16(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
    return text;
}

// Reads everything a plain socket still gets until the engine closes it; false when it stays
// open past the bound.
inline bool DrainUntilClosed(platform::AsyncSocket& socket, QByteArray& received)
{
    return WaitUntil([&] {
        char buffer[65536];
        for (;;) {
            const int count = socket.Receive(buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, count);
                continue;
            }
            return count == 0 || socket.lastError() != platform::kWsaEWouldBlock;
        }
    });
}

class RawPeer : public platform::AsyncSocket {
public:
    // Connects from `from` (a loopback address) to the host and port; waits for the connect.
    bool ConnectTo(const QString& from, const QString& host, uint16_t port)
    {
        if (!Create(0, platform::SocketType::Stream, from))
            return false;
        if (!Connect(host, port) && lastError() != platform::kWsaEWouldBlock)
            return false;
        return WaitUntil([this] { return connected || closed; }) && connected;
    }
    bool SendText(const QString& text) { return SendBuffered(Utf16(text)); }
    bool SendBytes(const QByteArray& bytes) { return SendBuffered(bytes); }
    QString Text() const { return FromUtf16(received); }
    bool WaitText(const QString& part, int timeoutMs = 5000)
    {
        return WaitUntil([&] { return Text().contains(part); }, timeoutMs);
    }
    bool WaitBytes(qsizetype count, int timeoutMs = 5000)
    {
        return WaitUntil([&] { return received.size() >= count; }, timeoutMs);
    }
    bool WaitClosed(int timeoutMs = 5000)
    {
        return WaitUntil([&] { return closed; }, timeoutMs);
    }

    // Reads what waits now (after a hold); false once the connection is gone.
    bool ReadWaiting()
    {
        char buffer[65536];
        for (;;) {
            const int count = Receive(buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, count);
                continue;
            }
            return count < 0 && lastError() == platform::kWsaEWouldBlock;
        }
    }

    QByteArray received;
    bool connected = false;
    bool closed = false;
    // While set, nothing is read: what the engine sends fills the connection.
    bool holdReading = false;

protected:
    void OnConnect(int error) override
    {
        connected = error == 0;
        closed = error != 0;
    }
    void OnSend(int) override { connected = true; }
    void OnReceive(int) override
    {
        if (holdReading)
            return;
        char buffer[65536];
        const int count = Receive(buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, count);
        else if (count == 0 || lastError() != platform::kWsaEWouldBlock)
            closed = true;
    }
    void OnClose(int) override { closed = true; }
};

// A listening socket whose accepted connections become RawPeers.
class RawListener : public platform::AsyncSocket {
public:
    bool Open(const QString& address)
    {
        if (!Create(0, platform::SocketType::Stream, address) || !Listen(16))
            return false;
        QString bound;
        return GetSockName(bound, port);
    }
    RawPeer* WaitPeer(size_t index = 0)
    {
        if (!WaitUntil([&] { return peers.size() > index; }))
            return nullptr;
        peers[index]->connected = true;
        return peers[index].get();
    }

    uint16_t port = 0;
    std::vector<std::unique_ptr<RawPeer>> peers;

protected:
    void OnAccept(int error) override
    {
        if (error != 0)
            return;
        auto peer = std::make_unique<RawPeer>();
        if (Accept(*peer))
            peers.push_back(std::move(peer));
    }
};

}  // namespace vexo::test
