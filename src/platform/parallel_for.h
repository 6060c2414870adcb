#pragma once
// Spreads independent pieces of one job over the calling thread and a few helper threads.
//
// A page of posts filters every body through the HTML parser before it can be shown, and that
// work waits on the window thread. The bodies do not depend on one another, so the idle cores
// take some of them: the caller never waits for a helper to start, only for pieces a helper has
// already taken.

#include <cstddef>
#include <functional>

namespace platform {

// Calls `work(i)` once for every i in [0, count), on the calling thread and on up to
// `HelperThreadCount()` helpers, and returns when every call has returned. Calls may run in any
// order and at the same time, so `work` must be safe to run on several threads at once. Runs
// everything on the calling thread when `count` is below `minimumForHelpers`.
void ParallelFor(std::size_t count, const std::function<void(std::size_t)>& work,
                 std::size_t minimumForHelpers = 2);

// The helpers available: one less than the cores, at least one.
int HelperThreadCount();

// Ends and joins the helpers (they otherwise stay between jobs), and the helpers Qt's painting
// borrowed from Qt's shared pool; the program's exit calls it.
void StopHelperThreads();

}  // namespace platform
