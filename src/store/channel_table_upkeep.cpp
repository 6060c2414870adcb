#include "store/channel_table_upkeep.h"

#include "store/post_file_upkeep.h"
#include "store/post_schema.h"
#include "store/quiet_statement.h"
#include "store/recovered_row_merger.h"
#include "store/slice_rows.h"

#include <sqlite3.h>
#include <QFile>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace {

const QString kChannelPrefix = QStringLiteral("channel_");
const QString kSearchSuffix = QStringLiteral("_search");
const QString kDamagedPrefix = QStringLiteral("damaged_");

enum class Probe { Row, End, Fails };

// The seconds a snapshot's or a set-aside copy's name ends with, written in digits only:
// "gchannel_a_b_5" is a snapshot of the key "a_b", and "_+5" or "_-5" is no time stamp.
std::optional<int64_t> NameStamp(const QString& stamp)
{
    bool number = false;
    const int64_t seconds = stamp.toLongLong(&number);
    if (!number || stamp.startsWith(u'+') || stamp.startsWith(u'-'))
        return std::nullopt;
    return seconds;
}

// Whether reading the table from the rowid `start` on meets a row, the end, or a failing page.
Probe ProbeFrom(sqlite3* db, const QString& table, int64_t start)
{
    QuietStatement rows(db, QStringLiteral("select rowid from %1 where rowid >= %2 order by rowid;")
                                .arg(SqlQuoteIdentifier(table))
                                .arg(start));
    switch (rows.Step()) {
        case SQLITE_ROW:
            // A b-tree whose pages point back into themselves may answer with a row before the start.
            return rows.Int64(0) >= start ? Probe::Row : Probe::Fails;
        case SQLITE_DONE:
            return Probe::End;
        default:
            return Probe::Fails;
    }
}

// Reads the table's rows from the rowid `start` on, each with every column, up to the end or the
// first row that fails. Appends the rowids of the rows read whole; `failed` tells how it ended.
void ReadRun(sqlite3* db, const QString& table, int64_t start, std::vector<int64_t>& rowids, bool& failed)
{
    QuietStatement rows(db, QStringLiteral("select rowid, * from %1 where rowid >= %2 order by rowid;")
                                .arg(SqlQuoteIdentifier(table))
                                .arg(start));
    failed = false;
    for (;;) {
        const int code = rows.Step();
        if (code == SQLITE_DONE)
            return;
        if (code != SQLITE_ROW) {
            failed = true;
            return;
        }
        // A b-tree whose pages point back into themselves gives rows again, or out of their
        // order: the run ends there, as at a page that fails, so no row is counted twice.
        const int64_t rowid = rows.Int64(0);
        if (rowid < start || (!rowids.empty() && rowid <= rowids.back())) {
            failed = true;
            return;
        }
        // The texts of a row may lie on pages of their own: each column is read.
        for (int column = 1; column < rows.ColumnCount(); ++column) {
            rows.Bytes(column);
            if (sqlite3_errcode(db) != SQLITE_ROW) {
                failed = true;
                return;
            }
        }
        rowids.push_back(rowid);
    }
}

const QString kRefetchTable = QStringLiteral("Table_Refetch");
// What was set aside, and whether the recovery has used it yet.
const QString kSetAsideTable = QStringLiteral("Table_SetAside");

void MakeSetAsideRecord(CSqlDatabase& db)
{
    // `tried`: the tools a recovery that stopped part-way ran with (RecoveryToolsStamp).
    db.ExecuteDml(
        QStringLiteral("create table if not exists %1(name text, type int, tablekey text, recovered int, "
                       "tried text, primary key(name));")
            .arg(kSetAsideTable));
    // A record an earlier version made lacks it.
    if (db.ExecuteScalar(QStringLiteral("select count(*) from pragma_table_info('%1') where name='tried';")
                             .arg(kSetAsideTable)) == 0)
        db.ExecuteDml(QStringLiteral("alter table %1 add column tried text;").arg(kSetAsideTable));
}

// Inside the transaction under way.
void RecordSetAside(CSqlDatabase& db, const SetAsideCopy& copy, bool recovered)
{
    MakeSetAsideRecord(db);
    db.ExecuteDml(
        QStringLiteral("insert or replace into %1(name, type, tablekey, recovered) values('%2', %3, "
                       "'%4', %5);")
            .arg(kSetAsideTable, SqlQuote(copy.name))
            .arg(copy.channelType)
            .arg(SqlQuote(copy.tableKey))
            .arg(recovered ? 1 : 0));
}

// Runs `work` with the posts' file freeing pages without overwriting them: SQLite may be built to
// zero every page it frees (secure_delete), and the drop of a table of tens of thousands of rows,
// with a journal of every page zeroed, would hold the worker for many seconds. The tables freed
// so hold copies of posts (a search's hits, a set-aside copy, the rows of a merge), not secrets.
// The connection's setting is put back.
template <typename Work>
void FreeingFast(CSqlDatabase& db, Work work)
{
    const int secureDelete = db.ExecuteScalar(QStringLiteral("pragma main.secure_delete;"));
    // Only what lies beside kept content is overwritten: freed pages go to the free list as they are.
    db.ExecuteDml(QStringLiteral("pragma main.secure_delete=FAST;"));
    const QString restore = QStringLiteral("pragma main.secure_delete=%1;").arg(secureDelete);
    try {
        work();
    } catch (...) {
        db.ExecuteDml(restore);
        throw;
    }
    db.ExecuteDml(restore);
}

// Drops a table of the posts' file (FreeingFast); nothing when it is not there.
void DropTableFast(CSqlDatabase& db, const QString& table)
{
    FreeingFast(db, [&] {
        db.ExecuteDml(QStringLiteral("drop table if exists %1;").arg(SqlQuoteIdentifier(table)));
    });
}

