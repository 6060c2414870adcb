#pragma once
// CRSSDB: the post store, the only code that touches the post database. One worker thread owns
// the database connection (db_worker.h). Callers on any thread build requests through the
// operations below; each lands in one of three prioritised request queues and the worker serves
// one request at a time, queue 0 before 1 before 2, requests before search steps, each request
// in its own transaction. Results go to three result queues, and WM_VEXO_DBRESULT is posted to
// the result window (the main window), whose handler drains them through CResultManager
// (db_dispatcher.h). Channel counters go to the counter window (the subscription pane).
//
// Return value of every enqueuing operation: the request id on success, 0 while the application
// is closing, -1 when the request is refused (queue full, the store could not start or is
// stopped). A refused request is deleted; a post list handed over is taken over in any case.

#include "core/rss_channel.h"
#include "platform/event.h"
#include "platform/message_types.h"
#include "store/counter_window_sink.h"
#include "store/db_queues.h"
#include "store/db_request.h"
#include "store/db_result.h"
#include "store/keyword_filter_list.h"
#include "store/post_list.h"
#include "store/post_store_host.h"
#include "store/post_store_links.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class CDBWorker;

// Request queues: 0 the user interface's reads, updates and channel work; 1 adds, deletes and
// sends; 2 searches, recounts and the optimisation.
enum DBQueue : int { DB_QUEUE_HIGH = 0, DB_QUEUE_NORMAL = 1, DB_QUEUE_LOW = 2 };

class CRSSDB {
public:
    enum class State {
        NotStarted,  // requests wait in their queues
        Starting,    // the worker opens, upgrades and maintains the database
        Serving,
        Failed,  // the database could not be opened, upgraded or maintained: requests are refused
        Stopped,
    };

    explicit CRSSDB(IPostStoreHost& host, IPostStoreLinks* links = nullptr);
    ~CRSSDB();
    CRSSDB(const CRSSDB&) = delete;
    CRSSDB& operator=(const CRSSDB&) = delete;

    // The windows that receive WM_VEXO_DBRESULT and the counter messages; set before the start.
    void SetResultWnd(platform::WindowHandle window);
    void SetCounterWnd(platform::WindowHandle window);
    void SetLinks(IPostStoreLinks* links) { links_ = links; }

    // 1 when the worker was started, 0 when one was started already.
    int StartWorkThread();
    // Stops the worker cooperatively: waiting requests and results are dropped, the request
    // under way finishes (or is rolled back), then the database is closed. The requests that say
    // the list on disk holds mended channels' forgotten fetch dates (code 26) are served before
    // the close: the list's last save comes just before the stop. Called on the
    // user-interface thread, it serves window messages while it waits.
    void StopWorkThread();
    // The first call stops the worker (unless this process handed its work to a running copy).
    void Shutdown();

    int Enqueue(int queue, std::unique_ptr<CDBRequest> request);
    // Worker: queues a result and posts WM_VEXO_DBRESULT to the result window.
    void PushResult(int queue, std::unique_ptr<CDBResult> result);
    // User-interface thread: the first waiting result, queue 0 first.
    bool PopResult(std::unique_ptr<CDBResult>& result);
    void DiscardResults();

