#pragma once
// The end of a snapshot's life. Deleting a channel keeps its post table as a snapshot
// "gchannel_<key>_<seconds>"; restoring the subscription file from one of its start-up backups
// ("vexo.bak.<seconds>.opml" in the user data folder) merges the snapshots made since that
// backup back into their channels. At start-up, snapshots older than every backup that still
// exists can no longer be restored and are dropped. Worker thread only; database errors throw
// CppSQLite3Exception.

#include "store/sql_database.h"

#include <QString>
#include <QStringList>
#include <cstdint>

// The stem of the subscription backups in the user data folder.
extern const QString kBackupStem;  // "vexo.bak"

// The number between the first ".bak." and the first ".opml" of a backup file name (as atoi reads
// it; 0 when there is none).
int64_t BackupStampOf(const QString& fileName);
// The number after the last "_" of a table name (as atoi reads it); `hasStamp` false when the
// name holds no "_".
int64_t SnapshotStampOf(const QString& tableName, bool* hasStamp = nullptr);

// Drops every "gchannel%" table whose stamp is older than the oldest backup, but only when at
// least `backupCount` backups exist. No transaction is opened.
void DropStaleSnapshots(CSqlDatabase& db, const QString& userDataFolder, int backupCount);

// Merges the snapshots stamped at or after `backupTime` (less 10 seconds for a time above 0)
// into their channels' tables and drops the merged ones. The table keys whose channel tables
// gained rows are appended to `changedKeys` as the work goes, so a caller knows them even when
// a later step throws.
void MergeGroupTables(CSqlDatabase& db, int64_t backupTime, QStringList* changedKeys = nullptr);
// Merges one snapshot: into "channel_<key>" when that exists (rows of the same guid keep the
// channel's version; true: drop the snapshot), else the snapshot is renamed to it (false). False
// as well when the name holds no key or a database error occurs (the snapshot then stays).
// `changedKey` gets the key when the channel table gained rows.
bool MergeGroupTable(CSqlDatabase& db, const QString& snapshot, QString* changedKey = nullptr);

// The path with "~gvexo_" in its file name replaced by "~vexo_", the file moved there; the path
// is returned unchanged (and nothing moves) when the name holds no "~gvexo_".
QString RenameOldStoreFile(const QString& path);
// Renames the group files of the older XML store in the post data folder into channel files.
void RenameOldGroupFiles(const QString& postDataFolder);
