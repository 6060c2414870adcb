// Drawing utilities: rounded regions and corner pieces, bitmap parts, the drag rectangle, the
// masked blit against its definition, random colours and the channel score.
#include "core/drawing_utilities.h"
#include "core/channel_score.h"
#include "support/raster_images.h"

#include <gtest/gtest.h>
#include <QImage>

#include <cstdlib>

namespace {

using platform::Bitmap;
using platform::DeviceContext;

using vexo::test::RandomImage;
using vexo::test::Rgb;
using vexo::test::Ternary;

TEST(RoundedRegion, CornersCutAndTheLastRowAndColumnLeftOut)
{
    QRegion region;
    EXPECT_EQ(CreateRoundedRegion(QRect(0, 0, 10, 10), 1, region), 1);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // The outline stops at column and row 8 for a size of 10, so the cut corners are at 0
            // and 8, and everything at 9 lies outside.
            const bool corner = (x == 0 || x == 8) && (y == 0 || y == 8);
            EXPECT_EQ(region.contains(QPoint(x, y)), x < 9 && y < 9 && !corner) << x << "," << y;
        }
    }
    // A rectangle away from the origin gets the same shape at its place.
    QRegion shifted;
    CreateRoundedRegion(QRect(5, 7, 10, 10), 1, shifted);
    EXPECT_EQ(shifted, region.translated(5, 7));

    // A larger corner size cuts more, inside the same outline.
    QRegion round;
    CreateRoundedRegion(QRect(0, 0, 40, 30), 6, round);
    QRegion plain;
    CreateRoundedRegion(QRect(0, 0, 40, 30), 1, plain);
    // An empty difference means that every pixel of the rounder region is also in the plainer one.
    EXPECT_TRUE((round - plain).isEmpty());
    EXPECT_FALSE(round.contains(QPoint(1, 0)));
    EXPECT_FALSE(round.contains(QPoint(0, 1)));
    EXPECT_TRUE(plain.contains(QPoint(1, 0)));
    EXPECT_TRUE(round.contains(QPoint(2, 2)));
    EXPECT_TRUE(round.contains(QPoint(20, 15)));
    EXPECT_TRUE(round.contains(QPoint(20, 0)));
}

TEST(RoundedRegion, CornerPiecesLieInTheirSquareAndCutTheCornerPixel)
{
    struct Case {
        int corner;
        // A piece is the part outside the curve, so it must hold this pixel and must not hold the
        // inner one.
        QPoint outer;  // the corner-most pixel of the square
        QPoint inner;  // the square's pixel nearest the ellipse's centre
        QRect square;
    };
    // The point is the corner of a rectangle whose right and bottom edges are exclusive. With
    // radius 3 the top left square covers columns 20 to 22, while the top right one covers 17 to
    // 19 and its outermost pixel is x - 1.
    const int x = 20, y = 30, r = 3;
    const Case cases[] = {
        {CORNER_TOPLEFT, {x, y}, {x + 2, y + 2}, QRect(x, y, r, r)},
        {CORNER_TOPRIGHT, {x - 1, y}, {x - 3, y + 2}, QRect(x - r, y, r, r)},
        {CORNER_BOTTOMLEFT, {x, y - 1}, {x + 2, y - 3}, QRect(x, y - r, r, r)},
        {CORNER_BOTTOMRIGHT, {x - 1, y - 1}, {x - 3, y - 3}, QRect(x - r, y - r, r, r)},
    };
    for (const Case& c : cases) {
        QRegion piece;
        ASSERT_EQ(MakeCornerPiece(x, y, r, r, c.corner, piece), 1) << c.corner;
        EXPECT_TRUE(piece.contains(c.outer)) << c.corner;
        EXPECT_FALSE(piece.contains(c.inner)) << c.corner;
        EXPECT_TRUE((piece - QRegion(c.square)).isEmpty()) << c.corner;

        QRegion region(0, 0, 100, 100);
        CutRegionCorner(x, y, r, r, c.corner, region);
        // Cutting removes exactly the piece that MakeCornerPiece returns for the same arguments,
        // so the two must be changed together.
        EXPECT_EQ(region, QRegion(0, 0, 100, 100) - piece) << c.corner;
    }
    // A negative radius makes no piece and cuts nothing.
    QRegion piece(1, 1, 2, 2);
    EXPECT_EQ(MakeCornerPiece(x, y, -1, r, CORNER_TOPLEFT, piece), 0);
    EXPECT_EQ(piece, QRegion(1, 1, 2, 2));
    QRegion region(0, 0, 100, 100);
    CutRegionCorner(x, y, r, -2, CORNER_BOTTOMRIGHT, region);
    EXPECT_EQ(region, QRegion(0, 0, 100, 100));
}

