// The list of posts on show over the real post store: a channel of 30 posts is loaded into the
// list, its page file holds their titles, and moving to the next unread post marks it read in
// the database; a long channel reaches the list whole, and a refresh whose result comes after
// the read that holds its posts shows none of them twice.

#include "store/post_schema.h"
#include "store/sql_database.h"
#include "store/store_runtime_fixture.h"
#include "views/current_list.h"
#include "views/current_list_adapters.h"
#include "views/page_styles.h"
#include "views/post_page_document.h"

#include "current_list_fakes.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSet>
#include <vector>

namespace {

using namespace vexo::test;

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");

class ListLinks : public FakeLinks {
public:
    ICurrentPostList* CurrentList() override { return list; }
    ICurrentPostList* list = nullptr;
};

// Hands the store's results on to the list of posts on show and notes each load on the way: its
// flag and the guids of its posts in the order they came.
class LoadRecorder : public ICurrentPostList {
public:
    struct Load {
        int32_t flag;
        QStringList guids;
    };

    explicit LoadRecorder(CRSSCurrentList& list) : list_(list) {}
    void OnPostsLoaded(const RSSPostListPtr& posts, const PostIdListPtr& removedIds, int32_t channelId,
                       int32_t flag) override
    {
        Load load{flag, {}};
        if (!posts.IsNull()) {
            for (const CRefPtr<RSSPost>& post : *posts)
                load.guids << post->guid;
        }
        loads.push_back(load);
        list_.OnPostsLoaded(posts, removedIds, channelId, flag);
    }
    void OnPostsChanged(int32_t channelId, const RSSPostListPtr& posts, int32_t mask, int32_t flag) override
    {
        list_.OnPostsChanged(channelId, posts, mask, flag);
    }
    void SetPostReadFlag(int32_t channelId, int32_t postId, int32_t read) override
    {
        list_.SetPostReadFlag(channelId, postId, read);
    }

    std::vector<Load> loads;

private:
    CRSSCurrentList& list_;
};

// The post view pane's part: the current list page written as a page file.
class PageFileHost : public RecordingHost {
public:
    void ShowCurrentList() override
    {
        RecordingHost::ShowCurrentList();
        QString contents, top, key;
        if (list->BuildCurrentListPage(contents, top, key))
            written = WriteHtmlFile(contents, path);
    }
    CRSSCurrentList* list = nullptr;
    QString path;
    bool written = false;
};

class CurrentListStoreTest : public PostStoreTest {
protected:
    // A serving store whose results go to `links`, holding channel 1.
    void StartWithChannel(ListLinks& links)
    {
        ASSERT_TRUE(LoadPostListStyle(QString()));
        store = std::make_unique<CRSSDB>(*host, &links);
        ASSERT_TRUE(StartAndWait());
        ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);
        ASSERT_GT(store->ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
    }
    int ReadFlagOf(const QString& guid)
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        return static_cast<int>(db.ExecuteScalar(
            QStringLiteral("select read from %1 where guid='%2';").arg(ChannelTableName(0, kKey), guid)));
    }
};

TEST_F(CurrentListStoreTest, ChannelOfThirtyPostsShownAndNextUnreadMarkedRead)
{
    CRSSCurrentList list;
    ListLinks listLinks;
    listLinks.list = &list;
    ASSERT_NO_FATAL_FAILURE(StartWithChannel(listLinks));
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < 30; ++i) {
        CRefPtr<RSSPost> post = NewPost(1, QStringLiteral("guid%1").arg(i, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("Stored title %1").arg(i));
        post->pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9) + platform::DateTimeSpan(0, 0, i, 0);
        posts->append(post);
    }
    ASSERT_GT(store->PostAdd(posts, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    CResultManager::OnDBResult(*store, &listLinks);  // nothing on show yet: dropped

    RecordingListView view;
    PageFileHost pageHost;
    pageHost.list = &list;
    pageHost.path = userFolder + QStringLiteral("list_page.html");
    CCurrentListStore storeLink(*store);
    RecordingPane pane;
    MemorySettings settings;
    list.SetLinks({&pageHost, &storeLink, &pane, &settings});
    list.SetListView(&view);

    list.ShowChannel(1, kKey, 0, false, false, false);
    ASSERT_TRUE(WaitUntil([&] {
        CResultManager::OnDBResult(*store, &listLinks);
        return pageHost.listShown > 0;
    }));
    ASSERT_EQ(view.model.Posts()->size(), 30);
    EXPECT_EQ(list.UnreadCount(), 30);
    ASSERT_TRUE(pageHost.written);
    QFile page(pageHost.path);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(html.contains(QStringLiteral("Stored title %1<").arg(i))) << i;

    // The newest post (29) is shown and read; 28 is read already; Space goes to 27.
    QString single, key;
    ASSERT_TRUE(list.SelectPostAt(0));
    ASSERT_EQ(list.CurrentPost()->guid, QStringLiteral("guid29"));
    ASSERT_TRUE(list.BuildCurrentPostPage(single, key, 1));
    ASSERT_TRUE(list.SetPostReadState(view.model.Posts()->at(1)->number, 1));
    ASSERT_TRUE(list.SelectNextPost(true));
    EXPECT_EQ(list.CurrentPost()->guid, QStringLiteral("guid27"));
    ASSERT_TRUE(list.BuildCurrentPostPage(single, key, 1));
    EXPECT_TRUE(single.contains(QStringLiteral("Stored title 27")));
    EXPECT_EQ(list.UnreadCount(), 27);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid29")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid28")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid27")), 1);
    EXPECT_EQ(ReadFlagOf(QStringLiteral("guid26")), 0);
    store->StopWorkThread();
}

