/*
 * Turns rectangles, ellipses and pictures into QRegion values. Ellipses and pictures are scanned
 * row by row into runs one pixel high, which RegionFromRuns hands over in a single call. The two
 * picture functions differ only in the test they give RegionOfPixels.
 */
#include "platform/region.h"

#include <QImage>
#include <QRect>
#include <cmath>
#include <vector>

namespace platform {

namespace {

// Rows of runs, top to bottom and left to right, as QRegion::setRects wants them.
QRegion RegionFromRuns(const std::vector<QRect>& runs)
{
    QRegion region;
    if (!runs.empty())
        region.setRects(runs.data(), static_cast<int>(runs.size()));
    return region;
}

// Runs of pixels whose colour bits (alpha ignored) satisfy `inside`.
template <class Inside>
QRegion RegionOfPixels(const QImage& image, Inside inside)
{
    // Each pixel is now 32 bits wide whatever format came in, which the cast of the scan line
    // below depends on.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    std::vector<QRect> runs;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        int x = 0;
        while (x < pixels.width()) {
            while (x < pixels.width() && !inside(line[x] & 0x00FFFFFFu))
                ++x;
            const int start = x;
            while (x < pixels.width() && inside(line[x] & 0x00FFFFFFu))
                ++x;
            // Both loops stop at the row's end, so start equals x when no further pixel matched.
            if (x > start)
                runs.emplace_back(start, y, x - start, 1);
        }
    }
    return RegionFromRuns(runs);
}

}  // namespace

QRegion RectRegion(int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top)
        return {};
    return QRegion(left, top, right - left, bottom - top);
}

QRegion EllipticRegion(int left, int top, int right, int bottom)
{
    const int width = right - left - 1;
    const int height = bottom - top - 1;
    if (width <= 0 || height <= 0)
        return {};
    const double a = width / 2.0;
    const double b = height / 2.0;
    const double cx = left + a;
    const double cy = top + b;
    std::vector<QRect> runs;
    for (int y = top; y < top + height; ++y) {
        // The 0.5 measures from the pixel's centre. In the box 0, 0, 5, 5, a, b, cx and cy are all
        // 2; row 0 gives dy = -0.75 and half of about 1.32, so first is 1, last is 2 and the run
        // is two pixels wide.
        const double dy = (y + 0.5 - cy) / b;
        if (dy * dy > 1.0)
            continue;
        const double half = a * std::sqrt(1.0 - dy * dy);
        const int first = static_cast<int>(std::ceil(cx - half - 0.5));
        const int last = static_cast<int>(std::floor(cx + half - 0.5));
        if (last >= first)
            runs.emplace_back(first, y, last - first + 1, 1);
    }
    return RegionFromRuns(runs);
}

QRegion RegionFromColourKey(const QImage& image, COLORREF key)
{
    // The pixels are compared with their top byte cleared, so the key's must be cleared too or no
    // pixel could equal it.
    const QRgb keyRgb = QRgbFromColorRef(key) & 0x00FFFFFFu;
    return RegionOfPixels(image, [keyRgb](QRgb rgb) { return rgb != keyRgb; });
}

QRegion RegionFromMask(const QImage& mask)
{
    // Only pure white is left out; a grey pixel counts as set.
    return RegionOfPixels(mask, [](QRgb rgb) { return rgb != 0x00FFFFFFu; });
}

}  // namespace platform
