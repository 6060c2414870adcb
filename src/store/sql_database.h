#pragma once
// The program's one SQLite connection, used only by the post store's worker thread and its
// start-up jobs, never by two threads at once (it is opened without SQLite's own locking). SQL is built as
// text (texts quoted with SqlQuote, numbers in decimal) and runs through the UTF-16 interface; every failure
// throws CppSQLite3Exception, and failures of the connection's own operations are also written to the
// exception report file with their SQL.
//
// Begin and Commit collapse nested use into one transaction: they act only when SQLite's own
// state says no transaction (or one) is open, so a failed COMMIT or a transaction that SQLite
// rolled back by itself is seen as it really is.

#include "store/sql_exception.h"
#include "store/sql_query.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>

struct sqlite3;

// The text with every "'" doubled, for a single-quoted SQL literal.
QString SqlQuote(const QString& text);
// The name as a double-quoted SQL identifier (every '"' doubled), for table names that come
// from the database itself rather than from a checked table key.
QString SqlQuoteIdentifier(const QString& name);

class CSqlDatabase {
public:
    static constexpr int kDefaultBusyTimeoutMs = 60000;

    CSqlDatabase() = default;
    // One owner per connection: a copy would close the same handle twice.
    CSqlDatabase(const CSqlDatabase&) = delete;
    CSqlDatabase& operator=(const CSqlDatabase&) = delete;
    virtual ~CSqlDatabase();  // closes, ignoring errors

    // Opens (creating when missing); a new file gets UTF-16 text encoding. An open connection
    // is closed first.
    void Open(const QString& path);
    // Rolls an open transaction back, then closes. Without a connection: nothing.
    void Close();
    bool IsOpen() const { return db_ != nullptr; }

    // Tables found once are remembered for the connection, so a look-up does not scan the
    // schema again; they are forgotten when a statement of this connection drops or renames a
    // table or rolls back, and on Close. The post database has one connection (its lock file
    // keeps other processes out), so no other connection changes its tables.
    bool TableExists(const QString& name);
    // "begin transaction;" when none is open. Returns 1.
    int Begin();
    // "commit transaction;" / "rollback transaction;" when one is open.
    void Commit();
    void Rollback();
    // Rollback for clean-up paths, where nothing more could be done about its failure.
    void RollbackQuietly() noexcept;
    // True while a transaction is open (SQLite is not in autocommit mode).
    bool InTransaction() const;

    // Runs one statement (a statement that yields rows is stepped once). Returns 0 (SQLITE_OK);
    // any other outcome, a busy or locked database included, throws.
    int ExecuteDml(const QString& sql);
    // A cursor on the first row, or at the end when there is none.
    CSqlQuery ExecuteQuery(const QString& sql);
    // The first column of the first row as an integer / as text (NULL gives 0 / "").
    int ExecuteScalar(const QString& sql);
    QString ExecuteScalarText(const QString& sql);
    CSqlStatement CompileStatement(const QString& sql);
    // The statement compiled once for the connection and kept until Close (or until a table is
    // dropped or renamed); it is compiled again by SQLite itself when the schema changes.
    CSqlCachedStatement CachedStatement(const QString& sql);
    // The whole result in memory.
    CSqlTable GetTable(const QString& sql);
    int64_t LastRowId();
    void SetBusyTimeout(int milliseconds);

    // The SQLite handle, for diagnostics (statement traces in tests).
    sqlite3* Handle() const { return db_; }

private:
    void CheckDB() const;
    struct sqlite3_stmt* Compile(const QString& sql);
    [[noreturn]] void RaiseLogged(int code, const QString& statementText) const;
    // Drops the remembered tables and kept statements when the schema may have changed.
    void ForgetSchemaIfChanged();
    void ForgetSchema();
    static int Authorize(void* self, int action, const char* first, const char* second, const char* database,
                         const char* trigger);
    static void RolledBack(void* self);

    sqlite3* db_ = nullptr;
    QSet<QString> knownTables_;
    QHash<QString, struct sqlite3_stmt*> keptStatements_;
    // Set by SQLite's callbacks, which must not use the connection; acted on at the next look-up.
    bool schemaMayHaveChanged_ = false;
    int busyTimeoutMs_ = kDefaultBusyTimeoutMs;
};
