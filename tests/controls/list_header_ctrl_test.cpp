#include "controls/list_header_ctrl.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "platform/message_queue.h"
#include "support/private_home.h"

#include <gtest/gtest.h>

using listheader::ApplyLayoutText;
using listheader::FitAll;
using listheader::FitOne;
using listheader::FormatLayoutText;
using listheader::LayoutValueName;

namespace {

const QString kKey = QStringLiteral("Software\\Halvik\\VEXO\\listheader");

struct LayoutCase {
    const char* text;
    uint16_t flags;
    bool visible;
    int order;
    int width;
    int index;
};

class LayoutText : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutText, AppliesTheFieldsTheColumnAllows)
{
    const LayoutCase& c = GetParam();
    HeaderColumn column;
    column.visible = true;
    column.order = 9;
    column.width = 77;
    column.headerIndex = 5;
    column.flags = c.flags;
    ApplyLayoutText(QString::fromLatin1(c.text), column);
    EXPECT_EQ(column.visible, c.visible);
    EXPECT_EQ(column.order, c.order);
    EXPECT_EQ(column.width, c.width);
    EXPECT_EQ(column.headerIndex, c.index);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LayoutText,
    ::testing::Values(LayoutCase{"0|3|120|2|", 0, false, 3, 120, 2},
                      LayoutCase{"0|3|120|2|", HCF_FIXEDWIDTH | HCF_FIXEDVISIBLE, true, 3, 77, 2},
                      LayoutCase{"1", 0, true, 9, 77, 5},  // no bar: only the visible flag
                      LayoutCase{"0", 0, false, 9, 77, 5},
                      LayoutCase{"", 0, true, 9, 77, 5},         // empty: unchanged
                      LayoutCase{"1|4", 0, true, 4, 77, 5},      // short text: the fields it has
                      LayoutCase{"1|x|-3|", 0, true, 0, -3, 5},  // unreadable number reads 0
                      LayoutCase{"1|1|350|0", 0, true, 1, 350, 0},
                      LayoutCase{"2|1|350|0|", 0, false, 1, 350, 0},  // only "1" means visible
                      LayoutCase{"|5|6|", 0, false, 9, 77, 5}));      // a leading bar: the rest is one field

TEST(LayoutTextOut, WritesFourFieldsWithOrWithoutTheClosingBar)
{
    HeaderColumn column;
    column.visible = false;
    column.order = 3;
    column.width = 120;
    column.headerIndex = 2;
    EXPECT_EQ(FormatLayoutText(column, true), QStringLiteral("0|3|120|2|"));
    EXPECT_EQ(FormatLayoutText(column, false), QStringLiteral("0|3|120|2"));
    HeaderColumn back;
    ApplyLayoutText(FormatLayoutText(column, true), back);
    EXPECT_EQ(back.visible, false);
    EXPECT_EQ(back.width, 120);
}

TEST(LayoutValueNames, StyleOneHasItsOwnSetEveryOtherStyleTheOther)
{
    EXPECT_EQ(LayoutValueName(1, 4), QStringLiteral("hdiV_4"));
    EXPECT_EQ(LayoutValueName(2, 4), QStringLiteral("hdi_4"));
    // A style never saved (0) must still give every column a name of its own.
    EXPECT_EQ(LayoutValueName(0, 4), QStringLiteral("hdi_4"));
    EXPECT_NE(LayoutValueName(0, 3), LayoutValueName(0, 4));
    EXPECT_EQ(LayoutValueName(7, 0), QStringLiteral("hdi_0"));
}

struct FitAllCase {
    std::vector<int> widths;
    std::vector<bool> fixed;
    int width;
    std::vector<int> expected;
};

class FitAllTable : public ::testing::TestWithParam<FitAllCase> {};

