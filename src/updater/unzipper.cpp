/*
 * Unpacks an archive in two phases: UnzipTo walks the entries while UnzipCurrentFile writes the
 * accepted ones to numbered files in a staging folder, then MoveStagedIntoPlace puts them on their
 * targets. The list staged_ links the phases in archive order, and createdFolders_ records what a
 * failure has to take away again. An archive must be open first, and the walk shares minizip's one
 * current-entry position with GetFileInfo. Failures set a code for the caller, while entries
 * passed over count as success.
 */
#include "updater/unzipper.h"

#include "updater/file_operations.h"
#include "updater/update_downloader.h"
#include "updater/update_file_list.h"

#include <minizip/unzip.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

constexpr int kPieceSize = 20480;

unzFile Handle(void* zip)
{
    return static_cast<unzFile>(zip);
}

bool ReadCurrentInfo(unzFile zip, UnzipFileInfo& info)
{
    unz_file_info64 raw{};
    char name[1024];
    char comment[256];
    if (unzGetCurrentFileInfo64(zip, &raw, name, sizeof(name), nullptr, 0, comment, sizeof(comment)) !=
        UNZ_OK)
        return false;
    // minizip adds no terminator when a name fills the buffer, so the last byte is set here; a
    // longer name is cut to 1023 bytes.
    name[sizeof(name) - 1] = '\0';
    comment[sizeof(comment) - 1] = '\0';
    // Names are UTF-8 when the archive says so (bit 11), otherwise in the ANSI code page of old
    // archivers; both read well enough as UTF-8 for the ASCII names updates use.
    info.name = QString::fromUtf8(name).left(kListNameLimit);
    // This comes before the folder test below, so an entry named "bin\" is seen as a folder too.
    info.name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    info.comment = QString::fromUtf8(comment).left(255);
    info.dosDate = static_cast<uint32_t>(raw.dosDate);
    info.compressedSize = raw.compressed_size;
    info.uncompressedSize = raw.uncompressed_size;
    info.externalAttributes = static_cast<uint32_t>(raw.external_fa);
    info.isFolder = info.name.endsWith(QLatin1Char('/'));
    return true;
}

}  // namespace

// Each field is cut out of the packed value by shift and mask. Seconds are stored halved and years
// count from 1980: a low word of 0x73CA gives 14:30:20. A zero value has month 0 and day 0, so the
// result is invalid and callers must test it.
QDateTime DosDateTimeToLocal(uint32_t dosDate)
{
    const int day = static_cast<int>((dosDate >> 16) & 0x1F);
    const int month = static_cast<int>((dosDate >> 21) & 0x0F);
    const int year = static_cast<int>((dosDate >> 25) & 0x7F) + 1980;
    const int second = static_cast<int>(dosDate & 0x1F) * 2;
    const int minute = static_cast<int>((dosDate >> 5) & 0x3F);
    const int hour = static_cast<int>((dosDate >> 11) & 0x1F);
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

CUnzipper::CUnzipper(uint64_t totalLimit, const QString& archive) : totalLimit_(totalLimit)
{
    if (!archive.isEmpty())
        OpenZip(archive);
}

CUnzipper::~CUnzipper()
{
    CloseZip();
}

bool CUnzipper::OpenZip(const QString& archive)
{
    // The object owns at most one handle, so the earlier archive is closed first. If the new one
    // cannot be opened, none is open.
    CloseZip();
    zip_ = unzOpen64(QFile::encodeName(archive).constData());
    if (zip_ == nullptr)
        return false;
    const qsizetype slash = archive.lastIndexOf(QLatin1Char('/'));
    folder_ = slash >= 0 ? archive.left(slash) : QString();
    return true;
}

void CUnzipper::CloseZip()
{
    if (zip_ != nullptr)
        unzClose(Handle(zip_));
    // Cleared so that the destructor does nothing after an explicit close.
    zip_ = nullptr;
}

bool CUnzipper::Unzip(int& code, bool flatten)
{
    return UnzipTo(folder_, code, flatten);
}

bool CUnzipper::UnzipTo(const QString& folder, int& code, bool flatten)
{
    // Results of an earlier run are dropped before the first check, so WrittenFiles stays empty
    // unless this run succeeds as a whole.
    code = 0;
    written_.clear();
    staged_.clear();
    createdFolders_.clear();
    unpacked_ = 0;
    if (zip_ == nullptr) {
        code = kNoArchive;
        return false;
    }
    if (folder.isEmpty() || !CreateDirectoryChain(folder)) {
        code = kTargetFolder;
        return false;
    }
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(Handle(zip_), &global) != UNZ_OK || global.number_entry == 0) {
        code = kNoEntries;
        return false;
    }
    if (unzGoToFirstFile(Handle(zip_)) != UNZ_OK) {
        code = kFirstEntry;
        return false;
    }
    // Beside the targets, so each file moves into place by a rename; removed with what it holds.
    QTemporaryDir stage(folder + QLatin1Char('/') + QLatin1String(CUpdateDownloader::kPartPrefix) +
                        QStringLiteral("XXXXXX"));
    if (!stage.isValid()) {
        code = kTargetFolder;
        return false;
    }
    bool unpacked = true;
    do {
        unpacked = UnzipCurrentFile(folder, stage.path(), code, flatten);
    } while (unpacked && unzGoToNextFile(Handle(zip_)) == UNZ_OK);
    // Nothing outside the staging folder is replaced before this point. Whatever goes wrong in the
    // move is reported as kCreateFile.
    if (unpacked && !MoveStagedIntoPlace(stage.path())) {
        code = kCreateFile;
        unpacked = false;
    }
    // The list holds only folders made for entries; `folder` itself was made without it and stays.
    if (!unpacked)
        RemoveCreatedFolders(createdFolders_);
    staged_.clear();
    createdFolders_.clear();
    return unpacked;
}

