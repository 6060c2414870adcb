/*
 * Takes the installation's lock once, at construction, and removes leftover part files and staging
 * folders. The sweep does not check the lock itself, so its caller must hold it.
 */
#include "updater/update_parts.h"

#include "updater/update_downloader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

CInstallationLock::CInstallationLock(const QString& mainPath)
    : lock_(mainPath.isEmpty() ? QString() : QDir(mainPath).filePath(QLatin1String(kLockName)))
{
    // With no folder the lock is never tried and the state stays Unusable.
    if (mainPath.isEmpty())
        return;
    switch (lock_.TryTake()) {
        case platform::KernelLockFile::Result::Taken:
            state_ = State::Held;
            break;
        case platform::KernelLockFile::Result::Held:
            state_ = State::Busy;
            break;
        case platform::KernelLockFile::Result::Failed:
            state_ = State::Unusable;
            break;
    }
}

CInstallationLock::~CInstallationLock()
{
    Release();
}

void CInstallationLock::Release()
{
    lock_.Release();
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
    // Paths are collected before anything is deleted, so the iterator never walks a tree that is
    // changing under it.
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
        // The added '/' keeps a folder ending in "-1" from covering its neighbour ending in "-10".
        if (!lastFolder.isEmpty() && path.startsWith(lastFolder + QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        bool gone = false;
        // isDir() follows links, so the second test makes a link to a folder lose only the link,
        // not its target's contents.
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
