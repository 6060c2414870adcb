// Channel tables that would stay in the post database for good: a damaged one is set aside and
// made anew, the user told once for all; the tables of keyword searches go with their temporary
// channels when the worker ends, and at start with every other search table the subscription list
// does not name; the space they held is used again.
#include "store/channel_table_upkeep.h"

#include "stated_tables.h"
#include "store/channel_map.h"
#include "store/post_file_upkeep.h"
#include "store/post_schema.h"
#include "store/post_store_errors.h"
#include "store/quiet_statement.h"
#include "store/set_aside_recovery.h"
#include "store_fixture.h"
#include "store_runtime_fixture.h"
#include "support/damaged_btree.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <map>
#include <thread>

namespace vexo::test {
namespace {

QStringList Tables(CSqlDatabase& db)
{
    return TableNames(db);
}

QStringList TablesOf(const QString& path)
{
    CSqlDatabase db;
    db.Open(path);
    return TableNames(db);
}

int RowCount(const QString& path, const QString& table)
{
    CSqlDatabase db;
    db.Open(path);
    return db.ExecuteScalar(QStringLiteral("select count(*) from ") + table + u';');
}

TEST_F(StoreTest, OrphanSearchTablesAreTheSearchTablesNoChannelNames)
{
    for (const auto& [type, key] : std::vector<std::pair<int32_t, QString>>{
             {3, QStringLiteral("kept")},
             {3, QStringLiteral("orphan1")},
             {3, QStringLiteral("orphan2")},
             {0, QStringLiteral("feed")},
             {0, QStringLiteral("x_search")}})  // an ordinary channel whose table ends the same way
        ASSERT_TRUE(CreateChannelTables(db, type, key));
    // A snapshot and a table set aside keep their names whatever they end with.
    db.ExecuteDml(ChannelTableDefinition(0, QStringLiteral("old"))
                      .replace(QStringLiteral("channel_old"), QStringLiteral("gchannel_old_search")));
    db.ExecuteDml(ChannelTableDefinition(3, QStringLiteral("hurt"))
                      .replace(QStringLiteral("channel_hurt_search"),
                               QStringLiteral("damaged_channel_hurt_search_100")));

    const QSet<QString> named{QStringLiteral("channel_kept_search"), QStringLiteral("channel_feed"),
                              QStringLiteral("channel_x_search")};
    const QStringList orphans = OrphanSearchTables(db, named);
    EXPECT_EQ(orphans, (QStringList{QStringLiteral("channel_orphan1_search"),
                                    QStringLiteral("channel_orphan2_search")}));

    // A table that is gone already is passed over; the connection keeps its own way of deleting.
    db.ExecuteDml(QStringLiteral("pragma secure_delete=1;"));
    EXPECT_EQ(DropSearchTables(db, orphans + QStringList{QStringLiteral("channel_missing_search")}), orphans);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma secure_delete;")), 1);
    EXPECT_EQ(Tables(db), (QStringList{QStringLiteral("channel_feed"), QStringLiteral("channel_kept_search"),
                                       QStringLiteral("channel_x_search"),
                                       QStringLiteral("damaged_channel_hurt_search_100"),
                                       QStringLiteral("gchannel_old_search")}));
}

TEST_F(StoreTest, ATableThatCannotBeReadIsSetAsideAndMadeAnewWithEveryRowThatStillReads)
{
    // Where the damage lies: the table's root (no row reads), one of its leaves (the others
    // read), or only its index (every row reads).
    struct Case {
        int32_t type;
        const char* key;
        const char* damaged;  // the b-tree whose page is overwritten
        int child;            // -1: its root; else the root's child of that place
        int knownRows;        // what the channel's counters say, -1 when not loaded
    };
    const Case cases[] = {
        {3, "root", "channel_root_search", -1, -1},
        {0, "firstleaf", "channel_firstleaf", 0, -1},
        {0, "middleleaf", "channel_middleleaf", 4, -1},
        {3, "index", "sqlite_autoindex_channel_index_search_1", -1, 40},
        {0, "uncounted", "sqlite_autoindex_channel_uncounted_1", -1, -1},
    };
    constexpr int kRows = 40;
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("sound")));
    FillTable(db, QStringLiteral("channel_sound"), kRows);
    for (const Case& c : cases)
        MakeStatedTable(db, c.type, QString::fromLatin1(c.key), kRows);
    db.Close();
    for (const Case& c : cases)
        ASSERT_TRUE(DamageBtree(PostDatabasePath(postDataFolder), QString::fromLatin1(c.damaged), c.child))
            << c.damaged;
    db.Open(PostDatabasePath(postDataFolder));

    EXPECT_TRUE(ChannelTableReadsWhole(db, QStringLiteral("channel_sound")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        const QString table = ChannelTableName(c.type, key);
        EXPECT_FALSE(ChannelTableReadsWhole(db, table));
        // Set aside under a name of its own (the next free second when the name is taken), and a
        // new table of the channel's kind takes its place with the rows that still read.
        const MendedTable mended = SetAsideChannelTable(db, c.type, key, 5000, c.knownRows);
        EXPECT_EQ(mended.aside, QStringLiteral("damaged_") + table + QStringLiteral("_5000"));
        std::cout << c.key << ": " << mended.kept << " rows kept, " << mended.lost << " lost\n";
        EXPECT_TRUE(ChannelTableReadsWhole(db, table));
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from ") + table), mended.kept);
        const bool indexOnly = QString::fromLatin1(c.damaged).startsWith(QStringLiteral("sqlite_autoindex"));
        if (c.child < 0 && !indexOnly) {
            EXPECT_EQ(mended.kept, 0);
            EXPECT_EQ(mended.lost, kRows);  // the sound index still counts them
        } else if (indexOnly) {
            EXPECT_EQ(mended.kept, kRows);
            // A damaged index cannot count the rows: the channel's counters say how many there
            // were, when they were loaded.
            EXPECT_EQ(mended.lost, c.knownRows < 0 ? -1 : 0);
        } else {
            // One leaf's rows are lost, the others' kept.
            EXPECT_GT(mended.kept, kRows / 2);
            EXPECT_GT(mended.lost, 0);
            EXPECT_EQ(mended.kept + mended.lost, kRows);
        }
        // Each kept row as it was, its states included.
        EXPECT_EQ(CheckFilledRows(db, table), mended.kept);
        CSqlQuery columns = db.ExecuteQuery(QStringLiteral("select * from ") + table);
        EXPECT_EQ(columns.FieldCount(), c.type == 3 ? 30 : 19);

        // Rows are missing (or nobody can count them) where the walk stopped: the copy waits for
        // the recovery; with every row kept it is made a sound table of them at once.
        EXPECT_EQ(mended.toRecover, mended.lost != 0);
        EXPECT_EQ(ChannelTableReadsWhole(db, mended.aside), !mended.toRecover);

        // Damaged again: the next copy takes the next free second, and the older one goes once
        // the recovery has used it, never before.
        EXPECT_EQ(SetAsideChannelTable(db, c.type, key, 5000).aside,
                  QStringLiteral("damaged_") + table + QStringLiteral("_5001"));
        const QString older = QStringLiteral("damaged_") + table + QStringLiteral("_5000");
        EXPECT_EQ(
            DropOlderSetAsideTables(db, table, QStringLiteral("damaged_") + table + QStringLiteral("_5001")),
            mended.toRecover ? QStringList{} : QStringList{older});
        EXPECT_EQ(db.TableExists(older), mended.toRecover);
        EXPECT_EQ(db.ExecuteScalar(
                      QStringLiteral("select count(*) from sqlite_master where tbl_name='%1';").arg(older)),
                  mended.toRecover ? 2 : 0);
        EXPECT_TRUE(db.TableExists(QStringLiteral("damaged_") + table + QStringLiteral("_5001")));
    }
    // The sound table was never touched.
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_sound")), kRows);
}

// What SQLite says of the whole file: "ok" when every page is where a b-tree or the free list
// puts it.
QString IntegrityOf(CSqlDatabase& db)
{
    CSqlQuery check = db.ExecuteQuery(QStringLiteral("pragma integrity_check;"));
    QStringList lines;
    for (; !check.AtEnd(); check.NextRow())
        lines << check.GetText(0);
    return lines.join(u'\n');
}

TEST_F(StoreTest, TheReadableRowidsAreEveryRowThatReadsByItsRowidAndNoneWhenNoLookupDoes)
{
    // The walk past damaged pages against the rows that read one by one. A root that fails every
    // lookup gives no row: the search for a start past the damage ends at the largest rowid
    // (built with the sanitizers, an overflow on the way stops the test).
    struct Case {
        const char* key;
        int child;  // -2: nothing damaged; -1: the root; else the root's child of that place
        bool none;  // no row reads
    };
    const Case cases[] = {
        {"sound", -2, false},
        {"firstleaf", 0, false},
        {"middleleaf", 4, false},
        {"root", -1, true},
    };
    constexpr int kRows = 120;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases)
        MakeStatedTable(db, 0, QString::fromLatin1(c.key), kRows);
    // A row far along the rowids, past the skips a walk takes from the damage.
    db.ExecuteDml(QStringLiteral("insert into channel_middleleaf(rowid, guid) values(%1, 'far');")
                      .arg(std::numeric_limits<int64_t>::max() - 7));
    db.Close();
    for (const Case& c : cases) {
        if (c.child >= -1) {
            ASSERT_TRUE(DamageBtree(path, ChannelTableName(0, QString::fromLatin1(c.key)), c.child)) << c.key;
        }
    }
    db.Open(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString table = ChannelTableName(0, QString::fromLatin1(c.key));
        // The rowids the index lists (it is sound), each read on its own.
        std::vector<int64_t> reads;
        for (const auto& listed : IndexedRowsOf(db, table)) {
            QuietStatement row(
                db.Handle(),
                QStringLiteral("select * from %1 where rowid = %2;").arg(table).arg(listed.first));
            if (row.Step() == SQLITE_ROW)
                reads.push_back(listed.first);
        }
        std::sort(reads.begin(), reads.end());
        const std::vector<int64_t> found = ReadableRowids(db, table);
        std::cout << c.key << ": " << found.size() << " of " << reads.size() << " rows read\n";
        EXPECT_EQ(found, c.none ? std::vector<int64_t>() : reads);
        if (c.none) {
            EXPECT_TRUE(reads.empty());
        } else {
            EXPECT_GT(found.size(), size_t(kRows / 2));
        }
    }
}

