// CRepositoryTree: items, drawing, fetch marks, clicks and keys. Drag and drop and renaming are in
// repository_tree_drag.cpp.

#include "subscriptions/repository_tree.h"

#include "controls/drawing_helpers.h"
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "feed/feed_messages.h"
#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message_queue.h"
#include "subscriptions/repository.h"
#include "subscriptions/tree_key_step.h"
#include "subscriptions/tree_row_paint.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

namespace repos_tree {

// Gives the normal and selected image numbers stored with a tree item. A group gets 0 for both and
// its type is not looked at; a channel type without its own case gets 0 and 5. The numbers are
// handed to InsertItem and kept in the node, while DrawChannelIcon picks its cell from the record
// instead.
ItemImages ImagesForItem(bool group, int32_t type)
{
    if (group)
        return {0, 0};
    switch (type) {
        case CHANNEL_TYPE_SCRAPBOX:
            return {2, 7};
        case CHANNEL_TYPE_AUTOSEARCH:
            return {3, 8};
        case CHANNEL_TYPE_KEYWORDSEARCH:
        case CHANNEL_TYPE_SEARCH:
            return {4, 4};
        default:
            return {0, 5};
    }
}

// Returns the first of three neighbouring cells for a channel's icon; DrawChannelIcon adds 0, 1 or
// 2 for the row's selection state, so bases stay three apart. For the default types the base also
// depends on unread posts: a podcast with 4 unread gets 6, and with none 9. The types with their
// own case ignore both flags and unread count.
int ChannelIconBase(int32_t type, int32_t flags, int32_t unreads)
{
    switch (type) {
        case CHANNEL_TYPE_SCRAPBOX:
            return 12;
        case CHANNEL_TYPE_AUTOSEARCH:
            return 15;
        case CHANNEL_TYPE_KEYWORDSEARCH:
        case CHANNEL_TYPE_SEARCH:
            return 18;
        case 5:
            return 0;
        default:
            if ((flags & RCF_PODCAST) != 0)
                return unreads > 0 ? 6 : 9;
            return unreads > 0 ? 0 : 3;
    }
}

// The restored mark is put before the title at drawing time, so the node's text stays the plain
// title.
QString DisplayTitle(const QString& title, int32_t flags)
{
    if ((flags & RCF_RESTORED) != 0)
        return QStringLiteral("[복원] ") + title;
    return title;
}

// An unread count of 5 becomes "(5)". Zero gives an empty string, which DrawRowTexts takes as a
// sign to reserve no width and draw no count.
QString CountText(int32_t unreads)
{
    return unreads == 0 ? QString() : QStringLiteral("(%1)").arg(unreads);
}

}  // namespace repos_tree

using namespace repos_tree;

namespace {

// Skin parts of the rows.
constexpr int kPartFetchIcons = 120;
// A strip of 22-pixel frames: four for an unselected row, then four for a selected row with the
// focus, then four for a selected row without it.
constexpr int kPartGroupFetch = 121;
// First of three consecutive parts that make up an unselected group row. The selected looks start
// at 125 with the focus and at 128 without it, so the three runs must stay in this order and
// spacing.
constexpr int kPartGroupLeft = 122;
constexpr int kPartChannelRow = 131;
constexpr int kPartExpandGlyphs = 135;
constexpr int kPartChannelIcons = 161;
// Drawn over the channel icon with the same cell number, so its cells must be laid out like those
// of kPartChannelIcons.
constexpr int kPartFailureOverlay = 162;
constexpr int kPartNewBadge = 184;

using tree_rows::DrawCell;
using tree_rows::DrawThreePieces;
using tree_rows::PartImage;

}  // namespace

// One set, keyed by record id, is shared by the trees of the process and built on first use. An
// entry names the tree that made it, and code that changes or clears entries in bulk must compare
// that pointer first.
std::map<int32_t, CRepositoryTree::FetchEntry>& CRepositoryTree::FetchSet()
{
    static std::map<int32_t, FetchEntry> set;
    return set;
}

// Looks by id alone and does not ask which tree set the mark; implicit marks on groups count too.
bool CRepositoryTree::IsInFetchSet(int32_t id)
{
    return FetchSet().count(id) != 0;
}

// Counts implicit group marks as well, so it can be larger than m_fetchCount, which leaves them
// out.
size_t CRepositoryTree::FetchSetSize()
{
    return FetchSet().size();
}

// Sets up fonts, scrolling and painting. The scroll bar counts rows, not pixels, which the
// geometry methods rely on when they multiply its value by kRowHeight.
CRepositoryTree::CRepositoryTree(QWidget* parent) : QAbstractScrollArea(parent), platform::WindowBase(this)
{
    const QString face = QStringLiteral("Tahoma");
    m_fontGroup = platform::CreateFont(14, platform::FW_BOLD, face);
    m_fontGroupSel = m_fontGroup;
    m_fontChannel = platform::CreateFont(14, platform::FW_NORMAL, face);
    m_fontChannelSel = m_fontChannel;
    m_fontCountSel = platform::CreateFont(12, platform::FW_NORMAL, face);
    m_fontCount = m_fontCountSel;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    // Qt does not clear the background for an opaque viewport, so paintEvent has to fill the whole
    // area itself before it draws rows.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    // The rectangles kept with the fetch marks are in viewport coordinates. Scrolling moves the
    // rows, and without this refresh the animation timer would repaint the old places.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        RefreshFetchRects();
        viewport()->update();
    });
}

// Ends a label edit's event loop that is still running and takes this tree's marks out of the
// shared set, which outlives the tree and would otherwise keep entries pointing at a destroyed
// object.
CRepositoryTree::~CRepositoryTree()
{
    if (m_labelLoop != nullptr)
        m_labelLoop->exit(0);
    auto& set = FetchSet();
    for (auto it = set.begin(); it != set.end();) {
        // erase returns the next iterator, so the loop steps forward by itself only when it keeps
        // an entry.
        if (it->second.tree == this)
            it = set.erase(it);
        else
            ++it;
    }
    delete m_dragWindow;
}

// The map is built once and shared by the instances. It is chained to the map of WindowBase, so
// messages not listed here can still find a handler there.
const platform::MessageMap* CRepositoryTree::messageMap() const
{
    static const platform::MessageMap map = platform::MessageMapOf<CRepositoryTree>(WindowBase::messageMap())
                                                .on(platform::WM_TIMER, &CRepositoryTree::OnTimer)
                                                .on(WM_VEXO_SKINCHANGED, &CRepositoryTree::OnSkinChanged)
                                                .on(WM_VEXO_TREESELSWAP, &CRepositoryTree::OnSelSwap)
                                                .build();
    return &map;
}

// ---- items ----

