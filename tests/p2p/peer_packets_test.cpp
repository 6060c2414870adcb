// A connected node's packet side: framing with resynchronisation and carry-over, aging, the
// ping, pong and route table handlers, the send queues and the upkeep.
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_packets.h"
#include "p2p/gnu_peer.h"
#include "ping_flood.h"
#include "raw_peer.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

using vexo::test::PingFlood;
using vexo::test::RawPeer;
using vexo::test::WaitUntil;

// Two loopback addresses keep the sides apart. Connect looks the node up by the remote's host, so
// the remote has to bind an address of its own.
const QString kEngine = QStringLiteral("127.0.0.2");
const QString kRemote = QStringLiteral("127.0.0.5");

// Sixteen consecutive byte values starting at the seed, wrapping past 255. Different seeds differ
// in every byte, so a packet can be recognised by its GUID alone.
Guid GuidOf(uint8_t seed)
{
    Guid guid;
    for (int i = 0; i < 16; ++i)
        guid.bytes[i] = static_cast<uint8_t>(seed + i);
    return guid;
}

// Copies the first 16 bytes without looking at the size, so callers must pass at least that many.
// A whole packet works too, because its GUID comes first.
Guid GuidOfBytes(const QByteArray& bytes)
{
    Guid guid;
    std::memcpy(guid.bytes.data(), bytes.constData(), 16);
    return guid;
}

// BuildPing takes no hop count, so byte 18 of the finished header is patched. The header is 23
// bytes: GUID in 0 to 15, type in 16, TTL in 17, hops in 18, payload length from 19.
QByteArray Ping(uint8_t seed, uint8_t ttl, uint8_t hops = 0)
{
    QByteArray packet = BuildPing(GuidOf(seed), ttl);
    packet[18] = static_cast<char>(hops);
    return packet;
}

// The length field is taken from the payload itself, so framing accepts these packets and a
// malformed table is left for the route table handler to judge.
QByteArray RouteTable(const QByteArray& payload)
{
    GnuPacketHeader header;
    header.guid = GuidOf(99);
    header.type = GnuRouteTable;
    header.ttl = 1;
    header.payloadLength = static_cast<uint32_t>(payload.size());
    QByteArray packet(kGnuHeaderSize, '\0');
    header.WriteTo(packet.data());
    return packet + payload;
}

// Byte 0 stays zero, which marks a reset; Patch sets it to 1. The table length fills bytes 1 to 4.
QByteArray Reset(uint32_t length)
{
    QByteArray payload(6, '\0');
    PutU32(payload.data() + 1, length);
    payload[5] = 7;
    return RouteTable(payload);
}

// The size argument is the number of patches in the sequence and is written as given. It isn't
// checked against the packets a test really sends, so a test can start at patch 2 of 2.
QByteArray Patch(uint8_t sequence, uint8_t size, const QByteArray& data)
{
    QByteArray payload(5, '\0');
    payload[0] = 1;
    payload[1] = static_cast<char>(sequence);
    payload[2] = static_cast<char>(size);
    payload[3] = 0;
    payload[4] = 4;
    return RouteTable(payload + data);
}

// Every packet in the bytes the remote received (they arrive whole and in order).
std::vector<QByteArray> PacketsIn(const QByteArray& bytes)
{
    // Hops from header to header by payload length. A trailing packet that is still incomplete is
    // left out, so callers that poll while bytes arrive see whole packets only.
    std::vector<QByteArray> packets;
    qsizetype at = 0;
    GnuPacketHeader header;
    while (GnuPacketHeader::ReadFrom(bytes.constData() + at, bytes.size() - at, header)) {
        const qsizetype whole = kGnuHeaderSize + header.payloadLength;
        if (at + whole > bytes.size())
            break;
        packets.push_back(bytes.mid(at, whole));
        at += whole;
    }
    return packets;
}

