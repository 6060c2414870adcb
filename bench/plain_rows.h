#pragma once
// The raw side of the benchmarks that read posts: SQLite used directly, doing the reading the
// post store does. The connection is opened with the store's flags (no lock around each call,
// as one thread at a time uses it), the statement compiled from UTF-16, and every column of
// every row fetched as the store fetches it: integers as integers and texts as UTF-16, the post
// tables' own encoding, so no text is converted on the way.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QString>

#include <vector>

namespace bench {

// The post database at `path` opened as the post store opens it; null when it cannot be.
inline sqlite3* OpenAsPostStore(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Runs `sql` and hands each row to `onRow` (the statement on the row, and the number of
// columns); the number of rows, or -1 when the statement does not compile.
template <typename OnRow>
int ForEveryRow(sqlite3* db, const QString& sql, OnRow onRow)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare16_v2(db, sql.utf16(), -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    const int columns = sqlite3_column_count(statement);
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        onRow(statement, columns);
        ++rows;
    }
    sqlite3_finalize(statement);
    return rows;
}

// Runs `sql` and fetches every value of every row; the number of rows.
inline int ReadEveryRow(sqlite3* db, const QString& sql)
{
    return ForEveryRow(db, sql, [](sqlite3_stmt* statement, int columns) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                benchmark::DoNotOptimize(sqlite3_column_int(statement, c));
            } else {
                const void* text = sqlite3_column_text16(statement, c);
                benchmark::DoNotOptimize(text);
                benchmark::DoNotOptimize(sqlite3_column_bytes16(statement, c));
            }
        }
    });
}

// Like ReadEveryRow, and keeps what it read, as any reader that shows the rows later must: each
// row's texts copied into one text of its own (the store also keeps a row's texts in one
// allocation). The kept rows replace `rows`; the number of rows.
inline int ReadAndKeepEveryRow(sqlite3* db, const QString& sql, std::vector<QString>& rows)
{
    rows.clear();
    return ForEveryRow(db, sql, [&rows](sqlite3_stmt* statement, int columns) {
        qsizetype length = 0;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) != SQLITE_INTEGER)
                length += sqlite3_column_bytes16(statement, c) / 2;
        }
        QString row;
        row.reserve(length);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(statement, c) == SQLITE_INTEGER) {
                benchmark::DoNotOptimize(sqlite3_column_int(statement, c));
            } else {
                const auto* text = static_cast<const QChar*>(sqlite3_column_text16(statement, c));
                row.append(text, sqlite3_column_bytes16(statement, c) / 2);
            }
        }
        rows.push_back(std::move(row));
    });
}

}  // namespace bench
