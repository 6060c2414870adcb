#pragma once
// Damages one b-tree of a closed SQLite file, as a bad sector or a torn write does: the first
// bytes of its root page are overwritten, so every read or write of that table (or index) meets a
// malformed page, while the rest of the file stays sound.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

namespace vexo::test {

// `name`: a table's or an index's name in sqlite_master. False when it has no page of its own or
// the file cannot be written. With `child` 0 or more, the root's child of that place is damaged
// instead of the root (the root must then be an interior page of a table, with more children):
// the rows of the other children still read.
inline bool DamageBtree(const QString& path, const QString& name, int child = -1)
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
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize))
        return false;
    if (child >= 0) {
        // An interior table page (type 5): its cells, in key order, each start with the page
        // number of a child, big-endian.
        const QByteArray root = file.read(pageSize);
        if (root.size() != pageSize || static_cast<unsigned char>(root[0]) != 0x05)
            return false;
        auto byte = [&](int at) { return static_cast<uint32_t>(static_cast<unsigned char>(root[at])); };
        if (child >= static_cast<int>(byte(3) << 8 | byte(4)))
            return false;
        const int cell = static_cast<int>(byte(12 + 2 * child) << 8 | byte(13 + 2 * child));
        if (cell + 4 > pageSize)
            return false;
        page = byte(cell) << 24 | byte(cell + 1) << 16 | byte(cell + 2) << 8 | byte(cell + 3);
        if (page <= 1 || !file.seek((page - 1) * pageSize))
            return false;
    }
    return file.write(QByteArray(16, '\xff')) == 16;
}

// As DamageBtree (the root), in a file a connection holds open, as a bad sector met later in a
// run: the header's change counter moves too, so the connection reads the pages from the disk at
// its next transaction instead of from its cache. The connection must be between transactions.
inline bool DamageBtreeInUse(const QString& path, const QString& name)
{
    if (!DamageBtree(path, name))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(24))
        return false;
    QByteArray counter = file.read(4);
    if (counter.size() != 4)
        return false;
    counter[3] = static_cast<char>(counter[3] + 1);
    return file.seek(24) && file.write(counter) == 4;
}

}  // namespace vexo::test