class PeerPacketsTest : public vexo::test::PrivateHomeTest {
protected:
    // The driven clock has to replace the one in the parts before they are moved into the
    // document, which is built from them. Listening must have started before Connect can ask for
    // the port.
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        GnuEngineParts parts = engineStore.Parts();
        parts.clock = clock.Reading();
        doc = std::make_unique<CGnuDoc>(std::move(parts), kEngine, vexo::test::FreeUdpPort());
        ASSERT_TRUE(doc->Core().StartListening());
    }
    // Takes things down in reverse: the remote's socket, then the engine, then the private home it
    // ran in. RouteTablesFromLeaves runs this and SetUp again within one test, so both must stay
    // repeatable.
    void TearDown() override
    {
        remote.reset();
        doc.reset();
        PrivateHomeTest::TearDown();
    }
    CGnuCore& Core() { return doc->Core(); }
    // A remote leaf with a finished hand-shake; its received bytes start empty.
    CGnuPeer* Connect()
    {
        // Plays the remote's half of the three-step hand-shake and returns null as soon as a step
        // fails, which is why each test asserts the result. The node belongs to the engine and
        // must not be used after TearDown.
        remote = std::make_unique<RawPeer>();
        if (!remote->ConnectTo(kRemote, kEngine, static_cast<uint16_t>(Core().ListenPortInUse())))
            return nullptr;
        remote->SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n"));
        if (!remote->WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")))
            return nullptr;
        // Cleared before the last hand-shake line goes out. The node becomes connected only after
        // that line, so clearing later could throw away packets it had already sent.
        remote->received.clear();
        remote->SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n"));
        auto* node = dynamic_cast<CGnuPeer*>(Core().FindNodeByHost(kRemote));
        if (!node || !WaitUntil([&] { return node->State() == GnuNodeConnected; }))
            return nullptr;
        return node;
    }

    // Declared before the document so that it is destroyed after it, even if TearDown didn't get
    // to reset the document.
    vexo::test::EngineStore engineStore;
    // The engine starts just before the 32-bit wrap of a millisecond tick, which its clock never
    // makes.
    vexo::test::DrivenEngineClock clock{(int64_t{1} << 32) - 1000};
    std::unique_ptr<CGnuDoc> doc;
    std::unique_ptr<RawPeer> remote;
};

TEST_F(PeerPacketsTest, FramingResynchronisesAndKeepsIncompletePackets)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    QByteArray badLength = Ping(40, 1);
    // Byte 19 is the first byte of the payload length.
    badLength[19] = 5;  // a ping with a payload is no packet
    struct Case {
        const char* name;
        QByteArray bytes;
        int left;
        int pings;
    };
    // The first case is 23 + 23 + 11 = 57 bytes, leaving the 11 of the cut ping. Of 40 garbage
    // bytes 17 are dropped and the last 23, one header's length, are kept. With 22 bytes no header
    // can be judged yet, so all of them stay.
    const Case cases[] = {
        {"two whole, one cut", Ping(1, 1) + Ping(2, 1) + Ping(3, 1).left(11), 11, 2},
        {"stray byte first", QByteArray("\x07", 1) + Ping(4, 1), 0, 1},
        {"wrong length skipped byte by byte", badLength + Ping(5, 1), 0, 1},
        {"less than a header", Ping(6, 1).left(22), 22, 0},
        {"garbage only", QByteArray(40, '\xEE'), 23, 0},
        {"exact end", Ping(7, 1), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One node serves all the cases and its counters keep running, so each case compares the
        // difference.
        const int before = node->PacketsLogged(5);
        // SplitPackets takes a writable buffer, so it works on a copy and the const case table
        // stays as it was.
        QByteArray bytes = c.bytes;
        EXPECT_EQ(node->SplitPackets(bytes.data(), static_cast<int>(bytes.size())), c.left);
        EXPECT_EQ(node->PacketsLogged(5) - before, c.pings);
    }
}

TEST_F(PeerPacketsTest, PacketCutBetweenReadsIsCarriedOver)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    const QByteArray stream = Ping(1, 1) + Ping(2, 1) + Ping(3, 1);
    // 57 bytes are two pings and the first 11 bytes of the third. Waiting for a count of 2 before
    // sending the other 12 makes sure the cut really falls between two reads.
    ASSERT_TRUE(remote->SendBytes(stream.left(57)));
    ASSERT_TRUE(WaitUntil([&] { return node->PacketsLogged(5) == 2; }));
    ASSERT_TRUE(remote->SendBytes(stream.mid(57)));
    ASSERT_TRUE(WaitUntil([&] { return node->PacketsLogged(5) == 3; }));
    // Each ping is answered by one pong carrying its GUID.
    ASSERT_TRUE(remote->WaitBytes(3 * 37));
    const auto pongs = PacketsIn(remote->received);
    ASSERT_EQ(pongs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(pongs[i][16]), GnuPong);
        EXPECT_EQ(pongs[i].left(16), Ping(static_cast<uint8_t>(i + 1), 1).left(16));
    }
}

