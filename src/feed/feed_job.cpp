#include "feed/feed_job.h"

#include "platform/crash_handler.h"

#include "core/ez_xml.h"
#include "core/ez_xml_fetch.h"
#include "feed/feed_messages.h"
#include "feed/feed_parser.h"
#include "feed/server_post_list.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// What a fetch thread shares with its job: read-only inputs and the few flags both sides touch.
struct FeedJobShared {
    FeedJobShared(const CRSSChannel& channel_, int flags_, uint32_t generation_,
                  platform::WindowHandle notify_, FeedLinks links_)
        : channel(channel_),
          flags(flags_),
          generation(generation_),
          notifyWnd(notify_),
          links(std::move(links_))
    {
    }

    const CRSSChannel channel;
    const int flags;
    const uint32_t generation;
    const platform::WindowHandle notifyWnd;
    const FeedLinks links;

    std::atomic<bool> stop{false};
    // The stop flag of the thread's group, raised when the group stops; set by the thread itself.
    const std::atomic<bool>* groupStop = nullptr;
    std::atomic<bool> running{false};
    std::atomic<int> completion{static_cast<int>(FeedCompletion::None)};

    // Time spent waiting for the user's log-in does not make a fetch stale.
    mutable std::mutex loginLock;
    bool inLogin = false;
    uint32_t loginStart = 0;
    uint32_t loginTotal = 0;

    bool Closing() const { return links.isClosing ? links.isClosing() : platform::IsProgramClosing(); }
    // A cancelled job ends as quietly as one of a closing program.
    bool MustEnd() const { return stop.load() || (groupStop && groupStop->load()) || Closing(); }

    void BeginLogin()
    {
        std::lock_guard<std::mutex> lock(loginLock);
        inLogin = true;
        loginStart = platform::GetTickCount();
    }
    void EndLogin()
    {
        std::lock_guard<std::mutex> lock(loginLock);
        loginTotal += platform::GetTickCount() - loginStart;
        inLogin = false;
    }
    uint32_t LoginWaitMs() const
    {
        std::lock_guard<std::mutex> lock(loginLock);
        return loginTotal;
    }
};

namespace {

std::mutex g_liveLock;
std::condition_variable g_liveChanged;
int g_liveThreads = 0;

std::atomic<uint32_t> g_lastGeneration{0};

uint32_t NextGeneration()
{
    uint32_t generation = g_lastGeneration.fetch_add(1) + 1;
    while (generation == 0)
        generation = g_lastGeneration.fetch_add(1) + 1;
    return generation;
}

// Raises the thread's fetch stop flag for the life of the fetch.
class ThreadStopScope {
public:
    explicit ThreadStopScope(const std::atomic<bool>* flag) { SetHttpFetchThreadStopFlag(flag); }
    ~ThreadStopScope() { SetHttpFetchThreadStopFlag(nullptr); }
};

void PostDone(const FeedJobShared& job, std::unique_ptr<CRSSChannel> record, int status)
{
    platform::PostMessage(job.notifyWnd, WM_VEXO_FEEDDONE, std::move(record),
                          static_cast<platform::LPARAM>(status));
}

// A log-in the server asked for (401) and then accepted makes the channel a secure log-in channel.
void ApplyAcceptedLogin(CRSSChannel& record, const TextTriple& login)
{
    record.authId = login.authId;
    record.authPasswd = login.authPasswd;
    record.type = 6;
    record.flags |= CHANNEL_FLAG_SECURE;
    record.spare = 1;
}

// A failed fetch leaves the channel as it was: the pane gets an unchanged copy, except for a
// log-in the server accepted before the failure (a body that is no feed), so the user is not
// asked for it again.
void PostFailed(const FeedJobShared& job, const TextTriple* acceptedLogin,
                int32_t failure = FETCH_FAILURE_OTHER, int32_t httpStatus = 0)
{
    auto record = std::make_unique<CFeedChannelCopy>(job.channel, job.generation);
    if (acceptedLogin)
        ApplyAcceptedLogin(*record, *acceptedLogin);
    record->fetchFailure = failure;
    record->fetchFailureStatus = httpStatus;
    PostDone(job, std::move(record), FEED_STATUS_FAILED);
}

// Why a document did not load, from what its fetch and its parse reported.
int32_t LoadFailure(const CEzXml& document)
{
    const int status = document.GetHttpStatus();
    if (status == 401)
        return FETCH_FAILURE_LOGIN;
    switch (document.GetFetchFailure()) {
        case kFetchTimedOut:
            return FETCH_FAILURE_TIMED_OUT;
        case kFetchNoConnection:
        case kFetchRequestFailed:
        case kFetchNotHttp:
            return FETCH_FAILURE_NO_CONNECTION;
        case kFetchOk:
            break;
        default:
            return FETCH_FAILURE_OTHER;
    }
    if (status >= 400)
        return FETCH_FAILURE_HTTP_STATUS;
    return document.GetError() == 2 ? FETCH_FAILURE_NOT_XML : FETCH_FAILURE_OTHER;
}

// The one deadline of a relayed fetch (the search's): every load of the fetch ends by it, and
// none starts after it. Other fetches have none.
class RelayDeadline {
public:
    explicit RelayDeadline(const FeedJobShared& job)
        : job_(job), enabled_((job.flags & FEED_RELAY) != 0), start_(platform::GetTickCount())
    {
    }
    ~RelayDeadline() { SetHttpFetchThreadDeadline(std::nullopt); }
    RelayDeadline(const RelayDeadline&) = delete;
    RelayDeadline& operator=(const RelayDeadline&) = delete;

