// Every row a damaged channel table held comes back: a second mend keeps what only an older copy
// holds, a looped table is set aside all the same, garbage pages cost no row, a row the recovery
// tool cannot read costs that row alone, and the store serves its requests while the rows come.
#include "store/channel_table_upkeep.h"

#include "platform/event.h"
#include "stated_tables.h"
#include "store/post_schema.h"
#include "store/post_store_errors.h"
#include "store/set_aside_recovery.h"
#include "store_fixture.h"
#include "support/damaged_btree.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <iostream>
#include <vector>

namespace vexo::test {
namespace {

TEST_F(StoreTest, ASecondMendTakesBackFromTheOlderCopyEveryRowTheChannelLost)
{
    // The channel was mended and recovered: its older copy is a sound table of its 600 rows. Then
    // one of its leaves is damaged and the channel mended again: what the leaf held comes back
    // from the older copy, marks and all, before that copy may go. Posts the user deleted in
    // between stay deleted where the damaged table's index says which rows it held.
    struct Case {
        const char* name;
        bool indexDamaged;  // the index cannot say which rows the table held
        int deleted;        // posts the user deleted before the second damage
    };
    const Case cases[] = {
        {"a leaf", false, 0},
        {"a leaf, after posts were deleted", false, 3},
        {"a leaf and the index", true, 0},
    };
    constexpr int kRows = 600;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("feed%1").arg(&c - cases);
        const QString table = ChannelTableName(0, key);
        MakeStatedTable(db, 0, key, kRows);
        Damage(db, path, table);
        const MendedTable first = SetAsideChannelTable(db, 0, key, 100);
        ASSERT_TRUE(first.toRecover);
        ASSERT_EQ(RecoverWaitingCopies(db).end, RecoveryEnd::Done);
        ASSERT_EQ(CheckFilledRows(db, table), kRows);
        // Deleted from the table's end, away from the leaf damaged next.
        for (int i = 1; i <= c.deleted; ++i)
            db.ExecuteDml(QStringLiteral("delete from %1 where guid='g%2';").arg(table).arg(kRows - i));
        if (c.indexDamaged)
            Damage(db, path, QStringLiteral("sqlite_autoindex_%1_1").arg(table));
        Damage(db, path, table, 3);
        ASSERT_FALSE(ChannelTableReadsWhole(db, table));

        const MendedTable second = SetAsideChannelTable(db, 0, key, 200, kRows - c.deleted);
        std::cout << c.name << ": " << second.kept << " kept, " << second.lost << " lost\n";
        EXPECT_EQ(second.spent, QStringList{first.aside});
        EXPECT_EQ(DropSetAsideCopies(db, second.spent), QStringList{first.aside});
        // Every post the older copy held is back, its marks as the user left them.
        EXPECT_EQ(second.kept, c.indexDamaged ? kRows : kRows - c.deleted);
        EXPECT_EQ(second.lost, 0);
        EXPECT_EQ(CheckFilledRows(db, table), second.kept);
        // Nothing is left to recover: the new copy holds every row as well.
        EXPECT_FALSE(second.toRecover);
        EXPECT_TRUE(CopiesToRecover(db).isEmpty());
        EXPECT_EQ(CheckFilledRows(db, second.aside), second.kept);
    }
}

// The recovery of the copies waiting for one, as the worker runs it: started beside the
// requests, waited for, its rows merged a slice at a time, taken in.
std::vector<SetAsideRecoveries::Outcome> RecoverAsTheWorker(
    CSqlDatabase& db, const RecoveryTools& tools = DefaultRecoveryTools())
{
    platform::Event ended;
    std::atomic<bool> stopping{false};
    SetAsideRecoveries recoveries(db, ended, stopping, tools);
    recoveries.Owe();
    std::vector<SetAsideRecoveries::Outcome> outcomes = StepUntilTheShellRuns(recoveries);
    if (recoveries.Running()) {
        EXPECT_TRUE(ended.Wait(600000));
    }
    while (outcomes.empty() && recoveries.HasWork())
        outcomes = recoveries.Step();
    return outcomes;
}

// A row of the kind MakeStatedTable fills, the next after `rows` of them.
void AddStatedRow(CSqlDatabase& db, const QString& table, int rows)
{
    db.ExecuteDml(QStringLiteral("insert into %1(guid, subject, read, scrap) values('g%2', '%3', %4, %5);")
                      .arg(table)
                      .arg(rows)
                      .arg(QString(500, QLatin1Char('a' + rows % 26)))
                      .arg((rows + 1) % 3 == 0 ? 1 : 0)
                      .arg((rows + 1) % 5 == 0 ? 1 : 0));
}

TEST_F(StoreTest, EveryRowOfTheSoundLeavesComesBackWhateverElseTheFileHolds)
{
    // A root that keeps its cells while its children are itself and other leaves of the table: no
    // row reads as it should. Or junk past the file's tables, some of it shaped as table leaves of
    // rows of 1,500 fields, which the tool would need a table that wide for and stop before any
    // row it cannot place. Either way the table is set aside, the channel stores a new post at
    // once, and the recovery brings back every row of the sound leaves, marks and all.
    struct Case {
        const char* name;
        bool (*damage)(const QString& path, const QString& table);
    };
    const Case cases[] = {
        {"a root whose children loop",
         [](const QString& path, const QString& table) { return LoopBtreeRoot(path, table); }},
        {"a damaged root and garbage pages past the tables",
         [](const QString& path, const QString& table) {
             return AppendGarbagePages(path, 64, 8, 1500) && DamageBtree(path, table);
         }},
    };
    constexpr int kRows = 600;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("feed%1").arg(&c - cases);
        const QString table = ChannelTableName(0, key);
        MakeStatedTable(db, 0, key, kRows);
        db.Close();
        ASSERT_TRUE(c.damage(path, table));
        db.Open(path);
        ASSERT_FALSE(ChannelTableReadsWhole(db, table));

        MendedTable mended;
        ASSERT_NO_THROW(mended = SetAsideChannelTable(db, 0, key, 100));
        std::cout << c.name << ": the mend kept " << mended.kept << " rows, " << mended.lost << " lost\n";
        EXPECT_TRUE(mended.toRecover);
        EXPECT_EQ(mended.kept + mended.lost, kRows);  // each row counted once
        EXPECT_EQ(CheckFilledRows(db, table), mended.kept);
        ASSERT_NO_THROW(AddStatedRow(db, table, kRows));

        const std::vector<SetAsideRecoveries::Outcome> outcomes = RecoverAsTheWorker(db);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
        std::cout << c.name << ": the recovery found " << outcomes[0].recovered << " rows, added "
                  << outcomes[0].added << "\n";
        EXPECT_EQ(outcomes[0].recovered, kRows);
        EXPECT_EQ(CheckFilledRows(db, table), kRows + 1);
        EXPECT_TRUE(ChannelTableReadsWhole(db, table));
        EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    }
}

