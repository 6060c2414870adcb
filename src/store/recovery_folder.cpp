#include "store/recovery_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <cerrno>

namespace {

const QString kFolderPrefix = QStringLiteral("vexo-recovery-");
const QString kLockSuffix = QStringLiteral(".lock");

// Names tried before giving up: another name is taken only when one is in use.
constexpr int kNameTries = 16;

QString RandomPart()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString part;
    for (int i = 0; i < 6; ++i)
        part += QLatin1Char(kLetters[QRandomGenerator::system()->bounded(int(sizeof(kLetters) - 1))]);
    return part;
}

// Removes the folder at `folder` (and then the lock file) when the lock of `lockPath` can be
// taken: nobody alive holds it. True when the folder went.
bool RemoveWhenDead(const QString& folder, const QString& lockPath)
{
    platform::KernelLockFile lock(lockPath);
    if (lock.TryTake() != platform::KernelLockFile::Result::Taken)
        return false;
    const bool removed = QFileInfo(folder).isDir() && QDir(folder).removeRecursively();
    lock.Release();
    return removed;
}

}  // namespace

RecoveryFolder::RecoveryFolder(const QString& temp)
{
    const QString stem = temp + kFolderPrefix + QString::number(QCoreApplication::applicationPid()) + u'-';
    for (int i = 0; i < kNameTries; ++i) {
        const QString path = stem + RandomPart();
        // The lock comes first: whoever finds the folder finds its lock held.
        auto lock = std::make_unique<platform::KernelLockFile>(path + kLockSuffix);
        const platform::KernelLockFile::Result taken = lock->TryTake(platform::KernelLockFile::Open::New);
        if (taken == platform::KernelLockFile::Result::Failed)
            return;
        if (taken == platform::KernelLockFile::Result::Held)
            continue;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) {
            lock_ = std::move(lock);
            path_ = path;
            return;
        }
        const int error = errno;
        lock->Release();
        if (error != EEXIST)
            return;
    }
}

RecoveryFolder::~RecoveryFolder()
{
    if (path_.isEmpty())
        return;
    QDir(path_).removeRecursively();
    lock_->Release();
}

int RecoveryFolder::RemoveLeft(const QString& temp)
{
    const QDir folder(temp);
    int removed = 0;
    // Folders, with their locks (one a run older than the locks left has none: nobody holds it).
    for (const QFileInfo& left : folder.entryInfoList(
             {kFolderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        if (RemoveWhenDead(left.filePath(), left.filePath() + kLockSuffix))
            ++removed;
    }
    // Locks whose folder is gone already (a kill between the two).
    for (const QFileInfo& lock :
         folder.entryInfoList({kFolderPrefix + u'*' + kLockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString path = lock.filePath();
        if (!QFileInfo::exists(path.chopped(kLockSuffix.size())))
            RemoveWhenDead(QString(), path);
    }
    return removed;
}
