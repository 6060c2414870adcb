#pragma once
// CSearchResultList holds the results of the keyword search on show and turns them into the
// integrated search pages: a summary with up to three results of each source (built once per
// search, when the search service's answer or its empty answer has arrived), one page per
// source with ten results a page in blocks of ten pages, and the search service's own pages.
// Every result reaches it from the post store (posts added to or updated in the keyword-search
// channel, or the stored posts of a reused channel); it keeps none of its own making.
//
// A search can list a whole store: results are listed slice by slice between the window's events,
// in the order they came (updates after the results they update), and found by guid through an
// index.
//
// User-interface thread only, except SetServiceEmpty (the feed engine's fetch thread).

#include "core/sliced_work.h"
#include "search/packed_post.h"
#include "search/text_key_hash.h"
#include "store/post_list.h"
#include "store/post_store_links.h"

#include "platform/date_time.h"
#include "platform/worker_threads.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class CRSSDB;

// The source names of the generated pages.
inline const QString kSourceNameService = QStringLiteral("Tembra");
inline const QString kSourceNamePeer = QStringLiteral("P2P");
inline const QString kSourceNameLocal = QStringLiteral("Local");

constexpr int kResultsPerPage = 10;
constexpr int kSummaryPerSource = 3;

// The page builders the list calls; CSearchPageBuilder is the program's, over the shared search
// styles.
class ISearchPageBuilder {
public:
    virtual ~ISearchPageBuilder() = default;
    virtual bool BuildTotalSearchPage(const RSSPostList& posts, QString& html, const QString& keyword,
                                      int peerCount, int serviceCount, int localCount) = 0;
    virtual bool BuildSourceSearchPage(const RSSPostList& posts, QString& html, const QString& keyword,
                                       int pageIndex, int lastPageIndex, int total, int sourceMask) = 0;
    virtual bool BuildSearchTopBar(QString& html, const QString& keyword, int kind) = 0;
    // Fetches and builds one page of the search service; `done` gets its HTML (empty on any
    // failure), later, on the user-interface thread, unless `context` is gone by then.
    virtual void BuildWebSearchPage(const QString& keyword, int sort, int page, QObject* context,
                                    std::function<void(const QString& html)> done) = 0;
};

// What the list needs of the main window.
class ISearchResultUi {
public:
    virtual ~ISearchResultUi() = default;
    virtual bool HasMainWindow() = 0;
    // Shows a page and its top bar in the integrated-search tab.
    virtual void ShowIntegratedSearch(const QString& page, const QString& topBar) = 0;
    virtual void HideBusy() = 0;
    virtual void ShowMessage(const QString& text, const QString& caption) = 0;
    // The peer network's state line of the pages (empty while no node is connected).
    virtual QString P2PStateText() = 0;
};

class CSearchPageBuilder : public ISearchPageBuilder {
public:
    explicit CSearchPageBuilder(ISearchResultUi* ui) : m_ui(ui) {}
    bool BuildTotalSearchPage(const RSSPostList& posts, QString& html, const QString& keyword, int peerCount,
                              int serviceCount, int localCount) override;
    bool BuildSourceSearchPage(const RSSPostList& posts, QString& html, const QString& keyword, int pageIndex,
                               int lastPageIndex, int total, int sourceMask) override;
    bool BuildSearchTopBar(QString& html, const QString& keyword, int kind) override;
    void BuildWebSearchPage(const QString& keyword, int sort, int page, QObject* context,
                            std::function<void(const QString& html)> done) override;

private:
    ISearchResultUi* m_ui;
    // The service's page fetches in flight: stopped and joined when the builder goes.
    platform::WorkerThreads m_fetches;
};

class CSearchResultList : public ISearchResultListLink {
public:
    // `store` may be null (no stored posts are loaded then). `timeZoneSpan`: the settings' span
    // that turns the stored times into local ones.
    CSearchResultList(ISearchPageBuilder* builder, ISearchResultUi* ui, platform::DateTimeSpan timeZoneSpan,
                      CRSSDB* store = nullptr);
    ~CSearchResultList() override;

    platform::DateTimeSpan TimeZoneSpan() const { return m_timeZoneSpan; }
    void SetKeyword(int32_t searchId, const QString& keyword, bool load, bool force);

