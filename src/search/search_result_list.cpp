/*
 * Gathers the posts found for one search id into a packed list and turns parts of it into HTML
 * pages for the window. AddResults and UpdateItemFlags queue pieces of work that end in ListPost
 * and UpdateListed; the guid index and m_page both hold positions in that list, so rows change in
 * place and never move. The summary waits for the service's answer, full or empty, and AddResults,
 * ShowNoResult and LocalSearchDone share flags that settle between a page and "no result".
 * SetKeyword must come first for a new search, as posts under another id are dropped. ShowSource
 * fills m_page for one source; NextPage and PrevPage then move the index and BuildPage makes the
 * page.
 */
#include "search/search_result_list.h"

#include "search/search_manager.h"
#include "store/post_store.h"
#include "views/search_page_document.h"

// ---- the page builders ----

bool CSearchPageBuilder::BuildTotalSearchPage(const RSSPostList& posts, QString& html, const QString& keyword,
                                              int peerCount, int serviceCount, int localCount)
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes other arguments. The state line is asked for at each build, so a page shows the
    // network as it is then.
    return ::BuildTotalSearchPage(posts, html, keyword, peerCount, serviceCount, localCount,
                                  m_ui != nullptr ? m_ui->P2PStateText() : QString());
}

bool CSearchPageBuilder::BuildSourceSearchPage(const RSSPostList& posts, QString& html,
                                               const QString& keyword, int pageIndex, int lastPageIndex,
                                               int total, int sourceMask)
{
    return ::BuildSourceSearchPage(posts, html, keyword, pageIndex, lastPageIndex, total, sourceMask, -1,
                                   m_ui != nullptr ? m_ui->P2PStateText() : QString());
}

bool CSearchPageBuilder::BuildSearchTopBar(QString& html, const QString& keyword, int kind)
{
    return ::BuildSearchTopBar(html, keyword, kind);
}

void CSearchPageBuilder::BuildWebSearchPage(const QString& keyword, int sort, int page, QObject* context,
                                            std::function<void(const QString& html)> done)
{
    StartWebSearchPage(m_fetches, keyword, sort, page, context, std::move(done));
}

// ---- the list ----

void CSearchResultList::SourceFlags::Add(int32_t flags)
{
    // The flags are tested one by one, so a post carrying both peer and local raises two counters.
    peer += (flags & kPostSourcePeer) ? 1 : 0;
    service += (flags & kPostSourceService) ? 1 : 0;
    local += (flags & kPostSourceLocal) ? 1 : 0;
}

CSearchResultList::CSearchResultList(ISearchPageBuilder* builder, ISearchResultUi* ui,
                                     platform::DateTimeSpan timeZoneSpan, CRSSDB* store)
    : m_builder(builder),
      m_ui(ui),
      m_store(store),
      m_timeZoneSpan(timeZoneSpan),
      m_replyContext(std::make_unique<QObject>())
{
    // The member starts at 0, the very id passed below, and SetKeyword returns early on an id it
    // already has. The -1 makes the first call do its work.
    m_searchId = -1;
    SetKeyword(0, QString(), false, false);
}

// Members go in reverse order of declaration: the two work queues and the reply context before the
// lists, so no queued slice or page reply can reach lists already destroyed.
CSearchResultList::~CSearchResultList() = default;

// Starts an empty list for a search. The same id again changes nothing unless `force` is set, so
// results already listed stay.
void CSearchResultList::SetKeyword(int32_t searchId, const QString& keyword, bool load, bool force)
{
    if (searchId == m_searchId && !force)
        return;
    // Results still waiting belong to the list being replaced.
    m_slices.Clear();
    // Clear leaves a piece that is running in the queue. Its captured id stops matching once a new
    // id is set here, so it lists nothing more.
    m_searchId = searchId;
    ReleaseListedPosts();
    // These positions point into m_all, which is empty now; kept, they would make PagePosts read
    // past its end.
    m_page.clear();
    m_keyword = keyword;
    m_summaryBuilt = false;
    m_noResultPending = false;
    m_localAnswer = LocalAnswer::Waiting;
    m_pageIndex = 0;
    m_serviceCount = m_peerCount = m_localCount = m_totalCount = 0;
    m_carrying = {};
    if (load && m_store != nullptr)
        m_store->ChannelGet(searchId, 15, 1);
}

