/*
 * Holds the posts of the channel or group on show and turns them into list pages, single post
 * pages and saved files. ShowChannel and ShowGroup record the selection and ask the store; the
 * posts enter later through OnPostsLoaded, which ignores channels outside the selection, starts a
 * new list when one is due, merges or takes the posts and has the host show the page.
 * OnPostsChanged then carries later changes into the rows on show. The vector of rows is shared
 * with the list view while one is set, so row indexes are looked up afresh. m_position is a page
 * number after a list page is built and a row index after a post is selected.
 */
#include "views/current_list.h"

#include "core/language_string_table.h"
#include "core/markup_text.h"
#include "views/post_list_model.h"
#include "views/post_page_document.h"
#include "views/text_file_writer.h"

#include <QSet>
#include <algorithm>
#include <utility>

namespace {

// The first four constants are ids of the program's string table, read through LoadProgramString.
constexpr int kOverLimitText = 51614;
constexpr int kOverLimitTitle = 51615;
constexpr int kSourceText = 51556;
constexpr int kSeparatorText = 51557;
// Compared as a whole value, not bit by bit: 0xFFFFF also contains the 0x1, 0x2, 0x200 and 0x800
// bits below, so MergeChangedPost has to test for it first.
constexpr int32_t kMaskReplace = 0xFFFFF;
constexpr int32_t kMaskRead = 0x1;
constexpr int32_t kMaskReadOn = 0x2;
constexpr int32_t kMaskEnclosures = 0x200;
constexpr int32_t kMaskCounters = 0x800;
constexpr int kSortByInterest = 6;
constexpr int32_t kInterestFlag = 0x20;

// The program's own text for the id, or the given text when the table lacks it.
QString ProgramText(int id, const char16_t* fallback)
{
    const QString text = LoadProgramString(id);
    return text.isEmpty() ? QString::fromUtf16(fallback) : text;
}

}  // namespace

// Both vectors exist from the start because the other methods dereference them without a null
// check.
CRSSCurrentList::CRSSCurrentList() : m_pagePosts(new RSSPostList), m_viewPosts(new RSSPostList) {}

CRSSCurrentList::~CRSSCurrentList() = default;

void CRSSCurrentList::SetListView(ICurrentListView* view)
{
    m_listView = view;
    if (view != nullptr) {
        // From here on the view's rows and this list's rows are one vector: a row removed or
        // replaced on either side is gone or changed for both.
        m_viewPosts = view->Posts();
    } else {
        // The list keeps its own copy of the rows' vector so that reads stay valid.
        m_viewPosts = RSSPostListPtr(new RSSPostList(*m_viewPosts));
    }
    // Keeps the rule that m_viewPosts is never null, also when the view answers with no vector.
    if (m_viewPosts.IsNull())
        m_viewPosts = RSSPostListPtr(new RSSPostList);
}

void CRSSCurrentList::SetPagingEnabled(bool enabled)
{
    // A page size of 0 means no paging: LastPage answers 0, the page steps refuse, and
    // BuildListPage puts all the rows on page 0.
    m_pageSize = enabled ? kPageSize : 0;
}

// Records the selection without asking the store. The pending reload makes the next result
// accepted by OnPostsLoaded start a new list, even one that comes as a merge.
void CRSSCurrentList::SelectChannelId(int32_t id)
{
    if (id != m_idOnShow)
        m_otherList = true;
    m_idOnShow = id;
    m_unreadOnly = false;
    m_channelIds = {id};
    m_reloadPending = true;
}

int32_t CRSSCurrentList::RequestMask(bool unreadOnly) const
{
    return kListMask | (unreadOnly ? kUnreadOnlyMask : 0);
}

