/*
 * Checks the skinned list control at two levels. Plain functions from listcell are called with
 * tables of values and must return the right colour slot, icon part or scroll position. Real
 * controls are then filled, driven by keys, clicks or header calls, and judged by single pixels of
 * a grabbed picture or by the state they report. Expected colours are read from the same shared
 * skin manager the fixture loads before each test, so the pixel checks compare slots and not fixed
 * colours. Messages to the parent are caught by a small window class that counts them.
 */
#include "controls/skin_list_ctrl.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/window.h"
#include "support/private_home.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QTest>
#include "support/widget_input.h"

namespace {

using namespace listcell;

// The OR forces full alpha, because pixels read from a grabbed picture are opaque and a colour
// without alpha would never equal them.
QRgb SkinRgb(int slot)
{
    return 0xFF000000u | platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot));
}

// Row parity matters just for an unselected row, and focus just for a selected one. Row 0 with
// focus but no selection therefore still expects the even background and the unselected grid line.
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
    // Whole numbers from 1 to 100 are taken as they are. Everything else here, including 0, 101, a
    // negative number, letters and empty text, gives -1.
    const std::vector<std::pair<const char*, int>> percents = {
        {"0", -1}, {"1", 1}, {"55", 55}, {"100", 100}, {"101", -1}, {"", -1}, {"x", -1}, {"-5", -1}};
    for (const auto& [text, expected] : percents)
        EXPECT_EQ(PercentOf(QString::fromLatin1(text)), expected) << text;
    // The match is exact: "U" has a picture while "u" has none and gives -1.
    const std::vector<std::pair<const char*, int>> icons = {
        {"U", 88}, {"*", 89}, {"#", 94}, {"", -1}, {"u", -1}};
    for (const auto& [text, expected] : icons)
        EXPECT_EQ(StateIconPart(QString::fromLatin1(text)), expected) << text;
    // Selection wins over the unread mark: a selected "U" row takes the selected text colour, not
    // the unread one.
    EXPECT_EQ(TextSlot(false, QStringLiteral("U")), SC_LIST_UNSEL_UNREAD_TEXT);
    EXPECT_EQ(TextSlot(false, QStringLiteral("*")), SC_LIST_UNSEL_READ_TEXT);
    EXPECT_EQ(TextSlot(true, QStringLiteral("U")), SC_LIST_SEL_TEXT);
    // A state of 0 gives image 2, the same as 0x2000, so a row without any check state does not
    // get an image of its own.
    EXPECT_EQ(CheckImage(0x1000), 1);
    EXPECT_EQ(CheckImage(0x2000), 2);
    EXPECT_EQ(CheckImage(0), 2);
    // The two arguments add up before parity is taken: stripe 3 below first row 0 is odd, but
    // below first row 1 it is 3 + 1 = 4, so even.
    EXPECT_EQ(StripeSlot(0, 0), SC_LIST_LINE_EVEN_BG);
    EXPECT_EQ(StripeSlot(3, 0), SC_LIST_LINE_ODD_BG);
    EXPECT_EQ(StripeSlot(3, 1), SC_LIST_LINE_EVEN_BG);
}

