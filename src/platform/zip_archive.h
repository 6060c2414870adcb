#pragma once
// Reading ZIP archives over minizip: the list of items with their names, sizes and modification
// times, and the extraction of one item to a file that then carries the item's time.
//
// Archives come from outside, so nothing in one is trusted: the item list is capped, an item's
// data is capped while it is inflated (the sizes an archive declares may lie), a target that
// exists as a symbolic link is replaced, never followed, and an item is written beside its target
// first and moved into place only when it was read whole with a good CRC.

#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

namespace platform {

struct ZipEntry {
    QString name;       // as stored: UTF-8 when the archive marks it so (or it is valid UTF-8), else ANSI
    uint64_t size = 0;  // uncompressed size the archive declares
    uint64_t compressedSize = 0;  // compressed size the archive declares
    QDateTime modified;           // local time, 2-second resolution as ZIP keeps it
    bool isDirectory = false;     // the name ends with '/' or '\'
};

class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Opens the archive and reads its item list. False when it is not a readable ZIP archive or
    // holds more than `maxEntries` items (errorText() says which).
    bool open(const QString& path, int maxEntries = 4096);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // Whether the last open() failed because the archive holds too many items.
    bool hadTooManyEntries() const { return tooMany_; }

    const QList<ZipEntry>& entries() const { return entries_; }

    enum class ExtractResult {
        Ok,
        Failed,    // unreadable data, bad CRC, or the file could not be written
        TooLarge,  // more than maxBytes of data: the archive is refused
    };
    // Writes item `index` to `target` (the folder must exist) and gives the file the item's
    // modification time. On any failure the target is left as it was.
    ExtractResult extract(int index, const QString& target, uint64_t maxBytes);

    QString errorText() const { return error_; }

private:
    void* handle_ = nullptr;
    QList<ZipEntry> entries_;
    QList<QByteArray> positions_;  // minizip's position record of each item
    QString error_;
    bool tooMany_ = false;
};

// The file name an item may be written under: the part of its name after the last '/' or '\'.
// Empty (refused) when the item's name is absolute (a leading '/' or '\', or a drive letter), or
// when that part is empty, ".", "..", or holds a control character.
QString ZipEntryFileName(const QString& entryName);

}  // namespace platform
