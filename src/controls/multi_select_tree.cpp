#include "controls/multi_select_tree.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QtGlobal>

CMultiSelectableTreeCtrl::CMultiSelectableTreeCtrl(QWidget* parent)
    : QTreeWidget(parent), platform::WindowBase(this)
{
    // The control keeps the selection itself; the view only shows it.
    setSelectionMode(QAbstractItemView::MultiSelection);
    setHeaderHidden(true);
    QObject::connect(this, &QTreeWidget::itemCollapsed, this,
                     [this](QTreeWidgetItem* item) { OnCollapse(item); });
    bandScrollTimer_.setInterval(75);
    QObject::connect(&bandScrollTimer_, &QTimer::timeout, this, [this] {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (gesture_ == Gesture::Band && !viewport()->rect().contains(p))
            DragBandTo(p);
    });
}

QList<QTreeWidgetItem*> CMultiSelectableTreeCtrl::VisibleOrder() const
{
    QList<QTreeWidgetItem*> order;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        order.append(item);
        if (item->isExpanded())
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        walk(topLevelItem(i));
    return order;
}

void CMultiSelectableTreeCtrl::PlainSet(QTreeWidgetItem* item, bool selected)
{
    if (item)
        item->setSelected(selected);
}

bool CMultiSelectableTreeCtrl::SetMultiSelect(bool on)
{
    const bool previous = multi_;
    multi_ = on;
    if (!on) {
        QTreeWidgetItem* caret = currentItem();
        const bool caretSelected = caret && caret->isSelected();
        for (QTreeWidgetItem* item : VisibleOrder())
            if (item != caret)
                PlainSet(item, false);
        if (caret && caretSelected)
            setCurrentItem(caret, 0, QItemSelectionModel::NoUpdate);
    }
    return previous;
}

int CMultiSelectableTreeCtrl::CountSelected() const
{
    int n = 0;
    for (QTreeWidgetItem* item : VisibleOrder())
        n += item->isSelected() ? 1 : 0;
    return n;
}

QTreeWidgetItem* CMultiSelectableTreeCtrl::FirstSelected() const
{
    for (QTreeWidgetItem* item : VisibleOrder())
        if (item->isSelected())
            return item;
    return nullptr;
}

QTreeWidgetItem* CMultiSelectableTreeCtrl::NextSelected(QTreeWidgetItem* after) const
{
    const QList<QTreeWidgetItem*> order = VisibleOrder();
    for (qsizetype i = order.indexOf(after) + 1; i > 0 && i < order.size(); ++i)
        if (order[i]->isSelected())
            return order[i];
    return nullptr;
}

void CMultiSelectableTreeCtrl::CollectSelected(QList<QTreeWidgetItem*>& out) const
{
    out.clear();
    for (QTreeWidgetItem* item : VisibleOrder())
        if (item->isSelected())
            out.append(item);
}

platform::LRESULT CMultiSelectableTreeCtrl::SendOwnNotify(platform::NotifyHeader& header)
{
    const bool was = emulating_;
    emulating_ = true;
    const platform::LRESULT result = notifyParent(header);
    emulating_ = was;
    return result;
}

