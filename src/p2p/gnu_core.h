#pragma once
// CGnuCore: the engine's controller and its listening TCP socket. It owns the node connections,
// the accepted connections waiting for their first request, the LAN beacon and the three GUID
// route caches; it runs the once-a-second tick, keeps the wanted number of node connections from
// the host cache and tells the main window when the connected node count changes.
//
// User-interface thread only. Time-outs read a 64-bit monotonic millisecond clock, one of the
// parts the engine is made over (GnuEngineParts).

#include "p2p/gnu_fetch_records.h"
#include "p2p/gnu_handoff_sock.h"
#include "p2p/gnu_peer.h"
#include "p2p/gnu_route_cache.h"
#include "p2p/gnu_upload.h"
#include "platform/async_socket.h"
#include "store/post_store_links.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CGnuDoc;
class CGnuFetchJob;
class CGnuFetchSock;
class CGnuLanBeacon;
class CRSSDB;
struct RSSPost;

// A peer that a download has sent its request to, with the post it asked for.
struct GnuBusyHost {
    uint32_t host = 0;
    int port = 0;
    QString name;
};

// One result of a query hit that answers this node's own query, as the search side receives it.
struct GnuQueryHitItem {
    QString userId;
    QString host;
    int port = 0;
    uint16_t version = 0;  // the trailer's 16-bit value
    int kindClass = 0;
    uint8_t kindByte = 0;
    QString name;  // the post's guid
    QString title;
    QString link;
    uint32_t size = 0;  // the post's date, seconds since 1970
    uint32_t fileIndex = 0;
    Guid queryGuid;
    uint32_t speed = 0;
    bool push = false;
    bool busy = false;
    bool uploaded = false;
    bool measured = false;
    uint64_t connection = 0;
    Guid servent;
    int hops = 0;
    QString nameLower;
    QString extensions;
};

constexpr int kGnuEventNodeListChanged = 0x8005;
constexpr int kGnuEventNodeState = 0x8066;

class CGnuCore;

// Makes a node connection object for a host.
using GnuPeerFactory =
    std::function<std::unique_ptr<CGnuNodeBase>(CGnuCore& core, const QString& host, int port)>;
using GnuMonotonicClock = std::function<int64_t()>;

// What an engine is made over. The post store and the closing flag must outlive the engine's
// work: the engine is shut down before either goes.
struct GnuEngineParts {
    // Answers peers' queries and serves the posts they ask for.
    CRSSDB& postStore;
    // The program's closing flag: while it is raised nothing fetched is handed on and the
    // transfer sockets skip their bookkeeping, since the engine's lists go as a whole.
    const std::atomic<bool>& closing;
    GnuPeerFactory peers;
    // Milliseconds, never going back and never wrapping.
    GnuMonotonicClock clock;
};

// The parts of the engine the program runs: node connections speak the hand-shake of CGnuPeer
// and time comes from the steady clock.
GnuEngineParts ProgramEngineParts(CRSSDB& postStore, const std::atomic<bool>& closing);

class CGnuCore : public platform::AsyncSocket, public IPeerAnswerLink {
public:
    static constexpr int kMinListenPort = 2000;
    static constexpr int kMaxListenPort = 50000;
    static constexpr int kInitialPortInUse = 7878;
    static constexpr int kMaxPortFailures = 20;
    static constexpr int kListenBacklog = 30;
    static constexpr int kHandoffMaxAge = 4;
    // Accepted connections waiting for their first request, at most. When all are taken, the
    // oldest one that has sent nothing within kHandoffSilentMs, or has not finished its request
    // within kHandoffRequestMs, makes room for a newcomer, else the oldest of all: connections
    // that stay silent or send a byte now and then, however fast they come, can never lock peers
    // out of the listener. A connection whose whole request has arrived is served before it
    // gives way.
    static constexpr int kMaxHandoffSockets = 64;
    // A peer sends its whole first request as soon as it has connected; one still waiting after
    // this long keeps its place only while there is room.
    static constexpr int64_t kHandoffRequestMs = 2000;
    // A newcomer whose request is still on its way is not taken for a silent one before this.
    static constexpr int64_t kHandoffSilentMs = 1000;
    // Waiting connections from one address, at most: a newcomer from that address replaces its
    // oldest one.
    static constexpr int kMaxHandoffsPerAddress = 8;
    static constexpr int64_t kConnectivityGraceMs = 600000;
    // Node places: connected nodes and the engine's own hand-shakes under way, at most. A peer's
    // hand-shake takes a place only once the peer has confirmed it.
    static constexpr int kMaxNodes = 7;
    // Peers' hand-shakes answered and waiting for the peer's confirmation, at most. A peer far
    // away confirms a round trip after the answer, so each must be given time whatever the rate
    // of newcomers: a newcomer takes the place of the oldest only once that one has waited
    // kHandshakeGraceMs, else it is refused. Up to kMaxUnconfirmedHandshakes / kHandshakeGraceMs
    // connect requests a second are all answered and each is waited for that long.
    static constexpr int kMaxUnconfirmedHandshakes = 256;
    static constexpr int64_t kHandshakeGraceMs = 2000;
    // A connected node that has sent nothing for this long, though it is pinged at every upkeep
    // (91 s), may give its place to a newcomer when every place is taken.
    static constexpr int64_t kSilentNodeMs = 200000;
    // Finished upload records kept at most (the oldest go first).
    static constexpr size_t kMaxFinishedUploads = 256;
    // Post text held for the answers of all uploads, at most; one answer alone may hold more,
    // so that any post can be served.
    static constexpr qsizetype kMaxHeldAnswerBytes = 32 * 1024 * 1024;

