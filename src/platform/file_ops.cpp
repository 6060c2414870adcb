/*
 * Searches, copies, moves and measures files through Qt's file classes and direct POSIX calls. The
 * functions keep no state between calls and report failure in their results. WriteWholeFile and a
 * replacing CopyFile follow the same order: write beside the target, flush, then rename, so the
 * target's name never refers to a half-written file.
 */
#include "platform/file_ops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Qt follows links for both flags, so a link to a folder counts as a directory.
FileMatch MatchOf(const QFileInfo& info)
{
    FileMatch match;
    match.name = info.fileName();
    match.path = info.filePath();
    match.isDirectory = info.isDir();
    match.isRegularFile = info.isFile();
    return match;
}

}  // namespace

int RemoveSaveLeftovers(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    int removed = 0;
    const QFileInfoList entries =
        QDir(target.absolutePath())
            .entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QStringView suffix = QStringView(entry.fileName()).mid(prefix.size());
        const bool saveName = std::all_of(suffix.begin(), suffix.end(),
                                          [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
        if (saveName && !entry.isSymLink() && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QList<FileMatch> FindFiles(const QString& pattern)
{
    QList<FileMatch> matches;
    if (pattern.isEmpty())
        return matches;
    const int slash = pattern.lastIndexOf(QLatin1Char('/'));
    QString name = pattern.mid(slash + 1);
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?'))) {
        const QFileInfo info(pattern);
        if (info.exists() && name != QStringLiteral(".") && name != QStringLiteral(".."))
            matches << MatchOf(info);
        return matches;
    }
    const QString folder =
        slash < 0 ? QStringLiteral(".") : (slash == 0 ? QStringLiteral("/") : pattern.left(slash));
    // Qt's matching takes the dot literally, so "*.*" would miss a name such as "README".
    if (name == QStringLiteral("*.*"))
        name = QStringLiteral("*");
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        {name}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        FileMatch match = MatchOf(info);
        match.path = slash < 0 ? info.fileName() : pattern.left(slash + 1) + info.fileName();
        matches << match;
    }
    return matches;
}

MakeDirectoryResult MakeDirectory(const QString& path)
{
    if (::mkdir(QFile::encodeName(path).constData(), 0755) == 0)
        return MakeDirectoryResult::Created;
    // mkdir reports EEXIST for a plain file of that name too, so AlreadyExists does not prove that
    // a folder is there.
    switch (errno) {
        case EEXIST:
            return MakeDirectoryResult::AlreadyExists;
        case ENOENT:
            return MakeDirectoryResult::ParentMissing;
        default:
            return MakeDirectoryResult::Failed;
    }
}

bool DiskFreeBytes(const QString& folder, uint64_t& freeBytes)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return false;
    // statvfs counts blocks in units of f_frsize; both factors are widened first so the product is
    // formed in 64 bits. On failure freeBytes keeps the caller's value.
    freeBytes = static_cast<uint64_t>(volume.f_bfree) * static_cast<uint64_t>(volume.f_frsize);
    return true;
}

std::optional<uint64_t> DiskAvailableBytes(const QString& folder)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0)
        return std::nullopt;
    const fsblkcnt_t blocks = ::geteuid() == 0 ? volume.f_bfree : volume.f_bavail;
    return static_cast<uint64_t>(blocks) * static_cast<uint64_t>(volume.f_frsize);
}

bool VolumeSerialNumber(const QString& path, uint32_t& serial)
{
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return false;
    serial = static_cast<uint32_t>(volume.f_fsid & 0xFFFFFFFFu);
    return true;
}

bool MoveToTrash(const QString& path)
{
    return QFile::moveToTrash(path);
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The save's own commit does not see a failure of the last flush of its buffer (it then
    // renames a short file over the old one): the flush is made and checked here.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool CopyFile(const QString& source, const QString& target, bool failIfExists)
{
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.isFile())
        return false;
    if (failIfExists)
        return !QFileInfo::exists(target) && QFile::copy(source, target);
    if (QFileInfo(target).isDir())
        return false;
    // Copy beside the target first, so the old file stays whole until the new one is complete.
    QTemporaryFile temporary(QFileInfo(target).absolutePath() + QStringLiteral("/.copy-XXXXXX"));
    // Until auto-removal is switched off at the end, every return deletes the temporary file, so a
    // failed copy leaves no partial file behind.
    if (!temporary.open())
        return false;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    char buffer[64 * 1024];
    while (true) {
        const qint64 n = input.read(buffer, sizeof(buffer));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (temporary.write(buffer, n) != n)
            return false;
    }
    // Write errors can surface only when the buffer is emptied, so this must succeed before the
    // rename.
    if (!temporary.flush())
        return false;
    // A temporary file is created readable and writable by its owner only; without this the copy
    // would keep that mode.
    temporary.setPermissions(sourceInfo.permissions());
    // Unlike QFile::rename, the POSIX call replaces an existing target in one step. Both names are
    // in the same folder, as a rename cannot cross file systems.
    if (::rename(QFile::encodeName(temporary.fileName()).constData(),
                 QFile::encodeName(target).constData()) != 0)
        return false;
    // The file now lives under the target's name, so the destructor has nothing left to delete.
    temporary.setAutoRemove(false);
    return true;
}

bool MoveFile(const QString& source, const QString& target)
{
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from being treated as a free name.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return false;
    return QFile::rename(source, target);
}

}  // namespace platform
