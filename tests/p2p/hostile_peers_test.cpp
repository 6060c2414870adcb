// Real engines on loopback addresses against scripted hostile remotes: each test drives one abuse
// and checks the bound that holds (the answers sent, the connections and queues kept, the CPU
// time spent) and that a well-behaved peer is still served.
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_packets.h"
#include "p2p/gnu_peer.h"
#include "p2p/gnu_transfer_text.h"
#include "p2p/gnu_upload.h"
#include "p2p/peer_answer_links.h"
#include "platform/paths.h"
#include "raw_peer.h"
#include "store/db_dispatcher.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_links.h"
#include "store/store_runtime_fixture.h"
#include "support/loopback_listener.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using platform::AsyncSocket;
using vexo::test::DrainUntilClosed;
using vexo::test::RawPeer;
using vexo::test::Utf16;
using vexo::test::WaitUntil;

const QString kEngine = QStringLiteral("127.0.0.2");
const QString kConnect = QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n");

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double WallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class HostilePeersTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        GnuEngineParts parts = engineStore.Parts();
        parts.clock = clock.Reading();
        doc =
            std::make_unique<CGnuDoc>(std::move(parts), kEngine, vexo::test::FreeUdpPort(kEngine.toLatin1()));
        ASSERT_TRUE(doc->Core().StartListening());
    }
    void TearDown() override
    {
        doc.reset();
        PrivateHomeTest::TearDown();
    }
    CGnuCore& Core() { return doc->Core(); }
    uint16_t Port() { return static_cast<uint16_t>(Core().ListenPortInUse()); }

    // A well-behaved leaf from `from` is answered 200 OK and becomes connected.
    void ExpectGoodPeerServed(const QString& from)
    {
        RawPeer good;
        ASSERT_TRUE(good.ConnectTo(from, kEngine, Port()));
        ASSERT_TRUE(good.SendText(kConnect));
        ASSERT_TRUE(good.WaitText(QStringLiteral("Connectivity: 50\r\n\r\n"))) << good.Text().toStdString();
        EXPECT_TRUE(good.Text().startsWith(QStringLiteral("GNUTELLA/0.6 200 OK\r\n")));
        ASSERT_TRUE(good.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
        EXPECT_TRUE(WaitUntil([&] {
            CGnuNodeBase* node = Core().FindNodeByHost(from);
            return node && node->State() == GnuNodeConnected;
        }));
    }

    vexo::test::EngineStore engineStore;
    // The engine starts as on a machine that has just started.
    vexo::test::DrivenEngineClock clock{0};
    std::unique_ptr<CGnuDoc> doc;
};

TEST_F(HostilePeersTest, ARefusedPeerRepeatingItsRequestGetsOneAnswerAndIsClosed)
{
    // Refused while the engine is attached to an ultrapeer.
    Core().SetAttachedToUltrapeer(true);
    QByteArray flood;
    for (int i = 0; i < 20000; ++i)
        flood += Utf16(kConnect);
    AsyncSocket hostile(flood.size() * 2);  // never reads unless the test asks
    ASSERT_TRUE(hostile.Create(0, platform::SocketType::Stream, QStringLiteral("127.0.0.7")));
    hostile.Connect(kEngine, Port());
    ASSERT_TRUE(hostile.SendBuffered(flood));
    ASSERT_TRUE(WaitUntil([&] {
        CGnuNodeBase* node = Core().FindNodeByHost(QStringLiteral("127.0.0.7"));
        return node && node->State() == GnuNodeClosing;
    }));
    // The remote goes on asking; the engine reads no more of it.
    hostile.SendBuffered(flood);
    QByteArray received;
    ASSERT_TRUE(DrainUntilClosed(hostile, received));
    const QString text = vexo::test::FromUtf16(received);
    EXPECT_EQ(text.count(QStringLiteral("503 BUSY")), 1) << text.left(400).toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\n")));
    Core().ListUpkeep();
    EXPECT_EQ(Core().FindNodeByHost(QStringLiteral("127.0.0.7")), nullptr);

    Core().SetAttachedToUltrapeer(false);
    ExpectGoodPeerServed(QStringLiteral("127.0.0.8"));
}

