/*
 * Runs one connection to a neighbour of the peer network, from the text hand-shake through the
 * packet stream to its end. Socket events drive it: received bytes go to ProcessHandshake until
 * SetConnected changes the state, and after that through SplitPackets and DispatchPacket to the
 * handler for the packet's type. The handlers consult the core's GUID tables to drop repeats and
 * to find the connection an answer goes back to. Outgoing packets wait in queues guarded by
 * m_QueueLock, which FlushSendQueues empties while the socket takes data. Upkeep has to be called
 * at regular intervals, because it pings, measures traffic and ends silent connections.
 */
#include "p2p/gnu_peer.h"

#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_packets.h"
#include "platform/clock.h"
#include "store/post_store.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Ids start at 1 because 0 has its own meaning: SendPing records its GUIDs in m_TableLocal with
// connection 0, and OnPong and OnQueryHit test for that value.
std::atomic<uint64_t> g_nextNodeId{1};

const QString kCrLf2 = QStringLiteral("\r\n\r\n");
// The largest route table a leaf may announce. Tables of the network are far smaller; a larger
// length is refused rather than allocated.
constexpr uint32_t kMaxRouteTableLength = 1u << 20;
constexpr uint32_t kLoopbackIp = 0x0100007F;  // 127.0.0.1 in the engine's byte order

// The whole UTF-16LE characters of the bytes; an odd last byte is left for later.
QString DecodeUtf16(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    // The raw copy gives the right characters on a little-endian host, where a QChar has the same
    // layout as a UTF-16LE unit.
    std::memcpy(text.data(), bytes.constData(), static_cast<size_t>(text.size()) * 2);
    return text;
}

// Needs 16 readable bytes at the position. The handlers pass the packet's start, since the header
// opens with its GUID, and OnQueryHit also passes the last 16 bytes, where a hit carries the
// servent GUID.
Guid GuidAt(const char* at)
{
    Guid guid;
    std::memcpy(guid.bytes.data(), at, 16);
    return guid;
}

// A dotted IPv4 text of four decimal parts that names a host: not 0.0.0.0 and not the broadcast
// address.
bool IsUsableAddress(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint number = part.toUInt(&ok);
        // toUInt alone would also accept a leading sign or blank, as in "+12", so the first
        // character must be a digit. The three-character limit turns away padded parts such as
        // "0012".
        if (!ok || part.isEmpty() || part.size() > 3 || number > 255 || !part.front().isDigit())
            return false;
        value = (value << 8) | number;
    }
    return value != 0 && value != 0xFFFFFFFFu;
}

}  // namespace

CGnuNodeBase::CGnuNodeBase() : m_nodeId(g_nextNodeId.fetch_add(1)) {}

CGnuPeer::CGnuPeer(CGnuCore& core, const QString& host, int port)
    : m_core(core), m_strHost(host), m_nPort(port), m_strNetworkName(core.Doc().NetworkName())
{
    // OnPong measures kWeightUnlockMs from this moment before it lets announced connectivity
    // change the weight.
    m_nCreationMs = core.NowMs();
    core.NotifyEvent(kGnuEventNodeListChanged);
}

// Closes the socket directly and not through CGnuPeer::Close, so destruction raises no node state
// event. The queues and their byte counts are cleared together under the lock, as they must agree.
CGnuPeer::~CGnuPeer()
{
    if (IsOpen()) {
        char sink[4096];
        while (Receive(sink, sizeof sink) > 0) {
        }
        AsyncSocket::Close();
    }
    std::lock_guard lock(m_QueueLock);
    for (auto& queue : m_Queues)
        queue.clear();
    m_QueuedBytes.fill(0);
}

// ---------------------------------------------------------------- hand-shake

void CGnuPeer::OnConnect(int error)
{
    if (error != 0) {
        Close();
        return;
    }
    CGnuDoc& doc = m_core.Doc();
    if (doc.GetLocalIP() == kLoopbackIp) {
        QString local;
        uint16_t localPort = 0;
        if (!GetSockName(local, localPort))
            return;  // nothing is sent; the hand-shake ends by its time-out
        doc.SetLocalIP(local);
    }
    QString peer;
    uint16_t peerPort = 0;
    if (GetPeerName(peer, peerPort)) {
        // The peer name reported by the socket replaces the host given at construction.
        // ParseQueryHit hands m_strHost to ReadQueryHit, which puts it in place of an address of
        // 127.0.0.1.
        m_strHost = peer;
        m_nPort = peerPort;
    }
    const QString request = m_strNetworkName + QStringLiteral(" CONNECT/0.6\r\n") +
                            QStringLiteral("User-Agent: Dovrenta 3.4.4.0\r\n") +
                            QStringLiteral("X-Ultrapeer: False\r\n") +
                            QStringLiteral("X-Query-Routing: 0.1\r\n") + QStringLiteral("Uptime: ") +
                            UptimeText() + QStringLiteral("\r\n") + QStringLiteral("Connectivity: ") +
                            QString::number(m_core.GetConnectivity(this)) + QStringLiteral("\r\n\r\n");
    SendText(request);
}

void CGnuPeer::OnReceive(int)
{
    // In the closing state neither branch runs, so a late receive event changes nothing.
    if (m_nState == GnuNodeConnecting)
        ReceiveHandshake();
    else if (m_nState == GnuNodeConnected)
        ReceivePackets();
}

void CGnuPeer::OnSend(int)
{
    if (m_bBusySent) {
        // The refusal has left the out-buffer: the connection ends.
        if (PendingSendBytes() == 0)
            Close();
        return;
    }
    std::lock_guard lock(m_QueueLock);
    // The send that blocked cleared this flag. FlushSendQueues returns at once while it is false,
    // so without this line the queues would stay shut for good.
    m_bCanSend = true;
    FlushSendQueues();
}

void CGnuPeer::OnClose(int)
{
    Close();
}

// May be called repeatedly and from inside packet handlers: the socket is closed while it is open,
// and the event is raised just on the first change to the closing state. SplitPackets looks at the
// state before each packet, so a handler that closes the connection also ends the loop that called
// it.
void CGnuPeer::Close()
{
    if (IsOpen()) {
        ShutDown(1);
        // Unread input would make the system reset the connection and throw away an answer
        // still on its way out (a refusal): what is waiting now is read and dropped first.
        char sink[4096];
        // The limit of 16 reads of 4096 bytes, 65536 in all, keeps a remote that goes on sending
        // from holding the caller here.
        for (int reads = 0; reads < 16 && Receive(sink, sizeof sink) > 0; ++reads) {
        }
        AsyncSocket::Close();
    }
    const bool changed = m_nState != GnuNodeClosing;
    m_nState = GnuNodeClosing;
    if (changed)
        m_core.NotifyEvent(kGnuEventNodeState);
}

