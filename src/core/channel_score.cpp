/*
 * Weighs a channel's interest counters into one number in single precision and limits the result
 * to what an int can hold.
 */
#include "core/channel_score.h"

#include <cmath>
#include <limits>

int ComputeWeightedScore(const ChannelCounters& c)
{
    const float weight = static_cast<float>(c.pclicks / 2.0 + c.lclicks / 2.0 + c.cclicks / 4.0 +
                                            c.endownloads / 2.0 + c.ilclicks / 2.0 + c.scraps + c.sendmails);
    // The base is widened before multiplying, so large counters cannot overflow it.
    const double base = static_cast<double>(c.ap) * 1000.0 + c.aplog;
    // With ap 2, aplog 500 and a weight of 3 this is 2500 * 3 / 1000 = 7.5, returned as 7.
    const float score = static_cast<float>(base) * weight / 1000.0f;
    if (!(std::fabs(score) < static_cast<float>(std::numeric_limits<int>::max())))
        return score > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return static_cast<int>(score);
}
