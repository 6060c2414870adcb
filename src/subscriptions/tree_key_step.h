#pragma once
// The arrow, Home and End keys of the program's two-level trees (the subscription tree and the
// channel check tree): both move through their visible rows the same way, so the decision is made
// here and each tree only carries it out.

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tree_rows {

struct TreeKeyStep {
    enum Kind {
        NotTreeKey,  // a key the trees leave to the scroll area
        Stay,        // a tree key with nothing to do (an empty tree)
        Select,
        Open,
        Close,
    };
    Kind kind = NotTreeKey;
    uint32_t item = 0;
};

// What the key does to the tree whose caret is `current` (0: none) at `currentIndex` (-1: not visible)
// of its visible rows `order`, top to bottom. Up and Down move one row, starting at the top when the caret is
// not visible; Home and End go to the first and last row; Left closes an open item or goes to its parent;
// Right opens an item with children.
inline TreeKeyStep KeyStepInTree(int key, const std::vector<uint32_t>& order, uint32_t current,
                                 int currentIndex, bool currentOpen, bool currentHasChildren,
                                 uint32_t currentParent)
{
    switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down: {
            if (order.empty())
                return {TreeKeyStep::Stay, 0};
            int next = currentIndex < 0 ? 0 : currentIndex + (key == Qt::Key_Up ? -1 : 1);
            next = std::clamp(next, 0, static_cast<int>(order.size()) - 1);
            return {TreeKeyStep::Select, order[static_cast<size_t>(next)]};
        }
        case Qt::Key_Home:
        case Qt::Key_End:
            if (order.empty())
                return {TreeKeyStep::Stay, 0};
            return {TreeKeyStep::Select, key == Qt::Key_Home ? order.front() : order.back()};
        case Qt::Key_Left:
            if (current != 0 && currentOpen)
                return {TreeKeyStep::Close, current};
            if (currentParent != 0)
                return {TreeKeyStep::Select, currentParent};
            return {TreeKeyStep::Stay, 0};
        case Qt::Key_Right:
            if (current != 0 && currentHasChildren)
                return {TreeKeyStep::Open, current};
            return {TreeKeyStep::Stay, 0};
        default:
            return {TreeKeyStep::NotTreeKey, 0};
    }
}

// Carries the step out through the tree's own select and open/close calls; false for a key that is
// not the tree's.
template <typename SelectItem, typename ExpandItem>
bool CarryOutKeyStep(const TreeKeyStep& step, SelectItem select, ExpandItem expand)
{
    switch (step.kind) {
        case TreeKeyStep::NotTreeKey:
            return false;
        case TreeKeyStep::Stay:
            break;
        case TreeKeyStep::Select:
            select(step.item);
            break;
        case TreeKeyStep::Open:
        case TreeKeyStep::Close:
            expand(step.item, step.kind == TreeKeyStep::Open);
            break;
    }
    return true;
}

}  // namespace tree_rows