// The new top row must leave one row of context beyond the selected one. With ten rows visible,
// selecting 30 needs 31 in view as well, so the top becomes 22 and rows 22 to 31 show. Selecting
// 99 of 100 has no row after it, so the top stops at 90.
struct ScrollCase {
    int index;
    int first;
    int count;
    // Bottom of the client area in pixels, with the 20 pixels above the first row included: 220
    // gives (220 - 20) / 20 = 10 rows.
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

// The path is set before ApplySkin, which loads whatever the path names at that moment. The
// manager is shared by the tests of this program, so loading the default skin here also removes
// what an earlier test left in it. Passing false leaves out the broadcast to windows.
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
    // The first message parameter of each column click, in order of arrival. It carries the
    // column's id, the first argument of AddColumn, and not its position.
    std::vector<platform::WPARAM> clicks;
    const platform::MessageMap* messageMap() const override
    {
        // Built once at the first call and shared by each Owner, so the returned address stays
        // valid. The base map is handed in so that messages without a handler here still find
        // those of the base class.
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

// A list of 50 rows numbered from 0 in one column, filling its shown owner.
CSkinListCtrl* ShownFiftyRowList(Owner& owner)
{
    // The owner is the Qt parent and deletes the list, so a test must not delete it and must not
    // use it after the owner is gone.
    auto* list = new CSkinListCtrl(&owner);
    owner.resize(300, 200);
    list->resize(300, 200);
    list->Header().AddColumn(0, 0, QStringLiteral("a"), 100, 0);
    list->Header().InsertVisibleColumns();
    list->SetOwnerData(50, [](int row, int) { return QString::number(row); });
    // Shown last, when the list is complete. A hidden window could not give the list the keyboard
    // focus that the key tests wait for.
    owner.show();
    return list;
}

// Rows start at y 20 and are 20 high, so y 25, 45 and 65 lie in stripes 0, 1 and 2. The x values
// run from 10 to 290 because, with no columns, the stripes must fill the whole width.
TEST_F(ListTest, EmptyListPaintsFullWidthStripesFromEvenAtTwenty)
{
    CSkinListCtrl list;
    list.resize(300, 200);
    const QImage image = list.grab().toImage();
    // The pixel just above the first stripe has the even colour too, so no strip of another colour
    // shows there.
    EXPECT_EQ(image.pixel(150, 19), SkinRgb(SC_LIST_LINE_EVEN_BG));
    EXPECT_EQ(image.pixel(10, 25), SkinRgb(SC_LIST_LINE_EVEN_BG));
    EXPECT_EQ(image.pixel(290, 45), SkinRgb(SC_LIST_LINE_ODD_BG));
    EXPECT_EQ(image.pixel(150, 65), SkinRgb(SC_LIST_LINE_EVEN_BG));
}

// Parity must come from the row's index and not from its place on the screen. With row 3 on top, y
// 25 is odd and y 45, which is row 4, is even; counting from the screen would swap them. The
// column is 100 wide, so x 50 is in a cell and x 250 is beyond it.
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

// The owner is never shown, so the list cannot have the focus and the selected row must take the
// colour for a list without it. Row 1 covers y 40 to 59, so y 41 tests it and y 61 tests the
// unselected row 2 below.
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
    // HCF_NOTEXT matters to the check: drawn digits of "0" or "101" would count as changed pixels
    // even where no bar is painted.
    list.Header().AddColumn(1, 1, QStringLiteral("done"), 150, HCF_PROGRESSBAR | HCF_NOTEXT);
    list.Header().InsertVisibleColumns();
    const QStringList percents = {QStringLiteral("0"), QStringLiteral("101"), QStringLiteral("100"),
                                  QStringLiteral("40")};
    for (int i = 0; i < percents.size(); ++i) {
        list.InsertItem(i, QStringLiteral("file"));
        list.SetItemText(i, 1, percents[i]);
    }
    const QImage image = list.grab().toImage();
    // Tells whether anything was drawn in the row's second cell by comparing its inside with one
    // background pixel of the same row, so the alternating stripes do not disturb the result. Row
    // 2, for example, starts at y 60, takes its background from (81, 61) and is scanned from y 62
    // to 77.
    auto rowChanged = [&](int row) {
        const int y = 20 + row * 20;
        const QRgb bg = image.pixel(81, y + 1);
        // The cell covers x 80 to 229. The scan runs from 85 to 190, which leaves out the cell's
        // left edge and its last 39 pixels.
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

// The sort column is 4 without the test setting it. Two clicks on that column turn the direction
// to 0 and then to 1, while the click on column 0, which is not the sort column, leaves it at 1.
// Each click is still reported to the parent.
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
    // With sorting disabled a click must not reach the parent at all, so the count stays at 3.
    list->DisableSorting();
    list->Header().onItemClick(1);
    EXPECT_EQ(owner.clicks.size(), 3u);
}

TEST_F(ListTest, HeldDownKeySettlesOnceAfterTheLastKey)
{
    Owner owner;
    CSkinListCtrl* list = ShownFiftyRowList(owner);
    list->setFocus();
    // Focus arrives through the event loop, so the test waits for it and stops if it does not
    // come; the keys would otherwise prove nothing.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return list->hasFocus(); }, 2000));
    for (int i = 0; i < 5; ++i)
        widget_input::Key(list, Qt::Key_Down);
    // Nothing was selected before, so the first key lands on row 0 and the fifth on row 4.
    EXPECT_EQ(list->GetSelectionMark(), 4);
    // The settled message is delayed. Right after the keys none may have arrived, or a held key
    // would report each row it passes.
    EXPECT_EQ(owner.settled, 0);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return owner.settled > 0; }, 3000));
    // Here the wait is expected to run out: 700 ms pass in which a second message would be
    // noticed.
    EXPECT_FALSE(vexo::test::WaitUntil([&] { return owner.settled > 1; }, 700));
    EXPECT_EQ(owner.settled, 1);
}