TEST_F(StoreTest, RowsTheToolGivesComeBackWhenTheIndexIsDamagedTooOrTheCopyStaysCounted)
{
    // The table's root is damaged, and its guid index's root or one of its leaves: the index
    // cannot say (whole) which rows the copy held. Every row the tool gives for the copy comes
    // back with its marks where nothing but the copy can have left it, also beside another copy
    // of the same layout whose index lists its own rows. Where two such copies share the
    // recovery, nothing tells whose a row is: each copy stays, not used, with what may be left in
    // it counted, and no channel gets a row it did not hold.
    struct Case {
        const char* name;
        int indexChild;      // the index's child damaged; -1: its root
        int channels;        // copies recovered together
        bool othersIndexes;  // the other copies' indexes are damaged too
    };
    const Case cases[] = {
        {"the index's root", -1, 1, false},
        {"one leaf of the index", 1, 1, false},
        {"the index's root, beside a copy of one layout whose index reads", -1, 2, false},
        {"the index's root, two copies of one layout", -1, 2, true},
    };
    constexpr int kRows = 600;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own: rows of another case's copy would be among the pages searched.
        db.Close();
        ASSERT_TRUE(QFile::remove(path));
        db.Open(path);
        std::vector<MendedTable> mends;
        QStringList tables;
        for (int i = 0; i < c.channels; ++i) {
            const QString key = QStringLiteral("feed%1_%2").arg(&c - cases).arg(i);
            const QString table = ChannelTableName(0, key);
            MakeStatedTable(db, 0, key, kRows);
            // Rowids of their own: the same rowid and guid in two channels would be one row.
            db.ExecuteDml(QStringLiteral("update %1 set rowid = rowid + %2;").arg(table).arg(15000 * i));
            if (i == 0 || c.othersIndexes)
                Damage(db, path, QStringLiteral("sqlite_autoindex_%1_1").arg(table), c.indexChild);
            Damage(db, path, table);
            bool whole = true;
            IndexedRowsOf(db, table, &whole);
            ASSERT_EQ(whole, i != 0 && !c.othersIndexes);
            mends.push_back(SetAsideChannelTable(db, 0, key, 100));
            ASSERT_TRUE(mends.back().toRecover);
            EXPECT_EQ(mends.back().kept, 0);
            tables << table;
        }

        const std::vector<SetAsideRecoveries::Outcome> outcomes = RecoverAsTheWorker(db);
        ASSERT_EQ(outcomes.size(), static_cast<size_t>(c.channels));
        for (int i = 0; i < c.channels; ++i) {
            const SetAsideRecoveries::Outcome& outcome = outcomes[static_cast<size_t>(i)];
            std::cout << c.name << ": " << outcome.recovered << " rows back, " << outcome.left
                      << " left in the copy\n";
            EXPECT_EQ(outcome.end, RecoveryEnd::Done);
            MendReport report;
            report.Recovered(QStringLiteral("Feed"), outcome);
            const QString told = report.Take();
            if (!c.othersIndexes) {
                // Every row, marks and all, in its own channel; the copy was used.
                EXPECT_EQ(outcome.recovered, kRows);
                EXPECT_EQ(outcome.added, kRows);
                EXPECT_EQ(outcome.left, 0);
                EXPECT_EQ(CheckFilledRows(db, tables[i]), kRows);
                EXPECT_FALSE(CopiesToRecover(db).contains(mends[static_cast<size_t>(i)].aside));
                EXPECT_TRUE(told.contains(PostStoreErrorText(IDS_STORE_ROWS_RECOVERED, {}).arg(kRows).arg(0)))
                    << told.toStdString();
                continue;
            }
            // Nothing went into a channel that could be another's; the copy stays, whole, and the
            // user is told what may be left in it.
            EXPECT_EQ(outcome.added, 0);
            EXPECT_GE(outcome.left, kRows);
            EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(tables[i])), 0);
            EXPECT_TRUE(CopiesToRecover(db).contains(mends[static_cast<size_t>(i)].aside));
            EXPECT_TRUE(told.contains(PostStoreErrorText(IDS_STORE_ROWS_LEFT, {}).arg(outcome.left)))
                << told.toStdString();
        }
    }
}

