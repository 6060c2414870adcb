#pragma once
// Unpacking update archives with minizip. Entries whose names would lead out of the target folder
// (a leading '/' or '\', a ':', a "." or ".." part) are passed over, and so are entries that are
// not plain files (links, devices): an update brings files only. An archive installs whole or not
// at all: every entry is first unpacked into a staging folder inside the target folder, its CRC-32
// checked, and only when every entry has unpacked are the files moved into place; an archive that
// fails on the way leaves the installed files as they were. The written files get the entry's date
// and time. A run killed while it unpacks leaves the staging folder (".vexou-part-*"); the next run
// sweeps it (update_parts.h), and the installed files are whole at every moment: each replaced file
// is kept under a second name before the new one takes its place in one rename.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

struct UnzipFileInfo {
    QString name;     // at most 260 characters, folders separated by '/'
    QString comment;  // at most 255 characters
    uint32_t dosDate = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint32_t externalAttributes = 0;  // the Unix mode in the high word when a Unix archiver made it
    bool isFolder = false;
};

class CUnzipper {
public:
    // Codes of a failed unpacking (0: an entry could not be read, or its checksum was wrong).
    enum Code {
        kNoArchive = 1,
        kTargetFolder = 2,
        kNoEntries = 3,
        kFirstEntry = 4,
        kEntryFolder = 6,
        kEntryFileFolder = 7,
        kCreateFile = 8,
        kOpenEntry = 9,
        kWriteFile = 11,
    };

    // `totalLimit`: the most the archive may unpack in all (kLargestTotal in the updater).
    explicit CUnzipper(uint64_t totalLimit, const QString& archive = QString());
    ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // A raised flag ends an unpacking before the files move into place, as a failed one (code 0).
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }

    bool OpenZip(const QString& archive);
    void CloseZip();
    bool IsOpen() const { return zip_ != nullptr; }

    // Into the archive's own folder.
    bool Unzip(int& code, bool flatten = false);
    bool UnzipTo(const QString& folder, int& code, bool flatten = false);
    bool GetFileInfo(int index, UnzipFileInfo& info);

    // The files this archive's last unpacking wrote, in archive order.
    const QStringList& WrittenFiles() const { return written_; }

    // The largest entry accepted, and the most one archive may unpack in all (nothing in an update
    // is larger); an archive that would write more fails as a damaged one.
    static constexpr uint64_t kLargestEntry = uint64_t(1) << 30;
    static constexpr uint64_t kLargestTotal = uint64_t(1) << 30;

private:
    // An entry unpacked into the staging folder, and where it goes.
    struct StagedFile {
        QString staged;
        QString target;
    };

    // Unpacks the current entry into `stage`, making its target's folders.
    bool UnzipCurrentFile(const QString& folder, const QString& stage, int& code, bool flatten);
    // Moves every staged file into place; on a failure puts back what it moved and returns false.
    bool MoveStagedIntoPlace(const QString& stage);

    void* zip_ = nullptr;
    const std::atomic<bool>* stop_ = nullptr;
    const uint64_t totalLimit_;
    uint64_t unpacked_ = 0;
    QString folder_;
    QStringList written_;
    QList<StagedFile> staged_;
    QStringList createdFolders_;  // made for the targets by this unpacking, outermost first
};

// A DOS date and time (date in the high word) as a local time.
QDateTime DosDateTimeToLocal(uint32_t dosDate);
