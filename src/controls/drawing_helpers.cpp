/*
 * Paints through an off-screen buffer, draws bitmaps with a key colour left transparent, builds
 * new bitmaps from others, tiles images, draws a progress bar and picks a legible text colour. The
 * transparent drawing rests on two mask methods, XorComposite and DrawPictureTransparent, which
 * compose off-screen from a copy of what lies beneath and then put the finished rectangle on the
 * target in one step. Where the target has no readable image, they are bypassed for
 * transparentBlt. The functions that fill an output bitmap empty it first, so an early return
 * leaves it empty, and the output must not also be one of the inputs.
 */
#include "controls/drawing_helpers.h"

#include "controls/skin_manager.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>
#include <cmath>

using platform::COLORREF;
using platform::DeviceContext;

namespace detail {

MemDCBuffer::MemDCBuffer(DeviceContext* target, const QRect* area)
{
    // The area comes from the caller, else from the target's clip, else from the whole surface.
    if (area != nullptr) {
        rect = area->normalized();
    } else if (target != nullptr && target->isValid()) {
        QPainter& painter = target->painter();
        if (painter.hasClipping()) {
            rect = painter.clipBoundingRect().toAlignedRect();
        } else if (painter.device() != nullptr) {
            const QRect surface(0, 0, painter.device()->width(), painter.device()->height());
            // The surface size is in device pixels, so the inverse transform turns it into the
            // logical coordinates the caller draws in.
            rect = painter.transform().inverted().mapRect(surface);
        }
    }
    // An empty area still gets a 1 × 1 bitmap, so that the device context has something to paint
    // on; the destructor then copies nothing back.
    buffer = platform::Bitmap(std::max(rect.width(), 1), std::max(rect.height(), 1));
}

}  // namespace detail

// The context paints on buffer, so MemDCBuffer has to be constructed first. The order of the bases
// in the class declaration decides that, not the order of this list.
CMemDC::CMemDC(DeviceContext* target, const QRect* area)
    : detail::MemDCBuffer(target, area), platform::DeviceContext(buffer), target_(target)
{
    // Moving the origin lets callers keep using the target's coordinates: with an area at (100,
    // 50), drawing there lands on buffer pixel (0, 0). The fill below relies on it too.
    setOrigin(rect.topLeft());
    fillSolidRect(rect, target != nullptr ? target->bkColor() : platform::RGB(255, 255, 255));
}

CMemDC::~CMemDC()
{
    // Painting on the buffer must end before its image is read for the copy. The target is used
    // here, so it has to outlive this object. The whole area is overwritten, and places nobody
    // drew on show the background colour.
    if (isValid())
        painter().end();
    if (target_ != nullptr && !rect.isEmpty())
        target_->bitBlt(rect.x(), rect.y(), rect.width(), rect.height(), buffer.image(), 0, 0,
                        platform::SRCCOPY);
}

void CMaskBitmap::DrawStretched(DeviceContext& dc, int x, int y, int cx, int cy) const
{
    if (isNull())
        return;
    dc.stretchBlt(x, y, cx, cy, image(), 0, 0, width(), height(), platform::SRCCOPY);
}

namespace {

// The exclusive-or form of the mask method: `under` where the picture has the key colour, the
// picture elsewhere, at the picture's size.
QImage XorComposite(const QImage& under, const QImage& picture, COLORREF key)
{
    const int w = picture.width();
    const int h = picture.height();
    platform::Bitmap work(w, h);
    {
        DeviceContext wdc(work);
        wdc.bitBlt(0, 0, w, h, under, 0, 0, platform::SRCCOPY);
        // The mask is white where the picture has the key colour and black elsewhere. With 0x55
        // beneath and 0x0F in the picture, the first exclusive-or gives 0x5A; a white mask keeps
        // it and the second turns it back into 0x55, while a black mask clears it and the second
        // gives 0x0F.
        const QImage mask = platform::ColourKeyMask(picture, key);
        wdc.bitBlt(0, 0, w, h, picture, 0, 0, platform::SRCINVERT);
        wdc.bitBlt(0, 0, w, h, mask, 0, 0, platform::SRCAND);
        wdc.bitBlt(0, 0, w, h, picture, 0, 0, platform::SRCINVERT);
    }
    return work.image();
}

}  // namespace

