#pragma once
// The adaptive refresh interval: after a fetch that brings a newer post, a channel's interval
// moves along a fixed ladder towards the time between its newest posts.

#include "platform/date_time.h"

// The ladder of intervals in minutes.
extern const int FeedRefreshLadder[10];

// previous: the channel's last post date before this fetch; earlier: its earlier post date;
// latest: the latest post date of this fetch; current: the interval in minutes (0 counts as
// 1440). Returns the new interval in minutes.
int ComputeRefreshInterval(const platform::DateTime& previous, const platform::DateTime& earlier,
                           const platform::DateTime& latest, int current);
