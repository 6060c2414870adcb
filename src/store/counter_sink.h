#pragma once
// Where the post store's channel counters go (the subscription pane). The worker's owner
// implements it over window messages; operations without a sink send nothing.

#include <cstdint>

class IPostCounterSink {
public:
    virtual ~IPostCounterSink() = default;
    // Delivered before the call returns: the worker waits until the pane has taken the count.
    virtual void SendCounter(uint32_t message, int32_t channelId, int32_t count) = 0;
    // Queued; the pane takes it later.
    virtual void PostCounter(uint32_t message, int32_t channelId, int32_t count) = 0;
};
