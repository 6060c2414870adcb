/*
 * Checks the skinned buttons and the skinned dialog by sending them input and reading back pixels,
 * geometry and results. The button tests give each state its own solid colour, so one pixel tells
 * which picture was drawn. The dialog tests compare the frame with numbered parts of the shared
 * skin manager, which the dialog copies and refreshes on WM_VEXO_SKINCHANGED. Because that manager
 * outlives a single dialog, a test that alters a part has to put it back.
 */
#include "controls/skin_dialog.h"
#include "controls/skin_button.h"
#include "controls/skin_manager.h"
#include "platform/message_queue.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include "support/widget_input.h"

using platform::COLORREF;
using platform::ColorRefFromQRgb;
using platform::RGB;

namespace {

CBitmap Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return CBitmap(image);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The global point is worked out from the widget's position at the time of the call, which
    // matters once a drag has moved the window.
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QRgb Centre(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    // Alpha is forced to FF, so the comparison with the constants does not depend on the format of
    // the grabbed picture.
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}

// Four clearly different colours, one per state, so a wrong state cannot pass for the right one.
constexpr QRgb kNormal = 0xFFC00000u;
constexpr QRgb kHover = 0xFF00C000u;
constexpr QRgb kPressed = 0xFF0000C0u;
constexpr QRgb kDisabled = 0xFF808080u;

class SkinButtonTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the private home has to be set up by an
        // explicit call, before any widget exists.
        PrivateHomeTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(200, 100);
        button = new CSkinButton(host.get());
        button->Create(QString(), QRect(10, 10, 73, 25), host.get(), 10001);
        const CBitmap normal = Solid(73, 25, kNormal), hover = Solid(73, 25, kHover),
                      pressed = Solid(73, 25, kPressed), disabled = Solid(73, 25, kDisabled);
        // The four bitmaps are locals that end with SetUp, yet the button paints them in later
        // tests, so it cannot depend on these addresses.
        button->SetBitmaps(&normal, &hover, &pressed, &disabled, 73, 25);
        // With text shown, the centre pixel read by Centre() could belong to a letter and not to
        // the bitmap.
        button->ShowText(false);
        host->show();
    }
    std::unique_ptr<QWidget> host;
    CSkinButton* button = nullptr;
};

// Each step drives the button with input and names the state bitmap that must show.
TEST_F(SkinButtonTest, StateBitmapFollowsPointerPressAndEnabling)
{
    const QPoint inside(30, 12);
    const QPoint outside(150, 60);
    struct Step {
        const char* what;
        std::function<void()> act;
        QRgb shown;
    } steps[] = {
        {"at rest", [] {}, kNormal},
        {"pointer over", [&] { SendMouse(button, QEvent::MouseMove, inside, Qt::NoButton, Qt::NoButton); },
         kHover},
        {"pressed over",
         [&] { SendMouse(button, QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton); },
         kPressed},
        // Held and dragged off: mouse-over clears, so the normal picture shows.
        {"pressed, dragged off",
         [&] { SendMouse(button, QEvent::MouseMove, QPoint(100, 40), Qt::NoButton, Qt::LeftButton); },
         kNormal},
        {"dragged back", [&] { SendMouse(button, QEvent::MouseMove, inside, Qt::NoButton, Qt::LeftButton); },
         kPressed},
        {"released",
         [&] { SendMouse(button, QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton); },
         kHover},
        {"left",
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(button, &leave);
         },
         kNormal},
        {"disabled", [&] { button->setEnabled(false); }, kDisabled},
    };
    // The steps share one button and must run in this order: "dragged back" shows the pressed
    // picture only because the button is still held from "pressed over". That picture needs both
    // the button down and the pointer over it.
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Centre(button), step.shown) << step.what;
    }
    (void)outside;
}

