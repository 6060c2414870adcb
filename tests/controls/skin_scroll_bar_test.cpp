/*
 * Drives a CSkinScrollBar tied to the vertical scroll bar of a QAbstractScrollArea and reads the
 * outcome back from that target, which holds the position. Clicks, a held button and drags go to
 * the skin bar, while Pos() tells how far the target moved. ThumbTop() and grabbed pictures cover
 * the other direction, from position to thumb. Where a test sets the position or range itself, it
 * calls UpdateThumb before looking at the thumb.
 */
#include "controls/skin_scroll_bar.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include "support/widget_input.h"

namespace {

// The parent owns both children and deletes them with itself, so the raw pointers need no
// clean-up. The page step of 5 differs from the single step of 1, so a track click that paged
// would show up as a jump of 5.
struct ScrollFixture {
    QWidget parent;
    QAbstractScrollArea* target;
    CSkinScrollBar* bar;
    explicit ScrollFixture(int limit, int height = 200)
    {
        target = new QAbstractScrollArea(&parent);
        target->verticalScrollBar()->setRange(0, limit);
        target->verticalScrollBar()->setSingleStep(1);
        target->verticalScrollBar()->setPageStep(5);
        bar = new CSkinScrollBar(&parent);
        bar->setGeometry(0, 0, 12, height);
        bar->m_pTarget = target;
    }
    int Pos() const { return target->verticalScrollBar()->value(); }
};

struct ThumbCase {
    int height;
    int limit;
    int pos;
    int top;
};

class ThumbPlace : public ::testing::TestWithParam<ThumbCase> {};

TEST_P(ThumbPlace, FollowsTheTargetsPosition)
{
    const ThumbCase& c = GetParam();
    ScrollFixture f(c.limit, c.height);
    f.target->verticalScrollBar()->setValue(c.pos);
    f.bar->UpdateThumb();
    EXPECT_EQ(f.bar->ThumbTop(), c.top);
}

// 200 high with 10 lines: 102 pixels of travel, 10.2 per line.
INSTANTIATE_TEST_SUITE_P(Thumb, ThumbPlace,
                         ::testing::Values(ThumbCase{200, 10, 0, 36}, ThumbCase{200, 10, 10, 138},
                                           ThumbCase{200, 10, 5, 87}, ThumbCase{200, 10, 3, 66},
                                           ThumbCase{200, 0, 0, 36}, ThumbCase{100, 100, 100, 38}));

TEST(SkinScrollBar, ArrowsAndTrackScrollOneLine)
{
    ScrollFixture f(10);
    f.parent.show();
    widget_input::Click(f.bar, QPoint(6, 20));  // up arrow at the top: stays
    EXPECT_EQ(f.Pos(), 0);
    widget_input::Click(f.bar, QPoint(6, 200 - 30));  // down arrow
    EXPECT_EQ(f.Pos(), 1);
    widget_input::Click(f.bar, QPoint(6, 150));  // track below the thumb
    EXPECT_EQ(f.Pos(), 2);
    EXPECT_EQ(f.bar->ThumbTop(), 36 + 20);
    widget_input::Click(f.bar, QPoint(6, 40));  // track above the thumb
    EXPECT_EQ(f.Pos(), 1);
    widget_input::Click(f.bar, QPoint(6, f.bar->ThumbTop() + 5));  // the thumb: nothing
    EXPECT_EQ(f.Pos(), 1);
}

TEST(SkinScrollBar, HeldArrowRepeatsAfterTheDelay)
{
    ScrollFixture f(100);
    f.parent.show();
    widget_input::Press(f.bar, QPoint(6, 200 - 30));
    EXPECT_EQ(f.Pos(), 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return f.Pos() >= 3; }, 3000));
    widget_input::Release(f.bar, QPoint(6, 200 - 30));
    // Read after the release, so a step made by the release itself does not count as a further
    // repeat.
    const int after = f.Pos();
    EXPECT_FALSE(vexo::test::WaitUntil([&] { return f.Pos() != after; }, 150));  // stopped
    EXPECT_FALSE(f.bar->DownPressed());
}

TEST(SkinScrollBar, ThumbDragMovesOneLinePerMove)
{
    ScrollFixture f(10);
    f.parent.show();
    f.bar->UpdateThumb();
    // At position 0 the thumb starts at 36 and is 26 high, so y 40 takes hold of it.
    widget_input::Press(f.bar, QPoint(6, 40));
    QMouseEvent move(QEvent::MouseMove, QPointF(6, 150), QPointF(6, 150), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.bar, &move);
    EXPECT_EQ(f.Pos(), 1);  // far away, still one line
    QApplication::sendEvent(f.bar, &move);
    EXPECT_EQ(f.Pos(), 2);
    QMouseEvent above(QEvent::MouseMove, QPointF(6, 45), QPointF(6, 45), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.bar, &above);  // above the first band: nothing
    EXPECT_EQ(f.Pos(), 2);
}

TEST(SkinScrollBar, NoRangeShowsNoThumb)
{
    ScrollFixture without(0);
    ScrollFixture with(10);
    const QImage a = without.bar->grab().toImage();
    with.bar->UpdateThumb();
    const QImage b = with.bar->grab().toImage();
    EXPECT_EQ(a.copy(0, 0, 12, 37), b.copy(0, 0, 12, 37));
    EXPECT_NE(a.copy(0, 36, 12, 26), b.copy(0, 36, 12, 26));
    // QImage equality also compares the pixel format, hence the conversion before comparing.
    EXPECT_EQ(b.copy(0, 36, 12, 26), CSkinScrollBar::ElementPicture(117).convertToFormat(b.format()));
}

}  // namespace
