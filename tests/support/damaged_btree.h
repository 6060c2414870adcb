#pragma once
// Damages one b-tree of a closed SQLite file, as a bad sector or a torn write does: the first
// bytes of its root page are overwritten, so every read or write of that table (or index) meets a
// malformed page, while the rest of the file stays sound. Or, as a write of wrong numbers does,
// makes its root a loop, or one of its rows claim a size no memory holds.

#include <sqlite3.h>
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace vexo::test {

namespace damaged_btree_detail {

// The root page of the b-tree `name` and the file's page size; 0 when there is none.
inline std::pair<int64_t, int64_t> RootAndPageSize(const QString& path, const QString& name)
{
    int64_t page = 0;
    int64_t pageSize = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "select rootpage from sqlite_master where name = ?1", -1, &statement,
                               nullptr) == SQLITE_OK) {
            const QByteArray text = name.toUtf8();
            sqlite3_bind_text(statement, 1, text.constData(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                page = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, "pragma page_size", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            pageSize = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return {page, pageSize};
}

inline uint32_t Get16(const QByteArray& page, int at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(page[at])) << 8 |
           static_cast<unsigned char>(page[at + 1]);
}
inline uint32_t Get32(const QByteArray& page, int at)
{
    return Get16(page, at) << 16 | Get16(page, at + 2);
}
inline void Put32(QByteArray& page, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        page[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// The root of the b-tree `name` when it is an interior table page (type 5): where it lies and
// what it holds, read through `file`, which it opens for writing. `page` is empty otherwise.
struct InteriorRoot {
    int64_t root = 0;
    int64_t pageSize = 0;
    QByteArray page;
};
inline InteriorRoot ReadInteriorRoot(QFile& file, const QString& path, const QString& name)
{
    InteriorRoot found;
    std::tie(found.root, found.pageSize) = RootAndPageSize(path, name);
    if (found.root <= 1 || found.pageSize <= 0 || !file.open(QIODevice::ReadWrite) ||
        !file.seek((found.root - 1) * found.pageSize))
        return found;
    QByteArray page = file.read(found.pageSize);
    if (page.size() == found.pageSize && static_cast<unsigned char>(page[0]) == 0x05)
        found.page = page;
    return found;
}

}  // namespace damaged_btree_detail

// `name`: a table's or an index's name in sqlite_master. False when it has no page of its own or
// the file cannot be written. With `child` 0 or more, the root's child of that place is damaged
// instead of the root (the root must then be an interior page, with more children): the rows (or
// entries) of the other children still read.
inline bool DamageBtree(const QString& path, const QString& name, int child = -1)
{
    const auto found = damaged_btree_detail::RootAndPageSize(path, name);
    int64_t page = found.first;
    const int64_t pageSize = found.second;
    if (page <= 1 || pageSize <= 0)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize))
        return false;
    if (child >= 0) {
        // An interior page, of a table or of an index: its cells, in key order, each start with
        // the page number of a child.
        using namespace damaged_btree_detail;
        const QByteArray root = file.read(pageSize);
        if (root.size() != pageSize ||
            (static_cast<unsigned char>(root[0]) != 0x05 && static_cast<unsigned char>(root[0]) != 0x02) ||
            child >= static_cast<int>(Get16(root, 3)))
            return false;
        const int cell = static_cast<int>(Get16(root, 12 + 2 * child));
        if (cell + 4 > pageSize)
            return false;
        page = Get32(root, cell);
        if (page <= 1 || !file.seek((page - 1) * pageSize))
            return false;
    }
    return file.write(QByteArray(16, '\xff')) == 16;
}

// Makes the table's root (an interior page) a loop: its cells and keys stay, but the children of
// every other cell are the root itself, those of the others another leaf of the table than their
// own, and its right child is the root again. No row of the table is reached as it should be,
// while every leaf stays sound.
inline bool LoopBtreeRoot(const QString& path, const QString& name)
{
    using namespace damaged_btree_detail;
    QFile file(path);
    const InteriorRoot found = ReadInteriorRoot(file, path, name);
    if (found.page.isEmpty())
        return false;
    const int64_t root = found.root;
    const int64_t pageSize = found.pageSize;
    QByteArray page = found.page;
    const int cells = static_cast<int>(Get16(page, 3));
    if (cells < 4)
        return false;
    std::vector<uint32_t> children;
    for (int i = 0; i < cells; ++i)
        children.push_back(Get32(page, static_cast<int>(Get16(page, 12 + 2 * i))));
    for (int i = 0; i < cells; ++i) {
        const int cell = static_cast<int>(Get16(page, 12 + 2 * i));
        Put32(page, cell, i % 2 == 0 ? static_cast<uint32_t>(root) : children[(i + 3) % cells]);
    }
    Put32(page, 8, static_cast<uint32_t>(root));
    return file.seek((root - 1) * pageSize) && file.write(page) == page.size();
}

// The first cell of the table leaf that is the root's child of place `child` is made to say its
// row is about `claimed` bytes long (at most 2 GiB), its first overflow page the leaf itself:
// reading that row fails, and a tool that believes the size runs out of memory or follows the
// loop for long. The leaf's other rows stay sound.
inline bool HugeCellInLeaf(const QString& path, const QString& name, int child,
                           int64_t claimed = (int64_t(1) << 31) - 256)
{
    using namespace damaged_btree_detail;
    QFile file(path);
    const InteriorRoot found = ReadInteriorRoot(file, path, name);
    const QByteArray& rootPage = found.page;
    const int64_t pageSize = found.pageSize;
    if (rootPage.isEmpty() || child >= static_cast<int>(Get16(rootPage, 3)))
        return false;
    const int64_t leaf = Get32(rootPage, static_cast<int>(Get16(rootPage, 12 + 2 * child)));
    if (leaf <= 1 || !file.seek((leaf - 1) * pageSize))
        return false;
    QByteArray page = file.read(pageSize);
    if (page.size() != pageSize || static_cast<unsigned char>(page[0]) != 0x0d || Get16(page, 3) < 2)
        return false;
    // The largest size up to the one claimed whose part kept on the page is the least SQLite keeps
    // there, so the new cell is no longer than the row it replaces.
    const int64_t usable = pageSize;
    const int64_t least = (usable - 12) * 32 / 255 - 23;
    const int64_t most = usable - 35;
    int64_t size = std::min(claimed, (int64_t(1) << 31) - 256);
    while (least + (size - least) % (usable - 4) <= most)
        --size;
    const int cell = static_cast<int>(Get16(page, 8));  // the leaf's first cell
    // The cell: the size (a varint of five bytes), the rowid as it was, what the page keeps of
    // the row, and the overflow page.
    int at = cell;
    while (static_cast<unsigned char>(page[at]) & 0x80)
        ++at;
    ++at;  // past the old size
    const int rowidStart = at;
    while (static_cast<unsigned char>(page[at]) & 0x80)
        ++at;
    const QByteArray rowid = page.mid(rowidStart, at + 1 - rowidStart);
    QByteArray replaced;
    for (int shift = 28; shift > 0; shift -= 7)
        replaced.append(static_cast<char>(0x80 | ((size >> shift) & 0x7f)));
    replaced.append(static_cast<char>(size & 0x7f));
    replaced.append(rowid);
    replaced.append(page.mid(at + 1, static_cast<int>(least)));
    const int overflow = static_cast<int>(replaced.size());
    replaced.append(4, '\0');
    Put32(replaced, overflow, static_cast<uint32_t>(leaf));
    page.replace(cell, static_cast<int>(replaced.size()), replaced);
    return file.seek((leaf - 1) * pageSize) && file.write(page) == page.size();
}

namespace damaged_btree_detail {

// Runs `sql` on the closed file; false when it fails.
inline bool Execute(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    bool ran = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ran;
}

// SQLite's variable-length integer at `at` of `page`; `at` moves past it.
inline int64_t Varint(const QByteArray& page, int& at)
{
    int64_t value = 0;
    for (int i = 0; i < 9 && at < page.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(page[at++]);
        if (i == 8)
            return value << 8 | byte;
        value = value << 7 | (byte & 0x7f);
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

// What of a row of `size` bytes SQLite keeps on a table leaf of `usable` bytes.
inline int64_t KeptOnLeaf(int64_t usable, int64_t size)
{
    const int64_t least = (usable - 12) * 32 / 255 - 23;
    const int64_t kept = least + (size - least) % (usable - 4);
    return kept <= usable - 35 ? kept : least;
}

// The table's rightmost leaf: its page number and bytes, the place of its last cell's pointer and
// the row size that cell gives. `leaf` is 0 when there is none.
struct LastCell {
    int64_t leaf = 0;
    int64_t pageSize = 0;
    QByteArray page;
    int pointer = 0;
    int cell = 0;
    int64_t size = 0;
};
inline LastCell LastCellOf(const QString& path, const QString& name)
{
    LastCell found;
    int64_t root = 0;
    std::tie(root, found.pageSize) = RootAndPageSize(path, name);
    QFile file(path);
    if (root <= 1 || found.pageSize <= 0 || !file.open(QIODevice::ReadOnly))
        return found;
    int64_t leaf = root;
    QByteArray page;
    for (int depth = 0; depth < 16; ++depth) {
        if (!file.seek((leaf - 1) * found.pageSize))
            return found;
        page = file.read(found.pageSize);
        if (page.size() != found.pageSize || static_cast<unsigned char>(page[0]) != 0x05)
            break;
        leaf = Get32(page, 8);  // down the right children
    }
    if (page.size() != found.pageSize || static_cast<unsigned char>(page[0]) != 0x0d || Get16(page, 3) < 1)
        return found;
    found.leaf = leaf;
    found.page = page;
    found.pointer = 8 + 2 * (static_cast<int>(Get16(page, 3)) - 1);
    found.cell = static_cast<int>(Get16(page, found.pointer));
    int at = found.cell;
    found.size = Varint(page, at);
    return found;
}

}  // namespace damaged_btree_detail

// The last row of the table (its highest rowid, on the rightmost leaf: the post stored last) gets
// a text of about 200 KB in `column` (an overflow chain), of a length that has SQLite keep as much
// of it on the leaf as of a row of `claimed` bytes; then its cell is made to claim `claimed`
// bytes, and its first overflow page to name itself as the next: reading the row fails, and a
// tool that believes the size asks for that much memory or follows the loop. The leaf's other
// rows stay sound. False when the file cannot be changed so.
inline bool HugeCellAtTableEnd(const QString& path, const QString& name, const QString& column,
                               int64_t claimed)
{
    using namespace damaged_btree_detail;
    const auto setText = [&](int64_t characters) {
        return Execute(path, QStringLiteral("update %1 set %2 = printf('%.*c', %3, 'd') where rowid = "
                                            "(select max(rowid) from %1);")
                                 .arg(name, column)
                                 .arg(characters));
    };
    constexpr int64_t kCharacters = 102400;  // UTF-16 in the posts' file: 200 KB
    if (!setText(kCharacters))
        return false;
    LastCell last = LastCellOf(path, name);
    const int64_t usable = last.pageSize;
    if (last.leaf == 0 || claimed <= usable - 35 || last.size <= usable - 35)
        return false;
    // Two bytes a character: the part kept comes to that of the claim or one byte less.
    const int64_t least = (usable - 12) * 32 / 255 - 23;
    const int64_t wanted = (KeptOnLeaf(usable, claimed) - least) % (usable - 4);
    const int64_t now = (last.size - least) % (usable - 4);
    const int64_t more = ((wanted - now) % (usable - 4) + (usable - 4)) % (usable - 4) / 2;
    if (more > 0 && !(setText(kCharacters + more) && (last = LastCellOf(path, name)).leaf != 0))
        return false;
    QByteArray page = last.page;
    const int64_t pageSize = last.pageSize;
    const int cells = static_cast<int>(Get16(page, 3));
    int at = last.cell;
    Varint(page, at);
    const int rowidAt = at;
    Varint(page, at);
    const QByteArray rowid = page.mid(rowidAt, at - rowidAt);
    const int64_t oldKept = KeptOnLeaf(usable, last.size);
    const int64_t newKept = KeptOnLeaf(usable, claimed);
    const int64_t overflow = Get32(page, at + static_cast<int>(oldKept));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((overflow - 1) * pageSize))
        return false;
    QByteArray overflowPage = file.read(pageSize);
    if (overflowPage.size() != pageSize)
        return false;
    QByteArray replaced;
    for (int shift = 28; shift > 0; shift -= 7)
        replaced.append(static_cast<char>(0x80 | ((claimed >> shift) & 0x7f)));
    replaced.append(static_cast<char>(claimed & 0x7f));
    replaced.append(rowid);
    replaced.append(
        (page.mid(at, static_cast<int>(oldKept)) + overflowPage.mid(4)).left(static_cast<int>(newKept)));
    const int overflowAt = static_cast<int>(replaced.size());
    replaced.append(4, '\0');
    Put32(replaced, overflowAt, static_cast<uint32_t>(overflow));
    // The new cell ends where the old one did; the few bytes more reach into the free space below,
    // when the cell is the lowest of the page.
    const int contentStart = static_cast<int>(Get16(page, 5));
    const int newStart = at + static_cast<int>(oldKept) + 4 - static_cast<int>(replaced.size());
    if (newStart < 8 + 2 * cells || (newStart < last.cell && last.cell != contentStart))
        return false;
    page.replace(newStart, static_cast<int>(replaced.size()), replaced);
    page[last.pointer] = static_cast<char>(newStart >> 8);
    page[last.pointer + 1] = static_cast<char>(newStart & 0xff);
    if (newStart < contentStart) {
        page[5] = static_cast<char>(newStart >> 8);
        page[6] = static_cast<char>(newStart & 0xff);
    }
    Put32(overflowPage, 0, static_cast<uint32_t>(overflow));
    return file.seek((last.leaf - 1) * pageSize) && file.write(page) == page.size() &&
           file.seek((overflow - 1) * pageSize) && file.write(overflowPage) == overflowPage.size();
}

// Grows the file by `pages` pages of garbage, as junk written past its end does, the header's
// page count following: every `wide`-th of them starts as a table leaf whose one row has
// `fields` fields (far more than any table has), the others are noise from a fixed seed.
inline bool AppendGarbagePages(const QString& path, int pages, int wide, int fields)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray header = file.read(100);
    if (header.size() != 100)
        return false;
    const int64_t pageSize = damaged_btree_detail::Get16(header, 16);
    if (pageSize < 512 || file.size() % pageSize != 0 || !file.seek(file.size()))
        return false;
    uint64_t noise = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < pages; ++i) {
        QByteArray page(static_cast<qsizetype>(pageSize), '\0');
        for (auto& byte : page) {
            noise ^= noise << 13;
            noise ^= noise >> 7;
            noise ^= noise << 17;
            byte = static_cast<char>(noise);
        }
        if (i % wide == 0) {
            // A table leaf of one cell at byte 100: the row's size, rowid 1, a record header of
            // `fields` NULLs (a two-byte header size).
            const int headerSize = fields + 2;
            // The leaf's header (one cell, its content at 100) and its one cell pointer.
            const QByteArray leaf = QByteArray::fromHex("0d000000010064000064");
            page.replace(0, static_cast<int>(leaf.size()), leaf);
            page[100] = static_cast<char>(0x80 | ((headerSize >> 7) & 0x7f));
            page[101] = static_cast<char>(headerSize & 0x7f);
            page[102] = 1;
            page[103] = static_cast<char>(0x80 | ((headerSize >> 7) & 0x7f));
            page[104] = static_cast<char>(headerSize & 0x7f);
            for (int f = 0; f < fields; ++f)
                page[105 + f] = 0;
        }
        if (page.size() != pageSize || file.write(page) != page.size())
            return false;
    }
    damaged_btree_detail::Put32(header, 28, static_cast<uint32_t>(file.size() / pageSize));
    return file.seek(0) && file.write(header) == header.size();
}

// As DamageBtree (the root), in a file a connection holds open, as a bad sector met later in a
// run: the header's change counter moves too, so the connection reads the pages from the disk at
// its next transaction instead of from its cache. The connection must be between transactions.
inline bool DamageBtreeInUse(const QString& path, const QString& name)
{
    if (!DamageBtree(path, name))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(24))
        return false;
    QByteArray counter = file.read(4);
    if (counter.size() != 4)
        return false;
    counter[3] = static_cast<char>(counter[3] + 1);
    return file.seek(24) && file.write(counter) == 4;
}

}  // namespace vexo::test
