/*
 * Carries out the store's requests against the database and the channel entries held in memory.
 * Handle takes a request over, picks the handler by category and code, and returns a result that
 * owns the request, along with the number of the queue it belongs to; searches are only queued
 * here and answered later. The handlers leave table work to the post operations and keep dates,
 * counts and flags in step with it. Adding posts is the longest path: store, raise or apply the
 * keep limit, trim the report, then post the counters. Exceptions are caught only around
 * compaction, group merging and channel deletion, and the last of these throws them on.
 */
#include "store/db_handlers.h"

#include "platform/clock.h"
#include "store/channel_table_upkeep.h"
#include "store/db_maintenance.h"
#include "store/db_messages.h"
#include "store/post_file_upkeep.h"
#include "store/post_item_xml.h"
#include "store/post_schema.h"
#include "store/post_store_host.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

const QString kVacuumBusyText = QStringLiteral("DB를 최적화 합니다.");

namespace {

constexpr int32_t kKeepLimitFlag = 0x08;
constexpr int32_t kServicePostSource = 0x04;
constexpr int32_t kReadAllColumns = 0xFFFF;

// Takes the request over as the subclass its category promises; null when it is not one.
template <class T>
std::unique_ptr<T> TakeAs(std::unique_ptr<CDBRequest>& request)
{
    T* typed = dynamic_cast<T*>(request.get());
    // Tested before the release, so a request of another class stays owned by the caller's pointer
    // instead of being lost.
    if (typed == nullptr)
        return nullptr;
    request.release();
    return std::unique_ptr<T>(typed);
}

}  // namespace

CDBHandlers::CDBHandlers(CSqlDatabase& db, ChannelMap& channels, KeywordFilterList& filters,
                         CPostOperations& ops, CLocalSearch& search, IPostStoreHost* host)
    : db_(db), channels_(channels), filters_(filters), ops_(ops), search_(search), host_(host)
{
}

// A request refused for its category, code or class stays in the caller's pointer, with the result
// and queue number unchanged. One that is taken over leaves that pointer empty and normally comes
// back inside the result.
void CDBHandlers::Handle(std::unique_ptr<CDBRequest>& request, int& resultQueue,
                         std::unique_ptr<CDBResult>& result)
{
    if (!request)
        return;
    switch (request->category) {
        case DB_REQUEST_POST:
            if (request->code >= WS_POST_ADD && request->code <= WS_POST_RELAY) {
                if (auto post = TakeAs<CDBPostRequest>(request))
                    HandlePost(std::move(post), resultQueue, result);
            }
            break;
        case DB_REQUEST_SEND:
            if (auto send = TakeAs<CDBSendRequest>(request)) {
                // The item text is written into the request itself, so this must happen before the
                // request is moved into the result; CResultManager::Route reads it from there.
                const int value = ReadPostForPeer(send->postNumber, send->itemXml);
                const int32_t id = send->id;
                result = std::make_unique<CDBSendResult>(id, std::move(send), value);
                resultQueue = 1;
            }
            break;
        case DB_REQUEST_CHANNEL:
            // Code 12 lies inside the range but is turned away, so such a request stays with the
            // caller and gives no result.
            if (request->code >= WS_CHANNEL_ADD && request->code <= WS_CHANNEL_REFETCHSAVED &&
                request->code != 12) {
                if (auto channel = TakeAs<CDBChannelRequest>(request))
                    HandleChannel(std::move(channel), resultQueue, result);
            }
            break;
        case DB_REQUEST_SEARCH:
            // Searches run step by step between requests; a full search queue drops the search.
            if (auto search = TakeAs<CDBSearchRequest>(request))
                search_.QueueSearch(std::move(search));
            break;
        default:
            break;
    }
}

