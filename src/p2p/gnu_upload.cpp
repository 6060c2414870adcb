#include "p2p/gnu_upload.h"

#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/gnu_transfer_text.h"
#include "store/post_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

using gnu_transfer::FromWireCarrying;
using gnu_transfer::ToWire;

// ---------------------------------------------------------------- the connection

CGnuUpload::~CGnuUpload()
{
    if (IsOpen()) {
        char sink[kReceiveBufferSize];
        while (Receive(sink, sizeof sink) > 0) {
        }
    }
    if (IsOpen()) {
        ShutDown(1);
        AsyncSocket::Close();
    }
}

void CGnuUpload::Close(bool afterSent)
{
    m_Job.m_strPostText.clear();  // the answer is over: its copy of the post goes at once
    if (afterSent && IsOpen() && PendingSendBytes() > 0) {
        // The page is still in the out-buffer: the connection closes once it has gone out.
        m_bCloseWhenSent = true;
        m_Job.SetStatus(GnuTransferClosed);
        if (!m_Job.m_bDataSent)
            m_Job.m_bDelete = true;
        return;
    }
    if (IsOpen()) {
        ShutDown(1);
        AsyncSocket::Close();
    }
    m_Job.SetStatus(GnuTransferClosed);
    if (!m_Job.m_bDataSent)
        m_Job.m_bDelete = true;
}

bool CGnuUpload::Hand(const QByteArray& bytes)
{
    if (!IsOpen() || !SendBuffered(bytes))
        return false;
    m_nHanded += bytes.size();
    return true;
}

bool CGnuUpload::SendAll(const QString& text)
{
    if (!Hand(ToWire(text))) {
        Close();
        return false;
    }
    return true;
}

int64_t CGnuUpload::TakenBytes() const
{
    return std::max<int64_t>(0, m_nHanded - PendingSendBytes() - UnacknowledgedSendBytes());
}

void CGnuUpload::SendHeaderPost()
{
    if (!SendAll(gnu_transfer::BuildPostAnswerHeader(static_cast<uint32_t>(m_Job.m_nSize))))
        return;
    m_nBodyStart = m_nHanded;
    m_Job.SetStatus(GnuTransferSending);
    m_Job.m_nSendingSeconds = 0;
    m_Job.m_bDataSent = true;
    SendBlocks();
}

void CGnuUpload::SendBlocks()
{
    // The item text's UTF-16 bytes and its terminating zero.
    const QString& text = m_Job.m_strPostText;
    const auto* bytes = reinterpret_cast<const char*>(text.utf16());
    const bool capped = m_Job.Core().Doc().GetBandwidthUp() != 0;
    while (IsOpen() && m_Job.m_nState == GnuTransferSending && PendingSendBytes() == 0 &&
           m_Job.m_nPosition < m_Job.m_nSize) {
        int block = static_cast<int>(std::min<uint64_t>(kBlockSize, m_Job.m_nSize - m_Job.m_nPosition));
        if (capped) {
            if (m_Job.m_nAllowanceLeft <= 0) {
                m_Job.m_nAllowanceLeft = 0;
                return;  // the next second's allowance goes on
            }
            block = std::min(block, m_Job.m_nAllowanceLeft);
            m_Job.m_nAllowanceLeft -= block;
        }
        const uint64_t textBytes = static_cast<uint64_t>(text.size()) * 2;
        QByteArray out;
        out.reserve(block);
        for (uint64_t at = m_Job.m_nPosition; at < m_Job.m_nPosition + static_cast<uint64_t>(block); ++at)
            out.append(at < textBytes ? bytes[at] : '\0');
        if (!Hand(out)) {
            Close();
            return;
        }
        m_Job.m_nPosition += static_cast<uint64_t>(block);
        m_Job.m_nBytesThisSecond += static_cast<uint32_t>(block);
    }
    if (IsOpen() && m_Job.m_nState == GnuTransferSending && PendingSendBytes() == 0 &&
        m_Job.m_nPosition >= m_Job.m_nSize) {
        // The whole answer has left the out-buffer, and the post with it.
        m_Job.SetStatus(GnuTransferClosed);
        m_Job.m_strPostText.clear();
    }
}

