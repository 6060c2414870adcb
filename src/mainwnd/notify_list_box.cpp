/*
 * Paints the pop-up's lines and reports the one that is pressed. The scroll bar counts rows, not
 * pixels: its value is the index of the first visible row, and painting, hit testing and ItemRect
 * walk down from it adding LineHeight. Whatever changes the lines, their height or the window's
 * size has to run UpdateScrollBar, which derives the range. DrawItem splits a line's text with
 * SplitNotifyLine and chooses the layout by its kind, while mouse moves keep the hovered index
 * that selects the underlined font.
 */
#include "mainwnd/notify_list_box.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_manager.h"
#include "mainwnd/notify_item_store.h"
#include "platform/font.h"
#include "platform/message_map.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

using namespace platform;

namespace {

constexpr int kSkinPartPostIcon = 183;
constexpr int kSkinPartChannelEven = 182;
constexpr int kSkinPartChannelOdd = 181;
constexpr int kTextLeft = 29;
constexpr int kIconLeft = 6;

void DrawLineIcon(DeviceContext& dc, int part, const QRect& row)
{
    const CBitmap* icon = GetSkinManager()->GetPart(part);
    if (!icon->HasBitmap())
        return;
    const int y = row.top() + (row.height() - icon->image().height()) / 2;
    DrawBitmapTransparent(dc, icon, row.left() + kIconLeft, y, kColourKey);
}

}  // namespace

int DrawWrappedText(DeviceContext& dc, const QString& text, QRect& rect, int gap, uint32_t format,
                    int maxLines)
{
    const QFontMetrics metrics(dc.font());
    const int usable = rect.width() - 10;
    const int lineHeight = metrics.height();
    int lines = 0;
    qsizetype start = 0;
    while (start < text.size() && lines < maxLines) {
        // As many characters as fit, measured together (kerning), at least one so a narrow box still
        // advances.
        qsizetype fit = 1;
        while (start + fit < text.size() && metrics.horizontalAdvance(text.mid(start, fit + 1)) <= usable)
            ++fit;
        const bool last = lines == maxLines - 1;
        QString piece = text.mid(start, fit);
        // The last line is given the whole remaining text, because an ellipsis appears only if the
        // text is wider than the band.
        if (last && start + fit < text.size() && (format & DT_END_ELLIPSIS))
            piece = text.mid(start);
        if (!(format & DT_CALCRECT)) {
            QRect band(rect.left(), rect.top() + lines * (lineHeight + gap), usable, lineHeight);
            // Only the last line may end in an ellipsis; the others hold exactly what fits.
            const uint32_t lineFormat = last ? format : (format & ~DT_END_ELLIPSIS);
            dc.drawText(piece, band, (lineFormat & ~DT_CALCRECT) | DT_SINGLELINE);
        }
        start += fit;
        ++lines;
    }
    // QRect's bottom is inclusive, hence the minus one: two lines of 14 with a gap of 3 give a
    // height of 31, and empty text gives 0.
    if (format & DT_CALCRECT)
        rect.setBottom(rect.top() + lines * lineHeight + std::max(lines - 1, 0) * gap - 1);
    return lines;
}

CNotifyListBox::CNotifyListBox(QWidget* parent) : Window(parent)
{
    boldFont_ = CreateFont(12, FW_BOLD, QStringLiteral("굴림"));
    normalFont_ = CreateFont(12, FW_NORMAL, QStringLiteral("굴림"));
    LogFont underline;
    underline.height = 12;
    underline.weight = FW_NORMAL;
    underline.underline = true;
    underline.faceName = QStringLiteral("굴림");
    underlineFont_ = CreateFont(underline);
    countFont_ = CreateFont(12, FW_NORMAL, QStringLiteral("Tahoma"));
    setControlId(kNotifyListId);
    // Without tracking, Qt reports moves only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    // The bar is always there, disabled while every line fits.
    scrollBar_ = new QScrollBar(Qt::Vertical, this);
    QObject::connect(scrollBar_, &QScrollBar::valueChanged, this, [this] { update(); });
    UpdateScrollBar();
}

CNotifyListBox::~CNotifyListBox() = default;