const CRepositoryTree::Node* CRepositoryTree::NodeOf(HTREEITEM item) const
{
    // Returns null for an unknown or deleted handle, and the small getters below turn that into 0
    // or an empty value. Callers can therefore chain them, as in GetItemData(GetParentItem(item)),
    // without checking each step.
    const auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

CRepositoryTree::Node* CRepositoryTree::NodeOf(HTREEITEM item)
{
    const auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : &it->second;
}

// Falls back to the root list when the parent is 0, but also when the handle is unknown.
// InsertItem and SortChildren therefore reject an unknown parent before they call it.
std::vector<HTREEITEM>& CRepositoryTree::SiblingsOf(HTREEITEM parent)
{
    Node* node = NodeOf(parent);
    return node != nullptr ? node->children : m_roots;
}

// Creates a node, indexes it by id and links it among its siblings. With first set it goes to the
// front; otherwise it goes behind after, or to the end when after is 0 or is not a child of this
// parent. Returns 0 when the parent does not exist. Duplicate ids are accepted here, since a move
// needs them; InsertGroupItem and InsertChannelItem do the refusing.
HTREEITEM CRepositoryTree::InsertItem(HTREEITEM parent, HTREEITEM after, const QString& text, int image,
                                      int selectedImage, int32_t data, bool first)
{
    if (parent != 0 && NodeOf(parent) == nullptr)
        return 0;
    // Handles count upwards and are not given out again after a delete, so a stale handle finds no
    // node instead of a different item.
    const HTREEITEM item = m_nextHandle++;
    Node node;
    node.text = text.left(255);
    node.image = image;
    node.selectedImage = selectedImage;
    node.data = data;
    node.parent = parent;
    m_nodes.emplace(item, std::move(node));
    IndexItemId(data, item);
    // A new row is on show when it is a root or its parent is open. The count must be right before
    // UpdateScrollRange reads it below.
    if (parent == 0 || IsItemExpanded(parent))
        ++m_visibleRows;
    std::vector<HTREEITEM>& siblings = SiblingsOf(parent);
    if (first) {
        siblings.insert(siblings.begin(), item);
    } else {
        const auto at = std::find(siblings.begin(), siblings.end(), after);
        if (after != 0 && at != siblings.end())
            siblings.insert(at + 1, item);
        else
            siblings.push_back(item);
    }
    UpdateScrollRange();
    viewport()->update();
    return item;
}

// An id may own several handles for a while, because a move inserts the copy before it deletes the
// original.
void CRepositoryTree::IndexItemId(int32_t id, HTREEITEM item)
{
    m_itemsById[id].push_back(item);
}

// Drops the id's entry when its last handle goes, so the index does not fill up with empty lists.
void CRepositoryTree::UnindexItemId(int32_t id, HTREEITEM item)
{
    const auto it = m_itemsById.find(id);
    if (it == m_itemsById.end())
        return;
    std::vector<HTREEITEM>& items = it->second;
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    if (items.empty())
        m_itemsById.erase(it);
}

// Gives a sortable position: the place of the root, then the place among its children, with -1 for
// the root itself. The second child of the third group is {2, 1} and the group is {2, -1}, so a
// group sorts before its own channels. Two levels are enough, because channels are inserted under
// roots only.
std::pair<int, int> CRepositoryTree::TreePlace(HTREEITEM item) const
{
    const HTREEITEM parent = GetParentItem(item);
    const HTREEITEM root = parent != 0 ? parent : item;
    const int rootPlace = static_cast<int>(std::find(m_roots.begin(), m_roots.end(), root) - m_roots.begin());
    if (parent == 0)
        return {rootPlace, -1};
    const std::vector<HTREEITEM>& siblings = NodeOf(parent)->children;
    return {rootPlace,
            static_cast<int>(std::find(siblings.begin(), siblings.end(), item) - siblings.begin())};
}

// Returns 0 for an unknown id. The usual single handle is returned directly, and the costlier
// comparison by tree place is kept for duplicates.
HTREEITEM CRepositoryTree::FindItemById(int32_t id) const
{
    // Looked up by hash: filing a list of tens of thousands of channels finds each group at once.
    const auto it = m_itemsById.find(id);
    if (it == m_itemsById.end() || it->second.empty())
        return 0;
    const std::vector<HTREEITEM>& items = it->second;
    if (items.size() == 1)
        return items.front();
    // An item and its copy during a move: the first in tree order.
    return *std::min_element(items.begin(), items.end(),
                             [this](HTREEITEM a, HTREEITEM b) { return TreePlace(a) < TreePlace(b); });
}

int32_t CRepositoryTree::GetItemData(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->data : 0;
}

QString CRepositoryTree::GetItemText(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->text : QString();
}

HTREEITEM CRepositoryTree::GetParentItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr ? node->parent : 0;
}

HTREEITEM CRepositoryTree::GetChildItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && !node->children.empty() ? node->children.front() : 0;
}

std::vector<HTREEITEM> CRepositoryTree::Children(HTREEITEM parent) const
{
    if (parent == 0)
        return m_roots;
    const Node* node = NodeOf(parent);
    return node != nullptr ? node->children : std::vector<HTREEITEM>();
}

// Children returns a copy of the list, so the iterators below belong to that local copy. Roots
// work as well, since a parent of 0 yields the root list. The result is 0 for the last sibling.
HTREEITEM CRepositoryTree::GetNextSiblingItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return 0;
    const std::vector<HTREEITEM> siblings = Children(node->parent);
    const auto at = std::find(siblings.begin(), siblings.end(), item);
    return at != siblings.end() && at + 1 != siblings.end() ? *(at + 1) : 0;
}

HTREEITEM CRepositoryTree::GetPrevSiblingItem(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return 0;
    const std::vector<HTREEITEM> siblings = Children(node->parent);
    const auto at = std::find(siblings.begin(), siblings.end(), item);
    return at != siblings.end() && at != siblings.begin() ? *(at - 1) : 0;
}

HTREEITEM CRepositoryTree::GetRootItem() const
{
    return m_roots.empty() ? 0 : m_roots.front();
}

bool CRepositoryTree::ItemHasChildren(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && !node->children.empty();
}

bool CRepositoryTree::ItemExists(HTREEITEM item) const
{
    return NodeOf(item) != nullptr;
}

// The drop highlight is not stored in the node: it is worked out from m_dropTarget, so moving the
// target needs no flags cleared on the old row.
uint32_t CRepositoryTree::GetItemState(HTREEITEM item) const
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return 0;
    return node->state | (item == m_dropTarget ? kStateDropHilited : 0u);
}

void CRepositoryTree::GetItemImage(HTREEITEM item, int& image, int& selectedImage) const
{
    const Node* node = NodeOf(item);
    image = node != nullptr ? node->image : 0;
    selectedImage = node != nullptr ? node->selectedImage : 0;
}

bool CRepositoryTree::IsItemExpanded(HTREEITEM item) const
{
    return (GetItemState(item) & kStateExpanded) != 0;
}

