#include "p2p/gnu_core.h"

#include "core/vexo_messages.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_fetch_sock.h"
#include "p2p/gnu_lan_beacon.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SelectorTakes(int selector, bool inbound)
{
    return selector == 3 || (selector == 1 && inbound) || (selector == 2 && !inbound);
}

// A peer's hand-shake answered by this node, its confirmation still to come.
bool IsUnconfirmed(const CGnuNodeBase& node)
{
    return node.State() == GnuNodeConnecting && node.IsInbound();
}

bool HoldsPlace(const CGnuNodeBase& node)
{
    return node.State() == GnuNodeConnected || (node.State() == GnuNodeConnecting && !node.IsInbound());
}

}  // namespace

GnuEngineParts ProgramEngineParts(CRSSDB& postStore, const std::atomic<bool>& closing)
{
    return GnuEngineParts{postStore, closing,
                          [](CGnuCore& core, const QString& host, int port) -> std::unique_ptr<CGnuNodeBase> {
                              return std::make_unique<CGnuPeer>(core, host, port);
                          },
                          SteadyMilliseconds};
}

CGnuCore::CGnuCore(CGnuDoc& doc, GnuEngineParts parts)
    : m_Doc(doc),
      m_PostStore(parts.postStore),
      m_Closing(parts.closing),
      m_PeerFactory(std::move(parts.peers)),
      m_Clock(std::move(parts.clock))
{
    m_Nodes.reserve(10);
    m_pLanBeacon = std::make_unique<CGnuLanBeacon>(*this);
    m_pLanBeacon->Open();
    m_StartTime = platform::CurrentUnixTime();
    m_ListenStartMs = m_Clock();
}

CGnuCore::~CGnuCore()
{
    Shutdown();
}

bool CGnuCore::StartListening()
{
    if (m_bStarting)
        return false;
    m_bStarting = true;
    int port = m_Doc.GetListenPort();
    if (port > kMaxListenPort || port < kMinListenPort)
        port = CGnuDoc::kDefaultListenPort;
    StopListening();
    m_ListenStartMs = m_Clock();
    int failures = 0;
    for (;;) {
        // A port held by a socket that is bound but not listening only shows when listening.
        if (Create(static_cast<uint16_t>(port), platform::SocketType::Stream, m_Doc.BindAddress()) &&
            Listen(kListenBacklog))
            break;
        const int error = lastError();
        Close();
        if (error != platform::kWsaEAddrInUse || port == 0) {
            m_bStarting = false;
            return false;
        }
        ++failures;
        if (failures > kMaxPortFailures) {
            port = 0;
        } else {
            ++port;
            if (port > kMaxListenPort)
                port = CGnuDoc::kDefaultListenPort;
        }
    }
    // The port the system actually gave, which differs from the one asked for when any port was.
    QString address;
    uint16_t actual = 0;
    if (GetSockName(address, actual))
        port = actual;
    if (failures > 0) {
        m_Doc.SetListenPort(port);
        m_Doc.SaveSettings();
    }
    m_bStarting = false;
    m_nListenPortInUse = port;
    return true;
}

void CGnuCore::StopListening()
{
    if (IsOpen()) {
        ShutDown(2);
        Close();
    }
    {
        std::lock_guard lock(m_NodeLock);
        for (auto& node : m_Nodes) {
            if (node->State() != GnuNodeClosing)
                node->CloseNode();
        }
    }
    NotifyEvent(kGnuEventNodeListChanged);
}

void CGnuCore::OnAccept(int error)
{
    if (error != 0 || platform::IsProgramClosing())
        return;
    auto socket = std::make_unique<CGnuHandoffSock>(*this);
    QString host;
    uint16_t port = 0;
    if (!Accept(*socket, &host, &port))
        return;
    MakeRoomForHandoff(host);
    socket->m_host = host;
    socket->m_port = port;
    socket->m_acceptedMs = m_Clock();
    m_Handoffs.push_back(std::move(socket));
}

