/*
 * Checks the drawing helpers by painting small pictures into bitmaps in memory and comparing
 * pixels with values worked out in the test. The largest part runs several ways of drawing with a
 * see-through colour against one shared expectation. Others cover stretching, tiling, joining,
 * overlaying, copying, the skin's progress bar, the buffered CMemDC and the choice of a readable
 * text colour. Random pictures are common as input, since a shifted or swapped pixel then shows
 * up. Reference images are kept apart from the target, so the expected pixel can still be read
 * after drawing.
 */
#include "controls/drawing_helpers.h"
#include "controls/image_list.h"
#include "controls/skin_manager.h"
#include "support/private_home.h"
#include "support/raster_images.h"

#include <gtest/gtest.h>
#include <QPainter>
#include <functional>

using platform::COLORREF;
using platform::DeviceContext;
using vexo::test::RandomImage;
using vexo::test::Rgb;

namespace {

constexpr QRgb kMagenta = 0xFFFF00FFu;

// A picture with a see-through (magenta) cross through it.
QImage KeyedPicture(int w, int h)
{
    // For the 9 × 7 picture used below the cross is column 4 and row 2; for a 4 × 4 one it is
    // column 2 and row 1.
    QImage image = RandomImage(w, h, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x == w / 2 || y == h / 3)
                image.setPixel(x, y, kMagenta);
    return image;
}

// Wraps one way of drawing in a common call, so the same test body can run them all. The two
// numbers are the target position of the picture's top left corner.
struct TransparentForm {
    const char* name;
    std::function<void(DeviceContext&, const QImage&, int, int)> draw;
};

class TransparentDrawing : public ::testing::TestWithParam<TransparentForm> {};

TEST_P(TransparentDrawing, KeyPixelsShowTheTargetAndOthersThePicture)
{
    const QImage picture = KeyedPicture(9, 7);
    const QImage background = RandomImage(20, 16, 3);
    CBitmap target(background);
    {
        DeviceContext dc(target);
        GetParam().draw(dc, picture, 5, 4);
    }
    // The whole target is checked, not just the picture's place, so painting outside it fails too.
    // The picture covers x 5 to 13 and y 4 to 10. Target (9, 4) is picture (4, 0), which is on the
    // cross, so the background must show there; target (5, 4) must show picture (0, 0).
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 5 && x < 14 && y >= 4 && y < 11;
            const bool key = inside && (picture.pixel(x - 5, y - 4) == kMagenta);
            const uint32_t expected = inside && !key ? Rgb(picture, x - 5, y - 4) : Rgb(background, x, y);
            ASSERT_EQ(Rgb(target.image(), x, y), expected) << GetParam().name << " at " << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TransparentDrawing,
    ::testing::Values(
        TransparentForm{"and-not bitmap",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            CBitmap bitmap(picture);
                            DrawBitmapTransparent(dc, &bitmap, x, y, platform::kColourKey);
                        }},
        TransparentForm{"and-not image list",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            CImageList list;
                            list.Create(picture.width(), picture.height(), ILC_COLOR32);
                            // The picture is the second image of the strip and index 1 is drawn. A
                            // wrong offset into the list would bring in the black first image.
                            QImage two(picture.width() * 2, picture.height(), QImage::Format_RGB32);
                            two.fill(Qt::black);
                            // The temporary painter ends with this statement, so the strip is
                            // finished before it is added to the list.
                            QPainter(&two).drawImage(picture.width(), 0, picture);
                            list.Add(two);
                            DrawImageListTransparent(dc, &list, 1, x, y, platform::kColourKey);
                        }},
        TransparentForm{"exclusive-or mask bitmap",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            CMaskBitmap bitmap(picture);
                            bitmap.DrawTransparent(dc, x, y, platform::kColourKey);
                        }},
        TransparentForm{"and-not mask bitmap",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            CMaskBitmap(picture).DrawTransparentAndNot(dc, x, y, platform::kColourKey);
                        }},
        TransparentForm{"rectangle of a bitmap keyed by its own pixel",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            // The picture sits at (3, 2) inside a larger random one, so a source
                            // rectangle that is off by a pixel brings in foreign colours.
                            QImage larger = RandomImage(picture.width() + 6, picture.height() + 5, 11);
                            QPainter(&larger).drawImage(3, 2, picture);
                            const CBitmap bitmap(larger);
                            // (w / 2, 0) of the picture is on its see-through cross;
                            // the key argument is wrong on purpose.
                            DrawBitmapTransparent(dc, &bitmap, x, y,
                                                  QRect(3, 2, picture.width(), picture.height()), 0x000000,
                                                  true, QPoint(3 + picture.width() / 2, 2));
                        }},
        TransparentForm{"exclusive-or over a given background",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            // Taken from the target before anything is drawn, so the pixels behind
                            // the cross equal the old background and the shared expectation holds.
                            const CBitmap under(dc.image()->copy(x, y, picture.width(), picture.height()));
                            CMaskBitmap(picture).DrawTransparentOver(dc, x, y, under, platform::kColourKey);
                        }},
        TransparentForm{"exclusive-or over a given background stretched",
                        [](DeviceContext& dc, const QImage& picture, int x, int y) {
                            const CBitmap under(dc.image()->copy(x, y, picture.width(), picture.height()));
                            // Stretching to the picture's own size must change nothing, so the
                            // shared expectation holds here as well.
                            CMaskBitmap(picture).DrawTransparentOverStretched(
                                dc, x, y, picture.width(), picture.height(), under, platform::kColourKey);
                        }}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so "and-not
        // bitmap" becomes "and_not_bitmap". The names must also stay different from each other
        // after this.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_').replace(u'-', u'_');
        return name.toStdString();
    });