TEST_F(HostilePeersTest, ManyHandshakeBlocksInOneReadAreEachHandledOnce)
{
    // An accepted remote that repeats its request thousands of times in one go is answered once
    // and still connects when it confirms.
    RawPeer peer;
    ASSERT_TRUE(peer.ConnectTo(QStringLiteral("127.0.0.7"), kEngine, Port()));
    QString many;
    for (int i = 0; i < 4000; ++i)
        many += kConnect;
    ASSERT_TRUE(peer.SendText(many + QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] {
        CGnuNodeBase* node = Core().FindNodeByHost(QStringLiteral("127.0.0.7"));
        return node && node->State() == GnuNodeConnected;
    }));
    EXPECT_EQ(peer.Text().count(QStringLiteral(" 200 OK\r\n")), 1);
}

TEST_F(HostilePeersTest, SilentHandshakenPeersGiveWayToANewcomer)
{
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 7; ++i) {
        silent.push_back(std::make_unique<RawPeer>());
        RawPeer& peer = *silent.back();
        const QString from = QStringLiteral("127.0.0.%1").arg(11 + i);
        ASSERT_TRUE(peer.ConnectTo(from, kEngine, Port()));
        ASSERT_TRUE(peer.SendText(kConnect));
        ASSERT_TRUE(peer.WaitText(QStringLiteral("\r\n\r\n")));
        ASSERT_TRUE(peer.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
        ASSERT_TRUE(WaitUntil([&] {
            CGnuNodeBase* node = Core().FindNodeByHost(from);
            return node && node->State() == GnuNodeConnected;
        }));
    }
    // A full list of peers that still talk keeps its places.
    {
        RawPeer early;
        ASSERT_TRUE(early.ConnectTo(QStringLiteral("127.0.0.30"), kEngine, Port()));
        ASSERT_TRUE(early.SendText(kConnect));
        ASSERT_TRUE(early.WaitClosed());
        EXPECT_TRUE(early.received.isEmpty());
    }
    // Once they have said nothing for long, a newcomer takes the place of one of them.
    clock.Advance(CGnuCore::kSilentNodeMs + 1);
    ExpectGoodPeerServed(QStringLiteral("127.0.0.31"));
    int closed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        closed = 0;
        for (auto& peer : silent)
            closed += peer->closed ? 1 : 0;
        return closed == 1;
    }));
    Core().ListUpkeep();
    EXPECT_EQ(Core().NodeCount(), 7u);
}

