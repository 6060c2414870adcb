#pragma once
// CRepositoryTree: the subscription tree inside the subscription pane. Groups are the root items,
// their channels (scrap boxes and search channels too) the children; there is no third level. The
// item data of every item is its record's id in the pane's records map. Every row is drawn here
// from skin parts and skin colours: titles, unread counts, the new-post badge, the
// synchronisation mark, the kind icon with its failure overlay and the running animation while a
// channel is fetched. A click shows the item's posts, a double click on the item just clicked
// opens the channel's home page, arrow keys show the caret item's posts after a pause. Rows can
// be dragged (channels between groups, groups among groups) and renamed in place.
//
// The set of items shown as being fetched is one map for the whole program; the tree tells its
// parent the number of fetched channels (WM_VEXO_FEEDCOUNT) whenever it goes down.
//
// Messages sent to the parent (the pane): WM_VEXO_FEEDCOUNT (wParam count), WM_VEXO_OPENCHANNELPAGE
// (wParam tree item), WM_VEXO_CANDROP and WM_VEXO_DROPITEM (wParam dragged id, lParam target id).
// Message 0x81F7 goes to the window set with SetInformWindow after each ShowSelectedPosts.
//
// User-interface thread only.

#include "core/ref_ptr.h"
#include "core/rss_channel.h"
#include "platform/colour_ref.h"
#include "platform/message_types.h"
#include "platform/window_base.h"
#include "subscriptions/repository_links.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

class CDlg_Repository;

class QEventLoop;

namespace platform {
class DeviceContext;
}

// A tree item; 0 is none. Handles are never reused, so a stale one simply names nothing.
using HTREEITEM = uint32_t;

namespace repos_tree {
// Item states.
constexpr uint32_t kStateFocused = 0x0001;
constexpr uint32_t kStateSelected = 0x0002;
constexpr uint32_t kStateDropHilited = 0x0008;
constexpr uint32_t kStateExpanded = 0x0020;

constexpr int kRowHeight = 24;
// Timers of the tree window.
constexpr int kAnimationTimer = 2;
constexpr int kAnimationPeriodMs = 200;
constexpr int kLabelEditTimer = 3;
constexpr int kKeyPauseTimer = 13;
constexpr int kKeyPauseMs = 500;
constexpr int kRememberTimer = 14;
constexpr int kRememberMs = 2000;
// The rightmost pixels of a group row that toggle it instead of showing its posts.
constexpr int kToggleZone = 22;
// Control id of the label editor.
constexpr int kLabelEditId = 999999;
// Tree item images by kind (the pane sets them when it inserts an item).
struct ItemImages {
    int image;
    int selectedImage;
};
ItemImages ImagesForItem(bool group, int32_t type);
// The base image of a channel's icon in skin part 161.
int ChannelIconBase(int32_t type, int32_t flags, int32_t unreads);
// The title as drawn: "[복원] " before a restored record's title.
QString DisplayTitle(const QString& title, int32_t flags);
// "(n)", empty for 0.
QString CountText(int32_t unreads);
}  // namespace repos_tree

// Sent to the right pane after each ShowSelectedPosts.
constexpr platform::UINT WM_VEXO_POSTSSHOWN = 0x81F7;
// wParam a tree item: sets the remembered item's selected state and clears the given item's.
constexpr platform::UINT WM_VEXO_TREESELSWAP = 0x81F4;

class CRepositoryTree : public QAbstractScrollArea, public platform::WindowBase, public IRepositoryTree {
public:
    explicit CRepositoryTree(QWidget* parent = nullptr);
    ~CRepositoryTree() override;

    // The pane's records (drawing, moves, renames) and the pane's "show the posts of this item".
    void SetRepository(CDlg_Repository* repository) { m_repository = repository; }
    void SetShowPostsHandler(std::function<void(HTREEITEM item)> handler)
    {
        m_showPosts = std::move(handler);
    }
    void SetInformWindow(platform::WindowHandle window) { m_informWindow = window; }

