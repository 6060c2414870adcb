#include "controls/skin_list_ctrl.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include "support/widget_input.h"

namespace {

using namespace listcell;

QRgb SkinRgb(int slot)
{
    return 0xFF000000u | platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot));
}

struct SlotCase {
    int row;
    bool selected;
    bool focused;
    int background;
    int grid;
};

class CellColours : public ::testing::TestWithParam<SlotCase> {};

TEST_P(CellColours, FollowSelectionFocusAndParity)
{
    const SlotCase& c = GetParam();
    EXPECT_EQ(BackgroundSlot(c.row, c.selected, c.focused), c.background);
    EXPECT_EQ(GridSlot(c.selected, c.focused), c.grid);
}

INSTANTIATE_TEST_SUITE_P(Cells, CellColours,
                         ::testing::Values(SlotCase{0, false, true, SC_LIST_LINE_EVEN_BG, SC_LIST_UNSEL_LINE},
                                           SlotCase{1, false, false, SC_LIST_LINE_ODD_BG, SC_LIST_UNSEL_LINE},
                                           SlotCase{7, true, true, SC_LIST_LINE_SEL_BG, SC_LIST_SEL_LINE},
                                           SlotCase{8, true, false, SC_LIST_LINE_SEL_NOFOCUS_BG,
                                                    SC_LIST_SEL_NOFOCUS_LINE}));

TEST(CellDecisions, PercentStateIconTextAndCheckBox)
{
    const std::vector<std::pair<const char*, int>> percents = {
        {"0", -1}, {"1", 1}, {"55", 55}, {"100", 100}, {"101", -1}, {"", -1}, {"x", -1}, {"-5", -1}};
    for (const auto& [text, expected] : percents)
        EXPECT_EQ(PercentOf(QString::fromLatin1(text)), expected) << text;
    const std::vector<std::pair<const char*, int>> icons = {
        {"U", 88}, {"*", 89}, {"#", 94}, {"", -1}, {"u", -1}};
    for (const auto& [text, expected] : icons)
        EXPECT_EQ(StateIconPart(QString::fromLatin1(text)), expected) << text;
    EXPECT_EQ(TextSlot(false, QStringLiteral("U")), SC_LIST_UNSEL_UNREAD_TEXT);
    EXPECT_EQ(TextSlot(false, QStringLiteral("*")), SC_LIST_UNSEL_READ_TEXT);
    EXPECT_EQ(TextSlot(true, QStringLiteral("U")), SC_LIST_SEL_TEXT);
    EXPECT_EQ(CheckImage(0x1000), 1);
    EXPECT_EQ(CheckImage(0x2000), 2);
    EXPECT_EQ(CheckImage(0), 2);
    EXPECT_EQ(StripeSlot(0, 0), SC_LIST_LINE_EVEN_BG);
    EXPECT_EQ(StripeSlot(3, 0), SC_LIST_LINE_ODD_BG);
    EXPECT_EQ(StripeSlot(3, 1), SC_LIST_LINE_EVEN_BG);
}

struct ScrollCase {
    int index;
    int first;
    int count;
    int clientBottom;
    int expected;
};

class SelectScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(SelectScroll, KeepsALineOfContext)
{
    const ScrollCase& c = GetParam();
    EXPECT_EQ(FirstRowAfterSelect(c.index, c.first, c.count, c.clientBottom), c.expected);
}

// 220 pixels: rows at 20..220, ten visible.
INSTANTIATE_TEST_SUITE_P(Rows, SelectScroll,
                         ::testing::Values(ScrollCase{5, 0, 100, 220, 0},    // well inside
                                           ScrollCase{10, 10, 100, 220, 9},  // first visible row: one more up
                                           ScrollCase{3, 10, 100, 220, 2},   // above: up to it, then one more
                                           ScrollCase{0, 0, 100, 220, 0},    // nothing above the top
                                           ScrollCase{9, 0, 100, 220, 1},    // last visible row: one down
                                           ScrollCase{30, 0, 100, 220, 22},  // below: down to it, one more
                                           ScrollCase{99, 85, 100, 220, 90}));  // never past the end

class ListTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
    }
};

