// The enqueuing operations of the post store: each builds one request with the next id of the
// request sequence and queues it on its fixed request queue.
#include "store/post_store.h"

#include "store/channel_map.h"
#include "store/post_schema.h"

namespace {

// A null post gives an empty list, never a null list or a list with a null entry, so the request
// built from it still has a list to walk.
RSSPostListPtr OnePostList(const CRefPtr<RSSPost>& post)
{
    RSSPostListPtr posts(new RSSPostList);
    if (!post.IsNull())
        posts->append(post);
    return posts;
}

// The id is drawn from the sequence when the request is built, not when it is queued. What the two
// values mean depends on the code, so each caller below fixes their order.
std::unique_ptr<CDBChannelRequest> ChannelRequest(int32_t code, int32_t channelId, int32_t value1 = 0,
                                                  int32_t value2 = 0)
{
    return std::make_unique<CDBChannelRequest>(DBRequestIdSequence::Next(), code, channelId, value1, value2);
}

// The request's own copies of the caller's posts: the worker writes into the posts it serves
// (numbers, flags, enclosures read back) while the caller's thread may still read its own. The
// caller's holder is left empty, as when the list itself was taken over.
RSSPostListPtr OwnCopies(RSSPostListPtr& callerPosts)
{
    // A null list stays null and is not turned into an empty one; the request then carries no list
    // at all.
    if (callerPosts.IsNull())
        return RSSPostListPtr();
    RSSPostListPtr copies(new RSSPostList);
    copies->reserve(callerPosts->size());
    // Null entries are carried over as null, so the copy has the same length and order as the
    // caller's list.
    for (const CRefPtr<RSSPost>& post : *callerPosts)
        copies->append(post.IsNull() ? CRefPtr<RSSPost>() : CRefPtr<RSSPost>(new RSSPost(*post)));
    callerPosts.Release();
    return copies;
}

// Builds a stand-alone post that carries just its number and channel, for callers that know a post
// by its ids. Its other fields keep the defaults of RSSPost and say nothing about the stored post.
CRefPtr<RSSPost> PostWithId(int32_t postId, int32_t channelId)
{
    CRefPtr<RSSPost> post(new RSSPost);
    post->number = postId;
    post->channelId = channelId;
    return post;
}

}  // namespace

// The common way of the requests that carry posts. The copies are made on the calling thread
// before the request is queued, so later changes to the caller's posts do not reach the worker.
// The caller's holder is emptied before Enqueue answers: it is empty even when the request was not
// taken, and a caller who wants to try again must keep a second reference.
int CRSSDB::EnqueuePost(int queue, int32_t code, int32_t channelId, int32_t detail, int32_t option,
                        RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord)
{
    RSSPostListPtr copies = OwnCopies(posts);
    auto request = std::make_unique<CDBPostRequest>(DBRequestIdSequence::Next(), code, channelId, detail,
                                                    option, std::move(channelRecord), copies);
    return Enqueue(queue, std::move(request));
}

// The holder that EnqueuePost empties is the local list here, so the caller keeps its post. The
// worker serves a copy, and what it writes there, such as a number, does not show in the caller's
// post.
int CRSSDB::EnqueueOnePost(int queue, int32_t code, const CRefPtr<RSSPost>& post, int32_t channelId,
                           int32_t detail, int32_t option)
{
    RSSPostListPtr posts = OnePostList(post);
    return EnqueuePost(queue, code, channelId, detail, option, posts);
}

int CRSSDB::EnqueueChannel(int queue, int32_t code, int32_t channelId, int32_t value1, int32_t value2)
{
    return Enqueue(queue, ChannelRequest(code, channelId, value1, value2));
}

// ---- posts -----------------------------------------------------------------------------------

int CRSSDB::PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord, int32_t channelId,
                    int32_t kind, int32_t option)
{
    return EnqueuePost(DB_QUEUE_NORMAL, WS_POST_ADD, channelId, kind, option, posts,
                       std::move(channelRecord));
}

int CRSSDB::PostAdd(const CRefPtr<RSSPost>& post, int32_t kind, int32_t option)
{
    // The channel is read from the post itself. A null post still queues a request, with channel 0
    // and an empty list.
    const int32_t channelId = post.IsNull() ? 0 : post->channelId;
    return EnqueueOnePost(DB_QUEUE_NORMAL, WS_POST_ADD, post, channelId, kind, option);
}

