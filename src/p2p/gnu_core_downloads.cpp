// The engine's download bookkeeping: starting and removing downloads for the search, the free
// download slots, the once-a-second upkeep with the shares of the download cap, the peers that
// downloads have asked (busy hosts) and the list of download connections.
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_job.h"
#include "p2p/gnu_fetch_sock.h"

#include <algorithm>

// A request that matches a listed job by key and size only adds its hosts to that job, so the same
// post is not fetched twice. Otherwise a new job is listed, given the hosts and ticked once at
// once instead of waiting for the next upkeep. The list owns the job: the returned pointer lasts
// only until RemoveFetch or DownloadUpkeep erases it.
CGnuFetchJob* CGnuCore::StartFetch(const GnuFetchRequest& request, int /*number*/)
{
    std::lock_guard lock(m_DownloadLock);
    // Only the low half of the size is compared: a post's length fits in 32 bits.
    const uint64_t size = request.Size & 0xFFFFFFFFu;
    for (const auto& job : m_Downloads) {
        // A job already being destroyed is passed over, so a repeated request then gets a fresh
        // job instead of hosts added to one that is going away.
        if (job->FileLength == size && job->Key == request.Key && job->GetState() != GnuFetchDestroying) {
            for (const GnuHitResult& host : request.Hosts)
                job->AddHost(host);
            return job.get();
        }
    }
    auto job = std::make_unique<CGnuFetchJob>(*this);
    job->Kind = request.IsPost;
    job->Name = request.Name;
    job->Key = request.Key;
    job->FileLength = size;
    job->SearchGuid = request.SearchGuid;
    job->Active = true;
    // Taken before the move into the list, which leaves `job` null.
    CGnuFetchJob* made = job.get();
    m_Downloads.push_back(std::move(job));
    for (const GnuHitResult& host : request.Hosts)
        made->AddHost(host);
    made->Tick();
    return made;
}

void CGnuCore::RemoveFetch(CGnuFetchJob* job)
{
    // Declared outside the locked block so that the job's destructor runs after m_DownloadLock is
    // released. The argument is only compared with the listed pointers, so an unlisted job is left
    // alone; a listed one is gone when this returns.
    std::unique_ptr<CGnuFetchJob> removed;
    {
        std::lock_guard lock(m_DownloadLock);
        const auto it = std::find_if(m_Downloads.begin(), m_Downloads.end(),
                                     [job](const auto& listed) { return listed.get() == job; });
        if (it == m_Downloads.end())
            return;
        removed = std::move(*it);
        m_Downloads.erase(it);
    }
}

bool CGnuCore::HasFreeFetchSlot() const
{
    // Uses the count stored by the last CountActiveDownloads, not a fresh one. With a limit of 5,
    // 3 active and 1 starting, 1 slot is left and the answer is true; a second starting download
    // makes it 0 and false.
    return m_Doc.GetMaxDownloads() - m_nActiveDownloads - m_nStartingDownloads > 0;
}

int CGnuCore::CountActiveDownloads()
{
    std::lock_guard lock(m_DownloadLock);
    m_nActiveDownloads = static_cast<int>(std::count_if(m_Downloads.begin(), m_Downloads.end(),
                                                        [](const auto& job) { return job->IsReceiving(); }));
    return m_nActiveDownloads;
}