// The bounding box of pixels that differ from the picture's top-left pixel.
QRect InkBox(const QImage& image)
{
    // Starts as a null rectangle, which is what a picture of a single colour returns. The top-left
    // pixel must be background for the result to mean anything.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST_F(SkinButtonTest, KeyboardPressShowsTheNormalPictureWithTheTextMovedByOnePixel)
{
    button->ShowText(true);
    button->setText(QStringLiteral("OK"));
    // The button face is one solid colour, so the box encloses exactly the drawn text.
    const QRect rest = InkBox(button->grab().toImage());
    ASSERT_TRUE(rest.isValid());
    // Centred one pixel below the centre of the 73 x 25 button.
    EXPECT_NEAR(rest.center().x(), 36, 2);
    EXPECT_NEAR(rest.center().y(), 13, 2);
    // Space sets the button down without the pointer being over it. That is the same state as
    // "dragged off" above, so the normal picture shows and only the text moves.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(button, &press);
    ASSERT_TRUE(button->isDown());
    const QImage pressed = button->grab().toImage();
    EXPECT_EQ(pressed.pixel(0, 0) | 0xFF000000u, kNormal);
    // The whole box moves one pixel right and one down. Its size must stay the same, so the text
    // is neither clipped nor redrawn differently.
    EXPECT_EQ(InkBox(pressed), rest.translated(1, 1));
}

TEST_F(SkinButtonTest, NonFlatButtonNeverTakesTheHoverPicture)
{
    button->SetFlat(false);
    SendMouse(button, QEvent::MouseMove, QPoint(30, 12), Qt::NoButton, Qt::NoButton);
    // The same pointer move turns a flat button to its hover picture; here it is not even recorded
    // as being over the button.
    EXPECT_FALSE(button->IsMouseOnButton());
    EXPECT_EQ(Centre(button), kNormal);
}

TEST_F(SkinButtonTest, FlatButtonWithDefaultsDrawsNoEdge)
{
    // A bitmap smaller than the button leaves the edge pixels as the buffer starts; hover and press
    // must not add an edge line there.
    const CBitmap small = Solid(20, 10, kNormal);
    // All four states share one bitmap, so any difference between the three pictures would have to
    // be an edge or other decoration.
    button->SetBitmaps(&small, &small, &small, &small, 20, 10);
    const QImage rest = button->grab().toImage();
    SendMouse(button, QEvent::MouseMove, QPoint(30, 12), Qt::NoButton, Qt::NoButton);
    const QImage over = button->grab().toImage();
    SendMouse(button, QEvent::MouseButtonPress, QPoint(30, 12), Qt::LeftButton, Qt::LeftButton);
    const QImage pressed = button->grab().toImage();
    EXPECT_EQ(rest, over);
    EXPECT_EQ(rest, pressed);
    // The picture is centred: (73 - 20) / 2 = 26, (25 - 10) / 2 = 7.
    EXPECT_EQ(rest.pixel(26, 7) | 0xFF000000u, kNormal);
    // One pixel to the left and one pixel above the computed corner are not bitmap, which pins the
    // position exactly.
    EXPECT_NE(rest.pixel(25, 7) | 0xFF000000u, kNormal);
    EXPECT_NE(rest.pixel(26, 6) | 0xFF000000u, kNormal);
}

TEST_F(SkinButtonTest, ClickNotifiesTheParentWindow)
{
    struct Parent : platform::Window {
        int clicks = 0;
        platform::LRESULT windowProc(platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) override
        {
            // The low word carries the control id given to Create and the high word the
            // notification code, so only a click of this button is counted.
            if (m == platform::WM_COMMAND && platform::LoWord(wp) == 10001 &&
                platform::HiWord(wp) == platform::BN_CLICKED)
                ++clicks;
            return platform::Window::windowProc(m, wp, lp);
        }
    } parent;
    parent.resize(100, 50);
    auto* child = new CSkinButton(&parent);
    child->Create(QStringLiteral("OK"), QRect(0, 0, 73, 25), &parent, 10001);
    parent.show();
    widget_input::HoverClick(child, QPoint(10, 10));
    EXPECT_EQ(parent.clicks, 1);
}

TEST_F(SkinButtonTest, NormalBitmapWidthIsKeptInAByte)
{
    const CBitmap wide = Solid(300, 20, kNormal);
    EXPECT_TRUE(button->SetNormalBitmap(&wide));
    // The stored width wraps at 256: 300 - 256 = 44. The height of 20 fits and is unchanged.
    EXPECT_EQ(button->GetImageSize(), QSize(44, 20));
    // A null bitmap is refused with false.
    EXPECT_FALSE(button->SetNormalBitmap(nullptr));
}

TEST_F(SkinButtonTest, BitmapButtonBuildsCapsAndStretchedMiddle)
{
    // A local object whose parent is the fixture's host. It is destroyed first, so the host is
    // never left to delete an object on the stack.
    CSkinBitmapButton wide(host.get());
    wide.Create(QString(), QRect(0, 40, 100, 24), host.get(), 1);
    ASSERT_TRUE(wide.LoadSkinImages(100, 24));
    EXPECT_EQ(wide.GetImageSize(), QSize(100, 24));
    const QImage built = wide.NormalBitmap().image();
    ASSERT_EQ(built.size(), QSize(100, 24));
    const QImage part = GetSkinManager()->GetPart(60)->image();
    // Left cap: the first 5 columns of part 60; right cap: the third slice at the right end.
    for (int y = 0; y < 24; ++y) {
        EXPECT_EQ(built.pixel(2, y), part.pixel(2, y)) << y;
        // The right cap covers columns 95 to 99 and comes from columns 10 to 14 of the part, so
        // column 97 is 97 - 95 = 2 into the cap, which is source column 12.
        EXPECT_EQ(built.pixel(97, y), part.pixel(12, y)) << y;
    }
}

class SkinDialogTest : public vexo::test::PrivateHomeTest {};

TEST_F(SkinDialogTest, CaptionCloseButtonAndTitleSitWhereTheSkinSays)
{
    CSkinDialog dialog(100, nullptr, QStringLiteral("Options"));
    dialog.resize(300, 200);
    dialog.InitDialog();
    EXPECT_EQ(dialog.GetWindowText(), QStringLiteral("Options"));
    // The button keeps its left edge 23 pixels from the right side of the dialog: 300 - 23 = 277
    // here, and 400 - 23 = 377 after the resize.
    EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(277, 7, 15, 15));
    EXPECT_EQ(dialog.CloseButton()->controlId(), IDC_SKINDLG_CLOSE);
    // Both corners are inclusive. The title covers the same rows as the close button, 7 to 21, and
    // ends three pixels before it, at 277 - 3 = 274.
    EXPECT_EQ(dialog.TitleRect(), QRect(QPoint(10, 7), QPoint(274, 21)));
    EXPECT_EQ(dialog.CaptionRect(), QRect(0, 0, 300, 27));

    dialog.resize(400, 250);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.CloseButton()->geometry(), QRect(377, 7, 15, 15));
    EXPECT_EQ(dialog.TitleRect().right(), 374);

    // Frame pixels: the corners come from parts 61, 63, 67 and 69, the inside is the background.
    CSkinManager* skin = GetSkinManager();
    const QImage shot = dialog.grab().toImage();
    auto part = [skin](int n, int x, int y) { return skin->GetPart(n)->image().pixel(x, y) | 0xFF000000u; };
    EXPECT_EQ(shot.pixel(0, 0) | 0xFF000000u, part(61, 0, 0));
    // Column 399 is the last of a corner part ten pixels wide, so it maps to 399 - 390 = 9, and
    // row 26 is the last of the 27 caption rows. In the bottom corners, row 249 is row 4 of a part
    // five pixels high.
    EXPECT_EQ(shot.pixel(399, 26) | 0xFF000000u, part(63, 9, 26));
    EXPECT_EQ(shot.pixel(0, 249) | 0xFF000000u, part(67, 0, 4));
    EXPECT_EQ(shot.pixel(399, 249) | 0xFF000000u, part(69, 9, 4));
    EXPECT_EQ(ColorRefFromQRgb(shot.pixel(200, 120)), skin->GetColor(SC_CUSTOMDLG_BACKGROUND));
}