TEST_F(HostilePeersTest, UltrapeerLockOutEndsWithItsConnection)
{
    RawPeer ultrapeer;
    ASSERT_TRUE(ultrapeer.ConnectTo(QStringLiteral("127.0.0.7"), kEngine, Port()));
    ASSERT_TRUE(ultrapeer.SendText(
        QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: True\r\nX-Query-Routing: 0.1\r\n\r\n")));
    ASSERT_TRUE(ultrapeer.WaitText(QStringLiteral("\r\n\r\n")));
    ASSERT_TRUE(ultrapeer.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    ASSERT_TRUE(WaitUntil([&] { return Core().AttachedToUltrapeer(); }));
    Core().ListUpkeep();
    EXPECT_TRUE(Core().AttachedToUltrapeer()) << "kept while the ultrapeer stays";
    ultrapeer.Close();
    ASSERT_TRUE(WaitUntil([&] {
        Core().ListUpkeep();
        return !Core().AttachedToUltrapeer();
    }));
    ExpectGoodPeerServed(QStringLiteral("127.0.0.8"));
}

// Remotes that open a hand-shake and never confirm it, `perSecond` of them each second of the
// engine's clock from many addresses. Each second a good peer connects, and the engine makes a
// hand-shake of its own with a peer that answers; both confirm `confirmMs` after their answer,
// once that many newer connect requests have come, and both are let in. Peers are tens to
// hundreds of milliseconds away: a hand-shake is given its time however fast newcomers come.
TEST_F(HostilePeersTest, UnconfirmedHandshakesAtARateNeverKeepGoodPeersOut)
{
    struct Case {
        int perSecond;
        int confirmMs;
    };
    const Case cases[] = {{2, 0}, {20, 500}, {50, 200}, {100, 1000}};
    constexpr int kSeconds = 3;
    int subnet = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.perSecond << " a second, confirmed after " << c.confirmMs << " ms");
        std::vector<std::unique_ptr<RawPeer>> unconfirmed;
        int flooded = 0;
        // One more hand-shake that is never confirmed; the engine's clock moves on to the next.
        auto flood = [&] {
            auto peer = std::make_unique<RawPeer>();
            const QString from =
                QStringLiteral("127.%1.%2.%3").arg(subnet).arg(flooded / 200 + 1).arg(flooded % 200 + 1);
            ++flooded;
            ASSERT_TRUE(peer->ConnectTo(from, kEngine, Port()));
            ASSERT_TRUE(peer->SendText(kConnect));
            ASSERT_TRUE(peer->WaitText(QStringLiteral("\r\n\r\n")) || peer->WaitClosed());
            unconfirmed.push_back(std::move(peer));
            std::erase_if(unconfirmed, [](const std::unique_ptr<RawPeer>& p) { return p->closed; });
            clock.Advance(1000 / c.perSecond);
        };
        int servedIn = 0;
        int servedOut = 0;
        for (int second = 0; second < kSeconds; ++second) {
            const QString from = QStringLiteral("127.%1.250.%2").arg(subnet).arg(second + 1);
            RawPeer good;
            ASSERT_TRUE(good.ConnectTo(from, kEngine, Port()));
            ASSERT_TRUE(good.SendText(kConnect));
            ASSERT_TRUE(good.WaitText(QStringLiteral("Connectivity: 50\r\n\r\n")))
                << good.Text().toStdString();
            EXPECT_TRUE(good.Text().startsWith(QStringLiteral("GNUTELLA/0.6 200 OK\r\n")));
            const QString far = QStringLiteral("127.%1.251.%2").arg(subnet).arg(second + 1);
            vexo::test::RawListener listener;
            ASSERT_TRUE(listener.Open(far));
            Core().ConnectNode(far, listener.port, 0);
            RawPeer* answering = listener.WaitPeer();
            ASSERT_NE(answering, nullptr);
            ASSERT_TRUE(answering->WaitText(QStringLiteral("\r\n\r\n")));
            const int before = c.perSecond * c.confirmMs / 1000;
            for (int i = 0; i < before; ++i) {
                flood();
                if (HasFatalFailure())
                    return;
            }
            ASSERT_TRUE(good.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
            ASSERT_TRUE(answering->SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
            // Once its confirmation is handled, the node of the host is connected, or closed.
            auto letIn = [&](const QString& host) {
                CGnuNodeBase* node = nullptr;
                WaitUntil([&] {
                    node = Core().FindNodeByHost(host);
                    return !node || node->State() != GnuNodeConnecting;
                });
                return node && node->State() == GnuNodeConnected;
            };
            servedIn += letIn(from) ? 1 : 0;
            servedOut += letIn(far) ? 1 : 0;
            for (int i = before; i < c.perSecond; ++i) {
                flood();
                if (HasFatalFailure())
                    return;
            }
            EXPECT_LE(Core().CountNodePlaces(), CGnuCore::kMaxNodes);
            EXPECT_LE(Core().CountUnconfirmedHandshakes(), CGnuCore::kMaxUnconfirmedHandshakes);
            // Both leave again.
            good.Close();
            answering->Close();
            ASSERT_TRUE(WaitUntil([&] { return Core().CountNodePlaces() == 0; }));
            Core().Tick();
        }
        EXPECT_EQ(servedIn, kSeconds);
        EXPECT_EQ(servedOut, kSeconds);
        unconfirmed.clear();
        ++subnet;
    }
}

// Hand-shakes waiting for their confirmation, as many as are kept, all within their grace time: a
// newcomer is refused without an answer rather than cut one of them short. Once the oldest has
// waited its grace time, a newcomer takes its place.
TEST_F(HostilePeersTest, UnconfirmedHandshakesAreBoundedAndEachGetsItsGraceTime)
{
    std::vector<std::unique_ptr<RawPeer>> waiting;
    for (int i = 0; i < CGnuCore::kMaxUnconfirmedHandshakes; ++i) {
        waiting.push_back(std::make_unique<RawPeer>());
        RawPeer& peer = *waiting.back();
        ASSERT_TRUE(
            peer.ConnectTo(QStringLiteral("127.1.%1.%2").arg(i / 200 + 1).arg(i % 200 + 1), kEngine, Port()));
        ASSERT_TRUE(peer.SendText(kConnect));
        ASSERT_TRUE(peer.WaitText(QStringLiteral("\r\n\r\n"))) << i;
        ASSERT_TRUE(peer.Text().startsWith(QStringLiteral("GNUTELLA/0.6 200 OK\r\n"))) << i;
        clock.Advance(1);
    }
    ASSERT_EQ(Core().CountUnconfirmedHandshakes(), CGnuCore::kMaxUnconfirmedHandshakes);
    clock.Advance(CGnuCore::kHandshakeGraceMs - CGnuCore::kMaxUnconfirmedHandshakes - 1);
    {
        RawPeer refused;
        ASSERT_TRUE(refused.ConnectTo(QStringLiteral("127.2.0.1"), kEngine, Port()));
        ASSERT_TRUE(refused.SendText(kConnect));
        ASSERT_TRUE(refused.WaitClosed());
        EXPECT_TRUE(refused.received.isEmpty());
    }
    EXPECT_EQ(Core().CountUnconfirmedHandshakes(), CGnuCore::kMaxUnconfirmedHandshakes);
    clock.Advance(1);
    ExpectGoodPeerServed(QStringLiteral("127.2.0.2"));
    ASSERT_TRUE(waiting.front()->WaitClosed());
    int closed = 0;
    for (const auto& peer : waiting)
        closed += peer->closed ? 1 : 0;
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(Core().CountUnconfirmedHandshakes(), CGnuCore::kMaxUnconfirmedHandshakes - 1);
}

// While the chat link is down the engine does not run, but its listener still accepts: the
// upkeep alone runs once a second and frees what accepted connections leave behind.
TEST_F(HostilePeersTest, TheUpkeepFreesWhatTheListenerTakesWhileTheEngineStands)
{
    auto handoffWaits = [this](const QString&) {
        return Core().HandoffCount() == 1 && !Core().HandoffAt(0)->m_finished;
    };
    auto handshakeWaits = [this](const QString& host) {
        CGnuNodeBase* node = Core().FindNodeByHost(host);
        return node && node->State() == GnuNodeConnecting;
    };
    auto uploadWaits = [this](const QString& host) {
        for (size_t i = 0; i < Core().UploadCount(); ++i) {
            const CGnuUploadJob& job = *Core().UploadAt(i);
            if (job.m_nHost == IPFromText(host) && job.Connection() && job.m_nState == GnuTransferWaiting)
                return true;
        }
        return false;
    };
    struct Case {
        const char* name;
        QString text;  // what the remote sends before it waits
        std::function<bool(const QString&)> held;
        int heldThrough;  // upkeeps the connection is kept at least
        int closedBy;     // the upkeep that has ended it at the latest
    };
    // Hand-shakes time out at every fourth upkeep, at their second pass.
    const Case cases[] = {
        {"a connection that says nothing", QString(), handoffWaits, CGnuCore::kHandoffMaxAge + 1,
         CGnuCore::kHandoffMaxAge + 2},
        {"a hand-shake never confirmed", kConnect, handshakeWaits, 4, 8},
        {"a post request the store never answers", QStringLiteral("GET /get/post /5 HTTP/1.1\r\n\r\n"),
         uploadWaits, CGnuUploadJob::kWaitingTimeout, CGnuUploadJob::kWaitingTimeout + 1},
    };
    int from = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString host = QStringLiteral("127.0.0.%1").arg(from++);
        RawPeer peer;
        ASSERT_TRUE(peer.ConnectTo(host, kEngine, Port()));
        if (!c.text.isEmpty()) {
            ASSERT_TRUE(peer.SendText(c.text));
        }
        ASSERT_TRUE(WaitUntil([&] { return c.held(host); }));
        for (int upkeep = 1; upkeep <= c.closedBy && c.held(host); ++upkeep) {
            Core().ListenerUpkeep();
            if (upkeep <= c.heldThrough) {
                ASSERT_TRUE(c.held(host)) << "let go at upkeep " << upkeep;
            }
        }
        EXPECT_FALSE(c.held(host));
        EXPECT_TRUE(peer.WaitClosed());
        Core().ListenerUpkeep();
        EXPECT_EQ(Core().HandoffCount(), 0u);
        EXPECT_EQ(Core().NodeCount(), 0u);
    }
    // A node that has left is taken off the list at the next upkeep.
    ExpectGoodPeerServed(QStringLiteral("127.0.0.50"));
    ASSERT_EQ(Core().NodeCount(), 1u);
    Core().FindNodeByHost(QStringLiteral("127.0.0.50"))->CloseNode();
    Core().ListenerUpkeep();
    EXPECT_EQ(Core().NodeCount(), 0u);
}

// Squatters on the listener: connections from nine addresses that each send the same opening
// and no more, a new one about sixteen times a second of the engine's clock (or at the rate a
// test sets), as the engine drops the old ones. The engine's time is the test's alone, from
// before the engine was made.
class ListenerSquatTest : public HostilePeersTest {
protected:
    static constexpr int kAddresses = 9;
    static constexpr int kStepsPerTick = 16;

    // New connections a second of the engine's clock from now on.
    void SetRate(int perSecond)
    {
        stepMs_ = 1000 / perSecond;
        stepsPerTick_ = perSecond;
    }

    void SetUp() override
    {
        clock.Advance(50000);
        HostilePeersTest::SetUp();
    }

    // One more squatter from the next address; done once the engine has either taken it (and
    // what it sent) or closed it. The engine's tick runs once a second, as in the program.
    bool Squat(const QByteArray& opening)
    {
        const QString from = QStringLiteral("127.0.0.%1").arg(20 + step_ % kAddresses);
        auto squatter = std::make_unique<RawPeer>();
        if (!squatter->ConnectTo(from, kEngine, Port()) ||
            (!opening.isEmpty() && !squatter->SendBytes(opening)))
            return false;
        QString local;
        uint16_t localPort = 0;
        if (!squatter->GetSockName(local, localPort))
            return false;
        RawPeer& peer = *squatter;
        const bool settled = WaitUntil([&] {
            if (peer.closed)
                return true;
            for (size_t i = 0; i < Core().HandoffCount(); ++i) {
                const CGnuHandoffSock& waiting = *Core().HandoffAt(i);
                if (waiting.m_host == from && waiting.m_port == localPort)
                    return opening.isEmpty() || waiting.HasReceived();
            }
            return false;
        });
        squatters_.push_back(std::move(squatter));
        std::erase_if(squatters_, [](const std::unique_ptr<RawPeer>& p) { return p->closed; });
        clock.Advance(stepMs_);
        if (++step_ % stepsPerTick_ == 0)
            Core().ListUpkeep();
        return settled;
    }
    // Ends the squat: every squatter gone and the engine's list empty again.
    bool EndSquat()
    {
        squatters_.clear();
        const bool closed = WaitUntil([&] {
            for (size_t i = 0; i < Core().HandoffCount(); ++i) {
                if (!Core().HandoffAt(i)->m_finished)
                    return false;
            }
            return true;
        });
        Core().ListUpkeep();
        return closed && Core().HandoffCount() == 0;
    }

private:
    std::vector<std::unique_ptr<RawPeer>> squatters_;
    int step_ = 0;
    int64_t stepMs_ = 62;  // about sixteen connects a second
    int stepsPerTick_ = kStepsPerTick;
};

TEST_F(ListenerSquatTest, AGoodPeerIsServedWhileSquattersHoldTheListener)
{
    struct Case {
        const char* kind;
        QByteArray opening;
    };
    const Case cases[] = {
        {"silent", QByteArray()},
        {"one byte", QByteArray("G")},
        {"an unfinished request line", Utf16(QStringLiteral("GNUTELLA CONNECT/0.6\r\n"))},
    };
    int goodPeer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The squat fills the waiting list before the first good peer comes.
        for (int i = 0; i < CGnuCore::kMaxHandoffSockets + kStepsPerTick; ++i)
            ASSERT_TRUE(Squat(c.opening)) << i;
        ASSERT_EQ(Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets));
        for (int attempt = 0; attempt < 3; ++attempt) {
            ExpectGoodPeerServed(QStringLiteral("127.0.0.%1").arg(50 + goodPeer++));
            if (HasFatalFailure())
                return;
            for (int i = 0; i < kStepsPerTick; ++i)
                ASSERT_TRUE(Squat(c.opening));
        }
        ASSERT_TRUE(EndSquat());
    }
}

