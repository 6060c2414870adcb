/*
 * A package is brought into its skin folder by comparing the two: caps on the declared sizes are
 * checked first, then the folder's files are indexed by lower-case name, and each item claims its
 * file from that index before it is skipped or extracted. Whatever stays unclaimed is stale and is
 * deleted at the end, so a package refused on the way deletes nothing. Paths are examined with
 * lstat throughout, so a link is judged as a link and not by its target.
 */
#include "controls/skin_package.h"

#include "platform/zip_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QHash>

QString SkinNameOfPackage(const QString& packagePath)
{
    // Both separators count on every platform. "Skins/My.Blue.vkz" gives "My.Blue"; "a.b/Blue"
    // gives nothing, as its last dot stands before the separator; with neither dot nor separator
    // both values are -1 and the test below also refuses.
    const qsizetype sep = std::max(packagePath.lastIndexOf(u'/'), packagePath.lastIndexOf(u'\\'));
    const qsizetype dot = packagePath.lastIndexOf(u'.');
    if (dot <= sep)
        return QString();
    const QString name = packagePath.mid(sep + 1, dot - sep - 1);
    // The name becomes a folder name, and "...vkz" would give "..", the parent folder.
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QString();
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    }
    return name;
}

namespace {

// lstat of a path: never follows a link planted under the name.
bool StatNoFollow(const QString& path, struct stat& info)
{
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}  // namespace

SkinUnpackResult UnpackSkinPackage(const QString& packagePath, const QString& skinFolder, QString* error,
                                   SkinUnpackReport* report, const SkinPackageLimits& limits)
{
    auto fail = [error](const QString& text) {
        if (error != nullptr)
            *error = text;
    };
    platform::ZipArchive archive;
    if (!archive.open(packagePath, limits.maxEntries)) {
        fail(archive.errorText());
        return archive.hadTooManyEntries() ? SkinUnpackResult::Refused : SkinUnpackResult::CannotOpen;
    }

    // What the archive declares is checked before anything is written; the real sizes are capped
    // again while each item is inflated.
    const QList<platform::ZipEntry>& entries = archive.entries();
    uint64_t declared = 0;
    for (const platform::ZipEntry& entry : entries) {
        if (entry.isDirectory)
            continue;
        if (entry.size > limits.maxEntryBytes) {
            fail(QStringLiteral("The skin package item \"%1\" is too large (%2 bytes).")
                     .arg(entry.name)
                     .arg(entry.size));
            return SkinUnpackResult::Refused;
        }
        declared += entry.size;
        // With the default caps, four items of 16 MiB reach exactly 64 MiB and pass; one more byte
        // is refused.
        if (declared > limits.maxTotalBytes) {
            fail(QStringLiteral("The skin package \"%1\" unpacks to more than %2 bytes.")
                     .arg(packagePath)
                     .arg(limits.maxTotalBytes));
            return SkinUnpackResult::Refused;
        }
    }

    // The folder's files (not sub-folders), by lower-case name, so items match whatever their case.
    QHash<QString, QString> present;
    const QStringList names =
        QDir(skinFolder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        present.insert(name.toLower(), name);
    // Broken links are not listed by QDir; they are stale as well.
    const QStringList all =
        QDir(skinFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // This pass also adds links to folders, which the QDir::Files filter leaves out.
    for (const QString& name : all) {
        struct stat info {};
        if (StatNoFollow(skinFolder + name, info) && S_ISLNK(info.st_mode))
            present.insert(name.toLower(), name);
    }

    uint64_t written = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const platform::ZipEntry& entry = entries[i];
        if (entry.isDirectory)
            continue;
        QString fileName = platform::ZipEntryFileName(entry.name);
        if (fileName.isEmpty()) {
            if (report != nullptr)
                report->refused.append(entry.name);
            continue;
        }
        const QString key = fileName.toLower();
        const auto existing = present.constFind(key);
        if (existing != present.constEnd())
            fileName = existing.value();
        // Claimed before the checks below, so an item that is skipped or fails to extract keeps
        // its old file from the deletion at the end. The stored spelling was copied first, because
        // removing the entry invalidates the iterator.
        present.remove(key);
        const QString target = skinFolder + fileName;

        struct stat info {};
        if (StatNoFollow(target, info)) {
            if (S_ISDIR(info.st_mode))
                continue;
            // A link is never kept: it is replaced by the item's own file.
            if (S_ISREG(info.st_mode) &&
                static_cast<qint64>(info.st_mtim.tv_sec) == entry.modified.toSecsSinceEpoch())
                continue;
        }
        // Unchanged items that were skipped use up none of the total. After 60 MiB written, the
        // next item may take 4 MiB rather than 16.
        const uint64_t budget = std::min<uint64_t>(limits.maxEntryBytes, limits.maxTotalBytes - written);
        const auto result = archive.extract(i, target, budget);
        if (result == platform::ZipArchive::ExtractResult::TooLarge) {
            fail(archive.errorText());
            return SkinUnpackResult::Refused;
        }
        // Any other failure is passed over: the item is missing from the report, the loop goes on
        // and the result is still Unpacked.
        if (result == platform::ZipArchive::ExtractResult::Ok) {
            struct stat done {};
            // Counts the size found on disk, not the one the archive declares.
            if (StatNoFollow(target, done))
                written += static_cast<uint64_t>(done.st_size);
            if (report != nullptr)
                report->extracted.append(fileName);
        }
    }
    archive.close();

    for (const QString& name : std::as_const(present)) {
        // unlink removes a link itself and never its target. A file that cannot be removed is left
        // out of the report without failing the unpacking.
        if (::unlink(QFile::encodeName(skinFolder + name).constData()) == 0 && report != nullptr)
            report->deleted.append(name);
    }
    return SkinUnpackResult::Unpacked;
}
