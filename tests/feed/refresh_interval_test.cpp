#include "feed/refresh_interval.h"

#include <gtest/gtest.h>

namespace {

using platform::DateTime;
using platform::DateTimeSpan;

// A gap of `minutes` between the previous and the latest post (no earlier post).
int WithGap(int current, int minutes)
{
    const DateTime previous(2007, 1, 1, 0, 0, 0);
    return ComputeRefreshInterval(previous, DateTime(), previous + DateTimeSpan(0, 0, minutes, 0), current);
}

TEST(RefreshInterval, MovesAlongTheLadder)
{
    const struct {
        int current;
        int gap;
        int expected;
    } cases[] = {
        {60, 200, 120},
        {60, 240, 120},
        {60, 45, 60},
        {60, 20, 30},
        {60, 15, 30},
        {60, 0, 1},
        {60, -30, 1},
        {720, 100000, 720},
        {1440, 1000, 1440},
        {1440, 1500, 720},
        {0, 1440, 1440},
        {10, 3, 5},
        {10, 100, 720},
        {15, 60, 30},
        {1, 2, 1},
        // Above the top step and off the ladder, with a gap between the top step and the
        // current interval: the top step itself.
        {2000, 1440, 1440},
        {2000, 1500, 1440},
        {2000, 1999, 1440},
        {100000, 99999, 1440},
        {2000, 2000, 2000},
        {2000, 3000, 720},
        {2000, 1439, 1440},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithGap(c.current, c.gap), c.expected) << c.current << " / " << c.gap;
}

TEST(RefreshInterval, MeasuresTheGapFromTheDates)
{
    const DateTime earlier(2007, 1, 1, 0, 0, 0);
    const DateTime previous(2007, 1, 1, 2, 0, 0);
    const DateTime latest(2007, 1, 1, 6, 0, 0);
    // Both gaps (240 and 120 minutes) are averaged: 180.
    EXPECT_EQ(ComputeRefreshInterval(previous, earlier, latest, 60), 120);
    EXPECT_EQ(ComputeRefreshInterval(previous, earlier, latest, 720), 240);
    // Nothing known of earlier posts: unchanged, whatever the latest date.
    EXPECT_EQ(ComputeRefreshInterval(DateTime(), DateTime(), latest, 37), 37);
    EXPECT_EQ(ComputeRefreshInterval(DateTime(), earlier, latest, 60), 60);
    // Minutes are whole minutes: an hour gap (however the day fractions round) is 60, a gap
    // 0.4 seconds short of it is 59. From 120, 60 stays 120 and 59 moves down to 60.
    const DateTime hour = previous + DateTimeSpan(0, 1, 0, 0);
    const DateTime almost = previous + DateTimeSpan(59.0 / 1440.0 + 59.6 / 86400.0);
    EXPECT_EQ(ComputeRefreshInterval(previous, DateTime(), hour, 120), 120);
    EXPECT_EQ(ComputeRefreshInterval(previous, DateTime(), almost, 120), 60);
}

}  // namespace
