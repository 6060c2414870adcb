// The stepwise compaction against what may stop it: a set-aside copy settled, made anew or taken
// out of the schema while the compaction's notes of changes stand on it, at each of its stages;
// a set-up of its own that fails, a disk without the room it needs, and the damage it reads. Only
// the damage drops the compaction owed. Through the running store: a disk without the room is
// told once, the compaction stays owed and is not tried again until the disk has the room.
#include "store/post_file_compaction.h"

#include "stated_tables.h"
#include "store/channel_table_upkeep.h"
#include "store/post_file_upkeep.h"
#include "store/post_store_errors.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"
#include "support/damaged_btree.h"
#include "support/damaged_free_list.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <iostream>
#include <optional>

namespace vexo::test {
namespace {

constexpr int kSlice = 10;
constexpr int kRows = 60;

int Rows(CSqlDatabase& db, const QString& table)
{
    return db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(SqlQuoteIdentifier(table)));
}

// The connection's own triggers (those left naming a table that is gone too).
int TempTriggers(CSqlDatabase& db)
{
    return db.ExecuteScalar(QStringLiteral("select count(*) from temp.sqlite_master where type='trigger';"));
}

class CompactionTest : public StoreTest {
protected:
    QString Path() const { return PostDatabasePath(postDataFolder); }
    // A new posts' file.
    void Anew()
    {
        db.Close();
        ASSERT_TRUE(QFile::remove(Path()));
        db.Open(Path());
    }
    // Steps the compaction until it ends; how it ended (nothing past a bound of steps).
    static std::optional<CompactionEnd> Finish(StepwiseCompaction& compaction)
    {
        for (int steps = 0; steps < 10000; ++steps) {
            if (const std::optional<CompactionEnd> end = compaction.Step())
                return end;
        }
        return std::nullopt;
    }
};

// Where the compaction is when the schema is edited.
enum class Stage {
    Begun,    // its notes of changes stand on every table, no row copied yet
    Copying,  // some rows copied
    Copied,   // every row copied, the swap to come
};

TEST_F(CompactionTest, ACopySettledOrMadeAnewWhileACompactionRunsLeavesItToEndDone)
{
    // A mend or a recovery takes a table out of the schema by editing it, which SQLite does not
    // see as a drop: a compaction's notes of changes on that table would be left behind, naming
    // a table that is gone, and its next start would fail on them. Whatever the stage, the
    // compaction starts anew and ends done, the file sound and owing nothing.
    struct Edit {
        const char* name;
        // Made before the compaction starts; `key` names the channel.
        std::function<void(CSqlDatabase&, const QString& key)> before;
        // The edit while the compaction runs.
        std::function<void(CSqlDatabase&, const QString& key)> edit;
    };
    const Edit edits[] = {
        {"a tried copy settled once the refetch brought its rows back",
         [](CSqlDatabase& db, const QString& key) {
             MakeStatedTable(db, 0, key, kRows);
             const MendedTable mended = SetAsideChannelTable(db, 0, key, 100);
             ASSERT_EQ(mended.kept, kRows);
             // As a recovery that could not give every row leaves its copy.
             db.ExecuteDml(QStringLiteral("update Table_SetAside set recovered=0, tried='tools' where "
                                          "name='%1';")
                               .arg(mended.aside));
         },
         [](CSqlDatabase& db, const QString&) { ASSERT_EQ(SettleTriedCopies(db), 1); }},
        {"a channel's table set aside and its copy made anew",
         [](CSqlDatabase& db, const QString& key) { MakeStatedTable(db, 0, key, kRows); },
         [](CSqlDatabase& db, const QString& key) {
             const MendedTable mended = SetAsideChannelTable(db, 0, key, 200);
             ASSERT_EQ(mended.kept, kRows);
         }},
        {"a damaged table taken out of the schema",
         [](CSqlDatabase& db, const QString& key) { MakeStatedTable(db, 0, key, kRows); },
         [](CSqlDatabase& db, const QString& key) { ForgetDamagedTable(db, ChannelTableName(0, key)); }},
    };
    const std::pair<Stage, const char*> stages[] = {
        {Stage::Begun, "begun"}, {Stage::Copying, "copying"}, {Stage::Copied, "copied"}};
    for (const Edit& e : edits) {
        for (const auto& [stage, stageName] : stages) {
            SCOPED_TRACE(std::string(e.name) + ", " + stageName);
            Anew();
            const QString key = QStringLiteral("edited");
            // A channel of its own comes first, so the compaction is copying it meanwhile.
            MakeStatedTable(db, 0, QStringLiteral("first"), kRows);
            ASSERT_NO_FATAL_FAILURE(e.before(db, key));
            OweCompaction(db);

            StepwiseCompaction compaction(db, Path(), {}, kSlice);
            ASSERT_FALSE(compaction.Step());
            ASSERT_GT(TempTriggers(db), 0);
            if (stage == Stage::Copying) {
                ASSERT_FALSE(compaction.Step());
                ASSERT_FALSE(compaction.Step());
                ASSERT_FALSE(compaction.Copied());
            }
            for (int steps = 0; stage == Stage::Copied && !compaction.Copied(); ++steps) {
                ASSERT_LT(steps, 1000);
                ASSERT_FALSE(compaction.Step());
            }
            ASSERT_NO_FATAL_FAILURE(e.edit(db, key));
            QStringList tables = TableNames(db);
            tables.removeAll(QStringLiteral("Table_Compact"));  // its record goes with the compaction
            QList<int> rows;
            for (const QString& table : std::as_const(tables))
                rows << Rows(db, table);

            const std::optional<CompactionEnd> end = Finish(compaction);
            ASSERT_TRUE(end.has_value());
            EXPECT_EQ(*end, CompactionEnd::Done);
            EXPECT_GE(compaction.Restarts(), 1);
            EXPECT_FALSE(CompactionOwed(db));
            EXPECT_EQ(IntegrityCheckOf(Path()), QStringLiteral("ok"));
            EXPECT_EQ(TempTriggers(db), 0);
            QStringList after = TableNames(db);
            after.removeAll(QStringLiteral("Table_Compact"));
            EXPECT_EQ(after, tables);
            for (int i = 0; i < tables.size(); ++i)
                EXPECT_EQ(Rows(db, tables[i]), rows[i]) << tables[i].toStdString();
            EXPECT_EQ(CheckFilledRows(db, ChannelTableName(0, QStringLiteral("first"))), kRows);
        }
    }
}

TEST_F(CompactionTest, OnlyDamageReadFromTheFileDropsTheCompactionOwed)
{
    // What stops the compaction for a reason of its own leaves it owed, the posts' file as it
    // was and nothing of the build beside it; a damaged b-tree met while copying drops it, as
    // it would fail the same way until a mend changes the file.
    struct Case {
        const char* name;
        // Readies the failure on the posts' file; the room on the disk the compaction is told of
        // at each look (none given: plenty).
        std::function<void(CSqlDatabase& db, const QString& path)> ready;
        std::function<std::optional<uint64_t>(int look)> room;
        CompactionEnd end;
        bool owed;
    };
    const auto plenty = [](int) { return std::optional<uint64_t>(uint64_t{1} << 40); };
    const FreeDiskSpace plentyOnDisk = [](const QString&) {
        return std::optional<uint64_t>(uint64_t{1} << 40);
    };
    const Case cases[] = {
        {"the build's place taken by a folder",
         [](CSqlDatabase&, const QString& path) {
             ASSERT_TRUE(QDir().mkpath(StepwiseCompaction::BuildPath(path)));
         },
         plenty, CompactionEnd::Failed, true},
        {"a trigger of the build's name left on the connection by an edit of the schema",
         [](CSqlDatabase& db, const QString&) {
             db.ExecuteDml(QStringLiteral("create table scratch(x);"));
             db.ExecuteDml(
                 QStringLiteral("create temp trigger vexo_compact_0_i after insert on main.scratch "
                                "begin select 1; end;"));
             const int version = db.ExecuteScalar(QStringLiteral("pragma schema_version;"));
             db.ExecuteDml(QStringLiteral("pragma writable_schema=ON;"));
             db.ExecuteDml(QStringLiteral("delete from sqlite_master where name='scratch';"));
             db.ExecuteDml(QStringLiteral("pragma schema_version=%1;").arg(version + 1));
             db.ExecuteDml(QStringLiteral("pragma writable_schema=OFF;"));
             // Made anew under its name, as a copy is: the trigger left names it again.
             db.ExecuteDml(QStringLiteral("create table scratch(x);"));
         },
         plenty, CompactionEnd::Failed, true},
        {"a disk without the room the build needs", [](CSqlDatabase&, const QString&) {},
         [](int) { return std::optional<uint64_t>(StepwiseCompaction::kRoomReserve); }, CompactionEnd::NoRoom,
         true},
        {"a disk filled by another program while the build runs", [](CSqlDatabase&, const QString&) {},
         [](int look) {
             return std::optional<uint64_t>(look == 0 ? uint64_t{1} << 30
                                                      : StepwiseCompaction::kRoomReserve / 2);
         },
         CompactionEnd::NoRoom, true},
        {"a disk that cannot say how much it holds", [](CSqlDatabase&, const QString&) {},
         [](int) { return std::optional<uint64_t>(); }, CompactionEnd::Done, false},
        {"a channel table's root damaged",
         [](CSqlDatabase& db, const QString& path) {
             db.Close();
             ASSERT_TRUE(DamageBtree(path, ChannelTableName(0, QStringLiteral("b"))));
             db.Open(path);
         },
         plenty, CompactionEnd::Damaged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Anew();
        MakeStatedTable(db, 0, QStringLiteral("a"), kRows);
        MakeStatedTable(db, 0, QStringLiteral("b"), kRows);
        OweCompaction(db);
        ASSERT_NO_FATAL_FAILURE(c.ready(db, Path()));
        const int64_t sizeBefore = QFileInfo(Path()).size();
        int looks = 0;
        StepwiseCompaction compaction(db, Path(), {}, kSlice, [&](const QString& folder) {
            EXPECT_EQ(QDir(folder), QFileInfo(Path()).absoluteDir());
            return c.room(looks++);
        });
        const std::optional<CompactionEnd> end = Finish(compaction);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, c.end);
        if (c.end != CompactionEnd::Done && c.end != CompactionEnd::Damaged) {
            // Nothing of the compaction stands on the tables.
            EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from temp.sqlite_master where "
                                                      "type='trigger' and tbl_name <> 'scratch';")),
                      0);
        }
        db.Close();
        db.Open(Path());
        EXPECT_EQ(CompactionOwed(db), c.owed);
        if (c.end != CompactionEnd::Done) {
            EXPECT_EQ(QFileInfo(Path()).size(), sizeBefore);
            EXPECT_EQ(QFileInfo(StepwiseCompaction::BuildPath(Path())).isFile(), false);
        }
        if (c.end == CompactionEnd::NoRoom) {
            // What it needs: at least the pages the file uses, more than the disk has.
            const uint64_t used =
                static_cast<uint64_t>(db.ExecuteScalar(QStringLiteral("pragma page_count;")) -
                                      db.ExecuteScalar(QStringLiteral("pragma freelist_count;"))) *
                static_cast<uint64_t>(db.ExecuteScalar(QStringLiteral("pragma page_size;")));
            std::cout << c.name << ": " << compaction.RoomNeeded() << " bytes needed, "
                      << compaction.RoomFree() << " free\n";
            EXPECT_GE(compaction.RoomNeeded(), used);
            EXPECT_GT(compaction.RoomNeeded(), compaction.RoomFree());
            EXPECT_EQ(compaction.RoomFree(), *c.room(looks));
        }
        if (c.owed) {
            // A later try, on a connection of its own, ends done.
            db.Close();
            QDir().rmdir(StepwiseCompaction::BuildPath(Path()));
            db.Open(Path());
            StepwiseCompaction again(db, Path(), {}, kSlice, plentyOnDisk);
            EXPECT_EQ(Finish(again), CompactionEnd::Done);
            EXPECT_FALSE(CompactionOwed(db));
            EXPECT_EQ(CheckFilledRows(db, ChannelTableName(0, QStringLiteral("a"))), kRows);
            EXPECT_EQ(CheckFilledRows(db, ChannelTableName(0, QStringLiteral("b"))), kRows);
        }
    }
}

