#include "store/sql_database.h"

#include <sqlite3.h>

#include <utility>

namespace {

// A statement is compiled again when SQLite reports that the schema changed under it; a
// schema that keeps changing ends the retries.
constexpr int kMaxSchemaRetries = 10;

// Kept statements are compiled per table; past this many they are all finalised and compiled
// again as used, so thousands of channels do not hold thousands of statements.
constexpr qsizetype kMaxKeptStatements = 64;

}  // namespace

QString SqlQuote(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("''"));
    return quoted;
}

QString SqlQuoteIdentifier(const QString& name)
{
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

CSqlDatabase::~CSqlDatabase()
{
    try {
        Close();
    } catch (...) {
    }
    if (db_ != nullptr) {
        // Close failed (statements still open): let SQLite close once the last one is finalised.
        ForgetSchema();
        sqlite3_close_v2(std::exchange(db_, nullptr));
    }
}

void CSqlDatabase::RaiseLogged(int code, const QString& statementText) const
{
    throw CppSQLite3Exception(code, SqliteErrorMessage(db_), statementText);
}

void CSqlDatabase::Open(const QString& path)
{
    Close();
    sqlite3* db = nullptr;
    // One thread at a time uses the connection, so SQLite's lock around every call on it (each
    // column read of each row) is left out. A new file gets UTF-16 text encoding, as the UTF-16
    // open call would give it; an existing file keeps its own.
    int code = sqlite3_open_v2(path.toUtf8().constData(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code == SQLITE_OK)
        code = sqlite3_exec(db, "pragma encoding='UTF-16';", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
        const QString message = SqliteErrorMessage(db);
        sqlite3_close(db);  // a failed open still hands out a handle to release
        throw CppSQLite3Exception(code, message, QStringLiteral("db open error"));
    }
    db_ = db;
    ForgetSchema();
    sqlite3_set_authorizer(db_, &CSqlDatabase::Authorize, this);
    sqlite3_rollback_hook(db_, &CSqlDatabase::RolledBack, this);
    SetBusyTimeout(busyTimeoutMs_);
}

int CSqlDatabase::Authorize(void* self, int action, const char* first, const char*, const char*, const char*)
{
    // Called while a statement is compiled: one that drops, renames, rolls back to a savepoint,
    // detaches a database or opens the schema to writing may take tables away. Every statement is
    // allowed.
    const bool rollbackToSavepoint =
        action == SQLITE_SAVEPOINT && first != nullptr && sqlite3_stricmp(first, "ROLLBACK") == 0;
    const bool schemaWritten =
        action == SQLITE_PRAGMA && first != nullptr && sqlite3_stricmp(first, "writable_schema") == 0;
    if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE || action == SQLITE_ALTER_TABLE ||
        action == SQLITE_DETACH || rollbackToSavepoint || schemaWritten)
        static_cast<CSqlDatabase*>(self)->schemaMayHaveChanged_ = true;
    return SQLITE_OK;
}

void CSqlDatabase::RolledBack(void* self)
{
    static_cast<CSqlDatabase*>(self)->schemaMayHaveChanged_ = true;
}

void CSqlDatabase::ForgetSchema()
{
    knownTables_.clear();
    for (sqlite3_stmt* statement : std::as_const(keptStatements_))
        sqlite3_finalize(statement);
    keptStatements_.clear();
    schemaMayHaveChanged_ = false;
}

void CSqlDatabase::ForgetSchemaIfChanged()
{
    if (schemaMayHaveChanged_)
        ForgetSchema();
}

void CSqlDatabase::Close()
{
    if (db_ == nullptr)
        return;
    Rollback();
    ForgetSchema();
    const int code = sqlite3_close(db_);
    if (code != SQLITE_OK)
        RaiseLogged(code, QStringLiteral("DB Close Error"));
    db_ = nullptr;
}

void CSqlDatabase::CheckDB() const
{
    if (db_ == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Database not open"),
                                  QStringLiteral("DB Check Error"));
}

bool CSqlDatabase::TableExists(const QString& name)
{
    CheckDB();
    ForgetSchemaIfChanged();
    if (knownTables_.contains(name))
        return true;
    // In any database of the connection: the temporary searches' tables have a file of their own.
    const bool exists =
        ExecuteScalar(
            QStringLiteral("select count(*) from pragma_table_list where type='table' and name='%1'")
                .arg(SqlQuote(name))) > 0;
    if (exists)
        knownTables_.insert(name);
    return exists;
}

CSqlCachedStatement CSqlDatabase::CachedStatement(const QString& sql)
{
    CheckDB();
    ForgetSchemaIfChanged();
    sqlite3_stmt* statement = keptStatements_.value(sql, nullptr);
    if (statement == nullptr) {
        if (keptStatements_.size() >= kMaxKeptStatements) {
            for (sqlite3_stmt* kept : std::as_const(keptStatements_))
                sqlite3_finalize(kept);
            keptStatements_.clear();
        }
        const int code =
            sqlite3_prepare16_v3(db_, sql.utf16(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (code != SQLITE_OK || statement == nullptr) {
            sqlite3_finalize(statement);
            RaiseLogged(code != SQLITE_OK ? code : SQLITE_MISUSE, sql);
        }
        keptStatements_.insert(sql, statement);
    }
    return CSqlCachedStatement(db_, statement, sql);
}

bool CSqlDatabase::InTransaction() const
{
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

int CSqlDatabase::Begin()
{
    if (!InTransaction())
        ExecuteDml(QStringLiteral("begin transaction;"));
    return 1;
}

void CSqlDatabase::Commit()
{
    if (InTransaction())
        ExecuteDml(QStringLiteral("commit transaction;"));
}

void CSqlDatabase::Rollback()
{
    if (InTransaction())
        ExecuteDml(QStringLiteral("rollback transaction;"));
}

void CSqlDatabase::RollbackQuietly() noexcept
{
    try {
        Rollback();
    } catch (...) {
    }
}

sqlite3_stmt* CSqlDatabase::Compile(const QString& sql)
{
    CheckDB();
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare16(db_, sql.utf16(), -1, &statement, nullptr);
    if (code != SQLITE_OK)
        RaiseLogged(code, sql);
    return statement;
}

int CSqlDatabase::ExecuteDml(const QString& sql)
{
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* statement = Compile(sql);
        if (statement == nullptr)
            return SQLITE_OK;  // only white space or a comment: nothing to run
        const int stepCode = sqlite3_step(statement);
        // A schema change under the statement is reported by the finalisation.
        const int finalCode = sqlite3_finalize(statement);
        if (finalCode == SQLITE_SCHEMA && attempt < kMaxSchemaRetries)
            continue;
        if ((stepCode == SQLITE_DONE || stepCode == SQLITE_ROW) && finalCode == SQLITE_OK)
            return SQLITE_OK;
        // Anything else raises, a busy database included: a statement that did not run must
        // not pass for one that did.
        RaiseLogged(finalCode != SQLITE_OK ? finalCode : stepCode, sql);
    }
}

CSqlQuery CSqlDatabase::ExecuteQuery(const QString& sql)
{
    for (int attempt = 0;; ++attempt) {
        sqlite3_stmt* statement = Compile(sql);
        if (statement == nullptr)
            return CSqlQuery(db_, nullptr, true);
        const int stepCode = sqlite3_step(statement);
        if (stepCode == SQLITE_DONE)
            return CSqlQuery(db_, statement, true);
        if (stepCode == SQLITE_ROW)
            return CSqlQuery(db_, statement, false);
        const int finalCode = sqlite3_finalize(statement);
        if (finalCode == SQLITE_SCHEMA && attempt < kMaxSchemaRetries)
            continue;
        RaiseLogged(finalCode != SQLITE_OK ? finalCode : stepCode, sql);
    }
}

int CSqlDatabase::ExecuteScalar(const QString& sql)
{
    CSqlQuery query = ExecuteQuery(sql);
    if (query.AtEnd() || query.FieldCount() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid scalar query"));
    return query.GetInt(0);
}

QString CSqlDatabase::ExecuteScalarText(const QString& sql)
{
    CSqlQuery query = ExecuteQuery(sql);
    if (query.AtEnd() || query.FieldCount() < 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid scalar query"));
    return query.GetText(0, QString(""));
}

CSqlStatement CSqlDatabase::CompileStatement(const QString& sql)
{
    return CSqlStatement(db_, Compile(sql));
}

CSqlTable CSqlDatabase::GetTable(const QString& sql)
{
    CheckDB();
    char** results = nullptr;
    int rows = 0;
    int columns = 0;
    char* error = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int code = sqlite3_get_table(db_, utf8.constData(), &results, &rows, &columns, &error);
    if (code != SQLITE_OK) {
        const QString message = error != nullptr ? QString::fromUtf8(error) : SqliteErrorMessage(db_);
        sqlite3_free(error);
        if (results != nullptr)
            sqlite3_free_table(results);
        throw CppSQLite3Exception(code, message, sql);
    }
    return CSqlTable(results, rows, columns);
}

int64_t CSqlDatabase::LastRowId()
{
    CheckDB();
    return sqlite3_last_insert_rowid(db_);
}

void CSqlDatabase::SetBusyTimeout(int milliseconds)
{
    busyTimeoutMs_ = milliseconds;
    if (db_ != nullptr)
        sqlite3_busy_timeout(db_, milliseconds);
}
