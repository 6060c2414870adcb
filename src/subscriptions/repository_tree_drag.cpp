// CRepositoryTree: dragging rows (channels between groups, groups among groups), the item moves
// behind it, and renaming in place.

#include "subscriptions/repository_tree.h"

#include "controls/animate_wnd.h"
#include "core/language_strings.h"
#include "platform/device_context.h"
#include "platform/message_queue.h"
#include "subscriptions/repository.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>

using platform::WPARAM;
using namespace repos_tree;

namespace {
constexpr int IDS_DUPLICATE_GROUP_RENAME = 51831;
constexpr int IDS_DUPLICATE_GROUP_TITLE = 51683;
constexpr int IDS_WRONG_DROP_TARGET = 51623;
}  // namespace

// ---- moves ----

HTREEITEM CRepositoryTree::MoveItemAfter(HTREEITEM item, HTREEITEM target)
{
    if (!ItemExists(item) || !ItemExists(target) || item == target)
        return item;
    const HTREEITEM itemParent = GetParentItem(item);
    HTREEITEM targetParent = GetParentItem(target);
    if (itemParent == 0) {
        // A group only ever goes among the groups: after the target's group.
        const HTREEITEM reference = targetParent != 0 ? targetParent : target;
        if (item == reference || GetPrevSiblingItem(item) == reference)
            return item;
        target = reference;
        targetParent = 0;
    }
    const int32_t id = GetItemData(item);
    const bool wasExpanded = IsItemExpanded(item);
    const HTREEITEM moved = CopyItem(item, targetParent, target, false);
    if (moved == 0)
        return item;
    if (itemParent != 0 && targetParent != 0 && m_repository != nullptr)
        m_repository->MoveItemToGroup(id, GetItemData(targetParent));
    if (itemParent == 0) {
        // The group's channels keep their order under the new group item.
        for (HTREEITEM child : Children(item))
            CopyItem(child, moved, 0, false);
        if (wasExpanded)
            ExpandItem(moved, true);
    }
    DeleteItem(item);
    if (itemParent != 0 && itemParent != targetParent)
        UnmarkGroupIfIdle(itemParent);
    FollowFetchMark(moved);
    return moved;
}

HTREEITEM CRepositoryTree::MoveIntoGroup(HTREEITEM item, HTREEITEM group)
{
    if (!ItemExists(item) || !ItemExists(group) || GetParentItem(group) != 0 || item == group)
        return item;
    const int32_t id = GetItemData(item);
    if (m_repository != nullptr)
        m_repository->MoveItemToGroup(id, GetItemData(group));
    const HTREEITEM oldParent = GetParentItem(item);
    const HTREEITEM moved = CopyItem(item, group, 0, true);
    DeleteItem(item);
    if (oldParent != group)
        UnmarkGroupIfIdle(oldParent);
    FollowFetchMark(moved);
    return moved;
}

void CRepositoryTree::FollowFetchMark(HTREEITEM moved)
{
    RefreshFetchRects();
    // A channel still being fetched keeps its new group's animation running.
    const HTREEITEM parent = GetParentItem(moved);
    if (parent != 0 && IsInFetchSet(GetItemData(moved)) && !IsInFetchSet(GetItemData(parent)))
        MarkFetching(GetItemData(parent), true);
}

// ---- dragging ----

bool CRepositoryTree::BeginDrag(const QPoint& clientPoint)
{
    const HTREEITEM item = HitTestRow(clientPoint);
    if (item == 0)
        return false;
    // A channel being fetched stays where it is until its fetch ends.
    const bool root = GetParentItem(item) == 0;
    if (!root && IsInFetchSet(GetItemData(item)))
        return false;
    SelectItem(item);
    m_dragList.clear();
    m_dragList.push_back(item);
    m_dragState = root ? 1 : 2;
    m_dragBelow = false;

    const QRect row = GetItemRect(item);
    platform::Bitmap bitmap(row.width(), row.height());
    {
        platform::DeviceContext dc(bitmap);
        dc.fillSolidRect(QRect(QPoint(0, 0), row.size()), platform::RGB(255, 255, 255));
        DrawRow(dc, item, QRect(QPoint(0, 0), row.size()), false);
    }
    m_dragImage = bitmap.image().copy();
    if (m_dragWindow == nullptr) {
        auto* window = new CTransparentWnd(this);
        window->Create(viewport());
        m_dragWindow = window;
    }
    if (auto* window = static_cast<CTransparentWnd*>(m_dragWindow.data())) {
        window->SetImage(CRefPtr<CBitmap>(new CBitmap(m_dragImage)));
        window->MoveTo(QPoint(0, clientPoint.y()));
    }
    viewport()->update();
    return true;
}