TEST_F(SkinDialogTest, NarrowDialogWidensToTheCaptionEnds)
{
    CSkinDialog dialog(100, nullptr, QString());
    // 12 pixels is less than the two caption ends together, so the dialog has to grow.
    dialog.resize(12, 80);
    dialog.show();
    // Makes the dialog paint once. The new width is then waited for, since it need not be in
    // effect when this call returns.
    dialog.grab();
    CSkinManager* skin = GetSkinManager();
    const int ends = skin->GetPart(61)->width() + skin->GetPart(63)->width();
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return dialog.width() == ends; }, 2000));
    EXPECT_EQ(dialog.height(), 80);
}

TEST_F(SkinDialogTest, CloseButtonEndsWithCancel)
{
    CSkinDialog dialog(100, nullptr, QStringLiteral("x"));
    dialog.resize(200, 100);
    dialog.show();
    // (7, 7) is the middle of the 15 by 15 close button.
    widget_input::HoverClick(dialog.CloseButton(), QPoint(7, 7));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDCANCEL);
}

TEST_F(SkinDialogTest, CaptionDragsTheWindowAndTheBodyDoesNot)
{
    CSkinDialog dialog(100, nullptr, QStringLiteral("x"));
    dialog.resize(200, 100);
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();
    SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(50, 10), Qt::LeftButton, Qt::LeftButton);
    // The pointer goes from (50, 10) to (80, 30), so the window must follow by (30, 20).
    SendMouse(&dialog, QEvent::MouseMove, QPoint(80, 30), Qt::NoButton, Qt::LeftButton);
    // By now the window has moved, so this same local point lies a further (30, 20) away on the
    // screen. The release must not be taken as another drag step.
    SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(80, 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));

    const QPoint moved = dialog.pos();
    // Row 60 is below the 27 caption rows, so this drag starts in the body and must not move the
    // window.
    SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(50, 60), Qt::LeftButton, Qt::LeftButton);
    SendMouse(&dialog, QEvent::MouseMove, QPoint(80, 90), Qt::NoButton, Qt::LeftButton);
    SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(80, 90), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dialog.pos(), moved);
}

