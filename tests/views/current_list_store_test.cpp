// The list of posts on show over the real post store: a channel of 30 posts is loaded into the
// list, its page file holds their titles, and moving to the next unread post marks it read in
// the database.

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

namespace {

using namespace vexo::test;

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");

class ListLinks : public FakeLinks {
public:
    ICurrentPostList* CurrentList() override { return list; }
    CRSSCurrentList* list = nullptr;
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
    ASSERT_TRUE(LoadPostListStyle(QString()));
    CRSSCurrentList list;
    ListLinks listLinks;
    listLinks.list = &list;
    store = std::make_unique<CRSSDB>(*host, &listLinks);
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);
    ASSERT_GT(store->ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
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

}  // namespace
