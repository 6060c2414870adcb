/*
 * Lays out two panes on either side of a bar that the widget paints itself, side by side or one
 * above the other. PlaceBar does the layout for start-up, resizing, dragging, collapsing and a
 * change of orientation, then reports the bar to the linked window. A drag begins in the
 * application-wide event filter, goes on through grabbed mouse events with only a ghost moving,
 * and changes the layout in EndDrag. Create has to come first, since it sets up the panes, the
 * ghost and the filter.
 */
#include "controls/splitter_ctrl.h"

#include "controls/list_header_ctrl.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "platform/message_queue.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

int GetProfileIntValue(const QString& section, const QString& entry, int defaultValue)
{
    const QString text = RegReadString(section, entry, true, true);
    return text.isEmpty() ? defaultValue : listheader::ReadDecimal(text);
}

void WriteProfileIntValue(const QString& section, const QString& entry, int value)
{
    RegWriteString(section, entry, QString::number(value), true, true);
}

namespace {

QString Section(const char* name, unsigned id)
{
    return QStringLiteral("%1%2").arg(QLatin1String(name)).arg(id);
}

}  // namespace

CSplitterCtrl::CSplitterCtrl() : QWidget(nullptr), platform::WindowBase(this) {}

CSplitterCtrl::~CSplitterCtrl()
{
    qApp->removeEventFilter(this);
}

const platform::MessageMap* CSplitterCtrl::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CSplitterCtrl>(WindowBase::messageMap())
                                                .on(WM_VEXO_SPLITTERRECT, &CSplitterCtrl::OnSplitterRect)
                                                .on(WM_VEXO_SKINCHANGED, &CSplitterCtrl::OnSkinChanged)
                                                .build();
    return &map;
}

bool CSplitterCtrl::Create(unsigned style, QWidget* parent, QWidget* paneA, QWidget* paneB, unsigned id,
                           const QRect& rect, int extra, int minA, int minB, int thickness, bool keepState)
{
    setParent(parent);
    setGeometry(rect);
    setControlId(static_cast<int>(id));
    setMouseTracking(true);
    id_ = id;
    extra_ = extra;
    keepState_ = keepState;
    thickness_ = std::max(1, thickness);
    minLeft_ = minTop_ = minA;
    minRight_ = minBottom_ = minB;
    // Both orientations share the two panes and their minimums: A is left or top, B is right or
    // bottom.
    left_ = top_ = paneA;
    right_ = bottom_ = paneB;
    for (QWidget* pane : {paneA, paneB})
        if (pane)
            pane->setParent(this);
    style_ = (style & 3) == 2 ? 2 : 1;
    if (keepState) {
        // A stored orientation wins over the one passed in; anything but 1 or 2 is ignored.
        const int stored = GetProfileIntValue(Section("splt\\style", id), QStringLiteral("style"), 0);
        if (stored == 1 || stored == 2)
            style_ = stored;
    }
    // The ghost belongs to the parent, so MoveGhost has to place it in the parent's coordinates.
    // It lets mouse events through so as not to disturb the drag.
    ghost_ = new QWidget(parent);
    ghost_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ghost_->setAutoFillBackground(true);
    QPalette palette = ghost_->palette();
    palette.setColor(QPalette::Window, QColor(80, 80, 80));
    ghost_->setPalette(palette);
    ghost_->hide();
    OnSkinChanged(0, 0);
    SetupLayout(-1);
    qApp->installEventFilter(this);
    if (parent)
        show();
    return true;
}

LRESULT CSplitterCtrl::OnSkinChanged(WPARAM, LPARAM)
{
    barColour_ = QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_COMMON_OUTLINE)));
    update();
    return 0;
}

// The first pane's minimum is applied last, so it wins when there is no room for both: with
// Length() at 100 and both minimums at 60, every p gives 60.
int CSplitterCtrl::Limit(int p) const
{
    const int minA = Vertical() ? minLeft_ : minTop_;
    const int minB = Vertical() ? minRight_ : minBottom_;
    return std::max(minA, std::min(p, Length() - minB));
}

// Gives the bar centre for a collapsed layout. With a thickness of 6, a collapsed first pane gives
// 3, which puts the bar on pixels 0-5; with barOutside_ it gives -3, which puts the bar on -6 to
// -1, out of sight.
int CSplitterCtrl::EdgePosition()
{
    const int half = thickness_ / 2;
    if (FirstCollapsed())
        return barOutside_ ? -half : half;
    // The second pane collapses only when an orientation switch carried that state over.
    const int end = Vertical() ? width() - 1 : height();
    return barOutside_ ? end + half : end - half;
}

