/*
 * Builds rounded regions by cutting corner pieces from a rectangle, and copies, outlines and
 * blends pictures through device contexts. CutRegionCorner takes its piece from MakeCornerPiece,
 * while CreateRoundedRegion works out its four corners itself. The two bitmap copies check the
 * rectangle with Within and then share CopyPart, differing in the size they check against. With a
 * mask, MaskedBlt composes the picture in two scratch bitmaps before it touches the destination.
 */
#include "core/drawing_utilities.h"

#include "platform/region.h"

#include <algorithm>
#include <cstdlib>

using platform::Bitmap;
using platform::DeviceContext;
using platform::EllipticRegion;
using platform::RectRegion;

int CreateRoundedRegion(const QRect& rect, int r, QRegion& region)
{
    // Right and bottom are the last pixel inside (width - 1, height - 1), taken from the left
    // and top so that a rectangle away from the origin gets the same shape as one at it.
    const int L = rect.left();
    const int T = rect.top();
    const int W = L + rect.width() - 1;
    const int H = T + rect.height() - 1;
    // A 100 by 50 rectangle at (10, 20) with r = 8 gives W = 109, H = 69, d = 16 and corner
    // squares of h = 8.
    const int d = 2 * r;
    const int h = d / 2;
    region = RectRegion(L, T, W, H);
    // The ellipse bounds shift by a pixel from corner to corner, so the four pieces do not follow
    // one mirrored formula.
    const QRegion corners[4] = {
        RectRegion(L, T, L + h, T + h) - EllipticRegion(L, T, L + d - 1, T + d - 1),
        RectRegion(W - h, T, W, T + h) - EllipticRegion(W - d, T, W + 1, T + d - 1),
        RectRegion(L, H - h, L + h, H) - EllipticRegion(L, H - d, L + d - 1, H + 1),
        RectRegion(W - h, H - h, W, H) - EllipticRegion(W - d + 1, H - d + 1, W, H),
    };
    for (const QRegion& corner : corners)
        region -= corner;
    return 1;
}

int MakeCornerPiece(int x, int y, int rx, int ry, int corner, QRegion& piece)
{
    if (rx < 0 || ry < 0)
        return 0;
    QRegion square;
    QRegion ellipse;
    // The point (x, y) is the outer tip of the corner, and both shapes reach from it into the
    // region, so the signs change with the corner. At top left (0, 0) with radii 5 and 4 the
    // square ends at (5, 4) and the ellipse bounds at (9, 7).
    switch (corner) {
        case CORNER_TOPLEFT:
            ellipse = EllipticRegion(x, y, x + 2 * rx - 1, y + 2 * ry - 1);
            square = RectRegion(x, y, x + rx, y + ry);
            break;
        case CORNER_TOPRIGHT:
            ellipse = EllipticRegion(x - 2 * rx + 1, y, x, y + 2 * ry - 1);
            square = RectRegion(x - rx, y, x, y + ry);
            break;
        case CORNER_BOTTOMLEFT:
            ellipse = EllipticRegion(x, y - 2 * ry + 1, x + 2 * rx - 1, y);
            square = RectRegion(x, y - ry, x + rx, y);
            break;
        case CORNER_BOTTOMRIGHT:
            ellipse = EllipticRegion(x - 2 * rx + 1, y - 2 * ry + 1, x, y);
            square = RectRegion(x - rx, y - ry, x, y);
            break;
        default:
            // An unknown corner leaves before the assignment below, so the caller's piece keeps
            // its old content.
            return 0;
    }
    piece = square - ellipse;
    return 1;
}

void CutRegionCorner(int x, int y, int rx, int ry, int corner, QRegion& region)
{
    QRegion piece;
    if (MakeCornerPiece(x, y, rx, ry, corner, piece))
        region -= piece;
}

namespace {
// Draws the rectangle at the origin of a fresh bitmap, or returns null when none could be made.
// Both callers check the bounds first.
std::unique_ptr<Bitmap> CopyPart(const Bitmap& source, const QRect& rect)
{
    auto part = std::make_unique<Bitmap>(rect.width(), rect.height());
    if (part->isNull())
        return nullptr;
    DeviceContext dc(*part);
    dc.bitBlt(0, 0, rect.width(), rect.height(), source.image(), rect.x(), rect.y(), platform::SRCCOPY);
    return part;
}

bool Within(const QRect& rect, const QSize& size)
{
    // A rectangle may touch the far edge: x 90 with width 10 fits a source 100 wide.
    return rect.x() >= 0 && rect.y() >= 0 && rect.x() + rect.width() <= size.width() &&
           rect.y() + rect.height() <= size.height();
}
}  // namespace

