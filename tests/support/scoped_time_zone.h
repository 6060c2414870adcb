#pragma once
// Sets the process time zone (the TZ variable, read again by the C library) for the life of the
// object, and puts the previous setting back at its end.

#include <string>

namespace vexo::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    void set(const char* tz);

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

}  // namespace vexo::test
