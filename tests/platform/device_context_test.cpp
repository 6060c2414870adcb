// The device context: raster operations against their definition, stretching, pattern inversion,
// drawing modes, colour-key masks, text flags and fonts.
#include "platform/device_context.h"
#include "platform/font.h"
#include "support/raster_images.h"

#include <gtest/gtest.h>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>

namespace {

using platform::COLORREF;
using platform::RGB;

using vexo::test::RandomImage;
using vexo::test::Rgb;
using vexo::test::Ternary;

// Each operation runs on a fresh copy of one random picture and is compared, pixel by pixel, with
// what Ternary computes from the operation code. The blit covers only part of the target, so the
// untouched border is checked as well.
TEST(DeviceContextRasterOps, EverySourceDestinationOperationMatchesItsDefinition)
{
    const QImage source = RandomImage(16, 8, 1);
    const QImage destination = RandomImage(16, 8, 2);
    struct Case {
        const char* name;
        uint32_t rop;
    };
    // In an operation's index (bits 16 to 23) the pattern picks the high or the low hex digit. An
    // index with two equal digits, such as 0x44, therefore depends on source and destination
    // alone. The cases added by number have a zero low word, so the index by itself must select
    // the operation.
    std::vector<Case> cases = {{"SRCCOPY", platform::SRCCOPY},         {"SRCAND", platform::SRCAND},
                               {"SRCPAINT", platform::SRCPAINT},       {"SRCINVERT", platform::SRCINVERT},
                               {"and-not 0x220326", platform::DSNA},   {"NOTSRCCOPY", platform::NOTSRCCOPY},
                               {"SRCERASE", platform::SRCERASE},       {"MERGEPAINT", platform::MERGEPAINT},
                               {"NOTSRCERASE", platform::NOTSRCERASE}, {"BLACKNESS", platform::BLACKNESS},
                               {"WHITENESS", platform::WHITENESS},     {"DSTINVERT", platform::DSTINVERT}};
    // The remaining operations of source and destination alone, by number.
    for (uint32_t n : {0x44u, 0x66u, 0x77u, 0x99u, 0xAAu, 0xDDu})
        cases.push_back({"by number", n << 16});
    for (const Case& c : cases) {
        platform::Bitmap target(destination);
        {
            platform::DeviceContext dc(target);
            ASSERT_TRUE(dc.bitBlt(2, 1, 12, 6, source, 3, 2, c.rop)) << c.name;
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The target rectangle is half open: x runs from 2 to 13 and y from 1 to 6.
                const bool inside = x >= 2 && x < 14 && y >= 1 && y < 7;
                const uint32_t d = Rgb(destination, x, y);
                // Target corner (2, 1) reads source (3, 2), hence the offset of 1 in both
                // directions. The pattern operand is 0 because none of these operations uses it.
                const uint32_t expected = inside ? Ternary(c.rop, 0, Rgb(source, x + 1, y + 1), d) : d;
                ASSERT_EQ(Rgb(target.image(), x, y), expected) << c.name << " at " << x << "," << y;
                // BLACKNESS or DSTINVERT applied to all 32 bits would clear the top byte, so it
                // must still read 0xFF after every operation.
                ASSERT_EQ(target.image().pixel(x, y) >> 24, 0xFFu) << "colour bits only";
            }
        }
    }
}

