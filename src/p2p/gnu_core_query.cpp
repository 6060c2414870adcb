// The core's query side: queries this node starts, the answers its post store gives to peers'
// queries, pushes, and the forwarding and routing of other nodes' packets.
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_packets.h"
#include "p2p/gnu_peer.h"

#include <QDateTime>

// The returned GUID is the one the query really went out with: `searchGuid`, or a new one made by
// BroadcastQuery when that is null. A null result means that no query was sent, because the packet
// could not be built or no GUID could be made.
Guid CGnuCore::NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind, int64_t date,
                         int dayCount, uint32_t number)
{
    QString dateField;
    if (date != 0 && dayCount >= 0) {
        // The conversion gives local time, so the year, month, day and hour in the field are those
        // of this machine's time zone.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(date);
        dateField =
            QueryDateField(at.date().year(), at.date().month(), at.date().day(), at.time().hour(), dayCount);
    }
    const QString text = BuildQueryText(keyword, m_strChatId, searchKind, number, dateField);
    QByteArray packet;
    if (!BuildQuery(searchGuid, kGnuOriginatedTtl, text, packet))
        return Guid();
    return BroadcastQuery(packet, searchGuid);
}

// Writes a new header over the start of `packet` in place, so the GUID, TTL and hops it held
// before do not matter, but the room for the header must already be there.
Guid CGnuCore::BroadcastQuery(QByteArray& packet, const Guid& given)
{
    Guid guid = given;
    if (guid.IsNull())
        NewGuid(guid);
    if (guid.IsNull() || packet.size() < kGnuHeaderSize)
        return Guid();
    GnuPacketHeader header;
    header.guid = guid;
    header.type = GnuQuery;
    header.ttl = kGnuOriginatedTtl;
    header.hops = 0;
    // Counts only what follows the header: a packet of kGnuHeaderSize + 40 bytes gets 40. The size
    // check above keeps the subtraction from going below zero.
    header.payloadLength = static_cast<uint32_t>(packet.size() - kGnuHeaderSize);
    header.WriteTo(packet.data());
    // A payload shorter than two bytes has no room for this field, and writing it would run past
    // the end of the packet.
    if (packet.size() >= kGnuHeaderSize + 2)
        PutU16(packet.data() + kGnuHeaderSize, 0);  // minimum speed
    std::lock_guard lock(m_NodeLock);
    for (auto& node : m_Nodes) {
        if (node->State() == GnuNodeConnected)
            node->SendPacket(packet.constData(), static_cast<int>(packet.size()), 0, true, false);
    }
    // Connection 0 is recorded because the query goes to all connected nodes, whereas SendPush
    // records the one connection it uses. With no node listed nothing is recorded, yet the GUID is
    // still returned.
    if (!m_Nodes.empty())
        m_TableLocal.Add(guid, 0);
    return guid;
}

void CGnuCore::SendHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits, int form)
{
    if (hits.IsNull() || form == static_cast<int>(GnuHitForm::None))
        return;
    // The packer calls back with a group of entries and their count, and each call becomes one hit
    // sent to the asking node. The entries arrive const while RouteQueryHit takes a changeable
    // array, hence the copy.
    GnuHitPacker packer(static_cast<GnuHitForm>(form), [&](const QByteArray& entries, int count) {
        QByteArray copy = entries;
        RouteQueryHit(spec, copy, count);
    });
    for (const GnuQueryAnswer& answer : *hits)
        packer.Add(answer);
    // Hands on the answers the packer still holds after the last Add.
    packer.Flush();
}

void CGnuCore::SendQueryHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits, int32_t sourceKind)
{
    SendHits(spec, hits, static_cast<int>(HitFormForSearchKind(static_cast<uint32_t>(sourceKind))));
}

void CGnuCore::SendQueryHitsPlain(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits, int32_t)
{
    SendHits(spec, hits, static_cast<int>(GnuHitForm::Plain));
}

void CGnuCore::RouteQueryHit(const DBSearchSpec& spec, QByteArray& entries, int entryCount)
{
    std::lock_guard lock(m_NodeLock);
    // The asking node is looked up by id for each hit, since it may have closed after its query
    // came in; the hit is then dropped. The cast also gives null for a node that is not a
    // CGnuPeer.
    auto* peer = dynamic_cast<CGnuPeer*>(FindNode(spec.origin));
    if (peer && peer->State() == GnuNodeConnected)
        peer->SendQueryHit(spec, entries, entryCount);
}