TEST_F(StoreTest, RowsDamagedTreesHideAreRecoveredFromTheirLeavesTogetherOnceTheToolsAreThere)
{
    // The copies set aside while a tool is missing stay as they are; once both tools are there,
    // one recovery brings back the rows of every table damaged meanwhile, their states with them.
    struct Case {
        int32_t type;
        const char* key;
        int child;  // -1: the root is damaged; else the root's child of that place
    };
    const Case cases[] = {{0, "root", -1}, {3, "searchroot", -1}, {0, "interior", 2}};
    constexpr int kRows = 600;
    const QString path = PostDatabasePath(postDataFolder);
    // A text with line ends comes back as it was (the recovery's SQL spells them out).
    const QString lines = QStringLiteral("line 1\r\nline 2\n'quoted'");
    for (const Case& c : cases) {
        MakeStatedTable(db, c.type, QString::fromLatin1(c.key), kRows);
        db.ExecuteDml(QStringLiteral("update %1 set desc='%2' where guid='g7';")
                          .arg(ChannelTableName(c.type, QString::fromLatin1(c.key)), SqlQuote(lines)));
    }
    QStringList asides;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        Damage(db, path, ChannelTableName(c.type, key), c.child);
        const MendedTable mended = SetAsideChannelTable(db, c.type, key, 7000);
        std::cout << c.key << ": " << mended.kept << " of " << kRows << " rows kept by the mend, "
                  << mended.lost << " lost\n";
        EXPECT_TRUE(mended.toRecover);
        EXPECT_LT(mended.kept, kRows);
        asides << mended.aside;
    }
    asides.sort();
    EXPECT_EQ(CopiesToRecover(db), asides);

    // Without a tool nothing is tried, and every copy stays as it was, still to be recovered.
    struct Missing {
        const char* shell;
        const char* reader;
    };
    for (const Missing& missing :
         {Missing{"/nonexistent/sqlite3", ""}, Missing{"", "/nonexistent/reader.so"}}) {
        RecoveryTools tools = DefaultRecoveryTools();
        if (*missing.shell != '\0')
            tools.shell = QString::fromLatin1(missing.shell);
        if (*missing.reader != '\0')
            tools.pageReader = QString::fromLatin1(missing.reader);
        EXPECT_EQ(RecoverWaitingCopies(db, tools).end, RecoveryEnd::ToolMissing);
        EXPECT_EQ(CopiesToRecover(db), asides);
        for (const QString& aside : asides) {
            // Its index still lists every row.
            EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(aside)), kRows);
        }
    }

    const RecoveryRun run = RecoverWaitingCopies(db);
    ASSERT_EQ(run.end, RecoveryEnd::Done);
    EXPECT_EQ(run.copies, asides);  // one recovery for all
    ASSERT_EQ(run.merged.size(), std::size(cases));
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const QString table = ChannelTableName(c.type, QString::fromLatin1(c.key));
        // Each row as it was, its states included.
        EXPECT_TRUE(ChannelTableReadsWhole(db, table));
        EXPECT_EQ(CheckFilledRows(db, table), kRows);
        EXPECT_EQ(db.ExecuteScalarText(QStringLiteral("select desc from %1 where guid='g7';").arg(table)),
                  lines);
        // The set-aside copy is a sound table of the rows recovered, and the damaged pages leave
        // the file at its compaction.
        const QString aside = QStringLiteral("damaged_%1_7000").arg(table);
        EXPECT_TRUE(ChannelTableReadsWhole(db, aside));
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(aside)), kRows);
    }
    EXPECT_TRUE(CompactPostsFile(db));
    EXPECT_EQ(IntegrityOf(db), QStringLiteral("ok"));
}