// Changes the open flag and keeps m_visibleRows in step with it. Setting the state an item already
// has leaves the count alone.
void CRepositoryTree::ExpandItem(HTREEITEM item, bool expand)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    const bool wasExpanded = (node->state & kStateExpanded) != 0;
    if (expand)
        node->state |= kStateExpanded;
    else
        node->state &= ~kStateExpanded;
    // Closing an open group of 12 channels lowers the count by 12. The comparison with the old
    // state keeps a repeated open or close from counting the children twice.
    if (wasExpanded != expand && node->parent == 0) {
        const int children = static_cast<int>(node->children.size());
        m_visibleRows += expand ? children : -children;
    }
    // A caret inside a collapsed group moves up to the group, as the tree view does.
    if (!expand && m_caret != 0 && GetParentItem(m_caret) == item)
        SelectItem(item);
    UpdateScrollRange();
    viewport()->update();
}

void CRepositoryTree::ToggleItem(HTREEITEM item)
{
    ExpandItem(item, !IsItemExpanded(item));
}

// Deletes an item with its children, deepest first, and clears the members that refer to it. Fetch
// marks are not touched here: UnmarkEntry needs the item to exist, so RemoveItem clears the marks
// before it calls this.
bool CRepositoryTree::DeleteItem(HTREEITEM item)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return false;
    if (m_remembered == item)
        m_remembered = 0;
    // Loops over a copy, because each recursive call erases the child from the original list.
    for (HTREEITEM child : std::vector<HTREEITEM>(node->children))
        DeleteItem(child);
    std::vector<HTREEITEM>& siblings = SiblingsOf(node->parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    if (m_caret == item)
        m_caret = 0;
    if (m_dropTarget == item)
        m_dropTarget = 0;
    // An open label edit on this item is cancelled while its node still exists.
    if (m_labelItem == item)
        CancelLabel(false);
    // Uses the same test as InsertItem, so the count goes down exactly when this row was on show.
    // The children were removed while the group still had its open flag, so they have been counted
    // off in the same way.
    if (node->parent == 0 || IsItemExpanded(node->parent))
        --m_visibleRows;
    UnindexItemId(node->data, item);
    m_nodes.erase(item);
    UpdateScrollRange();
    viewport()->update();
    return true;
}

void CRepositoryTree::DeleteAllItems()
{
    // The recursion shrinks m_roots as it goes, hence the copy.
    for (HTREEITEM root : std::vector<HTREEITEM>(m_roots))
        DeleteItem(root);
}

// Replaces text, images and id together. The id index is changed while node->data still holds the
// old id, as that id is needed to find the old entry.
void CRepositoryTree::SetItemInfo(HTREEITEM item, const QString& text, int image, int selectedImage,
                                  int32_t data)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    node->text = text.left(255);
    node->image = image;
    node->selectedImage = selectedImage;
    if (node->data != data) {
        UnindexItemId(node->data, item);
        IndexItemId(data, item);
    }
    node->data = data;
    RedrawItem(item);
}

int CRepositoryTree::GetCount() const
{
    return static_cast<int>(m_nodes.size());
}

// Orders the children by their record ids through compare, which gives a negative result when the
// first belongs in front. The sort is stable, so records that compare equal keep their present
// order. A parent of 0 sorts the roots; an unknown parent returns false.
bool CRepositoryTree::SortChildren(HTREEITEM parent, const std::function<int(int32_t, int32_t)>& compare)
{
    if (parent != 0 && NodeOf(parent) == nullptr)
        return false;
    std::vector<HTREEITEM>& siblings = SiblingsOf(parent);
    std::stable_sort(siblings.begin(), siblings.end(),
                     [&](HTREEITEM a, HTREEITEM b) { return compare(GetItemData(a), GetItemData(b)) < 0; });
    // Sorting moves rows without scrolling, so the stored rectangles of fetching rows have to be
    // worked out again.
    RefreshFetchRects();
    viewport()->update();
    return true;
}

// ---- selection ----

bool CRepositoryTree::SelectItem(HTREEITEM item)
{
    if (item != 0 && NodeOf(item) == nullptr)
        return false;
    // The flag is taken from the old caret before m_caret changes. Passing 0 therefore clears the
    // selection and leaves the tree without a caret.
    if (Node* old = NodeOf(m_caret))
        old->state &= ~kStateSelected;
    m_caret = item;
    if (Node* node = NodeOf(item)) {
        node->state |= kStateSelected;
        // The parent is opened before EnsureVisible runs: a row in a closed group has no visible
        // index, and the scroll would be skipped.
        if (node->parent != 0)
            ExpandItem(node->parent, true);
        EnsureVisible(item);
    }
    viewport()->update();
    return true;
}

// A handle sets the focused flag on that item, while 0 clears it from the caret's item. The
// selection is not changed by either.
void CRepositoryTree::FocusCaretItem(HTREEITEM item)
{
    if (item != 0) {
        if (Node* node = NodeOf(item))
            node->state |= kStateFocused;
    } else if (Node* caret = NodeOf(m_caret)) {
        caret->state &= ~kStateFocused;
    }
}

// Widens the widget by the width of a scroll bar and then masks it to the former viewport area, so
// a vertical bar at the right edge lies outside the visible part. The viewport size has to be read
// before the resize.
void CRepositoryTree::HideScrollBarsByGrowing()
{
    const QSize client = viewport()->size();
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int rows = m_visibleRows;
    const bool growHeight = rows > 1 && rows > GetVisibleCount();
    resize(width() + extent, height() + (growHeight ? extent : 0));
    setMask(QRegion(QRect(QPoint(0, 0), client)));
}

void CRepositoryTree::HideScrollBarsByClipping()
{
    const QSize client = viewport()->size();
    resize(client);
    setMask(QRegion(QRect(QPoint(0, 0), client)));
}

// Changes the highlight flag without moving m_caret, so the highlighted row and the caret can
// differ until the next SelectItem.
void CRepositoryTree::SetSelectedHighlight(HTREEITEM item, bool on)
{
    Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    if (on)
        node->state |= kStateSelected;
    else
        node->state &= ~kStateSelected;
    RedrawItem(item);
}

// An unknown handle clears the target, the same as passing 0.
void CRepositoryTree::SelectDropTarget(HTREEITEM item)
{
    if (m_dropTarget == item)
        return;
    m_dropTarget = NodeOf(item) != nullptr ? item : 0;
    viewport()->update();
}

// Scrolls by the least amount that brings the row fully into view. With top 10 and room for 5
// rows, row 15 sets the bar to 11, so rows 11 to 15 show. A row hidden in a closed group has index
// -1 and nothing happens.
void CRepositoryTree::EnsureVisible(HTREEITEM item)
{
    const int index = VisibleIndex(item);
    if (index < 0)
        return;
    const int top = verticalScrollBar()->value();
    // At least one row is assumed to fit, so a viewport lower than a row still gives a usable
    // result.
    const int fit = std::max(1, viewport()->height() / kRowHeight);
    if (index < top)
        verticalScrollBar()->setValue(index);
    else if (index >= top + fit)
        verticalScrollBar()->setValue(index - fit + 1);
}