// Squatters that come faster than the waiting places free up, each sending one byte: every
// place is always young. A good peer that sends a whole request still gets in every time, while
// more squatters keep coming between its connect and its request.
TEST_F(ListenerSquatTest, WholeRequestsAreServedWhateverTheRateOfSquatters)
{
    constexpr int kTries = 12;
    constexpr int kSquatsBeforeRequest = 20;
    const QByteArray oneByte("G");
    int from = 50;
    for (int perSecond : {50, 200}) {
        SCOPED_TRACE(perSecond);
        SetRate(perSecond);
        for (int i = 0; i < CGnuCore::kMaxHandoffSockets + perSecond; ++i)
            ASSERT_TRUE(Squat(oneByte)) << i;
        ASSERT_EQ(Core().HandoffCount(), static_cast<size_t>(CGnuCore::kMaxHandoffSockets));
        int handshakes = 0;
        int postRequests = 0;
        for (int attempt = 0; attempt < kTries; ++attempt) {
            {
                const QString host = QStringLiteral("127.0.0.%1").arg(from++);
                RawPeer good;
                ASSERT_TRUE(good.ConnectTo(host, kEngine, Port()));
                for (int i = 0; i < kSquatsBeforeRequest; ++i)
                    ASSERT_TRUE(Squat(oneByte));
                ASSERT_TRUE(good.SendText(kConnect));
                if (good.WaitText(QStringLiteral("\r\n\r\n")) &&
                    good.Text().startsWith(QStringLiteral("GNUTELLA/0.6 200 OK\r\n")))
                    ++handshakes;
            }
            {
                const QString host = QStringLiteral("127.0.0.%1").arg(from++);
                RawPeer good;
                ASSERT_TRUE(good.ConnectTo(host, kEngine, Port()));
                for (int i = 0; i < kSquatsBeforeRequest; ++i)
                    ASSERT_TRUE(Squat(oneByte));
                ASSERT_TRUE(good.SendText(
                    gnu_transfer::BuildPostRequest(QStringLiteral("post"), 7, kEngine, Port())));
                // Taken on: the request waits for the post store (which this engine leaves unstarted).
                const bool taken = WaitUntil([&] {
                    for (size_t i = 0; i < Core().UploadCount(); ++i) {
                        const CGnuUploadJob& job = *Core().UploadAt(i);
                        if (job.m_nHost == IPFromText(host) && job.m_nIndex == 7 && job.IsAccepted())
                            return true;
                    }
                    return good.closed;
                });
                if (taken && !good.closed)
                    ++postRequests;
            }
            // Both leave: their places in the node and upload lists free up.
            ASSERT_TRUE(WaitUntil([&] {
                Core().UploadUpkeep();
                Core().ListUpkeep();
                return Core().NodeCount() == 0 && Core().UploadCount() == 0;
            }));
        }
        EXPECT_EQ(handshakes, kTries);
        EXPECT_EQ(postRequests, kTries);
        ASSERT_TRUE(EndSquat());
    }
}