void CGnuCore::MakeRoomForHandoff(const QString& host)
{
    // The list is in the order of acceptance: the first match is the oldest.
    size_t oldestFromHost = m_Handoffs.size();
    int fromHost = 0;
    for (size_t i = 0; i < m_Handoffs.size(); ++i) {
        if (m_Handoffs[i]->m_host == host && !m_Handoffs[i]->m_finished) {
            if (fromHost++ == 0)
                oldestFromHost = i;
        }
    }
    if (fromHost >= kMaxHandoffsPerAddress) {
        GiveUpHandoff(oldestFromHost);
        return;
    }
    if (static_cast<int>(m_Handoffs.size()) < kMaxHandoffSockets)
        return;
    auto room = std::find_if(m_Handoffs.begin(), m_Handoffs.end(),
                             [](const auto& socket) { return socket->m_finished; });
    if (room == m_Handoffs.end()) {
        // What a connection has sent does not matter once its time for a request is up: a byte
        // now and then must not hold a place against a peer with a whole request.
        const int64_t now = m_Clock();
        room = std::find_if(m_Handoffs.begin(), m_Handoffs.end(), [now](const auto& socket) {
            const int64_t age = now - socket->m_acceptedMs;
            return (!socket->HasReceived() && age >= kHandoffSilentMs) || age >= kHandoffRequestMs;
        });
    }
    // Connections coming faster than places free up keep every place young. The newcomer still
    // gets one, from the oldest: a peer sends its whole request right after connecting, so it is
    // on its way long before as many others have come after it as the list holds.
    GiveUpHandoff(room == m_Handoffs.end() ? 0 : static_cast<size_t>(room - m_Handoffs.begin()));
}

void CGnuCore::GiveUpHandoff(size_t index)
{
    // A whole request already waiting on the connection is served, not thrown away: it only has
    // not been read yet.
    m_Handoffs[index]->ReadWaiting();
    m_Handoffs.erase(m_Handoffs.begin() + static_cast<std::ptrdiff_t>(index));
}

void CGnuCore::Tick()
{
    ListUpkeep();
    DownloadUpkeep();
    UploadUpkeep();
    ++m_nKeepConnectionsCounter;
    ++m_nHostCacheCounter;
    if (m_bBurstMode)
        m_nKeepConnectionsCounter = -1;
    if (m_nKeepConnectionsCounter > 3 || m_nKeepConnectionsCounter < 0) {
        m_nKeepConnectionsCounter = 0;
        KeepConnections();
    }
    if (m_nHostCacheCounter > 90 || m_nHostCacheCounter < 0) {
        m_nHostCacheCounter = 0;
        KeepHostCacheFresh();
    }
}

void CGnuCore::ListenerUpkeep()
{
    ListUpkeep();
    UploadUpkeep();
    // Hand-shakes time out at the pace the running engine gives them.
    ++m_nKeepConnectionsCounter;
    if (m_nKeepConnectionsCounter > 3 || m_nKeepConnectionsCounter < 0) {
        m_nKeepConnectionsCounter = 0;
        TimeOutHandshakes();
    }
}

void CGnuCore::ListUpkeep()
{
    for (auto it = m_Handoffs.begin(); it != m_Handoffs.end();) {
        if ((*it)->m_finished || (*it)->m_age > kHandoffMaxAge) {
            it = m_Handoffs.erase(it);
        } else {
            ++(*it)->m_age;
            ++it;
        }
    }
    std::lock_guard lock(m_NodeLock);
    RemoveClosedNodes();
    // This leaf keeps to the ultrapeer it attached to only while that connection lasts: once no
    // ultrapeer is left, other copies of the program may connect again.
    if (m_bAttachedToUltrapeer &&
        std::none_of(m_Nodes.begin(), m_Nodes.end(), [](const std::unique_ptr<CGnuNodeBase>& node) {
            return node->Kind() == GnuRoleUltrapeer && node->State() != GnuNodeClosing;
        }))
        m_bAttachedToUltrapeer = 0;
}

void CGnuCore::RemoveClosedNodes()
{
    std::lock_guard lock(m_NodeLock);
    std::erase_if(m_Nodes,
                  [](const std::unique_ptr<CGnuNodeBase>& node) { return node->State() == GnuNodeClosing; });
}

int CGnuCore::CountNodePlaces(const CGnuNodeBase* except)
{
    std::lock_guard lock(m_NodeLock);
    return static_cast<int>(std::count_if(m_Nodes.begin(), m_Nodes.end(), [except](const auto& node) {
        return node.get() != except && HoldsPlace(*node);
    }));
}

