/*
 * Shows a strip of keywords one page at a time, rolls the next page up from below on a timer, and
 * sends a chosen keyword to the parent window. The keyword list is shared by all tickers, while
 * each ticker keeps its own cell rectangles, one per keyword. OnTimer alternates between waiting
 * and rolling, and StepPage moves from page to page. Hovering and focus halt the strip through
 * Stop and let it go on through Restart(true). highlight_ is a position within the page, whereas
 * focusedItem_ is an index into the whole list.
 */
#include "mainwnd/ticker.h"

#include "controls/skin_manager.h"
#include "platform/clock.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_map.h"
#include "platform/message_queue.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

using namespace platform;

namespace {

constexpr int kSkinPartTickerBackground = 2;
constexpr int kButtonSide = 10;
constexpr int kRollStep = 2;
constexpr uint32_t kClickTimeMs = 1000;

// The keyboard's next-page stop: it takes the focus and clicks, but draws nothing, so the line
// looks as if it were not there.
class InvisibleButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

std::deque<TickerItem>& TickerItems()
{
    // Created on the first call and kept until the program ends.
    static std::deque<TickerItem> items;
    return items;
}

// Fills a page from left to right, starting at `first` and wrapping past the end of the list,
// until an item no longer fits. Only the cells of placed items are written; the others keep their
// earlier rectangles, which a page rolling out still draws from.
TickerPage LayoutTickerPage(const std::deque<TickerItem>& items, int first, const QRect& textArea, int margin,
                            std::deque<QRect>& cells)
{
    const int total = static_cast<int>(items.size());
    TickerPage page;
    if (total == 0 || first < 0 || first >= total) {
        // An empty list or a bad start gives a count of 0 and a next index equal to the size,
        // which callers treat as "no item".
        page.nextFirst = total;
        return page;
    }
    // The list is shared, so it may have grown through another ticker. A size mismatch resets all
    // cells before any is indexed.
    if (static_cast<int>(cells.size()) != total)
        cells.assign(static_cast<size_t>(total), QRect());
    int x = textArea.left();
    int index = first;
    for (int placed = 0; placed < kTickerMaxPageItems; ++placed) {
        // With fewer items than a page holds, each is shown once: a second copy would share the
        // item's one cell and be drawn over the first.
        if (placed > 0 && index == first)
            break;
        const TickerItem& item = items[static_cast<size_t>(index)];
        const int right = x + item.width + 2 * margin;
        // `right` is exclusive and QRect::right is inclusive, so the + 1 lets an item that fits
        // exactly stay on the page.
        if (right > textArea.right() + 1)
            break;
        // Cells are kept as [left, right) spans across the text area's height.
        cells[static_cast<size_t>(index)] =
            QRect(QPoint(x, textArea.top()), QPoint(right - 1, textArea.bottom()));
        ++page.count;
        x = right + kTickerItemGap;
        index = (index + 1) % total;
    }
    // With 5 items, a start at 3 and room for three, the page holds 3, 4 and 0, and the next one
    // starts at 1.
    page.nextFirst = index;
    return page;
}

CTicker::CTicker() : Window(nullptr)
{
    font_ = CreateFont(14, FW_NORMAL, QStringLiteral("Tahoma"));
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CTicker::~CTicker() = default;

bool CTicker::CreateTicker(const QRect& rect, QWidget* parent, int id)
{
    setParent(parent);
    setControlId(id);
    setGeometry(rect);
    button_ = new InvisibleButton(this);
    button_->setFocusPolicy(Qt::TabFocus);
    button_->setFixedSize(kButtonSide, kButtonSide);
    button_->setProperty("controlId", kTickerButtonId);
    // While the button has the focus, key events go to it and not to the ticker; the filter brings
    // them back to the same key handling.
    button_->installEventFilter(this);
    QObject::connect(button_, &QPushButton::clicked, this, [this] { NextPage(); });
    // Repeated now that the button exists, as Layout also positions it.
    Layout();
    show();
    return true;
}

bool CTicker::AddItem(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Measured in the font the page draws with, so a keyword that fits its cell shows whole.
    const QFontMetrics metrics(font_);
    TickerItem item;
    item.text = trimmed;
    item.width = metrics.horizontalAdvance(trimmed) + 1;
    item.height = metrics.height();
    TickerItems().push_back(item);
    // Keeps the cells in step with the shared list; the empty rectangle is filled in when a page
    // with this item is laid out.
    cells_.push_back(QRect());
    return true;
}

QRect CTicker::Cell(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= cells_.size())
        return {};
    return cells_[static_cast<size_t>(index)];
}

// A full start goes back to the first item and works out the tick period anew. Resuming keeps the
// page, the time already waited and the earlier tick period. Returns whether a timer is running
// afterwards.
bool CTicker::Restart(bool resume)
{
    if (!resume) {
        currentFirst_ = 0;
        const TickerPage page =
            LayoutTickerPage(TickerItems(), currentFirst_, textArea_, itemMargin_, cells_);
        currentCount_ = page.count;
        nextFirst_ = page.nextFirst;
        // An index equal to the size is out of range, so DrawPage draws nothing for the page
        // before the first.
        previousFirst_ = static_cast<int>(TickerItems().size());
        previousCount_ = 0;
        outgoing_ = textArea_;
        incoming_ = textArea_;
        waited_ = 0;
        const int height = textArea_.height() > 0 ? textArea_.height() : 20;
        // Milliseconds per tick: with rollTime_ at 1 and a height of 20 this is 50.
        tickPeriod_ = rollTime_ * 1000 / height;
    }
    rolling_ = false;
    // Without a text height or a whole millisecond per tick there is nothing to roll, and no timer
    // is started.
    if (textArea_.height() <= 0 || tickPeriod_ == 0)
        return false;
    scrollTimer_ = SetTimer(kTickerTimer, static_cast<UINT>(tickPeriod_));
    return scrollTimer_ != 0;
}

void CTicker::StepPage()
{
    // The old page must be saved before currentFirst_ is overwritten, and nextFirst_ must be used
    // before the layout replaces it.
    previousFirst_ = currentFirst_;
    currentFirst_ = nextFirst_;
    previousCount_ = currentCount_;
    const TickerPage page = LayoutTickerPage(TickerItems(), currentFirst_, textArea_, itemMargin_, cells_);
    currentCount_ = page.count;
    nextFirst_ = page.nextFirst;
}

void CTicker::Stop()
{
    outgoing_ = textArea_;
    incoming_ = textArea_;
    if (rolling_)
        StepPage();
    rolling_ = false;
    update();
    KillTimer(kTickerTimer);
    scrollTimer_ = 0;
}

void CTicker::NextPage()
{
    // A call that arrives while one is still running is dropped, so one request cannot turn two
    // pages.
    if (inNextPage_)
        return;
    inNextPage_ = true;
    Stop();
    if (!TickerItems().empty()) {
        StepPage();
        incoming_ = textArea_;
        update();
    }
    // With the focus on the line it stays still after the turn; focusOutEvent sets it going later.
    if (!hasFocus())
        Restart(true);
    inNextPage_ = false;
}

LRESULT CTicker::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam != kTickerTimer)
        return 0;
    if (!rolling_) {
        // The wait is counted in ticks: with a pause_ of 3 and ticks of 50 ms, waited_ reaches
        // 3050 on the 61st tick and the 62nd starts the roll.
        if (waited_ <= pause_ * 1000) {
            waited_ += tickPeriod_;
            return 0;
        }
        waited_ = 0;
        rolling_ = true;
        outgoing_ = textArea_;
        // The new page starts one full height lower, directly beneath the old one, and both then
        // move up together.
        incoming_ = textArea_.translated(0, textArea_.height());
        // From here on the old page is the previous one, drawn in outgoing_, and the new one is
        // current, drawn in incoming_.
        StepPage();
        update();
        return 0;
    }
    outgoing_.translate(0, -kRollStep);
    incoming_.translate(0, -kRollStep);
    // From a height of 20 the top reaches 0 after 10 ticks. From 21 it ends at -1 after 11, so the
    // band is set back to the exact text area.
    if (incoming_.top() <= 0) {
        rolling_ = false;
        incoming_ = textArea_;
    }
    update();
    return 0;
}

