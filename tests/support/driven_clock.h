#pragma once
// A clock the test moves: the tick and the time of day the program's code reads, replaced for as
// long as the object lives. Its values are read from any thread.

#include "platform/clock.h"

#include <atomic>
#include <cstdint>

namespace vexo::test {

class DrivenClock : public platform::ClockOverride {
public:
    DrivenClock() { platform::SetClockOverride(this); }
    ~DrivenClock() override { platform::SetClockOverride(nullptr); }
    DrivenClock(const DrivenClock&) = delete;
    DrivenClock& operator=(const DrivenClock&) = delete;

    uint32_t tickCount() override { return tick.load(); }
    int64_t unixTime() override { return now.load(); }
    void Advance(uint32_t ms) { tick += ms; }

    std::atomic<uint32_t> tick{100000};
    std::atomic<int64_t> now{1700000000};  // 2023-11-14 22:13:20 UTC
};

}  // namespace vexo::test