TEST(BitmapParts, RecordedDimensionAndRealSizeBoundTheCopies)
{
    const QImage pixels = RandomImage(20, 10, 1);
    Bitmap source(pixels);
    source.setDimension(QSize(12, 10));  // recorded smaller than real

    Bitmap part;
    // Columns 4 to 11 end exactly at the recorded width of 12. Starting at 5 needs 13 and is
    // refused, although the pixels exist.
    EXPECT_EQ(CopyBitmapPart(source, part, QRect(4, 2, 8, 5)), 1);
    ASSERT_EQ(part.size(), QSize(8, 5));
    for (int py = 0; py < 5; ++py)
        for (int px = 0; px < 8; ++px)
            ASSERT_EQ(Rgb(part.image(), px, py), Rgb(pixels, px + 4, py + 2));
    EXPECT_EQ(CopyBitmapPart(source, part, QRect(5, 2, 8, 5)), 0) << "beyond the recorded width";
    EXPECT_EQ(CopyBitmapPart(source, part, QRect(-1, 0, 2, 2)), 0);

    // This variant checks against the real width of 20: 10 + 10 just fits and 10 + 11 does not.
    // The last pixel (9, 6) of the copy comes from (19, 9).
    std::unique_ptr<Bitmap> copy = CopyBitmapPartToNew(source, QRect(10, 3, 10, 7));
    ASSERT_NE(copy, nullptr) << "within the real size, whatever the recorded one";
    EXPECT_EQ(copy->dimension(), QSize(10, 7));
    EXPECT_EQ(Rgb(copy->image(), 9, 6), Rgb(pixels, 19, 9));
    EXPECT_EQ(CopyBitmapPartToNew(source, QRect(10, 3, 11, 7)), nullptr);
}

TEST(DragRect, DrawnTwiceRestoresThePictureAndKeepsPenAndBrush)
{
    const QImage original = RandomImage(30, 20, 2);
    Bitmap target(original);
    DeviceContext dc(target);
    const platform::Pen pen{platform::PenStyle::Dash, 1, platform::RGB(1, 2, 3)};
    dc.selectPen(pen);
    dc.selectBrush(platform::SolidBrush(platform::RGB(4, 5, 6)));

    DrawDragRect(dc, 3, 4, 20, 15);
    EXPECT_EQ(dc.rop2(), platform::R2_NOTXORPEN) << "the drawing mode stays as set";
    // The pen is red and the mode inverts the exclusive or of pen and pixel. Black becomes
    // 0x00FFFF, and the same step applied to 0x00FFFF gives black again, which is why a second
    // drawing erases the first.
    const auto notXorRed = [&](int x, int y) { return ~(0x00FF0000u ^ Rgb(original, x, y)) & 0x00FFFFFFu; };
    EXPECT_EQ(Rgb(target.image(), 3, 4), notXorRed(3, 4));
    EXPECT_EQ(Rgb(target.image(), 4, 5), notXorRed(4, 5)) << "two pixels wide";
    EXPECT_EQ(Rgb(target.image(), 5, 6), Rgb(original, 5, 6)) << "hollow inside";
    EXPECT_EQ(Rgb(target.image(), 19, 14), notXorRed(19, 14));
    EXPECT_EQ(Rgb(target.image(), 20, 15), Rgb(original, 20, 15)) << "right and bottom excluded";

    DrawDragRect(dc, 3, 4, 20, 15);
    // The original is converted first, because images in different formats need not compare equal
    // even when they show the same colours.
    EXPECT_EQ(target.image(), original.convertToFormat(QImage::Format_RGB32));
    // Corners given the other way round (a drag up and to the left) make the same rectangle.
    DrawDragRect(dc, 20, 15, 3, 4);
    EXPECT_EQ(Rgb(target.image(), 3, 4), notXorRed(3, 4));
    // Only one pair of corners is swapped here. It erases the rectangle drawn from the fully
    // swapped corners, so every order must come down to the same edges.
    DrawDragRect(dc, 3, 15, 20, 4);
    EXPECT_EQ(target.image(), original.convertToFormat(QImage::Format_RGB32));
    // Selecting a pen returns the one it replaces, which shows that drawing put the caller's pen
    // back.
    const platform::Pen kept = dc.selectPen(platform::Pen{});
    EXPECT_EQ(kept.style, pen.style);
    EXPECT_EQ(kept.colour, pen.colour);
    EXPECT_EQ(dc.selectBrush(platform::HollowBrush()).colour, platform::RGB(4, 5, 6));
}

