#pragma once
// Pumps the Qt event loop until a condition holds, with a bound. Tests wait on conditions,
// never on fixed sleeps.

#include <functional>

namespace vexo::test {

// Returns true once `condition` holds; false when `timeoutMs` passed first.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

}  // namespace vexo::test
