/*
 * Places two panes and a CSplitterCtrl in an 800 by 600 window and checks how the bar divides
 * them. Style 1 sets the panes side by side, style 2 one above the other. Create takes the
 * starting style and position from profile values keyed by the control id, so tests that need
 * stored values write them first. A press starts a drag shown by a ghost rectangle, and the
 * release either moves the bar or, on the same spot, toggles the first pane's collapse.
 */
#include "controls/splitter_ctrl.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/window.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include "support/widget_input.h"

namespace {

class SplitterTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so the skin path and the later profile writes are made
        // inside the private home.
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
        owner_ = std::make_unique<platform::Window>();
        owner_->resize(800, 600);
        a_ = new QWidget;
        b_ = new QWidget;
    }
    void TearDown() override
    {
        // The window goes before the base tears down the home, so no splitter window is left alive
        // beyond the home it was set up in.
        owner_.reset();
        PrivateHomeTest::TearDown();
    }
    CSplitterCtrl* Make(unsigned style, int minA, int minB, bool keep = true, unsigned id = 1049)
    {
        auto* s = new CSplitterCtrl;
        // The 0 before `keep` asks for no particular thickness and gives a bar 1 pixel thick; a
        // positive value such as 4 is used as it is.
        s->Create(style, owner_.get(), a_, b_, id, QRect(0, 0, 800, 600), 3, minA, minB, 0, keep);
        return s;
    }
    std::unique_ptr<platform::Window> owner_;
    QWidget* a_ = nullptr;
    QWidget* b_ = nullptr;
};

TEST_F(SplitterTest, MissingProfileGivesTheFirstPaneItsMinimum)
{
    CSplitterCtrl* s = Make(1, 212, 348);
    EXPECT_EQ(s->Thickness(), 1);
    EXPECT_EQ(a_->geometry(), QRect(0, 0, 212, 600));
    EXPECT_EQ(s->BarRect(), QRect(212, 0, 1, 600));
    // The three parts fill the width without a gap: 212 for the first pane, 1 for the bar and 587
    // for the second add up to 800.
    EXPECT_EQ(b_->geometry(), QRect(213, 0, 587, 600));
    EXPECT_EQ(s->Position(), 212);
}

TEST_F(SplitterTest, StoredStyleAndPositionAreUsedAndZeroIsNeverWritten)
{
    WriteProfileIntValue(QStringLiteral("splt\\style1051"), QStringLiteral("style"), 2);
    WriteProfileIntValue(QStringLiteral("splt\\init_h1051"), QStringLiteral("HorizSplitPos"), 250);
    // Asks for style 1, but the stored style 2 wins, so the position is read from the horizontal
    // key and sets the pane's height.
    CSplitterCtrl* s = Make(1, 100, 300, true, 1051);
    EXPECT_EQ(s->GetStyle(), 2);
    EXPECT_EQ(a_->height(), 250);
    // a style other than 1 or 2 in the profile is ignored
    WriteProfileIntValue(QStringLiteral("splt\\style7"), QStringLiteral("style"), 5);
    CSplitterCtrl* other = new CSplitterCtrl;
    other->Create(1, owner_.get(), new QWidget, new QWidget, 7, QRect(0, 0, 400, 300), 0, 10, 10, 4, true);
    EXPECT_EQ(other->GetStyle(), 1);
    EXPECT_EQ(other->Thickness(), 4);
    other->SaveState();
    // The default of -1 tells a missing value from a written one. Here the ignored 5 has been
    // replaced by the style in use.
    EXPECT_EQ(GetProfileIntValue(QStringLiteral("splt\\style7"), QStringLiteral("style"), -1), 1);
    // position 10 + 2 (half the thickness) is written
    EXPECT_EQ(GetProfileIntValue(QStringLiteral("splt\\init_v7"), QStringLiteral("VertSplitPos"), -1), 12);
}

TEST_F(SplitterTest, ClickCollapsesAndRestoresTheFirstPane)
{
    WriteProfileIntValue(QStringLiteral("splt\\init_v1049"), QStringLiteral("VertSplitPos"), 300);
    CSplitterCtrl* s = Make(1, 212, 348);
    // A child of a window that is not shown never counts as visible, so the isVisible checks below
    // mean something only after this.
    owner_->show();
    ASSERT_EQ(a_->width(), 300);
    const QPoint onBar(s->BarRect().center().x(), 200);
    widget_input::Press(s, onBar);
    ASSERT_TRUE(s->Dragging());
    EXPECT_FALSE(s->GhostRect().isEmpty());
    widget_input::Release(s, onBar);
    EXPECT_TRUE(s->IsCollapsed());
    EXPECT_FALSE(a_->isVisible());
    EXPECT_EQ(s->BarRect().left(), 0);
    EXPECT_EQ(b_->geometry().left(), 1);
    // the collapsed pane's width is saved, never the edge position
    s->SaveState();
    EXPECT_EQ(GetProfileIntValue(QStringLiteral("splt\\init_v1049"), QStringLiteral("VertSplitPos"), -1),
              300);
    // Taken afresh from BarRect, because the collapse moved the bar to the left edge and the old
    // point no longer lies on it.
    const QPoint onEdge(s->BarRect().center().x(), 200);
    widget_input::Press(s, onEdge);
    widget_input::Release(s, onEdge);
    EXPECT_FALSE(s->IsCollapsed());
    EXPECT_TRUE(a_->isVisible());
    EXPECT_EQ(a_->width(), 300);
}

