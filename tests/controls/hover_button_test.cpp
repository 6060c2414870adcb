/*
 * Checks which image a button shows in each state by giving it strips of solid colours, so that a
 * single pixel identifies the image drawn. Strip builds the pictures, SendMouse puts the button
 * into a state, and PixelAt repaints it and reads the result. The fixture places a 60 × 40 button
 * on a host widget, and the coordinates used in the tests are relative to the button. Later tests
 * cover masks, copying from another image list, and pictures loaded by number.
 */
#include "controls/hover_button.h"
#include "controls/image_list.h"
#include "controls/resource_ids.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QMouseEvent>

namespace {

// A strip of `n` images of w × h, image i filled with colours[i].
CBitmap Strip(int w, int h, const std::vector<QRgb>& colours)
{
    QImage image(w * static_cast<int>(colours.size()), h, QImage::Format_RGB32);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixel(static_cast<int>(i) * w + x, y, colours[i]);
    return CBitmap(image);
}

// The button that caused the event and the buttons still held are separate: a release names
// LeftButton but passes NoButton as held. The event is handled before this returns, so a caller
// can check the state at once.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QRgb PixelAt(QWidget* widget, int x, int y)
{
    // Forcing the alpha byte to FF lets the pixel compare equal to the opaque constants, whatever
    // alpha the grabbed image carries.
    return widget->grab().toImage().pixel(x, y) | 0xFF000000u;
}

constexpr QRgb kA = 0xFFFF0000u, kB = 0xFF00FF00u, kC = 0xFF0000FFu, kD = 0xFF777777u;

class HoverButtonTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        host.resize(200, 100);
        button = new CHoverButton(&host);
        button->Create(QString(), QRect(10, 10, 60, 40), &host, 1);
        button->ShowText(false);
        host.show();
    }
    QWidget host;
    // The host is the button's parent and deletes it, so this pointer does not own it.
    CHoverButton* button = nullptr;
};

TEST_F(HoverButtonTest, StripIsCutIntoEqualImagesInTheGivenIndexOrder)
{
    const CBitmap strip = Strip(50, 55, {kA, kB, kC});
    // Width and height are 0, so the image size has to come from the strip: 150 × 55 is cut into
    // three images of 50 × 55.
    ASSERT_TRUE(button->SetImages(&strip, 1, 2, 0, 0, 0));
    EXPECT_EQ(button->ImageCount(), 3);
    EXPECT_EQ(button->ImageList().GetImageSize(), QSize(50, 55));
    EXPECT_EQ(button->ImageList().GetImageCount(), 3);
    EXPECT_EQ(button->HoverImage(), 1);
    EXPECT_EQ(button->PressedImage(), 2);
    EXPECT_EQ(button->DisabledImage(), 0);
}

TEST_F(HoverButtonTest, StateImageDrawnAtTheTopLeftCorner)
{
    const CBitmap strip = Strip(20, 10, {kA, kB, kC, kD});
    button->SetImages(&strip, 1, 2, 3, 20, 10);
    struct Step {
        const char* what;
        std::function<void()> act;
        QRgb shown;
    } steps[] = {
        {"normal", [] {}, kA},
        {"hover",
         [&] {
             SendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
         },
         kB},
        {"pressed",
         [&] {
             SendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
         },
         kC},
        {"released",
         [&] {
             SendMouse(button, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
         },
         kB},
        {"disabled", [&] { button->setEnabled(false); }, kD},
    };
    // The steps share one button and build on each other, so their order matters. After the
    // release the pointer is still over the button, which is why hover, not normal, is expected.
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(PixelAt(button, 0, 0), step.shown) << step.what;
        EXPECT_EQ(PixelAt(button, 19, 9), step.shown) << step.what;
        // Not centred: the 60 × 40 button's centre lies outside the 20 × 10 image.
        EXPECT_NE(PixelAt(button, 30, 20), step.shown) << step.what;
    }
}