bool CGnuCore::SendPush(const Guid& servent, uint32_t fileIndex, uint64_t pushConnection, uint8_t ttl)
{
    Guid guid;
    NewGuid(guid);
    if (guid.IsNull())
        return false;
    GnuPushPayload push;
    push.servent = servent;
    push.fileIndex = fileIndex;
    // A forced address takes precedence over the local one. The push tells the other host where to
    // connect back to, so address and port must be those of this node's listener.
    push.ip = m_Doc.GetForcedIP() != 0 ? m_Doc.GetForcedIP() : m_Doc.GetLocalIP();
    push.port = static_cast<uint16_t>(m_nListenPortInUse);
    const QByteArray packet = BuildPush(guid, ttl, push);
    std::lock_guard lock(m_NodeLock);
    CGnuNodeBase* node = pushConnection != 0 ? FindNode(pushConnection) : nullptr;
    // Checked before the GUID is recorded, so a push that cannot be sent leaves no entry in
    // m_TableLocal. True means only that the packet was given to the node.
    if (!node || node->State() != GnuNodeConnected)
        return false;
    m_TableLocal.Add(guid, pushConnection);
    node->SendPacket(packet.constData(), static_cast<int>(packet.size()), 0, true, false);
    return true;
}

// The source is left out so that a packet does not go straight back to the node it came from. The
// callers pass a different queue number for each packet type, while this node's own queries and
// pushes use 0.
void CGnuCore::ForwardToAll(const char* packet, int length, uint64_t source, int queue)
{
    std::lock_guard lock(m_NodeLock);
    for (auto& node : m_Nodes) {
        if (node->NodeId() != source && node->State() == GnuNodeConnected)
            node->SendPacket(packet, length, queue, false, false);
    }
}

void CGnuCore::RouteTo(const char* packet, int length, uint64_t connection, int queue)
{
    std::lock_guard lock(m_NodeLock);
    // Connection 0 stands for no route. A packet whose node has gone or is not connected is
    // dropped, and the caller is not told.
    CGnuNodeBase* node = connection != 0 ? FindNode(connection) : nullptr;
    if (node && node->State() == GnuNodeConnected)
        node->SendPacket(packet, length, queue, false, false);
}

void CGnuCore::ForwardPing(const char* packet, int length, uint64_t source)
{
    ForwardToAll(packet, length, source, 5);
}

void CGnuCore::ForwardQuery(const char* packet, int length, uint64_t source)
{
    ForwardToAll(packet, length, source, 3);
}

void CGnuCore::RoutePong(const char* packet, int length, const GnuRouteEntry& route)
{
    RouteTo(packet, length, route.connection, 4);
}

void CGnuCore::RouteQueryHitBack(const char* packet, int length, const GnuRouteEntry& route)
{
    RouteTo(packet, length, route.connection, 2);
}

void CGnuCore::RoutePush(const char* packet, int length, const GnuRouteEntry& route)
{
    RouteTo(packet, length, route.connection, 1);
}

// Finds nodes in any state, so callers check for GnuNodeConnected themselves. The lock taken here
// ends with the call; callers that use the node hold m_NodeLock around both the lookup and the
// use.
CGnuNodeBase* CGnuCore::FindNode(uint64_t id)
{
    std::lock_guard lock(m_NodeLock);
    for (auto& node : m_Nodes) {
        if (node->NodeId() == id)
            return node.get();
    }
    return nullptr;
}

bool CGnuCore::AddHitHost(const QString& host, int port, int hops)
{
    const uint32_t ip = IPFromText(host);
    // The first octet is the lowest byte: 0.x.x.x names no host, and 224 and above are multicast
    // and reserved addresses, which no peer listens on.
    const uint32_t first = ip & 0xFF;
    // A first octet of 223 passes and 224 is refused. For a host that passes, the result is the
    // host cache's own answer.
    if (ip == 0 || first == 0 || first >= 224 || ip == m_Doc.GetLocalIP() || port <= 0)
        return false;
    return m_Doc.HostCache().AddHost(host, port, hops);
}