// ---- geometry ----

std::vector<HTREEITEM> CRepositoryTree::VisibleOrder() const
{
    // Lists the rows from top to bottom as they are shown: each root, followed by its children if
    // it is open. The list is built afresh on each call, and painting, hit testing and key
    // handling all index into it, so they agree on the order.
    std::vector<HTREEITEM> order;
    order.reserve(m_nodes.size());
    for (HTREEITEM root : m_roots) {
        order.push_back(root);
        const Node* node = NodeOf(root);
        if ((node->state & kStateExpanded) != 0)
            order.insert(order.end(), node->children.begin(), node->children.end());
    }
    return order;
}

int CRepositoryTree::VisibleIndex(HTREEITEM item) const
{
    const std::vector<HTREEITEM> order = VisibleOrder();
    const auto at = std::find(order.begin(), order.end(), item);
    return at == order.end() ? -1 : static_cast<int>(at - order.begin());
}

void CRepositoryTree::UpdateScrollRange()
{
    // Kept as items come, go, open and close: filing thousands of channels stays quick.
    const int rows = m_visibleRows;
    // With 40 rows and room for 15 the range is 0 to 25, and at 25 the last row stands at the
    // bottom. When all rows fit, the range is 0 to 0.
    const int fit = std::max(1, viewport()->height() / kRowHeight);
    verticalScrollBar()->setPageStep(fit);
    verticalScrollBar()->setRange(0, std::max(0, rows - fit));
}

// An empty rectangle means that the item is unknown or inside a closed group. A row that is merely
// scrolled away still gets a rectangle, outside the viewport: row 3 with the bar at 5 lies two row
// heights above the top.
QRect CRepositoryTree::GetItemRect(HTREEITEM item) const
{
    const int index = VisibleIndex(item);
    if (index < 0)
        return QRect();
    const int top = verticalScrollBar()->value();
    return QRect(0, (index - top) * kRowHeight, viewport()->width(), kRowHeight);
}

// The area of the title text, used for the tooltip. It starts at 14 pixels for a group and 31 for
// a channel, the same offsets DrawRowTexts uses, so both places must change together.
QRect CRepositoryTree::GetLabelRect(HTREEITEM item) const
{
    const QRect row = GetItemRect(item);
    if (row.isEmpty())
        return row;
    const bool root = GetParentItem(item) == 0;
    const QFontMetrics metrics(root ? m_fontGroup : m_fontChannel);
    const int start = root ? 14 : 31;
    const int width = metrics.horizontalAdvance(GetItemText(item));
    return QRect(row.left() + start, row.top(), std::min(width, row.width() - start), row.height());
}

HTREEITEM CRepositoryTree::HitTestRow(const QPoint& point) const
{
    // A negative y has to be refused here, because integer division rounds towards zero and would
    // turn a point just above the viewport into the first row.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return 0;
    const std::vector<HTREEITEM> order = VisibleOrder();
    const int index = verticalScrollBar()->value() + point.y() / kRowHeight;
    if (index < 0 || index >= static_cast<int>(order.size()))
        return 0;
    return order[static_cast<size_t>(index)];
}

// Whole rows only; paintEvent adds one more for a row cut off at the bottom.
int CRepositoryTree::GetVisibleCount() const
{
    return viewport()->height() / kRowHeight;
}

HTREEITEM CRepositoryTree::GetFirstVisibleItem() const
{
    const std::vector<HTREEITEM> order = VisibleOrder();
    const int top = verticalScrollBar()->value();
    return top < static_cast<int>(order.size()) ? order[static_cast<size_t>(top)] : 0;
}

// Finds the record id under a screen point. When hit is false the return value is -1 and means
// nothing found; points outside the viewport are rejected before the row is looked up.
int32_t CRepositoryTree::ItemIdAtScreenPoint(const QPoint& screenPoint, bool& hit) const
{
    hit = false;
    const QPoint point = viewport()->mapFromGlobal(screenPoint);
    if (!viewport()->rect().contains(point))
        return -1;
    const HTREEITEM item = HitTestRow(point);
    if (item == 0)
        return -1;
    hit = true;
    return GetItemData(item);
}

// Walks from item up to its root and answers whether other is met on the way. Here other is the
// possible ancestor, so swapping the arguments changes the answer.
bool CRepositoryTree::IsAncestorOrSelf(HTREEITEM item, HTREEITEM other) const
{
    for (HTREEITEM walk = item; walk != 0; walk = GetParentItem(walk)) {
        if (walk == other)
            return true;
    }
    return false;
}

// ---- fetch marks ----

void CRepositoryTree::MarkFetching(int32_t id, bool implicitMark)
{
    const HTREEITEM item = FindItemById(id);
    if (item == 0)
        return;
    auto& set = FetchSet();
    const auto existing = set.find(id);
    // A channel marked again while its fetch runs is still one fetch: counting it twice would
    // leave the running count too high after its single end.
    const bool counted = existing != set.end() && !existing->second.implicitMark;
    FetchEntry entry;
    entry.item = item;
    // An implicit mark does not weaken an explicit one. In the other direction, an explicit mark
    // on an id that had an implicit one replaces it and is counted.
    entry.implicitMark = implicitMark && !counted;
    entry.tree = this;
    set[id] = entry;
    if (!implicitMark && !counted)
        ++m_fetchCount;
    // The recursion ends at the group, whose parent is 0. A group that already has a mark is left
    // as it is.
    const HTREEITEM parent = GetParentItem(item);
    if (parent != 0 && set.count(GetItemData(parent)) == 0)
        MarkFetching(GetItemData(parent), true);
    // The new entry has no rectangle yet, and the animation timer skips entries with an empty one.
    RefreshFetchRects();
    RedrawItem(item);
}

// Removes a mark and then lets the group's mark go when nothing below it is being fetched. For an
// explicit mark the parent window is told the new running count; an implicit one goes without a
// message.
void CRepositoryTree::UnmarkEntry(int32_t id)
{
    const HTREEITEM item = FindItemById(id);
    auto& set = FetchSet();
    const auto it = set.find(id);
    if (item == 0 || it == set.end())
        return;
    if (!it->second.implicitMark) {
        --m_fetchCount;
        platform::SendMessage(parentHandle(), WM_VEXO_FEEDCOUNT, static_cast<WPARAM>(m_fetchCount), 0);
    }
    set.erase(it);
    RedrawItem(item);
    UnmarkGroupIfIdle(GetParentItem(item));
}

void CRepositoryTree::UnmarkFetching(int32_t id)
{
    UnmarkEntry(id);
}

// Called after a child's mark has gone or the child has moved away. One child still in the fetch
// set keeps the group marked. UnmarkEntry calls back here with the group's parent, which is 0, and
// that ends the chain.
void CRepositoryTree::UnmarkGroupIfIdle(HTREEITEM group)
{
    if (group == 0)
        return;
    for (HTREEITEM child : Children(group)) {
        if (IsInFetchSet(GetItemData(child)))
            return;
    }
    UnmarkEntry(GetItemData(group));
}