bool CUnzipper::MoveStagedIntoPlace(const QString& stage)
{
    // Each installed file that a staged one replaces is kept in the staging folder until every
    // file is in place, so a failure part-way can put the installation back as it was.
    struct Move {
        QString target;
        QString kept;  // where the replaced file waits; empty when there was none
        bool placed = false;
    };
    QList<Move> done;
    bool moved = true;
    for (qsizetype i = 0; i < staged_.size() && moved; ++i) {
        Move move{staged_[i].target, QString()};
        // The link test is needed beside exists(), which follows links and is false for one whose
        // destination is gone.
        if (QFileInfo(move.target).isSymLink() || QFileInfo::exists(move.target)) {
            // Kept under a second name, so the target is never missing, even when the run is
            // killed between two steps.
            move.kept = stage + QStringLiteral("/kept-%1").arg(i);
            // This break leaves `moved` true, so the success test below also compares the counts:
            // with three staged files and a failure here on the second, `done` holds one and the
            // undoing runs.
            if (!KeepCopy(move.target, move.kept))
                break;
        }
        move.placed = ReplaceFile(staged_[i].staged, move.target);
        moved = move.placed;
        done.append(move);
    }
    if (moved && done.size() == staged_.size()) {
        for (const StagedFile& file : staged_)
            written_.append(file.target);
        return true;
    }
    // Undone backwards because two entries can share a target, as "a/x" and "b/x" do when
    // flattened. The second move kept the first one's new file; going back in reverse restores
    // that, then the installed file. Forwards, the new file would be left.
    for (qsizetype i = done.size() - 1; i >= 0; --i) {
        const Move& move = done[i];
        if (!move.kept.isEmpty())
            ReplaceFile(move.kept, move.target);  // the old file back, in one step
        else if (move.placed)
            QFile::remove(move.target);
    }
    return false;
}

