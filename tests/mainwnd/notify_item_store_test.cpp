// The new-post collection between two showings of the pop-up: which deliveries are kept, the batch
// of refreshes, the lines built from them and their splitting.
#include "mainwnd/notify_item_store.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <algorithm>
#include <functional>

namespace {

CRefPtr<RSSPost> MakePost(int channelId, int number, const QString& subject, double date,
                          platform::DateTime::Status status = platform::DateTime::Valid)
{
    auto* post = new RSSPost;
    post->channelId = channelId;
    post->number = number;
    post->subject = subject;
    post->pubdate = platform::DateTime(date);
    post->pubdate.setStatus(status);
    return CRefPtr<RSSPost>(post);
}

std::vector<CRefPtr<RSSPost>> Posts(int channelId, int count, int firstNumber = 1)
{
    std::vector<CRefPtr<RSSPost>> posts;
    for (int i = 0; i < count; ++i)
        posts.push_back(MakePost(channelId, firstNumber + i, QStringLiteral("t%1").arg(firstNumber + i),
                                 45000.0 + firstNumber + i));
    return posts;
}

TEST(NotifyItemStore, CollectsOnlyRegisteredRefreshesAndReplacesCounts)
{
    CNotifyItemStore store;
    store.AddNewPosts(7, Posts(7, 3));  // refresh never registered
    EXPECT_TRUE(store.Posts().empty());

    store.FindChannel(7);
    store.FindChannel(9);
    store.AddNewPosts(9, {});  // an empty delivery leaves no count behind
    store.AddNewPosts(7, Posts(7, 3));
    store.AddNewPosts(9, Posts(9, 1, 50));
    store.AddNewPosts(7, Posts(7, 2, 10));  // second delivery in one batch
    ASSERT_EQ(store.Posts().size(), 6u);
    const std::vector<std::pair<int, int>> expected{{7, 2}, {9, 1}};
    EXPECT_EQ(store.Counts(), expected);
}

TEST(NotifyItemStore, BatchEndsOnceAfterTheLastRegisteredRefresh)
{
    CNotifyItemStore store;
    EXPECT_FALSE(store.TakeChanged());  // no batch started
    store.FindChannel(1);
    store.FindChannel(2);
    store.FindChannel(1);  // listed once
    EXPECT_EQ(store.RefreshingChannels().size(), 2u);
    EXPECT_FALSE(store.TakeChanged());
    EXPECT_TRUE(store.RemoveChannel(1));
    EXPECT_FALSE(store.RemoveChannel(1));
    EXPECT_FALSE(store.TakeChanged());  // channel 2 still refreshing
    EXPECT_TRUE(store.RemoveChannel(2));
    EXPECT_TRUE(store.TakeChanged());
    EXPECT_FALSE(store.TakeChanged());
    // A registration while others run does not start a new batch.
    store.FindChannel(3);
    store.FindChannel(4);
    store.RemoveChannel(3);
    store.RemoveChannel(4);
    EXPECT_TRUE(store.TakeChanged());
}

TEST(NotifyItemStore, ClearKeepsRefreshingChannels)
{
    CNotifyItemStore store;
    store.FindChannel(5);
    store.AddNewPosts(5, Posts(5, 2));
    store.Clear();
    EXPECT_TRUE(store.Posts().empty());
    EXPECT_TRUE(store.Counts().empty());
    EXPECT_EQ(store.RefreshingChannels(), std::vector<int>{5});
}

TEST(NotifyItemStore, NotCollectingDropsPostsAndLaterDeliveries)
{
    CNotifyItemStore store;
    store.FindChannel(5);
    store.AddNewPosts(5, Posts(5, 2));
    store.SetCollecting(false);
    EXPECT_TRUE(store.Posts().empty());
    store.AddNewPosts(5, Posts(5, 4));
    EXPECT_TRUE(store.Posts().empty());
    EXPECT_TRUE(store.Counts().empty());
    store.SetCollecting(true);
    store.AddNewPosts(5, Posts(5, 1));
    EXPECT_EQ(store.Posts().size(), 1u);
}

// What the store drops (a showing, a clear, collection turned off, the posts past the limit of
// post lines) it lets go a slice at a time, from the next turn of the event loop on (the pop-up
// showing the lines comes first), and the loop serves other events between the slices. Every post it dropped
// is let go exactly once, and the posts it keeps stay whole.
TEST(NotifyItemStore, DroppedPostsAreLetGoASliceAtATime)
{
    struct Case {
        const char* name;
        std::function<void(CNotifyItemStore&)> drop;
        int kept;
    };
    const Case cases[] = {
        {"cleared", [](CNotifyItemStore& store) { store.Clear(); }, 0},
        {"shown as channel lines", [](CNotifyItemStore& store) { TakeNotifyLines(store, 0, 10, {}); }, 0},
        {"shown as post lines", [](CNotifyItemStore& store) { TakeNotifyLines(store, 1, 10, {}); }, 0},
        {"collection turned off", [](CNotifyItemStore& store) { store.SetCollecting(false); }, 0},
        {"newest kept", [](CNotifyItemStore& store) { store.KeepNewest(10); }, 10},
    };
    constexpr int kPosts = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CNotifyItemStore store;
        store.ReleaseSlices().SetSliceMs(0);  // every slice ends at its first look at the clock
        store.FindChannel(3);
        const std::vector<CRefPtr<RSSPost>> ours = Posts(3, kPosts);
        store.AddNewPosts(3, ours);
        // Posts the store still holds besides this test.
        const auto held = [&ours] {
            return std::count_if(ours.begin(), ours.end(),
                                 [](const auto& post) { return post.UseCount() == 2; });
        };

        c.drop(store);
        ASSERT_EQ(static_cast<int>(store.Posts().size()), c.kept);
        EXPECT_EQ(held(), kPosts);  // nothing let go before the caller's turn ends
        EXPECT_TRUE(store.ReleaseSlices().Pending());

        long heldWhenServed = -1;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { heldWhenServed = held(); }, Qt::QueuedConnection);
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return !store.ReleaseSlices().Pending(); }));
        EXPECT_GT(heldWhenServed, c.kept);
        EXPECT_EQ(held(), c.kept);
        for (const auto& post : ours)
            EXPECT_GE(post.UseCount(), 1);
        // The kept posts are the newest, whole.
        for (int i = 0; i < c.kept; ++i) {
            EXPECT_EQ(store.Posts()[static_cast<size_t>(i)]->number, kPosts - i);
            EXPECT_EQ(store.Posts()[static_cast<size_t>(i)]->subject, QStringLiteral("t%1").arg(kPosts - i));
        }
    }
}