void CRepositoryTree::RefreshFetchRects()
{
    // Looks the handle up again by id as well, since a moved item has a new one. Rows in closed
    // groups get an empty rectangle, so the timer does not repaint for them.
    for (auto& [id, entry] : FetchSet()) {
        if (entry.tree != this)
            continue;
        entry.item = FindItemById(id);
        entry.rect = GetItemRect(entry.item);
    }
}

// ---- drawing ----

bool CRepositoryTree::RecordOf(HTREEITEM item, CRefPtr<CRSSChannel>& record) const
{
    const Node* node = NodeOf(item);
    return node != nullptr && m_repository != nullptr && m_repository->GetItem(node->data, record);
}

void CRepositoryTree::RedrawItem(HTREEITEM item)
{
    const QRect row = GetItemRect(item);
    if (!row.isEmpty())
        viewport()->update(row);
}

void CRepositoryTree::RedrawAllItems()
{
    viewport()->update();
}

// Draws one row in layers: background, marks, texts, then the icon. The order matters twice: the
// background fills in look.selectionBack, which the text colours depend on, and the marks return
// the margin that the texts must keep free at the right. A row without a record is skipped.
void CRepositoryTree::DrawRow(platform::DeviceContext& dc, HTREEITEM item, const QRect& row, bool fetching)
{
    CRefPtr<CRSSChannel> stored;
    if (!RecordOf(item, stored))
        return;
    RowLook look;
    look.group = stored->nodeKind == 1;
    look.selected = (GetItemState(item) & kStateSelected) != 0;
    // While a title is being edited the focus sits in the edit box, and the selected row should
    // keep its focused look.
    look.focused = hasFocus() || (m_labelEdit != nullptr && m_labelEdit->hasFocus());
    look.fetching = fetching;
    DrawRowBackground(dc, item, row, look);
    const int margin = DrawRowMarks(dc, item, row, *stored, look);
    DrawRowTexts(dc, item, row, *stored, look, margin);
    if (!look.group)
        DrawChannelIcon(dc, row, *stored, look);
    if (item == m_dropTarget && m_dragState != 0)
        dc.fillSolidRect(QRect(row.left(), row.bottom() - 1, row.width(), 2), platform::RGB(16, 16, 16));
}

void CRepositoryTree::DrawRowBackground(platform::DeviceContext& dc, HTREEITEM item, const QRect& row,
                                        RowLook& look)
{
    const int rowRight = row.left() + row.width();
    look.selectionBack = SkinColorRef(SC_CHANNEL_SEL_BG);
    if (look.group) {
        const int firstPart = !look.selected ? kPartGroupLeft : (look.focused ? 125 : 128);
        DrawThreePieces(dc, row, firstPart);
        // The pixel at the centre of the middle piece stands for the whole group background when
        // DrawRowTexts looks for a readable text colour.
        const QImage& middle = PartImage(firstPart + 1);
        if (!middle.isNull())
            look.selectionBack =
                platform::ColorRefFromQRgb(middle.pixel(middle.width() / 2, middle.height() / 2));
        if (look.fetching) {
            const QImage& strip = PartImage(kPartGroupFetch);
            // Frame 2 of a selected row without the focus starts at 2 * 22 + 176 = 220. The check
            // below needs the strip to reach 242, so a strip that is too short draws nothing
            // instead of reading past its edge.
            const int offset = m_groupAnimFrame * 22 + (!look.selected ? 0 : (look.focused ? 88 : 176));
            if (!strip.isNull() && offset + 22 <= strip.width())
                dc.bitBlt(rowRight - 22, row.top() + 1, 22, strip.height() - 1, strip, offset, 0,
                          platform::SRCCOPY);
        }
    } else if (look.selected) {
        // A selected channel that is the drop target takes the focused colour even without the
        // focus, unless it is the first item being dragged.
        const bool dropShown = item == m_dropTarget && (m_dragList.empty() || m_dragList.front() != item);
        look.selectionBack =
            SkinColorRef(look.focused || dropShown ? SC_CHANNEL_SEL_BG : SC_CHANNEL_SEL_NOFOCUS_BG);
        dc.fillSolidRect(row, look.selectionBack);
    } else {
        const QImage& fill = PartImage(kPartChannelRow);
        if (!fill.isNull())
            dc.stretchBlt(row.left(), row.top(), row.width(), row.height(), fill, 0, 0, fill.width(),
                          fill.height(), platform::SRCCOPY);
        else
            dc.fillSolidRect(row, SkinColorRef(SC_TREE_BG));
        // The last channel of a group closes it with the group's edge line.
        if (GetNextSiblingItem(item) == 0) {
            const QImage& edge = PartImage(kPartGroupLeft);
            if (!edge.isNull())
                dc.stretchBlt(row.left(), row.bottom(), row.width(), 1, edge, 0, edge.height() - 1,
                              edge.width(), 1, platform::SRCCOPY);
        }
    }
}

// Draws the new badge, the expand glyph and the synchronisation mark, and returns how many pixels
// at the right are taken. The margin begins at 8, a group with children sets it to 25, and the
// synchronisation mark adds 12, so such a group with the mark returns 37.
int CRepositoryTree::DrawRowMarks(platform::DeviceContext& dc, HTREEITEM item, const QRect& row,
                                  const CRSSChannel& record, const RowLook& look)
{
    const int rowRight = row.left() + row.width();
    int margin = 8;
    if (record.newCount > 0) {
        const QImage& badge = PartImage(kPartNewBadge);
        if (!badge.isNull())
            dc.transparentBlt(row.left() + 3, row.top() + 8, badge.width(), badge.height(), badge, 0, 0,
                              badge.width(), badge.height());
    }
    if (look.group && ItemHasChildren(item)) {
        margin += 6;
        const int boxLeft = rowRight - margin - 7;
        const int centreY = row.top() + row.height() / 2;
        DrawCell(dc, PartImage(kPartExpandGlyphs), IsItemExpanded(item) ? 0 : 1, QSize(5, 5), boxLeft + 8,
                 centreY - 3);
        margin = 25;
    }
    if (record.sync != 0) {
        // The synchronisation mark: two arrows drawn in line segments.
        const int x = rowRight - margin - 8;
        const int y = row.top() + 8;
        // The previous pen is kept and put back after the lines, so later drawing in this context
        // is not affected.
        const platform::Pen old = dc.selectPen(
            platform::Pen{platform::PenStyle::Solid, 1,
                          SkinColorRef(look.selected ? SC_GROUP_SEL_TEXT : SC_GROUP_UNSEL_UNREAD0_TEXT)});
        const int segments[6][4] = {{x, y + 2, x + 8, y + 2},      {x + 5, y, x + 5, y + 5},
                                    {x + 6, y + 1, x + 6, y + 4},  {x + 8, y + 7, x, y + 7},
                                    {x + 3, y + 5, x + 3, y + 10}, {x + 2, y + 6, x + 2, y + 9}};
        for (const auto& s : segments) {
            dc.moveTo(QPoint(s[0], s[1]));
            dc.lineTo(QPoint(s[2], s[3]));
        }
        dc.selectPen(old);
        margin += 12;
    }
    return margin;
}