int CRSSDB::PostRelay(RSSPostListPtr& posts, int32_t channelId)
{
    return EnqueuePost(DB_QUEUE_HIGH, WS_POST_RELAY, channelId, 0, 0, posts);
}

int CRSSDB::PostUpdate(int32_t channelId, RSSPostListPtr& posts, int32_t mask, int32_t value)
{
    // For an update the detail slot holds the mask of fields and the option slot the value.
    return EnqueuePost(DB_QUEUE_HIGH, WS_POST_UPDATE, channelId, mask, value, posts);
}

int CRSSDB::PostUpdateFields(const CRefPtr<RSSPost>& post, int32_t mask, int32_t value)
{
    const int32_t channelId = post.IsNull() ? 0 : post->channelId;
    return EnqueueOnePost(DB_QUEUE_HIGH, WS_POST_UPDATE, post, channelId, mask, value);
}

// Writes the state into both flags and lets the mask say which one counts: SetPostRead passes 0x1
// and SetPostReadOn 0x2. The request's own channel is 0 here, so the channel is found in the post
// alone.
int CRSSDB::QueuePostUpdate(int32_t postId, int32_t channelId, int32_t state, int32_t mask)
{
    CRefPtr<RSSPost> post = PostWithId(postId, channelId);
    post->read = state;
    post->readon = state;
    return EnqueueOnePost(DB_QUEUE_HIGH, WS_POST_UPDATE, post, 0, mask, 0);
}

int CRSSDB::SetPostFlag800(const CRefPtr<RSSPost>& post)
{
    return PostUpdateFields(post, 0x800, 1);
}

int CRSSDB::PostDelete(RSSPostListPtr& posts, int32_t channelId, int32_t option)
{
    return EnqueuePost(DB_QUEUE_NORMAL, WS_POST_DELETE, channelId, option, 0, posts);
}

int CRSSDB::PostDelete(int32_t postId, int32_t channelId, int32_t option)
{
    return EnqueueOnePost(DB_QUEUE_NORMAL, WS_POST_DELETE, PostWithId(postId, channelId), channelId, option,
                          0);
}

int CRSSDB::PostScrap(RSSPostListPtr& posts, int32_t scrapBoxId)
{
    return EnqueuePost(DB_QUEUE_HIGH, WS_POST_SCRAP, scrapBoxId, 0, 0, posts);
}

int CRSSDB::PostScrap(int32_t postId, int32_t channelId, int32_t scrapBoxId)
{
    // Two channels are involved: the request is addressed to the scrap box, while the post keeps
    // the channel it comes from. PostScrap(7, 3, 12) sends post 7 of channel 3 in a request for
    // channel 12.
    return EnqueueOnePost(DB_QUEUE_HIGH, WS_POST_SCRAP, PostWithId(postId, channelId), scrapBoxId, 0, 0);
}

int CRSSDB::PostGet(int32_t postId, int32_t channelId, int32_t mode)
{
    return EnqueueOnePost(DB_QUEUE_HIGH, WS_POST_GET, PostWithId(postId, channelId), channelId, mode, 0);
}

int CRSSDB::QueueEnclosureDownloads(RSSPostListPtr& posts)
{
    return EnqueuePost(DB_QUEUE_NORMAL, WS_POST_ENDL, 0, 0, 0, posts);
}

int CRSSDB::QueueEnclosureDownloads(const CRefPtr<RSSPost>& post)
{
    return EnqueueOnePost(DB_QUEUE_NORMAL, WS_POST_ENDL, post, 0, 0, 0);
}

void CRSSDB::LogPostAction(const RSSPost& post, int32_t action, bool changed)
{
    IAttentionLogLink* log = links_ != nullptr ? links_->AttentionLog() : nullptr;
    if (log == nullptr)
        return;
    // A post without a url is logged by its guid. The last argument is 2 when the state changed
    // and 1 for a repeat.
    log->AddPostAction(post.channelText1, post.channelText2, post.url.isEmpty() ? post.guid : post.url,
                       action, changed ? 2 : 1);
}

