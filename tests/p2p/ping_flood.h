#pragma once
// A flood of distinct pings for a node to answer, shared by the connection tests and the peer
// benchmark: ping i carries i in the first bytes of its GUID (and a marker in the last), so each
// pong can be traced back to its ping.

#include "p2p/gnu_packets.h"

#include <QByteArray>
#include <cstring>

namespace vexo::test {

inline QByteArray PingFlood(int pings)
{
    QByteArray flood;
    for (int i = 0; i < pings; ++i) {
        Guid guid;
        std::memcpy(guid.bytes.data(), &i, sizeof i);
        guid.bytes[15] = 0x5A;
        flood += BuildPing(guid, 1);
    }
    return flood;
}

}  // namespace vexo::test