// Answers before any post has come. The old rows stay on show until OnPostsLoaded gets the result
// and empties them, so there is no blank list in between.
bool CRSSCurrentList::ShowChannel(int32_t channelId, const QString& pageKey, int viewType, bool,
                                  bool unreadOnly, bool)
{
    if (channelId != m_idOnShow) {
        m_otherList = true;
        m_idOnShow = channelId;
        m_unreadOnly = unreadOnly;
        m_isGroup = false;
        m_pageKey = pageKey;
        m_position = 0;
    }
    if (m_links.host != nullptr)
        m_links.host->ShowBusy(true, QString());
    if (m_listView != nullptr)
        m_listView->ShowSearchColumn(viewType == 3 || viewType == 4);
    m_viewType = viewType;
    m_channelIds = {channelId};
    // Sends the stored filter, not the argument: a repeated request for the id already on show
    // skips the block above and keeps the filter it had.
    if (m_links.store != nullptr)
        m_links.store->ChannelGet(channelId, RequestMask(m_unreadOnly));
    return true;
}

bool CRSSCurrentList::ShowGroup(int32_t groupId, const QString& pageKey, const QList<int32_t>& channelIds,
                                bool, bool unreadOnly, bool)
{
    if (groupId != m_idOnShow) {
        m_otherList = true;
        m_idOnShow = groupId;
        m_unreadOnly = unreadOnly;
        m_isGroup = true;
        m_pageKey = pageKey;
        m_position = 0;
    }
    if (m_listView != nullptr)
        m_listView->ShowSearchColumn(false);
    m_viewType = kViewTypeGroup;
    // Taken on each call, also for the group already on show, so that the request and
    // ContainsChannel follow the group's present members.
    m_channelIds = channelIds;
    if (m_links.host != nullptr)
        m_links.host->ShowBusy(true, QString());
    if (m_links.store != nullptr)
        m_links.store->GroupGet(groupId, m_channelIds, RequestMask(m_unreadOnly));
    return true;
}

// The gate for results and changes. The id on show may be a channel's or a group's, so a result
// labelled with the group's own id passes as well as one labelled with a member channel.
bool CRSSCurrentList::ContainsChannel(int32_t channelId) const
{
    return channelId == m_idOnShow || m_channelIds.contains(channelId);
}

void CRSSCurrentList::Refresh()
{
    if (m_listView != nullptr)
        m_listView->Repaint();
    if (m_links.host != nullptr && m_links.host->HasPostView())
        m_links.host->ShowCurrentList();
}

bool CRSSCurrentList::RemoveChannelFromList(int32_t channelId, bool refresh)
{
    if (!ContainsChannel(channelId))
        return false;
    m_channelIds.removeAll(channelId);
    // Edits the shared vector in place, which is why the view then needs nothing but a new item
    // count.
    m_viewPosts->removeIf([channelId](const CRefPtr<RSSPost>& post) { return post->channelId == channelId; });
    if (m_listView != nullptr)
        m_listView->UpdateItemCount();
    if (refresh)
        Refresh();
    return true;
}

// With a list view the rows go through the view, since its vector is the one held here; appending
// here as well would add them twice. Without one the vector is edited directly.
void CRSSCurrentList::AppendToView(const RSSPostList& posts, bool freshStart)
{
    if (m_listView != nullptr) {
        m_listView->SetPosts(posts, freshStart);
        return;
    }
    if (freshStart)
        m_viewPosts->clear();
    m_viewPosts->append(posts);
}

// Starts with the identities of all the posts that came and strikes out those already in the rows;
// what is left is new. If A and B come while B and C are held, the answer is A.
QSet<qint64> CRSSCurrentList::KeysNotHeld(const RSSPostList& posts) const
{
    // Built from the few posts that came, not from the thousands on show.
    QSet<qint64> keys = PostIdentities(posts);
    for (const CRefPtr<RSSPost>& held : *m_viewPosts) {
        // Once each post that came has been found among the rows, the rest of a long list need not
        // be walked.
        if (keys.isEmpty())
            break;
        keys.remove(PostIdentity(*held));
    }
    return keys;
}

