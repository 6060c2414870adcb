#pragma once
// CSearchManager runs every keyword search of the program: one KeywordSearch per keyword, fed
// by three sources. The user's own posts come from the post store's local search, other users'
// posts from the peers' query hits (stored at once as placeholder posts and fetched from the
// peers while download slots are free), and the search service's posts from the keyword-search
// channel's feed. Every result is scored and stored in the keyword-search channel through the
// post store; the integrated result list shows what the post store reports back.
//
// User-interface thread only. The keyword report runs on worker threads of its own
// (CKeywordReporter), joined before the manager is gone.

#include "core/sliced_work.h"
#include "search/search_records.h"
#include "store/db_request.h"
#include "store/post_list.h"
#include "store/post_store_links.h"

#include "platform/date_time.h"

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CRSSDB;

// Post source bits of RSSPost::postsrc.
constexpr int32_t kPostSourceLocal = 1;
constexpr int32_t kPostSourcePeer = 2;
constexpr int32_t kPostSourceService = 4;

// Post-add kinds: results before and after the search service's posts arrived.
constexpr int32_t kSearchAddBeforeService = 4;
constexpr int32_t kSearchAddAfterService = 5;
// Update masks: the whole stored post, only the service's extra fields, only the peer counters
// (nothing is written for that one; the post is only handed on to the result handlers).
constexpr int32_t kUpdateAllFields = 0xFFFFF;
constexpr int32_t kUpdateServiceFields = 0x100000;
constexpr int32_t kUpdatePeerCounters = 0x800;

constexpr uint32_t kCounterFlushDelayMs = 5000;
constexpr uint32_t kDoneEntryAgeMs = 60000;
constexpr int kDefaultResultCap = 60;
// Words taken in from the searched-word file at most.
constexpr int kMaxSearchListWords = 10;

// The post store requests of the manager; every one reports its outcome to the integrated
// result list (flag 1).
class ISearchPostStore {
public:
    virtual ~ISearchPostStore() = default;
    virtual void PostAdd(RSSPostListPtr& posts, int32_t channelId, int32_t kind) = 0;
    virtual void PostAdd(const CRefPtr<RSSPost>& post, int32_t kind) = 0;
    virtual void PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask) = 0;
    virtual void PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask) = 0;
    virtual void SearchPosts(int32_t kind, const QString& keyword, const DBSearchSpec& spec,
                             int32_t channelId) = 0;
};

// The same over the program's post store.
class CSearchPostStore : public ISearchPostStore {
public:
    explicit CSearchPostStore(CRSSDB& store) : m_store(store) {}
    void PostAdd(RSSPostListPtr& posts, int32_t channelId, int32_t kind) override;
    void PostAdd(const CRefPtr<RSSPost>& post, int32_t kind) override;
    void PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask) override;
    void PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask) override;
    void SearchPosts(int32_t kind, const QString& keyword, const DBSearchSpec& spec,
                     int32_t channelId) override;

private:
    CRSSDB& m_store;
};

// What the manager needs of the main window, its subscription pane and the list of posts on
// show. The main window implements it; `HasPane` is false while the window or the pane is gone,
// and the manager then calls nothing else of it.
class ISearchManagerUi {
public:
    virtual ~ISearchManagerUi() = default;
    virtual bool HasPane() = 0;
    // Reuses or creates the keyword-search channel; fills the record's id and GUID text. 0: failed.
    virtual int32_t AddKeywordSearchChannel(const QString& keyword, CRefPtr<CRSSChannel>& record) = 0;
    // Ends the keyword-search channel's refresh (the search service's posts arrived).
    virtual void EndChannelRefresh(int32_t channelId) = 0;
    virtual void MarkChannelValid(int32_t channelId) = 0;
    virtual bool GetItem(int32_t channelId, CRefPtr<CRSSChannel>& record) = 0;
    virtual bool IsKeywordChannelRegistered(const CRSSChannel& record) = 0;
    virtual void SubscribeTemporaryChannel(int32_t channelId) = 0;
    // The search of a temporary keyword-search channel is gone: so is the channel (and the hits
    // stored in its table). A channel the user kept stays.
    virtual void RemoveTemporaryChannel(int32_t channelId) = 0;
    virtual void ShowItemNotice(int32_t channelId, int kind) = 0;
    virtual void ShowBusy(bool show) = 0;
    // The list of posts on show: marks the channel's shown posts seen / shows a search channel.
    virtual void MarkChannelPostsSeen(int32_t channelId) = 0;
    virtual void SetKeywordSearchView() = 0;
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
};

// Sends keyword reports ("cc=0006") to the maker's web host on worker threads with time-outs,
// so the user-interface thread never waits for the service. The threads are stopped and joined
// by the destructor.
class CKeywordReporter {
public:
    // The program's time-outs of a report: connecting, and the whole exchange.
    static constexpr int kConnectMs = 5000;
    static constexpr int kTotalMs = 15000;