// Takes the table (and its indexes) out of the schema without reading its pages, inside the
// transaction under way; the pages stay unused in the file until it is compacted.
void ForgetSchemaEntries(CSqlDatabase& db, const QString& table)
{
    // The connection's own triggers on the table (a compaction's notes of changes) go first, as a
    // DROP TABLE takes them: the edit below leaves them in the TEMP schema naming a table that is
    // gone, where no DROP TRIGGER finds them again and the next trigger of the same name fails as
    // a malformed schema.
    QStringList triggers;
    {
        QuietStatement rows(db.Handle(),
                            QStringLiteral("select name from temp.sqlite_master where type='trigger' and "
                                           "tbl_name='%1' collate nocase;")
                                .arg(SqlQuote(table)));
        while (rows.Step() == SQLITE_ROW)
            triggers << rows.Text(0);
    }
    for (const QString& trigger : std::as_const(triggers))
        db.ExecuteDml(QStringLiteral("drop trigger temp.%1;").arg(SqlQuoteIdentifier(trigger)));
    const int version = db.ExecuteScalar(QStringLiteral("pragma schema_version;"));
    db.ExecuteDml(QStringLiteral("pragma writable_schema=ON;"));
    try {
        db.ExecuteDml(QStringLiteral("delete from sqlite_master where tbl_name='%1';").arg(SqlQuote(table)));
        // The connection reads the schema again before its next statement.
        db.ExecuteDml(QStringLiteral("pragma schema_version=%1;").arg(version + 1));
    } catch (...) {
        db.ExecuteDml(QStringLiteral("pragma writable_schema=OFF;"));
        throw;
    }
    db.ExecuteDml(QStringLiteral("pragma writable_schema=OFF;"));
    // A statement that reads the schema makes the connection load it anew now: some statements
    // (a table's rename) look the names up in it before they run.
    db.ExecuteScalar(QStringLiteral("select count(*) from sqlite_master;"));
}

// Inside the transaction under way: the copy's damaged b-tree leaves the schema (its pages the
// file at the next compaction), and the copy is made anew, empty.
void MakeCopyAnew(CSqlDatabase& db, const SetAsideCopy& copy)
{
    ForgetSchemaEntries(db, copy.name);
    db.ExecuteDml(copy.Definition());
}

// Commits the transaction under way; throws when SQLite rolled it back by itself (a full disk):
// nothing of it stays then.
void CommitOrThrow(CSqlDatabase& db)
{
    if (!db.InTransaction())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the transaction was rolled back"));
    db.Commit();
}

// Records the copy as used (unless it went) and commits the transaction under way (CommitOrThrow).
void CommitUsedCopy(CSqlDatabase& db, const SetAsideCopy& copy, bool kept = true)
{
    if (kept)
        RecordSetAside(db, copy, true);
    CommitOrThrow(db);
}

// The records of set-aside copies, each as the copy it names (its recovered mark in `used`).
std::vector<SetAsideCopy> RecordedCopies(CSqlDatabase& db, const QString& where,
                                         std::vector<bool>* used = nullptr)
{
    std::vector<SetAsideCopy> copies;
    QuietStatement rows(db.Handle(), QStringLiteral("select name, type, tablekey, recovered from %1 %2 "
                                                    "order by name;")
                                         .arg(kSetAsideTable, where));
    while (rows.Step() == SQLITE_ROW) {
        copies.push_back(SetAsideCopy{rows.Text(0), static_cast<int32_t>(rows.Int64(1)), rows.Text(2)});
        if (used != nullptr)
            used->push_back(rows.Int64(3) != 0);
    }
    return copies;
}

// Drops the record of a set-aside copy; a record that stays is told apart by the copy's absence
// at the next look, so a failure here is left quiet.
void ForgetSetAsideRecord(CSqlDatabase& db, const QString& name)
{
    QuietStatement forget(
        db.Handle(), QStringLiteral("delete from %1 where name='%2';").arg(kSetAsideTable, SqlQuote(name)));
    forget.Step();
}

// The tools a recovery of the copy stopped part-way with; empty when none did (or the record
// cannot say).
QString TriedWith(CSqlDatabase& db, const QString& name)
{
    QuietStatement tried(
        db.Handle(),
        QStringLiteral("select tried from %1 where name='%2';").arg(kSetAsideTable, SqlQuote(name)));
    return tried.Step() == SQLITE_ROW ? tried.Text(0) : QString();
}

// How many of the rows a copy's index lists (`indexed`) have a guid `target` does not hold; -1
// when there is no target.
int RowsLeftIn(CSqlDatabase& db, const std::vector<std::pair<int64_t, QString>>& indexed,
               const QString& target)
{
    if (target.isEmpty())
        return -1;
    QSet<QString> guids;
    for (const auto& row : indexed)
        guids.insert(row.second);
    QuietStatement held(db.Handle(),
                        QStringLiteral("select 1 from %1 where guid=?1;").arg(SqlQuoteIdentifier(target)));
    int left = 0;
    for (const QString& guid : std::as_const(guids)) {
        held.BindText(1, guid);
        left += held.Step() == SQLITE_ROW ? 0 : 1;
        held.Reset();
    }
    return left;
}

// The newest snapshot of a deleted channel's table ("gchannel_<key>_<seconds>"); empty when none.
QString NewestSnapshotOf(CSqlDatabase& db, const QString& tableKey)
{
    const QString prefix = SnapshotTableName(tableKey, 0).chopped(1);  // "gchannel_<key>_"
    QuietStatement rows(db.Handle(),
                        QStringLiteral("select name from main.sqlite_master where type='table' and "
                                       "substr(name, 1, %1)='%2';")
                            .arg(prefix.size())
                            .arg(SqlQuote(prefix)));
    QString newest;
    int64_t newestStamp = -1;
    while (rows.Step() == SQLITE_ROW) {
        const QString name = rows.Text(0);
        const std::optional<int64_t> seconds = NameStamp(name.mid(prefix.size()));
        if (seconds && *seconds > newestStamp) {
            newest = name;
            newestStamp = *seconds;
        }
    }
    return newest;
}

