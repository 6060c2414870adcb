/*
 * Translates GDI-style drawing into QPainter calls. A raster operation or pen drawing mode is
 * first reduced to a four-bit truth table of one operand and the destination, which then picks a
 * Qt composition mode. Fills, frames, thin lines and pattern blits all go through fillWithMode;
 * image blits and wide lines set up the painter themselves. Selected pens, brushes and colours are
 * stored in the context and read when something is drawn, while the origin and clip are applied to
 * the painter at once. Shapes are split so that no pixel is painted twice, because an exclusive-or
 * mode would undo itself there.
 */
#include "platform/device_context.h"

#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// Binary function f(A, D) -> Qt's raster mode, with bit (2 * A + D) of the index giving f.
QPainter::CompositionMode ModeOfBinaryOp(int op)
{
    // The position of an entry is its truth table, so the order must not change. Index 6 is binary
    // 0110: f is 1 for A = 0, D = 1 and for A = 1, D = 0, which is exclusive or. The R2_ codes run
    // in the same order starting at 1, which is why pen drawing passes rop2_ - 1: R2_COPYPEN (13)
    // gives 12, plain A.
    static const QPainter::CompositionMode modes[16] = {
        QPainter::RasterOp_ClearDestination,            // 0
        QPainter::RasterOp_NotSourceAndNotDestination,  // ~(A | D)
        QPainter::RasterOp_NotSourceAndDestination,     // ~A & D
        QPainter::RasterOp_NotSource,                   // ~A
        QPainter::RasterOp_SourceAndNotDestination,     // A & ~D
        QPainter::RasterOp_NotDestination,              // ~D
        QPainter::RasterOp_SourceXorDestination,        // A ^ D
        QPainter::RasterOp_NotSourceOrNotDestination,   // ~(A & D)
        QPainter::RasterOp_SourceAndDestination,        // A & D
        QPainter::RasterOp_NotSourceXorDestination,     // ~(A ^ D)
        QPainter::CompositionMode_Destination,          // D
        QPainter::RasterOp_NotSourceOrDestination,      // ~A | D
        QPainter::CompositionMode_Source,               // A
        QPainter::RasterOp_SourceOrNotDestination,      // A | ~D
        QPainter::RasterOp_SourceOrDestination,         // A | D
        QPainter::RasterOp_SetDestination,              // 1
    };
    return modes[op & 0xF];
}

// Operations whose result does not depend on A at all.
bool IgnoresFirstOperand(int op)
{
    // The upper two bits are f for A = 1 and the lower two f for A = 0, so equal pairs mean A has
    // no influence. 0x5 (~D) is 01 and 01 and passes; 0x6 (A ^ D) is 01 and 10 and does not. The
    // operations that pass are 0x0, 0x5, 0xA and 0xF.
    return ((op >> 2) & 0x3) == (op & 0x3);
}

QColor ColourOf(COLORREF colour)
{
    return QColor::fromRgb(QRgbFromColorRef(colour));
}

