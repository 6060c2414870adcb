// The browser page's decisions: diverting navigations, new windows, status texts, wheel paging.
#include "views/dlg_browser_rules.h"

#include "core/vexo_messages.h"
#include "support/driven_clock.h"

#include <gtest/gtest.h>

namespace {

TEST(BrowserNavigateRules, DivertsOnlyClickedLinksOfGeneratedPages)
{
    struct Case {
        const char* what;
        const char* url;
        NavigateState state;
        bool cancel, openInPanel, countInterest, setDivert;
    };
    const Case cases[] = {
        {"blank loads", "about:blank", {true, true, PAGING_POST, 0}, false, false, false, true},
        {"blank marker is cancelled",
         "about:blank#",
         {false, false, PAGING_WEB, 0},
         true,
         false,
         false,
         false},
        {"web panel pages never divert",
         "http://a/",
         {false, true, PAGING_WEB, 0},
         false,
         false,
         false,
         false},
        {"generated page loads in place before diverting",
         "file:///t/p.html",
         {false, true, PAGING_LIST, 0},
         false,
         false,
         false,
         true},
        {"clicked link of a post page opens in the panel",
         "http://a/",
         {true, true, PAGING_POST, 0},
         true,
         true,
         true,
         true},
        {"clicked link of a list page counts interest",
         "http://a/",
         {true, true, PAGING_LIST, 0},
         true,
         true,
         true,
         true},
        {"clicked link of a table page counts nothing",
         "http://a/",
         {true, true, PAGING_TABLE, 0},
         true,
         true,
         false,
         true},
        {"source page in the post view diverts",
         "http://b/",
         {true, true, PAGING_WEBINVIEW, 0},
         true,
         true,
         false,
         true},
        {"script navigation stays", "http://a/", {true, false, PAGING_POST, 0}, false, false, false, true},
        {"javascript URL stays",
         "javascript:void(0)",
         {true, true, PAGING_POST, 0},
         false,
         false,
         false,
         true},
        {"local path with backslash stays",
         "C:\\x\\y.html",
         {true, true, PAGING_POST, 0},
         false,
         false,
         false,
         true},
        {"while the pop-up guard is up the page keeps it",
         "http://a/",
         {true, true, PAGING_LIST, 1},
         false,
         false,
         true,
         true},
        {"guard below zero diverts", "http://a/", {true, true, PAGING_TABLE, -3}, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NavigateDecision d = DecideBeforeNavigate(QString::fromLatin1(c.url), c.state);
        EXPECT_EQ(d.cancel, c.cancel);
        EXPECT_EQ(d.openInPanel, c.openInPanel);
        EXPECT_EQ(d.countInterest, c.countInterest);
        EXPECT_EQ(d.setDivert, c.setDivert);
    }
}

TEST(BrowserNewWindowRules, PopupsOfProgramPagesAndTabs)
{
    struct Case {
        const char* what;
        NewWindowState state;
        NewWindowChoice choice;
    };
    // guard, block, input, destroyed, shift, main
    const Case cases[] = {
        {"ordinary new window becomes a tab",
         {0, false, true, false, false, true},
         NewWindowChoice::AskMainWindow},
        {"shift gives a window of its own",
         {0, false, true, false, true, true},
         NewWindowChoice::SeparateWindow},
        {"no main window", {0, false, true, false, false, false}, NewWindowChoice::SeparateWindow},
        {"pop-up of a program page is blocked", {1, true, false, false, false, true}, NewWindowChoice::Block},
        {"blocked while the page is destroyed", {1, true, true, true, false, true}, NewWindowChoice::Block},
        {"clicked pop-up is not blocked",
         {1, true, true, false, false, true},
         NewWindowChoice::SeparateWindow},
        {"blocking off: own window", {2, false, false, false, false, true}, NewWindowChoice::SeparateWindow},
        {"guard below zero: tab", {-1, true, false, false, false, true}, NewWindowChoice::AskMainWindow},
        // guard, block, input, destroyed, shift, main, web page, user initiated
        {"web page's own pop-up is blocked",
         {0, false, true, false, false, true, true, false},
         NewWindowChoice::Block},
        {"web page's own pop-up with shift is blocked",
         {0, false, false, false, true, true, true, false},
         NewWindowChoice::Block},
        {"web page's clicked link becomes a tab",
         {0, false, false, false, false, true, true, true},
         NewWindowChoice::AskMainWindow},
        {"web page's clicked link with shift",
         {0, false, false, false, true, true, true, true},
         NewWindowChoice::SeparateWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecideNewWindow(c.state), c.choice);
    }
}

// A page's boxes, on a clock the test moves: one open at a time; a chain of boxes each asked for
// soon after the one before closed stops the page after the third; a pause ends a chain; only the
// user taking the tab elsewhere gives a stopped page boxes again.
TEST(PageBoxGuard, ChainsOfBoxesStopThePage)
{
    vexo::test::DrivenClock clock;
    struct Step {
        const char* what;
        uint32_t waitMs;  // before the page asks
        bool reset;       // the user took the tab elsewhere first
        bool shown;
        bool stopped;  // afterwards
    };
    const Step steps[] = {
        {"first box", 0, false, true, false},
        {"second right after", 10, false, true, false},
        {"third at the end of the gap", CPageBoxGuard::kChainGapMs, false, true, false},
        {"fourth stops the page", 100, false, false, true},
        {"stopped after any pause", 600000, false, false, true},
        {"the user went elsewhere", 0, true, true, false},
        {"second of the new chain", 500, false, true, false},
        {"a pause ends the chain", CPageBoxGuard::kChainGapMs + 1, false, true, false},
        {"second after the pause", 0, false, true, false},
        {"third after the pause", 0, false, true, false},
        {"fourth after the pause stops", 0, false, false, true},
    };
    CPageBoxGuard guard;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        clock.Advance(step.waitMs);
        if (step.reset)
            guard.Reset();
        const bool shown = guard.Open();
        EXPECT_EQ(shown, step.shown);
        if (shown) {
            EXPECT_TRUE(guard.IsOpen());
            EXPECT_FALSE(guard.Open()) << "a second box while one is open";
            clock.Advance(700);  // the user reads and answers
            guard.Close();
        }
        EXPECT_EQ(guard.IsStopped(), step.stopped);
    }
}

TEST(PageBoxGuard, TheTickWrapsWithoutEndingAChain)
{
    vexo::test::DrivenClock clock;
    clock.tick = 0xFFFFFFFFu - 50;
    CPageBoxGuard guard;
    for (int i = 0; i < CPageBoxGuard::kChainLimit; ++i) {
        ASSERT_TRUE(guard.Open());
        clock.Advance(40);
        guard.Close();
    }
    EXPECT_FALSE(guard.Open());
    EXPECT_TRUE(guard.IsStopped());
}

// Boxes spaced just beyond the chain's gap never make a chain, but more than a few within a
// minute stop the page; once stopped, a page that goes on asking at a loop's pace is looping.
TEST(PageBoxGuard, BoxesSpacedBeyondTheGapStopThePageWithinAMinute)
{
    vexo::test::DrivenClock clock;
    CPageBoxGuard guard;
    const uint32_t spacing = CPageBoxGuard::kChainGapMs + 100;
    const uint32_t started = clock.tick;
    int shown = 0;
    while (static_cast<uint32_t>(clock.tick - started) < CPageBoxGuard::kSpanMs && guard.Open()) {
        ++shown;
        clock.Advance(300);  // the user answers
        guard.Close();
        clock.Advance(spacing);
    }
    EXPECT_EQ(shown, CPageBoxGuard::kSpanLimit);
    EXPECT_TRUE(guard.IsStopped());
    EXPECT_FALSE(guard.IsLooping());

    // A page asking every few seconds after its stop is no loop; one asking without pause is.
    for (int i = 0; i < CPageBoxGuard::kLoopAsks; ++i) {
        clock.Advance(spacing);
        EXPECT_FALSE(guard.Open());
    }
    EXPECT_FALSE(guard.IsLooping());
    for (int i = 0; i < CPageBoxGuard::kLoopAsks; ++i)
        EXPECT_FALSE(guard.Open());
    EXPECT_TRUE(guard.IsLooping());

    // The user takes the tab elsewhere: the next page starts afresh, also its minute.
    guard.Reset();
    EXPECT_FALSE(guard.IsLooping());
    EXPECT_TRUE(guard.Open());
    guard.Close();
}

// A page that keeps asking by itself is stopped whatever its spacing, once it has had its few
// boxes; boxes it asks for in answer to the user's clicks go on, and the click's box still shows
// once the page is stopped for its own.
TEST(PageBoxGuard, APageThatKeepsAskingIsStoppedWhateverItsSpacing)
{
    vexo::test::DrivenClock clock;
    struct Case {
        const char* what;
        uint32_t spacingMs;
        bool userStarted;
        int shown;  // of 3 * kSpanLimit asks
    };
    const Case cases[] = {
        {"12.5 s apart", 12500, false, CPageBoxGuard::kPageLimit},
        {"just beyond a minute's share", CPageBoxGuard::kSpanMs / CPageBoxGuard::kSpanLimit + 1, false,
         CPageBoxGuard::kPageLimit},
        {"ten minutes apart", 600000, false, CPageBoxGuard::kPageLimit},
        {"12.5 s apart, each after the user's click", 12500, true, 3 * CPageBoxGuard::kSpanLimit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPageBoxGuard guard;
        int shown = 0;
        for (int i = 0; i < 3 * CPageBoxGuard::kSpanLimit; ++i) {
            if (c.userStarted)
                guard.UserInput();
            if (guard.Open(c.userStarted)) {
                ++shown;
                clock.Advance(300);  // the user answers
                guard.Close();
            }
            clock.Advance(c.spacingMs);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(guard.IsStopped(), !c.userStarted);
        // Stopped for its spacing, it gets no box of its own; the user's click still gets its box.
        EXPECT_EQ(guard.Open(), c.userStarted);
        guard.Close();
        guard.UserInput();
        EXPECT_TRUE(guard.Open(true));
        guard.Close();
    }
}

// A button that shows a box on each click, clicked again a while after each box was answered:
// every click shows its box and the page is never stopped, whatever the spacing. What else the
// page asks for while it handles the click is its own: a handler that loops over alert shows the
// click's box and a chain of the page's own, then is stopped; a second box after each click is
// counted as the page's, and only it stops.
TEST(PageBoxGuard, EachClickOfTheUserGetsItsBox)
{
    vexo::test::DrivenClock clock;
    struct Case {
        const char* what;
        uint32_t spacingMs;  // from the answer to the next click
        int boxesPerClick;   // the page asks for, while it handles the click
        int clicks;
        int shown;
        bool stopped;
        bool looping;  // its scripts are to end
    };
    const Case cases[] = {
        {"a click at once after each answer", 0, 1, 12, 12, false, false},
        {"a click a second after each answer", 1000, 1, 12, 12, false, false},
        {"a click every 4 s", 4000, 1, 12, 12, false, false},
        {"a click every 12.5 s, beyond the page's own limit", 12500, 1, 3 * CPageBoxGuard::kPageLimit,
         3 * CPageBoxGuard::kPageLimit, false, false},
        {"a handler that loops over alert", 1000, 1000, 1, 1 + CPageBoxGuard::kChainLimit, true, true},
        {"two boxes a click, a second apart", 1000, 2, 12, 12 + CPageBoxGuard::kChainLimit, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPageBoxGuard guard;
        int shown = 0;
        for (int click = 0; click < c.clicks; ++click) {
            guard.UserInput();
            for (int ask = 0; ask < c.boxesPerClick; ++ask) {
                if (!guard.Open(true))
                    continue;
                ++shown;
                clock.Advance(300);  // the user answers
                guard.Close();
            }
            clock.Advance(c.spacingMs);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(guard.IsStopped(), c.stopped);
        EXPECT_EQ(guard.IsLooping(), c.looping);
    }
}

// A box the page asks for by itself, with the user's input long gone, is the page's own even
// when the last click never had its box; and the user's box goes to no chain of the page's own.
TEST(PageBoxGuard, TheUsersBoxIsNoLinkOfThePagesChain)
{
    vexo::test::DrivenClock clock;
    CPageBoxGuard guard;
    guard.UserInput();
    for (int i = 0; i < CPageBoxGuard::kChainLimit; ++i) {
        ASSERT_TRUE(guard.Open());
        clock.Advance(100);
        guard.Close();
        // The user's box between two of the page's own, answered after a long read.
        guard.UserInput();
        ASSERT_TRUE(guard.Open(true));
        clock.Advance(CPageBoxGuard::kChainGapMs + 1000);
        guard.Close();
        clock.Advance(10);
    }
    // Each of the page's own came long after the one before closed: no chain.
    EXPECT_TRUE(guard.Open());
    guard.Close();
    EXPECT_FALSE(guard.IsStopped());
}

// The user's click or key counts for what follows at once, and no longer.
TEST(UserInputMoment, HoldsForAMomentOnly)
{
    vexo::test::DrivenClock clock;
    CUserInputMoment input;
    EXPECT_FALSE(input.Holds());
    input.Note();
    clock.Advance(CUserInputMoment::kMomentMs);
    EXPECT_TRUE(input.Holds());
    clock.Advance(1);
    EXPECT_FALSE(input.Holds());
    input.Note();
    input.Clear();
    EXPECT_FALSE(input.Holds());
}

// While the page handles the user's click or key, what it asks for is the user's however late the
// page came to it; its end, or a navigation that took the input, ends that.
TEST(UserInputMoment, HoldsWhileThePageHandlesTheInput)
{
    vexo::test::DrivenClock clock;
    CUserInputMoment input;
    input.Note();
    clock.Advance(CUserInputMoment::kMomentMs + 900);
    EXPECT_FALSE(input.Holds());
    input.Begin();
    EXPECT_TRUE(input.Holds());
    clock.Advance(5000);
    EXPECT_TRUE(input.Holds());
    input.End();
    EXPECT_FALSE(input.Holds());
    input.Begin();
    input.Clear();
    EXPECT_FALSE(input.Holds());
}

TEST(BrowserStatusText, LinkActionsShowTheirAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        {"rezozi:?action=readon|3|url=http://example.com/p?a=1", "http://example.com/p?a=1"},
        {"rezozi:?action=read|3", ""},
        {"http://example.com/url=x", "http://example.com/url=x"},
        {"Rezozi:?action=readon|3|url=x", "Rezozi:?action=readon|3|url=x"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(StatusTextForPage(QString::fromLatin1(text)), QString::fromLatin1(shown)) << text;
}

class WheelPagerTest : public ::testing::Test {
protected:
    platform::UINT Turn(int delta, bool atBottom, bool atTop, bool ctrl = false)
    {
        CWheelPager::Input input;
        input.delta = delta;
        input.pagingMode = mode;
        input.useWheelScroll = useWheelScroll;
        input.ctrlDown = ctrl;
        input.atBottom = atBottom;
        input.atTop = atTop;
        input.hasMainWindow = true;
        input.now = now;
        return pager.OnWheel(input, lastTick);
    }

    CWheelPager pager;
    int mode = PAGING_POST;
    bool useWheelScroll = false;
    uint32_t now = 100000;
    uint32_t lastTick = 0;
};

TEST_F(WheelPagerTest, FourthTurnAtAnEdgePagesByMode)
{
    struct Case {
        int mode;
        int delta;
        platform::UINT message;
    };
    const Case cases[] = {
        {PAGING_POST, -120, WM_VEXO_NEXTPOST},
        {PAGING_POST, 120, WM_VEXO_PREVPOST},
        {PAGING_LIST, -120, WM_VEXO_NEXTPAGE},
        {PAGING_LIST, 120, WM_VEXO_PREVPAGE},
        {PAGING_WEB, -120, 0},
        {PAGING_TABLE, -120, 0},
        {PAGING_WEBINVIEW, 120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " delta " << c.delta);
        pager = CWheelPager();
        mode = c.mode;
        lastTick = 0;
        const bool bottom = c.delta < 0;
        EXPECT_EQ(Turn(c.delta, bottom, !bottom), 0u);
        EXPECT_EQ(Turn(c.delta, bottom, !bottom), 0u);
        EXPECT_EQ(Turn(c.delta, bottom, !bottom), 0u);
        EXPECT_EQ(Turn(c.delta, bottom, !bottom), c.message);
    }
}

TEST_F(WheelPagerTest, TurnAwayFromTheEdgeStartsAgain)
{
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);  // armed
    EXPECT_EQ(Turn(120, false, false), 0u);  // scrolls up inside the page
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), WM_VEXO_NEXTPOST);
}

TEST_F(WheelPagerTest, CommandsOfAllPagesAreAtLeast500MsApart)
{
    EXPECT_EQ(Turn(-120, true, false, true), WM_VEXO_NEXTPOST);
    EXPECT_EQ(lastTick, now);
    // Another page (its own pager, the same shared time) within 500 ms: ignored.
    CWheelPager other;
    CWheelPager::Input input;
    input.delta = -120;
    input.pagingMode = PAGING_LIST;
    input.ctrlDown = true;
    input.hasMainWindow = true;
    input.now = now + 499;
    EXPECT_EQ(other.OnWheel(input, lastTick), 0u);
    input.now = now + 500;
    EXPECT_EQ(other.OnWheel(input, lastTick), WM_VEXO_NEXTPAGE);
    EXPECT_EQ(lastTick, now + 500);
}

TEST_F(WheelPagerTest, CtrlPagesAtOnceAndTheCountdownRestartsAfterALoad)
{
    EXPECT_EQ(Turn(120, false, false, true), WM_VEXO_PREVPOST);
    now += 500;
    EXPECT_EQ(Turn(-120, false, false, true), WM_VEXO_NEXTPOST);
    now += 100;
    EXPECT_EQ(Turn(-120, false, false, true), 0u);  // too soon

    // A new page: the edge needs its turns again, even when the last edge was the same.
    now += 1000;
    pager = CWheelPager();
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);
    pager.ResetCountdown();  // without it the next turn would arm and the one after send
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), 0u);
    EXPECT_EQ(Turn(-120, true, false), WM_VEXO_NEXTPOST);
}

TEST_F(WheelPagerTest, SettingTurnsWheelPagingOff)
{
    useWheelScroll = true;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Turn(-120, true, false, i % 2 == 0), 0u);
}

}  // namespace
