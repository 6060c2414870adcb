#pragma once
// CFeedControl: the feed queue. The subscription pane owns one and hands it every channel that is
// due, refreshed by the user, imported or made for a keyword search. Jobs wait first in, first
// out and start while fewer than five fetches are counted as running; the count is what the pane
// reports (the channels its tree shows as being fetched), plus one for every job the queue
// starts. The first job added to empty lists, and a job added with FEED_START_NOW, start at once
// and are not counted. A channel has at most one job in the two lists.
//
// A fetch that has run for more than kFeedStaleMs (not counting the wait for the user's log-in)
// is cancelled: its thread is asked to stop and left to end by itself, the job leaves the
// feeding list at once, and the pane gets WM_VEXO_FEEDDONE with status 2 for it.
//
// The queue owns every fetch thread it started: an ended one is joined when the queue starts
// another, and the queue's destruction stops and joins all that still run.
//
// Ending a fetch: the pane hands every completion it receives (WM_VEXO_FEEDDONE, or the post
// store's post-add answer with its channel record) to EndFeeding with the generation the record
// carries, then calls Schedule. EndFeeding accepts the first completion of a job and refuses
// any later one (a cancelled job's own late result); the pane ignores a refused completion.
//
// Fetches start only while the start gate (when one is set) is open: posts fetched while the post
// store cannot take them would have nowhere to go. Jobs added meanwhile wait in order; opening the
// gate is followed by Schedule, and a gate that stays shut is followed by ClearWaiting.
//
// User-interface thread only. Fetch threads never touch the queue.

#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "feed/feed_job.h"
#include "feed/feed_links.h"
#include "platform/message_types.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

class CFeedControl {
public:
    // The most fetches counted as running at once.
    static constexpr int kMaxRunning = 5;

    CFeedControl();
    explicit CFeedControl(FeedLinks links);
    // Empties both lists, asks running threads to stop and joins them.
    virtual ~CFeedControl();
    CFeedControl(const CFeedControl&) = delete;
    CFeedControl& operator=(const CFeedControl&) = delete;

    // The post store, search list and closing flag the fetch threads use.
    void SetLinks(FeedLinks links);
    // The window every fetch reports to (the subscription pane).
    void SetNotifyWnd(platform::WindowHandle window);
    // True while fetches may start; none set: always.
    void SetStartGate(std::function<bool()> open);
    platform::WindowHandle GetNotifyWnd() const;

    // Queues a fetch of a copy of the channel with the job flags; false when the channel already
    // has a job.
    bool AddFeed(const CRSSChannel& channel, int flags);
    // Drops ended and stale feeding jobs and starts waiting ones.
    void Schedule();
    // Removes the channel's job from the waiting list (the channel was deleted).
    void RemoveWaiting(int channelId);
    // Removes the channel's feeding job once its fetch has handed its end over or its thread has
    // ended; a job still at work (a newer fetch of the channel) stays. For ends that carry no
    // generation (an empty relay to the integrated search).
    void RemoveFeeding(int channelId);
    // A completion of the fetch with `generation` (FeedJobGeneration of its record): true for the
    // first completion of that fetch, whose job then leaves the feeding list; false for a late or
    // repeated one, which the caller ignores. Generation 0 (a record no fetch made) acts as
    // RemoveFeeding and gives true.
    bool EndFeeding(int channelId, uint32_t generation);
    void ClearWaiting();
    bool IsQueued(int channelId) const;
    bool IsBusy() const;
    // The pane's count of channels being fetched; below kMaxRunning, schedules.
    void SetRunningCount(int count);
    int GetRunningCount() const;
    int WaitingCount() const;
    int FeedingCount() const;

private:
    using JobList = std::list<CRefPtr<CFeedJob>>;
    // Whether a job of the channel waits or is being fetched; under the lock.
    bool Holds(int channelId) const { return m_held.count(channelId) != 0; }
    // A job leaves both lists; under the lock.
    void Forget(const CFeedJob& job);
    // Starts a job and opens its generation; under the lock.
    void StartJob(CFeedJob& job);
    bool GateOpen() const { return !m_startGate || m_startGate(); }

    int m_runningCount = 0;
    JobList m_waiting;
    JobList m_feeding;
    // The jobs of each channel in the two lists: a start-up refresh queues tens of thousands of
    // channels, each checked against the queue.
    std::unordered_map<int, int> m_held;
    // Generations of started fetches whose completion has not been taken yet.
    std::set<uint32_t> m_open;
    mutable std::mutex m_lock;
    bool m_scheduling = false;
    platform::WindowHandle m_notifyWnd;
    FeedLinks m_links;
    std::function<bool()> m_startGate;
    platform::WorkerThreads m_threads;
};