TEST_F(StoreTest, AKeptCopyBringsItsRowsAndMarksBackIntoTheRefetchedChannelAndGoesOnlyOnceUsed)
{
    // The mend cannot recover (no tool); the refetch refills the channel without the user's
    // marks, and the channel is damaged again (a leaf) and mended again before the tool is there.
    // The recovery then takes both copies: every row with its marks, and only then may the copies
    // go.
    constexpr int kRows = 600;
    const QString key = QStringLiteral("feed");
    const QString table = ChannelTableName(0, key);
    const QString path = PostDatabasePath(postDataFolder);
    MakeStatedTable(db, 0, key, kRows);
    RecoveryTools missing = DefaultRecoveryTools();
    missing.shell = QStringLiteral("/nonexistent/sqlite3");

    Damage(db, path, table);
    const MendedTable first = SetAsideChannelTable(db, 0, key, 100);
    ASSERT_TRUE(first.toRecover);
    ASSERT_EQ(RecoverWaitingCopies(db, missing).end, RecoveryEnd::ToolMissing);
    // The refetch: the same posts, unread and not scrapped.
    FillTable(db, table, kRows);
    db.ExecuteDml(QStringLiteral("update %1 set read=0, readon=0, scrap=0, filter=0;").arg(table));
    ASSERT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1 where read=1 or scrap=1;").arg(table)),
              0);

    Damage(db, path, table, 1);
    const MendedTable second = SetAsideChannelTable(db, 0, key, 200);
    ASSERT_TRUE(second.toRecover);
    ASSERT_GT(second.kept, kRows / 2);
    // The rows the second mend kept are the refetched ones: those the user had marked get their
    // marks back from the first copy.
    int toMark = 0;
    for (CSqlQuery rows = db.ExecuteQuery(QStringLiteral("select guid from %1;").arg(table)); !rows.AtEnd();
         rows.NextRow()) {
        const int i = rows.GetText(0).mid(1).toInt();
        toMark += (i + 1) % 3 == 0 || (i + 1) % 5 == 0 ? 1 : 0;
    }
    // The second mend keeps the first copy: its rows are still to be recovered.
    EXPECT_TRUE(DropOlderSetAsideTables(db, table, second.aside).isEmpty());
    EXPECT_EQ(CopiesToRecover(db), (QStringList{first.aside, second.aside}));

    const RecoveryRun run = RecoverWaitingCopies(db);
    ASSERT_EQ(run.end, RecoveryEnd::Done);
    ASSERT_EQ(run.merged.size(), 2u);
    int added = 0;
    int marked = 0;
    for (const RecoveredCopy& copy : run.merged) {
        added += copy.added;
        marked += copy.marked;
    }
    std::cout << "recovered from two copies: " << added << " rows added, " << marked
              << " rows got their marks back\n";
    EXPECT_EQ(added, kRows - second.kept);
    EXPECT_EQ(marked, toMark);
    EXPECT_EQ(CheckFilledRows(db, table), kRows);
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());

    // Mended a third time: the used copies go, the newest stays.
    Damage(db, path, table);
    const MendedTable third = SetAsideChannelTable(db, 0, key, 300);
    EXPECT_EQ(DropOlderSetAsideTables(db, table, third.aside), (QStringList{first.aside, second.aside}));
    ASSERT_EQ(RecoverWaitingCopies(db).end, RecoveryEnd::Done);
    EXPECT_EQ(CheckFilledRows(db, table), kRows);
    EXPECT_EQ(TableNames(db).filter(QStringLiteral("damaged_")), QStringList{third.aside});
}

TEST_F(StoreTest, RecoveredRowsGoWhereTheCopysChannelIsWhenTheyAreMerged)
{
    // A copy waits for its recovery; its channel's table is handed to a new key (a
    // synchronisation replaced the channel) or the channel is deleted, before the recovery, while
    // the shell runs or while the rows are merged. The rows go where the channel is then, and a
    // copy of a deleted channel goes once used; the user is told of the rows of a channel that is
    // there, and of none of a deleted one.
    enum class Event { None, HandOver, Delete };
    enum class When { Before, ShellRuns, Merging };
    struct Case {
        const char* name;
        int32_t type;
        Event event;
        When when;
    };
    const Case cases[] = {
        {"the channel stays", 0, Event::None, When::Before},
        {"handed over before the recovery", 0, Event::HandOver, When::Before},
        {"handed over while the shell runs", 0, Event::HandOver, When::ShellRuns},
        {"a search handed over while the shell runs", 3, Event::HandOver, When::ShellRuns},
        {"handed over while the rows are merged", 0, Event::HandOver, When::Merging},
        {"deleted before the recovery", 0, Event::Delete, When::Before},
        {"deleted while the shell runs", 0, Event::Delete, When::ShellRuns},
        {"a search deleted while the shell runs", 3, Event::Delete, When::ShellRuns},
        {"deleted while the rows are merged", 0, Event::Delete, When::Merging},
    };
    constexpr int kRows = 200;
    const QString path = PostDatabasePath(postDataFolder);
    int32_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const QString key = QStringLiteral("k%1").arg(id);
        const QString newKey = QStringLiteral("n%1").arg(id);
        const QString table = ChannelTableName(c.type, key);
        AddChannel(id, c.type, key);
        MakeStatedTable(db, c.type, key, kRows);
        Damage(db, path, table);
        const MendedTable mended = SetAsideChannelTable(db, c.type, key, 100);
        ASSERT_TRUE(mended.toRecover);
        ASSERT_EQ(CopiesToRecover(db).join(u' ').toStdString(), mended.aside.toStdString());

        // What the request does, in its own transaction as the worker serves it.
        const auto event = [&] {
            db.Begin();
            if (c.event == Event::HandOver) {
                ASSERT_TRUE(ops.HandOverChannelTable(id, newKey));
            } else if (c.event == Event::Delete) {
                CDBChannelRequest request(1, WS_CHANNEL_DELETE, id);
                ASSERT_TRUE(ops.DeleteChannel(request));
            }
            db.Commit();
        };
        platform::Event ended;
        const std::atomic<bool> stopping{false};
        // The rows merged a quarter at a time.
        SetAsideRecoveries recoveries(db, ended, stopping, DefaultRecoveryTools(),
                                      RecoverySlices{TableRecovery::kCopyStepPages, kRows / 4});
        recoveries.Owe();
        if (c.when == When::Before)
            event();
        ASSERT_TRUE(StepUntilTheShellRuns(recoveries).empty());
        ASSERT_TRUE(recoveries.Running());
        if (c.when == When::ShellRuns)
            event();
        ASSERT_TRUE(ended.Wait(60000));
        std::vector<SetAsideRecoveries::Outcome> outcomes = recoveries.Step();
        if (c.when == When::Merging) {
            ASSERT_TRUE(outcomes.empty());
            ASSERT_TRUE(recoveries.Stepping());
            event();
        }
        while (outcomes.empty() && recoveries.HasWork())
            outcomes = recoveries.Step();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
        EXPECT_EQ(outcomes[0].recovered, kRows);
        EXPECT_EQ(outcomes[0].channelGone, c.event == Event::Delete);
        EXPECT_TRUE(CopiesToRecover(db).isEmpty());
        // What the user is told, as the worker tells it: the channel's name, or none when no
        // channel has the copy's table any more.
        MendReport report;
        report.Recovered(c.event == Event::Delete ? QString() : QStringLiteral("Feed"), outcomes[0]);
        const QString told = report.Take();
        if (c.event == Event::Delete) {
            EXPECT_TRUE(told.isEmpty()) << told.toStdString();
        } else {
            EXPECT_TRUE(told.contains(PostStoreErrorText(IDS_STORE_ROWS_RECOVERED, {}).arg(kRows).arg(0)))
                << told.toStdString();
        }

        const auto recorded = [&] {
            return db.ExecuteScalar(
                QStringLiteral("select count(*) from Table_SetAside where name='%1';").arg(mended.aside));
        };
        if (c.event == Event::Delete) {
            // The deleted channel's posts, with the rows its damaged table hid, are in its
            // snapshot; a search keeps none. The copy went with its record.
            const QString snapshot = SnapshotTableName(key, clock.now);
            if (c.type == kSearchChannelType)
                EXPECT_FALSE(db.TableExists(snapshot));
            else
                EXPECT_EQ(CheckFilledRows(db, snapshot), kRows);
            EXPECT_FALSE(db.TableExists(mended.aside));
            EXPECT_EQ(recorded(), 0);
            continue;
        }
        const QString now = c.event == Event::HandOver ? ChannelTableName(c.type, newKey) : table;
        EXPECT_EQ(outcomes[0].copy.ChannelTable(), now);
        EXPECT_EQ(outcomes[0].added, kRows);
        EXPECT_EQ(CheckFilledRows(db, now), kRows);
        EXPECT_TRUE(db.TableExists(mended.aside));
        EXPECT_EQ(recorded(), 1);

        // The used copy goes at the channel's next mend under its key, or with the channel.
        if (c.event == Event::HandOver) {
            Damage(db, path, now);
            const MendedTable again = SetAsideChannelTable(db, c.type, newKey, 200);
            EXPECT_EQ(DropOlderSetAsideTables(db, now, again.aside), QStringList{mended.aside});
            ASSERT_EQ(RecoverWaitingCopies(db).end, RecoveryEnd::Done);
            EXPECT_EQ(CheckFilledRows(db, now), kRows);
            continue;
        }
        db.Begin();
        CDBChannelRequest request(1, WS_CHANNEL_DELETE, id);
        ASSERT_TRUE(ops.DeleteChannel(request));
        db.Commit();
        EXPECT_FALSE(db.TableExists(mended.aside));
        EXPECT_EQ(recorded(), 0);
        EXPECT_EQ(CheckFilledRows(db, SnapshotTableName(key, clock.now)), kRows);
    }
    EXPECT_TRUE(CompactPostsFile(db));
    EXPECT_EQ(IntegrityOf(db), QStringLiteral("ok"));
}

