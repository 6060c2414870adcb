// The main window's geometry as numbers: children's places for a client size, the sizing ring and
// its edges, and where the window opens from its saved size and place.
#include "mainwnd/vexo_dlg_layout.h"

#include <gtest/gtest.h>

using namespace mainwnd;

// Feeds fixed sizes, points and saved values to the layout functions and compares the rectangles,
// edges and commands they return, so no window has to be created. The tests share no state: each
// calls its functions afresh, over a table of cases or in a few direct checks. The expected
// numbers are written out instead of computed, so a changed margin, ring width or minimum size has
// to be changed here as well.
TEST(MainLayout, PlacesChildrenForClientSize)
{
    struct Case {
        int w, h, caption;
        QRect close, maximize, minimize, search, panes, splitter, status;
    };
    // The places follow from the client size. The buttons start at w - 19, w - 37 and w - 55: 781,
    // 763 and 745 for 800. The search pane starts at w / 2 - 189, which is 211 for 800 and 512 -
    // 189 = 323 for 1025. The panes keep 8 free at each side and 26 below; the splitter lies one
    // pixel further in at the left, right and bottom.
    const Case cases[] = {
        {800, 600, 61, QRect(781, 4, 15, 15), QRect(763, 4, 15, 15), QRect(745, 4, 15, 15),
         QRect(211, 0, 379, 59), RectLTRB(8, 61, 792, 574), RectLTRB(9, 61, 791, 573),
         RectLTRB(9, 576, 791, 596)},
        // An odd width: the search pane's left is an integer division.
        {1025, 700, 40, QRect(1006, 4, 15, 15), QRect(988, 4, 15, 15), QRect(970, 4, 15, 15),
         QRect(323, 0, 379, 38), RectLTRB(8, 40, 1017, 674), RectLTRB(9, 40, 1016, 673),
         RectLTRB(9, 676, 1016, 696)},
    };
    for (const Case& c : cases) {
        const MainLayout layout = ComputeMainLayout(c.w, c.h, c.caption);
        EXPECT_EQ(layout.closeButton, c.close) << c.w;
        EXPECT_EQ(layout.maximizeButton, c.maximize) << c.w;
        EXPECT_EQ(layout.minimizeButton, c.minimize) << c.w;
        EXPECT_EQ(layout.searchPane, c.search) << c.w;
        EXPECT_EQ(layout.panes, c.panes) << c.w;
        EXPECT_EQ(layout.splitter, c.splitter) << c.w;
        EXPECT_EQ(layout.status, c.status) << c.w;
        // The status line lies just under the splitter, inside the window.
        EXPECT_GT(layout.status.top(), layout.splitter.bottom());
        EXPECT_LE(BottomOf(layout.status), c.h);
    }
}

TEST(MainLayout, RingEdgesCursorsAndSizingCommands)
{
    const ResizeRing ring = ComputeResizeRing(QRect(0, 0, 800, 600));
    EXPECT_EQ(ring.caption, RectLTRB(0, 5, 800, 59));
    struct Case {
        QPoint point;
        RingEdge edge;
        int command;
        Qt::CursorShape cursor;
    };
    // The point (4, 596) still belongs to a corner while (5, 5) is already inside, and x = 799 is
    // the last column of the window, 800 the first outside it. Opposite corners share one diagonal
    // cursor. No edge gives command 0.
    const Case cases[] = {
        {{400, 0}, RingEdge::Top, 61443, Qt::SizeVerCursor},
        {{0, 0}, RingEdge::TopLeft, 61444, Qt::SizeFDiagCursor},
        {{799, 4}, RingEdge::TopRight, 61445, Qt::SizeBDiagCursor},
        {{2, 300}, RingEdge::Left, 61441, Qt::SizeHorCursor},
        {{797, 300}, RingEdge::Right, 61442, Qt::SizeHorCursor},
        {{400, 599}, RingEdge::Bottom, 61446, Qt::SizeVerCursor},
        {{4, 596}, RingEdge::BottomLeft, 61447, Qt::SizeBDiagCursor},
        {{799, 599}, RingEdge::BottomRight, 61448, Qt::SizeFDiagCursor},
        // Just inside the ring, and outside the window.
        {{5, 5}, RingEdge::None, 0, Qt::ArrowCursor},
        {{400, 300}, RingEdge::None, 0, Qt::ArrowCursor},
        {{800, 300}, RingEdge::None, 0, Qt::ArrowCursor},
        {{-1, 300}, RingEdge::None, 0, Qt::ArrowCursor},
    };
    // The edge for the cursor and the edge for sizing must agree, or the pointer would promise
    // another drag than the one that starts.
    for (const Case& c : cases) {
        EXPECT_EQ(CursorEdgeAt(ring, c.point), c.edge) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(SizingEdgeAt(ring, c.point), c.edge) << c.point.x() << "," << c.point.y();
        EXPECT_EQ(SizingCommand(c.edge), c.command);
        EXPECT_EQ(SizingCursor(c.edge), c.cursor);
        EXPECT_EQ(InRing(ring, c.point), c.edge != RingEdge::None);
    }
}

