#include "platform/worker_threads.h"
#include "support/thread_census.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// A worker that runs until its flag is raised: only StopAll can end it.
void RunUntilStopped(const std::atomic<bool>& stop, std::atomic<int>& running)
{
    ++running;
    while (!stop.load())
        std::this_thread::yield();
    --running;
}

TEST(WorkerThreads, StopAllEndsAndJoinsEveryWorker)
{
    const std::set<int> before = vexo::test::ProcessThreadIds();
    std::atomic<int> running{0};
    {
        platform::WorkerThreads workers;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(
                workers.Start([&](const std::atomic<bool>& stop) { RunUntilStopped(stop, running); }));
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return running.load() == 3; }));
        EXPECT_EQ(workers.Count(), 3u);
        workers.StopAll();
        EXPECT_EQ(running.load(), 0) << "StopAll returned before its workers ended";
        EXPECT_EQ(workers.Count(), 0u);
        EXPECT_TRUE(vexo::test::ThreadsLeftSince(before).empty()) << "a worker's thread is still there";
        EXPECT_FALSE(workers.Start([](const std::atomic<bool>&) {})) << "a stopped group takes no more work";
    }
}

TEST(WorkerThreads, TheOwnersEndStopsWorkersStillRunning)
{
    const std::set<int> before = vexo::test::ProcessThreadIds();
    std::atomic<int> running{0};
    {
        platform::WorkerThreads workers;
        ASSERT_TRUE(workers.Start([&](const std::atomic<bool>& stop) { RunUntilStopped(stop, running); }));
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return running.load() == 1; }));
    }
    EXPECT_EQ(running.load(), 0);
    EXPECT_TRUE(vexo::test::ThreadsLeftSince(before).empty());
}

// Ended workers (a failing one too) are joined when the next one starts, so a long-lived owner
// does not collect finished threads.
TEST(WorkerThreads, EndedWorkersAreJoinedAtTheNextStart)
{
    platform::WorkerThreads workers;
    std::atomic<int> finished{0};
    ASSERT_TRUE(workers.Start([&](const std::atomic<bool>&) { ++finished; }));
    ASSERT_TRUE(workers.Start([&](const std::atomic<bool>&) {
        ++finished;
        throw std::runtime_error("fails");
    }));
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return finished.load() == 2; }));
    std::atomic<int> running{0};
    // The two ended workers may still be returning: starting keeps at most them and the new one.
    ASSERT_TRUE(workers.Start([&](const std::atomic<bool>& stop) { RunUntilStopped(stop, running); }));
    ASSERT_TRUE(vexo::test::WaitUntil([&] {
        workers.Start([](const std::atomic<bool>&) {});
        return workers.Count() <= 2;
    }));
    workers.StopAll();
    EXPECT_EQ(running.load(), 0);
}

}  // namespace
