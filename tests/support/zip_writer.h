/*
 * Packs a list of in-memory items into a new archive through minizip, entry by entry in list
 * order, and folds the outcome of the steps into one result.
 */
#pragma once
// Writes small ZIP archives for tests (packages with chosen names, times and contents).

#include <minizip/zip.h>
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

namespace vexo::test {

struct ZipItem {
    QByteArray name;  // stored as given (may hold '/', '\', "..", anything)
    QByteArray data;
    QDateTime modified = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0), Qt::LocalTime);
};

inline bool WriteZip(const QString& path, const QList<ZipItem>& items, int level = 6)
{
    QFile::remove(path);
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return false;
    bool ok = true;
    for (const ZipItem& item : items) {
        zip_fileinfo info{};
        const QDate d = item.modified.date();
        const QTime t = item.modified.time();
        info.tmz_date.tm_year = static_cast<uInt>(d.year());
        // minizip counts months from 0, so January, month 1 in QDate, goes in as 0.
        info.tmz_date.tm_mon = static_cast<uInt>(d.month() - 1);
        info.tmz_date.tm_mday = static_cast<uInt>(d.day());
        info.tmz_date.tm_hour = static_cast<uInt>(t.hour());
        info.tmz_date.tm_min = static_cast<uInt>(t.minute());
        info.tmz_date.tm_sec = static_cast<uInt>(t.second());
        // Level 0 stores the bytes as they are; another level deflates them. After one failed
        // call, ok skips the remaining minizip calls of this loop.
        ok = ok && zipOpenNewFileInZip64(zip, item.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                         level == 0 ? 0 : Z_DEFLATED, level, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, item.data.constData(), static_cast<unsigned>(item.data.size())) ==
                       ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands before ok so that the archive is closed and its handle released even after a
    // failed entry.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

}  // namespace vexo::test
