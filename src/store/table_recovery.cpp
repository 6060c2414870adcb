#include "store/table_recovery.h"

#include "platform/paths.h"
#include "store/post_schema.h"
#include "store/quiet_statement.h"

#include <sqlite3.h>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>

namespace {

// The scratch database runs SQL that SQLite's recovery wrote from the damaged file's content:
// whatever that content is, the SQL reaches no other file and changes no setting but those the
// recovery writes.
int ScratchAuthorizer(void*, int action, const char* first, const char*, const char*, const char*)
{
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_PRAGMA: {
            const QByteArray name = QByteArray(first != nullptr ? first : "").toLower();
            for (const char* allowed : {"writable_schema", "encoding", "page_size", "auto_vacuum",
                                        "user_version", "application_id"}) {
                if (name == allowed)
                    return SQLITE_OK;
            }
            return SQLITE_DENY;
        }
        default:
            return SQLITE_OK;
    }
}

class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        // Nothing it loads needs the disk to wait: it lives for one recovery.
        sqlite3_exec(db_, "pragma journal_mode=OFF; pragma synchronous=OFF;", nullptr, nullptr, nullptr);
        sqlite3_set_authorizer(db_, ScratchAuthorizer, nullptr);
    }
    ~ScratchDatabase() { sqlite3_close(db_); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    sqlite3* Handle() const { return db_; }

    // Runs the SQL of the file statement by statement, so the file is never held whole. A
    // statement that fails is passed over, as the shell itself would; false when the file
    // cannot be read or the stop flag is set.
    bool RunFile(const QString& path, const std::atomic<bool>* stop)
    {
        QFile file(path);
        if (db_ == nullptr || !file.open(QIODevice::ReadOnly))
            return false;
        QByteArray pending;
        while (!file.atEnd()) {
            if (stop != nullptr && stop->load())
                return false;
            pending += file.readLine();
            if (!sqlite3_complete(pending.constData()))
                continue;
            sqlite3_exec(db_, pending.constData(), nullptr, nullptr, nullptr);
            pending.clear();
        }
        // A transaction the SQL left open (it was cut short) keeps what it wrote.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
        return true;
    }

    bool HasTable(const QString& name)
    {
        QuietStatement found(db_,
                             QStringLiteral("select 1 from sqlite_master where type='table' and name='%1';")
                                 .arg(SqlQuote(name)));
        return found.Step() == SQLITE_ROW;
    }

private:
    sqlite3* db_ = nullptr;
};

QString ColumnList(const QString& prefix, int columns)
{
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names << prefix + QString::number(i);
    return names.join(QStringLiteral(", "));
}

// Where a row's guid lies among its columns (the same in both table layouts).
constexpr int kGuidColumn = 5;

}  // namespace

RecoveryTools DefaultRecoveryTools(CSqlDatabase& db)
{
    const char* file = db.Handle() != nullptr ? sqlite3_db_filename(db.Handle(), "main") : nullptr;
    const int64_t databaseBytes = file != nullptr ? QFileInfo(QString::fromUtf8(file)).size() : 0;
    RecoveryTools tools;
    tools.shell = QStringLiteral("sqlite3");
    tools.pageReader = platform::ProgramFolder() + QStringLiteral("libVexoPageReader.so");
    // The SQL quotes every value and writes each row as a statement: a few times the file's size.
    tools.limits.maxOutputBytes = 16 * databaseBytes + (int64_t(64) << 20);
    // About a minute per gigabyte is what a slow disk needs; the rest is room.
    tools.limits.timeoutMs =
        static_cast<int>(std::min<int64_t>(120000 + databaseBytes / (int64_t(1) << 20) * 200, 3600000));
    return tools;
}

std::vector<std::pair<int64_t, QString>> IndexedRowsOf(CSqlDatabase& db, const QString& table)
{
    std::vector<std::pair<int64_t, QString>> rows;
    if (db.Handle() == nullptr)
        return rows;
    // The index of the guid key alone answers this: the table's own pages are not read.
    QuietStatement index(db.Handle(), QStringLiteral("select rowid, guid from %1 indexed by %2;")
                                          .arg(SqlQuoteIdentifier(table),
                                               SqlQuoteIdentifier(QStringLiteral("sqlite_autoindex_") +
                                                                  table + QStringLiteral("_1"))));
    while (index.Step() == SQLITE_ROW)
        rows.emplace_back(index.Int64(0), index.Text(1));
    return rows;
}

