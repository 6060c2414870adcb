/*
 * Keeps the keyword searches and merges three streams into each: posts from the local store and
 * the search service (TakeLocalResults), hits from peers (OnPeerHit) and posts downloaded from
 * peers (OnPostFetched). Each result is an entry, either pending, where it can gather peer hosts
 * for a download, or done. New posts go to the post store, which answers with their ids through
 * OnPostAdded; OnTimer then starts downloads, writes changed counters and ages done entries.
 * Separately, CKeywordReporter tells the web service about searched words on worker threads, which
 * its destructor joins.
 */
#include "search/search_manager.h"

#include "core/file_utils.h"
#include "core/text_convert.h"
#include "core/xml_text.h"
#include "links/service_settings.h"
#include "p2p/gnu_ip_text.h"
#include "p2p/raw_html_get.h"
#include "platform/clock.h"
#include "platform/xml_document.h"
#include "store/db_search_kind.h"
#include "store/post_store.h"
#include "views/html_filter.h"

#include <QBuffer>
#include <QFile>
#include <QUrl>
#include <cmath>

namespace {

// Days between 1899-12-30 (date-time zero) and 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// Stops at 0 instead of wrapping. With now 3000 and span 5000, plain unsigned subtraction would
// give 4294965296, and each entry would look old enough.
uint32_t Before(uint32_t now, uint32_t span)
{
    return now < span ? 0 : now - span;
}

// Only web addresses are kept as links of results from outside; anything else counts as none.
bool IsWebLink(const QString& link)
{
    const QUrl url(link.trimmed());
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

void CopyCounters(RSSPost& post, const KeywordSearchEntry& entry)
{
    post.sv_read = static_cast<int16_t>(entry.readCount);
    post.sv_readon = static_cast<int16_t>(entry.readOnCount);
    post.sv_scrap = static_cast<int16_t>(entry.scrapCount);
    post.sv_filter = static_cast<int16_t>(entry.filterCount);
    post.sv_hit = static_cast<int16_t>(entry.hitCount);
}

}  // namespace

// ---- the post store requests ----

void CSearchPostStore::PostAdd(RSSPostListPtr& posts, int32_t channelId, int32_t kind)
{
    m_store.PostAdd(posts, nullptr, channelId, kind, 1);
}

void CSearchPostStore::PostAdd(const CRefPtr<RSSPost>& post, int32_t kind)
{
    m_store.PostAdd(post, kind, 1);
}

void CSearchPostStore::PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask)
{
    m_store.PostUpdate(channelId, posts, mask, 1);
}

void CSearchPostStore::PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask)
{
    m_store.PostUpdateFields(post, mask, 1);
}

void CSearchPostStore::SearchPosts(int32_t kind, const QString& keyword, const DBSearchSpec& spec,
                                   int32_t channelId)
{
    m_store.SearchPosts(kind, keyword, QString(), QString(), 0, spec, channelId);
}

// ---- keyword reports ----

CKeywordReporter::CKeywordReporter(int connectMs, int totalMs) : m_connectMs(connectMs), m_totalMs(totalMs)
{
    m_host = ServiceHost(kWebService);
    m_port = static_cast<uint16_t>(ServicePort(kWebService));
}

