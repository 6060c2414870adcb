// The posts' file as a whole: a damaged list of free pages is told from damage elsewhere and
// mended by a rebuild with every row kept; a compaction owed is recorded in the file, outlives the
// connection, and goes only once the compaction is done or cannot be done until the file changes.
// Through the running store: a damaged free list fails a post add, the store rebuilds the file
// before the next request and says so; a compaction the file owes is done at start.
#include "store/post_file_upkeep.h"

#include "store/channel_table_upkeep.h"
#include "store/post_file_compaction.h"
#include "store/post_store_errors.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"
#include "support/damaged_btree.h"
#include "support/damaged_free_list.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <iostream>
#include <iterator>
#include <optional>

namespace vexo::test {
namespace {

constexpr int kRows = 60;

// Channel tables of `rows` rows of about a kilobyte each, every row with its read state.
void FillChannels(CSqlDatabase& db, const QStringList& keys, int rows)
{
    for (const QString& key : keys) {
        const QString table = ChannelTableName(0, key);
        ASSERT_TRUE(CreateChannelTables(db, 0, key));
        db.Begin();
        for (int i = 0; i < rows; ++i)
            db.ExecuteDml(QStringLiteral("insert into %1(guid, subject, read) values('g%2', '%3', %4);")
                              .arg(table)
                              .arg(i)
                              .arg(QString(500, QLatin1Char('a' + i % 26)))
                              .arg(i % 3 == 0 ? 1 : 0));
        db.Commit();
    }
}

// Two channel tables of `kRows` rows.
void FillChannels(CSqlDatabase& db)
{
    FillChannels(db, {QStringLiteral("a"), QStringLiteral("b")}, kRows);
}

int Rows(CSqlDatabase& db, const QString& table, const QString& where = QString())
{
    return db.ExecuteScalar(QStringLiteral("select count(*) from %1%2;").arg(table, where));
}

enum class Damage {
    None,
    FreeListLoop,           // the first trunk names itself, without leaves
    FreeListLoopPageTaken,  // the same, and a write took the trunk as a page of its own
    TableRoot,              // a channel table's root page is overwritten
    PagesOutOfTheSchema,    // a table left the schema without its pages (as a mend leaves them)
    TableRootAndFreeList,
};

struct FileCase {
    const char* name;
    Damage damage;
    bool onlyFreeList;  // what the check of the file finds
    CompactionEnd end;  // how a rebuild ends
};

class PostFileCheckTest : public StoreTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(PostFileCheckTest, TheCheckNamesOnlyTheFreeListWhereARebuildKeepsEveryRow)
{
    const FileCase& c = GetParam();
    const QString path = PostDatabasePath(postDataFolder);
    FillChannels(db);
    db.ExecuteDml(QStringLiteral("create table left_out(x text);"));
    db.ExecuteDml(QStringLiteral("insert into left_out values('%1');").arg(QString(20000, u'z')));
    OweCompaction(db);  // while it can be written: a damaged free list refuses new pages
    db.Close();
    ASSERT_TRUE(FreeSomePages(path));
    if (c.damage == Damage::FreeListLoop || c.damage == Damage::FreeListLoopPageTaken ||
        c.damage == Damage::TableRootAndFreeList) {
        ASSERT_TRUE(DamageFreeList(path));
    }
    if (c.damage == Damage::TableRoot || c.damage == Damage::TableRootAndFreeList) {
        ASSERT_TRUE(DamageBtree(path, QStringLiteral("channel_b")));
    }
    db.Open(path);
    if (c.damage == Damage::FreeListLoopPageTaken)
        db.ExecuteDml(QStringLiteral("create table took_the_trunk(x text);"));  // its root is one page
    if (c.damage == Damage::PagesOutOfTheSchema)
        ForgetDamagedTable(db, QStringLiteral("left_out"));
    std::cout << c.name << ": "
              << IntegrityCheckOf(path).split(u'\n').mid(0, 4).join(QStringLiteral(" | ")).toStdString()
              << "\n";

    EXPECT_EQ(OnlyFreePageListDamaged(db), c.onlyFreeList);

