/*
 * Checks how an event lets threads through in its two reset modes. The first constructor argument
 * selects manual reset, the second the initial state. Threads block in Wait while the test calls
 * Set, then an atomic counter shows how many passed.
 */
#include "platform/event.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Event, ManualResetStaysSetUntilReset)
{
    platform::Event event(true, false);
    EXPECT_FALSE(event.Wait(0));
    EXPECT_FALSE(event.Wait(20));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));  // still set
    EXPECT_TRUE(event.IsSet());
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
    EXPECT_TRUE(platform::Event(true, true).Wait(0));
}

TEST(Event, AutoResetLetsOneWaiterThroughPerSet)
{
    platform::Event event(false, false);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(10000))
                ++passed;
        });
    for (int round = 1; round <= 3; ++round) {
        // The next Set must wait until this one is consumed: setting an event that is already set
        // adds nothing, so a waiter would be left without a release.
        event.Set();
        // Each set releases exactly one waiter and is consumed by it.
        EXPECT_TRUE(vexo::test::WaitUntil([&] { return passed.load() >= round; }, 10000));
        EXPECT_EQ(passed.load(), round);
    }
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_FALSE(event.IsSet());
}

TEST(Event, ManualResetReleasesAllWaiters)
{
    platform::Event event(true, false);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (event.Wait(platform::kInfinite))
                ++passed;
        });
    // Waiters that arrive after this call pass too, because the event stays set.
    event.Set();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed.load(), 4);
}

}  // namespace