void CGnuPeer::ReceiveHandshake()
{
    QByteArray buffer(kReceiveBufferSize, Qt::Uninitialized);
    const int count = Receive(buffer.data(), kReceiveBufferSize);
    if (count <= 0) {
        // A would-block error means there is nothing to read yet and the hand-shake goes on. A
        // count of 0 is the remote's end of stream and closes the connection just as a real error
        // does.
        if (count < 0 && lastError() == platform::kWsaEWouldBlock)
            return;
        Close();
        return;
    }
    // A refused remote has had its one answer; whatever else it sends is read and dropped.
    if (m_bBusySent)
        return;
    m_Handshake.append(buffer.constData(), count);
    ProcessHandshake();
}

// Starts the answering side with bytes that were already read. The 0.4 greeting is 22 characters
// long, so when it is found at position 0, 44 bytes leave m_Handshake and what follows is kept for
// Answer04 as packet data. Without that greeting the bytes go through the 0.6 hand-shake, block by
// block.
void CGnuPeer::StartIncoming(const QByteArray& received)
{
    // Has to be set before ProcessHandshake runs, which chooses between ParseConnect06 and
    // ParseOk06 by it.
    m_bInbound = true;
    m_Handshake = received;
    const QString text = DecodeUtf16(received);
    const QString form04 = QStringLiteral("GNUTELLA CONNECT/0.4\n\n");
    const qsizetype at04 = text.indexOf(form04);
    if (at04 >= 0) {
        m_Handshake.remove(0, (at04 + form04.size()) * 2);
        Answer04(text);
        return;
    }
    ProcessHandshake();
}

void CGnuPeer::ProcessHandshake()
{
    // One decode and one walk over what was received, however many blocks it holds: the text
    // is cut at the end of the blocks handled only once, when the walk is over.
    const QString text = DecodeUtf16(m_Handshake);
    qsizetype at = 0;
    // State and refusal are tested again before each block, because the block before it may have
    // connected, refused or closed. Text behind a deciding block can already be packet data and
    // must not be parsed as headers.
    while (m_nState == GnuNodeConnecting && !m_bBusySent) {
        const qsizetype end = text.indexOf(kCrLf2, at);
        if (end < 0)
            break;
        const QString block = text.mid(at, end + 4 - at);
        at = end + 4;
        if (m_bInbound)
            ParseConnect06(block);
        else
            ParseOk06(block);
    }
    // Positions count characters of two bytes each, so one handled block of 60 characters takes
    // 120 bytes off. Cutting the byte buffer and not the decoded text keeps an odd last byte,
    // which is half of a character still arriving or part of a packet.
    m_Handshake.remove(0, at * 2);
    if (m_bBusySent) {
        m_Handshake.clear();
        return;
    }
    // The limit is applied to the unfinished rest, after complete blocks are gone, so a remote
    // that never sends the empty line cannot make the buffer grow without end.
    if (m_nState == GnuNodeConnecting && m_Handshake.size() / 2 > kMaxHandshakeChars) {
        Close();
        return;
    }
    if (m_nState == GnuNodeConnected && !m_Handshake.isEmpty()) {
        // What followed the last block in the same read starts the packet stream.
        m_Carry = m_Handshake;
        m_Handshake.clear();
        QByteArray data = m_Carry;
        const int left = SplitPackets(data.data(), static_cast<int>(data.size()));
        m_Carry = data.right(left);
    }
}

// The name is searched in the lower-cased text but the value is cut from the original, which keeps
// its case. Since a position found in one is used in the other, lowerBlock must be the lower-cased
// form of this same block. The result is empty both for a missing header and for one without a
// value.
QString CGnuPeer::FindHeader(const QString& block, const QString& lowerBlock, const QString& name) const
{
    const qsizetype at = lowerBlock.indexOf(name.toLower() + u':');
    if (at < 0)
        return QString();
    const qsizetype start = at + name.size() + 1;
    qsizetype stop = block.indexOf(QStringLiteral("\r\n"), start);
    if (stop < 0)
        stop = block.size();
    return block.mid(start, stop - start).trimmed();
}

// Sets the role, query routing, pong caching and weight. ParseConnect06 and ParseOk06 decide by
// the role and query routing, so they call this before they choose between accepting and refusing.
// A block without an X-Ultrapeer line leaves the role as it was.
void CGnuPeer::ReadCommonHeaders(const QString& block, const QString& lower, bool okAnswer)
{
    CGnuDoc& doc = m_core.Doc();
    if (okAnswer) {
        // A peer may tell this node its address, but only while the node does not know it:
        // a later answer must not move the address that hits and pongs already carry.
        const QString remoteIp = FindHeader(block, lower, QStringLiteral("Remote-IP"));
        if (!remoteIp.isEmpty() && doc.GetLocalIP() == kLoopbackIp && IsUsableAddress(remoteIp))
            doc.SetLocalIP(remoteIp);
    }
    m_bQueryRouting = FindHeader(block, lower, QStringLiteral("X-Query-Routing")) == QStringLiteral("0.1");
    const QString uptime = FindHeader(block, lower, QStringLiteral("Uptime"));
    if (!uptime.isEmpty())
        m_strRemoteUptime = uptime.left(64);
    const QString pong = FindHeader(block, lower, QStringLiteral("Pong-Caching"));
    // In an answer the value must be exactly 0.1, while in a request a non-empty value is enough.
    // SendOk06 looks at the flag to decide whether to offer pong caching in return.
    m_bPongCaching = okAnswer ? pong == QStringLiteral("0.1") : !pong.isEmpty();
    if (lower.contains(QStringLiteral("x-ultrapeer:"))) {
        const QString ultrapeer = FindHeader(block, lower, QStringLiteral("X-Ultrapeer")).toLower();
        m_nRemoteRole = ultrapeer == QStringLiteral("true") ? GnuRoleUltrapeer : GnuRoleLeaf;
    }
    if (lower.contains(QStringLiteral("x-leaf-max:"))) {
        bool ok = false;
        const int value = FindHeader(block, lower, QStringLiteral("X-Leaf-Max")).toInt(&ok);
        // A header value of 5000 is stored as 1500 and an unreadable one as 0, while a block
        // without the header gives 75.
        m_nRemoteLeafMax = std::min(ok ? value : 0, 1500);
    } else {
        m_nRemoteLeafMax = 75;
    }
    // Stands after the X-Ultrapeer test because it overrides the role that was read there.
    if (lower.contains(QStringLiteral("bearshare 2.")))
        m_nRemoteRole = GnuRoleUndeclared;
    // A missing or unreadable value converts to 0, which WeightForConnectivity turns into a weight
    // of 10.
    SetConnectivityWeight(FindHeader(block, lower, QStringLiteral("Connectivity")).toInt());
}