TEST_F(HoverButtonTest, MissingStateImagesFallBackToTheNormalOne)
{
    const CBitmap strip = Strip(20, 10, {kA, kB, kC});
    button->SetImages(&strip, 1, 2, 0, 20, 10);
    button->setEnabled(false);
    EXPECT_EQ(PixelAt(button, 0, 0), kA);
    // An index beyond the list draws image 0 as well.
    const CBitmap shortStrip = Strip(20, 10, {kA, kB});
    button->SetImages(&shortStrip, 1, 5, 0, 20, 10);
    // QWidget drops mouse events while disabled, so the button must be enabled again before the
    // hover and press can reach it.
    button->setEnabled(true);
    SendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    SendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(button->CurrentImage(true, false), 0);
    EXPECT_EQ(PixelAt(button, 0, 0), kA);
}

TEST_F(HoverButtonTest, TransparentModeShowsTheParentAroundTheMaskedImage)
{
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(kA);
    picture.setPixel(0, 0, 0xFFFF00FFu);  // the mask colour, taken from (0, 0)
    picture.setPixel(5, 5, 0xFFFF00FFu);
    const CBitmap strip(picture);
    // The last three arguments turn masking on and take the mask colour from (0, 0). Pixel (5, 5)
    // has that colour and lets the host's 0x123456 through, while its neighbour (6, 5) stays red.
    button->SetImages(&strip, 0, 0, 0, 20, 10, true, 0, 0);
    button->SetDrawTransparent(true);
    EXPECT_EQ(PixelAt(button, 5, 5), 0xFF123456u);
    EXPECT_EQ(PixelAt(button, 6, 5), kA);
    EXPECT_EQ(PixelAt(button, 40, 30), 0xFF123456u);
    // SetBk answers -1 for a null background here, and below also for a real image once
    // EndTransparent has been called.
    EXPECT_EQ(button->SetBk(nullptr), -1);
    button->EndTransparent();
    QImage other(200, 100, QImage::Format_RGB32);
    EXPECT_EQ(button->SetBk(&other), -1);
}

TEST_F(HoverButtonTest, ImagesCopiedFromAnotherListInStateOrder)
{
    const CBitmap strip = Strip(50, 55, {kA, kB, kC, kD});
    CImageList other;
    other.Create(50, 55, ILC_COLORDDB, 4, 1);
    other.Add(&strip);
    EXPECT_FALSE(button->SetImages(&other, 1, 4, 2, 50, 55));  // no image 4
    // Hover, pressed and disabled name images 3, 1 and 2 of the source, and normal is image 0. The
    // button copies them in state order, so its own list holds source images 0, 3, 1, 2 and its
    // hover index becomes 1, not 3.
    ASSERT_TRUE(button->SetImages(&other, 3, 1, 2, 50, 55));
    const CImageList& own = button->ImageList();
    ASSERT_EQ(own.GetImageCount(), 4);
    const std::vector<QRgb> expected = {kA, kD, kB, kC};  // normal, hover, pressed, disabled
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(own.GetImage(i).pixel(10, 10) | 0xFF000000u, expected[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(button->HoverImage(), 1);
    EXPECT_EQ(button->DisabledImage(), 3);
}

TEST_F(HoverButtonTest, SingleStateBitmapsAndPointerByNumber)
{
    CSkinButton plain(&host);
    EXPECT_FALSE(plain.LoadNormalBitmap(99999));
    EXPECT_TRUE(plain.NormalBitmap().image().isNull());
    EXPECT_TRUE(plain.LoadNormalBitmap(IDB_TIP_CLOSE));
    EXPECT_EQ(plain.NormalBitmap().image().size(), QSize(16, 16));
    EXPECT_TRUE(plain.LoadHoverBitmap(IDB_TIP_NOTICE));

    EXPECT_TRUE(button->SetBtnCursor(IDB_TIP_CLOSE));
    EXPECT_TRUE(button->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(button->cursor().shape(), Qt::BitmapCursor);
    EXPECT_FALSE(button->SetBtnCursor(99999));  // no such picture: the usual pointer
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
    EXPECT_TRUE(button->SetBtnCursor(IDB_TIP_CLOSE));
    // Both -1 and an unknown number bring back the usual pointer, but only the unknown number
    // reports failure. The pointer is set again just before so that -1 has something to remove.
    EXPECT_TRUE(button->SetBtnCursor(-1));
    EXPECT_FALSE(button->testAttribute(Qt::WA_SetCursor));
}

}  // namespace