    EXPECT_EQ(CompactOwed(db), c.end);
    // Owed still only where another try may do it.
    EXPECT_EQ(CompactionOwed(db), c.end == CompactionEnd::Failed);
    if (c.end != CompactionEnd::Done)
        return;
    EXPECT_EQ(IntegrityCheckOf(path), QStringLiteral("ok"));
    for (const char* table : {"channel_a", "channel_b"}) {
        EXPECT_EQ(Rows(db, QString::fromLatin1(table)), kRows) << table;
        EXPECT_EQ(Rows(db, QString::fromLatin1(table), QStringLiteral(" where read=1")), kRows / 3) << table;
    }
    // The rebuilt file takes posts again.
    db.ExecuteDml(
        QStringLiteral("insert into channel_a(guid, subject) values('new', '%1');").arg(QString(9000, u'n')));
    EXPECT_EQ(IntegrityCheckOf(path), QStringLiteral("ok"));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, PostFileCheckTest,
    ::testing::Values(
        FileCase{"Sound", Damage::None, false, CompactionEnd::Done},
        FileCase{"FreeListLoop", Damage::FreeListLoop, true, CompactionEnd::Done},
        FileCase{"FreeListLoopPageTaken", Damage::FreeListLoopPageTaken, true, CompactionEnd::Done},
        FileCase{"TableRoot", Damage::TableRoot, false, CompactionEnd::Damaged},
        FileCase{"PagesOutOfTheSchema", Damage::PagesOutOfTheSchema, false, CompactionEnd::Done},
        FileCase{"TableRootAndFreeList", Damage::TableRootAndFreeList, false, CompactionEnd::Damaged}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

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

    // Starts the store on the first run's file with its free list damaged. The first refresh of
    // channel 1 needs pages and fails; the store rebuilds the file and tells the user once, of
    // the rebuild and not of a channel's trouble.
    void StartOnADamagedFreeList()
    {
        FirstRun();
        ASSERT_TRUE(FreeSomePages(DatabasePath()));
        ASSERT_TRUE(DamageFreeList(DatabasePath()));
        AddChannels(MakeStore());
        ASSERT_TRUE(StartAndWait());
        Add(*store, 1, QStringLiteral("first"), 20);
        ASSERT_TRUE(WaitIdle());
        ASSERT_EQ(AddAnswers(), std::vector<bool>{false});
        ASSERT_EQ(host->Errors(), QStringList{PostStoreErrorText(IDS_STORE_FILE_REBUILT, {})})
            << host->Errors().join(u'|').toStdString();
    }
};

TEST_F(PostFileStoreTest, ADamagedFreeListIsRebuiltBeforeTheNextRequestEveryRowKept)
{
    ASSERT_NO_FATAL_FAILURE(StartOnADamagedFreeList());
    CRSSDB& db = *store;

    // The next refresh of both channels stores.
    Add(db, 1, QStringLiteral("first"), 20);
    Add(db, 2, QStringLiteral("second"), 20);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(AddAnswers(), (std::vector<bool>{true, true}));
    store.reset();
    std::cout << "posts stored after the free list's damage: " << StoredRows(1) - kRows << " + "
              << StoredRows(2) - kRows << "\n";
    EXPECT_EQ(StoredRows(1), kRows + 20);
    EXPECT_EQ(StoredRows(2), kRows + 20);
    EXPECT_EQ(IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
    EXPECT_EQ(host->Errors().size(), 1);
}

TEST_F(PostFileStoreTest, ATableFoundWholeBeforeARebuildIsStillMendedWhenDamagedLaterInTheRun)
{
    // The free list's damage fails the first refresh of a channel whose table reads whole; the
    // store rebuilds the file. Later in the same run that table's own pages are damaged (a bad
    // sector met then): the next refresh finds the table unreadable and the store mends it, as
    // it would a table it never looked at.
    ASSERT_NO_FATAL_FAILURE(StartOnADamagedFreeList());
    CRSSDB& db = *store;

    ASSERT_TRUE(DamageBtreeInUse(DatabasePath(), ChannelTableName(0, KeyOf(1))));
    Add(db, 1, QStringLiteral("second"), 20);
    ASSERT_TRUE(WaitUntil([&] { return host->Errors().size() == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(host->Errors()[1].startsWith(PostStoreErrorText(IDS_STORE_TABLES_MENDED, {})))
        << host->Errors()[1].toStdString();
    // The channel stores again.
    TakeResults();
    Add(db, 1, QStringLiteral("third"), 20);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(AddAnswers(), std::vector<bool>{true});
    store.reset();
    EXPECT_GE(StoredRows(1), 20);
}

TEST_F(StoreTest, ACompactionGoesAStepAtATimeAndKeepsEveryChangeOfTheRequestsBetween)
{
    // A compaction of the whole file at once holds every request for as long as the file takes to
    // rewrite. Stepwise, each step copies no more than a slice of rows (and of the rows changed
    // since), a request is served after each, and the file that takes the old one's place holds
    // every row with its rowid as the requests left it, the search file still beside it; the
    // pages out of the schema and the free ones are gone. A table made meanwhile starts the
    // build anew.
    constexpr int kSlice = 40;
    constexpr int kTableRows = 300;
    const QString path = PostDatabasePath(postDataFolder);
    const QString searchFile = SearchDatabasePath(postDataFolder);
    ASSERT_TRUE(AttachSearchFile(db, searchFile));
    ASSERT_TRUE(CreateTemporarySearchTable(db, QStringLiteral("hits")));
    db.ExecuteDml(QStringLiteral("insert into channel_hits_search(guid, subject) values('h1', 'hit');"));
    const QStringList keys{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("gone"), QStringLiteral("dropped")};
    FillChannels(db, keys, kTableRows);
    QStringList tables;
    for (const QString& key : keys)
        tables << ChannelTableName(0, key);
    // As a mend leaves the file: a table out of the schema with its pages, a copy dropped.
    OweCompaction(db);
    ForgetDamagedTable(db, tables[3]);
    db.ExecuteDml(QStringLiteral("drop table %1;").arg(tables[4]));
    QStringList kept = tables.mid(0, 3);
    const int64_t pagesBefore = db.ExecuteScalar(QStringLiteral("pragma main.page_count;"));
    ASSERT_GT(db.ExecuteScalar(QStringLiteral("pragma main.freelist_count;")), 0);
    ASSERT_NE(IntegrityCheckOf(path), QStringLiteral("ok"));

    // What each table holds, row by row, with the rowids.
    const auto contents = [&] {
        QStringList all;
        for (const QString& table : std::as_const(kept))
            all << db.ExecuteScalarText(
                QStringLiteral("select group_concat(r, ',') from (select rowid || ':' || guid || ':' || "
                               "ifnull(read, 0) || ':' || length(subject) as r from %1 order by rowid);")
                    .arg(table));
        return all;
    };
    // The requests served between the steps, in turn, on the tables in turn: a post stored, a
    // mark changed, a post deleted, a post written over (a REPLACE, which takes its row's place),
    // every post of a channel marked read; and once, a new channel's table made.
    struct Request {
        const char* name;
        const char* sql;  // %1: the table, %2: a number
    };
    const Request requests[] = {
        {"a post stored", "insert or ignore into %1(guid, subject, read) values('new%2', 'new', 0);"},
        {"a mark changed", "update %1 set read=1 - ifnull(read, 0) where guid='g%2';"},
        {"a post deleted", "delete from %1 where guid='g%2';"},
        {"a post written over", "insert or replace into %1(guid, subject, read) values('g%2', 'again', 1);"},
        {"a channel marked read", "update %1 set read=1 where ifnull(read, 0)=0 and %2 >= 0;"},
    };
    StepwiseCompaction compaction(
        db, path, [&] { return ReattachSearchFile(db, searchFile); }, kSlice);
    std::optional<CompactionEnd> end;
    int steps = 0;
    QStringList before;
    for (int64_t copied = 0; !(end = compaction.Step()); ++steps) {
        ASSERT_LT(steps, 10000);
        // No more than a slice of rows, and a slice of the rows changed since, in one step.
        EXPECT_LE(compaction.RowsCopied() - copied, 2 * kSlice);
        copied = compaction.RowsCopied();
        ASSERT_FALSE(db.InTransaction());
        const Request& request = requests[steps % std::size(requests)];
        SCOPED_TRACE(request.name);
        db.ExecuteDml(
            QString::fromLatin1(request.sql).arg(kept[steps % kept.size()]).arg(steps * 7 % kTableRows));
        if (steps == 12) {
            ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("made")));
            kept << ChannelTableName(0, QStringLiteral("made"));
            db.ExecuteDml(
                QStringLiteral("insert into %1(guid, subject) values('m1', 'made');").arg(kept.last()));
        }
        before = contents();
    }
    ASSERT_EQ(*end, CompactionEnd::Done);
    std::cout << "compacted in " << steps << " steps, " << compaction.RowsCopied() << " rows copied, "
              << compaction.Restarts() << " restart\n";
    EXPECT_GT(steps, kept.size() * kTableRows / kSlice);
    EXPECT_EQ(compaction.Restarts(), 1);
    // The connection holds the compacted file now: every row as the requests left it, the file
    // sound and no larger than its rows, the search file attached, the compaction no longer owed.
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(IntegrityCheckOf(path), QStringLiteral("ok"));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma main.freelist_count;")), 0);
    // About what SQLite's own compaction makes of the same rows (an index filled in the rows'
    // order rather than its own may take a few pages more).
    const int64_t pages = db.ExecuteScalar(QStringLiteral("pragma main.page_count;"));
    const QString reference = path + QStringLiteral(".reference");
    db.ExecuteDml(QStringLiteral("VACUUM main INTO '%1';").arg(reference));
    const int64_t referencePages =
        QFileInfo(reference).size() / db.ExecuteScalar(QStringLiteral("pragma page_size;"));
    QFile::remove(reference);
    std::cout << pagesBefore << " pages before, " << pages << " after, " << referencePages << " by VACUUM\n";
    EXPECT_LT(pages, pagesBefore);
    EXPECT_LE(pages, referencePages * 5 / 4);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma main.auto_vacuum;")), 0);
    EXPECT_EQ(db.ExecuteScalarText(QStringLiteral("pragma main.encoding;")), QStringLiteral("UTF-16le"));
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_hits_search;")), 1);
    EXPECT_EQ(SchemaOfTable(db, QStringLiteral("channel_hits_search")), kSearchSchema);
    EXPECT_FALSE(CompactionOwed(db));
    EXPECT_FALSE(QFileInfo::exists(StepwiseCompaction::BuildPath(path)));
    // The posts' file works as ever: a post stored, the file reopened.
    db.ExecuteDml(QStringLiteral("insert into %1(guid, subject) values('after', 'after');").arg(kept[0]));
    db.Close();
    db.Open(path);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1 where guid='after';").arg(kept[0])),
              1);
}

TEST_F(StoreTest, ACompactionGivenUpLeavesTheFileAsItWasAndStillOwed)
{
    // The program ends (or a search comes) in the middle of a compaction: what it built goes, the
    // posts' file is as the requests left it and still owes the compaction; one a kill left is
    // removed at the next open.
    const QString path = PostDatabasePath(postDataFolder);
    FillChannels(db);
    OweCompaction(db);
    ForgetDamagedTable(db, ChannelTableName(0, QStringLiteral("b")));
    {
        StepwiseCompaction compaction(db, path, {}, 10);
        for (int i = 0; i < 3; ++i)
            ASSERT_FALSE(compaction.Step());
        EXPECT_TRUE(QFileInfo::exists(StepwiseCompaction::BuildPath(path)));
        db.ExecuteDml(QStringLiteral("update channel_a set read=1;"));
    }
    EXPECT_FALSE(QFileInfo::exists(StepwiseCompaction::BuildPath(path)));
    EXPECT_TRUE(CompactionOwed(db));
    EXPECT_EQ(Rows(db, QStringLiteral("channel_a"), QStringLiteral(" where read=1")), kRows);
    // No trigger of the build is left on the connection.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from temp.sqlite_master;")), 0);
    QFile left(StepwiseCompaction::BuildPath(path));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write("left by a kill");
    left.close();
    StepwiseCompaction::RemoveLeftBuild(path);
    EXPECT_FALSE(QFileInfo::exists(StepwiseCompaction::BuildPath(path)));
}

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
