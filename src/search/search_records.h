#pragma once
// The records that carry one keyword search: the search itself, one offered result post inside
// it, what the search asks the peer network to download, and one host that offers a post.
//
// A search owns the download jobs of its entries: destroying it asks the engine to remove each
// job once. It is therefore moved, never copied, so no temporary copy can remove jobs that the
// list still refers to.
//
// A search that finds a whole store holds hundreds of thousands of entries and looks one up for
// every result, so the entries are found by key through an index rather than by walking the lists.

#include "core/guid_text.h"
#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "p2p/gnu_core.h"
#include "p2p/gnu_fetch_records.h"
#include "search/packed_texts.h"
#include "search/text_key_hash.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QVarLengthArray>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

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

// The peers that offer an entry's post. Only entries made from peers' hits have any: the list is
// made for the first host, so the many entries of the user's own posts carry a single pointer.
class KeywordSearchHosts {
public:
    using List = std::list<GnuQueryHitItem>;
    KeywordSearchHosts() = default;
    KeywordSearchHosts(const KeywordSearchHosts& other) { *this = other; }
    KeywordSearchHosts& operator=(const KeywordSearchHosts& other)
    {
        if (this != &other)
            m_list = other.empty() ? nullptr : std::make_unique<List>(*other.m_list);
        return *this;
    }
    KeywordSearchHosts(KeywordSearchHosts&&) noexcept = default;
    KeywordSearchHosts& operator=(KeywordSearchHosts&&) noexcept = default;

    void push_back(const GnuQueryHitItem& item)
    {
        if (!m_list)
            m_list = std::make_unique<List>();
        m_list->push_back(item);
    }
    bool empty() const { return !m_list || m_list->empty(); }
    size_t size() const { return m_list ? m_list->size() : 0; }
    List::const_iterator begin() const { return m_list ? m_list->cbegin() : None().cbegin(); }
    List::const_iterator end() const { return m_list ? m_list->cend() : None().cend(); }

private:
    static const List& None()
    {
        static const List none;
        return none;
    }
    std::unique_ptr<List> m_list;
};

// A search that finds a whole store holds hundreds of thousands of entries: the numbers come
// first, without gaps between them, and the three texts are packed into one allocation.
struct KeywordSearchEntry {
    int readCount = 0;
    int readOnCount = 0;
    int scrapCount = 0;
    int filterCount = 0;
    int hitCount = 0;
    int postDate = 0;  // seconds since 1970, from the peer result that made the entry
    int32_t postId = 0;
    int32_t channelId = 0;
    uint32_t lastTick = 0;
    bool dirty = false;
    KeywordSearchHosts hosts;
    CGnuFetchJob* fetchJob = nullptr;

    QString Key() const;  // the post guid
    QString Title() const;
    QString Link() const;
    void SetTexts(const QString& key, const QString& title, const QString& link);

private:
    // The title and the link, after the key's 128 bits when it is a usual guid; else the key
    // first as a text.
    CPackedTexts m_texts;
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

    // The entries change only through these, which keep the index in step with the lists.
    KeywordSearchEntry& AddPending(KeywordSearchEntry entry);
    KeywordSearchEntry& AddDone(KeywordSearchEntry entry);
    // The first entry with this key: pending entries in their order before done ones in theirs.
    // `inDone` (optional) tells which list it lies in.
    KeywordSearchEntry* FindEntry(const QString& key, bool* inDone = nullptr);
    // Moves the first pending entry with this key to the end of the done list.
    void MoveToDone(const QString& key);
    // Walks the done entries on from where the previous walk stopped (from the front once a walk
    // got to the end), erasing those for which `visit` returns true and keeping the order of the
    // rest. Stops early once `deadline` has expired, so a search of hundreds of thousands of
    // entries is walked over several calls. True when the walk got to the end.
    bool WalkDone(const std::function<bool(KeywordSearchEntry&)>& visit, const QDeadlineTimer& deadline);

    Guid guid;
    int32_t channelId = 0;
    int resultCount = 0;
    int state = 0;  // 0 normal, 2 peer results for posts not yet listed are refused
    QString keyword;
    CRefPtr<CRSSChannel> channel;
    bool hasNewResults = false;
    bool keywordReported = false;
    bool serviceResultsSeen = false;
    // Read freely; changed only through the members above.
    std::list<KeywordSearchEntry> pending;
    std::list<KeywordSearchEntry> done;
    ISearchPeerNetwork* network = nullptr;

private:
    using EntryIt = std::list<KeywordSearchEntry>::iterator;
    struct EntryRef {
        EntryIt entry;
        bool inDone = false;
    };
    // Per key the entries in lookup order: pending ones in list order, then done ones in list
    // order.
    using EntryRefs = QVarLengthArray<EntryRef, 1>;
    EntryRefs RefsOf(const QString& key) const;
    void SetRefs(const QString& key, const EntryRefs& refs);
    void Unindex(const QString& key, EntryIt entry);
    // Almost every key has one entry: the index holds the first entry of each key, and only the
    // keys with more keep the others in a list of their own.
    CTextKeyHash<EntryRef> m_index;
    QHash<QString, QList<EntryRef>> m_moreRefs;
    // Where the next WalkDone starts, when not at the front. Only WalkDone erases done entries
    // one by one, so the iterator stays valid between walks.
    EntryIt m_doneCursor{};
    bool m_doneCursorSet = false;
};