void CGnuUpload::SendNotFound()
{
    if (SendAll(gnu_transfer::BuildNotFoundAnswer(m_Job.m_strName)))
        Close(true);
}

void CGnuUpload::SendPreconditionFailed()
{
    if (SendAll(gnu_transfer::BuildPreconditionFailedAnswer()))
        Close(true);
}

void CGnuUpload::OnSend(int)
{
    if (PendingSendBytes() > 0)
        return;
    if (m_bCloseWhenSent) {
        m_bCloseWhenSent = false;
        Close();
        return;
    }
    if (m_Job.m_nState == GnuTransferSending)
        SendBlocks();
}

void CGnuUpload::OnReceive(int)
{
    char buffer[kReceiveBufferSize];
    const int count = Receive(buffer, sizeof buffer);
    if (count <= 0) {
        if (count < 0 && lastError() == platform::kWsaEWouldBlock)
            return;
        Close();
        return;
    }
    TakeReceived(QByteArray(buffer, count));
}

void CGnuUpload::TakeReceived(const QByteArray& bytes)
{
    m_strReceived += FromWireCarrying(m_OddByte, bytes);
    if (!m_strReceived.contains(QStringLiteral("\r\n\r\n"))) {
        if (m_strReceived.size() > kMaxRequestChars)
            Close();
        return;
    }
    const QString request = m_strReceived;
    m_strReceived.clear();
    if (!request.startsWith(QStringLiteral("GET /get/"))) {
        Close();
        return;
    }
    // An answer under way (or a post asked of the store) is never cut short by a second header:
    // the later request is dropped, and the first answer keeps its deadline.
    if (m_Job.m_nState == GnuTransferSending || m_bCloseWhenSent ||
        (m_Job.m_nState == GnuTransferWaiting && m_Job.m_nKind == 1))
        return;
    if (!m_Job.Core().UploadSlotFree(m_Job)) {
        SendPreconditionFailed();
        return;
    }
    QString address;
    uint16_t port = 0;
    if (GetPeerName(address, port))
        m_Job.m_nHost = IPFromText(address);
    m_Job.m_nPort = 0;
    m_Job.TakeOver();
    m_Job.SetStatus(GnuTransferWaiting);
    m_Job.m_bDataSent = false;
    if (!m_Job.ParseRequest(request, -1, QString()))
        m_Job.m_nIndex = -1;
}

void CGnuUpload::OnClose(int)
{
    Close();
}

// ---------------------------------------------------------------- the record

CGnuUploadJob::~CGnuUploadJob()
{
    m_nState = GnuTransferClosed;
    m_pConnection.reset();
}

void CGnuUploadJob::SetStatus(int state)
{
    m_nIdleSeconds = 0;
    m_nState = state;
}

void CGnuUploadJob::TakeOver()
{
    if (m_nPosition < m_nSize)
        return;
    m_nStalledSeconds = 0;
    m_nMostTaken = 0;
    m_nBestTaken = 0;
    m_nTakenSamples = 0;
    m_nTakenRate = -1;
    m_bBehind = false;
}

void CGnuUploadJob::MeasureTakenRate(int64_t bodyTaken)
{
    const int slot = m_nTakenSamples % kRateSeconds;
    if (m_nTakenSamples >= kRateSeconds)
        m_nTakenRate = (m_nBestTaken - m_TakenRing[slot]) / kRateSeconds;
    m_TakenRing[slot] = m_nBestTaken;
    ++m_nTakenSamples;
    if (m_nTakenRate < 0)
        return;
    const auto left = static_cast<int64_t>(m_nSize) - bodyTaken;
    const int64_t seconds = AnswerDeadline(m_nSize) - m_nSendingSeconds;
    m_bBehind = left > 0 && m_nTakenRate * std::max<int64_t>(seconds, 0) < left;
}

bool CGnuUploadJob::AttachConnection(int descriptor, const QString& request)
{
    m_pConnection = std::make_unique<CGnuUpload>(*this);
    if (descriptor < 0 || !m_pConnection->Attach(descriptor)) {
        m_pConnection.reset();
        return false;
    }
    m_pConnection->m_strReceived = request;
    return true;
}