CKeywordReporter::~CKeywordReporter()
{
    // Raised before the joins, because each running request was given this flag as its stop flag
    // and Report starts nothing new once it is up.
    m_stop = true;
    std::lock_guard<std::mutex> guard(m_lock);
    for (Worker& worker : m_workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
    m_workers.clear();
}

void CKeywordReporter::SetService(const QString& host, uint16_t port)
{
    m_host = host;
    m_port = port;
}

void CKeywordReporter::ReapFinished()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // Raising this flag is the worker's last step, so the join below waits only for the thread
        // to leave its function.
        if (it->finished->load()) {
            if (it->thread.joinable())
                it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

// Sends one report on a thread of its own, after clearing away the threads that have ended. Host,
// port and path are copied into the thread, so a later SetService changes only later reports.
void CKeywordReporter::Report(const QString& keyword, bool hasResults)
{
    if (m_host.isEmpty() || m_stop.load())
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    ReapFinished();
    RawHtmlLimits limits;
    limits.connectTimeoutMs = m_connectMs;
    limits.totalTimeoutMs = m_totalMs;
    limits.maxBodyBytes = 4096;
    limits.stopFlag = &m_stop;
    // Shared by the worker record and the thread, so neither depends on the other's lifetime.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const QString host = m_host;
    const uint16_t port = m_port;
    const QString path = KeywordReportRequestPath(keyword, hasResults);
    Worker worker;
    worker.finished = finished;
    worker.thread = std::thread([this, limits, host, port, path, finished] {
        int outcome = 0;
        // An exception that left the thread function would end the whole program, so it counts as
        // a failed report instead.
        try {
            QByteArray bytes;
            QBuffer file(&bytes);
            file.open(QIODevice::ReadWrite);
            if (ReadRawHtml(host, port, path, file, nullptr, nullptr, limits) == 1) {
                QString line;
                int number = 0;
                // Only a line that parses to the number 1 counts as success; other text, an empty
                // body or a failed request leaves the outcome at 0.
                if (ReadTextLine(file, line) >= 0 && ParseIntText(line.trimmed(), number) == 1 && number == 1)
                    outcome = 1;
            }
        } catch (...) {
            outcome = 0;
        }
        // Stored before the flag is raised, so a report seen as finished has already left its
        // outcome.
        m_lastOutcome = outcome;
        finished->store(true);
    });
    m_workers.push_back(std::move(worker));
}

// Unlike the destructor, this leaves m_stop alone, so reports run to their own end or timeout. The
// lock is held throughout, and a Report call from another thread waits as well.
void CKeywordReporter::WaitIdle()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Worker& worker : m_workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
    m_workers.clear();
}

// ---- the manager ----

CSearchManager::CSearchManager(ISearchPostStore* store, ISearchManagerUi* ui, ISearchPeerNetwork* network,
                               int resultCap)
    : m_store(store), m_ui(ui), m_network(network), m_resultCap(resultCap)
{
}

CSearchManager::~CSearchManager()
{
    m_searches.clear();
}

const std::array<double, 10>& CSearchManager::RelevancyTable()
{
    static const std::array<double, 10> table = [] {
        std::array<double, 10> values{};
        // The logarithm makes each further find worth less: 0 finds give 0, 1 gives 3.4, 3 give
        // 6.8 and 9 give 11.4.
        for (int n = 0; n < 10; ++n)
            values[n] = 3.4190225827029095 * std::log2(static_cast<double>(n + 1));
        return values;
    }();
    return table;
}

// The score runs from 1 to 23: up to 11 for finds in the body, then 4, 3 and 5 for the word in
// subject, author and category. Three finds in the body and one in the subject give 6 + 4 = 10,
// since the table value is cut to a whole number. An empty keyword scores 1.
void CSearchManager::ComputeRelevancy(RSSPost* post, const QString& keyword)
{
    if (post == nullptr)
        return;
    const QString word = keyword.toLower();
    int score = 0;
    if (!word.isEmpty()) {
        const QString body = post->desc.toLower();
        int count = 0;
        int from = 0;
        // The table ends at index 9, so further finds are not counted.
        while (count < 9) {
            const int at = body.indexOf(word, from);
            if (at < 0)
                break;
            ++count;
            // Going on by one character counts overlapping finds too: "aa" is found twice in
            // "aaa".
            from = at + 1;
        }
        score = static_cast<int>(RelevancyTable()[count]);
        if (post->subject.toLower().contains(word))
            score += 4;
        if (post->author.toLower().contains(word))
            score += 3;
        if (post->category.toLower().contains(word))
            score += 5;
    }
    if (score < 1)
        score = 1;
    post->sv_rel = static_cast<int16_t>(score);
}

// The pointer leads into a std::list, so it survives additions and the removal of other searches,
// but not the removal of its own.
KeywordSearch* CSearchManager::FindSearchById(int32_t id)
{
    for (KeywordSearch& search : m_searches) {
        if (search.channelId == id)
            return &search;
    }
    return nullptr;
}

KeywordSearch* CSearchManager::FindSearchByGuid(const Guid& guid)
{
    for (KeywordSearch& search : m_searches) {
        if (search.guid == guid)
            return &search;
    }
    return nullptr;
}

// Replaces an earlier search for the same word, has the pane make a channel, then asks the peers
// and the local store. A null guid means that there is no pane or that no channel was made.
// Results arrive later and find the search by its guid or channel id.
Guid CSearchManager::StartSearch(const QString& keyword, const SearchPeriod& period)
{
    if (m_ui == nullptr || !m_ui->HasPane())
        return Guid();
    for (auto it = m_searches.begin(); it != m_searches.end(); ++it) {
        // The comparison is exact, so words that differ only in case are separate searches.
        if (it->keyword == keyword) {
            m_searches.erase(it);
            break;
        }
    }
    CRefPtr<CRSSChannel> record(new CRSSChannel(0, keyword, QString(), -1, QString(), -1, 0));
    if (m_ui->AddKeywordSearchChannel(keyword, record) == 0)
        return Guid();

    KeywordSearch search(m_network);
    // The record went in with id 0, so id and guid are read only now that the pane has handled it.
    search.channelId = record->id;
    HexToGuid(search.guid, record->guid);
    search.keyword = keyword;
    search.channel = record;

    // The period is given in local time; the query carries it in the settings' universal time.
    int64_t from = 0;
    int days = 0;
    if (period.from.value() != 0.0 || period.to.value() != 0.0) {
        // Minutes become days: a bias of -540 is -0.375, which turns 09:00 local time into 00:00
        // universal time.
        const double bias = platform::StandardTimeZoneBiasMinutes() / 1440.0;
        // A value of 0.0 stands for an open end. It gets no bias, as it would then pass for a real
        // date.
        const double fromDays = period.from.value() != 0.0 ? period.from.value() + bias : 0.0;
        const double toDays = period.to.value() != 0.0 ? period.to.value() + bias : 0.0;
        // The fraction is cut off: from 45000.5 to 45003.25 is 2 days.
        days = static_cast<int>(toDays - fromDays);
        // Days become Unix seconds: 25570.5 is 1.5 days after the epoch, so 129600. An open start
        // stays 0.
        if (fromDays != 0.0)
            from = static_cast<int64_t>(std::llround((fromDays - kUnixEpochDays) * 86400.0));
    }
    m_ui->SetKeywordSearchView();
    if (m_network != nullptr)
        m_network->NetSearch(search.guid, keyword, 0, from, days, 0);
    DBSearchSpec spec;
    spec.guid = search.guid.bytes;
    if (m_store != nullptr)
        m_store->SearchPosts(DB_SEARCH_MANAGER, keyword, spec, search.channelId);
    // Kept aside because the search is moved into the list before the function returns.
    const Guid guid = search.guid;
    m_searches.push_back(std::move(search));
    m_ui->ShowBusy(true);
    return guid;
}

void CSearchManager::OnLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind)
{
    TakeLocalResults(id, posts, kind);
}

