#pragma once
// Two ends of one TCP connection on 127.0.0.1, for fuzz targets that run the engine's sockets as
// they run in the program: the engine takes one end, the other stands for the remote.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace vexo::fuzz {

// What the remote end announces when it connects; 0 keeps the system's own.
struct RemoteEndLimits {
    int receiveBuffer = 0;
    // The largest segment the engine may send it. Over loopback the system's is some 64 KB: a
    // receive buffer smaller than that stays shut once full, its reader served again only by the
    // system's probes a fraction of a second later.
    int maxSegment = 0;
};

// Both descriptors open and connected, or false (nothing left open).
inline bool LoopbackPair(int& engineEnd, int& remoteEnd, const RemoteEndLimits& limits = {})
{
    static int listener = -1;
    static sockaddr_in address{};
    if (listener < 0) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return false;
    }
    remoteEnd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (remoteEnd < 0)
        return false;
    if (limits.receiveBuffer > 0)
        ::setsockopt(remoteEnd, SOL_SOCKET, SO_RCVBUF, &limits.receiveBuffer, sizeof limits.receiveBuffer);
    if (limits.maxSegment > 0)
        ::setsockopt(remoteEnd, IPPROTO_TCP, TCP_MAXSEG, &limits.maxSegment, sizeof limits.maxSegment);
    if (::connect(remoteEnd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(remoteEnd);
        return false;
    }
    engineEnd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (engineEnd < 0) {
        ::close(remoteEnd);
        return false;
    }
    return true;
}

// The remote ends of the connections made for one input; closed with it.
class RemoteEnds {
public:
    RemoteEnds() = default;
    RemoteEnds(const RemoteEnds&) = delete;
    RemoteEnds& operator=(const RemoteEnds&) = delete;
    ~RemoteEnds()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    // A new connection; its engine end, or -1.
    int Open()
    {
        int engineEnd = -1, remoteEnd = -1;
        if (!LoopbackPair(engineEnd, remoteEnd))
            return -1;
        fds_.push_back(remoteEnd);
        return engineEnd;
    }

private:
    std::vector<int> fds_;
};

}  // namespace vexo::fuzz
