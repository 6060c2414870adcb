#pragma once
// Which node connection a packet GUID belongs to, for a bounded number of recent packets. Two
// generations of 130 buckets; a bucket that already holds two entries in the current generation
// makes the other generation (emptied) current, so old entries are forgotten by generations.

#include "core/guid_text.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct GnuRouteEntry {
    Guid guid;
    uint64_t connection = 0;  // the node connection's id; 0: none (this node's own packet)
};

class CGnuRouteCache {
public:
    static constexpr int kBuckets = 130;
    static constexpr int kBucketRoom = 10;

    CGnuRouteCache();
    virtual ~CGnuRouteCache();
    CGnuRouteCache(const CGnuRouteCache&) = delete;
    CGnuRouteCache& operator=(const CGnuRouteCache&) = delete;

    void Add(const Guid& guid, uint64_t connection);
    std::optional<GnuRouteEntry> Find(const Guid& guid) const;

    static int BucketOf(const Guid& guid);
    int CurrentGeneration() const;
    // Seconds since 1970 of the last generation reset.
    int64_t ResetTime() const;

private:
    using Generation = std::array<std::vector<GnuRouteEntry>, kBuckets>;
    void ResetGeneration(int index);

    mutable std::recursive_mutex m_lock;
    Generation m_generations[2];
    int m_current = 0;
    int m_count = 0;
    int64_t m_resetTime = 0;
};