// Tells the log, the pane and the shown list at once, then queues the stored change. Those links
// belong to the user-interface thread, so this must be called there. For an unread post set to 1,
// the log gets action 1 with repeat 2 and the pane one interest of kind 2. A second call with 1
// logs repeat 1 and counts no interest, but still queues the update.
int CRSSDB::SetPostRead(const CRefPtr<RSSPost>& post, int32_t state)
{
    // -1 tells that there was nothing to queue; it differs from the 0 that ChannelAdd takes for a
    // request not accepted.
    if (post.IsNull())
        return -1;
    // Compared before the list is told, so the log and the interest count go by the old state.
    const bool changed = state != post->read;
    if (state != 0 && post->channelType == 0)
        LogPostAction(*post, 1, changed);
    ISubscriptionPaneLink* pane = links_ != nullptr ? links_->Pane() : nullptr;
    if (changed && state != 0 && pane != nullptr)
        pane->CountInterest(post->channelId, 2);
    if (ICurrentPostList* list = links_ != nullptr ? links_->CurrentList() : nullptr)
        list->SetPostReadFlag(post->channelId, post->number, state);
    return QueuePostUpdate(post->number, post->channelId, state, 0x1);
}

// Works like SetPostRead for the second flag, with log action 2 and interest 3, but the interest
// is counted on repeated calls too and the shown list is not told.
int CRSSDB::SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state)
{
    if (post.IsNull())
        return -1;
    const bool changed = state != post->readon;
    if (state != 0 && post->channelType == 0)
        LogPostAction(*post, 2, changed);
    if (ISubscriptionPaneLink* pane = links_ != nullptr ? links_->Pane() : nullptr)
        pane->CountInterest(post->channelId, 3);
    return QueuePostUpdate(post->number, post->channelId, state, 0x2);
}

// The requester goes along as a bare pointer, and the upload job may end before the answer is
// ready. It serves to find the job again: see IPeerAnswerLink::AnswerUpload, which answers a job
// that still exists.
int CRSSDB::PostSend(CGnuUploadJob* requester, int32_t postNumber)
{
    return Enqueue(DB_QUEUE_NORMAL,
                   std::make_unique<CDBSendRequest>(DBRequestIdSequence::Next(), requester, postNumber));
}

// ---- channels --------------------------------------------------------------------------------

int CRSSDB::ChannelAdd(int32_t channelId, int32_t type, const QString& tableKey, const QStringList& texts,
                       int32_t keepCount, int32_t keepValue, int32_t flags)
{
    {
        // Keeps the table keys of temporary searches by channel id. Both the type and the flag
        // must fit; otherwise an entry left under the same id is erased, so a lasting channel is
        // not taken for a temporary one. The block ends the lock before anything is queued.
        std::lock_guard guard(temporaryLock_);
        if (type == kSearchChannelType && (flags & kTemporaryChannelFlag) != 0)
            temporarySearchKeys_[channelId] = tableKey;
        else
            temporarySearchKeys_.erase(channelId);
    }
    auto request = ChannelRequest(WS_CHANNEL_ADD, channelId, type, flags);
    request->text = tableKey;
    request->texts = texts;
    request->channelFields[0] = keepCount;
    request->channelFields[1] = keepValue;
    // The count is asked for only when the add was accepted. The result is then that of the count
    // request, not of the add, so it cannot be used to follow the add.
    if (Enqueue(DB_QUEUE_HIGH, std::move(request)) == 0)
        return 0;
    return EnqueueChannel(DB_QUEUE_LOW, WS_CHANNEL_COUNT, channelId);
}

int CRSSDB::ChannelDelete(int32_t channelId, int32_t option)
{
    // The option goes in the second value; the first stays 0.
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_DELETE, channelId, 0, option);
}

int CRSSDB::ChannelHandOver(int32_t channelId, const QString& newKey)
{
    auto request = ChannelRequest(WS_CHANNEL_REKEY, channelId, 0, 0);
    request->text = newKey;
    return Enqueue(DB_QUEUE_HIGH, std::move(request));
}

int CRSSDB::ChannelGet(int32_t channelId, int32_t mode, int32_t forSearch)
{
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_GET, channelId, mode, forSearch);
}

int CRSSDB::ResetChannels()
{
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_RESET, 0);
}

// The kind says how the value is read: 0 for the whole flags, 1 and 2 for the single settings of
// the two setters below. Just kind 0 may end a temporary search: a value of 0 with kind 1 also
// lacks the temporary flag, yet says nothing about it.
int CRSSDB::ChannelModify(int32_t channelId, int32_t kind, int32_t value)
{
    // Flags without the temporary one: the user kept the search, and its table stays.
    if (kind == 0 && (value & kTemporaryChannelFlag) == 0) {
        // ChannelAdd writes the same map under this lock; it is released before the request is
        // queued.
        std::lock_guard guard(temporaryLock_);
        temporarySearchKeys_.erase(channelId);
    }
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_MODIFY, channelId, kind, value);
}

