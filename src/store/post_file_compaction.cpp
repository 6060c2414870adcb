#include "store/post_file_compaction.h"

#include "platform/file_ops.h"
#include "store/quiet_statement.h"
#include "store/slice_rows.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

const QString kBuildSchema = QStringLiteral("vexo_compact");
const QString kChanges = QStringLiteral("vexo_compact_changes");
const QString kTriggerPrefix = QStringLiteral("vexo_compact_");

QString Quoted(const QString& name)
{
    return SqlQuoteIdentifier(name);
}

// Runs a statement of ours on the connection; SQLite's code.
int Run(sqlite3* db, const QString& sql)
{
    return sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
}

int64_t Scalar(sqlite3* db, const QString& sql, bool* ok = nullptr)
{
    QuietStatement statement(db, sql);
    const bool row = statement.Step() == SQLITE_ROW;
    if (ok != nullptr)
        *ok = row;
    return row ? statement.Int64(0) : 0;
}

// A failure of a step, with SQLite's code, and whether SQLite said it met a damaged page of a
// file's b-trees (IsBtreeDamage).
struct StepFailure {
    int code;
    bool damage;
};

void Check(sqlite3* db, int code)
{
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
        return;
    throw StepFailure{code, IsBtreeDamage(code, QString::fromUtf8(sqlite3_errmsg(db)))};
}

// Whether a schema text is a statement of one of the kinds given (its first words). SQLite read
// each text of the schema as one CREATE statement when it opened the file, or the file would not
// open; anything else is not run.
bool StatementOf(const QString& sql, std::initializer_list<const char*> kinds)
{
    const QString simplified = sql.simplified().toUpper();
    for (const char* kind : kinds) {
        if (simplified.startsWith(QLatin1String(kind)))
            return true;
    }
    return false;
}

// Keeps a schema text from reaching any file but the build.
int OnlyTheBuild(void*, int action, const char*, const char*, const char*, const char*)
{
    return action == SQLITE_ATTACH || action == SQLITE_DETACH ? SQLITE_DENY : SQLITE_OK;
}

// Runs schema texts on a connection of their own to the build (none of them reaches the posts'
// connection), each text's first statement alone, as SQLite reads the schema: whatever a damaged
// or doctored text holds after it is not run. False when one failed.
bool RunOnBuild(const QString& path, const QStringList& statements, const QStringList& settings)
{
    sqlite3* build = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &build, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(build);
        return false;
    }
    bool ok = true;
    for (const QString& setting : settings)
        ok = ok && Run(build, setting) == SQLITE_OK;
    sqlite3_set_authorizer(build, &OnlyTheBuild, nullptr);
    ok = ok && Run(build, QStringLiteral("BEGIN;")) == SQLITE_OK;
    for (const QString& sql : statements) {
        if (!ok)
            break;
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        ok = sqlite3_prepare_v2(build, text.constData(), -1, &statement, nullptr) == SQLITE_OK &&
             statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_finalize(statement);
    }
    ok = ok && Run(build, QStringLiteral("COMMIT;")) == SQLITE_OK;
    return sqlite3_close(build) == SQLITE_OK && ok;
}

