/*
 * Drives a tab strip control through its public calls and synthetic mouse input, and checks its
 * layout, selection, menus, painting and reports to the parent. The width arithmetic is checked
 * alone from a table; the other tests build a real control inside a window whose message handler
 * records notifications and opened addresses for the assertions to read. The fixture leaves 600
 * pixels for the tabs, so the pixel positions expected later follow from the same arithmetic as
 * the table. Menu commands are run by number, without a menu being opened.
 */
#include "controls/vexo_tab_ctrl.h"
#include "controls/rich_tooltip.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/skin_menu.h"
#include "core/vexo_messages.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

namespace {

struct WidthCase {
    int available;
    int count;
    int shown;
    int width;
};

class TabWidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TabWidthTable, SharesTheWidthWithinLimits)
{
    const WidthCase& c = GetParam();
    const vexotab::Widths w = vexotab::TabWidths(c.available, c.count);
    EXPECT_EQ(w.shown, c.shown);
    EXPECT_EQ(w.width, c.width);
}

// A tab is at most 119 and at least 40 pixels wide. Six tabs share 600 pixels at 100 each; five
// would get 120 and are held to 119; twenty would get 30, so the width stays at 40 and only 600 /
// 40 = 15 are shown. The 10 spare pixels of 610 show no further tab, and fewer than 40 pixels show
// none, with width 0.
INSTANTIATE_TEST_SUITE_P(Widths, TabWidthTable,
                         ::testing::Values(WidthCase{600, 3, 3, 119}, WidthCase{600, 5, 5, 119},
                                           WidthCase{600, 6, 6, 100}, WidthCase{600, 20, 15, 40},
                                           WidthCase{610, 20, 15, 40}, WidthCase{39, 1, 0, 0},
                                           WidthCase{39, 2, 0, 0}, WidthCase{600, 0, 0, 0},
                                           WidthCase{-5, 2, 0, 0}));

class Owner : public platform::Window {
public:
    std::vector<std::pair<platform::UINT, int>> notes;
    QStringList openedUrls;
    bool handleNotify(const platform::NotifyHeader& header)
    {
        // The cast relies on the record beginning with the plain header and on the tab strip being
        // the sender; a notification with a shorter record would be read past its end.
        const auto& record = reinterpret_cast<const VexoTabNotify&>(header);
        notes.emplace_back(header.code, record.index);
        return true;
    }
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM w, platform::LPARAM l) override
    {
        if (message == platform::WM_NOTIFY)
            handleNotify(*reinterpret_cast<const platform::NotifyHeader*>(l));
        // The address arrives as a pointer to zero-terminated UTF-16 text in the first parameter.
        // fromUtf16 copies it, so the list does not depend on the sender's buffer once the message
        // has returned.
        if (message == WM_VEXO_OPENURL)
            openedUrls << QString::fromUtf16(reinterpret_cast<const char16_t*>(w));
        return platform::Window::windowProc(message, w, l);
    }
};

class TabTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        // The skin is applied before the control is created, and the painting test reads its
        // reference images from the same skin manager.
        GetSkinManager()->ApplySkin(false);
        owner_ = std::make_unique<Owner>();
        owner_->resize(900, 100);
        tabs_ = new CVexoTabCtrl;
        tabs_->Create(VTS_TOOLTIPS | VTS_CLOSEZONE, QRect(0, 0, 600, 28), owner_.get(), 107);
        // The button area is added on top, because the width of the control covers both the tabs
        // and the buttons beside them.
        tabs_->resize(600 + tabs_->ButtonAreaWidth(), 28);  // 600 pixels for the tabs
        owner_->show();
    }
    void TearDown() override
    {
        // The window goes first, while the base fixture's private home is still in place. tabs_
        // was created with this window as its parent and must not be used afterwards.
        owner_.reset();
        PrivateHomeTest::TearDown();
    }
    void Add(int n)
    {
        // Numbering restarts at 0 on each call, so a second Add repeats titles and keys: Add(15)
        // followed by Add(1) passes "k0" twice.
        for (int i = 0; i < n; ++i)
            tabs_->InsertTab(tabs_->TabCount(), QStringLiteral("page %1").arg(i),
                             QStringLiteral("k%1").arg(i), i);
    }
    std::unique_ptr<Owner> owner_;
    CVexoTabCtrl* tabs_ = nullptr;
};

