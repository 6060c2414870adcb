#include "store/sql_exception.h"

#include "core/exception_report.h"

#include <sqlite3.h>

#include <algorithm>

namespace {

// The report writes each piece into at most 1024 characters with its terminating NUL.
constexpr qsizetype kMaxPieceLength = 1023;

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const QString& message)
    : code_(errorCode),
      message_(QStringLiteral("%1[%2]: %3").arg(ErrorCodeName(errorCode)).arg(errorCode).arg(message)),
      utf8_(message_.toUtf8())
{
}

CppSQLite3Exception::CppSQLite3Exception(int errorCode, const QString& message, const QString& statementText)
    : CppSQLite3Exception(errorCode, message)
{
    AppendExceptionLogEntry(DatabaseErrorEntryBody(statementText, message_));
}

QString CppSQLite3Exception::ErrorCodeName(int errorCode)
{
    static const char* const kNames[] = {
        "SQLITE_OK",       "SQLITE_ERROR",   "SQLITE_INTERNAL", "SQLITE_PERM",     "SQLITE_ABORT",
        "SQLITE_BUSY",     "SQLITE_LOCKED",  "SQLITE_NOMEM",    "SQLITE_READONLY", "SQLITE_INTERRUPT",
        "SQLITE_IOERR",    "SQLITE_CORRUPT", "SQLITE_NOTFOUND", "SQLITE_FULL",     "SQLITE_CANTOPEN",
        "SQLITE_PROTOCOL", "SQLITE_EMPTY",   "SQLITE_SCHEMA",   "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
        "SQLITE_MISMATCH", "SQLITE_MISUSE",  "SQLITE_NOLFS",    "SQLITE_AUTH",     "SQLITE_FORMAT",
        "SQLITE_RANGE",    "SQLITE_NOTADB",  "SQLITE_NOTICE",   "SQLITE_WARNING",
    };
    constexpr int kCount = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));
    if (errorCode >= 0 && errorCode < kCount)
        return QString::fromLatin1(kNames[errorCode]);
    // An extended code (SQLITE_IOERR_WRITE is 778) carries its primary code in its low byte;
    // the number written beside the name tells the rest.
    if (errorCode > 255 && errorCode != CPPSQLITE_ERROR && (errorCode & 0xFF) < kCount)
        return QString::fromLatin1(kNames[errorCode & 0xFF]);
    switch (errorCode) {
        case SQLITE_ROW:
            return QStringLiteral("SQLITE_ROW");
        case SQLITE_DONE:
            return QStringLiteral("SQLITE_DONE");
        case CPPSQLITE_ERROR:
            return QStringLiteral("CPPSQLITE_ERROR");
        default:
            return QStringLiteral("UNKNOWN_ERROR");
    }
}

QString SqliteErrorMessage(sqlite3* db)
{
    const void* message = db != nullptr ? sqlite3_errmsg16(db) : nullptr;
    return message == nullptr ? QString() : QString::fromUtf16(static_cast<const char16_t*>(message));
}

QString DatabaseErrorEntryBody(const QString& statementText, const QString& formattedMessage)
{
    // The report is ANSI text: the statement keeps only its characters below U+0100.
    QString query;
    query.reserve(statementText.size());
    for (QChar c : statementText) {
        if (c.unicode() < 0x100)
            query.append(c);
    }
    // A long statement is cut, not the error line after it.
    const QString errorLine = QStringLiteral("\r\n Error : ") + formattedMessage + QStringLiteral("\r\n");
    const qsizetype room = kMaxPieceLength - 8 - errorLine.size();
    if (query.size() > room)
        query.truncate(std::max<qsizetype>(room, 0));
    // The piece never outgrows what the report writes at once, even for a very long message.
    const QString piece = (QStringLiteral("Query : ") + query + errorLine).left(kMaxPieceLength);
    return QStringLiteral("Exception code: CXXXXXXXX Query Error\r\n") +
           QStringLiteral("Fault address: xxxxxx 01:xxxxx DBQuery\r\n") + piece;
}