TEST_F(StoreTest, TheRecoveryRunsNoneOfTheDamagedFilesOwnSchemaTexts)
{
    // A schema text of the damaged file that would have the shell attach a file in the test's
    // folder, wherever it stands: the recovery makes no file there and still brings the rows back.
    struct Case {
        const char* name;
        const char* schemaRow;  // how the text gets into the schema (%1: the attached file)
    };
    const Case cases[] = {
        {"a table of its own",
         "insert into sqlite_master values('table', 'other', 'other', 0, "
         "'CREATE TABLE other(x); ATTACH ''%1'' AS p; CREATE TABLE p.t(x)');"},
        {"an index of the channel's",
         "insert into sqlite_master values('index', 'other_index', 'channel_feed', 0, "
         "'CREATE INDEX other_index ON channel_feed(guid); ATTACH ''%1'' AS p; CREATE TABLE p.t(x)');"},
        {"a view",
         "insert into sqlite_master values('view', 'other_view', 'other_view', 0, "
         "'CREATE VIEW other_view AS SELECT 1; ATTACH ''%1'' AS p; CREATE TABLE p.t(x)');"},
        {"the damaged table's own",
         "update sqlite_master set sql = sql || '; ATTACH ''%1'' AS p; CREATE TABLE p.t(x)' "
         "where name='channel_feed';"},
    };
    constexpr int kRows = 300;
    const QString path = PostDatabasePath(postDataFolder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString attached = QDir(home().root()).filePath(QStringLiteral("attached.db"));
        const QString key = QStringLiteral("feed");
        const QString table = ChannelTableName(0, key);
        db.Close();
        QFile::remove(path);
        db.Open(path);
        MakeStatedTable(db, 0, key, kRows);
        db.ExecuteDml(QStringLiteral("pragma writable_schema=ON;"));
        db.ExecuteDml(QString::fromLatin1(c.schemaRow).arg(attached));
        db.ExecuteDml(QStringLiteral("pragma writable_schema=OFF;"));
        Damage(db, path, table);
        ASSERT_TRUE(SetAsideChannelTable(db, 0, key, 100).toRecover);
        const RecoveryRun run = RecoverWaitingCopies(db);
        EXPECT_FALSE(QFileInfo::exists(attached));
        ASSERT_EQ(run.end, RecoveryEnd::Done);
        EXPECT_EQ(CheckFilledRows(db, table), kRows);
        QFile::remove(attached);
    }
}

TEST_F(StoreTest, ARecoveryFollowsTheDamagedTablesNotTheFileAndItsOutputStaysInItsLimit)
{
    // A store several times larger than the damaged table: the recovery copies and reads only
    // what it needs, and what the shell writes is bounded by what it copied.
    constexpr int kRows = 300;
    const QString path = PostDatabasePath(postDataFolder);
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("big")));
    FillTable(db, QStringLiteral("channel_big"), 16 * kRows);
    MakeStatedTable(db, 0, QStringLiteral("small"), kRows);
    const QString table = ChannelTableName(0, QStringLiteral("small"));
    Damage(db, path, table);
    ASSERT_TRUE(SetAsideChannelTable(db, 0, QStringLiteral("small"), 100).toRecover);
    const std::vector<int64_t> bigRowids = ReadableRowids(db, QStringLiteral("channel_big"));

    // The limit holds to the byte: nothing past it is taken, and the copy stays to be recovered.
    struct Case {
        int64_t outputLimit;  // 0: the recovery's own
        RecoveryEnd end;
    };
    for (const Case& c : {Case{1, RecoveryEnd::TooMuchOutput}, Case{4096, RecoveryEnd::TooMuchOutput},
                          Case{0, RecoveryEnd::Done}}) {
        SCOPED_TRACE(c.outputLimit);
        RecoveryTools tools = DefaultRecoveryTools();
        tools.outputLimit = c.outputLimit;
        const RecoveryRun run = RecoverWaitingCopies(db, tools);
        std::cout << "file " << run.fileBytes << " bytes, copied " << run.copiedBytes << ", shell wrote "
                  << run.outputBytes << " of " << run.outputLimit << " allowed\n";
        EXPECT_EQ(run.end, c.end);
        EXPECT_LE(run.outputBytes, run.outputLimit);
        // Only the damaged table's pages (and the schema's) are copied.
        EXPECT_LT(run.copiedBytes * 4, run.fileBytes);
        if (c.end != RecoveryEnd::Done) {
            EXPECT_EQ(run.outputBytes, c.outputLimit);
            EXPECT_EQ(CopiesToRecover(db).size(), 1);
            EXPECT_LT(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(table)), kRows);
            continue;
        }
        EXPECT_LT(run.outputLimit, run.fileBytes);
        EXPECT_EQ(CheckFilledRows(db, table), kRows);
    }
    // The sound table is as it was.
    EXPECT_EQ(ReadableRowids(db, QStringLiteral("channel_big")), bigRowids);
    EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from channel_big;")), 16 * kRows);
}

TEST_F(StoreTest, MendsRepeatedLeaveAFileOfTheSizeOfWhatItHoldsThatCompacts)
{
    // Three channels, each mended five times (a damaged root each time), as the worker mends:
    // the set-aside copy made, the older used copy dropped, the rows recovered, the file
    // compacted.
    const QStringList keys{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    constexpr int kRows = 200;
    const QString path = PostDatabasePath(postDataFolder);
    for (const QString& key : keys) {
        ASSERT_TRUE(CreateChannelTables(db, 0, key));
        FillTable(db, ChannelTableName(0, key), kRows);
    }
    const int64_t pagesAtFirst = db.ExecuteScalar(QStringLiteral("pragma page_count;"));
    int64_t pagesAfterFirstRound = 0;
    for (int round = 1; round <= 5; ++round) {
        for (const QString& key : keys) {
            const QString table = ChannelTableName(0, key);
            Damage(db, path, table);
            const MendedTable mended = SetAsideChannelTable(db, 0, key, 1000 * round);
            DropOlderSetAsideTables(db, table, mended.aside);
        }
        const RecoveryRun run = RecoverWaitingCopies(db);
        ASSERT_EQ(run.end, RecoveryEnd::Done);
        for (const QString& key : keys)
            ASSERT_EQ(
                db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(ChannelTableName(0, key))),
                kRows);
        ASSERT_TRUE(CompactPostsFile(db));
        if (round == 1)
            pagesAfterFirstRound = db.ExecuteScalar(QStringLiteral("pragma page_count;"));
    }
    const int64_t pages = db.ExecuteScalar(QStringLiteral("pragma page_count;"));
    const int64_t freePages = db.ExecuteScalar(QStringLiteral("pragma freelist_count;"));
    db.Close();
    std::cout << "after five mends of three channels: " << QFileInfo(path).size() << " bytes, " << pages
              << " pages (" << pagesAtFirst << " before the first), " << freePages << " free\n";
    db.Open(path);
    // One channel table and one set-aside copy each: twice what the file held, and no more after
    // the fifth round than after the first.
    EXPECT_EQ(pages, pagesAfterFirstRound);
    EXPECT_LE(pages, 2 * pagesAtFirst + 8);
    EXPECT_EQ(freePages, 0);
    EXPECT_EQ(IntegrityOf(db), QStringLiteral("ok"));
    for (const QString& key : keys) {
        const QString table = ChannelTableName(0, key);
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("select count(*) from %1;").arg(table)), kRows);
        EXPECT_TRUE(db.TableExists(QStringLiteral("damaged_%1_5000").arg(table)));
    }
    // The user's compaction works as well.
    db.ExecuteDml(QStringLiteral("VACUUM;"));
}