// The number each pong's GUID carries, in the order the pongs came.
std::vector<int> PongSeeds(const QByteArray& received)
{
    std::vector<int> seeds;
    for (const QByteArray& pong : PacketsIn(received)) {
        // Anything that is not a pong becomes -1, a number no ping carries, so a stray packet
        // makes the comparison fail instead of being skipped.
        int seed = -1;
        if (static_cast<uint8_t>(pong[16]) == GnuPong)
            std::memcpy(&seed, pong.constData(), sizeof seed);
        seeds.push_back(seed);
    }
    return seeds;
}

// A flood many reads long: the answers of each read leave together, and every ping gets its
// pong, in the order the pings came.
TEST_F(PeerPacketsTest, FloodOfPingsIsAnsweredWholeAndInOrder)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    constexpr int kPings = 50000;
    ASSERT_TRUE(remote->SendBytes(PingFlood(kPings)));
    // Each answer is 23 + 14 = 37 bytes, so 50000 pings bring back 1,850,000 bytes.
    ASSERT_TRUE(remote->WaitBytes(qsizetype(kPings) * (kGnuHeaderSize + kGnuPongPayloadSize), 20000));
    std::vector<int> expected(kPings);
    std::iota(expected.begin(), expected.end(), 0);
    // Comparing with 0, 1, 2 and so on checks the number of pongs, their order and their type in
    // one step.
    EXPECT_EQ(PongSeeds(remote->received), expected);
    EXPECT_EQ(node->State(), GnuNodeConnected);
}