// One thing the user does in a list of 50 rows: a click on a row (row >= 0) or a key.
struct ListInput {
    // Keys carry -1 here, which is how the input loop tells them from clicks.
    int row;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key = Qt::Key_unknown;
};

// Shift with a navigation key extends the selection from its mark (the row of the last plain
// click or move) to where the key goes from the focused row; the mark stays put. Keys come
// through the window, as the user's do. The list shows 9 rows: a page.
TEST_F(ListTest, ShiftWithTheNavigationKeysExtendsTheSelectionFromItsMark)
{
    const Qt::KeyboardModifiers plain{}, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = shift | ctrl;
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m) { return ListInput{-1, m, k}; };
    const auto click = [](int row, Qt::KeyboardModifiers m = {}) { return ListInput{row, m}; };
    // A page is nine rows, so Shift+Page Down from row 2 ends on 11 and Shift+Page Up from 49 ends
    // on 40. In the last case the Ctrl+click moves the mark to row 6, and the extension to row 8
    // must leave row 1 selected.
    const struct {
        const char* road;
        QList<ListInput> inputs;
        int from, to;  // the selected rows from..to
        int focused;
        // Selected rows outside from..to. They are placed before that range in the expected list,
        // which is compared in order, so they must be ascending and lower than from.
        QList<int> alsoSelected;
    } cases[] = {
        {"Shift+Up x3 after End",
         {key(Qt::Key_End, plain), key(Qt::Key_Up, shift), key(Qt::Key_Up, shift), key(Qt::Key_Up, shift)},
         46,
         49,
         46,
         {}},
        {"Shift+Down x2 after a click",
         {click(3), key(Qt::Key_Down, shift), key(Qt::Key_Down, shift)},
         3,
         5,
         5,
         {}},
        {"Shift+Up x2 after a click",
         {click(3), key(Qt::Key_Up, shift), key(Qt::Key_Up, shift)},
         1,
         3,
         1,
         {}},
        {"back over the mark",
         {click(3), key(Qt::Key_Up, shift), key(Qt::Key_Down, shift), key(Qt::Key_Down, shift)},
         3,
         4,
         4,
         {}},
        {"Shift+Up at the top row", {key(Qt::Key_Home, plain), key(Qt::Key_Up, shift)}, 0, 0, 0, {}},
        {"Shift+Home", {click(4), key(Qt::Key_Home, shift)}, 0, 4, 0, {}},
        {"Shift+End", {click(4), key(Qt::Key_End, shift)}, 4, 49, 49, {}},
        {"Shift+Page Down", {click(2), key(Qt::Key_PageDown, shift)}, 2, 11, 11, {}},
        {"Shift+Page Up after End", {key(Qt::Key_End, plain), key(Qt::Key_PageUp, shift)}, 40, 49, 40, {}},
        {"Shift+Page Down then Shift+Page Up",
         {click(2), key(Qt::Key_PageDown, shift), key(Qt::Key_PageUp, shift)},
         2,
         2,
         2,
         {}},
        {"Shift+Up from a Shift+click's row",
         {click(1), click(4, shift), key(Qt::Key_Up, shift)},
         1,
         3,
         3,
         {}},
        {"a plain key after an extension moves from its end",
         {click(3), key(Qt::Key_Down, shift), key(Qt::Key_Down, shift), key(Qt::Key_Down, plain)},
         6,
         6,
         6,
         {}},
        {"Ctrl+Shift keeps the rows chosen before",
         {click(1), click(6, ctrl), key(Qt::Key_Down, ctrlShift), key(Qt::Key_Down, ctrlShift)},
         6,
         8,
         8,
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        // A new owner and list for each case, so that no selection, mark or scroll position
        // carries over.
        Owner owner;
        CSkinListCtrl* list = ShownFiftyRowList(owner);
        owner.activateWindow();
        list->setFocus();
        // Both conditions are needed: the keys are sent to the window, which passes them to the
        // widget in focus.
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return list->hasFocus() && owner.isActiveWindow(); }, 2000));
        // The expected rows of the Page Up and Page Down cases rest on this number: (200 - 20) /
        // 20 = 9.
        ASSERT_EQ(list->VisibleRows(), 9);
        for (const ListInput& input : c.inputs) {
            if (input.row >= 0) {
                // The mouse position depends on the scroll position, so the row is first turned
                // into its place on the screen. Row 6 with row 0 on top is clicked at y 20 + 6 *
                // 20 + 5 = 145. The row must be in view.
                const int shown = input.row - list->GetFirstVisibleRow();
                const QPoint at(30, kFirstRowTop + shown * kRowHeight + 5);
                widget_input::Mouse(list->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton,
                                    input.modifiers);
                widget_input::Mouse(list->viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton,
                                    input.modifiers);
            } else {
                QTest::keyClick(owner.windowHandle(), input.key, input.modifiers);
            }
        }
        QList<int> expected = c.alsoSelected;
        for (int r = c.from; r <= c.to; ++r)
            expected << r;
        QList<int> selected;
        // Stays -1 if no row has the focus, which fails the comparison below.
        int focused = -1;
        for (int r = 0; r < list->GetItemCount(); ++r) {
            if (list->GetItemState(r) & LVIS_SELECTED)
                selected << r;
            if (list->GetItemState(r) & LVIS_FOCUSED)
                focused = r;
        }
        EXPECT_EQ(selected, expected);
        EXPECT_EQ(focused, c.focused);
        // The focused row is in sight.
        EXPECT_GE(focused, list->GetFirstVisibleRow());
        EXPECT_LT(focused, list->GetFirstVisibleRow() + list->VisibleRows());
    }
}

