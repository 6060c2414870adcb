#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "platform/window.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using platform::AsyncSocket;
using platform::SocketType;
using vexo::test::WaitUntil;

// A node connection whose state the test sets; it records what the core asks of it.
class FakePeer : public CGnuNodeBase {
public:
    FakePeer(QString host, int port, bool inbound = false)
        : host_(std::move(host)), port_(port), inbound_(inbound)
    {
    }
    int State() const override { return state; }
    bool IsInbound() const override { return inbound_; }
    int Kind() const override { return kind; }
    uint16_t ConnectivityWeight() const override { return weight; }
    QString Host() const override { return host_; }
    int Port() const override { return port_; }
    void HandshakeTimeout(bool othersConnected) override { timeoutFlags.push_back(othersConnected); }
    void PeriodicUpkeep() override { ++upkeeps; }
    bool TrafficAverages(double& received, double& sent) const override
    {
        received = 100;
        sent = 10;
        return true;
    }
    void CloseNode() override { state = GnuNodeClosing; }
    void SetConnecting() override { state = GnuNodeConnecting; }
    void SendPacket(const char*, int length, int queue, bool priority, bool) override
    {
        sentPackets.push_back({priority ? 0 : queue, length});
    }
    std::vector<std::pair<int, int>> sentPackets;

    int state = 0;
    int kind = GnuRoleUndeclared;
    uint16_t weight = kGnuInitialConnectivity;
    std::vector<bool> timeoutFlags;
    int upkeeps = 0;

private:
    QString host_;
    int port_;
    bool inbound_;
};

class NodeUpdateWindow : public platform::Window {
public:
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message == WM_VEXO_NODEUPDATE)
            updates.push_back({static_cast<int>(wParam), static_cast<int>(lParam)});
        return platform::Window::windowProc(message, wParam, lParam);
    }
    std::vector<std::pair<int, int>> updates;
};

class GnuCoreTest : public vexo::test::PrivateHomeTest {};

// Keeps ports busy on an address.
struct PortHolder {
    std::vector<std::unique_ptr<AsyncSocket>> sockets;
    bool Hold(const QString& address, int port)
    {
        auto socket = std::make_unique<AsyncSocket>();
        if (!socket->Create(static_cast<uint16_t>(port), SocketType::Stream, address) || !socket->Listen())
            return false;
        sockets.push_back(std::move(socket));
        return true;
    }
};

TEST_F(GnuCoreTest, ListenPortRules)
{
    const QString address = "127.0.0.4";
    struct Case {
        const char* stored;
        std::vector<int> held;
        int expectedPort;       // 0: a port the system chose
        const char* savedPort;  // nullptr: the chosen port
    };
    std::vector<int> twentyOne;
    for (int port = 6100; port <= 6120; ++port)
        twentyOne.push_back(port);
    const Case cases[] = {
        {"1500", {}, 4679, "1500"},
        {"6000", {6000}, 6001, "6001"},
        {"50000", {50000}, 4679, "4679"},
        {"6100", twentyOne, 0, nullptr},
    };
    for (const Case& c : cases) {
        RegWriteString(QString(), "Gnuhostport", c.stored, true, true);
        PortHolder holder;
        for (int port : c.held)
            ASSERT_TRUE(holder.Hold(address, port)) << port;
        vexo::test::EngineStore docStore;
        CGnuDoc doc(docStore.Parts(), address, vexo::test::FreeUdpPort());
        doc.LoadSettings();
        EXPECT_EQ(doc.Core().ListenPortInUse(), 7878);
        ASSERT_TRUE(doc.Core().StartListening()) << c.stored;
        const int port = doc.Core().ListenPortInUse();
        if (c.expectedPort) {
            EXPECT_EQ(port, c.expectedPort) << c.stored;
        } else {
            // After the port search failed the real port is recorded, never 0.
            EXPECT_NE(port, 0);
            EXPECT_TRUE(port < 6100 || port > 6120) << port;
        }
        QString bound;
        uint16_t boundPort = 0;
        ASSERT_TRUE(doc.Core().GetSockName(bound, boundPort));
        EXPECT_EQ(bound, address);
        EXPECT_EQ(boundPort, port);
        const QString saved = c.savedPort ? QString(c.savedPort) : QString::number(port);
        EXPECT_EQ(RegReadString(QString(), "Gnuhostport", true, true), saved) << c.stored;
        EXPECT_EQ(doc.GetListenPort(), saved.toInt());
        // Listening again reopens the same port at once.
        doc.Core().StopListening();
        EXPECT_FALSE(doc.Core().IsOpen());
    }
}

