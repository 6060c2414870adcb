#pragma once
// Channel tables of stated rows for the tests of mends and recoveries: filled with rows of about a
// kilobyte, every third read and every fifth scrapped, damaged as a test asks, and recovered as
// the worker recovers them.

#include "store/channel_table_upkeep.h"
#include "store/post_schema.h"
#include "store/set_aside_recovery.h"
#include "store/sql_database.h"
#include "store/table_recovery.h"
#include "support/damaged_btree.h"

#include <gtest/gtest.h>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

namespace vexo::test {

// Rows of about a kilobyte each: a table of them spans pages of its own below its first.
inline void FillTable(CSqlDatabase& db, const QString& table, int rows)
{
    db.Begin();
    for (int i = 0; i < rows; ++i)
        db.ExecuteDml(QStringLiteral("insert into %1(guid, subject) values('g%2', '%3');")
                          .arg(table)
                          .arg(i)
                          .arg(QString(500, QLatin1Char('a' + i % 26))));
    db.Commit();
}

// The channel's table, filled (FillTable) with the states the user gave: every third post read,
// every fifth scrapped.
inline void MakeStatedTable(CSqlDatabase& db, int32_t type, const QString& key, int rows)
{
    const QString table = ChannelTableName(type, key);
    ASSERT_TRUE(CreateChannelTables(db, type, key));
    FillTable(db, table, rows);
    db.ExecuteDml(QStringLiteral("update %1 set read=1 where rowid % 3 = 0;").arg(table));
    db.ExecuteDml(QStringLiteral("update %1 set scrap=1 where rowid % 5 = 0;").arg(table));
}

// Checks each row of a table MakeStatedTable filled; returns the rows seen.
inline int CheckFilledRows(CSqlDatabase& db, const QString& table)
{
    CSqlQuery rows = db.ExecuteQuery(
        QStringLiteral("select guid, read, scrap, subject from %1 order by guid;").arg(table));
    int seen = 0;
    for (; !rows.AtEnd(); rows.NextRow(), ++seen) {
        const int i = rows.GetText(0).mid(1).toInt();
        SCOPED_TRACE(rows.GetText(0).toStdString());
        // FillTable's rows went in in guid order, so the first row (rowid 1) is 'g0'.
        EXPECT_EQ(rows.GetInt(1), (i + 1) % 3 == 0 ? 1 : 0);
        EXPECT_EQ(rows.GetInt(2), (i + 1) % 5 == 0 ? 1 : 0);
        EXPECT_EQ(rows.GetText(3), QString(500, QLatin1Char('a' + i % 26)));
    }
    return seen;
}

// Closes the file, damages the b-tree and opens the file again.
inline void Damage(CSqlDatabase& db, const QString& path, const QString& btree, int child = -1)
{
    db.Close();
    ASSERT_TRUE(DamageBtree(path, btree, child)) << btree.toStdString();
    db.Open(path);
}

// What a recovery of the copies waiting for one did, as the worker runs it: the copy made, the
// shell run over it, the rows merged into their channels.
struct RecoveryRun {
    RecoveryEnd end = RecoveryEnd::Done;
    std::vector<RecoveredCopy> merged;
    QStringList copies;  // the copies the recovery took
    int64_t fileBytes = 0;
    int64_t copiedBytes = 0;
    int64_t outputBytes = 0;
    int64_t outputLimit = 0;
};

// The recovery owed stepped as the worker steps it between requests, until its shell runs or it
// ends; what it told.
inline std::vector<SetAsideRecoveries::Outcome> StepUntilTheShellRuns(SetAsideRecoveries& recoveries)
{
    std::vector<SetAsideRecoveries::Outcome> outcomes;
    do {
        outcomes = recoveries.Step();
    } while (outcomes.empty() && recoveries.Stepping());
    return outcomes;
}

// The copy a recovery runs on, made to its last step.
inline RecoveryEnd PrepareWhole(TableRecovery& recovery, CSqlDatabase& db, const std::atomic<bool>* stop)
{
    std::optional<RecoveryEnd> end;
    while (!(end = recovery.PrepareStep(db, stop))) {
    }
    return *end;
}

// The rows of a recovery that ended Done, merged to the last slice.
inline std::vector<RecoveredCopy> MergeRecoveredRows(CSqlDatabase& db, const TableRecovery& recovery)
{
    RecoveredRowsMerge merge(db, recovery, false);
    while (!merge.Step()) {
    }
    return merge.Merged();
}

inline RecoveryRun RecoverWaitingCopies(CSqlDatabase& db, const RecoveryTools& tools = DefaultRecoveryTools())
{
    RecoveryRun run;
    TableRecovery recovery(SetAsideCopiesToRecover(db), tools);
    for (const SetAsideCopy& copy : recovery.Copies())
        run.copies << copy.name;
    const std::atomic<bool> stop{false};
    run.end = PrepareWhole(recovery, db, &stop);
    if (run.end == RecoveryEnd::Done)
        run.end = recovery.Run(&stop);
    if (run.end == RecoveryEnd::Done)
        run.merged = MergeRecoveredRows(db, recovery);
    run.fileBytes = recovery.FileBytes();
    run.copiedBytes = recovery.CopiedBytes();
    run.outputBytes = recovery.OutputBytes();
    run.outputLimit = recovery.OutputLimit();
    return run;
}

inline QStringList CopiesToRecover(CSqlDatabase& db)
{
    QStringList names;
    for (const SetAsideCopy& copy : SetAsideCopiesToRecover(db))
        names << copy.name;
    return names;
}

}  // namespace vexo::test
