/*
 * Keeps dated copies of the subscription file, ordered purely by the number in their names, not by
 * file timestamps. One function writes that name and another reads the number back; both listings
 * rest on this pair. The path list serves pruning and the newest backup, while the list of times
 * applies a stricter name check. Folder and file name are simply joined, so the folder must end
 * with its separator.
 */
#include "subscriptions/subscription_backups.h"

#include "core/text_convert.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/file_ops.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

const QString kBackupStem = QStringLiteral("vexo.bak");

bool SameLocalDay(int64_t a, int64_t b)
{
    const platform::DateTime first = platform::DateTime::FromTime(a);
    const platform::DateTime second = platform::DateTime::FromTime(b);
    // The year is compared too, or the same day of another year would match.
    return first.isValid() && second.isValid() && first.year() == second.year() &&
           first.dayOfYear() == second.dayOfYear();
}

}  // namespace

QString SubscriptionBackupPath(const QString& folder, int64_t time)
{
    return QStringLiteral("%1%2.%3.opml").arg(folder, kBackupStem).arg(time);
}

int64_t SubscriptionBackupTime(const QString& name)
{
    const qsizetype mark = name.indexOf(QLatin1String(".bak."));
    if (mark < 0)
        return -1;
    // Skips the five characters of ".bak.": in "vexo.bak.1700000000.opml" the mark is 4, the
    // number starts at 9 and ends before 19.
    const qsizetype start = mark + 5;
    const qsizetype end = name.indexOf(QLatin1Char('.'), start);
    if (end < 0)
        return -1;
    bool ok = false;
    const qint64 value = name.mid(start, end - start).toLongLong(&ok);
    // Text that is no number, is negative or overflows 64 bits becomes 0, so such a file sorts as
    // the oldest and is pruned first.
    return ok && value >= 0 ? value : 0;
}

QStringList ListSubscriptionBackups(const QString& folder)
{
    std::vector<std::pair<int64_t, QString>> found;
    for (const platform::FileMatch& match :
         platform::FindFiles(folder + kBackupStem + QStringLiteral(".*.opml"))) {
        if (match.isDirectory)
            continue;
        const int64_t time = SubscriptionBackupTime(match.name);
        if (time < 0)
            continue;
        // Pairs compare by time, then by path, which settles the order of equal times.
        found.emplace_back(time, match.path);
    }
    // The folder listing comes in no useful order: the time in the name decides.
    std::stable_sort(found.begin(), found.end());
    QStringList paths;
    for (const auto& [time, path] : found)
        paths.append(path);
    return paths;
}

QList<int64_t> SubscriptionBackupTimes(const QString& folder)
{
    QList<int64_t> times;
    for (const platform::FileMatch& match :
         platform::FindFiles(folder + kBackupStem + QStringLiteral(".*.opml"))) {
        if (match.isDirectory)
            continue;
        const int64_t time = SubscriptionBackupTime(match.name);
        if (time <= 0 || time > std::numeric_limits<int32_t>::max())
            continue;
        // "vexo.bak.+12.opml" or "vexo.bak.012.opml" would name another file than the one the
        // restore loads and deletes: only the program's own spelling is a point.
        if (SubscriptionBackupPath(QString(), time) != match.name || times.contains(time))
            continue;
        times.append(time);
    }
    // The folder listing comes in no useful order: the time in the name decides.
    std::sort(times.begin(), times.end());
    return times;
}

QString NewestSubscriptionBackup(const QString& folder)
{
    const QStringList backups = ListSubscriptionBackups(folder);
    return backups.isEmpty() ? QString() : backups.last();
}

void BackupSubscriptionFile(const QString& filePath, const QString& folder, int keepCount, bool oncePerDay)
{
    const int64_t now = platform::CurrentUnixTime();
    QStringList backups = ListSubscriptionBackups(folder);
    bool madeToday = false;
    if (oncePerDay) {
        for (const QString& path : backups) {
            // Only the file name is parsed, since a folder containing ".bak." would be matched
            // first.
            if (SameLocalDay(SubscriptionBackupTime(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)), now))
                madeToday = true;
        }
    }
    int keep = keepCount;
    if (!madeToday) {
        const QString target = SubscriptionBackupPath(folder, now);
        platform::CopyFile(filePath, target, false);
        // A second run within the same second has the same target; unlisting it keeps the pruning
        // below from counting or deleting it.
        backups.removeAll(target);
        // The new copy takes one place: with keepCount 5 and five older backups, keep becomes 4
        // and one is deleted.
        --keep;
    }
    // A keepCount of 0 would leave -1 here; the clamp ends the loop at an empty list. Entries are
    // dropped even when the deletion fails, so the loop ends.
    while (backups.size() > std::max(keep, 0)) {
        QFile::remove(backups.first());
        backups.removeFirst();
    }
}
