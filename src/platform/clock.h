#pragma once
// Clocks: a 32-bit millisecond tick that wraps (as GetTickCount), the current time, local time
// and the time-zone bias. Every clock here can be replaced in tests through ClockOverride.

#include <cstdint>

namespace platform {

// Milliseconds from a monotonic clock, wrapping at 2^32 (about 49.7 days).
uint32_t GetTickCount();

// Seconds since 1970 (UTC), as time() gives it.
int64_t CurrentUnixTime();

// Broken-down local time with milliseconds, field by field as the program reads the clock.
struct LocalTime {
    int year = 0;
    int month = 0;      // 1..12
    int dayOfWeek = 0;  // 0 Sunday .. 6 Saturday
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};
LocalTime GetLocalTime();

// The standard time-zone bias in minutes: UTC = local time + bias (Korea: -540). Daylight
// saving is not included.
int StandardTimeZoneBiasMinutes();

// Seconds by which local time is ahead of UTC at the given instant (daylight saving included).
int64_t UtcOffsetSecondsAt(int64_t secondsSince1970);

// Seconds by which local time is ahead of UTC at a local wall-clock time given as components
// (daylight saving of that date included).
int64_t UtcOffsetSecondsAtLocal(int year, int month, int day, int hour, int minute, int second);

// Replaces the tick and the current time, for tests. Install with SetClockOverride(&clock) and
// remove with SetClockOverride(nullptr) before the object dies.
class ClockOverride {
public:
    virtual ~ClockOverride() = default;
    virtual uint32_t tickCount() = 0;
    virtual int64_t unixTime() = 0;
};
void SetClockOverride(ClockOverride* clock);

}  // namespace platform
