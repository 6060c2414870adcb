#pragma once
// What the fetch threads need of the rest of the program: the post store's enqueue operations,
// the integrated search's result list and the application's closing flag. The application hands
// them to the feed queue; fetch threads keep them by shared pointer, so a thread that outlives
// the queue still finds them alive. Every member is called from fetch threads.

#include "core/rss_channel.h"
#include "store/post_list.h"

#include <cstdint>
#include <functional>
#include <memory>

// The post store's enqueue operations used by a fetch. Each returns the request id, 0 while the
// program is closing (nothing queued) or -1 when the queue is full; a list handed in is taken
// over and the caller's holder left empty, accepted or not.
class IFeedPostQueue {
public:
    virtual ~IFeedPostQueue() = default;
    // Stores the posts into the channel (add kind 1 for feeds, 2 for the search service's lists);
    // the channel record rides with the request back to the subscription pane.
    virtual int PostAdd(RSSPostListPtr& posts, std::unique_ptr<CRSSChannel> channelRecord, int32_t channelId,
                        int32_t addKind, int32_t option) = 0;
    // Hands the posts to the integrated search instead of storing them.
    virtual int PostRelay(RSSPostListPtr& posts, int32_t channelId) = 0;
    // Drops the channel's earlier posts from the search service.
    virtual int PurgeServerPosts(int32_t channelId) = 0;
};

// The integrated search's result list.
class IFeedSearchResults {
public:
    virtual ~IFeedSearchResults() = default;
    // Value 1: the search service's post list held no post, so the result list shows its summary
    // without waiting for service posts. Called from fetch threads (never while the program is
    // closing): the flag it sets is read by the user-interface thread.
    virtual void SetForcePage(int value) = 0;
};

struct FeedLinks {
    std::shared_ptr<IFeedPostQueue> postStore;
    std::shared_ptr<IFeedSearchResults> searchResults;
    // The application's closing flag; empty: the message layer's (platform::IsProgramClosing).
    // Fetch threads may outlive the queue: it must capture nothing that dies before they end.
    std::function<bool()> isClosing;
};
