/*
 * Collects the first bytes of an accepted connection until they form a request, then gives the
 * connection to the code that serves it. Notified data and data already waiting both pass through
 * TakeReceived, which appends to one buffer and re-examines the whole text. Node and download
 * hand-overs detach the descriptor and set m_finished, after which no further input is taken.
 */
#include "p2p/gnu_handoff_sock.h"

#include "core/guid_text.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_fetch_sock.h"
#include "p2p/gnu_peer.h"
#include "p2p/gnu_transfer_text.h"
#include "platform/message_queue.h"

#include <cstring>

CGnuHandoffSock::~CGnuHandoffSock()
{
    // Reads and discards what is still waiting, because closing a TCP socket with unread data can
    // reset the connection and cost the remote the last bytes sent to it.
    if (IsOpen()) {
        char sink[kReceiveBufferSize];
        while (Receive(sink, sizeof sink) > 0) {
        }
    }
}

QString CGnuHandoffSock::ReceivedText() const
{
    // Halving the size leaves an odd last byte out: 5 bytes give 2 characters, and the fifth stays
    // in m_received until its partner arrives.
    QString text(m_received.size() / 2, Qt::Uninitialized);
    std::memcpy(text.data(), m_received.constData(), static_cast<size_t>(text.size()) * 2);
    return text;
}

void CGnuHandoffSock::Close()
{
    if (IsOpen()) {
        ShutDown(1);
        AsyncSocket::Close();
    }
    // Set even when the socket was not open, so a failed connection also counts as done.
    m_finished = true;
}

void CGnuHandoffSock::OnReceive(int)
{
    if (m_finished)
        return;
    char buffer[kReceiveBufferSize];
    const int count = Receive(buffer, sizeof buffer);
    if (count <= 0) {
        // Would-block means nothing to read yet, so the connection stays; a count of 0 is the
        // remote's orderly end and closes it.
        if (count < 0 && lastError() == platform::kWsaEWouldBlock)
            return;
        Close();
        return;
    }
    TakeReceived(QByteArray(buffer, count));
}

void CGnuHandoffSock::ReadWaiting()
{
    char buffer[kReceiveBufferSize];
    // Both conditions are tested on each pass because TakeReceived may close the socket or hand it
    // on.
    while (!m_finished && IsOpen()) {
        const int count = Receive(buffer, sizeof buffer);
        if (count <= 0) {
            if (count == 0 || lastError() != platform::kWsaEWouldBlock)
                Close();
            return;
        }
        TakeReceived(QByteArray(buffer, count));
    }
}

void CGnuHandoffSock::TakeReceived(const QByteArray& bytes)
{
    if (m_finished)
        return;
    m_received.append(bytes);
    // Checked before dispatching, so an overlong text is dropped even if it holds a whole request:
    // 8192 bytes make 4096 characters and pass, 8194 make 4097 and close.
    if (m_received.size() / 2 > kMaxTextChars) {
        Close();
        return;
    }
    m_core.Doc().NoteInboundData();
    if (platform::IsProgramClosing()) {
        Close();
        return;
    }
    Dispatch();
}

void CGnuHandoffSock::OnClose(int)
{
    Close();
}

void CGnuHandoffSock::Dispatch()
{
    const QString text = ReceivedText();
    // The 0.4 form needs its own test: it ends in two bare line feeds, which the CR LF pairs of
    // the later form never contain.
    const bool form04 = text.contains(QStringLiteral("GNUTELLA CONNECT/0.4\n\n"));
    if (form04 || (text.contains(QStringLiteral(" CONNECT/")) && text.contains(QStringLiteral("\r\n\r\n")))) {
        HandToNode();
        return;
    }
    if (gnu_transfer::IsTransferRequest(text)) {
        m_core.TakeUploadRequest(*this);
        return;
    }
    if (text.startsWith(QStringLiteral("GIV ")) && text.contains(QStringLiteral("\n\n"))) {
        HandToDownload(text);
        return;
    }
    // Not yet a whole request: more data is awaited until the age limit.
}

void CGnuHandoffSock::HandToDownload(const QString& text)
{
    gnu_transfer::GnuPushAnswer answer;
    if (!gnu_transfer::ParseGivLine(text, answer)) {
        Close();
        return;
    }
    // Held through the search and the start of the request, since the loop keeps references into
    // the download and its host list.
    std::lock_guard lock(m_core.m_DownloadLock);
    for (size_t i = 0; i < m_core.DownloadCount(); ++i) {
        CGnuFetchJob& job = *m_core.DownloadAt(i);
        for (GnuHitResult& entry : job.Hosts) {
            if (entry.NameLower != answer.name || entry.FileIndex != static_cast<uint32_t>(answer.index) ||
                GuidToHex(entry.PushID).compare(answer.serventId, Qt::CaseInsensitive) != 0)
                continue;
            // The peer has now reached us, so earlier failure marks and waiting time on the entry
            // and its download are cleared before the socket is made.
            entry.HostStatus.clear();
            entry.Candidate = 1;
            job.Active = true;
            job.Dead = false;
            job.Wait = 0;
            job.NoHosts = false;
            auto socket = std::make_unique<CGnuFetchSock>(job, entry);
            const int descriptor = Detach();
            m_finished = true;
            if (descriptor < 0 || !socket->Attach(descriptor))
                return;
            // Taken before the move, which leaves the unique_ptr empty; the download's list then
            // owns the socket.
            CGnuFetchSock* pushed = socket.get();
            job.Sockets.push_back(std::move(socket));
            if (pushed->PrepareRange())
                pushed->SendRequest();
            return;
        }
    }
    // No download asked for it: the connection ends without a byte sent.
    Close();
}

void CGnuHandoffSock::HandToNode()
{
    // A node that has closed holds neither a place nor its address, whether or not the list
    // upkeep has run since.
    m_core.RemoveClosedNodes();
    if (m_core.FindNodeByHost(m_host) || !m_core.RoomForHandshake()) {
        Close();
        return;
    }
    auto node = std::make_unique<CGnuPeer>(m_core, m_host, m_core.ListenPortInUse());
    node->SetIncoming();
    const int descriptor = Detach();
    if (descriptor < 0 || !node->Attach(descriptor)) {
        m_finished = true;
        return;
    }
    CGnuPeer* peer = node.get();
    // The core owns the node from here on, so the first text is processed through the plain
    // pointer.
    m_core.AddNode(std::move(node));
    m_finished = true;
    // The node answers the 0.4 form or parses the 0.6 request from the whole text received.
    peer->StartIncoming(m_received);
}
