#pragma once
// A statement run through SQLite's own calls, finalised with it: in a damaged table a failing
// page is what a mend expects to meet, many times over, and the wrapper would write each one into
// the exception report. A statement that does not compile steps as an error.

#include <sqlite3.h>
#include <QString>
#include <cstdint>

class QuietStatement {
public:
    QuietStatement(sqlite3* db, const QString& sql)
    {
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement_);
            statement_ = nullptr;
        }
    }
    ~QuietStatement() { sqlite3_finalize(statement_); }
    QuietStatement(const QuietStatement&) = delete;
    QuietStatement& operator=(const QuietStatement&) = delete;

    bool Prepared() const { return statement_ != nullptr; }
    sqlite3_stmt* Get() const { return statement_; }
    int Step() { return statement_ != nullptr ? sqlite3_step(statement_) : SQLITE_ERROR; }
    int64_t Int64(int column) const { return sqlite3_column_int64(statement_, column); }
    int ColumnCount() const { return sqlite3_column_count(statement_); }
    // Reads the column's bytes (a long text's own pages with them).
    void Bytes(int column) const
    {
        sqlite3_column_blob(statement_, column);
        sqlite3_column_bytes(statement_, column);
    }
    QString Text(int column) const
    {
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(statement_, column));
        return text != nullptr ? QString::fromUtf16(text) : QString();
    }
    void BindInt64(int index, int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void BindText(int index, const QString& text)
    {
        sqlite3_bind_text16(statement_, index, text.utf16(), static_cast<int>(text.size() * 2),
                            SQLITE_TRANSIENT);
    }
    void Reset() { sqlite3_reset(statement_); }

private:
    sqlite3_stmt* statement_ = nullptr;
};