void CSearchResultList::ReleaseListedPosts()
{
    if (m_all.empty())
        return;
    // A search that listed a whole store holds hundreds of thousands of posts: they are let go a
    // slice at a time, the index first, as nothing looks them up any more.
    auto listed = std::make_shared<CTextKeyHash<int32_t>>(std::move(m_listed));
    // A moved-from index need not be empty by contract, and a guid left in it would make ListPost
    // refuse a post of the new search as a duplicate.
    m_listed.Clear();
    // The piece is called again slice after slice until it returns true, so it shares ownership of
    // the index, which goes with it. The queue is not m_slices, because SetKeyword clears that
    // one, and a dropped piece would free what it holds in one go.
    m_releases.Run([listed](const QDeadlineTimer& deadline) { return listed->ClearSome(deadline); });
    // The posts go one by one, then the arena that holds their texts with the list.
    m_releases.Run(CSlicedWork::ReleaseInTurn(std::exchange(m_all, CPackedPostList())));
}

RSSPostList CSearchResultList::ListedCopies() const
{
    RSSPostList posts;
    for (const CPackedPost& packed : m_all)
        posts.append(packed.Unpack());
    return posts;
}

RSSPostList CSearchResultList::PagePosts(qsizetype first, qsizetype count) const
{
    RSSPostList posts;
    // The end is cut to the page list: with 23 positions, first 20 and count 10 it is 23, giving
    // three posts. A `first` at or past the end gives an empty list.
    const qsizetype end = std::min(m_page.size(), first + count);
    for (qsizetype k = first; k < end; ++k)
        posts.append(m_all[static_cast<size_t>(m_page[k])].Unpack());
    return posts;
}

void CSearchResultList::AddResults(int32_t id, const RSSPostListPtr& posts)
{
    if (id != m_searchId || posts.IsNull())
        return;
    m_slices.Run(CSlicedWork::EachInTurn<CRefPtr<RSSPost>>(
        *posts,
        [this, id](const CRefPtr<RSSPost>& post) {
            // Checked again because the piece can run after AddResults has returned, and a running
            // piece outlives a change of keyword.
            if (id == m_searchId)
                ListPost(post);
        },
        [this, id] {
            // A batch of local posts alone builds no page while the service is still out; its
            // first counted post, or its empty answer, opens the way. The flag is atomic because
            // the fetch thread sets it.
            if (id != m_searchId || m_summaryBuilt || !(m_serviceCount > 0 || m_serviceEmpty.load()))
                return;
            m_summaryBuilt = true;
            QString text;
            RebuildPage(text);
            // The empty answer is used up. Left set, it would let the next search build its
            // summary before the service had answered.
            m_serviceEmpty = false;
        }));
}

void CSearchResultList::ListPost(const CRefPtr<RSSPost>& post)
{
    // The first post with a guid wins; a later one is dropped whole, flags included. New flags for
    // a listed post come through UpdateItemFlags.
    if (post.IsNull() || m_listed.Find(post->guid) != nullptr)
        return;
    // Taken before the append, when the size is still the position the post will get: the third
    // post finds two listed and is stored under 2.
    m_listed[post->guid] = static_cast<int32_t>(m_all.size());
    // The list shows local times; the post itself, shared with the other holders, stays as it is.
    m_all.Append(*post, m_timeZoneSpan);
    m_carrying.Add(post->postsrc);
    // The total counts posts, the others count sources, so they need not add up: one post from
    // both service and peer gives a total of 1 and 1 for each of the two.
    ++m_totalCount;
    if (post->postsrc & kPostSourceService)
        ++m_serviceCount;
    if (post->postsrc & kPostSourcePeer)
        ++m_peerCount;
    if (post->postsrc & kPostSourceLocal)
        ++m_localCount;
}

void CSearchResultList::UpdateItemFlags(int32_t id, const RSSPostListPtr& posts, int32_t mask)
{
    if (id != m_searchId || posts.IsNull())
        return;
    // Behind the results still waiting, so an update never comes before the post it updates.
    m_slices.Run(
        CSlicedWork::EachInTurn<CRefPtr<RSSPost>>(*posts, [this, id, mask](const CRefPtr<RSSPost>& post) {
            if (id == m_searchId && !post.IsNull())
                UpdateListed(*post, mask);
        }));
}

