#include "store/post_store.h"

#include "platform/message_queue.h"
#include "platform/paths.h"
#include "platform/thread_join.h"
#include "store/db_lock_file.h"
#include "store/db_messages.h"
#include "store/db_worker.h"
#include "store/post_schema.h"
#include "store/post_store_errors.h"

#include <limits>
#include <utility>

CRSSDB::CRSSDB(IPostStoreHost& host, IPostStoreLinks* links) : host_(host), links_(links) {}

CRSSDB::~CRSSDB()
{
    Shutdown();
    // A worker is never left running behind its store, not even for a copy that handed over.
    if (worker_)
        StopWorkThread();
}

void CRSSDB::SetResultWnd(platform::WindowHandle window)
{
    resultWnd_.store(window.id);
}

void CRSSDB::SetCounterWnd(platform::WindowHandle window)
{
    counterSink_.SetWindow(window);
}

int CRSSDB::StartWorkThread()
{
    if (worker_ || state_.load() != State::NotStarted)
        return 0;
    state_ = State::Starting;
    worker_ = std::make_unique<CDBWorker>(*this);
    if (!worker_->Start()) {
        worker_.reset();
        state_ = State::NotStarted;
        return 0;
    }
    return 1;
}

void CRSSDB::OnWorkerServing()
{
    State starting = State::Starting;
    if (state_.compare_exchange_strong(starting, State::Serving))
        PostStateChange();
}

void CRSSDB::PostStateChange()
{
    const platform::WindowHandle window = counterSink_.Window();
    if (!window.isNull() && !host_.IsClosing())
        platform::PostMessage(window, WM_VEXO_DBSTATE, 0, 0);
}

QStringList CRSSDB::TemporarySearchKeys() const
{
    std::lock_guard guard(temporaryLock_);
    QStringList keys;
    for (const auto& [id, key] : temporarySearchKeys_)
        keys << key;
    return keys;
}

void CRSSDB::OnWorkerFailed(const QString& text)
{
    // The user learns, with the failure, that the channels are not refreshed while posts have
    // nowhere to go (the subscription pane holds its refreshes back).
    const QString told = text + QStringLiteral("\n\n") + PostStoreErrorText(IDS_STORE_REFRESH_HELD, {});
    {
        std::lock_guard guard(failureLock_);
        failureText_ = told;
    }
    // Nothing will serve the waiting requests, and new ones are refused. The post adds that were
    // waiting are answered as failed, so their fetches end now and their channels keep their
    // dates; the rest are dropped.
    for (const std::unique_ptr<CDBRequest>& request : requests_.Close()) {
        if (std::unique_ptr<CDBPostResult> answer = FailedPostAddAnswer(*request);
            answer && !host_.IsClosing())
            PushResult(1, std::move(answer));
    }
    host_.ReportStoreError(told);
    // Published last: whoever sees the failed state finds the user told.
    state_ = State::Failed;
    released_.Set();  // a release waited for will not come
    PostStateChange();
}

bool CRSSDB::ReleaseDatabase(uint32_t waitMs)
{
    const State state = state_.load();
    if (state == State::NotStarted)
        return true;
    if (state != State::Starting && state != State::Serving)
        return false;
    {
        std::lock_guard guard(releaseLock_);
        if (release_ == ReleaseStep::Released)
            return true;
        release_ = ReleaseStep::Asked;
        released_.Reset();
    }
    wake_.Set();
    platform::WaitServingMessages(released_, waitMs);
    std::lock_guard guard(releaseLock_);
    if (release_ == ReleaseStep::Released)
        return true;
    // Too late: the worker goes on with the database where it is, and the move is refused.
    release_ = ReleaseStep::None;
    return false;
}

bool CRSSDB::ReleaseIfAsked(const std::function<void()>& close)
{
    std::lock_guard guard(releaseLock_);
    if (release_ != ReleaseStep::Asked)
        return false;
    close();
    release_ = ReleaseStep::Released;
    released_.Set();
    return true;
}

void CRSSDB::OnDatabaseReopened()
{
    std::lock_guard guard(releaseLock_);
    release_ = ReleaseStep::None;
}

