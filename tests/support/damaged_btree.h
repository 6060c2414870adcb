#pragma once
// Damages one b-tree of a closed SQLite file, as a bad sector or a torn write does: the first
// bytes of its root page are overwritten, so every read or write of that table (or index) meets a
// malformed page, while the rest of the file stays sound.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>

namespace vexo::test {

// `name`: a table's or an index's name in sqlite_master. False when it has no page of its own or
// the file cannot be written.
inline bool DamageBtree(const QString& path, const QString& name)
{
    int64_t page = 0;
    int64_t pageSize = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name = ?1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            const QByteArray text = name.toUtf8();
            sqlite3_bind_text(statement, 1, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                page = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "pragma page_size", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            pageSize = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    if (page <= 1 || pageSize <= 0)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek((page - 1) * pageSize) &&
           file.write(QByteArray(16, '\xff')) == 16;
}

}  // namespace vexo::test
