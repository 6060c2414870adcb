/*
 * Checks the bitmap classes by building small pictures with known pixels, sending them through
 * memory, BMP files and drawing, and comparing the result pixel by pixel. CDibSection is tested
 * first: its layout, packed pixels and palette, and then a saved section is read back through
 * CDibFile. The later tests cover CDibFile's drawing, mirroring, error texts and treatment of
 * green, and last the button that shows such files. Files are written under the private home
 * folder, so a picture has to be saved there before the class under test can load it.
 */
#include "controls/dib_button.h"
#include "controls/dib_file.h"
#include "controls/dib_section.h"
#include "controls/skin_bitmap.h"
#include "support/private_home.h"
#include "support/raster_images.h"

#include <gtest/gtest.h>
#include <QFile>
#include <cstring>

using platform::RGB;
using vexo::test::RandomImage;
using vexo::test::Rgb;

namespace {

class DibTest : public vexo::test::PrivateHomeTest {
protected:
    QString Path(const char* name) { return home().root() + u'/' + QString::fromLatin1(name); }
    // The file closes when this returns, so the bytes are on disk before the caller loads them. A
    // failed ASSERT here leaves this helper but not the test that called it.
    void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_F(DibTest, SectionLayoutFollowsTheBitCount)
{
    struct Case {
        int width, height, bits, rowLength, paletteBytes;
    };
    // Rows are padded to whole 4-byte words: 9 pixels of 4 bits are 36 bits, so 8 bytes, and 5
    // pixels of 24 bits are 15 bytes, so 16. The palette takes 4 bytes a colour, and 24-bit
    // sections have none. With the 40-byte header the first case makes 40 + 1024 + 4 * 2 = 1072.
    for (const Case c :
         {Case{3, 2, 8, 4, 1024}, Case{9, 3, 4, 8, 64}, Case{33, 2, 1, 8, 8}, Case{5, 1, 24, 16, 0}}) {
        CDibSection dib;
        ASSERT_NE(dib.Create(c.width, c.height, c.bits), nullptr);
        EXPECT_EQ(dib.GetRowLength(), c.rowLength) << c.bits;
        EXPECT_EQ(dib.GetPaletteBytes(), c.paletteBytes) << c.bits;
        EXPECT_EQ(dib.GetBlockSize(), 40 + c.paletteBytes + c.rowLength * c.height) << c.bits;
    }
    CDibSection bad;
    // A bit count of 7 and a width of 0 are both refused with null, which leaves the section empty
    // for the calls below.
    EXPECT_EQ(bad.Create(3, 3, 7), nullptr);
    EXPECT_EQ(bad.Create(0, 3, 8), nullptr);
    bad.SetPixelIndex(0, 0, 1);  // nothing to write to: no effect, no crash
    EXPECT_FALSE(bad.Save(Path("none.bmp")));
}

TEST_F(DibTest, PixelIndexesPackAndDrawThroughThePalette)
{
    for (int bits : {1, 4, 8}) {
        CDibSection dib;
        // A width of 11 ends inside a byte at 1 and at 4 bits, so packing at the end of a row is
        // tested too.
        ASSERT_NE(dib.Create(11, 3, bits), nullptr);
        const int colours = 1 << bits;
        for (int i = 0; i < colours; ++i)
            dib.SetPaletteIndex(i, i * 7 % 256, 255 - i, i);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                dib.SetPixelIndex(x, y, (x * 3 + y) % colours);
        dib.SetPixelIndex(11, 0, 1);  // outside: ignored
        // The valid indexes end at colours - 1. This write and the one above come before the
        // checks, so any damage they did would show there.
        dib.SetPaletteIndex(colours, 1, 2, 3);
        CBitmap target(QImage(12, 4, QImage::Format_RGB32));
        target.image().fill(Qt::black);
        {
            platform::DeviceContext dc(target);
            dib.Draw(dc, 1, 1);
        }
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x) {
                const int index = (x * 3 + y) % colours;
                ASSERT_EQ(dib.GetPixelIndex(x, y), index) << bits;
                ASSERT_EQ(platform::ColorRefFromQRgb(target.image().pixel(x + 1, y + 1)),
                          dib.GetPaletteColor(index))
                    << bits << " bits at " << x << "," << y;
            }
    }
}

TEST_F(DibTest, PaletteBlendAndGrey)
{
    CDibSection dib;
    dib.Create(2, 2, 1);
    dib.SetPaletteIndex(0, 200, 100, 0);
    dib.SetPaletteIndex(1, 10, 20, 30);
    // Each channel moves 50 percent of the way to the given colour: 200, 100, 0 becomes 100, 50,
    // 50, and the blue of entry 1 becomes (30 + 100) / 2 = 65.
    dib.BlendPalette(RGB(0, 0, 100), 50);
    EXPECT_EQ(dib.GetPaletteColor(0), RGB(100, 50, 50));
    EXPECT_EQ(dib.GetPaletteColor(1), RGB(5, 10, 65));
    dib.BlendPalette(RGB(9, 9, 9), 250);  // capped at 100
    EXPECT_EQ(dib.GetPaletteColor(0), RGB(9, 9, 9));

    CDibSection grey;
    grey.Create(2, 2, 4);
    grey.SetGrayPalette();
    EXPECT_EQ(grey.GetPaletteColor(0), RGB(0, 0, 0));
    // The grey level is the index itself, not an even spread, which would give 7 * 17 = 119 here;
    // the last entry is white all the same.
    EXPECT_EQ(grey.GetPaletteColor(7), RGB(7, 7, 7));
    EXPECT_EQ(grey.GetPaletteColor(15), RGB(255, 255, 255));
}

TEST_F(DibTest, ASavedSectionLoadsAsABmpFile)
{
    CDibSection dib;
    dib.Create(5, 4, 8);
    for (int i = 0; i < 256; ++i)
        dib.SetPaletteIndex(i, i, 255 - i, (i * 5) % 256);
    // x * 40 + y differs for every pixel and reaches at most 163, so a swapped row or column would
    // show as a wrong colour.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            dib.SetPixelIndex(x, y, x * 40 + y);
    ASSERT_TRUE(dib.Save(Path("dib.bmp")));

    CDibFile file(Path("dib.bmp"));
    ASSERT_TRUE(file.IsLoaded()) << file.GetError().toStdString();
    EXPECT_EQ(file.GetWidth(), 5);
    EXPECT_EQ(file.GetHeight(), 4);
    EXPECT_EQ(file.GetColorCount(), 256);
    EXPECT_EQ(file.GetBytesPerPixel(), 1);
    EXPECT_TRUE(file.HasInfoHeader());
    // Entry 3 was set to 3, 255 - 3 = 252 and 3 * 5 = 15, so this also checks the order of the
    // channels.
    EXPECT_EQ(file.GetPalette()[3], RGB(3, 252, 15));
    const QImage image = file.Image();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(platform::ColorRefFromQRgb(image.pixel(x, y)), dib.GetPaletteColor(x * 40 + y));
}

TEST_F(DibTest, BmpFileDrawsMirrorsAndSaves)
{
    const QImage picture = RandomImage(7, 5, 21);
    ASSERT_TRUE(picture.save(Path("pic.bmp"), "BMP"));
    CDibFile file(Path("pic.bmp"));
    ASSERT_TRUE(file.IsLoaded()) << file.GetError().toStdString();
    // A true-colour file has no palette, hence no colours to count and 3 bytes a pixel.
    EXPECT_EQ(file.GetColorCount(), 0);
    EXPECT_EQ(file.GetBytesPerPixel(), 3);

    CBitmap target(QImage(10, 10, QImage::Format_RGB32));
    target.image().fill(Qt::white);
    {
        platform::DeviceContext dc(target);
        // The picture covers x 2 to 8 and y 3 to 7, clear of the 2 × 2 part drawn at the top left,
        // so neither spoils the other's check.
        ASSERT_TRUE(file.Draw(2, 3, dc));
        ASSERT_TRUE(file.DrawPart(dc, 0, 0, 2, 2));
    }
    EXPECT_EQ(target.image().copy(2, 3, 7, 5).copy(2, 2, 5, 3), picture.copy(2, 2, 5, 3));
    EXPECT_EQ(target.image().copy(0, 0, 2, 2), picture.copy(0, 0, 2, 2));
    EXPECT_EQ(Rgb(target.image(), 9, 9), 0xFFFFFFu);

    // Mirroring changes the loaded picture itself, so both Image() and the file saved next show it
    // flipped left to right.
    file.MirrorHorizontal();
    EXPECT_EQ(file.Image(), picture.mirrored(true, false).convertToFormat(QImage::Format_RGB32));
    ASSERT_TRUE(file.Save(Path("mirrored.bmp")));
    EXPECT_EQ(QImage(Path("mirrored.bmp")).convertToFormat(QImage::Format_RGB32),
              picture.mirrored(true, false).convertToFormat(QImage::Format_RGB32));
}

TEST_F(DibTest, BadFilesGiveTheirErrorText)
{
    QByteArray good;
    {
        QImage picture = RandomImage(3, 3, 1);
        picture.save(Path("good.bmp"), "BMP");
        QFile f(Path("good.bmp"));
        f.open(QIODevice::ReadOnly);
        good = f.readAll();
    }
    QByteArray huge = good;
    const quint32 claimed = 0x7FFFFFF0u;
    // Bytes 2 to 5 of a BMP file hold its size. Only this claim is changed; the rest stays a good
    // file.
    std::memcpy(huge.data() + 2, &claimed, 4);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* error;
    };
    // Each case stops at a different step: 4 bytes are less than the 14-byte file header, the GIF
    // text is long enough but has the wrong first letters, the huge size cannot be allocated, and
    // the last file ends 5 bytes early.
    const Case cases[] = {
        {"short.bmp", "BM12", "%1 BMPHEADER : FAILED TO READ!"},
        {"other.bmp", QByteArray("GIF89a") + QByteArray(20, '\0'), "%1 BMP : NOT BMP"},
        {"huge.bmp", huge, "%1 : NOT ENOUGH MEMORY"},
        {"truncated.bmp", good.left(good.size() - 5), "%1 : FAILED TO READ"},
    };
    for (const Case& c : cases) {
        WriteBytes(Path(c.name), c.bytes);
        CDibFile file(Path(c.name));
        EXPECT_FALSE(file.IsLoaded()) << c.name;
        EXPECT_EQ(file.GetError(), QString::fromLatin1(c.error).arg(Path(c.name))) << c.name;
    }
    CDibFile missing(Path("missing.bmp"));
    EXPECT_EQ(missing.GetError(), Path("missing.bmp") + " : FILE NOT FOUND");
}

