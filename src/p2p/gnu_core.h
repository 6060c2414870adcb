#pragma once
// CGnuCore: the engine's controller and its listening TCP socket. It owns the node connections,
// the accepted connections waiting for their first request, the LAN beacon and the three GUID
// route caches; it runs the once-a-second tick, keeps the wanted number of node connections from
// the host cache and tells the main window when the connected node count changes.
//
// User-interface thread only. Time-outs read a 64-bit monotonic millisecond clock that tests may
// replace.

#include "p2p/gnu_handoff_sock.h"
#include "p2p/gnu_peer.h"
#include "p2p/gnu_route_cache.h"
#include "platform/async_socket.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CGnuDoc;
class CGnuLanBeacon;

constexpr int kGnuEventNodeListChanged = 0x8005;
constexpr int kGnuEventNodeState = 0x8066;

class CGnuCore : public platform::AsyncSocket {
public:
    static constexpr int kMinListenPort = 2000;
    static constexpr int kMaxListenPort = 50000;
    static constexpr int kInitialPortInUse = 7878;
    static constexpr int kMaxPortFailures = 20;
    static constexpr int kListenBacklog = 30;
    static constexpr int kHandoffMaxAge = 4;
    // Accepted connections waiting for their first request, at most: a flood of connects closes
    // the surplus at once instead of holding descriptors.
    static constexpr int kMaxHandoffSockets = 64;
    static constexpr int64_t kConnectivityGraceMs = 600000;

    // Makes a node connection object for a host (the hand-shake code supplies it).
    using PeerFactory =
        std::function<std::unique_ptr<CGnuPeer>(CGnuCore& core, const QString& host, int port)>;
    // Serves the first data of an accepted connection (the request recogniser supplies it).
    using HandoffHandler = std::function<void(CGnuHandoffSock& socket)>;
    using MonotonicClock = std::function<int64_t()>;

    explicit CGnuCore(CGnuDoc& doc);
    ~CGnuCore() override;

    bool StartListening();
    void StopListening();
    void Tick();
    void ListUpkeep();
    void KeepConnections();
    void ConnectNode(const QString& host, int port, int current);
    CGnuPeer* FindNodeByHost(const QString& host);
    void KeepHostCacheFresh();
    void NotifyEvent(int event, CGnuPeer* node = nullptr);
    int CountNodes(int selector);
    int CountNodesByKind(int selector);
    int CountLeaves();
    uint16_t GetConnectivity(const CGnuPeer* except = nullptr);
    void Shutdown();

    // Adds a node connection made elsewhere (an accepted connection handed on) to the node list.
    void AddNode(std::unique_ptr<CGnuPeer> node);

    void SetPeerFactory(PeerFactory factory) { m_PeerFactory = std::move(factory); }
    void SetHandoffHandler(HandoffHandler handler) { m_HandoffHandler = std::move(handler); }
    const HandoffHandler& GetHandoffHandler() const { return m_HandoffHandler; }
    void SetMonotonicClock(MonotonicClock clock) { m_Clock = std::move(clock); }
    int64_t NowMs() const { return m_Clock(); }

    CGnuDoc& Doc() { return m_Doc; }
    int ListenPortInUse() const { return m_nListenPortInUse; }
    bool BurstMode() const { return m_bBurstMode != 0; }
    int Role() const { return m_nRole; }
    bool AttachedToUltrapeer() const { return m_bAttachedToUltrapeer != 0; }
    void SetAttachedToUltrapeer(bool attached) { m_bAttachedToUltrapeer = attached ? 1 : 0; }
    bool IsShutDown() const { return m_bShutDown != 0; }
    int64_t StartTime() const { return m_StartTime; }
    double NodeReceiveRate() const { return m_dNodeReceiveRate; }
    double NodeSendRate() const { return m_dNodeSendRate; }
    int HostListRunCounter() const { return m_nHostListRuns; }

    size_t NodeCount() const { return m_Nodes.size(); }
    CGnuPeer* NodeAt(size_t index) const { return m_Nodes[index].get(); }
    size_t HandoffCount() const { return m_Handoffs.size(); }
    CGnuHandoffSock* HandoffAt(size_t index) const { return m_Handoffs[index].get(); }
    CGnuLanBeacon* LanBeacon() const { return m_pLanBeacon.get(); }

    CGnuRouteCache m_TableRouting;  // packets of other nodes
    CGnuRouteCache m_TablePush;     // push routes
    CGnuRouteCache m_TableLocal;    // this node's own packets

    std::recursive_mutex m_NodeLock;
    std::recursive_mutex m_UploadLock;
    std::recursive_mutex m_DownloadLock;

protected:
    void OnAccept(int error) override;

private:
    CGnuDoc& m_Doc;
    std::vector<std::unique_ptr<CGnuPeer>> m_Nodes;
    std::vector<std::unique_ptr<CGnuHandoffSock>> m_Handoffs;
    int m_bShutDown = 0;
    std::unique_ptr<CGnuLanBeacon> m_pLanBeacon;
    int64_t m_StartTime = 0;
    int m_nListenPortInUse = kInitialPortInUse;
    int m_bBurstMode = 1;
    int m_nNotifiedNodeCount = 0;
    int m_nRole = GnuRoleLeaf;
    int m_bAttachedToUltrapeer = 0;
    int m_bForcedUltrapeer = 0;
    int m_nHostListRuns = 0;
    double m_dNodeReceiveRate = 0;
    double m_dNodeSendRate = 0;
    int64_t m_ListenStartMs = 0;
    int m_nKeepConnectionsCounter = 0;
    int m_nHostCacheCounter = 0;
    bool m_bStarting = false;  // re-entry guard of StartListening
    PeerFactory m_PeerFactory;
    HandoffHandler m_HandoffHandler;
    MonotonicClock m_Clock;
};
