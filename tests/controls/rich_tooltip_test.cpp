/*
 * Checks CPPToolTip from markup to screen. ToRichText is compared piece by piece, a full notice is
 * rendered and its pixels sampled, and tools are shown both by direct call and by resting the
 * pointer on them. Before a tool's tip shows, the owner window receives UDM_TOOLTIP_DISPLAY and
 * may replace the text through the structure it is handed. The tests take their size limits and
 * delays from setters called before the tip is shown.
 */
#include "controls/rich_tooltip.h"
#include "controls/resource_ids.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>
#include <QTextBlock>

using platform::ColorRefFromQRgb;

namespace {

// The tab strip's warning balloon and the subscription pane's notice, as the program writes them.
const QString kNoticeHead = QStringLiteral(
    "<table><tr><td><br><icon idres=723 width=30 height=30></td><td><h2>알  림                   "
    "</h2><right><a>"
    "<icon idres=720 width=16 height=16 style=g hotstyle></a></right><br>");
// The cell, row and table opened in kNoticeHead are closed here, so the two strings make complete
// markup only when joined.
const QString kNoticeBody = QStringLiteral(
    "<center><hr color=#CCCCCC></center><br><h6>검색 채널에서 새로고침을 하면<br>새로 갱신된 검색 결과를 "
    "받아 "
    "옵니다.</h6></td></tr></table>");

class RichTooltipTest : public vexo::test::PrivateHomeTest {};

TEST_F(RichTooltipTest, MarkupBecomesRichText)
{
    // Each case lists pieces the converted text must contain and pieces it must lack. Checking
    // pieces instead of the whole result leaves room for wrapping markup around them.
    struct Case {
        QString markup;
        QStringList contains;
        QStringList lacks;
    } cases[] = {
        {QStringLiteral("<icon idres=723 width=30 height=30>"),
         {QStringLiteral("<img src=\"res:723\" width=\"30\" height=\"30\">")},
         {QStringLiteral("icon")}},
        {QStringLiteral("<icon idres=720 width=16 height=16 style=g hotstyle>"),
         {QStringLiteral("<img src=\"res:720\" width=\"16\" height=\"16\">")},
         {QStringLiteral("hotstyle")}},
        {QStringLiteral("<center><hr color=#CCCCCC></center>"),
         {QStringLiteral("<div align=\"center\">"), QStringLiteral("<hr style=\"background-color:#CCCCCC\">"),
          QStringLiteral("</div>")},
         {}},
        // A colour that is not #RRGGBB cannot reach the style text.
        {QStringLiteral("<hr color=\"red;x:y\">"),
         {QStringLiteral("background-color:#808080")},
         {QStringLiteral("red")}},
        {QStringLiteral("<right>x</right><left>y</left>"),
         {QStringLiteral("<div align=\"right\">x</div>"), QStringLiteral("<div align=\"left\">y</div>")},
         {}},
        {QStringLiteral("<h6>현재 <b>3</b>명</h6>"), {QStringLiteral("<h6>현재 <b>3</b>명</h6>")}, {}},
        // Text that is not the kit's markup stays text.
        {QStringLiteral("1 < 2 <script>x</script>"),
         {QStringLiteral("1 &lt; 2 &lt;script&gt;x&lt;/script&gt;")},
         {QStringLiteral("<script>")}},
    };
    for (const Case& c : cases) {
        const QString rich = CPPToolTip::ToRichText(c.markup);
        for (const QString& piece : c.contains)
            EXPECT_TRUE(rich.contains(piece)) << rich.toStdString() << " lacks " << piece.toStdString();
        for (const QString& piece : c.lacks)
            EXPECT_FALSE(rich.contains(piece)) << rich.toStdString() << " has " << piece.toStdString();
    }
}

TEST_F(RichTooltipTest, NoticeShowsItsTextIconsColoursAndFitsTheMaximumWidth)
{
    QWidget owner;
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&owner));
    // Colours are in COLORREF order, with red in the low byte: 0xCCFFFF is red FF, green FF, blue
    // CC, a pale yellow. The pixels read below are converted to the same order before comparing.
    tip.SetColorBk(0xCCFFFF);
    tip.SetBorder(0x9D9D9D, 1, 1);
    tip.SetMaxTipWidth(300);
    tip.ShowHelpTooltip(QPoint(10, 10), kNoticeHead + kNoticeBody);
    ASSERT_TRUE(tip.isVisible());
    const QString plain = tip.Document().toPlainText();
    // Runs of blanks are kept.
    EXPECT_TRUE(plain.contains(QStringLiteral("알") + QChar(0x20) + QChar(0xA0) + QStringLiteral("림")) ||
                plain.contains(QStringLiteral("알  림")));
    EXPECT_TRUE(plain.contains(QStringLiteral("새로고침을 하면")));
    // A leftover angle bracket would mean that some tag was shown as text and not interpreted.
    EXPECT_FALSE(plain.contains(QStringLiteral("<")));
    // The line break inside the heading text splits it.
    EXPECT_FALSE(plain.contains(QStringLiteral("하면새로")));
    EXPECT_LE(tip.width(), 300);
    for (int id : {IDB_TIP_NOTICE, IDB_TIP_CLOSE}) {
        // The images are looked up in the document under the same res: names that ToRichText
        // writes into the img tags.
        const QVariant image =
            tip.Document().resource(QTextDocument::ImageResource, QUrl(QStringLiteral("res:%1").arg(id)));
        EXPECT_FALSE(image.value<QImage>().isNull()) << id;
    }
    const QImage shot = tip.grab().toImage();
    // When VEXO_TIP_PNG holds a path, the picture is also written there for viewing; otherwise no
    // file is made.
    if (const QString out = qEnvironmentVariable("VEXO_TIP_PNG"); !out.isEmpty())
        shot.save(out);
    // Column 0 half-way down lies on the one-pixel border, and (2, 2) lies just inside it, before
    // any text or icon.
    EXPECT_EQ(ColorRefFromQRgb(shot.pixel(0, shot.height() / 2)), 0x9D9D9Du);
    EXPECT_EQ(ColorRefFromQRgb(shot.pixel(2, 2)), 0xCCFFFFu);
    // The notice sign shows somewhere: pixels of neither the border nor the background.
    int other = 0;
    // Only the first 50 columns are scanned, because the sign sits in the left table cell. It is
    // 30 by 30, up to 900 pixels, so a threshold of 100 passes even if much of it is transparent.
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < 50 && x < shot.width(); ++x) {
            const auto c = ColorRefFromQRgb(shot.pixel(x, y));
            other += (c != 0x9D9D9Du && c != 0xCCFFFFu) ? 1 : 0;
        }
    EXPECT_GT(other, 100);
}

