/*
 * Turns a failure of the post store into what the user reads and into what the program does about
 * it. One part builds a message from a text id and a detail; the others take a held exception,
 * rethrow it to get its type back, and answer from the catch clause that fits. They let no
 * exception out for an unknown type: it gives an empty text, false or 0.
 */
#include "store/post_store_errors.h"

#include "core/language_string_table.h"
#include "core/language_strings.h"
#include "store/sql_exception.h"

#include <sqlite3.h>

QString PostStoreErrorText(int id, const QString& detail)
{
    QString text = LoadLangString(id);
    // An installed translation table may not know the post store's texts yet: the program's own
    // table speaks for it then, so the user never gets an empty message.
    if (text.isEmpty())
        text = LoadProgramString(id);
    // With neither table knowing the id, the detail stands alone, or else the number: 52009
    // without a detail gives "52009".
    if (text.isEmpty())
        return detail.isEmpty() ? QString::number(id) : detail;
    return detail.isEmpty() ? text : text + u'\n' + detail;
}

QString ErrorDetailOf(const std::exception_ptr& error)
{
    // std::rethrow_exception must not be given a null pointer, so no error is answered here.
    if (!error)
        return QString();
    try {
        std::rethrow_exception(error);
    } catch (const CppSQLite3Exception& e) {
        return e.ErrorMessage();
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

bool IsDamagedDatabaseError(const std::exception_ptr& error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const CppSQLite3Exception& e) {
        // SQLite keeps the primary code in the low byte of an extended one: 267
        // (SQLITE_CORRUPT_VTAB) & 0xFF is 11, SQLITE_CORRUPT.
        const int primary = e.ErrorCode() & 0xFF;
        return e.ErrorCode() != CPPSQLITE_ERROR && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB);
    } catch (...) {
        return false;
    }
}

int StorageTroubleTextOf(const std::exception_ptr& error)
{
    if (!error)
        return 0;
    try {
        std::rethrow_exception(error);
    } catch (const CppSQLite3Exception& e) {
        // The wrapper's own code is no SQLite result, so it is sorted out whole, before the mask.
        if (e.ErrorCode() == CPPSQLITE_ERROR)
            return 0;
        switch (e.ErrorCode() & 0xFF) {
            case SQLITE_FULL:
                return IDS_STORE_NO_SPACE;
            case SQLITE_READONLY:
            case SQLITE_PERM:
            case SQLITE_CANTOPEN:
                return IDS_STORE_READ_ONLY;
            case SQLITE_CORRUPT:
            case SQLITE_NOTADB:
                return IDS_STORE_DAMAGED;
            case SQLITE_IOERR:
                return IDS_STORE_DISK_ERROR;
            default:
                return 0;
        }
    } catch (...) {
        return 0;
    }
}