TEST(DrawingHelpers, StretchingThenCutting)
{
    // Two by two: red, green / blue, white; doubled, the top-right quarter is all green.
    QImage small(2, 2, QImage::Format_RGB32);
    small.setPixel(0, 0, 0xFFFF0000u);
    small.setPixel(1, 0, 0xFF00FF00u);
    small.setPixel(0, 1, 0xFF0000FFu);
    small.setPixel(1, 1, 0xFFFFFFFFu);
    const CBitmap src(small);
    CBitmap cut;
    // Doubling turns each pixel into a 2 × 2 block. The cut is given in stretched coordinates, so
    // x 2 to 3 and y 0 to 1 is the block of the green pixel.
    StretchAndCutBitmap(&src, &cut, QSize(4, 4), QRect(2, 0, 2, 2));
    ASSERT_EQ(cut.image().size(), QSize(2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(Rgb(cut.image(), x, y), 0x00FF00u);
    // An empty size leaves the output without a bitmap; the cut from the call before must not
    // remain.
    StretchAndCutBitmap(&src, &cut, QSize(), QRect(0, 0, 1, 1));
    EXPECT_FALSE(cut.HasBitmap());

    // A picture half see-through over a background, stretched to twice its size.
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, 0xFFFF0000u);
    picture.setPixel(1, 0, kMagenta);
    QImage blue(2, 1, QImage::Format_RGB32);
    blue.fill(0xFF0000FFu);
    CBitmap target(QImage(4, 2, QImage::Format_RGB32));
    target.image().fill(Qt::black);
    {
        DeviceContext dc(target);
        // Columns 0 and 1 come from the red pixel, 2 and 3 from the key pixel. Those show the blue
        // background passed in, not the black already on the target.
        CMaskBitmap(picture).DrawTransparentOverStretched(dc, 0, 0, 4, 2, CBitmap(blue),
                                                          platform::kColourKey);
    }
    EXPECT_EQ(Rgb(target.image(), 1, 1), 0xFF0000u);
    EXPECT_EQ(Rgb(target.image(), 3, 1), 0x0000FFu);
}

TEST(DrawingHelpers, AKeyColourTheImageLacksDrawsItOpaque)
{
    const QImage picture = RandomImage(6, 5, 11);
    CBitmap target(RandomImage(10, 10, 12));
    CBitmap bitmap(picture);
    {
        DeviceContext dc(target);
        // With no pixel in the key colour nothing is left out, so the target must hold an exact
        // copy of the picture.
        DrawBitmapTransparent(dc, &bitmap, 2, 3, platform::RGB(1, 2, 3));
    }
    EXPECT_EQ(target.image().copy(2, 3, 6, 5), picture);
}

TEST(DrawingHelpers, TileImageDrawsWholeStepsThenACutCopy)
{
    // Image 1 of the list is a 4 × 3 picture of four column colours.
    CImageList list;
    ASSERT_TRUE(list.Create(4, 3, ILC_COLOR32));
    QImage strip(8, 3, QImage::Format_RGB32);
    const QRgb columns[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 3; ++y)
            strip.setPixel(x, y, x < 4 ? 0xFF000000u : columns[x - 4]);
    // One call adds both images, because the strip is twice the list's image width; the result is
    // the index of the first.
    ASSERT_EQ(list.Add(strip), 0);
    QImage canvas(14, 5, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    CBitmap target(canvas);
    {
        DeviceContext dc(target);
        // Steps of 4 fit twice into a width of 10, which leaves 10 - 8 = 2 columns for the cut
        // copy. The area is 2 high but the image 3, so the whole copies reach row 3 and the cut
        // one ends at row 2.
        TileImage(dc, &list, 1, 4, QRect(0, 1, 10, 2));
    }
    for (int x = 0; x < 14; ++x) {
        for (int y = 0; y < 5; ++y) {
            QRgb expected = 0xFFFFFFFFu;
            if (x < 10 && y >= 1 && y < 3)  // copies at x = 0 and 4, then 2 columns at x = 8, height 2
                expected = columns[x % 4];
            else if (x < 8 && y == 3)  // whole copies keep their own height
                expected = columns[x % 4];
            ASSERT_EQ(target.image().pixel(x, y), expected) << x << "," << y;
        }
    }
}

class ProgressTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath("Default");
        manager_ = std::make_unique<CSkinManager>();
        const QImage& columns = manager_->GetPart(SKIN_PART_PROGRESS)->image();
        // The progress part of the skin starts with four pictures, each 1 pixel wide and 7 high.
        // They are kept as the patterns that Columns() looks for.
        for (int i = 0; i < 4; ++i)
            column_[i] = columns.copy(i, 0, 1, 7);
    }
    // Which of the four column images each column of the bar shows; -1 for untouched.
    std::vector<int> Columns(const QRect& cell, int percent, int canvasWidth)
    {
        QImage canvas(canvasWidth, 30, QImage::Format_RGB32);
        // Untouched columns count as -1 only while this fill matches none of the four patterns.
        canvas.fill(0xFF0000FEu);
        CBitmap target(canvas);
        {
            DeviceContext dc(target);
            manager_->DrawProgress(dc, cell, percent);
        }
        // The bar is 7 high and centred in the cell, so its top is 3 above the middle. For a cell
        // at 4 with height 15 that is 23 / 2 = 11, less 3, so 8.
        const int top = (cell.top() + cell.top() + cell.height()) / 2 - 3;
        std::vector<int> shown;
        for (int x = 0; x < canvasWidth; ++x) {
            int which = -1;
            // With a negative top nothing is compared and the column stays -1. If two patterns
            // were equal the later one would win, which is why the test below first checks that
            // they differ.
            for (int i = 0; i < 4; ++i)
                if (top >= 0 && target.image().copy(x, top, 1, 7) == column_[i])
                    which = i;
            shown.push_back(which);
        }
        return shown;
    }
    std::unique_ptr<CSkinManager> manager_;
    QImage column_[4];
};

