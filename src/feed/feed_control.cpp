/*
 * Moves fetch jobs from a waiting list to a feeding list and tracks which started fetches may
 * still report an end. One mutex guards the lists, the per-channel counts that reject duplicates,
 * and the open generations. A generation can outlive its list entry: Schedule may drop an ended
 * job whose completion message is still on its way, and EndFeeding then accepts it by generation
 * alone. The mutex is not recursive, so methods leave their lock scope before calling Schedule.
 */
#include "feed/feed_control.h"

#include "feed/feed_messages.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include <memory>
#include <vector>

CFeedControl::CFeedControl() = default;

CFeedControl::CFeedControl(FeedLinks links) : m_links(std::move(links)) {}

CFeedControl::~CFeedControl()
{
    // The lists are emptied under the lock, but jobs are cancelled and released outside it.
    // Waiting jobs were never started, so they need no Cancel.
    JobList waiting;
    JobList feeding;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        waiting.swap(m_waiting);
        feeding.swap(m_feeding);
        m_held.clear();
    }
    waiting.clear();
    for (CRefPtr<CFeedJob>& job : feeding)
        job->Cancel();
    feeding.clear();
    // Cancelled fetches end at once (their transfers stop); sends to the pane are served meanwhile.
    m_threads.StopAll();
}

void CFeedControl::SetLinks(FeedLinks links)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_links = std::move(links);
}

void CFeedControl::SetNotifyWnd(platform::WindowHandle window)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_notifyWnd = window;
}

void CFeedControl::SetStartGate(std::function<bool()> open)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_startGate = std::move(open);
}

platform::WindowHandle CFeedControl::GetNotifyWnd() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notifyWnd;
}

void CFeedControl::Forget(const CFeedJob& job)
{
    const auto it = m_held.find(job.GetChannelId());
    // Holds tests only whether the key exists, so an entry left at zero would keep the channel
    // from being queued again.
    if (it != m_held.end() && --it->second <= 0)
        m_held.erase(it);
}

void CFeedControl::StartJob(CFeedJob& job)
{
    m_open.insert(job.GetGeneration());
    job.Start(m_threads);  // a job whose thread failed to start is dropped by the next Schedule
}

bool CFeedControl::AddFeed(const CRSSChannel& channel, int flags)
{
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (Holds(channel.id))
            return false;
        CRefPtr<CFeedJob> job(new CFeedJob(channel, 0, flags, m_notifyWnd, m_links));
        ++m_held[job->GetChannelId()];
        // FEED_START_NOW skips the queue but not the gate: while that is shut, the job goes to the
        // waiting list. The gate callback runs with m_lock held, so it must not call the queue's
        // locking methods.
        if (((m_feeding.empty() && m_waiting.empty()) || (flags & FEED_START_NOW)) && GateOpen()) {
            m_feeding.push_back(job);
            StartJob(*job);
        } else {
            m_waiting.push_back(job);
        }
        queued = true;
    }
    if (queued)
        Schedule();
    return queued;
}

void CFeedControl::Schedule()
{
    JobList dropped;  // released after the lock is left
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_feeding.empty() && m_waiting.empty())
            return;
        if (m_scheduling)
            return;
        m_scheduling = true;
        const uint32_t now = platform::GetTickCount();
        // Dropping a job here does not lower m_runningCount; only a SetRunningCount call can.
        for (auto it = m_feeding.begin(); it != m_feeding.end();) {
            CFeedJob& job = **it;
            if (!job.IsRunning()) {
                // Ended: unless its end carries the generation back, nothing will close it.
                if (job.GetCompletion() != FeedCompletion::Message)
                    m_open.erase(job.GetGeneration());
            } else if (job.IsStarted() && job.ActiveMs(now) > kFeedStaleMs) {
                // Stale: stop it without waiting, and end the fetch for the pane now. Its
                // generation stays open for this report; the thread's own late end is refused.
                job.Cancel();
                platform::PostMessage(m_notifyWnd, WM_VEXO_FEEDDONE,
                                      std::unique_ptr<CRSSChannel>(std::make_unique<CFeedChannelCopy>(
                                          job.GetChannel(), job.GetGeneration())),
                                      static_cast<platform::LPARAM>(FEED_STATUS_FAILED));
            } else {
                ++it;
                continue;
            }
            Forget(job);
            // The iterator steps on before its node moves; otherwise the loop would continue in
            // the wrong list.
            dropped.splice(dropped.end(), m_feeding, it++);
        }
        // With a count of 3, an open gate and four jobs waiting, two start and the count reaches
        // 5. The gate is asked again before each start.
        while (m_runningCount < kMaxRunning && !m_waiting.empty() && GateOpen()) {
            m_feeding.splice(m_feeding.end(), m_waiting, m_waiting.begin());
            StartJob(*m_feeding.back());
            ++m_runningCount;
        }
        m_scheduling = false;
    }
}

void CFeedControl::RemoveWaiting(int channelId)
{
    // Declared before the lock guard and so destroyed after it: the reference is released once the
    // mutex is free.
    CRefPtr<CFeedJob> removed;
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if ((*it)->GetChannelId() == channelId) {
            removed = *it;
            Forget(**it);
            m_waiting.erase(it);
            return;
        }
    }
}

void CFeedControl::RemoveFeeding(int channelId)
{
    CRefPtr<CFeedJob> removed;
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_feeding.begin(); it != m_feeding.end(); ++it) {
        CFeedJob& job = **it;
        if (job.GetChannelId() != channelId)
            continue;
        const FeedCompletion completion = job.GetCompletion();
        if (completion == FeedCompletion::None && job.IsRunning())
            return;  // still at work: not the fetch that ended
        // A job that ended with a message keeps its generation open, because EndFeeding still has
        // to accept that message.
        if (completion != FeedCompletion::Message)
            m_open.erase(job.GetGeneration());
        removed = *it;
        Forget(job);
        m_feeding.erase(it);
        return;
    }
}

bool CFeedControl::EndFeeding(int channelId, uint32_t generation)
{
    if (generation == 0) {
        RemoveFeeding(channelId);
        return true;
    }
    CRefPtr<CFeedJob> removed;
    std::lock_guard<std::mutex> lock(m_lock);
    // The erase is also the test: the first completion removes the generation, and a repeat finds
    // nothing.
    if (m_open.erase(generation) == 0)
        return false;
    // Finding no job is normal: Schedule may have dropped it already, and its Forget has then
    // lowered the channel's count.
    for (auto it = m_feeding.begin(); it != m_feeding.end(); ++it) {
        if ((*it)->GetGeneration() == generation) {
            removed = *it;
            Forget(**it);
            m_feeding.erase(it);
            break;
        }
    }
    return true;
}

void CFeedControl::ClearWaiting()
{
    JobList removed;
    std::lock_guard<std::mutex> lock(m_lock);
    removed.swap(m_waiting);
    // Waiting jobs have no generation in m_open yet, so only the channel counts need lowering.
    for (const CRefPtr<CFeedJob>& job : removed)
        Forget(*job);
}

bool CFeedControl::IsQueued(int channelId) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return Holds(channelId);
}

bool CFeedControl::IsBusy() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_feeding.empty() || !m_waiting.empty();
}

void CFeedControl::SetRunningCount(int count)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_runningCount = count;
    }
    // A report of 5 or more is only stored; a report of 4 leaves room for one waiting job.
    if (count < kMaxRunning)
        Schedule();
}

int CFeedControl::GetRunningCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_runningCount;
}

int CFeedControl::WaitingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_waiting.size());
}

int CFeedControl::FeedingCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_feeding.size());
}
