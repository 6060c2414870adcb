#pragma once
// Inside the window layer (not for the program's code): the QObject that receives a window's
// queued messages and timers, the queued message event, the record a waiting send sleeps on, and
// the window table.

#include "platform/message_queue.h"
#include "platform/window_base.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

// What a sender on another thread waits on. Waiting -> Running -> Done, or Waiting -> Refused.
class PendingSend {
public:
    enum class State { Waiting, Running, Done, Refused };

    // The window's thread starts serving; false when the sender was already released.
    bool begin();
    void finish(LRESULT result);
    // Releases the sender unless the handler has started.
    void refuse();
    // Blocks until served or refused; returns true when served.
    bool wait(LRESULT& result);

private:
    std::mutex mutex_;
    std::condition_variable done_;
    State state_ = State::Waiting;
    LRESULT result_ = 0;
};

class MessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    MessageEvent(UINT message, WPARAM wParam, LPARAM lParam, std::unique_ptr<MessagePayload> payload,
                 std::shared_ptr<PendingSend> send);
    ~MessageEvent() override;

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::unique_ptr<MessagePayload> payload;
    std::shared_ptr<PendingSend> send;
};

// Lives as long as its window (a little longer when the window goes inside one of its handlers).
class WindowPort : public QObject {
public:
    explicit WindowPort(WindowBase* owner) : owner_(owner) {}

    void detach() { owner_ = nullptr; }
    bool busy() const { return depth_ > 0; }

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Marks the port busy while one of the window's handlers runs. A handler may destroy the
    // window, and a loop it runs (a modal dialog) may then delete the port before the handler
    // returns: the guard notices and leaves the port alone.
    class Busy {
    public:
        explicit Busy(WindowPort* port) : port_(port) { ++port->depth_; }
        ~Busy()
        {
            if (port_)
                --port_->depth_;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        QPointer<WindowPort> port_;
    };

    WindowBase* owner_;
    int depth_ = 0;
};

// Marks the payload of the message being handled on this thread, for TakeMessageObject.
class PayloadScope {
public:
    explicit PayloadScope(MessagePayload* payload);
    ~PayloadScope();
    PayloadScope(const PayloadScope&) = delete;
    PayloadScope& operator=(const PayloadScope&) = delete;

private:
    MessagePayload* previous_;
};

// The window table: handle id -> window and its port. Guarded by one mutex; entries are removed
// before a window's port goes, so a port found under the lock is alive while the lock is held.
struct WindowEntry {
    WindowBase* window = nullptr;
    WindowPort* port = nullptr;
};

namespace window_table {
std::mutex& Mutex();
// Both under Mutex().
bool Find(WindowHandle handle, WindowEntry& entry);
WindowHandle Add(const WindowEntry& entry);
void Remove(WindowHandle handle);
}  // namespace window_table

}  // namespace platform