// Merges an update into a listed post: the row is unpacked into a copy, changed and packed back. A
// guid that is not listed is ignored, so an update never adds a post.
void CSearchResultList::UpdateListed(const RSSPost& post, int32_t mask)
{
    const int32_t* position = m_listed.Find(post.guid);
    if (position == nullptr)
        return;
    CPackedPost& row = m_all[static_cast<size_t>(*position)];
    const CRefPtr<RSSPost> unpacked = row.Unpack();
    const bool full = mask == kUpdateAllFields;
    RSSPost& listed = *unpacked;
    // Read before a full update overwrites the flags; the counting and the merge below both need
    // the old ones.
    const int32_t had = listed.postsrc;
    if (full) {
        // A full update replaces the whole post, so these four fields are set aside and put back;
        // otherwise what the list already held in them would be lost.
        const QString images = listed.images;
        const QString chinfo = listed.chinfo;
        const QString summary = listed.nr_summary;
        const int32_t sequence = listed.tembra_seq;
        listed = post;
        // The incoming post carries its stored time, so it gets the same shift as in ListPost:
        // with a span of nine hours 01:00 becomes 10:00. A partial update leaves the date alone,
        // as it was shifted before.
        listed.pubdate += m_timeZoneSpan;
        listed.images = images;
        listed.chinfo = chinfo;
        listed.nr_summary = summary;
        listed.tembra_seq = sequence;
    }
    switch (post.postsrc) {
        case kPostSourceLocal:
            if (!(had & kPostSourceLocal))
                ++m_localCount;
            break;
        case kPostSourcePeer:
            if (!(had & kPostSourcePeer))
                ++m_peerCount;
            // Peer counters are taken again with each such update, while the service's fields
            // below are taken just the first time that source is seen.
            if (!full && (mask & kUpdatePeerCounters)) {
                listed.sv_read = post.sv_read;
                listed.sv_readon = post.sv_readon;
                listed.sv_scrap = post.sv_scrap;
                listed.sv_filter = post.sv_filter;
                listed.sv_hit = post.sv_hit;
                listed.sv_rel = post.sv_rel;
            }
            break;
        case kPostSourceService:
            if (!(had & kPostSourceService)) {
                ++m_serviceCount;
                if (!full && (mask & kUpdateServiceFields)) {
                    listed.images = post.images;
                    listed.chinfo = post.chinfo;
                    listed.nr_summary = post.nr_summary;
                    listed.tembra_seq = post.tembra_seq;
                }
            }
            break;
        default:
            break;
    }
    listed.postsrc = had | post.postsrc;
    // Just the flags that are new to the post are counted: had local, update peer and local, and
    // peer alone goes up. RebuildPage relies on these counts to know when to stop.
    m_carrying.Add(post.postsrc & ~had);
    // The changes so far touched the unpacked copy; this puts them into the list. The row keeps
    // its position, so the index and m_page stay valid.
    row = CPackedPost(listed, {}, &row);
}

bool CSearchResultList::RebuildPage(QString& text)
{
    if (m_all.empty())
        return false;
    m_page.clear();
    int peers = 0;
    int services = 0;
    int locals = 0;
    // The walk ends once every source has its share or has no listed post left to give: a whole
    // store found stays a short walk.
    const int wantPeers = std::min(kSummaryPerSource, m_carrying.peer);
    const int wantServices = std::min(kSummaryPerSource, m_carrying.service);
    const int wantLocals = std::min(kSummaryPerSource, m_carrying.local);
    const int count = ListedCount();
    for (int position = 0; position < count; ++position) {
        // With 0 peer, 40 service and 2 local posts the shares wanted are 0, 3 and 2, and the walk
        // stops when those five are found.
        if (peers >= wantPeers && services >= wantServices && locals >= wantLocals)
            break;
        const int32_t source = m_all[static_cast<size_t>(position)].PostSource();
        // A post goes under one source, the first in this order that it carries and that has room,
        // so it appears once. One from peer and service counts as peer, or as service once three
        // peers are in.
        if ((source & kPostSourcePeer) && peers < kSummaryPerSource) {
            ++peers;
            m_page.append(position);
        } else if ((source & kPostSourceService) && services < kSummaryPerSource) {
            ++services;
            m_page.append(position);
        } else if ((source & kPostSourceLocal) && locals < kSummaryPerSource) {
            ++locals;
            m_page.append(position);
        }
    }
    QString topBar;
    const bool built =
        m_builder != nullptr && m_builder->BuildTotalSearchPage(PagePosts(0, m_page.size()), text, m_keyword,
                                                                m_peerCount, m_serviceCount, m_localCount);
    if (built)
        m_builder->BuildSearchTopBar(topBar, m_keyword, 0);
    if (m_ui != nullptr && m_ui->HasMainWindow())
        m_ui->ShowIntegratedSearch(text, topBar);
    return built;
}