TEST_F(ListTest, AHundredThousandOwnerRowsPaintOnlyWhatShows)
{
    CSkinListCtrl list;
    list.resize(500, 400);
    AddPostListColumns(list.Header());
    list.Header().InsertVisibleColumns();
    int asked = 0;
    // The counter shows how often the list asks for text. Painting must ask just for what is
    // visible, however many rows exist.
    list.SetOwnerData(100000, [&](int row, int sub) {
        ++asked;
        return sub == 1 ? QStringLiteral("U") : QStringLiteral("post %1").arg(row);
    });
    list.SetFirstVisibleRow(99990);
    list.grab();
    EXPECT_GT(asked, 0);
    // A generous limit of 480 questions: a list 400 pixels high shows about 19 rows, while asking
    // for each row would take at least 100000.
    EXPECT_LT(asked, 30 * 8 * 2);
    // Selection must also work for a row that is far out of view and has no stored item.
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
    // Column 0 is 100 wide, so its divider, and with it the line, starts at x 100.
    EXPECT_EQ(list->TrackLineX(), 100);
    list->Header().onTrackStep(0, 5);
    // A step to 5 leaves the line at 20: it does not follow the drag below that width.
    EXPECT_EQ(list->TrackLineX(), 20);
    const QImage image = list->grab().toImage();
    EXPECT_EQ(image.pixel(20, 100), 0xFF000000u);
    // Ending the drag hides the line and gives the column its final width of 150.
    list->Header().EndTrack(0, 150);
    EXPECT_FALSE(list->TrackLineShown());
    EXPECT_EQ(list->Header().ItemWidth(0), 150);
}

}  // namespace