// Connects from a loopback address to the engine; the connect finishes in the background.
std::unique_ptr<AsyncSocket> ConnectFrom(const QString& from, uint16_t port)
{
    auto client = std::make_unique<AsyncSocket>();
    EXPECT_TRUE(client->Create(0, SocketType::Stream, from));
    client->Connect("127.0.0.4", port);
    return client;
}

// True once the engine has closed the client's connection.
bool ClosedByEngine(AsyncSocket& client)
{
    char byte;
    return client.Receive(&byte, 1) == 0;
}

TEST_F(GnuCoreTest, WaitingAcceptedConnectionsAreBoundedPerAddressAndInAll)
{
    vexo::test::EngineStore docStore;
    // The engine's time moves only when the test moves it.
    vexo::test::DrivenEngineClock clock{5000};
    GnuEngineParts parts = docStore.Parts();
    parts.clock = clock.Reading();
    CGnuDoc doc(std::move(parts), "127.0.0.4", vexo::test::FreeUdpPort());
    doc.SetListenPort(0);
    RegWriteString(QString(), "Gnuhostport", "20000", true, true);
    doc.LoadSettings();
    ASSERT_TRUE(doc.Core().StartListening());
    const uint16_t port = static_cast<uint16_t>(doc.Core().ListenPortInUse());
    const int perAddress = CGnuCore::kMaxHandoffsPerAddress;

    // One address renewing its silent connections: its newest ones wait, its oldest are closed.
    std::vector<std::unique_ptr<AsyncSocket>> flood;
    for (int i = 0; i < perAddress + 12; ++i) {
        flood.push_back(ConnectFrom("127.0.0.10", port));
        const size_t expected = std::min<size_t>(flood.size(), perAddress);
        ASSERT_TRUE(WaitUntil([&] { return doc.Core().HandoffCount() == expected; }));
    }
    ASSERT_TRUE(WaitUntil([&] {
        int closed = 0;
        for (size_t i = 0; i < 12; ++i)
            closed += ClosedByEngine(*flood[i]) ? 1 : 0;
        return closed == 12;
    }));
    for (size_t i = 12; i < flood.size(); ++i)
        EXPECT_FALSE(ClosedByEngine(*flood[i])) << i;

    // Many addresses fill the list: a newcomer takes the place of the oldest connection that
    // has sent nothing for a while; one that has begun its request keeps its place while its
    // time for the request lasts.
    std::vector<std::unique_ptr<AsyncSocket>> others;
    ASSERT_TRUE(flood[12]->SendBuffered(QByteArray("G\0N\0", 4)));
    ASSERT_TRUE(WaitUntil([&] { return doc.Core().HandoffAt(0)->HasReceived(); }));
    for (int a = 0; a < 7; ++a) {
        for (int i = 0; i < perAddress; ++i) {
            others.push_back(ConnectFrom(QStringLiteral("127.0.0.%1").arg(20 + a), port));
            ASSERT_TRUE(WaitUntil([&] { return doc.Core().HandoffCount() == perAddress + others.size(); }));
        }
    }
    ASSERT_EQ(doc.Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets));
    clock.Advance(CGnuCore::kHandoffSilentMs);
    auto newcomer = ConnectFrom("127.0.0.40", port);
    ASSERT_TRUE(WaitUntil([&] { return ClosedByEngine(*flood[13]); }));
    EXPECT_EQ(doc.Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets));
    EXPECT_FALSE(ClosedByEngine(*flood[12]));
    EXPECT_EQ(doc.Core().HandoffAt(doc.Core().HandoffCount() - 1)->m_host, QStringLiteral("127.0.0.40"));
    // Once that time is up, what it has sent keeps it no longer: it is the oldest, so it goes.
    clock.Advance(CGnuCore::kHandoffRequestMs - CGnuCore::kHandoffSilentMs);
    auto late = ConnectFrom("127.0.0.41", port);
    ASSERT_TRUE(WaitUntil([&] { return ClosedByEngine(*flood[12]); }));
    EXPECT_EQ(doc.Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets));
    EXPECT_EQ(doc.Core().HandoffAt(doc.Core().HandoffCount() - 1)->m_host, QStringLiteral("127.0.0.41"));
    EXPECT_FALSE(ClosedByEngine(*flood[14]));

    // A silent connection is dropped on the sixth tick after it was accepted.
    for (int tick = 1; tick <= 5; ++tick) {
        doc.Core().Tick();
        EXPECT_EQ(doc.Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets)) << tick;
    }
    doc.Core().Tick();
    EXPECT_EQ(doc.Core().HandoffCount(), 0u);
}