// The last post of the table holds a text of 200 KB (an overflow chain), so its row is the last
// cell of the table's last leaf; that row is made to claim 2,147,483,392 bytes (as much as SQLite
// allocates at once), its first overflow page looping on itself.
bool HugeLastPost(CSqlDatabase& db, const QString& path, const QString& table, int)
{
    db.Close();
    const bool damaged = HugeCellAtTableEnd(path, table, QStringLiteral("desc"), 2147483392);
    db.Open(path);
    return damaged;
}

// One row of a leaf claims a size far past any row's and past the file's (its overflow page the
// leaf itself, or its first overflow page looping on itself).
bool HugeRowInThirdLeaf(CSqlDatabase& db, const QString& path, const QString& table, int)
{
    db.Close();
    const bool damaged = HugeCellInLeaf(path, table, 3);
    db.Open(path);
    return damaged;
}

// As HugeLastPost, the row claiming 300,000 bytes: less than the file holds, so only its looped
// chain tells it cannot be whole.
bool LoopedLastPostUnderTheBound(CSqlDatabase& db, const QString& path, const QString& table, int)
{
    db.Close();
    const bool damaged =
        QFileInfo(path).size() > 300000 && HugeCellAtTableEnd(path, table, QStringLiteral("desc"), 300000);
    db.Open(path);
    return damaged;
}