TEST(MainLayout, StartGeometryKeepsTheWindowOnAScreen)
{
    const QList<QRect> oneScreen{QRect(0, 0, 1920, 1080)};
    const QRect work(0, 0, 1920, 1040);
    // Only the place of this rectangle may show up in a result; its 10 by 10 size must not.
    const QRect fallback(30, 40, 10, 10);
    struct Case {
        const char* name;
        QString cx, cy, left, top;
        QList<QRect> screens;
        QRect workArea;
        QRect expected;
        bool centred;
    };
    // 1000 by 700 at (1500, 900) runs past 1920 by 1080 but overlaps it, so it stays. At (3000,
    // 2000) nothing overlaps and the fallback place is used. 3000 by 2000 at (-5000, -5000) ends
    // at (-2000, -3000), off the screen, and is cut to the work area.
    const Case cases[] = {
        {"small saved size grows to the minimum", "640", "480", "100", "50", oneScreen, work,
         QRect(100, 50, 800, 600), false},
        {"nothing saved", "", "", "", "", oneScreen, work, QRect(0, 0, 800, 600), false},
        {"not numbers count as 0", "wide", "x", "y", "z", oneScreen, work, QRect(0, 0, 800, 600), false},
        {"saved place on a screen", "1000", "700", "200", "100", oneScreen, work, QRect(200, 100, 1000, 700),
         false},
        {"partly on a screen is kept", "1000", "700", "1500", "900", oneScreen, work,
         QRect(1500, 900, 1000, 700), false},
        {"on a screen that is gone: fallback place", "1000", "700", "3000", "2000", oneScreen, work,
         QRect(30, 40, 1000, 700), false},
        {"on no screen and too big: clamped and centred", "3000", "2000", "-5000", "-5000", oneScreen, work,
         QRect(0, 0, 1920, 1040), true},
    };
    for (const Case& c : cases) {
        StartGeometryInput input;
        input.cx = c.cx;
        input.cy = c.cy;
        input.left = c.left;
        input.top = c.top;
        input.fallback = fallback;
        input.screens = c.screens;
        input.workArea = c.workArea;
        const StartGeometry start = ComputeStartGeometry(input);
        EXPECT_EQ(start.rect, c.expected) << c.name;
        EXPECT_EQ(start.centred, c.centred) << c.name;
    }
}

TEST(MainLayout, OwnMaximizeLeavesOnePixelOnTheLeft)
{
    // The left edge moves by one and the width shrinks by one, so the right edge stays: 1 + 1919 =
    // 1920, and below 1921 + 1279 = 3200.
    EXPECT_EQ(OwnMaximizeRect(QRect(0, 0, 1920, 1040)), QRect(1, 0, 1919, 1040));
    EXPECT_EQ(OwnMaximizeRect(QRect(1920, 24, 1280, 1000)), QRect(1921, 24, 1279, 1000));
}