// Draws the title and, right behind it, the unread count. The title is shortened when the two do
// not fit, so the count keeps its full width.
void CRepositoryTree::DrawRowTexts(platform::DeviceContext& dc, HTREEITEM item, const QRect& row,
                                   const CRSSChannel& record, const RowLook& look, int margin)
{
    const bool selected = look.selected;
    const QString count = CountText(record.unreadCount);
    const QString title = DisplayTitle(GetItemText(item), record.flags);
    const QFont titleFont = look.group ? (selected ? m_fontGroupSel : m_fontGroup)
                                       : (selected ? m_fontChannelSel : m_fontChannel);
    const QFont countFont = selected ? m_fontCountSel : m_fontCount;
    platform::COLORREF titleColour;
    platform::COLORREF countColour;
    if (look.group) {
        titleColour = SkinColorRef(selected                 ? SC_GROUP_SEL_TEXT
                                   : record.unreadCount > 0 ? SC_GROUP_UNSEL_TEXT
                                                            : SC_GROUP_UNSEL_UNREAD0_TEXT);
        countColour = SkinColorRef(selected ? SC_UNREAD_COUNT_SEL_TEXT : SC_GROUP_UNSEL_TEXT);
    } else {
        titleColour = SkinColorRef(selected                 ? SC_CHANNEL_SEL_TEXT
                                   : record.unreadCount > 0 ? SC_CHANNEL_UNSEL_TEXT
                                                            : SC_CHANNEL_UNSEL_UNREAD0_TEXT);
        countColour = SkinColorRef(selected ? SC_UNREAD_COUNT_SEL_TEXT : SC_UNREAD_COUNT_UNSEL_TEXT);
    }
    if (selected) {
        // A pale selection (the tree without the focus) takes the dark unselected text.
        titleColour =
            ReadableTextColour(look.selectionBack, titleColour,
                               SkinColorRef(look.group ? SC_GROUP_UNSEL_TEXT : SC_CHANNEL_UNSEL_TEXT));
        countColour =
            ReadableTextColour(look.selectionBack, countColour,
                               SkinColorRef(look.group ? SC_GROUP_UNSEL_TEXT : SC_UNREAD_COUNT_UNSEL_TEXT));
    }
    const int textRight = row.left() + row.width() - margin;
    // Measured in the context that draws them, so the measure matches the drawing.
    dc.selectFont(countFont);
    const int countWidth = count.isEmpty() ? 0 : dc.textExtent(count).width();
    dc.selectFont(titleFont);
    const int titleLeft = row.left() + (look.group ? 14 : 31);
    // Two pixels of slack: the elision works on fractional advances that the rounded width can
    // fall short of, which would cut a title that fits.
    int titleRight = titleLeft + dc.textExtent(title).width() + 2;
    // For a channel in a row 200 wide with margin 8 and a count 20 wide, the limit is 192 - 20 - 3
    // = 169. A title measuring 60 ends at 31 + 60 + 2 = 93 and the count follows there; one
    // measuring 150 would end at 183 and is cut back to 169.
    if (titleRight >= textRight - countWidth - 3)
        titleRight = textRight - countWidth - 3;
    const int oldMode = dc.setBkMode(platform::TRANSPARENT);
    // In a very narrow row the right edge can fall left of the title's start, so the width is held
    // at 0 or more.
    QRect titleRect(titleLeft, row.top(), std::max(0, titleRight - titleLeft), row.height() - 2);
    dc.selectFont(titleFont);
    dc.setTextColor(titleColour);
    dc.drawText(
        title, titleRect,
        platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX | platform::DT_END_ELLIPSIS);
    if (!count.isEmpty()) {
        QRect countRect(titleRight, row.top(), countWidth, row.height() - 2);
        dc.selectFont(countFont);
        dc.setTextColor(countColour);
        dc.drawText(count, countRect, platform::DT_SINGLELINE | platform::DT_VCENTER | platform::DT_NOPREFIX);
    }
    dc.setBkMode(oldMode);
}

void CRepositoryTree::DrawChannelIcon(platform::DeviceContext& dc, const QRect& row,
                                      const CRSSChannel& record, const RowLook& look)
{
    const int x = row.left() + 14;
    const int y = row.top() + 6;
    // The fetch animation takes the place of both the icon and the failure overlay, so an earlier
    // failure is not shown while a new fetch runs.
    if (look.fetching) {
        DrawCell(dc, PartImage(kPartFetchIcons), m_animFrame, QSize(11, 11), x, y);
        return;
    }
    const int base = ChannelIconBase(record.type, record.flags, record.unreadCount);
    // A scrapbook channel has base 12, so it shows cell 12 unselected, 13 selected with the focus
    // and 14 selected without it.
    const int image = base + (!look.selected ? 0 : (look.focused ? 1 : 2));
    DrawCell(dc, PartImage(kPartChannelIcons), image, QSize(12, 11), x, y);
    if (record.refreshState == 2)
        DrawCell(dc, PartImage(kPartFailureOverlay), image, QSize(12, 11), x, y);
}

void CRepositoryTree::paintEvent(QPaintEvent* event)
{
    platform::DeviceContext dc(viewport());
    dc.setClipRegion(event->region());
    dc.fillSolidRect(viewport()->rect(), SkinColorRef(SC_TREE_BG));
    const std::vector<HTREEITEM> order = VisibleOrder();
    const int top = verticalScrollBar()->value();
    // One more than the whole rows, so a row that is partly cut off at the bottom is drawn too.
    const int fit = viewport()->height() / kRowHeight + 1;
    for (int i = top; i < static_cast<int>(order.size()) && i < top + fit; ++i) {
        const HTREEITEM item = order[static_cast<size_t>(i)];
        const QRect row(0, (i - top) * kRowHeight, viewport()->width(), kRowHeight);
        // Timer repaints cover just the fetching rows, so skipping rows outside the region keeps
        // the animation cheap.
        if (!event->region().intersects(row))
            continue;
        DrawRow(dc, item, row, IsInFetchSet(GetItemData(item)));
    }
}

void CRepositoryTree::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page size depends on the height and the stored rectangles on the width, so both are
    // brought up to date after the base class has handled the resize.
    UpdateScrollRange();
    RefreshFetchRects();
    viewport()->update();
}

LRESULT CRepositoryTree::OnSkinChanged(WPARAM, LPARAM)
{
    viewport()->update();
    return 0;
}

// ---- timers ----