// Takes one result of the store: anything but a merge replaces the list, a merge adds to it. The
// steps depend on their order: empty the old list, take the new posts, drop the deleted ones, then
// decide whether the page must be shown again.
void CRSSCurrentList::OnPostsLoaded(const RSSPostListPtr& posts, const PostIdListPtr& removedIds,
                                    int32_t channelId, int32_t flag)
{
    if (!ContainsChannel(channelId))
        return;
    // Noted before the check for the post view, so a full result that is dropped there still makes
    // the next one start a new list.
    const bool merge = flag == kPostsMerge;
    if (!merge)
        m_reloadPending = true;
    // Nothing is shown without the post view: the next result, once it is there, starts anew.
    if (m_links.host == nullptr || !m_links.host->HasPostView())
        return;
    if (!m_isGroup && m_links.pane != nullptr)
        m_links.pane->CountInterest(channelId, 0);
    if (m_reloadPending)
        StartNewList();
    // Read after StartNewList, which empties the rows. It is also true when a merge meets a list
    // that was empty anyway; the current post is then forgotten too.
    const bool freshStart = m_viewPosts->isEmpty();
    if (freshStart)
        ForgetCurrentPost();
    // Dates stay in UTC in the shared records: the page builders and the list's date column
    // convert each date by the zone rules of its own instant.
    const bool brought = !posts.IsNull() && !posts->isEmpty();
    // An empty result is passed on as well, so that on a fresh start the view is still told to
    // begin again.
    TakePosts(brought ? *posts : RSSPostList(), merge, freshStart);
    // The flag is cleared only on a fresh start, and then even without a list view. A reload of
    // the same list leaves it false, so the user's scroll position is not reset here.
    if (freshStart && std::exchange(m_otherList, false) && m_listView != nullptr)
        m_listView->ScrollToTop();
    // Comes after the new posts are taken, so that a post that is both brought and reported as
    // deleted does not stay in the list.
    if (!removedIds.IsNull() && !removedIds->isEmpty())
        RemoveDeletedPosts(*removedIds, channelId);
    m_links.host->ShowBusy(false, QString());
    ShowTakenPosts(brought);
}

// The counters return to 0 because TakePosts adds to them; leaving them would count the old posts
// along with the new.
void CRSSCurrentList::StartNewList()
{
    m_reloadPending = false;
    m_overLimit = false;
    LetGoOfShownPosts();
    m_totalCount = 0;
    m_unreadCount = 0;
}

// Position 0 stands for the first list page here, and clearing m_pageShown lets ShowTakenPosts
// show that page.
void CRSSCurrentList::ForgetCurrentPost()
{
    m_currentPostId = 0;
    m_currentPost = CRefPtr<RSSPost>();
    m_position = 0;
    m_pageShown = false;
}

void CRSSCurrentList::TakePosts(const RSSPostList& posts, bool merge, bool freshStart)
{
    // Results reach the list by priority, not in the order they were made: the new posts of a
    // refresh can arrive after a read that already holds them, and must not show twice.
    const QSet<qint64> notHeld = merge ? KeysNotHeld(posts) : QSet<qint64>();
    // Null entries are dropped for full results too, since the loops over the rows dereference
    // each post unchecked. Only a merge is checked for duplicates; a full result meets a list that
    // was just emptied.
    const auto leftOut = [&](const CRefPtr<RSSPost>& post) {
        return post.IsNull() || (merge && !notHeld.contains(PostIdentity(*post)));
    };
    // The list that came goes to the view as it is (shared, not copied) when none is left out.
    RSSPostList taken = posts;
    if (std::any_of(taken.cbegin(), taken.cend(), leftOut))
        taken.removeIf(leftOut);
    m_totalCount += static_cast<int>(taken.size());
    for (const CRefPtr<RSSPost>& post : taken) {
        if (post->read == 0)
            ++m_unreadCount;
    }
    // Judged by the size of this one result, not by the running total, and exactly kLoadLimit + 1
    // posts do not yet count as over. The flag then holds until StartNewList.
    if (taken.size() > kLoadLimit + 1)
        m_overLimit = true;
    AppendToView(taken, freshStart);
}

// Relies on OnPostsLoaded having checked that there is a host.
void CRSSCurrentList::ShowTakenPosts(bool brought)
{
    // The user is reading a single post; posts that arrive meanwhile must not replace its page
    // with the list.
    if (m_currentPostId != 0)
        return;
    // Posts that came show the page again unless the list is over the limit; a list left empty
    // shows its empty page.
    if ((brought && !m_overLimit) || (!brought && m_viewPosts->isEmpty()))
        m_pageShown = false;
    // A fresh start has cleared m_pageShown, so an over-limit list is shown once; posts merged
    // into it later find the flag set and leave the page alone.
    if (m_pageShown)
        return;
    // -1 means that no post is waiting to be opened. The id is cleared before ReadPost, so it is
    // tried once, and if the post cannot be read the list page is shown instead.
    if (m_pendingPostId != -1) {
        const int32_t postId = std::exchange(m_pendingPostId, -1);
        if (m_links.host->ReadPost(postId))
            return;
    }
    m_pageShown = true;
    NoticeOverLimit();
    m_links.host->ShowCurrentList();
}