    // ---- items ----
    HTREEITEM InsertItem(HTREEITEM parent, HTREEITEM after, const QString& text, int image, int selectedImage,
                         int32_t data, bool first = false);
    HTREEITEM FindItemById(int32_t id) const;
    int32_t GetItemData(HTREEITEM item) const;
    QString GetItemText(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const;
    HTREEITEM GetRootItem() const;
    bool ItemHasChildren(HTREEITEM item) const;
    std::vector<HTREEITEM> Children(HTREEITEM parent) const;
    bool ItemExists(HTREEITEM item) const;
    uint32_t GetItemState(HTREEITEM item) const;
    void GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
    bool IsItemExpanded(HTREEITEM item) const;
    void ExpandItem(HTREEITEM item, bool expand);
    void ToggleItem(HTREEITEM item);
    bool DeleteItem(HTREEITEM item);
    void DeleteAllItems();
    void SetItemInfo(HTREEITEM item, const QString& text, int image, int selectedImage, int32_t data);
    int GetCount() const;
    // Sorts the children of `parent` (the root for 0) with a stable comparison of item data.
    bool SortChildren(HTREEITEM parent, const std::function<int(int32_t, int32_t)>& compare);

    // ---- selection, caret, drop target ----
    HTREEITEM GetSelectedItem() const { return m_caret; }
    bool SelectItem(HTREEITEM item);
    // Moves only the selected highlight (the context menu's look while it is open).
    void SetSelectedHighlight(HTREEITEM item, bool on);
    HTREEITEM GetDropHilightItem() const { return m_dropTarget; }
    void SelectDropTarget(HTREEITEM item);
    void EnsureVisible(HTREEITEM item);
    // With an item: gives it the focused state. With none: takes that state from the caret item.
    void FocusCaretItem(HTREEITEM item);

    // ---- hiding the scroll bars by a window mask (the rows keep their place) ----
    // Grows the window by the scroll bars' extent (the height only while the rows do not all fit)
    // and masks it to the old client rectangle, so the bars lie outside what shows.
    void HideScrollBarsByGrowing();
    // Sizes the window to its client rectangle and masks it to that.
    void HideScrollBarsByClipping();

    // ---- geometry ----
    // The whole row, in client coordinates; empty when the item is not visible in order.
    QRect GetItemRect(HTREEITEM item) const;
    // The label part of the row (from the title start to the title end).
    QRect GetLabelRect(HTREEITEM item) const;
    // Own hit test: the visible item whose whole row holds the point.
    HTREEITEM HitTestRow(const QPoint& clientPoint) const;
    int GetVisibleCount() const;
    HTREEITEM GetFirstVisibleItem() const;
    int32_t ItemIdAtScreenPoint(const QPoint& screenPoint, bool& hit) const;
    bool IsAncestorOrSelf(HTREEITEM item, HTREEITEM other) const;

    // ---- fetch marks ----
    void MarkFetching(int32_t id, bool implicitMark);
    int FetchCount() const { return m_fetchCount; }
    static bool IsInFetchSet(int32_t id);
    static size_t FetchSetSize();
    void RefreshFetchRects();
    int AnimationFrame() const { return m_animFrame; }
    int GroupAnimationFrame() const { return m_groupAnimFrame; }

    // ---- drawing ----
    void RedrawItem(HTREEITEM item);
    void RedrawAllItems();
    // Paints one row into `dc` at `row` (used by painting, by RedrawItem and by the drag image).
    void DrawRow(platform::DeviceContext& dc, HTREEITEM item, const QRect& row, bool fetching);

    // ---- posts ----
    void ShowSelectedPosts(HTREEITEM item);
    void RememberShownItem(HTREEITEM item);
    HTREEITEM RememberedItem() const { return m_remembered; }

    // ---- moves (drag and drop, sorting) ----
    HTREEITEM MoveItemAfter(HTREEITEM item, HTREEITEM target);
    HTREEITEM MoveIntoGroup(HTREEITEM item, HTREEITEM group);
    int DragState() const { return m_dragState; }
    // The drag gesture's steps, also driven by the mouse handlers.
    bool BeginDrag(const QPoint& clientPoint);
    void DragTo(const QPoint& clientPoint);
    void Drop();
    // Whether a drop of the dragged row on `target` would move nothing (no target, the row itself,
    // a group back to its own place, or a channel move the pane does not allow).
    bool DropRefused(HTREEITEM target) const;

    // ---- renaming ----
    // Runs until the rename commits or is cancelled.
    void EditLabel(HTREEITEM item, bool releaseCapture);
    QLineEdit* LabelEditor() const { return m_labelEdit; }

    // ---- IRepositoryTree (by record id) ----
    bool InsertGroupItem(int32_t id, const QString& title, bool first) override;
    bool InsertChannelItem(int32_t id, int32_t groupId, const QString& title, int32_t type) override;
    bool HasItem(int32_t id) const override;
    int32_t ParentItem(int32_t id) const override;
    QList<int32_t> RootItems() const override;
    QList<int32_t> ChildItems(int32_t groupId) const override;
    bool IsExpanded(int32_t id) const override;
    void Expand(int32_t id) override;
    void RemoveItem(int32_t id) override;
    void RemoveAll() override;
    void UpdateItem(const CRSSChannel& record) override;
    void MoveItem(int32_t id, int32_t targetId) override;
    int32_t SelectedItem() const override;
    void SelectItem(int32_t id) override;
    void ScrollToTop() override;
    void MarkFetching(int32_t id) override { MarkFetching(id, false); }
    void UnmarkFetching(int32_t id) override;
    int FetchingCount() const override { return m_fetchCount; }

    const platform::MessageMap* messageMap() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // How a row is drawn: the steps of DrawRow.
    struct RowLook {
        bool group = false;
        bool selected = false;
        bool focused = false;
        bool fetching = false;
        // What a selected row's texts are drawn on, set by DrawRowBackground.
        platform::COLORREF selectionBack = 0;
    };
    void DrawRowBackground(platform::DeviceContext& dc, HTREEITEM item, const QRect& row, RowLook& look);
    // The new-post badge, the expand glyph and the synchronisation mark; answers the margin they
    // leave at the row's right for the texts.
    int DrawRowMarks(platform::DeviceContext& dc, HTREEITEM item, const QRect& row, const CRSSChannel& record,
                     const RowLook& look);
    void DrawRowTexts(platform::DeviceContext& dc, HTREEITEM item, const QRect& row,
                      const CRSSChannel& record, const RowLook& look, int margin);
    void DrawChannelIcon(platform::DeviceContext& dc, const QRect& row, const CRSSChannel& record,
                         const RowLook& look);
    struct Node {
        QString text;
        int image = 0;
        int selectedImage = 0;
        int32_t data = 0;
        uint32_t state = 0;
        HTREEITEM parent = 0;
        std::vector<HTREEITEM> children;
    };
    struct FetchEntry {
        HTREEITEM item = 0;
        QRect rect;
        bool implicitMark = false;
        const CRepositoryTree* tree = nullptr;
    };

    platform::LRESULT OnTimer(platform::WPARAM id, platform::LPARAM);
    platform::LRESULT OnSkinChanged(platform::WPARAM, platform::LPARAM);
    platform::LRESULT OnSelSwap(platform::WPARAM item, platform::LPARAM);
    const Node* NodeOf(HTREEITEM item) const;
    Node* NodeOf(HTREEITEM item);
    std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent);
    std::vector<HTREEITEM> VisibleOrder() const;
    int VisibleIndex(HTREEITEM item) const;
    // The item's place in tree order: (its group's place among the groups, its place in the group
    // or -1 for the group itself).
    std::pair<int, int> TreePlace(HTREEITEM item) const;
    void IndexItemId(int32_t id, HTREEITEM item);
    void UnindexItemId(int32_t id, HTREEITEM item);
    void UpdateScrollRange();
    void UnmarkEntry(int32_t id);
    void UnmarkGroupIfIdle(HTREEITEM group);
    void FollowFetchMark(HTREEITEM moved);
    HTREEITEM CopyItem(HTREEITEM item, HTREEITEM parent, HTREEITEM after, bool first);
    void OnClick(const QPoint& point);
    void CommitLabel();
    void CancelLabel(bool invalidate);
    void EndLabelEdit();
    bool RecordOf(HTREEITEM item, CRefPtr<CRSSChannel>& record) const;
    void UpdateDropRect();