TEST_F(SkinDialogTest, SkinChangeRepaintsTheCaptionWithTheNewParts)
{
    CSkinDialog dialog(100, nullptr, QStringLiteral("x"));
    dialog.resize(200, 100);
    dialog.InitDialog();
    CBitmap* left = GetSkinManager()->GetPart(61);
    // Copied before the part is changed, because the shared skin manager would otherwise carry the
    // test colour into later tests.
    const CBitmap saved = *left;
    left->SetImage(Solid(10, 27, 0xFF123456u).image());
    // The dialog keeps its own copy until it hears of the change.
    EXPECT_NE(dialog.grab().toImage().pixel(0, 0) | 0xFF000000u, 0xFF123456u);
    // SendMessage returns only after the dialog has handled the message, so the next grab already
    // shows the new part.
    platform::SendMessage(dialog.handle(), WM_VEXO_SKINCHANGED, 0, 0);
    EXPECT_EQ(dialog.grab().toImage().pixel(0, 0) | 0xFF000000u, 0xFF123456u);
    // Only EXPECT checks come before this line. An ASSERT would leave the test on failure and skip
    // the restore.
    left->SetImage(saved.image());
}

}  // namespace

namespace {

TEST_F(SkinDialogTest, LongTitleEndsInsideTheTitleRectangle)
{
    CSkinDialog titled(100, nullptr, QString(200, QLatin1Char('W')));
    // The twin differs only in having no title, so a pixel that differs between the two pictures
    // must belong to the title text.
    CSkinDialog untitled(100, nullptr, QString());
    for (CSkinDialog* d : {&titled, &untitled}) {
        d->resize(200, 80);
        d->InitDialog();
    }
    const QImage withTitle = titled.grab().toImage();
    const QImage without = untitled.grab().toImage();
    const QRect title = titled.TitleRect();
    bool inkInside = false;
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 200; ++x) {
            // Skips rows 7 to 21 from the left edge of the close button to the right side of the
            // dialog, so the button cannot count as title ink.
            if (x >= titled.CloseButton()->x() && y >= 7 && y < 22)
                continue;  // the close button
            const bool differs = withTitle.pixel(x, y) != without.pixel(x, y);
            if (differs && title.contains(x, y))
                inkInside = true;
            if (differs) {
                EXPECT_TRUE(title.contains(x, y)) << x << "," << y;
            }
        }
    // Without this check a title that was not drawn at all would pass, because no pixel would lie
    // outside the rectangle.
    EXPECT_TRUE(inkInside);
}

}  // namespace
