#pragma once
// A device-independent bitmap: 32-bit RGB pixels without alpha meaning (so raster operations work
// on colour bits only), plus the "recorded dimension" a bitmap may carry (SetBitmapDimensionEx),
// which some functions read instead of the real size.

#include "platform/colour_ref.h"

#include <QImage>
#include <QSize>

namespace platform {

class Bitmap {
public:
    Bitmap() = default;
    // A new bitmap of the size, black.
    Bitmap(int width, int height);
    // Takes the picture over, converted to 32-bit RGB.
    explicit Bitmap(const QImage& image);

    bool isNull() const { return image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QSize size() const { return image_.size(); }
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }

    QSize dimension() const { return dimension_; }
    void setDimension(const QSize& dimension) { dimension_ = dimension; }

private:
    QImage image_;
    QSize dimension_{0, 0};
};

// The mask of a colour-keyed picture, in the form monochrome masks take in colour blits:
// white where the picture has the key colour, black elsewhere.
QImage ColourKeyMask(const QImage& image, COLORREF key = kColourKey);

// The picture with the key colour made fully transparent (for drawing with Qt's own blending).
QImage WithColourKeyTransparent(const QImage& image, COLORREF key = kColourKey);

}  // namespace platform