int CGnuCore::CountUnconfirmedHandshakes()
{
    std::lock_guard lock(m_NodeLock);
    return static_cast<int>(
        std::count_if(m_Nodes.begin(), m_Nodes.end(), [](const auto& node) { return IsUnconfirmed(*node); }));
}

bool CGnuCore::RoomForHandshake()
{
    std::lock_guard lock(m_NodeLock);
    RemoveClosedNodes();
    // Only a peer that could take a place once it confirms is answered.
    if (CountNodePlaces() >= kMaxNodes && !SilentNode())
        return false;
    if (CountUnconfirmedHandshakes() < kMaxUnconfirmedHandshakes)
        return true;
    // The list is in the order the nodes came: the first unconfirmed one is the oldest. Before
    // its grace time is up it may still be a far peer on its way to confirm: the newcomer waits.
    const auto oldest =
        std::find_if(m_Nodes.begin(), m_Nodes.end(), [](const auto& node) { return IsUnconfirmed(*node); });
    if (oldest == m_Nodes.end() || m_Clock() - (*oldest)->CreationMs() < kHandshakeGraceMs)
        return false;
    (*oldest)->CloseNode();
    RemoveClosedNodes();
    return true;
}

bool CGnuCore::TakeNodePlace(const CGnuNodeBase& node)
{
    std::lock_guard lock(m_NodeLock);
    if (CountNodePlaces(&node) < kMaxNodes)
        return true;
    CGnuNodeBase* silent = SilentNode();
    if (!silent || silent == &node)
        return false;
    silent->CloseNode();
    return true;
}

CGnuNodeBase* CGnuCore::SilentNode()
{
    std::lock_guard lock(m_NodeLock);
    const int64_t now = m_Clock();
    for (auto& node : m_Nodes) {
        const int64_t last = node->LastReceiveMs();
        if (node->State() == GnuNodeConnected && last >= 0 && now - last > kSilentNodeMs)
            return node.get();
    }
    return nullptr;
}

void CGnuCore::TimeOutHandshakes()
{
    std::lock_guard lock(m_NodeLock);
    int connected = 0;
    for (auto& node : m_Nodes) {
        if (node->State() == GnuNodeConnected)
            ++connected;
    }
    // Closing a node may change the list's entries' states, never the list itself.
    for (size_t i = 0; i < m_Nodes.size(); ++i) {
        if (m_Nodes[i]->State() == GnuNodeConnecting)
            m_Nodes[i]->HandshakeTimeout(connected > 0);
    }
}

void CGnuCore::KeepConnections()
{
    const int have = CountNodesByKind(2);
    TimeOutHandshakes();
    const int wanted = m_Doc.GetWantedConnections();
    if (have >= wanted)
        return;
    const int attempts = m_bBurstMode ? 2 * (wanted - have) : 1;
    for (int i = 0; i < attempts; ++i) {
        GnuHostEntry entry;
        if (!m_Doc.HostCache().PopHost(entry))
            break;
        ConnectNode(entry.host, entry.port, have);
    }
}

void CGnuCore::ConnectNode(const QString& host, int port, int current)
{
    std::lock_guard lock(m_NodeLock);
    const int wanted = m_Doc.GetWantedConnections();
    if (wanted != 0 && current >= wanted)
        return;
    if (FindNodeByHost(host))
        return;
    std::unique_ptr<CGnuNodeBase> node = m_PeerFactory(*this, host, port);
    if (!node || !node->Create(0, platform::SocketType::Stream, m_Doc.BindAddress()))
        return;
    if (!node->Connect(host, static_cast<uint16_t>(port))) {
        if (node->lastError() != platform::kWsaEWouldBlock)
            return;
        node->SetConnecting();
    }
    if (m_Nodes.size() == m_Nodes.capacity())
        m_Nodes.reserve(m_Nodes.capacity() * 2);
    m_Nodes.push_back(std::move(node));
    NotifyEvent(kGnuEventNodeListChanged);
}

CGnuNodeBase* CGnuCore::FindNodeByHost(const QString& host)
{
    std::lock_guard lock(m_NodeLock);
    for (auto& node : m_Nodes) {
        if (node->Host() == host)
            return node.get();
    }
    return nullptr;
}