void CGnuCore::DownloadUpkeep()
{
    std::lock_guard lock(m_DownloadLock);
    const int nodeIn = static_cast<int>(m_dNodeReceiveRate);
    m_dDownloadRate = 0;
    // With 6 receiving and a limit of 4 the excess is 2, and the first two receiving jobs in list
    // order, the longest listed, are paused below. Zero or a negative value pauses none. The count
    // takes m_DownloadLock again, which works because the mutex is recursive.
    int excess = CountActiveDownloads() - m_Doc.GetMaxDownloads();
    std::vector<CGnuFetchJob*> receivingJobs;
    for (auto it = m_Downloads.begin(); it != m_Downloads.end();) {
        CGnuFetchJob& job = **it;
        // Read once before Tick, so that the pause, the removal and the share below all go by the
        // same answer whatever Tick does to the job.
        const bool receiving = job.IsReceiving();
        if (receiving) {
            for (const auto& socket : job.Sockets) {
                // A socket with no observed second yet has no rate and would divide by zero.
                if (socket->SecondsObserved() != 0)
                    m_dDownloadRate += socket->WindowBytes() / socket->SecondsObserved();
            }
            job.NoHosts = false;
        }
        job.Tick();
        if (receiving && excess > 0) {
            job.Pause();
            --excess;
        }
        // A finished job that was still receiving at the start of this pass stays until a later
        // one. Erasing moves only the owning pointers, so the job pointers gathered in
        // receivingJobs stay valid.
        if (!receiving && job.Finished) {
            it = m_Downloads.erase(it);
            continue;
        }
        if (receiving)
            receivingJobs.push_back(&job);
        ++it;
    }
    if (m_Doc.GetBandwidthDown() != 0 && !receivingJobs.empty()) {
        // The cap is in units of 1024 bytes and node traffic comes off it first: a cap of 100 with
        // 2400 bytes of node traffic leaves 100000, or 25000 for each of 4 jobs. A cap of 0 sets
        // no shares.
        const int budget = m_Doc.GetBandwidthDown() * 1024 - nodeIn;
        const int share = budget / static_cast<int>(receivingJobs.size());
        for (CGnuFetchJob* job : receivingJobs)
            job->Allowance = job->AllowanceLeft = share;
    }
    const int total = nodeIn + static_cast<int>(m_dDownloadRate);
    m_Doc.m_nPeakDownloadBytes = std::max(m_Doc.m_nPeakDownloadBytes, total);
    // The division comes first and drops the part below 1024: 10000 bytes give 9, then 72.
    m_Doc.m_nPeakDownloadKbits = std::max(m_Doc.m_nPeakDownloadKbits, total / 1024 * 8);
}

void CGnuCore::AddHostToDownloads(const Guid& searchGuid, const QString& key, const GnuHitResult& host)
{
    std::lock_guard lock(m_DownloadLock);
    for (const auto& job : m_Downloads) {
        if (job->SearchGuid == searchGuid && job->Key == key)
            job->AddHost(host);
    }
}

int CGnuCore::CountActiveUploads()
{
    std::lock_guard lock(m_UploadLock);
    return static_cast<int>(std::count_if(m_Uploads.begin(), m_Uploads.end(), [](const auto& upload) {
        return upload->m_nState == GnuTransferSending;
    }));
}

// An address and port can be listed once only, whatever the name. After "A" is added for a peer,
// adding "B" or "A" again returns false, and CheckBusyHost answers 1 for "A" and 2 for "B".
bool CGnuCore::AddBusyHost(uint32_t host, int port, const QString& name)
{
    if (host == 0 || port <= 0)
        return false;
    std::lock_guard lock(m_BusyHostLock);
    for (const GnuBusyHost& busy : m_BusyHosts) {
        if (busy.host == host && busy.port == port)
            return false;
    }
    m_BusyHosts.push_back({host, port, name});
    return true;
}

void CGnuCore::RemoveBusyHost(uint32_t host, int port)
{
    std::lock_guard lock(m_BusyHostLock);
    std::erase_if(m_BusyHosts,
                  [&](const GnuBusyHost& busy) { return busy.host == host && busy.port == port; });
}

int CGnuCore::CheckBusyHost(uint32_t host, int port, const QString& name)
{
    if (host == 0 || port <= 0)
        return 0;
    std::lock_guard lock(m_BusyHostLock);
    for (const GnuBusyHost& busy : m_BusyHosts) {
        if (busy.host == host && busy.port == port)
            return busy.name == name ? 1 : 2;
    }
    return 0;
}

void CGnuCore::AddTransferSocket(CGnuFetchSock* socket)
{
    // The list does not own the sockets and takes no lock. A socket must be removed before it is
    // destroyed, since HasTransferTo reads every listed one until it finds a match.
    m_TransferSockets.push_back(socket);
}

void CGnuCore::RemoveTransferSocket(CGnuFetchSock* socket)
{
    std::erase(m_TransferSockets, socket);
}

bool CGnuCore::HasTransferTo(const CGnuFetchSock* socket) const
{
    const GnuHitResult& peer = socket->HostCopy();
    return std::any_of(m_TransferSockets.begin(), m_TransferSockets.end(), [&](const CGnuFetchSock* listed) {
        // The socket itself is skipped, so the answer is the same whether or not it has been
        // listed yet.
        return listed != socket && listed->HostCopy().Host == peer.Host &&
               listed->HostCopy().Port == peer.Port;
    });
}