TEST_F(SplitterTest, DragStopsAtTheMinimumsAndRestoresACollapsedPaneFirst)
{
    CSplitterCtrl* s = Make(1, 212, 348);
    owner_->show();
    const QPoint onBar(s->BarRect().center().x(), 100);
    widget_input::Press(s, onBar);
    widget_input::Move(s, QPoint(5, 100));
    EXPECT_EQ(s->GhostRect().left(), 212);
    // The release position decides, not the last move: the ghost stood at 212, yet releasing at
    // 790 puts the bar at 452, the furthest place that leaves the second pane its 348.
    widget_input::Release(s, QPoint(790, 100));
    EXPECT_EQ(s->BarRect().left(), 800 - 348);
    s->CollapseFirstPane(false);
    ASSERT_TRUE(s->IsCollapsed());
    widget_input::Press(s, QPoint(s->BarRect().center().x(), 100));
    // Press and release lie far apart, so this is a drag and not a click: the pane comes back at
    // the dropped width of 260 rather than at its earlier 452.
    widget_input::Release(s, QPoint(260, 100));
    EXPECT_FALSE(s->IsCollapsed());
    EXPECT_TRUE(a_->isVisible());
    EXPECT_EQ(a_->width(), 260);
}

TEST_F(SplitterTest, HotZoneReachesThreePixelsBesideTheBar)
{
    CSplitterCtrl* s = Make(1, 212, 348);
    owner_->show();
    // The filter is given screen coordinates, so the bar's left edge is mapped to global first.
    // With a bar 1 pixel thick the zone runs from x 209 to 215 in the splitter's coordinates.
    const QPoint bar = s->mapToGlobal(QPoint(212, 50));
    struct Case {
        int dx;
        bool consumed;
    };
    for (const Case c : {Case{0, true}, Case{-3, true}, Case{3, true}, Case{-4, false}, Case{4, false}}) {
        platform::Message move;
        move.message = platform::WM_MOUSEMOVE;
        move.ptX = bar.x() + c.dx;
        move.ptY = bar.y();
        EXPECT_EQ(s->FilterMouseMessage(move), c.consumed) << c.dx;
    }
    // a press beside the bar over a pane starts the drag through the application's filter
    widget_input::Press(b_, b_->mapFromGlobal(QPoint(bar.x() + 2, bar.y())));
    // The press was sent to the second pane, which starts at 213, and not to the splitter, so only
    // the filter can have started this drag.
    EXPECT_TRUE(s->Dragging());
    widget_input::Key(s, Qt::Key_Escape);
    EXPECT_FALSE(s->Dragging());
    EXPECT_TRUE(s->GhostRect().isEmpty());
    // Escape drops the drag without moving the bar.
    EXPECT_EQ(s->BarRect().left(), 212);
}

TEST_F(SplitterTest, StyleSwitchKeepsTheProportionAndTheCollapse)
{
    CSplitterCtrl* s = new CSplitterCtrl;
    s->Create(2, owner_.get(), a_, b_, 1051, QRect(0, 0, 800, 500), 4, 100, 100, 0, true);
    owner_->show();
    // 40 % of the height
    widget_input::Press(s, QPoint(400, s->BarRect().center().y()));
    widget_input::Release(s, QPoint(400, 200));
    ASSERT_EQ(s->Position(), 200);
    s->SetStyle(1);
    EXPECT_EQ(s->GetStyle(), 1);
    EXPECT_EQ(s->Position(), 320);  // 40 % of 800
    EXPECT_EQ(a_->geometry(), QRect(0, 0, 320, 500));
    s->CollapseFirstPane(false);
    // Switching while collapsed also converts the remembered size, so the pane stays hidden now
    // and returns in proportion to the new direction.
    s->SetStyle(2);
    EXPECT_TRUE(s->IsCollapsed());
    EXPECT_FALSE(a_->isVisible());
    EXPECT_TRUE(s->RestorePane());
    EXPECT_EQ(a_->height(), 200);  // 500 x 320 / 800
    s->SetStyle(2);                // same style: nothing
    EXPECT_EQ(a_->height(), 200);
}

TEST_F(SplitterTest, LinkedSplitterLearnsWhereTheBarsMeetAndPaintsItsBar)
{
    auto* main = new CSplitterCtrl;
    main->Create(1, owner_.get(), a_, b_, 1049, QRect(0, 0, 800, 600), 3, 212, 348, 6, false);
    auto* across = new CSplitterCtrl;
    across->Create(2, owner_.get(), new QWidget, new QWidget, 1051, QRect(0, 0, 800, 600), 4, 100, 100, 6,
                   false);
    owner_->show();
    // The link runs one way here: `across` reports its bar to `main`, and `main` keeps the
    // intersection with its own bar. With both bars 6 thick the meeting place is 6 wide and 4
    // high.
    across->SetLinkedWindow(main->handle());
    // the crossing bar (narrowed by a pixel each side) meets the main bar's column
    const QRect meet = main->LinkedIntersection();
    ASSERT_FALSE(meet.isEmpty());
    EXPECT_EQ(meet.left(), main->BarRect().left());
    EXPECT_EQ(meet.right(), main->BarRect().right());
    EXPECT_EQ(meet.top(), across->BarRect().top() + 1);
    EXPECT_EQ(meet.bottom(), across->BarRect().bottom() - 1);
    across->hide();  // a hidden splitter sends an empty bar
    EXPECT_TRUE(main->LinkedIntersection().isEmpty());
    const QImage image = main->grab().toImage();
    EXPECT_EQ(image.pixel(main->BarRect().center().x(), 300),
              0xFF000000u | platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_COMMON_OUTLINE)));
    // A pixel beside the bar must differ, otherwise a window filled entirely with the outline
    // colour would pass the check above.
    EXPECT_NE(image.pixel(main->BarRect().right() + 5, 300), image.pixel(main->BarRect().center().x(), 300));
}

}  // namespace
