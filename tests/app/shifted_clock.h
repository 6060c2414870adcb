#pragma once
// The program's clock for the end-to-end tests that run the program in a child of the test
// executable: it runs with the real one, and the test moves it ahead at will (a page's boxes
// asked for seconds apart without waiting those seconds).

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace apptest {

class ShiftedClock : public platform::ClockOverride {
public:
    ShiftedClock() { platform::SetClockOverride(this); }
    ~ShiftedClock() override { platform::SetClockOverride(nullptr); }
    ShiftedClock(const ShiftedClock&) = delete;
    ShiftedClock& operator=(const ShiftedClock&) = delete;

    uint32_t tickCount() override
    {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() +
                                     shift_);
    }
    int64_t unixTime() override { return static_cast<int64_t>(std::time(nullptr)) + shift_ / 1000; }
    void Advance(int64_t ms) { shift_ += ms; }

private:
    std::atomic<int64_t> shift_{0};
};

}  // namespace apptest
