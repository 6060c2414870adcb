/*
 * Runs the download of one post from a list of hosts. Tick drives the sockets' timers, removes
 * closed sockets, counts down the waits and lets StartNextHost open connections when none is
 * receiving or counted as connecting. The sockets write failures, retry waits and status into the
 * entries of Hosts, which the next pass reads to choose whom to ask. They report back through
 * ConnectingEnded and OnPostComplete, which hands the parsed post on.
 */
#include "p2p/gnu_fetch_job.h"

#include "core/rss_post.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_doc.h"
#include "p2p/gnu_fetch_sock.h"
#include "p2p/post_item_reader.h"

#include <algorithm>

CGnuFetchJob::CGnuFetchJob(CGnuCore& core) : m_Core(core) {}

CGnuFetchJob::~CGnuFetchJob()
{
    Active = false;
    Dead = true;
    // Each socket drains and closes its connection as it goes.
    Sockets.clear();
    // Cleared after the sockets, which look up and write their host entries while closing.
    Hosts.clear();
}

void CGnuFetchJob::AddHost(GnuHitResult entry)
{
    NoHosts = false;
    Active = true;
    for (GnuHitResult& listed : Hosts) {
        // Address and port identify a host. A renewed entry keeps its place in the list, and its
        // Counted mark is left alone because a connection under way still needs it to lower
        // ConnectingCount.
        if (listed.Host == entry.Host && listed.Port == entry.Port) {
            listed.FileIndex = entry.FileIndex;
            listed.Name = entry.Name;
            listed.NameLower = entry.NameLower;
            listed.UserID = entry.UserID;
            listed.PushConnection = entry.PushConnection;
            listed.PushID = entry.PushID;
            listed.RetryWait = 0;
            listed.Candidate = 0;
            listed.Fresh = 1;
            listed.Failures = 0;
            return;
        }
    }
    entry.HostStatus.clear();
    entry.RetryWait = 0;
    entry.Candidate = 0;
    entry.Fresh = 1;
    // Fastest first; a new host goes in front of the hosts of its own speed.
    const auto at = std::find_if(Hosts.begin(), Hosts.end(),
                                 [&](const GnuHitResult& listed) { return listed.Speed <= entry.Speed; });
    Hosts.insert(at, std::move(entry));
}

void CGnuFetchJob::Tick()
{
    for (const auto& socket : Sockets)
        socket->OnTimer();
    // Closing a socket only marks it with this state; destroying it here keeps it from being
    // deleted inside its own callback.
    std::erase_if(Sockets,
                  [](const std::unique_ptr<CGnuFetchSock>& socket) { return socket->State() == 0x8038; });
    for (GnuHitResult& host : Hosts)
        host.RetryWait = std::max(0, host.RetryWait - 1);
    if (Wait > 0) {
        // The tick that ends the wait only makes the job active. After a Wait of 10, the tenth
        // tick does so and the eleventh looks for a host.
        if (--Wait == 0)
            Active = true;
    } else if (Active) {
        StartNextHost();
    }
}

bool CGnuFetchJob::HasSocketTo(uint32_t host) const
{
    return std::any_of(Sockets.begin(), Sockets.end(), [&](const std::unique_ptr<CGnuFetchSock>& socket) {
        // Ports are not compared, so two listed hosts at one address are not contacted at the same
        // time.
        return socket->HostCopy().Host == host &&
               (socket->State() == 0x8033 || socket->State() == 0x8034 || socket->State() == 0x8036);
    });
}