RecoveryEnd RecoverTableRows(CSqlDatabase& db, const QString& table, int columns,
                             const std::vector<std::pair<int64_t, QString>>& indexed,
                             const RecoveryTools& tools, const std::atomic<bool>* stop,
                             const std::function<void(sqlite3_stmt*)>& row)
{
    const char* file = db.Handle() != nullptr ? sqlite3_db_filename(db.Handle(), "main") : nullptr;
    if (file == nullptr || *file == '\0')
        return RecoveryEnd::Failed;
    const QString shell =
        tools.shell.contains(u'/') ? tools.shell : QStandardPaths::findExecutable(tools.shell);
    // The shell reads the library's path from a quoted argument of its own.
    if (shell.isEmpty() || !QFileInfo(tools.pageReader).isFile() || tools.pageReader.contains(u'"'))
        return RecoveryEnd::ToolMissing;
    const QString temp = platform::TempFolder();
    if (temp.isEmpty())
        return RecoveryEnd::Failed;
    QTemporaryDir work(temp + QStringLiteral("vexo-recovery-XXXXXX"));
    if (!work.isValid())
        return RecoveryEnd::Failed;
    // The shell reads a copy, never the file the program writes.
    const QString copy = work.filePath(QStringLiteral("copy.db3"));
    if (!QFile::copy(QString::fromUtf8(file), copy) || !QFile::setPermissions(copy, QFile::ReadOwner))
        return RecoveryEnd::Failed;
    const QString sql = work.filePath(QStringLiteral("recovered.sql"));
    const platform::ChildProgramEnd end = platform::RunChildProgram(
        shell,
        {QStringLiteral("-batch"), QStringLiteral("-init"), QStringLiteral("/dev/null"),
         QStringLiteral("-cmd"), QStringLiteral(".load \"%1\"").arg(tools.pageReader), copy,
         // Pages on the free list hold rows deleted long ago: none of them comes back.
         QStringLiteral(".recover --ignore-freelist")},
        sql, tools.limits, stop);
    switch (end) {
        case platform::ChildProgramEnd::Finished:
            break;
        case platform::ChildProgramEnd::NotFound:
            return RecoveryEnd::ToolMissing;
        case platform::ChildProgramEnd::Stopped:
            return RecoveryEnd::Stopped;
        default:
            return RecoveryEnd::Failed;
    }
    QFile::remove(copy);
    ScratchDatabase scratch(work.filePath(QStringLiteral("scratch.db3")));
    if (!scratch.RunFile(sql, stop))
        return stop != nullptr && stop->load() ? RecoveryEnd::Stopped : RecoveryEnd::Failed;
    QFile::remove(sql);
    sqlite3* handle = scratch.Handle();
    sqlite3_set_authorizer(handle, nullptr, nullptr);
    // The rows the recovery found under the table's name.
    if (scratch.HasTable(table)) {
        QuietStatement rows(handle, QStringLiteral("select * from %1;").arg(SqlQuoteIdentifier(table)));
        if (rows.Prepared() && rows.ColumnCount() == columns) {
            while (rows.Step() == SQLITE_ROW)
                row(rows.Get());
        }
    }
    // Rows of pages it could not place: those the table's index lists, by rowid and guid.
    const QString lost = QStringLiteral("lost_and_found");
    if (indexed.empty() || !scratch.HasTable(lost))
        return RecoveryEnd::Done;
    if (sqlite3_exec(handle, "create temp table listed(id integer, guid text, primary key(id, guid));",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return RecoveryEnd::Failed;
    {
        sqlite3_exec(handle, "BEGIN;", nullptr, nullptr, nullptr);
        QuietStatement list(handle, QStringLiteral("insert or ignore into temp.listed values(?1, ?2);"));
        for (const auto& [rowid, guid] : indexed) {
            list.BindInt64(1, rowid);
            list.BindText(2, guid);
            list.Step();
            list.Reset();
        }
        sqlite3_exec(handle, "COMMIT;", nullptr, nullptr, nullptr);
    }
    QuietStatement rows(handle,
                        QStringLiteral("select %1 from %2 join temp.listed on %2.id = listed.id and %2.c%3 = "
                                       "listed.guid where %2.nfield = %4 group by listed.id;")
                            .arg(ColumnList(lost + QStringLiteral(".c"), columns), lost)
                            .arg(kGuidColumn)
                            .arg(columns));
    while (rows.Step() == SQLITE_ROW)
        row(rows.Get());
    return RecoveryEnd::Done;
}