TEST_P(FitAllTable, SharesTheRestInProportion)
{
    const FitAllCase& c = GetParam();
    EXPECT_EQ(FitAll(c.widths, c.fixed, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Widths, FitAllTable,
                         ::testing::Values(
                             // 516 - 16 = 500 shared 100:100:300
                             FitAllCase{{100, 100, 300}, {false, false, false}, 516, {100, 100, 300}},
                             FitAllCase{{100, 100, 200}, {false, false, false}, 816, {200, 200, 400}},
                             // a fixed column keeps its 20; 436 - 20 - 16 = 400 over 150 + 50
                             FitAllCase{{150, 20, 50}, {false, true, false}, 436, {300, 20, 100}},
                             // truncation, not rounding: 3 * 100 / 7 = 42.86
                             FitAllCase{{3, 4}, {false, false}, 116, {42, 57}},
                             // nothing left after the fixed columns and the scroll bar room: unchanged
                             FitAllCase{{50, 100}, {false, true}, 116, {50, 100}},
                             FitAllCase{{0, 0}, {false, false}, 300, {0, 0}},
                             FitAllCase{{10, 10}, {false, false}, 0, {10, 10}}));

struct FitOneCase {
    std::vector<int> widths;
    std::vector<bool> fixed;
    std::vector<int> order;
    int item;
    int requested;
    int client;
    listheader::FitResult expected;
};

class FitOneTable : public ::testing::TestWithParam<FitOneCase> {};

TEST_P(FitOneTable, TheNeighbourAbsorbsTheChange)
{
    const FitOneCase& c = GetParam();
    const listheader::FitResult r = FitOne(c.widths, c.fixed, c.order, c.item, c.requested, c.client);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.neighbour, c.expected.neighbour);
    EXPECT_EQ(r.neighbourWidth, c.expected.neighbourWidth);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, FitOneTable,
    ::testing::Values(
        // 516 - 16 - 100 = 400 for items 0 and 1
        FitOneCase{{100, 100, 100}, {false, false, false}, {0, 1, 2}, 0, 150, 516, {150, 1, 250}},
        // wider than available: exactly the available width, the neighbour 0
        FitOneCase{{100, 100, 100}, {false, false, false}, {0, 1, 2}, 0, 900, 516, {400, 1, 0}},
        // the next in display order is fixed: the one after it absorbs
        FitOneCase{{100, 20, 100}, {false, true, false}, {0, 1, 2}, 0, 150, 516, {150, 2, 330}},
        // display order, not index order, picks the neighbour
        FitOneCase{{100, 100, 100}, {false, false, false}, {1, 0, 2}, 1, 120, 516, {120, 0, 280}},
        // the last header index: the requested width, no neighbour
        FitOneCase{{100, 100, 100}, {false, false, false}, {0, 1, 2}, 2, 130, 516, {130, -1, 0}},
        // a fixed item or no neighbour to the right: its current width
        FitOneCase{{100, 100, 100}, {true, false, false}, {0, 1, 2}, 0, 130, 516, {100, -1, 0}},
        FitOneCase{{100, 100, 100}, {false, false, false}, {1, 2, 0}, 0, 130, 516, {100, -1, 0}},
        // no client width yet: the requested width
        FitOneCase{{100, 100}, {false, false}, {0, 1}, 0, 130, 0, {130, -1, 0}}));

class HeaderTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        GetSkinManager()->ApplySkin(false);
    }
    static void SetStyle(int style)
    {
        RegWriteString(QStringLiteral("splt\\style1051"), QStringLiteral("style"), QString::number(style),
                       true, true);
    }
    static QString Value(const QString& name) { return RegReadString(kKey, name, true, false); }
};

TEST_F(HeaderTest, LoadAppliesStoredValuesAndSortType)
{
    SetStyle(2);
    RegWriteString(kKey, QStringLiteral("hdi_3"), QStringLiteral("0|3|120|2|"), true, false);
    RegWriteString(kKey, QStringLiteral("hdi_7"), QStringLiteral("0|3|120|2|"), true, false);
    RegWriteString(kKey, QStringLiteral("hdiV_3"), QStringLiteral("1|0|999|0|"), true, false);
    CListHeaderCtrl header;
    AddPostListColumns(header);
    header.LoadLayout();
    EXPECT_FALSE(header.Column(3)->visible);
    EXPECT_EQ(header.Column(3)->width, 120);
    EXPECT_EQ(header.Column(3)->order, 3);
    // column 7 is fixed width: only order and index move
    EXPECT_EQ(header.Column(7)->width, 50);
    EXPECT_EQ(header.Column(7)->headerIndex, 2);
    // no "sorttype": the sort column stays at 4
    EXPECT_EQ(header.GetSortColumn(), 4);
}

