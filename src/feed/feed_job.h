#pragma once
// CFeedJob: one fetch of one channel on a thread of its own. The thread tells the subscription
// pane it started (WM_VEXO_FEEDSTART), fetches the feed with the channel's log-in, asks the pane
// for a log-in when the server answers 401 (WM_VEXO_FEEDLOGIN, at most three attempts in all),
// parses the document and hands the posts to the post store, or reports the end to the pane
// (WM_VEXO_FEEDDONE). Every change to the channel is made on the thread's own copy, which
// reaches the pane with the post store's answer or with WM_VEXO_FEEDDONE.
//
// Threads are never killed: a job that is cancelled or released while its thread runs raises
// the thread's stop flag (which also stops its HTTP transfer) and lets it end by itself. The
// thread keeps what it uses in a shared record, so it never touches the job or the queue. The
// thread belongs to the group of workers the job was started on (the feed queue's), which joins
// it: at once when that group is stopped, or once it has ended when the group starts another.
//
// Every started job has a generation, carried by the channel record of its completion (see
// CFeedChannelCopy), so a completion that comes after the job was cancelled can be told apart
// from the completion of a newer job of the same channel.

#include "core/rss_channel.h"
#include "feed/feed_links.h"
#include "platform/message_types.h"
#include "platform/worker_threads.h"

#include <cstdint>
#include <memory>
#include <thread>

// Job flags.
enum FeedJobFlag : int {
    FEED_SILENT = 1,     // no WM_VEXO_FEEDSTART; the log-in request carries 0 for the channel id
    FEED_RELAY = 2,      // the posts go to the integrated search instead of the post store
    FEED_START_NOW = 4,  // the feed queue starts the job at once
};

// The longest a fetch may run (not counting the wait for the user's log-in) before the feed
// queue cancels it.
constexpr uint32_t kFeedStaleMs = 60000;

// A keyword search's fetch of the search service's answer (a relayed job) has one deadline in all,
// its attempts and redirects included, not counting the wait for the user's log-in; once it has
// passed, the search goes on with what the local store and the peers found.
constexpr uint32_t kSearchServiceDeadlineMs = 5000;

// The channel record a fetch hands back: the thread's copy of the channel with the generation of
// the job that made it.
class CFeedChannelCopy : public CRSSChannel {
public:
    CFeedChannelCopy(const CRSSChannel& channel, uint32_t generation)
        : CRSSChannel(channel), feedGeneration(generation)
    {
    }
    uint32_t feedGeneration;
};

// The generation of the fetch that made the record; 0 for a record that no fetch made.
uint32_t FeedJobGeneration(const CRSSChannel* record);
// The generation of the job made last in the process (0 before the first): every job made later
// has a later one. A job copies its channel when it is made.
uint32_t LatestFeedJobGeneration();
// Whether the job of `generation` was made no later than the one of `latest` (both not 0; the
// numbers wrap around after 2^32 jobs).
inline bool FeedJobMadeBy(uint32_t generation, uint32_t latest)
{
    return static_cast<int32_t>(generation - latest) <= 0;
}

// How a fetch handed its end over.
enum class FeedCompletion : int {
    None,     // not yet, or never (cancelled, closing)
    Message,  // WM_VEXO_FEEDDONE or a post-add request: both carry the generation back
    Relay,    // a relay request to the integrated search, which carries no generation
};

struct FeedJobShared;

class CFeedJob {
public:
    CFeedJob(const CRSSChannel& channel, int tag, int flags, platform::WindowHandle notifyWnd,
             FeedLinks links);
    // Stops the job: a running thread is asked to stop; its group joins it.
    virtual ~CFeedJob();
    CFeedJob(const CFeedJob&) = delete;
    CFeedJob& operator=(const CFeedJob&) = delete;

    // Starts the thread once, in `threads`; false when it already started or cannot be created.
    bool Start(platform::WorkerThreads& threads);
    // True while the thread runs.
    bool IsRunning() const;
    bool IsStarted() const { return m_started; }
    int GetChannelId() const;
    int GetFlags() const;
    int GetTag() const { return m_tag; }
    uint32_t GetGeneration() const;
    uint32_t GetStartTick() const { return m_startTick; }
    const CRSSChannel& GetChannel() const;
    // Milliseconds since Start at tick `now`, less the time spent waiting for the user's log-in.
    uint32_t ActiveMs(uint32_t now) const;
    FeedCompletion GetCompletion() const;
    // Raises the thread's stop flag: it ends without reporting anything more.
    void Cancel();
    void Stop();

    // Fetch threads of the process still running, and a bounded wait for none (for shutdown).
    static int LiveThreadCount();
    static bool WaitForThreads(int timeoutMs);

private:
    static void WorkThread(std::shared_ptr<FeedJobShared> job);

    std::shared_ptr<FeedJobShared> m_shared;
    uint32_t m_startTick = 0;
    bool m_started = false;
    int m_tag = 0;
};
