/*
 * Maps packet GUIDs to connections in two generations of hash buckets. Add writes only to the
 * current generation and switches to the other, freshly emptied, when the target bucket is full;
 * Find searches both. The lock covers the public members that touch this state, while BucketOf
 * needs none.
 */
#include "p2p/gnu_route_cache.h"

#include "p2p/gnu_packets.h"
#include "platform/clock.h"

CGnuRouteCache::CGnuRouteCache()
{
    ResetGeneration(0);
    ResetGeneration(1);
    m_current = 0;
}

CGnuRouteCache::~CGnuRouteCache()
{
    std::lock_guard lock(m_lock);
    for (Generation& generation : m_generations) {
        for (auto& bucket : generation)
            bucket.clear();
    }
}

int CGnuRouteCache::BucketOf(const Guid& guid)
{
    const char* bytes = reinterpret_cast<const char*>(guid.bytes.data());
    // XOR folds all 16 bytes into one unsigned word, so the remainder is always a valid index, 0
    // to 129.
    const uint32_t mix = GetU32(bytes) ^ GetU32(bytes + 4) ^ GetU32(bytes + 8) ^ GetU32(bytes + 12);
    return static_cast<int>(mix % kBuckets);
}

// Takes no lock itself: Add calls it with the lock held.
void CGnuRouteCache::ResetGeneration(int index)
{
    for (auto& bucket : m_generations[index]) {
        bucket.clear();
        bucket.shrink_to_fit();
        bucket.reserve(kBucketRoom);
    }
    m_resetTime = platform::CurrentUnixTime();
    m_count = 0;
}

void CGnuRouteCache::Add(const Guid& guid, uint64_t connection)
{
    std::lock_guard lock(m_lock);
    const int bucket = BucketOf(guid);
    // One full bucket retires a whole generation: a third GUID in a bucket starts the other one,
    // and every entry there is lost.
    if (m_generations[m_current][bucket].size() >= 2) {
        const int other = 1 - m_current;
        ResetGeneration(other);
        m_current = other;
    }
    m_generations[m_current][bucket].push_back(GnuRouteEntry{guid, connection});
    ++m_count;
}

std::optional<GnuRouteEntry> CGnuRouteCache::Find(const Guid& guid) const
{
    std::lock_guard lock(m_lock);
    const int bucket = BucketOf(guid);
    for (int pass = 0; pass < 2; ++pass) {
        const auto& entries = m_generations[pass == 0 ? m_current : 1 - m_current][bucket];
        // Newest first, so a GUID added twice yields its latest connection.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->guid == guid)
                return *it;
        }
    }
    return std::nullopt;
}

int CGnuRouteCache::CurrentGeneration() const
{
    std::lock_guard lock(m_lock);
    return m_current;
}

int64_t CGnuRouteCache::ResetTime() const
{
    std::lock_guard lock(m_lock);
    return m_resetTime;
}