void CRepositoryTree::DragTo(const QPoint& clientPoint)
{
    if (m_dragState == 0)
        return;
    const int shown = std::min(static_cast<int>(VisibleOrder().size()), GetVisibleCount()) * kRowHeight;
    int y = clientPoint.y();
    if (y > shown - kRowHeight)
        y = shown - kRowHeight;
    if (clientPoint.y() < 0)
        y = 0;
    if (auto* window = static_cast<CTransparentWnd*>(m_dragWindow.data()))
        window->MoveTo(QPoint(0, y));
    HTREEITEM target = HitTestRow(QPoint(0, std::max(0, y)));
    const bool below = clientPoint.y() >= viewport()->height();
    const bool leftBelow = below && !m_dragBelow;
    m_dragBelow = below;
    if (below) {
        // Below the bottom edge the row after the last fully shown one is the target; when the
        // pointer has just left that way and a drop there would move nothing (past the end of the
        // list, say), the user is told at once rather than by a drop that silently does nothing.
        const std::vector<HTREEITEM> order = VisibleOrder();
        const size_t after = static_cast<size_t>(verticalScrollBar()->value() + GetVisibleCount());
        target = after < order.size() ? order[after] : 0;
        SelectDropTarget(target);
        if (leftBelow && DropRefused(target) && m_repository != nullptr)
            m_repository->Links().host.MessageBox(LoadLangString(IDS_WRONG_DROP_TARGET), QString(),
                                                  repository_box::kOk);
    } else if (target != 0) {
        SelectDropTarget(target);
    }
    if (clientPoint.y() <= 3)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (clientPoint.y() >= viewport()->height() - 3)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

bool CRepositoryTree::DropRefused(HTREEITEM target) const
{
    const HTREEITEM dragged = m_dragList.empty() ? 0 : m_dragList.front();
    if (m_dragState == 0 || dragged == 0 || target == 0 || !ItemExists(target))
        return true;
    if (m_dragState == 1) {
        // A group goes after the target's group; back to its own place it moves nothing.
        const HTREEITEM reference = GetParentItem(target) != 0 ? GetParentItem(target) : target;
        return reference == dragged || GetPrevSiblingItem(dragged) == reference;
    }
    if (target == dragged)
        return true;
    return platform::SendMessage(parentHandle(), WM_VEXO_CANDROP, static_cast<WPARAM>(GetItemData(dragged)),
                                 static_cast<platform::LPARAM>(GetItemData(target))) == 0;
}

void CRepositoryTree::Drop()
{
    if (m_dragState == 0)
        return;
    m_dragImage = QImage();
    if (m_dragWindow != nullptr) {
        m_dragWindow->hide();
        m_dragWindow->deleteLater();
        m_dragWindow = nullptr;
    }
    const HTREEITEM dragged = m_dragList.empty() ? 0 : m_dragList.front();
    const int32_t draggedId = GetItemData(dragged);
    HTREEITEM target = m_dropTarget;
    if (m_dragState == 1) {
        if (target != 0 && GetParentItem(target) != 0)
            target = GetParentItem(target);
        if (target != 0)
            m_dropTarget = MoveItemAfter(dragged, target);
    } else if (target != 0 && target != dragged) {
        const int32_t targetId = GetItemData(target);
        const bool allowed =
            platform::SendMessage(parentHandle(), WM_VEXO_CANDROP, static_cast<WPARAM>(draggedId),
                                  static_cast<platform::LPARAM>(targetId)) != 0;
        if (allowed) {
            platform::SendMessage(parentHandle(), WM_VEXO_DROPITEM, static_cast<WPARAM>(draggedId),
                                  static_cast<platform::LPARAM>(targetId));
            const HTREEITEM targetNow = FindItemById(targetId);
            if (GetParentItem(targetNow) != 0)
                MoveItemAfter(FindItemById(draggedId), targetNow);
            else
                MoveIntoGroup(FindItemById(draggedId), targetNow);
            EnsureVisible(FindItemById(targetId));
        }
    }
    const HTREEITEM moved = FindItemById(draggedId);
    if (GetParentItem(moved) != 0)
        ExpandItem(GetParentItem(moved), true);
    if (moved != 0)
        SelectItem(moved);
    m_dropTarget = 0;
    m_dragState = 0;
    m_dragBelow = false;
    m_dragList.clear();
    viewport()->update();
}

// ---- renaming ----

void CRepositoryTree::EditLabel(HTREEITEM item, bool releaseCapture)
{
    CRefPtr<CRSSChannel> record;
    if (m_labelEdit != nullptr || !RecordOf(item, record))
        return;
    const bool root = GetParentItem(item) == 0;
    const QRect row = GetItemRect(item);
    if (row.isEmpty())
        return;
    QRect rect = GetLabelRect(item);
    rect.setLeft(row.left() + (root ? 14 : 31));
    rect.setRight(row.left() + row.width() - 5 - 1);
    const int textHeight = QFontMetrics(m_fontGroup).height();
    if (textHeight < rect.height()) {
        const int shrink = (rect.height() - textHeight) / 2;
        rect.adjust(0, shrink, 0, -shrink);
    }
    auto* edit = new QLineEdit(viewport());
    edit->setObjectName(QStringLiteral("label_editor"));
    edit->setProperty("controlId", kLabelEditId);
    edit->setFrame(false);
    edit->setFont(m_fontGroup);
    edit->setMaxLength(255);
    edit->setText(GetItemText(item));
    edit->setGeometry(rect);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    m_labelEdit = edit;
    m_labelItem = item;
    if (releaseCapture && QWidget::mouseGrabber() != nullptr)
        QWidget::mouseGrabber()->releaseMouse();

    qApp->installEventFilter(this);
    QEventLoop loop;
    m_labelLoop = &loop;
    loop.exec();
    m_labelLoop = nullptr;
}

bool CRepositoryTree::eventFilter(QObject* watched, QEvent* event)
{
    if (m_labelEdit == nullptr)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Input reaches the top-level window object first and then the widget; only the widget decides.
    if (widget == nullptr)
        return false;
    const bool onEditor = widget != nullptr && (widget == m_labelEdit || m_labelEdit->isAncestorOf(widget));
    const bool onTree = widget != nullptr && (widget == this || widget == viewport());
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return true;
            if (onEditor)
                return false;
            if (onTree) {
                const QPoint point = viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
                if (GetItemRect(m_labelItem).contains(point))
                    return true;
                CommitLabel();
                return true;
            }
            CancelLabel(false);
            return true;
        }
        case QEvent::MouseButtonRelease:
            return !onEditor;
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                CancelLabel(true);
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                CommitLabel();
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}

