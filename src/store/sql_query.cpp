/*
 * Runs compiled SQLite statements and hands their results out as Qt types, with failures thrown as
 * CppSQLite3Exception. CSqlDatabase does the compiling and passes the handle on: statements are
 * bound first and then executed, while a cursor arrives already stepped to its first row, or at
 * its end, and moves on with NextRow. Name-based getters resolve the name to an index and call the
 * index-based ones, which check handle and range; the readers ending in At skip those checks. A
 * result table owns a complete copy of its rows as UTF-8 text and needs the connection no more.
 * Moving any of the owning objects empties the source, so a handle is released once.
 */
#include "store/sql_query.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

QString ColumnText16(sqlite3_stmt* statement, int index)
{
    // The text is asked for before its length: this call may convert the value to UTF-16, and only
    // then does the byte count below describe the returned buffer.
    const void* text = sqlite3_column_text16(statement, index);
    if (text == nullptr)
        return QString();
    const int bytes = sqlite3_column_bytes16(statement, index);
    // SQLite counts bytes and Qt counts UTF-16 units: "abc" is 6 bytes, so 3 units. SQL NULL has
    // left above as a null QString, while an empty text comes out empty but not null.
    return QString(reinterpret_cast<const QChar*>(text), bytes / 2);
}

// A statement or cursor needs its connection and its compiled statement.
void CheckHandles(sqlite3* db, sqlite3_stmt* statement)
{
    if (db == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Database not open"));
    if (statement == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Null Virtual Machine pointer"));
}

}  // namespace

// ---- CSqlCachedStatement ----

void CSqlCachedStatement::BindInt64(int index, int64_t value)
{
    sqlite3_bind_int64(statement_, index, value);
}

// The text is bound without a copy (SQLITE_STATIC), so the caller must keep the string alive and
// unchanged until Execute has run and cleared the bindings.
void CSqlCachedStatement::BindText(int index, const QString& text)
{
    // SQLite binds NULL for a null pointer: an empty text points at a static empty string.
    static const char16_t empty[1] = {0};
    const void* data =
        text.isEmpty() ? static_cast<const void*>(empty) : static_cast<const void*>(text.utf16());
    sqlite3_bind_text16(statement_, index, data, static_cast<int>(text.size() * 2), SQLITE_STATIC);
}

// A statement that yields a row counts as done here, just as one that yields none. On either
// outcome the statement is reset and its bindings cleared, since the same compiled statement is
// handed out again by CSqlDatabase::CachedStatement and must not keep pointers to the texts of an
// earlier use.
void CSqlCachedStatement::Execute()
{
    const int stepCode = sqlite3_step(statement_);
    if (stepCode == SQLITE_DONE || stepCode == SQLITE_ROW) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        return;
    }
    // Taken before the clean-up, as later calls on the connection can replace its message.
    const QString message = SqliteErrorMessage(db_);
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    // This statement was prepared through the v3 call, so the step itself returns the specific
    // code and the reset's result is not needed. Passing the SQL also puts an entry in the report
    // file.
    throw CppSQLite3Exception(stepCode, message, sql_);
}

// ---- CSqlStatement ----

CSqlStatement::CSqlStatement(CSqlStatement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr))
{
}

CSqlStatement& CSqlStatement::operator=(CSqlStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held so far is released before the new one is taken, or its handle would
        // leak and keep the connection from closing.
        if (statement_ != nullptr)
            sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
}

CSqlStatement::~CSqlStatement()
{
    if (statement_ != nullptr)
        sqlite3_finalize(statement_);
}

void CSqlStatement::Check() const
{
    CheckHandles(db_, statement_);
}

// Returns SQLite's count of changed rows. That count belongs to the last insert, update or delete,
// so after a statement of another kind it is still the earlier one's. Bindings survive the call,
// and a repeated Execute uses the same values unless they are bound again.
int CSqlStatement::Execute()
{
    Check();
    const int stepCode = sqlite3_step(statement_);
    if (stepCode == SQLITE_DONE) {
        const int changed = sqlite3_changes(db_);
        const int resetCode = sqlite3_reset(statement_);
        if (resetCode != SQLITE_OK)
            throw CppSQLite3Exception(resetCode, SqliteErrorMessage(db_));
        return changed;
    }
    // The specific code of a failed step comes with the reset.
    const int resetCode = sqlite3_reset(statement_);
    // Read after the reset, unlike in CSqlCachedStatement: Compile uses the older prepare call,
    // whose step reports just a general error until the reset brings the real one. A statement
    // that yields a row also ends up here: its reset gives SQLITE_OK, so SQLITE_ROW is the code
    // thrown.
    const QString message = SqliteErrorMessage(db_);
    throw CppSQLite3Exception(resetCode != SQLITE_OK ? resetCode : stepCode, message);
}