    // ISearchResultListLink
    void AddResults(int32_t id, const RSSPostListPtr& posts) override;
    void UpdateItemFlags(int32_t id, const RSSPostListPtr& posts, int32_t mask) override;
    void ShowNoResult() override;
    void LocalSearchDone(int32_t id, bool found) override;

    bool RebuildPage(QString& text);
    void ShowSource(const QString& name);
    bool NextPage(bool block);
    bool PrevPage(bool block);
    bool BuildPage(QString& text, int index);
    void OpenWebPage(int choice);
    int NextWebPage();
    int PrevWebPage();
    // Builds the service's page (-1: the current one); `done` gets the HTML.
    void BuildWebPage(int page, std::function<void(const QString& html)> done);

    // Set by the feed engine when the keyword-search channel's feed held no post.
    void SetServiceEmpty() { m_serviceEmpty = true; }

    int32_t SearchId() const { return m_searchId; }
    const QString& Keyword() const { return m_keyword; }
    int ListedCount() const { return static_cast<int>(m_all.size()); }
    // The listed post at `position` (in the order they came), made anew from its packed form.
    CRefPtr<RSSPost> Listed(int position) const { return m_all.at(static_cast<size_t>(position)).Unpack(); }
    // Every listed post made anew, in order: for a look at a short list.
    RSSPostList ListedCopies() const;
    // The positions of the listed posts of the view on show.
    const QList<int32_t>& Page() const { return m_page; }
    bool SummaryBuilt() const { return m_summaryBuilt; }
    int ServiceCount() const { return m_serviceCount; }
    int PeerCount() const { return m_peerCount; }
    int LocalCount() const { return m_localCount; }
    int TotalCount() const { return m_totalCount; }
    int PageIndex() const { return m_pageIndex; }
    int WebPage() const { return m_webPage; }
    int WebSort() const { return m_webSort; }
    int SourceMask() const { return m_sourceMask; }
    // Results and updates wait to be listed while the window serves its events.
    CSlicedWork& ResultSlices() { return m_slices; }

private:
    int LastPageIndex() const;
    void ReleaseListedPosts();
    // The posts at these positions of the page list, made from their packed forms.
    RSSPostList PagePosts(qsizetype first, qsizetype count) const;
    void ListPost(const CRefPtr<RSSPost>& post);
    void UpdateListed(const RSSPost& post, int32_t mask);
    // "No result" for the keyword: the message, the busy box closed.
    void ShowNoResultMessage();

    ISearchPageBuilder* m_builder;
    ISearchResultUi* m_ui;
    CRSSDB* m_store;
    const platform::DateTimeSpan m_timeZoneSpan;
    // Every post the search listed, packed, in the order they came.
    CPackedPostList m_all;
    // The positions in m_all by guid.
    CTextKeyHash<int32_t> m_listed;
    // Positions in m_all: a source view of a whole store found names every post, and only the ten
    // a page shows are made into posts.
    QList<int32_t> m_page;
    QString m_keyword;
    bool m_summaryBuilt = false;
    // What the local search of the current keyword answered, and whether an empty service answer
    // waits for it to say "no result".
    enum class LocalAnswer { Waiting, Found, Nothing };
    LocalAnswer m_localAnswer = LocalAnswer::Waiting;
    bool m_noResultPending = false;
    int32_t m_searchId = 0;
    std::atomic<bool> m_serviceEmpty{false};
    int m_serviceCount = 0;
    int m_peerCount = 0;
    int m_localCount = 0;
    int m_totalCount = 0;
    // How many listed posts carry each source flag.
    struct SourceFlags {
        int peer = 0;
        int service = 0;
        int local = 0;
        void Add(int32_t flags);
    } m_carrying;
    int m_pageIndex = 0;
    int m_webPage = 1;
    int m_webSort = 0;
    int m_sourceMask = 0;
    // Replies of the service's pages reach the list only while it lives.
    std::unique_ptr<QObject> m_replyContext;
    CSlicedWork m_slices;
    // The posts of the lists replaced, let go between the window's events.
    CSlicedWork m_releases;
};