// Writes what the file system holds of the file (or folder) to the disk.
bool SyncToDisk(const QString& path, bool folder)
{
    const int fd = ::open(QFile::encodeName(path).constData(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

StepwiseCompaction::StepwiseCompaction(CSqlDatabase& db, const QString& path, std::function<bool()> reopened,
                                       int sliceRows, FreeDiskSpace freeSpace)
    : db_(db),
      path_(path),
      build_(BuildPath(path)),
      reopened_(std::move(reopened)),
      sliceRows_(std::max(1, sliceRows)),
      freeSpace_(std::move(freeSpace)),
      rows_(sliceRows_)
{
    if (!freeSpace_)
        freeSpace_ = platform::DiskAvailableBytes;
}

StepwiseCompaction::~StepwiseCompaction()
{
    Abandon();
}

QString StepwiseCompaction::BuildPath(const QString& path)
{
    return path + QStringLiteral(".compact");
}

void StepwiseCompaction::RemoveLeftBuild(const QString& path)
{
    for (const char* suffix : {"", "-journal"})
        QFile::remove(BuildPath(path) + QLatin1String(suffix));
}

std::optional<CompactionEnd> StepwiseCompaction::Step()
{
    if (!db_.IsOpen() || db_.InTransaction())
        return CompactionEnd::Failed;
    try {
        switch (stage_) {
            case Stage::Start: {
                const std::optional<CompactionEnd> ended = Begin();
                if (ended)
                    return ended;
                stage_ = Stage::Copy;
                return std::nullopt;
            }
            case Stage::Copy:
                if (!RoomLeft())
                    return NoRoom();
                if (CopyStep())
                    stage_ = Stage::Swap;
                return std::nullopt;
            case Stage::Swap:
                if (!RoomLeft())
                    return NoRoom();
                return Swap();
        }
    } catch (const StepFailure& failure) {
        // What fails the set-up is the compaction's own: it reads no row yet.
        return Failure(failure.code, failure.damage && stage_ != Stage::Start);
    }
    return std::nullopt;
}

CompactionEnd StepwiseCompaction::Failure(int code, bool damage)
{
    if ((code & 0xFF) == SQLITE_FULL)
        return NoRoom();
    Abandon();
    if (!damage)
        return CompactionEnd::Failed;
    // A damaged b-tree fails the copy the same way until a mend changes the file.
    DropCompactionRecord(db_);
    return CompactionEnd::Damaged;
}

std::optional<uint64_t> StepwiseCompaction::FreeBytes() const
{
    return freeSpace_(QFileInfo(path_).absolutePath());
}

CompactionEnd StepwiseCompaction::NoRoom()
{
    const bool started = stage_ != Stage::Start;
    Abandon();
    roomFree_ = FreeBytes().value_or(0);
    // A build that ran out of room part-way needs more than the disk had when it began, however
    // little the file's pages promised.
    if (started && freeAtBegin_)
        roomNeeded_ = std::max(roomNeeded_, *freeAtBegin_ + kRoomReserve);
    roomNeeded_ = std::max(roomNeeded_, roomFree_ + 1);
    return CompactionEnd::NoRoom;
}

bool StepwiseCompaction::SchemaChanged()
{
    bool ok = false;
    const int64_t version = Scalar(db_.Handle(), QStringLiteral("pragma main.schema_version;"), &ok);
    if (ok && version == schemaVersion_)
        return false;
    // A table made, dropped or renamed: the build starts anew at the next step.
    Abandon();
    stage_ = Stage::Start;
    ++restarts_;
    return true;
}

std::optional<CompactionEnd> StepwiseCompaction::Begin()
{
    Abandon();
    sqlite3* db = db_.Handle();
    tables_.clear();
    laterSchema_.clear();
    next_ = 0;
    bool ok = false;
    schemaVersion_ = Scalar(db, QStringLiteral("pragma main.schema_version;"), &ok);
    if (!ok)
        return CompactionEnd::Failed;
    QStringList schema;
    bool ownFormat = true;
    {
        QuietStatement rows(db,
                            QStringLiteral("select type, name, sql from main.sqlite_master where sql is not "
                                           "null order by rowid;"));
        int code = SQLITE_ROW;
        while ((code = rows.Step()) == SQLITE_ROW) {
            const QString type = rows.Text(0);
            const QString name = rows.Text(1);
            const QString sql = rows.Text(2);
            if (name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
                continue;  // SQLite's own: made by the tables that need them
            if (type == QLatin1String("table")) {
                // A virtual table or one without rowids is copied by SQLite's own compaction.
                if (!StatementOf(sql, {"CREATE TABLE"}) ||
                    sql.contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive)) {
                    ownFormat = false;
                    break;
                }
                schema << sql;
                tables_.push_back(Table{name, QString()});
            } else if (type == QLatin1String("index")) {
                if (!StatementOf(sql, {"CREATE INDEX", "CREATE UNIQUE INDEX"})) {
                    ownFormat = false;
                    break;
                }
                schema << sql;
            } else if (StatementOf(sql, {"CREATE VIEW", "CREATE TRIGGER"})) {
                laterSchema_ << sql;
            }
        }
        Check(db, code == SQLITE_ROW ? SQLITE_OK : code);
    }
    if (!ownFormat)
        return CompactOwed(db_);
    // The same format as the posts' file.
    QStringList settings;
    for (const char* pragma : {"page_size", "user_version", "application_id"}) {
        const int64_t value = Scalar(db, QStringLiteral("pragma main.%1;").arg(QLatin1String(pragma)), &ok);
        if (!ok)
            return CompactionEnd::Failed;
        settings << QStringLiteral("pragma %1=%2;").arg(QLatin1String(pragma)).arg(value);
    }
    QString encoding;
    {
        QuietStatement pragma(db, QStringLiteral("pragma main.encoding;"));
        if (pragma.Step() != SQLITE_ROW)
            return CompactionEnd::Failed;
        encoding = pragma.Text(0);
    }
    settings << QStringLiteral("pragma encoding='%1';").arg(SqlQuote(encoding))
             << QStringLiteral("pragma auto_vacuum=NONE;") << QStringLiteral("pragma journal_mode=OFF;");
    // The build takes about the pages the file uses (those a mend took out of the schema counted
    // too: only a read of the whole file would tell them apart), and the requests write meanwhile.
    const int64_t pageSize = Scalar(db, QStringLiteral("pragma main.page_size;"));
    const int64_t used = Scalar(db, QStringLiteral("pragma main.page_count;")) -
                         Scalar(db, QStringLiteral("pragma main.freelist_count;"));
    roomNeeded_ = static_cast<uint64_t>(std::max<int64_t>(0, used) * pageSize) + kRoomReserve;
    freeAtBegin_ = FreeBytes();
    if (freeAtBegin_ && *freeAtBegin_ < roomNeeded_)
        return NoRoom();
    RemoveLeftBuild(path_);
    if (!RunOnBuild(build_, schema, settings)) {
        RemoveLeftBuild(path_);
        return CompactionEnd::Failed;
    }
    // The columns of each table, the rowid first unless a column is it.
    for (Table& table : tables_) {
        QuietStatement columns(db,
                               QStringLiteral("select name, type, pk from pragma_table_info('%1', 'main') "
                                              "order by cid;")
                                   .arg(SqlQuote(table.name)));
        QStringList names;
        int keys = 0;
        bool integerKey = false;
        while (columns.Step() == SQLITE_ROW) {
            names << Quoted(columns.Text(0));
            if (columns.Int64(2) > 0) {
                ++keys;
                integerKey = columns.Text(1).compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
            }
        }
        if (names.isEmpty())
            throw StepFailure{SQLITE_ERROR, false};
        table.columns = (keys == 1 && integerKey ? QString() : QStringLiteral("rowid, ")) + names.join(u',');
    }
    // What the requests change from now on is noted, on this connection alone.
    QStringList tracking{
        QStringLiteral("create temp table %1(tableno int, rid int, primary key(tableno, rid)) "
                       "without rowid;")
            .arg(kChanges)};
    for (size_t i = 0; i < tables_.size(); ++i) {
        const QString note =
            QStringLiteral("insert or ignore into %1 values(%2, %3.rowid);").arg(kChanges).arg(i);
        const QString on = QStringLiteral(" ON main.%1 BEGIN ").arg(Quoted(tables_[i].name));
        tracking << QStringLiteral("create temp trigger %1%2_i after insert").arg(kTriggerPrefix).arg(i) +
                        on + note.arg(QStringLiteral("new")) + QStringLiteral(" END;")
                 << QStringLiteral("create temp trigger %1%2_u after update").arg(kTriggerPrefix).arg(i) +
                        on + note.arg(QStringLiteral("old")) + u' ' + note.arg(QStringLiteral("new")) +
                        QStringLiteral(" END;")
                 << QStringLiteral("create temp trigger %1%2_d after delete").arg(kTriggerPrefix).arg(i) +
                        on + note.arg(QStringLiteral("old")) + QStringLiteral(" END;");
    }
    tracking_ = true;
    Check(db, Run(db, QStringLiteral("BEGIN;")));
    for (const QString& sql : std::as_const(tracking)) {
        const int code = Run(db, sql);
        if (code != SQLITE_OK) {
            Run(db, QStringLiteral("ROLLBACK;"));
            throw StepFailure{code, false};
        }
    }
    Check(db, Run(db, QStringLiteral("COMMIT;")));
    return std::nullopt;
}

bool StepwiseCompaction::Attach()
{
    sqlite3* db = db_.Handle();
    if (Run(db, QStringLiteral("ATTACH DATABASE '%1' AS %2;").arg(SqlQuote(build_), kBuildSchema)) !=
        SQLITE_OK)
        return false;
    // Nothing of the build needs rolling back (a failure ends it), and each step's rows are on
    // the disk at its commit, so the last step has little left to write.
    if (Run(db, QStringLiteral("pragma %1.journal_mode=OFF;").arg(kBuildSchema)) != SQLITE_OK ||
        Run(db, QStringLiteral("pragma %1.synchronous=FULL;").arg(kBuildSchema)) != SQLITE_OK) {
        Detach();
        return false;
    }
    return true;
}

void StepwiseCompaction::Detach()
{
    Run(db_.Handle(), QStringLiteral("DETACH DATABASE %1;").arg(kBuildSchema));
}

void StepwiseCompaction::InBuildTransaction(const std::function<void()>& work)
{
    sqlite3* db = db_.Handle();
    if (!Attach())
        throw StepFailure{sqlite3_errcode(db), false};  // the build's own file
    try {
        Check(db, Run(db, QStringLiteral("BEGIN;")));
        work();
        Check(db, Run(db, QStringLiteral("COMMIT;")));
    } catch (...) {
        Run(db, QStringLiteral("ROLLBACK;"));
        Detach();
        throw;
    }
    Detach();
}

int StepwiseCompaction::CopyChanges(int most)
{
    sqlite3* db = db_.Handle();
    std::vector<std::pair<int64_t, int64_t>> changes;
    {
        QuietStatement rows(
            db, QStringLiteral("select tableno, rid from temp.%1 limit %2;").arg(kChanges).arg(most));
        int code = SQLITE_ROW;
        while ((code = rows.Step()) == SQLITE_ROW)
            changes.emplace_back(rows.Int64(0), rows.Int64(1));
        Check(db, code);
    }
    for (const auto& [tableno, rid] : changes) {
        if (tableno < 0 || static_cast<size_t>(tableno) >= tables_.size())
            throw StepFailure{SQLITE_ERROR, false};
        const Table& table = tables_[static_cast<size_t>(tableno)];
        const QString into = kBuildSchema + u'.' + Quoted(table.name);
        // The row as the posts' file holds it now, or none; a row a REPLACE took away shares a key
        // with the one that took its place, and goes with the insert.
        Check(db, Run(db, QStringLiteral("delete from %1 where rowid=%2;").arg(into).arg(rid)));
        Check(db,
              Run(db, QStringLiteral("insert or replace into %1(%2) select %2 from main.%3 where rowid=%4;")
                          .arg(into, table.columns, Quoted(table.name))
                          .arg(rid)));
        Check(db, Run(db, QStringLiteral("delete from temp.%1 where tableno=%2 and rid=%3;")
                              .arg(kChanges)
                              .arg(tableno)
                              .arg(rid)));
    }
    rowsCopied_ += static_cast<int64_t>(changes.size());
    return static_cast<int>(changes.size());
}

bool StepwiseCompaction::RoomLeft() const
{
    const std::optional<uint64_t> free = FreeBytes();
    return !free || *free >= kRoomReserve;
}

bool StepwiseCompaction::CopyStep()
{
    if (SchemaChanged())
        return false;
    sqlite3* db = db_.Handle();
    InBuildTransaction([&] {
        const int64_t pagesBefore = Scalar(db, QStringLiteral("pragma %1.page_count;").arg(kBuildSchema));
        int budget = rows_ - CopyChanges(rows_);
        while (budget > 0 && next_ < tables_.size()) {
            Table& table = tables_[next_];
            // The last rowid of this slice: the slice's rows, in rowid order.
            QuietStatement bound(
                db, QStringLiteral("select rowid from main.%1 where rowid > ?1 order by rowid limit 1 "
                                   "offset ?2;")
                        .arg(Quoted(table.name)));
            bound.BindInt64(1, table.copiedTo);
            bound.BindInt64(2, budget - 1);
            const int code = bound.Step();
            Check(db, code);
            const int64_t upTo = code == SQLITE_ROW ? bound.Int64(0) : std::numeric_limits<int64_t>::max();
            QuietStatement copy(
                db, QStringLiteral("insert or replace into %1.%2(%3) select %3 from main.%2 where "
                                   "rowid > ?1 and rowid <= ?2;")
                        .arg(kBuildSchema, Quoted(table.name), table.columns));
            copy.BindInt64(1, table.copiedTo);
            copy.BindInt64(2, upTo);
            Check(db, copy.Step());
            const int copied = sqlite3_changes(db);
            rowsCopied_ += copied;
            budget -= std::max(1, copied);
            table.copiedTo = upTo;
            if (code != SQLITE_ROW)
                ++next_;
        }
        const int64_t written =
            (Scalar(db, QStringLiteral("pragma %1.page_count;").arg(kBuildSchema)) - pagesBefore) *
            Scalar(db, QStringLiteral("pragma %1.page_size;").arg(kBuildSchema));
        rows_ = NextSliceRows(rows_, sliceRows_, written);
    });
    return next_ >= tables_.size();
}

std::optional<CompactionEnd> StepwiseCompaction::Swap()
{
    if (SchemaChanged())
        return std::nullopt;
    sqlite3* db = db_.Handle();
    bool whole = false;
    InBuildTransaction([&] {
        CopyChanges(sliceRows_);
        whole = Scalar(db, QStringLiteral("select count(*) from temp.%1;").arg(kChanges)) == 0;
        if (whole &&
            Scalar(db, QStringLiteral(
                           "select count(*) from main.sqlite_master where name='sqlite_sequence';")) > 0) {
            Check(db, Run(db, QStringLiteral("delete from %1.sqlite_sequence;").arg(kBuildSchema)));
            Check(db,
                  Run(db, QStringLiteral("insert into %1.sqlite_sequence select * from main.sqlite_sequence;")
                              .arg(kBuildSchema)));
        }
    });
    // A request changed more rows than a step copies: the rest at the next step.
    if (!whole)
        return std::nullopt;
    if (!laterSchema_.isEmpty() && !RunOnBuild(build_, laterSchema_, {}))
        return Failure(SQLITE_ERROR, false);
    if (!SyncToDisk(build_, false))
        return Failure(SQLITE_IOERR, false);
    // The build is the posts' file now: the connection leaves the old one, the build takes its
    // name, and the connection opens it.
    StopTracking();
    db_.Close();
    const bool renamed =
        std::rename(QFile::encodeName(build_).constData(), QFile::encodeName(path_).constData()) == 0;
    if (renamed)
        SyncToDisk(QFileInfo(path_).absolutePath(), true);
    try {
        db_.Open(path_);
    } catch (...) {
        return CompactionEnd::Failed;
    }
    if (reopened_)
        reopened_();
    if (!renamed)
        return Failure(SQLITE_IOERR, false);
    DropCompactionRecord(db_);
    stage_ = Stage::Start;
    return CompactionEnd::Done;
}

void StepwiseCompaction::StopTracking()
{
    if (!tracking_ || !db_.IsOpen())
        return;
    tracking_ = false;
    sqlite3* db = db_.Handle();
    QStringList triggers;
    {
        QuietStatement rows(db, QStringLiteral("select name from temp.sqlite_master where type='trigger' and "
                                               "substr(name, 1, %1)='%2';")
                                    .arg(kTriggerPrefix.size())
                                    .arg(kTriggerPrefix));
        while (rows.Step() == SQLITE_ROW)
            triggers << rows.Text(0);
    }
    for (const QString& trigger : std::as_const(triggers))
        Run(db, QStringLiteral("drop trigger if exists temp.%1;").arg(Quoted(trigger)));
    Run(db, QStringLiteral("drop table if exists temp.%1;").arg(kChanges));
}

void StepwiseCompaction::Abandon()
{
    if (db_.IsOpen()) {
        if (db_.InTransaction())
            Run(db_.Handle(), QStringLiteral("ROLLBACK;"));
        StopTracking();
    }
    RemoveLeftBuild(path_);
}