// Returns 0 when the list, the search or a usable post is missing, and 1 when a post was taken or
// slices are still to come.
int CSearchManager::TakeLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind)
{
    if (posts.IsNull())
        return 0;
    KeywordSearch* search = FindSearchById(id);
    if (search == nullptr)
        return 0;
    auto batch = std::make_shared<LocalBatch>();
    batch->id = id;
    // The id alone could match a later search on the same channel; OfferLocalBatch asks for the
    // guid as well.
    batch->guid = search->guid;
    // The caller may change its list once this returns; the copy shares the posts, not the list.
    batch->posts = *posts;
    batch->kind = kind;
    // The function shares ownership of the batch, which therefore lives on after this call until
    // the last slice is through.
    m_slices.Run([this, batch](const QDeadlineTimer& deadline) { return OfferLocalBatch(*batch, deadline); });
    // Work left for later slices is taken as far as the search is concerned.
    return batch->finished ? (batch->taken ? 1 : 0) : 1;
}

// Handles posts from batch.next until the slice's time is used up, and returns true when the batch
// needs no further slice. With 1000 posts and slices that end at 400 and 800, a third call takes
// the rest.
bool CSearchManager::OfferLocalBatch(LocalBatch& batch, const QDeadlineTimer& deadline)
{
    // The search may have been replaced or removed while the batch waited.
    KeywordSearch* search = nullptr;
    for (KeywordSearch& candidate : m_searches) {
        if (candidate.channelId == batch.id && candidate.guid == batch.guid) {
            search = &candidate;
            break;
        }
    }
    // Set ahead of the early returns, which all end the batch; a slice that gets through to the
    // end works out the real value there.
    batch.finished = true;
    if (search == nullptr)
        return true;
    const int first = batch.next;
    // Tested only while no post has been handled, so later slices do not end the channel's refresh
    // again. Without a pane the batch ends here and none of its posts are taken.
    if (first == 0 && batch.kind == 4) {
        search->serviceResultsSeen = true;
        if (m_ui == nullptr || !m_ui->HasPane())
            return true;
        m_ui->EndChannelRefresh(batch.id);
    }
    RSSPostListPtr fresh(new RSSPostList);
    RSSPostListPtr known(new RSSPostList);
    const int count = static_cast<int>(batch.posts.size());
    int at = first;
    for (; at < count; ++at) {
        if (CSlicedWork::SliceUsedUp(first, at, deadline))
            break;
        const CRefPtr<RSSPost>& post = batch.posts.at(at);
        if (post.IsNull())
            continue;
        int outcome = 0;
        if (OfferLocalPost(*search, *post, outcome) == nullptr)
            continue;
        // New posts are added to the store and known ones updated there, so the two kinds are
        // collected apart.
        if (outcome == 1)
            fresh->append(post);
        else if (outcome == 2)
            known->append(post);
        search->hasNewResults = true;
        batch.taken = true;
    }
    batch.next = at;
    // Each slice stores what it took, so the result list receives the results slice by slice too.
    if (m_store != nullptr) {
        // Once a kind 4 batch has set serviceResultsSeen, later batches of other kinds for this
        // search are stored with the after-service values too.
        if (!fresh->isEmpty())
            m_store->PostAdd(fresh, batch.id,
                             search->serviceResultsSeen ? kSearchAddAfterService : kSearchAddBeforeService);
        if (!known->isEmpty())
            m_store->PostUpdate(batch.id, known,
                                search->serviceResultsSeen ? kUpdateServiceFields : kUpdateAllFields);
    }
    batch.finished = at >= count;
    return batch.finished;
}