    // Before a load: false once the deadline has passed; otherwise the load's requests end by it.
    bool Arm()
    {
        if (!enabled_)
            return true;
        const uint32_t now = platform::GetTickCount();
        const uint32_t used = now - start_ - job_.LoginWaitMs();
        if (used >= kSearchServiceDeadlineMs)
            return false;
        SetHttpFetchThreadDeadline(now + (kSearchServiceDeadlineMs - used));
        return true;
    }

private:
    const FeedJobShared& job_;
    const bool enabled_;
    const uint32_t start_;
};

// How the loads of a fetch ended.
enum class LoadEnd { Loaded, Failed, MustEnd };

// Loads the channel's document: up to three loads in all, asking the pane for a log-in after a
// 401, within the deadline of a relayed fetch. `loginGiven`: a 401 was answered with a log-in.
LoadEnd LoadWithLogin(FeedJobShared& job, int32_t channelId, bool silent, CEzXml& document, TextTriple& login,
                      bool& loginGiven)
{
    RelayDeadline deadline(job);
    bool loginNeeded = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (loginNeeded) {
            job.BeginLogin();
            const platform::LRESULT reply = platform::SendMessage(
                job.notifyWnd, WM_VEXO_FEEDLOGIN, silent ? 0 : static_cast<platform::WPARAM>(channelId),
                reinterpret_cast<platform::LPARAM>(&login));
            job.EndLogin();
            if (job.MustEnd())
                return LoadEnd::MustEnd;
            if (reply == 0 || (login.authId.isEmpty() && login.authPasswd.isEmpty()))
                return LoadEnd::Failed;
            loginGiven = true;
        }
        if (!deadline.Arm())
            return LoadEnd::Failed;
        const bool hasLogin = !login.authId.isEmpty() || !login.authPasswd.isEmpty();
        const bool ok = document.Load(login.url, 1, hasLogin ? &login.authId : nullptr,
                                      hasLogin ? &login.authPasswd : nullptr);
        if (job.MustEnd())
            return LoadEnd::MustEnd;
        if (ok)
            return LoadEnd::Loaded;
        if (document.GetHttpStatus() == 401) {
            loginNeeded = true;
            continue;
        }
        // Fetched but no XML: fetching again would give the same. A failed fetch (no connection,
        // a broken, stalled or over-long transfer) is tried again at once.
        if (document.GetError() != 0)
            return LoadEnd::Failed;
    }
    return LoadEnd::Failed;
}

// The posts a fetch hands over; `ok` false when there are none to hand over.
struct FetchedPosts {
    bool ok = false;
    RSSPostListPtr posts;
    int addKind = 1;
    bool serviceEmpty = false;              // the search service found nothing (or could not be reached)
    int32_t failure = FETCH_FAILURE_OTHER;  // why there are none, shown with the channel
    int32_t httpStatus = 0;
};