// The 50% checker: white where x + y is even (on device pixels), black elsewhere.
const QImage& HalftoneTexture()
{
    // Built once, on first use. The side is even, so the checker continues without a seam where
    // tiles meet.
    static const QImage texture = [] {
        QImage image(8, 8, QImage::Format_RGB32);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                image.setPixel(x, y, (x + y) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
        return image;
    }();
    return texture;
}

// Pixels of a line from `from` up to, not including, `to` (Bresenham, each pixel once).
std::vector<QPoint> LinePixels(QPoint from, QPoint to)
{
    std::vector<QPoint> points;
    int x = from.x();
    int y = from.y();
    const int dx = std::abs(to.x() - x);
    const int dy = -std::abs(to.y() - y);
    const int sx = x < to.x() ? 1 : -1;
    const int sy = y < to.y() ? 1 : -1;
    // dy is held negative, so error balances the two axes in one sum. From (0,0) to (3,1) it
    // starts at 3 - 1 = 2 and the loop yields (0,0), (1,0) and (2,1), then stops on reaching
    // (3,1). Equal end points yield no pixels.
    int error = dx + dy;
    while (x != to.x() || y != to.y()) {
        points.emplace_back(x, y);
        // Both tests use the value taken before either step; a diagonal move is when both succeed
        // in one pass.
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
    return points;
}

// The pixels of a one-pixel frame, clockwise from the top left, each once.
std::vector<QPoint> FramePixels(const QRect& rect)
{
    std::vector<QPoint> points;
    if (rect.width() <= 0 || rect.height() <= 0)
        return points;
    const int l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();
    for (int x = l; x <= r; ++x)
        points.emplace_back(x, t);
    for (int y = t + 1; y <= b; ++y)
        points.emplace_back(r, y);
    // The guards keep flat frames free of repeats: with a single row the top edge has already
    // covered everything, and with a single column the right edge has. A 3 x 3 frame gives 3 + 2 +
    // 2 + 1 = 8 pixels.
    if (b > t)
        for (int x = r - 1; x >= l; --x)
            points.emplace_back(x, b);
    if (r > l)
        for (int y = b - 1; y > t; --y)
            points.emplace_back(l, y);
    return points;
}

// Dash patterns of cosmetic pens (on, off) in pixels.
bool PatternOn(PenStyle style, size_t index)
{
    // The index counts pixels along the path, so a dot is three on and three off, and a dash
    // eighteen on and six off. Other styles are on throughout.
    switch (style) {
        case PenStyle::Dot:
            return index % 6 < 3;
        case PenStyle::Dash:
            return index % 24 < 18;
        default:
            return true;
    }
}

}  // namespace

// Bit (4 * P + 2 * S + D) of the operation number holds the result for those inputs. An operand is
// irrelevant when the bits for its 0 and 1 cases match, and those duplicates are then dropped.
// SRCCOPY, 0xCC, has equal nibbles and gives 0xC. With the pattern as operand, PATINVERT, 0x5A,
// gives 0x2 from bits 0 and 1 and 0x4 from bits 4 and 5, together 0x6, exclusive or. Operations
// using the destination alone, such as DSTINVERT, are accepted either way.
int BinaryOpOfRop(uint32_t rop, bool secondIsPattern)
{
    const int index = static_cast<int>((rop >> 16) & 0xFF);
    if (!secondIsPattern) {
        if ((index >> 4) != (index & 0xF))
            return -1;  // depends on the pattern
        // Within a nibble, bit (2 * S + D).
        return index & 0xF;
    }
    // Mask 0x33 selects the S = 0 cases, and shifting by two brings the S = 1 cases onto them.
    if (((index >> 2) & 0x33) != (index & 0x33))
        return -1;  // depends on the source
    // Bits 0, 1 (P = 0) and 4, 5 (P = 1) with S = 0.
    return (index & 0x3) | ((index >> 2) & 0xC);
}

// A null bitmap gets no painter, so isValid() is false and the drawing calls do nothing.
DeviceContext::DeviceContext(Bitmap& bitmap)
{
    image_ = &bitmap.image();
    if (!bitmap.isNull())
        begin(image_);
}

DeviceContext::DeviceContext(QPaintDevice* device)
{
    // Only an image exposes its pixels. For a pixmap or widget image_ stays null, so such a
    // context can be drawn on but not serve as a blit source or be read with pixel().
    if (device != nullptr && device->devType() == QInternal::Image)
        image_ = static_cast<QImage*>(device);
    if (device != nullptr)
        begin(device);
}

DeviceContext::~DeviceContext()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

void DeviceContext::begin(QPaintDevice* device)
{
    painter_ = std::make_unique<QPainter>(device);
    painter_->setRenderHint(QPainter::Antialiasing, false);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Until selectFont is called, the context reports the font the painter took from its device.
    font_ = painter_->font();
}

bool DeviceContext::isValid() const
{
    return painter_ && painter_->isActive();
}

QPainter& DeviceContext::painter()
{
    return *painter_;
}

COLORREF DeviceContext::setTextColor(COLORREF colour)
{
    return std::exchange(textColour_, colour);
}
COLORREF DeviceContext::setBkColor(COLORREF colour)
{
    return std::exchange(bkColour_, colour);
}
int DeviceContext::setBkMode(int mode)
{
    // Any value other than TRANSPARENT counts as OPAQUE.
    return std::exchange(bkMode_, mode == TRANSPARENT ? TRANSPARENT : OPAQUE);
}
int DeviceContext::setROP2(int mode)
{
    // A mode out of range leaves the current one in place and returns it, which keeps rop2_ - 1 a
    // valid four-bit operation.
    return std::exchange(rop2_, mode >= R2_BLACK && mode <= R2_WHITE ? mode : rop2_);
}
Pen DeviceContext::selectPen(const Pen& pen)
{
    return std::exchange(pen_, pen);
}
Brush DeviceContext::selectBrush(const Brush& brush)
{
    return std::exchange(brush_, brush);
}

QFont DeviceContext::selectFont(const QFont& font)
{
    // Only the stored font changes here; the painter's own font is left as it was.
    return std::exchange(font_, font);
}

void DeviceContext::setOrigin(const QPoint& origin)
{
    origin_ = origin;
    if (!isValid())
        return;
    // The reset makes the origin absolute: without it, successive calls would add up their
    // translations. It also drops any transform set directly through painter().
    painter_->resetTransform();
    painter_->translate(-origin.x(), -origin.y());
}

void DeviceContext::setClipRegion(const QRegion& region)
{
    if (!isValid())
        return;
    // Qt would take an empty region as "clip everything away", so the empty case is turned into no
    // clipping at all.
    if (region.isEmpty())
        painter_->setClipping(false);
    else
        painter_->setClipRegion(region);
}

// A is the brush and D the destination in op. A negative op, as BinaryOpOfRop returns for an
// unsupported code, draws nothing. When op ignores A the brush style no longer matters: even a
// hollow brush lets ~D through, and the colour passed to Qt has no effect on the result. Saving
// and restoring the painter keeps the composition mode from leaking into later drawing.
void DeviceContext::fillWithMode(const QRect& rect, const Brush& brush, int op)
{
    if (!isValid() || rect.isEmpty() || op < 0)
        return;
    if (brush.style == BrushStyle::Hollow && !IgnoresFirstOperand(op))
        return;  // a hollow brush paints nothing
    painter_->save();
    painter_->setCompositionMode(ModeOfBinaryOp(op));
    if (brush.style == BrushStyle::Halftone && !IgnoresFirstOperand(op)) {
        // The painter shifts drawing by minus the origin, and the texture's opposite shift cancels
        // that. With origin (3, 0), device column 0 is drawing column 3, which again shows texture
        // column 0.
        QBrush texture(HalftoneTexture());
        // Keep the checker on device pixels whatever the origin, as a pattern brush is aligned.
        texture.setTransform(QTransform::fromTranslate(origin_.x(), origin_.y()));
        painter_->fillRect(rect, texture);
    } else {
        painter_->fillRect(rect, ColourOf(brush.colour));
    }
    painter_->restore();
}

void DeviceContext::fillSolidRect(const QRect& rect, COLORREF colour)
{
    fillWithMode(rect, SolidBrush(colour), 0xC);
}

void DeviceContext::fillRect(const QRect& rect, const Brush& brush)
{
    fillWithMode(rect, brush, 0xC);
}

void DeviceContext::frameRect(const QRect& rect, const Brush& brush)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const int w = rect.width(), h = rect.height();
    fillWithMode(QRect(rect.x(), rect.y(), w, 1), brush, 0xC);
    if (h > 1)
        fillWithMode(QRect(rect.x(), rect.y() + h - 1, w, 1), brush, 0xC);
    // The side bands leave out the rows already drawn, and a one-pixel-wide frame has just one
    // side.
    if (h > 2) {
        fillWithMode(QRect(rect.x(), rect.y() + 1, 1, h - 2), brush, 0xC);
        if (w > 1)
            fillWithMode(QRect(rect.x() + w - 1, rect.y() + 1, 1, h - 2), brush, 0xC);
    }
}

