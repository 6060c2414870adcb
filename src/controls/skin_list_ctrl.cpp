/*
 * A report list that draws its own rows under a header control. Rows are either stored here or
 * fetched from an owner's callback, and states_ holds one state word per row in both cases. The
 * vertical scroll bar counts rows and the horizontal one pixels; the header gets the horizontal
 * offset and its item rectangles place the cells. Mouse and keys change the states and the
 * selection mark, then notify the parent; keys also restart a timer that reports when the
 * selection has settled. The listcell functions hold the colour, icon and scrolling rules and
 * touch no widget.
 */
#include "controls/skin_list_ctrl.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "platform/device_context.h"
#include "platform/message_queue.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace {

// Looks the colour up at each call, which is why a skin change needs no more than a repaint.
QColor Colour(int slot)
{
    return QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(slot)));
}

QFont Tahoma(int pixels, int weight = QFont::Normal)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels keeps the text in step with the fixed row height, whatever the screen's
    // resolution.
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

}  // namespace

namespace listcell {

// Selection outranks the stripes. Unselected rows alternate by row number, so row 3 is odd and
// keeps its colour while the list scrolls.
int BackgroundSlot(int row, bool selected, bool focused)
{
    if (selected)
        return focused ? SC_LIST_LINE_SEL_BG : SC_LIST_LINE_SEL_NOFOCUS_BG;
    return (row % 2) ? SC_LIST_LINE_ODD_BG : SC_LIST_LINE_EVEN_BG;
}

// Only the exact mark "U" counts as unread; an empty mark counts as read.
int TextSlot(bool selected, const QString& readMark)
{
    if (selected)
        return SC_LIST_SEL_TEXT;
    return readMark == QLatin1String("U") ? SC_LIST_UNSEL_UNREAD_TEXT : SC_LIST_UNSEL_READ_TEXT;
}

int GridSlot(bool selected, bool focused)
{
    if (!selected)
        return SC_LIST_UNSEL_LINE;
    return focused ? SC_LIST_SEL_LINE : SC_LIST_SEL_NOFOCUS_LINE;
}

int PercentTextSlot(bool selected)
{
    return selected ? SC_LIST_PROGRESS_ALREADY_TEXT : SC_LIST_PROGRESS_YET_TEXT;
}

int StateIconPart(const QString& text)
{
    if (text == QLatin1String("U"))
        return 88;
    if (text == QLatin1String("*"))
        return 89;
    if (text == QLatin1String("#"))
        return 94;
    // No picture for this text; paintEvent draws an icon only for a part number of 0 or more.
    return -1;
}

// Accepts 1 to 100. A value of 0 or 101 gives -1, and the cell then shows neither bar nor label.
int PercentOf(const QString& text)
{
    const int n = listheader::ReadDecimal(text);
    return n > 0 && n <= 100 ? n : -1;
}

// Takes the state image index out of its bits. Index 1 picks picture 1; any other index, 0 for
// "none set" included, picks picture 2.
int CheckImage(uint32_t state)
{
    return ((state & LVIS_STATEIMAGEMASK) >> 12) == 1 ? 1 : 2;
}

// First visible row plus band is the row number, so the stripe beside the cells has the same
// parity as BackgroundSlot: first row 5, band 0 is odd.
int StripeSlot(int firstVisibleRow, int band)
{
    return ((firstVisibleRow + band) % 2) ? SC_LIST_LINE_ODD_BG : SC_LIST_LINE_EVEN_BG;
}

// Works out the scroll position that brings a row into view. A row hidden at the top or bottom is
// scrolled in step by step, then one row further so that its neighbour shows too. A visible row
// within 8 pixels of an edge gets just that extra step, and a row elsewhere leaves the position as
// it is.
int FirstRowAfterSelect(int index, int firstRow, int count, int clientBottom)
{
    const int visible = std::max(1, (clientBottom - kFirstRowTop) / kRowHeight);
    // The last useful scroll position: 40 for 50 rows with 10 visible, 0 when all rows fit.
    const int maxFirst = std::max(0, count - visible);
    auto top = [&] { return kFirstRowTop + (index - firstRow) * kRowHeight; };
    // Both steps are clamped, so the extra one cannot leave the range from 0 to maxFirst.
    auto up = [&] { firstRow = std::max(0, firstRow - 1); };
    auto down = [&] { firstRow = std::min(maxFirst, firstRow + 1); };
    if (top() < kHeaderHeight + 8) {
        while (top() < kHeaderHeight && firstRow > 0)
            up();
        up();
    } else if (top() + kRowHeight > clientBottom - 8) {
        while (top() + kRowHeight > clientBottom && firstRow < maxFirst)
            down();
        down();
    }
    return firstRow;
}

// Gives the row a navigation key leads to, with current = -1 meaning no row yet. For an empty list
// the result is no valid row (0 for Home, -1 for End), so the caller must check the count before
// using it.
int KeyTarget(int key, int current, int count, int pageRows)
{
    switch (key) {
        case Qt::Key_Up:
            // With no current row both Up and Down lead to the first row.
            return current <= 0 ? 0 : current - 1;
        case Qt::Key_Down:
            return current < 0 ? 0 : std::min(count - 1, current + 1);
        case Qt::Key_PageUp:
            return std::max(0, current - pageRows);
        case Qt::Key_PageDown:
            // No current row counts as row 0 here, so a page of 10 leads to row 10, or to the last
            // row of a shorter list.
            return std::min(count - 1, std::max(0, current) + pageRows);
        case Qt::Key_Home:
            return 0;
        case Qt::Key_End:
            return count - 1;
        default:
            return kNotANavigationKey;
    }
}

}  // namespace listcell