int CRSSDB::SetChannelFlags(int32_t channelId, int32_t flags)
{
    return ChannelModify(channelId, 0, flags);
}

int CRSSDB::SetChannelBit02(int32_t channelId, int32_t value)
{
    return ChannelModify(channelId, 1, value);
}

int CRSSDB::SetChannelBit10(int32_t channelId, int32_t value)
{
    return ChannelModify(channelId, 2, value);
}

int CRSSDB::ChannelRead(int32_t channelId, int32_t state)
{
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_READ, channelId, state);
}

// The folder travels in the request's text and the channel is 0, since the request concerns the
// whole store. CPostStoreFolder offers this together with ReleaseDatabase, the call that closes
// the database before its files move.
int CRSSDB::ChannelSetPath(const QString& folder)
{
    auto request = ChannelRequest(WS_CHANNEL_SETPATH, 0);
    request->text = folder;
    return Enqueue(DB_QUEUE_HIGH, std::move(request));
}

int CRSSDB::ChannelCollAttention(int32_t channelId, int32_t mode)
{
    return EnqueueChannel(DB_QUEUE_NORMAL, WS_CHANNEL_COLLATTENTION, channelId, mode);
}

int CRSSDB::ChannelGarbage(bool listLoadedWhole)
{
    // The flag goes as 1 or 0 in the first value, with no channel named.
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_GARBAGE, 0, listLoadedWhole ? 1 : 0);
}

int CRSSDB::SetChannelKeepInfo(int32_t channelId, int32_t keepCount, int32_t keepValue)
{
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_KEEPINFO, channelId, keepCount, keepValue);
}

int CRSSDB::PurgeServerPosts(int32_t channelId)
{
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_PURGE, channelId);
}

int CRSSDB::DropGroupTables(int32_t backupNumber)
{
    // The backup number goes in the first value; the channel slot stays 0.
    return EnqueueChannel(DB_QUEUE_HIGH, WS_CHANNEL_DROPGROUP, 0, backupNumber);
}

// The group's id takes the channel slot, and the member channels go in a list of their own. An
// empty list is queued as well. GroupRead is laid out the same way, with the state in place of the
// mode.
int CRSSDB::GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mode)
{
    auto request = ChannelRequest(WS_GROUP_GET, groupId, mode);
    request->channelIds = channelIds;
    return Enqueue(DB_QUEUE_HIGH, std::move(request));
}

int CRSSDB::GroupRead(int32_t groupId, const QList<int32_t>& channelIds, int32_t state)
{
    auto request = ChannelRequest(WS_GROUP_READ, groupId, state);
    request->channelIds = channelIds;
    return Enqueue(DB_QUEUE_HIGH, std::move(request));
}

int CRSSDB::RequestVacuum()
{
    return EnqueueChannel(DB_QUEUE_LOW, WS_DB_VACUUM, 0);
}

int CRSSDB::RefetchSaved(int32_t channelId)
{
    return EnqueueChannel(DB_QUEUE_LOW, WS_CHANNEL_REFETCHSAVED, channelId);
}

// ---- searches --------------------------------------------------------------------------------

int CRSSDB::SearchPosts(int32_t sourceKind, const QString& keyword, const QString& extraText,
                        const QString& periodText, int32_t limit, const DBSearchSpec& spec, int32_t targetId)
{
    // The target id comes last and names who the results are for; SearchKeywordChannel puts its
    // channel id in this place.
    return Enqueue(DB_QUEUE_LOW,
                   std::make_unique<CDBSearchRequest>(DBRequestIdSequence::Next(), sourceKind, keyword,
                                                      extraText, periodText, limit, spec, targetId));
}

// Uses the same request type as SearchPosts, with an empty extra text and a default spec. The tag
// is no constructor argument, so it must be set before the request is moved into the queue.
int CRSSDB::SearchKeywordChannel(int32_t sourceKind, const QString& keyword, const QString& periodText,
                                 int32_t limit, int32_t channelId, int32_t channelTag)
{
    auto request =
        std::make_unique<CDBSearchRequest>(DBRequestIdSequence::Next(), sourceKind, keyword, QString(),
                                           periodText, limit, DBSearchSpec(), channelId);
    request->channelTag = channelTag;
    return Enqueue(DB_QUEUE_LOW, std::move(request));
}