// Dotted and dashed frames are one pixel wide whatever the thickness, with the pattern running on
// round the corners from the top left; the gaps leave the destination untouched.
void DeviceContext::framePen(const QRect& rect, int thickness)
{
    const int op = rop2_ - 1;
    const Brush ink = SolidBrush(pen_.colour);
    if (pen_.style == PenStyle::Dot || pen_.style == PenStyle::Dash) {
        const std::vector<QPoint> points = FramePixels(rect);
        for (size_t i = 0; i < points.size(); ++i)
            if (PatternOn(pen_.style, i))
                fillWithMode(QRect(points[i], QSize(1, 1)), ink, op);
        return;
    }
    // Four bands that never overlap, so exclusive-or modes touch every pixel once.
    const int w = rect.width(), h = rect.height();
    // Each band takes only what the one before has left. A 5 x 3 rectangle with thickness 2 gets
    // top 2, bottom 1 and middle 0, so its side bands are empty and fillWithMode skips them.
    const int top = std::min(thickness, h);
    const int bottom = std::min(thickness, h - top);
    const int middle = h - top - bottom;
    const int left = std::min(thickness, w);
    const int right = std::min(thickness, w - left);
    fillWithMode(QRect(rect.x(), rect.y(), w, top), ink, op);
    fillWithMode(QRect(rect.x(), rect.y() + h - bottom, w, bottom), ink, op);
    fillWithMode(QRect(rect.x(), rect.y() + top, left, middle), ink, op);
    fillWithMode(QRect(rect.x() + w - right, rect.y() + top, right, middle), ink, op);
}

