#pragma once
// The main window's geometry as plain arithmetic: where the caption buttons, the search pane, the
// pane area, the splitter and the status line go for a client size; the 5-pixel sizing ring and its
// eight edge pieces; which edge a point is on; and where the window opens from the saved size and
// place. Kept apart from the window so every number can be checked without a screen.

#include <QList>
#include <QRect>
#include <QString>
#include <Qt>

namespace mainwnd {

// The smallest main window.
constexpr int kMinMainWidth = 800;
constexpr int kMinMainHeight = 600;
// Margin of the splitter's first rectangle inside the client area.
constexpr int kSplitterInset = 10;
// Width of the sizing ring.
constexpr int kResizeRing = 5;
// Caption buttons: 15 x 15 at y = 4, 19 pixels from the right, 3 pixels apart.
constexpr int kCaptionButtonSize = 15;
constexpr int kCaptionButtonTop = 4;

struct MainLayout {
    QRect closeButton;
    QRect maximizeButton;
    QRect minimizeButton;
    QRect searchPane;  // top centre, between the caption pieces
    QRect panes;       // outlined by the frame pen
    QRect splitter;    // the panes rect less 1 pixel left, right and bottom
    QRect status;      // the status line under the splitter
};

// Windows-style rectangles (right and bottom exclusive) carried in QRect: QRect(QPoint(l, t),
// QPoint(r - 1, b - 1)). Made and read only through these two helpers.
QRect RectLTRB(int left, int top, int right, int bottom);
int RightOf(const QRect& r);   // exclusive right
int BottomOf(const QRect& r);  // exclusive bottom

// The children's places for a client area of width x height; `captionHeight` is the height of the
// caption's middle skin piece.
MainLayout ComputeMainLayout(int width, int height, int captionHeight);

enum class RingEdge { None, Top, TopLeft, TopRight, Left, Right, Bottom, BottomLeft, BottomRight };

struct ResizeRing {
    QRect caption;  // the drag area: (left, top + 5, right, top + 59) of the client rectangle
    QRect left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight;
    QRect bounds;  // the client rectangle the ring was made for
};

ResizeRing ComputeResizeRing(const QRect& client);
// Whether the point lies in the 5-pixel ring (inside the client rectangle, outside its deflation).
bool InRing(const ResizeRing& ring, const QPoint& point);
// The edge under the point, searched in the order the pointer shape is chosen: top, top-left,
// top-right, left or right, bottom, bottom-left, bottom-right.
RingEdge CursorEdgeAt(const ResizeRing& ring, const QPoint& point);
// The edge a press starts sizing from, searched top, top-left, top-right, left, right, bottom,
// bottom-left, bottom-right.
RingEdge SizingEdgeAt(const ResizeRing& ring, const QPoint& point);
// SC_SIZE plus the edge code (61441 left .. 61448 bottom-right); 0 for none.
int SizingCommand(RingEdge edge);
Qt::CursorShape SizingCursor(RingEdge edge);
// The window system's edge set for a sizing drag that starts at `edge`.
Qt::Edges SizingEdges(RingEdge edge);

// Where the window opens. Saved values are texts ("cx", "cy", "pleft", "ptop"); missing or not
// decimal counts as 0.
struct StartGeometryInput {
    QString cx, cy, left, top;
    QRect fallback;        // the window's rectangle before placement (its left/top are used)
    QList<QRect> screens;  // every screen's geometry
    QRect workArea;        // the work area used when no screen holds the saved rectangle
};

struct StartGeometry {
    QRect rect;
    bool centred = false;
};

StartGeometry ComputeStartGeometry(const StartGeometryInput& input);

// The rectangle of an own maximize: the work area with its left edge moved right by one pixel.
QRect OwnMaximizeRect(const QRect& workArea);

}  // namespace mainwnd