LRESULT CRepositoryTree::OnTimer(WPARAM id, LPARAM)
{
    switch (static_cast<int>(id)) {
        case kAnimationTimer: {
            bool any = false;
            // Invalidates the stored rectangles of this tree's fetching rows and moves the frames
            // on: 14 for channel icons and 4 for the group strip. With no fetch left both return
            // to frame 0, so the next one starts from the beginning.
            for (const auto& [record, entry] : FetchSet()) {
                if (entry.tree != this)
                    continue;
                any = true;
                if (!entry.rect.isEmpty())
                    viewport()->update(entry.rect);
            }
            if (any) {
                m_animFrame = (m_animFrame + 1) % 14;
                m_groupAnimFrame = (m_groupAnimFrame + 1) % 4;
            } else {
                m_animFrame = 0;
                m_groupAnimFrame = 0;
            }
            return 0;
        }
        case kLabelEditTimer: {
            // Editing starts only if the row under the remembered point is still the row under the
            // cursor. If the mouse has moved to another row, or the list has scrolled so that
            // neither point hits a row, nothing is opened.
            const HTREEITEM stored = HitTestRow(m_labelPoint);
            const HTREEITEM now = HitTestRow(viewport()->mapFromGlobal(QCursor::pos()));
            // The timer is stopped before EditLabel is called, so it cannot fire again for the
            // same request.
            KillTimer(kLabelEditTimer);
            m_labelPoint = QPoint(0, 0);
            if (stored != 0 && stored == now)
                EditLabel(stored, false);
            return 0;
        }
        case kKeyPauseTimer:
            KillTimer(kKeyPauseTimer);
            m_keyTimer = 0;
            // Passing 0 stands for the caret's item, which is where the arrow keys left the
            // selection.
            ShowSelectedPosts(0);
            return 0;
        case kRememberTimer:
            KillTimer(kRememberTimer);
            // After this a click on the same item loads its posts again; until then
            // ShowSelectedPosts treats the item as already shown.
            m_remembered = 0;
            return 0;
        default:
            return 0;
    }
}

// Puts the highlight back on the remembered item and takes it off the given one. The caret stays
// where it is.
LRESULT CRepositoryTree::OnSelSwap(WPARAM item, LPARAM)
{
    SetSelectedHighlight(m_remembered, true);
    SetSelectedHighlight(static_cast<HTREEITEM>(item), false);
    return 0;
}

// ---- posts ----

void CRepositoryTree::RememberShownItem(HTREEITEM item)
{
    if (item == m_remembered)
        return;
    m_remembered = item;
    SetTimer(kRememberTimer, kRememberMs);
}

// Selects an item and shows its posts through the m_showPosts callback, unless that item was shown
// a moment ago. With 0 it works on the caret.
void CRepositoryTree::ShowSelectedPosts(HTREEITEM item)
{
    if (item == 0)
        item = m_caret;
    if (item != m_remembered) {
        SelectItem(item);
        if (m_caret != 0) {
            if (m_showPosts)
                m_showPosts(m_caret);
            RememberShownItem(m_caret);
            setFocus(Qt::OtherFocusReason);
        }
    }
    // Sent even when the item was already remembered and nothing was loaded again.
    if (m_informWindow != platform::WindowHandle())
        platform::SendMessage(m_informWindow, WM_VEXO_POSTSSHOWN, 0, 0);
}

void CRepositoryTree::OnClick(const QPoint& point)
{
    const HTREEITEM item = HitTestRow(point);
    if (item == 0)
        return;
    const QRect row = GetItemRect(item);
    // The right end of a row with children opens or closes it without selecting it or showing its
    // posts. A click elsewhere in the row, or on a row without children, selects it.
    if (ItemHasChildren(item) && point.x() >= row.left() + row.width() - kToggleZone) {
        ToggleItem(item);
        RefreshFetchRects();
        return;
    }
    ShowSelectedPosts(item);
    RememberShownItem(item);
}

// ---- mouse and keys ----

void CRepositoryTree::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        RefreshFetchRects();
        event->ignore();  // the pane's context menu follows
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_leftPressed = true;
    m_pressPoint = point;
    const HTREEITEM item = HitTestRow(point);
    // A drag can begin only from a row; a press on the empty area below the list still counts for
    // a click but leaves no drag pending.
    m_dragPending = item != 0;
}

void CRepositoryTree::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    platform::TrackMouseEvent(handle(), platform::TME_LEAVE);
    if (m_dragState != 0) {
        DragTo(point);
        return;
    }
    // The drag begins once the pointer has moved the system's drag distance, measured as
    // horizontal plus vertical travel. It starts from the press point, so the row first pressed is
    // the one dragged. If BeginDrag refuses, the press is forgotten and the release does not act
    // as a click.
    if (m_leftPressed && m_dragPending &&
        (point - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragPending = false;
        if (BeginDrag(m_pressPoint))
            DragTo(point);
        else
            m_leftPressed = false;
    }
}

void CRepositoryTree::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Read before the flags are cleared. After a double click m_leftPressed is not set again, so
    // the second release does not run OnClick once more.
    const bool click = m_leftPressed && m_dragState == 0;
    m_leftPressed = false;
    m_dragPending = false;
    if (m_dragState != 0) {
        Drop();
        return;
    }
    if (click)
        OnClick(event->position().toPoint());
}

void CRepositoryTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const HTREEITEM item = HitTestRow(event->position().toPoint());
    if (item == 0)
        return;
    // The first click of the pair normally made this item the remembered one, so the page is asked
    // for just when the double click hits the item whose posts were shown.
    if (item == m_remembered)
        platform::SendMessage(parentHandle(), WM_VEXO_OPENCHANNELPAGE, static_cast<WPARAM>(item), 0);
    // The parent window's handler may have removed the item, so it is checked again before its
    // state is changed.
    if (ItemExists(item)) {
        ToggleItem(item);
        RefreshFetchRects();
    }
}

