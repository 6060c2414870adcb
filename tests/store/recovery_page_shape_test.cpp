// A row of a table leaf whose overflow pages cannot hold what it claims is taken off the leaf in
// the recovery's copy, whatever the claim: the shell would believe it, ask for that much memory
// and fill it going round the loop. The other rows of the leaf stay, and so does a row whose
// chain covers its claim.
#include "store/recovery_page_shape.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <vector>

namespace vexo::test {
namespace {

constexpr int64_t kPageSize = 4096;

std::vector<unsigned char> Varint(uint64_t value)
{
    std::vector<unsigned char> bytes{static_cast<unsigned char>(value & 0x7f)};
    for (value >>= 7; value != 0; value >>= 7)
        bytes.insert(bytes.begin(), static_cast<unsigned char>(0x80 | (value & 0x7f)));
    return bytes;
}

// What of a row of `size` bytes SQLite keeps on a table leaf of `usable` bytes.
int64_t KeptOnLeaf(int64_t usable, int64_t size)
{
    if (size <= usable - 35)
        return size;
    const int64_t least = (usable - 12) * 32 / 255 - 23;
    const int64_t kept = least + (size - least) % (usable - 4);
    return kept <= usable - 35 ? kept : least;
}

// A table leaf of two rows: a short one (rowid 1), then one claiming `claimed` bytes (rowid 2)
// whose first overflow page is `overflow`.
std::vector<unsigned char> LeafOfTwo(int64_t claimed, uint32_t overflow)
{
    std::vector<unsigned char> page(kPageSize, 0);
    std::vector<std::vector<unsigned char>> cells;
    for (const auto& [rowid, size] : {std::pair<uint64_t, int64_t>{1, 40}, {2, claimed}}) {
        std::vector<unsigned char> cell = Varint(static_cast<uint64_t>(size));
        const std::vector<unsigned char> id = Varint(rowid);
        cell.insert(cell.end(), id.begin(), id.end());
        // A record of one text field, its header first.
        const int64_t kept = KeptOnLeaf(kPageSize, size);
        std::vector<unsigned char> record(static_cast<size_t>(kept), 'x');
        record[0] = 2;
        record[1] = 0x0d;
        cell.insert(cell.end(), record.begin(), record.end());
        if (kept < size) {
            for (int shift = 24; shift >= 0; shift -= 8)
                cell.push_back(static_cast<unsigned char>(overflow >> shift));
        }
        cells.push_back(cell);
    }
    int64_t content = kPageSize;
    page[0] = 0x0d;
    page[4] = static_cast<unsigned char>(cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        content -= static_cast<int64_t>(cells[i].size());
        std::copy(cells[i].begin(), cells[i].end(), page.begin() + content);
        page[8 + 2 * i] = static_cast<unsigned char>(content >> 8);
        page[9 + 2 * i] = static_cast<unsigned char>(content & 0xff);
    }
    page[5] = static_cast<unsigned char>(content >> 8);
    page[6] = static_cast<unsigned char>(content & 0xff);
    return page;
}

TEST(RecoveryPageShape, ARowWhoseOverflowPagesCannotHoldItIsTakenOffItsLeafWhateverItClaims)
{
    struct Case {
        const char* name;
        int64_t claimed;
        // The next page each overflow page of the file names (0: the chain ends); a page not
        // here is one the row may not use (past the file, another b-tree's).
        std::map<uint32_t, uint32_t> chain;
        bool takenOff;
    };
    // Each overflow page holds 4,092 bytes.
    const Case cases[] = {
        {"999,999,375 bytes, the first overflow page naming itself", 999999375, {{5, 5}}, true},
        {"100,000 bytes, two overflow pages naming each other", 100000, {{5, 6}, {6, 5}}, true},
        {"100,000 bytes, the chain ending after two pages", 100000, {{5, 6}, {6, 0}}, true},
        {"100,000 bytes, the chain reaching a page the row may not use", 100000, {{5, 6}, {6, 99}}, true},
        {"10,000 bytes on three overflow pages", 10000, {{5, 6}, {6, 7}, {7, 0}}, false},
        {"a row the leaf holds whole", 3000, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> page = LeafOfTwo(c.claimed, 5);
        const std::vector<unsigned char> before = page;
        const int firstCell = page[8] << 8 | page[9];
        int followed = 0;
        const int taken = LeaveOutBrokenChains(page.data(), kPageSize, 0, kPageSize,
                                               [&](uint32_t overflow, uint32_t& next) {
                                                   ++followed;
                                                   const auto found = c.chain.find(overflow);
                                                   if (found == c.chain.end())
                                                       return false;
                                                   next = found->second;
                                                   return true;
                                               });
        // A loop is seen when it comes round, not followed for the whole claim.
        EXPECT_LE(followed, 4);
        EXPECT_EQ(taken, c.takenOff ? 1 : 0);
        if (!c.takenOff) {
            EXPECT_EQ(page, before);
            continue;
        }
        // The short row stays, the only cell of the leaf.
        EXPECT_EQ(page[3] << 8 | page[4], 1);
        EXPECT_EQ(page[8] << 8 | page[9], firstCell);
        EXPECT_EQ(page[10], 0);
        EXPECT_EQ(page[11], 0);
    }
}

}  // namespace
}  // namespace vexo::test
