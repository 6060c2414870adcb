/*
 * Measures the time since construction at each call and hands out the smaller of the request limit
 * and the remainder.
 */
#include "updater/check_deadline.h"

#include "platform/clock.h"

#include <algorithm>

CheckDeadline::CheckDeadline(int requestMs, int totalMs)
    : start_(platform::GetTickCount()), requestMs_(std::max(1, requestMs)), totalMs_(std::max(0, totalMs))
{
}

int CheckDeadline::NextRequestMs() const
{
    if (totalMs_ == 0)
        return requestMs_;
    // Unsigned subtraction: right across the tick's wrap.
    const uint32_t elapsed = platform::GetTickCount() - start_;
    if (elapsed >= static_cast<uint32_t>(totalMs_))
        return 0;
    // With 5000 per request and 12000 in all, a call at 9000 gets 3000.
    return std::min(requestMs_, totalMs_ - static_cast<int>(elapsed));
}
