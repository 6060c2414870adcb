#pragma once
// A GDI-style device context over QPainter: the current pen, brush, font, text and
// background colours and drawing mode, and the GDI operations the program draws with. It draws
// on a Bitmap (a memory context), or on any paint device (a widget inside its paint event, a
// pixmap). Raster operations need Qt's raster engine, which bitmaps, pixmaps and widgets use.
//
// Rectangles are QRects (x, y, width, height); a GDI rectangle (left, top, right,
// bottom, right and bottom excluded) is QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).
//
// Raster operations are told by their operation number (bits 16-23 of the code): the ternary code
// table's lower word only encodes the same operation for GDI's own use.

#include "platform/bitmap.h"
#include "platform/colour_ref.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <memory>

class QPainter;
class QPaintDevice;

namespace platform {

// Ternary raster operations (source S, destination D, pattern P = the current brush).
constexpr uint32_t SRCCOPY = 0x00CC0020;      // S
constexpr uint32_t SRCPAINT = 0x00EE0086;     // S | D
constexpr uint32_t SRCAND = 0x008800C6;       // S & D
constexpr uint32_t SRCINVERT = 0x00660046;    // S ^ D
constexpr uint32_t SRCERASE = 0x00440328;     // S & ~D
constexpr uint32_t NOTSRCCOPY = 0x00330008;   // ~S
constexpr uint32_t NOTSRCERASE = 0x001100A6;  // ~(S | D)
constexpr uint32_t MERGEPAINT = 0x00BB0226;   // ~S | D
constexpr uint32_t DSNA = 0x00220326;         // D & ~S: clears the destination where the source is set
constexpr uint32_t PATCOPY = 0x00F00021;      // P
constexpr uint32_t PATINVERT = 0x005A0049;    // P ^ D
constexpr uint32_t DSTINVERT = 0x00550009;    // ~D
constexpr uint32_t BLACKNESS = 0x00000042;    // 0
constexpr uint32_t WHITENESS = 0x00FF0062;    // 1

// A four-part operation for masked blits: foreground where the mask is set, background elsewhere.
constexpr uint32_t MakeRop4(uint32_t fore, uint32_t back)
{
    return ((back << 8) & 0xFF000000u) | fore;
}

// Binary drawing modes of pens (SetROP2).
constexpr int R2_BLACK = 1;
constexpr int R2_NOTMERGEPEN = 2;
constexpr int R2_MASKNOTPEN = 3;
constexpr int R2_NOTCOPYPEN = 4;
constexpr int R2_MASKPENNOT = 5;
constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_NOTMASKPEN = 8;
constexpr int R2_MASKPEN = 9;
constexpr int R2_NOTXORPEN = 10;
constexpr int R2_NOP = 11;
constexpr int R2_MERGENOTPEN = 12;
constexpr int R2_COPYPEN = 13;
constexpr int R2_MERGEPENNOT = 14;
constexpr int R2_MERGEPEN = 15;
constexpr int R2_WHITE = 16;

// Background modes.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

// DrawText flags the program uses.
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_NOPREFIX = 0x0800;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

enum class PenStyle { Solid, Dash, Dot, Null, InsideFrame };
struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;
    COLORREF colour = RGB(0, 0, 0);
};

enum class BrushStyle {
    Solid,
    Hollow,
    Halftone,  // the 50% checker of black and white pixels (drag bars, pattern inversion)
};
struct Brush {
    BrushStyle style = BrushStyle::Solid;
    COLORREF colour = RGB(255, 255, 255);
};
inline Brush SolidBrush(COLORREF colour)
{
    return Brush{BrushStyle::Solid, colour};
}
inline Brush HollowBrush()
{
    return Brush{BrushStyle::Hollow, 0};
}
inline Brush HalftoneBrush()
{
    return Brush{BrushStyle::Halftone, 0};
}

class DeviceContext {
public:
    // A memory context drawing on the bitmap (which must outlive the context).
    explicit DeviceContext(Bitmap& bitmap);
    // Drawing on a paint device: a widget inside its paint event, a pixmap, an image.
    explicit DeviceContext(QPaintDevice* device);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    bool isValid() const;
    QPainter& painter();
    // The pixels of a memory context (null for other devices); blits read their source here.
    const QImage* image() const { return image_; }