// A remote that stops reading: the socket takes only part of a read's answers, the rest waits
// and follows once the remote reads again. Nothing is lost and nothing doubled.
TEST_F(PeerPacketsTest, AnswersTheSocketWouldNotTakeFollowLater)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    constexpr int kPings = 60000;
    // A small send buffer, so the connection fills within the flood.
    const int small = 4096;
    ASSERT_EQ(setsockopt(node->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    // Set before the flood is sent, otherwise the remote could drain the first answers and the
    // socket might never fill.
    remote->holdReading = true;
    ASSERT_TRUE(remote->SendBytes(PingFlood(kPings)));
    ASSERT_TRUE(WaitUntil([&] { return node->PendingBytes() > 0; }, 20000));
    // The whole flood is read while the remote reads nothing: what the socket would not take
    // stays within the pending buffer, and the other answers wait in their queue.
    qsizetype mostPending = 0;
    // The flood counts as read when nothing is left in the remote's own buffer, nothing is
    // unacknowledged on the connection and nothing is unread in the node's socket. Starting unread
    // at -1 keeps a failed ioctl from looking like an empty socket. The pending bytes are sampled
    // on each poll.
    ASSERT_TRUE(WaitUntil(
        [&] {
            mostPending = std::max(mostPending, node->PendingBytes());
            int unread = -1;
            return remote->PendingSendBytes() == 0 && remote->UnacknowledgedSendBytes() == 0 &&
                   ioctl(node->Handle(), FIONREAD, &unread) == 0 && unread == 0;
        },
        20000));
    EXPECT_LE(mostPending, CGnuPeer::kPendingBufferSize);
    EXPECT_GT(node->QueuedBytes(0), 0);
    // Room again, so what waits drains quickly.
    const int large = 1 << 20;
    ASSERT_EQ(setsockopt(node->Handle(), SOL_SOCKET, SO_SNDBUF, &large, sizeof large), 0);
    remote->holdReading = false;
    const qsizetype whole = qsizetype(kPings) * (kGnuHeaderSize + kGnuPongPayloadSize);
    // Also ends when ReadWaiting returns false, so a lost connection fails at the comparison below
    // and not by running out the wait.
    ASSERT_TRUE(WaitUntil([&] { return !remote->ReadWaiting() || remote->received.size() >= whole; }, 20000));
    std::vector<int> seeds = PongSeeds(remote->received);
    // Order can't be expected here, since packets waiting in a queue leave newest first. Once
    // sorted, a lost pong still shows as a gap and a doubled one as a repeat.
    std::sort(seeds.begin(), seeds.end());
    std::vector<int> expected(kPings);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(seeds, expected);
    EXPECT_EQ(node->State(), GnuNodeConnected);
}

TEST_F(PeerPacketsTest, AgingRule)
{
    struct Case {
        uint8_t ttl, hops;
        bool kept;
        uint8_t agedTtl, agedHops;
    };
    // A kept packet loses one TTL and gains one hop. An oversized TTL is also cut: 9 after 2 hops
    // becomes 4, which with the new hop count of 3 makes 7. An ordinary one is not, so 3 after 6
    // hops becomes 2 and 7. TTL 0 or 7 hops and more is refused, and the bytes stay untouched.
    const Case cases[] = {
        {1, 0, true, 0, 1},  {9, 2, true, 4, 3},  {7, 0, true, 6, 1},      {3, 6, true, 2, 7},
        {0, 3, false, 0, 3}, {5, 7, false, 5, 7}, {200, 9, false, 200, 9},
    };
    for (const Case& c : cases) {
        QByteArray packet = Ping(1, c.ttl, c.hops);
        EXPECT_EQ(CGnuPeer::AgePacket(packet.data()), c.kept) << int(c.ttl) << "/" << int(c.hops);
        EXPECT_EQ(static_cast<uint8_t>(packet[17]), c.agedTtl);
        EXPECT_EQ(static_cast<uint8_t>(packet[18]), c.agedHops);
    }
}

TEST_F(PeerPacketsTest, PingsAreAnsweredOnceAndDroppedWhenTooOld)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    // In order: 7 hops already made, a good ping, its duplicate, and a TTL of 0. All four are
    // logged but only the second is handled and answered.
    ASSERT_TRUE(remote->SendBytes(Ping(1, 1, 7) + Ping(2, 1) + Ping(2, 1) + Ping(3, 0)));
    ASSERT_TRUE(WaitUntil([&] { return node->PacketsLogged(5) == 4; }));
    ASSERT_TRUE(remote->WaitBytes(37));
    const auto pongs = PacketsIn(remote->received);
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0].left(16), Ping(2, 1).left(16));
    EXPECT_EQ(pongs[0].size(), 37);
    EXPECT_EQ(static_cast<uint8_t>(pongs[0][17]), 7);  // TTL
    EXPECT_EQ(static_cast<uint8_t>(pongs[0][18]), 0);  // hops
    GnuPongPayload pong;
    ASSERT_TRUE(ReadPong(pongs[0], pong));
    EXPECT_EQ(pong.ip, IPFromText(kEngine));
    EXPECT_EQ(pong.port, Core().ListenPortInUse());
    EXPECT_EQ(pong.nodeCount, 1);
    EXPECT_EQ(node->PacketsHandled(5), 1);
}

TEST_F(PeerPacketsTest, PongForOwnPingUpdatesWeightOnlyOnceUnlocked)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    const uint16_t weight = node->ConnectivityWeight();
    for (int round = 0; round < 2; ++round) {
        // The remote's bytes pile up over both rounds, so this marks where the new ping starts.
        const size_t before = remote->received.size();
        node->SendPing(1);
        ASSERT_TRUE(remote->WaitBytes(before + 23));
        const QByteArray ping = remote->received.mid(before, 23);
        GnuPongPayload payload;
        payload.connectivity = 20;  // weight 5
        payload.nodeCount = 3;
        QByteArray pong = BuildPong(Guid(), payload);
        // The pong must carry the GUID of the ping just received, or the node would not take it as
        // an answer to its own ping.
        pong.replace(0, 16, ping.left(16));
        pong[17] = 1;  // one hop left, from a direct neighbour
        const int handled = node->PacketsHandled(4);
        ASSERT_TRUE(remote->SendBytes(pong));
        ASSERT_TRUE(WaitUntil([&] { return node->PacketsHandled(4) == handled + 1; }));
        EXPECT_EQ(node->AnnouncedConnectivity(), 20);
        EXPECT_EQ(node->AnnouncedNodeCount(), 3);
        // The announced values change in both rounds, the weight only in the second. In round 0 it
        // is still locked; advancing the clock by kWeightUnlockMs at the end of that round frees
        // it.
        EXPECT_EQ(node->ConnectivityWeight(), round == 0 ? weight : 5);
        clock.Advance(CGnuPeer::kWeightUnlockMs);
    }
}