void CRepositoryTree::EndLabelEdit()
{
    qApp->removeEventFilter(this);
    if (m_labelEdit != nullptr) {
        m_labelEdit->hide();
        m_labelEdit->deleteLater();
        m_labelEdit = nullptr;
    }
    m_labelItem = 0;
    if (m_labelLoop != nullptr)
        m_labelLoop->exit(0);
    setFocus(Qt::OtherFocusReason);
}

void CRepositoryTree::CommitLabel()
{
    if (m_labelEdit == nullptr)
        return;
    const HTREEITEM item = m_labelItem;
    const QString text = m_labelEdit->text();
    EndLabelEdit();
    CRefPtr<CRSSChannel> record;
    if (!RecordOf(item, record))
        return;
    // An empty title would leave a row that can neither be read nor found again.
    if (text == record->title || text.trimmed().isEmpty()) {
        SetItemInfo(item, record->title, NodeOf(item)->image, NodeOf(item)->selectedImage, GetItemData(item));
        viewport()->update();
        return;
    }
    CRSSChannel copy = *record;
    copy.title = text;
    if (record->nodeKind != 1) {
        m_repository->UpdateChannel(record->id, copy, false);
    } else if (m_repository->NameExists(text)) {
        m_repository->Links().host.MessageBox(LoadLangString(IDS_DUPLICATE_GROUP_RENAME),
                                              LoadLangString(IDS_DUPLICATE_GROUP_TITLE), repository_box::kOk);
    } else {
        m_repository->UpdateGroup(record->id, copy, false, 0);
    }
    viewport()->update();
}

void CRepositoryTree::CancelLabel(bool invalidate)
{
    const HTREEITEM item = m_labelItem;
    EndLabelEdit();
    CRefPtr<CRSSChannel> record;
    if (ItemExists(item) && RecordOf(item, record))
        SetItemInfo(item, record->title, NodeOf(item)->image, NodeOf(item)->selectedImage, GetItemData(item));
    if (invalidate)
        viewport()->update();
}
