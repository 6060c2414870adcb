#include "store/channel_table_upkeep.h"

#include "store/post_schema.h"
#include "store/quiet_statement.h"

#include <sqlite3.h>
#include <QFile>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

const QString kChannelPrefix = QStringLiteral("channel_");
const QString kSearchSuffix = QStringLiteral("_search");
const QString kDamagedPrefix = QStringLiteral("damaged_");

enum class Probe { Row, End, Fails };

// Whether reading the table from the rowid `start` on meets a row, the end, or a failing page.
Probe ProbeFrom(sqlite3* db, const QString& table, int64_t start)
{
    QuietStatement rows(db, QStringLiteral("select rowid from %1 where rowid >= %2 order by rowid;")
                                .arg(SqlQuoteIdentifier(table))
                                .arg(start));
    switch (rows.Step()) {
        case SQLITE_ROW:
            return Probe::Row;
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
        // The texts of a row may lie on pages of their own: each column is read.
        for (int column = 1; column < rows.ColumnCount(); ++column) {
            rows.Bytes(column);
            if (sqlite3_errcode(db) != SQLITE_ROW) {
                failed = true;
                return;
            }
        }
        rowids.push_back(rows.Int64(0));
    }
}

const QString kRefetchTable = QStringLiteral("Table_Refetch");

// The columns of the two table layouts.
constexpr int kChannelTableColumns = 19;
constexpr int kSearchTableColumns = 30;

std::vector<QVariant> RowValues(sqlite3_stmt* row, int columns)
{
    std::vector<QVariant> values;
    values.reserve(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        switch (sqlite3_column_type(row, column)) {
            case SQLITE_INTEGER:
                values.emplace_back(static_cast<qlonglong>(sqlite3_column_int64(row, column)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(row, column));
                break;
            case SQLITE_TEXT: {
                const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(row, column));
                values.emplace_back(text != nullptr ? QString::fromUtf16(text) : QString());
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(row, column));
                values.emplace_back(QByteArray(bytes, sqlite3_column_bytes(row, column)));
                break;
            }
            default:
                values.emplace_back();
                break;
        }
    }
    return values;
}

// Inserts the rows (each of the table's columns, in order) with bound values; a row whose guid
// the table holds already is passed over. Returns the rows inserted.
int InsertRows(CSqlDatabase& db, const QString& table, const std::vector<std::vector<QVariant>>& rows)
{
    if (rows.empty())
        return 0;
    QStringList marks;
    for (size_t i = 0; i < rows.front().size(); ++i)
        marks << QStringLiteral("?%1").arg(i + 1);
    const QString sql = QStringLiteral("insert or ignore into %1 values(%2);")
                            .arg(SqlQuoteIdentifier(table), marks.join(u','));
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare16_v2(db.Handle(), sql.utf16(), -1, &insert, nullptr) != SQLITE_OK) {
        sqlite3_finalize(insert);
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("cannot insert into ") + table);
    }
    int inserted = 0;
    for (const std::vector<QVariant>& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            const QVariant& value = row[i];
            switch (value.typeId()) {
                case QMetaType::LongLong:
                    sqlite3_bind_int64(insert, index, value.toLongLong());
                    break;
                case QMetaType::Double:
                    sqlite3_bind_double(insert, index, value.toDouble());
                    break;
                case QMetaType::QString: {
                    const QString text = value.toString();
                    sqlite3_bind_text16(insert, index, text.utf16(), static_cast<int>(text.size() * 2),
                                        SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QByteArray: {
                    const QByteArray bytes = value.toByteArray();
                    sqlite3_bind_blob(insert, index, bytes.constData(), static_cast<int>(bytes.size()),
                                      SQLITE_TRANSIENT);
                    break;
                }
                default:
                    sqlite3_bind_null(insert, index);
                    break;
            }
        }
        const int code = sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        if (code != SQLITE_DONE) {
            sqlite3_finalize(insert);
            throw CppSQLite3Exception(code, QStringLiteral("cannot insert into ") + table);
        }
        inserted += sqlite3_changes(db.Handle());
    }
    sqlite3_finalize(insert);
    return inserted;
}

// Takes the table (and its indexes) out of the schema without reading its pages, inside the
// transaction under way; the pages stay unused in the file until it is compacted.
void ForgetSchemaEntries(CSqlDatabase& db, const QString& table)
{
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
}

}  // namespace

const QString kSearchSchema = QStringLiteral("searches");