// Bit 0 of Chk1 remembers that the user ticked the box's check mark; once it is set the notice
// does not come again.
void CRSSCurrentList::NoticeOverLimit()
{
    if (!m_overLimit || m_links.settings == nullptr || (m_links.settings->Chk1() & 1) != 0)
        return;
    bool checked = false;
    // The placeholder is replaced as plain text, not by a format call, so a table text without
    // "%d" or with other percent signs does no harm.
    const QString text = ProgramText(kOverLimitText, u"한번에 볼 수 있는 포스트의 최대 개수는 %d개입니다.")
                             .replace(QStringLiteral("%d"), QString::number(kLoadLimit));
    m_links.host->MessageBoxCheck(text, ProgramText(kOverLimitTitle, u"알림"), kOverLimitBoxType, checked);
    // Sets bit 0 and keeps the other bits of the setting.
    if (checked)
        m_links.settings->SetChk1(m_links.settings->Chk1() | 1);
}

void CRSSCurrentList::LetGoOfShownPosts()
{
    // Swaps the contents, not the pointer: the list view shares this vector and must see it empty
    // at once, while the old posts live on in the list handed over.
    LetGoOf(std::exchange(*m_viewPosts, RSSPostList()));
}

void CRSSCurrentList::LetGoOf(RSSPostList posts)
{
    if (posts.isEmpty())
        return;
    // They go once the new list is on show, a slice at a time: freed meanwhile, they would
    // compete with it for the processor.
    m_released.RunLater(CSlicedWork::ReleaseInTurn(std::move(posts)));
}

void CRSSCurrentList::RemoveDeletedPosts(const QList<int32_t>& postIds, int32_t channelId)
{
    if (!ContainsChannel(channelId) || postIds.isEmpty())
        return;
    // The unread count follows the rows that leave, so it keeps matching the list.
    const QSet<int32_t> ids(postIds.begin(), postIds.end());
    // Has to run before the rows go, because afterwards their read flags can no longer be looked
    // up here.
    for (const CRefPtr<RSSPost>& post : *m_viewPosts) {
        if (ids.contains(post->number) && post->read == 0)
            --m_unreadCount;
    }
    // The view takes the rows out of the shared vector itself; the line below does the same work
    // when there is no view.
    if (m_listView != nullptr) {
        m_listView->RemovePosts(postIds);
        return;
    }
    m_viewPosts->removeIf([&ids](const CRefPtr<RSSPost>& post) { return ids.contains(post->number); });
}

void CRSSCurrentList::OnPostsChanged(int32_t channelId, const RSSPostListPtr& posts, int32_t mask, int32_t)
{
    if (!ContainsChannel(channelId) || posts.IsNull())
        return;
    // Gathered over the whole batch so that the list is sorted once at the end and not after each
    // post.
    bool resort = false;
    for (const CRefPtr<RSSPost>& post : *posts) {
        if (!post.IsNull() && MergeChangedPost(post, mask))
            resort = true;
    }
    if (resort && m_listView != nullptr)
        m_listView->Resort();
}

// A linear search that answers the first row with that number, or -1. Indexes are not kept for
// later, as sorting, merging and deleting move the rows.
int CRSSCurrentList::IndexOf(int32_t postId) const
{
    for (qsizetype i = 0; i < m_viewPosts->size(); ++i) {
        if (m_viewPosts->at(i)->number == postId)
            return static_cast<int>(i);
    }
    return -1;
}

// Keeps m_unreadCount in step with the flag. Only a change between zero and non-zero counts: 0 to
// 1 takes one off, 1 to 0 adds one, 1 to 2 leaves the count alone.
void CRSSCurrentList::ChangeReadFlag(RSSPost& post, int32_t read)
{
    if ((post.read == 0) != (read == 0))
        m_unreadCount += read == 0 ? 1 : -1;
    post.read = read;
}

