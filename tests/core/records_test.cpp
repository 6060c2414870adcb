/*
 * Checks a shared pointer by counting how often its object is destroyed, then checks post and
 * channel records for their defaults and for copies that stand alone. The pointer tests end with
 * threads racing to release one object, which must still die once. The channel test installs its
 * own clock, since a channel takes a tick from the clock when it is built.
 */
#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "core/rss_post.h"
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Each destruction adds one to the caller's counter, which must outlive the object. The counter is
// a plain int, so it may be read only when no other thread can still delete.
struct Counted {
    explicit Counted(int* deaths) : deaths_(deaths) {}
    ~Counted() { ++*deaths_; }
    int* deaths_;
};

TEST(CRefPtr, NullAllocatesNothingAndReleasesNothing)
{
    CRefPtr<Counted> empty(nullptr);
    EXPECT_TRUE(empty.IsNull());
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(empty.UseCount(), 0);
    empty.Release();
    EXPECT_FALSE(empty != static_cast<Counted*>(nullptr));  // an empty pointer differs from nothing
}

TEST(CRefPtr, SharingAssignmentAndLastRelease)
{
    int deaths = 0;
    auto* raw = new Counted(&deaths);
    CRefPtr<Counted> a(raw);
    EXPECT_EQ(a.UseCount(), 1);
    {
        CRefPtr<Counted> b(a);
        EXPECT_EQ(a.UseCount(), 2);
        b = a;  // already sharing: unchanged
        EXPECT_EQ(a.UseCount(), 2);
        CRefPtr<Counted>& same = a;
        a = same;  // self-assignment: unchanged
        EXPECT_EQ(a.UseCount(), 2);
        EXPECT_FALSE(b != raw);
        int other = 0;
        // Lives on the stack and is only compared; a CRefPtr holding it would delete it.
        Counted stranger(&other);
        EXPECT_TRUE(b != &stranger);
    }
    EXPECT_EQ(deaths, 0);
    // Takes a second reference, so emptying a leaves one holder and the object stays alive.
    CRefPtr<Counted> keep(a);
    a = CRefPtr<Counted>();  // assigning an empty pointer releases the reference
    EXPECT_TRUE(a.IsNull());
    EXPECT_EQ(deaths, 0);
    keep.Release();
    EXPECT_EQ(deaths, 1);  // exactly once
    EXPECT_TRUE(keep.IsNull());
}

TEST(CRefPtr, CopiesReleasedOnManyThreadsDeleteOnce)
{
    int deaths = 0;
    for (int round = 0; round < 20; ++round) {
        CRefPtr<Counted> shared(new Counted(&deaths));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The capture copies shared before the thread starts, so the Release() below cannot
            // drop the last reference too early.
            threads.emplace_back([copy = shared]() mutable {
                for (int i = 0; i < 2000; ++i) {
                    CRefPtr<Counted> local(copy);
                    local.Release();
                }
            });
        }
        shared.Release();
        for (auto& thread : threads)
            thread.join();
        // Joining comes first: it orders the deletion before this read, and no copy is left after
        // it.
        EXPECT_EQ(deaths, round + 1);
    }
}

TEST(Records, Defaults)
{
    // The flag follows the address alone; the type and a length of 0 do not matter.
    EXPECT_EQ(RSSEnclosure("", "audio/mpeg", 10).hasUrl, 0);
    EXPECT_EQ(RSSEnclosure("http://a/b.mp3", "", 0).hasUrl, 1);

    const RSSPost post;
    EXPECT_EQ(post.channelType, -1);
    EXPECT_EQ(post.sv_rel, 1);
    EXPECT_EQ(post.number + post.channelId + post.postsrc + post.read + post.readon + post.scrap +
                  post.filter + post.channelFlags + post.searchFlag + post.spare + post.tembra_seq,
              0);
    EXPECT_EQ(post.sv_read + post.sv_readon + post.sv_scrap + post.sv_filter + post.sv_hit, 0);
    EXPECT_TRUE(post.url.isEmpty() && post.guid.isEmpty() && post.subject.isEmpty() &&
                post.encoded.isEmpty());
    // The default date is valid rather than unset; 0.0 is the value the channel dates below format
    // as 1899-12-30.
    EXPECT_TRUE(post.pubdate.isValid());
    EXPECT_EQ(post.pubdate.value(), 0.0);
}

TEST(Records, PostCopyOwnsItsEnclosures)
{
    RSSPost post(3, 7, "http://h/p", "0123456789abcdef0123456789abcdef", "og", "me", "cat", "subj", "desc",
                 {RSSEnclosure("http://h/a.mp3", "audio/mpeg", 100)}, platform::DateTime(2006, 3, 7, 1, 2, 3),
                 "<p>x</p>", "", "", "ignored");
    EXPECT_EQ(post.number, 3);
    EXPECT_EQ(post.channelId, 7);
    EXPECT_EQ(post.channelType, -1);
    RSSPost copy = post;
    copy.enclosures[0].url = "changed";
    copy.enclosures.append(RSSEnclosure("x", "y", 1));
    EXPECT_EQ(post.enclosures.size(), 1);
    EXPECT_EQ(post.enclosures[0].url, "http://h/a.mp3");
}

// Reads of the tick move on by 5: the first gives 1005, the next 1010. With a real clock, two
// channels built within one tick could get equal values.
class SteppingClock : public platform::ClockOverride {
public:
    uint32_t tick = 1000;
    uint32_t tickCount() override { return tick += 5; }
    int64_t unixTime() override { return 0; }
};

TEST(Records, ChannelConstructionAndCopy)
{
    SteppingClock clock;
    platform::SetClockOverride(&clock);
    CRSSChannel first(4, "title", "guid", 1, "desc", 2, 3);
    CRSSChannel second(5, "t", "g", 0, "d", 0, 0);
    // Removed before the checks, because the override points to a local object that ends with this
    // test.
    platform::SetClockOverride(nullptr);

    EXPECT_EQ(first.id, 4);
    EXPECT_EQ(first.nodeKind, 1);
    EXPECT_EQ(first.type, 2);
    EXPECT_EQ(first.sync, 3);
    EXPECT_EQ(first.flags + first.unreadCount + first.postCount + first.newCount + first.refreshState +
                  first.groupId + first.spare + first.parseType + first.feedInterval + first.keepCount,
              0);
    for (const auto* date : {&first.lastBuildDate, &first.lastPubDate, &first.oldPubDate}) {
        EXPECT_EQ(date->value(), 0.0);
        EXPECT_EQ(date->format("%Y-%m-%d %H:%M:%S"), "1899-12-30 00:00:00");
    }
    EXPECT_NE(first.creationTick, second.creationTick);

    first.counters.scraps = 9;
    first.lastPubDate = platform::DateTime(2007, 1, 1, 0, 0, 0);
    // A copy takes over its source's tick and reads no new one.
    CRSSChannel copy(first);
    EXPECT_EQ(copy.creationTick, first.creationTick);
    EXPECT_EQ(copy.counters.scraps, 9);
    EXPECT_EQ(copy.lastPubDate, first.lastPubDate);
    copy.counters.Clear();
    EXPECT_EQ(copy.counters.scraps, 0);
}

}  // namespace
