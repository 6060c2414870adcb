#pragma once
// Compiled statements, row cursors and whole-result tables of the database wrapper. Text crosses
// the wrapper as UTF-16. Every failure throws CppSQLite3Exception. Each object owns its SQLite
// statement (or result array) alone: moving hands it over, copying is not possible.

#include "store/sql_exception.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// A compiled statement for repeated execution with bound values.
class CSqlStatement {
public:
    CSqlStatement() = default;
    CSqlStatement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    CSqlStatement(CSqlStatement&& other) noexcept;
    CSqlStatement& operator=(CSqlStatement&& other) noexcept;
    ~CSqlStatement();  // finalises, ignoring errors

    // Runs the statement to its end; returns the number of rows changed, and resets it.
    int Execute();
    void BindText(int index, const QString& text);  // SQLite copies the text
    void BindInt(int index, int value);
    void BindDouble(int index, double value);
    void BindBlob(int index, const void* bytes, int length);  // copied
    void BindNull(int index);
    void Reset();
    void Finalize();

private:
    void Check() const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
};

// A statement kept compiled by its connection (CSqlDatabase::CachedStatement), run many times
// with bound values. It is borrowed: the connection finalises it. Bound texts are not copied,
// so they must live until Execute returns.
class CSqlCachedStatement {
public:
    CSqlCachedStatement(sqlite3* db, sqlite3_stmt* statement, QString sql)
        : db_(db), statement_(statement), sql_(std::move(sql))
    {
    }

    void BindInt64(int index, int64_t value);
    // A null text is bound as an empty text, never as NULL.
    void BindText(int index, const QString& text);
    // Runs the statement to its end, then resets it and clears its values. Any outcome but done
    // throws, a busy or locked database included.
    void Execute();

private:
    sqlite3* db_;
    sqlite3_stmt* statement_;
    QString sql_;
};

// A cursor over the rows of a query. A default cursor has no statement and is at the end.
class CSqlQuery {
public:
    CSqlQuery() = default;
    CSqlQuery(sqlite3* db, sqlite3_stmt* statement, bool atEnd, bool ownsStatement = true);
    CSqlQuery(CSqlQuery&& other) noexcept;
    CSqlQuery& operator=(CSqlQuery&& other) noexcept;
    ~CSqlQuery();  // finalises, ignoring errors

    int FieldCount() const { return columns_; }
    int FieldIndex(const QString& name) const;  // exact, case-sensitive
    QString FieldName(int index) const;
    QString FieldDeclType(int index) const;
    int FieldType(int index) const;  // SQLITE_INTEGER .. SQLITE_NULL
    QString FieldValue(int index) const;
    QString FieldValue(const QString& name) const;
    bool FieldIsNull(int index) const;
    bool FieldIsNull(const QString& name) const;
    // Typed values; a NULL column gives the default.
    int GetInt(int index, int nullValue = 0) const;
    int GetInt(const QString& name, int nullValue = 0) const;
    double GetDouble(int index, double nullValue = 0.0) const;
    double GetDouble(const QString& name, double nullValue = 0.0) const;
    QString GetText(int index, const QString& nullValue = QString()) const;
    QString GetText(const QString& name, const QString& nullValue = QString()) const;
    QByteArray GetBlob(int index) const;
    QByteArray GetBlob(const QString& name) const;
    // The same values for a column position already checked against this query (taken from
    // FieldCount or FieldName), read row after row: no index check and no separate type query,
    // since SQLite's text pointer is null exactly for NULL and its integer of NULL is 0. NULL
    // gives a null text and 0; an empty text gives an empty, not null, text. Each SQLite call
    // takes the connection's lock, so the fewer calls, the faster a long result is read.
    QString TextAt(int index) const;
    // The same text without a copy: valid until the cursor moves on.
    QStringView TextViewAt(int index) const;
    int IntAt(int index) const;
    int64_t Int64At(int index) const;
    // The texts of several columns of the row, each as TextAt gives it (a negative position
    // gives a null text), sharing one allocation: a long result read row after row allocates
    // once per row instead of once per column, and frees as cheaply. A text changed later is
    // copied first, as any shared text is; one kept alone keeps the others' room with it.
    // At most kMaxTextsAt columns at once.
    static constexpr int kMaxTextsAt = 16;
    void TextsAt(const int* indexes, QString* const* texts, int count) const;

    bool AtEnd() const { return atEnd_; }
    void NextRow();
    void Finalize();

private:
    void Check() const;
    void CheckIndex(int index) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool atEnd_ = true;
    int columns_ = 0;
    bool ownsStatement_ = false;
};

// A whole result in memory (SQLite's get-table form: column names first, then the rows, all as
// texts).
class CSqlTable {
public:
    CSqlTable() = default;
    CSqlTable(char** results, int rows, int columns);
    CSqlTable(CSqlTable&& other) noexcept;
    CSqlTable& operator=(CSqlTable&& other) noexcept;
    ~CSqlTable();

    int FieldCount() const;
    int RowCount() const;
    void SetRow(int row);
    QString FieldValue(int index) const;
    QString FieldValue(const QString& name) const;
    QString FieldName(int index) const;
    bool FieldIsNull(int index) const;
    bool FieldIsNull(const QString& name) const;
    int GetInt(int index, int nullValue = 0) const;
    int GetInt(const QString& name, int nullValue = 0) const;
    double GetDouble(int index, double nullValue = 0.0) const;
    double GetDouble(const QString& name, double nullValue = 0.0) const;
    QString GetText(int index, const QString& nullValue = QString()) const;
    QString GetText(const QString& name, const QString& nullValue = QString()) const;

private:
    void CheckResults() const;
    const char* Cell(int index) const;
    int IndexOf(const QString& name) const;
    void Free();

    int columns_ = 0;
    int rows_ = 0;
    int currentRow_ = 0;
    char** results_ = nullptr;
};
