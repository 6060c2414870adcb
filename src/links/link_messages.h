#pragma once
// Window messages of the service links: the synchronisation's busy state, reply and results.

#include "platform/message_types.h"

// (1 busy / 0 idle, 0) posted to the subscription pane when the synchronisation's busy state changes.
constexpr platform::UINT WM_VEXO_SYNCBUSY = 0x8075;
// (result code, 1 when it answers a log-in) to the main window at the end of a run with a list request.
constexpr platform::UINT WM_VEXO_SYNCREPLY = 0x806F;
// (0, 0) sent to the main window after a run asked for with the pick-after-synchronisation flag.
constexpr platform::UINT WM_VEXO_SYNCDONE = 0x8076;
// (std::vector<SyncGroupConfirm>*, const SyncListAnswer*) sent to the subscription pane: the
// received groups to add or delete. The pane removes from the list every group the user
// confirmed; groups left in it are not applied.
constexpr platform::UINT WM_VEXO_SYNCITEMS = 0x8226;
// (std::vector<CSyncChange>*, 0) sent to the subscription pane: the received items to apply.
constexpr platform::UINT WM_VEXO_SYNCAPPLIED = 0x8227;
