/*
 * Exercises an asynchronous socket over loopback addresses, with both ends of each connection
 * living in the same process. The sockets under test log every notification with its error code,
 * and for accept, receive and close they then run a hook the test installed. Most tests open a
 * connected pair, wait for the client's first send readiness, act on one end and then wait until
 * the other end's log or received bytes show the effect. Because outcomes arrive as notifications,
 * a hook has to be installed before the wait that depends on it. Error codes are checked as
 * Winsock numbers.
 */
#include "platform/async_socket.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <functional>
#include <memory>
#include <vector>

namespace {

using platform::AsyncSocket;
using platform::SocketType;
using vexo::test::WaitUntil;

// A socket that records its notifications and lets a test act on them.
class Probe : public AsyncSocket {
public:
    using AsyncSocket::AsyncSocket;
    // Entries are appended in order of arrival and never cleared, so tests compare running totals,
    // such as a second 'S' after the one that follows connecting.
    std::vector<std::pair<char, int>> events;  // 'A'ccept, 'C'onnect, 'R'eceive, 'S'end, 'X' close
    std::function<void(Probe&)> onReceive;
    std::function<void(Probe&)> onAccept;
    std::function<void(Probe&)> onClose;
    QByteArray received;

    int count(char kind) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.first == kind;
        return n;
    }
    // Gives the error of the first notification of that kind. The result is -1 when none has
    // arrived, which keeps "not yet" apart from 0, a notification without error.
    int errorOf(char kind) const
    {
        for (const auto& e : events) {
            if (e.first == kind)
                return e.second;
        }
        return -1;
    }
    // Reads what is waiting, in pieces of `piece` bytes per notification.
    void ReadPieces(int piece)
    {
        // Replaces any earlier receive hook. Each call reads once at most, so a message longer
        // than the piece is completed only if further notifications come; a result of zero or less
        // adds nothing.
        onReceive = [piece](Probe& p) {
            QByteArray buffer(piece, '\0');
            const int n = p.Receive(buffer.data(), piece);
            if (n > 0)
                p.received.append(buffer.constData(), n);
        };
    }

protected:
    void OnAccept(int error) override
    {
        events.push_back({'A', error});
        if (onAccept)
            onAccept(*this);
    }
    void OnConnect(int error) override { events.push_back({'C', error}); }
    void OnReceive(int error) override
    {
        events.push_back({'R', error});
        if (onReceive)
            onReceive(*this);
    }
    void OnSend(int error) override { events.push_back({'S', error}); }
    void OnClose(int error) override
    {
        // Logged before the hook runs, because the hook may destroy this object; no member may be
        // touched after that call.
        events.push_back({'X', error});
        if (onClose)
            onClose(*this);
    }
};

struct ConnectedPair {
    // The client keeps at most `clientOutLimit` bytes for the server.
    explicit ConnectedPair(qsizetype clientOutLimit = AsyncSocket::kDefaultOutBufferLimit)
        : client(clientOutLimit)
    {
    }

    Probe listener;
    Probe client;
    Probe server;

    bool Open(const QString& address = QStringLiteral("127.0.0.2"))
    {
        // The hook holds a pointer to this pair, so the pair must stay where it is while the
        // listener can still accept.
        listener.onAccept = [this](Probe& l) { l.Accept(server); };
        if (!listener.Create(0, SocketType::Stream, address) || !listener.Listen())
            return false;
        QString bound;
        // Port 0 asked the system for any free port, so the number to connect to has to be read
        // back from the bound listener.
        uint16_t port = 0;
        listener.GetSockName(bound, port);
        EXPECT_EQ(bound, address);
        // Connecting returns false even when all is well: the would-block error means the attempt
        // goes on in the background and ends in a 'C' notification.
        EXPECT_FALSE(client.Connect(address, port));
        EXPECT_EQ(client.lastError(), platform::kWsaEWouldBlock);
        // Both conditions are needed, since the accept on one side and the connect notification on
        // the other may come in either order.
        return WaitUntil([&] { return server.IsOpen() && client.count('C') == 1; });
    }
};

TEST(AsyncSocket, ConnectIsFollowedBySendReadinessAndDataArrivesInPieces)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.Open());
    EXPECT_EQ(pair.client.errorOf('C'), 0);
    ASSERT_TRUE(WaitUntil([&] { return pair.client.count('S') == 1; }));
    EXPECT_EQ(pair.client.events.front().first, 'C');  // connect comes before send readiness

    // Reading one byte per notification: the notification repeats while data remains.
    pair.server.ReadPieces(1);
    const QByteArray message = "hello, peer";
    ASSERT_EQ(pair.client.Send(message.constData(), static_cast<int>(message.size())), message.size());
    ASSERT_TRUE(WaitUntil([&] { return pair.server.received == message; }));
    // The message has 11 bytes and each notification reads one, so at least 11 are needed; extra
    // ones are allowed.
    EXPECT_GE(pair.server.count('R'), static_cast<int>(message.size()));

    QString peer;
    uint16_t peerPort = 0;
    ASSERT_TRUE(pair.server.GetPeerName(peer, peerPort));
    QString local;
    uint16_t localPort = 0;
    ASSERT_TRUE(pair.client.GetSockName(local, localPort));
    // The server's view of its peer must be the client's own address and port, which the system
    // picked while connecting.
    EXPECT_EQ(peer, local);
    EXPECT_EQ(peerPort, localPort);

    pair.client.Close();
    ASSERT_TRUE(WaitUntil([&] { return pair.server.count('X') == 1; }));
    EXPECT_EQ(pair.server.errorOf('X'), 0);
}