// Looks the post up by its link and prepares it for the store. The outcome is 1 for a new entry
// and 2 for a known one, and the caller picks add or update by it.
KeywordSearchEntry* CSearchManager::OfferLocalPost(KeywordSearch& search, RSSPost& post, int& outcome)
{
    outcome = 0;
    bool inDone = false;
    KeywordSearchEntry* entry = search.FindEntry(post.url, &inDone);
    const bool service = (post.postsrc & kPostSourceService) != 0;
    ComputeRelevancy(&post, search.keyword);
    const uint32_t now = platform::GetTickCount();
    if (entry == nullptr) {
        ++search.resultCount;
        KeywordSearchEntry made;
        // The title names the download of a pending entry; an entry done from the start is never
        // fetched, and a search that finds a whole store makes hundreds of thousands of them.
        made.SetTexts(post.guid, service ? post.subject : QString(), post.url);
        made.channelId = search.channelId;
        made.lastTick = now;
        // Service posts wait as pending, where peer hits can still add hosts to them; other posts
        // go straight to done.
        KeywordSearchEntry& added =
            service ? search.AddPending(std::move(made)) : search.AddDone(std::move(made));
        post.channelId = search.channelId;
        // No peer has reported this entry yet, so whatever counters the post brought along are
        // cleared.
        post.sv_hit = post.sv_read = post.sv_readon = post.sv_scrap = post.sv_filter = 0;
        post.searchFlag = 1;
        outcome = 1;
        return &added;
    }
    entry->dirty = true;
    entry->lastTick = now;
    // A pending entry's peer counters go out with this post, so nothing is left to flush. An entry
    // that was already done keeps dirty set, and MergeSearch writes its counters later.
    if (!inDone) {
        entry->dirty = false;
        // Copied because the move to done can leave the entry pointer stale; the entry is looked
        // up again after it.
        KeywordSearchEntry copy = *entry;
        if (!service) {
            search.MoveToDone(post.url);
            entry = search.FindEntry(post.url, nullptr);
        }
        // This is 0 as long as OnPostAdded has not reported the store's id.
        post.number = GetEntryPostId(search, post.url);
        post.channelId = search.channelId;
        CopyCounters(post, copy);
        post.searchFlag = 1;
    }
    outcome = 2;
    return entry;
}