// Brings a changed post into the row of the same number and answers whether the order may have
// changed, which is so when the list is sorted by interest and the counters are in the mask. A
// post not in the list changes no row.
bool CRSSCurrentList::MergeChangedPost(const CRefPtr<RSSPost>& post, int32_t mask)
{
    const int index = IndexOf(post->number);
    bool answer = false;
    if (index >= 0) {
        answer = m_listView != nullptr && m_listView->GetSortType() == kSortByInterest &&
                 (mask & kMaskCounters) != 0;
        // This reference keeps the old record alive after its row is overwritten, since it is
        // still compared below.
        CRefPtr<RSSPost> shown = m_viewPosts->at(index);
        if (mask == kMaskReplace) {
            // The record is swapped as a whole, so ChangeReadFlag is not involved and the unread
            // count must be adjusted by hand.
            if ((shown->read == 0) != (post->read == 0))
                m_unreadCount += post->read == 0 ? 1 : -1;
            (*m_viewPosts)[index] = post;
            // FollowCurrentPost finds the current post by record, not by number, so the current
            // post must move to the new record or its row would no longer be found.
            if (m_currentPost.Get() == shown.Get())
                m_currentPost = post;
        } else {
            // The bits are tested one by one because a mask may combine them: 0x801 updates the
            // read flag and the six counters and leaves readon as it was.
            if (mask & kMaskRead)
                ChangeReadFlag(*shown, post->read);
            if (mask & kMaskReadOn)
                shown->readon = post->readon;
            if (mask & kMaskCounters) {
                shown->sv_read = post->sv_read;
                shown->sv_readon = post->sv_readon;
                shown->sv_scrap = post->sv_scrap;
                shown->sv_filter = post->sv_filter;
                shown->sv_hit = post->sv_hit;
                shown->sv_rel = post->sv_rel;
            }
        }
        if ((mask & kMaskEnclosures) && shown.Get() != post.Get()) {
            RSSPost& target = *(*m_viewPosts)[index];
            // Enclosures are matched by position, up to the shorter list: with 3 held and 2 that
            // came, the first two are updated. After a full replace the target is the new record
            // itself and the copy changes nothing.
            const qsizetype n = std::min(target.enclosures.size(), post->enclosures.size());
            for (qsizetype i = 0; i < n; ++i) {
                target.enclosures[i].state = post->enclosures[i].state;
                target.enclosures[i].localPath = post->enclosures[i].localPath;
            }
        }
    }
    if (m_listView != nullptr)
        m_listView->Repaint();
    return answer;
}

// A channel id of 0 skips the channel check, for callers that know only the post. True means that
// the post was found, not that its flag changed.
bool CRSSCurrentList::SetReadFlag(int32_t channelId, int32_t postId, int32_t read)
{
    if (channelId != 0 && !m_channelIds.contains(channelId))
        return false;
    const int index = IndexOf(postId);
    if (index < 0)
        return false;
    RSSPost& post = *(*m_viewPosts)[index];
    if (post.read != read) {
        ChangeReadFlag(post, read);
        if (m_listView != nullptr)
            m_listView->RedrawPost(post);
    }
    return true;
}

// Applies to all rows, but only when the id is the very one on show; a member channel of a group
// on show is left to SetReadStateOfChannelPosts.
bool CRSSCurrentList::SetChannelReadState(int32_t channelId, int32_t read)
{
    if (channelId != m_idOnShow)
        return false;
    const int before = m_unreadCount;
    for (const CRefPtr<RSSPost>& post : *m_viewPosts)
        ChangeReadFlag(*post, read);
    // All the posts are set the same way, so an equal count means that none went between read and
    // unread. The page is rebuilt only when the list is on show; with a post open just the rows
    // are redrawn.
    if (m_currentPostId == 0 && m_unreadCount != before)
        Refresh();
    else if (m_listView != nullptr)
        m_listView->RedrawAll();
    return true;
}