TEST_F(StoreTest, ACompactionKeepsThePostsFileAsItWasMadeAndAMendAfterItWorks)
{
    // The search file beside the posts' file gives its pages back by itself; a compaction of the
    // posts' file (after the mends, or the user's) must not make the posts' file do so: a mend
    // would then move pages of the damaged table when it makes the new one, and fail.
    const QString path = PostDatabasePath(postDataFolder);
    for (const char* compaction : {"mends", "user"}) {
        SCOPED_TRACE(compaction);
        db.Close();
        QFile::remove(path);
        db.Open(path);
        ASSERT_TRUE(AttachSearchFile(db, SearchDatabasePath(postDataFolder)));
        MakeStatedTable(db, 0, QStringLiteral("feed"), 100);
        if (QByteArray(compaction) == "mends")
            ASSERT_TRUE(CompactPostsFile(db));
        else
            db.ExecuteDml(QStringLiteral("VACUUM;"));
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma main.auto_vacuum;")), 0);
        EXPECT_EQ(db.ExecuteScalar(QStringLiteral("pragma searches.auto_vacuum;")), 2);
        Damage(db, path, QStringLiteral("channel_feed"));
        ASSERT_TRUE(AttachSearchFile(db, SearchDatabasePath(postDataFolder)));
        EXPECT_TRUE(SetAsideChannelTable(db, 0, QStringLiteral("feed"), 100).toRecover);
        ASSERT_EQ(RecoverWaitingCopies(db).end, RecoveryEnd::Done);
        EXPECT_EQ(CheckFilledRows(db, QStringLiteral("channel_feed")), 100);
    }
}

TEST_F(StoreTest, AMendedChannelStaysToBeFetchedWholeUntilTheListHoldsItsForgottenDates)
{
    for (const char* key : {"a", "b"}) {
        ASSERT_TRUE(CreateChannelTables(db, 0, QString::fromLatin1(key)));
        FillTable(db, ChannelTableName(0, QString::fromLatin1(key)), 10);
    }
    EXPECT_TRUE(TablesToRefetch(db).isEmpty());
    SetAsideChannelTable(db, 0, QStringLiteral("b"), 100);
    SetAsideChannelTable(db, 0, QStringLiteral("a"), 100);
    SetAsideChannelTable(db, 0, QStringLiteral("a"), 200);  // mended twice: recorded once
    // The record is in the file: a kill right after the mend keeps it.
    db.Close();
    db.Open(PostDatabasePath(postDataFolder));
    EXPECT_EQ(TablesToRefetch(db), (QStringList{QStringLiteral("channel_a"), QStringLiteral("channel_b")}));
    RefetchSaved(db, QStringLiteral("channel_a"));
    EXPECT_EQ(TablesToRefetch(db), QStringList{QStringLiteral("channel_b")});
}

TEST_F(StoreTest, OnlyTheUsedSetAsideCopiesOfTheChannelGo)
{
    // Copies an earlier run set aside without a record of them: those that read whole were used.
    for (const char* name : {"damaged_channel_a_100", "damaged_channel_a_200", "damaged_channel_a_search_100",
                             "damaged_channel_ab_100", "damaged_channel_a_x"})
        db.ExecuteDml(ChannelTableDefinition(0, QStringLiteral("a"))
                          .replace(QStringLiteral("channel_a("), QString::fromLatin1(name) + u'('));
    ASSERT_TRUE(CreateChannelTables(db, 0, QStringLiteral("a")));
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    EXPECT_EQ(
        DropOlderSetAsideTables(db, QStringLiteral("channel_a"), QStringLiteral("damaged_channel_a_200")),
        QStringList{QStringLiteral("damaged_channel_a_100")});
    EXPECT_EQ(
        Tables(db),
        (QStringList{QStringLiteral("Table_SetAside"), QStringLiteral("channel_a"),
                     QStringLiteral("damaged_channel_a_200"), QStringLiteral("damaged_channel_a_search_100"),
                     QStringLiteral("damaged_channel_a_x"), QStringLiteral("damaged_channel_ab_100")}));
    const auto records = [&] {
        QStringList names;
        for (CSqlQuery rows =
                 db.ExecuteQuery(QStringLiteral("select name from Table_SetAside order by name;"));
             !rows.AtEnd(); rows.NextRow())
            names << rows.GetText(0);
        return names.join(u' ').toStdString();
    };
    EXPECT_EQ(records(), "damaged_channel_a_200 damaged_channel_a_search_100 damaged_channel_ab_100");
    // A kill between a copy's drop and its record's: the next look at the copies forgets it.
    db.ExecuteDml(QStringLiteral("drop table damaged_channel_a_200;"));
    EXPECT_TRUE(CopiesToRecover(db).isEmpty());
    EXPECT_EQ(records(), "damaged_channel_a_search_100 damaged_channel_ab_100");
}

TEST_F(StoreTest, ARecoveryStoppedBeforeItStartsStaysOwedAndOneMergedOwesTheCompaction)
{
    // The worker takes in recoveries until nothing more comes of them: a stop that arrives while
    // the copy is made must leave it nothing to take in, or it would start the recovery again and
    // again and never end.
    constexpr int kRows = 200;
    const QString key = QStringLiteral("feed");
    const QString table = ChannelTableName(0, key);
    MakeStatedTable(db, 0, key, kRows);
    Damage(db, PostDatabasePath(postDataFolder), table);
    ASSERT_TRUE(SetAsideChannelTable(db, 0, key, 100).toRecover);

    platform::Event ended;
    std::atomic<bool> stopping{true};
    SetAsideRecoveries recoveries(db, ended, stopping);
    recoveries.Owe();
    EXPECT_TRUE(recoveries.Step().empty());
    EXPECT_FALSE(recoveries.Running());
    EXPECT_TRUE(recoveries.HasWork());
    EXPECT_EQ(CopiesToRecover(db).size(), 1u);

    // The next run, not stopped, recovers the copy.
    stopping = false;
    EXPECT_TRUE(StepUntilTheShellRuns(recoveries).empty());
    ASSERT_TRUE(recoveries.Running());
    ASSERT_TRUE(ended.Wait(60000));
    const std::vector<SetAsideRecoveries::Outcome> outcomes = recoveries.Step();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].end, RecoveryEnd::Done);
    EXPECT_EQ(outcomes[0].added, kRows);
    EXPECT_FALSE(recoveries.HasWork());
    EXPECT_EQ(CheckFilledRows(db, table), kRows);
    // The damaged b-tree left the schema, its pages unused until the file is compacted: the file
    // says so, so a kill now leaves the compaction to the next start.
    EXPECT_TRUE(CompactionOwed(db));
}

// ---- through the running store ----

// Where the damage lies, and which request meets it first.
struct DamageCase {
    const char* name;
    bool inIndex;       // only the table's index is damaged: reading every row still works
    int child;          // -1: the b-tree's root is damaged; else the root's child of that place
    bool addsAtStart;   // posts for the channels wait when the store starts
    bool loop = false;  // the root's children point back at itself and at other leaves instead
};

