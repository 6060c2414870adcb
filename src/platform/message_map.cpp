/*
 * Offers a message to the entries of one table in order, then to each base table in turn, until an
 * entry takes it.
 */
#include "platform/message_map.h"

namespace platform {

bool MessageMap::dispatch(WindowBase& window, UINT message, WPARAM wParam, LPARAM lParam,
                          LRESULT& result) const
{
    for (const MessageMap* map = this; map != nullptr; map = map->base_) {
        for (const auto& entry : map->entries_) {
            if (entry(window, message, wParam, lParam, result))
                return true;
        }
    }
    return false;
}

}  // namespace platform
