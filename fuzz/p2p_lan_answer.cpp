// A datagram on the LAN discovery port: only a PING of this network gets an answer, and the
// answer is the PONG with the engine's port; nothing is read past the datagram's first 128 bytes.
#include "engine_store.h"
#include "fuzz_app.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_lan_beacon.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_lan_answer");
    // Port 0: the beacon takes a free port, never the LAN port a running program may hold.
    static vexo::fuzz::EngineStore store;
    static CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    const QByteArray datagram(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CGnuLanBeacon beacon(doc.Core());
    const QByteArray answer =
        beacon.AnswerFor(datagram, QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.1"));
    if (!answer.isEmpty() &&
        (!datagram.startsWith("GNUTELLA PING\r\n") || !answer.startsWith("GNUTELLA PONG\r\n")))
        std::abort();
    return 0;
}
