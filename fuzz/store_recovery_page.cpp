// A page of a damaged posts file, read for the copy a recovery runs on (PageFitsRecovery) and cut
// of its rows too long for the file (LeaveOutOversizedCells) or for their overflow pages
// (LeaveOutBrokenChains): any bytes, of any page size and reserved tail, may be judged and cut
// without reading or writing past the page, and any chain of overflow pages is followed to an end.
#include "store/recovery_page_shape.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first three bytes choose the reserved tail, where the b-tree header begins, the most
    // fields a row may have and the longest row; then comes the page, as large as a page size it
    // fills, and what is left names the next page of each overflow page of the file (pages 2 to
    // 17), four bytes each.
    if (size < 3 + 512)
        return 0;
    const size_t body = size - 3;
    int64_t pageSize = 512;
    while (pageSize < 65536 && static_cast<size_t>(pageSize) * 2 <= body)
        pageSize *= 2;
    // An exact allocation, so a read past the page is seen.
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    std::memcpy(page.data(), data + 3, page.size());
    const int64_t usable = pageSize - data[0];
    const int headerAt = (data[1] & 1) != 0 ? 100 : 0;
    const int mostFields = 1 + data[2] % 40;
    PageFitsRecovery(page.data(), pageSize, headerAt, usable, mostFields);
    const int64_t largestRow = (data[1] & 2) != 0 ? pageSize * (data[2] % 8) : (int64_t(1) << 31) - 256;
    LeaveOutOversizedCells(page.data(), pageSize, headerAt, usable, largestRow);
    const uint8_t* links = data + 3 + page.size();
    const size_t linkBytes = body - page.size();
    LeaveOutBrokenChains(page.data(), pageSize, headerAt, usable, [&](uint32_t overflow, uint32_t& next) {
        const size_t at = 4 * static_cast<size_t>(overflow - 2);
        if (overflow < 2 || overflow > 17 || at + 4 > linkBytes)
            return false;
        next = uint32_t(links[at]) << 24 | uint32_t(links[at + 1]) << 16 | uint32_t(links[at + 2]) << 8 |
               links[at + 3];
        return true;
    });
    return 0;
}
