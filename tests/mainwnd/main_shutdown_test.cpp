// The orderly shutdown's order, its once-only guard, the WM_CLOSE decision and the saved rectangle.
#include "mainwnd/main_shutdown.h"
#include "core/registry_access.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Stands in for the window side of the close: CCloseFrame calls back into it for each step, each
// trace line and the clock. Steps and traces go into separate vectors, so the test checks the
// order within each, not how the two interleave.
class RecordingSteps : public ICloseFrameSteps {
public:
    std::vector<CloseStep> steps;
    std::vector<QString> traces;
    // Set only after construction, because CCloseFrame takes the steps object in its constructor.
    // While it is null, the re-entry check in RunCloseStep is skipped.
    CCloseFrame* frame = nullptr;
    uint32_t tick = 1000;

    void RunCloseStep(CloseStep step) override
    {
        steps.push_back(step);
        // A fake clock that moves only when a step runs makes the traced durations exact and
        // independent of the machine's speed.
        tick += 10;
        // A second request in the middle (SIGTERM while the menu's exit runs) does nothing.
        if (step == CloseStep::StopPostStore && frame != nullptr) {
            // If the guard let this nested call through, its steps would also show up as extra
            // entries in the recorded list.
            EXPECT_FALSE(frame->CloseFrame());
        }
    }
    void TraceClose(const QString& text) override { traces.push_back(text); }
    uint32_t CloseTickCount() const override { return tick; }
};

TEST(CloseFrameTest, EveryStepOnceInOrderAndNeverTwice)
{
    RecordingSteps steps;
    CCloseFrame frame(steps);
    steps.frame = &frame;
    EXPECT_TRUE(frame.CloseFrame());
    EXPECT_FALSE(frame.CloseFrame());

    const std::vector<CloseStep> expected = {
        CloseStep::HideWindows,       CloseStep::ReleaseDialogs,     CloseStep::SaveOpenPages,
        CloseStep::SaveSplitters,     CloseStep::SaveWindowRect,     CloseStep::SaveSubscriptions,
        CloseStep::SetClosing,        CloseStep::StopPeerEngine,     CloseStep::SaveVersionMarks,
        CloseStep::ReleaseEnclosures, CloseStep::StopPostStore,      CloseStep::DeleteChatLink,
        CloseStep::DeletePanes,       CloseStep::SaveNotifyGeometry, CloseStep::PumpMessages,
        CloseStep::PostQuit,          CloseStep::RemoveTrayIcon,
    };
    EXPECT_EQ(steps.steps, expected);

    // Each duration covers the steps since the previous mark, 10 ms a step.
    const QString line(40, QLatin1Char('='));
    // The first four steps give 40, the next two 20, then three give 30, one gives 10, two give 20
    // and DeletePanes gives 10. That is 13 of the 17 steps; the last four appear in no duration.
    const std::vector<QString> traces = {
        QStringLiteral("close frame"),
        line,
        QStringLiteral("View Clear Time : 40"),
        QStringLiteral("OPML Save Time : 20"),
        QStringLiteral("Clear GD LP Time : 30"),
        QStringLiteral("Enclosure Manager Release Time : 10"),
        QStringLiteral("RD Release Time : 20"),
        QStringLiteral("Subscribe Release Time : 10"),
        line,
        QStringLiteral("end of close frame"),
    };
    EXPECT_EQ(steps.traces, traces);
}

TEST(CloseFrameTest, CloseDecision)
{
    struct Case {
        bool exitSetting;
        bool tick;
        CloseAction action;
    };
    // Without the exit setting the tick has no influence. With it, the tick chooses between
    // closing now and closing later.
    const Case cases[] = {
        {false, false, CloseAction::HideToTray},
        {false, true, CloseAction::HideToTray},
        {true, true, CloseAction::CloseNow},
        {true, false, CloseAction::CloseLater},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideCloseAction(c.exitSetting, c.tick), c.action) << c.exitSetting << c.tick;
}

TEST(CloseFrameTest, RectangleSavedForTheNextStart)
{
    const QRect normal(100, 80, 900, 700);
    const QRect window(0, 0, 1920, 1080);
    struct Case {
        bool read;
        bool ownMaximized;
        bool shownNormal;
        std::optional<QRect> expected;
    };
    // A failed read wins over the other flags. After that the window rectangle is used only when
    // the window is shown normally and is not own-maximized.
    const Case cases[] = {
        {false, false, true, std::nullopt},  // placement unreadable: the old values stay
        {true, false, true, window},
        {true, true, true, normal},    // own-maximized: the rectangle from before the maximize
        {true, false, false, normal},  // minimized to the tray: the remembered rectangle
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectToSave(c.read, c.ownMaximized, c.shownNormal, normal, window), c.expected);
}

class SaveRectTest : public vexo::test::PrivateHomeTest {};

TEST_F(SaveRectTest, WritesTheFourValuesAsText)
{
    // QRect takes left, top, width and height. A width computed as right() minus left() would give
    // 1023 here, since right() is the last column inside. The negative left edge must keep its
    // sign in the text.
    SaveWindowRect(QRect(-5, 12, 1024, 768));
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("cx"), true, true), QStringLiteral("1024"));
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("cy"), true, true), QStringLiteral("768"));
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("pleft"), true, true), QStringLiteral("-5"));
    EXPECT_EQ(RegReadString(QString(), QStringLiteral("ptop"), true, true), QStringLiteral("12"));
}

}  // namespace