TEST_F(StoreTest, ARowTheToolCannotReadCostsThatRowAloneAndIsNotTriedAgainAtEveryStart)
{
    // One row claims a size far past any row's, with its overflow pages looped, and the table's
    // root is damaged. The tool passes over that row, or stops there after it wrote the rows of
    // the sound leaves: those come back either way; the copy stays, whole, with the row it could
    // not give; and the same tools are not run on it again.
    struct Case {
        const char* name;
        bool (*damage)(CSqlDatabase& db, const QString& path, const QString& table, int rows);
        const char* shell;  // a script standing for the shell; none: the shell itself
        RecoveryEnd end;
    };
    const char* const stopping = "#!/bin/sh\nsqlite3 \"$@\"\nexit 7\n";
    const Case cases[] = {
        {"a 2,147,483,392-byte row on the last leaf, the tool itself", HugeLastPost, nullptr,
         RecoveryEnd::Done},
        {"a 2,147,483,392-byte row on the last leaf, the tool stops at the end", HugeLastPost, stopping,
         RecoveryEnd::Failed},
        {"a row of about 2 GB in the third leaf, the tool itself", HugeRowInThirdLeaf, nullptr,
         RecoveryEnd::Done},
        {"a 300,000-byte row on the last leaf, less than the file holds, the tool itself",
         LoopedLastPostUnderTheBound, nullptr, RecoveryEnd::Done},
    };
    constexpr int kRows = 600;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("feed%1").arg(&c - cases);
        const QString table = ChannelTableName(0, key);
        RecoveryTools tools = DefaultRecoveryTools();
        if (c.shell != nullptr) {
            tools.shell = QDir(home().root()).filePath(QStringLiteral("stopping-sqlite3"));
            QFile script(tools.shell);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(c.shell);
            script.close();
            ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // A file of its own: the same rows in the pages of another case's damaged copy would
        // stand in for the row lost.
        db.Close();
        ASSERT_TRUE(QFile::remove(path));
        db.Open(path);
        MakeStatedTable(db, 0, key, kRows);
        ASSERT_TRUE(c.damage(db, path, table, kRows));
        db.Close();
        ASSERT_TRUE(DamageBtree(path, table));
        db.Open(path);

        const MendedTable mended = SetAsideChannelTable(db, 0, key, 100);
        ASSERT_TRUE(mended.toRecover);
        const std::vector<SetAsideRecoveries::Outcome> outcomes = RecoverAsTheWorker(db, tools);
        ASSERT_EQ(outcomes.size(), 1u);
        const SetAsideRecoveries::Outcome& outcome = outcomes[0];
        std::cout << c.name << ": " << outcome.recovered << " rows back, " << outcome.left
                  << " left in the copy\n";
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(outcome.recovered, kRows - 1);
        EXPECT_EQ(outcome.added, kRows - 1);
        EXPECT_EQ(outcome.left, 1);
        EXPECT_EQ(CheckFilledRows(db, table), kRows - 1);
        // The copy stays as it was, to be recovered by other tools; these are not run on it again.
        EXPECT_EQ(CopiesToRecover(db), QStringList{mended.aside});
        EXPECT_TRUE(SetAsideCopiesToRecover(db, RecoveryToolsStamp(tools)).empty());
        EXPECT_TRUE(RecoverAsTheWorker(db, tools).empty());
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(mended.aside)), kRows);

        // What the user is told: what came back, and what stays in the copy.
        MendReport report;
        report.Recovered(QStringLiteral("Feed"), outcome);
        const QString told = report.Take();
        EXPECT_TRUE(told.contains(PostStoreErrorText(IDS_STORE_ROWS_RECOVERED, {}).arg(kRows - 1).arg(0)))
            << told.toStdString();
        EXPECT_TRUE(told.contains(PostStoreErrorText(IDS_STORE_ROWS_LEFT, {}).arg(1))) << told.toStdString();

        // The refetch brings back the post the tools could not: the copy holds nothing more, and
        // it becomes a sound used copy without another run.
        QStringList missing;
        for (const auto& [rowid, guid] : IndexedRowsOf(db, mended.aside)) {
            if (db.ExecuteScalar(
                    QStringLiteral("select count(*) from %1 where guid='%2';").arg(table, guid)) == 0)
                missing << guid;
        }
        ASSERT_EQ(missing.size(), 1);
        AddStatedRow(db, table, missing[0].mid(1).toInt());
        EXPECT_EQ(SettleTriedCopies(db), 1);
        EXPECT_TRUE(CopiesToRecover(db).isEmpty());
        EXPECT_TRUE(ChannelTableReadsWhole(db, mended.aside));
        EXPECT_EQ(CheckFilledRows(db, mended.aside), kRows);
        EXPECT_EQ(DropSetAsideCopies(db, {mended.aside}), QStringList{mended.aside});
    }
}