void CTicker::Layout()
{
    // The text gives up 8 of the button's 10 pixels: in a strip 200 wide it covers 0 to 191, and
    // the button starts at 192 with its last 2 pixels past the edge.
    textArea_ = rect().adjusted(0, 0, -(kButtonSide - 2), 0);
    if (button_)
        button_->move(width() - (kButtonSide - 2), (height() - kButtonSide) / 2);
}

void CTicker::resizeEvent(QResizeEvent*)
{
    Layout();
}

// Gives the position within the current page, not the index in the list, or -1 when no keyword is
// hit. During a roll nothing can be hit, as the cells do not follow the moving bands vertically.
int CTicker::ItemAt(const QPoint& point) const
{
    const int total = static_cast<int>(TickerItems().size());
    if (rolling_ || total == 0 || !textArea_.contains(point) || currentFirst_ >= total)
        return -1;
    for (int position = 0; position < currentCount_; ++position) {
        const QRect cell = Cell((currentFirst_ + position) % total);
        if (point.x() >= cell.left() && point.x() <= cell.right())
            return position;
    }
    return -1;
}

// Turns a page position into a list index and also corrects highlight_: a negative position
// selects the first keyword, and one past the button's stop is capped there. highlight_ equal to
// currentCount_ stands for that stop, after the last keyword. With no items it returns the size,
// which SendKeyword and the key handling reject.
int CTicker::FocusedIndex(int position)
{
    const int total = static_cast<int>(TickerItems().size());
    if (total == 0 || currentFirst_ >= total)
        return total;
    if (position < 0) {
        highlight_ = 0;
        return currentFirst_;
    }
    const int index = (currentFirst_ + position) % total;
    if (position > currentCount_)
        highlight_ = currentCount_;
    return index;
}