void CRepositoryTree::wheelEvent(QWheelEvent* event)
{
    // When the rows fit there is nothing to scroll, and accepting the event keeps the wheel from
    // going on to the parent widget.
    if (m_visibleRows <= GetVisibleCount()) {
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void CRepositoryTree::keyPressEvent(QKeyEvent* event)
{
    // The step is worked out first from the rows, the caret and its state, and carried out below
    // through the two callbacks. Without a caret the state arguments are false and 0.
    const tree_rows::TreeKeyStep step = tree_rows::KeyStepInTree(
        event->key(), VisibleOrder(), m_caret, VisibleIndex(m_caret), m_caret != 0 && IsItemExpanded(m_caret),
        m_caret != 0 && ItemHasChildren(m_caret), m_caret != 0 ? GetParentItem(m_caret) : 0);
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        // The posts follow the caret only after the keys rest.
        KillTimer(kKeyPauseTimer);
        // Each press restarts the wait, so holding a key down runs through the channels without
        // loading the posts of those passed over.
        m_keyTimer = static_cast<int>(SetTimer(kKeyPauseTimer, kKeyPauseMs));
    }
    const bool treeKey = tree_rows::CarryOutKeyStep(
        step, [this](HTREEITEM item) { SelectItem(item); },
        [this](HTREEITEM item, bool open) { ExpandItem(item, open); });
    if (!treeKey)
        QAbstractScrollArea::keyPressEvent(event);
}

void CRepositoryTree::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void CRepositoryTree::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

bool CRepositoryTree::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const HTREEITEM item = HitTestRow(help->pos());
        const QRect label = GetLabelRect(item);
        // The tip appears over the title text itself; elsewhere in the row, or below the last one,
        // a tip still on show is hidden.
        if (item != 0 && label.contains(help->pos())) {
            QString text = GetItemText(item).left(79);
            // A channel whose last fetch failed says why under its title.
            CRefPtr<CRSSChannel> record;
            if (RecordOf(item, record) && record->refreshState == 2 &&
                record->fetchFailure != FETCH_FAILURE_NONE)
                text += QLatin1Char('\n') + FetchFailureLine(*record);
            QToolTip::showText(help->globalPos(), text, viewport(), label);
        } else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- IRepositoryTree ----

bool CRepositoryTree::InsertGroupItem(int32_t id, const QString& title, bool first)
{
    if (HasItem(id))
        return false;
    const ItemImages images = ImagesForItem(true, 0);
    return InsertItem(0, 0, title, images.image, images.selectedImage, id, first) != 0;
}

bool CRepositoryTree::InsertChannelItem(int32_t id, int32_t groupId, const QString& title, int32_t type)
{
    // The target must exist and be a root, which keeps the tree at two levels. The row counting
    // and TreePlace depend on that.
    const HTREEITEM group = FindItemById(groupId);
    if (group == 0 || GetParentItem(group) != 0 || HasItem(id))
        return false;
    const ItemImages images = ImagesForItem(false, type);
    return InsertItem(group, 0, title, images.image, images.selectedImage, id) != 0;
}

bool CRepositoryTree::HasItem(int32_t id) const
{
    return FindItemById(id) != 0;
}

// Returns 0 both for a root item and for an unknown id.
int32_t CRepositoryTree::ParentItem(int32_t id) const
{
    return GetItemData(GetParentItem(FindItemById(id)));
}

QList<int32_t> CRepositoryTree::RootItems() const
{
    QList<int32_t> ids;
    for (HTREEITEM root : m_roots)
        ids.append(GetItemData(root));
    return ids;
}

QList<int32_t> CRepositoryTree::ChildItems(int32_t groupId) const
{
    QList<int32_t> ids;
    for (HTREEITEM child : Children(FindItemById(groupId)))
        ids.append(GetItemData(child));
    return ids;
}

bool CRepositoryTree::IsExpanded(int32_t id) const
{
    return IsItemExpanded(FindItemById(id));
}

void CRepositoryTree::Expand(int32_t id)
{
    ExpandItem(FindItemById(id), true);
}

void CRepositoryTree::RemoveItem(int32_t id)
{
    const HTREEITEM item = FindItemById(id);
    if (item == 0)
        return;
    // Marks are cleared while the items can still be found by id, and the children go before the
    // group. When the last child's mark goes, the group's own mark may go with it, and the call
    // for the group then finds nothing to do.
    for (HTREEITEM child : Children(item))
        UnmarkEntry(GetItemData(child));
    UnmarkEntry(id);
    DeleteItem(item);
}

void CRepositoryTree::RemoveAll()
{
    auto& set = FetchSet();
    // Drops this tree's marks in one pass and sets the count to 0, without the message to the
    // parent window that UnmarkEntry would send for each.
    for (auto it = set.begin(); it != set.end();) {
        if (it->second.tree == this)
            it = set.erase(it);
        else
            ++it;
    }
    m_fetchCount = 0;
    DeleteAllItems();
}

// Takes over just the title. Unread count, flags and failure state are read from the record
// whenever the row is drawn, so a redraw is enough for them.
void CRepositoryTree::UpdateItem(const CRSSChannel& record)
{
    const HTREEITEM item = FindItemById(record.id);
    Node* node = NodeOf(item);
    if (node == nullptr)
        return;
    node->text = record.title.left(255);
    RedrawItem(item);
}

// Moves by copying to the new place and deleting the original, so the item gets a new handle while
// its id stays the same. A group lands behind the target's group. A channel lands at the end of a
// target group, or right behind a target channel.
void CRepositoryTree::MoveItem(int32_t id, int32_t targetId)
{
    const HTREEITEM item = FindItemById(id);
    const HTREEITEM target = FindItemById(targetId);
    if (item == 0 || target == 0 || item == target)
        return;
    const HTREEITEM oldParent = GetParentItem(item);
    HTREEITEM moved = 0;
    if (oldParent == 0) {
        const HTREEITEM targetGroup = GetParentItem(target) != 0 ? GetParentItem(target) : target;
        // A group dropped on one of its own channels stays where it is.
        if (targetGroup == item)
            return;
        moved = CopyItem(item, 0, targetGroup, false);
        const std::vector<HTREEITEM> children = Children(item);
        // CopyItem has already carried over the group's open flag, so the children copied now are
        // counted as visible rows when the group is open.
        for (HTREEITEM child : children)
            CopyItem(child, moved, 0, false);
    } else if (GetParentItem(target) == 0) {
        moved = CopyItem(item, target, 0, false);
    } else {
        moved = CopyItem(item, GetParentItem(target), target, false);
    }
    // Has to be read before DeleteItem, which sets m_caret to 0 when the caret's item goes.
    const bool wasCaret = m_caret == item;
    DeleteItem(item);
    if (wasCaret)
        SelectItem(moved);
    // Runs after the delete, so the old group's list no longer holds the moved channel. Its id is
    // still in the fetch set and would otherwise keep the old group marked.
    if (oldParent != GetParentItem(moved))
        UnmarkGroupIfIdle(oldParent);
    FollowFetchMark(moved);
}

int32_t CRepositoryTree::SelectedItem() const
{
    return GetItemData(m_caret);
}

void CRepositoryTree::SelectItem(int32_t id)
{
    const HTREEITEM item = FindItemById(id);
    if (item != 0)
        SelectItem(item);
}

void CRepositoryTree::ScrollToTop()
{
    verticalScrollBar()->setValue(0);
}

// Copies one item without its children; MoveItem copies those itself. Until the original is
// deleted the id has two handles, and FindItemById returns the one higher up in the tree.
HTREEITEM CRepositoryTree::CopyItem(HTREEITEM item, HTREEITEM parent, HTREEITEM after, bool first)
{
    const Node* node = NodeOf(item);
    if (node == nullptr)
        return 0;
    const Node copy = *node;
    const HTREEITEM created =
        InsertItem(parent, after, copy.text, copy.image, copy.selectedImage, copy.data, first);
    // An open group stays open after the move. The selected flag is left out so that two rows are
    // not highlighted; MoveItem selects the copy if the original held the caret.
    if (Node* fresh = NodeOf(created))
        fresh->state = copy.state & ~kStateSelected;
    return created;
}