void CMaskBitmap::DrawTransparent(DeviceContext& dc, int x, int y, COLORREF key) const
{
    if (isNull())
        return;
    const int w = width();
    const int h = height();
    if (dc.image() == nullptr) {
        // A surface whose pixels cannot be read: the same picture through Qt's blending.
        dc.transparentBlt(x, y, w, h, image(), 0, 0, w, h, key);
        return;
    }
    // The target's present pixels are fetched first, because they must show through wherever the
    // key colour stands.
    platform::Bitmap under(w, h);
    {
        DeviceContext udc(under);
        udc.bitBlt(0, 0, w, h, dc, x, y, platform::SRCCOPY);
    }
    dc.bitBlt(x, y, w, h, XorComposite(under.image(), image(), key), 0, 0, platform::SRCCOPY);
}

void CMaskBitmap::DrawTransparentOver(DeviceContext& dc, int x, int y, const CBitmap& background,
                                      COLORREF key) const
{
    if (isNull())
        return;
    // The background's top-left corner is aligned with the picture's, wherever (x, y) lies. The
    // result covers the full rectangle, so what the target showed there is lost.
    dc.bitBlt(x, y, width(), height(), XorComposite(background.image(), image(), key), 0, 0,
              platform::SRCCOPY);
}

void CMaskBitmap::DrawTransparentOverStretched(DeviceContext& dc, int x, int y, int cx, int cy,
                                               const CBitmap& background, COLORREF key) const
{
    if (isNull())
        return;
    // The key colour is matched at the picture's own size and only the finished composite is
    // stretched, so scaling cannot disturb the match.
    dc.stretchBlt(x, y, cx, cy, XorComposite(background.image(), image(), key), 0, 0, width(), height(),
                  platform::SRCCOPY);
}

namespace {

// The and-not form of the mask method for a picture of its own size at (x, y).
void DrawPictureTransparent(DeviceContext& dc, const QImage& picture, int x, int y, COLORREF key)
{
    const int w = picture.width();
    const int h = picture.height();
    if (w <= 0 || h <= 0)
        return;
    if (dc.image() == nullptr) {
        dc.transparentBlt(x, y, w, h, picture, 0, 0, w, h, key);
        return;
    }
    // A bitmap of its own is needed because the key pixels in it are blackened below; the mask has
    // to be taken before that happens.
    platform::Bitmap colour(picture);
    const QImage mask = platform::ColourKeyMask(colour.image(), key);
    platform::Bitmap copy(w, h);
    {
        DeviceContext cdc(copy);
        cdc.bitBlt(0, 0, w, h, dc, x, y, platform::SRCCOPY);
        // The white parts of the mask keep the target's pixels and the rest turns black. DSNA does
        // the reverse to the picture, blackening its key pixels. Each position is then black on at
        // least one side, so the final OR simply joins the two: 0x55 | 0 = 0x55 and 0 | 0x0F =
        // 0x0F.
        cdc.bitBlt(0, 0, w, h, mask, 0, 0, platform::SRCAND);
        DeviceContext idc(colour);
        idc.bitBlt(0, 0, w, h, mask, 0, 0, platform::DSNA);
        // Painting on colour has to end here, since its image is the source of the next step while
        // idc still exists.
        idc.painter().end();
        cdc.bitBlt(0, 0, w, h, colour.image(), 0, 0, platform::SRCPAINT);
    }
    dc.bitBlt(x, y, w, h, copy.image(), 0, 0, platform::SRCCOPY);
}

}  // namespace

void DrawBitmapTransparent(DeviceContext& dc, const CBitmap* bitmap, int x, int y, COLORREF key)
{
    if (bitmap == nullptr || bitmap->isNull())
        return;
    DrawPictureTransparent(dc, bitmap->image(), x, y, key);
}

