// The packet stream of a connected leaf, delivered through the connection's socket as a remote
// sends it: the engine reads it (OnReceive), handles each read's packets and sends their answers
// gathered in one go, and when the socket takes no more, keeps the rest for later. The first
// byte of the input chooses whether the engine's end has the system's own send buffer or a small
// one, and whether the remote reads what comes back; the rest is the stream. However it goes,
// a connection never holds more than its pending buffer of answers the socket would not take.
#include "engine_store.h"
#include "fuzz_app.h"
#include "loopback_pair.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint8_t kSmallSendBuffer = 1;
constexpr uint8_t kRemoteReads = 2;
// Rounds of writing and handling, at most: enough for the longest input to be read whole.
constexpr int kMaxRounds = 100000;

class RemoteEnd {
public:
    explicit RemoteEnd(int fd) : fd_(fd) {}
    ~RemoteEnd() { ::close(fd_); }
    RemoteEnd(const RemoteEnd&) = delete;
    RemoteEnd& operator=(const RemoteEnd&) = delete;
    int fd() const { return fd_; }
    // Whether everything written has reached the engine's end.
    bool AllDelivered() const
    {
        int queued = 0;
        return ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued == 0;
    }
    // Reads and drops what the engine sent.
    void Drain() const
    {
        char buffer[65536];
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

private:
    int fd_;
};

// The bytes the system holds for the engine's end that it has not read yet.
int Unread(const CGnuPeer& node)
{
    int unread = 0;
    return node.IsOpen() && ::ioctl(node.Handle(), FIONREAD, &unread) == 0 ? unread : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_node_socket");
    const vexo::fuzz::PostedEvents postedEvents;
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray stream(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // Port 0: the LAN beacon takes a free port, never the one a running program may hold.
    vexo::fuzz::EngineStore store;
    CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    CGnuCore& core = doc.Core();
    int engineEnd = -1, remoteFd = -1;
    if (!vexo::fuzz::LoopbackPair(engineEnd, remoteFd))
        return 0;
    const RemoteEnd remote(remoteFd);
    ::fcntl(remote.fd(), F_SETFL, ::fcntl(remote.fd(), F_GETFL) | O_NONBLOCK);
    if (mode & kSmallSendBuffer) {
        const int small = 4096;
        ::setsockopt(engineEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(remote.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    auto peer = std::make_unique<CGnuPeer>(core, QStringLiteral("127.0.0.1"), 1);
    peer->SetIncoming();
    if (!peer->Attach(engineEnd)) {
        ::close(engineEnd);
        return 0;
    }
    CGnuPeer* node = peer.get();
    core.AddNode(std::move(peer));
    node->ParseConnect06(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n"));
    node->ParseConnect06(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n"));

    qsizetype written = 0;
    for (int round = 0; round < kMaxRounds && node->State() == GnuNodeConnected; ++round) {
        if (written < stream.size()) {
            const ssize_t sent =
                ::send(remote.fd(), stream.constData() + written,
                       static_cast<size_t>(stream.size() - written), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
                written += sent;
        } else if (remote.AllDelivered() && Unread(*node) == 0) {
            break;
        }
        // The engine's notifications: what arrived is read and answered, room to send is used.
        QCoreApplication::processEvents();
        if (mode & kRemoteReads)
            remote.Drain();
        if (node->PendingBytes() > CGnuPeer::kPendingBufferSize)
            std::abort();
    }
    core.StopListening();
    core.ListUpkeep();
    return 0;
}