bool CGnuUploadJob::ParseRequest(const QString& request, int32_t index, const QString& word)
{
    m_nIndex = -1;
    if (!m_pConnection)
        return false;
    gnu_transfer::GnuTransferRequest parsed;
    const bool readable = gnu_transfer::ParseTransferRequest(request, parsed);
    QString kindWord = word;
    if (index == -1 || word.isEmpty()) {
        if (!readable)
            return false;
        index = parsed.index;
        kindWord = parsed.word;
    }
    if (kindWord.compare(QStringLiteral("post"), Qt::CaseInsensitive) == 0)
        m_nKind = 1;
    else if (kindWord.compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0)
        m_nKind = 3;
    else
        return false;
    m_nIndex = index;
    ++m_nRequests;
    m_strName = parsed.name;
    if (parsed.rangeNumbers == 2) {
        m_nPosition = static_cast<uint64_t>(parsed.rangeFirst);
        m_nRangeEnd = static_cast<uint64_t>(parsed.rangeLast) + 1;
    } else if (parsed.rangeNumbers == 1) {
        m_nPosition = static_cast<uint64_t>(parsed.rangeFirst);
        m_nRangeEnd = m_nSize;
    } else if (parsed.rangeNumbers == 0) {
        m_pConnection->SendPreconditionFailed();
    }
    if (m_nKind == 1)
        m_Core.PostStore().PostSend(this, index);
    else if (!m_pConnection->Closing())
        m_pConnection->Close();  // a file is never served: nothing is worth waiting for
    return true;
}

void CGnuUploadJob::AnswerPost(const QString& text)
{
    if (!m_pConnection || !m_pConnection->IsOpen() || m_pConnection->Closing())
        return;
    if (m_nState == GnuTransferSending)
        return;  // an answer is still going out on this connection: this one is dropped
    if (text.isEmpty()) {
        m_pConnection->SendNotFound();
        return;
    }
    if (!m_Core.MayHoldAnswer(*this, static_cast<qsizetype>(text.size()) * 2)) {
        m_strPostText.clear();
        m_pConnection->SendPreconditionFailed();
        return;
    }
    // Always the whole post from its first byte, whatever range was asked or sent before.
    m_strPostText = text;
    m_nSize = static_cast<uint64_t>(text.size()) * 2 + 2;
    m_nPosition = 0;
    m_nRangeEnd = 0;
    m_pConnection->SendHeaderPost();
}

void CGnuUploadJob::OnTimer()
{
    if (m_dSecondsCounted < 60)
        ++m_dSecondsCounted;
    if (m_nRingIndex >= 60)
        m_nRingIndex = 0;
    m_dWindowBytes -= m_RateRing[m_nRingIndex];
    m_RateRing[m_nRingIndex] = m_nBytesThisSecond;
    m_dWindowBytes += m_nBytesThisSecond;
    m_nAverageRate = static_cast<uint32_t>(m_dWindowBytes / m_dSecondsCounted);
    m_nBytesThisSecond = 0;
    ++m_nRingIndex;
    const bool capped = m_Core.Doc().GetBandwidthUp() != 0;
    // A second counts towards the answer's deadline unless the cap held the answer back: then
    // the peer took all it was given.
    const bool counted = m_nState == GnuTransferSending && (!capped || m_nAllowanceLeft > 0);
    if (counted)
        ++m_nSendingSeconds;
    if (m_nState == GnuTransferSending && m_pConnection && capped && m_nAllowanceLeft != 0)
        m_pConnection->SendBlocks();
    if (m_nState == GnuTransferWaiting) {
        if (++m_nIdleSeconds > kWaitingTimeout && m_pConnection)
            m_pConnection->Close();
        else if (m_nIdleSeconds > kWaitingTimeout)
            SetStatus(GnuTransferClosed);
    } else if (m_nState == GnuTransferSending && m_pConnection) {
        // Progress is the peer taking a block more than any answer of this record got to: a peer
        // that asks again and again only to take the first bytes each time makes none.
        const int64_t taken = m_pConnection->TakenBytes();
        if (taken >= m_nMostTaken + kProgressBytes) {
            m_nMostTaken = taken;
            m_nStalledSeconds = 0;
        } else {
            ++m_nStalledSeconds;
        }
        m_nBestTaken = std::max(m_nBestTaken, taken);
        if (counted)
            MeasureTakenRate(m_pConnection->BodyBytesOf(taken));
        if (m_nSendingSeconds > AnswerDeadline(m_nSize))
            m_pConnection->Close();  // too slow to finish in reasonable time
        else if (m_nStalledSeconds > kStoppedSeconds)
            m_pConnection->Close();  // the peer has stopped taking its post
    }
    if (m_nPosition >= m_nSize || (m_nRangeEnd != 0 && m_nPosition >= m_nRangeEnd))
        m_Core.Doc().SetUploadedMark();
    // A page still on its way out keeps its connection until the page has gone.
    if (m_nState == GnuTransferClosed && !(m_pConnection && m_pConnection->Closing()))
        m_pConnection.reset();
}

