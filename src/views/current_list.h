#pragma once
// CRSSCurrentList: the single list of the posts on show (one channel, every channel of a group,
// or a keyword-search channel). It asks the post store for the posts, takes the results on the
// user-interface thread, hands them to the post list view, keeps the unread count, the current
// post and the current page, merges the changes the post store reports and builds the HTML of
// the current list page or of the current post. User-interface thread only.

#include "core/sliced_work.h"
#include "store/post_list.h"
#include "store/post_store_links.h"
#include "subscriptions/repository_links.h"
#include "views/current_list_links.h"

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>

// Message-box type of the over-limit notice (the program's box with a check box).
constexpr unsigned kOverLimitBoxType = 0x10000000;

class CRSSCurrentList : public ICurrentPostList, public IRepositoryPostList {
public:
    static constexpr int kPageSize = 10;
    static constexpr int kPagesPerBlock = 10;
    static constexpr int kLoadLimit = 1000;
    static constexpr int32_t kListMask = 15;
    static constexpr int32_t kUnreadOnlyMask = 0x8000000;
    static constexpr int kViewTypeGroup = 5;

    CRSSCurrentList();
    ~CRSSCurrentList() override;
    CRSSCurrentList(const CRSSCurrentList&) = delete;
    CRSSCurrentList& operator=(const CRSSCurrentList&) = delete;

    void SetLinks(const CurrentListLinks& links) { m_links = links; }
    // Attaches the post list view (null detaches it): its vector becomes the view vector.
    void SetListView(ICurrentListView* view);
    void SetPagingEnabled(bool enabled);

    // ---- what is on show ----
    void SelectChannelId(int32_t id) override;
    bool ShowChannel(int32_t channelId, const QString& pageKey, int viewType, bool columnFlag,
                     bool unreadOnly, bool extraFlag);
    bool ShowGroup(int32_t groupId, const QString& pageKey, const QList<int32_t>& channelIds, bool columnFlag,
                   bool unreadOnly, bool extraFlag);
    void SetViewType(int viewType) { m_viewType = viewType; }
    int32_t GetChannelId() const { return m_idOnShow; }
    bool ContainsChannel(int32_t channelId) const;
    bool RemoveChannelFromList(int32_t channelId, bool refresh);
    void RemoveChannel(int32_t id, bool refresh) override { RemoveChannelFromList(id, refresh); }
    void Refresh() override;
    void SetPendingPostId(int32_t postId) { m_pendingPostId = postId; }

    // ---- results from the post store ----
    void OnPostsLoaded(const RSSPostListPtr& posts, const PostIdListPtr& removedIds, int32_t channelId,
                       int32_t flag) override;
    void RemoveDeletedPosts(const QList<int32_t>& postIds, int32_t channelId);
    void OnPostsChanged(int32_t channelId, const RSSPostListPtr& posts, int32_t mask, int32_t flag) override;
    // True when the merge asks for a new sort.
    bool MergeChangedPost(const CRefPtr<RSSPost>& post, int32_t mask);
    void SetPostReadFlag(int32_t channelId, int32_t postId, int32_t read) override
    {
        SetReadFlag(channelId, postId, read);
    }
    bool SetReadFlag(int32_t channelId, int32_t postId, int32_t read);
    bool SetChannelReadState(int32_t channelId, int32_t read);
    bool SetReadStateOfChannelPosts(int32_t channelId, int32_t read);
    void EnableInterestScores(int32_t channelId);

    // ---- current post and pages ----
    bool FindPost(int32_t postId, CRefPtr<RSSPost>& post) const;
    bool SelectPost(int32_t postId);
    bool SelectPostAt(int index);
    bool SelectNextPost(bool unreadOnly);
    bool SelectPreviousPost();
    int32_t GetShownPostId() const { return m_currentPostId; }
    int32_t GetCurrentPostChannelId() const;
    bool BuildCurrentPostPage(QString& html, QString& pageKey, int readState);
    bool MarkCurrentPostRead(QString& link);
    bool OpenPost(int32_t postId, bool openLink);
    bool SetPostReadState(int32_t postId, int32_t read);
    bool NextPage(bool byBlock);
    bool PreviousPage(bool byBlock);
    // A page outside 0..last page is refused (the number may come from a page's link).
    bool BuildListPage(QString& contents, QString& topBar, QString& pageKey, int page);
    bool BuildCurrentListPage(QString& contents, QString& topBar, QString& pageKey);
    bool RebuildCurrentPage(QString& contents, QString& pageKey, QString& topBar);
    // Writes the posts as text or as an HTML page; false for no posts or a failed build or write.
    bool SavePostsToFile(const RSSPostList& posts, const QString& path, bool text);

