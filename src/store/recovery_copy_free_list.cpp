#include "store/recovery_copy_free_list.h"

#include <QByteArray>
#include <QFile>
#include <cstdint>

namespace {

// Where the file header keeps the page size, the bytes reserved at each page's end, the first
// trunk page of the free list and the number of free pages.
constexpr int kHeaderBytes = 100;
constexpr int kPageSizeAt = 16;
constexpr int kReservedAt = 20;
constexpr int kFirstTrunkAt = 32;
constexpr int kFreeCountAt = 36;
// The least usable size SQLite accepts.
constexpr int64_t kLeastUsable = 480;

uint32_t ReadBigEndian(const QByteArray& bytes, int at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void WriteBigEndian(QByteArray& bytes, int at, uint32_t value)
{
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[at + i] = static_cast<char>(value & 0xff);
}

}  // namespace

bool ListPagesAsFree(const QString& copyPath, const std::vector<bool>& pages)
{
    QFile file(copyPath);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray header = file.read(kHeaderBytes);
    if (header.size() != kHeaderBytes)
        return false;
    int64_t pageSize = static_cast<unsigned char>(header[kPageSizeAt]) << 8 |
                       static_cast<unsigned char>(header[kPageSizeAt + 1]);
    if (pageSize == 1)
        pageSize = 65536;
    const int64_t usable = pageSize - static_cast<unsigned char>(header[kReservedAt]);
    if (pageSize < 512 || usable < kLeastUsable)
        return false;
    std::vector<uint32_t> listed;
    for (size_t page = 2; page < pages.size(); ++page) {
        if (pages[page])
            listed.push_back(static_cast<uint32_t>(page));
    }
    if (listed.empty())
        return true;
    // SQLite itself fills a trunk with no more leaves than this, so every reader takes them.
    const size_t leavesPerTrunk = static_cast<size_t>(usable / 4 - 8);
    uint32_t next = ReadBigEndian(header, kFirstTrunkAt);
    const uint32_t count = ReadBigEndian(header, kFreeCountAt) + static_cast<uint32_t>(listed.size());
    // Trunks are written from the list's end, each pointing at the one written before it, so the
    // last one written comes first and the file's own free pages follow the new ones.
    size_t end = listed.size();
    while (end > 0) {
        const size_t start = end > leavesPerTrunk + 1 ? end - leavesPerTrunk - 1 : 0;
        const uint32_t trunk = listed[start];
        QByteArray page(static_cast<qsizetype>(pageSize), '\0');
        WriteBigEndian(page, 0, next);
        WriteBigEndian(page, 4, static_cast<uint32_t>(end - start - 1));
        for (size_t i = start + 1; i < end; ++i)
            WriteBigEndian(page, static_cast<int>(8 + 4 * (i - start - 1)), listed[i]);
        if (!file.seek((static_cast<int64_t>(trunk) - 1) * pageSize) || file.write(page) != page.size())
            return false;
        next = trunk;
        end = start;
    }
    WriteBigEndian(header, kFirstTrunkAt, next);
    WriteBigEndian(header, kFreeCountAt, count);
    return file.seek(0) && file.write(header) == header.size() && file.flush();
}
