// CChannelCheckTree: rows, check rules, drawing, clicks and the in-place rename.

#include "subscriptions/channel_check_tree.h"

#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "subscriptions/tree_key_step.h"
#include "subscriptions/tree_row_paint.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <algorithm>

namespace check_tree {

// Channel rows are indented by 10 pixels under their group; the row's right end stays where it is.
QRect ContentRect(const QRect& row, bool group)
{
    return group ? row : row.adjusted(10, 0, 0, 0);
}

// The place where a press counts as one on the box. The offsets 10 and 20 are the columns
// CheckBoxRect draws in, where a channel's 20 is its indent of 10 plus 10.
QRect CheckBoxHitRect(const QRect& row, bool group)
{
    return QRect(row.left() + (group ? 10 : 20), row.top() + 5, 13, 13);
}

QRect CheckBoxRect(const QRect& row, bool group)
{
    const QRect content = ContentRect(row, group);
    // The box is centred in the row: a row 24 high puts it 12 - 7 = 5 pixels below the top, the
    // offset CheckBoxHitRect uses.
    const int centreY = row.top() + row.height() / 2;
    return QRect(content.left() + 10, centreY - 7, 13, 13);
}

QRect TextRect(const QRect& row, bool group, bool hasChildren)
{
    const QRect content = ContentRect(row, group);
    // The text starts 5 pixels behind the box (10 + 13 + 5 = 28). A group with children gives up
    // 21 pixels at the right, where its glyph is drawn, other rows 14. In a row 200 wide at 0 such
    // a group's text runs from 28 to 179 and a channel's from 38 to 186.
    const int left = content.left() + 28;
    const int right = row.left() + row.width() - (group && hasChildren ? 21 : 14);
    return QRect(left, row.top(), std::max(0, right - left), row.height());
}

QRect MarkRect(const QRect& textRect)
{
    // Expects the full text rectangle, not one already shortened for the marks. A text running
    // from 28 to 179 has its marks' column from 139 to 149.
    const int end = textRect.left() + textRect.width();
    return QRect(end - 40, textRect.top(), 10, textRect.height());
}

QRect ToggleRect(const QRect& row)
{
    return QRect(row.left() + row.width() - kToggleZone, row.top(), kToggleZone, row.height());
}

}  // namespace check_tree

using namespace check_tree;

namespace {

constexpr int kPartCheckBoxes = 91;
constexpr int kPartGroupLeft = 122;
constexpr int kPartGroupSelFocusLeft = 125;
constexpr int kPartGroupSelLeft = 128;
constexpr int kPartChannelRow = 131;
constexpr int kPartExpandGlyphs = 135;

using tree_rows::DrawCell;
using tree_rows::DrawThreePieces;
using tree_rows::PartImage;

const QString kSameNameText = QStringLiteral("처음 이름과 똑같습니다.");
const QString kDuplicateNameText = QStringLiteral("구독 목록에 중복된 이름이 존재합니다.");
const QString kErrorTitle = QStringLiteral("오류");

}  // namespace

CChannelCheckTree::CChannelCheckTree(QWidget* parent)
    : QAbstractScrollArea(parent), platform::WindowBase(this)
{
    const QString face = QStringLiteral("Tahoma");
    m_fontGroup = platform::CreateFont(14, platform::FW_BOLD, face);
    m_fontGroupSel = m_fontGroup;
    m_fontChannel = platform::CreateFont(14, platform::FW_NORMAL, face);
    m_fontChannelSel = m_fontChannel;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not erase the viewport before painting, so paintEvent has to fill all of it, also
    // below the last row.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The scroll bar counts rows, not pixels. Its value is the index of the topmost row in
    // VisibleOrder, and the geometry, hit testing and painting below all rely on that.
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { viewport()->update(); });
}

CChannelCheckTree::~CChannelCheckTree()
{
    // EditLabel may still be waiting in its loop further up the stack. Leaving the loop lets it
    // return, and its guarded pointer then tells it not to touch the members.
    if (m_editLoop != nullptr)
        m_editLoop->exit(0);
    qApp->removeEventFilter(this);
}