// Codes that do not set resultQueue keep the number the caller passed in. Each known code produces
// a result, even when the post list is null and the value stays 0.
void CDBHandlers::HandlePost(std::unique_ptr<CDBPostRequest> request, int& resultQueue,
                             std::unique_ptr<CDBResult>& result)
{
    const int32_t id = request->id;
    const int32_t code = request->code;
    int value = 0;
    switch (code) {
        case WS_POST_ADD:
            result = OnPostAdd(std::move(request));
            resultQueue = 1;
            return;
        case WS_POST_UPDATE:
            if (!request->posts.IsNull()) {
                // One null or failing post makes the value 0, but the loop goes on: if the second
                // of three fails, the first and third are still updated. An empty list counts as
                // success.
                bool all = true;
                for (const CRefPtr<RSSPost>& post : *request->posts) {
                    if (post.IsNull() || !ops_.ApplyFieldUpdate(*post, request->detail))
                        all = false;
                }
                value = all ? 1 : 0;
            }
            break;
        case WS_POST_GET:
            value = ops_.ReadStoredPosts(request->posts, request->detail) ? 1 : 0;
            break;
        case WS_POST_DELETE:
            if (!request->posts.IsNull()) {
                for (const CRefPtr<RSSPost>& post : *request->posts) {
                    if (!post.IsNull())
                        ops_.DeletePostByNumber(post->number, request->channelId, true);
                }
                // Says only that there was a list to walk; the outcome of single deletions is not
                // reported.
                value = 1;
            }
            resultQueue = 1;
            break;
        case WS_POST_SCRAP:
            if (!request->posts.IsNull()) {
                for (const CRefPtr<RSSPost>& post : *request->posts) {
                    if (!post.IsNull())
                        ops_.CopyToScrapBox(*post, request->channelId);
                }
                value = 1;
            }
            break;
        case WS_POST_ENDL:
            // Loads the enclosures into the request's own posts, where RoutePost later finds the
            // downloads to start.
            ops_.ReadStoredPosts(request->posts, POST_READ_ENCLOSURES);
            value = 1;
            resultQueue = 1;
            break;
        case WS_POST_RELAY:
            value = 1;
            break;
        default:
            return;
    }
    result = std::make_unique<CDBPostResult>(id, code, std::move(request), value);
}