bool CTicker::ButtonHasFocus() const
{
    return button_ && button_->hasFocus();
}

void CTicker::SendKeyword(int index)
{
    if (index < 0 || index >= static_cast<int>(TickerItems().size()))
        return;
    const QString text = TickerItems()[static_cast<size_t>(index)].text;
    // The parent receives the address of a local string, valid only until this call returns; a
    // receiver that needs the text longer must copy it.
    SendMessage(parentHandle(), WM_VEXO_SEARCHKEYWORD, reinterpret_cast<WPARAM>(&text), 0);
}

void CTicker::mouseMoveEvent(QMouseEvent* event)
{
    const int position = ItemAt(event->position().toPoint());
    if (position >= 0) {
        Stop();
        hovering_ = true;
        highlight_ = position;
        update();
    }
    // Asks for the leave message, on which OnMouseLeave relies to set the strip going again.
    TrackMouseEvent(handle(), TME_HOVER | TME_LEAVE, 1);
}

LRESULT CTicker::OnMouseLeave(WPARAM, LPARAM)
{
    // Set only when the pointer has been over a keyword, so crossing an empty part of the strip
    // does not restart anything.
    if (hovering_) {
        Restart(true);
        hovering_ = false;
        highlight_ = -1;
        update();
    }
    return 0;
}

void CTicker::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        pressTime_ = GetTickCount();
}

void CTicker::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    // A press held for a second or longer does not count as a click.
    if (event->button() != Qt::LeftButton || GetTickCount() - pressTime_ >= kClickTimeMs)
        return;
    const int position = ItemAt(event->position().toPoint());
    if (position < 0)
        return;
    // Must be set before setFocus, because focusInEvent works out focusedItem_ from highlight_.
    highlight_ = position;
    focusedItem_ = FocusedIndex(position);
    if (hasFocus())
        update();
    else
        setFocus(Qt::MouseFocusReason);
    if (!rolling_)
        SendKeyword(focusedItem_);
}

void CTicker::focusInEvent(QFocusEvent*)
{
    Stop();
    focusedItem_ = FocusedIndex(highlight_);
    // Coming back from the button's stop, the highlight moves to the last keyword: with three on
    // the page, 3 becomes 2.
    if (highlight_ == currentCount_)
        --highlight_;
    update();
}

void CTicker::focusOutEvent(QFocusEvent*)
{
    if (ButtonHasFocus())
        return;  // the focus stays within the line
    Restart(true);
    focusedItem_ = FocusedIndex(highlight_);
    update();
}

// Returns true when the key has been dealt with; on false the callers pass it on. Key down moves
// highlight_, and key up then applies it to focusedItem_ or to the focus. Enter acts on key up, so
// holding it down does not act at once.
bool CTicker::PreTranslateMessage(UINT message, int key)
{
    const bool itemExists = focusedItem_ < static_cast<int>(TickerItems().size());
    if (message == WM_KEYDOWN && key == Qt::Key_Right) {
        ++highlight_;
        // With three keywords, Right on the last one gives 3, the button's stop, and is still
        // taken. Going further gives 4 and the key is passed on.
        return highlight_ <= currentCount_;
    }
    if (message == WM_KEYDOWN && key == Qt::Key_Left) {
        --highlight_;
        if (highlight_ >= 0)
            return true;
        // Going left past the start while the button has the focus wraps round to the last
        // keyword.
        if (ButtonHasFocus()) {
            highlight_ = currentCount_ - 1;
            return true;
        }
        return false;
    }
    if (message == WM_KEYUP && key == Qt::Key_Right) {
        if (itemExists) {
            focusedItem_ = FocusedIndex(highlight_);
            // Key down has moved to the stop after the last keyword, so the focus goes to the
            // button.
            if (highlight_ == currentCount_ && button_)
                button_->setFocus(Qt::TabFocusReason);
            update();
        }
        return true;
    }
    if (message == WM_KEYUP && key == Qt::Key_Left) {
        if (itemExists) {
            if (ButtonHasFocus()) {
                setFocus(Qt::TabFocusReason);
            } else {
                focusedItem_ = FocusedIndex(highlight_);
                update();
            }
        }
        return true;
    }
    if (message == WM_KEYUP && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        if (ButtonHasFocus()) {
            NextPage();
        } else if (!rolling_ && itemExists && hasFocus()) {
            SendKeyword(focusedItem_);
        }
        return true;
    }
    return false;
}