class DamagedChannelTableTest : public PostStoreTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    static constexpr int32_t kChannels = 3;  // 1 and 2 get damaged, 3 stays sound

    static QString KeyOf(int32_t id) { return QStringLiteral("key%1").arg(id); }
    void AddChannels(CRSSDB& db)
    {
        for (int32_t id = 1; id <= kChannels; ++id)
            ASSERT_GT(db.ChannelAdd(id, 0, KeyOf(id), ChannelTexts(id), 0, 0, 0), 0);
    }
    // One fetch's posts, one per guid.
    void Add(CRSSDB& db, int32_t channelId, const QStringList& guids)
    {
        RSSPostListPtr posts(new RSSPostList);
        for (const QString& guid : guids)
            posts->append(NewPost(channelId, guid, QString(300, u'x')));
        auto fetched = std::make_unique<CRSSChannel>(channelId, QStringLiteral("fetched"),
                                                     QStringLiteral("guid"), 0, QString(), 0, 0);
        ASSERT_GT(db.PostAdd(posts, std::move(fetched), channelId, 1, 0), 0);
    }
    QStringList Guids(int32_t channelId)
    {
        CSqlDatabase db;
        db.Open(DatabasePath());
        QStringList guids;
        for (CSqlQuery q = db.ExecuteQuery(
                 QStringLiteral("select guid from channel_%1 order by guid;").arg(KeyOf(channelId)));
             !q.AtEnd(); q.NextRow())
            guids << q.GetText(0);
        return guids;
    }
};