// Stores the posts and rewrites the request so that it reports only those that remain. Sorting,
// keep limit and counters run once, for the channel of the first post stored, so the posts of one
// request are expected to belong to a single channel.
std::unique_ptr<CDBPostResult> CDBHandlers::OnPostAdd(std::unique_ptr<CDBPostRequest> request)
{
    bool anyAdded = false;
    int32_t raisedKeep = 0;
    // Done before the posts are looked at, so a fetch that brought none still marks its channel.
    MarkFetchedWithLogIn(*request);
    if (!request->posts.IsNull()) {
        RSSPostListPtr added(new RSSPostList);
        // The size of the whole fetch, counted before null posts and those AddOnePost refuses drop
        // out; the keep limit is measured against this number.
        const int32_t brought = static_cast<int32_t>(request->posts->size());
        int32_t sequence = 0;
        int32_t channelId = 0;
        for (const CRefPtr<RSSPost>& post : *request->posts) {
            if (post.IsNull())
                continue;
            // Numbers run 1, 2, 3 in list order and are set before AddOnePost sees the post. A
            // refused post uses up its number, so the stored ones may show gaps.
            if (post->postsrc & kServicePostSource)
                post->tembra_seq = ++sequence;
            if (!ops_.AddOnePost(*post, false))
                continue;
            if (!anyAdded)
                channelId = post->channelId;
            anyAdded = true;
            // Prepending turns the order round: A, B, C are reported as C, B, A.
            added->prepend(post);
        }
        // The request now shares this list object, so the trimming below also shows in
        // request->posts and in addedCount.
        request->posts = added;

        ChannelEntry* entry = anyAdded ? channels_.Find(channelId) : nullptr;
        if (entry != nullptr) {
            // ApplyKeepLimit takes the oldest post from this index, so the new dates have to be
            // sorted in first.
            entry->SortDates();
            // A limit smaller than one fetch would delete posts that the same fetch has just
            // brought. With a limit of 20 and 50 posts brought, the limit becomes 50 and
            // raisedKeep tells the pane so; with a limit of 100 it stays and raisedKeep is 0.
            if ((entry->flags & kKeepLimitFlag) && entry->keepCount != 0 && entry->keepCount < brought) {
                entry->keepCount = brought;
                raisedKeep = brought;
            }
            PostIdList& removed = *request->removedIds;
            // The list, which must not be null, may already hold ids, so only those past this
            // position count as deleted by the call below.
            const qsizetype before = removed.size();
            ApplyKeepLimit(channelId, *entry, removed, false);
            if (removed.size() > before) {
                // Posts the keep limit deleted again at once are not reported as added.
                // Each post's stored date is computed once (it goes through the C library's
                // local-time conversion), not twice per comparison.
                const int64_t now = platform::CurrentUnixTime();
                std::vector<std::pair<int64_t, CRefPtr<RSSPost>>> dated;
                dated.reserve(static_cast<size_t>(added->size()));
                // The references are moved out of the list, which is not usable again until it has
                // been cleared and refilled below.
                for (CRefPtr<RSSPost>& post : *added)
                    dated.emplace_back(StoredPubDate(post->pubdate, now), std::move(post));
                // Newest first; posts of equal date keep the reversed order they had. Without a
                // trim this sort does not run and the list stays in reversed arrival order.
                std::stable_sort(dated.begin(), dated.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                added->clear();
                for (auto& [date, post] : dated)
                    added->append(std::move(post));
                // Takes only the ids appended by this call. If five posts were added and the limit
                // removed three, two of them new, the report shrinks to three posts.
                const std::set<int32_t> deleted(removed.begin() + before, removed.end());
                added->removeIf(
                    [&deleted](const CRefPtr<RSSPost>& post) { return deleted.count(post->number) != 0; });
            }
            // Posted after the limit has run, so the pane gets the final counts; ApplyKeepLimit
            // was told not to send its own.
            ops_.PostCounter(WM_VEXO_UNREADCOUNT, channelId, entry->unreadCount);
            ops_.PostCounter(WM_VEXO_POSTCOUNT, channelId, entry->postCount);
            if (!added->isEmpty())
                ops_.PostCounter(WM_VEXO_NEWPOSTS, channelId, static_cast<int32_t>(added->size()));
        }
    }
    const int32_t id = request->id;
    const int32_t code = request->code;
    const int32_t addedCount = request->posts.IsNull() ? 0 : static_cast<int32_t>(request->posts->size());
    // The value and addedCount can differ: 1 with a count of 0 means that posts were stored and
    // the keep limit deleted them all again.
    auto result = std::make_unique<CDBPostResult>(id, code, std::move(request), anyAdded ? 1 : 0);
    result->addedCount = addedCount;
    result->raisedKeep = raisedKeep;
    return result;
}

void CDBHandlers::MarkFetchedWithLogIn(const CDBPostRequest& request)
{
    const CRSSChannel* record = request.channelRecord.get();
    if (record == nullptr)
        return;
    // A fetch that needed the channel's log-in says so in its copy of the channel record; from
    // now on the channel's posts stay on this computer, as those of a channel created secure.
    if ((record->flags & CLocalSearch::kSecureChannelFlag) == 0 &&
        record->type != CLocalSearch::kSecureChannelType)
        return;
    // A positive id in the request wins over the one in the record. The flag is only ever set
    // here, so a later fetch without a log-in leaves it in place.
    if (ChannelEntry* entry = channels_.Find(request.channelId > 0 ? request.channelId : record->id))
        entry->flags |= CLocalSearch::kSecureChannelFlag;
}

// Deletes the oldest posts until the date index holds no more than keepCount, appends their
// numbers to removedIds and returns the date of the last one, or 0 when none went. The index must
// be loaded and sorted. With 53 dates and a limit of 50 the excess is 3, and the three oldest go.
int32_t CDBHandlers::ApplyKeepLimit(int32_t channelId, ChannelEntry& entry, PostIdList& removedIds,
                                    bool sendCounts)
{
    if (!(entry.flags & kKeepLimitFlag) || entry.keepCount == 0)
        return 0;
    int32_t excess = entry.DateCount() - entry.keepCount;
    int32_t lastDate = 0;
    // The excess is fixed beforehand and falls by one in each pass, so the loop always ends; -1
    // from the index ends it sooner.
    while (excess > 0 && entry.OldestNumber() != -1) {
        const int32_t number = entry.OldestNumber();
        // Read before the deletion, since the walk relies on DeletePostByNumber taking the post
        // out of the index so that the next pass sees the next oldest.
        lastDate = entry.OldestDate();
        if (!ops_.DeletePostByNumber(number, channelId, false)) {
            // The index named a post the table does not hold: forget it, so the walk moves on.
            entry.RemoveGuid(entry.GuidOfNumber(number));
            entry.RemoveNumberFromDates(number);
        }
        // A number the table did not hold is reported as well and uses up one of the excess, so
        // lists still showing it can drop it.
        removedIds.append(number);
        --excess;
    }
    if (sendCounts) {
        ops_.SendCounter(WM_VEXO_UNREADCOUNT, entry.channelId, entry.unreadCount);
        ops_.SendCounter(WM_VEXO_POSTCOUNT, entry.channelId, entry.postCount);
    }
    return lastDate;
}

int CDBHandlers::ReadPostForPeer(int32_t postNumber, QString& itemXml)
{
    // Cleared first, so a post that is unknown, private or unreadable leaves no earlier text
    // behind.
    itemXml.clear();
    int32_t channelId = 0;
    int32_t number = postNumber;
    QString guid;
    // Supplies the channel and guid that the two privacy checks and the read below depend on.
    ChannelEntry* entry = channels_.FindPostChannel(channelId, number, guid);
    if (entry == nullptr)
        return 0;
    // A post of a channel fetched with a log-in never leaves this computer.
    if (CLocalSearch::IsPrivateChannel(*entry) || search_.IsPrivatePost(guid))
        return 0;
    CRefPtr<RSSPost> post(new RSSPost);
    post->number = number;
    post->channelId = channelId;
    post->channelText1 = entry->texts[0];
    post->channelText2 = entry->texts[2];
    if (!ops_.ReadStoredPost(*post, kReadAllColumns))
        return 0;
    return BuildPostItemXml(post, itemXml) ? 1 : 0;
}

void CDBHandlers::Vacuum()
{
    // Without a host or a pane nothing is compacted at all.
    if (host_ == nullptr || !host_->HasSubscriptionPane())
        return;
    host_->ShowBusy(true, kVacuumBusyText);
    host_->EnableSubscriptionPane(false);
    try {
        // Committed first, so pending changes are kept even if the compaction throws. The catch
        // swallows the error so that the two calls after it still run and the pane is not left
        // disabled.
        db_.Commit();
        // It settles a compaction a mend left owed too. A database that cannot be optimised now
        // still works.
        CompactOwed(db_);
    } catch (...) {
    }
    host_->ShowBusy(false, QString());
    host_->EnableSubscriptionPane(true);
}

void CDBHandlers::DropGroupTables(int32_t backupTime)
{
    // Lives outside the try, so the keys collected before a failure still lead to a reload below.
    QStringList changedKeys;
    try {
        MergeGroupTables(db_, backupTime, &changedKeys);
        db_.Commit();
    } catch (...) {
        // The snapshots not merged stay for a later restore.
    }
    // Channels whose tables gained rows: their loaded indexes and counters are read again.
    for (auto& [channelId, entry] : channels_.Entries()) {
        if (entry.channelType == kSearchChannelType || !changedKeys.contains(entry.tableKey))
            continue;
        try {
            ops_.ReloadChannel(entry);
        } catch (...) {
            // A channel that cannot be reloaded is emptied instead of being left half filled, and
            // its failure does not stop the channels after it.
            entry.ClearPosts();
            entry.ClearDates();
            entry.countsLoaded = 0;  // recounted at its next use
        }
    }
}

bool CDBHandlers::DeleteChannel(CDBChannelRequest& request)
{
    // The entry leaves the map before the table is renamed or dropped: when that fails (and the
    // request is rolled back) the channel is put back, to be recounted from its table at its
    // next use, so memory and file still agree.
    std::optional<ChannelEntry> kept;
    // Only the settings are copied, not the guid and date indexes, because a restored entry is
    // counted afresh from its table.
    if (const ChannelEntry* entry = channels_.Find(request.channelId)) {
        kept.emplace();
        kept->flags = entry->flags;
        kept->channelId = entry->channelId;
        kept->channelType = entry->channelType;
        kept->keepCount = entry->keepCount;
        kept->keepValue = entry->keepValue;
        kept->tableKey = entry->tableKey;
        kept->texts = entry->texts;
    }
    try {
        return ops_.DeleteChannel(request);
    } catch (...) {
        // Put back only if the entry had really left the map; a failure before that leaves the
        // live entry and its indexes alone.
        if (kept && channels_.Find(kept->channelId) == nullptr) {
            ChannelEntry& entry = channels_.FindOrInsert(kept->channelId, kept->channelType);
            entry = *kept;
            // Channels of these two types also have a keyword filter, which is added again from
            // texts[3].
            if (entry.channelType == 2 || entry.channelType == kSearchChannelType)
                filters_.Add(entry.channelId, entry.texts[3]);
        }
        throw;
    }
}

// A search table counts as orphaned when no channel in the map names it. The map must therefore
// hold all channels before this runs, or the table of a missing one would be dropped.
void CDBHandlers::DropOrphanSearchTables()
{
    QSet<QString> named;
    for (const auto& [id, entry] : channels_.Entries())
        named.insert(ChannelTableName(entry.channelType, entry.tableKey));
    DropSearchTables(db_, OrphanSearchTables(db_, named));
    for (const QString& table : TablesToRefetch(db_)) {
        // Only tables without a channel are refetched here; a channel's own table has its request,
        // WS_CHANNEL_REFETCHSAVED.
        if (!named.contains(table))
            RefetchSaved(db_, table);
    }
}

void CDBHandlers::HandleChannel(std::unique_ptr<CDBChannelRequest> request, int& resultQueue,
                                std::unique_ptr<CDBResult>& result)
{
    const int32_t id = request->id;
    const int32_t code = request->code;
    const int32_t channelId = request->channelId;
    // Codes that do not set a value report 1.
    int value = 1;
    RSSPostListPtr posts;
    PostIdListPtr removedIds(new PostIdList);
    QString text;
    switch (code) {
        case WS_CHANNEL_ADD:
            value = ops_.CreateChannel(channelId, request->value1, request->value2, request->text,
                                       request->texts, request->channelFields[0], request->channelFields[1])
                        ? 1
                        : 0;
            break;
        case WS_CHANNEL_DELETE:
            value = DeleteChannel(*request) ? 1 : 0;
            break;
        case WS_CHANNEL_GET:
            posts = RSSPostListPtr(new RSSPostList);
            ops_.ReadChannelPosts(channelId, request->value1, *posts);
            // Stays 0 however many posts were read; RouteChannel goes by the list.
            value = 0;
            break;
        case WS_CHANNEL_COUNT:
            if (ChannelEntry* entry = channels_.Find(channelId))
                ops_.RecountChannel(*entry);
            resultQueue = 2;
            break;
        case WS_CHANNEL_RESET:
            // Queued searches go along with the channels and filters, so none is left to run on
            // entries that are gone.
            search_.ClearSearchQueues();
            channels_.Clear();
            filters_.Clear();
            break;
        case WS_CHANNEL_MODIFY:
            value = ops_.ChangeChannelFlags(channelId, request->value1, request->value2);
            break;
        case WS_CHANNEL_READ:
            value = ops_.MarkChannelRead(channelId, request->value1) ? 1 : 0;
            break;
        case WS_CHANNEL_SETPATH:
            // With the database open the folder in use stays; a released database is opened
            // again by the worker itself (CDBWorker::ReopenWhenTold).
            break;
        case WS_CHANNEL_COLLATTENTION:
            posts = RSSPostListPtr(new RSSPostList);
            value = search_.AttentionSearch(channelId, *posts, text);
            resultQueue = 1;
            break;
        case WS_CHANNEL_GARBAGE:
            request->value2 = 0;
            if (request->value1 != 0)
                DropOrphanSearchTables();
            break;
        case WS_CHANNEL_KEEPINFO:
            // The new limit is set before it is applied, so lowering it trims at once: with 80
            // dated posts and a limit of 30, 50 are deleted and their numbers go back in the
            // result.
            value = ops_.SetKeep(channelId, request->value1, request->value2) ? 1 : 0;
            if (ChannelEntry* entry = channels_.Find(channelId)) {
                ops_.RecountChannel(*entry);  // the limit works on the loaded date index
                ApplyKeepLimit(channelId, *entry, *removedIds, true);
            }
            break;
        case WS_CHANNEL_PURGE:
            value = ops_.PurgeChannel(channelId, *removedIds) ? 1 : 0;
            break;
        case WS_CHANNEL_DROPGROUP:
            DropGroupTables(request->value1);
            break;
        case WS_GROUP_GET:
            posts = RSSPostListPtr(new RSSPostList);
            // All members share one list, which reaches the current list as a single replacement.
            for (int32_t memberId : request->channelIds)
                ops_.ReadChannelPosts(memberId, request->value1, *posts);
            break;
        case WS_GROUP_READ:
            for (int32_t memberId : request->channelIds)
                ops_.MarkChannelRead(memberId, request->value1);
            break;
        case WS_DB_VACUUM:
            Vacuum();
            break;
        case WS_CHANNEL_REKEY:
            value = ops_.HandOverChannelTable(channelId, request->text) ? 1 : 0;
            break;
        case WS_CHANNEL_REFETCHSAVED:
            if (const ChannelEntry* entry = channels_.Find(channelId))
                RefetchSaved(db_, ChannelTableName(entry->channelType, entry->tableKey));
            // Returns without a result, so the request is deleted here and nobody is told.
            return;
        default:
            return;
    }
    // Codes that read no posts leave the list null, while removedIds is always a real list, if
    // only an empty one.
    auto channelResult = std::make_unique<CDBChannelResult>(id, code, std::move(request), value);
    channelResult->posts = posts;
    channelResult->removedIds = removedIds;
    channelResult->text = text;
    result = std::move(channelResult);
}