void DeviceContext::rectangle(const QRect& rect)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    // A null pen leaves the whole rectangle to the brush, while a pen of width 0 still counts as
    // one pixel. The interior is inset by the thickness so that brush and solid outline do not mix
    // under the drawing mode; if nothing remains inside, the fill is skipped.
    const int thickness = pen_.style == PenStyle::Null ? 0 : std::max(1, pen_.width);
    fillWithMode(rect.adjusted(thickness, thickness, -thickness, -thickness), brush_, rop2_ - 1);
    if (thickness > 0)
        framePen(rect, thickness);
}

QPoint DeviceContext::moveTo(const QPoint& point)
{
    return std::exchange(current_, point);
}

void DeviceContext::lineTo(const QPoint& point)
{
    // The current point moves before the early return, so a null pen or an invalid context still
    // advances it and later lines start in the right place.
    const QPoint from = std::exchange(current_, point);
    if (pen_.style == PenStyle::Null || !isValid())
        return;
    const int op = rop2_ - 1;
    // Wide lines are drawn by Qt in one call, with flat caps so they do not extend past their end
    // points. Thin, dotted and dashed lines are set pixel by pixel below; since each leaves out
    // its end point, joined segments touch the shared pixel once. The dash pattern restarts with
    // every call.
    if (pen_.width > 1 && pen_.style != PenStyle::Dot && pen_.style != PenStyle::Dash) {
        painter_->save();
        painter_->setCompositionMode(ModeOfBinaryOp(op));
        painter_->setPen(QPen(ColourOf(pen_.colour), pen_.width, Qt::SolidLine, Qt::FlatCap));
        painter_->drawLine(from, point);
        painter_->restore();
        return;
    }
    const std::vector<QPoint> points = LinePixels(from, point);
    const Brush ink = SolidBrush(pen_.colour);
    for (size_t i = 0; i < points.size(); ++i)
        if (PatternOn(pen_.style, i))
            fillWithMode(QRect(points[i], QSize(1, 1)), ink, op);
}

void DeviceContext::invertRect(const QRect& rect)
{
    // 0x5 is ~D, which ignores the brush, so the colour given here is irrelevant.
    fillWithMode(rect, SolidBrush(0), 0x5);
}

