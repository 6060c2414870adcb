/*
 * Drives CMultiSelectableTreeCtrl through direct calls and synthetic input, then compares which
 * rows end up selected. The fixture puts a fixed tree of six rows inside an Owner window, which
 * logs the notification codes it receives and can refuse a selection change. Mouse input goes to
 * the viewport, the tree updates its state, and Selected() reads that back as row names. Steps
 * within a test build on each other, so moving one changes what later expectations mean.
 */
#include "controls/multi_select_tree.h"
#include "platform/window.h"
#include "support/widget_input.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

namespace {

class Owner : public platform::Window {
public:
    std::vector<platform::UINT> codes;
    bool veto = false;
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM w, platform::LPARAM l) override
    {
        if (message == platform::WM_NOTIFY) {
            const auto* header = reinterpret_cast<const platform::NotifyHeader*>(l);
            codes.push_back(header->code);
            // A nonzero answer to TVN_SELCHANGING refuses the change; other codes get 0. The code
            // is logged before the answer is chosen, so a refused change appears in codes too.
            return header->code == TVN_SELCHANGING && veto ? 1 : 0;
        }
        return platform::Window::windowProc(message, w, l);
    }
};

class TreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner_ = std::make_unique<Owner>();
        owner_->resize(300, 400);
        tree_ = new CMultiSelectableTreeCtrl(owner_.get());
        // The six rows fill only the top part of this height; the tests press at y 300 and 380 and
        // count on empty space there.
        tree_->setGeometry(0, 0, 300, 400);
        // a, b (b1, b2), c, d
        for (const char* name : {"a", "b", "c", "d"})
            items_.append(new QTreeWidgetItem(tree_, QStringList{QString::fromLatin1(name)}));
        b1_ = new QTreeWidgetItem(items_[1], QStringList{QStringLiteral("b1")});
        b2_ = new QTreeWidgetItem(items_[1], QStringList{QStringLiteral("b2")});
        // With b collapsed, b1 and b2 would not be visible rows and the spans below would skip
        // them.
        items_[1]->setExpanded(true);
        owner_->show();
    }
    QStringList Selected() const
    {
        QList<QTreeWidgetItem*> list;
        // The names keep the order CollectSelected gives, and QStringList compares in order, so
        // the expectations check the sequence as well as the set.
        tree_->CollectSelected(list);
        QStringList names;
        for (QTreeWidgetItem* item : list)
            names.append(item->text(0));
        return names;
    }
    QPoint At(QTreeWidgetItem* item) const { return tree_->visualItemRect(item).center(); }
    void ClickOn(QTreeWidgetItem* item, Qt::KeyboardModifiers mods = {})
    {
        widget_input::Mouse(tree_->viewport(), QEvent::MouseButtonPress, At(item), Qt::LeftButton, mods);
        widget_input::Mouse(tree_->viewport(), QEvent::MouseButtonRelease, At(item), Qt::LeftButton, mods);
    }
    std::unique_ptr<Owner> owner_;
    CMultiSelectableTreeCtrl* tree_ = nullptr;
    QList<QTreeWidgetItem*> items_;
    QTreeWidgetItem* b1_ = nullptr;
    QTreeWidgetItem* b2_ = nullptr;
};

TEST_F(TreeTest, SpansFollowVisibleOrder)
{
    // The ends may be given bottom to top: d up to b1 still yields b1, b2, c, d.
    tree_->SelectSpan(items_[3], b1_, true);
    EXPECT_EQ(Selected(), (QStringList{"b1", "b2", "c", "d"}));
    EXPECT_EQ(tree_->CountSelected(), 4);
    EXPECT_EQ(tree_->FirstSelected(), b1_);
    EXPECT_EQ(tree_->NextSelected(b2_), items_[2]);
    // With false as the last argument the four rows already selected stay, and a joins them.
    tree_->SelectSpan(items_[0], items_[0], false);
    EXPECT_EQ(Selected(), (QStringList{"a", "b1", "b2", "c", "d"}));
    tree_->SelectAllExcept(false, items_[2]);
    EXPECT_EQ(Selected(), (QStringList{"c"}));
    // The false result does not mean that nothing happened: b1 and b2 become selected, while b
    // itself does not.
    EXPECT_FALSE(tree_->SelectDescendants(items_[1], true, true));
    EXPECT_EQ(Selected(), (QStringList{"b1", "b2", "c"}));
    // collapsing deselects the hidden children
    items_[1]->setExpanded(false);
    EXPECT_EQ(Selected(), (QStringList{"c"}));
}