// Every descriptor of the process taken: the listener cannot accept, and must not keep trying in
// a busy loop. Once descriptors are free again the waiting connection is served.
TEST_F(HostilePeersTest, ListenerBacksOffWhileDescriptorsRunOut)
{
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    RawPeer good;
    ASSERT_TRUE(good.Create(0, platform::SocketType::Stream, QStringLiteral("127.0.0.9")));
    std::vector<int> taken;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
        taken.push_back(fd);
    }
    auto release = [&] {
        for (int fd : taken)
            ::close(fd);
        taken.clear();
        setrlimit(RLIMIT_NOFILE, &original);
    };
    good.Connect(kEngine, Port());
    const bool paused = WaitUntil([&] { return Core().AcceptPaused(); });
    // From here until the connection is taken the listener waits out its back-off: the process
    // idles instead of spinning on the failing accept.
    const double cpuBefore = ProcessCpuSeconds();
    const double wallBefore = WallSeconds();
    release();
    ASSERT_TRUE(paused);
    ASSERT_TRUE(WaitUntil([&] { return Core().HandoffCount() == 1; }));
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = WallSeconds() - wallBefore;
    EXPECT_LT(cpu, wall * 0.5 + 0.05) << "cpu " << cpu << " s in " << wall << " s";

    ASSERT_TRUE(good.SendText(kConnect));
    EXPECT_TRUE(good.WaitText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n"))) << good.Text().toStdString();
}

