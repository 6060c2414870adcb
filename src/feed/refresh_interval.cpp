#include "feed/refresh_interval.h"

#include <algorithm>
#include <cmath>

const int FeedRefreshLadder[10] = {1, 5, 15, 30, 60, 120, 240, 360, 720, 1440};

namespace {

// Whole minutes of a span in days (half a second, in days, is added before truncating).
long long WholeMinutes(double days)
{
    return static_cast<long long>(std::trunc(days * 24.0 * 60.0 + 0.5 / 86400.0));
}

}  // namespace

int ComputeRefreshInterval(const platform::DateTime& previous, const platform::DateTime& earlier,
                           const platform::DateTime& latest, int current)
{
    const bool noPrevious = previous.value() == 0.0;
    const bool noEarlier = earlier.value() == 0.0;
    // Without the previous post there is no gap to measure: keep the interval.
    if (noPrevious)
        return current;
    long long gap;
    if (noEarlier) {
        gap = WholeMinutes((latest - previous).days());
    } else {
        gap = (WholeMinutes((latest - previous).days()) + WholeMinutes((previous - earlier).days())) / 2;
    }
    if (current == 0)
        current = 1440;
    int i = 9;
    for (int k = 0; k < 9; ++k) {
        if (FeedRefreshLadder[k] == current) {
            i = k;
            break;
        }
    }
    if (current < gap) {
        while (i <= 8 && FeedRefreshLadder[i] < gap)
            ++i;
        return FeedRefreshLadder[i - 1];
    }
    if (current > gap) {
        while (i >= 0 && FeedRefreshLadder[i] > gap)
            --i;
        // An interval above the top step with a gap at or above that step finds no step above
        // the gap: the top step is the nearest one.
        return FeedRefreshLadder[std::min(i + 1, 9)];
    }
    return current;
}
