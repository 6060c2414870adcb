// The one-second tick's schedule, driven tick by tick: which job runs on which tick.
#include "mainwnd/vexo_dlg_tick.h"

#include <gtest/gtest.h>
#include <vector>

using namespace mainwnd;

namespace {

// The ticks (counted from 1) on which `job` ran during `count` ticks.
std::vector<int> TicksOf(unsigned job, int count, const TickConditions& conditions)
{
    // A fresh schedule for each call starts the counters over, so the ticks returned for one job
    // never depend on an earlier call.
    CMainTickSchedule schedule;
    std::vector<int> ticks;
    for (int tick = 1; tick <= count; ++tick) {
        // Step advances the schedule and returns the due jobs as a bit mask, so it must be called
        // exactly once per tick.
        if (schedule.Step(conditions) & job)
            ticks.push_back(tick);
    }
    return ticks;
}

}  // namespace

TEST(MainTick, PeriodicJobsRunOnTheirTicks)
{
    TickConditions all;
    all.paneExists = true;
    all.useSync = true;
    struct Case {
        const char* name;
        unsigned job;
        std::vector<int> ticks;
    };
    // 250 ticks cover several full periods: 8 * 31 = 248, 4 * 61 = 244 and 2 * 121 = 242 are the
    // last runs that fit. Listing every tick also catches a period that drifts after its first
    // run.
    const Case cases[] = {
        {"refresh check every 31", kTickPaneRefresh, {31, 62, 93, 124, 155, 186, 217, 248}},
        {"search manager every 31", kTickSearch, {31, 62, 93, 124, 155, 186, 217, 248}},
        {"attention upload every 61", kTickAttention, {61, 122, 183, 244}},
        {"sync check every 121", kTickSync, {121, 242}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TicksOf(c.job, 250, all), c.ticks) << c.name;
}

TEST(MainTick, CountersStandStillWhileTheirPartIsAway)
{
    CMainTickSchedule schedule;
    TickConditions none;
    // 200 ticks outlast both periods. Had the counters moved, the pane's would stand 14 ticks into
    // a new period (200 - 6 * 31), and its first refresh below would come at tick 17 instead of
    // 31.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(schedule.Step(none) & (kTickPaneRefresh | kTickSync | kTickPeerNetwork | kTickChatLink),
                  0u);
    EXPECT_EQ(schedule.PaneCounter(), 0);
    EXPECT_EQ(schedule.SyncCounter(), 0);

    // Once the pane and sync are there, their first runs come a full period later.
    TickConditions later;
    later.paneExists = true;
    later.useSync = true;
    int firstRefresh = 0;
    int firstSync = 0;
    // The same schedule goes on here. A job that has not run by tick 121 leaves its variable at 0,
    // which fails the checks below.
    for (int tick = 1; tick <= 121 && (firstRefresh == 0 || firstSync == 0); ++tick) {
        const unsigned jobs = schedule.Step(later);
        if ((jobs & kTickPaneRefresh) && firstRefresh == 0)
            firstRefresh = tick;
        if ((jobs & kTickSync) && firstSync == 0)
            firstSync = tick;
    }
    EXPECT_EQ(firstRefresh, 31);
    EXPECT_EQ(firstSync, 121);
}

TEST(MainTick, ChatLinkJobsRunEveryTickWhileUp)
{
    TickConditions chat;
    chat.chatLinkExists = true;
    EXPECT_EQ(TicksOf(kTickChatLink, 3, chat), (std::vector<int>{1, 2, 3}));
    // The link exists but nobody is logged in, so the peer network job must stay idle.
    EXPECT_TRUE(TicksOf(kTickPeerNetwork, 3, chat).empty());
    chat.chatLoggedIn = true;
    EXPECT_EQ(TicksOf(kTickPeerNetwork, 3, chat), (std::vector<int>{1, 2, 3}));
}

TEST(MainTick, PeerUpkeepRunsWhileTheListenerAcceptsWithTheChatLinkDown)
{
    struct Case {
        bool loggedIn;
        bool listening;
        unsigned job;  // what runs on every tick; 0: neither
    };
    const Case cases[] = {
        {true, true, kTickPeerNetwork},
        {true, false, kTickPeerNetwork},
        {false, true, kTickPeerUpkeep},
        {false, false, 0},
    };
    for (const Case& c : cases) {
        TickConditions conditions;
        conditions.chatLoggedIn = c.loggedIn;
        conditions.peerListening = c.listening;
        // Both jobs are checked in every row, which proves that they exclude each other: with
        // login and listener both on, only kTickPeerNetwork runs.
        for (unsigned job : {kTickPeerNetwork, kTickPeerUpkeep}) {
            const std::vector<int> expected = job == c.job ? std::vector<int>{1, 2, 3} : std::vector<int>{};
            EXPECT_EQ(TicksOf(job, 3, conditions), expected) << c.loggedIn << c.listening << job;
        }
    }
}