// ---- through the running store ----

class CompactionRoomStoreTest : public PostStoreTest {
protected:
    QString Key(int32_t id) const { return QStringLiteral("key%1").arg(id); }
    void AddChannels(CRSSDB& db)
    {
        for (int32_t id = 1; id <= 2; ++id)
            ASSERT_GT(db.ChannelAdd(id, 0, Key(id), ChannelTexts(id), 0, 0, 0), 0);
    }
    void Add(int32_t channelId, const QString& prefix, int count)
    {
        RSSPostListPtr posts(new RSSPostList);
        for (int i = 0; i < count; ++i)
            posts->append(NewPost(channelId, QStringLiteral("%1%2").arg(prefix).arg(i), QString(1500, u'x')));
        ASSERT_GT(store->PostAdd(posts, nullptr, channelId, 1, 0), 0);
    }
    bool Owed()
    {
        CSqlDatabase file;
        file.Open(DatabasePath());
        return CompactionOwed(file);
    }
    // Starts the store on the file and waits until it has nothing left to do.
    void Start()
    {
        host = std::make_unique<FakeHost>(userFolder);
        host->freeDiskBytes = free;
        AddChannels(MakeStore());
        ASSERT_TRUE(StartAndWait());
        ASSERT_TRUE(WaitIdle());
    }
    QString NoRoomText() const { return PostStoreErrorText(IDS_STORE_COMPACTION_NO_ROOM, {}); }
    int NoRoomTold()
    {
        int told = 0;
        const QString head = NoRoomText().section(u'%', 0, 0);
        for (const QString& error : host->Errors())
            told += error.startsWith(head) ? 1 : 0;
        return told;
    }

