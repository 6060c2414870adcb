#pragma once
// How many rows the next slice of a long piece of work on the posts' file takes (a recovery's
// merge, a compaction's copy). The store's requests wait for as long as one slice runs, and rows
// of long posts make a slice write much more than short ones: a slice that wrote more than
// kSliceGoalBytes has the next take half as many rows, and one that wrote less than a quarter of
// it twice as many again, up to `most`.

#include <algorithm>
#include <cstdint>

constexpr int64_t kSliceGoalBytes = int64_t(4) << 20;

inline int NextSliceRows(int rows, int most, int64_t written)
{
    if (written > kSliceGoalBytes)
        return std::max(1, rows / 2);
    if (written < kSliceGoalBytes / 4)
        return std::min(most, rows * 2);
    return rows;
}