// -1 reads the stored position of the current orientation, with 0 as the default. A positive
// position is capped to leave the second pane its minimum, and the first pane's minimum is applied
// after that.
void CSplitterCtrl::SetupLayout(int position)
{
    const bool vertical = Vertical();
    if (position == -1) {
        position = vertical
                       ? GetProfileIntValue(Section("splt\\init_v", id_), QStringLiteral("VertSplitPos"), 0)
                       : GetProfileIntValue(Section("splt\\init_h", id_), QStringLiteral("HorizSplitPos"), 0);
    } else if (position > 0) {
        position = std::min(position, Length() - (vertical ? minRight_ : minBottom_));
    }
    position = std::max(position, vertical ? minLeft_ : minTop_);
    if (!FirstCollapsed() && !SecondCollapsed()) {
        PlaceBar(position + thickness_ / 2);
    } else {
        PlaceBar(EdgePosition());
        if (First())
            First()->setVisible(!FirstCollapsed());
        if (Second())
            Second()->setVisible(!SecondCollapsed());
        savedExtent_ = position;
    }
    update();
}

// p is the centre of the bar. With a thickness of 6 and p = 100, a vertical bar takes pixels
// 97-102, the first pane 0-96, and the second starts at 103; posV_ becomes 97 + 3 = 100 again.
void CSplitterCtrl::PlaceBar(int p)
{
    const bool collapsed = FirstCollapsed() || SecondCollapsed();
    const int half = thickness_ / 2;
    if (Vertical()) {
        // A collapsed bar belongs at the edge, so the minimum must not push it back.
        if (!collapsed)
            p = std::max(p, minLeft_);
        barV_ = QRect(QPoint(p - half, 0), QPoint(p - half + thickness_ - 1, height() - 1));
        const QRect a(QPoint(0, 0), QPoint(barV_.left() - 1, height() - 1));
        const QRect b(QPoint(barV_.right() + 1, 0), QPoint(width() - 1, height() - 1));
        if (left_ && left_->geometry() != a)
            left_->setGeometry(a);
        if (right_ && right_->geometry() != b)
            right_->setGeometry(b);
        // With the bar at or beyond the left edge the first pane's width is 0 or negative; max
        // then leaves the position at half.
        posV_ = std::max(0, a.width()) + half;
    } else {
        if (!collapsed)
            p = std::max(p, minTop_);
        barH_ = QRect(QPoint(0, p - half), QPoint(width() - 1, p - half + thickness_ - 1));
        const QRect a(QPoint(0, 0), QPoint(width() - 1, barH_.top() - 1));
        const QRect b(QPoint(0, barH_.bottom() + 1), QPoint(width() - 1, height() - 1));
        if (bottom_ && bottom_->geometry() != b)
            bottom_->setGeometry(b);
        if (top_ && top_->geometry() != a)
            top_->setGeometry(a);
        posH_ = std::max(0, a.height()) + half;
    }
    TellLinked();
    update();
}

void CSplitterCtrl::resizeEvent(QResizeEvent*)
{
    // A size of 0 × 0 is passed over so that the limits do not change the position before there is
    // a real size.
    if (width() == 0 && height() == 0)
        return;
    if (IsCollapsed())
        PlaceBar(EdgePosition());
    else
        PlaceBar(Limit(Position()));
    update();
}

bool CSplitterCtrl::IsCollapsed() const
{
    return Vertical() ? (leftCollapsed_ || rightCollapsed_) : (topCollapsed_ || bottomCollapsed_);
}

void CSplitterCtrl::CollapseFirst()
{
    QWidget* first = First();
    if (!first)
        return;
    // The flag goes first, because EdgePosition and PlaceBar depend on it, and the extent is read
    // before PlaceBar shrinks the pane.
    FirstCollapsed() = true;
    savedExtent_ = Vertical() ? first->width() : first->height();
    PlaceBar(EdgePosition());
    first->hide();
}

void CSplitterCtrl::CollapseFirstPane(bool barOutside)
{
    barOutside_ = barOutside;
    CollapseFirst();
    // Lets go of the mouse when the pane is collapsed in the middle of a drag; EndDrag has already
    // cleared the flag when it calls this.
    if (holdsCapture_) {
        releaseMouse();
        holdsCapture_ = false;
    }
    update();
}

// Reopens at most one pane per call and returns true even when none was collapsed. The flag is
// cleared before PlaceBar so that the minimum applies again.
bool CSplitterCtrl::RestorePane()
{
    QWidget* pane = nullptr;
    if (Vertical()) {
        if (leftCollapsed_) {
            leftCollapsed_ = false;
            pane = left_;
        } else if (rightCollapsed_) {
            rightCollapsed_ = false;
            pane = right_;
        }
    } else {
        if (bottomCollapsed_) {
            bottomCollapsed_ = false;
            pane = bottom_;
        } else if (topCollapsed_) {
            topCollapsed_ = false;
            pane = top_;
        }
    }
    if (pane) {
        PlaceBar(Limit(savedExtent_ + thickness_ / 2));
        pane->show();
    }
    update();
    return true;
}