// ---------------------------------------------------------------- the core's upload list

void CGnuCore::TakeUploadRequest(CGnuHandoffSock& socket)
{
    const QString request = socket.ReceivedText();
    gnu_transfer::GnuTransferRequest parsed;
    if (!gnu_transfer::ParseTransferRequest(request, parsed)) {
        socket.Close();
        return;
    }
    const uint32_t host = IPFromText(socket.m_host);
    std::lock_guard lock(m_UploadLock);
    CGnuUploadJob* taken = nullptr;
    for (auto& job : m_Uploads) {
        if (job->m_nHost != host || job->m_nPort != 0)
            continue;
        if (job->m_nIndex == parsed.index) {
            taken = job.get();
            break;
        }
        if (job->m_nState != GnuTransferClosed) {
            // One upload at a time per host.
            socket.Close();
            return;
        }
    }
    std::unique_ptr<CGnuUploadJob> created;
    if (!taken) {
        created = std::make_unique<CGnuUploadJob>(*this);
        taken = created.get();
    }
    taken->m_nHost = host;
    taken->m_nPort = 0;
    taken->TakeOver();
    taken->SetStatus(GnuTransferWaiting);
    taken->m_bDelete = false;
    taken->m_bDataSent = false;
    const int descriptor = socket.Detach();
    socket.m_finished = true;
    if (!taken->AttachConnection(descriptor, request)) {
        taken->SetStatus(GnuTransferClosed);
        if (!created)
            taken->m_bDelete = true;
        return;
    }
    // Only a post is ever answered, so only a post request asks for a place: a file request, which
    // ends at once, must not make a slow but moving answer give its place away.
    const bool answered = parsed.word.compare(QStringLiteral("post"), Qt::CaseInsensitive) == 0;
    if (answered && !UploadSlotFree(*taken)) {
        // Every upload place is taken: the busy page, and the record goes with its connection.
        taken->Connection()->SendPreconditionFailed();
        if (created)
            m_Uploads.push_back(std::move(created));
        return;
    }
    if (taken->ParseRequest(request, parsed.index, parsed.word)) {
        if (created)
            m_Uploads.push_back(std::move(created));
        if (taken->Connection())
            taken->Connection()->m_strReceived.clear();
    } else {
        taken->m_nIndex = -1;
    }
}

bool CGnuCore::UploadSlotFree(const CGnuUploadJob& asking)
{
    const int limit = m_Doc.GetMaxUploads();
    if (limit <= 0)
        return true;
    std::lock_guard lock(m_UploadLock);
    const auto accepted = std::count_if(m_Uploads.begin(), m_Uploads.end(), [&](const auto& job) {
        return job.get() != &asking && job->IsAccepted();
    });
    if (accepted < limit)
        return true;
    // Every place is taken: of the answers that have stopped or move too slowly to finish in
    // time, the slowest gives its place to the newcomer. Places of answers that will finish are
    // kept.
    auto slower = [](const CGnuUploadJob& a, const CGnuUploadJob& b) {
        return a.TakenRate() != b.TakenRate() ? a.TakenRate() < b.TakenRate()
                                              : a.m_nStalledSeconds > b.m_nStalledSeconds;
    };
    CGnuUploadJob* slowest = nullptr;
    for (const auto& job : m_Uploads) {
        if (job.get() != &asking && job->MayGiveWay() && (!slowest || slower(*job, *slowest)))
            slowest = job.get();
    }
    if (!slowest)
        return false;
    slowest->Connection()->Close();
    return true;
}