bool CMultiSelectableTreeCtrl::SetItemState(QTreeWidgetItem* item, uint32_t state, uint32_t mask)
{
    if (!item)
        return false;
    if (!multi_) {
        if (mask & TVIS_FOCUSED)
            setCurrentItem((state & TVIS_FOCUSED) ? item : nullptr, 0, QItemSelectionModel::NoUpdate);
        if (mask & TVIS_SELECTED)
            PlainSet(item, state & TVIS_SELECTED);
        return true;
    }
    QTreeWidgetItem* caret = currentItem();
    const bool caretWasSelected = caret && caret->isSelected();
    const bool wasSelected = item->isSelected();
    uint32_t workState = state & ~TVIS_FOCUSED;
    uint32_t workMask = mask & ~TVIS_FOCUSED;
    if ((mask & TVIS_FOCUSED) && (state & TVIS_FOCUSED)) {
        // Moving the caret must neither drop the old caret's selection nor select the new one.
        const QSignalBlocker block(selectionModel());
        setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        if (caret && caret != item)
            PlainSet(caret, caretWasSelected);
        if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED)) {
            if (!(item == caret && !caretWasSelected) && wasSelected) {
                workMask &= ~TVIS_SELECTED;
                workState &= ~TVIS_SELECTED;
            }
        } else if (!(mask & TVIS_SELECTED)) {
            PlainSet(item, wasSelected);
        }
    } else if ((mask & TVIS_FOCUSED) && item == caret) {
        setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
        if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED)) {
            PlainSet(item, wasSelected);
            if (wasSelected) {
                workMask &= ~TVIS_SELECTED;
                workState &= ~TVIS_SELECTED;
            }
        } else if (!(mask & TVIS_SELECTED)) {
            PlainSet(item, wasSelected);
        }
    }
    if (!workMask)
        return true;
    if (workMask & TVIS_SELECTED) {
        const bool select = workState & TVIS_SELECTED;
        if (select == item->isSelected())
            return true;
        TreeNotify notify;
        notify.hdr.code = TVN_SELCHANGING;
        (select ? notify.newItem : notify.oldItem) = item;
        if (SendOwnNotify(notify.hdr) != 0)
            return false;
        PlainSet(item, select);
        notify.hdr.code = TVN_SELCHANGED;
        SendOwnNotify(notify.hdr);
    }
    return true;
}

uint32_t CMultiSelectableTreeCtrl::GetItemState(QTreeWidgetItem* item, uint32_t mask) const
{
    if (!item)
        return 0;
    uint32_t state = item->isSelected() ? TVIS_SELECTED : 0;
    if (item == currentItem())
        state |= TVIS_FOCUSED;
    return state & mask;
}

bool CMultiSelectableTreeCtrl::FocusItem(QTreeWidgetItem* item)
{
    if (item)
        return SetItemState(item, TVIS_FOCUSED, TVIS_FOCUSED);
    if (QTreeWidgetItem* caret = currentItem())
        return SetItemState(caret, 0, TVIS_FOCUSED);
    return false;
}

void CMultiSelectableTreeCtrl::SelectAllItems(bool select)
{
    SelectAllExcept(select, nullptr);
}

void CMultiSelectableTreeCtrl::SelectAllExcept(bool select, QTreeWidgetItem* skip)
{
    for (QTreeWidgetItem* item : VisibleOrder())
        if (item != skip && item->isSelected() != select)
            SetItemState(item, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
}

void CMultiSelectableTreeCtrl::SelectSpan(QTreeWidgetItem* a, QTreeWidgetItem* b, bool only)
{
    bool inside = false;
    bool done = false;
    for (QTreeWidgetItem* item : VisibleOrder()) {
        if (!inside && !done && (item == a || item == b)) {
            inside = true;
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            if (a == b || (item == a ? b : a) == nullptr) {
                inside = false;
                done = true;
            }
            continue;
        }
        if (inside) {
            SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            if (item == a || item == b) {
                inside = false;
                done = true;
            }
            continue;
        }
        if (only && item->isSelected())
            SetItemState(item, 0, TVIS_SELECTED);
    }
}

bool CMultiSelectableTreeCtrl::SelectDescendants(QTreeWidgetItem* parent, bool select, bool recurse)
{
    bool caretSeen = false;
    if (!parent)
        return false;
    for (int i = 0; i < parent->childCount(); ++i) {
        QTreeWidgetItem* child = parent->child(i);
        if (child == currentItem())
            caretSeen = true;
        if (child->isSelected() != select)
            SetItemState(child, select ? TVIS_SELECTED : 0, TVIS_SELECTED);
        if (recurse && child->isExpanded())
            caretSeen = SelectDescendants(child, select, true) || caretSeen;
    }
    return caretSeen;
}

void CMultiSelectableTreeCtrl::OnCollapse(QTreeWidgetItem* item)
{
    if (!multi_)
        return;
    // The children are hidden now: deselect every descendant, expanded or not.
    std::function<bool(QTreeWidgetItem*)> clear = [&](QTreeWidgetItem* parent) {
        bool caret = false;
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            caret = caret || child == currentItem();
            if (child->isSelected())
                SetItemState(child, 0, TVIS_SELECTED);
            caret = clear(child) || caret;
        }
        return caret;
    };
    if (clear(item) && !item->isSelected())
        setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
}