    // ---- state ----
    int Position() const { return m_position; }
    int PageSize() const { return m_pageSize; }
    int LastPage() const;
    int TotalCount() const { return m_totalCount; }
    int UnreadCount() const { return m_unreadCount; }
    bool IsOverLimit() const { return m_overLimit; }
    bool IsGroup() const { return m_isGroup; }
    bool IsUnreadOnly() const { return m_unreadOnly; }
    bool IsSinglePostShown() const { return m_singlePostShown; }
    // True while the posts of a replaced list still wait to be let go.
    bool IsReleasingPosts() const { return m_released.Pending(); }
    int ViewType() const { return m_viewType; }
    int32_t PendingPostId() const { return m_pendingPostId; }
    const QString& PageKey() const { return m_pageKey; }
    const QList<int32_t>& ChannelIds() const { return m_channelIds; }
    const RSSPostList& ViewPosts() const { return *m_viewPosts; }
    const RSSPostList& PagePosts() const { return *m_pagePosts; }
    CRefPtr<RSSPost> CurrentPost() const { return m_currentPost; }

private:
    int32_t RequestMask(bool unreadOnly) const;
    bool BuildListPageOf(const RSSPostList& posts, QString& contents, int page, int lastPage, int total);
    bool BuildPostPageOf(const CRefPtr<RSSPost>& post, QString& html);
    void ChangeReadFlag(RSSPost& post, int32_t read);
    // The list on show is let go, with its counts, before a new one is taken.
    void StartNewList();
    // An empty list starts afresh: no current post, the first page, a page to show.
    void ForgetCurrentPost();
    // The posts of a result the list takes (not the null ones, nor those of a merge it holds);
    // they are counted and go to the view.
    void TakePosts(const RSSPostList& posts, bool merge, bool freshStart);
    void AppendToView(const RSSPostList& posts, bool freshStart);
    // After a result: the pending post, or the list page, is shown unless the page on show stays.
    void ShowTakenPosts(bool brought);
    // The notice that the list holds more posts than can be seen at once, unless the user turned
    // it off.
    void NoticeOverLimit();
    // The list on show is replaced: its posts are let go.
    void LetGoOfShownPosts();
    // Posts no longer needed go once the list on show is painted.
    void LetGoOf(RSSPostList posts);
    int IndexOf(int32_t postId) const;
    // On a post page: the position becomes the current post's row, wherever the rows moved it.
    void FollowCurrentPost();
    // The keys of `posts` that the list does not hold yet.
    QSet<qint64> KeysNotHeld(const RSSPostList& posts) const;

    CurrentListLinks m_links;
    ICurrentListView* m_listView = nullptr;
    int32_t m_idOnShow = -1;
    // Another channel or group was chosen: its first posts begin at the top of the list, while a
    // reload of the same one keeps the reader where it was.
    bool m_otherList = true;
    bool m_unreadOnly = false;
    bool m_reloadPending = false;
    bool m_isGroup = false;
    bool m_overLimit = false;
    bool m_pageShown = false;
    QList<int32_t> m_channelIds;
    int32_t m_currentPostId = 0;
    int32_t m_pendingPostId = -1;
    int m_position = 0;
    int m_pageSize = 0;
    int m_totalCount = 0;
    int m_unreadCount = 0;
    int m_viewType = 0;
    QString m_pageKey;
    bool m_singlePostShown = false;
    RSSPostListPtr m_pagePosts;
    RSSPostListPtr m_viewPosts;
    CRefPtr<RSSPost> m_currentPost;
    // The posts of a replaced list, let go once the new list is shown.
    CSlicedWork m_released;
};
