// Bytes a remote node sends: as the first text of an accepted connection, as the answer to this
// node's connect request, and as the packet stream of a connected leaf. Every connection has its
// own socket and is in the engine's node list, as in the program, so answers go out, packets are
// forwarded to the other connected node and hits are routed. None of it may make the node read
// outside what it received or allocate what a length field asks for.
#include "engine_store.h"
#include "fuzz_app.h"
#include "loopback_pair.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// A node connection of the engine with a live socket, listed in its node list.
CGnuPeer* Attach(vexo::fuzz::RemoteEnds& remotes, CGnuCore& core, bool incoming)
{
    const int engineEnd = remotes.Open();
    if (engineEnd < 0)
        return nullptr;
    auto peer = std::make_unique<CGnuPeer>(core, QStringLiteral("127.0.0.1"), 1);
    if (incoming)
        peer->SetIncoming();
    if (!peer->Attach(engineEnd)) {
        ::close(engineEnd);
        return nullptr;
    }
    CGnuPeer* raw = peer.get();
    core.AddNode(std::move(peer));
    return raw;
}

CGnuPeer* ConnectedLeaf(vexo::fuzz::RemoteEnds& remotes, CGnuCore& core)
{
    CGnuPeer* leaf = Attach(remotes, core, true);
    if (!leaf)
        return nullptr;
    leaf->ParseConnect06(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n"));
    leaf->ParseConnect06(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n"));
    return leaf->State() == GnuNodeConnected ? leaf : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexo::fuzz::EnsureApplication("p2p_node_stream");
    const vexo::fuzz::PostedEvents postedEvents;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Port 0: the LAN beacon takes a free port, never the one a running program may hold.
    vexo::fuzz::EngineStore store;
    CGnuDoc doc(store.Parts(), QStringLiteral("127.0.0.1"), 0);
    CGnuCore& core = doc.Core();
    vexo::fuzz::RemoteEnds remotes;
    if (CGnuPeer* incoming = Attach(remotes, core, true))
        incoming->StartIncoming(bytes);
    if (CGnuPeer* outgoing = Attach(remotes, core, false)) {
        QString text(bytes.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
        outgoing->ParseOk06(text);
    }
    CGnuPeer* leaf = ConnectedLeaf(remotes, core);
    CGnuPeer* other = ConnectedLeaf(remotes, core);
    if (leaf && other) {
        // The stream in two reads, so a packet cut between them is carried over.
        QByteArray stream = bytes;
        const int half = static_cast<int>(stream.size() / 2);
        const int left = leaf->SplitPackets(stream.data(), half);
        QByteArray rest = stream.mid(half - left);
        if (leaf->State() == GnuNodeConnected)
            leaf->SplitPackets(rest.data(), static_cast<int>(rest.size()));
    }
    core.StopListening();
    core.ListUpkeep();
    return 0;
}