void CTicker::keyPressEvent(QKeyEvent* event)
{
    if (!PreTranslateMessage(WM_KEYDOWN, event->key()))
        QWidget::keyPressEvent(event);
}

void CTicker::keyReleaseEvent(QKeyEvent* event)
{
    if (!PreTranslateMessage(WM_KEYUP, event->key()))
        QWidget::keyReleaseEvent(event);
}

bool CTicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == button_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const UINT message = event->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        // Enter on the button is the next page here, not the button's own click.
        if (PreTranslateMessage(message, key->key()))
            return true;
        // Consumed so that the button's own click does not turn a page as well. Space is swallowed
        // without any action.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space)
            return true;
    }
    // The counterpart of focusOutEvent for the button: the strip resumes once the focus has left
    // both of them.
    if (watched == button_ && event->type() == QEvent::FocusOut && !hasFocus() && !button_->hasFocus()) {
        Restart(true);
    }
    return Window::eventFilter(watched, event);
}

// Draws `count` items from list index `first`. The cells give the horizontal places and `band` the
// vertical one, so a page can roll without its cells being changed.
void CTicker::DrawPage(QPainter& painter, int first, int count, const QRect& band, bool current)
{
    const auto& items = TickerItems();
    const int total = static_cast<int>(items.size());
    if (total == 0 || first < 0 || first >= total)
        return;
    painter.setFont(font_);
    const bool showFocus = !rolling_ && hasFocus();
    for (int position = 0; position < count; ++position) {
        const int index = (first + position) % total;
        const QRect cell = Cell(index);
        // Cells are not laid out again on a resize, so after narrowing some may lie beyond the
        // text area; drawing stops at the first.
        if (cell.right() > textArea_.right())
            break;
        const QRect rect(cell.left(), band.top(), cell.width(), band.height());
        const bool highlighted = current && (hovering_ || showFocus) && position == highlight_;
        // Hovering alone changes just the background painted behind the keyword; the highlighted
        // text colour needs the focus.
        const COLORREF colour = highlighted && showFocus ? highlightTextColour_ : textColour_;
        painter.setPen(QColor(QRgb(QRgbFromColorRef(colour))));
        const QString text = painter.fontMetrics().elidedText(items[static_cast<size_t>(index)].text,
                                                              Qt::ElideRight, rect.width());
        painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Separators appear on a page at rest and between items, so there is none after the last.
        if (current && !rolling_ && position < count - 1)
            painter.fillRect(QRect(cell.right() + 2, band.top() + 1, 1, band.height() - 5),
                             QColor(QRgb(QRgbFromColorRef(separatorColour_))));
    }
}

void CTicker::paintEvent(QPaintEvent*)
{
    // Everything is drawn off screen and copied over in one go, so no half-painted strip is seen.
    QImage buffer(size(), QImage::Format_RGB32);
    buffer.fill(QColor(QRgb(QRgbFromColorRef(backgroundColour_))));
    {
        // The inner block ends this painter before the buffer is drawn to the window.
        QPainter painter(&buffer);
        const QImage& background = GetSkinManager()->GetPart(kSkinPartTickerBackground)->image();
        if (!background.isNull()) {
            // Takes the bottom rows of the picture, stretched to the strip: from a picture 30
            // high, a strip 20 high shows rows 10 to 29.
            const int bandHeight = std::min(background.height(), height());
            painter.drawImage(rect(), background,
                              QRect(0, background.height() - bandHeight, background.width(), bandHeight));
        }
        const int total = static_cast<int>(TickerItems().size());
        const bool showHighlight = hovering_ || (!rolling_ && hasFocus());
        if (showHighlight && highlight_ >= 0 && highlight_ < currentCount_ && total > 0 &&
            currentFirst_ < total) {
            // Painted before the pages, so the keyword's text lies on top of the highlight.
            QRect cell = Cell((currentFirst_ + highlight_) % total);
            cell.setTop(incoming_.top());
            cell.setBottom(incoming_.bottom() - 4);
            painter.fillRect(cell, QColor(QRgb(QRgbFromColorRef(highlightColour_))));
        }
        if (rolling_)
            DrawPage(painter, previousFirst_, previousCount_, outgoing_, false);
        DrawPage(painter, currentFirst_, currentCount_, incoming_, true);
    }
    QPainter window(this);
    window.drawImage(0, 0, buffer);
}

const MessageMap* CTicker::messageMap() const
{
    // Routes the timer and mouse-leave messages here; others go to the base window's map.
    static const MessageMap map = MessageMapOf<CTicker>(Window::messageMap())
                                      .on(WM_TIMER, &CTicker::OnTimer)
                                      .on(WM_MOUSELEAVE, &CTicker::OnMouseLeave)
                                      .build();
    return &map;
}
