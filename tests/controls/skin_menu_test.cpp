/*
 * Renders skinned menus and list boxes into off-screen bitmaps and compares single pixels with the
 * expected colours, so a change in layout or painting shows up as a failed pixel. Menu items are
 * either drawn one at a time through DrawItem, which needs no real menu, or laid out by a QMenu
 * that has gone through Attach and then MakeOwnerDraw. Expected menu colours are read from the
 * shared skin manager, while the list box tests set their own colours first. List items too are
 * drawn directly, except in the last test, which grabs a shown widget.
 */
#include "controls/skin_menu.h"
#include "controls/resource_ids.h"
#include "controls/skin_list_box.h"
#include "controls/skin_manager.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QMenu>
#include <memory>

using platform::Bitmap;
using platform::COLORREF;
using platform::ColorRefFromQRgb;
using platform::DeviceContext;

namespace {

class SkinMenuTest : public vexo::test::PrivateHomeTest {};

// Items are measured in the font and with the insets they are drawn with, so the longest label
// of a menu shows whole (Korean labels are far wider than ten pixels a character).
TEST_F(SkinMenuTest, MenusAreWideEnoughForTheirLongestLabel)
{
    const QString longLabel = QStringLiteral("읽지 않은 포스트 모두 읽음으로 표시");
    for (const bool popup : {false, true}) {
        SCOPED_TRACE(popup ? "popup menu" : "menu");
        QMenu qmenu;
        qmenu.setFont(QFont(QStringLiteral("굴림"), 9));
        QAction* shortItem = qmenu.addAction(QStringLiteral("열기"));
        QAction* separator = qmenu.addSeparator();
        QAction* longItem = qmenu.addAction(longLabel);
        std::unique_ptr<CSkinMenu> menu =
            popup ? std::make_unique<CSkinPopupMenu>() : std::make_unique<CSkinMenu>();
        // Owner drawing has to be in place before the menu is polished and sized, because the
        // geometry read below must come from the skinned measuring and not from the default style.
        menu->Attach(&qmenu);
        menu->MakeOwnerDraw(&qmenu);
        qmenu.ensurePolished();
        qmenu.adjustSize();

        Bitmap scratch(1, 1);
        DeviceContext dc(scratch);
        // The label must be measured in the menu's own font; another font would give a width that
        // says nothing about the drawn item.
        dc.selectFont(qmenu.font());
        const int drawnWidth = dc.textExtent(longLabel).width();
        // The text starts after the 22-pixel check-mark column.
        EXPECT_GE(qmenu.actionGeometry(longItem).width(), 22 + drawnWidth);
        EXPECT_EQ(qmenu.actionGeometry(longItem).height(), 20);
        EXPECT_GE(qmenu.actionGeometry(shortItem).width(), 120);
        EXPECT_EQ(qmenu.actionGeometry(separator).height(), 7);

        // Drawn at the width the menu gives it, the long label shows as it does with room to spare.
        const QRect item = qmenu.actionGeometry(longItem);
        Bitmap fitted(item.width(), 20);
        // The second bitmap is 200 pixels wider, so the label has space to spare there. If the
        // fitted width cut or shortened the text, its pixels would differ from the left part of
        // the roomy one.
        Bitmap roomy(item.width() + 200, 20);
        for (Bitmap* bitmap : {&fitted, &roomy}) {
            DeviceContext paint(*bitmap);
            paint.selectFont(qmenu.font());
            menu->DrawItem(paint, QRect(0, 0, bitmap->image().width(), 20), longLabel, 0, ODA_DRAWENTIRE,
                           100);
        }
        EXPECT_EQ(fitted.image(), roomy.image().copy(0, 0, item.width(), 20));
        menu->Detach();
    }
}

// Paints one item on a 150 by 20 bitmap and returns the picture. An empty text gives a separator,
// and the id matters to the popup menu, which picks its icon by it; the default 100 serves tests
// that don't look at icons.
QImage DrawOne(const CSkinMenu& menu, const QString& text, unsigned state, int id = 100)
{
    Bitmap bitmap(150, 20);
    {
        // The inner block ends the device context before the image is read, so painting is
        // finished by then.
        DeviceContext dc(bitmap);
        menu.DrawItem(dc, QRect(0, 0, 150, 20), text, state, ODA_DRAWENTIRE, id);
    }
    return bitmap.image();
}

TEST_F(SkinMenuTest, SelectedItemSeparatorAndCheckMarkPaintWithSkinColours)
{
    CSkinManager* skin = GetSkinManager();
    CSkinMenu menu;
    // The selected look is a one-pixel frame around a fill: the corners (0, 0) and (149, 19) have
    // the outer colour, and (1, 1) already has the inner one.
    const QImage selected = DrawOne(menu, QStringLiteral("Open"), ODS_SELECTED);
    EXPECT_EQ(ColorRefFromQRgb(selected.pixel(0, 0)), skin->GetColor(SC_MENU_BG_SEL_OUT));
    EXPECT_EQ(ColorRefFromQRgb(selected.pixel(149, 19)), skin->GetColor(SC_MENU_BG_SEL_OUT));
    EXPECT_EQ(ColorRefFromQRgb(selected.pixel(1, 1)), skin->GetColor(SC_MENU_BG_SEL));

    // A separator never takes the selected look: one line 3 pixels below its top.
    const QImage separator = DrawOne(menu, QString(), ODS_SELECTED);
    for (int y = 0; y < 7; ++y)
        EXPECT_EQ(ColorRefFromQRgb(separator.pixel(50, y)),
                  skin->GetColor(y == 3 ? SC_MENU_BG_SPLIT : SC_MENU_BG))
            << y;
    // The line doesn't reach the left edge: column 0 keeps the background colour even in row 3.
    EXPECT_EQ(ColorRefFromQRgb(separator.pixel(0, 3)), skin->GetColor(SC_MENU_BG));

    // Check marks: the left mark for an unselected item, the right one for a selected item.
    const QImage marks = LoadResourceBitmap(IDB_MENU_CHECK);
    ASSERT_EQ(marks.size(), QSize(18, 9));
    const QImage checked = DrawOne(menu, QStringLiteral("Show"), ODS_CHECKED);
    const QImage checkedSel = DrawOne(menu, QStringLiteral("Show"), ODS_CHECKED | ODS_SELECTED);
    const QImage plainSel = DrawOne(menu, QStringLiteral("Show"), ODS_SELECTED);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            // Forcing the alpha byte to opaque makes the comparison depend on red, green and blue
            // alone. Magenta, 0xFFFF00FF, stands for transparent in the strip.
            const QRgb left = marks.pixel(x, y) | 0xFF000000u, right = marks.pixel(9 + x, y) | 0xFF000000u;
            if (left != 0xFFFF00FFu) {
                // The mark's top left corner lands at (2, 8), so its pixel (8, 8) is expected at
                // (10, 16).
                EXPECT_EQ(checked.pixel(2 + x, 8 + y) | 0xFF000000u, left);
            } else {
                EXPECT_EQ(ColorRefFromQRgb(checked.pixel(2 + x, 8 + y)), skin->GetColor(SC_MENU_BG));
            }
            if (right != 0xFFFF00FFu) {
                EXPECT_EQ(checkedSel.pixel(2 + x, 8 + y) | 0xFF000000u, right);
            } else {
                // Under a transparent pixel the selected item must look as it does without a check
                // mark, so the same item drawn with only ODS_SELECTED is the reference.
                EXPECT_EQ(checkedSel.pixel(2 + x, 8 + y), plainSel.pixel(2 + x, 8 + y));
            }
        }
}

