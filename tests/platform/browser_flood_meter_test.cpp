// The judge of what a page keeps asking the engine for: fed reports on the counter's own clock,
// as a page's script or the engine's requests make them, early or late, alone or many at once.
#include "platform/browser_flood_meter.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A report: the counter's clock (ms) and the asks made since the last one.
using Reports = std::vector<std::pair<int64_t, int64_t>>;

// `perSecond` asks a second, told every `everyMs` from `fromMs` to `untilMs`.
Reports Steady(int perSecond, int64_t everyMs, int64_t untilMs, int64_t fromMs = 0)
{
    Reports reports;
    for (int64_t at = fromMs + everyMs; at <= untilMs; at += everyMs)
        reports.emplace_back(at, perSecond * everyMs / 1000);
    return reports;
}

Reports Then(Reports first, const Reports& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Reports TwoSecondFloods()
{
    Reports reports;
    for (int64_t start = 0; start < 60000; start += 12000)
        reports = Then(reports, Steady(1900, 10, start + 2000, start));
    return reports;
}

// The clock of the first report the meter judged a flood; -1 for none.
int64_t FirstFlood(platform::BrowserFloodMeter& meter, const Reports& reports)
{
    for (const auto& [at, count] : reports) {
        if (meter.Note(at, count))
            return at;
    }
    return -1;
}

TEST(BrowserFloodMeter, JudgesThePaceAPageAsksAtOnItsOwnClock)
{
    struct Case {
        const char* name;
        int mark;
        Reports reports;
        int64_t flooded;  // the report's clock, -1 for none
    };
    const Case cases[] = {
        {"titles at 1,900 a second, told every 10 ms", 500, Steady(1900, 10, 10000), 3010},
        // The program is slow to answer: the page's script tells it only every 700 ms.
        {"the same titles, told every 700 ms", 500, Steady(1900, 700, 10000), 4200},
        // 100 a second ahead of the mark, from the 60 of the first report: 500 ahead after 4.4 s.
        {"titles just above the mark are judged once a second's worth ahead", 500, Steady(600, 100, 10000),
         4600},
        {"titles at 400 a second, for long", 500, Steady(400, 10, 60000), -1},
        {"a clock in the title, once a frame", 500, Steady(60, 16, 60000), -1},
        // Two hundred frames sent elsewhere about once a second, as the page's timers come.
        {"two hundred frames a second, unevenly",
         100,
         {{0, 200}, {1300, 200}, {2000, 200}, {2900, 200}, {3400, 200}, {4600, 200}},
         3400},
        {"two hundred frames at the load, then one every 500 ms", 100,
         Then({{0, 200}}, Steady(2, 500, 20000)), -1},
        {"floods of two seconds, twelve seconds apart", 500, TwoSecondFloods(), -1},
        // A new document's clock starts over: what the last one asked is forgotten.
        {"a clock that goes back", 500, Then(Steady(1900, 10, 2500), Steady(1900, 10, 2500)), -1},
    };
    for (const Case& c : cases) {
        platform::BrowserFloodMeter meter(c.mark, 3);
        EXPECT_EQ(FirstFlood(meter, c.reports), c.flooded) << c.name;
    }
}

TEST(BrowserFloodMeter, StartsAnewAfterAReset)
{
    platform::BrowserFloodMeter meter(100, 3);
    EXPECT_EQ(FirstFlood(meter, Steady(1000, 100, 2900)), -1);
    meter.Reset();
    // Counted from the reset, not from the asks before it.
    EXPECT_EQ(FirstFlood(meter, Steady(1000, 100, 9000, 2900)), 6000);
}

}  // namespace
