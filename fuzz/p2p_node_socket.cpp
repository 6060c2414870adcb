// The packet stream of a connected leaf, delivered through the connection's socket as a remote
// sends it: the engine reads it (OnReceive), handles each read's packets and sends their answers
// gathered in one go, and when the socket takes no more, keeps the rest for later; once the
// socket can take more (OnSend) what was kept goes first, then the queues. The first byte of the
// input chooses whether the engine's end has the system's own send buffer or a small one, and
// whether the remote reads what comes back as it comes, only once the whole stream is sent, or
// never; the rest is the stream. A remote that reads is served until every answer is out.
// However it goes, a connection never holds more than its pending buffer of answers the socket
// would not take.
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
constexpr uint8_t kRemoteReadsAtEnd = 4;
// Rounds of writing and handling, at most: enough for the longest input to be read whole.
constexpr int kMaxRounds = 100000;
// Rounds in a row in which nothing moved either way before the connection counts as stuck.
constexpr int kMaxIdleRounds = 100;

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
    // Reads and drops what the engine sent; the number of bytes.
    qsizetype Drain() const
    {
        char buffer[65536];
        qsizetype drained = 0;
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count <= 0)
                return drained;
            drained += count;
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

// Nothing the engine has to send waits any more: not in its pending bytes, its queues or the
// socket's out-buffer.
bool AnswersOut(const CGnuPeer& node)
{
    if (node.PendingBytes() > 0 || node.PendingSendBytes() > 0)
        return false;
    for (int queue = 0; queue < CGnuPeer::kQueueCount; ++queue) {
        if (node.QueuedPackets(queue) > 0)
            return false;
    }
    return true;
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
    const int small = 4096;
    vexo::fuzz::RemoteEndLimits limits;
    if (mode & kSmallSendBuffer)
        limits = {small, 1024};
    if (!vexo::fuzz::LoopbackPair(engineEnd, remoteFd, limits))
        return 0;
    const RemoteEnd remote(remoteFd);
    ::fcntl(remote.fd(), F_SETFL, ::fcntl(remote.fd(), F_GETFL) | O_NONBLOCK);
    if (mode & kSmallSendBuffer)
        ::setsockopt(engineEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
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
    int idle = 0;
    for (int round = 0; round < kMaxRounds && node->State() == GnuNodeConnected && idle < kMaxIdleRounds;
         ++round) {
        const bool allWritten = written == stream.size();
        const bool reading = (mode & kRemoteReads) || ((mode & kRemoteReadsAtEnd) && allWritten);
        const int unread = Unread(*node);
        bool moved = false;
        if (!allWritten) {
            const ssize_t sent =
                ::send(remote.fd(), stream.constData() + written,
                       static_cast<size_t>(stream.size() - written), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                written += sent;
                moved = true;
            }
        } else if (remote.AllDelivered() && unread == 0 && (!reading || AnswersOut(*node))) {
            break;
        }
        // The engine's notifications: what arrived is read and answered, room to send is used.
        QCoreApplication::processEvents();
        if (reading && remote.Drain() > 0)
            moved = true;
        if (Unread(*node) != unread)
            moved = true;
        idle = moved ? 0 : idle + 1;
        if (node->PendingBytes() > CGnuPeer::kPendingBufferSize)
            std::abort();
    }
    core.StopListening();
    core.ListUpkeep();
    return 0;
}
