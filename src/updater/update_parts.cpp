#include "updater/update_parts.h"

#include "updater/update_downloader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <unistd.h>

namespace {

// The lock file names the process that made it, and that process holds it open, locked, for as
// long as it lives. Where every run gets the same process id (a sandboxed or containerised
// log-in), a lock left by a killed run names this very run; it is this run's to take over. Its
// removal takes the file's lock first, so it fails while a live process still holds the file.
bool TakeOverOwnIdLock(QLockFile& lock)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid != ::getpid())
        return false;
    return lock.removeStaleLockFile() && lock.tryLock(0);
}

}  // namespace

CInstallationLock::CInstallationLock(const QString& mainPath)
{
    if (mainPath.isEmpty())
        return;
    const QString path = QDir(mainPath).filePath(QLatin1String(kLockName));
    auto lock = std::make_unique<QLockFile>(path);
    lock->setStaleLockTime(0);  // held as long as the run's process lives
    if (lock->tryLock(0) || (lock->error() == QLockFile::LockFailedError && TakeOverOwnIdLock(*lock))) {
        lock_ = std::move(lock);
        state_ = State::Held;
        return;
    }
    state_ = lock->error() == QLockFile::LockFailedError ? State::Busy : State::Unusable;
}

CInstallationLock::~CInstallationLock()
{
    Release();
}

void CInstallationLock::Release()
{
    if (lock_)
        lock_->unlock();
    lock_.reset();
}

int SweepUpdateParts(const QString& mainPath)
{
    const QString root = QFileInfo(mainPath).absoluteFilePath();
    if (mainPath.isEmpty() || !QFileInfo(root).isDir())
        return 0;
    const QString prefix = QLatin1String(CUpdateDownloader::kPartPrefix);
    QStringList found;
    // Without FollowSymlinks: a linked folder is never entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(prefix))
            found.append(path);
    }
    // A staging folder goes whole, with the parts inside it.
    found.sort();
    int removed = 0;
    QString lastFolder;
    for (const QString& path : found) {
        if (!lastFolder.isEmpty() && path.startsWith(lastFolder + QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        bool gone = false;
        if (info.isDir() && !info.isSymLink()) {
            lastFolder = path;
            gone = QDir(path).removeRecursively();
        } else {
            gone = QFile::remove(path);
        }
        if (gone)
            ++removed;
    }
    return removed;
}
