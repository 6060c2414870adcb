#include "support/scoped_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace vexo::test {

ScopedTimeZone::ScopedTimeZone(const char* tz)
{
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (old)
        oldTz_ = old;
    set(tz);
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (hadTz_)
        setenv("TZ", oldTz_.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

void ScopedTimeZone::set(const char* tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

}  // namespace vexo::test