TEST(DeviceContextRasterOps, PatternOperationsUseTheBrush)
{
    const QImage destination = RandomImage(10, 6, 3);
    struct Case {
        const char* name;
        uint32_t rop;
        platform::Brush brush;
    };
    // The three channels differ, so a mix-up of red and blue between COLORREF and QRgb would show
    // in the comparison.
    const COLORREF tint = RGB(0x35, 0xC2, 0x7E);
    const Case cases[] = {
        {"PATCOPY solid", platform::PATCOPY, platform::SolidBrush(tint)},
        {"PATINVERT solid", platform::PATINVERT, platform::SolidBrush(tint)},
        {"PATINVERT halftone", platform::PATINVERT, platform::HalftoneBrush()},
        {"PATCOPY halftone", platform::PATCOPY, platform::HalftoneBrush()},
        {"DSTINVERT", platform::DSTINVERT, platform::SolidBrush(tint)},
    };
    for (const Case& c : cases) {
        platform::Bitmap target(destination);
        {
            platform::DeviceContext dc(target);
            dc.selectBrush(c.brush);
            ASSERT_TRUE(dc.patBlt(1, 1, 8, 4, c.rop)) << c.name;
        }
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) {
                const bool inside = x >= 1 && x < 9 && y >= 1 && y < 5;
                // COLORREF keeps red in the low byte and QRgb keeps it in bits 16 to 23, so the
                // tint 0x7EC235 becomes 0x35C27E here. The mask drops the alpha byte, which the
                // expected values leave out.
                uint32_t p = platform::QRgbFromColorRef(tint) & 0x00FFFFFFu;
                // The halftone brush is a checkerboard: (1, 1) has an even sum and is white, (2,
                // 1) is black. Under PATINVERT the white cells flip the picture and the black ones
                // leave it alone.
                if (c.brush.style == platform::BrushStyle::Halftone)
                    p = (x + y) % 2 == 0 ? 0x00FFFFFFu : 0;
                const uint32_t d = Rgb(destination, x, y);
                ASSERT_EQ(Rgb(target.image(), x, y), inside ? Ternary(c.rop, p, 0, d) : d)
                    << c.name << " at " << x << "," << y;
            }
        }
    }
    // Inverting a band twice with the halftone pattern (the splitter's ghost bar) erases it.
    platform::Bitmap target(destination);
    {
        platform::DeviceContext dc(target);
        dc.selectBrush(platform::HalftoneBrush());
        // Two passes cancel because (d ^ p) ^ p is d, which holds only if the pattern falls on the
        // same pixels both times.
        dc.patBlt(0, 2, 10, 3, platform::PATINVERT);
        dc.patBlt(0, 2, 10, 3, platform::PATINVERT);
    }
    // QImage equality compares the pixel format too, so the original is converted before the
    // comparison.
    EXPECT_EQ(target.image(), destination.convertToFormat(QImage::Format_RGB32));
}

TEST(DeviceContextRasterOps, OperationsOfAllThreeOperandsAreRefused)
{
    platform::Bitmap target(RandomImage(4, 4, 4));
    const QImage before = target.image();
    platform::DeviceContext dc(target);
    // Index 0xE2 has two different hex digits, so its result depends on the pattern as well as on
    // source and destination.
    EXPECT_FALSE(dc.bitBlt(0, 0, 4, 4, RandomImage(4, 4, 5), 0, 0, 0x00E20746));  // DSPDxax
    // A pattern blit has no source operand, so an operation that needs one is refused as well.
    EXPECT_FALSE(dc.patBlt(0, 0, 4, 4, platform::SRCCOPY));
    EXPECT_EQ(target.image(), before);
}