void CSplitterCtrl::SetStyle(int style)
{
    if (style == style_ || (style != 1 && style != 2))
        return;
    // Taken before style_ changes, because these accessors answer for the current orientation.
    const bool collapsed = IsCollapsed();
    const int oldPos = Position();
    const bool firstCollapsed = FirstCollapsed();
    const bool secondCollapsed = SecondCollapsed();
    const bool panes = First() && Second();
    style_ = style;
    if (!panes)
        return;
    FirstCollapsed() = firstCollapsed;
    SecondCollapsed() = secondCollapsed;
    // The other orientation's collapse flags are not this layout's any more.
    if (Vertical())
        topCollapsed_ = bottomCollapsed_ = false;
    else
        leftCollapsed_ = rightCollapsed_ = false;
    // A collapsed layout scales the extent it would restore, not the bar's place at the edge.
    const int basis = collapsed ? savedExtent_ : oldPos;
    int position = 0;
    if (Vertical()) {
        // The split keeps its proportion: 100 of a height of 400 becomes 200 of a width of 800.
        // The product is formed in 64 bits so that it cannot overflow, and a side of 0 leaves
        // position 0, which SetupLayout raises to the minimum.
        if (height() > 0)
            position = static_cast<int>(static_cast<long long>(width()) * basis / height());
    } else if (width() > 0) {
        position = static_cast<int>(static_cast<long long>(height()) * basis / width());
    }
    // Panes hidden by the old layout's collapse show again unless this one collapses them too.
    for (QWidget* pane : {left_.data(), right_.data()})
        if (pane)
            pane->show();
    SetupLayout(position);
    update();
}

// Stores the position of the current orientation only, with or without keepState_. A collapsed
// splitter saves the extent to restore; the collapse itself is not stored.
void CSplitterCtrl::SaveState()
{
    if (keepState_)
        WriteProfileIntValue(Section("splt\\style", id_), QStringLiteral("style"), style_);
    if (Vertical()) {
        if (IsCollapsed())
            posV_ = savedExtent_;
        if (posV_ > 0)
            WriteProfileIntValue(Section("splt\\init_v", id_), QStringLiteral("VertSplitPos"), posV_);
    } else {
        if (IsCollapsed())
            posH_ = savedExtent_;
        if (posH_ > 0)
            WriteProfileIntValue(Section("splt\\init_h", id_), QStringLiteral("HorizSplitPos"), posH_);
    }
}

void CSplitterCtrl::SetLinkedWindow(platform::WindowHandle window)
{
    linked_ = window;
    TellLinked();
}

void CSplitterCtrl::TellLinked()
{
    if (!linked_)
        return;
    // Stays empty while the splitter is hidden inside a parent, so the receiver finds no overlap.
    QRect bar;
    if (isVisible() || !parentWidget()) {
        const QRect r = BarRect();
        // One pixel longer at both ends and one thinner on both sides, so that a bar which only
        // touches another at its end still overlaps it: a vertical bar on x 97-102 with a height
        // of 200 is sent as x 98-101, y -1 to 200.
        const QRect longer = Vertical() ? r.adjusted(1, -1, -1, 1) : r.adjusted(-1, 1, 1, -1);
        bar = QRect(mapToGlobal(longer.topLeft()), longer.size());
    }
    // The message carries the address of a local, so the receiver has to copy what it needs before
    // returning.
    platform::SendMessage(linked_, WM_VEXO_SPLITTERRECT, static_cast<WPARAM>(style_),
                          static_cast<LPARAM>(reinterpret_cast<intptr_t>(&bar)));
}

LRESULT CSplitterCtrl::OnSplitterRect(WPARAM wParam, LPARAM lParam)
{
    const auto* screen = reinterpret_cast<const QRect*>(static_cast<intptr_t>(lParam));
    if (!screen)
        return 0;
    QRect local = screen->isEmpty() ? QRect() : QRect(mapFromGlobal(screen->topLeft()), screen->size());
    const QRect meet = local.intersected(BarRect());
    linkedStyle_ = static_cast<int>(wParam);
    // Both the old and the new overlap are repainted; an empty rectangle from the sender clears
    // the old one.
    if (meet != linkedMeet_) {
        update(linkedMeet_);
        linkedMeet_ = meet;
        update(linkedMeet_);
    }
    return 0;
}

void CSplitterCtrl::showEvent(QShowEvent*)
{
    TellLinked();
}

void CSplitterCtrl::hideEvent(QHideEvent*)
{
    TellLinked();
}

// --- mouse ---

