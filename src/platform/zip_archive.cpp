/*
 * Lists the entries of a ZIP archive through minizip and unpacks single ones to files. open()
 * walks the whole directory once and fills two parallel lists, the entries as callers see them and
 * minizip's position for each, so that extract() can jump straight to an entry by index. An index
 * is therefore valid only until the next open() or close(). Unpacking goes through a temporary
 * file that replaces the target only when every step has succeeded. ZipEntryFileName() separately
 * reduces a stored name to a plain file name; extract() writes to the path its caller gives.
 */
#include "platform/zip_archive.h"

#include "platform/text_codec.h"

#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cstring>

namespace platform {

namespace {

constexpr unsigned long kUtf8NameFlag = 0x800;  // general purpose bit 11: the name is UTF-8

// Names without the flag are tried as UTF-8 first, since many tools write it unflagged. The bytes
// C3 A9 decode to é, while a lone E9 is malformed and goes to MultiByteToText().
QString DecodeEntryName(const QByteArray& raw, unsigned long flags)
{
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(raw);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(raw);
    // Ask only after the QString has been built: decode() converts lazily, so errors are not known
    // before that.
    if (!utf8.hasError())
        return text;
    return MultiByteToText(raw);
}

// minizip counts months from 0 and QDate from 1. ZIP times carry no zone and are taken as local;
// an impossible date, such as day 0, becomes the epoch.
QDateTime EntryTime(const tm_unz& t)
{
    const QDate date(static_cast<int>(t.tm_year), static_cast<int>(t.tm_mon) + 1,
                     static_cast<int>(t.tm_mday));
    const QTime time(static_cast<int>(t.tm_hour), static_cast<int>(t.tm_min), static_cast<int>(t.tm_sec));
    const QDateTime when(date, time, Qt::LocalTime);
    return when.isValid() ? when : QDateTime::fromSecsSinceEpoch(0);
}

}  // namespace

ZipArchive::ZipArchive() = default;

ZipArchive::~ZipArchive()
{
    close();
}

// Can be called on a closed archive. The error text and the too-many flag stay as they are, and
// open() clears them.
void ZipArchive::close()
{
    if (handle_ != nullptr)
        unzClose(static_cast<unzFile>(handle_));
    handle_ = nullptr;
    entries_.clear();
    positions_.clear();
}

bool ZipArchive::open(const QString& path, int maxEntries)
{
    close();
    error_.clear();
    tooMany_ = false;
    const QByteArray encoded = QFile::encodeName(path);
    unzFile zip = unzOpen64(encoded.constData());
    if (zip == nullptr) {
        error_ = QStringLiteral("\"%1\" is not a readable ZIP archive.").arg(path);
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) {
        unzClose(zip);
        error_ = QStringLiteral("\"%1\" is not a readable ZIP archive.").arg(path);
        return false;
    }
    // Checked before the walk, so an archive that declares too many entries is refused without
    // reading its list.
    if (global.number_entry > static_cast<ZPOS64_T>(maxEntries)) {
        unzClose(zip);
        tooMany_ = true;
        error_ = QStringLiteral("\"%1\" holds %2 items; at most %3 are accepted.")
                     .arg(path)
                     .arg(global.number_entry)
                     .arg(maxEntries);
        return false;
    }
    int status = unzGoToFirstFile(zip);
    while (status == UNZ_OK) {
        // The count in the archive's header is only its own claim, so the entries really met are
        // counted as well. With a limit of 2, the third one found ends the walk.
        if (entries_.size() >= maxEntries) {
            unzClose(zip);
            entries_.clear();
            positions_.clear();
            tooMany_ = true;
            error_ = QStringLiteral("\"%1\" holds more than %2 items.").arg(path).arg(maxEntries);
            return false;
        }
        unz_file_info64 info{};
        char name[1024];
        // Leaving the loop here keeps status at UNZ_OK, which the check after the loop reports as
        // a damaged list.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        // minizip ends the name with a NUL only if it is shorter than the buffer, so the length is
        // bounded; a longer name is cut at 1024 bytes.
        const QByteArray raw(name, static_cast<int>(strnlen(name, sizeof(name))));
        ZipEntry entry;
        entry.name = DecodeEntryName(raw, info.flag);
        entry.size = info.uncompressed_size;
        entry.compressedSize = info.compressed_size;
        entry.modified = EntryTime(info.tmu_date);
        // A directory is recognised only by a trailing separator in its name, of either kind.
        entry.isDirectory = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
        unz64_file_pos position{};
        unzGetFilePos64(zip, &position);
        entries_.append(entry);
        // Stored as the raw bytes of the struct, which extract() copies back. Appended together
        // with the entry, so the same index fits both lists.
        positions_.append(QByteArray(reinterpret_cast<const char*>(&position), sizeof(position)));
        status = unzGoToNextFile(zip);
    }
    // Only reaching the end of the list counts as success; any other status discards what was
    // gathered.
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        unzClose(zip);
        entries_.clear();
        positions_.clear();
        error_ = QStringLiteral("The item list of \"%1\" is damaged.").arg(path);
        return false;
    }
    // Kept only after a complete walk, so each failure above closes `zip` itself and leaves the
    // object closed.
    handle_ = zip;
    return true;
}