// The parent that receives the list's requests.
class Owner : public platform::Window {
public:
    int settled = 0;
    std::vector<platform::WPARAM> clicks;
    const platform::MessageMap* messageMap() const override
    {
        static const platform::MessageMap map = platform::MessageMapOf<Owner>(platform::Window::messageMap())
                                                    .on(WM_VEXO_LISTSELSETTLED, &Owner::OnSettled)
                                                    .on(WM_VEXO_LISTCOLUMNCLICK, &Owner::OnClick)
                                                    .build();
        return &map;
    }
    platform::LRESULT OnSettled(platform::WPARAM, platform::LPARAM)
    {
        ++settled;
        return 0;
    }
    platform::LRESULT OnClick(platform::WPARAM w, platform::LPARAM)
    {
        clicks.push_back(w);
        return 0;
    }
};

TEST_F(ListTest, EmptyListPaintsFullWidthStripesFromEvenAtTwenty)
{
    CSkinListCtrl list;
    list.resize(300, 200);
    const QImage image = list.grab().toImage();
    EXPECT_EQ(image.pixel(150, 19), SkinRgb(SC_LIST_LINE_EVEN_BG));
    EXPECT_EQ(image.pixel(10, 25), SkinRgb(SC_LIST_LINE_EVEN_BG));
    EXPECT_EQ(image.pixel(290, 45), SkinRgb(SC_LIST_LINE_ODD_BG));
    EXPECT_EQ(image.pixel(150, 65), SkinRgb(SC_LIST_LINE_EVEN_BG));
}

TEST_F(ListTest, StripesContinueTheRowsAlternationWhenScrolled)
{
    CSkinListCtrl list;
    list.resize(300, 200);
    list.Header().AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    list.Header().InsertVisibleColumns();
    list.SetOwnerData(100, [](int row, int) { return QString::number(row); });
    list.SetFirstVisibleRow(3);
    const QImage image = list.grab().toImage();
    // row 3 at the top: odd, both inside the cell and right of the columns
    EXPECT_EQ(image.pixel(50, 21), SkinRgb(SC_LIST_LINE_ODD_BG));
    EXPECT_EQ(image.pixel(250, 25), SkinRgb(SC_LIST_LINE_ODD_BG));
    EXPECT_EQ(image.pixel(250, 45), SkinRgb(SC_LIST_LINE_EVEN_BG));
}

TEST_F(ListTest, SelectedRowTakesTheFocusColour)
{
    Owner owner;
    auto* list = new CSkinListCtrl(&owner);
    list->resize(300, 200);
    list->Header().AddColumn(0, 0, QStringLiteral("a"), 120, 0);
    list->Header().InsertVisibleColumns();
    for (int i = 0; i < 5; ++i)
        list->InsertItem(i, QStringLiteral("row"));
    list->SelectItem(1, true);
    const QImage unfocused = list->grab().toImage();
    EXPECT_EQ(unfocused.pixel(100, 41), SkinRgb(SC_LIST_LINE_SEL_NOFOCUS_BG));
    EXPECT_EQ(unfocused.pixel(100, 61), SkinRgb(SC_LIST_LINE_EVEN_BG));
    EXPECT_EQ(list->GetSelectionMark(), 1);
}

TEST_F(ListTest, PercentCellsDrawOnlyBetweenOneAndAHundred)
{
    CSkinListCtrl list;
    list.resize(300, 200);
    list.Header().AddColumn(0, 0, QStringLiteral("name"), 80, 0);
    list.Header().AddColumn(1, 1, QStringLiteral("done"), 150, HCF_PROGRESSBAR | HCF_NOTEXT);
    list.Header().InsertVisibleColumns();
    const QStringList percents = {QStringLiteral("0"), QStringLiteral("101"), QStringLiteral("100"),
                                  QStringLiteral("40")};
    for (int i = 0; i < percents.size(); ++i) {
        list.InsertItem(i, QStringLiteral("file"));
        list.SetItemText(i, 1, percents[i]);
    }
    const QImage image = list.grab().toImage();
    auto rowChanged = [&](int row) {
        const int y = 20 + row * 20;
        const QRgb bg = image.pixel(81, y + 1);
        for (int x = 85; x < 80 + 150 - 39; ++x)
            for (int dy = 2; dy < 18; ++dy)
                if (image.pixel(x, y + dy) != bg)
                    return true;
        return false;
    };
    EXPECT_FALSE(rowChanged(0));
    EXPECT_FALSE(rowChanged(1));
    EXPECT_TRUE(rowChanged(2));
    EXPECT_TRUE(rowChanged(3));
    image.save(QStringLiteral("/tmp/list_ctrl.png"));
}