TEST(DeviceContextBlits, SameContextAsSourceAndStretching)
{
    // Copying a context onto itself, overlapping, reads the source before drawing.
    const QImage original = RandomImage(8, 1, 6);
    platform::Bitmap strip(original);
    {
        platform::DeviceContext dc(strip);
        // Pixels 0 to 5 go to 2 to 7. A plain left-to-right copy would fetch pixel 2 for position
        // 4 after it had been overwritten, and so repeat the first two pixels along the strip.
        ASSERT_TRUE(dc.bitBlt(2, 0, 6, 1, dc, 0, 0, platform::SRCCOPY));
    }
    for (int x = 2; x < 8; ++x)
        EXPECT_EQ(Rgb(strip.image(), x, 0), Rgb(original, x - 2, 0));

    // Stretching takes the nearest pixel: each source pixel becomes a 3 x 2 block.
    const QImage small = RandomImage(2, 2, 7);
    platform::Bitmap big(6, 4);
    {
        platform::DeviceContext dc(big);
        // The scale is 6 / 2 = 3 across and 4 / 2 = 2 down, so target (5, 3) shows source (1, 1).
        ASSERT_TRUE(dc.stretchBlt(0, 0, 6, 4, small, 0, 0, 2, 2, platform::SRCCOPY));
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(Rgb(big.image(), x, y), Rgb(small, x / 3, y / 2)) << x << "," << y;

    // A context with an origin: drawing coordinates are shifted, blits read through the origin.
    platform::Bitmap shifted(4, 4);
    {
        platform::DeviceContext dc(shifted);
        // The origin is subtracted from drawing coordinates: (11, 21) lands on bitmap pixel (1,
        // 1). Point (0, 0) maps to (-10, -20), outside the bitmap, and so reads as CLR_INVALID.
        dc.setOrigin(QPoint(10, 20));
        dc.fillSolidRect(QRect(11, 21, 1, 1), RGB(1, 2, 3));
        EXPECT_EQ(dc.pixel(11, 21), RGB(1, 2, 3));
        EXPECT_EQ(dc.pixel(0, 0), platform::CLR_INVALID);
    }
    EXPECT_EQ(shifted.image().pixel(1, 1) & 0x00FFFFFFu,
              platform::QRgbFromColorRef(RGB(1, 2, 3)) & 0x00FFFFFFu);
}

TEST(DeviceContextMasks, ColourKeyMaskDrawsThePictureWithoutItsKeyColour)
{
    // A picture with a magenta surround, drawn by the and-not mask method over a background.
    QImage picture(6, 5, QImage::Format_RGB32);
    // The picture pixels set below run from 0x204060 to 0x70E150 and none of them is magenta, so
    // the key colour marks the surround alone.
    picture.fill(platform::QRgbFromColorRef(platform::kColourKey));
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            picture.setPixel(x, y, 0xFF000000u | static_cast<uint32_t>(0x102030 * (x + y)));
    const QImage background = RandomImage(6, 5, 8);

    // The mask is white where the picture has the key colour and black where it is opaque; the
    // three blits below rely on this polarity.
    const QImage mask = platform::ColourKeyMask(picture);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(Rgb(mask, x, y), (x >= 1 && x < 5 && y >= 1 && y < 4) ? 0u : 0x00FFFFFFu);

    platform::Bitmap copy(background);
    platform::Bitmap image(picture);
    {
        platform::DeviceContext copyDc(copy);
        platform::DeviceContext imageDc(image);
        // AND with white keeps the background, AND with black clears a hole for the picture.
        copyDc.bitBlt(0, 0, 6, 5, mask, 0, 0, platform::SRCAND);  // clear where opaque
        // This operation is destination and not source: white mask pixels turn the key colour
        // black, black ones keep the picture.
        imageDc.bitBlt(0, 0, 6, 5, mask, 0, 0, platform::DSNA);   // blacken the key colour
        // Both sides must be prepared before this step. At each pixel one operand is now black, so
        // OR yields the other one unchanged.
        copyDc.bitBlt(0, 0, 6, 5, imageDc, 0, 0, platform::SRCPAINT);
    }
    platform::Bitmap direct(background);
    {
        platform::DeviceContext dc(direct);
        // The one-call route must give the same result as the three masked blits.
        dc.transparentBlt(0, 0, 6, 5, picture, 0, 0, 6, 5);
    }
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool opaque = x >= 1 && x < 5 && y >= 1 && y < 4;
            const uint32_t expected = opaque ? Rgb(picture, x, y) : Rgb(background, x, y);
            ASSERT_EQ(Rgb(copy.image(), x, y), expected) << x << "," << y;
            ASSERT_EQ(Rgb(direct.image(), x, y), expected) << x << "," << y;
        }
    }
}

TEST(DeviceContextDrawing, ExclusiveOrDrawingTwiceRestoresThePicture)
{
    const QImage original = RandomImage(20, 14, 9);
    platform::Bitmap target(original);
    platform::DeviceContext dc(target);
    // This mode writes ~(pen ^ d). A second pass with the same pen gives ~(pen ^ ~(pen ^ d)),
    // which is d again.
    dc.setROP2(platform::R2_NOTXORPEN);
    dc.selectPen(platform::Pen{platform::PenStyle::InsideFrame, 2, RGB(255, 0, 0)});
    // A hollow brush leaves the interior alone, so only the frame takes part in the inversion.
    dc.selectBrush(platform::HollowBrush());
    dc.rectangle(QRect(2, 2, 12, 9));
    // A deep copy keeps the state after one pass, since the drawing below goes on changing the
    // target.
    QImage once = target.image().copy();
    // Inside the frame (and outside it) nothing changed; the frame is 2 pixels wide.
    EXPECT_EQ(Rgb(once, 4, 4), Rgb(original, 4, 4));
    EXPECT_EQ(Rgb(once, 1, 1), Rgb(original, 1, 1));
    // With a red pen the red channel stays and green and blue are inverted: 0x123456 becomes
    // 0x12CBA9. Point (3, 3) is the inner edge of the frame, (13, 10) its outermost corner.
    EXPECT_EQ(Rgb(once, 3, 3), ~(0x00FF0000u ^ Rgb(original, 3, 3)) & 0x00FFFFFFu);
    EXPECT_EQ(Rgb(once, 13, 10), ~(0x00FF0000u ^ Rgb(original, 13, 10)) & 0x00FFFFFFu);
    // Pen, brush, mode and rectangle are still those of the first pass; a change to any of them
    // could leave traces behind.
    dc.rectangle(QRect(2, 2, 12, 9));
    dc.drawFocusRect(QRect(1, 1, 15, 10));
    dc.drawFocusRect(QRect(1, 1, 15, 10));
    dc.invertRect(QRect(0, 0, 5, 5));
    dc.invertRect(QRect(0, 0, 5, 5));
    dc.setROP2(platform::R2_XORPEN);
    // With a dotted pen the dots must fall on the same pixels in both passes to cancel out.
    dc.selectPen(platform::Pen{platform::PenStyle::Dot, 1, RGB(0, 255, 0)});
    dc.rectangle(QRect(4, 4, 9, 7));
    dc.rectangle(QRect(4, 4, 9, 7));
    dc.selectPen(platform::Pen{platform::PenStyle::Solid, 1, RGB(12, 34, 56)});
    dc.moveTo(QPoint(0, 13));
    dc.lineTo(QPoint(19, 0));
    // lineTo leaves the current position at its end, so the start has to be set again to retrace
    // the same line.
    dc.moveTo(QPoint(0, 13));
    dc.lineTo(QPoint(19, 0));
    // One comparison at the end covers every pair above: a single pixel not restored by any of
    // them fails here.
    EXPECT_EQ(target.image(), original.convertToFormat(QImage::Format_RGB32));
}