void CSqlStatement::BindText(int index, const QString& text)
{
    Check();
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's string may go
    // away before Execute.
    const int code = sqlite3_bind_text16(statement_, index, text.utf16(), static_cast<int>(text.size() * 2),
                                         SQLITE_TRANSIENT);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, QStringLiteral("Error binding string param"));
}

// Parameter indexes start at 1, whereas the column indexes of CSqlQuery start at 0. Index 0 or one
// past the last parameter makes SQLite return SQLITE_RANGE, which is thrown.
void CSqlStatement::BindInt(int index, int value)
{
    Check();
    const int code = sqlite3_bind_int(statement_, index, value);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, QStringLiteral("Error binding int param"));
}

void CSqlStatement::BindDouble(int index, double value)
{
    Check();
    const int code = sqlite3_bind_double(statement_, index, value);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, QStringLiteral("Error binding double param"));
}

// The bytes are copied during the call. A null pointer binds SQL NULL whatever the length; an
// empty blob needs a non-null pointer with length 0.
void CSqlStatement::BindBlob(int index, const void* bytes, int length)
{
    Check();
    const int code = sqlite3_bind_blob(statement_, index, bytes, length, SQLITE_TRANSIENT);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, QStringLiteral("Error binding blob param"));
}

void CSqlStatement::BindNull(int index)
{
    Check();
    const int code = sqlite3_bind_null(statement_, index);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, QStringLiteral("Error binding NULL param"));
}

// SQLite's reset repeats the error of a preceding failed step, so a throw here can tell of that
// step and not of the reset. Bound values are kept.
void CSqlStatement::Reset()
{
    Check();
    const int code = sqlite3_reset(statement_);
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, SqliteErrorMessage(db_));
}

void CSqlStatement::Finalize()
{
    if (statement_ == nullptr)
        return;
    // The member is cleared before the result is looked at, so a throw leaves nothing for the
    // destructor to finalise twice.
    const int code = sqlite3_finalize(std::exchange(statement_, nullptr));
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, SqliteErrorMessage(db_), QStringLiteral("Query finalize Error"));
}

// ---- CSqlQuery ----

CSqlQuery::CSqlQuery(sqlite3* db, sqlite3_stmt* statement, bool atEnd, bool ownsStatement)
    : db_(db),
      statement_(statement),
      atEnd_(atEnd),
      columns_(statement != nullptr ? sqlite3_column_count(statement) : 0),
      ownsStatement_(ownsStatement)
{
}

// The source is left at its end, without columns or ownership: a loop on it stops, and its
// destructor does nothing.
CSqlQuery::CSqlQuery(CSqlQuery&& other) noexcept
    : db_(other.db_),
      statement_(std::exchange(other.statement_, nullptr)),
      atEnd_(std::exchange(other.atEnd_, true)),
      columns_(std::exchange(other.columns_, 0)),
      ownsStatement_(std::exchange(other.ownsStatement_, false))
{
}

CSqlQuery& CSqlQuery::operator=(CSqlQuery&& other) noexcept
{
    if (this != &other) {
        if (statement_ != nullptr && ownsStatement_)
            sqlite3_finalize(statement_);
        db_ = other.db_;
        statement_ = std::exchange(other.statement_, nullptr);
        atEnd_ = std::exchange(other.atEnd_, true);
        columns_ = std::exchange(other.columns_, 0);
        ownsStatement_ = std::exchange(other.ownsStatement_, false);
    }
    return *this;
}

// An owned statement left unfinalised would make sqlite3_close fail as busy, so cursors should be
// gone before CSqlDatabase::Close. A borrowed statement is left as it stands, not even reset.
CSqlQuery::~CSqlQuery()
{
    if (statement_ != nullptr && ownsStatement_)
        sqlite3_finalize(statement_);
}

void CSqlQuery::Check() const
{
    CheckHandles(db_, statement_);
}