bool CRSSCurrentList::SetReadStateOfChannelPosts(int32_t channelId, int32_t read)
{
    const int before = m_unreadCount;
    for (const CRefPtr<RSSPost>& post : *m_viewPosts) {
        // In a group the rows of several channels are mixed, so each post's own channel decides.
        if (post->channelId == channelId)
            ChangeReadFlag(*post, read);
    }
    if (m_currentPostId == 0 && m_unreadCount != before)
        Refresh();
    else if (m_listView != nullptr)
        m_listView->RedrawAll();
    return true;
}

void CRSSCurrentList::EnableInterestScores(int32_t channelId)
{
    if (!ContainsChannel(channelId))
        return;
    for (const CRefPtr<RSSPost>& post : *m_viewPosts)
        post->searchFlag = kInterestFlag;
    if (m_listView != nullptr)
        m_listView->RedrawAll();
}

bool CRSSCurrentList::FindPost(int32_t postId, CRefPtr<RSSPost>& post) const
{
    const int index = IndexOf(postId);
    if (index < 0)
        return false;
    post = m_viewPosts->at(index);
    return true;
}

// The record, its number and its row index are set together; from here on m_position counts rows,
// not pages.
bool CRSSCurrentList::SelectPostAt(int index)
{
    if (index < 0 || index >= m_viewPosts->size())
        return false;
    m_currentPost = m_viewPosts->at(index);
    m_currentPostId = m_currentPost->number;
    m_position = index;
    return true;
}

bool CRSSCurrentList::SelectPost(int32_t postId)
{
    const int index = IndexOf(postId);
    return index >= 0 && SelectPostAt(index);
}

void CRSSCurrentList::FollowCurrentPost()
{
    // The rows are shared with the list view: a refresh's new posts, deleted posts and a sort by
    // another column move them, and the next and previous posts are counted from where the
    // post on show is now.
    if (m_currentPostId == 0 || m_currentPost.IsNull())
        return;
    // Looks for the same record, not the same number. This works because merges of single fields
    // write into the existing record and a full replace moves m_currentPost along.
    const auto at =
        std::find_if(m_viewPosts->cbegin(), m_viewPosts->cend(),
                     [&](const CRefPtr<RSSPost>& post) { return post.Get() == m_currentPost.Get(); });
    if (at != m_viewPosts->cend())
        m_position = static_cast<int>(at - m_viewPosts->cbegin());
}

bool CRSSCurrentList::SelectNextPost(bool unreadOnly)
{
    FollowCurrentPost();
    const int size = static_cast<int>(m_viewPosts->size());
    if (size == 0 || m_position == size - 1)
        return false;
    // A negative position stands before the first row, so the next post is row 0.
    const int next = m_position < 0 ? 0 : m_position + 1;
    if (!unreadOnly) {
        SelectPostAt(next);
        return true;
    }
    // Searches downwards without wrapping: in 5 rows with the post at row 2, rows 3 and 4 are
    // tried. If both are read, the selection stays as it was.
    for (int i = next; i < size; ++i) {
        if (m_viewPosts->at(i)->read == 0)
            return SelectPostAt(i);
    }
    return false;
}

bool CRSSCurrentList::SelectPreviousPost()
{
    FollowCurrentPost();
    const int size = static_cast<int>(m_viewPosts->size());
    if (size == 0 || m_position == 0)
        return false;
    // A negative position leads to the last row, for example row 4 of 5.
    const int previous = m_position < 0 ? size - 1 : m_position - 1;
    SelectPostAt(previous);
    return true;
}

int32_t CRSSCurrentList::GetCurrentPostChannelId() const
{
    return m_currentPost.IsNull() ? -1 : m_currentPost->channelId;
}

bool CRSSCurrentList::BuildPostPageOf(const CRefPtr<RSSPost>& post, QString& html)
{
    m_pagePosts->clear();
    m_pagePosts->append(post);
    // Tells RebuildCurrentPage to build the post's page again; BuildListPageOf clears it.
    m_singlePostShown = true;
    const QString style = m_links.settings != nullptr ? m_links.settings->Style() : QString();
    CChannelLookup* lookup = m_links.pane != nullptr ? m_links.pane->ChannelLookup() : nullptr;
    return BuildSinglePostPage(post, html, style, POSTPAGE_CHANNELTITLE, lookup);
}

