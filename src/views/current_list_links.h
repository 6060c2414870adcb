#pragma once
// What the list of posts on show reaches of the program around it. Each part is a narrow
// interface implemented by its own window or service: the post list view, the main window with
// its post view pane, the post store, the subscription pane and the settings. A part that does
// not exist yet is a null pointer and the list goes without it. User-interface thread only.

#include "store/post_list.h"
#include "views/channel_lookup.h"

#include <QList>
#include <QString>
#include <cstdint>

// The post list view: the rows of the posts on show.
class ICurrentListView {
public:
    virtual ~ICurrentListView() = default;
    // The view's own vector of posts in display order (shared with the list of posts on show).
    virtual RSSPostListPtr Posts() = 0;
    // Appends the posts (emptying the vector first on a fresh start), sorts once, sets the item
    // count.
    virtual bool SetPosts(const RSSPostList& posts, bool freshStart) = 0;
    // Removes the rows of those posts, sets the item count and repaints.
    virtual bool RemovePosts(const QList<int32_t>& postIds) = 0;
    virtual void SelectPostById(int32_t postId) = 0;
    virtual void RedrawPost(const RSSPost& post) = 0;
    virtual void RedrawAll() = 0;
    // Repaints the list control.
    virtual void Repaint() = 0;
    // The item count becomes the vector's size.
    virtual void UpdateItemCount() = 0;
    virtual void ShowSearchColumn(bool show) = 0;
    // The sort column id.
    virtual int GetSortType() const = 0;
    // Sorts again by the current column (WM_VEXO_LISTCOLUMNCLICK with -1).
    virtual void Resort() = 0;
    // A list of other posts than the one before: its first row shows at the top.
    virtual void ScrollToTop() = 0;
};

// The main window and its post view pane.
class ICurrentListHost {
public:
    virtual ~ICurrentListHost() = default;
    // True while the main window and its post view exist.
    virtual bool HasPostView() const = 0;
    virtual void ShowBusy(bool show, const QString& text) = 0;
    // The pane builds and shows the current list page.
    virtual void ShowCurrentList() = 0;
    // WM_VEXO_READPOST: true when the post was made current and shown as a single post page.
    virtual bool ReadPost(int32_t postId) = 0;
    // WM_VEXO_OPENURL: opens the link in the tabbed web panel.
    virtual void OpenUrl(const QString& link, bool singleTab) = 0;
    // The program's message box with a "do not show again" check box; `checked` tells whether
    // the user ticked it.
    virtual int MessageBoxCheck(const QString& text, const QString& title, unsigned type, bool& checked) = 0;
};

// The post store's requests the list makes.
class ICurrentListStore {
public:
    virtual ~ICurrentListStore() = default;
    virtual int ChannelGet(int32_t channelId, int32_t mask) = 0;
    virtual int GroupGet(int32_t groupId, const QList<int32_t>& channelIds, int32_t mask) = 0;
    // Stores the read state; calls back SetPostReadFlag of the list of posts on show.
    virtual int SetPostRead(const CRefPtr<RSSPost>& post, int32_t state) = 0;
    virtual int SetPostReadOn(const CRefPtr<RSSPost>& post, int32_t state) = 0;
};

// The subscription pane.
class ICurrentListPane {
public:
    virtual ~ICurrentListPane() = default;
    virtual bool CountInterest(int32_t channelId, int32_t action) = 0;
    // The title of the channel or group with that id; false when there is none.
    virtual bool GetItemTitle(int32_t id, QString& title) = 0;
    // Channel titles for pages of mixed lists; may be null.
    virtual CChannelLookup* ChannelLookup() = 0;
};

// The settings the list reads and the one it writes.
class ICurrentListSettings {
public:
    virtual ~ICurrentListSettings() = default;
    virtual QString Style() const = 0;
    virtual QString PaperStyle() const = 0;
    virtual bool ListDescSummary() const = 0;
    virtual bool SrcviewSingleTab() const = 0;
    virtual int Chk1() const = 0;
    virtual void SetChk1(int value) = 0;
};

struct CurrentListLinks {
    ICurrentListHost* host = nullptr;
    ICurrentListStore* store = nullptr;
    ICurrentListPane* pane = nullptr;
    ICurrentListSettings* settings = nullptr;
};
