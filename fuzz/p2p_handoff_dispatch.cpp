// The first text of an accepted connection, in two reads: a node connect request (0.4 or 0.6), a
// post request or a push answer is handed on to what serves it, with the connection's socket;
// anything else waits or ends the connection. No text may make the engine read outside what it
// received, hand a socket on twice or keep one it dropped.
#include "engine_store.h"
#include "fuzz_app.h"
#include "loopback_pair.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_handoff_sock.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_handoff_dispatch");
    const vexo::fuzz::PostedEvents postedEvents;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Port 0: the LAN beacon takes a free port, never the one a running program may hold.
    vexo::fuzz::EngineStore store;
    CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    int engineEnd = -1, remoteEnd = -1;
    if (!vexo::fuzz::LoopbackPair(engineEnd, remoteEnd))
        return 0;
    {
        CGnuHandoffSock socket(doc.Core());
        if (socket.Attach(engineEnd)) {
            socket.m_host = QStringLiteral("127.0.0.1");
            socket.m_port = 1;
            const qsizetype half = bytes.size() / 2;
            socket.TakeReceived(bytes.left(half));
            socket.TakeReceived(bytes.mid(half));
        } else {
            ::close(engineEnd);
        }
        doc.Core().Tick();
    }
    ::close(remoteEnd);
    return 0;
}
