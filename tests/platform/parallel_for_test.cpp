#include "platform/parallel_for.h"
#include "support/thread_census.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Every piece runs exactly once and has finished when the call returns, whatever the count and
// the threshold for helpers.
TEST(ParallelFor, RunsEveryPieceOnceAndReturnsWhenAllAreDone)
{
    struct Case {
        std::size_t count;
        std::size_t minimumForHelpers;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{3, 10}, Case{2, 2}, Case{64, 4}, Case{500, 2}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::vector<std::atomic<bool>> finished(c.count);
        platform::ParallelFor(
            c.count,
            [&](std::size_t i) {
                runs[i].fetch_add(1);
                if (i % 7 == 0)  // some pieces are slow, so helpers are still busy near the end
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                finished[i].store(true);
            },
            c.minimumForHelpers);
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << "count " << c.count << " piece " << i;
            EXPECT_TRUE(finished[i].load()) << "count " << c.count << " piece " << i;
        }
    }
}

TEST(ParallelFor, BelowTheThresholdEverythingRunsOnTheCaller)
{
    const QThread* caller = QThread::currentThread();
    std::atomic<int> elsewhere{0};
    platform::ParallelFor(
        5, [&](std::size_t) { elsewhere += QThread::currentThread() != caller; }, 6);
    EXPECT_EQ(elsewhere.load(), 0);
}

// Helpers that never get to start (their pool busy with the outer job's pieces) do not hold up a
// call: the caller does the pieces itself.
TEST(ParallelFor, NestedCallsFinishWhileEveryHelperIsBusy)
{
    std::atomic<int> inner{0};
    const std::size_t outer = static_cast<std::size_t>(platform::HelperThreadCount()) + 2;
    platform::ParallelFor(outer, [&](std::size_t) {
        platform::ParallelFor(20, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++inner;
        });
    });
    EXPECT_EQ(inner.load(), static_cast<int>(outer * 20));
}

// The first piece waits (bounded) for another thread to run a piece: with a core to spare a
// helper takes one, however slowly it starts.
TEST(ParallelFor, PiecesAreSharedWithHelpersWhereThereAreCores)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core";
    const QThread* caller = QThread::currentThread();
    std::atomic<bool> helped{false};
    platform::ParallelFor(8, [&](std::size_t i) {
        if (QThread::currentThread() != caller)
            helped = true;
        if (i == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!helped && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_TRUE(helped.load()) << "no helper ran a piece in 10 s";
}

// The helpers stay between jobs until the program's exit stops them: then every helper thread is
// joined, and a later job still gets its pieces done (on new helpers).
TEST(ParallelFor, StoppingTheHelpersJoinsTheirThreads)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core";
    const std::set<int> before = vexo::test::ProcessThreadIds();
    const auto job = [] {
        std::atomic<int> done{0};
        platform::ParallelFor(64, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            ++done;
        });
        return done.load();
    };
    ASSERT_EQ(job(), 64);
    platform::StopHelperThreads();
    const auto helpers = [](const vexo::test::ThreadEntry& thread) {
        return thread.name == QLatin1String("Thread (pooled)");
    };
    const std::vector<vexo::test::ThreadEntry> left = vexo::test::ThreadsLeftSince(before, helpers);
    EXPECT_TRUE(left.empty()) << vexo::test::DescribeThreads(left).toStdString();
    EXPECT_EQ(job(), 64);
    platform::StopHelperThreads();
}

// Qt's painting draws a large image on helpers of Qt's shared pool, which would idle on for half a
// minute: the program's exit joins them as well.
TEST(ParallelFor, StoppingTheHelpersJoinsThoseOfLargeDraws)
{
    if (QThread::idealThreadCount() < 2)
        GTEST_SKIP() << "one core";
    const std::set<int> before = vexo::test::ProcessThreadIds();
    const auto helpers = [](const vexo::test::ThreadEntry& thread) {
        return thread.name == QLatin1String("Thread (pooled)");
    };
    QImage canvas(1600, 1200, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QImage picture(1600, 1200, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30, 128));
    {
        QPainter painter(&canvas);
        painter.drawImage(QPoint(0, 0), picture);
    }
    ASSERT_NE(canvas.pixelColor(800, 600), QColor(Qt::white));
    bool started = false;
    for (const vexo::test::ThreadEntry& thread : vexo::test::ProcessThreads())
        started = started || (before.count(thread.tid) == 0 && helpers(thread));
    if (!started)
        GTEST_SKIP() << "this Qt drew the image on the calling thread alone";
    platform::StopHelperThreads();
    const std::vector<vexo::test::ThreadEntry> left = vexo::test::ThreadsLeftSince(before, helpers);
    EXPECT_TRUE(left.empty()) << vexo::test::DescribeThreads(left).toStdString();
}

}  // namespace