TEST_F(TabTest, ThreeTabsAndTheNewPageButtonFollowing)
{
    EXPECT_EQ(tabs_->NewPageButtonRect().left(), 1);  // no tab
    Add(3);
    EXPECT_EQ(tabs_->Item(2).tabRect, QRect(238, 0, 119, 28));
    EXPECT_EQ(tabs_->Item(0).textRect, QRect(7, 5, 119 - 24, 28 - 7));
    // Three tabs of 119 pixels end at 357, and the button keeps the same one pixel gap that it has
    // at the left edge of an empty strip.
    EXPECT_EQ(tabs_->NewPageButtonRect().left(), 358);
    EXPECT_TRUE(tabs_->HiddenTabEntries().empty());
}

TEST_F(TabTest, TwentyTabsHideFiveIntoTheList)
{
    Add(20);
    EXPECT_EQ(tabs_->ShownCount(), 15);
    EXPECT_EQ(tabs_->Item(14).tabRect, QRect(560, 0, 40, 28));
    EXPECT_TRUE(tabs_->Item(15).tabRect.isNull());
    const auto hidden = tabs_->HiddenTabEntries();
    ASSERT_EQ(hidden.size(), 5u);
    // A hidden tab's menu command is 33130 plus its index, so tab 15 gets 33145. The command for
    // tab 17 below is built the same way.
    EXPECT_EQ(hidden.front(), std::make_pair(QStringLiteral("page 15"), 33145));
    EXPECT_EQ(tabs_->NewPageButtonRect().right(), tabs_->TabListButtonRect().left() - 2);
    tabs_->RunMenuCommand(33130 + 17);
    EXPECT_EQ(tabs_->GetCurSel(), 17);
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_SELCHANGE, 17));
}

TEST_F(TabTest, InsertAndDeleteIndexRules)
{
    // The strip is still empty here, so 0 is the only index that can be inserted at.
    EXPECT_EQ(tabs_->InsertTab(1, QStringLiteral("x"), QString(), 0), VTR_BADINDEX);
    EXPECT_EQ(tabs_->InsertTab(0, QString(255, u'a'), QString(), 0), VTR_TITLETOOLONG);
    Add(4);
    EXPECT_EQ(tabs_->SetCurSel(2), 2);
    // The keys are now k0, n, k1, k2, k3, and the current tab k2 has moved from index 2 to 3.
    EXPECT_EQ(tabs_->InsertTab(1, QStringLiteral("new"), QStringLiteral("n"), 9), 1);
    EXPECT_EQ(tabs_->GetCurSel(), 3);  // moved up with its tab
    EXPECT_EQ(tabs_->DeleteTab(7), VTR_BADINDEX);
    // deleting the current tab with a next key selects that key's tab
    EXPECT_EQ(tabs_->DeleteTab(3, QStringLiteral("k3")), 0);
    // Deleting k2 leaves k0, n, k1, k3. The index stays 3, but it now belongs to k3, which is why
    // the key is read back as well.
    EXPECT_EQ(tabs_->GetCurSel(), 3);
    QString key;
    tabs_->GetTabKey(3, key);
    EXPECT_EQ(key, QStringLiteral("k3"));
    EXPECT_TRUE(tabs_->Item(3).selected);
    // deleting the current last tab selects the one before it
    EXPECT_EQ(tabs_->DeleteTab(3), 0);
    EXPECT_EQ(tabs_->GetCurSel(), 2);
    EXPECT_TRUE(tabs_->Item(2).selected);
    // deleting a tab before the current one keeps the same tab current
    tabs_->DeleteTab(0);
    EXPECT_EQ(tabs_->GetCurSel(), 1);
    // An index of -1 reports an error and still clears the selection, so the return value alone
    // does not tell whether the current tab changed.
    EXPECT_EQ(tabs_->SetCurSel(-1), VTR_BADINDEX);
    EXPECT_EQ(tabs_->GetCurSel(), -1);
    EXPECT_EQ(tabs_->FindTab(QStringLiteral("n")), 0);
    EXPECT_EQ(tabs_->FindTab(QStringLiteral("N")), -1);
    // The target counts positions before the tab is taken out. With two tabs, target 2 is the end,
    // and the moved tab lands at index 1. Target 1 for tab 0 is the gap just behind it, so it
    // stays at 0.
    EXPECT_EQ(tabs_->MoveTab(0, 2, true), 1);
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_MOVED, 1));
    EXPECT_EQ(tabs_->MoveTab(0, 1, true), 0);
    // The bad index is reported while tooltips are still on; once the style is removed, a valid
    // index is refused for the missing style instead.
    EXPECT_EQ(tabs_->SetTabTooltip(-8, QString()), VTR_BADINDEX);
    tabs_->ModifyStyle(VTS_TOOLTIPS, 0);
    EXPECT_EQ(tabs_->SetTabTooltip(0, QString()), VTR_NOTOOLTIPS);
    EXPECT_EQ(tabs_->SetTabHighlight(0, true), VTR_NOHIGHLIGHT);
}

