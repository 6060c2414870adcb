#pragma once
// CChannelCheckTree: the two-level tree with a check box on every row through which the OPML
// import wizard, the OPML export dialog, the restore dialog and the synchronisation channel-pick
// dialog let the user pick groups and channels. Groups are root rows, channels their children;
// there is no third level. Every row is drawn here from skin parts and skin colours at 24 pixels;
// check boxes toggle by the tree's own rules (a group carries its channels, the last unchecked
// channel unchecks its group, a row marked "&" is locked); a group opens and closes from the
// rightmost 22 pixels of its row. The owner is never told of a check change: it reads the check
// states when the user confirms.
//
// How an owner fills it:
//   tree->SetItemHeight(24);
//   HTREEITEM group = tree->InsertItem(title);                         // a root row at the end
//   tree->SetItemData(group, CChannelCheckTree::MakeItemData(id, marks));
//   tree->SetCheck(group, true);
//   HTREEITEM channel = tree->InsertItem(channelTitle, group);         // a child at the end
//   ... later: walk GetRootItem / GetNextSiblingItem / GetChildItem and read GetCheck.
//
// The item data is 32 bits: the low half an id the owner chooses (GetItemId), the high half the
// marks (GetItemMarks). Owners that store whole record ids keep them below 0x10000.
//
// The in-place rename (EditLabel) asks the owner through ICheckTreeRenameOwner; only the import
// wizard offers it.
//
// User-interface thread only.

#include "platform/window_base.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <map>
#include <vector>

class QEventLoop;

namespace platform {
class DeviceContext;
}

// A tree row; 0 is none. Handles are never reused, so a stale one names nothing.
using HTREEITEM = uint32_t;

// The title is already used in the subscription (drawn as "*").
constexpr uint16_t CCT_MARK_TITLE_IN_USE = 1;
// The channel's feed address is already subscribed (drawn as "&"; the row is locked).
constexpr uint16_t CCT_MARK_FEED_IN_USE = 2;

namespace check_tree {
constexpr int kRowHeight = 24;
// The rightmost pixels of a group row that open and close it.
constexpr int kToggleZone = 22;
// Control id of the rename edit.
constexpr int kRenameEditId = 889;
constexpr int kRenameMaxLength = 255;

// The content rectangle: the row itself for a group, its left edge 10 pixels in for a channel.
QRect ContentRect(const QRect& row, bool group);
// Where a click toggles the check box.
QRect CheckBoxHitRect(const QRect& row, bool group);
// Where the check box is drawn (13 x 13).
QRect CheckBoxRect(const QRect& row, bool group);
// The span of the row's text; a group with channels leaves room for its open/close glyph.
QRect TextRect(const QRect& row, bool group, bool hasChildren);
// The 10-pixel column of the marks, 40 to 30 pixels before the end of the text span.
QRect MarkRect(const QRect& textRect);
// The rightmost 22 pixels of the row.
QRect ToggleRect(const QRect& row);
}  // namespace check_tree

// The owner's decision on a rename: true when the new title was accepted and applied.
class ICheckTreeRenameOwner {
public:
    virtual ~ICheckTreeRenameOwner() = default;
    virtual bool RenameItem(HTREEITEM item, const QString& newTitle) = 0;
};

class CChannelCheckTree : public QAbstractScrollArea, public platform::WindowBase {
public:
    explicit CChannelCheckTree(QWidget* parent = nullptr);
    ~CChannelCheckTree() override;

    static uint32_t MakeItemData(uint16_t id, uint16_t marks)
    {
        return (static_cast<uint32_t>(marks) << 16) | id;
    }

