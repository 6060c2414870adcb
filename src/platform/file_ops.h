#pragma once
// File operations with the semantics the program expects of the Windows file functions:
// wildcard searches, one-level folder creation with its reasons for failing, free disk space,
// deleting into the desktop's trash (the freedesktop.org trash stands in for the recycle bin),
// and copying that may or may not replace an existing file.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

struct FileMatch {
    QString name;  // the entry's name
    QString path;  // folder and name
    bool isDirectory = false;
    bool isRegularFile = false;  // a plain file: not a folder, link to a folder, device, pipe or socket
};

// The entries that a path matches. Its last part may hold the wildcards '*' and '?' (matched
// without regard to case, "*.*" matching every name, as the Windows file search does); a path
// without wildcards matches the entry itself. "." and ".." are never returned.
QList<FileMatch> FindFiles(const QString& pattern);

// Removes what a replacing save of `path` leaves behind when it is killed between writing and
// renaming: the files beside it named after it with a dot and six letters or digits
// ("vexo.opml.Ab3dE9"). Only for start-up, while nothing writes the file. Returns how many went.
int RemoveSaveLeftovers(const QString& path);

enum class MakeDirectoryResult { Created, AlreadyExists, ParentMissing, Failed };
// Creates one folder level (mode 0755 before the umask).
MakeDirectoryResult MakeDirectory(const QString& path);

// The free bytes of the volume that holds `folder` (all of them, including what is reserved for
// the administrator, as the volume reports them). False when the volume cannot be queried.
bool DiskFreeBytes(const QString& folder, uint64_t& freeBytes);
// The bytes of the volume that holds `folder` this process may still write (without what is
// reserved for the administrator, unless it runs as the administrator). Nothing when the volume
// cannot be queried.
std::optional<uint64_t> DiskAvailableBytes(const QString& folder);

// The 32-bit serial number of the volume that holds `path` (the low half of its file-system id).
// False when the volume cannot be queried.
bool VolumeSerialNumber(const QString& path, uint32_t& serial);

// Moves a file or folder into the user's trash, without asking. False when it could not be moved.
bool MoveToTrash(const QString& path);

// Copies a file. With `failIfExists` an existing target is left alone and the copy fails;
// otherwise the target is replaced at once (through a temporary file beside it).
bool CopyFile(const QString& source, const QString& target, bool failIfExists);

// Writes the bytes to a temporary file beside `path` and only then gives it the name, so a failure
// at any point (a full disk, a folder that cannot be written) leaves the old file whole. Every
// byte is flushed to the file and checked before the rename: a write that fails only when the
// buffer is flushed must never put a short or empty file in the old one's place.
bool WriteWholeFile(const QString& path, const QByteArray& bytes);

// Moves (renames) a file; fails when the target exists. Works across volumes.
bool MoveFile(const QString& source, const QString& target);

}  // namespace platform