TEST_F(HeaderTest, EmptySortTypeKeepsTheDefaultAndAStoredOneIsRead)
{
    RegWriteString(kKey, QStringLiteral("sorttype"), QString(), true, false);
    {
        CListHeaderCtrl header;
        header.LoadLayout();
        EXPECT_EQ(header.GetSortColumn(), 4);
    }
    RegWriteString(kKey, QStringLiteral("sorttype"), QStringLiteral("2"), true, false);
    CListHeaderCtrl header;
    header.LoadLayout();
    EXPECT_EQ(header.GetSortColumn(), 2);
}

TEST_F(HeaderTest, UnsavedSplitterStyleStillKeepsEveryColumnApart)
{
    // Style never written (0): each column must land in a value of its own.
    {
        CListHeaderCtrl header;
        AddPostListColumns(header);
        header.LoadLayout();
        header.InsertVisibleColumns();
        header.SetItemWidth(3, 222);
        header.SumColumnWidths();
    }
    EXPECT_EQ(Value(QStringLiteral("hdi_0")), QStringLiteral("1|1|350|0|"));
    EXPECT_EQ(Value(QStringLiteral("hdi_3")), QStringLiteral("1|3|222|3|"));
    EXPECT_EQ(Value(QStringLiteral("hdi_7")), QStringLiteral("1|7|50|7|"));
    EXPECT_TRUE(Value(QString()).isEmpty());
    CListHeaderCtrl again;
    AddPostListColumns(again);
    again.LoadLayout();
    EXPECT_EQ(again.Column(3)->width, 222);
    EXPECT_EQ(again.Column(0)->width, 350);
}

TEST_F(HeaderTest, StyleOneUsesItsOwnValuesAndNeverLoadedWritesNothing)
{
    SetStyle(1);
    {
        CListHeaderCtrl header;
        AddPostListColumns(header);
        header.LoadLayout();
        header.SetSortColumn(5);
    }
    EXPECT_EQ(Value(QStringLiteral("hdiV_1")), QStringLiteral("1|0|20|1|"));
    EXPECT_TRUE(Value(QStringLiteral("hdi_1")).isEmpty());
    EXPECT_EQ(Value(QStringLiteral("sorttype")), QStringLiteral("5"));
    {
        CListHeaderCtrl sync;
        AddSyncListColumns(sync);
        sync.InsertVisibleColumns();
    }
    EXPECT_TRUE(Value(QStringLiteral("hdi_0")).isEmpty());
    EXPECT_TRUE(
        RegReadString(kKey + QStringLiteral("\\syncdlg"), QStringLiteral("hdiV_0"), true, false).isEmpty());
}

TEST_F(HeaderTest, HidingAndShowingRestoresWidthAndOrder)
{
    CListHeaderCtrl header;
    AddPostListColumns(header);
    header.InsertVisibleColumns();
    ASSERT_EQ(header.ItemCount(), 8);
    header.SetItemWidth(3, 180);
    EXPECT_FALSE(header.ToggleColumn(3));
    EXPECT_EQ(header.ItemCount(), 7);
    EXPECT_EQ(header.Column(3)->headerIndex, -1);
    EXPECT_EQ(header.Column(4)->headerIndex, 3);  // renumbered
    HeaderItemInfo info;
    ASSERT_TRUE(header.GetColumnInfo(3, info));
    EXPECT_EQ(info.columnId, 4);
    EXPECT_TRUE(header.ToggleColumn(3));
    EXPECT_EQ(header.ItemWidth(header.Column(3)->headerIndex), 180);
    EXPECT_EQ(header.ItemOrder(header.Column(3)->headerIndex), 3);
    EXPECT_FALSE(header.ToggleColumn(42));
    EXPECT_FALSE(header.ShowColumn(false));  // column 7 hidden
    EXPECT_EQ(header.ItemCount(), 7);
    EXPECT_FALSE(header.GetColumnInfo(7, info));
    EXPECT_EQ(header.GetColumnId(99), 0);
}