TEST_F(StoreTest, APostFetchedAgainWhileItsCopyIsMergedKeepsEveryMarkTheCopyHolds)
{
    // A mended channel is fetched whole while the recovery merges its rows a slice at a time: a
    // fetched post whose row a slice already merged must be known as stored, or it is written
    // over and its marks are lost for good; one whose row comes later gets them back from the
    // merge. The worker's picture of the channel takes in each slice before the next request,
    // as here.
    struct Case {
        const char* name;
        int window;  // posts of the copy each fetch carries, the next ones at each; 0: all
    };
    const Case cases[] = {
        {"every old post, after the first slice", 0},
        {"a window of the old posts after each slice", 60},
    };
    constexpr int kRows = 600;
    const RecoverySlices slices{64, 50};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = static_cast<int32_t>(&c - cases) + 1;
        const QString key = QStringLiteral("feed%1").arg(id);
        const QString table = ChannelTableName(0, key);
        ChannelEntry& entry = AddChannel(id, 0, key);
        MakeStatedTable(db, 0, key, kRows);
        Damage(db, PostDatabasePath(postDataFolder), table);
        const MendedTable mended = SetAsideChannelTable(db, 0, key, 100);
        ASSERT_TRUE(mended.toRecover);
        ASSERT_LT(mended.kept, kRows - 2 * slices.rows);
        // As the worker after a mend: the entry reads what the channel holds now.
        db.Begin();
        ops.RecountChannel(entry);
        db.Commit();
        const auto marked = [](int i) { return (i + 1) % 3 == 0 || (i + 1) % 5 == 0; };
        const auto count = [&](const QString& where) {
            return static_cast<int>(
                db.ExecuteScalar(QStringLiteral("select count(*) from %1 %2;").arg(table, where)));
        };

        platform::Event ended;
        std::atomic<bool> stopping{false};
        SetAsideRecoveries recoveries(db, ended, stopping, DefaultRecoveryTools(), slices);
        recoveries.Owe();
        std::vector<SetAsideRecoveries::Outcome> outcomes = StepUntilTheShellRuns(recoveries);
        ASSERT_TRUE(recoveries.Running());
        ASSERT_TRUE(ended.Wait(600000));
        int next = 0;        // the next old post a fetch carries
        int storedAnew = 0;  // posts a fetch stored (their rows not merged yet)
        int restored = 0;    // of those, the posts whose copy holds marks
        int mergeSteps = 0;
        while (outcomes.empty() && recoveries.HasWork()) {
            outcomes = recoveries.Step();
            for (const MergedRows& rows : recoveries.TakeMergedRows())
                ops.TakeInMergedRows(rows);
            ++mergeSteps;
            // The picture agrees with the table after every slice.
            EXPECT_EQ(entry.postCount, count(QString()));
            EXPECT_EQ(entry.unreadCount, count(QStringLiteral("where ifnull(read, 0) = 0")));
            if (!outcomes.empty() || next >= kRows || (c.window == 0 && mergeSteps > 1))
                continue;
            // A fetch of the channel's feed, as a request between two slices.
            const int last = c.window == 0 ? kRows : std::min(kRows, next + c.window);
            db.Begin();
            for (; next < last; ++next) {
                RSSPost post = MakePost(id, QStringLiteral("g%1").arg(next));
                if (ops.AddOnePost(post, false)) {
                    ++storedAnew;
                    restored += marked(next) ? 1 : 0;
                }
            }
            db.Commit();
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_GT(mergeSteps, kRows / slices.rows);
        EXPECT_EQ(next, kRows);
        EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
        EXPECT_EQ(outcomes[0].recovered, kRows);
        // The fetches met posts merged already and posts still to come.
        EXPECT_GT(restored, 0);
        EXPECT_GT(kRows - storedAnew, mended.kept);
        // Every mark of the copy is on its post, and the count told is what happened: the posts
        // stored anew by a fetch got their marks back, the others came back from the copy.
        for (int i = 0; i < kRows; ++i) {
            SCOPED_TRACE(i);
            const QString guid = QStringLiteral("g%1").arg(i);
            // (The rows the table was filled with have no value for a mark they lack.)
            EXPECT_EQ(Column(table, QStringLiteral("ifnull(read, 0)"), guid), (i + 1) % 3 == 0 ? "1" : "0");
            EXPECT_EQ(Column(table, QStringLiteral("ifnull(scrap, 0)"), guid), (i + 1) % 5 == 0 ? "1" : "0");
        }
        EXPECT_EQ(count(QString()), kRows);
        EXPECT_EQ(outcomes[0].marked, restored);
        EXPECT_EQ(outcomes[0].added, kRows - mended.kept - storedAnew);
        // The copy is used only with every mark on its post.
        EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    }
}