CSkinListCtrl::CSkinListCtrl(QWidget* parent)
    : QAbstractScrollArea(parent), platform::WindowBase(this), header_(this)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    // Qt does not clear the viewport first, so paintEvent has to cover the area below the header,
    // empty space included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One step of the vertical bar is one row.
    verticalScrollBar()->setSingleStep(1);
    header_.onItemClick = [this](int index) { OnColumnClick(index); };
    header_.onTrackStep = [this](int index, int width) { OnTrackStep(index, width); };
    // A changed column alters the total width, on which the horizontal scroll range depends.
    header_.onColumnsChanged = [this] {
        UpdateScrollBars();
        viewport()->update();
    };
    CreateFonts();
}

CSkinListCtrl::~CSkinListCtrl() = default;

const platform::MessageMap* CSkinListCtrl::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CSkinListCtrl>(WindowBase::messageMap())
                                                .on(platform::WM_TIMER, &CSkinListCtrl::OnTimer)
                                                .on(WM_LISTHEADER_TRACKLINE, &CSkinListCtrl::OnTrackLine)
                                                .on(WM_VEXO_SKINCHANGED, &CSkinListCtrl::OnSkinChanged)
                                                .build();
    return &map;
}

// Cells use the text, selected-text and percent fonts kept here, not the widget's own font that is
// set below.
void CSkinListCtrl::CreateFonts()
{
    headerFont_ = Tahoma(14);
    listFont_ = Tahoma(19);
    textFont_ = Tahoma(14);
    boldFont_ = Tahoma(14, 700);
    selTextFont_ = Tahoma(14);
    percentFont_ = Tahoma(14);
    setFont(listFont_);
    header_.setFont(headerFont_);
    PlaceHeader();
    viewport()->update();
}

// --- rows ---

int CSkinListCtrl::GetItemCount() const
{
    // A count of 0 or more marks owner mode, even for an empty list; a negative one means the rows
    // are stored here.
    return ownerCount_ >= 0 ? ownerCount_ : static_cast<int>(rows_.size());
}

