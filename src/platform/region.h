#pragma once
// Regions (window shapes, clipping) as QRegion, made the way GDI's region functions make them.
// Coordinates are GDI's: left, top, right, bottom with right and bottom excluded.

#include "platform/colour_ref.h"

#include <QRegion>

class QImage;

namespace platform {

// The rectangle's pixels; empty when right <= left or bottom <= top.
QRegion RectRegion(int left, int top, int right, int bottom);

// The ellipse in the box, made as CreateEllipticRgn makes it: the ellipse fills the box
// less its last column and row, so a box one pixel wide or high gives an empty region. A pixel
// belongs to it when its centre lies inside the ellipse.
QRegion EllipticRegion(int left, int top, int right, int bottom);

// The pixels of the picture that are not of the key colour, as one-pixel-high runs per row.
QRegion RegionFromColourKey(const QImage& image, COLORREF key = kColourKey);

// The set pixels of a mask (black in the masks ColourKeyMask makes; white is "not set").
QRegion RegionFromMask(const QImage& mask);

}  // namespace platform