    int64_t free = -1;
};

TEST_F(CompactionRoomStoreTest, ADiskWithoutRoomIsToldOnceAndTheCompactionWaitsOwedUntilTheRoomIsThere)
{
    // A first run stores posts, and a mend leaves the file owing a compaction.
    Start();
    for (int32_t id = 1; id <= 2; ++id)
        Add(id, QStringLiteral("old"), kRows);
    ASSERT_TRUE(WaitIdle());
    store.reset();
    {
        CSqlDatabase file;
        file.Open(DatabasePath());
        OweCompaction(file);
        ForgetDamagedTable(file, ChannelTableName(0, Key(2)));
    }
    const int64_t fileSize = QFileInfo(DatabasePath()).size();
    ASSERT_NE(IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));

    // The disk has less room than the file: the user is told what the compaction needs, once;
    // nothing is built beside the file and the compaction stays owed.
    free = fileSize / 2;
    Start();
    ASSERT_EQ(NoRoomTold(), 1) << host->Errors().join(u'|').toStdString();
    const QString told = host->Errors().constFirst();
    std::cout << "told: " << told.toStdString() << "\n";
    EXPECT_FALSE(told.contains(u'%')) << told.toStdString();
    EXPECT_TRUE(told.contains(QDir(postDataFolder).absolutePath())) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(StepwiseCompaction::BuildPath(DatabasePath())));
    // Requests served meanwhile look at the disk again, and try nothing while the room is not
    // there; the user is not told again.
    Add(1, QStringLiteral("more"), 5);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(NoRoomTold(), 1);
    EXPECT_FALSE(QFileInfo::exists(StepwiseCompaction::BuildPath(DatabasePath())));
    store.reset();
    EXPECT_TRUE(Owed());
    EXPECT_GE(QFileInfo(DatabasePath()).size(), fileSize);

    // The next start finds the disk as it was: the compaction does not start, and the user,
    // told already, is not told again.
    Start();
    EXPECT_EQ(NoRoomTold(), 0);
    ASSERT_TRUE(Owed());

    // The room comes: the next request served has the compaction start, and it ends done.
    host->freeDiskBytes = int64_t{1} << 40;
    Add(1, QStringLiteral("last"), 5);
    ASSERT_TRUE(WaitIdle());
    store.reset();
    EXPECT_FALSE(Owed());
    EXPECT_EQ(IntegrityCheckOf(DatabasePath()), QStringLiteral("ok"));
    EXPECT_LT(QFileInfo(DatabasePath()).size(), fileSize);
    EXPECT_EQ(NoRoomTold(), 0);
    CSqlDatabase file;
    file.Open(DatabasePath());
    EXPECT_EQ(file.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(ChannelTableName(0, Key(1)))),
              kRows + 10);
}

}  // namespace
}  // namespace vexo::test
