/*
 * Works through the tables that deleted channels leave behind, and gives files of the older XML
 * store their new names. Both table passes copy the names from sqlite_master before changing
 * anything, judge a snapshot by the number after its last underscore, and drop the chosen tables
 * after the loop. The drop pass takes its limit from the backup files on disk, the merge pass from
 * the time its caller gives.
 */
#include "store/db_maintenance.h"

#include "core/text_convert.h"
#include "platform/clock.h"
#include "store/post_schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

const QString kBackupStem = QStringLiteral("vexo.bak");

namespace {

// Copying the names out lets the caller drop or rename tables afterwards; SQLite refuses a drop
// while a SELECT is still being read.
QStringList TableNames(CSqlDatabase& db, const QString& sql)
{
    QStringList names;
    CSqlQuery query = db.ExecuteQuery(sql);
    const int column = query.FieldIndex(QStringLiteral("name"));
    for (; !query.AtEnd(); query.NextRow())
        names << query.GetText(column, QString());
    return names;
}

}  // namespace

int64_t BackupStampOf(const QString& fileName)
{
    const qsizetype bak = fileName.indexOf(QStringLiteral(".bak."));
    if (bak < 0)
        return 0;
    // Skips the five characters of ".bak.", so "vexo.bak.1700.opml" gives 1700; without ".opml"
    // the rest of the name is read.
    const qsizetype from = bak + 5;
    const qsizetype opml = fileName.indexOf(QStringLiteral(".opml"), from);
    const QStringView digits =
        opml < 0 ? QStringView(fileName).mid(from) : QStringView(fileName).mid(from, opml - from);
    return TextToInt(digits.toString());
}

int64_t SnapshotStampOf(const QString& tableName, bool* hasStamp)
{
    const qsizetype underscore = tableName.lastIndexOf(u'_');
    if (hasStamp != nullptr)
        *hasStamp = underscore >= 0;
    if (underscore < 0)
        return 0;
    return TextToInt(tableName.mid(underscore + 1));
}

void DropStaleSnapshots(CSqlDatabase& db, const QString& userDataFolder, int backupCount)
{
    const QDir folder(userDataFolder);
    const QFileInfoList backups = folder.entryInfoList(
        {kBackupStem + QStringLiteral(".*.opml")}, QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    // The check for an empty list matters when backupCount is 0 or less: oldest would stay at its
    // maximum and the stamped snapshots would all be dropped.
    if (backups.isEmpty() || backups.size() < backupCount)
        return;  // while fewer backups exist than are kept, every snapshot may still be needed
    int64_t oldest = std::numeric_limits<int64_t>::max();
    for (const QFileInfo& backup : backups)
        oldest = std::min(oldest, BackupStampOf(backup.fileName()));

    QStringList stale;
    for (const QString& name :
         TableNames(db, SqlFormat(u"select * from sqlite_master where name like 'gchannel%%';", {}))) {
        bool hasStamp = false;
        const int64_t stamp = SnapshotStampOf(name, &hasStamp);
        // With backups 1000 and 2000, a snapshot stamped 999 goes and one stamped 1000 stays.
        if (hasStamp && stamp < oldest)
            stale << name;
    }
    for (const QString& name : stale)
        db.ExecuteDml(QStringLiteral("DROP TABLE IF EXISTS ") + SqlQuoteIdentifier(name));
}

void MergeGroupTables(CSqlDatabase& db, int64_t backupTime, QStringList* changedKeys)
{
    // For 1000 the limit is 990, so a snapshot stamped 990 is merged and one stamped 989 is
    // skipped.
    const int64_t threshold = backupTime > 0 ? backupTime - 10 : backupTime;
    QStringList merged;
    for (const QString& name :
         TableNames(db, QStringLiteral("select * from sqlite_master where type='table';"))) {
        if (name.size() <= 3 || !name.startsWith(QStringLiteral("gch")))
            continue;
        bool hasStamp = false;
        int64_t stamp = SnapshotStampOf(name, &hasStamp);
        if (!hasStamp)
            stamp = platform::CurrentUnixTime();
        if (stamp < threshold)
            continue;
        QString changedKey;
        // When two snapshots share a key that has no channel table, the first is renamed to the
        // channel table, the second is merged into it, and changedKeys gets the key twice.
        const bool drop = MergeGroupTable(db, name, &changedKey);
        if (!changedKey.isEmpty() && changedKeys != nullptr)
            changedKeys->append(changedKey);
        if (drop)
            merged << name;
    }
    for (const QString& name : merged)
        db.ExecuteDml(QStringLiteral("DROP TABLE IF EXISTS ") + SqlQuoteIdentifier(name));
}

bool MergeGroupTable(CSqlDatabase& db, const QString& snapshot, QString* changedKey)
{
    const qsizetype first = snapshot.indexOf(u'_');
    const qsizetype second = first < 0 ? -1 : snapshot.indexOf(u'_', first + 1);
    if (second < 0)
        return false;
    // "gchannel_news_1700" has underscores at 8 and 13, so the four characters from 9 are taken:
    // "news".
    const QString key = snapshot.mid(first + 1, second - first - 1);
    // The key becomes part of a table name: only a valid table key is used.
    const QString target = ChannelTableName(0, key);
    if (target.isEmpty())
        return false;
    try {
        if (db.TableExists(target)) {
            // SELECT * matches columns by position, so both tables need the same columns in the
            // same order.
            db.ExecuteDml(QStringLiteral("INSERT OR IGNORE INTO ") + target +
                          QStringLiteral(" SELECT * FROM ") + SqlQuoteIdentifier(snapshot) + u';');
            if (changedKey != nullptr)
                *changedKey = key;
            return true;
        }
        db.ExecuteDml(QStringLiteral("ALTER TABLE ") + SqlQuoteIdentifier(snapshot) +
                      QStringLiteral(" RENAME TO ") + target + u';');
        if (changedKey != nullptr)
            *changedKey = key;
        return false;
    } catch (...) {
        // An error ends only this snapshot; MergeGroupTables goes on with the next.
        return false;
    }
}

QString RenameOldStoreFile(const QString& path)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    if (!name.contains(QStringLiteral("~gvexo_")))
        return path;
    name.replace(QStringLiteral("~gvexo_"), QStringLiteral("~vexo_"));
    const QString target = info.dir().filePath(name);
    QFile::rename(path, target);
    return target;
}

void RenameOldGroupFiles(const QString& postDataFolder)
{
    const QDir folder(postDataFolder);
    const QStringList names =
        folder.entryList({QStringLiteral("*.xml")}, QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive);
    // The list is complete before the first move, so renaming cannot disturb it.
    for (const QString& name : names)
        RenameOldStoreFile(folder.filePath(name));
}
