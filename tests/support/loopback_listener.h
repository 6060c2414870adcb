#pragma once
// A listening TCP socket on a loopback address with an ephemeral port, and a thread that hands
// every accepted connection to a handler until stop(). The test servers are built on it.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <thread>

namespace vexo::test {

// A UDP port that no socket on the loopback address holds just now (the kernel's pick of an
// ephemeral one), for engines whose well-known ports a running program may hold; 0 on failure.
uint16_t FreeUdpPort(const QByteArray& address = "127.0.0.1");

class LoopbackListener {
public:
    // Listens on the address (a loopback address only).
    explicit LoopbackListener(const QByteArray& address = "127.0.0.1");
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool isListening() const { return listenFd_ >= 0; }
    uint16_t port() const { return port_; }

    // Runs the handler on the listener's thread for every connection; the handler owns the
    // descriptor. Call once.
    void start(std::function<void(int fd)> handler);
    // Ends accepting and waits for the listener's thread. The wake descriptor becomes readable,
    // so handlers that poll it (see wakeFd) give up too. Also done by the destructor.
    void stop();
    int wakeFd() const { return wakePipe_[0]; }

private:
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace vexo::test
