// The key steps both trees carry out: moves at the ends of the visible rows, a caret that is not
// visible, and Left/Right on open, closed and childless items.
#include "subscriptions/tree_key_step.h"

#include <gtest/gtest.h>

namespace {

using tree_rows::KeyStepInTree;
using tree_rows::TreeKeyStep;

// One key press and the step expected from it. The index is the caret's position in the visible
// order, -1 when it is not there; a parent of 0 marks a top-level item.
struct KeyCase {
    const char* what;
    int key;
    uint32_t current;
    int index;
    bool open;
    bool children;
    uint32_t parent;
    TreeKeyStep::Kind kind;
    uint32_t item;
};

TEST(TreeKeyStepTest, KeysMoveThroughTheVisibleRows)
{
    // Items 11 and 12 have 10 as their parent, and 20 is at the top level. Item 15 is deliberately
    // absent: it stands for a caret inside a closed group.
    const std::vector<uint32_t> order{10, 11, 12, 20};
    const KeyCase cases[] = {
        {"down from the middle", Qt::Key_Down, 11, 1, false, false, 10, TreeKeyStep::Select, 12},
        {"up from the middle", Qt::Key_Up, 11, 1, false, false, 10, TreeKeyStep::Select, 10},
        {"up at the top stays on it", Qt::Key_Up, 10, 0, true, true, 0, TreeKeyStep::Select, 10},
        {"down at the bottom stays on it", Qt::Key_Down, 20, 3, false, false, 0, TreeKeyStep::Select, 20},
        {"a hidden caret starts at the top", Qt::Key_Down, 15, -1, false, false, 10, TreeKeyStep::Select, 10},
        {"no caret starts at the top", Qt::Key_Up, 0, -1, false, false, 0, TreeKeyStep::Select, 10},
        {"home", Qt::Key_Home, 12, 2, false, false, 10, TreeKeyStep::Select, 10},
        {"end", Qt::Key_End, 11, 1, false, false, 10, TreeKeyStep::Select, 20},
        {"left closes an open group", Qt::Key_Left, 10, 0, true, true, 0, TreeKeyStep::Close, 10},
        {"left on a channel goes to its group", Qt::Key_Left, 12, 2, false, false, 10, TreeKeyStep::Select,
         10},
        {"left on a closed top item stays", Qt::Key_Left, 20, 3, false, true, 0, TreeKeyStep::Stay, 0},
        {"right opens a group", Qt::Key_Right, 20, 3, false, true, 0, TreeKeyStep::Open, 20},
        {"right on a channel stays", Qt::Key_Right, 11, 1, false, false, 10, TreeKeyStep::Stay, 0},
        {"right with no caret stays", Qt::Key_Right, 0, -1, false, true, 0, TreeKeyStep::Stay, 0},
        {"other keys go to the scroll area", Qt::Key_PageDown, 11, 1, false, false, 10,
         TreeKeyStep::NotTreeKey, 0},
    };
    for (const KeyCase& c : cases) {
        // Left depends on the state passed in: on open item 10 it closes 10, on childless 12 it
        // selects parent 10, and on closed 20, whose parent is 0, it stays.
        const TreeKeyStep step =
            KeyStepInTree(c.key, order, c.current, c.index, c.open, c.children, c.parent);
        EXPECT_EQ(step.kind, c.kind) << c.what;
        // The item is compared for steps that select nothing too, so Stay and NotTreeKey must
        // leave it 0.
        EXPECT_EQ(step.item, c.item) << c.what;
    }
}

TEST(TreeKeyStepTest, AnEmptyTreeTakesTheMovesButDoesNothing)
{
    // With no rows there is nothing to select, but the answer must be Stay and not NotTreeKey, or
    // the key would pass on to the scroll area. The key's number is printed to tell which one
    // failed.
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End})
        EXPECT_EQ(KeyStepInTree(key, {}, 0, -1, false, false, 0).kind, TreeKeyStep::Stay) << key;
}

}  // namespace