TEST_F(DibTest, GreenStandsForTransparentInTrueColourFilesOnly)
{
    // 4 × 2, red with a green left column.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    red.setPixel(0, 0, qRgb(0, 255, 0));
    red.setPixel(0, 1, qRgb(0, 255, 0));
    ASSERT_TRUE(red.save(Path("red.bmp"), "BMP"));
    QImage blueDot(2, 1, QImage::Format_RGB32);
    blueDot.setPixel(0, 0, qRgb(0, 255, 0));
    blueDot.setPixel(1, 0, qRgb(0, 0, 200));
    ASSERT_TRUE(blueDot.save(Path("dot.bmp"), "BMP"));
    ASSERT_TRUE(red.convertToFormat(QImage::Format_Indexed8).save(Path("indexed.bmp"), "BMP"));
    CDibFile file(Path("red.bmp"));
    CDibFile dot(Path("dot.bmp"));
    CDibFile indexed(Path("indexed.bmp"));
    ASSERT_TRUE(file.IsLoaded() && dot.IsLoaded() && indexed.IsLoaded());

    CBitmap target(QImage(4, 2, QImage::Format_RGB32));
    const QImage background = RandomImage(4, 2, 5);
    platform::DeviceContext dc(target);
    // Green pixels take the given colour and the others are copied. Rgb() gives red first, so 200
    // red reads as 0xC80000.
    ASSERT_TRUE(file.DrawGreenAs(dc, 0, 0, RGB(1, 2, 3)));
    EXPECT_EQ(Rgb(target.image(), 0, 1), 0x010203u);
    EXPECT_EQ(Rgb(target.image(), 1, 1), 0xC80000u);
    ASSERT_TRUE(file.DrawGreenOver(dc, 0, 0, background));
    EXPECT_EQ(Rgb(target.image(), 0, 1), Rgb(background, 0, 1));
    EXPECT_EQ(Rgb(target.image(), 3, 0), 0xC80000u);
    // A file with a palette is refused, even though it shows the same picture.
    EXPECT_FALSE(indexed.DrawGreenAs(dc, 0, 0, RGB(1, 2, 3)));
    EXPECT_FALSE(indexed.BeginWorkCopy());

    // Pasting leaves the dot's green out and the file itself as loaded.
    ASSERT_TRUE(file.BeginWorkCopy());
    // The dot's green lands on (2, 1), which stays red, and its blue on (3, 1).
    ASSERT_TRUE(file.PasteIntoWorkCopy(dot, 2, 1));
    EXPECT_EQ(Rgb(file.WorkCopy(), 2, 1), 0xC80000u);
    EXPECT_EQ(Rgb(file.WorkCopy(), 3, 1), 0x0000C8u);
    EXPECT_EQ(Rgb(file.Image(), 3, 1), 0xC80000u);
    target.image().fill(Qt::white);
    // From (2, 1) a 4 × 2 picture has 2 × 1 pixels left, so target column 2 stays white.
    ASSERT_TRUE(file.DrawWorkCopyPart(dc, 0, 0, QRect(2, 1, 5, 5)));  // clipped to the picture
    EXPECT_EQ(Rgb(target.image(), 1, 0), 0x0000C8u);
    EXPECT_EQ(Rgb(target.image(), 2, 0), 0xFFFFFFu);
}

