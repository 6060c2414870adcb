/*
 * Collects the posts delivered while channels refresh, turns them into text lines for one showing,
 * and splits such a line back into its fields. A refresh registers its channel through
 * FindChannel, its posts arrive through AddNewPosts, and RemoveChannel ends it, so a delivery must
 * come before the removal. Once the last channel of the batch is gone, TakeChanged reports it a
 * single time. TakeNotifyLines then reads posts and counts and empties both.
 */
#include "mainwnd/notify_item_store.h"

#include "core/markup_text.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

const QChar kFieldEnd(u'\b');

}  // namespace

bool VexoNotifyItemLess(const CRefPtr<RSSPost>& a, const CRefPtr<RSSPost>& b)
{
    const platform::DateTime& da = a->pubdate;
    const platform::DateTime& db = b->pubdate;
    if (da.status() == db.status() && da.value() == db.value())
        return a->subject.compare(b->subject, Qt::CaseInsensitive) < 0;
    // Also true when neither date is less than the other, so two such posts each come before the
    // other; a sort has to test both directions.
    return !(da < db);
}

void CNotifyItemStore::AddNewPosts(int channelId, const std::vector<CRefPtr<RSSPost>>& posts)
{
    if (!collecting_ || posts.empty())
        return;
    if (std::find(refreshing_.begin(), refreshing_.end(), channelId) == refreshing_.end())
        return;
    const int count = static_cast<int>(posts.size());
    auto pair =
        std::find_if(counts_.begin(), counts_.end(), [&](const auto& p) { return p.first == channelId; });
    // A repeated delivery replaces the count but adds its posts: 5 and then 3 leave a count of 3
    // with 8 posts held.
    if (pair != counts_.end())
        pair->second = count;
    else
        counts_.emplace_back(channelId, count);
    posts_.insert(posts_.end(), posts.begin(), posts.end());
}

void CNotifyItemStore::FindChannel(int channelId)
{
    // An empty list marks a new batch; a channel that starts while others still run joins theirs.
    if (refreshing_.empty())
        batchStarted_ = true;
    if (std::find(refreshing_.begin(), refreshing_.end(), channelId) == refreshing_.end())
        refreshing_.push_back(channelId);
}

bool CNotifyItemStore::RemoveChannel(int channelId)
{
    auto it = std::find(refreshing_.begin(), refreshing_.end(), channelId);
    if (it == refreshing_.end())
        return false;
    refreshing_.erase(it);
    return true;
}

bool CNotifyItemStore::TakeChanged()
{
    if (!batchStarted_ || !refreshing_.empty())
        return false;
    batchStarted_ = false;
    return true;
}

void CNotifyItemStore::SetCollecting(bool collecting)
{
    collecting_ = collecting;
    if (!collecting)
        Clear();
}

void CNotifyItemStore::KeepNewest(int count)
{
    std::stable_sort(posts_.begin(), posts_.end(), [](const CRefPtr<RSSPost>& a, const CRefPtr<RSSPost>& b) {
        // The order asks "a not older than b", which is not a strict order for equal keys of
        // different status; sort by the strict form so the sort stays well defined.
        return VexoNotifyItemLess(a, b) && !VexoNotifyItemLess(b, a);
    });
    // Clamped before the cast, since a negative count would turn into a huge size and keep
    // everything.
    const size_t keep = static_cast<size_t>(std::max(count, 0));
    if (posts_.size() <= keep)
        return;
    // The tail is moved out before the resize, so the posts are let go by Release and not right
    // here.
    std::vector<CRefPtr<RSSPost>> dropped(
        std::make_move_iterator(posts_.begin() + static_cast<ptrdiff_t>(keep)),
        std::make_move_iterator(posts_.end()));
    posts_.resize(keep);
    Release(std::move(dropped));
}

void CNotifyItemStore::Clear()
{
    Release(std::exchange(posts_, {}));
    counts_.clear();
}

void CNotifyItemStore::Release(std::vector<CRefPtr<RSSPost>> posts)
{
    // They go in later turns: the pop-up that takes their lines is shown and painted first, and
    // a refresh's end may hand over tens of thousands of posts.
    if (!posts.empty())
        releases_.RunLater(CSlicedWork::ReleaseInTurn(std::move(posts)));
}

bool SplitNotifyLine(const QString& line, NotifyLineFields& fields)
{
    QString parts[4];
    int read = 0;
    qsizetype start = 0;
    // For example post\b0\b7,42\bHello\b gives kind post, count 0, id 7,42 and title Hello; text
    // after the fourth terminator is ignored.
    while (read < 4) {
        const qsizetype end = line.indexOf(kFieldEnd, start);
        if (end < 0) {
            parts[read++] = line.mid(start);
            break;
        }
        parts[read++] = line.mid(start, end - start);
        start = end + 1;
    }
    fields.kind = parts[0];
    fields.id = parts[2];
    fields.count = parts[1];
    fields.title = parts[3];
    // The four members are set even on false; those not read are empty.
    return read >= 3;
}

QString MakeSummaryLine(int postCount)
{
    return QStringLiteral("summary\b%1\bN\bN\b").arg(postCount);
}

QString MakePostLine(int channelId, int postId, const QString& title)
{
    // The title is appended after the arg calls, so a percent sign with a digit in it stays as it
    // is.
    return QStringLiteral("post\b0\b%1,%2\b").arg(channelId).arg(postId) + title + kFieldEnd;
}

QString MakeChannelLine(int count, int channelId, const QString& title)
{
    return QStringLiteral("channel\b%1\b%2\b").arg(count).arg(channelId) + title + kFieldEnd;
}

NotifyListContent TakeNotifyLines(CNotifyItemStore& store, int notifyAs, int postLimit,
                                  const NotifyChannelTitle& channelTitle)
{
    NotifyListContent content;
    // Counted before KeepNewest cuts the list: 50 posts with a limit of 10 give a summary of 50
    // and ten post lines.
    const int total = static_cast<int>(store.Posts().size());
    if (notifyAs == 1) {
        content.windowText = QStringLiteral("벡소 알림 (글)");
        content.lineHeight = kNotifyPostLineHeight;
        content.lines << MakeSummaryLine(total);
        store.KeepNewest(postLimit);
        for (const auto& post : store.Posts())
            content.lines << MakePostLine(post->channelId, post->number, DecodeHtmlEntities(post->subject));
    } else {
        content.windowText = QStringLiteral("벡소 알림 (채널)");
        content.lineHeight = kNotifyChannelLineHeight;
        content.lines << MakeSummaryLine(total);
        for (const auto& [channelId, count] : store.Counts()) {
            // Without a callback or a known title the channel gets no line, though its posts
            // remain in the summary's total.
            const std::optional<QString> title = channelTitle ? channelTitle(channelId) : std::nullopt;
            if (title)
                content.lines << MakeChannelLine(count, channelId, DecodeHtmlEntities(*title));
        }
    }
    store.Clear();
    return content;
}