    // Receives every result of a hit that answers this node's own query.
    using HitReceiver =
        std::function<void(const Guid& queryGuid, const QString& name, const GnuQueryHitItem& item)>;
    // Receives each post a download fetched: the search's GUID, the post key and the post.
    using PostFetchedReceiver =
        std::function<void(const Guid& searchGuid, const QString& key, RSSPost& post)>;

    CGnuCore(CGnuDoc& doc, GnuEngineParts parts);
    ~CGnuCore() override;

    bool StartListening();
    void StopListening();
    void Tick();
    // The tick's upkeep alone, for the seconds in which the engine does not run (the chat link is
    // down) while the listener still accepts: closed nodes and stale accepted connections go,
    // unconfirmed hand-shakes time out, and uploads are looked after; nothing new is started.
    void ListenerUpkeep();
    void ListUpkeep();
    // Deletes the closed nodes from the node list.
    void RemoveClosedNodes();
    void KeepConnections();
    // One pass of the hand-shake time-out for every node still connecting.
    void TimeOutHandshakes();
    void ConnectNode(const QString& host, int port, int current);
    CGnuNodeBase* FindNodeByHost(const QString& host);
    // The first connected node silent for more than kSilentNodeMs, or null.
    CGnuNodeBase* SilentNode();
    // Nodes that hold a place: connected, or the engine's own hand-shakes under way.
    int CountNodePlaces(const CGnuNodeBase* except = nullptr);
    // Peers' hand-shakes answered and not yet confirmed.
    int CountUnconfirmedHandshakes();
    // Whether a peer's connect request from a new address is answered: a place is free (or a
    // silent node may give its place) and the hand-shakes waiting leave room, the oldest of them
    // closed when it has waited its grace time. False: the request is refused.
    bool RoomForHandshake();
    // A peer confirms its hand-shake: true when `node` may take a place, a silent node closed
    // for it when the places are all taken.
    bool TakeNodePlace(const CGnuNodeBase& node);
    void KeepHostCacheFresh();
    void NotifyEvent(int event, CGnuNodeBase* node = nullptr);
    int CountNodes(int selector);
    int CountNodesByKind(int selector);
    int CountLeaves();
    uint16_t GetConnectivity(const CGnuNodeBase* except = nullptr);
    void Shutdown();

    // ---- queries, answers, forwarding and routing ----
    // The post store that answers peers' queries and serves posts to them.
    CRSSDB& PostStore() const { return m_PostStore; }
    // The user's chat id, sent as the user id of queries and hits.
    void SetChatId(const QString& id) { m_strChatId = id; }
    QString ChatId() const { return m_strChatId; }
    void SetHitReceiver(HitReceiver receiver) { m_HitReceiver = std::move(receiver); }
    const HitReceiver& GetHitReceiver() const { return m_HitReceiver; }