int CSearchResultList::LastPageIndex() const
{
    const int n = static_cast<int>(m_page.size());
    // Counted from 0: 30 positions give 2, 31 give 3. An empty view gives 0, its single empty
    // page.
    return n > 0 ? (n - 1) / kResultsPerPage : 0;
}

void CSearchResultList::ShowSource(const QString& name)
{
    if (name == kSourceNameService) {
        m_webPage = 1;
        m_webSort = 0;
        if (m_builder == nullptr)
            return;
        // The reply comes later, when m_keyword may be another; the copy lets it be compared and a
        // late page dropped. An empty reply leaves the view as it was.
        const QString keyword = m_keyword;
        m_builder->BuildWebSearchPage(keyword, 0, 1, m_replyContext.get(),
                                      [this, keyword](const QString& html) {
                                          if (html.isEmpty() || keyword != m_keyword)
                                              return;
                                          QString topBar;
                                          m_builder->BuildSearchTopBar(topBar, m_keyword, 4);
                                          if (m_ui != nullptr && m_ui->HasMainWindow())
                                              m_ui->ShowIntegratedSearch(html, topBar);
                                      });
        return;
    }
    if (name == kSourceNamePeer)
        m_sourceMask = kPostSourcePeer;
    else if (name == kSourceNameLocal)
        m_sourceMask = kPostSourceLocal;
    else
        return;  // the pages name no other source
    // From the latest result to the earliest.
    m_page.clear();
    // With positions 0, 2 and 3 matching, m_page becomes 3, 2, 0. An unknown name has returned
    // before this, leaving the old view untouched.
    for (int position = ListedCount() - 1; position >= 0; --position) {
        if (m_all[static_cast<size_t>(position)].PostSource() & m_sourceMask)
            m_page.append(position);
    }
    m_pageIndex = 0;
    const int n = static_cast<int>(m_page.size());
    QString text;
    QString topBar;
    if (m_builder != nullptr) {
        // m_page names every match, yet only the first ten are unpacked; the total and last index
        // still cover them all.
        m_builder->BuildSourceSearchPage(PagePosts(0, kResultsPerPage), text, m_keyword, 0, LastPageIndex(),
                                         n, m_sourceMask);
        m_builder->BuildSearchTopBar(topBar, m_keyword, m_sourceMask);
    }
    if (m_ui != nullptr && m_ui->HasMainWindow())
        m_ui->ShowIntegratedSearch(text, topBar);
}

bool CSearchResultList::NextPage(bool block)
{
    if (m_page.isEmpty())
        return false;
    const int last = LastPageIndex();
    // A block step goes to the first page of the next block: from 7 to 10, from 12 to 20. If that
    // lies past the last page the index stays, even when single pages remain ahead. The page
    // itself is built by BuildPage.
    const int next = block ? (m_pageIndex / 10 + 1) * 10 : m_pageIndex + 1;
    if (next > last)
        return false;
    m_pageIndex = next;
    return true;
}

bool CSearchResultList::PrevPage(bool block)
{
    if (m_page.isEmpty())
        return false;
    // A block step back lands on the last page of the block before: from 23 to 19. From 7 it gives
    // -1, which is refused.
    const int previous = block ? (m_pageIndex / 10) * 10 - 1 : m_pageIndex - 1;
    if (previous < 0)
        return false;
    m_pageIndex = previous;
    return true;
}