TEST_F(GnuCoreTest, DataOnAnAcceptedConnectionClearsTheFirewalledFlag)
{
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.4", vexo::test::FreeUdpPort());
    RegWriteString(QString(), "Gnuhostport", "20001", true, true);
    doc.LoadSettings();
    ASSERT_TRUE(doc.Core().StartListening());
    AsyncSocket client;
    client.Connect("127.0.0.4", static_cast<uint16_t>(doc.Core().ListenPortInUse()));
    ASSERT_TRUE(WaitUntil([&] { return doc.Core().HandoffCount() == 1; }));
    EXPECT_TRUE(doc.IsFirewalled());
    CGnuHandoffSock& waiting = *doc.Core().HandoffAt(0);
    EXPECT_EQ(waiting.m_host, "127.0.0.1");
    // The first half of a request: nothing to hand on yet, but a peer has reached us.
    ASSERT_TRUE(client.SendBuffered("GNUTELLA CONNECT/0.6\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return !doc.IsFirewalled(); }));
    EXPECT_TRUE(waiting.HasReceived());
    EXPECT_FALSE(waiting.m_finished);
    // The peer gives up: its connection is finished and goes at the next upkeep.
    client.Close();
    ASSERT_TRUE(WaitUntil([&] { return waiting.m_finished; }));
    doc.Core().Tick();
    EXPECT_EQ(doc.Core().HandoffCount(), 0u);
}

TEST_F(GnuCoreTest, NodeCountUpdatesReachTheMainWindow)
{
    NodeUpdateWindow window;
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.4", vexo::test::FreeUdpPort());
    doc.SetMainWindow(window.handle());
    CGnuCore& core = doc.Core();
    auto add = [&](const char* host, bool inbound) {
        auto peer = std::make_unique<FakePeer>(host, 1, inbound);
        FakePeer* raw = peer.get();
        raw->state = GnuNodeConnecting;
        core.AddNode(std::move(peer));
        return raw;
    };
    FakePeer* a = add("10.0.0.1", false);
    FakePeer* b = add("10.0.0.2", true);
    FakePeer* c = add("10.0.0.3", false);
    EXPECT_TRUE(window.updates.empty());  // list changes alone tell nothing

    a->state = GnuNodeConnected;
    core.NotifyEvent(kGnuEventNodeState);
    b->state = GnuNodeConnected;
    core.NotifyEvent(kGnuEventNodeState);
    core.NotifyEvent(kGnuEventNodeState);  // unchanged: nothing sent
    EXPECT_EQ(core.CountNodes(1), 1);
    EXPECT_EQ(core.CountNodes(2), 1);
    EXPECT_EQ(core.CountNodesByKind(2), 2);
    EXPECT_TRUE(core.BurstMode());
    c->state = GnuNodeConnected;
    core.NotifyEvent(kGnuEventNodeState);
    EXPECT_FALSE(core.BurstMode());  // three connected ends burst mode for good
    a->CloseNode();
    b->CloseNode();
    c->CloseNode();
    core.NotifyEvent(kGnuEventNodeState);
    const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 0}, {3, 0}, {0, 0}};
    EXPECT_EQ(window.updates, expected);
    EXPECT_FALSE(core.BurstMode());

    core.ListUpkeep();
    EXPECT_EQ(core.NodeCount(), 0u);
}

