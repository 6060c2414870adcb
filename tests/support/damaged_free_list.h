#pragma once
// Damages the list of free pages of a closed SQLite file, as a torn write of its first trunk page
// does: the trunk names itself as the next trunk and holds no leaves. Every table stays whole; a
// write that needs a page takes the trunk itself, and the next page it needs is "taken" from the
// page just used, which SQLite finds malformed. Also reads what SQLite's own check of a file says.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace vexo::test {

// Gives `pages` pages of a closed file back to its free list (a table that fills them, dropped).
inline bool FreeSomePages(const QString& path, int pages = 16)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    const QByteArray fill = "create table freed_pages(x blob); insert into freed_pages values(zeroblob(" +
                            QByteArray::number(pages * 4096) + ")); drop table freed_pages;";
    ok = ok && sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The first trunk page of the free list names itself and holds no leaves. False when the file
// has no free page or cannot be written.
inline bool DamageFreeList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return false;
    auto number = [&](int at, int bytes) {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | static_cast<unsigned char>(header[at + i]);
        return value;
    };
    const int64_t pageSize = number(16, 2) == 1 ? 65536 : number(16, 2);
    const uint32_t trunk = number(32, 4);
    if (trunk < 2 || pageSize < 512 || !file.seek((trunk - 1) * pageSize))
        return false;
    QByteArray damaged(8, '\0');
    for (int i = 0; i < 4; ++i)
        damaged[i] = static_cast<char>(trunk >> (24 - 8 * i));
    return file.write(damaged) == damaged.size();
}

// What SQLite's integrity check says of the file, each finding on a line ("ok" for none). A
// transaction a kill cut short is rolled back first, as the program's next open does.
inline QString IntegrityCheckOf(const QString& path)
{
    QStringList findings;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 30000);  // a running program's write ends first
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "pragma integrity_check", -1, &check, nullptr) == SQLITE_OK) {
            while (sqlite3_step(check) == SQLITE_ROW)
                findings << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return findings.isEmpty() ? QStringLiteral("(cannot be checked)") : findings.join(u'\n');
}

}  // namespace vexo::test