bool CSearchResultList::BuildPage(QString& text, int index)
{
    if (index < 0)
        index = m_pageIndex;
    // With 23 results index 2 passes (20 < 23) and index 3 is refused (30). The minimum of 1 lets
    // page 0 of an empty view be built.
    if (m_builder == nullptr || index * kResultsPerPage >= std::max<qsizetype>(m_page.size(), 1))
        return false;
    if (!m_builder->BuildSourceSearchPage(PagePosts(index * kResultsPerPage, kResultsPerPage), text,
                                          m_keyword, index, LastPageIndex(), static_cast<int>(m_page.size()),
                                          m_sourceMask))
        return false;
    // Moved only after the page was built, so a failed build leaves the index on the page before.
    m_pageIndex = index;
    return true;
}

int CSearchResultList::NextWebPage()
{
    // Service pages count from 1, unlike the source pages, and no last page is known here to stop
    // at.
    return ++m_webPage;
}

int CSearchResultList::PrevWebPage()
{
    // On the first page the number stays. BuildWebPage reads -1 as the current page, so passing
    // this result on builds page 1 again.
    if (m_webPage <= 1)
        return -1;
    return --m_webPage;
}

void CSearchResultList::BuildWebPage(int page, std::function<void(const QString& html)> done)
{
    if (page != -1)
        m_webPage = page;
    // Without a builder the caller still gets its answer, empty and before this call returns.
    if (m_builder == nullptr) {
        if (done)
            done(QString());
        return;
    }
    m_builder->BuildWebSearchPage(m_keyword, m_webSort, m_webPage, m_replyContext.get(), std::move(done));
}

void CSearchResultList::OpenWebPage(int choice)
{
    m_webPage = 1;
    // Choice 1 gives sort 0, any other choice gives 1. It is kept, so later BuildWebPage calls
    // follow the same order.
    m_webSort = choice == 1 ? 0 : 1;
    if (m_builder == nullptr)
        return;
    m_builder->BuildWebSearchPage(m_keyword, m_webSort, 1, m_replyContext.get(), [this](const QString& html) {
        if (m_ui != nullptr && m_ui->HasMainWindow())
            m_ui->ShowIntegratedSearch(html, QString());
    });
}

void CSearchResultList::ShowNoResult()
{
    // The search service answered with nothing (or could not be reached). Local and peer results
    // already listed make the page at once.
    if (m_totalCount > 0) {
        // AddResults may have built the summary already; a second build would replace whatever
        // view the user has opened since.
        if (!m_summaryBuilt) {
            m_summaryBuilt = true;
            QString text;
            RebuildPage(text);
        }
        m_serviceEmpty = false;
        if (m_ui != nullptr)
            m_ui->HideBusy();
        return;
    }
    if (m_localAnswer == LocalAnswer::Nothing) {
        ShowNoResultMessage();
        return;
    }
    // The local search has not answered yet, or its finds are still being stored (the service's
    // answer overtakes them in the post store): the results that come build the page, and a local
    // search that finds nothing says "no result" then. The busy box closes now.
    m_serviceEmpty = true;
    // Two flags for two endings: m_serviceEmpty lets the next batch in AddResults build the page,
    // and this one lets LocalSearchDone give the message.
    m_noResultPending = true;
    if (m_ui != nullptr)
        m_ui->HideBusy();
}

void CSearchResultList::LocalSearchDone(int32_t id, bool found)
{
    if (id != m_searchId)
        return;
    m_localAnswer = found ? LocalAnswer::Found : LocalAnswer::Nothing;
    // Either answer may come first. If the local one does, ShowNoResult finds Nothing and gives
    // the message itself; if the service's does, it is given here, unless posts were listed
    // meanwhile.
    if (!found && m_noResultPending && m_totalCount == 0)
        ShowNoResultMessage();
}

void CSearchResultList::ShowNoResultMessage()
{
    // Cleared before the box opens, so a local answer arriving while it stands does not bring up a
    // second one.
    m_noResultPending = false;
    m_serviceEmpty = false;
    if (m_ui == nullptr)
        return;
    // The search is over once its answer shows: the busy picture goes before the box, which
    // stays until the user closes it.
    m_ui->HideBusy();
    m_ui->ShowMessage(QStringLiteral("\"%1\"에 관한 검색 결과가 없습니다.").arg(m_keyword),
                      QStringLiteral("통합검색"));
}