TEST_F(CurrentListStoreTest, ALongChannelComesWholeAndALateRefreshShowsNoPostTwice)
{
    constexpr int kStored = 4196;
    constexpr int kRefreshed = 3;
    constexpr int kAll = kStored + kRefreshed;
    CRSSCurrentList list;
    LoadRecorder recorder(list);
    ListLinks listLinks;
    listLinks.list = &recorder;
    ASSERT_NO_FATAL_FAILURE(StartWithChannel(listLinks));
    // Posts `first` on, a minute apart; every fourth one read.
    QStringList guids;
    int unread = 0;
    const auto posts = [&](int first, int count) {
        RSSPostListPtr made(new RSSPostList);
        for (int i = first; i < first + count; ++i) {
            CRefPtr<RSSPost> post = NewPost(1, QStringLiteral("guid%1").arg(i, 5, 10, QLatin1Char('0')),
                                            QStringLiteral("Stored title %1").arg(i));
            post->pubdate = platform::DateTime(2006, 3, 1, 13, 5, 9) + platform::DateTimeSpan(0, 0, i, 0);
            post->read = i % 4 == 0 ? 1 : 0;
            unread += post->read == 0 ? 1 : 0;
            guids << post->guid;
            made->append(post);
        }
        return made;
    };
    RSSPostListPtr stored = posts(0, kStored);
    ASSERT_GT(store->PostAdd(stored, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    CResultManager::OnDBResult(*store, &listLinks);  // nothing on show yet: dropped
    recorder.loads.clear();

    RecordingListView view;
    RecordingHost listHost;
    CCurrentListStore storeLink(*store);
    RecordingPane pane;
    MemorySettings settings;
    list.SetLinks({&listHost, &storeLink, &pane, &settings});
    list.SetListView(&view);

    // A refresh stores new posts and the channel is read after it; the read's result goes to the
    // window first, as its queue comes before the refresh's.
    RSSPostListPtr refreshed = posts(kStored, kRefreshed);
    ASSERT_GT(store->PostAdd(refreshed, nullptr, 1, 2, 0), 0);
    ASSERT_TRUE(WaitIdle());
    list.ShowChannel(1, kKey, 0, false, false, false);
    ASSERT_TRUE(WaitIdle());
    CResultManager::OnDBResult(*store, &listLinks);

    // The read came whole, every post once, in the order the store holds them.
    ASSERT_EQ(recorder.loads.size(), 2u);
    EXPECT_EQ(recorder.loads[0].flag, kPostsReplace);
    EXPECT_EQ(recorder.loads[0].guids, guids);
    EXPECT_EQ(recorder.loads[1].flag, kPostsMerge);
    EXPECT_EQ(recorder.loads[1].guids.size(), kRefreshed);

    // On show: every post once, with the counts of the read alone.
    const RSSPostList& shown = *view.model.Posts();
    ASSERT_EQ(shown.size(), kAll);
    QSet<QString> shownGuids;
    for (const CRefPtr<RSSPost>& post : shown)
        shownGuids.insert(post->guid);
    EXPECT_EQ(shownGuids.size(), kAll);
    EXPECT_EQ(shown.first()->guid, guids.last());  // the newest first
    EXPECT_EQ(list.TotalCount(), kAll);
    EXPECT_EQ(list.UnreadCount(), unread);
    EXPECT_TRUE(list.IsOverLimit());
    EXPECT_EQ(listHost.boxes.size(), 1);
    EXPECT_EQ(listHost.listShown, 1);
    EXPECT_EQ(listHost.busy.last(), QStringLiteral("off"));
    store->StopWorkThread();
}

}  // namespace