TEST_F(DibTest, ButtonShowsTheStatePictureWithGreenTransparent)
{
    auto write = [&](const char* name, QRgb colour) {
        QImage image(6, 4, QImage::Format_RGB32);
        image.fill(colour);
        image.setPixel(0, 0, qRgb(0, 255, 0));
        ASSERT_TRUE(image.save(Path(name), "BMP"));
    };
    write("n.bmp", qRgb(200, 0, 0));
    write("d.bmp", qRgb(0, 0, 200));
    CDibButton button;
    button.resize(20, 14);
    button.ShowText(false);
    // The two empty paths leave those states without a picture of their own.
    button.SetImages(Path("n.bmp"), QString(), QString(), Path("d.bmp"), 6, 4);
    const QRgb face = button.palette().color(QPalette::Button).rgb();

    QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(8, 6), qRgb(200, 0, 0));  // centred at (7, 5): (20 - 6) / 2, (14 - 4) / 2
    EXPECT_EQ(shot.pixel(7, 5), face);             // the green corner shows the face
    EXPECT_EQ(shot.pixel(6, 6), face);             // left of the picture
    EXPECT_EQ(shot.pixel(7, 6), qRgb(200, 0, 0));

    button.setDown(true);  // the pressed picture comes from the normal one, one pixel down and right
    shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(8, 7), qRgb(200, 0, 0));
    // Moved to (8, 6), the 6 × 4 picture ends at (13, 9), so this is its last pixel.
    EXPECT_EQ(shot.pixel(13, 9), qRgb(200, 0, 0));
    // Released first, so that the disabled picture is checked at its place without the shift.
    button.setDown(false);

    button.setEnabled(false);
    shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(9, 6), qRgb(0, 0, 200));
}

}  // namespace