FetchedPosts ParsePosts(const FeedJobShared& job, CEzXml& document, bool loaded, CRSSChannel& copy)
{
    FetchedPosts fetched;
    const bool serviceList = copy.parseType == 1;
    if (!loaded && serviceList && (job.flags & FEED_RELAY)) {
        // The search service could not be reached (or stalled): for the integrated search that
        // is an empty answer, so the local and peer results are shown instead of waiting for
        // service posts that will not come.
        fetched.posts = RSSPostListPtr(new RSSPostList);
        fetched.serviceEmpty = true;
        fetched.ok = true;
    } else if (loaded) {
        fetched.posts = RSSPostListPtr(new RSSPostList);
        if (serviceList) {
            fetched.ok = ParseServerPostList(document, *fetched.posts, copy);
            fetched.serviceEmpty = fetched.ok && fetched.posts->isEmpty();
            fetched.addKind = 2;
        } else {
            fetched.ok = ParseFeed(document, *fetched.posts, copy);
        }
    }
    return fetched;
}

// Hands the fetch's end over: the posts to the post store (or the integrated search), or the
// channel's record back to the pane.
void HandOver(FeedJobShared& job, std::unique_ptr<CFeedChannelCopy> copy, FetchedPosts& fetched,
              const TextTriple* acceptedLogin)
{
    const int32_t channelId = copy->id;
    IFeedPostQueue* store = job.links.postStore.get();
    if (!fetched.ok || fetched.posts.IsNull()) {
        job.completion = static_cast<int>(FeedCompletion::Message);
        PostFailed(job, acceptedLogin, fetched.failure, fetched.httpStatus);
    } else if (job.flags & FEED_RELAY) {
        job.completion = static_cast<int>(FeedCompletion::Relay);
        const int queued = store ? store->PostRelay(fetched.posts, channelId) : -1;
        if (queued == -1) {
            job.completion = static_cast<int>(FeedCompletion::Message);
            PostFailed(job, acceptedLogin);
        } else if (queued == 0) {
            job.completion = static_cast<int>(FeedCompletion::None);  // refused for closing
        }
    } else if (fetched.posts->isEmpty()) {
        job.completion = static_cast<int>(FeedCompletion::Message);
        PostDone(job, std::move(copy), FEED_STATUS_DONE);
    } else {
        job.completion = static_cast<int>(FeedCompletion::Message);
        if (store && copy->parseType == 1)
            store->PurgeServerPosts(channelId);
        // A refused request ends the fetch as failed; one refused for closing ends it quietly.
        const int queued =
            store ? store->PostAdd(fetched.posts, std::move(copy), channelId, fetched.addKind, 0) : -1;
        if (queued == -1)
            PostFailed(job, acceptedLogin);
        else if (queued == 0)
            job.completion = static_cast<int>(FeedCompletion::None);
    }
}

void RunFetch(FeedJobShared& job)
{
    auto copy = std::make_unique<CFeedChannelCopy>(job.channel, job.generation);
    const int32_t channelId = copy->id;
    const bool silent = (job.flags & FEED_SILENT) != 0;
    if (job.MustEnd())
        return;
    TextTriple login{copy->authId, copy->authPasswd, copy->xmlUrl};
    const TextTriple* acceptedLogin = nullptr;
    try {
        if (!silent)
            platform::SendMessage(job.notifyWnd, WM_VEXO_FEEDSTART, static_cast<platform::WPARAM>(channelId),
                                  1);
        ThreadStopScope stopScope(&job.stop);
        CEzXml document;
        bool loginGiven = false;
        const LoadEnd loadEnd = LoadWithLogin(job, channelId, silent, document, login, loginGiven);
        if (loadEnd == LoadEnd::MustEnd)
            return;
        const bool loaded = loadEnd == LoadEnd::Loaded;
        // Only a log-in the server asked for and accepted makes a secure log-in channel.
        if (loaded && loginGiven && !login.authId.isEmpty() && !login.authPasswd.isEmpty()) {
            ApplyAcceptedLogin(*copy, login);
            acceptedLogin = &login;
        }
        FetchedPosts fetched = ParsePosts(job, document, loaded, *copy);
        // An error status names the cause even when the server's error page is well-formed XML.
        fetched.httpStatus = document.GetHttpStatus();
        fetched.failure =
            loaded && fetched.httpStatus < 400 ? FETCH_FAILURE_NOT_A_FEED : LoadFailure(document);
        document.Close();
        if (job.MustEnd())
            return;
        // The search service found nothing: the integrated search shows its summary without
        // waiting for service posts that will not come. Not told once the program is closing.
        if (fetched.serviceEmpty && job.links.searchResults)
            job.links.searchResults->SetForcePage(1);
        HandOver(job, std::move(copy), fetched, acceptedLogin);
    } catch (...) {
        if (!job.MustEnd()) {
            job.completion = static_cast<int>(FeedCompletion::Message);
            PostFailed(job, acceptedLogin);
        }
    }
}

}  // namespace

