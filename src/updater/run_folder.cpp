#include "updater/run_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString kLockName = QStringLiteral(".run.lock");

// A new run's folder can be taken by a sweeping run between its making and its lock (the folder
// has no lock yet); the new run then makes another. Only a busy sweep loses a few.
constexpr int kMakeRounds = 8;

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Removes the run folder `folder` whose lock `lock` this process holds: its content first, the
// lock file last. A run that makes its lock in the folder after the lock file went keeps the
// folder, since only an empty folder is removed.
bool RemoveHeldFolder(const QString& folder, platform::KernelLockFile& lock)
{
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == kLockName)
            continue;
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
    lock.Release();
    return QDir().rmdir(folder);
}

}  // namespace

UpdaterRunFolder::UpdaterRunFolder(const QString& baseFolder)
{
    if (baseFolder.isEmpty())
        return;
    for (int round = 0; round < kMakeRounds; ++round) {
        QTemporaryDir folder(WithSlash(baseFolder) + QLatin1String(kPrefix) + QStringLiteral("XXXXXX"));
        if (!folder.isValid())
            return;
        auto lock = std::make_unique<platform::KernelLockFile>(folder.filePath(kLockName));
        const platform::KernelLockFile::Result taken = lock->TryTake(platform::KernelLockFile::Open::New);
        if (taken == platform::KernelLockFile::Result::Taken) {
            folder.setAutoRemove(false);
            path_ = WithSlash(folder.path());
            lock_ = std::move(lock);
            return;
        }
        // A sweeping run holds the folder now and removes it.
        if (taken == platform::KernelLockFile::Result::Held)
            folder.setAutoRemove(false);
        else
            return;
    }
}

UpdaterRunFolder::~UpdaterRunFolder()
{
    if (!lock_)
        return;
    if (keep_)
        lock_->ReleaseKeepingFile();  // the next run takes the folder over and removes it
    else
        RemoveHeldFolder(path_, *lock_);
}

int UpdaterRunFolder::RemoveStale(const QString& baseFolder, const QString& except)
{
    int removed = 0;
    const QDir base(baseFolder);
    const QString kept = except.isEmpty() ? QString() : QFileInfo(except).absoluteFilePath();
    const QStringList names = base.entryList({QLatin1String(kPrefix) + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QFileInfo folder(base.filePath(name));
        if (folder.isSymLink() || folder.absoluteFilePath() == kept)
            continue;
        // A live run holds its lock; one nobody holds is taken over, whatever its file says.
        platform::KernelLockFile lock(WithSlash(folder.absoluteFilePath()) + kLockName);
        if (lock.TryTake() != platform::KernelLockFile::Result::Taken)
            continue;
        if (RemoveHeldFolder(folder.absoluteFilePath(), lock))
            ++removed;
    }
    return removed;
}