TEST_F(HeaderTest, DividerRulesForFixedAndFreeColumns)
{
    CListHeaderCtrl header;
    header.resize(700, CListHeaderCtrl::kHeight);
    AddPostListColumns(header);
    header.InsertVisibleColumns();
    // column 1 is fixed width: no drag, no double click
    EXPECT_FALSE(header.BeginTrack(1));
    EXPECT_FALSE(header.DividerDoubleClick(1));
    EXPECT_TRUE(header.DividerDoubleClick(0));
    EXPECT_EQ(header.ItemWidth(0), 100);
    EXPECT_TRUE(header.DividerDoubleClick(3));
    EXPECT_EQ(header.ItemWidth(3), 50);
    EXPECT_EQ(header.Column(3)->width, 50);
    ASSERT_TRUE(header.BeginTrack(3));
    EXPECT_TRUE(header.EndTrack(3, 5));
    EXPECT_EQ(header.ItemWidth(3), 20);  // the minimum
    // column 0 cannot be dragged (no-drag flag); column 3 can, but not left of item 0's right edge
    EXPECT_FALSE(header.BeginDrag(0, 10));
    const QRect third = header.ItemRect(3);
    ASSERT_TRUE(header.BeginDrag(3, third.right() - 5));
    EXPECT_FALSE(header.EndDrag(3, 10, 0));
    EXPECT_EQ(header.ItemOrder(3), 3);
    ASSERT_TRUE(header.BeginDrag(3, third.right() - 5));
    EXPECT_TRUE(header.EndDrag(3, header.ItemRect(6).center().x(), 6));
    EXPECT_EQ(header.ItemOrder(3), 6);
    EXPECT_EQ(header.OrderArray()[6], 3);
}

TEST_F(HeaderTest, AutoFitTrackEndGivesTheAvailableWidthAndRefusesTheOwnChange)
{
    CListHeaderCtrl header;
    header.resize(416, CListHeaderCtrl::kHeight);
    header.AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    header.AddColumn(1, 1, QStringLiteral("b"), 100, 0);
    header.AddColumn(2, 2, QStringLiteral("c"), 100, 0);
    header.InsertVisibleColumns();
    ASSERT_TRUE(header.SetOption(7, true));
    // 400 shared in thirds, truncated
    EXPECT_EQ(header.ItemWidth(0), 133);
    EXPECT_EQ(header.ItemWidth(2), 133);
    ASSERT_TRUE(header.BeginTrack(0));
    EXPECT_FALSE(header.EndTrack(0, 1000));
    const int available = 416 - 16 - header.ItemWidth(2);
    EXPECT_EQ(header.ItemWidth(0), available);
    EXPECT_EQ(header.ItemWidth(1), 0);
    EXPECT_FALSE(header.SetOption(5, true));
}

// The widths of the header's items.
std::vector<int> ItemWidths(const CListHeaderCtrl& header)
{
    std::vector<int> widths;
    for (int i = 0; i < header.ItemCount(); ++i)
        widths.push_back(header.ItemWidth(i));
    return widths;
}

// Fitting to a wider and to a narrower list keeps the columns' proportions, however often the
// list's width changes and however narrow it gets on the way: the fit at a width gives the same
// widths every time, so leaving the maximized state gives back the widths from before it.
TEST_F(HeaderTest, FitsKeepTheProportionsThroughEveryResize)
{
    CListHeaderCtrl header;
    // The list gives its header its own width, and the header fits its columns to it.
    const auto fitTo = [&header](int width) {
        header.resize(width, CListHeaderCtrl::kHeight);
        header.FitAllColumns(-1);
    };
    header.resize(590, CListHeaderCtrl::kHeight);
    AddPostListColumns(header);
    header.LoadLayout();  // nothing saved yet
    header.InsertVisibleColumns();
    ASSERT_TRUE(header.SetOption(7, true));
    // Title 350, category 150, date, author and interest 100 each share 590 - 110 fixed - 16.
    const std::vector<int> normal = ItemWidths(header);
    EXPECT_EQ(normal, (std::vector<int>{203, 20, 40, 87, 58, 58, 58, 50}));

    fitTo(1069);  // maximized: 943 to share
    const std::vector<int> wide = ItemWidths(header);
    EXPECT_EQ(wide, (std::vector<int>{412, 20, 40, 176, 117, 117, 117, 50}));

    // A narrow moment on the way back (the window system placing the panes), and back again.
    fitTo(150);
    fitTo(300);
    fitTo(1069);
    EXPECT_EQ(ItemWidths(header), wide);
    fitTo(150);
    fitTo(590);
    EXPECT_EQ(ItemWidths(header), normal);

    // Widths the user sets are what later fits keep in proportion: the title made 512 wide takes
    // from the category, its neighbour.
    fitTo(1069);
    ASSERT_TRUE(header.BeginTrack(0));
    EXPECT_FALSE(header.EndTrack(0, 512));
    EXPECT_EQ(ItemWidths(header), (std::vector<int>{512, 20, 40, 80, 117, 117, 117, 50}));
    fitTo(150);
    fitTo(590);
    // 512, 80 and 117 of 943 shared as parts of 464
    EXPECT_EQ(ItemWidths(header), (std::vector<int>{251, 20, 40, 39, 57, 57, 57, 50}));
    header.SumColumnWidths();
    EXPECT_EQ(header.Column(4)->width, 57);

    // What is saved are the widths the user set, not those of a narrow moment at the end.
    fitTo(150);
    header.SaveLayout();
    EXPECT_EQ(Value(QStringLiteral("hdi_0")), QStringLiteral("1|1|512|0|"));
    EXPECT_EQ(Value(QStringLiteral("hdi_3")), QStringLiteral("1|3|80|3|"));
    EXPECT_EQ(Value(QStringLiteral("hdi_4")), QStringLiteral("1|4|117|4|"));
    EXPECT_EQ(Value(QStringLiteral("hdi_7")), QStringLiteral("1|7|50|7|"));
}

