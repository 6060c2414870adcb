/*
 * Two list widgets that replace Qt's item drawing. In CSkinListBox a delegate paints an item into
 * an off-screen bitmap by calling the list's DrawItem and then copies the result to the viewport;
 * the list's own paintEvent lets Qt run the delegate and afterwards adds frame lines in the space
 * under the last item. The setters store the look that DrawItem reads, and only some of them ask
 * for a repaint. COwnerListBox skips item drawing altogether.
 */
#include "controls/skin_list_box.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/font.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

using namespace platform;

namespace {

// Hands each item's painting to the list box.
class SkinListDelegate : public QStyledItemDelegate {
public:
    // The list becomes the delegate's parent and so deletes it, since setItemDelegate does not
    // take ownership.
    explicit SkinListDelegate(CSkinListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QRect r = option.rect;
        // At least one pixel each way, so that an item with an empty rectangle still gets a valid
        // bitmap.
        Bitmap buffer(std::max(r.width(), 1), std::max(r.height(), 1));
        {
            DeviceContext dc(buffer);
            // Under the item lies the list's own background, as the item does not fill its top line.
            dc.fillSolidRect(QRect(0, 0, buffer.width(), buffer.height()),
                             ColorRefFromQRgb(list_->palette().base().color().rgb()));
            // The font DrawItem falls back on when no item or selection font is set.
            dc.selectFont(list_->font());
            // Lets DrawItem work in viewport coordinates: an item whose top is at y = 48 lands on
            // the buffer's row 0.
            dc.setOrigin(r.topLeft());
            // Selected looks the same with or without the focus.
            list_->DrawItem(dc, r, index.row(), list_->count(), option.state & QStyle::State_Selected,
                            index.data().toString(), list_->viewport()->rect());
        }
        painter->drawImage(r.topLeft(), buffer.image());
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), list_->GetItemHeight());
    }

private:
    CSkinListBox* list_;
};

}  // namespace