TEST_F(PeerPacketsTest, QueuesTrimOldestAboveFiftyButNeverQueueZero)
{
    CGnuPeer node(Core(), kRemote, 1);  // never connected: nothing leaves the queues
    for (int i = 0; i < 51; ++i) {
        const QByteArray ping = Ping(static_cast<uint8_t>(i), 1);
        node.SendPacket(ping.constData(), static_cast<int>(ping.size()), 5, false, false);
    }
    EXPECT_EQ(node.QueuedPackets(5), 51);
    const QByteArray last = Ping(200, 1);
    node.SendPacket(last.constData(), static_cast<int>(last.size()), 5, false, false);
    // The 51st ping found 50 waiting, which is not above the limit. The 52nd found 51, so the
    // queue was cut to its 25 newest and the new one added: 26 packets, 598 bytes. Index 0 is the
    // newest, index 25 is Ping(26).
    ASSERT_EQ(node.QueuedPackets(5), 26);
    EXPECT_EQ(node.QueuedBytes(5), 26 * 23);
    EXPECT_EQ(node.QueuedPacket(5, 0), last);
    for (int i = 1; i < 26; ++i)  // the 25 newest of the first 51, newest first
        EXPECT_EQ(node.QueuedPacket(5, i), Ping(static_cast<uint8_t>(51 - i), 1)) << i;
    // With the fourth argument true a packet goes to queue 0 whatever its type, here 3. All 120
    // stay, far above the fifty at which the other queue is trimmed.
    for (int i = 0; i < 120; ++i)
        node.SendPacket(last.constData(), static_cast<int>(last.size()), 3, true, false);
    EXPECT_EQ(node.QueuedPackets(0), 120);
    EXPECT_EQ(node.QueuedPackets(3), 0);
    // Packets that are not packets are ignored.
    node.SendPacket(last.constData(), 0, 5, false, false);
    node.SendPacket(last.constData(), static_cast<int>(last.size()), 6, false, false);
    EXPECT_EQ(node.QueuedPackets(5), 26);
}

TEST_F(PeerPacketsTest, WaitingPacketsLeaveQueueZeroFirstAndNewestFirst)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    const QByteArray a = Ping(1, 3), b = Ping(2, 3), own = Ping(3, 3);
    // The last argument holds the packets back until FlushSendQueues, so all three are waiting
    // together and the order they leave in is the queues' choice, not that of the calls.
    node->SendPacket(a.constData(), 23, 5, false, true);
    node->SendPacket(b.constData(), 23, 5, false, true);
    node->SendPacket(own.constData(), 23, 5, true, true);
    EXPECT_EQ(remote->received.size(), 0);
    node->FlushSendQueues();
    ASSERT_TRUE(remote->WaitBytes(3 * 23));
    EXPECT_EQ(remote->received, own + b + a);
}

TEST_F(PeerPacketsTest, PeerThatNeverReadsIsClosedWhenQueueZeroOverflows)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    // The remote reads nothing while the node queues: this loop gives it no chance.
    GnuHitSender sender;
    QByteArray entries(30000, 'x');
    const QByteArray hit = BuildQueryHit(GuidOf(1), 1, sender, entries, 1);
    int sent = 0;
    // The cap of 2000 hits, some 60 MB, ends the loop even if the node never closes; the state
    // check below then fails.
    while (node->State() == GnuNodeConnected && sent < 2000) {
        node->SendPacket(hit.constData(), static_cast<int>(hit.size()), 0, true, false);
        ++sent;
    }
    EXPECT_EQ(node->State(), GnuNodeClosing);
    // One hit of slack, for the packet that carries the queue over its limit.
    EXPECT_LE(node->QueuedBytes(0), CGnuPeer::kQueue0MaxBytes + hit.size());
}