// Sees two kinds of block in turn: first the remote's CONNECT request, which is answered with an
// OK or a refusal, then its closing 200 OK, which makes the connection live. The m_bOkSent flag
// links the two, so a 200 OK that arrives without an earlier answer from this side closes the
// connection.
void CGnuPeer::ParseConnect06(const QString& text)
{
    const qsizetype end = text.indexOf(kCrLf2);
    const QString block = end >= 0 ? text.left(end + 4) : text;
    // The name has to change before the CONNECT test below, which is built from it. The answers
    // then carry the same name back.
    if (block.contains(QStringLiteral("GUERILLA ")))
        m_strNetworkName = QStringLiteral("GUERILLA");
    const QString lower = block.toLower();
    if (block.contains(m_strNetworkName + QStringLiteral(" CONNECT/"))) {
        ReadCommonHeaders(block, lower, false);
        const bool attached = m_core.AttachedToUltrapeer();
        const int connected = m_core.CountNodes(3);
        bool accept = false;
        switch (m_nRemoteRole) {
            case GnuRoleUltrapeer:
                accept = connected < m_core.Doc().m_nUltrapeerLinkLimit && m_bQueryRouting;
                break;
            case GnuRoleLeaf:
                accept = !attached;
                break;
            default:
                accept = !attached && connected < m_core.Doc().GetConnectionLimit();
                break;
        }
        if (!accept)
            SendBusy06();
        else if (!m_bOkSent)
            SendOk06(false);
        return;
    }
    // The remote's final word on our answer. A remote that was told it is not welcome cannot
    // make itself connected by confirming anyway.
    if (!m_bOkSent || m_bBusySent || !block.contains(QStringLiteral(" 200 OK\r\n"))) {
        Close();
        return;
    }
    // An ultrapeer this leaf attaches to takes the place of every other node.
    if (m_nRemoteRole == GnuRoleUltrapeer && !m_core.AttachedToUltrapeer()) {
        BecomeAttached();
    } else if (!m_core.TakeNodePlace(*this)) {
        Close();
        return;
    }
    if (m_nRemoteRole == GnuRoleUltrapeer)
        m_bPongCaching = false;
    SetConnected();
}

// Handles the answer to the request OnConnect sent. An ultrapeer must offer query routing and
// becomes the one this node attaches to if there is none yet. A remote of another role is refused
// when an ultrapeer is already attached, because a leaf keeps no other nodes beside it.
void CGnuPeer::ParseOk06(const QString& text)
{
    const qsizetype end = text.indexOf(kCrLf2);
    const QString block = end >= 0 ? text.left(end + 4) : text;
    if (!block.contains(QStringLiteral(" 200 OK\r\n"))) {
        Close();
        return;
    }
    ReadCommonHeaders(block, block.toLower(), true);
    const bool attached = m_core.AttachedToUltrapeer();
    if (m_nRemoteRole == GnuRoleUltrapeer) {
        if (!m_bQueryRouting) {
            Close();
            return;
        }
        if (!attached)
            BecomeAttached();
        m_bPongCaching = false;
    } else if (attached) {
        SendBusy06();
        return;
    }
    // The final OK is handed to the socket before the state changes. Packets queued from then on
    // are held in FlushSendQueues until that text has left the socket's buffer, so the remote
    // reads them in the right order.
    SendOk06(true);
    SetConnected();
}

void CGnuPeer::Answer04(const QString&)
{
    m_bInbound = true;
    // TakeNodePlace stands last so that no place is asked for when one of the cheaper tests has
    // already refused the remote.
    if (m_core.AttachedToUltrapeer() || m_core.CountNodes(1) >= m_core.Doc().GetConnectionLimit() ||
        !m_core.TakeNodePlace(*this)) {
        Close();
        return;
    }
    SendText(QStringLiteral("GNUTELLA OK\n\n"));
    // Must come before SplitPackets, whose loop handles nothing in another state.
    SetConnected();
    if (!m_Handshake.isEmpty()) {
        QByteArray data = m_Handshake;
        m_Handshake.clear();
        const int left = SplitPackets(data.data(), static_cast<int>(data.size()));
        m_Carry = data.right(left);
    }
}

void CGnuPeer::SendOk06(bool final)
{
    if (final) {
        SendText(m_strNetworkName + QStringLiteral("/0.6 200 OK\r\n\r\n"));
        return;
    }
    QString remote;
    uint16_t remotePort = 0;
    if (GetPeerName(remote, remotePort))
        m_strHost = remote;
    QString text = m_strNetworkName + QStringLiteral("/0.6 200 OK\r\n") +
                   QStringLiteral("User-Agent: Dovrenta 3.4.4.0\r\n") + QStringLiteral("Remote-IP: ") +
                   remote + QStringLiteral("\r\n") + QStringLiteral("X-Query-Routing: 0.1\r\n") +
                   QStringLiteral("X-Ultrapeer: False\r\n") + QStringLiteral("Uptime: ") + UptimeText() +
                   QStringLiteral("\r\n");
    if (m_bPongCaching && m_core.Doc().NetworkMode() == 1)
        text += QStringLiteral("Pong-Caching: 0.1\r\n");
    text += QStringLiteral("Connectivity: ") + QString::number(m_core.GetConnectivity(this)) +
            QStringLiteral("\r\n\r\n");
    // ParseConnect06 accepts the remote's closing 200 OK only when this is set, and it also keeps
    // a repeated request from getting a second OK.
    m_bOkSent = true;
    SendText(text);
}

void CGnuPeer::SendBusy06()
{
    QString remote;
    uint16_t remotePort = 0;
    if (GetPeerName(remote, remotePort))
        m_strHost = remote;
    if (m_bBusySent)
        return;  // a refused remote gets one answer, however often it asks
    m_bBusySent = true;
    SendText(m_strNetworkName + QStringLiteral("/0.6 503 BUSY\r\n") +
             QStringLiteral("User-Agent: Dovrenta 3.4.4.0\r\n") + QStringLiteral("Remote-IP: ") + remote +
             QStringLiteral("\r\n\r\n"));
    // Nothing the remote says afterwards can change the answer: once it has gone out the
    // connection ends, instead of waiting for the remote or the hand-shake time-out.
    if (IsOpen() && PendingSendBytes() == 0)
        Close();
}

void CGnuPeer::SetConnected()
{
    QString remote;
    uint16_t remotePort = 0;
    if (GetPeerName(remote, remotePort))
        m_strHost = remote;
    m_nState = GnuNodeConnected;
    m_nLastReceiveMs = m_core.NowMs();
    {
        // The inner scope gives the lock back before NotifyEvent, so the event is not raised while
        // the send queues are held.
        std::lock_guard lock(m_QueueLock);
        m_bCanSend = true;
    }
    m_core.NotifyEvent(kGnuEventNodeState);
}

// With L = 7 the bounds come to 12, 30 and 48: an announced 1 to 12 weighs 2, 13 to 30 weighs 5,
// 31 to 48 weighs 8, and anything higher weighs 10. Zero and negative values, which include a
// missing header, weigh 10 as well.
uint16_t CGnuPeer::WeightForConnectivity(int c)
{
    constexpr int L = 4 + 3;  // the connection limit and the wanted connection count
    if (c <= 0)
        return 10;
    if (c <= 2 * L - 2)
        return 2;
    if (c <= 5 * (L - 1))
        return 5;
    if (c <= 8 * L - 8)
        return 8;
    return 10;
}

