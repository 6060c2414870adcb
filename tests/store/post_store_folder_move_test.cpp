// The post store lets go of its database while the data folder moves: the worker closes the
// database and its lock between two requests, holds every further request, and opens the
// database again at the folder it is told (or reports that it cannot, as a failed start).
#include "store/db_lock_file.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_errors.h"
#include "store_runtime_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vexo::test {
namespace {

const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff");

class PostStoreFolderMoveTest : public PostStoreTest {
protected:
    // A serving store with channel 1 holding three posts.
    void StartWithPosts()
    {
        ASSERT_TRUE(StartAndWait());
        ASSERT_EQ(store->GetState(), CRSSDB::State::Serving);
        ASSERT_GT(store->ChannelAdd(1, 0, kKey, ChannelTexts(1), 0, 0, 0), 0);
        RSSPostListPtr posts(new RSSPostList);
        for (const char* guid : {"a", "b", "c"})
            posts->append(NewPost(1, QString::fromLatin1(guid)));
        ASSERT_GT(store->PostAdd(posts, nullptr, 1, 2, 0), 0);
        ASSERT_TRUE(WaitIdle());
        TakeResults();
    }
    // True when some holder has the lock of the database at `path` (this process counts: the
    // lock is per open file).
    static bool LockHeld(const QString& path)
    {
        DatabaseLock probe;
        if (probe.Acquire(path))
            return false;
        return probe.HeldElsewhere();
    }
    static bool MoveDatabase(const QString& from, const QString& to)
    {
        return QDir().mkpath(to) && QFile::rename(PostDatabasePath(from), PostDatabasePath(to));
    }
    static qsizetype PostCountOf(const CDBResult& result)
    {
        const auto* channel = dynamic_cast<const CDBChannelResult*>(&result);
        return channel != nullptr && !channel->posts.IsNull() ? channel->posts->size() : -1;
    }
};

TEST_F(PostStoreFolderMoveTest, RequestsMadeWhileReleasedWaitAndAreServedAtTheNewFolder)
{
    StartWithPosts();
    ASSERT_TRUE(LockHeld(DatabasePath()));

    ASSERT_TRUE(store->ReleaseDatabase());
    // Nothing of the old folder is held any more: its files can move.
    EXPECT_FALSE(LockHeld(DatabasePath()));
    // Requests are taken, and wait: a read ahead of the folder in the same queue, an add behind.
    ASSERT_GT(store->ChannelGet(1, 0, 0), 0);
    RSSPostListPtr later(new RSSPostList{NewPost(1, QStringLiteral("d"))});
    ASSERT_GT(store->PostAdd(later, nullptr, 1, 2, 0), 0);
    const QString moved = QDir(home().root()).filePath(QStringLiteral("옮긴 곳/postdata/"));
    ASSERT_TRUE(MoveDatabase(postDataFolder, moved));
    EXPECT_EQ(store->Requests().Size(DB_QUEUE_HIGH), 1u);
    EXPECT_EQ(store->Requests().Size(DB_QUEUE_NORMAL), 1u);
    EXPECT_TRUE(TakeResults().empty());

    const int setPath = store->ChannelSetPath(moved);
    ASSERT_GT(setPath, 0);
    ASSERT_TRUE(WaitIdle());
    const auto results = TakeResults();
    ASSERT_GE(results.size(), 2u);
    // The folder is answered first, with 1; then the read finds the posts that moved.
    EXPECT_EQ(results[0]->code, WS_CHANNEL_SETPATH);
    EXPECT_EQ(results[0]->value, 1);
    EXPECT_EQ(results[1]->code, WS_CHANNEL_GET);
    EXPECT_EQ(PostCountOf(*results[1]), 3);
    EXPECT_TRUE(LockHeld(PostDatabasePath(moved)));
    // No new database took the old place.
    EXPECT_FALSE(QFileInfo::exists(DatabasePath()));

    store->StopWorkThread();
    CSqlDatabase check;
    check.Open(PostDatabasePath(moved));
    EXPECT_EQ(check.ExecuteScalar(QStringLiteral("select count(*) from channel_") + kKey), 4);
}

TEST_F(PostStoreFolderMoveTest, AReopenThatFailsIsReportedAsAFailedStart)
{
    StartWithPosts();
    ASSERT_TRUE(store->ReleaseDatabase());
    // A fetch that ends meanwhile waits for its answer.
    auto fetched = std::make_unique<CRSSChannel>(1, QStringLiteral("fetched"), QStringLiteral("guid"), 0,
                                                 QString(), 0, 0);
    RSSPostListPtr waiting(new RSSPostList{NewPost(1, QStringLiteral("w"))});
    const int waitingAdd = store->PostAdd(waiting, std::move(fetched), 1, 1, 0);
    ASSERT_GT(waitingAdd, 0);
    // A folder that cannot be made: a file stands where its parent would be.
    const QString blocker = QDir(home().root()).filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_GT(store->ChannelSetPath(blocker + QStringLiteral("/postdata/")), 0);

    ASSERT_TRUE(WaitUntil([&] { return store->GetState() == CRSSDB::State::Failed; }));
    ASSERT_EQ(host->Errors().size(), 1);
    EXPECT_TRUE(host->Errors()[0].startsWith(QStringLiteral("게시물 DB를 열 수 없습니다.")))
        << host->Errors()[0].toStdString();
    EXPECT_TRUE(host->Errors()[0].contains(blocker)) << host->Errors()[0].toStdString();
    EXPECT_TRUE(host->Errors()[0].endsWith(PostStoreErrorText(IDS_STORE_REFRESH_HELD, {})));
    // The waiting add is answered as failed; new requests are refused, not left waiting.
    const auto answers = TakeResults();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->id, waitingAdd);
    EXPECT_EQ(store->ChannelGet(1, 0, 0), -1);
    EXPECT_FALSE(store->ReleaseDatabase());
    // The database stays whole where it was.
    EXPECT_FALSE(LockHeld(DatabasePath()));
    CSqlDatabase check;
    check.Open(DatabasePath());
    EXPECT_EQ(check.ExecuteScalar(QStringLiteral("select count(*) from channel_") + kKey), 3);
}

TEST_F(PostStoreFolderMoveTest, AWorkerThatCannotPauseInTimeKeepsTheDatabase)
{
    // Before the start nothing is open, and after the stop nothing can be released.
    EXPECT_TRUE(MakeStore().ReleaseDatabase(0));
    StartWithPosts();

    host->holdBusy = true;
    ASSERT_GT(store->RequestVacuum(), 0);
    ASSERT_TRUE(host->busyEntered.Wait(10000));
    EXPECT_FALSE(store->ReleaseDatabase(200));
    host->holdBusy = false;
    host->releaseBusy.Set();

    // The refused release is forgotten: the worker goes on serving at the same folder.
    ASSERT_TRUE(WaitIdle());
    TakeResults();
    ASSERT_GT(store->ChannelGet(1, 0, 0), 0);
    ASSERT_TRUE(WaitIdle());
    const auto results = TakeResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(PostCountOf(*results[0]), 3);
    EXPECT_TRUE(LockHeld(DatabasePath()));

    store->StopWorkThread();
    EXPECT_FALSE(store->ReleaseDatabase(0));
}

}  // namespace
}  // namespace vexo::test
