#pragma once
// Waiting for a worker that may be sending to windows meanwhile.

#include "platform/event.h"

#include <thread>

namespace platform {

// Joins `thread` (nothing when it is not joinable). On the user-interface thread the wait serves
// the events that arrive meanwhile, the worker's sends to windows among them, so a worker that
// sends as it ends cannot deadlock the join; user input waits. `ended` is set by the worker as its
// last step.
void JoinServingMessages(std::thread& thread, Event& ended);

// Waits until `event` is set, at most `timeoutMs`; true when it was. On the user-interface thread
// the events that arrive meanwhile are served as JoinServingMessages serves them.
bool WaitServingMessages(Event& event, uint32_t timeoutMs);

}  // namespace platform