QRect CSplitterCtrl::HotZone() const
{
    const QRect bar = BarRect();
    const QRect wide =
        Vertical() ? bar.adjusted(-kHotZone, 0, kHotZone, 0) : bar.adjusted(0, -kHotZone, 0, kHotZone);
    return QRect(mapToGlobal(wide.topLeft()), wide.size());
}

// Returning true swallows the event, so a left press near the bar starts a drag and does not reach
// the pane beneath. During a drag it returns false to let the grabbed events through to the
// splitter's own handlers.
bool CSplitterCtrl::FilterMouseMessage(const platform::Message& message)
{
    if (!isVisible() || Dragging())
        return false;
    const QPoint global(message.ptX, message.ptY);
    if (!HotZone().contains(global))
        return false;
    if (message.message == platform::WM_MOUSEMOVE) {
        setCursor(Vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        platform::TrackMouseEvent(handle(), platform::TME_LEAVE);
        return true;
    }
    if (message.message == platform::WM_LBUTTONDOWN) {
        StartDrag(mapFromGlobal(global));
        return true;
    }
    return false;
}

bool CSplitterCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
        return false;
    // The filter sees events of the whole application: the cast turns away objects that are not
    // widgets, and the window test leaves other top-level windows alone, such as a dialog over the
    // bar.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window())
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse->button() != Qt::LeftButton)
        return false;
    platform::Message message;
    message.message = event->type() == QEvent::MouseMove ? platform::WM_MOUSEMOVE : platform::WM_LBUTTONDOWN;
    const QPoint global = mouse->globalPosition().toPoint();
    message.ptX = global.x();
    message.ptY = global.y();
    return FilterMouseMessage(message);
}

QRect CSplitterCtrl::GhostRect() const
{
    return ghost_ && ghost_->isVisible() ? ghost_->geometry() : QRect();
}

void CSplitterCtrl::MoveGhost(int along)
{
    if (!ghost_)
        return;
    const int half = thickness_ / 2;
    const QPoint origin = parentWidget() ? mapTo(parentWidget(), QPoint(0, 0)) : QPoint(0, 0);
    if (Vertical())
        ghost_->setGeometry(origin.x() + along - half, origin.y(), thickness_, height());
    else
        ghost_->setGeometry(origin.x(), origin.y() + along - half, width(), thickness_);
    ghost_->show();
    ghost_->raise();
}

void CSplitterCtrl::StartDrag(const QPoint& local)
{
    holdsCapture_ = false;
    releaseAtUp_ = true;
    const int along = Vertical() ? local.x() : local.y();
    (Vertical() ? draggingV_ : draggingH_) = true;
    dragStart_ = dragLast_ = along;
    MoveGhost(Position());
    focusBefore_ = QApplication::focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::MouseFocusReason);
    grabMouse(Vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    // Set only once the mouse is grabbed; EndDrag takes an unmoved release as a click only while
    // this is true.
    holdsCapture_ = true;
}

void CSplitterCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (BarRect().contains(p))
        setCursor(Vertical() ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    if (!Dragging())
        return;
    // Limited here so that the ghost does not show a place the bar could not take on release.
    const int along = Limit(Vertical() ? p.x() : p.y());
    MoveGhost(along);
    dragLast_ = along;
}

void CSplitterCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!Dragging())
        return;
    EndDrag(event->position().toPoint());
}

void CSplitterCtrl::EndDrag(const QPoint& local)
{
    const int along = Vertical() ? local.x() : local.y();
    const int distance = along - dragStart_;
    // Remembered, then cleared before the collapse, so that CollapseFirstPane does not release the
    // mouse a second time.
    const bool held = holdsCapture_;
    if (releaseAtUp_) {
        releaseMouse();
        releaseAtUp_ = false;
    }
    holdsCapture_ = false;
    if (held && distance == 0) {
        if (IsCollapsed())
            RestorePane();
        else
            CollapseFirstPane(false);
    } else if (IsCollapsed()) {
        RestorePane();
    }
    const int limited = Limit(along);
    if (ghost_)
        ghost_->hide();
    // The bar centre goes to the pointer rather than moving by the distance: pressed at 102 and
    // released at 150, it lands at 150 if the limits allow. This also replaces the position
    // RestorePane has just set.
    if (distance != 0)
        PlaceBar(limited);
    draggingV_ = draggingH_ = false;
    update();
}

// Only the ghost has moved so far, so hiding it without calling PlaceBar keeps the old layout.
// Focus goes back to the widget that had it before StartDrag took it to receive Escape.
void CSplitterCtrl::CancelDrag()
{
    if (ghost_)
        ghost_->hide();
    releaseMouse();
    holdsCapture_ = releaseAtUp_ = false;
    if (focusBefore_)
        focusBefore_->setFocus();
    draggingV_ = draggingH_ = false;
}

void CSplitterCtrl::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && Dragging()) {
        CancelDrag();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CSplitterCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(BarRect(), barColour_);
}
