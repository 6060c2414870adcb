// Node connection hand-shakes and the hand-off of accepted connections, against scripted remotes
// on loopback addresses that write the exact UTF-16 texts.
#include "p2p/engine_store.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_peer.h"
#include "raw_peer.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using vexo::test::RawListener;
using vexo::test::RawPeer;
using vexo::test::Utf16;
using vexo::test::WaitUntil;

// A listed node whose state the test sets.
class StateNode : public CGnuNodeBase {
public:
    // The default state makes a node count as connected at once, so tests can fill places without
    // a hand-shake.
    explicit StateNode(QString host, int state = GnuNodeConnected) : host_(std::move(host)), state_(state) {}
    int State() const override { return state_; }
    bool IsInbound() const override { return true; }
    int Kind() const override { return GnuRoleLeaf; }
    uint16_t ConnectivityWeight() const override { return kGnuInitialConnectivity; }
    QString Host() const override { return host_; }
    int Port() const override { return 1; }
    void HandshakeTimeout(bool) override {}
    void PeriodicUpkeep() override {}
    bool TrafficAverages(double&, double&) const override { return false; }
    // Changes the state and nothing else, so the core sees the node as closing after it has closed
    // it.
    void CloseNode() override { state_ = GnuNodeClosing; }
    void SetConnecting() override {}
    // Packets the core sends to this node are dropped, as there is no connection behind it.
    void SendPacket(const char*, int, int, bool, bool) override {}

private:
    QString host_;
    int state_;
};

// The engine and the remote use different loopback addresses, because nodes are looked up by host.
const QString kEngine = QStringLiteral("127.0.0.2");
const QString kRemote = QStringLiteral("127.0.0.5");

// The answer is compared as a whole, so wording and order of the headers matter. Remote-IP holds
// kRemote, which limits this block to remotes on that address. The Pong-Caching line stands
// between Uptime and Connectivity.
QString OkBlock(const QString& name = QStringLiteral("GNUTELLA"), bool pongCaching = false)
{
    return name +
           QStringLiteral(
               "/0.6 200 OK\r\nUser-Agent: Dovrenta 3.4.4.0\r\nRemote-IP: 127.0.0.5\r\n"
               "X-Query-Routing: 0.1\r\nX-Ultrapeer: False\r\nUptime: 0D 00H 00M\r\n") +
           (pongCaching ? QStringLiteral("Pong-Caching: 0.1\r\n") : QString()) +
           QStringLiteral("Connectivity: 50\r\n\r\n");
}

// A refusal ends after Remote-IP and has no routing, role, uptime or connectivity lines.
const QString kBusyBlock =
    QStringLiteral("GNUTELLA/0.6 503 BUSY\r\nUser-Agent: Dovrenta 3.4.4.0\r\nRemote-IP: 127.0.0.5\r\n\r\n");

// Runs one engine that listens on kEngine and holds at most one scripted remote. Table tests call
// TearDown and SetUp for each row to get a new engine, so these two must be able to run repeatedly
// within one test.
class PeerHandshakeTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        doc = std::make_unique<CGnuDoc>(engineStore.Parts(), kEngine, vexo::test::FreeUdpPort());
        // The listener has to be open before Remote connects, as the port it uses is asked from
        // the core.
        ASSERT_TRUE(doc->Core().StartListening());
    }
    void TearDown() override
    {
        // The remote goes first and then the engine, before the base class takes down what SetUp
        // had it prepare first.
        remote.reset();
        doc.reset();
        PrivateHomeTest::TearDown();
    }
    CGnuCore& Core() { return doc->Core(); }
    // A fresh remote connected to the engine's listener.
    RawPeer& Remote()
    {
        // Replaces the remote of an earlier call, so a reference returned before is no longer
        // valid after this.
        remote = std::make_unique<RawPeer>();
        EXPECT_TRUE(remote->ConnectTo(kRemote, kEngine, static_cast<uint16_t>(Core().ListenPortInUse())));
        return *remote;
    }
    // Gives null both for a host without a node and for a StateNode, which is no CGnuPeer.
    CGnuPeer* NodeOf(const QString& host) { return dynamic_cast<CGnuPeer*>(Core().FindNodeByHost(host)); }
    void AddConnected(int count)
    {
        for (int i = 0; i < count; ++i)
            Core().AddNode(std::make_unique<StateNode>(QStringLiteral("10.0.0.%1").arg(i + 1)));
    }

    // Declared before the document because that is built from the store's parts. Members are
    // destroyed in reverse order, so the document would go first even without TearDown.
    vexo::test::EngineStore engineStore;
    std::unique_ptr<CGnuDoc> doc;
    std::unique_ptr<RawPeer> remote;
};

