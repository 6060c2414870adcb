#pragma once
// An event object for threads: signalled or not; a manual-reset event stays signalled until
// Reset, an auto-reset event lets exactly one waiter through and resets itself.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFF;

class Event {
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within `timeoutMs` (kInfinite waits for ever; 0 only
    // tests). An auto-reset event is reset by the wait that it satisfies.
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool set_;
};

}  // namespace platform