// ---- rows ----

const CChannelCheckTree::Node* CChannelCheckTree::NodeOf(HTREEITEM item) const
{
    // An unknown or deleted handle gives null, which the callers use as their check for a bad
    // item.
    const auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

CChannelCheckTree::Node* CChannelCheckTree::NodeOf(HTREEITEM item)
{
    const auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

HTREEITEM CChannelCheckTree::InsertItem(const QString& text, HTREEITEM parent)
{
    // This pointer is used again after the emplace below, so m_nodes has to be a container that
    // keeps its elements in place when it grows.
    Node* parentNode = nullptr;
    if (parent != 0) {
        parentNode = NodeOf(parent);
        // Two levels only: a channel never holds rows.
        if (parentNode == nullptr || parentNode->parent != 0)
            return 0;
    }
    // Handles count up and are not reused after a deletion, not even by DeleteAllItems, so an old
    // handle finds no row instead of a stranger's. The value 0 stands for no item, and as a parent
    // for the top level.
    const HTREEITEM item = m_nextHandle++;
    Node node;
    node.text = text;
    node.parent = parent;
    m_nodes.emplace(item, std::move(node));
    if (parentNode != nullptr) {
        parentNode->children.push_back(item);
        // Rows added to a closed group do not change the visible order, so the cache and the
        // scroll range are left alone.
        if (parentNode->expanded)
            OrderChanged();
    } else {
        m_roots.push_back(item);
        OrderChanged();
    }
    return item;
}

bool CChannelCheckTree::DeleteItem(HTREEITEM item)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return false;
    // The rename ends while its row still exists; the text typed so far is dropped.
    if (m_editItem == item)
        EndRename();
    // Walks a copy, because each nested call erases its row from this group's own child list.
    for (HTREEITEM child : std::vector<HTREEITEM>(node->children))
        DeleteItem(child);
    node = NodeOf(item);
    std::vector<HTREEITEM>& siblings = node->parent != 0 ? NodeOf(node->parent)->children : m_roots;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    // The selection is cleared and does not move to a neighbour; an owner that wants another row
    // selected has to call SelectItem.
    if (m_selected == item)
        m_selected = 0;
    m_nodes.erase(item);
    OrderChanged();
    return true;
}

void CChannelCheckTree::DeleteAllItems()
{
    // Done before the rows go, so that no open edit is left naming a row that is gone.
    if (m_editItem != 0)
        EndRename();
    m_nodes.clear();
    m_roots.clear();
    m_selected = 0;
    OrderChanged();
}

QString CChannelCheckTree::GetItemText(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->text : QString();
}

bool CChannelCheckTree::SetItemText(HTREEITEM item, const QString& text)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return false;
    node->text = text;
    RedrawItem(item);
    return true;
}

uint32_t CChannelCheckTree::GetItemData(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->data : 0;
}

bool CChannelCheckTree::SetItemData(HTREEITEM item, uint32_t data)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return false;
    node->data = data;
    RedrawItem(item);
    return true;
}

HTREEITEM CChannelCheckTree::GetParentItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->parent : 0;
}

HTREEITEM CChannelCheckTree::GetChildItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && !node->children.empty() ? node->children.front() : 0;
}

HTREEITEM CChannelCheckTree::GetNextSiblingItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return 0;
    // The position is searched from the front on each call, so stepping through n siblings this
    // way costs about n * n / 2 comparisons. Children gives the whole list at once.
    const std::vector<HTREEITEM>& siblings = node->parent != 0 ? NodeOf(node->parent)->children : m_roots;
    const auto at = std::find(siblings.begin(), siblings.end(), item);
    return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : 0;
}

bool CChannelCheckTree::ItemHasChildren(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && !node->children.empty();
}

