/*
 * A QMenu is skinned by swapping its style: MakeOwnerDraw walks the menu's actions, builds a child
 * object for each sub-menu and then installs a proxy style that hands item measuring to
 * MeasureItem and painting to the virtual DrawItem. Both versions of DrawItem start from
 * DrawCommon, which paints background, text and separator line; the favourites variant then adds
 * its icon. Colours and part bitmaps are fetched from the skin manager at each paint, so a repaint
 * shows a new skin without converting the menu again.
 */
#include "controls/skin_menu.h"

#include "controls/drawing_helpers.h"
#include "controls/resource_ids.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

using namespace platform;

namespace {

constexpr int kMinWidth = 120;
constexpr int kMaxWidth = 480;
constexpr int kTextLeft = 22;   // the check-mark column
constexpr int kTextRight = 20;  // the sub-menu arrow and a margin
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 7;

// The selected item's text colour, readable on the selection colour of the skin.
COLORREF SelectedTextColour()
{
    CSkinManager* skin = GetSkinManager();
    return ReadableTextColour(skin->GetColor(SC_MENU_BG_SEL), skin->GetColor(SC_MENU_TEXT_SEL),
                              skin->GetColor(SC_MENU_TEXT));
}

// Routes a converted menu's item painting and measuring to its menu object.
class SkinMenuStyle : public QProxyStyle {
public:
    explicit SkinMenuStyle(const CSkinMenu* owner) : owner_(owner) {}

    // Elements other than menu items go to the base style unchanged. An item is translated into
    // the owner-draw state bits, drawn off screen by the owner and copied over in one piece; the
    // sub-menu arrow comes last because the copied picture covers the whole item rectangle.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element != CE_MenuItem || item == nullptr) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QRect r = option->rect;
        const auto* menu = qobject_cast<const QMenu*>(widget);
        // The style option carries no QAction, so it is looked up by the item's centre point. When
        // none is found, the id below becomes 0 and the check mark follows the option alone.
        const QAction* action = menu != nullptr ? menu->actionAt(r.center()) : nullptr;
        QString text = item->menuItemType == QStyleOptionMenuItem::Separator ? QString() : item->text;
        unsigned state = 0;
        if (option->state & State_Selected)
            state |= ODS_SELECTED;
        if (!(option->state & State_Enabled))
            state |= ODS_GRAYED;
        if (item->checked && (action == nullptr || owner_->ShowsCheck(action)))
            state |= ODS_CHECKED;
        const int id = item->menuItemType == QStyleOptionMenuItem::SubMenu || action == nullptr
                           ? 0
                           : action->property(kMenuCommandIdProperty).toInt();
        Bitmap buffer(std::max(r.width(), 1), std::max(r.height(), 1));
        {
            DeviceContext dc(buffer);
            dc.selectFont(item->font);
            // Lets DrawItem work in the menu's own coordinates: for an item whose top is at 40, y
            // = 40 lands on row 0 of the buffer.
            dc.setOrigin(r.topLeft());
            owner_->DrawItem(dc, r, text, state, ODA_DRAWENTIRE, id);
        }
        painter->drawImage(r.topLeft(), buffer.image());
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
            // The system marks an item that opens a sub-menu with an arrow at its right end.
            QStyleOption arrow(*option);
            // In an item 120 wide and 20 high at x 0, the arrow takes columns 105 to 113 and
            // starts 5 rows down, inside the kTextRight pixels that MeasureItem adds after the
            // text.
            arrow.rect = QRect(r.right() - 14, r.top() + (r.height() - 9) / 2, 9, 9);
            // Same order as the text colour in DrawCommon, gray before selected, so the arrow
            // matches its text.
            const COLORREF colour = (state & ODS_GRAYED) ? GetSkinManager()->GetColor(SC_MENU_TEXT_GRAY)
                                    : (state & ODS_SELECTED) && !text.isEmpty()
                                        ? SelectedTextColour()
                                        : GetSkinManager()->GetColor(SC_MENU_TEXT);
            const QColor ink = QColor::fromRgb(QRgbFromColorRef(colour));
            arrow.palette.setColor(QPalette::ButtonText, ink);
            arrow.palette.setColor(QPalette::WindowText, ink);
            arrow.palette.setColor(QPalette::Text, ink);
            QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
        }
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const QSize system = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || item == nullptr)
            return system;
        const QString text = item->menuItemType == QStyleOptionMenuItem::Separator ? QString() : item->text;
        return owner_->MeasureItem(text, item->font, system);
    }

private:
    // Not owned; the owner holds this style in style_, so it must outlive it.
    const CSkinMenu* owner_;
};

}  // namespace

CSkinMenu::CSkinMenu() = default;

CSkinMenu::~CSkinMenu()
{
    // The sub-menus' QMenus belong to the top menu; only the objects are ours.
    for (CSkinMenu* sub : m_subMenus) {
        sub->Detach();
        delete sub;
    }
    qDeleteAll(m_items);
    // Has to happen before style_ is destroyed with the other members: a widget does not own the
    // style set on it and would be left pointing at a freed one.
    Detach();
}

void CSkinMenu::Attach(QMenu* menu)
{
    menu_ = menu;
}

QMenu* CSkinMenu::Detach()
{
    QMenu* menu = menu_;
    // The QPointer reads null when the QMenu was deleted first. A style that someone else has set
    // since then is left in place.
    if (menu != nullptr && style_ != nullptr && menu->style() == style_.get())
        menu->setStyle(nullptr);
    menu_ = nullptr;
    return menu;
}

// The dropped set is filled during conversion, so enabling an item later does not bring its check
// mark back.
bool CSkinMenu::ShowsCheck(const QAction* action) const
{
    return KeepsCheckMarks() && !checkDropped_.contains(action);
}

