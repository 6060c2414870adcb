#pragma once
// Drawing shared by the skinned windows: the buffered drawing context CMemDC, the bitmap class
// CMaskBitmap with stretched and transparent draws, transparent blits by the mask method, pixel
// reading, image tiling, joining and overlaying bitmaps, and the item record of owner-drawn menus.
// The progress bar of list cells is CSkinManager::DrawProgress (skin_manager.h).
//
// Rectangles are QRects (x, y, width, height).

#include "controls/image_list.h"
#include "controls/skin_bitmap.h"
#include "platform/device_context.h"

#include <QRect>
#include <QString>

namespace detail {
// Holds CMemDC's buffer, so it exists before the drawing context that paints on it.
struct MemDCBuffer {
    MemDCBuffer(platform::DeviceContext* target, const QRect* area);
    platform::Bitmap buffer;
    QRect rect;
};
}  // namespace detail

// A drawing context that paints into a buffer of the area and copies it to the target when it is
// destroyed, so a paint shows all at once. Drawing uses the target's coordinates. The area is the
// given rectangle, or the target's clip box (its whole surface when it has no clip). The buffer
// starts filled with the target's background colour.
class CMemDC : private detail::MemDCBuffer, public platform::DeviceContext {
public:
    CMemDC(platform::DeviceContext* target, const QRect* area = nullptr);
    ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The area being drawn, in the target's coordinates.
    const QRect& area() const { return rect; }

private:
    platform::DeviceContext* target_;
};

// A bitmap that draws itself stretched or with a key colour left transparent (the four state
// images of the skinned push button).
class CMaskBitmap : public CBitmap {
public:
    CMaskBitmap() = default;
    explicit CMaskBitmap(const QImage& image) : CBitmap(image) {}
    ~CMaskBitmap() override = default;

    int GetWidth() const { return width(); }
    int GetHeight() const { return height(); }
    // The whole bitmap stretched into (x, y, cx, cy).
    void DrawStretched(platform::DeviceContext& dc, int x, int y, int cx, int cy) const;
    // The bitmap at (x, y) with the pixels of the key colour left transparent (the exclusive-or
    // form of the mask method).
    void DrawTransparent(platform::DeviceContext& dc, int x, int y, platform::COLORREF key) const;
    // The same through the and-not form of the mask method.
    void DrawTransparentAndNot(platform::DeviceContext& dc, int x, int y, platform::COLORREF key) const;
    // The exclusive-or form over the top-left of `background` instead of the target's pixels,
    // at the bitmap's size, or the result stretched into (x, y, cx, cy).
    void DrawTransparentOver(platform::DeviceContext& dc, int x, int y, const CBitmap& background,
                             platform::COLORREF key) const;
    void DrawTransparentOverStretched(platform::DeviceContext& dc, int x, int y, int cx, int cy,
                                      const CBitmap& background, platform::COLORREF key) const;
};

// The whole bitmap at (x, y) with the key colour transparent (the and-not form of the mask
// method: the target is cleared where the image is opaque, the image blackened where it has the
// key colour, and the two are ORed).
void DrawBitmapTransparent(platform::DeviceContext& dc, const CBitmap* bitmap, int x, int y,
                           platform::COLORREF key);
// The same for one image of an image list at its own size.
void DrawImageListTransparent(platform::DeviceContext& dc, const CImageList* list, int image, int x, int y,
                              platform::COLORREF key);
// `out` becomes a bitmap of the image's size holding that image drawn normally at (0, 0) on black.
void ImageListImageToBitmap(const CImageList* list, int image, CBitmap* out);
// `out` becomes a copy of base with overlay drawn on it at (x, y), the key colour transparent;
// without a base, out stays empty; without an overlay, out is a copy of base.
void OverlayBitmapTransparent(const CBitmap* base, const CBitmap* overlay, CBitmap* out, int x, int y,
                              platform::COLORREF key);
// `out` becomes left and right side by side: as wide as both and as high as left (a higher right
// one is cut; without a left one, as high as right).
void JoinBitmapsHorizontally(const CBitmap* left, const CBitmap* right, CBitmap* out);
// The colour of pixel (x, y) of the bitmap; CLR_INVALID outside it, 0 without a bitmap.
platform::COLORREF GetBitmapPixel(const CBitmap* bitmap, int x, int y);

// The text colour to draw on `background`: `preferred` while it stands out enough from it
// (a contrast ratio of at least 3 to 1), else `fallback`. Skins pair light text with pale
// selection colours (a selection without the focus), which would leave the text unreadable.
platform::COLORREF ReadableTextColour(platform::COLORREF background, platform::COLORREF preferred,
                                      platform::COLORREF fallback);

// The `source` rectangle of the bitmap at (x, y) with a key colour transparent: `key`, or with
// `keyFromPixel` the bitmap's pixel at `keyPixel`.
void DrawBitmapTransparent(platform::DeviceContext& dc, const CBitmap* bitmap, int x, int y,
                           const QRect& source, platform::COLORREF key, bool keyFromPixel = false,
                           const QPoint& keyPixel = QPoint());

// dst becomes the `cut` rectangle of src stretched to `stretchTo` (empty when src is empty).
void StretchAndCutBitmap(const CBitmap* src, CBitmap* dst, const QSize& stretchTo, const QRect& cut);
// Draws the image across r from its left edge in steps of `step`: a whole image where a whole
// step fits, then the last copy cut to r's right edge and height.
void TileImage(platform::DeviceContext& dc, const CImageList* list, int image, int step, const QRect& r);

// The record an owner-drawn menu keeps for each item it converts.
class CSkinMenuItem {
public:
    CSkinMenuItem() = default;
    virtual ~CSkinMenuItem() = default;
    QString m_strText;
};