TEST_F(PeerPacketsTest, RouteTablesFromLeaves)
{
    struct Case {
        const char* name;
        std::vector<QByteArray> packets;
        bool closed;
    };
    // The good table's patches bring 32 + 32 = 64 bytes, exactly the reset length. In the case
    // beyond the table, 12 + 12 = 24 bytes meet a length of 16. Patches have to start at sequence
    // 1 and follow a reset.
    const Case cases[] = {
        {"whole table",
         {Reset(64), Patch(1, 2, QByteArray(32, '\1')), Patch(2, 2, QByteArray(32, '\2'))},
         false},
        {"huge reset", {Reset(0xFFFFFFF0u)}, true},
        {"patch 2 first", {Reset(64), Patch(2, 2, QByteArray(8, '\1'))}, true},
        {"patch beyond the table",
         {Reset(16), Patch(1, 2, QByteArray(12, '\1')), Patch(2, 2, QByteArray(12, '\1'))},
         true},
        {"patch without reset", {Patch(1, 1, QByteArray(4, '\1'))}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A closed connection can't serve the next case, so each one gets a fresh engine. The
        // fixture's own TearDown after the test matches the last SetUp.
        TearDown();
        SetUp();
        CGnuPeer* node = Connect();
        ASSERT_NE(node, nullptr);
        QByteArray bytes;
        for (const QByteArray& packet : c.packets)
            bytes += packet;
        bytes += Ping(77, 1);  // answered only when the connection survived
        ASSERT_TRUE(remote->SendBytes(bytes));
        if (c.closed) {
            ASSERT_TRUE(remote->WaitClosed());
            // The node is still read after its socket has closed, so this relies on the engine
            // keeping a closing node alive.
            EXPECT_EQ(node->State(), GnuNodeClosing);
        } else {
            ASSERT_TRUE(remote->WaitBytes(37));
            EXPECT_EQ(node->State(), GnuNodeConnected);
        }
    }
}

TEST_F(PeerPacketsTest, IdleConnectionIsPingedThenClosed)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    // Upkeep is called directly, so no time has to pass. Nothing arrives from the remote, and each
    // call raises the idle count by one; 30 is still tolerated.
    for (int upkeep = 1; upkeep <= 30; ++upkeep) {
        node->Upkeep();
        ASSERT_EQ(node->State(), GnuNodeConnected) << upkeep;
    }
    EXPECT_EQ(node->IdleCount(), 30);
    // Upkeeps send one ping with TTL 1 each, one more at the 15th, and one with TTL 7 at the 11th.
    ASSERT_TRUE(remote->WaitBytes(32 * 23));
    const auto pings = PacketsIn(remote->received);
    int sevens = 0;
    for (const QByteArray& ping : pings)
        sevens += ping[17] == 7;
    EXPECT_EQ(pings.size(), 32u);
    EXPECT_EQ(sevens, 1);
    // The 31st idle upkeep is the one that closes.
    node->Upkeep();
    EXPECT_EQ(node->State(), GnuNodeClosing);
}

TEST_F(PeerPacketsTest, EfficiencyCountsHandledPackets)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    // One answered ping, one duplicate and one too old: a third handled.
    ASSERT_TRUE(remote->SendBytes(Ping(1, 2) + Ping(1, 2) + Ping(2, 2, 7)));
    // All three must be logged before the upkeep works out the ratio. After the first ping alone
    // it would be 100; with one handled of three it is 100 / 3, cut to 33.
    ASSERT_TRUE(WaitUntil([&] { return node->PacketsLogged(5) == 3; }));
    node->Upkeep();
    EXPECT_EQ(node->Efficiency(), 33);
}