    CKeywordReporter(int connectMs, int totalMs);
    ~CKeywordReporter();
    // An empty host disables the reports.
    void SetService(const QString& host, uint16_t port);
    void Report(const QString& keyword, bool hasResults);
    // Waits for every report under way (tests).
    void WaitIdle();
    // Outcome of the last finished report: 1 when the service answered 1, 0 otherwise, -1 none.
    int LastOutcome() const { return m_lastOutcome.load(); }

private:
    void ReapFinished();

    QString m_host;
    uint16_t m_port = 80;
    const int m_connectMs;
    const int m_totalMs;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lastOutcome{-1};
    std::mutex m_lock;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::list<Worker> m_workers;
};

class CSearchManager : public ISearchManagerLink {
public:
    // `resultCap`: the setting "SRL" (kept between 60 and 1000 by the settings object).
    CSearchManager(ISearchPostStore* store, ISearchManagerUi* ui, ISearchPeerNetwork* network,
                   int resultCap = kDefaultResultCap);
    ~CSearchManager() override;
    CSearchManager(const CSearchManager&) = delete;
    CSearchManager& operator=(const CSearchManager&) = delete;

    // Sends the searched keywords to the service the program configures.
    CKeywordReporter& Reporter() { return m_reporter; }

    Guid StartSearch(const QString& keyword, const SearchPeriod& period);
    // ISearchManagerLink
    void OnLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind) override;
    void OnPostAdded(int32_t channelId, const QString& key, int32_t postId) override;
    void ResumeChannelSearch(const QString& keyword, const RSSPostListPtr& posts, int32_t channelId) override;

    // The same with their outcomes: 1 when taken, else 0; the search GUID or zero. Local results
    // are offered in slices between the window's events, in the order they came; a list that
    // does not fit into the current slice counts as taken once its search exists.
    int TakeLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind);
    Guid ResumeSearch(const QString& keyword, const RSSPostListPtr& posts, int32_t channelId);
    // Every result of a query hit that answers one of the searches.
    int OnPeerHit(const Guid& queryGuid, const QString& key, const GnuQueryHitItem& item);
    // A post that a download fetched from a peer.
    int OnPostFetched(const Guid& searchGuid, const QString& key, const CRefPtr<RSSPost>& post);
    void OnTimer();
    void RemoveSearchByChannel(int32_t channelId);
    // Erases every search; their channels that are still temporary go with them.
    void ClearSearches();
    void SaveAsChannel(int32_t channelId, const QString& text);
    // The searched-word page document, after taking in the searched-word file `listFile` when
    // it exists (at most 10 words; the file is deleted). `imageDir` ends with a separator.
    QString LoadSearchList(const QString& listFile, const QString& imageDir);

    // Sets the post's relevancy `sv_rel` for the keyword.
    static void ComputeRelevancy(RSSPost* post, const QString& keyword);
    static const std::array<double, 10>& RelevancyTable();

    int ResultCap() const { return m_resultCap; }
    // Local and service results wait to be offered while the window serves its events.
    CSlicedWork& ResultSlices() { return m_slices; }
    const std::list<KeywordSearch>& Searches() const { return m_searches; }
    KeywordSearch* FindSearchById(int32_t id);
    KeywordSearch* FindSearchByGuid(const Guid& guid);

private:
    // One list of local or service results being offered to a search, slice by slice.
    struct LocalBatch {
        int32_t id = 0;
        Guid guid;
        RSSPostList posts;
        int32_t kind = 0;
        int next = 0;  // the first post not offered yet
        bool taken = false;
        bool finished = false;
    };
    bool OfferLocalBatch(LocalBatch& batch, const QDeadlineTimer& deadline);
    KeywordSearchEntry* AcceptHit(KeywordSearch& search, const QString& key, const GnuQueryHitItem& item);
    KeywordSearchEntry* OfferLocalPost(KeywordSearch& search, RSSPost& post, int& outcome);
    static int32_t GetEntryPostId(KeywordSearch& search, const QString& key);
    void ReportKeywordOnce(KeywordSearch& search);
    void MergeSearch(KeywordSearch& search);
    void FlushCounters(const KeywordSearch& search, KeywordSearchEntry& entry);

    ISearchPostStore* m_store;
    ISearchManagerUi* m_ui;
    ISearchPeerNetwork* m_network;
    int m_resultCap;
    bool m_inTimer = false;
    std::list<KeywordSearch> m_searches;
    CKeywordReporter m_reporter{CKeywordReporter::kConnectMs, CKeywordReporter::kTotalMs};
    // Local and service results, offered in slices between the window's events.
    CSlicedWork m_slices;
};
