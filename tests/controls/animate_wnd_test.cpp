/*
 * Checks the busy picture that animates over its owner, the region cut from a keyed bitmap, and
 * the dotted outline window. The tests drive the widgets directly and read back masks and grabbed
 * pixels; the animation is advanced by a timer message sent by hand, so no test waits for real
 * time.
 */
#include "controls/animate_wnd.h"
#include "controls/skin_manager.h"
#include "platform/message_queue.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>

using platform::RGB;

namespace {

// Opaque magenta, the same colour as the RGB(255, 0, 255) passed as the key; pixels of this colour
// are to be left out of the shape.
constexpr QRgb kKey = 0xFFFF00FFu;

CBitmap Filled(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return CBitmap(image);
}

class AnimateWndTest : public vexo::test::PrivateHomeTest {};

// The two rows cover a key pixel at the start, in the middle and at the end, and a run that
// reaches the right edge. Row 0 holds one run, x 1 to 3; row 1 holds two single pixels, x 0 and 2.
TEST_F(AnimateWndTest, RegionKeepsTheNonKeyRunsOfEachRow)
{
    QImage image(4, 2, QImage::Format_RGB32);
    const QRgb a = 0xFF102030u;
    const QRgb rows[2][4] = {{kKey, a, a, a}, {a, kKey, a, kKey}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y, rows[y][x]);
    const CBitmap bitmap(image);
    const QRegion region = BitmapToRegion(&bitmap, RGB(255, 0, 255));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(region.contains(QPoint(x, y)), rows[y][x] != kKey) << x << "," << y;
    // A null bitmap is accepted and gives an empty region.
    EXPECT_TRUE(BitmapToRegion(nullptr, 0).isEmpty());
}

TEST_F(AnimateWndTest, CreateCentresOnTheOwnerAsPartOfItsWindow)
{
    QWidget owner;
    owner.setGeometry(100, 100, 400, 300);
    CAnimateWnd busy;
    EXPECT_FALSE(busy.Create(nullptr, 264, 168));
    ASSERT_TRUE(busy.Create(&owner, 264, 168));
    // No window of its own: it shows inside the owner's, over its contents.
    EXPECT_FALSE(busy.isWindow());
    EXPECT_EQ(busy.window(), &owner);
    // The position is in the owner's coordinates: half of 400 × 300 less half of 264 × 168 gives
    // (68, 66). The owner's own offset of 100 must not appear in it.
    EXPECT_EQ(busy.geometry(), QRect(200 - 132, 150 - 84, 264, 168));
    // Showing the owner leaves the idle picture hidden.
    owner.show();
    // Qt shows child widgets along with their parent unless they were explicitly hidden, so this
    // does not hold by itself.
    EXPECT_FALSE(busy.isVisible());
}

TEST_F(AnimateWndTest, IdleWindowStaysHiddenAndShowRunsTheOverlays)
{
    QWidget owner;
    owner.setGeometry(0, 0, 300, 200);
    CAnimateWnd busy;
    busy.SetAnimation(500, RGB(255, 0, 255), 2);
    // The frame: a 40 × 30 body with a keyed top-left corner.
    QImage frame(40, 30, QImage::Format_RGB32);
    frame.fill(0xFF404040u);
    frame.setPixel(0, 0, kKey);
    CBitmap frameBitmap(frame);
    busy.AddFrame(&frameBitmap);
    EXPECT_FALSE(frameBitmap.HasBitmap());  // taken over
    CBitmap first = Filled(10, 10, 0xFFAA0000u), second = Filled(10, 10, 0xFF00AA00u);
    // Both overlays cover pixels 5 to 14 in each direction, so the colour at (7, 7) tells which of
    // them is drawn.
    busy.AddOverlay(5, 5, &first);
    busy.AddOverlay(5, 5, &second);
    ASSERT_TRUE(busy.Create(&owner, 40, 30));
    owner.show();

    // A plain show() has no effect while idle; it takes Show with a text to start the run.
    busy.show();
    EXPECT_FALSE(busy.isVisible());

    busy.Show(QStringLiteral("Working"));
    EXPECT_TRUE(busy.isVisible());
    EXPECT_TRUE(busy.IsRunning());
    EXPECT_EQ(busy.TimerId(), CAnimateWnd::kTimerId);
    // The keyed corner is cut out of the widget's mask while its neighbour stays in.
    EXPECT_FALSE(busy.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(busy.mask().contains(QPoint(1, 0)));
    // Alpha is forced to opaque on the grabbed pixel so that only the colour is compared.
    EXPECT_EQ(busy.grab().toImage().pixel(7, 7) | 0xFF000000u, 0xFFAA0000u);

    // SendMessage delivers the tick before it returns, so the step from the first overlay to the
    // second can be checked at once.
    platform::SendMessage(busy.handle(), platform::WM_TIMER, CAnimateWnd::kTimerId, 0);
    EXPECT_EQ(busy.Tick(), 1);
    EXPECT_EQ(busy.grab().toImage().pixel(7, 7) | 0xFF000000u, 0xFF00AA00u);

    // While running: new text only; frames and overlays are not taken.
    busy.Show(QStringLiteral("Still working"));
    // The tick is still 1, which shows that a second Show does not restart the animation.
    EXPECT_EQ(busy.Tick(), 1);
    EXPECT_EQ(busy.Text(), QStringLiteral("Still working"));
    CBitmap late = Filled(10, 10, 0xFF0000AAu);
    busy.AddOverlay(0, 0, &late);
    busy.AddFrame(&late);
    // A refused bitmap stays with the caller, unlike the frame taken over earlier.
    EXPECT_TRUE(late.HasBitmap());
    EXPECT_EQ(busy.OverlayCount(), 2);
    EXPECT_EQ(busy.FrameCount(), 1);

    busy.Hide();
    EXPECT_FALSE(busy.isVisible());
    EXPECT_FALSE(busy.IsRunning());
    EXPECT_EQ(busy.TimerId(), 0u);
    // setVisible is virtual in QWidget, so this checks that a call through the base class cannot
    // reveal the idle picture either.
    static_cast<QWidget&>(busy).setVisible(true);
    EXPECT_FALSE(busy.isVisible());
}

TEST_F(AnimateWndTest, OutlineWindowTakesTheImageSizeAndFollowsTheParent)
{
    QWidget parent;
    parent.setGeometry(50, 60, 300, 200);
    CTransparentWnd outline(&parent);
    ASSERT_TRUE(outline.Create(&parent));
    EXPECT_TRUE(outline.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(outline.testAttribute(Qt::WA_ShowWithoutActivating));
    outline.SetImage(CRefPtr<CBitmap>(new CBitmap(Filled(30, 20, 0xFFFFFFFFu))));
    EXPECT_EQ(outline.size(), QSize(30, 20));
    outline.MoveTo(QPoint(10, 15));
    // MoveTo takes a point in the parent's coordinates, while the outline's own position is on the
    // screen.
    EXPECT_EQ(outline.pos(), parent.mapToGlobal(QPoint(10, 15)));
    const QImage shot = outline.grab().toImage();
    // A dotted top edge in the outline colour: some pixels drawn, some left see-through.
    const platform::COLORREF dot = GetSkinManager()->GetColor(SC_CUSTOMDLG_DOTLINE);
    // Counts both kinds of pixel instead of fixing where the dots fall; more than 5 of each among
    // 30 rules out a solid line and an empty one.
    int drawn = 0, clear = 0;
    for (int x = 0; x < 30; ++x) {
        const QRgb p = shot.pixel(x, 0);
        drawn += (qAlpha(p) == 255 && platform::ColorRefFromQRgb(p) == dot) ? 1 : 0;
        clear += qAlpha(p) == 0 ? 1 : 0;
    }
    EXPECT_GT(drawn, 5);
    EXPECT_GT(clear, 5);
    // The image is solid white, yet the middle must stay see-through: its colour is not painted
    // there.
    EXPECT_EQ(qAlpha(shot.pixel(15, 10)), 0);
}

}  // namespace
