// The deadlines of the check at log-in, on a driven clock.
#include "updater/check_deadline.h"
#include "support/driven_clock.h"
#include "updater/updater_settings.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckDeadlineTest, EachRequestGetsItsOwnDeadlineCutToWhatIsLeftOfTheWhole)
{
    const struct {
        const char* what;
        uint32_t startTick;
        int totalMs;
        uint32_t elapsedMs;
        int expected;
    } cases[] = {
        {"at the start", 100000, 7500, 0, 5000},
        {"after one slow answer", 100000, 7500, 4500, 3000},
        {"just before the end", 100000, 7500, 7499, 1},
        {"at the end: no request", 100000, 7500, 7500, 0},
        {"long after the end", 100000, 7500, 60000, 0},
        {"across the tick's wrap", 0xFFFFF000u, 7500, 4500, 3000},
        {"no bound for the whole", 100000, 0, 60000, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vexo::test::DrivenClock clock;
        clock.tick = c.startTick;
        const CheckDeadline deadline(5000, c.totalMs);
        clock.Advance(c.elapsedMs);
        EXPECT_EQ(deadline.NextRequestMs(), c.expected);
    }
    // The whole check of the default settings: a few seconds more than one request.
    UpdaterSettings settings;
    EXPECT_EQ(settings.CheckTotalMs(), 7500);
}

}  // namespace