std::vector<HTREEITEM> CChannelCheckTree::Children(HTREEITEM parent) const
{
    // The list is returned as a copy, so a caller may delete or insert rows while walking it.
    // Parent 0 gives the groups.
    if (parent == 0)
        return m_roots;
    const Node* node = NodeOf(parent);
    return node != nullptr ? node->children : std::vector<HTREEITEM>();
}

// ---- check states ----

bool CChannelCheckTree::GetCheck(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    // SetCheck stores 1 for unchecked and 2 for checked; taking off 1 leaves 0 or 1. An unknown
    // item counts as unchecked.
    return node != nullptr && node->stateImage - 1 != 0;
}

bool CChannelCheckTree::SetCheck(HTREEITEM item, bool checked)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return false;
    node->stateImage = checked ? 2 : 1;
    RedrawItem(item);
    return true;
}

// Keeps a group and its channels in step. A group's new state is passed down to its channels;
// checking a channel checks its group, and unchecking the last checked one unchecks it. The
// feed-in-use mark of the clicked channel itself is not tested here, so a caller that wants it
// respected has to test it first, as mousePressEvent does.
void CChannelCheckTree::ToggleCheck(HTREEITEM item)
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    if (node->parent == 0) {
        const bool checked = !GetCheck(item);
        SetCheck(item, checked);
        for (HTREEITEM child : node->children) {
            // A channel whose feed is already subscribed keeps its state.
            if ((GetItemMarks(child) & CCT_MARK_FEED_IN_USE) == 0)
                SetCheck(child, checked);
        }
        return;
    }
    const bool checked = !GetCheck(item);
    SetCheck(item, checked);
    const HTREEITEM group = node->parent;
    if (checked) {
        SetCheck(group, true);
        return;
    }
    // With channels A and B both checked, unchecking A ends here because B is still checked;
    // unchecking B then finds none and clears the group.
    for (HTREEITEM sibling : NodeOf(group)->children) {
        if (GetCheck(sibling))
            return;
    }
    SetCheck(group, false);
}

void CChannelCheckTree::UncheckAll()
{
    // Unlike ToggleCheck this also clears channels whose feed is already subscribed.
    for (HTREEITEM root : m_roots) {
        SetCheck(root, false);
        for (HTREEITEM child : NodeOf(root)->children)
            SetCheck(child, false);
    }
}

// ---- open, close, selection ----

bool CChannelCheckTree::IsExpanded(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && node->expanded;
}

void CChannelCheckTree::Expand(HTREEITEM item, bool expand)
{
    Node* node = NodeOf(item);
    // Only groups open and close. An empty group may be opened as well; rows inserted into it
    // later then show at once.
    if (node == nullptr || node->parent != 0 || node->expanded == expand)
        return;
    node->expanded = expand;
    // A selection inside a closed group moves up to the group, as a tree view does.
    if (!expand && m_selected != 0 && GetParentItem(m_selected) == item)
        m_selected = item;
    OrderChanged();
}

void CChannelCheckTree::ToggleExpand(HTREEITEM item)
{
    Expand(item, !IsExpanded(item));
}

bool CChannelCheckTree::SelectItem(HTREEITEM item)
{
    if (item != 0 && NodeOf(item) == nullptr)
        return false;
    m_selected = item;
    if (item != 0) {
        // The group has to be open before EnsureVisible runs, because a row in a closed group has
        // no visible index and would not be scrolled to.
        if (const HTREEITEM parent = GetParentItem(item))
            Expand(parent, true);
        EnsureVisible(item);
    }
    viewport()->update();
    return true;
}

void CChannelCheckTree::EnsureVisible(HTREEITEM item)
{
    const int index = VisibleIndex(item);
    if (index < 0)
        return;
    const int top = verticalScrollBar()->value();
    // Only whole rows count as fitting. With 10 fitting and row 0 on top, asking for row 12 sets
    // the value to 12 - 10 + 1 = 3, which makes it the last whole row. The lower limit of 1 covers
    // a viewport lower than one row.
    const int fit = std::max(1, viewport()->height() / m_rowHeight);
    if (index < top)
        verticalScrollBar()->setValue(index);
    else if (index >= top + fit)
        verticalScrollBar()->setValue(index - fit + 1);
}