bool CRSSCurrentList::BuildCurrentPostPage(QString& html, QString&, int readState)
{
    if (m_currentPost.IsNull())
        return false;
    // A reference of its own, so that the steps below keep to one record even if m_currentPost is
    // changed while the store or the view is called.
    const CRefPtr<RSSPost> post = m_currentPost;
    if (!BuildPostPageOf(post, html))
        return false;
    // Done only after the page was built, so a post whose page failed keeps its state. A readState
    // of -1 means that the present state is kept.
    const int32_t state = readState == -1 ? post->read : readState;
    if (m_links.store != nullptr)
        m_links.store->SetPostRead(post, state);
    else
        SetReadFlag(0, post->number, state);
    if (m_listView != nullptr)
        m_listView->SelectPostById(post->number);
    return true;
}

bool CRSSCurrentList::MarkCurrentPostRead(QString& link)
{
    if (m_currentPost.IsNull())
        return false;
    const CRefPtr<RSSPost> post = m_currentPost;
    link = post->url;
    if (m_links.store != nullptr) {
        m_links.store->SetPostRead(post, 1);
        m_links.store->SetPostReadOn(post, 1);
    } else {
        SetReadFlag(0, post->number, 1);
    }
    // SetReadFlag deals with the read flag alone, so without a store this line is what sets
    // readon.
    post->readon = 1;
    if (m_listView != nullptr)
        m_listView->SelectPostById(post->number);
    return true;
}

// The answer tells whether the post is in the list; it is true even when there is no link to open
// or no host to open it.
bool CRSSCurrentList::OpenPost(int32_t postId, bool openLink)
{
    CRefPtr<RSSPost> post;
    if (!FindPost(postId, post))
        return false;
    if (m_links.store != nullptr)
        m_links.store->SetPostReadOn(post, 1);
    post->readon = 1;
    const QString link = post->url.isEmpty() ? post->channelText1 : post->url;
    if (openLink && !link.isEmpty() && m_links.host != nullptr)
        m_links.host->OpenUrl(link, m_links.settings != nullptr && m_links.settings->SrcviewSingleTab());
    return true;
}

bool CRSSCurrentList::SetPostReadState(int32_t postId, int32_t read)
{
    CRefPtr<RSSPost> post;
    if (!FindPost(postId, post))
        return false;
    if (m_links.store != nullptr)
        m_links.store->SetPostRead(post, read);
    else
        SetReadFlag(0, postId, read);
    return true;
}

int CRSSCurrentList::LastPage() const
{
    if (m_viewPosts->isEmpty() || m_pageSize == 0)
        return 0;
    // Pages count from 0, hence the minus one: with 10 posts a page, 20 posts end on page 1 (19 /
    // 10) and 21 posts on page 2 (20 / 10).
    return static_cast<int>((m_viewPosts->size() - 1) / m_pageSize);
}

bool CRSSCurrentList::NextPage(bool byBlock)
{
    if (m_viewPosts->isEmpty() || m_pageSize == 0)
        return false;
    // A block step goes to the first page of the next block: with 10 pages a block, page 13 leads
    // to (13 / 10 + 1) * 10 = 20. A target past the last page is refused and the position stays.
    const int target = byBlock ? (m_position / kPagesPerBlock + 1) * kPagesPerBlock : m_position + 1;
    if (target > LastPage())
        return false;
    m_position = target;
    return true;
}

bool CRSSCurrentList::PreviousPage(bool byBlock)
{
    if (m_viewPosts->isEmpty() || m_pageSize == 0)
        return false;
    // A block step back goes to the last page of the block before: with 10 pages a block, page 13
    // leads to 1 * 10 - 1 = 9, while pages 0 to 9 give -1 and are refused.
    const int target = byBlock ? (m_position / kPagesPerBlock) * kPagesPerBlock - 1 : m_position - 1;
    if (target < 0)
        return false;
    m_position = target;
    return true;
}