TEST_F(TabTest, ClicksCloseZonesAndButtonsNotifyTheParent)
{
    Add(3);
    const QRect second = tabs_->Item(1).tabRect;
    // The point lies 20 pixels left of the centre, well away from the close zone at the right end
    // of the tab.
    widget_input::Click(tabs_, second.center() - QPoint(20, 0));
    EXPECT_EQ(tabs_->GetCurSel(), 1);
    ASSERT_FALSE(owner_->notes.empty());
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_SELCHANGE, 1));
    owner_->notes.clear();
    const QPoint closeZone(second.right() - 4, 10);
    widget_input::Press(tabs_, closeZone);
    // Both points lie on the second tab, so a close needs press and release in the close zone, not
    // just on the same tab. That tab is already current, so the press brings no selection change
    // either.
    widget_input::Release(tabs_, QPoint(second.left() + 5, 10));  // released elsewhere: nothing
    EXPECT_TRUE(owner_->notes.empty());
    widget_input::Click(tabs_, closeZone);
    ASSERT_EQ(owner_->notes.size(), 1u);
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_CLOSE, 1));
    widget_input::Click(tabs_, tabs_->NewPageButtonRect().center());
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_CLICK, VTI_NEWPAGE));
    tabs_->RunMenuCommand(34136);
    EXPECT_EQ(owner_->notes.back(), std::make_pair(VTN_CLICK, VTI_CLOSEALL));
}

TEST_F(TabTest, SelectedTabIsPaintedFromItsSkinPart)
{
    Add(2);
    tabs_->SetCurSel(0);
    const QImage image = tabs_->grab().toImage();
    const QImage selected = GetSkinManager()->GetPart(152)->image();
    const QImage unselected = GetSkinManager()->GetPart(153)->image();
    const int third = selected.width() / 3;
    // a pixel of the tiled middle image, 4 pixels down, in each tab
    const QPoint inFirst(tabs_->Item(0).tabRect.left() + third + 2, 4 + 2);
    const QPoint inSecond(tabs_->Item(1).tabRect.left() + third + 2, 4 + 2);
    // The middle third is tiled from one pixel after the left third, and the image starts 4 pixels
    // down. The probe at x = third + 2, y = 6 therefore shows column third + (1 % third) of row 2.
    // The second tab subtracts its left edge of 119 first, and uses the same third for its own
    // part.
    EXPECT_EQ(image.pixel(inFirst), selected.pixel(third + ((inFirst.x() - third - 1) % third), 2));
    EXPECT_EQ(image.pixel(inSecond), unselected.pixel(third + ((inSecond.x() - 119 - third - 1) % third), 2));
}

// The menu as (command, enabled) rows; a separator is (0, false).
std::vector<std::pair<int, bool>> Rows(const QMenu& menu)
{
    std::vector<std::pair<int, bool>> rows;
    for (const QAction* action : menu.actions())
        rows.emplace_back(action->isSeparator() ? 0 : action->property(kMenuCommandIdProperty).toInt(),
                          !action->isSeparator() && action->isEnabled());
    return rows;
}