// ---- geometry ----

const std::vector<HTREEITEM>& CChannelCheckTree::VisibleOrder() const
{
    // The order and the index map are rebuilt together, so they agree whenever this returns. The
    // returned reference shows the new order after the next rebuild; code that changes the tree
    // while walking it needs a copy.
    if (m_visibleDirty) {
        m_visible.clear();
        m_visibleIndex.clear();
        for (HTREEITEM root : m_roots) {
            m_visible.push_back(root);
            const Node* node = NodeOf(root);
            if (node->expanded)
                m_visible.insert(m_visible.end(), node->children.begin(), node->children.end());
        }
        for (size_t i = 0; i < m_visible.size(); ++i)
            m_visibleIndex.emplace(m_visible[i], static_cast<int>(i));
        m_visibleDirty = false;
    }
    return m_visible;
}

int CChannelCheckTree::VisibleIndex(HTREEITEM item) const
{
    // Called for its side effect: it refreshes m_visibleIndex if the order is stale.
    VisibleOrder();
    const auto it = m_visibleIndex.find(item);
    return it == m_visibleIndex.end() ? -1 : it->second;
}

void CChannelCheckTree::OrderChanged()
{
    // Rebuilt on the next look: filling thousands of rows stays linear.
    m_visibleDirty = true;
    // Comes after the flag is set, because setRange can clamp the value and signal the change at
    // once, and whoever looks at the order then has to get the new one.
    UpdateScrollRange();
    viewport()->update();
}

void CChannelCheckTree::UpdateScrollRange()
{
    // Counted from the nodes and not from VisibleOrder, so a run of insertions does not rebuild
    // the cache for each row.
    int rows = static_cast<int>(m_roots.size());
    for (HTREEITEM root : m_roots) {
        const Node* node = NodeOf(root);
        if (node->expanded)
            rows += static_cast<int>(node->children.size());
    }
    // The widget's own height: the viewport follows it only once its resize event has run.
    const int fit = std::max(1, contentsRect().height() / m_rowHeight);
    verticalScrollBar()->setPageStep(fit);
    // The largest value puts the last row at the bottom: 30 rows with 10 fitting give 0 to 20.
    // When all rows fit the range is empty and the scroll bar hides.
    verticalScrollBar()->setRange(0, std::max(0, rows - fit));
}

void CChannelCheckTree::SetItemHeight(int height)
{
    // Never below 1, because the row height is a divisor in the scroll, hit and paint
    // calculations.
    m_rowHeight = std::max(1, height);
    UpdateScrollRange();
    viewport()->update();
}

QRect CChannelCheckTree::GetItemRect(HTREEITEM item) const
{
    const int index = VisibleIndex(item);
    // Empty means the row is hidden in a closed group. A row that is merely scrolled away still
    // gets a rectangle, outside the viewport: with rows 24 high and row 3 on top, row 1 lies at
    // -48.
    if (index < 0)
        return QRect();
    const int top = verticalScrollBar()->value();
    return QRect(0, (index - top) * m_rowHeight, viewport()->width(), m_rowHeight);
}

QRect CChannelCheckTree::GetLabelRect(HTREEITEM item) const
{
    const QRect row = GetItemRect(item);
    if (row.isEmpty())
        return row;
    const bool group = GetParentItem(item) == 0;
    // The full width of the text, without the part DrawRow takes off for the marks.
    return TextRect(row, group, group && ItemHasChildren(item));
}

HTREEITEM CChannelCheckTree::HitTest(const QPoint& point) const
{
    // Negative heights are refused here because integer division rounds toward zero: -5 / 24 is 0
    // and would hit the top row. Points below the last row fail the size check further down.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return 0;
    const std::vector<HTREEITEM>& order = VisibleOrder();
    const int index = verticalScrollBar()->value() + point.y() / m_rowHeight;
    if (index < 0 || index >= static_cast<int>(order.size()))
        return 0;
    return order[static_cast<size_t>(index)];
}