void CSkinMenu::MakeOwnerDraw(QMenu* menu)
{
    if (menu == nullptr)
        return;
    if (menu_ == nullptr)
        Attach(menu);
    for (QAction* action : menu->actions()) {
        auto* record = new CSkinMenuItem;
        record->m_strText = action->isSeparator() ? QString() : action->text().left(1024);
        m_items.append(record);
        // A bare pointer: the record belongs to m_items and is freed with this object.
        action->setProperty("skinMenuItem", QVariant::fromValue(static_cast<void*>(record)));
        if (QMenu* sub = action->menu()) {
            action->setProperty(kMenuCommandIdProperty, 0);
            // Virtual, so a favourites menu gets children of its own class. The child is attached
            // before the recursive call, which therefore gives the sub-menu a style of its own.
            CSkinMenu* child = NewSubMenu();
            m_subMenus.append(child);
            child->Attach(sub);
            child->MakeOwnerDraw(sub);
        } else if (!action->isEnabled() && action->isChecked()) {
            checkDropped_.insert(action);  // grayed wins over the check mark
        }
    }
    // Only the attached menu gets the style; another menu passed in has its items recorded but
    // keeps its look.
    if (menu == menu_) {
        style_ = std::make_unique<SkinMenuStyle>(this);
        menu->setStyle(style_.get());
    }
}

QSize CSkinMenu::MeasureItem(const QString& text, const QFont& font, const QSize& systemSize) const
{
    if (text.isEmpty())
        return QSize(systemSize.width(), kSeparatorHeight);
    // Measured the way DrawCommon draws it: in a device context with the item's font selected,
    // which may stand in another face for the one named.
    Bitmap scratch(1, 1);
    DeviceContext dc(scratch);
    dc.selectFont(font);
    const int textWidth = dc.textExtent(text).width();
    // A 50 pixel text gives 22 + 50 + 20 = 92, raised to 120; a 100 pixel text gives 142; a 500
    // pixel text is held at 480 and DrawCommon ends it with an ellipsis.
    const int width = std::clamp(kTextLeft + textWidth + kTextRight, kMinWidth, kMaxWidth);
    return QSize(width, kItemHeight);
}

void CSkinMenu::DrawCommon(DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                           unsigned action, bool checkMarks) const
{
    CSkinManager* skin = GetSkinManager();
    const Pen oldPen = dc.selectPen(Pen{PenStyle::Solid, 1, skin->GetColor(SC_MENU_BG_SEL_OUT)});
    Pen linePen{PenStyle::Solid, 1, skin->GetColor(SC_MENU_BG_SEL_OUT)};
    // Empty text stands for a separator, which is never highlighted; its line therefore always
    // gets the split colour set in the other branch.
    const bool selected =
        (state & ODS_SELECTED) && (action & (ODA_DRAWENTIRE | ODA_SELECT)) && !text.isEmpty();
    if (selected) {
        const Brush oldBrush = dc.selectBrush(HollowBrush());
        dc.rectangle(r);
        dc.selectBrush(oldBrush);
        dc.fillSolidRect(r.adjusted(1, 1, -1, -1), skin->GetColor(SC_MENU_BG_SEL));
        dc.setTextColor((state & ODS_GRAYED) ? skin->GetColor(SC_MENU_TEXT_GRAY) : SelectedTextColour());
    } else {
        dc.fillSolidRect(r, skin->GetColor(SC_MENU_BG));
        dc.setTextColor(skin->GetColor((state & ODS_GRAYED) ? SC_MENU_TEXT_GRAY : SC_MENU_TEXT));
        linePen.colour = skin->GetColor(SC_MENU_BG_SPLIT);
    }
    if (checkMarks && (state & ODS_CHECKED)) {
        const QImage marks = LoadResourceBitmap(IDB_MENU_CHECK);
        if (!marks.isNull()) {
            // The check bitmap holds two 9 × 9 marks side by side: the left one for normal items,
            // the one at x = 9 for the selected item.
            const CBitmap mark(marks.copy(selected ? 9 : 0, 0, 9, 9));
            DrawBitmapTransparent(dc, &mark, r.left() + 2, r.top() + 8, kColourKey);
        }
    }
    if (!text.isEmpty()) {
        QRect box(QPoint(r.left() + kTextLeft, r.top() + 2), r.bottomRight());
        const int oldMode = dc.setBkMode(TRANSPARENT);
        dc.drawText(text, box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
        dc.setBkMode(oldMode);
    } else {
        dc.selectPen(linePen);
        // Row 3 is the middle of a separator kSeparatorHeight (7) pixels high.
        dc.moveTo(QPoint(r.left() + 1, r.top() + 3));
        dc.lineTo(QPoint(r.right() + 1 - 1, r.top() + 3));
    }
    dc.selectPen(oldPen);
}

void CSkinMenu::DrawItem(DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                         unsigned action, int) const
{
    DrawCommon(dc, r, text, state, action, true);
}

void CSkinPopupMenu::DrawItem(DeviceContext& dc, const QRect& r, const QString& text, unsigned state,
                              unsigned action, int commandId) const
{
    DrawCommon(dc, r, text, state, action, false);
    // The text and background are already painted here; separators and ids above 50000 just get no
    // icon.
    if (commandId > 50000 || text.isEmpty())
        return;
    const bool selected = (state & ODS_SELECTED) && (action & (ODA_DRAWENTIRE | ODA_SELECT));
    // Id 0 means a sub-menu, whose icon changes with the selection; ids other than 0 share one
    // icon in both states.
    const int part = commandId == 0 ? (selected ? 82 : 81) : 83;
    DrawBitmapTransparent(dc, GetSkinManager()->GetPart(part), r.left() + 2, r.top() + 2, kColourKey);
}
