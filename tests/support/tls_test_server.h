#pragma once
// A TLS server inside the test process on 127.0.0.1 with an ephemeral port, presenting a
// self-signed certificate that no client trusts. It counts the
// connections that attempt a handshake and the requests that arrive over a completed one, and
// answers every request with "200 OK". A client that verifies certificates never gets a request
// through.

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

namespace vexo::test {

class TlsTestServer {
public:
    TlsTestServer();
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool isListening() const { return listenFd_ >= 0; }
    uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QStringLiteral("/")) const;

    int handshakes() const { return handshakes_.load(); }  // connections served
    int requests() const { return requests_.load(); }      // requests after a completed handshake

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> handshakes_{0};
    std::atomic<int> requests_{0};
    std::thread acceptThread_;
};

}  // namespace vexo::test