void CGnuPeer::SetConnectivityWeight(int announced)
{
    m_nConnectivityWeight = WeightForConnectivity(announced);
}

// Marks the core as attached and then closes the nodes other than this one that are not closing
// already. The node lock is held for the whole walk, so that the index keeps matching the list.
void CGnuPeer::BecomeAttached()
{
    std::lock_guard lock(m_core.m_NodeLock);
    m_core.SetAttachedToUltrapeer(true);
    for (size_t i = 0; i < m_core.NodeCount(); ++i) {
        CGnuNodeBase* node = m_core.NodeAt(i);
        if (node != this && node->State() != GnuNodeClosing)
            node->CloseNode();
    }
}

// Counts the checks a hand-shake has lived through. Counting from 0, it closes on the second call
// when no others are connected and on the fifth when there are some, so a slow remote gets more
// time while the node already has company.
void CGnuPeer::HandshakeTimeout(bool othersConnected)
{
    ++m_nHandshakeChecks;
    if (m_nHandshakeChecks > (othersConnected ? 4 : 1))
        Close();
}

// An uptime of 93784 seconds gives "1D 02H 03M": one day, two hours and three minutes, with the
// remaining 4 seconds dropped. The lower bound of 0 covers a system clock that was set back after
// the start.
QString CGnuPeer::UptimeText() const
{
    const int64_t seconds = std::max<int64_t>(0, platform::CurrentUnixTime() - m_core.StartTime());
    return QStringLiteral("%1D %2H %3M")
        .arg(seconds / 86400)
        .arg((seconds / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'));
}

void CGnuPeer::SendText(const QString& text)
{
    const QByteArray bytes(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    if (!SendBuffered(bytes))
        Close();
}

// ---------------------------------------------------------------- receiving packets

void CGnuPeer::ReceivePackets()
{
    // The unfinished tail of the last read goes in front and the new bytes land right behind it.
    // With 10 carried bytes and 200 received, 210 are split. When nothing could be read, m_Carry
    // is still untouched and serves the next call.
    QByteArray buffer = m_Carry;
    const int room = kReceiveBufferSize - static_cast<int>(buffer.size());
    buffer.resize(kReceiveBufferSize);
    const int count = Receive(buffer.data() + m_Carry.size(), room);
    if (count <= 0) {
        if (count < 0 && lastError() == platform::kWsaEWouldBlock)
            return;
        Close();
        return;
    }
    m_Counters[BytesIn] += count;
    m_nLastReceiveMs = m_core.NowMs();
    const int total = static_cast<int>(m_Carry.size()) + count;
    // The answers to a read's packets (a pong per ping, say) leave in one send after the read is
    // handled, not in a send each. The flag is set and cleared under the send lock, which is not
    // held while the packets are handled: they may take other locks.
    {
        std::lock_guard lock(m_QueueLock);
        m_bGatheringSends = true;
    }
    const int left = SplitPackets(buffer.data(), total);
    m_Carry = QByteArray(buffer.constData() + (total - left), left);
    SendGathered();
}

// Sends what has been gathered so far while gathering goes on. It calls Send itself because
// SendRaw would only append to m_Gathered again. Bytes that were taken are removed even on
// failure, so what remains starts exactly where the socket stopped.
bool CGnuPeer::SendGatheredNow()
{
    int sent = 0;
    bool done = true;
    while (sent < m_Gathered.size()) {
        const int count = Send(m_Gathered.constData() + sent, static_cast<int>(m_Gathered.size()) - sent);
        if (count < 0) {
            done = false;
            break;
        }
        m_Counters[BytesOut] += count;
        sent += count;
    }
    m_Gathered.remove(0, sent);
    return done;
}

void CGnuPeer::SendGathered()
{
    std::lock_guard lock(m_QueueLock);
    // Cleared before SendRaw is called, which would otherwise put the bytes back into m_Gathered
    // and report them as sent.
    m_bGatheringSends = false;
    const QByteArray gathered = std::exchange(m_Gathered, QByteArray());
    if (gathered.isEmpty() || !IsOpen())
        return;
    int sent = 0;
    if (SendRaw(gathered.constData(), static_cast<int>(gathered.size()), sent))
        return;
    if (lastError() != platform::kWsaEWouldBlock) {
        Close();
        return;
    }
    // What the socket would not take waits for its next send, ahead of anything that waits.
    m_Pending.prepend(gathered.mid(sent));
    ++m_Counters[SendsBlocked];
    m_Counters[BytesHeld] += gathered.size() - sent;
    m_bCanSend = false;
}

// Handles the complete packets in the buffer and returns how many bytes at its end are left over,
// which the callers keep as m_Carry. Of 60 bytes, a packet with a 14-byte payload takes 37. If the
// other 23 are a header that also announces 14, its packet is not complete and 23 is returned.
int CGnuPeer::SplitPackets(char* buffer, int length)
{
    int p = 0;
    while (length - p >= kGnuHeaderSize && m_nState == GnuNodeConnected) {
        GnuPacketHeader header;
        GnuPacketHeader::ReadFrom(buffer + p, length - p, header);
        if (!IsAcceptedPacket(header.type, header.payloadLength)) {
            // With exactly one header's length left there is nothing more to try, so these bytes
            // stay in the carry and are looked at again when more have arrived.
            if (p >= length - kGnuHeaderSize)
                break;
            ++p;  // one byte of resynchronisation
            continue;
        }
        const int64_t whole = kGnuHeaderSize + static_cast<int64_t>(header.payloadLength);
        if (p + whole > length)
            break;
        DispatchPacket(buffer + p, static_cast<int>(whole));
        p += static_cast<int>(whole);
    }
    return length - p;
}

void CGnuPeer::DispatchPacket(const char* packet, int length)
{
    ++m_Counters[PacketsIn];
    // AgePacket rewrites the TTL and hop bytes in place, so the handlers work on their own copy.
    // They pass that same copy on, which gives a forwarded packet the new values.
    QByteArray copy(packet, length);
    char* bytes = copy.data();
    switch (static_cast<uint8_t>(bytes[16])) {
        case GnuPing:
            OnPing(bytes, length);
            break;
        case GnuPong:
            OnPong(bytes, length);
            break;
        case GnuPush:
            OnPush(bytes, length);
            break;
        case GnuQuery:
            OnQuery(bytes, length);
            break;
        case GnuQueryHit:
            OnQueryHit(bytes, length);
            break;
        case GnuRouteTable:
            if (bytes[kGnuHeaderSize] == 0)
                OnRouteTableReset(bytes, length);
            else if (bytes[kGnuHeaderSize] == 1)
                OnRouteTablePatch(bytes, length);
            break;
        default:
            break;
    }
}

// Counts one hop on the packet and returns false when it may go no further. A TTL of 4 with 2 hops
// becomes 3 and 3. A TTL too large for the network is cut so that both add up to 7: 255 with 0
// hops becomes 6 and 1. A TTL that reaches 0 here still returns true, so the packet is handled,
// and the handlers test the TTL again before forwarding.
bool CGnuPeer::AgePacket(char* packet)
{
    int ttl = static_cast<uint8_t>(packet[17]);
    int hops = static_cast<uint8_t>(packet[18]);
    if (ttl == 0 || hops >= 7)
        return false;
    ++hops;
    --ttl;
    if (ttl > 6)
        ttl = 7 - hops;
    packet[17] = static_cast<char>(ttl);
    packet[18] = static_cast<char>(hops);
    return true;
}

// The log is a ring, and the counts per kind describe exactly the entries in it. An entry about to
// be overwritten is therefore taken out of both counts first, where kind 0 marks a slot not used
// yet. The returned position is for MarkHandled, within the same handler.
int CGnuPeer::LogPacket(int kind)
{
    const int at = m_nLogPos;
    LogEntry& entry = m_Log[at];
    if (entry.kind != 0) {
        --m_KindCount[entry.kind];
        if (entry.handled)
            --m_HandledCount[entry.kind];
    }
    entry.kind = kind;
    entry.handled = false;
    ++m_KindCount[kind];
    m_nLogPos = (m_nLogPos + 1) % kPacketLogSize;
    return at;
}

void CGnuPeer::MarkHandled(int at)
{
    LogEntry& entry = m_Log[at];
    // An entry is counted as handled once at most, so the handled count cannot pass the logged
    // count that Upkeep divides by.
    if (entry.kind == 0 || entry.handled)
        return;
    entry.handled = true;
    ++m_HandledCount[entry.kind];
}

// A GUID already in either table is a ping seen before, perhaps by a longer way round, and is
// dropped without an answer. A new one is recorded first, so that pongs to it find their way back,
// then answered, then passed on. A ping that arrives with TTL 1 is aged to 0, so it is answered
// but not forwarded.
void CGnuPeer::OnPing(char* packet, int length)
{
    const int at = LogPacket(LogPing);
    if (!AgePacket(packet))
        return;
    const Guid guid = GuidAt(packet);
    if (m_core.m_TableRouting.Find(guid) || m_core.m_TableLocal.Find(guid))
        return;
    m_core.m_TableRouting.Add(guid, NodeId());
    SendPong(guid);
    const int ttl = static_cast<uint8_t>(packet[17]);
    const int hops = static_cast<uint8_t>(packet[18]);
    if (hops < 7 && ttl > 0)
        m_core.ForwardPing(packet, length, NodeId());
    MarkHandled(at);
}

void CGnuPeer::SendPong(const Guid& pingGuid)
{
    CGnuDoc& doc = m_core.Doc();
    if (doc.GetLocalIP() == kLoopbackIp) {
        QString local;
        uint16_t localPort = 0;
        if (!GetSockName(local, localPort))
            return;
        doc.SetLocalIP(local);
    }
    GnuPongPayload pong;
    pong.port = static_cast<uint16_t>(m_core.ListenPortInUse());
    pong.ip = doc.GetLocalIP();
    pong.connectivity = m_core.GetConnectivity(this);
    pong.nodeCount = static_cast<uint16_t>(m_core.NodeCount());
    const QByteArray packet = BuildPong(pingGuid, pong);
    // Recorded under this connection's id, which is how OnPong recognises this node's own pong
    // when the remote sends it back.
    m_core.m_TableLocal.Add(pingGuid, NodeId());
    SendPacket(packet.constData(), static_cast<int>(packet.size()), 0, true, false);
}

// The tables tell three cases apart. Connection 0 in m_TableLocal means this node's own ping was
// answered, and this connection's id means its own pong came back. Otherwise the pong belongs to a
// ping from elsewhere: if that came from node 5 and the pong arrives on node 8, the local entry
// says 5, neither test matches, and the routing entry sends the pong on to 5.
void CGnuPeer::OnPong(char* packet, int length)
{
    const int at = LogPacket(LogPong);
    if (!AgePacket(packet))
        return;
    const Guid guid = GuidAt(packet);
    const auto others = m_core.m_TableRouting.Find(guid);
    const auto own = m_core.m_TableLocal.Find(guid);
    const int ttl = static_cast<uint8_t>(packet[17]);
    const int hops = static_cast<uint8_t>(packet[18]);
    if (own) {
        if (own->connection == NodeId())
            return;  // our own pong come back
        if (own->connection == 0) {
            // An answer to this node's own ping.
            if (hops == 1) {
                GnuPongPayload pong;
                if (ReadPong(QByteArray(packet, length), pong)) {
                    m_nAnnouncedConnectivity = static_cast<int>(pong.connectivity);
                    m_nAnnouncedNodeCount = pong.nodeCount;
                    // Until the connection has lasted kWeightUnlockMs, the weight from the
                    // hand-shake stands. Once unlocked it stays unlocked, and each direct pong
                    // sets it anew.
                    if (!m_bWeightUnlocked && m_core.NowMs() - m_nCreationMs >= kWeightUnlockMs)
                        m_bWeightUnlocked = true;
                    if (m_bWeightUnlocked)
                        SetConnectivityWeight(m_nAnnouncedConnectivity);
                }
            }
            MarkHandled(at);
            return;
        }
    }
    if (others) {
        if (hops < 7 && ttl > 0)
            m_core.RoutePong(packet, length, *others);
        MarkHandled(at);
    }
}

// A push travels toward its servent along the connection that first brought a hit from it, which
// OnQueryHit notes in m_TablePush. The GUID is recorded even when no such route is known, so
// copies that arrive later are dropped early.
void CGnuPeer::OnPush(char* packet, int length)
{
    const int at = LogPacket(LogPush);
    if (!AgePacket(packet))
        return;
    GnuPushPayload push;
    if (!ReadPush(QByteArray(packet, length), push))
        return;
    const Guid guid = GuidAt(packet);
    const auto others = m_core.m_TableRouting.Find(guid);
    const auto own = m_core.m_TableLocal.Find(guid);
    const auto route = m_core.m_TablePush.Find(push.servent);
    if (own)
        return;
    if (push.servent == m_core.Doc().ClientGuid())
        return;  // this node serves no uploads: a push asking it to upload is refused
    if (others)
        return;
    m_core.m_TableRouting.Add(guid, NodeId());
    const int ttl = static_cast<uint8_t>(packet[17]);
    const int hops = static_cast<uint8_t>(packet[18]);
    if (route) {
        if (hops < 7 && ttl > 0)
            m_core.RoutePush(packet, length, *route);
        MarkHandled(at);
    }
}

void CGnuPeer::OnQuery(char* packet, int length)
{
    const int at = LogPacket(LogQuery);
    // The text and its terminator must lie within the payload.
    const int payload = length - kGnuHeaderSize;
    int characters = -1;
    // The text starts behind the two bytes of the minimum speed. For three characters the payload
    // is 10 bytes: the offsets 2, 4 and 6 hold text, 8 holds the terminator, and characters
    // becomes 3. Without a terminator it stays -1 and the query is dropped.
    for (int offset = 2; offset + 1 < payload; offset += 2) {
        if (GetU16(packet + kGnuHeaderSize + offset) == 0) {
            characters = (offset - 2) / 2;
            break;
        }
    }
    if (characters < 0 || 2 + 2 * (characters + 1) > payload)
        return;
    if (!AgePacket(packet))
        return;
    const Guid guid = GuidAt(packet);
    if (m_core.m_TableLocal.Find(guid) || m_core.m_TableRouting.Find(guid))
        return;
    // Only the kinds of search that copies of this program send to each other are answered or
    // passed on: the others are the program's own searches, which copy posts around in the
    // store and are no business of a peer.
    QString text;
    if (!ReadQueryText(QByteArray(packet, length), text))
        return;
    const GnuQueryFields fields = SplitQueryText(text);
    if (HitFormForSearchKind(fields.searchKind) == GnuHitForm::None)
        return;
    // A connection's queries are rate-limited: one flooding peer cannot take the store's and
    // the network's time from everybody else.
    if (!TakeQueryToken())
        return;
    // Recorded only after a token was granted, so a query dropped here for its rate can still be
    // handled when it arrives by another connection.
    m_core.m_TableRouting.Add(guid, NodeId());
    const int ttl = static_cast<uint8_t>(packet[17]);
    const int hops = static_cast<uint8_t>(packet[18]);
    if (hops < 7 && ttl > 0)
        m_core.ForwardQuery(packet, length, NodeId());
    MarkHandled(at);

    DBSearchSpec spec;
    spec.text = fields.userId;
    // This is the distance the query has travelled, counting the hop to this node. SendQueryHit
    // uses the hops of the spec it is given as the TTL, so an answer lives just long enough for
    // the way back.
    spec.hops = hops;
    std::memcpy(spec.guid.data(), guid.bytes.data(), 16);
    spec.origin = NodeId();
    m_core.PostStore().SearchPosts(static_cast<int32_t>(fields.searchKind), fields.keyword, QString(),
                                   fields.date, static_cast<int32_t>(fields.number), spec, 0);
}

// A token bucket: it starts full with kQueryBurst tokens, gains kQueriesPerSecond for each second
// passed and never holds more than the burst. Fractions are kept between calls, so queries that
// come close together still earn their share. A clock that went back counts as no time passed.
bool CGnuPeer::TakeQueryToken()
{
    const int64_t now = m_core.NowMs();
    if (!m_bQueryTokensStarted) {
        m_bQueryTokensStarted = true;
        m_nQueryTokenMs = now;
        m_dQueryTokens = kQueryBurst;
    }
    const int64_t elapsed = std::max<int64_t>(0, now - m_nQueryTokenMs);
    m_nQueryTokenMs = now;
    m_dQueryTokens = std::min<double>(kQueryBurst, m_dQueryTokens + elapsed * kQueriesPerSecond / 1000.0);
    if (m_dQueryTokens < 1.0) {
        ++m_nQueriesDropped;
        return false;
    }
    m_dQueryTokens -= 1.0;
    return true;
}

void CGnuPeer::OnQueryHit(char* packet, int length)
{
    const int arrivedHops = static_cast<uint8_t>(packet[18]);
    const int at = LogPacket(LogQueryHit);
    // Copied before AgePacket changes the bytes. ParseQueryHit therefore gets the packet as it
    // arrived and has the hop added through its own argument.
    const QByteArray whole(packet, length);
    GnuQueryHitRead hit;
    // Done before the packet is aged or looked up, so the sender's address is noted even for a hit
    // that is then dropped.
    if (ReadQueryHit(whole, m_strHost, hit))
        m_core.AddHitHost(IPToText(hit.ip), hit.port, arrivedHops);
    if (!AgePacket(packet))
        return;
    const Guid guid = GuidAt(packet);
    if (const auto own = m_core.m_TableLocal.Find(guid)) {
        // Connection 0 marks a GUID this node originated. An entry with another connection is no
        // search of this node, so the hit is dropped.
        if (own->connection != 0)
            return;
        MarkHandled(at);
        ParseQueryHit(whole, arrivedHops + 1);
        return;
    }
    if (const auto others = m_core.m_TableRouting.Find(guid)) {
        const Guid servent = GuidAt(packet + length - 16);
        // The first connection that brings a hit from a servent stays its push route, and later
        // hits by other ways do not move it.
        if (!m_core.m_TablePush.Find(servent))
            m_core.m_TablePush.Add(servent, NodeId());
        const int ttl = static_cast<uint8_t>(packet[17]);
        const int hops = static_cast<uint8_t>(packet[18]);
        if (hops < 7 && ttl > 0)
            m_core.RouteQueryHitBack(packet, length, *others);
        MarkHandled(at);
    }
}

// Goes over the entries twice, so waiting downloads learn of all the hosts before the receiver is
// told of the first entry. The user id, port, servent and trailer values belong to the whole hit
// and are repeated in each item. Without a receiver the downloads are still served.
void CGnuPeer::ParseQueryHit(const QByteArray& packet, int hops)
{
    GnuQueryHitRead hit;
    if (!ReadQueryHit(packet, m_strHost, hit))
        return;
    const Guid queryGuid = GuidAt(packet.constData());
    // A download waiting for one of these posts for the same search gets the host as well.
    for (const GnuHitEntry& entry : hit.entries) {
        GnuHitResult host;
        host.Name = entry.title;
        host.NameLower = entry.title.toLower();
        host.Sha1Hash = entry.name;
        host.FileIndex = entry.fileIndex;
        host.Host = IPFromText(entry.host);
        host.Port = static_cast<uint16_t>(hit.port);
        host.UserID = QString::fromLatin1(hit.userId);
        host.PushID = hit.servent;
        host.Version = hit.trailerValue;
        m_core.AddHostToDownloads(queryGuid, entry.name, host);
    }
    const CGnuCore::HitReceiver& receiver = m_core.GetHitReceiver();
    if (!receiver)
        return;
    for (const GnuHitEntry& entry : hit.entries) {
        GnuQueryHitItem item;
        item.userId = QString::fromLatin1(hit.userId);
        item.host = entry.host;
        item.port = hit.port;
        item.version = hit.trailerValue;
        item.kindClass = HitKindClass(entry.kindWord);
        item.kindByte = static_cast<uint8_t>(entry.kindWord & 0xFF);
        item.name = entry.name;
        item.title = entry.title;
        item.link = entry.link;
        item.size = entry.size;
        item.fileIndex = entry.fileIndex;
        item.queryGuid = queryGuid;
        item.speed = hit.speed;
        item.push = hit.push;
        item.busy = hit.busy;
        item.uploaded = hit.uploaded;
        item.measured = hit.measured;
        item.connection = NodeId();
        item.servent = hit.servent;
        item.hops = hops;
        item.nameLower = entry.name.toLower();
        item.extensions = entry.extensions;
        receiver(queryGuid, entry.name, item);
    }
}

void CGnuPeer::OnRouteTableReset(const char* packet, int length)
{
    // A table counts only from a leaf and with 0 hops, which means it came straight from the
    // neighbour and was not passed on by another node.
    if (m_nRemoteRole != GnuRoleLeaf || packet[18] != 0)
        return;
    GnuRouteTableReset reset;
    GnuRouteTablePatch patch;
    if (ReadRouteTable(QByteArray(packet, length), reset, patch) != 0)
        return;
    if (reset.tableLength == 0 || reset.tableLength > kMaxRouteTableLength) {
        Close();  // no table of that size is allocated for a peer
        return;
    }
    m_nTableLength = reset.tableLength;
    m_nTableInfinity = reset.infinity;
    // Patches of a new table must start again at 1. The first one allocates m_Table, so a reset by
    // itself costs no memory.
    m_nExpectedSequence = 1;
    m_Table.clear();
    m_Patch.clear();
}

// Collects a table that arrives in numbered parts. With a sequence size of 3 the parts must come
// as 1, 2 and 3; another number closes the connection. Part 1 allocates the table, each part is
// added to m_Patch, and after part 3 the buffers are released and 1 is expected again.
void CGnuPeer::OnRouteTablePatch(const char* packet, int length)
{
    if (m_nRemoteRole != GnuRoleLeaf || packet[18] != 0)
        return;
    GnuRouteTableReset reset;
    GnuRouteTablePatch patch;
    if (ReadRouteTable(QByteArray(packet, length), reset, patch) != 1)
        return;
    if (patch.sequence != m_nExpectedSequence) {
        Close();
        return;
    }
    if (patch.sequence == 1) {
        if (m_nTableLength == 0) {
            Close();  // a patch without a table announced first
            return;
        }
        m_Table = QByteArray(static_cast<qsizetype>(m_nTableLength), '\0');
        m_Patch.clear();
        m_Patch.reserve(static_cast<qsizetype>(m_nTableLength));
    }
    if (patch.sequence <= patch.sequenceSize) {
        // Keeps the collected parts no longer than the announced table, so that the copy after the
        // last part stays within m_Table.
        if (m_Patch.size() + patch.data.size() > static_cast<qsizetype>(m_nTableLength)) {
            Close();
            return;
        }
        m_Patch.append(patch.data);
    }
    if (patch.sequence == patch.sequenceSize) {
        if (!patch.compressed)
            std::memcpy(m_Table.data(), m_Patch.constData(), static_cast<size_t>(m_Patch.size()));
        // The table is not used to route queries: it is released once complete.
        m_Table = QByteArray();
        m_Patch = QByteArray();
        m_nExpectedSequence = 1;
    } else {
        ++m_nExpectedSequence;
    }
}

// ---------------------------------------------------------------- sending packets

void CGnuPeer::SendPing(uint8_t ttl)
{
    QString peer;
    uint16_t peerPort = 0;
    GetPeerName(peer, peerPort);
    Guid guid;
    NewGuid(guid);
    if (guid.IsNull())
        return;
    const QByteArray packet = BuildPing(guid, ttl);
    // Recorded before the ping is sent, so the answer finds the entry. Connection 0 tells OnPong
    // that the ping is this node's own.
    m_core.m_TableLocal.Add(guid, 0);
    SendPacket(packet.constData(), static_cast<int>(packet.size()), 0, true, false);
}

void CGnuPeer::SendQueryHit(const DBSearchSpec& spec, QByteArray& entries, int entryCount)
{
    CGnuDoc& doc = m_core.Doc();
    Guid queryGuid;
    std::memcpy(queryGuid.bytes.data(), spec.guid.data(), 16);
    GnuHitSender sender;
    sender.port = static_cast<uint16_t>(m_core.ListenPortInUse());
    // A forced address takes precedence over the one the node found out by itself, and 0 means
    // that none is set.
    sender.ip = doc.GetForcedIP() != 0 ? doc.GetForcedIP() : doc.GetLocalIP();
    const bool uploadMeasured = doc.m_nPeakUploadKbits > 0;
    sender.speed = static_cast<uint32_t>(uploadMeasured ? doc.m_nPeakUploadKbits : doc.m_nPeakDownloadKbits);
    // Busy would mean every upload slot is taken; this node serves no uploads, so none is.
    const bool busy = doc.GetMaxUploads() != 0 && m_core.CountActiveUploads() >= doc.GetMaxUploads();
    sender.flags = HitTrailerFlags(doc.IsFirewalled(), busy, doc.UploadedMark(), uploadMeasured);
    sender.userId = m_core.ChatId().toLatin1();
    sender.servent = doc.ClientGuid();
    const uint8_t ttl = static_cast<uint8_t>(std::clamp(spec.hops, 0, 255));
    const QByteArray packet = BuildQueryHit(queryGuid, ttl, sender, entries, entryCount);
    SendPacket(packet.constData(), static_cast<int>(packet.size()), 0, true, false);
}

// Queues a packet and, unless told to defer, tries to send at once. A priority packet goes to
// queue 0 whatever queue was asked for. New packets are put at the front, and the front is sent
// first, so the newest leaves before older ones of its queue. A deferred packet waits for the next
// flush, by Upkeep at the latest.
void CGnuPeer::SendPacket(const char* bytes, int length, int queue, bool priority, bool defer)
{
    if (length <= 0 || length > kMaxPacketLength + kGnuHeaderSize || queue < 0 || queue >= kQueueCount)
        return;
    if (priority)
        queue = 0;
    std::lock_guard lock(m_QueueLock);
    auto& list = m_Queues[queue];
    // The lower queues are trimmed from the back, where the oldest packets are, because late news
    // is worth least. Queue 0 is exempt, since its packets must not be lost, and has the byte
    // limit below instead.
    if (queue != 0 && list.size() > static_cast<size_t>(kQueueTrimAbove)) {
        while (list.size() > static_cast<size_t>(kQueueTrimTo)) {
            m_QueuedBytes[queue] -= list.back().size();
            list.pop_back();
        }
    }
    list.emplace_front(bytes, length);
    m_QueuedBytes[queue] += length;
    if (defer)
        m_bDeferredFlush = true;
    else
        FlushSendQueues();
    // Measured after the flush, so for a packet that was not deferred only what the socket would
    // not take counts against the remote.
    if (m_QueuedBytes[0] > kQueue0MaxBytes && m_nState != GnuNodeClosing)
        Close();  // the peer does not read what this node must send it
}

// On failure, sent tells how many bytes were taken before the error, and the caller must keep the
// rest. While gathering, the bytes are just stored and reported as sent, so that path cannot fail.
bool CGnuPeer::SendRaw(const char* bytes, int length, int& sent)
{
    if (m_bGatheringSends) {
        m_Gathered.append(bytes, length);
        sent = length;
        return true;
    }
    sent = 0;
    while (sent < length) {
        const int count = Send(bytes + sent, length - sent);
        if (count < 0)
            return false;
        m_Counters[BytesOut] += count;
        sent += count;
    }
    return true;
}

void CGnuPeer::FlushSendQueues()
{
    // OnSend, SendPacket and Upkeep hold this lock already when they call, so m_QueueLock has to
    // be of a kind that its own thread can take again.
    std::lock_guard lock(m_QueueLock);
    if (m_nState != GnuNodeConnected || !m_bCanSend || !IsOpen())
        return;
    // Hand-shake text still waiting in the socket's own buffer goes out first.
    if (PendingSendBytes() > 0)
        return;
    // Holds the rest of data that was cut off in the middle. It must go out before anything else,
    // or the remote would read the next packet's header as part of the last one.
    if (!m_Pending.isEmpty()) {
        int sent = 0;
        const bool done = SendRaw(m_Pending.constData(), static_cast<int>(m_Pending.size()), sent);
        m_Pending.remove(0, sent);
        if (!done) {
            if (lastError() == platform::kWsaEWouldBlock)
                m_bCanSend = false;
            else
                Close();
            return;
        }
    }
    // A queue is emptied before the next one gets its turn, so the lower queues wait while queue 0
    // has packets.
    for (int q = 0; q < kQueueCount; ++q) {
        auto& list = m_Queues[q];
        while (!list.empty()) {
            const QByteArray packet = list.front();
            // Keeps the gathered bytes from growing past kPendingBufferSize during one long read,
            // by sending them before the next packet is added.
            if (m_bGatheringSends && m_Gathered.size() + packet.size() > kPendingBufferSize &&
                !SendGatheredNow()) {
                if (lastError() != platform::kWsaEWouldBlock) {
                    Close();
                    return;
                }
                // The socket is full: the packet waits in its queue for the next send.
                ++m_Counters[SendsBlocked];
                m_bCanSend = false;
                return;
            }
            int sent = 0;
            const bool done = SendRaw(packet.constData(), static_cast<int>(packet.size()), sent);
            if (!done && lastError() != platform::kWsaEWouldBlock) {
                Close();
                return;
            }
            // The packet leaves its queue even when only part of it was sent. If the socket takes
            // 40 of 100 bytes, the other 60 move to m_Pending, which is empty at this point, and
            // they are counted in BytesHeld.
            list.pop_front();
            m_QueuedBytes[q] -= packet.size();
            if (!done) {
                m_Pending = packet.mid(sent);
                ++m_Counters[SendsBlocked];
                m_Counters[BytesHeld] += packet.size() - sent;
                m_bCanSend = false;
                return;
            }
        }
    }
}

int CGnuPeer::QueuedPackets(int queue) const
{
    return static_cast<int>(m_Queues[queue].size());
}

// Index 0 is the packet that would be sent next, which is the newest. An index out of range gives
// an empty array.
QByteArray CGnuPeer::QueuedPacket(int queue, int index) const
{
    const auto& list = m_Queues[queue];
    return index >= 0 && static_cast<size_t>(index) < list.size() ? list[index] : QByteArray();
}

qsizetype CGnuPeer::QueuedBytes(int queue) const
{
    return m_QueuedBytes[queue];
}

// ---------------------------------------------------------------- upkeep

bool CGnuPeer::TrafficAverages(double& received, double& sent) const
{
    // The averages are per Upkeep call, not per second. Before the first call there is no slot to
    // divide by, so false is returned and the arguments keep their values. While the window is
    // still filling, only the slots filled so far count.
    if (m_nFilledSlots == 0)
        return false;
    received = static_cast<double>(m_WindowSum[BytesIn]) / m_nFilledSlots;
    sent = static_cast<double>(m_WindowSum[BytesOut]) / m_nFilledSlots;
    return true;
}

// The regular pass over the connection. Deferred packets, the traffic window and the efficiency
// are dealt with in each state, while the pings and the idle check below are for a live
// connection.
void CGnuPeer::Upkeep()
{
    if (m_bDeferredFlush) {
        std::lock_guard lock(m_QueueLock);
        FlushSendQueues();
        m_bDeferredFlush = false;
    }
    if (m_bPongCaching)
        SendPing(0);
    if (m_nFilledSlots < kTrafficSlots)
        ++m_nFilledSlots;
    if (m_nSlot >= kTrafficSlots)
        m_nSlot = 0;
    for (int c = 0; c < CounterCount; ++c) {
        // Keeps the sum equal to the total of the window's slots without adding them up again: the
        // value being replaced goes out and the new one comes in. If the slot held 300 and the
        // counter is 500, a sum of 1000 becomes 1200.
        m_WindowSum[c] += m_Counters[c] - m_Window[c][m_nSlot];
        m_Window[c][m_nSlot] = m_Counters[c];
        m_Counters[c] = 0;
    }
    ++m_nSlot;
    int logged = 0, handled = 0;
    for (int kind = 1; kind <= 5; ++kind) {
        logged += m_KindCount[kind];
        handled += m_HandledCount[kind];
    }
    // The share of the logged packets that proved useful, in percent: 30 handled of 40 logged
    // gives 75. An empty log gives 0.
    m_nEfficiency = logged > 0 ? handled * 100 / logged : 0;

    if (m_nState != GnuNodeConnected)
        return;
    // With TTL 1 the ping gets no further than the neighbour, whose pong brings its connectivity
    // and node count to OnPong.
    SendPing(1);
    if (!m_core.AttachedToUltrapeer() && m_nRemoteRole != GnuRoleLeaf) {
        // From a count of 0, the count rises through 45 passes and the 46th sends the extra ping
        // and starts over.
        if (m_nUltrapeerCount >= 45) {
            SendPing(1);
            m_nUltrapeerCount = 0;
        } else {
            ++m_nUltrapeerCount;
        }
    }
    // The sum covers the whole window, so a pass counts as idle only when nothing was received in
    // any of its slots. Idle pass 15 in a row sends one more ping to draw an answer, and pass 31
    // closes the connection. Received bytes start the count again.
    if (m_WindowSum[BytesIn] == 0) {
        ++m_nIdleCount;
        if (m_nIdleCount == 15)
            SendPing(1);
        if (m_nIdleCount > 30) {
            Close();
            return;
        }
    } else {
        m_nIdleCount = 0;
    }
    // The far-reaching ping goes out once in the life of a connection, as soon as the count is at
    // 10. The count then moves on and stops at 60, so it never comes back to 10.
    if (m_nUpkeepCount == 10) {
        SendPing(7);
        ++m_nUpkeepCount;
    } else if (m_nUpkeepCount < 60) {
        ++m_nUpkeepCount;
    }
}