ZipArchive::ExtractResult ZipArchive::extract(int index, const QString& target, uint64_t maxBytes)
{
    if (handle_ == nullptr || index < 0 || index >= entries_.size())
        return ExtractResult::Failed;
    unzFile zip = static_cast<unzFile>(handle_);
    unz64_file_pos position{};
    std::memcpy(&position, positions_[index].constData(), sizeof(position));
    if (unzGoToFilePos64(zip, &position) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK) {
        error_ = QStringLiteral("The item \"%1\" cannot be read.").arg(entries_[index].name);
        return ExtractResult::Failed;
    }

    // Written beside the target under a name of our own, then moved over it, so a failure leaves
    // the old file and nothing planted under the target's name is followed.
    const QFileInfo targetInfo(target);
    // For /d/a.txt this is /d/.~part-a.txt. Staying in the target's folder keeps the final rename
    // within one file system, where it replaces the old file in one step.
    const QString partPath = targetInfo.absolutePath() + QStringLiteral("/.~part-") + targetInfo.fileName();
    const QByteArray partName = QFile::encodeName(partPath);
    ::unlink(partName.constData());
    // O_EXCL makes the call fail if the name exists again after the unlink. The mode 0600 stays
    // with the file through the rename.
    const int fd = ::open(partName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        unzCloseCurrentFile(zip);
        error_ = QStringLiteral("\"%1\" cannot be written.").arg(target);
        return ExtractResult::Failed;
    }

    ExtractResult result = ExtractResult::Ok;
    uint64_t total = 0;
    char buffer[65536];
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer, sizeof(buffer));
        if (got == 0)
            break;
        if (got < 0) {
            result = ExtractResult::Failed;
            error_ = QStringLiteral("The item \"%1\" is damaged.").arg(entries_[index].name);
            break;
        }
        total += static_cast<uint64_t>(got);
        // The limit applies to the bytes really unpacked, not to the size the entry states, and is
        // tested before writing. With 100000 allowed, a first full read of 65536 is written; a
        // second makes 131072 and stops with TooLarge. Exactly maxBytes still passes.
        if (total > maxBytes) {
            result = ExtractResult::TooLarge;
            error_ = QStringLiteral("The item \"%1\" unpacks to more than %2 bytes.")
                         .arg(entries_[index].name)
                         .arg(maxBytes);
            break;
        }
        const char* p = buffer;
        ssize_t left = got;
        // write() may take fewer bytes than asked, so the rest is offered again from where it
        // stopped.
        while (left > 0) {
            const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
            if (written <= 0) {
                result = ExtractResult::Failed;
                error_ = QStringLiteral("\"%1\" cannot be written.").arg(target);
                break;
            }
            p += written;
            left -= written;
        }
        // The break inside the write loop leaves only that loop; this one ends the reading.
        if (result != ExtractResult::Ok)
            break;
    }
    // Called on failure too, so the entry does not stay open in the handle. minizip compares the
    // CRC here, and only once all the data has been read, so the result counts only after a full
    // extraction.
    const int closeStatus = unzCloseCurrentFile(zip);
    if (result == ExtractResult::Ok && closeStatus == UNZ_CRCERROR) {
        result = ExtractResult::Failed;
        error_ = QStringLiteral("The item \"%1\" fails its CRC check.").arg(entries_[index].name);
    }
    if (result == ExtractResult::Ok) {
        const qint64 seconds = entries_[index].modified.toSecsSinceEpoch();
        // Access and modification time both get the entry's time, set through the descriptor so
        // the file already has it when it appears under its final name.
        struct timespec times[2];
        times[0].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ::futimens(fd, times);
    }
    // close() comes first in the condition so that it runs whatever the result. It can report a
    // write error that was delayed until now, hence the check before the rename.
    if (::close(fd) != 0 && result == ExtractResult::Ok) {
        result = ExtractResult::Failed;
        error_ = QStringLiteral("\"%1\" cannot be written.").arg(target);
    }
    if (result == ExtractResult::Ok &&
        ::rename(partName.constData(), QFile::encodeName(target).constData()) != 0) {
        result = ExtractResult::Failed;
        error_ = QStringLiteral("\"%1\" cannot be written.").arg(target);
    }
    // After a successful rename the temporary name is gone; otherwise the partial file is removed
    // here.
    if (result != ExtractResult::Ok)
        ::unlink(partName.constData());
    return result;
}

// Returns the last part of the stored name, or an empty string when the name is refused:
// docs/a.txt and ../a.txt both give a.txt, while absolute paths, drive prefixes such as C: and
// names ending in a separator give nothing.
QString ZipEntryFileName(const QString& entryName)
{
    if (entryName.isEmpty() || entryName.startsWith(u'/') || entryName.startsWith(u'\\'))
        return QString();
    if (entryName.size() >= 2 && entryName[1] == u':' && entryName[0].isLetter())
        return QString();
    // Both separators count, whatever the platform. With neither present both searches give -1,
    // and mid(0) keeps the whole name.
    const qsizetype cut = std::max(entryName.lastIndexOf(u'/'), entryName.lastIndexOf(u'\\'));
    const QString name = entryName.mid(cut + 1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QString();
    // Control characters, NUL included, refuse the whole name and are not stripped.
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QString();
    }
    return name;
}

}  // namespace platform
