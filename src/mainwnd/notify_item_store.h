#pragma once
// What the new-post pop-up collects between two showings: the new posts, the count of new posts per
// channel and the channels whose refresh is running; and the list lines the pop-up shows, each a text
// whose fields are followed by a backspace (U+0008).
//
// A refresh of many channels collects tens of thousands of posts, which the store is often the
// last to hold: what it drops is let go a slice at a time (CSlicedWork), so the event loop is
// not kept waiting while they are freed.
//
// User-interface thread only.

#include "core/ref_ptr.h"
#include "core/rss_post.h"
#include "core/sliced_work.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Newest first; posts with the same date (same status and value) by title, case-insensitively.
bool VexoNotifyItemLess(const CRefPtr<RSSPost>& a, const CRefPtr<RSSPost>& b);

class CNotifyItemStore {
public:
    CNotifyItemStore() = default;
    virtual ~CNotifyItemStore() = default;
    CNotifyItemStore(const CNotifyItemStore&) = delete;
    CNotifyItemStore& operator=(const CNotifyItemStore&) = delete;

    // Collects the posts just stored for a channel whose refresh is registered: the channel's count
    // becomes the size of this delivery, the posts are appended. Ignored while not collecting.
    void AddNewPosts(int channelId, const std::vector<CRefPtr<RSSPost>>& posts);

    // A channel's refresh starts: registered once; the first registration of a batch starts it.
    void FindChannel(int channelId);
    // A channel's refresh ended (or the channel was deleted); true when it was registered.
    bool RemoveChannel(int channelId);
    // True once after the last registered refresh of a started batch has ended.
    bool TakeChanged();

    // When nothing ever shows the posts, keeping them would only grow for the whole run: turning
    // collection off drops what was collected and ignores later deliveries.
    void SetCollecting(bool collecting);
    bool IsCollecting() const { return collecting_; }

    // Sorts the posts newest first and keeps the first `count` of them (none for count <= 0).
    void KeepNewest(int count);
    // Empties the posts and counts; the refreshing channels stay.
    void Clear();

    const std::vector<CRefPtr<RSSPost>>& Posts() const { return posts_; }
    const std::vector<std::pair<int, int>>& Counts() const { return counts_; }
    const std::vector<int>& RefreshingChannels() const { return refreshing_; }
    // The posts being let go, a slice at a time.
    CSlicedWork& ReleaseSlices() { return releases_; }

private:
    void Release(std::vector<CRefPtr<RSSPost>> posts);

    CSlicedWork releases_;
    std::vector<CRefPtr<RSSPost>> posts_;
    std::vector<std::pair<int, int>> counts_;  // (channel id, posts of its last delivery)
    std::vector<int> refreshing_;
    bool batchStarted_ = false;
    bool collecting_ = true;
};

// A list line split into its kind and fields: the kind, the third field, the second field and the
// fourth field (the second and third trade places, so `id` holds the ids and `count` the count).
struct NotifyLineFields {
    QString kind;
    QString id;
    QString count;
    QString title;
};

// Reads at most four fields; a field without a backspace after it runs to the end of the text and
// ends the reading. True when at least three fields were read.
bool SplitNotifyLine(const QString& line, NotifyLineFields& fields);

QString MakeSummaryLine(int postCount);
QString MakePostLine(int channelId, int postId, const QString& title);
QString MakeChannelLine(int count, int channelId, const QString& title);

// The lines of one showing, the window text and the line height of the list mode.
struct NotifyListContent {
    QString windowText;
    int lineHeight = 0;
    QStringList lines;
};

// The title of a channel the subscriptions still know; nothing for an unknown channel.
using NotifyChannelTitle = std::function<std::optional<QString>(int channelId)>;

// Builds the lines from the store and empties its posts and counts. `notifyAs` 1 gives post lines
// (at most `postLimit`, newest first), any other value channel lines in the order of first delivery.
// Titles have their HTML character entities decoded.
NotifyListContent TakeNotifyLines(CNotifyItemStore& store, int notifyAs, int postLimit,
                                  const NotifyChannelTitle& channelTitle);

constexpr int kNotifyPostLineHeight = 36;
constexpr int kNotifyChannelLineHeight = 27;
