/*
 * Drains the store's finished results and hands each one to its receivers in the user interface.
 * The category picks the result's class; then the result code, or for searches the request's
 * source kind, picks the receivers. These are looked up through the links when needed and skipped
 * when absent, while added and updated posts also need the pane to be there. Added posts take the
 * longest path, feeding the lists before the pane hears that a refresh has ended. One route leads
 * back into the store: the finds of a keyword channel's own search are added as posts.
 */
#include "store/db_dispatcher.h"

#include "store/db_search_kind.h"
#include "store/post_store.h"

namespace {

bool HasPosts(const RSSPostListPtr& posts)
{
    return !posts.IsNull() && !posts->isEmpty();
}

// Gives the receiver a list object of its own that is never null, even when the result has none.
// The posts in it are still shared, since the list holds references to them.
RSSPostListPtr CopyOf(const RSSPostListPtr& posts)
{
    return RSSPostListPtr(new RSSPostList(posts.IsNull() ? RSSPostList() : *posts));
}

void RouteChannel(CDBChannelResult& result, IPostStoreLinks* links)
{
    const CDBChannelRequest* request = result.request.get();
    if (request == nullptr || links == nullptr)
        return;
    switch (result.code) {
        case WS_CHANNEL_GET:
            // The search list gets these posts in addition to the current list below, not instead
            // of it.
            if (request->value2 == 1) {
                if (ISearchResultListLink* searchList = links->SearchResults())
                    searchList->AddResults(request->channelId, result.posts);
            }
            if (ICurrentPostList* list = links->CurrentList())
                list->OnPostsLoaded(result.posts, CResultManager::EmptyIdList(), request->channelId,
                                    kPostsReplace);
            break;
        case WS_CHANNEL_COLLATTENTION:
            if (ISearchManagerLink* manager = links->SearchManager())
                manager->ResumeChannelSearch(result.text, CopyOf(result.posts), request->channelId);
            break;
        case WS_CHANNEL_PURGE:
            // A purge that removed nothing ends here. Otherwise it shares the merge below, where
            // the null post list means there is nothing to add and only the removed ids count.
            // WS_CHANNEL_KEEPINFO enters that merge even with no ids.
            if (result.removedIds.IsNull() || result.removedIds->isEmpty())
                break;
            [[fallthrough]];
        case WS_CHANNEL_KEEPINFO:
            if (ICurrentPostList* list = links->CurrentList())
                list->OnPostsLoaded(RSSPostListPtr(), result.removedIds, request->channelId, kPostsMerge);
            break;
        case WS_GROUP_GET:
            if (ICurrentPostList* list = links->CurrentList())
                list->OnPostsLoaded(result.posts, CResultManager::EmptyIdList(), request->channelId,
                                    kPostsReplace);
            break;
        default:
            break;
    }
}

void RoutePost(CDBPostResult& result, IPostStoreLinks* links)
{
    CDBPostRequest* request = result.request.get();
    if (request == nullptr || links == nullptr)
        return;
    switch (result.code) {
        case WS_POST_ADD:
            CResultManager::OnPostAddResult(result, links);
            break;
        case WS_POST_UPDATE:
            // Without a pane the change reaches neither list.
            if (links->Pane() == nullptr || request->posts.IsNull())
                break;
            if (request->option == 1) {
                if (ISearchResultListLink* searchList = links->SearchResults())
                    searchList->UpdateItemFlags(request->channelId, request->posts, request->detail);
            }
            if (ICurrentPostList* list = links->CurrentList())
                list->OnPostsChanged(request->channelId, request->posts, request->detail, 1);
            break;
        case WS_POST_SCRAP:
            if (!HasPosts(request->posts))
                break;
            // The log and the pane are served by separate loops, so a missing one does not keep
            // the other from its entries. Null posts are skipped in both.
            for (const CRefPtr<RSSPost>& post : *request->posts) {
                IAttentionLogLink* log = links->AttentionLog();
                if (log != nullptr && !post.IsNull())
                    log->AddPostAction(post->channelText1, post->channelText2, post->url, 4, 1);
            }
            if (ISubscriptionPaneLink* pane = links->Pane()) {
                for (const CRefPtr<RSSPost>& post : *request->posts) {
                    if (!post.IsNull())
                        pane->CountInterest(post->channelId, 7);
                }
            }
            break;
        case WS_POST_ENDL:
            if (request->posts.IsNull())
                break;
            // HandlePost has the enclosures read into these same posts before the result is made,
            // so the request's own list is walked here.
            for (const CRefPtr<RSSPost>& post : *request->posts) {
                if (post.IsNull())
                    continue;
                for (const RSSEnclosure& enclosure : post->enclosures) {
                    // Looked up for every enclosure: the manager is gone once closing begins.
                    if (IEnclosureDownloadsLink* downloads = links->EnclosureDownloads())
                        downloads->AddDownload(enclosure, request->channelId);
                }
            }
            break;
        case WS_POST_RELAY:
            // A relay passes through the worker with its posts untouched. An empty or null list
            // still has to be answered: the search list shows that nothing was found and the pane
            // ends its feeding state for the channel.
            if (HasPosts(request->posts)) {
                if (ISearchManagerLink* manager = links->SearchManager())
                    manager->OnLocalResults(request->channelId, request->posts, 4);
            } else {
                if (ISearchResultListLink* searchList = links->SearchResults())
                    searchList->ShowNoResult();
                if (ISubscriptionPaneLink* pane = links->Pane())
                    pane->EndFeeding(request->channelId);
            }
            break;
        default:
            break;
    }
}

// Goes by the request's source kind, not by a result code. The links are tested in each case
// instead of once at the top, because a keyword channel's finds can be stored without any of them.
void RouteSearch(CDBSearchResult& result, CRSSDB& store, IPostStoreLinks* links)
{
    CDBSearchRequest* request = result.request.get();
    if (request == nullptr)
        return;
    switch (request->sourceKind) {
        case DB_SEARCH_PEER:
        case DB_SEARCH_PEER_STEPWISE:
        case DB_SEARCH_PEER_SHORT:
            if (IPeerAnswerLink* peers = links != nullptr ? links->PeerAnswers() : nullptr)
                peers->SendQueryHits(request->spec, request->peerHits, request->sourceKind);
            break;
        case DB_SEARCH_PEER_CHANNEL:
            if (IPeerAnswerLink* peers = links != nullptr ? links->PeerAnswers() : nullptr)
                peers->SendQueryHitsPlain(request->spec, request->peerHits, request->sourceKind);
            break;
        case DB_SEARCH_MANAGER:
            if (ISearchManagerLink* manager = links != nullptr ? links->SearchManager() : nullptr)
                manager->OnLocalResults(request->targetChannelId, request->posts, 1);
            // After the manager queued the finds for storing: an empty service answer then knows
            // whether results are still coming.
            if (ISearchResultListLink* searchList = links != nullptr ? links->SearchResults() : nullptr)
                searchList->LocalSearchDone(request->targetChannelId, HasPosts(request->posts));
            break;
        case DB_SEARCH_KEYWORD_CHANNEL_FILTER:
        case DB_SEARCH_KEYWORD_CHANNEL:
            if (!HasPosts(request->posts))
                break;
            // A search for a guid goes to the search manager and stores nothing here. In both
            // branches an empty result has already ended above without telling a receiver.
            if (request->spec.HasGuid()) {
                if (ISearchManagerLink* manager = links != nullptr ? links->SearchManager() : nullptr)
                    manager->OnLocalResults(request->targetChannelId, request->posts, 0);
            } else {
                // A keyword-search channel's own search: the finds are stored into the channel.
                RSSPostListPtr posts = request->posts;
                store.PostAdd(posts, nullptr, request->targetChannelId, 3, 0);
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Built at the first call and then shared by all callers, so a receiver must not change it: an id
// appended once would be reported as removed with each later load.
const PostIdListPtr& CResultManager::EmptyIdList()
{
    static const PostIdListPtr empty(new PostIdList);
    return empty;
}

void CResultManager::OnDBResult(CRSSDB& store, IPostStoreLinks* links)
{
    std::unique_ptr<CDBResult> result;
    // Ends only when a pop finds nothing, so one call can serve several results, and a call with
    // none waiting does nothing. The local pointer keeps ownership; Route only borrows the object.
    while (store.PopResult(result))
        Route(*result, store, links);
}

void CResultManager::Route(CDBResult& result, CRSSDB& store, IPostStoreLinks* links)
{
    // Each cast checks that the object really is of the class its category promises; a mismatch is
    // dropped without an error.
    switch (result.category) {
        case DB_RESULT_CHANNEL:
            if (auto* channel = dynamic_cast<CDBChannelResult*>(&result))
                RouteChannel(*channel, links);
            break;
        case DB_RESULT_POST:
            if (auto* post = dynamic_cast<CDBPostResult*>(&result))
                RoutePost(*post, links);
            break;
        case DB_RESULT_SEND:
            if (auto* send = dynamic_cast<CDBSendResult*>(&result)) {
                IPeerAnswerLink* peers = links != nullptr ? links->PeerAnswers() : nullptr;
                // The result's value is not tested. A post that was not found or is private is
                // answered with an empty item text, because ReadPostForPeer clears the text before
                // it looks.
                if (peers != nullptr && send->request)
                    peers->AnswerUpload(send->request->requester, send->request->itemXml);
            }
            break;
        case DB_RESULT_SEARCH:
            if (auto* search = dynamic_cast<CDBSearchResult*>(&result))
                RouteSearch(*search, store, links);
            break;
        default:
            break;
    }
}

// The order of steps counts: the lists and the notifier read the request first, then the pane
// takes the channel record out of it, or for details 4 and 5 the post list is emptied last.
void CResultManager::OnPostAddResult(CDBPostResult& result, IPostStoreLinks* links)
{
    CDBPostRequest* request = result.request.get();
    ISubscriptionPaneLink* pane = links != nullptr ? links->Pane() : nullptr;
    if (request == nullptr || pane == nullptr)
        return;
    // Details other than 1 and 2 have no refresh to end, so their failure returns without telling
    // any receiver.
    if (result.failed) {
        // Nothing was stored: a refresh ends as a failed fetch, and the lists stay as they are.
        if (request->detail == 1 || request->detail == 2)
            pane->OnChannelRefreshed(request->channelId, nullptr, 0, 0, kChannelRefreshFailed);
        return;
    }
    // By now the list holds the posts that OnPostAdd stored and the keep limit left in place, not
    // those first submitted, so it can be merged as it is.
    if (!request->posts.IsNull()) {
        if (request->option == 1) {
            if (ISearchResultListLink* searchList = links->SearchResults())
                searchList->AddResults(request->channelId, request->posts);
        }
        if (ICurrentPostList* list = links->CurrentList())
            list->OnPostsLoaded(request->posts, request->removedIds, request->channelId, kPostsMerge);
    }
    switch (request->detail) {
        // Details 1 and 2 both end a refresh; only 1 also has the notifier look for new posts, and
        // it does so before the pane is told.
        case 1:
            if (INewPostNotifierLink* notifier = links->NewPostNotifier())
                notifier->FindNewPost(request->channelId, request->posts);
            [[fallthrough]];
        case 2:
            // The record is moved away here, so nothing after this call may read it. If ten posts
            // were fetched and three were stored and kept, the count passed is 3.
            pane->OnChannelRefreshed(request->channelId, std::move(request->channelRecord), result.addedCount,
                                     result.raisedKeep, 0);
            break;
        case 4:
        case 5:
            if (result.value != 0 && !request->posts.IsNull()) {
                // The value is 1 as soon as one post was stored, yet the keep limit may have
                // deleted them all again. The list can therefore be empty, and first() needs this
                // test.
                if (!request->posts->isEmpty()) {
                    if (ISearchManagerLink* manager = links->SearchManager()) {
                        // OnPostAdd prepends, so the first entry is the last post stored. After a
                        // trim by the keep limit it is the newest by date instead.
                        const CRefPtr<RSSPost>& first = request->posts->first();
                        manager->OnPostAdded(request->channelId, first->guid, first->number);
                    }
                }
                // Empties the same list object that the receivers above were given, so whatever
                // they keep must have been copied by now.
                request->posts->clear();
            }
            break;
        default:
            break;
    }
}
