// Regions: from a colour-keyed bitmap, from a mask, and elliptic regions.
#include "platform/region.h"
#include "platform/bitmap.h"

#include <gtest/gtest.h>
#include <QImage>

namespace {

// A shape with holes, a run that reaches the last column and a row that is all key colour.
QImage ShapeFixture()
{
    const char* rows[] = {
        "..####..", ".######.", "##.##.##", "........", "#......#", "...#####",
    };
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(
                x, y, rows[y][x] == '#' ? 0xFF204060u : platform::QRgbFromColorRef(platform::kColourKey));
    return image;
}

TEST(Regions, RegionFromABitmapHoldsExactlyItsOpaquePixels)
{
    const QImage image = ShapeFixture();
    const QRegion region = platform::RegionFromColourKey(image);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), (image.pixel(x, y) & 0xFFFFFFu) != 0xFF00FFu)
                << x << "," << y;
    EXPECT_EQ(region.boundingRect(), QRect(0, 0, 8, 6));
    EXPECT_FALSE(region.contains(QPoint(8, 5))) << "nothing beyond the picture";

    // The same shape through its mask, and nothing from a picture that is all key colour.
    EXPECT_EQ(platform::RegionFromMask(platform::ColourKeyMask(image)), region);
    QImage empty(4, 4, QImage::Format_RGB32);
    empty.fill(platform::QRgbFromColorRef(platform::kColourKey));
    EXPECT_TRUE(platform::RegionFromColourKey(empty).isEmpty());
    // Another key colour: the magenta pixels now belong to the region.
    EXPECT_EQ(platform::RegionFromColourKey(image, platform::RGB(0x60, 0x40, 0x20)).boundingRect(),
              QRect(0, 0, 8, 6));
    EXPECT_TRUE(platform::RegionFromColourKey(image, platform::RGB(0x60, 0x40, 0x20)).contains(QPoint(0, 3)));
}

TEST(Regions, EllipsesLeaveOutTheBoxsLastColumnAndRow)
{
    EXPECT_TRUE(platform::EllipticRegion(0, 0, 1, 1).isEmpty());
    EXPECT_TRUE(platform::EllipticRegion(3, 3, 4, 9).isEmpty());
    EXPECT_TRUE(platform::EllipticRegion(5, 5, 5, 9).isEmpty());
    EXPECT_EQ(platform::EllipticRegion(0, 0, 2, 2), QRegion(0, 0, 1, 1));

    const QRegion ellipse = platform::EllipticRegion(10, 20, 20, 30);
    EXPECT_EQ(ellipse.boundingRect(), QRect(10, 20, 9, 9));
    for (int y = 20; y < 29; ++y) {
        for (int x = 10; x < 19; ++x) {
            const QPoint p(x, y);
            EXPECT_EQ(ellipse.contains(p), ellipse.contains(QPoint(28 - x, y))) << "left-right symmetric";
            EXPECT_EQ(ellipse.contains(p), ellipse.contains(QPoint(x, 48 - y))) << "top-bottom symmetric";
        }
    }
    EXPECT_TRUE(ellipse.contains(QPoint(14, 24)));
    EXPECT_FALSE(ellipse.contains(QPoint(10, 20)));
    EXPECT_TRUE(ellipse.contains(QPoint(10, 24)));

    EXPECT_EQ(platform::RectRegion(2, 3, 5, 7), QRegion(2, 3, 3, 4));
    EXPECT_TRUE(platform::RectRegion(5, 3, 5, 7).isEmpty());
}

}  // namespace