// With 3 columns the indexes 0 to 2 pass. Whether the cursor stands on a row is not looked at, so
// the caller tests AtEnd() before reading, as CSqlDatabase::ExecuteScalar does.
void CSqlQuery::CheckIndex(int index) const
{
    Check();
    if (index < 0 || index > columns_ - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid field index requested"));
}

// Compares names exactly, case included, and the first of two equal names wins. Each call converts
// the column names anew, so a loop over many rows does better to look the index up once.
int CSqlQuery::FieldIndex(const QString& name) const
{
    Check();
    if (!name.isEmpty()) {
        for (int i = 0; i < columns_; ++i) {
            const void* columnName = sqlite3_column_name16(statement_, i);
            if (columnName != nullptr && QString::fromUtf16(static_cast<const char16_t*>(columnName)) == name)
                return i;
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid field name requested"));
}

QString CSqlQuery::FieldName(int index) const
{
    CheckIndex(index);
    const void* name = sqlite3_column_name16(statement_, index);
    return name == nullptr ? QString() : QString::fromUtf16(static_cast<const char16_t*>(name));
}

// SQLite knows a declared type just for a result column that comes straight from a table column;
// for an expression such as count(*) the result is a null string.
QString CSqlQuery::FieldDeclType(int index) const
{
    CheckIndex(index);
    const void* type = sqlite3_column_decltype16(statement_, index);
    return type == nullptr ? QString() : QString::fromUtf16(static_cast<const char16_t*>(type));
}

// The getters ask for the type before they read the value, because SQLite leaves the type
// undefined once a value has been converted.
int CSqlQuery::FieldType(int index) const
{
    CheckIndex(index);
    return sqlite3_column_type(statement_, index);
}

QString CSqlQuery::FieldValue(int index) const
{
    CheckIndex(index);
    return ColumnText16(statement_, index);
}

QString CSqlQuery::FieldValue(const QString& name) const
{
    return FieldValue(FieldIndex(name));
}

bool CSqlQuery::FieldIsNull(int index) const
{
    return FieldType(index) == SQLITE_NULL;
}

bool CSqlQuery::FieldIsNull(const QString& name) const
{
    return FieldIsNull(FieldIndex(name));
}

// SQLite converts whatever is stored: text without a leading number gives 0, and an integer beyond
// 32 bits keeps its low 32 bits.
int CSqlQuery::GetInt(int index, int nullValue) const
{
    return FieldType(index) == SQLITE_NULL ? nullValue : sqlite3_column_int(statement_, index);
}

int CSqlQuery::GetInt(const QString& name, int nullValue) const
{
    return GetInt(FieldIndex(name), nullValue);
}

double CSqlQuery::GetDouble(int index, double nullValue) const
{
    return FieldType(index) == SQLITE_NULL ? nullValue : sqlite3_column_double(statement_, index);
}

double CSqlQuery::GetDouble(const QString& name, double nullValue) const
{
    return GetDouble(FieldIndex(name), nullValue);
}

QString CSqlQuery::GetText(int index, const QString& nullValue) const
{
    return FieldType(index) == SQLITE_NULL ? nullValue : ColumnText16(statement_, index);
}

QString CSqlQuery::GetText(const QString& name, const QString& nullValue) const
{
    return GetText(FieldIndex(name), nullValue);
}

QByteArray CSqlQuery::GetBlob(int index) const
{
    CheckIndex(index);
    // The byte count of the blob itself: asking for a UTF-16 length would convert the value and
    // invalidate the pointer.
    const void* bytes = sqlite3_column_blob(statement_, index);
    const int length = sqlite3_column_bytes(statement_, index);
    // SQLite returns a null pointer for a blob of length zero too, so both it and SQL NULL give a
    // null array; FieldIsNull tells them apart.
    return bytes == nullptr ? QByteArray() : QByteArray(static_cast<const char*>(bytes), length);
}

QByteArray CSqlQuery::GetBlob(const QString& name) const
{
    return GetBlob(FieldIndex(name));
}

// Neither handle nor index is checked here or in the other At readers: the cursor must stand on a
// row and the index must be a valid column.
QString CSqlQuery::TextAt(int index) const
{
    return ColumnText16(statement_, index);
}

// Fetches several texts of the current row with a single allocation that the resulting strings
// share. A negative index stands for a column that is absent and gives a null string. The
// allocation lives until the last of those strings is gone, so keeping one short text also keeps
// the memory of its long neighbours.
void CSqlQuery::TextsAt(const int* indexes, QString* const* texts, int count) const
{
    // The two arrays below have room for kMaxTextsAt entries, and the assertion vanishes in
    // release builds, so callers must keep to the limit.
    Q_ASSERT(count <= kMaxTextsAt);
    const char16_t* sources[kMaxTextsAt];
    qsizetype lengths[kMaxTextsAt];
    qsizetype total = 0;
    for (int k = 0; k < count; ++k) {
        // SQLite's pointers hold until the statement is stepped, reset or finalised, or the same
        // column is converted, so they last through the copying loop below.
        sources[k] = indexes[k] < 0
                         ? nullptr
                         : static_cast<const char16_t*>(sqlite3_column_text16(statement_, indexes[k]));
        lengths[k] = sources[k] == nullptr ? 0 : sqlite3_column_bytes16(statement_, indexes[k]) / 2;
        // Each text ends with its own terminator, as every text does.
        if (lengths[k] > 0)
            total += lengths[k] + 1;
    }
    QString::DataPointer whole;
    // For lengths 3, 0 and 5 the total is 4 + 6 = 10 units: the first text starts at 0 and the
    // third at 4, with terminators at 3 and 9. When all texts are null or empty nothing is
    // allocated, and the null start pointer is never written through.
    if (total > 0) {
        auto [header, data] = QTypedArrayData<char16_t>::allocate(total);
        if (header == nullptr)
            throw std::bad_alloc();
        whole = QString::DataPointer(header, data, 0);
    }
    char16_t* next = whole.data();
    for (int k = 0; k < count; ++k) {
        if (lengths[k] == 0) {
            // NULL stays null, an empty text empty: the same texts TextAt gives.
            *texts[k] = sources[k] == nullptr ? QString() : QString(reinterpret_cast<const QChar*>(u""), 0);
            continue;
        }
        std::memcpy(next, sources[k], static_cast<size_t>(lengths[k]) * sizeof(char16_t));
        next[lengths[k]] = u'\0';
        QString::DataPointer part(whole);  // one more reference to the shared allocation
        // Only this reference's start and size move; the shared block stays as it is. Since the
        // block has several owners, Qt copies a text out before changing it, and its neighbours
        // are not touched.
        part.setBegin(next);
        part.size = lengths[k];
        *texts[k] = QString(std::move(part));
        next += lengths[k] + 1;
    }
}

// Nothing is copied: the view points into SQLite's own buffer and dies with the next NextRow, the
// finalisation or a conversion of the same column. Text needed longer must be taken with TextAt.
QStringView CSqlQuery::TextViewAt(int index) const
{
    const void* text = sqlite3_column_text16(statement_, index);
    if (text == nullptr)
        return QStringView();
    return QStringView(static_cast<const char16_t*>(text), sqlite3_column_bytes16(statement_, index) / 2);
}

// SQL NULL reads as 0, and values beyond 32 bits lose their upper part; Int64At is the one for
// those.
int CSqlQuery::IntAt(int index) const
{
    return sqlite3_column_int(statement_, index);
}

int64_t CSqlQuery::Int64At(int index) const
{
    return sqlite3_column_int64(statement_, index);
}

// The first row was already fetched when the cursor was made, so a loop reads the row first and
// calls this afterwards. It must stop at AtEnd(), because a step after SQLITE_DONE makes SQLite
// run the query again.
void CSqlQuery::NextRow()
{
    Check();
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_DONE) {
        atEnd_ = true;
        return;
    }
    if (code == SQLITE_ROW)
        return;
    // The specific code and message of a failed step come with the finalisation.
    const int finalCode = sqlite3_finalize(std::exchange(statement_, nullptr));
    const QString message = SqliteErrorMessage(db_);
    atEnd_ = true;
    throw CppSQLite3Exception(finalCode != SQLITE_OK ? finalCode : code, message);
}

// Does nothing for a borrowed statement or on a second call. SQLite's finalise also returns the
// error of a preceding failed step.
void CSqlQuery::Finalize()
{
    if (statement_ == nullptr || !ownsStatement_)
        return;
    const int code = sqlite3_finalize(std::exchange(statement_, nullptr));
    if (code != SQLITE_OK)
        throw CppSQLite3Exception(code, SqliteErrorMessage(db_));
}

// ---- CSqlTable ----

CSqlTable::CSqlTable(char** results, int rows, int columns)
    : columns_(columns), rows_(rows), results_(results)
{
}

CSqlTable::CSqlTable(CSqlTable&& other) noexcept
    : columns_(std::exchange(other.columns_, 0)),
      rows_(std::exchange(other.rows_, 0)),
      currentRow_(std::exchange(other.currentRow_, 0)),
      results_(std::exchange(other.results_, nullptr))
{
}

CSqlTable& CSqlTable::operator=(CSqlTable&& other) noexcept
{
    if (this != &other) {
        // Frees the old result while results_ still points at it; taking over the new pointer
        // first would leak it.
        Free();
        columns_ = std::exchange(other.columns_, 0);
        rows_ = std::exchange(other.rows_, 0);
        currentRow_ = std::exchange(other.currentRow_, 0);
        results_ = std::exchange(other.results_, nullptr);
    }
    return *this;
}

CSqlTable::~CSqlTable()
{
    Free();
}

void CSqlTable::Free()
{
    if (results_ != nullptr)
        sqlite3_free_table(std::exchange(results_, nullptr));
}

void CSqlTable::CheckResults() const
{
    if (results_ == nullptr)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Null Results pointer"));
}

int CSqlTable::FieldCount() const
{
    CheckResults();
    return columns_;
}

int CSqlTable::RowCount() const
{
    CheckResults();
    return rows_;
}

void CSqlTable::SetRow(int row)
{
    CheckResults();
    // With 3 rows, 0 to 2 are accepted; an empty result accepts none. A refused row leaves the
    // current one in place.
    if (row < 0 || row > rows_ - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("invalid row index requested"));
    currentRow_ = row;
}

// The result is one flat array, row after row. With 3 columns, row 1 and index 2 give (1 + 1) * 3
// + 2 = 8: entries 0 to 2 are the names, 3 to 5 row 0 and 6 to 8 row 1. The product is formed in
// qsizetype so that a large result does not overflow int.
const char* CSqlTable::Cell(int index) const
{
    CheckResults();
    if (index < 0 || index > columns_ - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid field index requested"));
    // Row 0 of the array holds the column names.
    return results_[(static_cast<qsizetype>(currentRow_) + 1) * columns_ + index];
}

// The first columns_ entries are the column names. The match is exact, the first of equal names
// wins, and an empty name is refused.
int CSqlTable::IndexOf(const QString& name) const
{
    CheckResults();
    if (!name.isEmpty()) {
        for (int i = 0; i < columns_; ++i) {
            if (results_[i] != nullptr && QString::fromUtf8(results_[i]) == name)
                return i;
        }
    }
    throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("invalid field name requested"));
}

QString CSqlTable::FieldValue(int index) const
{
    const char* cell = Cell(index);
    return cell == nullptr ? QString() : QString::fromUtf8(cell);
}

QString CSqlTable::FieldValue(const QString& name) const
{
    return FieldValue(IndexOf(name));
}

QString CSqlTable::FieldName(int index) const
{
    CheckResults();
    if (index < 0 || index > columns_ - 1)
        throw CppSQLite3Exception(CPPSQLITE_ERROR, QStringLiteral("Invalid field index requested"));
    return results_[index] == nullptr ? QString() : QString::fromUtf8(results_[index]);
}

// SQL NULL is a null pointer in the array, whereas an empty text is a pointer to "" and does not
// count as NULL.
bool CSqlTable::FieldIsNull(int index) const
{
    return Cell(index) == nullptr;
}

bool CSqlTable::FieldIsNull(const QString& name) const
{
    return FieldIsNull(IndexOf(name));
}

int CSqlTable::GetInt(int index, int nullValue) const
{
    const char* cell = Cell(index);
    // Reads the leading number and ignores the rest: "3.9" gives 3, and text without a number
    // gives 0.
    return cell == nullptr ? nullValue : std::atoi(cell);
}

int CSqlTable::GetInt(const QString& name, int nullValue) const
{
    return GetInt(IndexOf(name), nullValue);
}

double CSqlTable::GetDouble(int index, double nullValue) const
{
    const char* cell = Cell(index);
    if (cell == nullptr)
        return nullValue;
    // The C library's atof follows the process locale; the stored text is always C-formatted.
    double value = 0.0;
    const char* end = cell + std::strlen(cell);
    // std::from_chars accepts neither leading spaces nor a plus sign, so " +1.5" would otherwise
    // give 0 and not 1.5.
    while (cell < end && (*cell == ' ' || *cell == '+'))
        ++cell;
    // The result code is not needed: text without a number, or a number out of range, leaves the
    // 0.0 set above, and "2.5x" gives 2.5.
    std::from_chars(cell, end, value);
    return value;
}

double CSqlTable::GetDouble(const QString& name, double nullValue) const
{
    return GetDouble(IndexOf(name), nullValue);
}

QString CSqlTable::GetText(int index, const QString& nullValue) const
{
    const char* cell = Cell(index);
    return cell == nullptr ? nullValue : QString::fromUtf8(cell);
}

QString CSqlTable::GetText(const QString& name, const QString& nullValue) const
{
    return GetText(IndexOf(name), nullValue);
}