// Returns the index really used, or -1 in owner mode, where the callback supplies the rows.
int CSkinListCtrl::InsertItem(int index, const QString& text)
{
    if (ownerCount_ >= 0)
        return -1;
    // An index outside the list is pulled to its nearest end: 10 in a list of 3 rows becomes 3 and
    // appends.
    index = std::clamp(index, 0, GetItemCount());
    rows_.insert(rows_.begin() + index, QStringList{text});
    // rows_ and states_ must grow and shrink together, as both are indexed by row.
    states_.insert(states_.begin() + index, 0);
    // The mark follows its row: with the mark on 4, an insertion at 2 moves it to 5.
    if (selectionMark_ >= index)
        ++selectionMark_;
    UpdateScrollBars();
    viewport()->update();
    return index;
}

bool CSkinListCtrl::SetItemText(int index, int subItem, const QString& text)
{
    if (ownerCount_ >= 0 || index < 0 || index >= GetItemCount() || subItem < 0)
        return false;
    QStringList& row = rows_[static_cast<size_t>(index)];
    // Missing cells are filled with empty texts: a row with one cell grows to four when cell 3 is
    // set.
    while (row.size() <= subItem)
        row.append(QString());
    row[subItem] = text;
    viewport()->update();
    return true;
}

QString CSkinListCtrl::GetItemText(int index, int subItem) const
{
    if (index < 0 || index >= GetItemCount() || subItem < 0)
        return QString();
    // In owner mode the text comes from the callback on each request; without a callback it is
    // empty.
    if (ownerCount_ >= 0)
        return ownerText_ ? ownerText_(index, subItem) : QString();
    // value() gives an empty text for a cell the row does not have.
    return rows_[static_cast<size_t>(index)].value(subItem);
}

bool CSkinListCtrl::DeleteItem(int index)
{
    if (ownerCount_ >= 0 || index < 0 || index >= GetItemCount())
        return false;
    rows_.erase(rows_.begin() + index);
    states_.erase(states_.begin() + index);
    // Deleting the marked row leaves no mark; deleting one above it moves the mark up with its
    // row.
    if (selectionMark_ == index)
        selectionMark_ = -1;
    else if (selectionMark_ > index)
        --selectionMark_;
    UpdateScrollBars();
    viewport()->update();
    return true;
}

