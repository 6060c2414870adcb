#pragma once
// The channel counters of the post store delivered as window messages to the counter window
// (the subscription pane): WM_VEXO_UNREADCOUNT, WM_VEXO_POSTCOUNT and WM_VEXO_NEWPOSTS with the
// channel id in wParam and the count in lParam. A sent counter waits until the pane has taken
// it; while the worker is being stopped it is posted instead, so the stopping user-interface
// thread never waits on a worker that waits on it.

#include "platform/message_types.h"
#include "store/counter_sink.h"

#include <atomic>

class CounterWindowSink : public IPostCounterSink {
public:
    explicit CounterWindowSink(const std::atomic<bool>* stopping = nullptr) : stopping_(stopping) {}

    void SetWindow(platform::WindowHandle window) { window_.store(window.id); }
    platform::WindowHandle Window() const { return platform::WindowHandle(window_.load()); }

    void SendCounter(uint32_t message, int32_t channelId, int32_t count) override;
    void PostCounter(uint32_t message, int32_t channelId, int32_t count) override;

private:
    std::atomic<uintptr_t> window_{0};
    const std::atomic<bool>* stopping_;
};