TEST_F(SkinMenuTest, PopupMenuShowsFolderAndPageIconsButNoCheckMark)
{
    CSkinPopupMenu popup;
    CSkinManager* skin = GetSkinManager();
    // True when each opaque pixel of the part appears in the shot, shifted by 2 pixels right and
    // down. Magenta pixels are skipped, so what shows through them isn't tested here.
    auto iconAt = [](const QImage& shot, const CBitmap* part) {
        const QImage icon = part->image();
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if ((icon.pixel(x, y) | 0xFF000000u) != 0xFFFF00FFu &&
                    (shot.pixel(2 + x, 2 + y) | 0xFF000000u) != (icon.pixel(x, y) | 0xFF000000u))
                    return false;
        return true;
    };
    // Id 0 is drawn as a folder, with part 81 normally and part 82 when selected; id 120 gets the
    // page icon, part 83.
    EXPECT_TRUE(iconAt(DrawOne(popup, QStringLiteral("Folder"), 0, 0), skin->GetPart(81)));
    EXPECT_TRUE(iconAt(DrawOne(popup, QStringLiteral("Folder"), ODS_SELECTED, 0), skin->GetPart(82)));
    // ODS_CHECKED is set here, so a check mark painted over the icon's opaque pixels would make
    // iconAt return false.
    EXPECT_TRUE(iconAt(DrawOne(popup, QStringLiteral("Page"), ODS_CHECKED, 120), skin->GetPart(83)));
    // The menu's own commands above 50000 carry no icon.
    const QImage own = DrawOne(popup, QStringLiteral("Add"), 0, 50001);
    EXPECT_EQ(ColorRefFromQRgb(own.pixel(10, 10)), skin->GetColor(SC_MENU_BG));
}