void CNotifyListBox::ResetContent()
{
    lines_.clear();
    hover_ = -1;
    scrollBar_->setValue(0);
    UpdateScrollBar();
    update();
}

int CNotifyListBox::AddString(const QString& text)
{
    lines_.push_back(text);
    UpdateScrollBar();
    update();
    return GetCount() - 1;
}

QString CNotifyListBox::GetText(int index) const
{
    // An index of -1, as a press on an empty list reports, gives an empty text.
    return index >= 0 && index < GetCount() ? lines_[index] : QString();
}

void CNotifyListBox::SetLineHeight(int height)
{
    lineHeight_ = height;
    UpdateScrollBar();
    update();
}

int CNotifyListBox::LineHeight(int index) const
{
    if (lineHeight_ > 0)
        return lineHeight_;
    return 2 * QFontMetrics(normalFont_).height() + 0 * index;
}

int CNotifyListBox::ContentWidth() const
{
    return width() - scrollBar_->width();
}

QRect CNotifyListBox::ItemRect(int index) const
{
    // Meant for rows from the scroll position on; for one above it the loop does not run and the
    // rectangle stays at the top.
    int y = 0;
    for (int i = scrollBar_->value(); i < index; ++i)
        y += LineHeight(i);
    return QRect(0, y, ContentWidth(), LineHeight(index));
}

int CNotifyListBox::ItemFromPoint(const QPoint& point) const
{
    if (lines_.isEmpty())
        return -1;
    int y = 0;
    // With rows of 27 and a scroll value of 2, y 30 passes row 2 (ends at 27) and falls in row 3
    // (ends at 54).
    for (int i = scrollBar_->value(); i < GetCount(); ++i) {
        y += LineHeight(i);
        if (point.y() < y)
            return i;
    }
    return GetCount() - 1;
}

void CNotifyListBox::UpdateScrollBar()
{
    scrollBar_->setGeometry(width() - scrollBar_->sizeHint().width(), 0, scrollBar_->sizeHint().width(),
                            height());
    // Counting up from the last line finds how many whole rows fit when scrolled to the end: 11
    // rows of 36 in a height of 200 give 5 visible and a maximum of 6. The walk stops at the first
    // row that does not fit, so adding many lines stays cheap.
    int visible = 0;
    int y = 0;
    for (int i = GetCount() - 1; i >= 0; --i) {
        y += LineHeight(i);
        if (y > height())
            break;
        ++visible;
    }
    // If not even one row fits, one is assumed, so that the last line can still be scrolled to.
    const int maximum = std::max(GetCount() - std::max(visible, 1), 0);
    scrollBar_->setRange(0, maximum);
    scrollBar_->setPageStep(std::max(visible, 1));
    scrollBar_->setEnabled(maximum > 0);
}

void CNotifyListBox::resizeEvent(QResizeEvent*)
{
    UpdateScrollBar();
}

void CNotifyListBox::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 and moves one row; turning away from the user is positive and scrolls
    // up, and setValue clamps to the range.
    scrollBar_->setValue(scrollBar_->value() - event->angleDelta().y() / 120);
}

void CNotifyListBox::paintEvent(QPaintEvent*)
{
    DeviceContext dc(this);
    // Covers the area below the last row, which no item paints.
    dc.fillSolidRect(QRect(0, 0, ContentWidth(), height()), oddColour_);
    int y = 0;
    for (int i = scrollBar_->value(); i < GetCount() && y < height(); ++i) {
        const QRect row(0, y, ContentWidth(), LineHeight(i));
        DrawItem(dc, i, row);
        y += row.height();
    }
}