bool CRSSCurrentList::BuildListPageOf(const RSSPostList& posts, QString& contents, int page, int lastPage,
                                      int total)
{
    *m_pagePosts = posts;
    m_singlePostShown = false;
    int32_t flags = POSTPAGE_FROMLIST | POSTPAGE_CHANNELTITLE;
    if (m_links.settings == nullptr || !m_links.settings->ListDescSummary())
        flags |= POSTPAGE_SUMMARY;
    const QString style = m_links.settings != nullptr ? m_links.settings->Style() : QString();
    CChannelLookup* lookup = m_links.pane != nullptr ? m_links.pane->ChannelLookup() : nullptr;
    return BuildPostListPage(posts, contents, page, lastPage, total, style, flags, kLoadLimit, lookup);
}

bool CRSSCurrentList::BuildListPage(QString& contents, QString& topBar, QString& pageKey, int page)
{
    if (m_viewPosts->isEmpty())
        return false;
    const int lastPage = LastPage();
    if (page < 0 || page > lastPage)
        return false;
    pageKey = m_pageKey;
    const int total = static_cast<int>(m_viewPosts->size());
    const qsizetype first = static_cast<qsizetype>(page) * m_pageSize;
    // Without paging the size is 0 and mid would take nothing, so the whole list is used. With 10
    // posts a page, page 2 takes up to 10 rows from row 20 on.
    const RSSPostList taken = m_pageSize == 0 ? *m_viewPosts : m_viewPosts->mid(first, m_pageSize);
    if (!BuildListPageOf(taken, contents, page, lastPage, total))
        return false;
    QString title;
    if (m_links.pane != nullptr)
        m_links.pane->GetItemTitle(m_idOnShow, title);
    if (!BuildPagingBar(topBar, title, page, lastPage, total))
        return false;
    // Set only after the page and its bar were both built, so a failure leaves the position alone.
    // The id 0 marks that a list is on show, which lets later results refresh the page.
    m_currentPostId = 0;
    m_position = page;
    return true;
}

bool CRSSCurrentList::BuildCurrentListPage(QString& contents, QString& topBar, QString& pageKey)
{
    return BuildListPage(contents, topBar, pageKey, m_position);
}

bool CRSSCurrentList::RebuildCurrentPage(QString& contents, QString& pageKey, QString& topBar)
{
    // The -1 rebuilds the post's page without changing its read state.
    if (m_singlePostShown)
        return BuildCurrentPostPage(contents, pageKey, -1);
    return BuildCurrentListPage(contents, topBar, pageKey);
}

bool CRSSCurrentList::SavePostsToFile(const RSSPostList& posts, const QString& path, bool text)
{
    if (posts.isEmpty())
        return false;
    if (text) {
        const QString source = ProgramText(kSourceText, u"출처 : ");
        QString separator = LoadProgramString(kSeparatorText);
        if (separator.isEmpty())
            separator = QString(60, u'#') + QStringLiteral("\r\n\r\n");
        QString out;
        for (const CRefPtr<RSSPost>& post : posts) {
            // A copy, so that the changes below do not reach the shared post record.
            QString desc = post->desc;
            // Line breaks must be turned into text before the tags are stripped, or they would be
            // lost with them. Entities are decoded last, so that an escaped "&lt;" in the text is
            // not taken for the start of a tag.
            desc.replace(QStringLiteral("<BR>"), QStringLiteral("\r\n"))
                .replace(QStringLiteral("<br>"), QStringLiteral("\r\n"));
            StripTags(desc, true);
            desc = DecodeHtmlEntities(desc);
            out += QStringLiteral("[[[ ") + post->subject + QStringLiteral(" ]]]\r\n\r\n");
            out += desc + QStringLiteral("\r\n\r\n");
            out += source + post->url + QStringLiteral("\r\n\r\n");
            out += separator;
        }
        return WriteTextFile(path, out, kTextFileUtf16, 1) == 1;
    }
    // The paper style comes first; when it is empty, the style of the post pages is used.
    QString style = m_links.settings != nullptr ? m_links.settings->PaperStyle() : QString();
    if (style.isEmpty() && m_links.settings != nullptr)
        style = m_links.settings->Style();
    QByteArray html;  // UTF-8 from the transform to the file
    if (!BuildPostFilePage(posts, html, style, POSTPAGE_PAPER))
        return false;
    return WriteHtmlFile(html, path);
}
