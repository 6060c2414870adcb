#pragma once
// Skin lookups and row painting shared by the subscription tree and the channel check tree: both draw
// their rows from the same skin parts (three-piece group rows, icon strips with magenta keys).
//
// User-interface thread only.

#include "platform/device_context.h"

#include <QImage>
#include <QRect>
#include <QSize>

namespace tree_rows {

// The current skin's part image; an empty image when there is no skin or no such part.
const QImage& PartImage(int part);
// Draws image `index` of a part cut into cells of `cell` size, magenta transparent.
void DrawCell(platform::DeviceContext& dc, const QImage& strip, int index, const QSize& cell, int x, int y);
// Left piece (`leftPart`) at its size, middle (`leftPart` + 1) stretched, right piece (`leftPart` + 2)
// at the row's right end.
void DrawThreePieces(platform::DeviceContext& dc, const QRect& row, int leftPart);

}  // namespace tree_rows
