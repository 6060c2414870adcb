// Large work on the user-interface thread, cut into slices with the event loop running between
// them; small work done at once; pieces kept in order.

#include "core/sliced_work.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

using vexo::test::WaitUntil;

namespace {

// A piece that works through `count` numbers, appending each to `out`.
CSlicedWork::Piece Counting(std::vector<int>& out, int count, int base = 0)
{
    auto next = std::make_shared<int>(0);
    return [&out, count, base, next](const QDeadlineTimer& deadline) {
        const int first = *next;
        int at = first;
        for (; at < count; ++at) {
            if (CSlicedWork::SliceUsedUp(first, at, deadline))
                break;
            out.push_back(base + at);
        }
        *next = at;
        return at >= count;
    };
}

std::vector<int> Numbers(int from, int count)
{
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(from + i);
    return out;
}

TEST(SlicedWork, SmallWorkIsDoneBeforeRunReturns)
{
    CSlicedWork work;
    std::vector<int> done;
    work.Run(Counting(done, 10));
    EXPECT_EQ(done, Numbers(0, 10));
    EXPECT_FALSE(work.Pending());
}

TEST(SlicedWork, EventsAreServedBetweenSlicesOfLargeWork)
{
    CSlicedWork work;
    work.SetSliceMs(0);
    std::vector<int> done;
    work.Run(Counting(done, 1000));
    // The first slice stopped at its first look at the clock.
    EXPECT_EQ(done.size(), static_cast<size_t>(CSlicedWork::kStepsBetweenClockReads));
    EXPECT_TRUE(work.Pending());

    // An event posted now is served while the work is still under way.
    size_t doneWhenServed = 0;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { doneWhenServed = done.size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(WaitUntil([&] { return !work.Pending(); }));
    EXPECT_GT(doneWhenServed, 0u);
    EXPECT_LT(doneWhenServed, 1000u);
    EXPECT_EQ(done, Numbers(0, 1000));
}

TEST(SlicedWork, PiecesKeepTheirOrderAndClearDropsTheWaitingOnes)
{
    {
        CSlicedWork work;
        work.SetSliceMs(0);
        std::vector<int> done;
        work.Run(Counting(done, 500));
        work.Run(Counting(done, 3, 10000));  // small, but behind the large one
        EXPECT_EQ(done.size(), static_cast<size_t>(CSlicedWork::kStepsBetweenClockReads));
        ASSERT_TRUE(WaitUntil([&] { return !work.Pending(); }));
        std::vector<int> expected = Numbers(0, 500);
        for (int n : Numbers(10000, 3))
            expected.push_back(n);
        EXPECT_EQ(done, expected);
    }
    {
        CSlicedWork work;
        work.SetSliceMs(0);
        std::vector<int> done;
        work.Run(Counting(done, 500));
        work.Run(Counting(done, 3, 10000));
        work.Clear();
        EXPECT_FALSE(work.Pending());
        QCoreApplication::processEvents();
        EXPECT_EQ(done, Numbers(0, CSlicedWork::kStepsBetweenClockReads));
        // New work after a clear runs at once again.
        work.Run(Counting(done, 2, 20000));
        EXPECT_EQ(done.back(), 20001);
    }
}

// A piece that uses up every slice it is given, `slices` times, writing `mark` for each.
CSlicedWork::Piece SpendingSlices(std::string& trace, char mark, int slices)
{
    auto left = std::make_shared<int>(slices);
    return [&trace, mark, left](const QDeadlineTimer& deadline) {
        trace += mark;
        while (!deadline.hasExpired()) {
        }
        return --*left == 0;
    };
}

TEST(SlicedWork, RunnersShareOneBudgetPerTurnOfTheEventLoop)
{
    // Written between turns: 't' for each firing of a timer that is always due.
    std::string trace;
    QTimer beat;
    beat.setInterval(0);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        if (trace.empty() || trace.back() != 't')
            trace += 't';
    });
    CSlicedWork first;
    CSlicedWork second;
    std::string beforeTurnEnded;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        beat.start();
        first.Run(SpendingSlices(trace, 'a', 3));
        // The first runner spent this turn: the second's small work waits for a later one.
        second.Run([&trace](const QDeadlineTimer&) {
            trace += 'b';
            return true;
        });
        beforeTurnEnded = trace;
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(10000);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!first.Pending() && !second.Pending())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    EXPECT_FALSE(first.Pending());
    EXPECT_FALSE(second.Pending());
    EXPECT_EQ(beforeTurnEnded, "a");
    // The timers due are served after every spent turn, and the runner that waited longest goes
    // first: the second runner's work comes before the first runner's last slice, and shares the
    // turn with it since it left time over.
    EXPECT_EQ(trace.substr(0, 6), "atatba");
}

}  // namespace