int CSearchManager::OnPeerHit(const Guid& queryGuid, const QString& key, const GnuQueryHitItem& item)
{
    KeywordSearch* search = FindSearchByGuid(queryGuid);
    if (search == nullptr)
        return 0;
    if (AcceptHit(*search, key, item) == nullptr)
        return 0;
    // MergeSearch passes over a search without this flag, so the hit would otherwise wait for
    // another result.
    search->hasNewResults = true;
    return 1;
}

// Finds or makes the entry for a hit and counts the hit on it. A new entry is stored as a post at
// once, so the result exists before any download. Null means that the hit was refused, which
// happens only to hits without an entry.
KeywordSearchEntry* CSearchManager::AcceptHit(KeywordSearch& search, const QString& key,
                                              const GnuQueryHitItem& item)
{
    bool inDone = false;
    KeywordSearchEntry* entry = search.FindEntry(key, &inDone);
    bool made = false;
    if (entry == nullptr) {
        // State 2 comes from ResumeSearch: such a search gathers counters for the posts it already
        // has and takes no new ones.
        if (search.state == 2)
            return nullptr;
        // The hit's size field is read as the post's date here, not as a length, and a value that
        // gives no valid date is refused.
        if (!platform::DateTime::FromTime(static_cast<int64_t>(item.size)).isValid())
            return nullptr;
        // As unsigned numbers, a cap of -1 becomes 4294967295 and so means no practical limit.
        if (static_cast<unsigned>(search.resultCount) >= static_cast<unsigned>(m_resultCap))
            return nullptr;
        ++search.resultCount;
        // The count was raised just before, so the report says that the word has results.
        ReportKeywordOnce(search);
        KeywordSearchEntry fresh;
        fresh.channelId = search.channelId;
        // A peer's link is kept only when it is a web address; otherwise the post is known by its
        // key, which also marks it as one to fetch from the peers.
        fresh.SetTexts(key, item.title, IsWebLink(item.link) ? item.link.trimmed() : key);
        fresh.postDate = static_cast<int>(item.size);
        entry = &search.AddPending(std::move(fresh));
        inDone = false;
        made = true;
    }
    ++entry->hitCount;
    // The bits are independent: a kindByte of 5 raises readCount and scrapCount, on top of
    // hitCount.
    if (item.kindByte & 0x1)
        ++entry->readCount;
    if (item.kindByte & 0x2)
        ++entry->readOnCount;
    if (item.kindByte & 0x4)
        ++entry->scrapCount;
    if (item.kindByte & 0x8)
        ++entry->filterCount;
    entry->dirty = true;
    entry->lastTick = platform::GetTickCount();
    // Hosts serve only to download a post, so a done entry collects none.
    if (!inDone)
        entry->hosts.push_back(item);
    if (made) {
        // The first counters travel with the post made below and need no separate flush.
        entry->dirty = false;
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = search.channelId;
        post->subject = item.title;
        post->url = entry->Link();
        post->guid = key;
        post->searchFlag = 1;
        CopyCounters(*post, *entry);
        post->pubdate = platform::DateTime::FromTime(entry->postDate);
        post->postsrc = kPostSourcePeer;
        if (m_store != nullptr)
            m_store->PostAdd(post, kSearchAddBeforeService);
    }
    return entry;
}

