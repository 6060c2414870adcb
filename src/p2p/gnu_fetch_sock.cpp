/*
 * Carries one connection to one host, from the connect through the request to the received post.
 * Socket events and the job's timer move the state from connecting to requested, receiving and
 * closed; the reader interprets the answer, and AfterRead copies its progress into the job.
 * Lasting results go into the host's entry in the job's list, while the socket's own copy keeps
 * the address and push data it started with. Endings go through Close, which undoes the core's
 * transfer listing and the job's connecting count.
 */
#include "p2p/gnu_fetch_sock.h"

#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_transfer_text.h"

#include <algorithm>

namespace {
constexpr int kConnecting = 0x8033;
constexpr int kRequested = 0x8034;
constexpr int kReceiving = 0x8036;
constexpr int kClosed = 0x8038;
constexpr int kRetryAfterFailure = 60;
constexpr int kMinimumSpeedSeconds = 15;
// A pushed connection sends no request while another one receives and this little remains.
constexpr uint64_t kRangeRemainderLimit = 0x28000;
}  // namespace

CGnuFetchSock::CGnuFetchSock(CGnuFetchJob& job, const GnuHitResult& host) : m_Job(job), m_HostCopy(host) {}

CGnuFetchSock::~CGnuFetchSock()
{
    // Pending data is read out first because closing a TCP socket with unread data can reset the
    // connection instead of ending it in order. The loop stops at the first read that returns
    // nothing or fails.
    if (IsOpen()) {
        char discard[4096];
        while (Receive(discard, sizeof discard) > 0) {
        }
    }
    Close();
}

GnuHitResult& CGnuFetchSock::HostEntry()
{
    // Looked up at each use, by the same address and port that AddHost compares, so changes made
    // by a renewal are seen.
    for (GnuHitResult& entry : m_Job.Hosts) {
        if (entry.Host == m_HostCopy.Host && entry.Port == m_HostCopy.Port)
            return entry;
    }
    // Takes the writes when no listed entry matches, so callers always get a usable reference.
    return m_SpareHost;
}

void CGnuFetchSock::SetState(int state)
{
    // Each state measures its timeout from its own start.
    m_nStateSeconds = 0;
    m_nState = state;
    // A host that delivers data no longer counts as connecting, which frees the job's
    // ConnectingCount.
    if (state == kReceiving)
        ClearCounted();
}

void CGnuFetchSock::ClearCounted()
{
    GnuHitResult& entry = HostEntry();
    // The mark lets the count drop once per counted connection, although both SetState and Close
    // come through here.
    if (entry.Counted) {
        entry.Counted = 0;
        m_Job.ConnectingEnded();
    }
}

int CGnuFetchSock::StartConnect()
{
    if (!IsOpen() && !Create(0, platform::SocketType::Stream, m_Job.Core().Doc().BindAddress())) {
        SetStatus(QStringLiteral("Socket Create Failed"));
        return -1;
    }
    // Tested before connecting and listing, so a refusal leaves nothing in the core's list to
    // undo.
    if (m_Job.Core().HasTransferTo(this))
        return -2;
    // A non-blocking connect normally reports would-block, meaning it is under way; OnConnect
    // brings the outcome later.
    if (!Connect(IPToText(m_HostCopy.Host), m_HostCopy.Port) && lastError() != platform::kWsaEWouldBlock) {
        SetStatus(QStringLiteral("Socket Connect Failed (push sent)"));
        return -1;
    }
    m_Job.Core().AddTransferSocket(this);
    m_bListed = true;
    SetState(kConnecting);
    return 0;
}

void CGnuFetchSock::OnConnect(int error)
{
    GnuHitResult& entry = HostEntry();
    if (error != 0) {
        ++entry.Failures;
        // The job's Tick lowers this once per call, so the host is passed over for about a minute.
        entry.RetryWait = kRetryAfterFailure;
        Close();
        return;
    }
    // Only failures in a row count towards the limit in StartNextHost.
    entry.Failures = 0;
    SendRequest();
}

void CGnuFetchSock::SendRequest()
{
    GnuHitResult& entry = HostEntry();
    entry.Candidate = 1;
    // The whole request goes out even when the system takes only part of it at once.
    SendBuffered(gnu_transfer::ToWire(
        gnu_transfer::BuildPostRequest(QStringLiteral("post"), static_cast<int32_t>(m_HostCopy.FileIndex),
                                       IPToText(entry.Host), entry.Port)));
    m_nStateSeconds = 0;
    SetState(kRequested);
    m_bRequestSent = true;
}

