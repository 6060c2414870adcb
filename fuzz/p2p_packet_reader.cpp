// Packets from peers: any bytes must be read or refused without reading outside them. Each input
// is read as it is, and again with its header's length made to match its size, so that mutated
// payloads reach the payload readers.
#include "p2p/gnu_packets.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace {

void ReadAll(const QByteArray& packet)
{
    GnuPacketHeader header;
    if (!GnuPacketHeader::ReadFrom(packet.constData(), packet.size(), header))
        return;
    IsAcceptedPacket(header.type, header.payloadLength);
    GnuPongPayload pong;
    ReadPong(packet, pong);
    GnuPushPayload push;
    ReadPush(packet, push);
    QString text;
    if (ReadQueryText(packet, text))
        SplitQueryText(text);
    GnuQueryHitRead hit;
    if (ReadQueryHit(packet, QStringLiteral("127.0.0.1"), hit)) {
        for (const GnuHitEntry& entry : hit.entries)
            HitKindClass(entry.kindWord);
    }
    GnuRouteTableReset reset;
    GnuRouteTablePatch patch;
    ReadRouteTable(packet, reset, patch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so reading past it is caught by the sanitizers.
    QByteArray packet(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ReadAll(packet);
    if (packet.size() >= kGnuHeaderSize) {
        PutU32(packet.data() + 19, static_cast<uint32_t>(packet.size() - kGnuHeaderSize));
        ReadAll(packet);
    }
    return 0;
}