// Closes the round trip to the store. Until the id arrives the entry has postId 0, and MergeSearch
// neither downloads its post nor writes its counters.
void CSearchManager::OnPostAdded(int32_t channelId, const QString& key, int32_t postId)
{
    KeywordSearch* search = FindSearchById(channelId);
    if (search == nullptr)
        return;
    if (KeywordSearchEntry* entry = search->FindEntry(key, nullptr))
        entry->postId = postId;
}

int32_t CSearchManager::GetEntryPostId(KeywordSearch& search, const QString& key)
{
    const KeywordSearchEntry* entry = search.FindEntry(key);
    return entry != nullptr ? entry->postId : 0;
}

// Called for new peer results and again when a search is removed, so a word without results is
// reported too, as having none. The flag lets only the first call through, and resumed searches
// (state 2) are not reported.
void CSearchManager::ReportKeywordOnce(KeywordSearch& search)
{
    if (search.keywordReported || search.state != 0)
        return;
    m_reporter.Report(search.keyword, search.resultCount > 0);
    search.keywordReported = true;
}

// Sends a bare post that carries only ids, keys and counters. Its other fields are empty, so the
// mask has to keep the update to the counters.
void CSearchManager::FlushCounters(const KeywordSearch& search, KeywordSearchEntry& entry)
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->number = entry.postId;
    post->channelId = search.channelId;
    post->url = entry.Link();
    post->guid = entry.Key();
    CopyCounters(*post, entry);
    if (m_store != nullptr)
        m_store->PostUpdateFields(post, kUpdatePeerCounters);
}

void CSearchManager::OnTimer()
{
    if (m_inTimer || m_searches.empty())
        return;
    // A nested call would walk the same entries while the outer one is in the middle of them, so
    // it returns at once.
    m_inTimer = true;
    for (KeywordSearch& search : m_searches)
        MergeSearch(search);
    m_inTimer = false;
}