uint32_t FeedJobGeneration(const CRSSChannel* record)
{
    const auto* copy = dynamic_cast<const CFeedChannelCopy*>(record);
    return copy ? copy->feedGeneration : 0;
}

uint32_t LatestFeedJobGeneration()
{
    return g_lastGeneration.load();
}

CFeedJob::CFeedJob(const CRSSChannel& channel, int tag, int flags, platform::WindowHandle notifyWnd,
                   FeedLinks links)
    : m_shared(
          std::make_shared<FeedJobShared>(channel, flags, NextGeneration(), notifyWnd, std::move(links))),
      m_tag(tag)
{
}

CFeedJob::~CFeedJob()
{
    Stop();
}

void CFeedJob::Stop()
{
    // Never wait on the user-interface thread: the thread ends by itself and its group joins it.
    if (m_started && m_shared->running.load())
        m_shared->stop = true;
}

bool CFeedJob::Start(platform::WorkerThreads& threads)
{
    if (m_started)
        return false;
    m_started = true;
    m_startTick = platform::GetTickCount();
    m_shared->running = true;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        ++g_liveThreads;
    }
    std::shared_ptr<FeedJobShared> shared = m_shared;
    const bool started = threads.Start([shared](const std::atomic<bool>& groupStop) mutable {
        shared->groupStop = &groupStop;
        WorkThread(std::move(shared));
    });
    if (!started) {
        m_shared->running = false;
        std::lock_guard<std::mutex> lock(g_liveLock);
        --g_liveThreads;
        g_liveChanged.notify_all();
        return false;
    }
    return true;
}

void CFeedJob::WorkThread(std::shared_ptr<FeedJobShared> job)
{
    platform::EnsureThreadCrashStack();  // a stack overflow here is reported too
    if (!job)
        return;
    try {
        RunFetch(*job);
    } catch (...) {
    }
    job->running = false;
    job.reset();  // the last user of the shared record may be this thread
    std::lock_guard<std::mutex> lock(g_liveLock);
    --g_liveThreads;
    g_liveChanged.notify_all();
}

bool CFeedJob::IsRunning() const
{
    return m_started && m_shared->running.load();
}

int CFeedJob::GetChannelId() const
{
    return m_shared->channel.id;
}

int CFeedJob::GetFlags() const
{
    return m_shared->flags;
}

uint32_t CFeedJob::GetGeneration() const
{
    return m_shared->generation;
}

const CRSSChannel& CFeedJob::GetChannel() const
{
    return m_shared->channel;
}

uint32_t CFeedJob::ActiveMs(uint32_t now) const
{
    if (!m_started)
        return 0;
    const uint32_t elapsed = now - m_startTick;
    uint32_t waited = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->loginLock);
        waited = m_shared->loginTotal + (m_shared->inLogin ? now - m_shared->loginStart : 0);
    }
    return elapsed > waited ? elapsed - waited : 0;
}

FeedCompletion CFeedJob::GetCompletion() const
{
    return static_cast<FeedCompletion>(m_shared->completion.load());
}

void CFeedJob::Cancel()
{
    m_shared->stop = true;
}

int CFeedJob::LiveThreadCount()
{
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_liveThreads;
}

bool CFeedJob::WaitForThreads(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_liveLock);
    return g_liveChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [] { return g_liveThreads == 0; });
}