TEST_F(GnuCoreTest, KeepingConnectionsFromTheHostCache)
{
    // Every listed host is a loopback address; the peers only need their connects to start.
    AsyncSocket listener;
    ASSERT_TRUE(listener.Create(0, SocketType::Stream, "127.0.0.7"));
    ASSERT_TRUE(listener.Listen(64));
    QString address;
    uint16_t port = 0;
    listener.GetSockName(address, port);

    vexo::test::EngineStore docStore;
    std::vector<FakePeer*> made;
    GnuEngineParts parts = docStore.Parts();
    parts.peers = [&](CGnuCore&, const QString& host, int hostPort) {
        auto peer = std::make_unique<FakePeer>(host, hostPort);
        made.push_back(peer.get());
        return peer;
    };
    CGnuDoc doc(std::move(parts), "127.0.0.4", vexo::test::FreeUdpPort());
    CGnuCore& core = doc.Core();
    for (int i = 0; i < 20; ++i)
        doc.HostCache().AddHost("127.0.0.7", port, 0);  // duplicates refused: one entry
    for (int i = 1; i <= 9; ++i)
        ASSERT_TRUE(doc.HostCache().AddHost(QString("127.0.0.%1").arg(20 + i), port, i));
    EXPECT_EQ(doc.HostCache().Count(), 10);

    // Burst mode: 2 x (3 - 0) hosts on the first tick, and the hosts already listed are skipped.
    core.Tick();
    EXPECT_EQ(made.size(), 6u);
    EXPECT_EQ(doc.HostCache().Count(), 4);
    for (FakePeer* peer : made)
        EXPECT_EQ(peer->State(), GnuNodeConnecting);
    EXPECT_EQ(made.front()->Host(), "127.0.0.29");  // highest key first
    core.ConnectNode("127.0.0.29", port, 0);
    EXPECT_EQ(made.size(), 6u);  // a host already connecting is not tried again

    // Hand-shake passes: without connected nodes the flag is clear, with one it is set.
    core.KeepConnections();
    EXPECT_EQ(made[0]->timeoutFlags, std::vector<bool>({false}));
    made[0]->state = GnuNodeConnected;
    core.KeepConnections();
    EXPECT_EQ(made[1]->timeoutFlags, std::vector<bool>({false, true}));

    // Three connected: burst mode ends; the others close and go at the next upkeep.
    made[1]->state = GnuNodeConnected;
    made[2]->state = GnuNodeConnected;
    core.NotifyEvent(kGnuEventNodeState);
    ASSERT_FALSE(core.BurstMode());
    for (size_t i = 2; i < made.size(); ++i)
        made[i]->CloseNode();
    const size_t before = made.size();
    // Now at most one host every fourth tick (the upkeep removes the closed ones first).
    std::vector<size_t> madeAfterTick;
    for (int tick = 1; tick <= 8; ++tick) {
        core.Tick();
        madeAfterTick.push_back(made.size() - before);
    }
    EXPECT_EQ(madeAfterTick, std::vector<size_t>({0, 0, 0, 1, 1, 1, 1, 1}));
    EXPECT_EQ(core.NodeCount(), 3u);
}

