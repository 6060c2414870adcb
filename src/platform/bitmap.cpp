/*
 * Keeps pictures as 32-bit RGB and finds key-coloured pixels by comparing the low 24 bits only, so
 * the top byte never affects a match.
 */
#include "platform/bitmap.h"

namespace platform {

Bitmap::Bitmap(int width, int height)
{
    // A zero or negative size leaves image_ null, which callers can see through isNull().
    if (width <= 0 || height <= 0)
        return;
    image_ = QImage(width, height, QImage::Format_RGB32);
    image_.fill(0xFF000000u);
}

Bitmap::Bitmap(const QImage& image)
{
    if (!image.isNull())
        image_ = image.convertToFormat(QImage::Format_RGB32);
}

QImage ColourKeyMask(const QImage& image, COLORREF key)
{
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    QImage mask(source.size(), QImage::Format_RGB32);
    const QRgb keyRgb = QRgbFromColorRef(key) & 0x00FFFFFFu;
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(mask.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            out[x] = (in[x] & 0x00FFFFFFu) == keyRgb ? 0xFFFFFFFFu : 0xFF000000u;
    }
    return mask;
}

// Pixels that do not match become fully opaque, so translucency in the source is lost: 0x80123456
// turns into 0xFF123456, while a match becomes 0 whatever its alpha was.
QImage WithColourKeyTransparent(const QImage& image, COLORREF key)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = QRgbFromColorRef(key) & 0x00FFFFFFu;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == keyRgb)
                line[x] = 0;
            else
                line[x] |= 0xFF000000u;
        }
    }
    return result;
}

}  // namespace platform