TEST(AsyncSocket, ErrorNumbersKeepTheirWinsockValues)
{
    // A port nobody listens on: the background connect ends with WSAECONNREFUSED.
    Probe closed;
    // Binding and closing again yields a port number that was free a moment ago and has no
    // listener.
    ASSERT_TRUE(closed.Create(0, SocketType::Stream, "127.0.0.3"));
    QString address;
    uint16_t port = 0;
    closed.GetSockName(address, port);
    closed.Close();
    Probe client;
    EXPECT_FALSE(client.Connect("127.0.0.3", port));
    ASSERT_TRUE(WaitUntil([&] { return client.count('C') == 1; }));
    EXPECT_EQ(client.errorOf('C'), platform::kWsaEConnRefused);
    EXPECT_EQ(platform::kWsaEConnRefused, 10061);

    // A port in use by a listener: WSAEADDRINUSE (10048).
    Probe holder;
    ASSERT_TRUE(holder.Create(0, SocketType::Stream, "127.0.0.3"));
    ASSERT_TRUE(holder.Listen());
    holder.GetSockName(address, port);
    Probe second;
    EXPECT_FALSE(second.Create(port, SocketType::Stream, "127.0.0.3"));
    EXPECT_EQ(second.lastError(), 10048);
    // A failed bind must not leave a half-made socket open behind it.
    EXPECT_FALSE(second.IsOpen());

    // A read with nothing waiting: WSAEWOULDBLOCK (10035).
    ConnectedPair pair;
    ASSERT_TRUE(pair.Open());
    char byte = 0;
    EXPECT_EQ(pair.server.Receive(&byte, 1), -1);
    EXPECT_EQ(pair.server.lastError(), 10035);
}

TEST(AsyncSocket, BufferedSendNeverDropsBytesWhileThePeerIsSlow)
{
    // Far more than the socket buffers take: the rest waits in the out-buffer.
    QByteArray big(16 * 1024 * 1024, '\0');
    char* bytes = big.data();
    // The first term repeats every 256 bytes, and the second shifts the pattern by one every 4096.
    // Byte 0 is 0 and byte 4096 is 1, so a lost or swapped block shows up in the comparison.
    for (qsizetype i = 0; i < big.size(); ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    // A limit of twice the data lets everything be queued even if the system takes nothing at
    // once.
    ConnectedPair pair(2 * big.size());
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(WaitUntil([&] { return pair.client.count('S') == 1; }));

    // Two calls check that later bytes queue behind earlier ones.
    ASSERT_TRUE(pair.client.SendBuffered(big.left(1000)));
    ASSERT_TRUE(pair.client.SendBuffered(big.mid(1000)));
    EXPECT_GT(pair.client.PendingSendBytes(), 0);

    pair.server.ReadPieces(65536);
    // Waiting for at least the full size lets surplus bytes end the wait and fail the comparison
    // below, instead of running into the timeout.
    ASSERT_TRUE(WaitUntil([&] { return pair.server.received.size() >= big.size(); }, 20000));
    EXPECT_EQ(pair.server.received, big);
    EXPECT_EQ(pair.client.PendingSendBytes(), 0);
    // Once drained the sender hears it may send again.
    EXPECT_TRUE(WaitUntil([&] { return pair.client.count('S') >= 2; }));
}

TEST(AsyncSocket, OutBufferOfAPeerThatNeverReadsStopsAtItsLimit)
{
    // The server reads nothing: the system's buffers fill, then the out-buffer up to its limit.
    const qsizetype limit = 256 * 1024;
    ConnectedPair pair(limit);
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(WaitUntil([&] { return pair.client.count('S') == 1; }));
    const QByteArray chunk(64 * 1024, 'x');
    int accepted = 0;
    while (pair.client.SendBuffered(chunk)) {
        ++accepted;
        ASSERT_LT(accepted, 10000) << "the out-buffer never filled";
    }
    EXPECT_EQ(pair.client.lastError(), 10055);  // WSAENOBUFS
    EXPECT_LE(pair.client.PendingSendBytes(), limit);
    // A chunk is refused whole when it no longer fits. With a limit of 262144 and chunks of 65536,
    // more than 196608 bytes must already be waiting.
    EXPECT_GT(pair.client.PendingSendBytes(), limit - chunk.size());
    // Once the peer reads, the bytes that were taken all arrive and sending goes on.
    pair.server.ReadPieces(65536);
    // The first read is made by hand, so draining does not hinge on a fresh notification reaching
    // the hook just installed.
    pair.server.onReceive(pair.server);
    ASSERT_TRUE(WaitUntil([&] { return pair.client.PendingSendBytes() == 0; }, 20000));
    EXPECT_TRUE(pair.client.SendBuffered(chunk));
    // The refused chunk must have left nothing behind: the total is the accepted chunks plus the
    // one sent after draining.
    ASSERT_TRUE(WaitUntil(
        [&] { return pair.server.received.size() == qsizetype(accepted + 1) * chunk.size(); }, 20000));
}

TEST(AsyncSocket, ARawSendThatWouldBlockIsFollowedBySendReadiness)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.Open());
    ASSERT_TRUE(WaitUntil([&] { return pair.client.count('S') == 1; }));
    const QByteArray chunk(64 * 1024, 'z');
    qint64 sent = 0;
    int result = 0;
    for (int i = 0; i < 10000; ++i) {
        result = pair.client.Send(chunk.constData(), static_cast<int>(chunk.size()));
        if (result < 0)
            break;
        // A send may take only part of the chunk, so the bytes actually taken are summed for the
        // final comparison.
        sent += result;
    }
    ASSERT_EQ(result, -1);
    EXPECT_EQ(pair.client.lastError(), platform::kWsaEWouldBlock);
    // Still only the readiness from connecting; the next one may come only after the peer has made
    // room.
    EXPECT_EQ(pair.client.count('S'), 1);
    pair.server.ReadPieces(256 * 1024);
    ASSERT_TRUE(WaitUntil([&] { return pair.client.count('S') == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return pair.server.received.size() == sent; }));
}