bool CGnuFetchSock::PrepareRange()
{
    bool otherReceiving = false;
    for (const auto& socket : m_Job.Sockets)
        otherReceiving = otherReceiving || (socket.get() != this && socket->State() == kReceiving);
    if (otherReceiving && m_Job.FileLength - m_Job.Completed < kRangeRemainderLimit)
        return false;
    if (!otherReceiving && m_Job.Completed < 4097)
        m_Job.Completed = 0;
    return true;
}

void CGnuFetchSock::OnReceive(int /*error*/)
{
    char buffer[GnuFetchAnswerReader::kReceiveBufferSize];
    // Data is expected only after the request went out; in other states it ends the connection.
    if (m_nState != kRequested && m_nState != kReceiving) {
        SetStatus(QStringLiteral("Not Ready to Receive"));
        Close();
        return;
    }
    const int read = Receive(buffer, sizeof buffer);
    if (m_nState == kRequested) {
        if (read < 0 || read == 0) {
            SetStatus(read < 0 ? QStringLiteral("Error Receiving") : QStringLiteral("No Data"));
            Close();
            return;
        }
        AfterRead(m_Reader.ReadHeaderBlock(buffer, read));
        return;
    }
    if (read < 0) {
        // Would-block only means that no data is there yet, so the connection stays open.
        if (lastError() != platform::kWsaEWouldBlock) {
            SetStatus(QStringLiteral("Error Receiving"));
            Close();
        }
        return;
    }
    if (read == 0)
        return;
    // The allowance is only counted down; reception is never held back by it.
    m_Job.AllowanceLeft = m_Job.AllowanceLeft < 1 ? 0 : m_Job.AllowanceLeft - read;
    AfterRead(m_Reader.ReadBodyBlock(buffer, read));
}

void CGnuFetchSock::AfterRead(GnuFetchAnswerReader::Step step)
{
    GnuHitResult& entry = HostEntry();
    // A short post can arrive whole in the block that ends the header, so Complete counts as an
    // accepted answer just like Receiving. The state changes before the progress step below so
    // that body bytes from this first block are included.
    if (m_nState == kRequested && step != GnuFetchAnswerReader::Step::Waiting &&
        step != GnuFetchAnswerReader::Step::Closed) {
        // A post answer: the download starts the post again from its first byte.
        m_Job.FileLength = static_cast<uint64_t>(m_Reader.fileLength);
        // Reset so that the difference taken below starts from zero for this answer.
        m_Job.Completed = 0;
        m_Job.PostText.clear();
        SetState(kReceiving);
        entry.RetryWait = 0;
    }
    if (m_nState == kReceiving) {
        // The reader's count is cumulative and the job still holds the previous one: 5000 now
        // after 3000 before adds 2000 to this second.
        m_nBytesThisSecond +=
            static_cast<uint32_t>(m_Reader.completed - static_cast<int64_t>(m_Job.Completed));
        m_Job.Completed = static_cast<uint64_t>(m_Reader.completed);
        m_Job.PostText = m_Reader.postText;
    }
    switch (step) {
        case GnuFetchAnswerReader::Step::Waiting:
            return;
        case GnuFetchAnswerReader::Step::Receiving:
            SetStatus(QStringLiteral("Receiving"));
            return;
        case GnuFetchAnswerReader::Step::Complete:
            SetStatus(QStringLiteral("Receiving"));
            // The connection is settled before the post is handed on; it stays open only when the
            // core keeps it.
            if (!m_Job.Core().KeepTransferSocket(this))
                Close();
            m_Job.OnPostComplete();
            return;
        case GnuFetchAnswerReader::Step::Closed:
            // The reader knows nothing of the host list, so its verdicts are carried over to the
            // entry here.
            if (m_Reader.failureCounted)
                ++entry.Failures;
            if (m_Reader.candidateCleared)
                entry.Candidate = 0;
            SetStatus(m_Reader.hostStatus);
            Close();
            return;
    }
}

