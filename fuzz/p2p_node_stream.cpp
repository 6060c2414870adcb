// Bytes a remote node sends: as the first text of an accepted connection, as the answer to this
// node's connect request, and as the packet stream of a connected leaf. None of them may make
// the node read outside what it received or allocate what a length field asks for.
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_peer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

CGnuDoc& Engine()
{
    static int argc = 1;
    static char name[] = "p2p_node_stream";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static CGnuDoc doc(QStringLiteral("127.0.0.1"));
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CGnuDoc& doc = Engine();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        CGnuPeer incoming(doc.Core(), QStringLiteral("127.0.0.9"), 1);
        incoming.StartIncoming(bytes);
    }
    {
        CGnuPeer outgoing(doc.Core(), QStringLiteral("127.0.0.9"), 1);
        QString text(bytes.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
        outgoing.ParseOk06(text);
    }
    {
        // A leaf that has finished its hand-shake: the packets go through every handler.
        CGnuPeer leaf(doc.Core(), QStringLiteral("127.0.0.9"), 1);
        leaf.SetIncoming();
        leaf.ParseConnect06(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n"));
        leaf.SetConnected();
        QByteArray stream = bytes;
        leaf.SplitPackets(stream.data(), static_cast<int>(stream.size()));
    }
    return 0;
}