HTREEITEM CChannelCheckTree::GetFirstVisibleItem() const
{
    const std::vector<HTREEITEM>& order = VisibleOrder();
    const int top = verticalScrollBar()->value();
    return top < static_cast<int>(order.size()) ? order[static_cast<size_t>(top)] : 0;
}

// ---- drawing ----

void CChannelCheckTree::RedrawItem(HTREEITEM item)
{
    const QRect row = GetItemRect(item);
    if (!row.isEmpty())
        viewport()->update(row);
}

// Paints one row from back to front: background, glyph, check box, title, marks. Everything is
// placed by the rectangle helpers above, so a change to them moves the drawing and, except for the
// check box, which has a hit rectangle of its own, whatever else uses them.
void CChannelCheckTree::DrawRow(platform::DeviceContext& dc, HTREEITEM item, const QRect& row)
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    const bool group = node->parent == 0;
    const bool selected = item == m_selected;
    // The rename's edit is a child widget that takes the focus from the tree; counting it keeps
    // the selected row in its focused colours during a rename.
    const bool focused = hasFocus() || (m_edit != nullptr && m_edit->hasFocus());
    const bool hasChildren = !node->children.empty();
    // One past the last pixel; QRect::right() would be one less.
    const int rowRight = row.left() + row.width();

    if (group) {
        DrawThreePieces(dc, row,
                        !selected ? kPartGroupLeft : (focused ? kPartGroupSelFocusLeft : kPartGroupSelLeft));
    } else if (selected) {
        dc.fillSolidRect(row, SkinColorRef(focused ? SC_CHANNEL_SEL_BG : SC_CHANNEL_SEL_NOFOCUS_BG));
    } else {
        const QImage& fill = PartImage(kPartChannelRow);
        if (!fill.isNull())
            dc.stretchBlt(row.left(), row.top(), row.width(), row.height(), fill, 0, 0, fill.width(),
                          fill.height(), platform::SRCCOPY);
        else
            dc.fillSolidRect(row, SkinColorRef(SC_TREE_BG));
        const std::vector<HTREEITEM>& siblings = NodeOf(node->parent)->children;
        // The last channel of a group is closed off with a line: the bottom pixel row of the group
        // picture, stretched over the row's last pixel row. A selected channel takes the branch
        // above and gets no line.
        if (!siblings.empty() && siblings.back() == item) {
            const QImage& edge = PartImage(kPartGroupLeft);
            if (!edge.isNull())
                dc.stretchBlt(row.left(), row.bottom(), row.width(), 1, edge, 0, edge.height() - 1,
                              edge.width(), 1, platform::SRCCOPY);
        }
    }

    const int centreY = row.top() + row.height() / 2;
    if (group && hasChildren)
        DrawCell(dc, PartImage(kPartExpandGlyphs), node->expanded ? 0 : 1, QSize(5, 5), rowRight - 13,
                 centreY - 3);

    const QRect box = CheckBoxRect(row, group);
    DrawCell(dc, PartImage(kPartCheckBoxes), node->stateImage == 2 ? 1 : 0, QSize(13, 13), box.left(),
             box.top());

    // The upper 16 bits of the item data hold the marks: data 0x00010005 gives marks 0x0001. This
    // is why SetItemData redraws the row.
    const uint16_t marks = static_cast<uint16_t>(node->data >> 16);
    const bool marked = (marks & (CCT_MARK_TITLE_IN_USE | CCT_MARK_FEED_IN_USE)) != 0;
    QRect text = TextRect(row, group, hasChildren);
    const QRect markRect = MarkRect(text);
    // A long title ends before the marks' column so the marks stay readable.
    if (marked)
        text.setWidth(std::max(0, markRect.left() - text.left()));
    const QFont& font =
        group ? (selected ? m_fontGroupSel : m_fontGroup) : (selected ? m_fontChannelSel : m_fontChannel);
    const platform::COLORREF colour =
        SkinColorRef(group ? (selected ? SC_GROUP_SEL_TEXT : SC_GROUP_UNSEL_TEXT)
                           : (selected ? SC_CHANNEL_SEL_TEXT : SC_CHANNEL_UNSEL_TEXT));
    // DT_NOPREFIX matters twice: a title with '&' shows it, and the '&' mark below would otherwise
    // be taken as an underline prefix and not be drawn.
    const uint32_t format =
        platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX | platform::DT_END_ELLIPSIS;
    // Transparent, so the row's picture stays visible behind the letters.
    const int oldMode = dc.setBkMode(platform::TRANSPARENT);
    dc.selectFont(font);
    dc.setTextColor(colour);
    dc.drawText(node->text, text, format);
    if ((marks & CCT_MARK_TITLE_IN_USE) != 0) {
        QRect rect = markRect;
        dc.drawText(QStringLiteral("*"), rect, format);
    }
    if ((marks & CCT_MARK_FEED_IN_USE) != 0) {
        QRect rect = markRect;
        dc.drawText(QStringLiteral("&"), rect, format);
    }
    dc.setBkMode(oldMode);
}