void CSkinListCtrl::DeleteAllItems()
{
    rows_.clear();
    states_.clear();
    // Ends owner mode, after which InsertItem and SetItemText work again.
    ownerCount_ = -1;
    ownerText_ = nullptr;
    selectionMark_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

// Switches to owner mode and drops stored rows, states and mark. The callback is kept and asked
// for the drawn cells at each paint, so what it refers to must stay alive until it is replaced or
// DeleteAllItems runs.
void CSkinListCtrl::SetOwnerData(int count, std::function<QString(int, int)> text)
{
    rows_.clear();
    ownerCount_ = std::max(0, count);
    ownerText_ = std::move(text);
    states_.assign(static_cast<size_t>(ownerCount_), 0);
    selectionMark_ = -1;
    UpdateScrollBars();
    viewport()->update();
}

uint32_t CSkinListCtrl::GetItemState(int index) const
{
    return index >= 0 && index < GetItemCount() ? states_[static_cast<size_t>(index)] : 0;
}

// Changes only the bits named in mask: setting the focus with a focus mask leaves the row's
// selection alone.
void CSkinListCtrl::SetItemState(int index, uint32_t state, uint32_t mask)
{
    if (index < 0 || index >= GetItemCount())
        return;
    uint32_t& s = states_[static_cast<size_t>(index)];
    // At most one row has the focus, so giving it to this row first takes it from the others.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        for (uint32_t& other : states_)
            other &= ~LVIS_FOCUSED;
    s = (s & ~mask) | (state & mask);
    viewport()->update();
}

int CSkinListCtrl::GetFirstVisibleRow() const
{
    return verticalScrollBar()->value();
}

void CSkinListCtrl::SetFirstVisibleRow(int row)
{
    // The scroll bar limits the value to its range, so a row past the last full page stops at that
    // page.
    verticalScrollBar()->setValue(row);
}

int CSkinListCtrl::VisibleRows() const
{
    // Counts whole rows only, and at least one, so that page steps never become 0.
    return std::max(1, (viewport()->height() - listcell::kFirstRowTop) / listcell::kRowHeight);
}

// Gives the row at a viewport height, or -1 above the first row and below the last. With row 10 on
// top, a point two row heights under the first row's top is row 12.
int CSkinListCtrl::RowAt(int y) const
{
    if (y < listcell::kFirstRowTop)
        return -1;
    const int row = GetFirstVisibleRow() + (y - listcell::kFirstRowTop) / listcell::kRowHeight;
    return row < GetItemCount() ? row : -1;
}

// Adds the row to the selection and gives it the focus; callers who want it alone call DeselectAll
// first.
void CSkinListCtrl::SelectItem(int index, bool noScroll)
{
    if (index == GetItemCount() || index < 0 || index > GetItemCount())
        return;
    SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // If the list is hidden or too low to scroll, the row is selected but the mark stays where it
    // was.
    if (!noScroll && !ScrollIntoView(index))
        return;
    selectionMark_ = index;
}

bool CSkinListCtrl::ScrollIntoView(int index)
{
    const int clientBottom = viewport()->height();
    if (clientBottom < listcell::kHeaderHeight || clientBottom < 0 || !isVisible())
        return false;
    SetFirstVisibleRow(
        listcell::FirstRowAfterSelect(index, GetFirstVisibleRow(), GetItemCount(), clientBottom));
    return true;
}

// Clears only the selection; the focused row and the mark stay, so keys and Shift go on from them.
void CSkinListCtrl::DeselectAll()
{
    for (uint32_t& s : states_)
        s &= ~LVIS_SELECTED;
    viewport()->update();
}

// Starts the wait afresh at each call, so a run of key presses gives one message, kSettleMs after
// the last.
void CSkinListCtrl::RestartSettleTimer()
{
    if (settleTimer_)
        KillTimer(settleTimer_);
    settleTimer_ = SetTimer(kSettleTimer, kSettleMs);
}

// --- messages ---

LRESULT CSkinListCtrl::OnTimer(WPARAM wParam, LPARAM)
{
    if (wParam == kSettleTimer) {
        // The timer is meant to fire once, so it is stopped at its first tick.
        KillTimer(kSettleTimer);
        settleTimer_ = 0;
        // Posted and not sent, so the parent handles it after this handler has returned.
        platform::PostMessage(parentHandle(), WM_VEXO_LISTSELSETTLED, 0, 0);
    }
    return 0;
}

// A wParam of 1 shows the line at x = lParam; any other value hides it. The header gets the same
// state, as it covers the top of the list and draws its own part.
LRESULT CSkinListCtrl::OnTrackLine(WPARAM wParam, LPARAM lParam)
{
    if (wParam == 1) {
        trackLineShown_ = true;
        trackLineX_ = static_cast<int>(lParam);
    } else {
        trackLineShown_ = false;
    }
    header_.SetTrackLine(trackLineShown_, trackLineX_);
    viewport()->update();
    return 0;
}

LRESULT CSkinListCtrl::OnSkinChanged(WPARAM, LPARAM)
{
    viewport()->update();
    header_.update();
    return 0;
}

// Clicking the sorted column flips the direction between 1 and 0; another column starts with 1.
// The parent gets the column's id, not its position, and sorts while SendMessage waits.
void CSkinListCtrl::OnColumnClick(int index)
{
    if (GetItemCount() == 0 || !header_.SortingEnabled())
        return;
    const int id = header_.ItemData(index);
    if (id == header_.GetSortColumn())
        header_.SetSortDirection(header_.SortDirection() == 1 ? 0 : 1);
    else
        header_.SetSortDirection(1);
    platform::SendMessage(parentHandle(), WM_VEXO_LISTCOLUMNCLICK, static_cast<WPARAM>(id),
                          handle().toParam());
}

void CSkinListCtrl::OnTrackStep(int index, int width)
{
    // The fitted width is taken before the minimum is applied, so the minimum has the last word.
    if (header_.AutoFit())
        width = header_.FitColumn(index, width, true);
    if (width < CListHeaderCtrl::kMinTrackWidth)
        width = CListHeaderCtrl::kMinTrackWidth;
    // The line marks the column's future right edge: a left edge of 100 and a width of 80 put it
    // at x = 180.
    trackLineX_ = header_.ItemRect(index).left() + width;
    trackLineShown_ = true;
    header_.SetTrackLine(true, trackLineX_);
    viewport()->update();
}

// --- Qt events ---

void CSkinListCtrl::PlaceHeader()
{
    // The header is a child of the list and not of the viewport, so it is placed by the viewport's
    // position and raised above it.
    header_.setGeometry(viewport()->geometry().left(), viewport()->geometry().top(), viewport()->width(),
                        CListHeaderCtrl::kHeight);
    header_.raise();
}

void CSkinListCtrl::UpdateScrollBars()
{
    // With 50 rows and 10 visible the range is 0 to 40; a list that fits has the single position
    // 0.
    verticalScrollBar()->setRange(0, std::max(0, GetItemCount() - VisibleRows()));
    verticalScrollBar()->setPageStep(VisibleRows());
    int total = 0;
    for (int i = 0; i < header_.ItemCount(); ++i)
        total += header_.ItemWidth(i);
    // In pixels: columns of 900 in a viewport of 600 scroll from 0 to 300.
    horizontalScrollBar()->setRange(0, std::max(0, total - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    setHorizontalScrollBarPolicy(header_.AutoFit() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // A smaller range may have moved the scroll value, so the header is told the offset again.
    header_.SetScrollOffset(horizontalScrollBar()->value());
}

void CSkinListCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    PlaceHeader();
    UpdateScrollBars();
}

// The distances are ignored: the vertical one is in rows, so moving the picture by that many
// pixels would be wrong. The viewport is drawn anew instead.
void CSkinListCtrl::scrollContentsBy(int, int)
{
    header_.SetScrollOffset(horizontalScrollBar()->value());
    viewport()->update();
}

int CSkinListCtrl::GetFocusedRow() const
{
    const auto it =
        std::find_if(states_.cbegin(), states_.cend(), [](uint32_t s) { return s & LVIS_FOCUSED; });
    return it != states_.cend() ? static_cast<int>(it - states_.cbegin()) : -1;
}

// Works in both directions: anchor 7 and caret 4 select rows 4 to 7. The focus goes to the caret
// and the mark is not touched, so the next Shift step is measured from the same anchor.
void CSkinListCtrl::SelectRange(int anchor, int caret, bool keepOthers)
{
    if (!keepOthers)
        DeselectAll();
    for (int r = std::min(anchor, caret); r <= std::max(anchor, caret); ++r)
        SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    SetItemState(caret, LVIS_FOCUSED, LVIS_FOCUSED);
}

void CSkinListCtrl::keyPressEvent(QKeyEvent* event)
{
    const int count = GetItemCount();
    // Keys move from the focused row (where a Shift+click or an extension left it); a list whose
    // rows were read anew and given no focused row moves from its mark.
    const int focused = GetFocusedRow();
    const int current = focused >= 0 ? focused : selectionMark_;
    const int target = listcell::KeyTarget(event->key(), current, count, VisibleRows());
    if (target == listcell::kNotANavigationKey) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Restarted for any navigation key, even one that leads to the row already current.
    if (hasFocus())
        RestartSettleTimer();
    if (count == 0 || target < 0)
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if ((event->modifiers() & Qt::ShiftModifier) && selectionMark_ >= 0) {
        // Shift extends the selection from its mark, which stays where it is, to the new row;
        // with Ctrl too, the rows selected before stay selected.
        SelectRange(selectionMark_, target, ctrl);
        ScrollIntoView(target);
    } else {
        // With Ctrl the old selection stays and the target row is added to it.
        if (!ctrl)
            DeselectAll();
        SelectItem(target, false);
    }
    notifyParent(LVN_ITEMCHANGED);
}

void CSkinListCtrl::mousePressEvent(QMouseEvent* event)
{
    // The focus comes first, so the row is drawn in the focused selection colour at once.
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

// Handles button presses before Qt passes them on. The selection changes first and the click code
// goes out last, so the parent already sees the new selection. The click code is also sent for
// empty space, where nothing is selected or cleared.
bool CSkinListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        setFocus(Qt::MouseFocusReason);
        const int row = RowAt(mouse->position().toPoint().y());
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            const bool plain = !(mouse->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
            if (row >= 0 && mouse->button() == Qt::RightButton && plain &&
                (GetItemState(row) & LVIS_SELECTED)) {
                // A right click on a selected row opens the menu for the whole selection, as list
                // views do: only the focus moves to the row.
                SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
            } else if (row >= 0) {
                if (mouse->modifiers() & Qt::ControlModifier) {
                    // The exclusive or turns the row's selection on or off; the row becomes the
                    // new mark either way.
                    SetItemState(row, GetItemState(row) ^ LVIS_SELECTED, LVIS_SELECTED);
                    SetItemState(row, LVIS_FOCUSED, LVIS_FOCUSED);
                    selectionMark_ = row;
                } else if ((mouse->modifiers() & Qt::ShiftModifier) && selectionMark_ >= 0) {
                    SelectRange(selectionMark_, row, false);
                } else {
                    DeselectAll();
                    // No scrolling, as the row is already under the pointer; the mark is then set
                    // without depending on ScrollIntoView.
                    SelectItem(row, true);
                }
                notifyParent(LVN_ITEMCHANGED);
            }
            notifyParent(event->type() == QEvent::MouseButtonDblClick ? platform::NM_DBLCLK
                         : mouse->button() == Qt::RightButton         ? platform::NM_RCLICK
                                                                      : platform::NM_CLICK);
        }
        return true;
    }
    if (event->type() == QEvent::Paint) {
        paintEvent(static_cast<QPaintEvent*>(event));
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CSkinListCtrl::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Selected rows have other fill and grid colours without the focus, so they must be drawn
    // again.
    viewport()->update();
}

void CSkinListCtrl::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Paints in layers: stripes, column lines, cells row by row, and the tracking line on top.
// Positions come from the header's item rectangles, so cells stay aligned with their columns while
// scrolling.
void CSkinListCtrl::paintEvent(QPaintEvent*)
{
    platform::DeviceContext dc(viewport());
    QPainter& painter = dc.painter();
    CSkinManager* skin = GetSkinManager();
    const QRect client = viewport()->rect();
    const int count = GetItemCount();
    const int first = GetFirstVisibleRow();
    const int scrollX = horizontalScrollBar()->value();
    const bool focused = hasFocus();
    // The right end of the columns in the viewport: widths of 500 scrolled by 100 end at x = 400,
    // where the stripes beside the rows begin.
    const int totalWidth = header_.SumColumnWidths() - scrollX;

    // Stripes: the band under the header, then one band per row; cells paint over the rows' part.
    painter.fillRect(QRect(0, listcell::kHeaderHeight, client.width(), 2), Colour(SC_LIST_LINE_EVEN_BG));
    for (int band = 0, y = listcell::kFirstRowTop; y < client.height(); ++band, y += listcell::kRowHeight) {
        // A band next to a real row is filled only right of the columns, as cells cover the rest;
        // below the last row it takes the full width.
        const bool beside = first + band < count;
        const int left = beside ? std::max(0, totalWidth) : 0;
        painter.fillRect(QRect(left, y, client.width() - left, listcell::kRowHeight),
                         Colour(listcell::StripeSlot(first, band)));
    }
    // The grid below the header.
    painter.setPen(Colour(SC_LIST_UNSEL_LINE));
    // These lines reach to the bottom, so the columns stay visible below the last row.
    for (int i = 0; i < header_.ItemCount(); ++i) {
        const QRect item = header_.ItemRect(i);
        painter.drawLine(item.right(), listcell::kHeaderHeight, item.right(), client.height());
    }

    const QImage checks = skin->GetPart(91)->image();
    // One row more than fits whole, to cover a row cut off at the bottom: from row 10 with 8
    // visible, up to 18. An empty list gives -1 and the loop does not run.
    const int last = std::min(count - 1, first + VisibleRows());
    for (int row = first; row <= last; ++row) {
        const int top = listcell::kFirstRowTop + (row - first) * listcell::kRowHeight;
        const bool selected = (GetItemState(row) & LVIS_SELECTED) != 0;
        // Column 1 holds the read mark, which sets the text colour of the whole row.
        const QString readMark = GetItemText(row, 1);
        for (int sub = 0; sub < header_.ItemCount(); ++sub) {
            const QRect item = header_.ItemRect(sub);
            // Columns scrolled out of view are skipped before their texts are fetched.
            if (item.right() < 0 || item.left() > client.width())
                continue;
            const QRect cell(item.left(), top, item.width(), listcell::kRowHeight);
            HeaderItemInfo info;
            header_.GetColumnInfo(sub, info);
            // The text is looked up by the column's data id, which need not equal its place in the
            // header.
            const QString text = GetItemText(row, header_.ItemData(sub));
            painter.fillRect(cell, Colour(listcell::BackgroundSlot(row, selected, focused)));
            if (info.flags & HCF_STATEICON) {
                const int part = listcell::StateIconPart(text);
                if (part >= 0)
                    listheader::DrawKeyedPicture(painter, skin->GetPart(part)->image(), cell.center().x() - 6,
                                                 cell.center().y() - 4);
            }
            if (!(info.flags & HCF_NOTEXT)) {
                painter.setFont(selected ? selTextFont_ : textFont_);
                painter.setPen(Colour(listcell::TextSlot(selected, readMark)));
                const QRect r = cell.adjusted(5, 2, -2, -2);
                painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
            }
            // The cell's fill has covered the column line drawn earlier, so it is drawn again in
            // the row's own colour.
            painter.setPen(Colour(listcell::GridSlot(selected, focused)));
            painter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            if (info.flags & HCF_PROGRESSBAR) {
                const int percent = listcell::PercentOf(text);
                if (percent > 0) {
                    // Leaves 5 pixels on the left and 39 on the right, where the 34-pixel label
                    // box goes: a 144-pixel cell gets a 100-pixel bar.
                    const QRect bar(cell.left() + 5, cell.top(), cell.width() - 5 - 39, cell.height());
                    skin->DrawProgress(dc, bar, percent);
                    const QRect label =
                        QRect(cell.right() + 1 - 34, cell.top(), 34, cell.height()).adjusted(5, 2, -2, -2);
                    // In a column of 29 pixels or less the label would begin at or before the
                    // cell's left edge, so it is left out.
                    if (label.left() > cell.left()) {
                        painter.setFont(percentFont_);
                        painter.setPen(Colour(listcell::PercentTextSlot(selected)));
                        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                         text + QLatin1Char('%'));
                    }
                }
            }
            // The picture must hold three squares of 13 pixels; CheckImage picks the one at x = 13
            // or 26.
            if ((info.flags & HCF_CHECKBOX) && checks.width() >= 39) {
                const int image = listcell::CheckImage(GetItemState(row));
                listheader::DrawKeyedPicture(painter, checks.copy(image * 13, 0, 13, 13), cell.left(),
                                             cell.top());
            }
        }
    }
    // Drawn last so that no cell covers it.
    if (trackLineShown_) {
        painter.setPen(Qt::black);
        painter.drawLine(trackLineX_, 0, trackLineX_, client.height());
    }
}
