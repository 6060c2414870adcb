#include "store/recovery_page_shape.h"

#include <algorithm>
#include <unordered_set>

namespace {

// The first byte of each kind of b-tree page.
constexpr unsigned char kIndexInterior = 2;
constexpr unsigned char kTableInterior = 5;
constexpr unsigned char kIndexLeaf = 10;
constexpr unsigned char kTableLeaf = 13;

int64_t TwoBytes(const unsigned char* at)
{
    return static_cast<int64_t>(at[0]) << 8 | at[1];
}

// Reads SQLite's variable-length integer at `at`, no further than `end`; false when it runs past.
bool ReadVarint(const unsigned char* page, int64_t& at, int64_t end, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return false;
        const unsigned char byte = page[at++];
        if (i == 8) {
            value = value << 8 | byte;
            return true;
        }
        value = value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0)
            return true;
    }
    return true;
}

// Whether the row whose cell begins at `at` of a table leaf has a record header that lies in the
// page and names no more than `mostFields` fields.
bool CellFits(const unsigned char* page, int64_t at, int64_t usable, int mostFields)
{
    uint64_t payload = 0;
    uint64_t rowid = 0;
    uint64_t headerSize = 0;
    if (!ReadVarint(page, at, usable, payload) || !ReadVarint(page, at, usable, rowid))
        return false;
    const int64_t record = at;
    if (!ReadVarint(page, at, usable, headerSize) || headerSize > payload ||
        headerSize > static_cast<uint64_t>(usable - record))
        return false;
    const int64_t headerEnd = record + static_cast<int64_t>(headerSize);
    int fields = 0;
    for (uint64_t type = 0; at < headerEnd; ++fields) {
        if (fields >= mostFields || !ReadVarint(page, at, headerEnd, type))
            return false;
    }
    return true;
}

}  // namespace

bool PageFitsRecovery(const unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                      int mostFields)
{
    if (usable > pageSize || headerAt + 12 > usable)
        return false;
    const unsigned char kind = page[headerAt];
    if (kind != kIndexInterior && kind != kTableInterior && kind != kIndexLeaf && kind != kTableLeaf)
        return true;
    const int64_t header = kind == kIndexInterior || kind == kTableInterior ? 12 : 8;
    const int64_t cells = TwoBytes(page + headerAt + 3);
    const int64_t pointersEnd = headerAt + header + 2 * cells;
    if (pointersEnd > usable)
        return false;
    for (int64_t i = 0; i < cells; ++i) {
        const int64_t cell = TwoBytes(page + headerAt + header + 2 * i);
        if (cell < pointersEnd || cell >= usable)
            return false;
        if (kind == kTableLeaf && !CellFits(page, cell, usable, mostFields))
            return false;
    }
    return true;
}

namespace {

// Takes off the leaf's list of cells those `off` says to (given the cell's place in the page),
// closing up the pointers kept in their order. Returns how many went; 0 for a page that is no
// table leaf or whose list of cells runs past `usable`.
template <typename Off>
int TakeOffCells(unsigned char* page, int64_t pageSize, int headerAt, int64_t usable, Off off)
{
    if (usable > pageSize || headerAt + 8 > usable || page[headerAt] != kTableLeaf)
        return 0;
    const int64_t pointers = headerAt + 8;
    const int64_t cells = TwoBytes(page + headerAt + 3);
    if (pointers + 2 * cells > usable)
        return 0;
    int64_t kept = 0;
    for (int64_t i = 0; i < cells; ++i) {
        const unsigned char* pointer = page + pointers + 2 * i;
        if (off(TwoBytes(pointer)))
            continue;
        page[pointers + 2 * kept] = pointer[0];
        page[pointers + 2 * kept + 1] = pointer[1];
        ++kept;
    }
    if (kept == cells)
        return 0;
    for (int64_t at = pointers + 2 * kept; at < pointers + 2 * cells; ++at)
        page[at] = 0;
    page[headerAt + 3] = static_cast<unsigned char>(kept >> 8);
    page[headerAt + 4] = static_cast<unsigned char>(kept & 0xff);
    return static_cast<int>(cells - kept);
}

}  // namespace

int LeaveOutOversizedCells(unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                           int64_t largestRow)
{
    if (largestRow < 0)
        return 0;
    return TakeOffCells(page, pageSize, headerAt, usable, [&](int64_t at) {
        uint64_t payload = 0;
        return at < usable && ReadVarint(page, at, usable, payload) &&
               payload > static_cast<uint64_t>(largestRow);
    });
}

int LeaveOutBrokenChains(unsigned char* page, int64_t pageSize, int headerAt, int64_t usable,
                         const std::function<bool(uint32_t, uint32_t&)>& nextPage)
{
    // The part of a row a table leaf keeps, and the rest on overflow pages of usable - 4 bytes
    // each, as SQLite lays them out.
    const int64_t mostLocal = usable - 35;
    const int64_t leastLocal = (usable - 12) * 32 / 255 - 23;
    if (usable < 480)
        return 0;
    std::unordered_set<uint32_t> seen;
    return TakeOffCells(page, pageSize, headerAt, usable, [&](int64_t at) {
        uint64_t payload = 0;
        uint64_t rowid = 0;
        if (at >= usable || !ReadVarint(page, at, usable, payload) || !ReadVarint(page, at, usable, rowid) ||
            payload <= static_cast<uint64_t>(mostLocal))
            return false;
        const uint64_t spill = static_cast<uint64_t>(usable - 4);
        const uint64_t rest = static_cast<uint64_t>(leastLocal) + (payload - leastLocal) % spill;
        const int64_t local =
            rest <= static_cast<uint64_t>(mostLocal) ? static_cast<int64_t>(rest) : leastLocal;
        // A cell whose first overflow page lies past the page cannot be read either.
        if (at + local + 4 > usable)
            return true;
        uint32_t next = static_cast<uint32_t>(page[at + local]) << 24 |
                        static_cast<uint32_t>(page[at + local + 1]) << 16 |
                        static_cast<uint32_t>(page[at + local + 2]) << 8 | page[at + local + 3];
        // The chain holds no more than its distinct pages: one that repeats a page, or ends, before
        // the row's claim is covered cannot hold the row.
        seen.clear();
        for (uint64_t left = payload - static_cast<uint64_t>(local); left > 0;
             left -= std::min(left, spill)) {
            if (next == 0 || !seen.insert(next).second || !nextPage(next, next))
                return true;
        }
        return false;
    });
}
