#include "platform/date_time.h"
#include "platform/clock.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using platform::DateTime;
using platform::DateTimeSpan;

TEST(DateTime, ValuesAndComponents)
{
    struct Case {
        double value;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0},
        {1.0, 1899, 12, 31, 0, 0, 0},
        {2.25, 1900, 1, 1, 6, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0},  // before the zero date the fraction still counts forward
        {38783.5875, 2006, 3, 7, 14, 6, 0},
        {2958465.0, 9999, 12, 31, 0, 0, 0},
        // The first representable day, at any time of it.
        {-657434.0, 100, 1, 1, 0, 0, 0},
        {-657434.5, 100, 1, 1, 12, 0, 0},
        {-657434.0 - 86399.0 / 86400, 100, 1, 1, 23, 59, 59},
        {2958465.0 + 86399.0 / 86400, 9999, 12, 31, 23, 59, 59},
    };
    for (const auto& c : cases) {
        DateTime from(c.value);
        EXPECT_EQ(from.year(), c.y) << c.value;
        EXPECT_EQ(from.month(), c.mo) << c.value;
        EXPECT_EQ(from.day(), c.d) << c.value;
        EXPECT_EQ(from.hour(), c.h) << c.value;
        EXPECT_EQ(from.minute(), c.mi) << c.value;
        EXPECT_EQ(from.second(), c.s) << c.value;
        DateTime built(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_TRUE(built.isValid());
        EXPECT_NEAR(built.value(), c.value, 1e-9) << c.value;
    }
    // Rounding to the second: 23:59:59.9 is the next day at midnight.
    EXPECT_EQ(DateTime(1.0 - 0.1 / 86400).day(), 31);
    EXPECT_EQ(DateTime(1.0 - 0.1 / 86400).hour(), 0);
    EXPECT_EQ(DateTime(2006, 3, 7, 0, 0, 0).dayOfWeek(), 3);  // a Tuesday
    // Nothing before 1 January 100.
    EXPECT_EQ(DateTime(-657435.0).year(), -1);
    EXPECT_EQ(DateTime(-657435.5).year(), -1);
}

TEST(DateTime, OutOfRangeComponentsKeepValueAndMarkInvalid)
{
    const int bad[][6] = {{2006, 13, 1, 0, 0, 0}, {2006, 2, 29, 0, 0, 0}, {99, 1, 1, 0, 0, 0},
                          {10000, 1, 1, 0, 0, 0}, {2006, 1, 32, 0, 0, 0}, {2006, 1, 1, 24, 0, 0},
                          {2006, 1, 1, 0, 60, 0}, {2006, 1, 1, 0, 0, 60}};
    for (const auto& b : bad) {
        DateTime date(5.5);
        EXPECT_EQ(date.SetDateTime(b[0], b[1], b[2], b[3], b[4], b[5]), DateTime::Invalid);
        EXPECT_EQ(date.value(), 5.5);
        EXPECT_EQ(date.year(), -1);
    }
    EXPECT_EQ(DateTime(2004, 2, 29, 0, 0, 0).status(), DateTime::Valid);
}

TEST(DateTime, ArithmeticAcrossTheZeroDate)
{
    DateTime date(1899, 12, 30, 3, 0, 0);
    date -= DateTimeSpan(0, 6, 0, 0);
    EXPECT_EQ(date.day(), 29);
    EXPECT_EQ(date.hour(), 21);
    EXPECT_LT(date, DateTime(0.0));
    EXPECT_NEAR((DateTime(0.0) - date).totalHours(), 3.0, 1e-9);
    EXPECT_EQ((DateTime(2007, 3, 7, 5, 10, 35) - DateTimeSpan(0, 9, 0, 0)), DateTime(2007, 3, 6, 20, 10, 35));
}

TEST(DateTime, Format)
{
    const DateTime date(2006, 3, 7, 14, 5, 9);
    EXPECT_EQ(date.format("%m/%d/%Y %H:%M:%S"), "03/07/2006 14:05:09");
    EXPECT_EQ(date.format("%Y-%m-%d %H:%M:%S"), "2006-03-07 14:05:09");
    EXPECT_EQ(date.format("%A, %B %d, %Y"), "Tuesday, March 07, 2006");
    EXPECT_EQ(date.format("%#c"), "Tuesday, March 7, 2006 14:05:09");
    EXPECT_EQ(date.format("%m/%d/%y %I%p %%"), "03/07/06 02PM %");
    DateTime invalid;
    invalid.setStatus(DateTime::Invalid);
    EXPECT_EQ(invalid.format("%Y"), "Invalid DateTime");
    DateTime null;
    null.setStatus(DateTime::Null);
    EXPECT_EQ(null.format("%Y"), "");
}

