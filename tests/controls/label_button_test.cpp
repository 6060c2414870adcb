/*
 * Exercises the keyword label and the check-style label button by sending them input and reading
 * back pixels and state. The label reports to its parent, so a fake pane stands there to count
 * hover messages and collect the searched keywords. The label button is tested without a pane: its
 * input switch, its tooltip and its opaque background.
 */
#include "controls/label_button.h"
#include "controls/skin_manager.h"
#include "support/private_home.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>

using platform::ColorRefFromQRgb;

namespace {

// A search pane stand-in: counts hover notices and records searches.
class FakeSearchPane : public platform::Window, public IKeywordSearch {
public:
    // Entering and leaving both send the message, so one full pass of the pointer adds 2.
    int hoverNotices = 0;
    QStringList searches;
    platform::LRESULT windowProc(platform::UINT m, platform::WPARAM wp, platform::LPARAM lp) override
    {
        if (m == WM_VEXO_LABELHOVER)
            ++hoverNotices;
        // The message is only counted, then handed on, so the base window still handles it.
        return platform::Window::windowProc(m, wp, lp);
    }
    void SearchKeyword(const QString& keyword) override { searches << keyword; }
};

class LabelTest : public vexo::test::PrivateHomeTest {};

TEST_F(LabelTest, KeywordLabelPaintsStripOrHoverColourAndSearchesOnClick)
{
    FakeSearchPane pane;
    pane.resize(200, 60);
    auto* label = new CSkinLabel(&pane);
    label->Create(&pane, QRect(10, 10, 80, 17));
    label->StartTracking();
    label->SetText(QString());
    pane.show();
    CSkinManager* skin = GetSkinManager();

    // Empty text: the background strip (part 2 at (0, 34), 2 × 17, stretched) still shows.
    const QImage strip = skin->GetPart(2)->image();
    const QImage rest = label->grab().toImage();
    // Top, middle and bottom of the 17 rows are compared with strip rows 34, 42 and 50.
    for (int y : {0, 8, 16})
        EXPECT_EQ(rest.pixel(40, y) | 0xFF000000u, strip.pixel(0, 34 + y) | 0xFF000000u) << y;

    widget_input::Hover(label, QPoint(5, 5));
    EXPECT_TRUE(label->IsHover());
    EXPECT_EQ(pane.hoverNotices, 1);
    // GetColor returns a COLORREF, which keeps red in the low byte, so the QRgb pixel has to be
    // converted before comparing.
    EXPECT_EQ(ColorRefFromQRgb(label->grab().toImage().pixel(40, 8)),
              skin->GetColor(SC_RECOMMEND_KEYWORD_BG));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_FALSE(label->IsHover());
    EXPECT_EQ(pane.hoverNotices, 2);

    // An ampersand often marks a shortcut letter in captions; the search must still receive it
    // unchanged.
    label->SetText(QStringLiteral("R&B"));
    widget_input::HoverClick(label, QPoint(5, 5));
    EXPECT_EQ(pane.searches, QStringList{QStringLiteral("R&B")});
}

TEST_F(LabelTest, LongKeywordEndsInAnEllipsisWithinTheLabel)
{
    FakeSearchPane pane;
    pane.resize(200, 60);
    auto* label = new CSkinLabel(&pane);
    label->Create(&pane, QRect(0, 0, 60, 17));
    label->SetText(QString(40, QLatin1Char('W')));
    pane.show();
    const QImage shot = label->grab().toImage();
    // Ink stops before the right edge: the text was cut rather than clipped mid-glyph.
    const QRgb background = shot.pixel(59, 0);
    int lastInk = -1;
    // A pixel counts as ink only if it differs from both the corner pixel and the top pixel of its
    // own column. lastInk stays -1 when nothing was drawn, which the first check below rejects.
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 17; ++y)
            if (shot.pixel(x, y) != background && shot.pixel(x, y) != shot.pixel(x, 0))
                lastInk = std::max(lastInk, x);
    EXPECT_GT(lastInk, 10);
    EXPECT_LT(lastInk, 59);
}

TEST_F(LabelTest, LabelButtonWithInputOffIgnoresClicksAndKeys)
{
    QWidget host;
    auto* check = new CLabelButton(&host);
    check->setText(QStringLiteral("Remember me"));
    check->setGeometry(0, 0, 150, 20);
    host.show();
    // The last case repeats the first click with input on. Its toggle proves that the click does
    // hit the check box, so the earlier cases fail to toggle because of the switch.
    struct Case {
        const char* what;
        bool enabled;
        std::function<void()> act;
        bool toggles;
    } cases[] = {
        {"click", false, [&] { widget_input::HoverClick(check, QPoint(5, 10)); }, false},
        {"space", false, [&] { widget_input::Key(check, Qt::Key_Space); }, false},
        {"click enabled", true, [&] { widget_input::HoverClick(check, QPoint(5, 10)); }, true},
    };
    for (const Case& c : cases) {
        check->EnableInput(c.enabled);
        const bool before = check->isChecked();
        c.act();
        EXPECT_EQ(check->isChecked() != before, c.toggles) << c.what;
    }
}

TEST_F(LabelTest, TooltipKeepsOneToolAndUpdatesItsText)
{
    CLabelButton check;
    EXPECT_FALSE(check.ActivateTooltip(true));
    check.SetTooltipText(QStringLiteral("first"), true);
    // The second call replaces the text instead of adding a tool, and its false switches off the
    // tooltip that the first call activated.
    check.SetTooltipText(QStringLiteral("second"), false);
    EXPECT_EQ(check.TooltipToolCount(), 1);
    EXPECT_EQ(check.TooltipText(), QStringLiteral("second"));
    EXPECT_FALSE(check.IsTooltipActive());
    EXPECT_TRUE(check.ActivateTooltip(true));
    EXPECT_TRUE(check.IsTooltipActive());
}

TEST_F(LabelTest, OpaqueLabelButtonFillsItsBackground)
{
    CLabelButton check;
    check.resize(150, 20);
    // With no text, the pixel at x = 140 can only show background.
    check.setText(QString());
    check.SetTransparent(false);
    check.SetBkColor(platform::RGB(10, 200, 30));
    EXPECT_EQ(check.grab().toImage().pixel(140, 10) | 0xFF000000u, qRgb(10, 200, 30));
}

}  // namespace