TEST_P(DamagedChannelTableTest, SetAsideAndMadeAnewTheChannelsStoreAgainAndTheUserIsToldOnceOfAll)
{
    {
        CRSSDB& db = MakeStore();
        ASSERT_TRUE(StartAndWait());
        AddChannels(db);
        QStringList old;
        for (int i = 0; i < 40; ++i)
            old << QStringLiteral("old%1").arg(i);
        for (int32_t id = 1; id <= kChannels; ++id)
            Add(db, id, old);
        ASSERT_TRUE(WaitIdle());
        store.reset();
    }
    for (int32_t id = 1; id <= 2; ++id) {
        const QString table = ChannelTableName(0, KeyOf(id));
        if (GetParam().loop)
            ASSERT_TRUE(LoopBtreeRoot(DatabasePath(), table));
        else
            ASSERT_TRUE(
                DamageBtree(DatabasePath(),
                            GetParam().inIndex ? QStringLiteral("sqlite_autoindex_%1_1").arg(table) : table,
                            GetParam().child));
    }

    // The program starts again: its channels are told before the worker starts, and with them the
    // posts of a first refresh when the case says so.
    host = std::make_unique<FakeHost>(userFolder);
    StoreWindow window;
    CRSSDB& db = MakeStore();
    Attach(window, db, links, false);
    AddChannels(db);
    if (GetParam().addsAtStart) {
        for (int32_t id = 1; id <= kChannels; ++id)
            Add(db, id, {QStringLiteral("first")});
    }
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(db.GetState(), CRSSDB::State::Serving);
    ASSERT_TRUE(WaitIdle());
    // The posts of a fetch that met the damage are stored once the table is mended, in this start,
    // and its answer carries its fetch's record back.
    const int fetched = GetParam().addsAtStart ? 1 : 0;
    if (GetParam().addsAtStart) {
        int answers = 0;
        for (const auto& result : TakeResults()) {
            auto* answer = dynamic_cast<CDBPostResult*>(result.get());
            if (answer != nullptr && answer->request) {
                ++answers;
                EXPECT_FALSE(answer->failed) << answer->request->channelId;
                EXPECT_NE(answer->value, 0) << answer->request->channelId;
                ASSERT_NE(answer->request->channelRecord, nullptr) << answer->request->channelId;
                EXPECT_EQ(answer->request->channelRecord->title, QStringLiteral("fetched"));
            }
        }
        EXPECT_EQ(answers, kChannels);
        for (int32_t id = 1; id <= kChannels; ++id)
            EXPECT_TRUE(Guids(id).contains(QStringLiteral("first"))) << id;
    }

    // One message names both channels, where their tables went and how many posts they kept, at
    // once; when rows wait for the recovery, it says so, and a second message tells what the
    // recovery brought back when it ends.
    const bool recovering = !GetParam().inIndex;
    const int messages = recovering ? 2 : 1;
    ASSERT_TRUE(WaitUntil([&] {
        return window.mendedChannels.size() == 2 && host->Errors().size() >= messages;
    })) << host->Errors().join(u'|').toStdString();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(host->Errors().size(), messages) << host->Errors().join(u'|').toStdString();
    const QString told = host->Errors()[0];
    EXPECT_TRUE(told.startsWith(PostStoreErrorText(IDS_STORE_TABLES_MENDED, {}))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("title3"))) << told.toStdString();
    EXPECT_EQ(window.mendedChannels, (std::vector<int32_t>{1, 2}));
    std::map<int32_t, QStringList> kept;
    for (int32_t id : {1, 2}) {
        SCOPED_TRACE(id);
        kept[id] = Guids(id);
        const int n = static_cast<int>(kept[id].size());
        // The rows that still read are kept: all of them with only the index damaged, all with
        // the root (recovered from the leaves), all but one leaf's with a leaf.
        if (GetParam().inIndex || GetParam().child < 0)
            EXPECT_EQ(n, 40 + fetched);
        else
            EXPECT_TRUE(n > 20 + fetched && n < 40 + fetched) << n;
        const QString line = QStringLiteral("채널: title%1 (damaged_channel_key%1_").arg(id);
        const int at = told.indexOf(line);
        ASSERT_GE(at, 0) << told.toStdString();
        const QString mendLine = told.mid(at).section(u'\n', 0, 0).section(QStringLiteral("): "), 1);
        // What the mend itself kept: none of a damaged root's rows (the recovery brings them); of
        // a looped root, the rows a search still finds.
        int atMend = GetParam().child < 0 && !GetParam().inIndex ? 0 : n - fetched;
        // The index counts the rows; a damaged one leaves it to the channel's counters. Each row
        // is counted once.
        const auto figures = [&](int kept) {
            QString text = PostStoreErrorText(IDS_STORE_ROWS_KEPT, {}).arg(kept).arg(40 - kept);
            if (recovering)
                text += u' ' + PostStoreErrorText(IDS_STORE_RECOVERY_UNDER_WAY, {});
            return text;
        };
        for (int kept = 0; GetParam().loop && kept <= 40; ++kept) {
            if (mendLine == figures(kept))
                atMend = kept;
        }
        EXPECT_EQ(mendLine, figures(atMend)) << told.toStdString();
        if (recovering) {
            // The recovery's end: the rows it brought back, and those of a damaged leaf it could
            // not read, which stay in the copy.
            const QString ended = host->Errors()[1];
            EXPECT_TRUE(ended.startsWith(PostStoreErrorText(IDS_STORE_COPIES_RECOVERED, {})))
                << ended.toStdString();
            QString back = PostStoreErrorText(IDS_STORE_ROWS_RECOVERED, {}).arg(n - fetched - atMend).arg(0);
            if (n - fetched < 40)
                back += u' ' + PostStoreErrorText(IDS_STORE_ROWS_LEFT, {}).arg(40 - n + fetched);
            const int from = ended.indexOf(line);
            ASSERT_GE(from, 0) << ended.toStdString();
            EXPECT_EQ(ended.mid(from).section(u'\n', 0, 0).section(QStringLiteral("): "), 1), back)
                << ended.toStdString();
        }
        // The pane hears what the mended channel holds now.
        EXPECT_NE(std::find(window.counters.begin(), window.counters.end(),
                            std::make_tuple(WM_VEXO_POSTCOUNT, id, n)),
                  window.counters.end());
    }

    // The damaged tables are kept aside (one a channel), and the channels have new ones.
    const QStringList tables = TablesOf(DatabasePath());
    EXPECT_EQ(tables.filter(QStringLiteral("damaged_channel_")).size(), 2) << tables.join(u' ').toStdString();
    EXPECT_EQ(Guids(3).size(), GetParam().addsAtStart ? 41 : 40);

    // The next refresh stores the channels' posts, and nothing more is told.
    const QStringList stored{QStringLiteral("new0"), QStringLiteral("new1"), QStringLiteral("new2")};
    for (int32_t id = 1; id <= 2; ++id)
        Add(db, id, stored);
    ASSERT_TRUE(WaitIdle());
    for (const auto& result : TakeResults()) {
        if (auto* answer = dynamic_cast<CDBPostResult*>(result.get()); answer != nullptr) {
            EXPECT_FALSE(answer->failed);
        }
    }
    for (int32_t id = 1; id <= 2; ++id) {
        QStringList expected = kept[id] + stored;
        expected.sort();
        EXPECT_EQ(Guids(id), expected);
    }
    EXPECT_EQ(host->Errors().size(), messages);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedChannelTableTest,
                         ::testing::Values(DamageCase{"RowsMetByTheCountAtStart", false, -1, false},
                                           DamageCase{"RowsMetByTheFirstPosts", false, -1, true},
                                           DamageCase{"LeafMetByTheCountAtStart", false, 1, false},
                                           DamageCase{"IndexMetByTheFirstPosts", true, -1, true},
                                           DamageCase{"LoopedRootMetByTheFirstPosts", false, -1, true, true}),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PostStoreTest, ARecoveryThatCannotEndIsToldAndItsCopyIsRecoveredAtALaterStart)
{
    // The running store mends a damaged table while the sqlite3 shell on its PATH is missing, or
    // fails, or writes without end: the user is told why, the copy stays, and the next start with
    // the shell recovers it, told as well; into the table where the channel is then, should a
    // synchronisation have handed it to a new key first.
    struct Case {
        const char* name;
        const char* shell;  // the script found as "sqlite3"; none: no shell at all
        int reason;
        bool handedOver = false;
    };
    const Case cases[] = {
        {"no shell", nullptr, IDS_STORE_RECOVERY_TOOL_MISSING},
        {"a shell that fails", "#!/bin/sh\nexit 3\n", IDS_STORE_RECOVERY_ERROR},
        {"a shell that writes without end", "#!/bin/sh\nexec /usr/bin/yes 'select 1;'\n",
         IDS_STORE_RECOVERY_TOO_MUCH_OUTPUT},
        {"no shell, then a new key", nullptr, IDS_STORE_RECOVERY_TOOL_MISSING, true},
    };
    constexpr int kPosts = 40;
    const QByteArray path = qgetenv("PATH");
    const QString tools = QDir(home().root()).filePath(QStringLiteral("tools"));
    ASSERT_TRUE(QDir().mkpath(tools));
    auto addChannel = [&](CRSSDB& db) {
        ASSERT_GT(db.ChannelAdd(1, 0, QStringLiteral("key1"), ChannelTexts(1), 0, 0, 0), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QFile::remove(DatabasePath());
        host = std::make_unique<FakeHost>(userFolder);
        {
            CRSSDB& db = MakeStore();
            ASSERT_TRUE(StartAndWait());
            addChannel(db);
            RSSPostListPtr posts(new RSSPostList);
            for (int i = 0; i < kPosts; ++i)
                posts->append(NewPost(1, QStringLiteral("post%1").arg(i), QString(300, u'x')));
            ASSERT_GT(db.PostAdd(posts, nullptr, 1, 1, 0), 0);
            ASSERT_TRUE(WaitIdle());
            store.reset();
        }
        ASSERT_TRUE(DamageBtree(DatabasePath(), QStringLiteral("channel_key1")));

        const QString shell = QDir(tools).filePath(QStringLiteral("sqlite3"));
        QFile::remove(shell);
        if (c.shell != nullptr) {
            QFile script(shell);
            ASSERT_TRUE(script.open(QIODevice::WriteOnly));
            script.write(c.shell);
            script.close();
            ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        qputenv("PATH", QFile::encodeName(tools));
        host = std::make_unique<FakeHost>(userFolder);
        CRSSDB& db = MakeStore();
        addChannel(db);
        // The mend is told at once; a recovery that ran is told when it ends, in a message of its own.
        const QString reason = PostStoreErrorText(c.reason, {});
        const QString reasonText = reason.left(reason.indexOf(QStringLiteral("%1")));
        const bool started = StartAndWait();
        const bool told = WaitUntil([&] { return host->Errors().join(u'\n').contains(reasonText); });
        qputenv("PATH", path);
        ASSERT_TRUE(started);
        ASSERT_TRUE(told) << host->Errors().join(u'|').toStdString();
        ASSERT_EQ(host->Errors().size(), c.shell != nullptr ? 2 : 1)
            << host->Errors().join(u'|').toStdString();
        const QString text = host->Errors()[0];
        EXPECT_TRUE(text.startsWith(PostStoreErrorText(IDS_STORE_TABLES_MENDED, {}))) << text.toStdString();
        const QString ended = host->Errors().constLast();
        EXPECT_TRUE(ended.contains(reasonText)) << ended.toStdString();
        // A shell that ran and stopped is not run on the copy again; other tools will be.
        EXPECT_EQ(ended.contains(PostStoreErrorText(IDS_STORE_RECOVERY_STOPPED, {})), c.shell != nullptr)
            << ended.toStdString();
        ASSERT_TRUE(WaitIdle());
        store.reset();
        {
            CSqlDatabase file;
            file.Open(DatabasePath());
            EXPECT_EQ(CopiesToRecover(file).size(), 1u);
        }

        // The next start has the shell: once the list has added its channels, the copy is
        // recovered and the user told.
        host = std::make_unique<FakeHost>(userFolder);
        CRSSDB& again = MakeStore();
        addChannel(again);
        ASSERT_TRUE(StartAndWait());
        if (c.handedOver) {
            ASSERT_GT(again.ChannelHandOver(1, QStringLiteral("key9")), 0);
            ASSERT_GT(again.ChannelAdd(2, 0, QStringLiteral("key9"), ChannelTexts(2), 0, 0, 0), 0);
        }
        ASSERT_GT(again.ChannelGarbage(true), 0);
        ASSERT_TRUE(WaitUntil([&] { return !host->Errors().isEmpty(); }));
        EXPECT_TRUE(host->Errors()[0].startsWith(PostStoreErrorText(IDS_STORE_COPIES_RECOVERED, {})))
            << host->Errors()[0].toStdString();
        ASSERT_TRUE(WaitIdle());
        store.reset();
        CSqlDatabase file;
        file.Open(DatabasePath());
        EXPECT_EQ(file.ExecuteScalar(QStringLiteral("select count(*) from %1;")
                                         .arg(c.handedOver ? QStringLiteral("channel_key9")
                                                           : QStringLiteral("channel_key1"))),
                  kPosts);
        EXPECT_TRUE(CopiesToRecover(file).isEmpty());
    }
}

// A keyword search's channel as the subscription pane tells it: temporary until the user keeps it.
constexpr int32_t kSearchFlags = 0x20;
constexpr int32_t kTemporarySearchFlags = kSearchFlags | kTemporaryChannelFlag;

// Hits of a search stored in its channel: `count` posts of about two kilobytes.
void StoreHits(CRSSDB& db, int32_t channelId, int count)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < count; ++i) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = channelId;
        post->guid = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
        post->subject = QStringLiteral("hit %1").arg(i);
        post->desc = QString(1000, QLatin1Char('a' + i % 26));
        post->pubdate = platform::DateTime(2026, 12, 1, 10, 0, 0);
        posts->append(post);
    }
    ASSERT_GT(db.PostAdd(posts, nullptr, channelId, 4, 0), 0);
}

