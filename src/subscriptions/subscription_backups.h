#pragma once
// Start-up backups of the subscription file: "vexo.bak.<seconds since 1970>.opml" in the user
// data folder, one per start (or per day), the oldest deleted beyond the number kept.

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

// "<folder>vexo.bak.<time>.opml".
QString SubscriptionBackupPath(const QString& folder, int64_t time);
// The time written in a backup's name (the number after ".bak." up to the next "."); -1 when the
// name holds no ".bak." or no "." after it.
int64_t SubscriptionBackupTime(const QString& name);
// The backups in the folder, oldest first by the time in their names (names without a number
// count as time 0).
QStringList ListSubscriptionBackups(const QString& folder);
// The restore points of the folder: the times of its backups, oldest first. Only names that the
// program writes count ("vexo.bak.<decimal time>.opml", so the time gives the name back); a time
// of 0 or beyond 32 bits is left out.
QList<int64_t> SubscriptionBackupTimes(const QString& folder);
// The newest backup, "" when there is none.
QString NewestSubscriptionBackup(const QString& folder);
// Copies the subscription file to a new backup (unless `oncePerDay` and one of today exists) and
// deletes the oldest beyond `keepCount`. Failed copies and deletions are ignored.
void BackupSubscriptionFile(const QString& filePath, const QString& folder, int keepCount, bool oncePerDay);