// Does one tick's work for a search: writes counters that have settled, starts downloads for
// pending entries, and releases jobs and ages entries among the done ones.
void CSearchManager::MergeSearch(KeywordSearch& search)
{
    if (!search.hasNewResults)
        return;
    const uint32_t now = platform::GetTickCount();
    const uint32_t t5 = Before(now, kCounterFlushDelayMs);
    const uint32_t t60 = Before(now, kDoneEntryAgeMs);
    bool fetching = true;
    for (KeywordSearchEntry& entry : search.pending) {
        // Each hit renews lastTick, so a burst of hits ends in one store update after a quiet
        // spell. An entry without a post id stays dirty and is looked at again on the next tick.
        if (entry.dirty && entry.lastTick < t5 && entry.postId != 0) {
            entry.lastTick = now;
            entry.dirty = false;
            FlushCounters(search, entry);
        }
        if (!fetching || m_network == nullptr)
            continue;
        if (!m_network->HasFreeFetchSlot())
            fetching = false;
        // Only posts offered without a link of their own (their link is their key) are fetched;
        // the others stay link results, whatever key the post store reported their ids under.
        if (entry.postId == 0 || entry.hosts.empty())
            continue;
        const QString key = entry.Key();
        if (entry.Link() != key)
            continue;
        const QString title = entry.Title();
        GnuFetchRequest request;
        request.SearchGuid = search.guid;
        request.Name = title;
        // AcceptHit takes the hit's size field as a date, so no byte count is known here.
        request.Size = 0;
        request.Key = key;
        request.IsPost = 1;
        for (const GnuQueryHitItem& item : entry.hosts) {
            GnuHitResult host;
            host.Name = title;
            host.NameLower = title.toLower();
            host.FileIndex = item.fileIndex;
            host.Size = 0;
            host.Host = IPFromText(item.host);
            host.Port = static_cast<uint16_t>(item.port);
            host.UserID = item.userId;
            host.Firewall = 0;
            host.Busy = 0;
            host.Version = item.version;
            request.Hosts.push_back(std::move(host));
        }
        entry.fetchJob = m_network->StartFetch(request, 0);
    }
    // A search that found a whole store has hundreds of thousands of done entries: one tick walks
    // what fits into a slice of the window's time and the next tick goes on from there.
    if (!search.done.empty()) {
        search.WalkDone(
            [&](KeywordSearchEntry& entry) {
                // A done entry needs no download any more. Clearing the pointer keeps a later walk
                // from removing the same job twice.
                if (entry.fetchJob != nullptr) {
                    if (m_network != nullptr)
                        m_network->RemoveFetch(entry.fetchJob);
                    entry.fetchJob = nullptr;
                }
                if (entry.dirty && entry.lastTick < t5) {
                    // Moved on even when the id is still 0: the entry stays dirty, is tried again
                    // after the delay and does not age out in the meantime.
                    entry.lastTick = now;
                    if (entry.postId != 0) {
                        entry.dirty = false;
                        FlushCounters(search, entry);
                    }
                }
                // Tells WalkDone whether the entry has been left alone for longer than
                // kDoneEntryAgeMs. A flush just above renews lastTick, so that entry starts a full
                // new span.
                return entry.lastTick < t60;
            },
            m_slices.SliceDeadline());
    }
    // Later ticks then skip this search until a new result sets the flag again.
    if (search.pending.empty() && search.done.empty())
        search.hasNewResults = false;
}

// Completes a result with the post a peer delivered and updates it in the store. Returns 0 when
// the search or its entry has gone while the download ran, or when there is no post.
int CSearchManager::OnPostFetched(const Guid& searchGuid, const QString& key, const CRefPtr<RSSPost>& post)
{
    KeywordSearch* search = FindSearchByGuid(searchGuid);
    if (search == nullptr || post.IsNull())
        return 0;
    KeywordSearchEntry* entry = search->FindEntry(key, nullptr);
    if (entry == nullptr)
        return 0;
    // A post from a peer is outside input like a feed's: its body passes the same filter, and
    // its link is kept only when it is a web address.
    RenderHtmlFilter(post->desc, QString(), kSinglePostFilterFlags);
    if (!IsWebLink(post->url))
        post->url = entry->Link();
    // From here on, counters, source, guid, score, number and channel are set on this side,
    // replacing whatever the delivered post held.
    CopyCounters(*post, *entry);
    post->postsrc = kPostSourcePeer;
    post->searchFlag = 1;
    post->guid = entry->Key();
    // Runs after the filter, so finds are counted in the body as it will be stored.
    ComputeRelevancy(post.Get(), search->keyword);
    search->MoveToDone(key);
    post->number = GetEntryPostId(*search, key);
    post->channelId = search->channelId;
    // Looked up again because the move can leave the old pointer stale. The counters go out with
    // the update below, so the flag is cleared.
    if (KeywordSearchEntry* moved = search->FindEntry(key, nullptr))
        moved->dirty = false;
    if (m_store != nullptr)
        m_store->PostUpdateFields(post, kUpdateAllFields);
    return 1;
}

void CSearchManager::ResumeChannelSearch(const QString& keyword, const RSSPostListPtr& posts,
                                         int32_t channelId)
{
    ResumeSearch(keyword, posts, channelId);
}