bool CGnuCore::MayHoldAnswer(const CGnuUploadJob& asking, qsizetype bytes)
{
    std::lock_guard lock(m_UploadLock);
    qsizetype held = 0;
    for (const auto& job : m_Uploads) {
        if (job.get() != &asking)
            held += job->HeldBytes();
    }
    return held == 0 || held + bytes <= kMaxHeldAnswerBytes;
}

void CGnuCore::AnswerUpload(CGnuUploadJob* requester, const QString& itemXml)
{
    std::lock_guard lock(m_UploadLock);
    for (auto& job : m_Uploads) {
        if (job.get() == requester) {
            job->AnswerPost(itemXml);
            return;
        }
    }
    // The record is gone (closed and pruned): the late answer has nobody to go to.
}

void ShareUploadAllowance(int capKB, int nodeOut, const std::vector<GnuUploadAllowance*>& sending)
{
    int sumGiven = 0;
    int sumLeft = 0;
    for (const GnuUploadAllowance* allowance : sending) {
        sumGiven += allowance->given;
        sumLeft += allowance->left;
    }
    const int budget = capKB * 1024 - nodeOut;
    sumLeft = std::max(sumLeft + budget - sumGiven, 0);
    if (sending.empty())
        return;
    const int share = sumLeft / static_cast<int>(sending.size());
    for (GnuUploadAllowance* allowance : sending) {
        allowance->given = allowance->given - allowance->left + share;
        allowance->left = allowance->given;
    }
}

void CGnuCore::UploadUpkeep()
{
    std::lock_guard lock(m_UploadLock);
    const int nodeOut = static_cast<int>(m_dNodeSendRate);
    const int cap = m_Doc.GetBandwidthUp();
    m_dUploadRate = 0;
    std::vector<GnuUploadAllowance> allowances;
    std::vector<CGnuUploadJob*> sending;
    size_t finished = 0;
    for (auto& job : m_Uploads) {
        if (job->m_nState == GnuTransferSending && job->m_dSecondsCounted != 0) {
            const int kbits = static_cast<int>(job->m_dWindowBytes * 8 / 1024 / job->m_dSecondsCounted);
            m_Doc.m_nPeakUploadKbits = std::max(m_Doc.m_nPeakUploadKbits, kbits);
            m_dUploadRate += job->m_nAverageRate;
        }
        job->OnTimer();
        if (job->m_nState == GnuTransferClosed && !job->Connection()) {
            // A finished answer needs its text no more; a new request asks the store again.
            job->m_strPostText.clear();
            ++finished;
        }
    }
    if (cap != 0) {
        for (auto& job : m_Uploads) {
            if (job->m_nState == GnuTransferSending && job->m_dSecondsCounted != 0) {
                sending.push_back(job.get());
                allowances.push_back({job->m_nAllowanceGiven, job->m_nAllowanceLeft});
            }
        }
        std::vector<GnuUploadAllowance*> shares;
        for (GnuUploadAllowance& allowance : allowances)
            shares.push_back(&allowance);
        ShareUploadAllowance(cap, nodeOut, shares);
        for (size_t i = 0; i < sending.size(); ++i) {
            sending[i]->m_nAllowanceGiven = allowances[i].given;
            sending[i]->m_nAllowanceLeft = allowances[i].left;
            if (sending[i]->Connection() != nullptr)
                sending[i]->Connection()->SendBlocks();
        }
    }
    std::erase_if(m_Uploads, [](const std::unique_ptr<CGnuUploadJob>& job) {
        return job->m_nState == GnuTransferClosed && job->m_bDelete;
    });
    // Finished records only remember hosts: the oldest go once there are too many.
    for (auto it = m_Uploads.begin(); it != m_Uploads.end() && finished > kMaxFinishedUploads;) {
        if ((*it)->m_nState == GnuTransferClosed && !(*it)->Connection()) {
            it = m_Uploads.erase(it);
            --finished;
        } else {
            ++it;
        }
    }
}