    // ---- post operations (category 1) ----
    int PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord, int32_t channelId,
                int32_t kind, int32_t option);
    int PostAdd(const CRefPtr<RSSPost>& post, int32_t kind, int32_t option);
    int PostRelay(RSSPostListPtr& posts, int32_t channelId);
    int PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask, int32_t value);
    int PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value);
    int QueuePostUpdate(int32_t postId, int32_t channelId, int32_t state, int32_t mask);
    int SetPostFlag800(const CRefPtr<RSSPost>& post);
    int PostDelete(RSSPostListPtr& posts, int32_t channelId, int32_t option);
    int PostDelete(int32_t postId, int32_t channelId, int32_t option);
    int PostScrap(RSSPostListPtr& posts, int32_t scrapBoxId);
    int PostScrap(int32_t postId, int32_t channelId, int32_t scrapBoxId);
    int PostGet(int32_t postId, int32_t channelId, int32_t mode);
    int QueueEnclosureDownloads(RSSPostListPtr& posts);
    int QueueEnclosureDownloads(const CRefPtr<RSSPost>& post);
    // User-interface thread: also logs the attention action, counts the interest and tells the
    // list of posts on show.
    int SetPostRead(const CRefPtr<RSSPost>& post, int32_t state);
    int SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state);

    // ---- send operation (category 2) ----
    int PostSend(CGnuUploadJob* requester, int32_t postNumber);

    // ---- channel operations (category 3) ----
    // `texts`: the channel's four further texts in the caller's order. Also queues the channel's
    // recount; returns the recount's enqueue value.
    int ChannelAdd(int32_t channelId, int32_t type, const QString& tableKey, const QStringList& texts,
                   int32_t keepCount, int32_t keepValue, int32_t flags);
    int ChannelDelete(int32_t channelId, int32_t option);
    int ChannelGet(int32_t channelId, int32_t mode, int32_t forSearch);
    int ResetChannels();
    int ChannelModify(int32_t channelId, int32_t kind, int32_t value);
    int SetChannelFlags(int32_t channelId, int32_t flags);
    int SetChannelBit02(int32_t channelId, int32_t value);
    int SetChannelBit10(int32_t channelId, int32_t value);
    int ChannelRead(int32_t channelId, int32_t state);
    // Code 16: the post folder (with its final '/') where a released database is opened again;
    // while the database is open it changes nothing.
    int ChannelSetPath(const QString& folder);
    int ChannelCollAttention(int32_t channelId, int32_t mode);
    // `listLoadedWhole`: the subscription file was just read whole at the program's start, every
    // channel of it added before this request; the keyword-search tables none of them names (left
    // by searches of earlier runs) are dropped then.
    int ChannelGarbage(bool listLoadedWhole = false);
    int SetChannelKeepInfo(int32_t channelId, int32_t keepCount, int32_t keepValue);
    int PurgeServerPosts(int32_t channelId);
    int DropGroupTables(int32_t backupNumber);
    // Hands the channel's post table to another key and forgets the channel (no snapshot).
    int ChannelHandOver(int32_t channelId, const QString& newKey);
    int GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mode);
    int GroupRead(int32_t groupId, const QList<int32_t>& channelIds, int32_t state);
    int RequestVacuum();
    // The subscription list on disk now holds the forgotten fetch dates of the mended channel.
    int RefetchSaved(int32_t channelId);

    // ---- search operations (category 4, queue 2) ----
    int SearchPosts(int32_t sourceKind, const QString& keyword, const QString& extraText,
                    const QString& periodText, int32_t limit, const DBSearchSpec& spec, int32_t targetId);
    int SearchKeywordChannel(int32_t sourceKind, const QString& keyword, const QString& periodText,
                             int32_t limit, int32_t channelId, int32_t channelTag);
    // True when a keyword-search channel with that keyword is known to the worker.
    bool IsSearchQueued(const QString& keyword) const;

    // ---- state ----
    State GetState() const { return state_.load(); }
    // The text the user was shown when the store could not start.
    QString FailureText() const;
    // Another copy of the program owns the database of this data folder (it holds its lock):
    // this copy stores nothing, and leaves the data folder's subscription list alone too. Before
    // the worker has tried the lock, the lock file is asked.
    bool HeldByAnotherCopy() const;
    // Called by the worker when the lock is another copy's.
    void OnLockedOut() { lockedOut_ = true; }
    // A set-aside copy of the channel's table holds posts that no recovery gives and the channel
    // lacks: they were lost, not deleted by the user, so every fetch of the channel brings each
    // post its feed has (any may be one of them), until the copy holds none the channel lacks.
    // Any thread.
    bool AwaitsLostPosts(int32_t channelId) const;
    // Called by the worker: the channels such copies wait for now.
    void SetChannelsAwaitingLostPosts(std::set<int32_t> channelIds);
    // True while the worker serves and has nothing to do.
    bool IsIdle() const;
    // The low-priority requests (channel counts, searches, upkeep) wait while held: at start they
    // would compete with the first paint of the window for the processor. Releasing wakes the
    // worker for them.
    void HoldLowPriorityWork(bool hold);

    // ---- the data folder move ----
    // Has the worker close the database and its lock file between two requests, so their files can
    // move; every request made from then on waits (none is refused or lost) until ChannelSetPath
    // names the folder where the database is opened again. User-interface thread: window messages
    // are served while the worker finishes the request under way, for at most `waitMs`. False,
    // with nothing released, when the worker did not pause in that time, or the store could not
    // start or is stopped. True at once before the worker is started: nothing is open then.
    static constexpr uint32_t kReleaseWaitMs = 15000;
    bool ReleaseDatabase(uint32_t waitMs = kReleaseWaitMs);

    // ---- for the worker ----
    IPostStoreHost& Host() { return host_; }
    IPostStoreLinks* Links() { return links_; }
    DBRequestQueues& Requests() { return requests_; }
    KeywordFilterList& KeywordFilters() { return filters_; }
    CounterWindowSink& CounterSink() { return counterSink_; }
    const std::atomic<bool>& Stopping() const { return stopping_; }
    // Set whenever a request is queued or the worker is to stop.
    platform::Event& WakeEvent() { return wake_; }
    void OnWorkerServing();
    void OnWorkerFailed(const QString& text);
    // The table keys of the temporary keyword-search channels the program made: their tables go
    // when the worker ends, at the latest. A channel added with kTemporaryChannelFlag counts until
    // its flags are set without it (the user kept the search); told on the caller's thread, so a
    // search kept just before the end is known kept even while its flags request still waits.
    QStringList TemporarySearchKeys() const;
    // Between two requests: when a release is asked, runs `close` and counts the database as
    // released (true); false when none is asked. The user-interface thread decides between a
    // release and its time-out under the same lock, so the two never cross.
    bool ReleaseIfAsked(const std::function<void()>& close);
    // The released database is open again (at the folder code 16 named).
    void OnDatabaseReopened();
    // The requests the stop kept from the waiting ones dropped, for the worker's end.
    std::vector<std::unique_ptr<CDBRequest>> TakeLastRequests();

