/*
 * Looks up skin bitmaps by part number at each call and blits them into tree rows; a missing skin
 * or part becomes a null image, which the drawing functions skip.
 */
#include "subscriptions/tree_row_paint.h"

#include "controls/skin_manager.h"

#include <algorithm>

namespace tree_rows {

const QImage& PartImage(int part)
{
    static const QImage empty;
    CSkinManager* skins = GetSkinManager();
    if (skins == nullptr)
        return empty;
    const CBitmap* bitmap = skins->GetPart(part);
    return bitmap != nullptr ? bitmap->image() : empty;
}

void DrawCell(platform::DeviceContext& dc, const QImage& strip, int index, const QSize& cell, int x, int y)
{
    const int sx = index * cell.width();
    // A cell that would run past the strip's right edge is left undrawn: in a 48-pixel strip of
    // 16-pixel cells, index 3 needs 48 + 16 = 64.
    if (strip.isNull() || sx + cell.width() > strip.width())
        return;
    dc.transparentBlt(x, y, cell.width(), cell.height(), strip, sx, 0, cell.width(),
                      std::min(cell.height(), strip.height()));
}

void DrawThreePieces(platform::DeviceContext& dc, const QRect& row, int leftPart)
{
    const QImage& left = PartImage(leftPart);
    const QImage& middle = PartImage(leftPart + 1);
    const QImage& right = PartImage(leftPart + 2);
    // QRect::right() is one less than this sum.
    const int rowRight = row.left() + row.width();
    if (!left.isNull())
        dc.bitBlt(row.left(), row.top(), left.width(), left.height(), left, 0, 0, platform::SRCCOPY);
    // A null image is 0 wide, so a missing end piece leaves its room to the middle. A 200-wide row
    // with ends of 10 and 12 stretches the middle over 178.
    const int middleLeft = row.left() + left.width();
    const int middleWidth = row.width() - left.width() - right.width();
    if (!middle.isNull() && middleWidth > 0)
        dc.stretchBlt(middleLeft, row.top(), middleWidth, middle.height(), middle, 0, 0, middle.width(),
                      middle.height(), platform::SRCCOPY);
    if (!right.isNull())
        dc.bitBlt(rowRight - right.width(), row.top(), right.width(), right.height(), right, 0, 0,
                  platform::SRCCOPY);
}

}  // namespace tree_rows
