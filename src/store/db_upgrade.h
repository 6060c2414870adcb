#pragma once
// The schema version of the post database and the steps that bring an older database up to the
// current version (4). Table_Version holds one row per version the file was brought to.
//
//   version 1: no version table, no addtime or encoded column, names carrying a kind number
//   version 2: column addtime (filled from pubdate)
//   version 3: the table names of today ("channel_<key>", "channel_<key>_search",
//              "gchannel_<key>_<seconds>")
//   version 4: column encoded
//
// Worker thread only; database errors throw CppSQLite3Exception unless a function says otherwise.

#include "store/sql_database.h"

#include <QString>

// The version of the open database: the largest recorded version (0 recorded reads as 1); without
// a version table 1 for a file with content and the current version for a new, empty file.
int GetDbVersion(CSqlDatabase& db, const QString& databasePath);
// Records the current version (creating the version table when missing). Never throws.
void SetDbVersion(CSqlDatabase& db);
// The same, throwing when it fails: inside the upgrade's transaction an unrecorded version would
// have the next start rename today's tables again.
void RecordDbVersion(CSqlDatabase& db);

// To version 2: every channel table without addtime gets it, filled from pubdate. A table that
// fails is left as it was and passed over, and the result is false. Runs inside the caller's
// transaction (or in one of its own when none is open).
bool UpgradeAddTime(CSqlDatabase& db);
void FillAddTime(CSqlDatabase& db, const QString& table);
// To version 3: old names (prefix_id_kind[_stamp]) get today's names unless those are taken.
bool UpgradeTableNames(CSqlDatabase& db);
// The new name for an old table name; empty when the name is not of the old form.
QString UpgradedTableName(const QString& oldName);
// To version 4: every channel table without encoded gets it.
bool UpgradeAddEncoded(CSqlDatabase& db);