void DeviceContext::drawFocusRect(const QRect& rect)
{
    // 0x6 with white flips every colour bit. FramePixels must list each pixel once, since a corner
    // visited twice would be restored and vanish from the frame.
    for (const QPoint& p : FramePixels(rect)) {
        if ((p.x() + p.y()) % 2 == 0)
            fillWithMode(QRect(p, QSize(1, 1)), SolidBrush(RGB(255, 255, 255)), 0x6);
    }
}

bool DeviceContext::bitBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy,
                           uint32_t rop)
{
    if (source.image() == nullptr)
        return false;
    // The source's drawing coordinates, like ours, are offset by its origin.
    return bitBlt(x, y, width, height, *source.image(), sx - source.origin_.x(), sy - source.origin_.y(),
                  rop);
}

bool DeviceContext::bitBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy,
                           uint32_t rop)
{
    return stretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

bool DeviceContext::stretchBlt(int x, int y, int width, int height, const DeviceContext& source, int sx,
                               int sy, int sw, int sh, uint32_t rop)
{
    if (source.image() == nullptr)
        return false;
    return stretchBlt(x, y, width, height, *source.image(), sx - source.origin_.x(), sy - source.origin_.y(),
                      sw, sh, rop);
}

// The other blits end up here. Unsupported operations and an invalid context fail, whereas an
// empty or negative size succeeds without drawing; negative sizes do not mirror.
bool DeviceContext::stretchBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy,
                               int sw, int sh, uint32_t rop)
{
    const int op = BinaryOpOfRop(rop, false);
    if (op < 0 || !isValid())
        return false;
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0)
        return true;
    // BLACKNESS, WHITENESS and DSTINVERT need no source pixels, so they are handled before the
    // null check and work with a null image.
    if (IgnoresFirstOperand(op)) {
        fillWithMode(QRect(x, y, width, height), SolidBrush(0), op);
        return true;
    }
    if (source.isNull())
        return false;
    // A copy first: the source may be our own pixels. Outside the source reads as black.
    QImage part = source.copy(sx, sy, sw, sh).convertToFormat(QImage::Format_RGB32);
    // Nearest-pixel scaling keeps the source's own colours, without blends that a bitwise
    // operation would turn into stray shades.
    if (sw != width || sh != height)
        part = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter_->save();
    painter_->setCompositionMode(ModeOfBinaryOp(op));
    painter_->drawImage(QPoint(x, y), part);
    painter_->restore();
    return true;
}

// Codes that depend on the source return false. A hollow brush still returns true, though it
// paints nothing unless the operation ignores the brush.
bool DeviceContext::patBlt(int x, int y, int width, int height, uint32_t rop)
{
    const int op = BinaryOpOfRop(rop, true);
    if (op < 0 || !isValid())
        return false;
    fillWithMode(QRect(x, y, width, height), brush_, op);
    return true;
}

void DeviceContext::transparentBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy,
                                   int sw, int sh, COLORREF key)
{
    if (!isValid() || width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || source.isNull())
        return;
    QImage part = source.copy(sx, sy, sw, sh);
    // Scaling comes before the key is made transparent, and nearest-pixel sampling is what allows
    // that: smoothing would blend key pixels with their neighbours and leave a fringe.
    if (sw != width || sh != height)
        part = part.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    painter_->save();
    // Source-over honours the transparency, and the pen's drawing mode plays no part.
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(QPoint(x, y), WithColourKeyTransparent(part, key));
    painter_->restore();
}

COLORREF DeviceContext::pixel(int x, int y) const
{
    if (image_ == nullptr)
        return CLR_INVALID;
    // The image is read directly, past the painter's transform, so the origin is subtracted by
    // hand: with origin (10, 0), x = 12 reads image column 2.
    const QPoint at(x - origin_.x(), y - origin_.y());
    if (!image_->rect().contains(at))
        return CLR_INVALID;
    return ColorRefFromQRgb(image_->pixel(at));
}

void DeviceContext::setPixel(int x, int y, COLORREF colour)
{
    // Going through the fill applies the origin and clip region; the colour is copied whatever the
    // drawing mode is.
    fillSolidRect(QRect(x, y, 1, 1), colour);
}

}  // namespace platform