TEST_F(TabTest, MenusListHiddenTabsFavouritesAndDisableWhatCannotRun)
{
    QString startPage;
    const std::vector<std::pair<QString, QString>> favourites = {
        {QStringLiteral("뉴스"), QStringLiteral("http://news.example/")},
        {QStringLiteral("blog"), QStringLiteral("https://blog.example/")}};
    // The callbacks capture by reference and are asked when a menu is built, so the later
    // assignment to startPage is seen without setting the host again.
    tabs_->SetMenuHost({[&] { return favourites; }, [&] { return startPage; }, {}});

    using R = std::vector<std::pair<int, bool>>;
    // No tab, no start page: only a new page can be opened.
    EXPECT_EQ(Rows(*tabs_->BuildMenu(false)), (R{{ID_TAB_NEWPAGE, true},
                                                 {ID_TAB_OPENSTARTPAGE, false},
                                                 {0, false},
                                                 {34031, true},
                                                 {34032, true},
                                                 {0, false},
                                                 {ID_TAB_CLOSECURRENT, false},
                                                 {ID_TAB_CLOSEOTHERS, false},
                                                 {ID_TAB_CLOSEALL, false}}));

    Add(17);  // two of them do not fit
    tabs_->SetCurSel(3);
    startPage = QStringLiteral("http://start.example/");
    // The tab list starts with the hidden tabs in tab order and carries no favourites.
    EXPECT_EQ(Rows(*tabs_->BuildMenu(true)), (R{{33145, true},
                                                {33146, true},
                                                {0, false},
                                                {ID_TAB_NEWPAGE, true},
                                                {ID_TAB_OPENSTARTPAGE, true},
                                                {0, false},
                                                {ID_TAB_CLOSECURRENT, true},
                                                {ID_TAB_CLOSEOTHERS, true},
                                                {ID_TAB_CLOSEALL, true}}));
    const auto context = tabs_->BuildMenu(false);
    // Entry 3 is the first favourite, after the new page, the start page and a separator.
    EXPECT_EQ(context->actions().at(3)->text(), QStringLiteral("뉴스"));
    EXPECT_EQ(context->actions().at(0)->text(), QStringLiteral("새 창 열기"));
}

TEST_F(TabTest, StartPageAndFavouriteCommandsOpenTheirAddressInTheMainWindow)
{
    Owner main;
    QString startPage;
    tabs_->SetMenuHost({[] {
                            return std::vector<std::pair<QString, QString>>{{"a", "http://a.example/"}};
                        },
                        [&] { return startPage; }, [&] { return main.handle(); }});
    // With an empty start page, or a favourite number beyond the list, the command sends no
    // message at all.
    tabs_->RunMenuCommand(ID_TAB_OPENSTARTPAGE);  // no start page: nothing
    tabs_->RunMenuCommand(34032);                 // no second favourite: nothing
    EXPECT_TRUE(main.openedUrls.isEmpty());
    startPage = QStringLiteral("http://start.example/");
    tabs_->RunMenuCommand(ID_TAB_OPENSTARTPAGE);
    tabs_->RunMenuCommand(34031);
    EXPECT_EQ(main.openedUrls, (QStringList{"http://start.example/", "http://a.example/"}));
    // Addresses go to the window named by the third callback, and the strip's own parent hears
    // nothing of them.
    EXPECT_TRUE(owner_->notes.empty());
}

TEST_F(TabTest, WarningBalloonOnlyWhenANewTabDoesNotFit)
{
    // Fifteen tabs of 40 pixels fill the 600 exactly, so the sixteenth is the first that does not
    // fit.
    Add(15);
    EXPECT_EQ(tabs_->WarningBalloon(), nullptr);
    Add(1);
    ASSERT_NE(tabs_->WarningBalloon(), nullptr);
    EXPECT_TRUE(tabs_->WarningBalloon()->isVisible());
    EXPECT_TRUE(tabs_->WarningBalloon()->ShownText().contains(QStringLiteral("일부 탭을 닫은후")));
    // Ten more pixels still hold only 15 tabs, so the balloon goes because of the resize and not
    // because the tab now fits.
    tabs_->resize(tabs_->width() + 10, tabs_->height());  // resizing the strip hides it
    EXPECT_FALSE(tabs_->WarningBalloon()->isVisible());
}

}  // namespace