void CNotifyListBox::DrawItem(DeviceContext& dc, int index, const QRect& r)
{
    // Stripes follow the line's index, so a line keeps its colour while scrolling.
    dc.fillSolidRect(r, index % 2 == 0 ? evenColour_ : oddColour_);
    dc.setBkMode(TRANSPARENT);
    NotifyLineFields fields;
    const QString text = GetText(index);
    // The result is not needed: the fields are set either way, and a kind matching no branch is
    // drawn as plain text.
    SplitNotifyLine(text, fields);
    const bool hovered = index == hover_;
    dc.setTextColor(textColour_);
    if (fields.kind == QLatin1String("summary")) {
        dc.selectFont(boldFont_);
        const QString count = QStringLiteral("%1개의 새 글").arg(fields.count);
        QRect part(r.left() + kTextLeft, r.top(), r.width(), r.height());
        dc.drawText(count, part, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        // Measured while the bold font is still selected, so the rest of the sentence starts right
        // where the bold part ends.
        part.setLeft(part.left() + dc.textExtent(count).width());
        dc.selectFont(normalFont_);
        dc.drawText(QStringLiteral("을 받았습니다."), part, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    } else if (fields.kind == QLatin1String("post")) {
        DrawLineIcon(dc, kSkinPartPostIcon, r);
        dc.selectFont(hovered ? underlineFont_ : normalFont_);
        QRect block(r.left() + kTextLeft, r.top(), r.width() - kTextLeft, r.height());
        QRect measured = block;
        DrawWrappedText(dc, fields.title, measured, 3, DT_CALCRECT | DT_NOPREFIX, 2);
        // A block of 31 in a row of 36 moves down 2 pixels; one taller than the row starts at its
        // top.
        const int offset = std::max((r.height() - measured.height()) / 2, 0);
        block.moveTop(r.top() + offset);
        DrawWrappedText(dc, fields.title, block, 3, DT_END_ELLIPSIS | DT_NOPREFIX, 2);
    } else if (fields.kind == QLatin1String("channel")) {
        DrawLineIcon(dc, index % 2 == 0 ? kSkinPartChannelEven : kSkinPartChannelOdd, r);
        const QString count = QStringLiteral("(%1)").arg(fields.count);
        dc.selectFont(countFont_);
        const int countWidth = dc.textExtent(count).width();
        dc.selectFont(hovered ? underlineFont_ : normalFont_);
        // The count and its gap of 7 are reserved before the title is shortened: a row 280 wide
        // with a count of 20 leaves 280 - 27 - 29 = 224.
        const int room = std::max(r.right() + 1 - (countWidth + 7) - (r.left() + kTextLeft), 0);
        const QString title = QFontMetrics(dc.font()).elidedText(fields.title, Qt::ElideRight, room);
        QRect titleRect(r.left() + kTextLeft, r.top(), room, r.height());
        dc.drawText(title, titleRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        const int titleEnd = r.left() + kTextLeft + dc.textExtent(title).width();
        dc.selectFont(countFont_);
        dc.setTextColor(countColour_);
        // Four pixels less height raise the centred count by two.
        QRect countRect(titleEnd + 7, r.top(), countWidth + 2, r.height() - 4);
        dc.drawText(count, countRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    } else {
        dc.selectFont(normalFont_);
        QRect whole(r.left() + kTextLeft, r.top(), r.width() - kTextLeft, r.height());
        dc.drawText(text, whole, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    dc.fillSolidRect(QRect(r.left(), r.bottom(), r.width(), 1), separatorColour_);
}

void CNotifyListBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    int index = ItemFromPoint(point);
    if (index >= 0 && point.y() > ItemRect(index).bottom())
        index = -1;  // below the last line
    if (index != hover_) {
        hover_ = index;
        update();
    }
    TrackMouseEvent(handle(), TME_LEAVE);
}

LRESULT CNotifyListBox::OnMouseLeave(WPARAM, LPARAM)
{
    hover_ = -1;
    update();
    return 0;
}

void CNotifyListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The parent casts the header's address back to NotifyListPress, so the header has to stay
        // the first member; the object lives on the stack and is gone once this handler returns.
        NotifyListPress press;
        press.header.code = kNotifyListPressCode;
        press.index = ItemFromPoint(event->position().toPoint());
        notifyParent(press.header);
    }
    Window::mousePressEvent(event);
}

const MessageMap* CNotifyListBox::messageMap() const
{
    static const MessageMap map = MessageMapOf<CNotifyListBox>(Window::messageMap())
                                      .on(WM_MOUSELEAVE, &CNotifyListBox::OnMouseLeave)
                                      .build();
    return &map;
}