TEST_F(SkinMenuTest, ConversionRecordsItemsAndSubMenusRecursively)
{
    QMenu top;
    top.addAction(QStringLiteral("&Open"));
    top.addSeparator();
    QMenu* more = top.addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("One"));
    QMenu* deeper = more->addMenu(QStringLiteral("Deeper"));
    deeper->addAction(QStringLiteral("Two"));
    // Checked but disabled: ShowsCheck must answer false for this one and true for the enabled
    // item after it.
    QAction* grayChecked = top.addAction(QStringLiteral("Hidden"));
    grayChecked->setCheckable(true);
    grayChecked->setChecked(true);
    grayChecked->setEnabled(false);
    QAction* checked = top.addAction(QStringLiteral("Shown"));
    checked->setCheckable(true);
    checked->setChecked(true);
    {
        CSkinMenu menu;
        menu.Attach(&top);
        menu.MakeOwnerDraw(&top);
        // Five items: the separator and the entry that opens the sub-menu count too. This is an
        // ASSERT because the indexing below relies on it.
        ASSERT_EQ(menu.Items().size(), 5);
        EXPECT_EQ(menu.Items()[0]->m_strText, QStringLiteral("&Open"));
        EXPECT_TRUE(menu.Items()[1]->m_strText.isEmpty());
        ASSERT_EQ(menu.SubMenus().size(), 1);
        EXPECT_EQ(menu.SubMenus()[0]->GetMenu(), more);
        ASSERT_EQ(menu.SubMenus()[0]->SubMenus().size(), 1);
        EXPECT_EQ(menu.SubMenus()[0]->SubMenus()[0]->Items().size(), 1);
        EXPECT_FALSE(menu.ShowsCheck(grayChecked));
        EXPECT_TRUE(menu.ShowsCheck(checked));
        // A menu and its sub-menu must not end up sharing one style object.
        EXPECT_NE(top.style(), more->style());
        // Every item row of the painted menu is 20 high, the separator 7.
        top.ensurePolished();
        EXPECT_EQ(top.actionGeometry(top.actions()[0]).height(), 20);
        EXPECT_EQ(top.actionGeometry(top.actions()[1]).height(), 7);
        EXPECT_GE(top.actionGeometry(top.actions()[0]).width(), 120);
        const QImage shot = top.grab().toImage();
        // Setting VEXO_MENU_PNG to a file path also saves the painted menu for viewing by eye; no
        // check depends on it.
        if (const QString out = qEnvironmentVariable("VEXO_MENU_PNG"); !out.isEmpty())
            shot.save(out);
        // Five pixels in from the corner is still left of the text, which starts at 22, so plain
        // background is expected.
        const QRect first = top.actionGeometry(top.actions()[0]);
        EXPECT_EQ(ColorRefFromQRgb(shot.pixel(first.left() + 5, first.top() + 5)),
                  GetSkinManager()->GetColor(SC_MENU_BG));
    }
    // The menus themselves outlive the object.
    EXPECT_EQ(more->actions().size(), 2);
}

class SkinListBoxTest : public vexo::test::PrivateHomeTest {};

