/*
 * Hands a counter to the pane's window, either waiting for it or through its message queue; both
 * ways drop the counter when no window is set.
 */
#include "store/counter_window_sink.h"

#include "platform/message_queue.h"

void CounterWindowSink::SendCounter(uint32_t message, int32_t channelId, int32_t count)
{
    const platform::WindowHandle window = Window();
    if (window.isNull())
        return;
    // Read at each send, so counters sent after a stop begins go to the queue.
    if (stopping_ != nullptr && stopping_->load()) {
        PostCounter(message, channelId, count);
        return;
    }
    platform::SendMessage(window, message, static_cast<platform::WPARAM>(channelId),
                          static_cast<platform::LPARAM>(count));
}

void CounterWindowSink::PostCounter(uint32_t message, int32_t channelId, int32_t count)
{
    const platform::WindowHandle window = Window();
    if (window.isNull())
        return;
    platform::PostMessage(window, message, static_cast<platform::WPARAM>(channelId),
                          static_cast<platform::LPARAM>(count));
}
