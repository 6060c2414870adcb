/*
 * Creates, removes, replaces and keeps files and folders for an update, reporting failure by
 * return value. CreateDirectoryChain records the folders it makes so that RemoveCreatedFolders can
 * undo them. ReplaceFile and KeepCopy first ask the shared step hook, which can make them fail
 * before the disk is touched. To be able to go back, KeepCopy must run before ReplaceFile on the
 * same target.
 */
#include "updater/file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace {

FileStepHook& StepHook()
{
    // Built at first use, so it exists whenever the first caller comes.
    static FileStepHook hook;
    return hook;
}

}  // namespace

void SetFileStepHook(FileStepHook hook)
{
    StepHook() = std::move(hook);
}

bool FileStepAllowed(FileStep step, const QString& path)
{
    const FileStepHook& hook = StepHook();
    return !hook || hook(step, path);
}

int CreateDirectoryChain(const QString& path, QStringList* created)
{
    QString folder = path;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.isEmpty())
        return 0;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (QFileInfo(folder).isDir())
        return 1;
    // The missing levels, innermost first.
    QStringList missing;
    // Climbs until a level exists. With only "/a" present, "/a/b/c" gives "/a/b" and then
    // "/a/b/c", the order in which mkdir needs them.
    for (QString level = folder; !level.isEmpty() && !QFileInfo::exists(level);) {
        missing.prepend(level);
        const qsizetype slash = level.lastIndexOf(QLatin1Char('/'));
        level = slash > 0 ? level.left(slash) : QString();
    }
    for (const QString& level : missing) {
        if (!QDir().mkdir(level) && !QFileInfo(level).isDir()) {
            const int error = errno;
            std::printf("couldn't create directory %s\n", QFile::encodeName(level).constData());
            qDebug("errno : %d", error);
            // Folders made before the failure stay on disk and are listed in `created`, so the
            // caller can take them back.
            return 0;
        }
        if (created != nullptr)
            created->append(level);
    }
    return QFileInfo(folder).isDir() ? 1 : 0;
}

void RemoveCreatedFolders(const QStringList& created)
{
    for (qsizetype i = created.size() - 1; i >= 0; --i)
        QDir().rmdir(created[i]);  // only an empty folder goes
}

int DeleteFolderTree(const QString& path)
{
    QString folder = path;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (folder.size() <= 4)
        return 0;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return 0;
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // isDir() follows links, so the link test is needed to keep the recursion out of a linked
        // folder; the link itself is removed below like a file.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!entry.fileName().startsWith(QLatin1Char('.')))
                DeleteFolderTree(entry.filePath());
            continue;
        }
        if (!entry.isSymLink())
            MakeWritable(entry.filePath());
        QFile::remove(entry.filePath());
    }
    // Fails quietly while something is left inside, and the result is still 1.
    QDir().rmdir(folder);
    return 1;
}

void MakeWritable(const QString& path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // chmod follows links, so only a regular file, as lstat sees it, gets the owner's write bit.
    if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(name.constData(), st.st_mode | S_IWUSR);
}

bool ReplaceFile(const QString& source, const QString& target)
{
    if (!FileStepAllowed(FileStep::Replace, target))
        return false;
    // rename swaps the name in one step within a file system, so `target` is at no moment missing.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

bool KeepCopy(const QString& target, const QString& kept)
{
    if (!FileStepAllowed(FileStep::Keep, target))
        return false;
    const QByteArray from = QFile::encodeName(target);
    const QByteArray to = QFile::encodeName(kept);
    // A link is linked as itself, never followed.
    if (::linkat(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), 0) == 0)
        return true;
    // QFile::copy would copy what the link points to instead of the link, so a link that cannot be
    // linked counts as a failure.
    if (QFileInfo(target).isSymLink())
        return false;
    // `kept` must be a free name: linkat and QFile::copy both refuse an existing one.
    return QFile::copy(target, kept);
}