void CGnuCore::AddNode(std::unique_ptr<CGnuNodeBase> node)
{
    if (!node)
        return;
    std::lock_guard lock(m_NodeLock);
    if (m_Nodes.size() == m_Nodes.capacity())
        m_Nodes.reserve(m_Nodes.capacity() * 2);
    m_Nodes.push_back(std::move(node));
    NotifyEvent(kGnuEventNodeListChanged);
}

void CGnuCore::KeepHostCacheFresh()
{
    m_dNodeReceiveRate = 0;
    m_dNodeSendRate = 0;
    {
        std::lock_guard lock(m_NodeLock);
        for (auto& node : m_Nodes) {
            double received = 0, sent = 0;
            if (node->State() == GnuNodeConnected && node->TrafficAverages(received, sent)) {
                m_dNodeReceiveRate += received;
                m_dNodeSendRate += sent;
            }
        }
        for (size_t i = 0; i < m_Nodes.size(); ++i)
            m_Nodes[i]->PeriodicUpkeep();
    }
    if (m_nHostListRuns < 60)
        ++m_nHostListRuns;
    if (m_nHostListRuns >= 60)
        m_nHostListRuns = 0;
    if (m_Doc.HostCache().Count() == 0 && m_nHostListRuns % 10 == 0)
        m_Doc.FetchWebHostCache();
}

void CGnuCore::NotifyEvent(int event, CGnuNodeBase* node)
{
    if (event != kGnuEventNodeState || node)
        return;
    const int count = CountNodes(3);
    if (count == m_nNotifiedNodeCount)
        return;
    const int first = (count == 1 && m_nNotifiedNodeCount == 0) ? 1 : 0;
    m_nNotifiedNodeCount = count;
    if (count == 3)
        m_bBurstMode = 0;
    platform::SendMessage(m_Doc.MainWindow(), WM_VEXO_NODEUPDATE, static_cast<platform::WPARAM>(count),
                          static_cast<platform::LPARAM>(first));
}

int CGnuCore::CountNodes(int selector)
{
    std::lock_guard lock(m_NodeLock);
    int count = 0;
    for (auto& node : m_Nodes) {
        if (node->State() != GnuNodeConnected || !SelectorTakes(selector, node->IsInbound()))
            continue;
        if (m_nRole == GnuRoleUltrapeer && !m_bAttachedToUltrapeer && node->Kind() == GnuRoleLeaf)
            continue;
        ++count;
    }
    return count;
}

int CGnuCore::CountNodesByKind(int selector)
{
    std::lock_guard lock(m_NodeLock);
    int count = 0;
    for (auto& node : m_Nodes) {
        if (!SelectorTakes(selector, node->IsInbound()))
            continue;
        if (m_nRole == GnuRoleUltrapeer && !m_bAttachedToUltrapeer && node->Kind() == GnuRoleLeaf)
            continue;
        ++count;
    }
    return count;
}

int CGnuCore::CountLeaves()
{
    if (m_bAttachedToUltrapeer || m_nRole != GnuRoleUltrapeer)
        return 0;
    std::lock_guard lock(m_NodeLock);
    int count = 0;
    for (auto& node : m_Nodes) {
        if (node->State() == GnuNodeConnected && node->Kind() == GnuRoleLeaf)
            ++count;
    }
    return count;
}

uint16_t CGnuCore::GetConnectivity(const CGnuNodeBase* except)
{
    if (m_Clock() - m_ListenStartMs <= kConnectivityGraceMs)
        return 50;
    std::lock_guard lock(m_NodeLock);
    uint16_t value = 1;
    // Hand-shakes that peers have not confirmed are no links of this node.
    for (auto& node : m_Nodes) {
        if (node.get() != except && !IsUnconfirmed(*node))
            value = static_cast<uint16_t>(value + node->ConnectivityWeight());
    }
    return value;
}

void CGnuCore::Shutdown()
{
    if (m_bShutDown)
        return;
    if (IsOpen())
        Close();
    m_pLanBeacon.reset();
    m_Handoffs.clear();
    {
        std::lock_guard lock(m_NodeLock);
        m_Nodes.clear();
    }
    {
        std::lock_guard lock(m_UploadLock);
        m_Uploads.clear();
    }
    {
        std::lock_guard lock(m_DownloadLock);
        m_Downloads.clear();
    }
    {
        std::lock_guard lock(m_BusyHostLock);
        m_BusyHosts.clear();
    }
    m_bShutDown = 1;
}