// Rebuilds a search from the posts a channel already holds. They go straight to done, the local
// store is not searched, and the peers are asked for hits from the earliest post's date on.
// Returns a null guid when there is nothing to resume or no pane.
Guid CSearchManager::ResumeSearch(const QString& keyword, const RSSPostListPtr& posts, int32_t channelId)
{
    if (keyword.isEmpty() || posts.IsNull() || posts->isEmpty())
        return Guid();
    // A word that already has a search is left as it is, whereas StartSearch would replace it.
    for (const KeywordSearch& search : m_searches) {
        if (search.keyword == keyword)
            return Guid();
    }
    if (m_ui == nullptr)
        return Guid();
    m_ui->MarkChannelPostsSeen(channelId);
    if (!m_ui->HasPane())
        return Guid();
    m_ui->MarkChannelValid(channelId);
    KeywordSearch search(m_network);
    NewGuid(search.guid);
    if (search.guid.IsNull())
        return Guid();
    search.channelId = channelId;
    search.keyword = keyword;
    search.state = 2;
    const uint32_t now = platform::GetTickCount();
    // Starting from the current time means that posts without a date leave the query at now. A
    // value of 0.0 is no date and would otherwise win as the earliest.
    platform::DateTime earliest = platform::DateTime::CurrentTime();
    for (const CRefPtr<RSSPost>& post : *posts) {
        if (post.IsNull())
            continue;
        KeywordSearchEntry entry;
        // These posts have their ids already, so their counters can be written without waiting for
        // OnPostAdded.
        entry.postId = post->number;
        entry.SetTexts(post->guid, QString(), post->url);
        entry.channelId = channelId;
        entry.lastTick = now;
        search.AddDone(std::move(entry));
        if (post->pubdate.isValid() && post->pubdate.value() != 0.0 && post->pubdate < earliest)
            earliest = post->pubdate;
    }
    const Guid guid = search.guid;
    m_searches.push_back(std::move(search));
    if (m_network != nullptr) {
        const int64_t date =
            static_cast<int64_t>(std::llround((earliest.value() - kUnixEpochDays) * 86400.0));
        m_network->NetSearch(guid, keyword, 8, date, 0, 0);
    }
    return guid;
}

void CSearchManager::RemoveSearchByChannel(int32_t channelId)
{
    for (auto it = m_searches.begin(); it != m_searches.end(); ++it) {
        if (it->channelId == channelId) {
            // The last chance to report a word that brought no peer results, as the search is
            // destroyed next.
            ReportKeywordOnce(*it);
            // Erasing ends the iterator's life, so the loop must not go on after it.
            m_searches.erase(it);
            return;
        }
    }
}

void CSearchManager::ClearSearches()
{
    // Taken out first: deleting a channel removes its search from the list as well.
    std::list<KeywordSearch> removed;
    removed.swap(m_searches);
    // The searches are gone from the list either way; only the removal of their channels needs a
    // pane.
    if (m_ui == nullptr || !m_ui->HasPane())
        return;
    for (const KeywordSearch& search : removed) {
        // An id of 0 means no channel, as with a word that LoadSearchList read without a chid.
        if (search.channelId != 0)
            m_ui->RemoveTemporaryChannel(search.channelId);
    }
}

void CSearchManager::SaveAsChannel(int32_t channelId, const QString& /*text*/)
{
    if (m_ui == nullptr || !m_ui->HasPane())
        return;
    CRefPtr<CRSSChannel> record;
    if (!m_ui->GetItem(channelId, record) || record.IsNull())
        return;
    bool found = false;
    for (const KeywordSearch& search : m_searches) {
        if (search.keyword == record->keyword)
            found = true;
    }
    // The message needs both a registered channel and a search for the same word in the list;
    // otherwise the temporary channel is subscribed.
    if (m_ui->IsKeywordChannelRegistered(*record) && found) {
        m_ui->ShowMessage(QStringLiteral("이미 '%1'로 검색 결과가 저장되어 있습니다.").arg(record->title),
                          QStringLiteral("검색 결과 저장"));
        return;
    }
    m_ui->SubscribeTemporaryChannel(channelId);
    m_ui->ShowItemNotice(channelId, 1);
}
