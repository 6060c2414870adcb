#include "updater/run_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const QString kLockName = QStringLiteral(".run.lock");

QString WithSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

UpdaterRunFolder::UpdaterRunFolder(const QString& baseFolder)
{
    if (baseFolder.isEmpty())
        return;
    QTemporaryDir folder(WithSlash(baseFolder) + QLatin1String(kPrefix) + QStringLiteral("XXXXXX"));
    if (!folder.isValid())
        return;
    auto lock = std::make_unique<QLockFile>(folder.filePath(kLockName));
    lock->setStaleLockTime(0);  // held as long as the run's process lives
    if (!lock->tryLock(0))
        return;
    folder.setAutoRemove(false);
    path_ = WithSlash(folder.path());
    lock_ = std::move(lock);
}

UpdaterRunFolder::~UpdaterRunFolder()
{
    if (lock_)
        lock_->unlock();
    if (!path_.isEmpty() && !keep_)
        QDir(path_).removeRecursively();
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
        // A live run holds its lock; a lock whose process has ended is taken over.
        QLockFile lock(base.filePath(name) + QLatin1Char('/') + kLockName);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}
