#pragma once
// A tree in which several items can be selected at once: Ctrl and Shift clicks, Shift and Ctrl
// arrow keys, and a rubber band dragged over empty space. The caret (the current item) is one item;
// any number of items carry the selected state. Selection changes made by the control are
// announced to the parent as the tree's own TVN_SELCHANGING / TVN_SELCHANGED, and the parent may
// veto one.

#include "platform/message_types.h"
#include "platform/window_base.h"

#include <QList>
#include <QTimer>
#include <QTreeWidget>

constexpr uint32_t TVIS_FOCUSED = 0x0001;
constexpr uint32_t TVIS_SELECTED = 0x0002;
constexpr platform::UINT TVN_SELCHANGING = static_cast<platform::UINT>(-450);
constexpr platform::UINT TVN_SELCHANGED = static_cast<platform::UINT>(-451);
constexpr platform::UINT TVN_BEGINDRAG = static_cast<platform::UINT>(-456);
constexpr platform::UINT TVN_BEGINRDRAG = static_cast<platform::UINT>(-457);

struct TreeNotify {
    platform::NotifyHeader hdr;
    QTreeWidgetItem* oldItem = nullptr;
    QTreeWidgetItem* newItem = nullptr;
    QPoint drag;
};

class CMultiSelectableTreeCtrl : public QTreeWidget, public platform::WindowBase {
public:
    explicit CMultiSelectableTreeCtrl(QWidget* parent = nullptr);

    bool SetMultiSelect(bool on);
    bool MultiSelect() const { return multi_; }
    int CountSelected() const;
    QTreeWidgetItem* FirstSelected() const;
    QTreeWidgetItem* NextSelected(QTreeWidgetItem* item) const;
    void CollectSelected(QList<QTreeWidgetItem*>& out) const;
    bool SetItemState(QTreeWidgetItem* item, uint32_t state, uint32_t mask);
    uint32_t GetItemState(QTreeWidgetItem* item, uint32_t mask) const;
    bool FocusItem(QTreeWidgetItem* item);
    void SelectAllItems(bool select);
    void SelectAllExcept(bool select, QTreeWidgetItem* skip);
    void SelectSpan(QTreeWidgetItem* a, QTreeWidgetItem* b, bool only);
    bool SelectDescendants(QTreeWidgetItem* parent, bool select, bool recurse);
    platform::LRESULT SendOwnNotify(platform::NotifyHeader& header);
    QTreeWidgetItem* Anchor() const { return anchor_; }
    bool Emulating() const { return emulating_; }
    // Items in the order the tree shows them (collapsed children left out).
    QList<QTreeWidgetItem*> VisibleOrder() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PlainSet(QTreeWidgetItem* item, bool selected);
    void ApplyBand();
    // Stretches the band to a viewport point, scrolling a line when the point is outside.
    void DragBandTo(const QPoint& p);
    void EndBand(bool notify);
    // The band's fixed corner in content coordinates, so it stays on its item while scrolling.
    QPoint ContentOffset() const { return QPoint(horizontalOffset(), verticalOffset()); }
    void OnCollapse(QTreeWidgetItem* item);

    bool multi_ = true;
    QTreeWidgetItem* anchor_ = nullptr;
    bool emulating_ = false;
    bool bandLabel_ = false;
    // Mouse gesture state.
    enum class Gesture { None, Click, Band } gesture_ = Gesture::None;
    QTreeWidgetItem* pressItem_ = nullptr;
    QPoint pressPos_;
    Qt::MouseButton pressButton_ = Qt::NoButton;
    Qt::KeyboardModifiers pressMods_;
    bool dragged_ = false;
    QRect band_;
    bool bandDrawn_ = false;
    QPoint bandStartContent_;
    // While the band is dragged, the cursor resting outside keeps scrolling.
    QTimer bandScrollTimer_;
    QList<QTreeWidgetItem*> remembered_;
};