void CGnuFetchJob::StartNextHost()
{
    if (Finished || !m_Core.HasFreeFetchSlot())
        return;
    if (IsReceiving() || ConnectingCount > 0)
        return;
    if (m_Core.ActiveDownloadCount() >= m_Core.Doc().GetMaxDownloads())
        return;
    if (Delivered) {
        Finished = true;
        return;
    }
    const int hosts = static_cast<int>(Hosts.size());
    int started = 0;
    for (GnuHitResult& entry : Hosts) {
        // Either mark admits a host: AddHost leaves Candidate at 0 and Fresh at 1, and an attempt
        // sets Candidate for later passes.
        if ((!entry.Candidate && !entry.Fresh) || entry.Counted || entry.RetryWait > 0 ||
            HasSocketTo(entry.Host))
            continue;
        // A successful connect resets the count, so two failures in a row drop the host until
        // AddHost renews it.
        if (entry.Failures >= 2) {
            entry.Candidate = 0;
            continue;
        }
        entry.Candidate = 1;
        entry.HostStatus.clear();
        auto socket = std::make_unique<CGnuFetchSock>(*this, entry);
        // A result of -2 leaves the entry unmarked, so a later pass can try the host again.
        const int result = socket->StartConnect();
        if (result == 0) {
            Sockets.push_back(std::move(socket));
            Active = true;
            m_Core.AddBusyHost(entry.Host, entry.Port, entry.NameLower);
            // The threshold uses integer division: 6 hosts give 5 / 3 = 1, so the first connection
            // is counted, while 7 give 2 and counting starts with the second. Counted connections
            // hold back the next pass; HasSocketTo keeps uncounted ones from being opened twice.
            ++started;
            // In a long list the first connection of a pass is not counted as connecting.
            if (started >= (hosts - 1) / 3) {
                entry.Fresh = 0;
                entry.Counted = 1;
                ConnectingStarted();
            }
        } else if (result == -1) {
            // No connection is under way: marked so this download does not try the host again.
            entry.Fresh = 0;
            entry.Counted = 1;
        }
    }
    if (started == 0 && Sockets.empty()) {
        NoHosts = true;
        for (const GnuHitResult& entry : Hosts) {
            if (!entry.Candidate)
                continue;
            NoHosts = false;
            // The job sleeps until the soonest candidate is due: retry waits of 60 and 25 give 25.
            if (Wait == 0 || entry.RetryWait < Wait)
                Wait = entry.RetryWait;
        }
        if (NoHosts) {
            Status = QStringLiteral("Waiting, more hosts needed");
            Wait = 0;
            Active = false;
        }
    }
}

bool CGnuFetchJob::IsReceiving() const
{
    return std::any_of(Sockets.begin(), Sockets.end(), [](const std::unique_ptr<CGnuFetchSock>& socket) {
        return socket->State() == 0x8036;
    });
}

void CGnuFetchJob::Pause()
{
    for (const auto& socket : Sockets)
        socket->Stop();
    // The stopped sockets stay in the list until the next Tick removes them; a Wait above zero
    // keeps that tick from opening new ones.
    Wait = 10;
}

int CGnuFetchJob::GetState() const
{
    // The first match wins, so the order matters: a pending wait hides missing hosts, and
    // receiving is reported ahead of finished.
    if (!Active && Wait != 0)
        return GnuFetchWaiting;
    if ((!Active && !Dead) || NoHosts)
        return GnuFetchWaitingHosts;
    if (!Active && Dead)
        return GnuFetchDestroying;
    if (IsReceiving())
        return GnuFetchReceiving;
    if (Finished)
        return GnuFetchFinished;
    if (ConnectingCount > 0)
        return GnuFetchConnecting;
    return GnuFetchWaiting;
}

void CGnuFetchJob::ConnectingStarted()
{
    // Only the step from 0 to 1 is reported to the core, so overlapping connections count as one
    // start.
    if (ConnectingCount == 0)
        m_Core.DownloadStarting();
    ++ConnectingCount;
}

void CGnuFetchJob::ConnectingEnded()
{
    --ConnectingCount;
    if (ConnectingCount == 0)
        m_Core.DownloadStarted();
}

bool CGnuFetchJob::OnPostComplete()
{
    // A repeated call reports success without handing the post on again.
    if (Delivered)
        return true;
    RSSPost post;
    // Delivered stays false for text that does not parse, so later ticks can ask another host.
    if (!ParsePostItemXml(PostText, post))
        return false;
    if (!m_Core.IsClosing() && m_Core.GetPostFetchedReceiver())
        m_Core.GetPostFetchedReceiver()(SearchGuid, Key, post);
    // Set even when no receiver is registered, so the job still comes to its end.
    Delivered = true;
    return true;
}
