#pragma once
// The level score of a channel from its nine interest counters (the channel table page shows it).

#include "core/rss_channel.h"

// With the counters a..i in their order (ap, aplog, cclicks, pclicks, lclicks, ilclicks,
// endownloads, sendmails, scraps): S = d/2 + e/2 + c/4 + g/2 + f/2 + i + h in single precision;
// the score is (a * 1000 + b) * S / 1000 cut towards zero.
int ComputeWeightedScore(const ChannelCounters& counters);
