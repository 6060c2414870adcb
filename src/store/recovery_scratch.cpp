/*
 * Turns a stream of SQL bytes into a filled SQLite database. Take cuts the bytes into statements
 * and hands each to Run, which passes to SQLite only what IsRecoveryToolStatement accepts; the
 * authorizer then rules on each action while SQLite prepares it. Finish handles the tail without a
 * line end and closes an open transaction. Only trouble of the kinds in IsRecoveryDiskTrouble
 * makes Take or Finish return false; a refused or failing statement does not stop the stream.
 */
#include "store/recovery_scratch.h"

#include "store/recovery_sql_forms.h"

#include <sqlite3.h>

namespace {

int ScratchAuthorizer(void*, int action, const char* first, const char* second, const char*, const char*)
{
    switch (action) {
        case SQLITE_FUNCTION: {
            const QByteArray name = QByteArray(second != nullptr ? second : "").toLower();
            return name == "replace" || name == "char" ? SQLITE_OK : SQLITE_DENY;
        }
        case SQLITE_UPDATE: {
            // Only as a CREATE TABLE ends: it writes the table's row of the schema.
            const QByteArray table(first != nullptr ? first : "");
            return table == "sqlite_master" || table == "sqlite_temp_master" ? SQLITE_OK : SQLITE_DENY;
        }
        case SQLITE_INSERT:
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_TRANSACTION:
        case SQLITE_CREATE_TABLE:
        // No accepted statement creates an index by itself, but a table's primary key can bring an
        // automatic one.
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
            return SQLITE_OK;
        case SQLITE_PRAGMA: {
            const QByteArray name = QByteArray(first != nullptr ? first : "").toLower();
            for (const char* allowed :
                 {"encoding", "page_size", "auto_vacuum", "user_version", "application_id"}) {
                if (name == allowed)
                    return SQLITE_OK;
            }
            return SQLITE_DENY;
        }
        default:
            return SQLITE_DENY;
    }
}

// Whether the schema holds only what the shell's statements make: tables of its forms, and the
// indexes of their primary keys.
bool SchemaOfToolForms(sqlite3* db)
{
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, "select type, name, sql from sqlite_master;", -1, &rows, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(rows);
        return false;
    }
    bool sound = true;
    int code = SQLITE_ROW;
    while (sound && (code = sqlite3_step(rows)) == SQLITE_ROW) {
        const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
        const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)));
        // SQLite keeps no SQL for the indexes it makes itself, while one made by CREATE INDEX has
        // its text here and is turned down.
        const bool noSql = sqlite3_column_type(rows, 2) == SQLITE_NULL;
        const QByteArray sql(reinterpret_cast<const char*>(sqlite3_column_text(rows, 2)),
                             sqlite3_column_bytes(rows, 2));
        if (type == "table")
            sound = !noSql && IsRecoveryToolTableDefinition(sql);
        else
            sound = type == "index" && noSql && name.startsWith("sqlite_autoindex_");
    }
    sqlite3_finalize(rows);
    // The loop also ends on a read error, so only SQLITE_DONE proves every row was seen. A new,
    // empty database gets there at the first step and passes.
    return sound && code == SQLITE_DONE;
}

}  // namespace

sqlite3* OpenRecoveryScratch(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    // Nothing it holds needs the disk to wait: it lives for one recovery.
    sqlite3_exec(db, "pragma journal_mode=OFF; pragma synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db, ScratchAuthorizer, nullptr);
    if (!SchemaOfToolForms(db)) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool IsRecoveryDiskTrouble(int code)
{
    // An extended code keeps its primary code in the low byte: SQLITE_IOERR_WRITE is 778, and 778
    // & 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_NOMEM:
            return true;
        default:
            return false;
    }
}

RecoveryScratchDatabase::RecoveryScratchDatabase(const QString& path) : db_(OpenRecoveryScratch(path)) {}

RecoveryScratchDatabase::~RecoveryScratchDatabase()
{
    sqlite3_close(db_);
}

bool RecoveryScratchDatabase::Take(const char* bytes, int64_t size)
{
    pending_.append(bytes, static_cast<qsizetype>(size));
    // A statement ends with ';' at a line's end, outside any quoted text; the bytes are looked at
    // once each, however the output is cut.
    qsizetype start = 0;
    // Both scanned_ and quote_ carry over between calls. If one call ends inside a text, as in
    // `values('a;`, and the next begins with a line end, that line end is still seen as quoted and
    // cuts nothing.
    for (qsizetype at = scanned_; at < pending_.size(); ++at) {
        const char c = pending_[at];
        if (quote_ != 0) {
            if (c == quote_)
                quote_ = 0;  // a doubled quote opens the text again at the next byte
        } else if (c == '\'' || c == '"') {
            quote_ = c;
        } else if (c == '\n' && at > start && pending_[at - 1] == ';') {
            const QByteArray statement(pending_.constData() + start, at - start);
            start = at + 1;
            if (!Run(statement))
                return false;
        }
    }
    // Only the unfinished tail stays: "BEGIN;\nCREATE" runs "BEGIN;" and keeps "CREATE", with
    // scanned_ at 6.
    pending_.remove(0, start);
    scanned_ = pending_.size();
    return true;
}

bool RecoveryScratchDatabase::Finish()
{
    const bool ran = pending_.trimmed().isEmpty() || Run(pending_);
    pending_.clear();
    scanned_ = 0;
    quote_ = 0;
    // Autocommit is off as long as a BEGIN has had no COMMIT.
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    return ran;
}

bool RecoveryScratchDatabase::Run(const QByteArray& statement)
{
    if (!IsRecoveryToolStatement(statement)) {
        if (!statement.trimmed().isEmpty())
            ++refused_;
        return true;
    }
    const int code = sqlite3_exec(db_, statement.constData(), nullptr, nullptr, nullptr);
    // Other errors, a denial by the authorizer among them, are passed over without adding to
    // refused_, which counts forms alone.
    if (code != SQLITE_OK && IsRecoveryDiskTrouble(sqlite3_extended_errcode(db_))) {
        diskRefused_ = true;
        return false;
    }
    return true;
}