void CChannelCheckTree::paintEvent(QPaintEvent* event)
{
    platform::DeviceContext dc(viewport());
    dc.setClipRegion(event->region());
    dc.fillSolidRect(viewport()->rect(), SkinColorRef(SC_TREE_BG));
    const std::vector<HTREEITEM>& order = VisibleOrder();
    const int top = verticalScrollBar()->value();
    // One more than the whole rows, for the one cut off at the bottom: 250 pixels with rows of 24
    // give 10 + 1 = 11.
    const int fit = viewport()->height() / m_rowHeight + 1;
    for (int i = top; i < static_cast<int>(order.size()) && i < top + fit; ++i) {
        const QRect row(0, (i - top) * m_rowHeight, viewport()->width(), m_rowHeight);
        if (event->region().intersects(row))
            DrawRow(dc, order[static_cast<size_t>(i)], row);
    }
}

void CChannelCheckTree::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRange();
    viewport()->update();
}

// ---- mouse and keys ----

bool CChannelCheckTree::OnClick(const QPoint& point)
{
    // Handles the glyph at the right end of a group that has children, and nothing else. True
    // means the group was opened or closed.
    const HTREEITEM item = HitTest(point);
    if (item == 0 || !ItemHasChildren(item))
        return false;
    if (!ToggleRect(GetItemRect(item)).contains(point))
        return false;
    ToggleExpand(item);
    return true;
}

void CChannelCheckTree::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const HTREEITEM item = HitTest(point);
    if (event->button() != Qt::LeftButton) {
        // The owner's context menu follows.
        event->ignore();
        return;
    }
    if (item != 0) {
        const bool group = GetParentItem(item) == 0;
        if (CheckBoxHitRect(GetItemRect(item), group).contains(point)) {
            if (group || (GetItemMarks(item) & CCT_MARK_FEED_IN_USE) == 0) {
                ToggleCheck(item);
                OnClick(point);
            }
            // Neither selects the row.
            return;
        }
    }
    // A press below the last row comes here with item 0 and clears the selection. Opening and
    // closing waits for the release.
    SelectItem(item);
}

void CChannelCheckTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const HTREEITEM item = HitTest(point);
    if (item == 0)
        return;
    // The release that ends a check-box press does nothing more.
    if (CheckBoxHitRect(GetItemRect(item), GetParentItem(item) == 0).contains(point))
        return;
    OnClick(point);
}

void CChannelCheckTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const HTREEITEM item = HitTest(point);
    if (item == 0 || GetParentItem(item) != 0)
        return;
    const QRect row = GetItemRect(item);
    // A double click on the box toggles it twice; on the glyph the release already toggled.
    if (CheckBoxHitRect(row, true).contains(point)) {
        ToggleCheck(item);
        return;
    }
    // On the glyph the first release has toggled and the second will toggle again through OnClick;
    // acting here too would add a third change. Elsewhere on the row the releases do nothing, so
    // this is the only one.
    if (!ToggleRect(row).contains(point))
        ToggleExpand(item);
}

void CChannelCheckTree::keyPressEvent(QKeyEvent* event)
{
    // The step is worked out from the current state first and carried out afterwards through
    // SelectItem and Expand, so keys follow the same rules as the mouse. With nothing selected the
    // item queries are skipped. Keys that are no tree keys go to the scroll area.
    const tree_rows::TreeKeyStep step = tree_rows::KeyStepInTree(
        event->key(), VisibleOrder(), m_selected, VisibleIndex(m_selected),
        m_selected != 0 && IsExpanded(m_selected), m_selected != 0 && ItemHasChildren(m_selected),
        m_selected != 0 ? GetParentItem(m_selected) : 0);
    const bool treeKey = tree_rows::CarryOutKeyStep(
        step, [this](HTREEITEM item) { SelectItem(item); },
        [this](HTREEITEM item, bool open) { Expand(item, open); });
    if (!treeKey)
        QAbstractScrollArea::keyPressEvent(event);
}

void CChannelCheckTree::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The selected row is drawn in other colours with and without the focus.
    viewport()->update();
}

void CChannelCheckTree::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- rename ----

void CChannelCheckTree::EditLabel(HTREEITEM item)
{
    // Opens the edit over the row and does not return until the rename has ended, running a nested
    // event loop meanwhile. One rename at a time: a call during another one does nothing. The
    // result is not reported; EndRename or the destructor ends the wait.
    if (m_edit != nullptr || NodeOf(item) == nullptr)
        return;
    EnsureVisible(item);
    const QRect row = GetItemRect(item);
    if (row.isEmpty())
        return;
    const bool group = GetParentItem(item) == 0;
    // Over the label, 3 pixels in at the top and bottom, ending 2 pixels before the row's end.
    QRect rect(row.left() + (group ? 23 : 33), row.top() + 3, 0, row.height() - 6);
    // QRect's right edge is its last pixel, hence the further 1: in a row 200 wide the edit ends
    // at pixel 197 and leaves 198 and 199 free.
    rect.setRight(row.left() + row.width() - 2 - 1);
    auto* edit = new QLineEdit(viewport());
    edit->setObjectName(QStringLiteral("check_tree_rename"));
    edit->setProperty("controlId", kRenameEditId);
    edit->setFont(m_fontGroup);
    edit->setMaxLength(kRenameMaxLength);
    edit->setText(GetItemText(item));
    edit->setGeometry(rect);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    m_edit = edit;
    m_editItem = item;
    // Kept to tell whether the text was changed and to put it back after a refusal.
    m_editOldTitle = GetItemText(item);

    // Installed on the application and not on the edit, because a click on any other widget has to
    // end the rename too.
    qApp->installEventFilter(this);
    QEventLoop loop;
    m_editLoop = &loop;
    // The tree may go with its dialog while the loop runs.
    QPointer<CChannelCheckTree> self(this);
    loop.exec();
    // The pointer names a local that is about to go. If the tree itself is gone, its members must
    // not be written.
    if (self != nullptr)
        m_editLoop = nullptr;
}

void CChannelCheckTree::RestoreRenameText()
{
    if (m_edit == nullptr)
        return;
    m_edit->setText(m_editOldTitle);
    m_edit->selectAll();
    m_edit->setFocus(Qt::OtherFocusReason);
}