bool AttachSearchFile(CSqlDatabase& db, const QString& path)
{
    for (const char* suffix : {"", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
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
    return db.ExecuteScalarText(
        QStringLiteral(
            "select schema from pragma_table_list where type='table' and name='%1' order by schema='%2';")
            .arg(SqlQuote(table), kSearchSchema));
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
                                 int knownRows, const RecoveryTools* tools, const std::atomic<bool>* stop)
{
    const QString table = ChannelTableName(channelType, tableKey);
    if (table.isEmpty())
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("invalid table key ") + tableKey);
    MendedTable mended;
    // First what still reads, each read on its own: SQLite refuses to commit a transaction that
    // met a damaged page, so the set-aside itself touches only rows known to read.
    const std::vector<int64_t> rowids = ReadableRowids(db, table);
    // The index names every row by rowid and guid, however damaged the table's own pages are.
    const std::vector<std::pair<int64_t, QString>> indexed = IndexedRowsOf(db, table);
    {
        // The count comes from the table's index when that is sound, however damaged the rows are.
        QuietStatement count(db.Handle(),
                             QStringLiteral("select count(*) from %1;").arg(SqlQuoteIdentifier(table)));
        const int64_t rows = count.Step() == SQLITE_ROW ? count.Int64(0) : knownRows;
        if (rows >= 0)
            mended.lost = static_cast<int>(std::max<int64_t>(0, rows - static_cast<int64_t>(rowids.size())));
    }
    for (int64_t stamp = now;; ++stamp) {
        mended.aside = kDamagedPrefix + table + u'_' + QString::number(stamp);
        if (!db.TableExists(mended.aside))
            break;
    }
    db.Begin();
    try {
        // Only the schema changes: the damaged pages are not read.
        db.ExecuteDml(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" RENAME TO ") + mended.aside +
                      u';');
        CreateChannelTables(db, channelType, tableKey);
        mended.kept = CopyRows(db, mended.aside, table, rowids);
        // The channel's feed is fetched whole again, even after a kill right after this commit.
        db.ExecuteDml(QStringLiteral("create table if not exists %1(name text, primary key(name));")
                          .arg(kRefetchTable));
        db.ExecuteDml(
            QStringLiteral("insert or ignore into %1 values('%2');").arg(kRefetchTable, SqlQuote(table)));
        // SQLite may have rolled the transaction back by itself (a full disk): nothing of it stays.
        if (!db.InTransaction())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the set-aside was rolled back"));
        db.Commit();
    } catch (...) {
        db.Rollback();
        throw;
    }
    if (mended.lost >= 0 && mended.kept < static_cast<int>(rowids.size()))
        mended.lost += static_cast<int>(rowids.size()) - mended.kept;
    // Rows a walk could not reach: SQLite's recovery reads them from the leaf pages.
    std::vector<std::vector<QVariant>> recovered;
    if (mended.lost != 0) {
        const int columns = channelType == kSearchChannelType ? kSearchTableColumns : kChannelTableColumns;
        mended.recovery =
            tools == nullptr
                ? RecoveryEnd::ToolMissing
                : RecoverTableRows(db, mended.aside, columns, indexed, *tools, stop,
                                   [&](sqlite3_stmt* row) { recovered.push_back(RowValues(row, columns)); });
    }
    if (mended.recovery != RecoveryEnd::Done) {
        mended.damagedKept = true;
        return mended;
    }
    // Without the index's count nobody knows what the damaged pages still hide: they stay.
    mended.damagedKept = mended.lost < 0;
    try {
        db.Begin();
        const int added = InsertRows(db, table, recovered);
        if (!mended.damagedKept) {
            // The set-aside copy becomes a sound table of what the channel got back; the damaged
            // b-tree leaves the schema, and its pages the file at the next compaction.
            ForgetSchemaEntries(db, mended.aside);
            QString definition = ChannelTableDefinition(channelType, tableKey);
            definition.replace(0, QStringLiteral("create table ").size() + table.size(),
                               QStringLiteral("create table ") + mended.aside);
            db.ExecuteDml(definition);
            db.ExecuteDml(QStringLiteral("insert into %1 select * from %2;").arg(mended.aside, table));
        }
        if (!db.InTransaction())
            throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("the recovery was rolled back"));
        db.Commit();
        mended.kept += added;
        if (mended.lost >= 0)
            mended.lost = std::max(0, mended.lost - added);
    } catch (...) {
        try {
            db.Rollback();
        } catch (...) {
        }
        // The rows recovered stay out, and the damaged copy stays whole.
        mended.damagedKept = true;
    }
    return mended;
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

void RenameRefetchRecord(CSqlDatabase& db, const QString& from, const QString& to)
{
    if (db.TableExists(kRefetchTable))
        db.ExecuteDml(QStringLiteral("update or replace %1 set name='%2' where name='%3';")
                          .arg(kRefetchTable, SqlQuote(to), SqlQuote(from)));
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
            if (skip > kLongestSkip || low > std::numeric_limits<int64_t>::max() - skip)
                return rowids;
            high = low + skip;
            if (ProbeFrom(handle, table, high) != Probe::Fails)
                break;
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
    const QString prefix = kDamagedPrefix + table + u'_';
    QStringList older;
    try {
        for (CSqlQuery rows = db.ExecuteQuery(
                 QStringLiteral(
                     "select name from sqlite_master where type='table' and substr(name, 1, %1)='%2';")
                     .arg(prefix.size())
                     .arg(SqlQuote(prefix)));
             !rows.AtEnd(); rows.NextRow()) {
            const QString name = rows.GetText(0);
            const QString stamp = name.mid(prefix.size());
            bool number = false;
            stamp.toLongLong(&number);
            // "damaged_channel_x_search_5" is not a copy of "channel_x".
            if (name != keep && number && !stamp.startsWith(u'+') && !stamp.startsWith(u'-'))
                older << name;
        }
    } catch (...) {
        return {};
    }
    QStringList dropped;
    for (const QString& name : older) {
        {
            QuietStatement drop(db.Handle(), QStringLiteral("DROP TABLE ") + SqlQuoteIdentifier(name) + u';');
            if (drop.Step() == SQLITE_DONE) {
                dropped << name;
                continue;
            }
        }
        // Its damaged pages cannot be walked to be freed: it leaves the schema alone, and its
        // pages stay unused in the file until the database is compacted.
        try {
            ForgetDamagedTable(db, name);
            dropped << name;
        } catch (...) {
        }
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
    const int secureDelete = db.ExecuteScalar(QStringLiteral("pragma main.secure_delete;"));
    // Only what lies beside kept content is overwritten: freed pages go to the free list as they are.
    db.ExecuteDml(QStringLiteral("pragma main.secure_delete=FAST;"));
    const QString restore = QStringLiteral("pragma main.secure_delete=%1;").arg(secureDelete);
    try {
        db.ExecuteDml(QStringLiteral("DROP TABLE ") + SqlQuoteIdentifier(table) + u';');
    } catch (...) {
        db.ExecuteDml(restore);
        throw;
    }
    db.ExecuteDml(restore);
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
