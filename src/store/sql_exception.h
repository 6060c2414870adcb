#pragma once
// The one exception of the database wrapper. Every failure of the wrapper is thrown as a
// CppSQLite3Exception by value; the post store's worker catches them. Failures of the connection's
// own operations also append an entry with the failed SQL text to the exception report file at
// construction, so the entry exists even when a caller catches and ignores the exception.

#include <QByteArray>
#include <QString>
#include <exception>

struct sqlite3;

// The wrapper's own error code.
constexpr int CPPSQLITE_ERROR = 1000;

class CppSQLite3Exception : public std::exception {
public:
    // An error that is not written to the report file.
    CppSQLite3Exception(int errorCode, const QString& message);
    // An error of the connection: also appends an entry naming `statementText` to the report file.
    CppSQLite3Exception(int errorCode, const QString& message, const QString& statementText);

    int ErrorCode() const { return code_; }
    // "%s[%d]: %s": the code's name, the code and the given message.
    const QString& ErrorMessage() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // SQLite's symbolic name of the code ("SQLITE_OK" .. "SQLITE_WARNING", "SQLITE_ROW", "SQLITE_DONE"; an
    // extended code by its primary one), "CPPSQLITE_ERROR" or "UNKNOWN_ERROR".
    static QString ErrorCodeName(int errorCode);

private:
    int code_;
    QString message_;
    QByteArray utf8_;
};

// SQLite's message for the connection's last failure (empty without a connection).
QString SqliteErrorMessage(sqlite3* db);

// The body of a database error entry of the report file: the fixed exception and fault lines,
// then the statement text (characters from U+0100 up left out) and the formatted error message.
QString DatabaseErrorEntryBody(const QString& statementText, const QString& formattedMessage);