// --- mouse ---

void CMultiSelectableTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    QTreeWidgetItem* hit = itemAt(p);
    if (!multi_ || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    // The expand button left of the item's row.
    if (hit && p.x() < visualItemRect(hit).left() && hit->childCount() > 0) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    pressPos_ = p;
    pressButton_ = event->button();
    pressMods_ = event->modifiers();
    dragged_ = false;
    const bool ctrl = pressMods_ & Qt::ControlModifier;
    const bool shift = pressMods_ & Qt::ShiftModifier;
    const bool left = pressButton_ == Qt::LeftButton;
    if (!hit) {
        setFocus(Qt::MouseFocusReason);
        gesture_ = Gesture::Band;
        band_ = QRect();
        bandDrawn_ = false;
        bandStartContent_ = p + ContentOffset();
        bandScrollTimer_.start();
        remembered_.clear();
        if (ctrl || shift)
            CollectSelected(remembered_);
        return;
    }
    pressItem_ = hit;
    gesture_ = Gesture::Click;
    if (left && shift) {
        if (!anchor_)
            anchor_ = currentItem();
        SelectSpan(anchor_, hit, !ctrl);
        SetItemState(hit, TVIS_FOCUSED, TVIS_FOCUSED);
    } else if ((left && !shift) || (!left && !ctrl && !shift)) {
        if (!ctrl) {
            if (!hit->isSelected())
                SelectAllExcept(false, hit);
            SetItemState(hit, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
        }
        if (left)
            anchor_ = nullptr;
    } else if (!shift) {
        anchor_ = hit;
    }
}

void CMultiSelectableTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!multi_ || gesture_ == Gesture::None) {
        QTreeWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint p = event->position().toPoint();
    if (!dragged_ && (p - pressPos_).manhattanLength() <= QApplication::startDragDistance())
        return;
    if (gesture_ == Gesture::Click) {
        if (!dragged_) {
            dragged_ = true;
            SetItemState(pressItem_, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
            TreeNotify notify;
            notify.hdr.code = pressButton_ == Qt::LeftButton ? TVN_BEGINDRAG : TVN_BEGINRDRAG;
            notify.newItem = pressItem_;
            notify.drag = pressPos_;
            SendOwnNotify(notify.hdr);
        }
        return;
    }
    DragBandTo(p);
}

void CMultiSelectableTreeCtrl::DragBandTo(const QPoint& p)
{
    if (!dragged_) {
        dragged_ = true;
        if (!(pressMods_ & (Qt::ControlModifier | Qt::ShiftModifier)))
            SelectAllItems(false);
    }
    const QRect client = viewport()->rect();
    if (p.y() < client.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.y() > client.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (p.x() < client.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (p.x() > client.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    band_ = QRect(bandStartContent_ - ContentOffset(), p).normalized();
    bandDrawn_ = true;
    ApplyBand();
    viewport()->update();
}

void CMultiSelectableTreeCtrl::ApplyBand()
{
    const bool ctrl = pressMods_ & Qt::ControlModifier;
    const bool shift = pressMods_ & Qt::ShiftModifier;
    for (QTreeWidgetItem* item : VisibleOrder()) {
        QRect r = visualItemRect(item);
        if (!bandLabel_)
            r = QRect(0, r.top(), viewport()->width(), r.height());
        const bool remembered = remembered_.contains(item);
        if (r.intersects(band_)) {
            if (!item->isSelected() && !remembered)
                SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
            else if (ctrl && remembered)
                SetItemState(item, 0, TVIS_SELECTED);
            else if (shift && remembered)
                remembered_.removeAll(item);
        } else {
            if (item->isSelected() && !remembered)
                SetItemState(item, 0, TVIS_SELECTED);
            else if (remembered && !item->isSelected())
                SetItemState(item, TVIS_SELECTED, TVIS_SELECTED);
        }
    }
}

void CMultiSelectableTreeCtrl::EndBand(bool notify)
{
    if (!bandDrawn_ && !(pressMods_ & (Qt::ControlModifier | Qt::ShiftModifier)))
        SelectAllItems(false);
    bandScrollTimer_.stop();
    bandDrawn_ = false;
    band_ = QRect();
    gesture_ = Gesture::None;
    viewport()->update();
    if (notify) {
        platform::NotifyHeader header;
        header.code = pressButton_ == Qt::LeftButton ? platform::NM_CLICK : platform::NM_RCLICK;
        SendOwnNotify(header);
    }
}

void CMultiSelectableTreeCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!multi_ || gesture_ == Gesture::None) {
        QTreeWidget::mouseReleaseEvent(event);
        return;
    }
    if (gesture_ == Gesture::Band) {
        EndBand(true);
        return;
    }
    gesture_ = Gesture::None;
    if (dragged_)
        return;
    const bool ctrl = pressMods_ & Qt::ControlModifier;
    const bool shift = pressMods_ & Qt::ShiftModifier;
    if (pressButton_ == Qt::LeftButton && !shift) {
        uint32_t bit = TVIS_SELECTED;
        if (ctrl)
            bit = pressItem_->isSelected() ? 0 : TVIS_SELECTED;
        else
            SelectAllExcept(false, pressItem_);
        SetItemState(pressItem_, TVIS_FOCUSED | bit, TVIS_SELECTED | TVIS_FOCUSED);
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    platform::NotifyHeader header;
    header.code = pressButton_ == Qt::LeftButton ? platform::NM_CLICK : platform::NM_RCLICK;
    SendOwnNotify(header);
}

void CMultiSelectableTreeCtrl::keyPressEvent(QKeyEvent* event)
{
    if (gesture_ == Gesture::Band && event->key() == Qt::Key_Escape) {
        pressMods_ = {};
        bandDrawn_ = true;
        SelectAllItems(false);
        EndBand(false);
        return;
    }
    if (!multi_ || (event->key() != Qt::Key_Up && event->key() != Qt::Key_Down)) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    QTreeWidgetItem* caret = currentItem();
    if (!anchor_)
        anchor_ = caret;
    if (!ctrl && !shift) {
        anchor_ = nullptr;
        SelectAllItems(false);
    }
    const QList<QTreeWidgetItem*> order = VisibleOrder();
    const qsizetype at = order.indexOf(caret);
    QTreeWidgetItem* next = caret;
    if (at >= 0) {
        const qsizetype to = event->key() == Qt::Key_Up ? std::max<qsizetype>(0, at - 1)
                                                        : std::min<qsizetype>(order.size() - 1, at + 1);
        next = order[to];
    } else if (!order.isEmpty()) {
        next = order.front();
    }
    if (!next)
        return;
    if (shift) {
        SetItemState(next, TVIS_FOCUSED, TVIS_FOCUSED);
        SelectSpan(anchor_, next, true);
    } else if (ctrl) {
        SetItemState(next, TVIS_FOCUSED, TVIS_FOCUSED);
    } else {
        SetItemState(next, TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
    }
    scrollToItem(next);
}

void CMultiSelectableTreeCtrl::focusOutEvent(QFocusEvent* event)
{
    QTreeWidget::focusOutEvent(event);
    if (multi_)
        viewport()->update();
}

void CMultiSelectableTreeCtrl::paintEvent(QPaintEvent* event)
{
    QTreeWidget::paintEvent(event);
    if (bandDrawn_ && band_.isValid()) {
        QPainter painter(viewport());
        painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
        painter.drawRect(band_.adjusted(0, 0, -1, -1));
    }
}