TEST(AsyncSocket, ADetachedHandleServesItsNewOwner)
{
    ConnectedPair pair;
    ASSERT_TRUE(pair.Open());
    const int handle = pair.server.Detach();
    ASSERT_GE(handle, 0);
    EXPECT_FALSE(pair.server.IsOpen());

    Probe owner;
    ASSERT_TRUE(owner.Attach(handle));
    owner.ReadPieces(100);
    ASSERT_EQ(pair.client.Send("abc", 3), 3);
    ASSERT_TRUE(WaitUntil([&] { return owner.received == "abc"; }));
    EXPECT_EQ(pair.server.count('R'), 0);  // the old object no longer hears anything

    // The new owner answers on the same connection.
    pair.client.ReadPieces(100);
    ASSERT_TRUE(owner.SendBuffered("xyz"));
    ASSERT_TRUE(WaitUntil([&] { return pair.client.received == "xyz"; }));
}

TEST(AsyncSocket, AHandlerMayDeleteItsOwnSocket)
{
    auto server = std::make_unique<Probe>();
    Probe listener;
    Probe client;
    listener.onAccept = [&](Probe& l) { l.Accept(*server); };
    ASSERT_TRUE(listener.Create(0, SocketType::Stream, "127.0.0.2"));
    ASSERT_TRUE(listener.Listen());
    QString address;
    uint16_t port = 0;
    listener.GetSockName(address, port);
    client.Connect(address, port);
    ASSERT_TRUE(WaitUntil([&] { return server->IsOpen(); }));

    bool deleted = false;
    server->onClose = [&](Probe&) {
        server.reset();
        deleted = true;
    };
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return deleted; }));
    // The released notifiers go with the next turns of the loop, without touching the gone object.
    QCoreApplication::processEvents();
    // Deferred deletions are not handled by a plain processEvents call, so they are delivered
    // explicitly here, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(client.IsOpen());
}

TEST(AsyncSocket, DatagramsCarryTheSenderAddress)
{
    // The two sockets use different loopback addresses, so a receiver reporting its own address as
    // the sender would be caught.
    Probe a;
    Probe b;
    ASSERT_TRUE(a.Create(0, SocketType::Datagram, "127.0.0.2"));
    ASSERT_TRUE(b.Create(0, SocketType::Datagram, "127.0.0.3"));
    ASSERT_TRUE(b.SetBroadcast(true));
    QString bAddress, aAddress;
    uint16_t bPort = 0, aPort = 0;
    b.GetSockName(bAddress, bPort);
    a.GetSockName(aAddress, aPort);

    QString from;
    uint16_t fromPort = 0;
    b.onReceive = [&](Probe& p) {
        char buffer[64];
        const int n = p.ReceiveFrom(buffer, sizeof buffer, from, fromPort);
        if (n > 0)
            p.received.append(buffer, n);
    };
    ASSERT_EQ(a.SendTo("ping", 4, bAddress, bPort), 4);
    ASSERT_TRUE(WaitUntil([&] { return b.received == "ping"; }));
    EXPECT_EQ(from, "127.0.0.2");
    EXPECT_EQ(fromPort, aPort);
}

}  // namespace
