// The posts' file as a whole: a compaction owed is recorded in the file, outlives the connection,
// and goes only once the compaction is done. Through the running store: a compaction the file
// owes is done at start.
#include "store/post_file_upkeep.h"

#include "store/channel_table_upkeep.h"
#include "store/post_store_errors.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"
#include "support/damaged_btree.h"
#include "support/damaged_free_list.h"

#include <gtest/gtest.h>
#include <iostream>

namespace vexo::test {
namespace {

constexpr int kRows = 60;

// Two channel tables of `kRows` rows of about a kilobyte, each row with its read state.
void FillChannels(CSqlDatabase& db)
{
    for (const char* key : {"a", "b"}) {
        const QString table = ChannelTableName(0, QString::fromLatin1(key));
        ASSERT_TRUE(CreateChannelTables(db, 0, QString::fromLatin1(key)));
        db.Begin();
        for (int i = 0; i < kRows; ++i)
            db.ExecuteDml(QStringLiteral("insert into %1(guid, subject, read) values('g%2', '%3', %4);")
                              .arg(table)
                              .arg(i)
                              .arg(QString(500, QLatin1Char('a' + i % 26)))
                              .arg(i % 3 == 0 ? 1 : 0));
        db.Commit();
    }
}

int Rows(CSqlDatabase& db, const QString& table, const QString& where = QString())
{
    return db.ExecuteScalar(QStringLiteral("select count(*) from %1%2;").arg(table, where));
}

TEST_F(StoreTest, ACompactionOwedOutlivesTheConnectionAndAFailedTryUntilItIsDone)
{
    const QString path = PostDatabasePath(postDataFolder);
    FillChannels(db);
    EXPECT_FALSE(CompactionOwed(db));
    OweCompaction(db);
    OweCompaction(db);  // owed twice: one compaction
    db.Close();
    db.Open(path);
    EXPECT_TRUE(CompactionOwed(db));

    // Another reader of the file holds the compaction off: it is owed still.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "begin; select count(*) from channel_a;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    db.SetBusyTimeout(0);
    QString detail;
    EXPECT_EQ(CompactOwed(db, &detail), CompactionEnd::Failed);
    EXPECT_FALSE(detail.isEmpty());
    sqlite3_exec(reader, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    db.Close();
    db.Open(path);
    EXPECT_TRUE(CompactionOwed(db));

    EXPECT_EQ(CompactOwed(db), CompactionEnd::Done);
    db.Close();
    db.Open(path);
    EXPECT_FALSE(CompactionOwed(db));
    EXPECT_EQ(Rows(db, QStringLiteral("channel_a")), kRows);
}

// ---- through the running store ----

class PostFileStoreTest : public PostStoreTest {
protected:
    static QString KeyOf(int32_t id) { return QStringLiteral("key%1").arg(id); }
    void AddChannels(CRSSDB& db)
    {
        for (int32_t id = 1; id <= 2; ++id)
            ASSERT_GT(db.ChannelAdd(id, 0, KeyOf(id), ChannelTexts(id), 0, 0, 0), 0);
    }
    // One fetch's posts, each of about three kilobytes.
    void Add(CRSSDB& db, int32_t channelId, const QString& prefix, int count)
    {
        RSSPostListPtr posts(new RSSPostList);
        for (int i = 0; i < count; ++i)
            posts->append(NewPost(channelId, QStringLiteral("%1%2").arg(prefix).arg(i), QString(1500, u'x')));
        ASSERT_GT(db.PostAdd(posts, nullptr, channelId, 1, 0), 0);
    }
    // The answers of the post adds served since the last look: true for each stored.
    std::vector<bool> AddAnswers()
    {
        std::vector<bool> stored;
        for (const auto& result : TakeResults()) {
            if (auto* answer = dynamic_cast<CDBPostResult*>(result.get()))
                stored.push_back(!answer->failed);
        }
        return stored;
    }
    int StoredRows(int32_t channelId)
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        return db.ExecuteScalar(
            QStringLiteral("select count(*) from %1;").arg(ChannelTableName(0, KeyOf(channelId))));
    }
    // A first run stores `kRows` posts in each channel.
    void FirstRun()
    {
        CRSSDB& db = MakeStore();
        ASSERT_TRUE(StartAndWait());
        AddChannels(db);
        for (int32_t id = 1; id <= 2; ++id)
            Add(db, id, QStringLiteral("old"), kRows);
        ASSERT_TRUE(WaitIdle());
        store.reset();
        host = std::make_unique<FakeHost>(userFolder);
    }
};

TEST_F(PostFileStoreTest, ACompactionTheFileOwesIsDoneAtStart)
{
    FirstRun();
    {
        // As a run killed after a mend leaves the file: the mend's pages out of the schema, the
        // compaction recorded.
        CSqlDatabase file;
        file.Open(DatabasePath());
        OweCompaction(file);
        ForgetDamagedTable(file, ChannelTableName(0, KeyOf(2)));
    }
    ASSERT_NE(IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));

    CRSSDB& db = MakeStore();
    AddChannels(db);
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(WaitIdle());
    store.reset();
    EXPECT_EQ(IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
    CSqlDatabase file;
    file.Open(DatabasePath());
    EXPECT_FALSE(CompactionOwed(file));
    EXPECT_EQ(
        file.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(ChannelTableName(0, KeyOf(1)))),
        kRows);
}

}  // namespace
}  // namespace vexo::test