TEST_F(ListTest, ColumnClicksToggleTheDirectionAndReachTheParent)
{
    Owner owner;
    auto* list = new CSkinListCtrl(&owner);
    owner.resize(400, 200);
    list->resize(400, 200);
    list->Header().AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    list->Header().AddColumn(4, 1, QStringLiteral("b"), 100, 0);
    list->Header().InsertVisibleColumns();
    list->Header().onItemClick(1);  // no items: nothing
    EXPECT_TRUE(owner.clicks.empty());
    list->InsertItem(0, QStringLiteral("x"));
    list->Header().onItemClick(1);
    EXPECT_EQ(list->Header().SortDirection(), 0);
    list->Header().onItemClick(1);
    EXPECT_EQ(list->Header().SortDirection(), 1);
    list->Header().onItemClick(0);
    EXPECT_EQ(list->Header().SortDirection(), 1);
    EXPECT_EQ(owner.clicks, (std::vector<platform::WPARAM>{4, 4, 0}));
    EXPECT_EQ(list->Header().GetSortColumn(), 4);  // the parent sets it, not the list
    list->DisableSorting();
    list->Header().onItemClick(1);
    EXPECT_EQ(owner.clicks.size(), 3u);
}

TEST_F(ListTest, HeldDownKeySettlesOnceAfterTheLastKey)
{
    Owner owner;
    auto* list = new CSkinListCtrl(&owner);
    owner.resize(300, 200);
    list->resize(300, 200);
    list->Header().AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    list->Header().InsertVisibleColumns();
    list->SetOwnerData(50, [](int row, int) { return QString::number(row); });
    owner.show();
    list->setFocus();
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return list->hasFocus(); }, 2000));
    for (int i = 0; i < 5; ++i)
        widget_input::Key(list, Qt::Key_Down);
    EXPECT_EQ(list->GetSelectionMark(), 4);
    EXPECT_EQ(owner.settled, 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return owner.settled > 0; }, 3000));
    EXPECT_FALSE(vexo::test::WaitUntil([&] { return owner.settled > 1; }, 700));
    EXPECT_EQ(owner.settled, 1);
}

TEST_F(ListTest, AHundredThousandOwnerRowsPaintOnlyWhatShows)
{
    CSkinListCtrl list;
    list.resize(500, 400);
    AddPostListColumns(list.Header());
    list.Header().InsertVisibleColumns();
    int asked = 0;
    list.SetOwnerData(100000, [&](int row, int sub) {
        ++asked;
        return sub == 1 ? QStringLiteral("U") : QStringLiteral("post %1").arg(row);
    });
    list.SetFirstVisibleRow(99990);
    list.grab();
    EXPECT_GT(asked, 0);
    EXPECT_LT(asked, 30 * 8 * 2);
    list.SelectItem(50000, false);
    EXPECT_EQ(list.GetItemState(50000) & LVIS_SELECTED, 0u + LVIS_SELECTED);
}

TEST_F(ListTest, TrackLineFollowsTheDividerDrag)
{
    Owner owner;
    auto* list = new CSkinListCtrl(&owner);
    list->resize(400, 200);
    list->Header().AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    list->Header().AddColumn(1, 1, QStringLiteral("b"), 100, 0);
    list->Header().InsertVisibleColumns();
    ASSERT_TRUE(list->Header().BeginTrack(0));
    EXPECT_TRUE(list->TrackLineShown());
    EXPECT_EQ(list->TrackLineX(), 100);
    list->Header().onTrackStep(0, 5);
    EXPECT_EQ(list->TrackLineX(), 20);
    const QImage image = list->grab().toImage();
    EXPECT_EQ(image.pixel(20, 100), 0xFF000000u);
    list->Header().EndTrack(0, 150);
    EXPECT_FALSE(list->TrackLineShown());
    EXPECT_EQ(list->Header().ItemWidth(0), 150);
}

}  // namespace