    // drag
    std::vector<HTREEITEM> m_dragList;
    int m_dragState = 0;
    QImage m_dragImage;
    QPointer<QWidget> m_dragWindow;
    // fonts: group title, channel title, count
    QFont m_fontGroup;
    QFont m_fontGroupSel;
    QFont m_fontChannel;
    QFont m_fontChannelSel;
    QFont m_fontCountSel;
    QFont m_fontCount;
    QPoint m_pressPoint;
    QPoint m_labelPoint;
    QPointer<QLineEdit> m_labelEdit;
    HTREEITEM m_labelItem = 0;
    QEventLoop* m_labelLoop = nullptr;
    int m_keyTimer = 0;
    HTREEITEM m_remembered = 0;
    int m_animFrame = 0;
    int m_groupAnimFrame = 0;
    int m_fetchCount = 0;

    CDlg_Repository* m_repository = nullptr;
    std::function<void(HTREEITEM)> m_showPosts;
    platform::WindowHandle m_informWindow{};
    // Hashed: a list of thousands of channels is filed and looked up row by row.
    std::unordered_map<HTREEITEM, Node> m_nodes;
    std::vector<HTREEITEM> m_roots;
    // The items of each record id: one, or two while a move copies an item before it deletes it.
    std::unordered_map<int32_t, std::vector<HTREEITEM>> m_itemsById;
    // Rows shown: the groups and the channels of the open groups.
    int m_visibleRows = 0;
    HTREEITEM m_nextHandle = 1;
    HTREEITEM m_caret = 0;
    HTREEITEM m_dropTarget = 0;
    bool m_leftPressed = false;
    bool m_dragPending = false;
    bool m_dragBelow = false;  // the pointer left the tree below its bottom edge during the drag

    // The program's fetch set, keyed by record id.
    static std::map<int32_t, FetchEntry>& FetchSet();
};
