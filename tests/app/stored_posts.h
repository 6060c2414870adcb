#pragma once
// Reads what a program run left in its files: its text files, and its post database beside it.
// The database is opened for writing, as the program's next start opens it, so a journal a killed
// run left is rolled back first and the rows read are the ones that start would see.

#include <sqlite3.h>
#include <QFile>
#include <QString>
#include <QStringList>

namespace apptest {

// A text file as the program writes it: UTF-16 after its byte-order mark, else UTF-8.
inline QString ReadText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

// Post titles (the "subject" column) of a channel's table, sorted; empty when the database or the
// table cannot be read.
inline QStringList StoredTitles(const QString& path, const QString& channelGuid)
{
    QStringList titles;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "SELECT subject FROM \"channel_" + channelGuid.toUtf8() + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                titles << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    titles.sort();
    return titles;
}

// Posts of a channel's table not read yet; -1 when the database or the table cannot be read.
inline int StoredUnreadCount(const QString& path, const QString& channelGuid)
{
    int count = -1;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = "SELECT COUNT(*) FROM \"channel_" + channelGuid.toUtf8() + "\" WHERE read = 0";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace apptest