int CopyBitmapPart(const Bitmap& source, Bitmap& destination, const QRect& rect)
{
    if (!Within(rect, source.dimension()))
        return 0;
    std::unique_ptr<Bitmap> part = CopyPart(source, rect);
    if (!part)
        return 0;
    // Replaced only after a successful copy, so on failure the destination keeps its former
    // bitmap.
    destination = std::move(*part);
    return 1;
}

std::unique_ptr<Bitmap> CopyBitmapPartToNew(const Bitmap& source, const QRect& rect)
{
    if (!Within(rect, source.size()))
        return nullptr;
    std::unique_ptr<Bitmap> part = CopyPart(source, rect);
    if (part)
        part->setDimension(rect.size());
    return part;
}

void DrawDragRect(DeviceContext& dc, int left, int top, int right, int bottom)
{
    dc.setROP2(platform::R2_NOTXORPEN);
    const platform::Pen oldPen =
        dc.selectPen(platform::Pen{platform::PenStyle::InsideFrame, 2, platform::RGB(255, 0, 0)});
    const platform::Brush oldBrush = dc.selectBrush(platform::HollowBrush());
    // Corners may come in either order (a drag up or to the left), as the platform takes them.
    const QRect rect(QPoint(std::min(left, right), std::min(top, bottom)),
                     QSize(std::abs(right - left), std::abs(bottom - top)));
    // A drag without width or height draws nothing. Corners (50, 40) and (20, 10) give a 30 by 30
    // frame at (20, 10).
    if (!rect.isEmpty())
        dc.rectangle(rect);
    dc.selectPen(oldPen);
    dc.selectBrush(oldBrush);
}

int MaskedBlt(DeviceContext& destination, int x, int y, int width, int height, const DeviceContext& source,
              int sx, int sy, const Bitmap* mask, int mx, int my, uint32_t rop4)
{
    // The low 24 bits carry the foreground operation, the top byte the background one.
    const uint32_t fore = rop4 & 0x00FFFFFFu;
    if (mask == nullptr)
        return destination.bitBlt(x, y, width, height, source, sx, sy, fore) ? 1 : 0;
    if (destination.image() == nullptr)
        return 0;
    // The background operation acts on the source's copy with the destination as its operand,
    // so source and destination swap roles: exchange the bits that differ only in them.
    const uint32_t high = (rop4 >> 24) & 0xFF;
    const auto bit = [high](int i) { return (high >> i) & 1u; };
    // Bits 0, 3, 4 and 7 stay, 1 trades with 2 and 5 with 6. A plain source copy, 0xCC, becomes
    // 0xAA, "keep what is there", which is right because the work bitmap already holds the source.
    const uint32_t swapped = (high & 0x99u) | (bit(1) << 2) | (bit(2) << 1) | (bit(5) << 6) | (bit(6) << 5);
    const uint32_t back = swapped << 16;

    Bitmap background(width, height);
    Bitmap foreground(width, height);
    if (background.isNull())
        return 1;
    bool drawn = true;
    {
        // The block ends this context before the second pass reads the background bitmap.
        DeviceContext work(background);
        drawn &= work.bitBlt(0, 0, width, height, source, sx, sy, platform::SRCCOPY);
        drawn &= work.bitBlt(0, 0, width, height, destination, x, y, back);
        // Blackens the background where the mask is white, leaving it only where the mask is
        // black.
        drawn &= work.bitBlt(0, 0, width, height, mask->image(), mx, my, platform::DSNA);
    }
    {
        DeviceContext work(foreground);
        drawn &= work.bitBlt(0, 0, width, height, destination, x, y, platform::SRCCOPY);
        drawn &= work.bitBlt(0, 0, width, height, source, sx, sy, fore);
        // The opposite cut: the foreground stays where the mask is white. Each pixel is then black
        // in one of the two pictures, so the OR below joins them without mixing.
        drawn &= work.bitBlt(0, 0, width, height, mask->image(), mx, my, platform::SRCAND);
        drawn &= work.bitBlt(0, 0, width, height, background.image(), 0, 0, platform::SRCPAINT);
    }
    if (!drawn)
        return 0;
    // Both passes needed the destination's old pixels, so it is written last, and not at all when
    // a step failed.
    return destination.bitBlt(x, y, width, height, foreground.image(), 0, 0, platform::SRCCOPY) ? 1 : 0;
}

platform::COLORREF RandomColor()
{
    // Separate statements fix the order of the draws; as arguments of one call their order would
    // be unspecified.
    const int red = std::rand() % 255;
    const int green = std::rand() % 255;
    const int blue = std::rand() % 255;
    return platform::RGB(red, green, blue);
}