TEST_F(RichTooltipTest, WithoutAMaximumWidthTheTextStaysOnOneLine)
{
    CPPToolTip narrow, wide;
    // at(0) picks the letter w, so the text opens with an unbroken run of 30 w's followed by
    // ordinary words that can wrap.
    const QString text =
        QStringLiteral("<h6>") + QString(30, QStringLiteral("word ").at(0)) +
        QStringLiteral(" words that run long enough to need wrapping at two hundred pixels</h6>");
    narrow.SetMaxTipWidth(200);
    narrow.ShowHelpTooltip(QPoint(), text);
    wide.ShowHelpTooltip(QPoint(), text);
    EXPECT_LE(narrow.width(), 200);
    EXPECT_GT(wide.width(), 200);
    // The same text must be taller when limited to 200 pixels, which shows that it wrapped and was
    // not just cut off.
    EXPECT_GT(narrow.height(), wide.height());
}

// An owner that answers the display notification with a text of its own for tool 7.
class Owner : public platform::Window {
public:
    int notices = 0;
    platform::LRESULT windowProc(platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) override
    {
        if (m == platform::WM_NOTIFY) {
            auto* header = reinterpret_cast<platform::NotifyHeader*>(lp);
            if (header->code == UDM_TOOLTIP_DISPLAY) {
                // Counted for every tool, before the id is looked at, so the count equals the
                // number of display notifications.
                ++notices;
                auto* display = reinterpret_cast<NM_PPTOOLTIP_DISPLAY*>(lp);
                // Only tool 7 gets a new text. For other ids sTooltip is left alone, and the text
                // given to AddTool is shown.
                if (display->ti->nIDTool == 7)
                    display->ti->sTooltip = QStringLiteral("<h6>현재 <b>12</b>명</h6>");
                return 0;
            }
        }
        return platform::Window::windowProc(m, wp, lp);
    }
};

TEST_F(RichTooltipTest, OwnerSuppliesTheTextBeforeTheTipShows)
{
    Owner owner;
    owner.resize(200, 100);
    auto* network = new QWidget(&owner);
    network->setGeometry(0, 0, 50, 20);
    auto* other = new QWidget(&owner);
    other->setGeometry(60, 0, 50, 20);
    owner.show();
    // Declared after owner, so it is destroyed before the window it was created on.
    CPPToolTip tip;
    tip.Create(&owner);
    tip.AddTool(network, QStringLiteral("네트워크 연결 상태를 표시합니다."), 7);
    tip.AddTool(other, QStringLiteral("<b>own</b>"), 8);

    tip.ShowToolTip(network, QPoint(0, 0));
    EXPECT_EQ(tip.ShownText(), QStringLiteral("<h6>현재 <b>12</b>명</h6>"));
    tip.ShowToolTip(other, QPoint(0, 0));
    EXPECT_EQ(tip.ShownText(), QStringLiteral("<b>own</b>"));
    // One notification for each of the two shows, including tool 8, whose text was not replaced.
    EXPECT_EQ(owner.notices, 2);

    tip.SetNotify(false);
    tip.ShowToolTip(network, QPoint(0, 0));
    // With notification off the AddTool text is back, so the owner's earlier replacement did not
    // overwrite the stored text of the tool.
    EXPECT_EQ(tip.ShownText(), QStringLiteral("네트워크 연결 상태를 표시합니다."));
    EXPECT_EQ(owner.notices, 2);
}

TEST_F(RichTooltipTest, PointerRestingOnAToolShowsItsTipAfterTheDelayAndLeavingHidesIt)
{
    Owner owner;
    owner.resize(200, 100);
    auto* button = new QWidget(&owner);
    button->setGeometry(0, 0, 50, 20);
    owner.show();
    CPPToolTip tip;
    tip.Create(&owner);
    // A delay of 20 ms keeps the test quick, and the 8000 ms display time outlasts the 3000 ms
    // wait below, so the tip cannot time out before it is seen.
    tip.SetDelayTime(PPTOOLTIP_TIME_INITIAL, 20);
    tip.SetDelayTime(PPTOOLTIP_TIME_AUTOPOP, 8000);
    EXPECT_EQ(tip.GetDelayTime(PPTOOLTIP_TIME_AUTOPOP), 8000);
    tip.AddTool(button, QStringLiteral("<b>help</b>"), 1);
    widget_input::Hover(button, QPoint(5, 5));
    // No events have been processed since the hover, so a tip visible here would have ignored the
    // delay.
    EXPECT_FALSE(tip.isVisible());
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return tip.isVisible(); }, 3000));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    // Checked without waiting: leaving the tool hides the tip at once.
    EXPECT_FALSE(tip.isVisible());
}

}  // namespace