TEST(MaskedBlit, ForegroundWhereTheMaskIsSetBackgroundElsewhere)
{
    const QImage sourcePixels = RandomImage(12, 8, 3);
    const QImage destinationPixels = RandomImage(16, 10, 4);
    QImage maskPixels(12, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            maskPixels.setPixel(x, y, (x * 3 + y) % 4 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
    const Bitmap mask(maskPixels);

    const uint32_t pairs[][2] = {
        {platform::SRCCOPY, platform::SRCAND},
        {platform::SRCINVERT, platform::SRCCOPY},
        {platform::SRCPAINT, platform::NOTSRCCOPY},
        {platform::DSNA, platform::SRCERASE},
        {platform::SRCCOPY, 0x00AA0029 /* keep the destination */},
    };
    for (const auto& pair : pairs) {
        // The first operation of a pair acts where the mask is set, the second where it is clear.
        const uint32_t rop4 = platform::MakeRop4(pair[0], pair[1]);
        Bitmap source(sourcePixels);
        Bitmap destination(destinationPixels);
        {
            DeviceContext sourceDc(source);
            DeviceContext destinationDc(destination);
            ASSERT_EQ(MaskedBlt(destinationDc, 2, 1, 10, 7, sourceDc, 1, 0, &mask, 2, 1, rop4), 1);
        }
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 16; ++x) {
                const uint32_t d = Rgb(destinationPixels, x, y);
                uint32_t expected = d;
                // The blit covers 10 by 7 pixels from (2, 1), and everything outside it must keep
                // its old colour.
                if (x >= 2 && x < 12 && y >= 1 && y < 8) {
                    // The source starts at (1, 0), so destination (2, 1) reads source (1, 0). The
                    // mask starts at (2, 1), equal to the destination, so its coordinates need no
                    // shift.
                    const uint32_t s = Rgb(sourcePixels, x - 1, y - 1);
                    const bool set = Rgb(maskPixels, x, y) != 0;
                    // The pattern is passed as 0 because none of these operations uses one.
                    expected = Ternary(set ? pair[0] : pair[1], 0, s, d);
                }
                ASSERT_EQ(Rgb(destination.image(), x, y), expected)
                    << std::hex << rop4 << " at " << x << "," << y;
            }
        }
    }

    // Without a mask the foreground operation acts everywhere; pattern operations are refused.
    Bitmap source(sourcePixels);
    Bitmap destination(destinationPixels);
    DeviceContext sourceDc(source);
    DeviceContext destinationDc(destination);
    EXPECT_EQ(MaskedBlt(destinationDc, 0, 0, 12, 8, sourceDc, 0, 0, nullptr, 0, 0,
                        platform::MakeRop4(platform::SRCINVERT, platform::SRCCOPY)),
              1);
    // SRCINVERT is an exclusive or of source and destination; the second operation plays no part
    // without a mask.
    EXPECT_EQ(Rgb(destination.image(), 5, 5), Rgb(sourcePixels, 5, 5) ^ Rgb(destinationPixels, 5, 5));
    EXPECT_EQ(MaskedBlt(destinationDc, 0, 0, 12, 8, sourceDc, 0, 0, &mask, 0, 0,
                        platform::MakeRop4(platform::PATCOPY, platform::SRCCOPY)),
              0);
}

TEST(RandomColour, ThreeDrawsInOrderNeverFullChannels)
{
    std::srand(77);
    // The draws are separate statements because the order in which function arguments are
    // evaluated is not fixed. The seed is then set again so that RandomColor draws the same three
    // numbers.
    const int red = std::rand() % 255;
    const int green = std::rand() % 255;
    const int blue = std::rand() % 255;
    std::srand(77);
    EXPECT_EQ(RandomColor(), platform::RGB(red, green, blue));
    for (int i = 0; i < 5000; ++i) {
        const platform::COLORREF c = RandomColor();
        // A remainder by 255 is at most 254, so no channel reaches its full value and pure white
        // cannot come up.
        ASSERT_LT(platform::GetRValue(c), 255);
        ASSERT_LT(platform::GetGValue(c), 255);
        ASSERT_LT(platform::GetBValue(c), 255);
        ASSERT_EQ(c >> 24, 0u);
    }
}

TEST(ChannelScore, WeightsTheCounters)
{
    // Counters in their order: ap, aplog, cclicks, pclicks, lclicks, ilclicks, endownloads,
    // sendmails, scraps.
    struct Case {
        const char* name;
        // The score is (ap * 1000 + aplog) times the weighted sum of the other counters, divided
        // by 1000. With ap 2 and aplog 500 the first factor is 2500.
        int32_t k[9];
        int score;
    };
    // A single endownloads counts one half, and the fraction is kept until after the
    // multiplication: ap 1 gives 0.5, cut to 0, while ap 3 gives 1.5, cut to 1. With ap at 3000000
    // the product before the division is 3000000000, beyond a signed 32-bit integer, so it needs a
    // wider type.
    const Case cases[] = {
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"a = 1, h = 3", {1, 0, 0, 0, 0, 0, 0, 3, 0}, 3},
        {"scraps count whole", {1, 0, 0, 0, 0, 0, 0, 0, 3}, 3},
        {"halves and a quarter: 2500 * 3 / 1000", {2, 500, 4, 2, 1, 1, 0, 0, 0}, 7},
        {"a half is cut towards zero", {1, 0, 0, 0, 0, 0, 1, 0, 0}, 0},
        {"one and a half", {3, 0, 0, 0, 0, 0, 1, 0, 0}, 1},
        {"aplog alone stays below one", {0, 999, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"large counters do not overflow", {3000000, 0, 0, 0, 0, 0, 0, 1, 0}, 3000000},
    };
    for (const Case& c : cases) {
        ChannelCounters k;
        k.ap = c.k[0], k.aplog = c.k[1], k.cclicks = c.k[2], k.pclicks = c.k[3], k.lclicks = c.k[4];
        k.ilclicks = c.k[5], k.endownloads = c.k[6], k.sendmails = c.k[7], k.scraps = c.k[8];
        EXPECT_EQ(ComputeWeightedScore(k), c.score) << c.name;
    }
}

}  // namespace