// Drops a set-aside copy and its record; one whose damaged pages cannot be dropped leaves the
// schema alone (its pages stay unused until the file is compacted, which is recorded as owed).
// Inside the transaction under way, or in transactions of its own. False when it stays. A copy
// known `damaged` is not dropped at all: a write that meets a damaged page spoils the transaction
// it runs in.
bool DropSetAsideCopy(CSqlDatabase& db, const QString& name, bool damaged = false)
{
    bool gone = false;
    if (!damaged) {
        try {
            FreeingFast(db, [&] {
                QuietStatement drop(db.Handle(),
                                    QStringLiteral("DROP TABLE ") + SqlQuoteIdentifier(name) + u';');
                gone = drop.Step() == SQLITE_DONE;
            });
        } catch (...) {
            gone = false;
        }
    }
    if (!gone) {
        try {
            OweCompaction(db);
            if (db.InTransaction())
                ForgetSchemaEntries(db, name);
            else
                ForgetDamagedTable(db, name);
            gone = true;
        } catch (...) {
        }
    }
    if (!gone)
        return false;
    ForgetSetAsideRecord(db, name);
    return true;
}

// Copies set aside by a run that kept no record of them: one that reads whole was used, one that
// does not is still to be recovered. Throws when the record cannot be written.
void RecordEarlierSetAsideCopies(CSqlDatabase& db)
{
    QStringList names;
    {
        QuietStatement rows(db.Handle(),
                            QStringLiteral("select name from main.sqlite_master where type='table' "
                                           "and substr(name, 1, %1)='%2' order by name;")
                                .arg(kDamagedPrefix.size())
                                .arg(kDamagedPrefix));
        while (rows.Step() == SQLITE_ROW)
            names << rows.Text(0);
    }
    if (names.isEmpty())
        return;
    QSet<QString> recorded;
    {
        QuietStatement rows(db.Handle(), QStringLiteral("select name from %1;").arg(kSetAsideTable));
        while (rows.Step() == SQLITE_ROW)
            recorded.insert(rows.Text(0));
    }
    std::vector<std::pair<SetAsideCopy, bool>> found;
    for (const QString& name : std::as_const(names)) {
        const qsizetype underscore = name.lastIndexOf(u'_');
        if (recorded.contains(name) || underscore <= kDamagedPrefix.size() ||
            !NameStamp(name.mid(underscore + 1)))
            continue;
        const QString table = name.mid(kDamagedPrefix.size(), underscore - kDamagedPrefix.size());
        QuietStatement columns(
            db.Handle(), QStringLiteral("select count(*) from pragma_table_info('%1');").arg(SqlQuote(name)));
        const int64_t count = columns.Step() == SQLITE_ROW ? columns.Int64(0) : 0;
        // Its columns tell which layout it has.
        SetAsideCopy copy{name, kSearchChannelType, QString()};
        if (count != copy.Columns())
            copy.channelType = 0;
        if (count != copy.Columns())
            continue;
        copy.tableKey = table.mid(kChannelPrefix.size());
        if (copy.channelType == kSearchChannelType)
            copy.tableKey.chop(kSearchSuffix.size());
        if (copy.ChannelTable() != table)
            continue;
        found.emplace_back(copy, ChannelTableReadsWhole(db, name));
    }
    if (found.empty())
        return;
    db.Begin();
    for (const auto& [copy, used] : found)
        RecordSetAside(db, copy, used);
    db.Commit();
}

int CountRows(CSqlDatabase& db, const QString& table)
{
    QuietStatement count(db.Handle(),
                         QStringLiteral("select count(*) from %1;").arg(SqlQuoteIdentifier(table)));
    return count.Step() == SQLITE_ROW ? static_cast<int>(count.Int64(0)) : 0;
}

// Those of the rowids whose row a search by its rowid finds, every column read. A walk in rowid
// order may read a row that a search cannot reach (a b-tree whose pages point back into
// themselves), and a write that meets a damaged page spoils its whole transaction: the set-aside
// copies only rows known to be found. Outside a transaction.
std::vector<int64_t> RowsFoundByRowid(CSqlDatabase& db, const QString& table,
                                      const std::vector<int64_t>& rowids)
{
    std::vector<int64_t> found;
    found.reserve(rowids.size());
    QuietStatement row(db.Handle(),
                       QStringLiteral("select * from %1 where rowid = ?1;").arg(SqlQuoteIdentifier(table)));
    for (int64_t rowid : rowids) {
        row.BindInt64(1, rowid);
        bool whole = row.Step() == SQLITE_ROW;
        for (int column = 0; whole && column < row.ColumnCount(); ++column) {
            row.Bytes(column);
            whole = sqlite3_errcode(db.Handle()) == SQLITE_ROW;
        }
        row.Reset();
        if (whole)
            found.push_back(rowid);
    }
    return found;
}