// The line colour is read from the skin once, here. A later skin change does not alter it; the
// owner passes a new one through SetColors.
CSkinListBox::CSkinListBox(QWidget* parent)
    : QListWidget(parent),
      WindowBase(static_cast<QWidget*>(this)),
      crLine_(GetSkinManager()->GetColor(SC_COMMON_OUTLINE))
{
    setItemDelegate(new SkinListDelegate(this));
    // Lets Qt measure one item for all of them, which holds because sizeHint gives the same height
    // for any row.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

CSkinListBox::~CSkinListBox() = default;

void CSkinListBox::SetColors(COLORREF selectionBg, COLORREF selectionText, COLORREF background, COLORREF text,
                             COLORREF fifth, COLORREF line)
{
    crSelBg_ = selectionBg;
    crSelText_ = selectionText;
    crBg_ = background;
    crText_ = text;
    crFifth_ = fifth;
    crLine_ = line;
    viewport()->update();
}

// A width of 0 switches off the lines of that direction.
void CSkinListBox::SetLineWidths(int horizontal, int vertical)
{
    hLine_ = horizontal;
    vLine_ = vertical;
    viewport()->update();
}

// Asks for no repaint, so new insets show at the next one.
void CSkinListBox::SetTextInsets(int left, int right)
{
    leftInset_ = left;
    rightInset_ = right;
}

void CSkinListBox::SetFrameBelowLast(bool frame)
{
    frameBelowLast_ = frame;
}

// Only the pointer is kept, so the font must live as long as the list uses it.
void CSkinListBox::SetItemFont(const QFont* font)
{
    itemFont_ = font;
}

void CSkinListBox::SetSelectionFont(const QFont* font)
{
    selectionFont_ = font;
}

void CSkinListBox::SetItemHeight(int, int height)
{
    // The list has one height for all its items.
    itemHeight_ = height;
    // Makes the view lay its items out again with the new height from sizeHint.
    doItemsLayout();
}

int CSkinListBox::AddString(const QString& text)
{
    addItem(text);
    // Items are appended, so the new one has the last index: 0 for the first text added.
    return count() - 1;
}

// Draws the lines first, then the fill inside them, then the text. An item draws the separator at
// its own top, and only the last one adds a line at its bottom, so neighbours share a single line.
// With 1-pixel lines, a last item covering y = 32 to 47 has lines at 32 and 47 and its fill from
// 33 to 46.
void CSkinListBox::DrawItem(DeviceContext& dc, const QRect& r, int index, int count, bool selected,
                            const QString& text, const QRect& client) const
{
    const COLORREF fill = selected ? crSelBg_ : crBg_;
    const COLORREF ink = selected ? crSelText_ : crText_;
    // Lines as filled bands of the line width, from the item's edges inwards.
    auto hLine = [&](int y) { dc.fillSolidRect(QRect(r.left(), y, r.width(), hLine_), crLine_); };
    auto vLine = [&](int x, int top, int height) {
        dc.fillSolidRect(QRect(x, top, vLine_, height), crLine_);
    };
    if (vLine_ != 0) {
        vLine(r.left(), r.top(), r.height());
        vLine(r.right() + 1 - hLine_, r.top(), r.height());
    }
    // The first item has no line above it, yet its fill still starts below that strip, where the
    // list's background shows.
    if (index != 0 && hLine_ != 0)
        hLine(r.top());
    const bool last = index == count - 1;
    if (last && hLine_ != 0)
        hLine(r.bottom() + 1 - hLine_);

    const QRect fillRect(QPoint(r.left() + vLine_, r.top() + hLine_), QPoint(r.right() - vLine_, r.bottom()));
    // The last item's closing line stays visible.
    QRect body = fillRect;
    if (last && hLine_ != 0)
        body.setBottom(r.bottom() - hLine_);
    dc.fillSolidRect(body, fill);

    // Based on the full fill rectangle and not on the shortened body, so the last item's text sits
    // at the same height as the others'.
    QRect textRect(QPoint(fillRect.left() + leftInset_, fillRect.top()),
                   QPoint(fillRect.right() - rightInset_, fillRect.bottom()));
    const QFont* font = selected ? selectionFont_ : itemFont_;
    QFont oldFont;
    if (font != nullptr)
        oldFont = dc.selectFont(*font);
    dc.setTextColor(ink);
    dc.setBkColor(fill);
    const int oldMode = dc.setBkMode(TRANSPARENT);
    // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
    dc.drawText(text, textRect, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    dc.setBkMode(oldMode);
    if (font != nullptr)
        dc.selectFont(oldFont);
    (void)client;
}

void CSkinListBox::paintEvent(QPaintEvent* event)
{
    // The items are drawn first; the painter below is opened only after the base class has
    // finished with its own.
    QListWidget::paintEvent(event);
    if (!frameBelowLast_ || count() == 0)
        return;
    const QRect last = visualItemRect(item(count() - 1));
    const QRect client = viewport()->rect();
    // The last item reaches the bottom edge or lies beyond it, so there is no empty space to
    // frame.
    if (last.bottom() + 1 >= client.bottom() + 1)
        return;
    QPainter painter(viewport());
    const QColor line = QColor::fromRgb(QRgbFromColorRef(crLine_));
    // In a 200-pixel viewport with the last item ending at y = 95, the side lines run from 96 to
    // 199 and the cross line lies at 96.
    const int top = last.bottom() + 1;
    if (vLine_ != 0) {
        painter.fillRect(QRect(client.left(), top, vLine_, client.bottom() + 1 - top), line);
        painter.fillRect(QRect(client.right() + 1 - vLine_, top, vLine_, client.bottom() + 1 - top), line);
    }
    if (hLine_ != 0)
        painter.fillRect(QRect(client.left(), top, client.width(), hLine_), line);
}

// The font is offered through Font() and is not set on the widget.
COwnerListBox::COwnerListBox(QWidget* parent)
    : QListWidget(parent),
      WindowBase(static_cast<QWidget*>(this)),
      font_(CreateFont(14, FW_NORMAL, QStringLiteral("Tahoma")))
{
}

COwnerListBox::~COwnerListBox() = default;

void COwnerListBox::paintEvent(QPaintEvent*)
{
    // Items are neither drawn nor measured; the background shows.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
}