TEST(DeviceContextDrawing, LinesLeaveOutTheirEndPointAndFramesStayInside)
{
    platform::Bitmap target(8, 8);
    platform::DeviceContext dc(target);
    dc.moveTo(QPoint(1, 2));
    dc.lineTo(QPoint(6, 2));
    EXPECT_EQ(dc.pixel(1, 2), RGB(0, 0, 0));
    dc.fillSolidRect(QRect(0, 0, 8, 8), RGB(255, 255, 255));
    dc.moveTo(QPoint(1, 2));
    dc.lineTo(QPoint(6, 2));
    EXPECT_EQ(dc.pixel(5, 2), RGB(0, 0, 0));
    EXPECT_EQ(dc.pixel(6, 2), RGB(255, 255, 255)) << "the end point is left out";
    // moveTo returns the previous position, which is the line's end point although that pixel was
    // not drawn.
    EXPECT_EQ(dc.moveTo(QPoint(0, 0)), QPoint(6, 2));

    dc.fillSolidRect(QRect(0, 0, 8, 8), RGB(255, 255, 255));
    // The rectangle spans x 1 to 5 and y 1 to 4, both ends included. The frame is one pixel thick
    // and lies inside it, so (2, 2) and (6, 5) stay white.
    dc.frameRect(QRect(1, 1, 5, 4), platform::SolidBrush(RGB(0, 0, 255)));
    EXPECT_EQ(dc.pixel(1, 1), RGB(0, 0, 255));
    EXPECT_EQ(dc.pixel(5, 4), RGB(0, 0, 255));
    EXPECT_EQ(dc.pixel(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(dc.pixel(6, 5), RGB(255, 255, 255));
}

// Any pixel that is not pure white counts as ink. Without ink, first stays at the width and last
// at -1, so the result is minus the width (-300 for a 300-pixel image), and a check for a positive
// result also proves that something was drawn.
int InkColumns(const QImage& image, int& first, int& last)
{
    first = image.width();
    last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (Rgb(image, x, y) != 0x00FFFFFFu) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last - first + 1;
}

TEST(DeviceContextText, DrawTextFlags)
{
    platform::Bitmap target(300, 80);
    platform::DeviceContext dc(target);
    dc.selectFont(platform::CreateFont(-12, platform::FW_NORMAL, "Tahoma"));
    const QSize extent = dc.textExtent("File menu");

    // The 5 x 5 rectangle is too small for the text, so the measured size has to come from
    // drawText; only the top left corner may survive.
    QRect calc(10, 10, 5, 5);
    const int height = dc.drawText("File menu", calc, platform::DT_SINGLELINE | platform::DT_CALCRECT);
    EXPECT_EQ(calc.width(), extent.width()) << "a single line widens the rectangle";
    EXPECT_EQ(calc.height(), height);
    EXPECT_EQ(calc.topLeft(), QPoint(10, 10));

    QRect prefixed(0, 0, 1, 1);
    dc.drawText("&File menu", prefixed, platform::DT_SINGLELINE | platform::DT_CALCRECT);
    EXPECT_EQ(prefixed.width(), extent.width()) << "the mnemonic marker takes no room";
    QRect literal(0, 0, 1, 1);
    dc.drawText("&File menu", literal,
                platform::DT_SINGLELINE | platform::DT_CALCRECT | platform::DT_NOPREFIX);
    EXPECT_GT(literal.width(), extent.width());

    // Half the width of one "File menu" cannot hold the doubled text on one line, so it must wrap
    // to at least two.
    QRect wrapped(0, 0, extent.width() / 2, 5);
    dc.drawText("File menu File menu", wrapped, platform::DT_WORDBREAK | platform::DT_CALCRECT);
    EXPECT_EQ(wrapped.width(), extent.width() / 2) << "word break keeps the width";
    EXPECT_GE(wrapped.height(), 2 * height);

    // Placement and clipping, measured by the ink on a white bitmap.
    struct Case {
        const char* name;
        uint32_t format;
        QRect rect;
    };
    const Case cases[] = {
        {"left", platform::DT_SINGLELINE | platform::DT_VCENTER, QRect(0, 0, 300, 80)},
        {"centre", platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_CENTER,
         QRect(0, 0, 300, 80)},
        {"right", platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_RIGHT, QRect(0, 0, 300, 80)},
        {"ellipsis", platform::DT_SINGLELINE | platform::DT_END_ELLIPSIS,
         QRect(0, 0, extent.width() / 2, 80)},
    };
    int firsts[4], lasts[4];
    for (int i = 0; i < 4; ++i) {
        // Each case starts from white, or the ink of the previous one would be measured too.
        dc.fillSolidRect(QRect(0, 0, 300, 80), RGB(255, 255, 255));
        dc.setBkMode(platform::TRANSPARENT);
        // drawText takes a rectangle it may change, so it gets a copy of the constant case.
        QRect rect = cases[i].rect;
        dc.drawText("File menu", rect, cases[i].format);
        EXPECT_GT(InkColumns(target.image(), firsts[i], lasts[i]), 0) << cases[i].name;
    }
    EXPECT_LT(firsts[0], 5);
    // The middle of the inked columns should be near 300 / 2 = 150; the tolerance allows for the
    // blank edges of the glyphs.
    EXPECT_NEAR((firsts[1] + lasts[1]) / 2.0, 150.0, 3.0);
    EXPECT_GT(lasts[2], 294);
    EXPECT_LT(lasts[3], extent.width() / 2) << "the ellipsis keeps the text inside the rectangle";
    EXPECT_GT(lasts[3], extent.width() / 4) << "and shows as much as fits";

    // An opaque background fills behind the text.
    dc.fillSolidRect(QRect(0, 0, 300, 80), RGB(255, 255, 255));
    dc.setBkMode(platform::OPAQUE);
    dc.setBkColor(RGB(0, 0, 255));
    QRect rect(0, 0, 300, 80);
    dc.drawText("File", rect, platform::DT_SINGLELINE);
    EXPECT_EQ(dc.pixel(0, 0), RGB(0, 0, 255));
}

TEST(Fonts, FaceNamesGetTheirStandIns)
{
    struct Case {
        QString face;
        QString family;
        QString localFamily;  // the installed family's name under a Korean locale
    };
    const QString nanum = QString::fromUtf8("나눔고딕");
    const Case cases[] = {
        {QString::fromUtf8("굴림"), "NanumGothic", nanum},
        {"Gulim", "NanumGothic", nanum},
        {"gulim", "NanumGothic", nanum},
        {"Tahoma", "DejaVu Sans", "DejaVu Sans"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono", "DejaVu Sans Mono"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FontFamilyForFace(c.face), c.family) << c.face.toStdString();
        const QFont font = platform::CreateFont(-13, platform::FW_BOLD, c.face);
        const QString installed = QFontInfo(font).family();
        EXPECT_TRUE(installed == c.family || installed == c.localFamily)
            << "installed: " << c.face.toStdString() << " -> " << installed.toStdString();
        // A negative height asks for the character size in pixels without its sign: -13 gives 13.
        EXPECT_EQ(font.pixelSize(), 13);
        EXPECT_EQ(font.weight(), QFont::Bold);
    }
    // A positive height is the cell height (ascent + descent).
    const QFont cell = platform::CreateFont(14, platform::FW_NORMAL, "Tahoma");
    const QFontMetrics metrics(cell);
    // Font metrics are whole pixels, so the sum may miss the requested cell height by one.
    EXPECT_NEAR(metrics.ascent() + metrics.descent(), 14, 1);
}

}  // namespace