// True means no rename is open any more, false that the old title is back in the edit and the
// rename goes on. The new text is not stored here: the owner's RenameItem decides and does that,
// and without an owner each name is refused.
bool CChannelCheckTree::TryCommitRename(bool showRefusal)
{
    if (m_edit == nullptr)
        return true;
    const QString text = m_edit->text();
    const HTREEITEM item = m_editItem;
    const bool accepted = m_renameOwner != nullptr && m_renameOwner->RenameItem(item, text);
    if (accepted) {
        EndRename();
        return true;
    }
    if (showRefusal) {
        // The box runs its own loop; the rename's filter lets its input through meanwhile.
        QPointer<QLineEdit> edit = m_edit;
        qApp->removeEventFilter(this);
        VexoMessageBox(kDuplicateNameText, kErrorTitle, VMB_OK | VMB_ICONINFORMATION);
        // The local pointer is tested first: the edit is a child of the viewport and dies with the
        // tree, and then m_edit must not be read.
        if (edit == nullptr || m_edit == nullptr)
            return true;
        qApp->installEventFilter(this);
    }
    RestoreRenameText();
    return false;
}

// Closes the edit without storing its text; a commit has called the owner before. It can run from
// within the edit's own key event, so the edit is hidden now and deleted later. Clearing m_edit
// first makes the event filter stand aside, and the loop's exit lets EditLabel return.
void CChannelCheckTree::EndRename()
{
    qApp->removeEventFilter(this);
    if (m_edit != nullptr) {
        m_edit->hide();
        m_edit->deleteLater();
        m_edit = nullptr;
    }
    m_editItem = 0;
    if (m_editLoop != nullptr)
        m_editLoop->exit(0);
    viewport()->update();
}

// Sees the application's events while a rename is open. Returning true swallows an event, false
// lets it go on to its widget.
bool CChannelCheckTree::eventFilter(QObject* watched, QEvent* event)
{
    if (m_edit == nullptr)
        return QAbstractScrollArea::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    // Input reaches the top-level window object first and then the widget; only the widget decides.
    if (widget == nullptr)
        return false;
    const bool onEdit = widget == m_edit || m_edit->isAncestorOf(widget);
    const bool onTree = widget == this || widget == viewport();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return true;
            if (onEdit)
                return false;
            if (onTree) {
                // Mapped from the screen because the watched widget may be the tree or its
                // viewport, whose own coordinates can differ.
                const QPoint point = viewport()->mapFromGlobal(mouse->globalPosition().toPoint());
                // A click on the row being renamed, beside the edit, drops the new text. On
                // another place in the tree a changed text is offered to the owner without a
                // message; if refused, the edit stays open with the old title. Either way the
                // click is used up and does not select a row.
                if (GetItemRect(m_editItem).contains(point))
                    EndRename();
                else if (m_edit->text() == m_editOldTitle)
                    EndRename();
                else
                    TryCommitRename(false);
                return true;
            }
            // The frame and caption of the tree's own window are its non-client area: the click
            // still does what it does there.
            if (widget == window() && widget != this) {
                EndRename();
                return false;
            }
            // A click on any other widget drops the new text and is used up as well, so it takes a
            // second click to press a button there.
            EndRename();
            return true;
        }
        case QEvent::MouseButtonRelease:
            return !onEdit;
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress: {
            if (!onEdit && !onTree)
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape) {
                // Escape drops the typed text; the row keeps its title.
                EndRename();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (m_edit->text() == m_editOldTitle) {
                    // The filter would swallow presses on the message box's button, so it is off
                    // while the box is open.
                    qApp->removeEventFilter(this);
                    QPointer<QLineEdit> edit = m_edit;
                    VexoMessageBox(kSameNameText, kErrorTitle, VMB_OK | VMB_ICONINFORMATION);
                    // Checks the local pointer before the member for the same reason as in
                    // TryCommitRename. If the rename is still open it goes on with its text
                    // selected.
                    if (edit != nullptr && m_edit != nullptr) {
                        qApp->installEventFilter(this);
                        RestoreRenameText();
                    }
                } else {
                    TryCommitRename(true);
                }
                // Used up here, so that Enter does not travel on to a dialog and press its default
                // button.
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}