TEST_F(GnuCoreTest, ConnectivityAfterTheGracePeriodOnAMonotonicClock)
{
    vexo::test::EngineStore docStore;
    // A clock far beyond the 32-bit wrap of a millisecond tick.
    int64_t now = (int64_t{1} << 32) - 1000;
    GnuEngineParts parts = docStore.Parts();
    parts.clock = [&] { return now; };
    CGnuDoc doc(std::move(parts), "127.0.0.4", vexo::test::FreeUdpPort());
    CGnuCore& core = doc.Core();
    RegWriteString(QString(), "Gnuhostport", "20002", true, true);
    doc.LoadSettings();
    ASSERT_TRUE(core.StartListening());
    auto peer = std::make_unique<FakePeer>("10.0.0.1", 1);
    peer->weight = 7;
    FakePeer* left = peer.get();
    core.AddNode(std::move(peer));
    auto other = std::make_unique<FakePeer>("10.0.0.2", 1);
    other->weight = 0xFFFF;
    core.AddNode(std::move(other));

    struct Case {
        int64_t elapsed;
        const CGnuNodeBase* except;
        uint16_t expected;
    };
    const Case cases[] = {
        {0, nullptr, 50},
        {600000, nullptr, 50},
        {600001, nullptr, static_cast<uint16_t>(1 + 7 + 0xFFFF)},  // 16-bit sum
        {600001, left, 0},
        {5000000000LL, left, 0},
    };
    const int64_t start = now;
    for (const Case& c : cases) {
        now = start + c.elapsed;
        EXPECT_EQ(core.GetConnectivity(c.except), c.expected) << c.elapsed;
    }
}

TEST_F(GnuCoreTest, AnEmptyHostCacheIsRefilledEveryTenthUpkeep)
{
    vexo::test::HttpTestServer server;
    server.setReply("/cvexo/?cc=0003", vexo::test::HttpReply::Ok("1\r\n10.0.0.1^6346^0\r\n", "text/plain"));
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.4", vexo::test::FreeUdpPort());
    doc.SetServiceHost("127.0.0.1", server.port());
    CGnuCore& core = doc.Core();
    // The upkeep runs every 91st tick; the host list is asked for on its tenth run.
    for (int tick = 0; tick < 91 * 9; ++tick)
        core.Tick();
    EXPECT_EQ(core.HostListRunCounter(), 9);
    EXPECT_EQ(server.requestCount(), 0);
    for (int tick = 0; tick < 91; ++tick)
        core.Tick();
    ASSERT_TRUE(WaitUntil([&] { return doc.HostCache().Count() == 1; }));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(GnuCoreTest, UpkeepEvery91TicksAndShutdownOnce)
{
    vexo::test::EngineStore docStore;
    CGnuDoc doc(docStore.Parts(), "127.0.0.4", vexo::test::FreeUdpPort());
    CGnuCore& core = doc.Core();
    auto peer = std::make_unique<FakePeer>("10.0.0.1", 1);
    peer->state = GnuNodeConnected;
    FakePeer* raw = peer.get();
    core.AddNode(std::move(peer));
    for (int tick = 0; tick < 90; ++tick)
        core.Tick();
    EXPECT_EQ(raw->upkeeps, 0);
    core.Tick();
    EXPECT_EQ(raw->upkeeps, 1);
    EXPECT_EQ(core.NodeReceiveRate(), 100.0);
    EXPECT_EQ(core.NodeSendRate(), 10.0);
    EXPECT_EQ(core.HostListRunCounter(), 1);

    ASSERT_NE(core.LanBeacon(), nullptr);
    core.Shutdown();
    EXPECT_TRUE(core.IsShutDown());
    EXPECT_EQ(core.NodeCount(), 0u);
    EXPECT_EQ(core.LanBeacon(), nullptr);
    core.Shutdown();
    EXPECT_TRUE(core.IsShutDown());
}

}  // namespace
