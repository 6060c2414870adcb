#pragma once
// Drawing helpers of the core: rounded window regions and their corner pieces, parts of bitmaps,
// the drag rectangle, the masked blit done with plain blits, and a random colour.

#include "platform/bitmap.h"
#include "platform/colour_ref.h"
#include "platform/device_context.h"

#include <QRect>
#include <QRegion>
#include <memory>

// Corners of CutRegionCorner and MakeCornerPiece.
enum RegionCorner { CORNER_TOPLEFT = 0, CORNER_TOPRIGHT = 1, CORNER_BOTTOMLEFT = 2, CORNER_BOTTOMRIGHT = 3 };

// The rectangle's region with its four corners cut round by the corner size r (the window shape of
// the main window and of a post view dialog). As CreateRoundRectRgn makes it, the region stops one
// pixel short of the rectangle's right and bottom edges. Returns 1.
int CreateRoundedRegion(const QRect& rect, int r, QRegion& region);

// The piece outside a quarter ellipse at a corner point (x, y) with radii rx, ry: the rx by ry
// square at the corner minus the ellipse. 0 (and no piece) when a radius is negative, else 1.
int MakeCornerPiece(int x, int y, int rx, int ry, int corner, QRegion& piece);
// Removes that piece from the region; a region stays as it is when no piece can be made.
void CutRegionCorner(int x, int y, int rx, int ry, int corner, QRegion& region);

// The rectangle's part of the source as a new bitmap in `destination`. 1 when copied; 0 when the
// rectangle reaches beyond the source's recorded dimension (or starts before its origin).
int CopyBitmapPart(const platform::Bitmap& source, platform::Bitmap& destination, const QRect& rect);
// The rectangle's part of the source as a new bitmap with its size recorded as its dimension;
// null when the rectangle reaches beyond the source's real size.
std::unique_ptr<platform::Bitmap> CopyBitmapPartToNew(const platform::Bitmap& source, const QRect& rect);

// The drag rectangle (left, top, right, bottom; right and bottom excluded, the corners in either
// order): a 2-pixel red frame
// drawn inside the rectangle in the not-exclusive-or mode, so drawing it twice restores the
// picture. The drawing mode is left as set; pen and brush are put back.
void DrawDragRect(platform::DeviceContext& dc, int left, int top, int right, int bottom);

// The source drawn through the mask with a four-part operation (MakeRop4): the foreground
// operation where the mask is set (white), the background operation elsewhere; without a mask,
// the foreground operation everywhere. The destination must be a memory context (its pixels are
// read). 1 when drawn; 0 when an operation needs the pattern or the destination has no pixels.
int MaskedBlt(platform::DeviceContext& destination, int x, int y, int width, int height,
              const platform::DeviceContext& source, int sx, int sy, const platform::Bitmap* mask, int mx,
              int my, uint32_t rop4);

// A colour of three pseudo-random channels (rand() % 255 each: red, green, blue; never 255).
platform::COLORREF RandomColor();
