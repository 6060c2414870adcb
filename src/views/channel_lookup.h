#pragma once
// What the page builders ask of the subscription tree: a copy of a stored channel, to show its
// title beside the posts of mixed lists. The subscription pane implements it.

#include "core/rss_channel.h"

class CChannelLookup {
public:
    virtual ~CChannelLookup() = default;
    // Fills the record whose id is set with the stored channel of that id; false (the record
    // left as it was) when there is none.
    virtual bool CopyChannel(CRSSChannel& channel) = 0;
};