TEST(NotifyItemLess, NewestFirstTiesByTitleIgnoringCase)
{
    struct Case {
        double dateA;
        const char* titleA;
        double dateB;
        const char* titleB;
        bool aFirst;
    };
    const Case cases[] = {
        {45001, "z", 45000, "a", true},   // newer first whatever the title
        {45000, "a", 45001, "z", false},  // older later
        {45000, "apple", 45000, "Banana", true}, {45000, "Banana", 45000, "apple", false},
        {45000, "same", 45000, "SAME", false},  // equal titles: neither before the other
    };
    for (const Case& c : cases) {
        auto a = MakePost(1, 1, QString::fromUtf8(c.titleA), c.dateA);
        auto b = MakePost(1, 2, QString::fromUtf8(c.titleB), c.dateB);
        EXPECT_EQ(VexoNotifyItemLess(a, b), c.aFirst) << c.titleA << " vs " << c.titleB;
    }
}

TEST(NotifyLines, SplitReadsFieldsWithIdAndCountSwapped)
{
    struct Case {
        QString line;
        bool ok;
        const char* kind;
        const char* id;
        const char* count;
        const char* title;
    };
    const Case cases[] = {
        {MakeSummaryLine(25), true, "summary", "N", "25", "N"},
        {MakePostLine(3, 41, QStringLiteral("새 글")), true, "post", "3,41", "0", "새 글"},
        {MakeChannelLine(4, 12, QStringLiteral("채널")), true, "channel", "12", "4", "채널"},
        {QStringLiteral("a\bb\bc"), true, "a", "c", "b", ""},  // last field runs to the end
        {QStringLiteral("a\bb"), false, "a", "", "b", ""},
        {QStringLiteral("x\b1\b2\bt\bextra\b"), true, "x", "2", "1", "t"},  // at most four fields
        {QString(), false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        NotifyLineFields fields;
        EXPECT_EQ(SplitNotifyLine(c.line, fields), c.ok) << c.line.toStdString();
        EXPECT_EQ(fields.kind, QString::fromUtf8(c.kind));
        EXPECT_EQ(fields.id, QString::fromUtf8(c.id));
        EXPECT_EQ(fields.count, QString::fromUtf8(c.count));
        EXPECT_EQ(fields.title, QString::fromUtf8(c.title));
    }
}

TEST(NotifyLines, PostModeCountsAllButShowsTheNewestUpToTheLimit)
{
    CNotifyItemStore store;
    store.FindChannel(2);
    store.AddNewPosts(2, Posts(2, 25));
    const NotifyListContent content = TakeNotifyLines(store, 1, 10, {});
    EXPECT_EQ(content.windowText, QStringLiteral("벡소 알림 (글)"));
    EXPECT_EQ(content.lineHeight, kNotifyPostLineHeight);
    ASSERT_EQ(content.lines.size(), 11);
    EXPECT_EQ(content.lines[0], MakeSummaryLine(25));
    for (int i = 0; i < 10; ++i)  // numbers 25 down to 16: the newest dates
        EXPECT_EQ(content.lines[i + 1], MakePostLine(2, 25 - i, QStringLiteral("t%1").arg(25 - i)));
    EXPECT_TRUE(store.Posts().empty());
    EXPECT_TRUE(store.Counts().empty());
}

TEST(NotifyLines, ChannelModeSkipsUnknownChannelsAndDecodesTitles)
{
    CNotifyItemStore store;
    for (int id : {4, 5, 6})
        store.FindChannel(id);
    store.AddNewPosts(6, Posts(6, 2));
    store.AddNewPosts(5, Posts(5, 1));
    store.AddNewPosts(4, Posts(4, 3));
    const NotifyChannelTitle titles = [](int id) -> std::optional<QString> {
        if (id == 5)
            return std::nullopt;  // deleted meanwhile
        return QStringLiteral("R&amp;D %1").arg(id);
    };
    const NotifyListContent content = TakeNotifyLines(store, 0, 10, titles);
    EXPECT_EQ(content.windowText, QStringLiteral("벡소 알림 (채널)"));
    EXPECT_EQ(content.lineHeight, kNotifyChannelLineHeight);
    const QStringList expected{MakeSummaryLine(6), MakeChannelLine(2, 6, QStringLiteral("R&D 6")),
                               MakeChannelLine(3, 4, QStringLiteral("R&D 4"))};
    EXPECT_EQ(content.lines, expected);
}

TEST(NotifyLines, NonPositiveLimitKeepsOnlyTheSummary)
{
    CNotifyItemStore store;
    store.FindChannel(1);
    store.AddNewPosts(1, Posts(1, 3));
    const NotifyListContent content = TakeNotifyLines(store, 1, 0, {});
    EXPECT_EQ(content.lines, QStringList{MakeSummaryLine(3)});
}

}  // namespace