bool CRSSDB::HeldByAnotherCopy() const
{
    if (lockedOut_.load())
        return true;
    // Once started, the worker holds the lock or says it cannot.
    if (state_.load() != State::NotStarted)
        return false;
    const QString folder = host_.PostDataFolder();
    return !folder.isEmpty() &&
           DatabaseLock::IsHeldElsewhere(PostDatabasePath(platform::WithTrailingSlash(folder)));
}

bool CRSSDB::AwaitsLostPosts(int32_t channelId) const
{
    std::lock_guard guard(awaitingLock_);
    return awaitingLostPosts_.count(channelId) != 0;
}

void CRSSDB::SetChannelsAwaitingLostPosts(std::set<int32_t> channelIds)
{
    std::lock_guard guard(awaitingLock_);
    awaitingLostPosts_ = std::move(channelIds);
}

QString CRSSDB::FailureText() const
{
    std::lock_guard guard(failureLock_);
    return failureText_;
}

bool CRSSDB::IsIdle() const
{
    // The queues first: the worker is busy before it takes a request and rests only once none is
    // left, so empty queues followed by a resting worker mean all was served. Read the other way
    // round, a worker about to take the last request could look idle with the queues empty.
    return state_.load() == State::Serving && worker_ && requests_.FirstWaiting() < 0 && worker_->IsIdle();
}

void CRSSDB::HoldLowPriorityWork(bool hold)
{
    requests_.HoldLast(hold);
    if (!hold)
        wake_.Set();
}

void CRSSDB::StopWorkThread()
{
    {
        // Without them every start would forget those channels' dates again.
        std::lock_guard guard(lastRequestsLock_);
        while (std::unique_ptr<CDBRequest> request = requests_.TakeFirst(WS_CHANNEL_REFETCHSAVED))
            lastRequests_.push_back(std::move(request));
    }
    for (int queue = 0; queue < DBRequestQueues::kQueueCount; ++queue) {
        requests_.Clear(queue);
        results_.Clear(queue);
    }
    filters_.Clear();
    requests_.Close();
    stopping_ = true;
    if (worker_) {
        worker_->Join();
        worker_.reset();
    }
    // A result the last request pushed before it saw the stop goes too.
    results_.ClearAll();
    if (state_.load() != State::Failed)
        state_ = State::Stopped;
}

std::vector<std::unique_ptr<CDBRequest>> CRSSDB::TakeLastRequests()
{
    std::lock_guard guard(lastRequestsLock_);
    return std::exchange(lastRequests_, {});
}

void CRSSDB::Shutdown()
{
    if (!active_)
        return;
    active_ = false;
    if (!host_.IsHandedOver())
        StopWorkThread();
}

int CRSSDB::Enqueue(int queue, std::unique_ptr<CDBRequest> request)
{
    if (!request)
        return -1;
    if (host_.IsClosing())
        return 0;
    const State state = state_.load();
    if (state == State::Failed || state == State::Stopped)
        return -1;
    int32_t value = DBRequestIdSequence::WrapForEnqueue();
    // After the wrap the counter reads 0, which callers take for a refusal: the accepted
    // request's own id is returned then.
    if (value == 0)
        value = request->id > 0 ? request->id : std::numeric_limits<int32_t>::max();
    if (requests_.Push(queue, request) != DBRequestQueues::PushOutcome::Accepted)
        return -1;
    wake_.Set();
    return value;
}

void CRSSDB::PushResult(int queue, std::unique_ptr<CDBResult> result)
{
    if (!results_.Push(queue, std::move(result)))
        return;
    const platform::WindowHandle window(resultWnd_.load());
    if (!window.isNull())
        platform::PostMessage(window, WM_VEXO_DBRESULT, 0, 0);
}

bool CRSSDB::PopResult(std::unique_ptr<CDBResult>& result)
{
    result = results_.Pop();
    return result != nullptr;
}

void CRSSDB::DiscardResults()
{
    results_.ClearAll();
}

bool CRSSDB::IsSearchQueued(const QString& keyword) const
{
    return filters_.ContainsKeyword(keyword);
}