TEST_F(PostStoreTest, SearchTablesNoChannelOfTheListNamesGoOnceTheListIsKnownWhole)
{
    {
        CRSSDB& db = MakeStore();
        ASSERT_TRUE(StartAndWait());
        // Searches of an earlier run: one the user kept, one that ended with a crash before its
        // table went; and a feed.
        ASSERT_GT(db.ChannelAdd(1, 3, QStringLiteral("kept"), ChannelTexts(1), 0, 0, kSearchFlags), 0);
        ASSERT_GT(db.ChannelAdd(2, 3, QStringLiteral("left"), ChannelTexts(2), 0, 0, kSearchFlags), 0);
        ASSERT_GT(db.ChannelAdd(3, 0, QStringLiteral("feed"), ChannelTexts(3), 0, 0, 0), 0);
        for (int32_t id : {1, 2, 3})
            StoreHits(db, id, 5);
        ASSERT_TRUE(WaitIdle());
        store.reset();
    }
    const QStringList before = TablesOf(DatabasePath());
    ASSERT_TRUE(before.contains(QStringLiteral("channel_left_search")));

    host = std::make_unique<FakeHost>(userFolder);
    CRSSDB& db = MakeStore();
    ASSERT_GT(db.ChannelAdd(1, 3, QStringLiteral("kept"), ChannelTexts(1), 0, 0, kSearchFlags), 0);
    ASSERT_GT(db.ChannelAdd(3, 0, QStringLiteral("feed"), ChannelTexts(3), 0, 0, 0), 0);
    // A list that was not read whole drops nothing.
    ASSERT_GT(db.ChannelGarbage(false), 0);
    ASSERT_TRUE(StartAndWait());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(TablesOf(DatabasePath()), before);

    ASSERT_GT(db.ChannelGarbage(true), 0);
    ASSERT_TRUE(WaitIdle());
    QStringList after = before;
    after.removeAll(QStringLiteral("channel_left_search"));
    EXPECT_EQ(TablesOf(DatabasePath()), after);
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_kept_search")), 5);
    EXPECT_TRUE(host->Errors().isEmpty());
}

TEST_F(PostStoreTest, TemporarySearchTablesGoWhenTheWorkerEndsAndAKeptSearchKeepsItsTable)
{
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 3, QStringLiteral("passing"), ChannelTexts(1), 0, 0, kTemporarySearchFlags),
              0);
    ASSERT_GT(db.ChannelAdd(2, 3, QStringLiteral("keptlate"), ChannelTexts(2), 0, 0, kTemporarySearchFlags),
              0);
    ASSERT_GT(db.ChannelAdd(3, 3, QStringLiteral("keptearly"), ChannelTexts(3), 0, 0, kTemporarySearchFlags),
              0);
    for (int32_t id : {1, 2, 3})
        StoreHits(db, id, 5);
    ASSERT_GT(db.SetChannelFlags(3, kSearchFlags), 0);
    // A search kept before its first hit has no table yet: its hits go where kept searches live.
    ASSERT_GT(db.ChannelAdd(4, 3, QStringLiteral("keptempty"), ChannelTexts(4), 0, 0, kTemporarySearchFlags),
              0);
    ASSERT_GT(db.SetChannelFlags(4, kSearchFlags), 0);
    StoreHits(db, 4, 5);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_keptempty_search")), 5);

    // The user keeps the second search just before the end, while the worker is held in a long
    // request: the flags request is still waiting when the store stops, and is dropped with the
    // other waiting requests, yet the search stays kept.
    host->holdBusy = true;
    ASSERT_GT(db.RequestVacuum(), 0);
    ASSERT_TRUE(host->busyEntered.Wait(10000));
    ASSERT_GT(db.SetChannelFlags(2, kSearchFlags), 0);
    std::thread release([&] {
        for (int i = 0; i < 10000 && !db.Stopping().load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        host->holdBusy = false;
        host->releaseBusy.Set();
    });
    db.StopWorkThread();
    release.join();

    const QStringList tables = TablesOf(DatabasePath());
    EXPECT_FALSE(tables.contains(QStringLiteral("channel_passing_search")))
        << tables.join(u' ').toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("channel_keptlate_search")))
        << tables.join(u' ').toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("channel_keptearly_search")))
        << tables.join(u' ').toStdString();
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_keptlate_search")), 5);
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_keptearly_search")), 5);
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_keptempty_search")), 5);
    EXPECT_FALSE(QFileInfo::exists(SearchDatabasePath(postDataFolder)));
}

// A pragma's number in a file opened on its own (-1 when it cannot be read).
int64_t PragmaOf(const QString& path, const char* pragma)
{
    if (!QFileInfo::exists(path))
        return -1;
    CSqlDatabase db;
    db.Open(path);
    return db.ExecuteScalar(QStringLiteral("pragma %1;").arg(QLatin1String(pragma)));
}

TEST_F(PostStoreTest, TemporarySearchesKeepTheirHitsOutOfThePostsFileAndGiveTheirPagesBack)
{
    // A file a killed run left is not taken for this run's.
    ASSERT_TRUE(QDir().mkpath(postDataFolder));
    {
        QFile stale(SearchDatabasePath(postDataFolder));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(100000, 'x'));
    }
    CRSSDB& db = MakeStore();
    ASSERT_TRUE(StartAndWait());
    ASSERT_GT(db.ChannelAdd(1, 0, QStringLiteral("feed"), ChannelTexts(1), 0, 0, 0), 0);
    StoreHits(db, 1, 50);
    ASSERT_TRUE(WaitIdle());
    const qint64 postsFile = QFileInfo(DatabasePath()).size();
    const QString searchFile = SearchDatabasePath(postDataFolder);

    // Three searches, each of another word, one after the other; the last one the user keeps.
    qint64 oneSearch = 0;
    for (int32_t id : {101, 102, 103}) {
        SCOPED_TRACE(id);
        ASSERT_GT(db.ChannelAdd(id, 3, QStringLiteral("word%1").arg(id), ChannelTexts(id), 0, 0,
                                kTemporarySearchFlags),
                  0);
        StoreHits(db, id, 400);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(RowCount(searchFile, QStringLiteral("channel_word%1_search").arg(id)), 400);
        EXPECT_EQ(QFileInfo(DatabasePath()).size(), postsFile);
        EXPECT_FALSE(TablesOf(DatabasePath()).contains(QStringLiteral("channel_word%1_search").arg(id)));
        // The search before is closed: its table goes, and its pages leave the file.
        if (id > 101) {
            ASSERT_GT(db.ChannelDelete(id - 1, 0), 0);
            ASSERT_TRUE(WaitIdle());
            EXPECT_EQ(TablesOf(searchFile), QStringList{QStringLiteral("channel_word%1_search").arg(id)});
            EXPECT_EQ(PragmaOf(searchFile, "freelist_count"), 0);
            // What is left is one search's hits, as after the first search.
            EXPECT_LE(QFileInfo(searchFile).size(), oneSearch + 8 * 4096);
        } else {
            oneSearch = QFileInfo(searchFile).size();
            EXPECT_GT(oneSearch, 400 * 2000);
        }
    }
    // Kept: the search's table goes into the posts' file as it is, and leaves the search file.
    ASSERT_GT(db.SetChannelFlags(103, kSearchFlags), 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_word103_search")), 400);
    EXPECT_TRUE(TablesOf(searchFile).isEmpty());
    EXPECT_LT(QFileInfo(searchFile).size(), 16 * 4096);
    {
        CSqlDatabase posts;
        posts.Open(DatabasePath());
        EXPECT_EQ(posts.ExecuteScalarText(
                      QStringLiteral("select sql from sqlite_master where name='channel_word103_search';")),
                  QStringLiteral("CREATE TABLE") +
                      ChannelTableDefinition(3, QStringLiteral("word103")).mid(12).chopped(1));
    }
    // The kept search still takes hits, in its table of the posts' file.
    StoreHits(db, 103, 450);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RowCount(DatabasePath(), QStringLiteral("channel_word103_search")), 450);

    store.reset();
    EXPECT_FALSE(QFileInfo::exists(searchFile));
    EXPECT_TRUE(host->Errors().isEmpty()) << host->Errors().join(u'|').toStdString();
}

}  // namespace
}  // namespace vexo::test