TEST_F(PeerPacketsTest, AnswersArePackedIntoHitsOnTheAskingConnection)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    Core().SetChatId(QStringLiteral("me"));
    // Numbers the answers from 0. Without the titled flag only odd numbers get a subject, so 10
    // answers hold 5 titled ones: 1, 3, 5, 7 and 9.
    auto answers = [](int count, bool titled) {
        GnuQueryAnswerListPtr list(new GnuQueryAnswerList);
        for (int i = 0; i < count; ++i) {
            GnuQueryAnswer answer;
            answer.number = i;
            answer.guid = QStringLiteral("g%1").arg(i);
            answer.subject = titled || i % 2 ? QStringLiteral("t%1").arg(i) : QString();
            list->append(answer);
        }
        return list;
    };
    struct Case {
        const char* name;
        int kind;
        bool plain;
        GnuQueryAnswerListPtr list;
        std::vector<int> counts;  // result count of each hit
    };
    // The result count is a single byte in the hit, so 300 answers need two hits, 255 and 45. An
    // empty list of counts means that no hit may be sent at all.
    const Case cases[] = {
        {"short form", 4, false, answers(300, true), {255, 45}},
        {"untitled left out", 0, false, answers(10, false), {5}},
        {"plain keeps untitled", 8, true, answers(10, false), {10}},
        {"kind without answers", 1, false, answers(3, true), {}},
    };
    uint8_t seed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote->received.clear();
        DBSearchSpec spec;
        spec.hops = 3;
        // A new GUID for each case, so a hit left over from the case before would fail the check
        // on its first byte.
        spec.guid.fill(++seed);
        spec.origin = node->NodeId();
        if (c.plain)
            Core().SendQueryHitsPlain(spec, c.list, c.kind);
        else
            Core().SendQueryHits(spec, c.list, c.kind);
        // A ping behind the hits shows when everything sent has arrived.
        node->SendPing(1);
        ASSERT_TRUE(WaitUntil([&] {
            const auto packets = PacketsIn(remote->received);
            return !packets.empty() && static_cast<uint8_t>(packets.back()[16]) == GnuPing;
        }));
        const auto packets = PacketsIn(remote->received);
        std::vector<int> counts;
        // Stops one short of the end, because the last packet is the ping that marks the end of
        // the hits.
        for (size_t i = 0; i + 1 < packets.size(); ++i) {
            const QByteArray& hit = packets[i];
            ASSERT_EQ(static_cast<uint8_t>(hit[16]), GnuQueryHit);
            EXPECT_EQ(static_cast<uint8_t>(hit[17]), 3);  // TTL: the hops the query came
            EXPECT_EQ(static_cast<uint8_t>(hit[0]), seed);
            GnuQueryHitRead read;
            ASSERT_TRUE(ReadQueryHit(hit, kRemote, read));
            EXPECT_EQ(GuidOfBytes(hit.right(16)), doc->ClientGuid());
            if (c.kind != 4) {  // short entries are not read back as results
                EXPECT_EQ(read.userId, QByteArray("me"));
            }
            counts.push_back(static_cast<uint8_t>(hit[kGnuHeaderSize]));
        }
        EXPECT_EQ(counts, c.counts);
    }
}

TEST_F(PeerPacketsTest, SearchesGoOutAsQueriesWithTheirDateField)
{
    CGnuPeer* node = Connect();
    ASSERT_NE(node, nullptr);
    Core().SetChatId(QStringLiteral("u1"));
    // Local time, because the expected date field shows the local hour: 2008-07-30 10:00 becomes
    // 08073010.
    const int64_t start = QDateTime(QDate(2008, 7, 30), QTime(10, 0)).toSecsSinceEpoch();
    struct Case {
        int64_t date;
        int days;
        QString text;
    };
    const QChar ff(0x0C);
    const QString fields = QStringLiteral("abc") + ff + QStringLiteral("u1") + ff + QStringLiteral("0") + ff +
                           QStringLiteral("0");
    // The date field appears only with a date and a day count that is not negative. Seven days add
    // _7D, zero days leave the date alone, and date 0 or -1 days drop the field together with its
    // separator.
    const Case cases[] = {
        {0, 7, fields},
        {start, -1, fields},
        {start, 7, fields + ff + QStringLiteral("08073010_7D")},
        {start, 0, fields + ff + QStringLiteral("08073010")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        remote->received.clear();
        const Guid guid = Core().NetSearch(Guid(), QStringLiteral("abc"), 0, c.date, c.days, 0);
        ASSERT_FALSE(guid.IsNull());
        // The text travels as two bytes per character plus a terminator, after two other payload
        // bytes. The plain fields are 10 characters, so 23 + 2 + 22 = 47 bytes.
        ASSERT_TRUE(remote->WaitBytes(kGnuHeaderSize + 2 + 2 * (c.text.size() + 1)));
        const auto packets = PacketsIn(remote->received);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(GuidOfBytes(packets[0]), guid);
        EXPECT_EQ(static_cast<uint8_t>(packets[0][16]), GnuQuery);
        EXPECT_EQ(static_cast<uint8_t>(packets[0][17]), 7);
        EXPECT_EQ(static_cast<uint8_t>(packets[0][18]), 0);
        QString text;
        ASSERT_TRUE(ReadQueryText(packets[0], text));
        EXPECT_EQ(text, c.text);
        // Its hits will be taken as answers to this node's own query.
        const auto own = Core().m_TableLocal.Find(guid);
        ASSERT_TRUE(own.has_value());
        EXPECT_EQ(own->connection, 0u);
    }
}

}  // namespace