TEST_F(ProgressTest, ColumnsFollowThePercentage)
{
    // The default skin's four column images must differ for this test to see anything.
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            ASSERT_NE(column_[a], column_[b]);
    const QRect cell(10, 4, 102, 15);  // the bar: x = 11 .. 110, 100 pixels
    struct Case {
        int percent;
        int filledUpTo;  // columns 11 .. filledUpTo - 1 filled
    };
    // The fill ends at 11 plus the percentage, as the bar has 100 pixels. Values outside 0 to 100
    // are held to that range: 150 fills up to 111 and -20 nothing.
    for (const Case c :
         {Case{0, 11}, Case{50, 61}, Case{100, 111}, Case{150, 111}, Case{-20, 11}, Case{1, 12}}) {
        const std::vector<int> shown = Columns(cell, c.percent, 130);
        for (int x = 0; x < 130; ++x) {
            int expected = -1;
            if (x >= 11 && x <= 110) {
                // Patterns 0 and 3 are the filled and empty end columns, 1 and 2 the filled and
                // empty columns between. At 50 percent x = 60 shows 1 and x = 61 shows 2.
                const bool end = x == 11 || x == 110;
                if (x < c.filledUpTo)
                    expected = end ? 0 : 1;
                else
                    expected = end ? 3 : 2;
            }
            ASSERT_EQ(shown[static_cast<size_t>(x)], expected) << "percent " << c.percent << " x " << x;
        }
    }
}