// Renames the damaged table to the copy's name, makes the channel's table anew with the rows of
// `rowids`, and records the refetch and the copy set aside, in one transaction. Throws when the
// table cannot be renamed or made anew (nothing changed then).
void MoveReadableRows(CSqlDatabase& db, const SetAsideCopy& copy, const std::vector<int64_t>& rowids,
                      bool inPostsFile)
{
    const QString table = copy.ChannelTable();
    db.Begin();
    try {
        // Only the schema changes: the damaged pages are not read.
        db.ExecuteDml(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" RENAME TO ") + copy.name +
                      u';');
        CreateChannelTables(db, copy.channelType, copy.tableKey);
        CopyRows(db, copy.name, table, rowids);
        // The channel's feed is fetched whole again, even after a kill right after this commit.
        db.ExecuteDml(QStringLiteral("create table if not exists %1(name text, primary key(name));")
                          .arg(kRefetchTable));
        db.ExecuteDml(
            QStringLiteral("insert or ignore into %1 values('%2');").arg(kRefetchTable, SqlQuote(table)));
        // What was set aside is known after a kill too, and stays until the recovery has used it.
        if (inPostsFile)
            RecordSetAside(db, copy, false);
        // SQLite may have rolled the transaction back by itself (a full disk): nothing of it stays.
        if (!db.InTransaction())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the set-aside was rolled back"));
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

// The guids a damaged table's index listed, in a temporary table of the connection for as long as
// this lives (none when the index did not read whole).
class ListedGuids {
public:
    ListedGuids(CSqlDatabase& db, const std::vector<std::pair<int64_t, QString>>& listed, bool whole)
        : db_(db)
    {
        if (!whole)
            return;
        sqlite3_exec(db_.Handle(),
                     "drop table if exists temp.mend_listed; create temp table mend_listed(guid text primary "
                     "key); BEGIN;",
                     nullptr, nullptr, nullptr);
        {
            QuietStatement add(db_.Handle(),
                               QStringLiteral("insert or ignore into temp.mend_listed values(?1);"));
            for (const auto& row : listed) {
                add.BindText(1, row.second);
                add.Step();
                add.Reset();
            }
        }
        made_ = sqlite3_exec(db_.Handle(), "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!made_)
            db_.RollbackQuietly();
    }
    ~ListedGuids()
    {
        sqlite3_exec(db_.Handle(), "drop table if exists temp.mend_listed;", nullptr, nullptr, nullptr);
    }
    ListedGuids(const ListedGuids&) = delete;
    ListedGuids& operator=(const ListedGuids&) = delete;

    bool Known() const { return made_; }
    // The rows of `from` the index listed that `table` does not hold, as a condition on `from`.
    QString MissingFrom(const QString& table) const
    {
        return QStringLiteral(
                   "guid in (select guid from temp.mend_listed) and guid not in (select guid from %1)")
            .arg(SqlQuoteIdentifier(table));
    }
    // How many of the listed guids `table` does not hold.
    int Missing(const QString& table) const
    {
        QuietStatement count(db_.Handle(),
                             QStringLiteral("select count(*) from temp.mend_listed where guid not in (select "
                                            "guid from %1);")
                                 .arg(SqlQuoteIdentifier(table)));
        return count.Step() == SQLITE_ROW ? static_cast<int>(count.Int64(0)) : -1;
    }

private:
    CSqlDatabase& db_;
    bool made_ = false;
};

// The rows the channel's table lost in a mend that its older used copies hold go back into it,
// each whole (its marks with it), one copy at a time in a transaction of its own. When the damaged
// table's index did not say which rows it held and rows may be missing, every row of a copy the
// channel lacks goes back: keeping a post the user had deleted costs less than losing one. Returns
// the copies each of whose rows the channel now holds, or that the damaged table no longer held:
// those may go. A copy that cannot be read stays.
QStringList RestoreFromOlderCopies(CSqlDatabase& db, const QString& table, const QString& aside,
                                   const ListedGuids& listing, bool rowsMayMiss)
{
    QStringList spent;
    std::vector<bool> used;
    const std::vector<SetAsideCopy> copies = RecordedCopies(db, QString(), &used);
    for (size_t i = 0; i < copies.size(); ++i) {
        const SetAsideCopy& older = copies[i];
        if (!used[i] || older.name == aside || older.ChannelTable() != table)
            continue;
        try {
            if (SchemaOfTable(db, older.name) != QLatin1String("main"))
                continue;
            if (rowsMayMiss) {
                db.Begin();
                db.ExecuteDml(QStringLiteral("insert or ignore into %1 select * from %2 where %3;")
                                  .arg(SqlQuoteIdentifier(table), SqlQuoteIdentifier(older.name),
                                       listing.Known() ? listing.MissingFrom(table)
                                                       : QStringLiteral("guid not in (select guid from %1)")
                                                             .arg(SqlQuoteIdentifier(table))));
                CommitOrThrow(db);
            }
            spent << older.name;
        } catch (...) {
            db.RollbackQuietly();
        }
    }
    return spent;
}

}  // namespace

const QString kSearchSchema = QStringLiteral("searches");

bool AttachSearchFile(CSqlDatabase& db, const QString& path)
{
    for (const char* suffix : {"", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
    return ReattachSearchFile(db, path);
}

bool ReattachSearchFile(CSqlDatabase& db, const QString& path)
{
    try {
        db.ExecuteDml(QStringLiteral("ATTACH DATABASE '%1' AS %2;").arg(SqlQuote(path), kSearchSchema));
    } catch (...) {
        return false;
    }
    try {
        // Set before its first table: only then can the file give freed pages back. Its content
        // lasts one run, so no journal on disk and no waiting for the disk: a crash loses nothing
        // that the next start would keep.
        for (const char* pragma :
             {"auto_vacuum=INCREMENTAL", "journal_mode=MEMORY", "synchronous=OFF", "secure_delete=OFF"}) {
            CSqlQuery done =
                db.ExecuteQuery(QStringLiteral("pragma %1.%2;").arg(kSearchSchema, QLatin1String(pragma)));
        }
        // SQLite keeps the last auto_vacuum asked for on the connection, whatever the database, and
        // a VACUUM of the posts' file would make that file's own: in that mode a new table moves
        // pages of the others, and a mend, which makes a table beside a damaged one, would meet
        // the damage. The posts' file gives no pages back by itself.
        db.ExecuteDml(QStringLiteral("pragma main.auto_vacuum=NONE;"));
        return true;
    } catch (...) {
        try {
            db.ExecuteDml(QStringLiteral("DETACH DATABASE %1;").arg(kSearchSchema));
        } catch (...) {
        }
        QFile::remove(path);
        return false;
    }
}

bool HasSearchFile(CSqlDatabase& db)
{
    return db.ExecuteScalar(QStringLiteral("select count(*) from pragma_database_list where name='%1';")
                                .arg(kSearchSchema)) > 0;
}

QString SchemaOfTable(CSqlDatabase& db, const QString& table)
{
    CSqlQuery schema = db.ExecuteQuery(
        QStringLiteral(
            "select schema from pragma_table_list where type='table' and name='%1' order by schema='%2';")
            .arg(SqlQuote(table), kSearchSchema));
    return schema.AtEnd() ? QString() : schema.GetText(0);
}

bool CreateTemporarySearchTable(CSqlDatabase& db, const QString& tableKey)
{
    const QString table = ChannelTableName(kSearchChannelType, tableKey);
    if (table.isEmpty())
        return false;
    if (db.TableExists(table))
        return true;
    if (!HasSearchFile(db))
        return CreateChannelTables(db, kSearchChannelType, tableKey);
    db.ExecuteDml(ChannelTableDefinition(kSearchChannelType, tableKey, kSearchSchema));
    return true;
}

void KeepSearchTable(CSqlDatabase& db, const QString& tableKey)
{
    const QString table = ChannelTableName(kSearchChannelType, tableKey);
    if (table.isEmpty() || SchemaOfTable(db, table) != kSearchSchema)
        return;
    const QString inSearches = kSearchSchema + u'.' + table;
    db.ExecuteDml(ChannelTableDefinition(kSearchChannelType, tableKey, QStringLiteral("main")));
    db.ExecuteDml(QStringLiteral("insert into main.%1 select * from %2;").arg(table, inSearches));
    db.ExecuteDml(QStringLiteral("DROP TABLE %1;").arg(inSearches));
    ReturnFreeSearchPages(db);
}

void ReturnFreeSearchPages(CSqlDatabase& db)
{
    if (db.Handle() == nullptr)
        return;
    // Run to its end: each step of the pragma frees one page.
    sqlite3_exec(db.Handle(),
                 QStringLiteral("pragma %1.incremental_vacuum;").arg(kSearchSchema).toUtf8().constData(),
                 nullptr, nullptr, nullptr);
}

bool ChannelTableReadsWhole(CSqlDatabase& db, const QString& table)
{
    try {
        // Every column of every row, so pages of long texts are read too.
        for (CSqlQuery rows =
                 db.ExecuteQuery(QStringLiteral("select * from ") + SqlQuoteIdentifier(table) + u';');
             !rows.AtEnd(); rows.NextRow()) {
        }
        // The pages themselves, the index's included (only this table's: the rest of the file
        // is not read).
        CSqlQuery check =
            db.ExecuteQuery(QStringLiteral("pragma quick_check(") + SqlQuoteIdentifier(table) + u')');
        if (check.AtEnd() || check.GetText(0) != QLatin1String("ok"))
            return false;
        check.NextRow();
        return check.AtEnd();
    } catch (...) {
        return false;
    }
}

MendedTable SetAsideChannelTable(CSqlDatabase& db, int32_t channelType, const QString& tableKey, int64_t now,
                                 int knownRows)
{
    const QString table = ChannelTableName(channelType, tableKey);
    if (table.isEmpty())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("invalid table key ") + tableKey);
    MendedTable mended;
    // First what still reads, each read on its own: SQLite refuses to commit a transaction that
    // met a damaged page, so the set-aside itself touches only rows known to read. The table's
    // index, read alone, says which rows it held, however damaged the rows are.
    const std::vector<int64_t> rowids = RowsFoundByRowid(db, table, ReadableRowids(db, table));
    bool listedWhole = false;
    const std::vector<std::pair<int64_t, QString>> listed = IndexedRowsOf(db, table, &listedWhole);
    int64_t held = knownRows;
    if (listedWhole) {
        QSet<QString> guids;
        for (const auto& row : listed)
            guids.insert(row.second);
        held = guids.size();
    }
    // A temporary search's table in the search file goes with that file at the close: nothing of
    // it is kept for later.
    const bool inPostsFile = SchemaOfTable(db, table) != kSearchSchema;
    for (int64_t stamp = now;; ++stamp) {
        mended.aside = kDamagedPrefix + table + u'_' + QString::number(stamp);
        if (!db.TableExists(mended.aside))
            break;
    }
    const SetAsideCopy copy{mended.aside, channelType, tableKey};
    MoveReadableRows(db, copy, rowids, inPostsFile);
    const ListedGuids listing(db, listed, listedWhole);
    // What the mend could not read may be in an older copy the recovery used: the rows the table
    // held go back into the channel from there, with their marks.
    const bool rowsMayMiss = listedWhole || held < 0 || CountRows(db, table) < held;
    if (inPostsFile)
        mended.spent = RestoreFromOlderCopies(db, table, mended.aside, listing, rowsMayMiss);
    // Counted from what the channel holds now and what the index listed: a b-tree that reads a
    // row twice counts it once.
    mended.kept = CountRows(db, table);
    if (listedWhole)
        mended.lost = listing.Missing(table);
    else if (held >= 0)
        mended.lost = static_cast<int>(std::max<int64_t>(0, held - mended.kept));
    // Rows a walk could not reach are left to the recovery, which reads them from the leaf pages.
    mended.toRecover = inPostsFile && mended.lost != 0;
    if (mended.toRecover || !inPostsFile)
        return mended;
    // Every row is in the channel: the set-aside copy becomes a sound table of them at once, and
    // the damaged b-tree leaves the schema, and its pages the file at the next compaction.
    try {
        db.Begin();
        MakeCopyAnew(db, copy);
        db.ExecuteDml(QStringLiteral("insert into %1 select * from %2;").arg(mended.aside, table));
        CommitUsedCopy(db, copy);
    } catch (...) {
        db.RollbackQuietly();
        // The damaged copy stays whole, and stays to be recovered.
        mended.toRecover = true;
    }
    return mended;
}

std::vector<SetAsideCopy> SetAsideCopiesToRecover(CSqlDatabase& db, const QString& toolsStamp)
{
    std::vector<SetAsideCopy> copies;
    try {
        RecordEarlierSetAsideCopies(db);
    } catch (...) {
        db.RollbackQuietly();
    }
    std::vector<bool> used;
    const std::vector<SetAsideCopy> recorded = RecordedCopies(db, QString(), &used);
    for (size_t i = 0; i < recorded.size(); ++i) {
        const SetAsideCopy& copy = recorded[i];
        QString schema;
        try {
            schema = SchemaOfTable(db, copy.name);
        } catch (...) {
            continue;
        }
        // A copy that is no longer there has nothing left to recover; one used and dropped by a
        // run killed before its record went leaves its record too.
        if (schema != QLatin1String("main"))
            ForgetSetAsideRecord(db, copy.name);
        else if (!used[i] && !copy.ChannelTable().isEmpty() &&
                 (toolsStamp.isEmpty() || TriedWith(db, copy.name) != toolsStamp))
            copies.push_back(copy);
    }
    return copies;
}

namespace {

const QString kHoldingPrefix = QStringLiteral("merging_");

// Where a copy's recovered rows go as things stand: the copy as its record names it now, and the
// channel's table or, for a deleted channel, its newest snapshot (empty: none). Nothing when the
// copy is gone or already used.
struct MergeTarget {
    SetAsideCopy copy;
    bool channelGone = false;
    QString table;
};

std::optional<MergeTarget> MergeTargetOf(CSqlDatabase& db, const QString& name)
{
    if (SchemaOfTable(db, name) != QLatin1String("main"))
        return std::nullopt;
    const std::vector<SetAsideCopy> recorded =
        RecordedCopies(db, QStringLiteral("where name='%1' and recovered=0").arg(SqlQuote(name)));
    if (recorded.empty())
        return std::nullopt;
    MergeTarget target{recorded.front(), false, QString()};
    const QString channel = target.copy.ChannelTable();
    target.channelGone = !db.TableExists(channel);
    // A channel deleted since the mend has its posts in its snapshot (a restored list brings them
    // back): the rows go there, and the copy goes, used, with its channel.
    target.table = !target.channelGone ? channel
                   : target.copy.channelType != kSearchChannelType
                       ? NewestSnapshotOf(db, target.copy.tableKey)
                       : QString();
    return target;
}

}  // namespace

struct RecoveredRowsMerge::Current {
    SetAsideCopy copy;
    std::vector<std::pair<int64_t, QString>> indexed;
    bool listedWhole = false;
    QString holding;  // empty: the copy is not to be made anew
    std::unique_ptr<RecoveredRowReader> reader;
    RecoveredCopy result;
};

RecoveredRowsMerge::RecoveredRowsMerge(CSqlDatabase& db, const TableRecovery& recovery, bool partial,
                                       int sliceRows)
    : db_(db), recovery_(recovery), partial_(partial), sliceRows_(std::max(1, sliceRows)), rows_(sliceRows_)
{
}

RecoveredRowsMerge::~RecoveredRowsMerge()
{
    Abandon();
}

bool RecoveredRowsMerge::DropLeftHoldingTables(CSqlDatabase& db, int sliceRows)
{
    QString table;
    {
        QuietStatement tables(db.Handle(), QStringLiteral("select name from main.sqlite_master where "
                                                          "type='table' and name like 'merging\\_%' "
                                                          "escape '\\' order by name limit 1;"));
        if (tables.Step() != SQLITE_ROW)
            return true;
        table = tables.Text(0);
    }
    try {
        // Its rows go a slice at a time, each slice a transaction of its own, and the table once
        // empty: a table of tens of thousands of rows dropped at once holds the worker that long.
        FreeingFast(db, [&] {
            db.ExecuteDml(QStringLiteral("delete from %1 where rowid in (select rowid from %1 order by rowid "
                                         "limit %2);")
                              .arg(SqlQuoteIdentifier(table))
                              .arg(std::max(1, sliceRows)));
            if (sqlite3_changes(db.Handle()) == 0)
                db.ExecuteDml(QStringLiteral("drop table %1;").arg(SqlQuoteIdentifier(table)));
        });
    } catch (...) {
        // Its pages cannot be freed: it waits for the next start, and the recovery goes on.
        return true;
    }
    return false;
}

bool RecoveredRowsMerge::Begin(size_t taken)
{
    try {
        const std::vector<SetAsideCopy>& copies = recovery_.Copies();
        // What each copy's index lists, read before any copy is merged (a copy merged is made
        // anew): what another copy lists is that copy's, not this one's.
        if (listings_.size() != copies.size()) {
            listings_.assign(copies.size(), {});
            for (size_t i = 0; i < copies.size(); ++i)
                listings_[i].first = IndexedRowsOf(db_, copies[i].name, &listings_[i].second);
        }
        const std::optional<MergeTarget> target = MergeTargetOf(db_, copies[taken].name);
        if (!target)
            return false;
        auto current = std::make_unique<Current>();
        current->copy = target->copy;
        current->indexed = listings_[taken].first;
        current->listedWhole = listings_[taken].second;
        // None when another copy's index could not say which rows it held either.
        std::optional<std::vector<std::pair<int64_t, QString>>> others;
        if (!current->listedWhole) {
            others.emplace();
            for (size_t i = 0; others && i < copies.size(); ++i) {
                if (i == taken)
                    continue;
                if (!listings_[i].second)
                    others.reset();
                else
                    others->insert(others->end(), listings_[i].first.begin(), listings_[i].first.end());
            }
        }
        current->result.copy = current->copy;
        // A recovery that stopped part-way leaves the copy as it is: its damaged pages may hold
        // rows the tool did not reach. A deleted channel's copy goes all the same, as it would with
        // the channel.
        if (!partial_ && !target->channelGone) {
            current->holding = kHoldingPrefix + current->copy.name;
            DropTableFast(db_, current->holding);
            const QString definition = current->copy.DefinitionAs(current->holding);
            if (definition.isEmpty())
                return false;
            db_.ExecuteDml(definition);
        }
        current->reader = std::make_unique<RecoveredRowReader>(recovery_, current->copy, current->indexed,
                                                               current->listedWhole, std::move(others));
        current_ = std::move(current);
        return true;
    } catch (...) {
        return false;
    }
}

bool RecoveredRowsMerge::Slice(int& budget)
{
    Current& current = *current_;
    const std::optional<MergeTarget> target = MergeTargetOf(db_, current.copy.name);
    if (!target)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the copy is gone"));
    db_.Begin();
    RowMerger merger(db_, current.copy, current.holding, target->table);
    const bool more = current.reader->Read(budget, [&](sqlite3_stmt* row) { merger.Merge(row); });
    merger.ThrowOnFailure();
    CommitOrThrow(db_);
    if (!target->table.isEmpty() && (!merger.AddedRows().empty() || merger.ReadAgain() > 0))
        mergedRows_.push_back(MergedRows{target->table, merger.AddedRows(), merger.ReadAgain()});
    budget -= std::max(1, merger.Rows());
    bytes_ += merger.Bytes();
    current.result.copy = target->copy;  // its channel's key when the rows were merged
    current.result.recovered += merger.Rows();
    current.result.added += merger.Added();
    current.result.marked += merger.Marked();
    return !more;
}

void RecoveredRowsMerge::Finish()
{
    Current& current = *current_;
    const std::optional<MergeTarget> target = MergeTargetOf(db_, current.copy.name);
    if (!target)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the copy is gone"));
    const SetAsideCopy& copy = target->copy;
    RecoveredCopy& result = current.result;
    result.copy = copy;
    db_.Begin();
    // Which rows the copy holds, its index says; when that could not be read whole, every row the
    // recovery found that may be the copy's counts (none: not known).
    std::vector<std::pair<int64_t, QString>> held = current.indexed;
    if (!current.listedWhole) {
        for (QString& guid : current.reader->GuidsMaybeTheCopys())
            held.emplace_back(0, std::move(guid));
    }
    result.left = current.listedWhole || !held.empty() ? RowsLeftIn(db_, held, target->table) : -1;
    result.channelGone = target->channelGone;
    if (target->channelGone) {
        ForgetSchemaEntries(db_, copy.name);
        db_.ExecuteDml(
            QStringLiteral("delete from %1 where name='%2';").arg(kSetAsideTable, SqlQuote(copy.name)));
        if (!current.holding.isEmpty())
            DropTableFast(db_, current.holding);
        CommitUsedCopy(db_, copy, false);
        result.left = 0;
    } else if (!current.holding.isEmpty() && result.left == 0) {
        // The damaged b-tree leaves the schema, and the rows kept for the copy become it.
        ForgetSchemaEntries(db_, copy.name);
        db_.ExecuteDml(QStringLiteral("alter table %1 rename to %2;")
                           .arg(SqlQuoteIdentifier(current.holding), SqlQuoteIdentifier(copy.name)));
        CommitUsedCopy(db_, copy);
        result.left = 0;
    } else {
        // The copy stays as it is, to be recovered: it holds rows its channel lacks (or may, when
        // nothing says which rows it holds), or the recovery stopped part-way.
        if (!current.holding.isEmpty())
            DropTableFast(db_, current.holding);
        CommitOrThrow(db_);
    }
    merged_.push_back(result);
    current_.reset();
}

void RecoveredRowsMerge::Abandon()
{
    if (!current_)
        return;
    if (db_.InTransaction())
        db_.RollbackQuietly();
    if (!current_->holding.isEmpty()) {
        try {
            DropTableFast(db_, current_->holding);
        } catch (...) {
            // Dropped at the next start.
        }
    }
    current_.reset();
}

bool RecoveredRowsMerge::Step()
{
    bytes_ = 0;
    for (int budget = rows_; budget > 0;) {
        if (!current_) {
            const std::vector<SetAsideCopy>& copies = recovery_.Copies();
            if (next_ >= copies.size())
                return true;
            if (!Begin(next_++))
                continue;
        }
        try {
            if (Slice(budget))
                Finish();
        } catch (...) {
            Abandon();  // the copy stays as it was, to be recovered
        }
    }
    rows_ = NextSliceRows(rows_, sliceRows_, bytes_);
    return !current_ && next_ >= recovery_.Copies().size();
}

int SettleTriedCopies(CSqlDatabase& db, QSet<QString>* waiting)
{
    int settled = 0;
    std::vector<bool> used;
    const std::vector<SetAsideCopy> copies = RecordedCopies(db, QString(), &used);
    for (size_t i = 0; i < copies.size(); ++i) {
        const SetAsideCopy& copy = copies[i];
        const QString channel = copy.ChannelTable();
        try {
            if (used[i] || TriedWith(db, copy.name).isEmpty() || channel.isEmpty() ||
                !db.TableExists(channel) || SchemaOfTable(db, copy.name) != QLatin1String("main"))
                continue;
            bool whole = false;
            const std::vector<std::pair<int64_t, QString>> indexed = IndexedRowsOf(db, copy.name, &whole);
            if (!whole || RowsLeftIn(db, indexed, channel) != 0) {
                if (waiting != nullptr)
                    waiting->insert(channel);
                continue;
            }
            const ListedGuids listing(db, indexed, whole);
            if (!listing.Known())
                continue;
            // The damaged b-tree leaves the schema, and its pages the file at the next compaction.
            OweCompaction(db);
            db.Begin();
            MakeCopyAnew(db, copy);
            db.ExecuteDml(QStringLiteral("insert into %1 select * from %2 where guid in (select guid from "
                                         "temp.mend_listed);")
                              .arg(SqlQuoteIdentifier(copy.name), SqlQuoteIdentifier(channel)));
            CommitUsedCopy(db, copy);
            ++settled;
        } catch (...) {
            db.RollbackQuietly();  // it stays as it was
        }
    }
    return settled;
}

void RecoveryTried(CSqlDatabase& db, const QString& copy, const QString& toolsStamp)
{
    try {
        db.Begin();
        MakeSetAsideRecord(db);
        db.ExecuteDml(QStringLiteral("update %1 set tried='%2' where name='%3';")
                          .arg(kSetAsideTable, SqlQuote(toolsStamp), SqlQuote(copy)));
        db.Commit();
    } catch (...) {
        // Tried again at the next start: nothing is lost by it.
        db.RollbackQuietly();
    }
}

QStringList TablesToRefetch(CSqlDatabase& db)
{
    QStringList tables;
    QuietStatement rows(db.Handle(), QStringLiteral("select name from %1 order by name;").arg(kRefetchTable));
    while (rows.Step() == SQLITE_ROW)
        tables << rows.Text(0);
    return tables;
}

void RefetchSaved(CSqlDatabase& db, const QString& table)
{
    if (db.TableExists(kRefetchTable))
        db.ExecuteDml(QStringLiteral("delete from %1 where name='%2';").arg(kRefetchTable, SqlQuote(table)));
}

void HandOverTableRecords(CSqlDatabase& db, int32_t channelType, const QString& fromKey, const QString& toKey)
{
    const QString from = ChannelTableName(channelType, fromKey);
    const QString to = ChannelTableName(channelType, toKey);
    if (from.isEmpty() || to.isEmpty())
        return;
    if (db.TableExists(kRefetchTable))
        db.ExecuteDml(QStringLiteral("update or replace %1 set name='%2' where name='%3';")
                          .arg(kRefetchTable, SqlQuote(to), SqlQuote(from)));
    if (!db.TableExists(kSetAsideTable))
        return;
    // Each copy keeps its name: the channel it belongs to is its record's.
    for (const SetAsideCopy& copy : RecordedCopies(db, QString())) {
        if (copy.ChannelTable() == from)
            db.ExecuteDml(QStringLiteral("update %1 set tablekey='%2' where name='%3';")
                              .arg(kSetAsideTable, SqlQuote(toKey), SqlQuote(copy.name)));
    }
}

bool CompactPostsFile(CSqlDatabase& db)
{
    if (db.Handle() == nullptr)
        return false;
    // The search file is left alone: it gives its pages back by itself.
    return sqlite3_exec(db.Handle(), "VACUUM main;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::vector<int64_t> ReadableRowids(CSqlDatabase& db, const QString& table)
{
    std::vector<int64_t> rowids;
    sqlite3* handle = db.Handle();
    if (handle == nullptr)
        return rowids;
    constexpr int64_t kLongestSkip = int64_t(1) << 62;
    int64_t start = std::numeric_limits<int64_t>::min();
    for (;;) {
        // One run of rows that read, from `start` up to the end or the next failing page.
        const size_t before = rowids.size();
        bool failed = false;
        ReadRun(handle, table, start, rowids, failed);
        const bool any = rowids.size() > before;
        if (!failed || (any && rowids.back() == std::numeric_limits<int64_t>::max()))
            return rowids;
        // A page failed: `low` is a start that fails. SQLite gives rowids from 1 up, so a start
        // below 0 that fails is taken for 0 when 0 reads.
        int64_t low = any ? rowids.back() + 1 : start;
        if (low < 0) {
            low = 0;
            if (ProbeFrom(handle, table, 0) != Probe::Fails) {
                start = 0;
                continue;
            }
        }
        // Farther and farther past the failing page until a start reads, then back to the
        // first start that does.
        int64_t high = low;
        for (int64_t skip = 1;; skip *= 2) {
            if (low > std::numeric_limits<int64_t>::max() - skip)
                return rowids;
            high = low + skip;
            if (ProbeFrom(handle, table, high) != Probe::Fails)
                break;
            // No start that far on reads: no rowid is left to find (the skip is not doubled
            // past what an int64_t holds).
            if (skip >= kLongestSkip)
                return rowids;
        }
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            if (ProbeFrom(handle, table, middle) == Probe::Fails)
                low = middle;
            else
                high = middle;
        }
        start = high;
    }
}

int CopyRows(CSqlDatabase& db, const QString& from, const QString& to, const std::vector<int64_t>& rowids)
{
    // One row at a time, each found by its rowid: a range would step on into the damaged page
    // after its last row.
    QuietStatement copy(db.Handle(),
                        QStringLiteral("insert or ignore into %1 select * from %2 where rowid = ?1;")
                            .arg(SqlQuoteIdentifier(to), SqlQuoteIdentifier(from)));
    int copied = 0;
    for (int64_t rowid : rowids) {
        copy.BindInt64(1, rowid);
        const int code = copy.Step();
        copy.Reset();
        if (code == SQLITE_DONE)
            copied += sqlite3_changes(db.Handle());
    }
    return copied;
}

void ForgetDamagedTable(CSqlDatabase& db, const QString& table)
{
    db.Begin();
    try {
        ForgetSchemaEntries(db, table);
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
}

QStringList DropOlderSetAsideTables(CSqlDatabase& db, const QString& table, const QString& keep)
{
    QStringList older;
    QSet<QString> damaged;
    try {
        if (!db.TableExists(kSetAsideTable))
            return {};
        // Only a copy the recovery has used: one still to be recovered holds rows nothing else does.
        // A deleted channel takes along too a copy its recovery got what it could from: the
        // channel's snapshot holds that.
        std::vector<bool> used;
        const std::vector<SetAsideCopy> copies = RecordedCopies(db, QString(), &used);
        for (size_t i = 0; i < copies.size(); ++i) {
            const bool tried = !used[i] && keep.isEmpty() && !TriedWith(db, copies[i].name).isEmpty();
            if (tried)
                damaged.insert(copies[i].name);
            if ((used[i] || tried) && copies[i].name != keep && copies[i].ChannelTable() == table &&
                SchemaOfTable(db, copies[i].name) == QLatin1String("main"))
                older << copies[i].name;
        }
    } catch (...) {
        return {};
    }
    QStringList dropped;
    for (const QString& name : std::as_const(older)) {
        if (DropSetAsideCopy(db, name, damaged.contains(name)))
            dropped << name;
    }
    return dropped;
}

QStringList DropSetAsideCopies(CSqlDatabase& db, const QStringList& names)
{
    QStringList dropped;
    for (const QString& name : names) {
        if (DropSetAsideCopy(db, name))
            dropped << name;
    }
    return dropped;
}

QStringList OrphanSearchTables(CSqlDatabase& db, const QSet<QString>& named)
{
    QStringList orphans;
    CSqlQuery rows = db.ExecuteQuery(
        QStringLiteral("select name from sqlite_master where type='table' and name like 'channel%search' "
                       "order by name;"));
    for (; !rows.AtEnd(); rows.NextRow()) {
        const QString name = rows.GetText(0);
        // LIKE ignores case and takes '_' for any character: the name is checked to the letter.
        if (!name.startsWith(kChannelPrefix) || !name.endsWith(kSearchSuffix) || named.contains(name))
            continue;
        const QString key =
            name.mid(kChannelPrefix.size(), name.size() - kChannelPrefix.size() - kSearchSuffix.size());
        if (ChannelTableName(kSearchChannelType, key) == name)
            orphans << name;
    }
    return orphans;
}

void DropSearchTable(CSqlDatabase& db, const QString& table)
{
    if (SchemaOfTable(db, table) == kSearchSchema) {
        // That file never overwrites what it frees, and gives the pages back.
        db.ExecuteDml(QStringLiteral("DROP TABLE %1.%2;").arg(kSearchSchema, SqlQuoteIdentifier(table)));
        ReturnFreeSearchPages(db);
        return;
    }
    FreeingFast(db, [&] { db.ExecuteDml(QStringLiteral("DROP TABLE ") + SqlQuoteIdentifier(table) + u';'); });
}

QStringList DropSearchTables(CSqlDatabase& db, const QStringList& tables)
{
    QStringList dropped;
    for (const QString& table : tables) {
        try {
            if (!db.TableExists(table))
                continue;
            DropSearchTable(db, table);
            dropped << table;
        } catch (...) {
            // Its pages could not be freed: it stays, and the next tables are still dropped.
        }
    }
    return dropped;
}
