// Peer network speed, on loopback addresses in one process:
//  - a keyword query's round trip across 10 engines (one origin, the nine others one to three
//    hops away), each answering from its own post store: the time until all nine hits are back;
//  - pings answered per second by one node flooded with them from a plain socket, against a plain
//    socket of the same layer splitting the same bytes into packets and answering each with a
//    pong (the raw rate);
//  - the peak memory of the process while a node is flooded with queries.
// Prints the rates, the ratio (ours / raw time) and the peak.

#include "bench_report.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_packets.h"
#include "p2p/gnu_peer.h"
#include "p2p/ping_flood.h"  // the tests' flood (tests/ is on this benchmark's include path)
#include "platform/async_socket.h"
#include "store/db_dispatcher.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_host.h"
#include "store/post_store_links.h"
#include "store/post_store_stand_ins.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtEndian>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kEngines = 10;
constexpr int kFloodPackets = 20000;

bool Pump(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class StoreHost : public IPostStoreHost {
public:
    explicit StoreHost(QString folder) : folder_(std::move(folder)) {}
    bool IsClosing() const override { return false; }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return PostDataFolderOf(folder_); }
    QString UserDataFolder() const override { return folder_; }
    int BackupCount() const override { return 0; }
    bool HasSubscriptionPane() const override { return false; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    void ReportStoreError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool AskToSetAsideDamagedDatabase(const QString&, const std::atomic<bool>&) override { return false; }

private:
    QString folder_;
};

class AnswerLinks : public vexo::test::NoPostStoreLinks {
public:
    explicit AnswerLinks(CGnuCore& core) : core_(core) {}
    IPeerAnswerLink* PeerAnswers() override { return &core_; }

private:
    CGnuCore& core_;
};

// The LAN discovery port of the benchmark's engines: one that is free now, never the well-known
// one, which a copy of VEXO running on the machine may hold. Each engine binds its own address, so
// they all share it.
uint16_t BenchLanPort()
{
    static const uint16_t port = [] {
        QUdpSocket probe;
        return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : quint16(0);
    }();
    return port;
}

// A post store for an engine; it answers queries once started.
struct BenchStore {
    explicit BenchStore(const QString& folder) : host(folder) {}
    GnuEngineParts Parts() { return ProgramEngineParts(store, closing); }
    StoreHost host;
    std::atomic<bool> closing{false};
    CRSSDB store{host};
};

struct Engine : BenchStore {
    Engine(const QString& address, const QString& folder)
        : BenchStore(folder), doc(Parts(), address, BenchLanPort()), links(doc.Core())
    {
        store.SetLinks(&links);
    }
    ~Engine()
    {
        // The engine stops before the store it reads, the store's worker before its links.
        doc.Shutdown();
        store.Shutdown();
    }
    CGnuDoc doc;
    AnswerLinks links;
};

QTemporaryDir& Folder()
{
    static QTemporaryDir folder;
    return folder;
}

std::vector<std::unique_ptr<Engine>>& Network()
{
    static std::vector<std::unique_ptr<Engine>> engines;
    if (!engines.empty())
        return engines;
    for (int i = 0; i < kEngines; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(30 + i);
        const QString folder = Folder().path() + QStringLiteral("/engine%1/").arg(i);
        QDir().mkpath(PostDataFolderOf(folder));
        engines.push_back(std::make_unique<Engine>(address, folder));
        Engine& engine = *engines.back();
        engine.doc.Core().StartListening();
        engine.store.StartWorkThread();
        Pump([&] { return engine.store.GetState() == CRSSDB::State::Serving; });
        if (i == 0)
            continue;  // the origin offers nothing
        engine.store.ChannelAdd(
            1, 0, QStringLiteral("0123456789abcdef0123456789abcdef"),
            {QStringLiteral("t"), QStringLiteral("http://feed/1"), QStringLiteral("x"), QStringLiteral("k")},
            0, 0, 0);
        RSSPostListPtr posts(new RSSPostList);
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = 1;
        post->guid = QStringLiteral("post-%1").arg(i);
        post->subject = QStringLiteral("news about apples");
        post->url = QStringLiteral("http://example.com/%1").arg(i);
        posts->append(post);
        engine.store.PostAdd(posts, nullptr, 1, 2, 0);
        Pump([&] { return engine.store.IsIdle(); });
    }
    // A node takes at most seven connections: the origin and engines 2 to 5 connect to engine 1,
    // engines 6 to 9 to engine 2, so the hits of the last four come three hops back.
    auto link = [&](int from, int to) {
        CGnuDoc& target = engines[to]->doc;
        engines[from]->doc.Core().ConnectNode(target.BindAddress(), target.Core().ListenPortInUse(), 0);
    };
    for (int i : {0, 2, 3, 4, 5})
        link(i, 1);
    for (int i = 6; i < kEngines; ++i)
        link(i, 2);
    Pump([&] {
        return engines[1]->doc.Core().CountNodes(3) == 5 && engines[2]->doc.Core().CountNodes(3) == 5;
    });
    return engines;
}

void PumpStores()
{
    for (auto& engine : Network())
        CResultManager::OnDBResult(engine->store, &engine->links);
}

void BM_QueryRoundTrip(benchmark::State& state)
{
    auto& engines = Network();
    CGnuCore& origin = engines[0]->doc.Core();
    int hits = 0;
    origin.SetHitReceiver([&](const Guid&, const QString&, const GnuQueryHitItem&) { ++hits; });
    for (auto _ : state) {
        hits = 0;
        origin.NetSearch(Guid(), QStringLiteral("apples"), 0, 0, -1, 0);
        if (!Pump([&] {
                PumpStores();
                return hits >= kEngines - 1;
            })) {
            state.SkipWithError("not every hit came back");
            break;
        }
    }
    origin.SetHitReceiver(nullptr);
}
BENCHMARK(BM_QueryRoundTrip)->Unit(benchmark::kMillisecond);

// A connected node with a plain socket as its remote.
struct FloodPair {
    // Never started: the flood's queries wait in its queues until they are full.
    std::unique_ptr<BenchStore> store;
    std::unique_ptr<CGnuDoc> doc;
    std::unique_ptr<platform::AsyncSocket> remote;
    CGnuPeer* node = nullptr;
};

QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

FloodPair ConnectFlood(const QString& address)
{
    FloodPair pair;
    pair.store = std::make_unique<BenchStore>(QString());
    pair.doc = std::make_unique<CGnuDoc>(pair.store->Parts(), address, BenchLanPort());
    pair.doc->Core().StartListening();
    pair.remote = std::make_unique<platform::AsyncSocket>();
    pair.remote->Create(0, platform::SocketType::Stream, QStringLiteral("127.0.0.60"));
    pair.remote->Connect(address, static_cast<uint16_t>(pair.doc->Core().ListenPortInUse()));
    Pump([&] { return pair.doc->Core().HandoffCount() == 1; });
    pair.remote->SendBuffered(Utf16(QStringLiteral("GNUTELLA CONNECT/0.6\r\nX-Ultrapeer: False\r\n\r\n")));
    Pump([&] { return pair.doc->Core().NodeCount() == 1; });
    pair.remote->SendBuffered(Utf16(QStringLiteral("GNUTELLA/0.6 200 OK\r\n\r\n")));
    pair.node = dynamic_cast<CGnuPeer*>(pair.doc->Core().NodeAt(0));
    Pump([&] { return pair.node->State() == GnuNodeConnected; });
    return pair;
}

// What the remote received back from the node, read and counted.
qsizetype Drain(platform::AsyncSocket& socket)
{
    char sink[65536];
    qsizetype total = 0;
    for (;;) {
        const int count = socket.Receive(sink, sizeof sink);
        if (count <= 0)
            return total;
        total += count;
    }
}

void BM_NodeHandlesPingFlood(benchmark::State& state)
{
    FloodPair pair = ConnectFlood(QStringLiteral("127.0.0.61"));
    const QByteArray flood = vexo::test::PingFlood(kFloodPackets);
    int round = 0;
    for (auto _ : state) {
        // New GUIDs each round, so no ping is a duplicate; every ping is answered by a pong.
        QByteArray bytes = flood;
        for (int i = 0; i < kFloodPackets; ++i)
            bytes[i * kGnuHeaderSize + 14] = static_cast<char>(round);
        ++round;
        qsizetype answered = 0;
        pair.remote->SendBuffered(bytes);
        if (!Pump([&] {
                answered += Drain(*pair.remote);
                return answered >= qsizetype(kFloodPackets) * (kGnuHeaderSize + kGnuPongPayloadSize);
            })) {
            state.SkipWithError("the node stopped answering");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFloodPackets);
}
BENCHMARK(BM_NodeHandlesPingFlood)->Unit(benchmark::kMillisecond);

// The raw side of the ping flood: a plain socket of the same layer that splits what it reads into
// packets by their headers and answers each one with a pong of the same GUID, the least any node
// answering pings does. The node does that and its own work besides (the GUID table, the route
// back, its counters).
class PlainPongAnswerer : public platform::AsyncSocket {
protected:
    void OnReceive(int) override
    {
        char buffer[131072];
        const int count = Receive(buffer, sizeof buffer);
        if (count <= 0)
            return;
        pending_.append(buffer, count);
        QByteArray answers;
        qsizetype at = 0;
        while (pending_.size() - at >= kGnuHeaderSize) {
            const char* header = pending_.constData() + at;
            const qsizetype packet = kGnuHeaderSize + qFromLittleEndian<quint32>(header + 19);
            if (pending_.size() - at < packet)
                break;
            char pong[kGnuHeaderSize + kGnuPongPayloadSize] = {};
            std::memcpy(pong, header, 16);  // the ping's GUID routes the pong back
            pong[16] = 0x01;                // pong
            pong[17] = 1;                   // TTL
            qToLittleEndian<quint32>(kGnuPongPayloadSize, pong + 19);
            answers.append(pong, sizeof pong);
            at += packet;
        }
        pending_.remove(0, at);
        SendBuffered(answers);
    }

private:
    QByteArray pending_;
};

void BM_RawSocketAnswersFlood(benchmark::State& state)
{
    platform::AsyncSocket listener;
    listener.Create(0, platform::SocketType::Stream, QStringLiteral("127.0.0.62"));
    listener.Listen(4);
    QString address;
    uint16_t port = 0;
    listener.GetSockName(address, port);
    platform::AsyncSocket sender;
    sender.Connect(QStringLiteral("127.0.0.62"), port);
    PlainPongAnswerer answerer;
    Pump([&] { return listener.Accept(answerer); });
    const QByteArray flood = vexo::test::PingFlood(kFloodPackets);
    for (auto _ : state) {
        qsizetype answered = 0;
        sender.SendBuffered(flood);
        if (!Pump([&] {
                answered += Drain(sender);
                return answered >= qsizetype(kFloodPackets) * (kGnuHeaderSize + kGnuPongPayloadSize);
            })) {
            state.SkipWithError("the plain socket stopped answering");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFloodPackets);
}
BENCHMARK(BM_RawSocketAnswersFlood)->Unit(benchmark::kMillisecond);

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Floods a node with distinct queries (forwarded nowhere, answered by no store; each round ends
// with a ping whose pong shows that everything before it was handled) and reports the process's
// peak resident size before and after.
void QueryFloodMemory()
{
    const long before = PeakKilobytes();
    FloodPair pair = ConnectFlood(QStringLiteral("127.0.0.63"));
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        QByteArray flood;
        for (int i = 0; i < kFloodPackets; ++i) {
            Guid guid;
            const int serial = round * kFloodPackets + i;
            std::memcpy(guid.bytes.data(), &serial, sizeof serial);
            guid.bytes[15] = 0x7B;
            QByteArray packet;
            BuildQuery(guid, 3, BuildQueryText(QStringLiteral("apples"), QStringLiteral("user"), 0, 0),
                       packet);
            flood += packet;
        }
        Guid marker;
        marker.bytes[0] = static_cast<uint8_t>(round);
        marker.bytes[15] = 0x3C;
        flood += BuildPing(marker, 1);
        pair.remote->SendBuffered(flood);
        qsizetype answered = 0;
        Pump([&] {
            answered += Drain(*pair.remote);
            return answered >= kGnuHeaderSize + kGnuPongPayloadSize || pair.node->State() != GnuNodeConnected;
        });
    }
    std::printf(
        "query flood: %d queries handled by one node; peak resident size %ld KB before, %ld KB after\n",
        kRounds * kFloodPackets, before, PeakKilobytes());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double roundTrip = reporter.Seconds("BM_QueryRoundTrip");
    if (roundTrip > 0)
        std::printf("query round trip across %d engines: %.2f ms\n", kEngines, roundTrip * 1000);
    const double ours = reporter.Seconds("BM_NodeHandlesPingFlood");
    const double raw = reporter.Seconds("BM_RawSocketAnswersFlood");
    if (ours > 0 && raw > 0)
        std::printf(
            "ping flood: node %.0f pings/s answered, plain socket %.0f pings/s answered, ratio (node "
            "time / plain time) min %.2f, median %.2f\n",
            kFloodPackets / ours, kFloodPackets / raw,
            reporter.MinSeconds("BM_NodeHandlesPingFlood") / reporter.MinSeconds("BM_RawSocketAnswersFlood"),
            ours / raw);
    QueryFloodMemory();
    Network().clear();
    benchmark::Shutdown();
    return 0;
}
