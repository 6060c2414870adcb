/*
 * Checks the cache that maps a GUID to the connection it came from. GUIDs fall into 130 buckets,
 * and a generation takes two entries per bucket; a third switches to the other generation, which
 * is emptied first. The tests build GUIDs for a chosen bucket and watch the generation number to
 * see when the switch happens.
 */
#include "p2p/gnu_packets.h"
#include "p2p/gnu_route_cache.h"

#include <gtest/gtest.h>

namespace {

// A GUID in the given bucket; `serial` tells GUIDs of one bucket apart.
Guid InBucket(int bucket, uint32_t serial)
{
    Guid guid;
    // Adding multiples of 130 changes the GUID but not its bucket: bucket 129 with serial 7 gives
    // 1039, and 1039 % 130 is 129. The remaining bytes must be zero, as the bucket is taken from
    // all four words.
    PutU32(reinterpret_cast<char*>(guid.bytes.data()), static_cast<uint32_t>(bucket) + 130u * serial);
    return guid;
}

uint64_t Connection(uint64_t n)
{
    return n * 16;
}

TEST(GnuRouteCache, BucketsOfGuids)
{
    EXPECT_EQ(CGnuRouteCache::BucketOf(Guid{}), 0);
    EXPECT_EQ(CGnuRouteCache::BucketOf(InBucket(129, 7)), 129);
    Guid mixed;
    for (int i = 0; i < 16; ++i)
        mixed.bytes[i] = static_cast<uint8_t>(0xF0 + i);
    // The 16 bytes are taken as four words, low byte first, XORed together and reduced modulo 130.
    const uint32_t expected = (0xF3F2F1F0u ^ 0xF7F6F5F4u ^ 0xFBFAF9F8u ^ 0xFFFEFDFCu) % 130u;
    EXPECT_EQ(CGnuRouteCache::BucketOf(mixed), static_cast<int>(expected));
}

TEST(GnuRouteCache, AThirdEntryInABucketStartsANewGeneration)
{
    CGnuRouteCache cache;
    cache.Add(InBucket(5, 1), Connection(1));
    cache.Add(InBucket(5, 2), Connection(2));
    EXPECT_EQ(cache.CurrentGeneration(), 0);
    cache.Add(InBucket(5, 3), Connection(3));
    EXPECT_EQ(cache.CurrentGeneration(), 1);
    for (uint32_t serial = 1; serial <= 3; ++serial) {
        const auto found = cache.Find(InBucket(5, serial));
        ASSERT_TRUE(found.has_value()) << serial;
        EXPECT_EQ(found->connection, Connection(serial));
    }
    EXPECT_FALSE(cache.Find(InBucket(6, 1)).has_value());

    // Two more generation changes forget the first entries.
    cache.Add(InBucket(5, 4), 0);
    // Serial 4 still fitted beside 3 in generation 1. Serial 5 does not, so generation 0 is
    // cleared, taking 1 and 2 with it, while 3 stays findable.
    cache.Add(InBucket(5, 5), 0);  // generation 0 again, emptied
    EXPECT_EQ(cache.CurrentGeneration(), 0);
    EXPECT_FALSE(cache.Find(InBucket(5, 1)).has_value());
    EXPECT_FALSE(cache.Find(InBucket(5, 2)).has_value());
    EXPECT_TRUE(cache.Find(InBucket(5, 3)).has_value());
    const auto own = cache.Find(InBucket(5, 5));
    ASSERT_TRUE(own.has_value());
    // Connection 0 is a stored value like the others; only an empty result means the GUID is
    // unknown.
    EXPECT_EQ(own->connection, 0u);
}

TEST(GnuRouteCache, OneGenerationHoldsTwoEntriesPerBucket)
{
    CGnuRouteCache cache;
    for (int round = 1; round <= 2; ++round) {
        for (int bucket = 0; bucket < 130; ++bucket)
            cache.Add(InBucket(bucket, static_cast<uint32_t>(round)),
                      Connection(static_cast<uint64_t>(bucket + 1)));
        // Holds after the second round too: 260 entries, two in each bucket, fit without a switch.
        EXPECT_EQ(cache.CurrentGeneration(), 0);
    }
    for (int bucket = 0; bucket < 130; ++bucket)
        ASSERT_TRUE(cache.Find(InBucket(bucket, 1)).has_value()) << bucket;
    cache.Add(InBucket(77, 3), 0);
    EXPECT_EQ(cache.CurrentGeneration(), 1);
    // The newest entry for a GUID added twice is the one found.
    cache.Add(InBucket(1, 9), Connection(100));
    cache.Add(InBucket(1, 9), Connection(200));
    EXPECT_EQ(cache.Find(InBucket(1, 9))->connection, Connection(200));
}

}  // namespace