void CGnuFetchSock::OnTimer()
{
    if (m_dSecondsObserved < 60)
        ++m_dSecondsObserved;
    if (m_nRingIndex >= 60)
        m_nRingIndex = 0;
    // Keeps a running sum over the last 60 seconds without adding up the ring: if the slot held
    // 300 and this second brought 500, a sum of 10000 becomes 10200.
    m_dWindowBytes -= m_RateRing[static_cast<size_t>(m_nRingIndex)];
    m_RateRing[static_cast<size_t>(m_nRingIndex)] = m_nBytesThisSecond;
    m_dWindowBytes += m_nBytesThisSecond;

    CGnuCore& core = m_Job.Core();
    GnuHitResult& entry = HostEntry();
    if (m_nState == kConnecting) {
        // While the result is 2 the timeout stands still, as the seconds advance only in the other
        // branch.
        if (core.CheckBusyHost(entry.Host, entry.Port, entry.NameLower) == 2) {
            // The peer is busy with another post of this engine: keep waiting for it.
            entry.Failures = 0;
            entry.Candidate = 1;
            m_Job.NoHosts = false;
        } else if (++m_nStateSeconds > kConnectTimeout) {
            // A push asks the peer to open the connection itself, which helps when it cannot be
            // reached from here.
            core.SendPush(m_HostCopy.PushID, m_HostCopy.FileIndex, m_HostCopy.PushConnection,
                          static_cast<uint8_t>(m_HostCopy.PushTTL));
            SetStatus(QStringLiteral("Connect Timed Out (push sent)"));
            ++entry.Failures;
            entry.RetryWait = kRetryAfterFailure;
            ClearCounted();
            Close();
        }
    } else if (m_nState == kRequested) {
        // Counted up before the comparison, so the timeout fires one tick past the limit. Unlike a
        // connect timeout it records no failure and no retry wait, so the host can be chosen again
        // in the next pass.
        if (++m_nStateSeconds > kRequestTimeout) {
            core.SendPush(m_HostCopy.PushID, m_HostCopy.FileIndex, m_HostCopy.PushConnection,
                          static_cast<uint8_t>(m_HostCopy.PushTTL));
            SetStatus(QStringLiteral("No Response (push sent)"));
            Close();
        }
    } else if (m_nState == kReceiving) {
        // Only seconds without data add up; a single byte starts the count again.
        if (m_nBytesThisSecond == 0) {
            if (++m_nStateSeconds > kReceiveTimeout) {
                SetStatus(QStringLiteral("No Response Receiving"));
                Close();
            }
        } else {
            m_nStateSeconds = 0;
        }
        const int minimum = core.Doc().m_nDownloadMinSpeed;
        // The state is tested again because the timeout above may just have closed the connection.
        if (m_nState == kReceiving && minimum != -1 && m_dSecondsObserved != 0) {
            // Compares whole kilobytes, rounded down, so 2047 bytes count as 1. With the minimum
            // at 0 the test is never true; a higher one would close the connection in the
            // sixteenth slow second in a row.
            m_nSlowSeconds = static_cast<int>(m_nBytesThisSecond / 1024) < minimum ? m_nSlowSeconds + 1 : 0;
            if (m_nSlowSeconds > kMinimumSpeedSeconds) {
                SetStatus(QStringLiteral("Below Minimum Speed"));
                Close();
            }
        }
    }
    // Cleared last, since the ring and the checks above use this second's bytes.
    m_nBytesThisSecond = 0;
    ++m_nRingIndex;
}

void CGnuFetchSock::Stop()
{
    SetStatus(QStringLiteral("Stopped"));
    Close();
}

void CGnuFetchSock::Close()
{
    if (IsOpen()) {
        ShutDown(1);
        GnuHitResult& entry = HostEntry();
        // A status noted earlier is kept; this text is for a connection that ended without one.
        if (entry.HostStatus.isEmpty())
            entry.HostStatus = QStringLiteral("Remotely Canceled");
        platform::AsyncSocket::Close();
    }
    // While the engine is torn down its lists go as a whole.
    if (m_Job.Core().IsClosing())
        return;
    // The job's Tick looks for this state to destroy the socket.
    m_nState = kClosed;
    m_nStateSeconds = 0;
    GnuHitResult& entry = HostEntry();
    if (m_bRequestSent) {
        m_Job.Core().RemoveBusyHost(entry.Host, entry.Port);
        m_bRequestSent = false;
    }
    // Close runs again from the destructor, so the mark is cleared with the removal to keep it
    // from happening twice.
    if (m_bListed) {
        m_Job.Core().RemoveTransferSocket(this);
        m_bListed = false;
    }
    // Covers a connection that ended before any data; otherwise the job would go on waiting for it
    // and open no others.
    ClearCounted();
}

// Text received so far stays in the job until the next accepted answer clears it in AfterRead.
void CGnuFetchSock::OnClose(int /*error*/)
{
    Close();
}