void CMaskBitmap::DrawTransparentAndNot(DeviceContext& dc, int x, int y, COLORREF key) const
{
    if (!isNull())
        DrawPictureTransparent(dc, image(), x, y, key);
}

void DrawBitmapTransparent(DeviceContext& dc, const CBitmap* bitmap, int x, int y, const QRect& source,
                           COLORREF key, bool keyFromPixel, const QPoint& keyPixel)
{
    if (bitmap == nullptr || bitmap->isNull())
        return;
    // Only the part inside the bitmap is drawn, and its top-left corner is placed at (x, y) even
    // when clipping moved that corner.
    const QRect part = source.intersected(bitmap->image().rect());
    if (part.isEmpty())
        return;
    // The key pixel is given in coordinates of the whole bitmap, not of the source part, and
    // replaces the key passed in.
    if (keyFromPixel)
        key = GetBitmapPixel(bitmap, keyPixel.x(), keyPixel.y());
    DrawPictureTransparent(dc, bitmap->image().copy(part), x, y, key);
}

void StretchAndCutBitmap(const CBitmap* src, CBitmap* dst, const QSize& stretchTo, const QRect& cut)
{
    if (dst == nullptr)
        return;
    dst->DeleteObject();
    if (src == nullptr || src->isNull() || stretchTo.isEmpty())
        return;
    // Fast scaling repeats or drops pixels without mixing them, so no new colours arise and a key
    // colour stays exact. The cut rectangle is in coordinates of the stretched picture.
    const CBitmap stretched(src->image().scaled(stretchTo, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    CutBitmapRect(&stretched, dst, cut);
}

void DrawImageListTransparent(DeviceContext& dc, const CImageList* list, int image, int x, int y,
                              COLORREF key)
{
    if (list == nullptr)
        return;
    const QImage picture = list->GetImage(image);
    if (!picture.isNull())
        DrawPictureTransparent(dc, picture, x, y, key);
}

void ImageListImageToBitmap(const CImageList* list, int image, CBitmap* out)
{
    if (out == nullptr)
        return;
    out->DeleteObject();
    if (list == nullptr || image < 0 || image >= list->GetImageCount())
        return;
    CBitmap result(QImage(list->GetImageSize(), QImage::Format_RGB32));
    // Starts from opaque black, which remains wherever the list image leaves the surface
    // untouched.
    result.image().fill(0xFF000000u);
    {
        DeviceContext dc(result);
        list->Draw(dc, image, QPoint(0, 0));
    }
    *out = result;
}

void OverlayBitmapTransparent(const CBitmap* base, const CBitmap* overlay, CBitmap* out, int x, int y,
                              COLORREF key)
{
    if (out == nullptr)
        return;
    out->DeleteObject();
    if (base == nullptr || base->isNull())
        return;
    // The deep copy keeps the overlay from being painted into the base. The result has the base's
    // size, with the overlay placed at (x, y) in it.
    CBitmap result(base->image().copy());
    if (overlay != nullptr && !overlay->isNull()) {
        DeviceContext dc(result);
        DrawPictureTransparent(dc, overlay->image(), x, y, key);
    }
    *out = result;
}

void JoinBitmapsHorizontally(const CBitmap* left, const CBitmap* right, CBitmap* out)
{
    if (out == nullptr)
        return;
    out->DeleteObject();
    const bool hasLeft = left != nullptr && !left->isNull();
    const bool hasRight = right != nullptr && !right->isNull();
    if (!hasLeft && !hasRight)
        return;
    const int leftWidth = hasLeft ? left->width() : 0;
    const int width = leftWidth + (hasRight ? right->width() : 0);
    // The left bitmap decides the height when there is one: 30 × 20 joined with 50 × 30 gives 80 ×
    // 20, without the right one's lower 10 rows.
    const int height = hasLeft ? left->height() : right->height();
    CBitmap result(QImage(width, height, QImage::Format_RGB32));
    result.image().fill(0xFF000000u);
    {
        DeviceContext dc(result);
        if (hasLeft)
            dc.bitBlt(0, 0, left->width(), height, left->image(), 0, 0, platform::SRCCOPY);
        if (hasRight)
            dc.bitBlt(leftWidth, 0, right->width(), height, right->image(), 0, 0, platform::SRCCOPY);
    }
    *out = result;
}

COLORREF GetBitmapPixel(const CBitmap* bitmap, int x, int y)
{
    // A missing bitmap gives 0, the same value as a black pixel, while a point outside an existing
    // bitmap gives CLR_INVALID.
    if (bitmap == nullptr || bitmap->isNull())
        return 0;
    if (!bitmap->image().rect().contains(x, y))
        return platform::CLR_INVALID;
    return platform::ColorRefFromQRgb(bitmap->image().pixel(x, y));
}

void TileImage(DeviceContext& dc, const CImageList* list, int image, int step, const QRect& r)
{
    // A step of 0 or less would never bring x to the right edge, so the loop below would not end.
    if (list == nullptr || step <= 0)
        return;
    const int right = r.x() + r.width();
    for (int x = r.x(); x < right; x += step) {
        // Whole tiles are drawn while they fit and the last is clipped: from x = 10 with width 50
        // and step 20, tiles at 10 and 30 are whole and the one at 50 gets 10 pixels.
        if (x + step <= right)
            list->Draw(dc, image, QPoint(x, r.y()));
        else
            list->DrawClipped(dc, image, QPoint(x, r.y()), QSize(right - x, r.height()));
    }
}

void CSkinManager::DrawProgress(DeviceContext& dc, const QRect& cell, int percent)
{
    // The part holds the bar as single-pixel columns, 7 high: 0 filled end, 1 filled middle, 2
    // empty middle, 3 empty end. The same end column serves the left and the right end.
    const QImage& columns = GetPart(SKIN_PART_PROGRESS)->image();
    if (columns.width() < 4 || columns.height() < 7)
        return;
    if (cell.height() < 7 && cell.width() < 4)
        return;
    const int left = cell.x() + 1;
    const int right = cell.x() + cell.width() - 1;
    // Centres the 7 rows: a cell at y = 10 with height 20 has its middle at 20, so the bar takes
    // rows 17 to 23.
    const int top = (cell.y() + (cell.y() + cell.height())) / 2 - 3;
    // Counts filled columns, rounded down: a cell at x = 0 of width 102 has 100 columns from 1 to
    // 100, and 30 percent fills columns 1 to 30.
    int filled = (right - left) * percent / 100;
    if (filled < 0)
        filled = -1;
    // The bar's right edge itself lies outside the bar's clip, so the last column drawn is the
    // one just left of it.
    for (int x = left; x < right; ++x) {
        const bool end = x == left || x == right - 1;
        int column;
        if (x < left + filled || percent >= 100)
            column = end ? 0 : 1;
        else
            column = end ? 3 : 2;
        dc.bitBlt(x, top, 1, 7, columns, column, 0, platform::SRCCOPY);
    }
}

namespace {

// Relative luminance of a colour (sRGB), 0 for black to 1 for white.
double Luminance(platform::COLORREF colour)
{
    // Undoes the sRGB gamma of one channel, since the weights below apply to linear light; very
    // dark values follow the straight part of the curve.
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(platform::GetRValue(colour)) + 0.7152 * channel(platform::GetGValue(colour)) +
           0.0722 * channel(platform::GetBValue(colour));
}

double Contrast(platform::COLORREF a, platform::COLORREF b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The order of the colours does not matter. The result runs from 1 for equal luminance to 1.05
    // / 0.05 = 21 for black on white, and the added 0.05 keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

platform::COLORREF ReadableTextColour(platform::COLORREF background, platform::COLORREF preferred,
                                      platform::COLORREF fallback)
{
    // On white, grey 128 has a contrast of about 3.9 and is kept, while grey 192 has about 1.8 and
    // gives way to the fallback. The fallback itself is not tested, so the caller must pass one
    // that suits the background.
    return Contrast(background, preferred) >= 3.0 ? preferred : fallback;
}