private:
    int EnqueuePost(int queue, int32_t code, int32_t channelId, int32_t detail, int32_t option,
                    RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord = nullptr);
    int EnqueueOnePost(int queue, int32_t code, const CRefPtr<RSSPost>& post, int32_t channelId,
                       int32_t detail, int32_t option);
    int EnqueueChannel(int queue, int32_t code, int32_t channelId, int32_t value1 = 0, int32_t value2 = 0);
    void LogPostAction(const RSSPost& post, int32_t action, bool changed);
    // The store's state changed: the subscription pane learns it (WM_VEXO_DBSTATE).
    void PostStateChange();

    IPostStoreHost& host_;
    IPostStoreLinks* links_;
    DBRequestQueues requests_;
    DBResultQueues results_;
    KeywordFilterList filters_;
    std::atomic<bool> stopping_{false};
    platform::Event wake_{false, false};
    CounterWindowSink counterSink_{&stopping_};
    std::atomic<uintptr_t> resultWnd_{0};
    std::atomic<State> state_{State::NotStarted};
    std::atomic<bool> lockedOut_{false};
    bool active_ = true;
    enum class ReleaseStep { None, Asked, Released };
    std::mutex releaseLock_;
    ReleaseStep release_ = ReleaseStep::None;
    platform::Event released_{true, false};  // set when released, or when the worker failed
    mutable std::mutex awaitingLock_;
    std::set<int32_t> awaitingLostPosts_;
    mutable std::mutex temporaryLock_;
    std::map<int32_t, QString> temporarySearchKeys_;  // channel id -> table key
    mutable std::mutex failureLock_;
    QString failureText_;
    std::mutex lastRequestsLock_;
    std::vector<std::unique_ptr<CDBRequest>> lastRequests_;
    std::unique_ptr<CDBWorker> worker_;
};