TEST_F(HeaderTest, LayoutSwitchSavesOneSetAndLoadsTheOther)
{
    RegWriteString(kKey, QStringLiteral("hdiV_1"), QStringLiteral("1|1|90|1|"), true, false);
    CListHeaderCtrl header;
    header.AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    header.AddColumn(1, 1, QStringLiteral("b"), 60, 0);
    header.InsertVisibleColumns();
    platform::SendMessage(header.handle(), WM_LISTHEADER_SWITCHLAYOUT, 1, 0);
    // the current layout went to the other set, without the closing bar
    EXPECT_EQ(Value(QStringLiteral("hdi_0")), QStringLiteral("1|0|100|0"));
    EXPECT_EQ(Value(QStringLiteral("hdi_1")), QStringLiteral("1|1|60|1"));
    EXPECT_EQ(header.ItemWidth(1), 90);
    EXPECT_EQ(header.ItemWidth(0), 100);  // nothing stored for it
}

TEST_F(HeaderTest, ColumnTablesOfTheThreeLists)
{
    CListHeaderCtrl post;
    AddPostListColumns(post);
    ASSERT_NE(post.Column(6), nullptr);
    EXPECT_EQ(post.Column(6)->flags, 0x0290);
    EXPECT_EQ(post.Column(2)->image, 1);
    EXPECT_EQ(post.RegistryKey(), kKey);
    CListHeaderCtrl sync;
    AddSyncListColumns(sync);
    EXPECT_EQ(sync.RegistryKey(), kKey + QStringLiteral("\\syncdlg"));
    EXPECT_EQ(sync.Column(0)->flags, HCF_CHECKBOX | HCF_NODRAG);
    CListHeaderCtrl enc;
    AddEnclosureListColumns(enc);
    EXPECT_EQ(enc.RegistryKey(), kKey + QStringLiteral("\\encdlg"));
    EXPECT_EQ(enc.Column(1)->width, 133);
    EXPECT_EQ(enc.Column(3), nullptr);
}

TEST_F(HeaderTest, PaintsTheSortArrowOnTheSortColumnOnly)
{
    CListHeaderCtrl header;
    header.resize(300, CListHeaderCtrl::kHeight);
    header.AddColumn(0, 0, QString(), 150, 0);
    header.AddColumn(1, 1, QString(), 150, 0);
    header.InsertVisibleColumns();
    header.SetSortColumn(1);
    const QImage withArrow = header.grab().toImage();
    header.SetSortColumn(0);
    const QImage moved = header.grab().toImage();
    // the arrow sits in the last 15 pixels of the sort column's item
    EXPECT_NE(withArrow.copy(285, 0, 15, 18), moved.copy(285, 0, 15, 18));
    EXPECT_NE(withArrow.copy(135, 0, 15, 18), moved.copy(135, 0, 15, 18));
    header.DisableSorting();
    const QImage none = header.grab().toImage();
    EXPECT_NE(none.copy(135, 0, 15, 18), moved.copy(135, 0, 15, 18));
}

}  // namespace
