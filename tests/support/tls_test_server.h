#pragma once
// A TLS server inside the test process on 127.0.0.1 with an ephemeral port, presenting a
// self-signed certificate that no client trusts. It counts the
// connections that attempt a handshake and the requests that arrive over a completed one, and
// answers every request with "200 OK". A client that verifies certificates never gets a request
// through.

#include "support/loopback_listener.h"

#include <QString>
#include <atomic>
#include <cstdint>

namespace vexo::test {

class TlsTestServer {
public:
    TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    bool isListening() const { return listener_.isListening(); }
    uint16_t port() const { return listener_.port(); }
    // "https://127.0.0.1:<port>" followed by the path.
    QString url(const QString& path = QStringLiteral("/")) const;

    int handshakes() const { return handshakes_.load(); }  // connections served
    int requests() const { return requests_.load(); }      // requests after a completed handshake

private:
    void serve(int fd);

    std::atomic<int> handshakes_{0};
    std::atomic<int> requests_{0};
    LoopbackListener listener_;  // last: stopped before the counters go
};

}  // namespace vexo::test