TEST_F(SkinListBoxTest, ChannelDialogSettingsSeparateItemsWithThinLines)
{
    CSkinListBox list;
    // The checks show which colours matter here: the first fills a selected item, the third an
    // unselected one, and the last is used for the lines.
    list.SetColors(0xD8B393, 0xFFFFFF, 0xFFFFFF, 0x414141, 0xFFFFFF, 0xE1E1E1);
    // The first width is for the horizontal lines between items, the second for the vertical ones
    // at the sides; 0 leaves those out.
    list.SetLineWidths(1, 0);
    list.SetTextInsets(4, 4);
    list.SetFrameBelowLast(true);
    const QRect client(0, 0, 100, 60);
    struct Row {
        int index;
        bool selected;
        COLORREF top;     // colour of the item's first row
        COLORREF bottom;  // colour of its last row
        COLORREF body;
    } rows[] = {
        {0, false, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},  // the first item has no top line
        {1, true, 0xE1E1E1, 0xD8B393, 0xD8B393},   // selected, with or without the focus
        {2, false, 0xE1E1E1, 0xE1E1E1, 0xFFFFFF},  // the last item is closed by a line
    };
    for (const Row& row : rows) {
        Bitmap bitmap(100, 20);
        {
            DeviceContext dc(bitmap);
            dc.fillSolidRect(QRect(0, 0, 100, 20), 0xFFFFFF);  // the list's own background
            // All three rows use the same rectangle and client area, so the differences in their
            // lines come from the index, the count of 3 and the selection.
            list.DrawItem(dc, QRect(0, 0, 100, 20), row.index, 3, row.selected, QString(), client);
        }
        const QImage image = bitmap.image();
        EXPECT_EQ(ColorRefFromQRgb(image.pixel(50, 0)), row.top) << row.index;
        EXPECT_EQ(ColorRefFromQRgb(image.pixel(50, 19)), row.bottom) << row.index;
        EXPECT_EQ(ColorRefFromQRgb(image.pixel(50, 10)), row.body) << row.index;
        EXPECT_EQ(ColorRefFromQRgb(image.pixel(0, 10)), row.body) << row.index;  // no vertical lines
    }
}

TEST_F(SkinListBoxTest, NoLinesFillEachItemEdgeToEdgeAndTextSitsInsideTheInsets)
{
    CSkinListBox list;
    // No line widths are set in this test, so it covers the default: the line colour 0x0000FF may
    // not appear at any pixel.
    list.SetColors(0x800000, 0xFFFFFF, 0x00FF00, 0x000000, 0xFFFFFF, 0x0000FF);
    list.SetTextInsets(30, 4);
    Bitmap bitmap(100, 20);
    {
        DeviceContext dc(bitmap);
        list.DrawItem(dc, QRect(0, 0, 100, 20), 1, 3, false, QStringLiteral("WWWW"), QRect(0, 0, 100, 60));
    }
    const QImage image = bitmap.image();
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) {
            const COLORREF c = ColorRefFromQRgb(image.pixel(x, y));
            EXPECT_NE(c, COLORREF(0x0000FF)) << x << "," << y;
            // With a left inset of 30, columns 0 to 29 must hold nothing but the item's fill.
            if (x < 30) {
                EXPECT_EQ(c, COLORREF(0x00FF00)) << x << "," << y;
            }
            // Counts pixels that differ from the fill. Without this count the test would also pass
            // if no text were drawn at all.
            ink += c != 0x00FF00 ? 1 : 0;
        }
    EXPECT_GT(ink, 10);
}

TEST_F(SkinListBoxTest, ListWidgetUsesTheItemHeightAndPaintsTheFrameBelowTheLastItem)
{
    CSkinListBox list;
    list.resize(120, 100);
    list.SetColors(0xD8B393, 0xFFFFFF, 0xFFFFFF, 0x414141, 0xFFFFFF, 0xE1E1E1);
    list.SetLineWidths(1, 1);
    list.SetFrameBelowLast(true);
    list.SetItemHeight(0, 20);
    list.AddString(QStringLiteral("first"));
    list.AddString(QStringLiteral("second"));
    list.show();
    EXPECT_EQ(list.visualItemRect(list.item(1)).height(), 20);
    const QImage shot = list.viewport()->grab().toImage();
    // This row lies in the empty part under the items. With two items of 20 from the top, the last
    // one ends at row 39 and the probe is at 59, inside the 100-pixel-high list. The side lines
    // must go on there.
    const int below = list.visualItemRect(list.item(1)).bottom() + 20;
    EXPECT_EQ(ColorRefFromQRgb(shot.pixel(0, below)), COLORREF(0xE1E1E1));
    EXPECT_EQ(ColorRefFromQRgb(shot.pixel(shot.width() - 1, below)), COLORREF(0xE1E1E1));
}

}  // namespace