TEST_F(ProgressTest, TinyCellsDrawNothingOnlyWhenBothLowAndNarrow)
{
    const std::vector<int> none = Columns(QRect(5, 10, 3, 6), 50, 20);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](int i) { return i == -1; }));
    // The height of 6 is the same as above and only the width grows from 3 to 8, which is enough
    // for the bar to be drawn. It starts 1 pixel inside the cell, at x = 6.
    const std::vector<int> low = Columns(QRect(5, 10, 8, 6), 100, 20);
    EXPECT_EQ(low[6], 0);
    EXPECT_EQ(low[7], 1);
}

TEST(DrawingHelpers, JoinCutsAHigherRightBitmapToTheLeftsHeight)
{
    CBitmap left(RandomImage(3, 4, 1));
    CBitmap right(RandomImage(2, 6, 2));
    CBitmap out(RandomImage(1, 1, 3));
    JoinBitmapsHorizontally(&left, &right, &out);
    // The widths add up to 3 + 2 and the height is the left one's 4, so the last two rows of the
    // right bitmap are lost. The old 1 × 1 content of out is replaced.
    ASSERT_EQ(out.size(), QSize(5, 4));
    EXPECT_EQ(out.image().copy(0, 0, 3, 4), left.image());
    EXPECT_EQ(out.image().copy(3, 0, 2, 4), right.image().copy(0, 0, 2, 4));
    // Without inputs the output is emptied rather than left with the earlier result.
    JoinBitmapsHorizontally(nullptr, nullptr, &out);
    EXPECT_TRUE(out.isNull());
}

