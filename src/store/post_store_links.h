#pragma once
// The parts of the user interface that post store results reach: the subscription pane, the
// list of posts on show, the integrated search's result list and manager, the new-post pop-up,
// the attention log, the enclosure download manager and the P2P engine. Each subsystem
// implements its narrow interface; the program's IPostStoreLinks (app/app_wiring.h) hands out
// every one of them, the pane only while the main window has one. User-interface thread only.

#include "core/rss_channel.h"
#include "store/db_request.h"
#include "store/post_list.h"

#include <QString>
#include <cstdint>
#include <memory>

// The status with which a refresh ends when its posts could not be stored: the same as a fetch
// that failed.
constexpr int32_t kChannelRefreshFailed = 2;

class ISubscriptionPaneLink {
public:
    virtual ~ISubscriptionPaneLink() = default;
    // Ends a fetch: the pane takes over the fetch's channel record (may be null) and the counts.
    virtual void OnChannelRefreshed(int32_t channelId, std::unique_ptr<CRSSChannel> record,
                                    int32_t addedCount, int32_t raisedKeep, int32_t status) = 0;
    // One more interest of the kind (2 post read, 3 link opened, 7 scrapped) for the channel.
    virtual bool CountInterest(int32_t channelId, int32_t action) = 0;
    // The feed queue ends the feeding job of the channel.
    virtual void EndFeeding(int32_t channelId) = 0;
};

// The flag of ICurrentPostList::OnPostsLoaded.
enum PostsLoadedFlag : int32_t {
    kPostsReplace = 0,  // the posts replace the shown list
    kPostsMerge = 1,    // they are merged into it
};

class ICurrentPostList {
public:
    virtual ~ICurrentPostList() = default;
    // `flag`: a PostsLoadedFlag.
    virtual void OnPostsLoaded(const RSSPostListPtr& posts, const PostIdListPtr& removedIds,
                               int32_t channelId, int32_t flag) = 0;
    virtual void OnPostsChanged(int32_t channelId, const RSSPostListPtr& posts, int32_t mask,
                                int32_t flag) = 0;
    virtual void SetPostReadFlag(int32_t channelId, int32_t postId, int32_t read) = 0;
};

class ISearchResultListLink {
public:
    virtual ~ISearchResultListLink() = default;
    virtual void AddResults(int32_t id, const RSSPostListPtr& posts) = 0;
    virtual void UpdateItemFlags(int32_t id, const RSSPostListPtr& posts, int32_t mask) = 0;
    // The search service's answer held no posts (or the service could not be reached).
    virtual void ShowNoResult() = 0;
    // The local search of a keyword-search channel answered; `found`: it found posts.
    virtual void LocalSearchDone(int32_t id, bool found) = 0;
};

class ISearchManagerLink {
public:
    virtual ~ISearchManagerLink() = default;
    // Kind 0: results of a keyword-search channel; 1: of the manager's own search; 4: a relay.
    virtual void OnLocalResults(int32_t id, const RSSPostListPtr& posts, int32_t kind) = 0;
    virtual void OnPostAdded(int32_t channelId, const QString& guid, int32_t postId) = 0;
    virtual void ResumeChannelSearch(const QString& text, const RSSPostListPtr& posts, int32_t channelId) = 0;
};

class INewPostNotifierLink {
public:
    virtual ~INewPostNotifierLink() = default;
    virtual void FindNewPost(int32_t channelId, const RSSPostListPtr& posts) = 0;
};

class IAttentionLogLink {
public:
    virtual ~IAttentionLogLink() = default;
    // Action 1 read, 2 link opened, 4 scrapped; repeat 2 when the state changed, else 1.
    virtual void AddPostAction(const QString& channelText1, const QString& channelText2,
                               const QString& postText, int32_t action, int32_t repeat) = 0;
};

class IEnclosureDownloadsLink {
public:
    virtual ~IEnclosureDownloadsLink() = default;
    // Adds a download job for the enclosure (its post guid inside) unless one for its url exists.
    virtual void AddDownload(const RSSEnclosure& enclosure, int32_t channelId) = 0;
};

class CGnuUploadJob;

class IPeerAnswerLink {
public:
    virtual ~IPeerAnswerLink() = default;
    // Answers a peer's keyword query (source kinds 0, 3, 4) with query hits.
    virtual void SendQueryHits(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                               int32_t sourceKind) = 0;
    // The same with plain hits (source kind 8).
    virtual void SendQueryHitsPlain(const DBSearchSpec& spec, const GnuQueryAnswerListPtr& hits,
                                    int32_t sourceKind) = 0;
    // Hands the post item to the upload job when it still exists; empty: the post was not found.
    virtual void AnswerUpload(CGnuUploadJob* requester, const QString& itemXml) = 0;
};

class IPostStoreLinks {
public:
    virtual ~IPostStoreLinks() = default;
    // Null while the main window or its subscription pane is missing.
    virtual ISubscriptionPaneLink* Pane() = 0;
    // The others are there for the whole run of the program; tests may leave some out.
    virtual ICurrentPostList* CurrentList() = 0;
    virtual ISearchResultListLink* SearchResults() = 0;
    virtual ISearchManagerLink* SearchManager() = 0;
    virtual INewPostNotifierLink* NewPostNotifier() = 0;
    // Records nothing while the attention log is off.
    virtual IAttentionLogLink* AttentionLog() = 0;
    // Adds nothing once the application is closing.
    virtual IEnclosureDownloadsLink* EnclosureDownloads() = 0;
    virtual IPeerAnswerLink* PeerAnswers() = 0;
};
