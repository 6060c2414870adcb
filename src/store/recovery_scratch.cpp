#include "store/recovery_scratch.h"

#include <sqlite3.h>

namespace {

int ScratchAuthorizer(void*, int action, const char* first, const char* second, const char*, const char*)
{
    switch (action) {
        case SQLITE_FUNCTION: {
            const QByteArray name = QByteArray(second != nullptr ? second : "").toLower();
            return name == "replace" || name == "char" ? SQLITE_OK : SQLITE_DENY;
        }
        case SQLITE_INSERT:
        case SQLITE_UPDATE:
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE:
        case SQLITE_TRANSACTION:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
            return SQLITE_OK;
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
            return SQLITE_DENY;
    }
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
    return db;
}

bool IsRecoveryDiskTrouble(int code)
{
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

RecoveryScratchDatabase::RecoveryScratchDatabase(const QString& path) : db_(OpenRecoveryScratch(path))
{
    if (db_ == nullptr)
        return;
    // Nothing it loads needs the disk to wait: it lives for one recovery.
    sqlite3_exec(db_, "pragma journal_mode=OFF; pragma synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_set_authorizer(db_, ScratchAuthorizer, nullptr);
}

RecoveryScratchDatabase::~RecoveryScratchDatabase()
{
    sqlite3_close(db_);
}

bool RecoveryScratchDatabase::Take(const char* bytes, int64_t size)
{
    pending_.append(bytes, static_cast<qsizetype>(size));
    // A statement can only end at a line that ends with ';'.
    for (qsizetype newline = pending_.indexOf('\n', scanned_); newline >= 0;
         newline = pending_.indexOf('\n', scanned_)) {
        scanned_ = newline + 1;
        qsizetype last = newline - 1;
        while (last >= start_ && (pending_[last] == '\r' || pending_[last] == ' '))
            --last;
        if (last < start_ || pending_[last] != ';')
            continue;
        const QByteArray statement(pending_.constData() + start_, scanned_ - start_);
        if (!sqlite3_complete(statement.constData()))
            continue;
        start_ = scanned_;
        if (!Run(statement))
            return false;
    }
    pending_.remove(0, start_);
    scanned_ -= start_;
    start_ = 0;
    return true;
}

bool RecoveryScratchDatabase::Finish()
{
    const bool ran = pending_.trimmed().isEmpty() || Run(pending_);
    pending_.clear();
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    return ran;
}

bool RecoveryScratchDatabase::Run(const QByteArray& statement)
{
    const int code = sqlite3_exec(db_, statement.constData(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK && IsRecoveryDiskTrouble(sqlite3_extended_errcode(db_))) {
        diskRefused_ = true;
        return false;
    }
    return true;
}
