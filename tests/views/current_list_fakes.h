/*
 * These classes implement the interfaces through which the list of posts on show reaches its view,
 * window, store, pane and settings, and they note what was asked of them. A test sets the public
 * answer fields, drives the list, then reads the recorded strings and counters. The list view
 * keeps a real post model, so rows, sorting and merging behave as in the program, while the store
 * returns no posts: a test must deliver load results itself. Records add up until a test clears
 * them, so tests often compare against an earlier value.
 */
#pragma once
// Recording stand-ins for the windows and services around the list of posts on show.

#include "views/current_list.h"
#include "views/post_list_model.h"

#include <QStringList>
#include <vector>

namespace vexo::test {

// Calls that change rows go on to the model, so a test can check both the request and the rows
// that result.
class RecordingListView : public ICurrentListView {
public:
    RSSPostListPtr Posts() override { return model.Posts(); }
    bool SetPosts(const RSSPostList& posts, bool freshStart) override
    {
        // The text counts the posts passed in, not the rows afterwards: merging one post into
        // three gives "set 1 fresh=0".
        calls << QStringLiteral("set %1 fresh=%2").arg(posts.size()).arg(freshStart);
        return model.SetPosts(posts, freshStart);
    }
    bool RemovePosts(const QList<int32_t>& postIds) override
    {
        // Counts the ids asked for; the return value tells whether at least one row really went.
        calls << QStringLiteral("remove %1").arg(postIds.size());
        return model.RemovePosts(postIds) > 0;
    }
    void SelectPostById(int32_t postId) override { selected = postId; }
    void RedrawPost(const RSSPost& post) override { redrawn << post.number; }
    void RedrawAll() override { ++redrawAll; }
    void Repaint() override { ++repaints; }
    void UpdateItemCount() override { calls << QStringLiteral("count %1").arg(model.Posts()->size()); }
    void ShowSearchColumn(bool show) override { searchColumn = show; }
    // The column comes from the model, so a test chooses the sort with model.SetSort.
    int GetSortType() const override { return model.SortColumn(); }
    void Resort() override
    {
        ++resorts;
        model.SortPosts();
    }
    void ScrollToTop() override { ++scrolledToTop; }

    CPostListModel model;
    QStringList calls;
    int32_t selected = 0;
    QList<int32_t> redrawn;
    int redrawAll = 0;
    int repaints = 0;
    int resorts = 0;
    int scrolledToTop = 0;
    bool searchColumn = false;
};

class RecordingHost : public ICurrentListHost {
public:
    bool HasPostView() const override { return hasPostView; }
    void ShowBusy(bool show, const QString& text) override
    {
        // The text is kept only when the busy sign goes on; hiding it is recorded as a plain
        // "off".
        busy << (show ? QStringLiteral("on:") + text : QStringLiteral("off"));
    }
    void ShowCurrentList() override { ++listShown; }
    bool ReadPost(int32_t postId) override
    {
        readPosts << postId;
        return readPostAnswer;
    }
    void OpenUrl(const QString& link, bool singleTab) override
    {
        opened << link + (singleTab ? " single" : "");
    }
    int MessageBoxCheck(const QString& text, const QString& title, unsigned type, bool& checked) override
    {
        // The type is written in hexadecimal, so expected strings must give it that way.
        boxes << text + u'|' + title + u'|' + QString::number(type, 16);
        // Stands for the user's tick and overwrites whatever value the caller passed in.
        checked = tickBox;
        return 1;
    }

    bool hasPostView = true;
    bool readPostAnswer = true;
    bool tickBox = false;
    QStringList busy;
    int listShown = 0;
    QList<int32_t> readPosts;
    QStringList opened;
    QStringList boxes;
};

// Records the requests; stores read states as the post store does and calls the list back.
class RecordingStore : public ICurrentListStore {
public:
    int ChannelGet(int32_t channelId, int32_t mask) override
    {
        // The answer 1 only says that the request was taken; no result follows it. The mask is in
        // hexadecimal.
        requests << QStringLiteral("channel %1 mask=%2").arg(channelId).arg(mask, 0, 16);
        return 1;
    }
    int GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mask) override
    {
        QStringList ids;
        for (int32_t id : channelIds)
            ids << QString::number(id);
        requests << QStringLiteral("group %1 [%2] mask=%3").arg(groupId).arg(ids.join(u',')).arg(mask, 0, 16);
        return 1;
    }
    int SetPostRead(const CRefPtr<RSSPost>& post, int32_t state) override
    {
        requests << QStringLiteral("read %1=%2").arg(post->number).arg(state);
        // The list is called back before this method returns, so the unread count has already
        // changed when the caller goes on. With no list set, the request is only recorded.
        if (list != nullptr)
            list->SetPostReadFlag(post->channelId, post->number, state);
        return 1;
    }
    // Unlike SetPostRead this calls nothing back, so a read-on flag seen in a test was set by the
    // list itself.
    int SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state) override
    {
        requests << QStringLiteral("readon %1=%2").arg(post->number).arg(state);
        return 1;
    }
    CRSSCurrentList* list = nullptr;
    QStringList requests;
};

class RecordingPane : public ICurrentListPane {
public:
    bool CountInterest(int32_t channelId, int32_t action) override
    {
        interests << QStringLiteral("%1:%2").arg(channelId).arg(action);
        return true;
    }
    bool GetItemTitle(int32_t id, QString& title) override
    {
        // An id other than titledId leaves the caller's title untouched.
        if (id != titledId)
            return false;
        title = QStringLiteral("Channel Title");
        return true;
    }
    CChannelLookup* ChannelLookup() override { return nullptr; }

    int32_t titledId = 0;
    QStringList interests;
};

class MemorySettings : public ICurrentListSettings {
public:
    QString Style() const override { return {}; }
    QString PaperStyle() const override { return {}; }
    bool ListDescSummary() const override { return true; }
    bool SrcviewSingleTab() const override { return singleTab; }
    int Chk1() const override { return chk1; }
    // Keeps the value for later reads, so a box ticked once stays ticked for the rest of the test.
    void SetChk1(int value) override { chk1 = value; }

    bool singleTab = false;
    int chk1 = 0;
};

}  // namespace vexo::test