TEST(DrawingHelpers, OverlayKeepsTheBaseUnderKeyPixels)
{
    CBitmap base(RandomImage(8, 8, 4));
    const QImage picture = KeyedPicture(4, 4);
    CBitmap overlay(picture);
    CBitmap out;
    OverlayBitmapTransparent(&base, &overlay, &out, 2, 2, platform::kColourKey);
    ASSERT_EQ(out.size(), QSize(8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The overlay covers 2 to 5 both ways. Its cross falls on target column 4 and row 3,
            // where the base must show.
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            const bool shows = inside && picture.pixel(x - 2, y - 2) != kMagenta;
            EXPECT_EQ(Rgb(out.image(), x, y), shows ? Rgb(picture, x - 2, y - 2) : Rgb(base.image(), x, y));
        }
    // A missing base also empties the output, even with a valid overlay.
    OverlayBitmapTransparent(nullptr, &overlay, &out, 0, 0, platform::kColourKey);
    EXPECT_TRUE(out.isNull());
}

TEST(DrawingHelpers, PixelsCopiesAndImageListBitmaps)
{
    CBitmap bitmap(RandomImage(5, 4, 9));
    EXPECT_EQ(GetBitmapPixel(&bitmap, 2, 3), platform::ColorRefFromQRgb(bitmap.image().pixel(2, 3)));
    // The bitmap is 5 wide, so x = 5 is the first column outside it.
    EXPECT_EQ(GetBitmapPixel(&bitmap, 5, 0), platform::CLR_INVALID);
    EXPECT_EQ(GetBitmapPixel(&bitmap, -1, 0), platform::CLR_INVALID);

    CBitmap copy;
    ASSERT_TRUE(CopyBitmap(&bitmap, &copy));
    bitmap.image().fill(Qt::black);
    EXPECT_NE(copy.image(), bitmap.image());  // independent of the source

    CImageList list;
    list.Create(2, 4, ILC_COLOR32 | ILC_MASK);
    list.Add(copy.image(), platform::kColourKey);
    CBitmap out;
    ImageListImageToBitmap(&list, 1, &out);
    // Image 1 of the 2-wide list is columns 2 and 3 of the source; its fifth column fits into no
    // whole image.
    EXPECT_EQ(out.image(), copy.image().copy(2, 0, 2, 4));
    ImageListImageToBitmap(&list, 2, &out);  // only two whole images fit in five columns
    EXPECT_TRUE(out.isNull());
}

TEST(DrawingHelpers, CMemDCShowsItsDrawingOnlyWhenItEnds)
{
    QImage canvas(20, 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    CBitmap target(canvas);
    DeviceContext dc(target);
    // Becomes the colour of those parts of the buffered area that nothing is drawn on.
    dc.setBkColor(platform::RGB(0, 0, 255));
    {
        const QRect area(4, 5, 10, 6);
        CMemDC mem(&dc, &area);
        EXPECT_EQ(mem.area(), area);
        // Drawn in the target's coordinates, although it goes to a buffer. It covers just x 4 to 6
        // and y 5 to 7, so the rest of the area can show the background colour.
        mem.fillSolidRect(QRect(4, 5, 3, 3), platform::RGB(255, 0, 0));
        EXPECT_EQ(target.image().pixel(4, 5), 0xFFFFFFFFu);  // nothing on the target yet
    }
    EXPECT_EQ(target.image().pixel(4, 5), 0xFFFF0000u);    // drawn in target coordinates
    // The last pixel of the area: 4 + 10 - 1 = 13 and 5 + 6 - 1 = 10.
    EXPECT_EQ(target.image().pixel(13, 10), 0xFF0000FFu);  // rest of the area: the background colour
    EXPECT_EQ(target.image().pixel(14, 10), 0xFFFFFFFFu);  // outside the area untouched

    dc.setClipRegion(QRegion(2, 3, 7, 4));
    {
        // Without a rectangle the area is taken from the clip region set above.
        CMemDC mem(&dc, nullptr);
        EXPECT_EQ(mem.area(), QRect(2, 3, 7, 4));
    }
}

}  // namespace

namespace {

TEST(ReadableTextColour, LightTextOnAPaleSelectionFallsBackToTheDarkText)
{
    using platform::RGB;
    // White is the wanted text colour and 51, 51, 51 the dark one to fall back to. The focused
    // selection and the pale band both have a blue of 211 but get different answers, so red and
    // green must count as well.
    const struct {
        const char* name;
        platform::COLORREF background;
        platform::COLORREF expected;
    } cases[] = {
        {"focused channel selection", RGB(96, 136, 211), RGB(255, 255, 255)},
        {"selection without focus", RGB(178, 207, 242), RGB(51, 51, 51)},
        {"dark group band", RGB(70, 118, 160), RGB(255, 255, 255)},
        {"pale group band", RGB(155, 185, 211), RGB(51, 51, 51)},
        {"white", RGB(255, 255, 255), RGB(51, 51, 51)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadableTextColour(c.background, RGB(255, 255, 255), RGB(51, 51, 51)), c.expected)
            << c.name;
}

}  // namespace