TEST_F(StoreTest, AHoldingTableAKillLeftGoesASliceAtATimeWithTheRequestsServedInBetween)
{
    // A kill in the middle of a merge leaves its holding table; the next recovery drops it before
    // it starts. A table of tens of thousands of rows dropped at once would hold every request
    // that long (longer where SQLite overwrites what it frees): its rows go a slice at a time,
    // a request served after each, and the recovery then runs as ever.
    constexpr int kRows = 600;
    constexpr int kHeld = 400;  // rows the holding table holds
    const RecoverySlices slices{64, 50};
    const QString key = QStringLiteral("feed");
    const QString table = ChannelTableName(0, key);
    MakeStatedTable(db, 0, key, kRows);
    Damage(db, PostDatabasePath(postDataFolder), table);
    const MendedTable mended = SetAsideChannelTable(db, 0, key, 100);
    ASSERT_TRUE(mended.toRecover);
    const QString holding = QStringLiteral("merging_") + mended.aside;
    db.ExecuteDml(SetAsideCopy{mended.aside, 0, key}.DefinitionAs(holding));
    FillTable(db, holding, kHeld);
    // Where SQLite overwrites what it frees, the connection keeps doing so after the drop.
    db.ExecuteDml(QStringLiteral("pragma secure_delete=1;"));
    const auto held = [&] {
        return db.TableExists(holding) ? static_cast<int>(db.ExecuteScalar(
                                             QStringLiteral("select count(*) from %1;").arg(holding)))
                                       : -1;
    };

    platform::Event ended;
    std::atomic<bool> stopping{false};
    SetAsideRecoveries recoveries(db, ended, stopping, DefaultRecoveryTools(), slices);
    recoveries.Owe();
    int steps = 0;
    int fetched = kRows;
    for (int before = held(); before >= 0; ++steps) {
        ASSERT_LT(steps, 2 * kHeld);
        EXPECT_TRUE(recoveries.Step().empty());
        EXPECT_TRUE(recoveries.Stepping());
        // No more than a slice of rows went in the step, and a request is served before the next.
        const int after = held();
        EXPECT_TRUE(after == -1 ? before <= slices.rows : before - after == std::min(before, slices.rows))
            << before << " then " << after;
        ASSERT_FALSE(db.InTransaction());
        ASSERT_NO_THROW(AddStatedRow(db, table, fetched++));
        before = after;
    }
    EXPECT_GE(steps, kHeld / slices.rows);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma secure_delete;")), 1);

    // The recovery goes on as ever.
    std::vector<SetAsideRecoveries::Outcome> outcomes = StepUntilTheShellRuns(recoveries);
    ASSERT_TRUE(recoveries.Running());
    ASSERT_TRUE(ended.Wait(600000));
    while (outcomes.empty() && recoveries.HasWork())
        outcomes = recoveries.Step();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
    EXPECT_EQ(CheckFilledRows(db, table), fetched);
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());
}

