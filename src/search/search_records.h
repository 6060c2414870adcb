#pragma once
// The records that carry one keyword search: the search itself, one offered result post inside
// it, what the search asks the peer network to download, and one host that offers a post.
//
// A search owns the download jobs of its entries: destroying it asks the engine to remove each
// job once. It is therefore moved, never copied, so no temporary copy can remove jobs that the
// list still refers to.

#include "core/guid_text.h"
#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_fetch_records.h"

#include <QString>
#include <cstdint>
#include <list>

class CGnuFetchJob;  // a download job of the peer network

// What the search manager needs of the peer network: the query and the post downloads.
class ISearchPeerNetwork {
public:
    virtual ~ISearchPeerNetwork() = default;
    // `date` in seconds since 1970 (0: none); a negative day count sends no date.
    virtual Guid NetSearch(const Guid& searchGuid, const QString& keyword, uint32_t searchKind, int64_t date,
                           int dayCount, uint32_t number) = 0;
    virtual bool HasFreeFetchSlot() = 0;
    // The job for the request's key; an existing job for the same key and size takes the hosts.
    virtual CGnuFetchJob* StartFetch(const GnuFetchRequest& request, int number) = 0;
    virtual void RemoveFetch(CGnuFetchJob* job) = 0;
};

struct KeywordSearchEntry {
    int readCount = 0;
    int readOnCount = 0;
    int scrapCount = 0;
    int filterCount = 0;
    int hitCount = 0;
    int postDate = 0;  // seconds since 1970, from the peer result that made the entry
    bool dirty = false;
    int32_t postId = 0;
    int32_t channelId = 0;
    QString key;  // the post guid
    QString title;
    QString link;
    uint32_t lastTick = 0;
    std::list<GnuQueryHitItem> hosts;
    CGnuFetchJob* fetchJob = nullptr;
};

struct KeywordSearch {
    KeywordSearch() = default;
    // Removes the download job of every entry (done list first, then pending) from `network`.
    explicit KeywordSearch(ISearchPeerNetwork* network) : network(network) {}
    ~KeywordSearch() { ReleaseFetches(); }
    KeywordSearch(KeywordSearch&& other) noexcept;
    KeywordSearch& operator=(KeywordSearch&& other) noexcept;
    KeywordSearch(const KeywordSearch&) = delete;
    KeywordSearch& operator=(const KeywordSearch&) = delete;

    // Removes every entry's job from the engine and empties both lists.
    void ReleaseFetches();

    Guid guid;
    int32_t channelId = 0;
    int resultCount = 0;
    int state = 0;  // 0 normal, 2 peer results for posts not yet listed are refused
    QString keyword;
    CRefPtr<CRSSChannel> channel;
    bool hasNewResults = false;
    bool keywordReported = false;
    bool serviceResultsSeen = false;
    std::list<KeywordSearchEntry> pending;
    std::list<KeywordSearchEntry> done;
    ISearchPeerNetwork* network = nullptr;
};
