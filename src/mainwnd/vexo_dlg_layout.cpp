/*
 * Computes the main window's rectangles, its sizing edges and its opening place from plain
 * numbers, keeping no state between calls. RectLTRB builds most rectangles and RightOf and
 * BottomOf read them back, so the arithmetic uses exclusive right and bottom edges. For sizing,
 * ComputeResizeRing cuts the client border into eight pieces, CursorEdgeAt turns a point into a
 * RingEdge, and the Sizing functions translate that edge into a command, a pointer shape or a Qt
 * edge set. ComputeStartGeometry turns saved texts into a rectangle and checks it against the
 * screens.
 */
#include "mainwnd/vexo_dlg_layout.h"

namespace mainwnd {

QRect RectLTRB(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// QRect::right() is the last pixel inside, one less than this. RectLTRB(9, 60, 791, 573) has width
// 782, so right() gives 790 and RightOf gives 791 back.
int RightOf(const QRect& r)
{
    return r.x() + r.width();
}

int BottomOf(const QRect& r)
{
    return r.y() + r.height();
}

MainLayout ComputeMainLayout(int width, int height, int captionHeight)
{
    MainLayout layout;
    const int W = width;
    const int H = height;
    // Each button is placed from its right-hand neighbour: W = 800 puts close at 781, maximize at
    // 781 - 3 - 15 = 763 and minimize at 745. Moving the close button therefore moves all three.
    const int closeLeft = W - 19;
    const int maximizeLeft = closeLeft - 3 - kCaptionButtonSize;
    const int minimizeLeft = maximizeLeft - 3 - kCaptionButtonSize;
    layout.closeButton = QRect(closeLeft, kCaptionButtonTop, kCaptionButtonSize, kCaptionButtonSize);
    layout.maximizeButton = QRect(maximizeLeft, kCaptionButtonTop, kCaptionButtonSize, kCaptionButtonSize);
    layout.minimizeButton = QRect(minimizeLeft, kCaptionButtonTop, kCaptionButtonSize, kCaptionButtonSize);

    // Centres the 379-pixel pane on W / 2: W = 800 gives 211 to 590.
    const int searchLeft = W / 2 - 189;
    layout.searchPane = RectLTRB(searchLeft, 0, searchLeft + 379, captionHeight - 2);

    layout.panes = RectLTRB(8, captionHeight, W - 8, H - 26);
    layout.splitter = RectLTRB(9, captionHeight, W - 9, H - 27);
    // The splitter ends at H - 27, so the status line covers H - 24 to H - 4 (576 to 596 for H =
    // 600). Its sides follow the splitter's.
    const int statusTop = BottomOf(layout.splitter) + 3;
    layout.status = RectLTRB(layout.splitter.x(), statusTop, RightOf(layout.splitter), statusTop + 20);
    return layout;
}

ResizeRing ComputeResizeRing(const QRect& client)
{
    ResizeRing ring;
    const int l = client.x();
    const int t = client.y();
    const int r = RightOf(client);
    const int b = BottomOf(client);
    const int e = kResizeRing;
    ring.bounds = client;
    // The drag area spans the full width, so it overlaps the left and right strips. The edge
    // search does not look at it; a caller using both must decide which goes first.
    ring.caption = RectLTRB(l, t + 5, r, t + 59);
    // The side strips stop short of the corners by the ring width, which keeps the eight pieces
    // apart. In an 800 x 600 client at 0,0 the left strip covers y 5 to 594 and the top-left
    // corner takes y 0 to 4.
    ring.left = RectLTRB(l, t + e, l + e, b - e);
    ring.right = RectLTRB(r - e, t + e, r, b - e);
    ring.top = RectLTRB(l + e, t, r - e, t + e);
    ring.bottom = RectLTRB(l + e, b - e, r - e, b);
    ring.topLeft = RectLTRB(l, t, l + e, t + e);
    ring.topRight = RectLTRB(r - e, t, r, t + e);
    ring.bottomLeft = RectLTRB(l, b - e, l + e, b);
    ring.bottomRight = RectLTRB(r - e, b - e, r, b);
    return ring;
}

bool InRing(const ResizeRing& ring, const QPoint& point)
{
    // For an 800-pixel-wide client at x = 0 the inner rectangle holds x 5 to 794, so x = 4 and x =
    // 795 are still in the ring.
    const QRect inner = ring.bounds.adjusted(kResizeRing, kResizeRing, -kResizeRing, -kResizeRing);
    return ring.bounds.contains(point) && !inner.contains(point);
}

RingEdge CursorEdgeAt(const ResizeRing& ring, const QPoint& point)
{
    if (!InRing(ring, point))
        return RingEdge::None;
    if (ring.top.contains(point))
        return RingEdge::Top;
    if (ring.topLeft.contains(point))
        return RingEdge::TopLeft;
    if (ring.topRight.contains(point))
        return RingEdge::TopRight;
    if (ring.left.contains(point))
        return RingEdge::Left;
    if (ring.right.contains(point))
        return RingEdge::Right;
    if (ring.bottom.contains(point))
        return RingEdge::Bottom;
    if (ring.bottomLeft.contains(point))
        return RingEdge::BottomLeft;
    if (ring.bottomRight.contains(point))
        return RingEdge::BottomRight;
    return RingEdge::None;
}

// Shares the pointer's search, so a press sizes the same edge the pointer shape announced.
RingEdge SizingEdgeAt(const ResizeRing& ring, const QPoint& point)
{
    // The pieces do not overlap, so the search order only matters for the ring's own shape.
    return CursorEdgeAt(ring, point);
}

// The codes do not follow the order of RingEdge, where Top comes before Left, so a cast of the
// enum value cannot replace this switch.
int SizingCommand(RingEdge edge)
{
    constexpr int kScSize = 0xF000;
    switch (edge) {
        case RingEdge::Left:
            return kScSize + 1;
        case RingEdge::Right:
            return kScSize + 2;
        case RingEdge::Top:
            return kScSize + 3;
        case RingEdge::TopLeft:
            return kScSize + 4;
        case RingEdge::TopRight:
            return kScSize + 5;
        case RingEdge::Bottom:
            return kScSize + 6;
        case RingEdge::BottomLeft:
            return kScSize + 7;
        case RingEdge::BottomRight:
            return kScSize + 8;
        case RingEdge::None:
            break;
    }
    return 0;
}

// Opposite corners share a diagonal: top-left and bottom-right use the falling one, the other two
// the rising one.
Qt::CursorShape SizingCursor(RingEdge edge)
{
    switch (edge) {
        case RingEdge::Top:
        case RingEdge::Bottom:
            return Qt::SizeVerCursor;
        case RingEdge::Left:
        case RingEdge::Right:
            return Qt::SizeHorCursor;
        case RingEdge::TopLeft:
        case RingEdge::BottomRight:
            return Qt::SizeFDiagCursor;
        case RingEdge::TopRight:
        case RingEdge::BottomLeft:
            return Qt::SizeBDiagCursor;
        case RingEdge::None:
            break;
    }
    return Qt::ArrowCursor;
}

Qt::Edges SizingEdges(RingEdge edge)
{
    switch (edge) {
        case RingEdge::Top:
            return Qt::TopEdge;
        case RingEdge::Bottom:
            return Qt::BottomEdge;
        case RingEdge::Left:
            return Qt::LeftEdge;
        case RingEdge::Right:
            return Qt::RightEdge;
        case RingEdge::TopLeft:
            return Qt::TopEdge | Qt::LeftEdge;
        case RingEdge::TopRight:
            return Qt::TopEdge | Qt::RightEdge;
        case RingEdge::BottomLeft:
            return Qt::BottomEdge | Qt::LeftEdge;
        case RingEdge::BottomRight:
            return Qt::BottomEdge | Qt::RightEdge;
        case RingEdge::None:
            break;
    }
    return {};
}

namespace {

// A decimal text as the C library's conversion reads it: leading digits after an optional sign;
// anything else gives 0.
int DecimalOrZero(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    // isDigit() also accepts digits of other scripts, for which subtracting '0' would give
    // nonsense; the bound of 128 leaves ASCII digits. Reading stops at the first other character,
    // so "-12px" gives -12.
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i) {
        value = value * 10 + (t[i].unicode() - '0');
        if (value > 1000000)  // far beyond any screen; keeps the arithmetic small
            value = 1000000;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

StartGeometry ComputeStartGeometry(const StartGeometryInput& input)
{
    int width = DecimalOrZero(input.cx);
    int height = DecimalOrZero(input.cy);
    const int left = DecimalOrZero(input.left);
    const int top = DecimalOrZero(input.top);
    // A missing size reads as 0 and is raised here to the minimum, so a first start without saved
    // values asks for 800 x 600.
    if (width < kMinMainWidth)
        width = kMinMainWidth;
    if (height < kMinMainHeight)
        height = kMinMainHeight;

    StartGeometry result;
    const QRect saved(left, top, width, height);
    // Any overlap with one screen is enough to keep the saved rectangle unchanged, even if most of
    // it lies outside.
    for (const QRect& screen : input.screens) {
        if (screen.intersects(saved)) {
            result.rect = saved;
            return result;
        }
    }

    // No screen shows the saved place: keep the window inside the work area.
    const QRect& work = input.workArea;
    // The work area wins over the minimum size: on a smaller one the window opens below 800 x 600.
    if (width > work.width())
        width = work.width();
    if (height > work.height())
        height = work.height();
    // Each axis is judged separately. With a 1920 x 1040 work area and a saved 900 x 700 at
    // 3000,100, x comes from the fallback while y stays 100.
    const int x = (left >= 0 && left + width < work.width()) ? left : input.fallback.x();
    const int y = (top >= 0 && top + height < work.height()) ? top : input.fallback.y();
    result.rect = QRect(x, y, width, height);
    // The fallback place may not fit either: x = 1200 with width 900 reaches 2100, past 1920, so
    // the window is centred at the same size.
    if (x + width > work.width() || y + height > work.height()) {
        result.rect.moveCenter(work.center());
        result.centred = true;
    }
    return result;
}

// Only the left edge moves: a work area 1920 wide at x = 0 becomes 1919 wide at x = 1.
QRect OwnMaximizeRect(const QRect& workArea)
{
    return workArea.adjusted(1, 0, 0, 0);
}

}  // namespace mainwnd