    // `date` in seconds since 1970 (0: none); a negative day count sends no date.
    Guid NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind, int64_t date,
                   int dayCount, uint32_t number);
    Guid BroadcastQuery(QByteArray& packet, const Guid& guid);
    void SendQueryHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                       int32_t sourceKind) override;
    void SendQueryHitsPlain(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                            int32_t sourceKind) override;
    // Hands the post store's item text to the upload that asked for it, while it is listed.
    void AnswerUpload(CGnuUploadJob* requester, const QString& itemXml) override;
    void RouteQueryHit(const DBSearchSpec& spec, QByteArray& entries, int entryCount);
    // A push for a host that offers a post: sent only on the host's push connection, while it is
    // listed and connected.
    bool SendPush(const Guid& servent, uint32_t fileIndex, uint64_t pushConnection, uint8_t ttl);
    void ForwardPing(const char* packet, int length, uint64_t source);
    void ForwardQuery(const char* packet, int length, uint64_t source);
    void RoutePong(const char* packet, int length, const GnuRouteEntry& route);
    void RouteQueryHitBack(const char* packet, int length, const GnuRouteEntry& route);
    void RoutePush(const char* packet, int length, const GnuRouteEntry& route);
    // The listed node with the id, or null.
    CGnuNodeBase* FindNode(uint64_t id);
    // Adds a host of a hit to the host cache, unless it is no address to connect to (0.0.0.0,
    // the broadcast address) or this node's own address.
    bool AddHitHost(const QString& host, int port, int hops);

    // Adds a node connection made elsewhere (an accepted connection handed on) to the node list.
    void AddNode(std::unique_ptr<CGnuNodeBase> node);
    // Takes an accepted connection's post request over into the upload list.
    void TakeUploadRequest(CGnuHandoffSock& socket);
    // Once a second: the uploads' time-outs; closed uploads that sent nothing are deleted.
    void UploadUpkeep();
    // True while fewer uploads than "MaxUploads" (none set: no limit) are taken on, `asking`
    // aside.
    bool UploadSlotFree(const CGnuUploadJob& asking);
    // True when `asking` may hold an answer of `bytes` beside what the other uploads hold.
    bool MayHoldAnswer(const CGnuUploadJob& asking, qsizetype bytes);
    size_t UploadCount() const { return m_Uploads.size(); }
    CGnuUploadJob* UploadAt(size_t index) const { return m_Uploads[index].get(); }

    // ---- downloads ----
    // The download for the request's key and size (given the request's hosts), or a new one.
    CGnuFetchJob* StartFetch(const GnuFetchRequest& request, int number);
    void RemoveFetch(CGnuFetchJob* job);
    bool HasFreeFetchSlot() const;
    void DownloadStarting() { ++m_nStartingDownloads; }
    void DownloadStarted() { --m_nStartingDownloads; }
    // Downloads with a receiving connection (also kept as the active downloads count).
    int CountActiveDownloads();
    int ActiveDownloadCount() const { return m_nActiveDownloads; }
    int StartingDownloadCount() const { return m_nStartingDownloads; }
    // Once a second: the downloads' upkeep, the pause of downloads over the limit, the shares
    // of the download cap and the peak rates.
    void DownloadUpkeep();
    size_t DownloadCount() const { return m_Downloads.size(); }
    CGnuFetchJob* DownloadAt(size_t index) const { return m_Downloads[index].get(); }
    double DownloadRate() const { return m_dDownloadRate; }
    double UploadRate() const { return m_dUploadRate; }
    // Gives the host to every download of that search that waits for that post.
    void AddHostToDownloads(const Guid& searchGuid, const QString& key, const GnuHitResult& host);
    // Uploads in the sending state.
    int CountActiveUploads();
    bool AddBusyHost(uint32_t host, int port, const QString& name);
    void RemoveBusyHost(uint32_t host, int port);
    // 0 not listed, 1 listed for the same name, 2 listed for another name.
    int CheckBusyHost(uint32_t host, int port, const QString& name);
    void AddTransferSocket(CGnuFetchSock* socket);
    void RemoveTransferSocket(CGnuFetchSock* socket);
    // True when another listed transfer socket has the same peer address and port.
    bool HasTransferTo(const CGnuFetchSock* socket) const;
    // A finished download connection is never kept for another request.
    bool KeepTransferSocket(CGnuFetchSock*) { return false; }
    void SetPostFetchedReceiver(PostFetchedReceiver receiver) { m_PostFetchedReceiver = std::move(receiver); }
    const PostFetchedReceiver& GetPostFetchedReceiver() const { return m_PostFetchedReceiver; }
    bool IsClosing() const { return m_Closing.load(); }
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
    CGnuNodeBase* NodeAt(size_t index) const { return m_Nodes[index].get(); }
    size_t HandoffCount() const { return m_Handoffs.size(); }
    CGnuHandoffSock* HandoffAt(size_t index) const { return m_Handoffs[index].get(); }
    CGnuLanBeacon* LanBeacon() const { return m_pLanBeacon.get(); }

    CGnuRouteCache m_TableRouting;  // packets of other nodes
    CGnuRouteCache m_TablePush;     // push routes
    CGnuRouteCache m_TableLocal;    // this node's own packets

    std::recursive_mutex m_NodeLock;
    std::recursive_mutex m_UploadLock;
    std::recursive_mutex m_DownloadLock;
    std::mutex m_BusyHostLock;

protected:
    void OnAccept(int error) override;

private:
    CGnuDoc& m_Doc;
    std::vector<std::unique_ptr<CGnuNodeBase>> m_Nodes;
    std::vector<std::unique_ptr<CGnuHandoffSock>> m_Handoffs;
    std::vector<std::unique_ptr<CGnuUploadJob>> m_Uploads;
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
    CRSSDB& m_PostStore;
    const std::atomic<bool>& m_Closing;
    GnuPeerFactory m_PeerFactory;
    GnuMonotonicClock m_Clock;
    QString m_strChatId;
    HitReceiver m_HitReceiver;
    PostFetchedReceiver m_PostFetchedReceiver;
    std::vector<std::unique_ptr<CGnuFetchJob>> m_Downloads;
    std::vector<GnuBusyHost> m_BusyHosts;
    std::vector<CGnuFetchSock*> m_TransferSockets;
    int m_nStartingDownloads = 0;
    int m_nActiveDownloads = 0;
    double m_dDownloadRate = 0;
    double m_dUploadRate = 0;

    // Makes room in the hand-off list for a connection from `host`.
    void MakeRoomForHandoff(const QString& host);
    // Drops the waiting connection at `index` from the list, once what it has sent is read.
    void GiveUpHandoff(size_t index);
    void RouteTo(const char* packet, int length, uint64_t connection, int queue);
    void ForwardToAll(const char* packet, int length, uint64_t source, int queue);
    void SendHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits, int form);
};