// Post store links that count the results of the engine's own searches, beside the peer
// answers.
class CountingLinks : public vexo::test::PeerAnswerLinks, public ISearchManagerLink {
public:
    explicit CountingLinks(CGnuCore& core) : PeerAnswerLinks(core) {}
    ISearchManagerLink* SearchManager() override { return this; }

    void OnLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t) override
    {
        ++results;
        if (id >= 100 && !posts.IsNull() && !posts->isEmpty())
            ++ownWithPosts;
    }
    void OnPostAdded(int32_t, const QString&, int32_t) override {}
    void ResumeChannelSearch(const QString&, const RSSPostListPtr&, int32_t) override {}

    int results = 0;
    int ownWithPosts = 0;
};

class QueryFloodTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        const QString folder = platform::WithTrailingSlash(platform::DefaultUserDataFolder());
        ASSERT_TRUE(platform::EnsureFolder(PostDataFolderOf(folder)));
        engineStore = std::make_unique<vexo::test::EngineStore>(folder);
        store = &engineStore->store;
        GnuEngineParts parts = engineStore->Parts();
        // Time stands still: the flooding connection gets its burst and nothing more.
        parts.clock = [] { return int64_t(5000); };
        doc =
            std::make_unique<CGnuDoc>(std::move(parts), kEngine, vexo::test::FreeUdpPort(kEngine.toLatin1()));
        links = std::make_unique<CountingLinks>(doc->Core());
        store->SetLinks(links.get());
        doc->Core().SetChatId(QStringLiteral("engine"));
        ASSERT_TRUE(doc->Core().StartListening());
        ASSERT_EQ(store->StartWorkThread(), 1);
        ASSERT_TRUE(WaitUntil([&] { return store->GetState() == CRSSDB::State::Serving; }));
        ASSERT_GT(store->ChannelAdd(1, 0, QStringLiteral("0123456789abcdef0123456789abcdef"),
                                    {QStringLiteral("title"), QStringLiteral("http://feed/1"),
                                     QStringLiteral("third"), QStringLiteral("keyword")},
                                    0, 0, 0),
                  0);
        RSSPostListPtr list(new RSSPostList);
        for (int i = 0; i < 40; ++i) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->channelId = 1;
            post->guid = QStringLiteral("apple-%1").arg(i);
            post->subject = QStringLiteral("apple pie %1").arg(i);
            post->url = QStringLiteral("http://example.com/%1").arg(i);
            list->append(post);
        }
        ASSERT_GT(store->PostAdd(list, nullptr, 1, 2, 0), 0);
        ASSERT_TRUE(WaitUntil([&] { return store->IsIdle(); }));
        Pump();
    }
    void TearDown() override
    {
        doc->Shutdown();
        engineStore->store.Shutdown();
        doc.reset();
        engineStore.reset();
        links.reset();
        PrivateHomeTest::TearDown();
    }
    void Pump() { CResultManager::OnDBResult(engineStore->store, links.get()); }

    // A remote leaf connected to the engine.
    CGnuPeer* Connect(RawPeer& remote, const QString& from)
    {
        if (!remote.ConnectTo(from, kEngine, static_cast<uint16_t>(doc->Core().ListenPortInUse())) ||
            !remote.SendText(kConnect) || !remote.WaitText(QStringLiteral("\r\n\r\n")) ||
            !remote.SendText(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")))
            return nullptr;
        CGnuPeer* node = nullptr;
        WaitUntil([&] {
            node = dynamic_cast<CGnuPeer*>(doc->Core().FindNodeByHost(from));
            return node && node->State() == GnuNodeConnected;
        });
        return node && node->State() == GnuNodeConnected ? node : nullptr;
    }

    static QByteArray Query(int serial, uint32_t kind)
    {
        Guid guid;
        std::memcpy(guid.bytes.data(), &serial, sizeof serial);
        guid.bytes[15] = 0x5A;
        QByteArray packet;
        BuildQuery(guid, 7,
                   BuildQueryText(QStringLiteral("apple"), QStringLiteral("flooder"), kind, 0, QString()),
                   packet);
        return packet;
    }

    std::unique_ptr<vexo::test::EngineStore> engineStore;
    CRSSDB* store = nullptr;
    std::unique_ptr<CGnuDoc> doc;
    std::unique_ptr<CountingLinks> links;
};

TEST_F(QueryFloodTest, OwnSearchesAreAllAnsweredBesideAPeersFlood)
{
    RawPeer flooder;
    CGnuPeer* node = Connect(flooder, QStringLiteral("127.0.0.7"));
    ASSERT_NE(node, nullptr);
    const int flood = 2000;
    QByteArray bytes;
    for (int i = 0; i < flood; ++i)
        bytes += Query(i, 0);
    ASSERT_TRUE(flooder.SendBytes(bytes));
    // The user searches twenty times while the flood comes in.
    const int own = 20;
    for (int i = 0; i < own; ++i)
        ASSERT_GT(
            store->SearchPosts(9, QStringLiteral("apple"), QString(), QString(), 0, DBSearchSpec(), 100 + i),
            0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Pump();
            return node->QueriesDropped() == flood - CGnuPeer::kQueryBurst && links->ownWithPosts == own &&
                   store->IsIdle();
        },
        30000))
        << node->QueriesDropped() << " dropped, " << links->ownWithPosts << " own searches answered";
    // The connection's burst was searched and answered with hits.
    EXPECT_TRUE(flooder.WaitBytes(1000));
}

TEST_F(QueryFloodTest, PeersCannotUseTheKindsOfTheProgramsOwnSearches)
{
    RawPeer peer;
    CGnuPeer* node = Connect(peer, QStringLiteral("127.0.0.7"));
    ASSERT_NE(node, nullptr);
    QByteArray bytes;
    int serial = 0;
    for (uint32_t kind : {1u, 2u, 5u, 7u, 9u, 12u})
        bytes += Query(serial++, kind);
    // A query of a kind that peers send, last, shows when the others have been handled.
    bytes += Query(serial++, 0);
    ASSERT_TRUE(peer.SendBytes(bytes));
    ASSERT_TRUE(WaitUntil([&] {
        Pump();
        return node->PacketsLogged(3) == serial && !peer.received.isEmpty() && store->IsIdle();
    }));
    Pump();
    EXPECT_EQ(node->PacketsHandled(3), 1);
    EXPECT_EQ(links->results, 0);
}

}  // namespace