    COLORREF setTextColor(COLORREF colour);
    COLORREF textColor() const { return textColour_; }
    COLORREF setBkColor(COLORREF colour);
    COLORREF bkColor() const { return bkColour_; }
    int setBkMode(int mode);
    int setROP2(int mode);
    int rop2() const { return rop2_; }
    Pen selectPen(const Pen& pen);
    Brush selectBrush(const Brush& brush);
    QFont selectFont(const QFont& font);
    const QFont& font() const { return font_; }

    // Drawing coordinates (x, y) land on the device at (x - origin.x, y - origin.y).
    void setOrigin(const QPoint& origin);
    // Drawing is limited to the region (drawing coordinates); an empty region lifts the limit.
    void setClipRegion(const QRegion& region);

    void fillSolidRect(const QRect& rect, COLORREF colour);
    void fillRect(const QRect& rect, const Brush& brush);
    // A frame one pixel wide inside the rectangle, in the brush.
    void frameRect(const QRect& rect, const Brush& brush);
    // The rectangle's interior in the brush and its outline in the pen (inside the rectangle),
    // both under the drawing mode.
    void rectangle(const QRect& rect);
    QPoint moveTo(const QPoint& point);
    // A line in the pen from the current point up to, not including, `point`.
    void lineTo(const QPoint& point);
    // Inverts the colours of the rectangle.
    void invertRect(const QRect& rect);
    // The dotted focus frame, drawn by inverting every other pixel: drawing it twice removes it.
    void drawFocusRect(const QRect& rect);

    // Text with DT_ flags: returns the text's height; with DT_CALCRECT only measures, widening
    // (single line) or lengthening (word break) `rect` to fit. Without DT_NOPREFIX, '&' marks the
    // next character as a mnemonic and "&&" is a literal '&'.
    int drawText(const QString& text, QRect& rect, uint32_t format);
    QSize textExtent(const QString& text) const;

    // Blits with any operation of source and destination (no pattern); false for other codes or
    // when the source has no pixels. The source rectangle is read before anything is drawn, so
    // source and destination may be the same context.
    bool bitBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy,
                uint32_t rop);
    bool bitBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy, uint32_t rop);
    // The same with scaling (nearest pixel, as GDI's COLORONCOLOR mode).
    bool stretchBlt(int x, int y, int width, int height, const DeviceContext& source, int sx, int sy, int sw,
                    int sh, uint32_t rop);
    bool stretchBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy, int sw, int sh,
                    uint32_t rop);
    // Operations of the brush and destination (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS...).
    bool patBlt(int x, int y, int width, int height, uint32_t rop);
    // Draws the source with the pixels of the key colour left out (TransparentBlt).
    void transparentBlt(int x, int y, int width, int height, const QImage& source, int sx, int sy, int sw,
                        int sh, COLORREF key = kColourKey);

    COLORREF pixel(int x, int y) const;  // CLR_INVALID outside a memory context's pixels
    void setPixel(int x, int y, COLORREF colour);

private:
    void begin(QPaintDevice* device);
    void fillWithMode(const QRect& rect, const Brush& brush, int binaryOp);
    void framePen(const QRect& rect, int thickness);

    std::unique_ptr<QPainter> painter_;
    QImage* image_ = nullptr;
    COLORREF textColour_ = RGB(0, 0, 0);
    COLORREF bkColour_ = RGB(255, 255, 255);
    int bkMode_ = OPAQUE;
    int rop2_ = R2_COPYPEN;
    Pen pen_;
    Brush brush_;
    QFont font_;
    QPoint origin_;
    QPoint current_;
};

constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// The binary function (4 bits: bit (2 * A + B) = f(A, B)) of a ternary operation that does not
// depend on the pattern (`second` = source) or on the source (`second` = pattern); -1 when it
// depends on all three.
int BinaryOpOfRop(uint32_t rop, bool secondIsPattern);

}  // namespace platform