// Returns true for an entry that is passed over as well as for one that was staged; false ends the
// whole unpacking.
bool CUnzipper::UnzipCurrentFile(const QString& folder, const QString& stage, int& code, bool flatten)
{
    UnzipFileInfo info;
    if (!ReadCurrentInfo(Handle(zip_), info)) {
        code = 0;
        return false;
    }
    // Folder entries make nothing by themselves: a folder appears when a file in it is unpacked,
    // so empty ones are not created.
    if (info.isFolder)
        return true;
    // A Unix archiver records the entry's type in the high word: only plain files are written.
    const uint32_t type = (info.externalAttributes >> 16) & 0170000;
    // Zero means that no Unix type was recorded, and the entry is taken as a plain file. A
    // symbolic link has 0120000 and is passed over.
    if (type != 0 && type != 0100000)
        return true;
    // The full name is tested before flattening, so "../a.txt" is passed over even where "a.txt"
    // alone would remain.
    if (!IsSafeRelativeName(info.name))
        return true;  // would lead out of the target folder
    QString relative = info.name;
    if (flatten)
        relative = relative.mid(relative.lastIndexOf(QLatin1Char('/')) + 1);
    // The room left is compared instead of a sum, which could overflow. With a limit of 100 and 70
    // unpacked, an entry stating 40 exceeds the 30 left. The subtraction cannot wrap, since the
    // read loop ends the unpacking once unpacked_ passes the limit.
    if (info.uncompressedSize > kLargestEntry || info.uncompressedSize > totalLimit_ - unpacked_) {
        code = 0;
        return false;
    }
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    if (!CreateDirectoryChain(base)) {
        code = kEntryFolder;
        return false;
    }
    const QString target = base + relative;
    if (!CreateDirectoryChain(QFileInfo(target).path(), &createdFolders_)) {
        code = kEntryFileFolder;
        return false;
    }
    if (QFileInfo(target).isDir()) {
        code = kCreateFile;
        return false;
    }
    // Numbered by position in staged_, so entries with equal file names in different folders do
    // not meet in the flat staging folder.
    const QString staged = stage + QStringLiteral("/entry-%1").arg(staged_.size());
    QFile part(staged);
    if (!FileStepAllowed(FileStep::Stage, staged) || !part.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        code = kCreateFile;
        return false;
    }
    if (unzOpenCurrentFile(Handle(zip_)) != UNZ_OK) {
        code = kOpenEntry;
        return false;
    }
    char buffer[kPieceSize];
    uint64_t total = 0;
    for (;;) {
        const int read = unzReadCurrentFile(Handle(zip_), buffer, sizeof(buffer));
        if (read < 0) {
            unzCloseCurrentFile(Handle(zip_));
            code = 0;  // a damaged entry
            return false;
        }
        if (read == 0)
            break;
        // Tested for each piece, so a stop waits for at most 20480 bytes of output.
        if (stop_ != nullptr && stop_->load()) {
            unzCloseCurrentFile(Handle(zip_));
            code = 0;
            return false;
        }
        // The sizes in the entry's header are only a statement, so the bytes that really come out
        // are counted, for this entry and for the archive. The test precedes the write: the piece
        // that passes a limit is not written.
        total += static_cast<uint64_t>(read);
        unpacked_ += static_cast<uint64_t>(read);
        if (total > kLargestEntry || unpacked_ > totalLimit_) {
            unzCloseCurrentFile(Handle(zip_));
            code = 0;
            return false;
        }
        if (part.write(buffer, read) != read) {
            unzCloseCurrentFile(Handle(zip_));
            code = kWriteFile;
            return false;
        }
    }
    // The whole entry was read, so the archive's checksum verdict is known.
    if (unzCloseCurrentFile(Handle(zip_)) != UNZ_OK) {
        code = 0;
        return false;
    }
    // QFile buffers its writes, so a full disk may show only here. The flush also has to precede
    // the file times, because a later write would renew the modification time.
    if (!part.flush()) {
        code = kWriteFile;
        return false;
    }
    // Programs keep their execute bits; nothing else gets any.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The owner's execute bit decides for everyone: mode 0755 gives all three bits, 0644 gives
    // none.
    if ((info.externalAttributes >> 16) & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    part.setPermissions(permissions);
    const QDateTime stamp = DosDateTimeToLocal(info.dosDate);
    if (stamp.isValid()) {
        part.setFileTime(stamp, QFileDevice::FileModificationTime);
        part.setFileTime(stamp, QFileDevice::FileBirthTime);
    }
    part.close();
    // Reached only by a complete, checked entry, so the move never meets a partial file.
    staged_.append({staged, target});
    return true;
}

// Counts from zero and walks from the first entry, so the cost grows with the index; an index past
// the end gives false. It moves the current entry, which UnzipTo sets back to the first before it
// starts.
bool CUnzipper::GetFileInfo(int index, UnzipFileInfo& info)
{
    if (zip_ == nullptr || index < 0)
        return false;
    if (unzGoToFirstFile(Handle(zip_)) != UNZ_OK)
        return false;
    for (int i = 0; i < index; ++i) {
        if (unzGoToNextFile(Handle(zip_)) != UNZ_OK)
            return false;
    }
    return ReadCurrentInfo(Handle(zip_), info);
}