    // ---- rows ----
    // Appends a row under `parent` (0: a root row); 0 when the parent is not a root row.
    HTREEITEM InsertItem(const QString& text, HTREEITEM parent = 0);
    bool DeleteItem(HTREEITEM item);
    void DeleteAllItems();
    int GetCount() const { return static_cast<int>(m_nodes.size()); }
    bool ItemExists(HTREEITEM item) const { return NodeOf(item) != nullptr; }
    QString GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, const QString& text);
    uint32_t GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, uint32_t data);
    uint16_t GetItemId(HTREEITEM item) const { return static_cast<uint16_t>(GetItemData(item) & 0xFFFF); }
    uint16_t GetItemMarks(HTREEITEM item) const { return static_cast<uint16_t>(GetItemData(item) >> 16); }
    HTREEITEM GetRootItem() const { return m_roots.empty() ? 0 : m_roots.front(); }
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    bool ItemHasChildren(HTREEITEM item) const;
    // The root rows (parent 0) or the children of a group, in order.
    std::vector<HTREEITEM> Children(HTREEITEM parent) const;

    // ---- check states ----
    bool GetCheck(HTREEITEM item) const;
    bool SetCheck(HTREEITEM item, bool checked);
    // The user's toggle of a row with the group and lock rules.
    void ToggleCheck(HTREEITEM item);
    // Clears the check box of every row.
    void UncheckAll();

    // ---- open, close, selection ----
    bool IsExpanded(HTREEITEM item) const;
    void Expand(HTREEITEM item, bool expand);
    void ToggleExpand(HTREEITEM item);
    HTREEITEM GetSelectedItem() const { return m_selected; }
    bool SelectItem(HTREEITEM item);
    void EnsureVisible(HTREEITEM item);

    // ---- geometry ----
    void SetItemHeight(int height);
    int GetItemHeight() const { return m_rowHeight; }
    // The whole row in viewport coordinates; empty when the row is not shown in order.
    QRect GetItemRect(HTREEITEM item) const;
    // The row's label (its text span) in viewport coordinates.
    QRect GetLabelRect(HTREEITEM item) const;
    HTREEITEM HitTest(const QPoint& viewportPoint) const;
    HTREEITEM GetFirstVisibleItem() const;

    // ---- rename ----
    void SetRenameOwner(ICheckTreeRenameOwner* owner) { m_renameOwner = owner; }
    // Runs the in-place rename of the row; returns when it ended.
    void EditLabel(HTREEITEM item);
    QLineEdit* RenameEdit() const { return m_edit; }

    // Paints one row into `dc` over `row`.
    void DrawRow(platform::DeviceContext& dc, HTREEITEM item, const QRect& row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Node {
        QString text;
        uint32_t data = 0;
        int stateImage = 1;  // 1 not checked, 2 checked
        bool expanded = false;
        HTREEITEM parent = 0;
        std::vector<HTREEITEM> children;
    };
    const Node* NodeOf(HTREEITEM item) const;
    Node* NodeOf(HTREEITEM item);
    const std::vector<HTREEITEM>& VisibleOrder() const;
    int VisibleIndex(HTREEITEM item) const;
    void OrderChanged();
    void UpdateScrollRange();
    void RedrawItem(HTREEITEM item);
    // The open/close click on a row's rightmost 22 pixels; true when it toggled.
    bool OnClick(const QPoint& point);
    // The rename's end: with `accept` the owner decides; false keeps the rename going.
    bool TryCommitRename(bool showRefusal);
    void RestoreRenameText();
    void EndRename();

    QFont m_fontGroup;
    QFont m_fontGroupSel;
    QFont m_fontChannel;
    QFont m_fontChannelSel;
    QPointer<QLineEdit> m_edit;
    HTREEITEM m_editItem = 0;
    QString m_editOldTitle;
    QEventLoop* m_editLoop = nullptr;
    ICheckTreeRenameOwner* m_renameOwner = nullptr;

    std::map<HTREEITEM, Node> m_nodes;
    std::vector<HTREEITEM> m_roots;
    HTREEITEM m_nextHandle = 1;
    HTREEITEM m_selected = 0;
    int m_rowHeight = check_tree::kRowHeight;
    // The rows in shown order, rebuilt only when rows are added, removed, opened or closed.
    mutable std::vector<HTREEITEM> m_visible;
    mutable std::map<HTREEITEM, int> m_visibleIndex;
    mutable bool m_visibleDirty = true;
};
