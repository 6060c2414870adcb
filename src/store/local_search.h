#pragma once
// The post store's searches of its own database. Keyword-search channels work as live filters:
// a post stored into a feed channel is copied into every keyword-search channel whose keyword it
// matches. Queued searches (from keyword-search channels, the search manager and peers' queries)
// walk the channel tables a batch of channels at a time between the worker's requests and hand
// their finds over in partial results. Worker thread only, except the keyword filter list, which
// has its own lock.
//
// Posts of channels fetched with a log-in (secure channels) are private: they are never offered
// to peers, neither as query hits nor in a channel listing, and neither are copies of them that
// other channels (keyword channels, scrap boxes) hold.

#include "store/channel_map.h"
#include "store/db_request.h"
#include "store/db_result.h"
#include "store/keyword_filter_list.h"
#include "store/post_list.h"
#include "store/post_operations.h"
#include "store/sql_database.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class IPostStoreHost;

class CLocalSearch {
public:
    static constexpr int kSearchQueueCount = 2;
    // A search queue that holds more than this many searches drops new ones.
    static constexpr size_t kMaxQueuedSearches = 30;
    // A peer's query collects no more hits once it holds this many.
    static constexpr int kEnoughPeerHits = 60;
    // A step of a search that collects posts ends once it holds this many, before its batch of
    // channels is used up and inside a channel if need be: the finds travel as whole posts until
    // the result list has packed them, and a large channel or a hundred at once would have
    // hundreds of thousands of them in memory together (all of it memory first touched by the
    // search), where steps of this size reuse the memory the steps before freed.
    static constexpr qsizetype kPostsPerStep = 2000;
    // A channel fetched with a log-in: of this type, or with this flag.
    static constexpr int32_t kSecureChannelType = 6;
    static constexpr int32_t kSecureChannelFlag = 0x100;

    using ResultSink = std::function<void(std::unique_ptr<CDBResult>)>;

    CLocalSearch(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& filters, CPostOperations& ops,
                 IPostStoreHost* host);

    // The live filter: run on every post stored into a channel of type 0.
    void ApplyKeywordFilters(RSSPost& post);

    // The terms of a keyword: split at blanks (a blank at the very start does not split), empty
    // terms dropped.
    static QStringList KeywordTerms(const QString& keyword);
    // The condition matching any term in subject, author, category or desc; "%" and "_" in a term
    // match themselves. Empty when the keyword has no term.
    static QString KeywordCondition(const QString& keyword);
    // "select * from <table> where <KeywordCondition>;", empty when the keyword has no term.
    static QString BuildKeywordQuery(const QString& table, const QString& keyword);
    // The filter-word test, ignoring case: any word of the keyword in the author, the subject or
    // the description without markup. A keyword that begins with a blank is one word.
    static bool MatchesFilterWords(const RSSPost& post, const QString& keyword);
    // The same test in two steps, so a search matches many posts against one keyword: the
    // keyword's lower-case words, then the test of a post against them.
    static QStringList FilterWords(const QString& keyword);
    static bool MatchesWords(const RSSPost& post, const QStringList& words);
    static bool MatchesWords(QStringView author, QStringView subject, QStringView desc,
                             const QStringList& words);

    // Queues a search: the program's own searches in search queue 0, peers' queries in queue 1.
    // False when the queue already holds more than kMaxQueuedSearches searches: the search is
    // then dropped without a result.
    bool QueueSearch(std::unique_ptr<CDBSearchRequest> request);
    bool HasQueuedSearch() const;
    size_t QueuedSearchCount(int queue) const;
    void ClearSearchQueues();
    // One step of the first search of the queue: one batch of channels. Finds go to `push` as
    // partial results; the last step hands over the request itself.
    void SearchStep(int queue, const ResultSink& push);

    // The attention search of a channel: finds nothing, returns 0; for a feed channel it gives
    // the channel's URL and marks the channel as followed by a search.
    int AttentionSearch(int32_t channelId, RSSPostList& posts, QString& text);

    // A channel whose posts are never offered to peers: a secure channel (type 6 or flag 0x100).
    static bool IsPrivateChannel(const ChannelEntry& entry);
    // True when a private channel holds a post with the guid.
    bool IsPrivatePost(const QString& guid);

private:
    // 1 while the search has channels left and is not complete, else 0.
    int ScheduleStep(CDBSearchRequest& request);
    // True when the channel has finds left for the next step (PostSearch stopped early).
    bool SearchChannel(CDBSearchRequest& request, ChannelEntry& entry);
    void HitSearch(CDBSearchRequest& request, ChannelEntry& entry);
    bool PostSearch(CDBSearchRequest& request, ChannelEntry& entry);
    void ListChannel(CDBSearchRequest& request, ChannelEntry& entry);
    bool IsClosing() const;
    // The private channels, their indexes loaded.
    std::vector<ChannelEntry*> PrivateEntries();
    static bool HeldByAny(const std::vector<ChannelEntry*>& entries, const QString& guid);
    // The table a peer's search reads in the channel; empty when there is none or the channel is
    // private.
    QString PeerTableOf(const CDBSearchRequest& request, const ChannelEntry& entry);

    CSqlDatabase& db_;
    ChannelMap& channels_;
    KeywordFilterList& filters_;
    CPostOperations& ops_;
    IPostStoreHost* host_;
    std::deque<std::unique_ptr<CDBSearchRequest>> searchQueues_[kSearchQueueCount];
    std::mt19937 random_;
};