TEST_F(StoreTest, ARecoverysCopyAndMergeGoASliceAtATimeWithTheRequestsServedInBetween)
{
    // The copy and the merge of a large recovery would hold every fetch while they run: they go a
    // slice at a time (pages copied, rows merged and committed), and what the store is asked in
    // between is done at once. A stop in the middle of either keeps the rows merged, leaves no
    // table of its own behind, and the next recovery finishes the work.
    constexpr int kRows = 600;
    const RecoverySlices slices{8, 50};
    const QString key = QStringLiteral("feed");
    const QString table = ChannelTableName(0, key);
    MakeStatedTable(db, 0, key, kRows);
    Damage(db, PostDatabasePath(postDataFolder), table);
    const MendedTable mended = SetAsideChannelTable(db, 0, key, 100);
    ASSERT_TRUE(mended.toRecover);
    ASSERT_LT(mended.kept, kRows - 2 * slices.rows);
    const auto holdingTables = [&] {
        return db.ExecuteScalar(
            QStringLiteral("select count(*) from sqlite_master where name like 'merging%';"));
    };
    const auto count = [&](const QString& name) {
        return db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(name));
    };
    int added = kRows;  // the guids of the posts fetched meanwhile
    const auto request = [&] {
        // A fetch storing a post, and the channel's count read back.
        ASSERT_FALSE(db.InTransaction());
        ASSERT_NO_THROW(AddStatedRow(db, table, added++));
        EXPECT_GT(count(table), mended.kept);
    };
    platform::Event ended;
    std::atomic<bool> stopping{false};
    // Steps as the worker between requests, up to `most` of them or until the recovery has told
    // its end; how many there were.
    const auto stepServing = [&](SetAsideRecoveries& recoveries, int most,
                                 std::vector<SetAsideRecoveries::Outcome>& outcomes) {
        int steps = 0;
        while (steps < most && (outcomes = recoveries.Step()).empty() && recoveries.HasWork()) {
            ++steps;
            if (recoveries.Running())
                EXPECT_TRUE(ended.Wait(600000));
            else
                request();
        }
        return steps;
    };

    struct Stop {
        const char* name;
        int steps;  // taken before the stop: within the copy, or within the merge
    };
    for (const Stop& stop : {Stop{"in the copy", 3}, Stop{"in the merge", 0}}) {
        SCOPED_TRACE(stop.name);
        SetAsideRecoveries recoveries(db, ended, stopping, DefaultRecoveryTools(), slices);
        recoveries.Owe();
        std::vector<SetAsideRecoveries::Outcome> outcomes;
        if (stop.steps > 0) {
            ASSERT_EQ(stepServing(recoveries, stop.steps, outcomes), stop.steps);
            EXPECT_TRUE(recoveries.Stepping());
            EXPECT_FALSE(recoveries.Running());
        } else {
            ASSERT_TRUE(StepUntilTheShellRuns(recoveries).empty());
            ASSERT_TRUE(ended.Wait(600000));
            ASSERT_EQ(stepServing(recoveries, 3, outcomes), 3);
            EXPECT_EQ(holdingTables(), 1);
        }
        const int before = count(table);
        recoveries.Stop();
        EXPECT_TRUE(recoveries.HasWork());  // owed again
        EXPECT_FALSE(recoveries.Stepping());
        EXPECT_EQ(holdingTables(), 0);
        EXPECT_EQ(CopiesToRecover(db), QStringList{mended.aside});
        EXPECT_EQ(count(table), before);
    }

    SetAsideRecoveries recoveries(db, ended, stopping, DefaultRecoveryTools(), slices);
    recoveries.Owe();
    std::vector<SetAsideRecoveries::Outcome> outcomes;
    const int steps = stepServing(recoveries, 100000, outcomes);
    // The copy's pages and the recovery's rows took many steps, a request served after each.
    EXPECT_GE(steps, kRows / slices.rows + 4);
    EXPECT_FALSE(recoveries.HasWork());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
    EXPECT_EQ(outcomes[0].recovered, kRows);
    // Every post and mark is back beside those fetched meanwhile, and the copy is a sound table of
    // the rows recovered, used.
    EXPECT_EQ(CheckFilledRows(db, table), added);
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    EXPECT_TRUE(ChannelTableReadsWhole(db, mended.aside));
    EXPECT_EQ(CheckFilledRows(db, mended.aside), kRows);
    EXPECT_EQ(IndexedRowsOf(db, mended.aside).size(), size_t(kRows));
    EXPECT_EQ(holdingTables(), 0);
}

}  // namespace
}  // namespace vexo::test