TEST(DateTime, Parse)
{
    struct Case {
        const char* text;
        bool ok;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"03/07/2006 14:05:09", true, 2006, 3, 7, 14, 5, 9},
        {"01/ 1/2007 12:12:12", true, 2007, 1, 1, 12, 12, 12},
        {"2006-03-07 14:05:09", true, 2006, 3, 7, 14, 5, 9},
        {"2006/3/7", true, 2006, 3, 7, 0, 0, 0},
        {"Mar 7, 2006 2:05 PM", true, 2006, 3, 7, 14, 5, 0},
        {"7 March 2006 12:30 AM", true, 2006, 3, 7, 0, 30, 0},
        {"14:05", true, 1899, 12, 30, 14, 5, 0},
        {"12/31/99", true, 1999, 12, 31, 0, 0, 0},
        {"13/07/2006 00:00:00", false, 0, 0, 0, 0, 0, 0},
        {"02/30/2006 00:00:00", false, 0, 0, 0, 0, 0, 0},
        {"03/07/2006 24:00:00", false, 0, 0, 0, 0, 0, 0},
        {"03/07/2006 12:60:00", false, 0, 0, 0, 0, 0, 0},
        {"03/07/0099 12:00:00", false, 0, 0, 0, 0, 0, 0},
        {"hello", false, 0, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0, 0},
        {"03/07", false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        DateTime date(1.5);
        EXPECT_EQ(date.parse(QString::fromUtf8(c.text)), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(date.value(), 1.5) << c.text;
            continue;
        }
        EXPECT_EQ(date, DateTime(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.text;
    }
}

class FixedClock : public platform::ClockOverride {
public:
    uint32_t tick = 0;
    int64_t now = 0;
    uint32_t tickCount() override { return tick; }
    int64_t unixTime() override { return now; }
};

TEST(Clock, OverrideAndTimeZones)
{
    vexo::test::ScopedTimeZone zone("Asia/Seoul");
    FixedClock fixed;
    fixed.tick = 0xFFFFFFF0u;
    fixed.now = 1173244235;  // 2007-03-07 05:10:35 UTC
    platform::SetClockOverride(&fixed);
    EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
    EXPECT_EQ(DateTime::CurrentTime(), DateTime(2007, 3, 7, 14, 10, 35));
    EXPECT_EQ(platform::GetLocalTime().hour, 14);
    platform::SetClockOverride(nullptr);
    EXPECT_EQ(DateTime::FromUtcTime(1173244235), DateTime(2007, 3, 7, 5, 10, 35));
    EXPECT_EQ(platform::UtcOffsetSecondsAt(1173244235), 9 * 3600);

    // Daylight saving belongs to the date: New York is UTC-5 in winter and UTC-4 in summer.
    zone.set("America/New_York");
    EXPECT_EQ(platform::UtcOffsetSecondsAtLocal(2007, 1, 15, 12, 0, 0), -5 * 3600);
    EXPECT_EQ(platform::UtcOffsetSecondsAtLocal(2007, 7, 15, 12, 0, 0), -4 * 3600);

    const uint32_t a = platform::GetTickCount();
    EXPECT_LE(platform::GetTickCount() - a, 1000u);
}

// The converter for lists gives what the system's own conversion gives, for moments around the
// offset changes of zones that move by an hour, by half an hour or not at all, whether the
// moments come in order or jump between days, and for days far enough apart to share a place in
// its table of known days.
TEST(LocalTimeConverter, AgreesWithTheSystemAcrossOffsetChanges)
{
    struct Zone {
        const char* tz;
        int64_t changeDay;  // a UTC moment on a day whose offset changes, or any moment
    } zones[] = {
        {"Europe/Berlin", 1711846800},                         // 2024-03-31: 02:00 becomes 03:00
        {"America/New_York", 1730613600},                      // 2024-11-03: 02:00 comes twice
        {"Asia/Seoul", 1173244235},                            // no change
        {"<+0530>-5:30", 1173244235},                          // half an hour off UTC
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1727971200},  // a half-hour change
        {"UTC0", 0},
    };
    vexo::test::ScopedTimeZone zone("UTC0");
    for (const Zone& z : zones) {
        zone.set(z.tz);
        // Every 7 minutes over three days around the change, the same days 512 and 1024 days
        // on, then all of them shuffled.
        std::vector<int64_t> moments;
        for (const int64_t later : {0, 512, 1024}) {
            for (int64_t t = z.changeDay - 86400 - 3600; t < z.changeDay + 2 * 86400; t += 7 * 60)
                moments.push_back(t + later * 86400);
        }
        std::vector<int64_t> shuffled = moments;
        std::mt19937 random(7);
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        for (const std::vector<int64_t>* order : {&moments, &shuffled}) {
            platform::LocalTimeConverter dates;
            for (const int64_t t : *order) {
                const DateTime expected = DateTime::FromTime(t);
                const DateTime got = dates.FromTime(t);
                ASSERT_EQ(got.status(), expected.status()) << z.tz << " at " << t;
                ASSERT_EQ(got.value(), expected.value()) << z.tz << " at " << t;
            }
        }
    }
}
}  // namespace