TEST_F(TreeTest, ClicksWithCtrlAndShift)
{
    ClickOn(items_[0]);
    EXPECT_EQ(Selected(), (QStringList{"a"}));
    EXPECT_EQ(tree_->Anchor(), nullptr);
    ClickOn(items_[2], Qt::ShiftModifier);  // no anchor: the caret is the anchor
    EXPECT_EQ(Selected(), (QStringList{"a", "b", "b1", "b2", "c"}));
    EXPECT_EQ(tree_->Anchor(), items_[0]);
    EXPECT_EQ(tree_->GetItemState(items_[2], TVIS_FOCUSED), TVIS_FOCUSED);
    ClickOn(b1_, Qt::ControlModifier);  // a selected item: deselected at release
    EXPECT_EQ(Selected(), (QStringList{"a", "b", "b2", "c"}));
    ClickOn(items_[3]);
    EXPECT_EQ(Selected(), (QStringList{"d"}));
    EXPECT_EQ(tree_->Anchor(), nullptr);
    EXPECT_EQ(owner_->codes.back(), platform::NM_CLICK);
}

TEST_F(TreeTest, EmptySpaceClickBandAndEscape)
{
    ClickOn(items_[0]);
    const QPoint empty(150, 380);
    // Drops the codes from the click on a, so the NM_CLICK checked below must come from the click
    // on empty space.
    owner_->codes.clear();
    widget_input::Click(tree_->viewport(), empty);
    EXPECT_TRUE(Selected().isEmpty());
    ASSERT_FALSE(owner_->codes.empty());
    EXPECT_EQ(owner_->codes.back(), platform::NM_CLICK);
    // a band from below the items up over c and d
    widget_input::Press(tree_->viewport(), empty);
    widget_input::Move(tree_->viewport(), QPoint(150, At(items_[2]).y()));
    EXPECT_EQ(Selected(), (QStringList{"c", "d"}));
    widget_input::Key(tree_, Qt::Key_Escape);
    EXPECT_TRUE(Selected().isEmpty());
}

TEST_F(TreeTest, VetoedSelectionChangeAndSingleMode)
{
    owner_->veto = true;
    EXPECT_FALSE(tree_->SetItemState(items_[0], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_TRUE(Selected().isEmpty());
    owner_->veto = false;
    EXPECT_TRUE(tree_->SetItemState(items_[0], TVIS_SELECTED, TVIS_SELECTED));
    EXPECT_EQ(owner_->codes.back(), TVN_SELCHANGED);
    // Adds c without clearing a, and moves the focus to c, where the Shift+Down below starts.
    tree_->SetItemState(items_[2], TVIS_SELECTED | TVIS_FOCUSED, TVIS_SELECTED | TVIS_FOCUSED);
    EXPECT_EQ(Selected(), (QStringList{"a", "c"}));
    // The span runs from c to d, and a is dropped because it lies outside.
    widget_input::Key(tree_, Qt::Key_Down, QString(), Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (QStringList{"c", "d"}));
    // Of c and d only d survives, the row the key press moved to.
    EXPECT_TRUE(tree_->SetMultiSelect(false));
    EXPECT_EQ(Selected(), (QStringList{"d"}));
}

TEST_F(TreeTest, BandScrollsALineOutsideAndKeepsItsStartOnTheContent)
{
    // Rows wider than the view, so it scrolls sideways; empty space under the rows.
    tree_->header()->setStretchLastSection(false);
    tree_->setColumnWidth(0, 2000);
    QCoreApplication::processEvents();  // the view lays out its scroll bars
    QScrollBar* bar = tree_->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QPoint empty(150, 300);
    widget_input::Press(tree_->viewport(), empty);
    const int right = tree_->viewport()->width() + 20;
    widget_input::Move(tree_->viewport(), QPoint(right, At(items_[2]).y()));
    const int once = bar->value();
    EXPECT_GT(once, 0);
    // A second move to the same outside point scrolls further; the pointer need not change place.
    widget_input::Move(tree_->viewport(), QPoint(right, At(items_[2]).y()));
    EXPECT_GT(bar->value(), once);
    EXPECT_EQ(Selected(), (QStringList{"c", "d"}));
    // Back inside: the band still runs from where it started, so the rows above c stay out.
    widget_input::Move(tree_->viewport(), QPoint(100, At(items_[3]).y()));
    EXPECT_EQ(Selected(), (QStringList{"d"}));
    widget_input::Release(tree_->viewport(), QPoint(100, At(items_[3]).y()));
    EXPECT_EQ(Selected(), (QStringList{"d"}));
}

}  // namespace
