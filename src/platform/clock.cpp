/*
 * Reads the system clocks behind one atomic override pointer: the tick, the current time and local
 * time load it on each call and turn to the system when it is null. Local time and the UTC offsets
 * come from the C library's zone rules, which the override does not replace.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace platform {

namespace {
std::atomic<ClockOverride*> g_override{nullptr};
std::once_flag g_tzset;
}  // namespace

void SetClockOverride(ClockOverride* clock)
{
    g_override.store(clock);
}

uint32_t GetTickCount()
{
    if (ClockOverride* clock = g_override.load())
        return clock->tickCount();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits: 4294967297 ms gives 1, so an elapsed time has to be
    // subtracted as uint32_t.
    return static_cast<uint32_t>(ms);
}

int64_t CurrentUnixTime()
{
    if (ClockOverride* clock = g_override.load())
        return clock->unixTime();
    return static_cast<int64_t>(std::time(nullptr));
}

LocalTime GetLocalTime()
{
    timespec ts{};
    // Stays 0 under an override, which gives whole seconds only.
    int milliseconds = 0;
    time_t seconds;
    if (ClockOverride* clock = g_override.load()) {
        seconds = static_cast<time_t>(clock->unixTime());
    } else {
        clock_gettime(CLOCK_REALTIME, &ts);
        seconds = ts.tv_sec;
        milliseconds = static_cast<int>(ts.tv_nsec / 1000000);
    }
    std::tm tm{};
    localtime_r(&seconds, &tm);
    LocalTime local;
    local.year = tm.tm_year + 1900;
    local.month = tm.tm_mon + 1;
    local.dayOfWeek = tm.tm_wday;
    local.day = tm.tm_mday;
    local.hour = tm.tm_hour;
    local.minute = tm.tm_min;
    local.second = tm.tm_sec;
    local.milliseconds = milliseconds;
    return local;
}

int StandardTimeZoneBiasMinutes()
{
    // tzset() fills `timezone`, so it has to run before the read below.
    std::call_once(g_tzset, [] { tzset(); });
    // glibc's `timezone` is the standard-time offset in seconds west of UTC.
    return static_cast<int>(timezone / 60);
}

int64_t UtcOffsetSecondsAt(int64_t secondsSince1970)
{
    const time_t t = static_cast<time_t>(secondsSince1970);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    return tm.tm_gmtoff;
}

int64_t UtcOffsetSecondsAtLocal(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // let the zone rules say whether daylight saving applies on that date
    // mktime() also returns -1 for the valid second before 1970, hence the look at the year. The
    // fallback turns minutes west into seconds east: -540 gives 32400.
    if (mktime(&tm) == static_cast<time_t>(-1) && tm.tm_year != 69)
        return -static_cast<int64_t>(StandardTimeZoneBiasMinutes()) * 60;
    return tm.tm_gmtoff;
}

}  // namespace platform