TEST_F(PeerHandshakeTest, IncomingRequestsAreAnsweredByTheDecisionTable)
{
    // attached and connected set up the engine before the request, and ok tells whether the 200 or
    // the 503 answer is due.
    struct Case {
        const char* name;
        QString headers;
        bool attached;
        int connected;
        bool ok;
    };
    const QString ultra = QStringLiteral("X-Ultrapeer: True\r\nX-Query-Routing: 0.1\r\n");
    const QString leaf = QStringLiteral("X-Ultrapeer: False\r\n");
    // The limits are tested on both sides: an ultrapeer with routing is taken beside 4 nodes but
    // not beside 5, an undeclared peer beside 3 but not beside 4. A leaf is still taken beside 4.
    // Being attached to an ultrapeer rules out leaves and undeclared peers. The last row has no
    // routing header and would be refused as an ultrapeer, but its user agent makes it undeclared.
    const Case cases[] = {
        {"ultrapeer with routing", ultra, false, 4, true},
        {"ultrapeer at the link limit", ultra, false, 5, false},
        {"ultrapeer without routing", QStringLiteral("X-Ultrapeer: true\r\n"), false, 0, false},
        {"leaf while attached", leaf, true, 0, false},
        {"leaf beside four nodes", leaf, false, 4, true},
        {"undeclared while attached", QString(), true, 0, false},
        {"undeclared at the connection limit", QString(), false, 4, false},
        {"undeclared below it", QString(), false, 3, true},
        {"bearshare counts as undeclared",
         QStringLiteral("X-Ultrapeer: True\r\nUser-Agent: BEARSHARE 2.1\r\n"), false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a new engine, the nodes and the attached state of one row would count in the
        // next.
        TearDown();
        SetUp();
        Core().SetAttachedToUltrapeer(c.attached);
        AddConnected(c.connected);
        RawPeer& peer = Remote();
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\nUser-Agent: Test\r\n") + c.headers +
                                  QStringLiteral("\r\n")));
        const QString expected = c.ok ? OkBlock() : kBusyBlock;
        ASSERT_TRUE(peer.WaitText(expected)) << peer.Text().toStdString();
        // WaitText returns when the expected text has come. The comparison of the whole text shows
        // that nothing stands before or after it.
        EXPECT_EQ(peer.Text(), expected);
        CGnuPeer* node = NodeOf(kRemote);
        // A refused request has a node too, so this check comes before the two branches.
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->IsInbound());
        if (c.ok) {
            // An accepted remote's confirmation connects the node.
            EXPECT_EQ(node->State(), GnuNodeConnecting);
            // The node waits in the connecting state with its socket open until the remote has
            // confirmed.
            EXPECT_FALSE(peer.closed);
            ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
            ASSERT_TRUE(WaitUntil([&] { return node->State() == GnuNodeConnected; }));
        } else {
            // A refused one has its answer and the connection ends with it.
            ASSERT_TRUE(peer.WaitClosed());
            EXPECT_EQ(node->State(), GnuNodeClosing);
            // Compared again after the close, since more text could have arrived since the first
            // look.
            EXPECT_EQ(peer.Text(), expected);
        }
    }
}

TEST_F(PeerHandshakeTest, ConfirmationFromAnUltrapeerAttachesAndClosesTheOthers)
{
    // These two nodes are there to be closed: attaching to an ultrapeer ends the other
    // connections.
    AddConnected(2);
    RawPeer& peer = Remote();
    ASSERT_TRUE(peer.SendText(QStringLiteral(
        "GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: True\r\nX-Query-Routing: 0.1\r\nPong-Caching: 0.1\r\n\r\n")));
    ASSERT_TRUE(peer.WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")));
    // The request carried a Pong-Caching header, so the answer has that line as well.
    EXPECT_EQ(peer.Text(), OkBlock(QStringLiteral("GNUTELLA"), true));
    ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    CGnuPeer* node = NodeOf(kRemote);
    ASSERT_TRUE(WaitUntil([&] { return node->State() == GnuNodeConnected; }));
    // The engine becomes attached through the confirmation, after the answer alone has left the
    // node connecting.
    EXPECT_TRUE(Core().AttachedToUltrapeer());
    // The node's flag reads false at this point, even though the request had the header.
    EXPECT_FALSE(node->PongCaching());
    EXPECT_EQ(Core().CountNodes(3), 1);  // only the ultrapeer is left connected
}

// With one place left, two leaves that asked are both answered; the first to confirm takes the
// place and the other's confirmation ends its connection.
TEST_F(PeerHandshakeTest, TheLastPlaceGoesToTheFirstPeerToConfirm)
{
    // One place is left. The filler nodes are already connected and keep theirs through the whole
    // test.
    AddConnected(CGnuCore::kMaxNodes - 1);
    // Two separate sockets are needed at the same time, which Remote cannot give since it holds
    // one.
    RawPeer first, second;
    for (auto [peer, from] : {std::pair{&first, QStringLiteral("127.0.0.21")},
                              std::pair{&second, QStringLiteral("127.0.0.22")}}) {
        ASSERT_TRUE(peer->ConnectTo(from, kEngine, static_cast<uint16_t>(Core().ListenPortInUse())));
        ASSERT_TRUE(peer->SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n")));
        // Both answers are awaited before either side confirms. This shows that an answer does not
        // reserve the last place.
        ASSERT_TRUE(peer->WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")));
    }
    // The peer that asked second confirms first, so the order of requests and the order of
    // confirmations differ.
    ASSERT_TRUE(second.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] { return NodeOf(QStringLiteral("127.0.0.22"))->State() == GnuNodeConnected; }));
    ASSERT_TRUE(first.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(first.WaitClosed());
    EXPECT_EQ(NodeOf(QStringLiteral("127.0.0.21"))->State(), GnuNodeClosing);
    // The closing node takes no place, so the fillers and the confirmed peer make exactly
    // kMaxNodes.
    EXPECT_EQ(Core().CountNodePlaces(), CGnuCore::kMaxNodes);
}

TEST_F(PeerHandshakeTest, GuerillaRequestIsAnsweredUnderThatName)
{
    RawPeer& peer = Remote();
    // The value here is "yes", while the answer says 0.1: the header being there is enough, and
    // its value is not repeated.
    ASSERT_TRUE(peer.SendText(QStringLiteral("GUERILLA CONNECT/0.6\r\nPong-Caching: yes\r\n\r\n")));
    ASSERT_TRUE(peer.WaitText(QStringLiteral("\r\n\r\n")));
    EXPECT_EQ(peer.Text(), OkBlock(QStringLiteral("GUERILLA"), true));
    // The node keeps the name from the request, and its answer starts with that name.
    EXPECT_EQ(NodeOf(kRemote)->NetworkName(), QStringLiteral("GUERILLA"));
}

TEST_F(PeerHandshakeTest, OldFormIsAnsweredOrClosed)
{
    for (bool attached : {false, true}) {
        SCOPED_TRACE(attached);
        TearDown();
        SetUp();
        Core().SetAttachedToUltrapeer(attached);
        RawPeer& peer = Remote();
        // The old form has no headers and ends in two line feeds without carriage returns.
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.4\n\n")));
        if (attached) {
            ASSERT_TRUE(peer.WaitClosed());
            // An attached engine closes the old form without a word, where a 0.6 request would
            // have had a 503 block.
            EXPECT_TRUE(peer.received.isEmpty());
        } else {
            ASSERT_TRUE(peer.WaitText(QStringLiteral("GNUTELLA OK\n\n")));
            EXPECT_EQ(peer.Text(), QStringLiteral("GNUTELLA OK\n\n"));
            // There is no third step in the old form. The node is connected as soon as the engine
            // has answered.
            EXPECT_EQ(NodeOf(kRemote)->State(), GnuNodeConnected);
        }
    }
}

TEST_F(PeerHandshakeTest, HeaderValuesAndConnectivityWeights)
{
    // leafMax, weight and role are what the node should hold after parsing the headers of the row.
    struct Case {
        QString headers;
        int leafMax;
        uint16_t weight;
        int role;
    };
    // Header names and True or False match in any case, and spaces around a value are ignored. A
    // leaf limit of 5000 is cut to 1500, and 75 applies if none is sent. A Connectivity of 0 gives
    // the same weight as a missing one. BearShare is recognised in the Server header too, and this
    // overrides the ultrapeer claim.
    const Case cases[] = {
        {QStringLiteral("X-Leaf-Max: 5000\r\nConnectivity: 12\r\n"), 1500, 2, GnuRoleUndeclared},
        {QStringLiteral("x-leaf-max:  30 \r\nConnectivity: 13\r\nX-Ultrapeer: false\r\n"), 30, 5,
         GnuRoleLeaf},
        {QStringLiteral("Connectivity: 48\r\nX-ULTRAPEER: TRUE\r\n"), 75, 8, GnuRoleUltrapeer},
        {QStringLiteral("Connectivity: 49\r\nX-Ultrapeer: True\r\nServer: bEaRsHaRe 2.0\r\n"), 75, 10,
         GnuRoleUndeclared},
        {QStringLiteral("Connectivity: 0\r\n"), 75, 10, GnuRoleUndeclared},
        {QString(), 75, 10, GnuRoleUndeclared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.toStdString());
        CGnuPeer node(Core(), kRemote, 1);  // no socket: the answer cannot go out, the values stay
        // Marks the node as the accepting side before it is given a request text to parse.
        node.SetIncoming();
        node.ParseConnect06(QStringLiteral("GNUTELLA CONNECT/0.6\r\n") + c.headers + QStringLiteral("\r\n"));
        EXPECT_EQ(node.RemoteLeafMax(), c.leafMax);
        EXPECT_EQ(node.ConnectivityWeight(), c.weight);
        EXPECT_EQ(node.Kind(), c.role);
    }
    // The pairs sit on the edges of the bands: 1 to 12 gives 2, 13 to 30 gives 5, 31 to 48 gives
    // 8, and 49 or more gives 10. Values below 1 give 10 as well, so a peer that announces
    // nonsense is weighted like one that announces nothing.
    const std::pair<int, uint16_t> weights[] = {{-5, 10}, {1, 2},  {12, 2},  {13, 5},    {30, 5},
                                                {31, 8},  {48, 8}, {49, 10}, {65535, 10}};
    for (const auto& [announced, weight] : weights)
        EXPECT_EQ(CGnuPeer::WeightForConnectivity(announced), weight) << announced;
}

TEST_F(PeerHandshakeTest, RemoteIpSetsOwnAddressOnlyWhileUnknown)
{
    struct Case {
        QString known;  // empty: the engine does not know its address yet
        QString remoteIp;
        QString after;  // empty: still unknown
    };
    // The null address, the broadcast address, three parts and plain text all leave the address
    // unknown. The last row has a valid value, but the engine already knows its address and keeps
    // it.
    const Case cases[] = {
        {QString(), QStringLiteral("10.1.2.3"), QStringLiteral("10.1.2.3")},
        {QString(), QStringLiteral("0.0.0.0"), QString()},
        {QString(), QStringLiteral("255.255.255.255"), QString()},
        {QString(), QStringLiteral("10.1.2"), QString()},
        {QString(), QStringLiteral("%s%s%n"), QString()},
        {QStringLiteral("127.0.0.2"), QStringLiteral("10.1.2.3"), QStringLiteral("127.0.0.2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteIp.toStdString());
        vexo::test::EngineStore freshStore;
        // Each row gets a new engine, because an address learned in one row would block the next.
        CGnuDoc fresh(freshStore.Parts(), QStringLiteral("127.0.0.7"), vexo::test::FreeUdpPort());
        if (!c.known.isEmpty())
            fresh.SetLocalIP(c.known);
        CGnuPeer node(fresh.Core(), kRemote, 1);
        // The answer is handed straight to the parser of a node without a socket, so no connection
        // can tell the engine its address first.
        node.ParseOk06(QStringLiteral("GNUTELLA/0.6 200 OK\r\nRemote-IP: ") + c.remoteIp +
                       QStringLiteral("\r\n\r\n"));
        if (c.after.isEmpty()) {
            EXPECT_EQ(fresh.GetLocalIP(), IPFromText(QStringLiteral("127.0.0.1")));
        } else {
            EXPECT_EQ(fresh.GetLocalIPText(), c.after);
        }
    }
}

TEST_F(PeerHandshakeTest, HitHostsThatAreNoPeersStayOutOfTheHostCache)
{
    doc->SetLocalIP(kEngine);
    const struct {
        const char* host;
        int port;
        bool added;
    } cases[] = {
        {"0.0.0.0", 6346, false},   {"255.255.255.255", 6346, false}, {"127.0.0.2", 6346, false},
        {"127.0.0.9", 0, false},    {"127.0.0.9", 6346, true},        {"224.0.0.251", 5353, false},
        {"240.1.2.3", 6346, false}, {"0.1.2.3", 6346, false},
    };
    for (const auto& c : cases) {
        // The return value and the contents of the cache are checked separately, since they have
        // to agree.
        EXPECT_EQ(Core().AddHitHost(QString::fromLatin1(c.host), c.port, 1), c.added) << c.host;
        EXPECT_EQ(doc->HostCache().Contains(QString::fromLatin1(c.host)), c.added) << c.host;
    }
}

TEST_F(PeerHandshakeTest, TextSplitAtAnOddByteIsJoinedAcrossReads)
{
    RawPeer& peer = Remote();
    // UTF-16 takes two bytes per character here, so 31 bytes are the 15 characters "GNUTELLA
    // CONNEC" and the first half of the T.
    const QByteArray request = Utf16(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n"));
    // The first read ends in the middle of a character, and holds no empty line yet.
    ASSERT_TRUE(peer.SendBytes(request.left(31)));
    // Waiting until the first part has been read keeps the two sends from arriving as one. The
    // size of 15 shows that the half character is not yet part of the text.
    ASSERT_TRUE(WaitUntil(
        [&] { return Core().HandoffCount() == 1 && Core().HandoffAt(0)->ReceivedText().size() == 15; }));
    ASSERT_TRUE(peer.SendBytes(request.mid(31)));
    ASSERT_TRUE(peer.WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")));
    EXPECT_EQ(peer.Text(), OkBlock());
    CGnuPeer* node = NodeOf(kRemote);
    ASSERT_NE(node, nullptr);
    // The role comes from a header in the second part, so the joined text was parsed correctly.
    EXPECT_EQ(node->Kind(), GnuRoleLeaf);
    // The node's own reading keeps a split character too.
    const QByteArray confirm = Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n"));
    ASSERT_TRUE(peer.SendBytes(confirm.left(9)));
    // Nine bytes are four characters and a half. The count is in bytes, so the odd one is seen to
    // be kept.
    ASSERT_TRUE(WaitUntil([&] { return node->HandshakeBytesWaiting() == 9; }));
    // Part of a confirmation must not connect the node.
    EXPECT_EQ(node->State(), GnuNodeConnecting);
    ASSERT_TRUE(peer.SendBytes(confirm.mid(9)));
    ASSERT_TRUE(WaitUntil([&] { return node->State() == GnuNodeConnected; }));
}

TEST_F(PeerHandshakeTest, OverlongTextsCloseTheConnection)
{
    // The filler has 10 + 4100 characters, which passes 4096 by itself, and no empty line ever
    // ends it.
    const QString filler = QStringLiteral("X-Filler: ") + QString(4100, u'a');
    {
        // Before the hand-over: no request ends within 4096 characters.
        RawPeer& peer = Remote();
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\n") + filler));
        ASSERT_TRUE(peer.WaitClosed());
        // The connection ends without an answer, and no node was made for it, as the next check
        // shows.
        EXPECT_TRUE(peer.received.isEmpty());
        EXPECT_EQ(NodeOf(kRemote), nullptr);
    }
    Core().ListUpkeep();
    {
        // After the hand-over: the confirmation never ends.
        RawPeer& peer = Remote();
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\n\r\n")));
        ASSERT_TRUE(peer.WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")));
        // The first line is a valid confirmation. Without the empty line at the end it does not
        // count, and the length limit ends the wait.
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n") + filler));
        ASSERT_TRUE(peer.WaitClosed());
        // Here the node exists already, so it stays listed as closing, unlike in the first half.
        EXPECT_EQ(NodeOf(kRemote)->State(), GnuNodeClosing);
    }
}

TEST_F(PeerHandshakeTest, SlowHandshakeTimesOut)
{
    struct Case {
        // With other nodes connected a slow one is given until the fifth check, without them it is
        // closed at the second.
        bool othersConnected;
        int closedAtCheck;
    };
    for (const Case c : {Case{false, 2}, Case{true, 5}}) {
        CGnuPeer node(Core(), kRemote, 1);
        for (int check = 1; check <= c.closedAtCheck; ++check) {
            // Checked before each timeout call, so a node that closes too early is reported with
            // the number of the check.
            EXPECT_EQ(node.State(), GnuNodeConnecting) << check;
            node.HandshakeTimeout(c.othersConnected);
        }
        EXPECT_EQ(node.State(), GnuNodeClosing);
    }
    // Through the core: a remote that connects and never finishes is closed by the keeping.
    RawPeer& peer = Remote();
    ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\n\r\n")));
    ASSERT_TRUE(peer.WaitText(QStringLiteral("\r\n\r\n")));
    // The first round leaves the node alone and the second closes it, which matches the limit of 2
    // for an engine without connected nodes.
    Core().KeepConnections();
    EXPECT_FALSE(peer.closed);
    Core().KeepConnections();
    ASSERT_TRUE(peer.WaitClosed());
}

TEST_F(PeerHandshakeTest, HandoffRefusesWhatItCannotServe)
{
    // nodesBefore fills the list with filler nodes, and sameHost adds one that already has the
    // remote's address.
    struct Case {
        const char* name;
        QString text;
        int nodesBefore;
        bool sameHost;
    };
    // The first two rows are valid requests that fail on the state of the engine: seven nodes
    // listed, or the host listed already. The other rows are complete first texts of other kinds.
    const Case cases[] = {
        {"eighth node", QStringLiteral("GNUTELLA CONNECT/0.6\r\n\r\n"), 7, false},
        {"host already a node", QStringLiteral("GNUTELLA CONNECT/0.6\r\n\r\n"), 0, true},
        {"post request without an index", QStringLiteral("GET /uri-res/N2R?urn:sha1:X HTTP/1.1\r\n\r\n"), 0,
         false},
        {"post request", QStringLiteral("GET /get/5 /guid/*\r\n\r\n"), 0, false},
        {"push answer", QStringLiteral("GIV 5:00112233445566778899AABBCCDDEEFF/name\n\n"), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddConnected(c.nodesBefore);
        if (c.sameHost)
            Core().AddNode(std::make_unique<StateNode>(kRemote));
        // Taken after the fillers are in and before the remote connects, so any node added by the
        // hand-off would change it.
        const size_t listed = Core().NodeCount();
        RawPeer& peer = Remote();
        ASSERT_TRUE(peer.SendText(c.text));
        ASSERT_TRUE(peer.WaitClosed());
        // These refusals send nothing. A 503 block is the answer of a node, and here none is made.
        EXPECT_TRUE(peer.received.isEmpty());
        EXPECT_EQ(Core().NodeCount(), listed);
    }
}

TEST_F(PeerHandshakeTest, IncompleteFirstTextWaitsForTheAgeLimit)
{
    RawPeer& peer = Remote();
    // One line without the empty line after it, so the request is not complete and the hand-off
    // has to keep it.
    ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA CONNECT/0.6\r\n")));
    // Starts the count of rounds only after the text has been read, so the hand-off is known to be
    // listed.
    ASSERT_TRUE(WaitUntil(
        [&] { return Core().HandoffCount() == 1 && !Core().HandoffAt(0)->ReceivedText().isEmpty(); }));
    EXPECT_FALSE(peer.closed);
    // The loop includes the limit itself, so it makes kHandoffMaxAge + 1 rounds. The connection
    // outlives all of them and is dropped in the round after.
    for (int tick = 0; tick <= CGnuCore::kHandoffMaxAge; ++tick)
        Core().ListUpkeep();
    EXPECT_EQ(Core().HandoffCount(), 1u);
    Core().ListUpkeep();  // now older than the limit
    EXPECT_EQ(Core().HandoffCount(), 0u);
    ASSERT_TRUE(peer.WaitClosed());
}

// ---- outgoing connections ----

class OutgoingHandshakeTest : public PeerHandshakeTest {
protected:
    // Connects the engine to a listener on another loopback address; the accepted remote.
    RawPeer* Dial()
    {
        // Replaces the listener of an earlier row. TearDown has removed the old engine by then.
        listener = std::make_unique<RawListener>();
        EXPECT_TRUE(listener->Open(QStringLiteral("127.0.0.6")));
        Core().ConnectNode(QStringLiteral("127.0.0.6"), listener->port, 0);
        RawPeer* peer = listener->WaitPeer();
        if (peer) {
            // The whole request has arrived when Dial returns, so a test can clear the received
            // text and see just what follows.
            EXPECT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")));
        }
        // Null if the engine did not connect, which is why the tests check it first. They use the
        // peer but don't delete it.
        return peer;
    }
    // The dialled node is the first in the list, since these tests add no others.
    CGnuPeer* Node() { return Core().NodeCount() ? dynamic_cast<CGnuPeer*>(Core().NodeAt(0)) : nullptr; }

    std::unique_ptr<RawListener> listener;
};

TEST_F(OutgoingHandshakeTest, RequestTextAndOwnAddress)
{
    RawPeer* peer = Dial();
    ASSERT_NE(peer, nullptr);
    // A request has no Remote-IP line, unlike the answers, and it states the engine's own role as
    // not an ultrapeer.
    EXPECT_EQ(peer->Text(),
              QStringLiteral("GNUTELLA CONNECT/0.6\r\nUser-Agent: Dovrenta 3.4.4.0\r\n"
                             "X-Ultrapeer: False\r\nX-Query-Routing: 0.1\r\nUptime: 0D 00H 00M\r\n"
                             "Connectivity: 50\r\n\r\n"));
    // The socket told the engine its own address; a peer's Remote-IP does not move it later.
    EXPECT_EQ(doc->GetLocalIPText(), kEngine);
    // Offers a different and valid address, so the check at the end would notice if the engine
    // took it over.
    ASSERT_TRUE(peer->SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\nRemote-IP: 10.9.8.7\r\n\r\n")));
    // The dialling side sends the last of the three texts: request, answer, confirmation. The node
    // is connected after that.
    ASSERT_TRUE(peer->WaitText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] { return Node()->State() == GnuNodeConnected; }));
    EXPECT_EQ(doc->GetLocalIPText(), kEngine);
    EXPECT_EQ(Node()->Host(), QStringLiteral("127.0.0.6"));
}

TEST_F(OutgoingHandshakeTest, AnswersAreDecidedByTheTable)
{
    // Closed means that the connection ends without a text, Busy that a 503 block is sent before
    // it ends.
    enum Outcome { Connected, Closed, Busy };
    struct Case {
        const char* name;
        QString answer;
        bool attached;
        Outcome outcome;
    };
    // An ultrapeer must offer query routing, while a leaf or an undeclared peer is turned away
    // with a 503 if the engine is attached. A remote's own refusal is not answered, and its X-Try
    // header does not change that.
    const Case cases[] = {
        {"ultrapeer with routing",
         QStringLiteral("GNUTELLA/0.6 200 OK\r\nX-Ultrapeer: True\r\nX-Query-Routing: 0.1\r\n\r\n"), false,
         Connected},
        {"ultrapeer without routing", QStringLiteral("GNUTELLA/0.6 200 OK\r\nX-Ultrapeer: True\r\n\r\n"),
         false, Closed},
        {"leaf", QStringLiteral("GNUTELLA/0.6 200 OK\r\nX-Ultrapeer: False\r\n\r\n"), false, Connected},
        {"leaf while attached", QStringLiteral("GNUTELLA/0.6 200 OK\r\nX-Ultrapeer: False\r\n\r\n"), true,
         Busy},
        {"undeclared while attached", QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n"), true, Busy},
        {"refusal", QStringLiteral("GNUTELLA/0.6 503 BUSY\r\nX-Try: 1.2.3.4:5\r\n\r\n"), false, Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Core().SetAttachedToUltrapeer(c.attached);
        RawPeer* peer = Dial();
        ASSERT_NE(peer, nullptr);
        // Removes the engine's request, so the checks below see only its reaction to the answer.
        peer->received.clear();
        ASSERT_TRUE(peer->SendText(c.answer));
        switch (c.outcome) {
            case Connected:
                ASSERT_TRUE(peer->WaitText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
                ASSERT_TRUE(WaitUntil([&] { return Node()->State() == GnuNodeConnected; }));
                break;
            case Closed:
                ASSERT_TRUE(peer->WaitClosed());
                EXPECT_TRUE(peer->received.isEmpty());
                break;
            case Busy:
                ASSERT_TRUE(peer->WaitClosed());
                // Only the first line is compared. The count after it makes sure that the refusal
                // goes out once.
                EXPECT_TRUE(peer->Text().startsWith(QStringLiteral("GNUTELLA/0.6 503 BUSY\r\n")));
                EXPECT_EQ(peer->Text().count(QStringLiteral("503 BUSY")), 1);
                EXPECT_EQ(Node()->State(), GnuNodeClosing);
                break;
        }
    }
}

}  // namespace
