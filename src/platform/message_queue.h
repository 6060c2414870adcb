#pragma once
// Posting and sending window messages, from any thread.
//
// PostMessage queues the message for the window's thread and returns at once; a message for a
// window that is gone (or goes before the message is served) is dropped.
//
// SendMessage on the window's own thread calls the window's handler directly. From another thread
// it queues the message and waits until the window's thread has served it; the window's thread
// serves it from any event loop it runs, a modal dialog's own loop included. A waiting send is
// refused at once (result 0, *delivered false) when the window is gone, when it goes before the
// message is served, or when the program is closing, so a thread that waits for a worker during
// shutdown cannot deadlock with that worker's send. A send whose handler has already started is
// always waited for: its parameters may point into the sender's stack.
//
// Ownership: a message that hands over a heap object is posted with the object in a unique_ptr
// (in lParam, or in wParam where the message's definition puts it there); the receiver takes it back
// with TakeMessageObject<T>(param) at once. When nobody takes it (the
// window is gone, the handler ignores it) the object is deleted with the message.

#include "platform/message_types.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <typeinfo>

namespace platform {

// A heap object riding on a posted message.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
    virtual const void* address() const = 0;
};

template <class T>
class OwnedPayload final : public MessagePayload {
public:
    explicit OwnedPayload(std::unique_ptr<T> object) : object_(std::move(object)) {}
    const void* address() const override { return object_.get(); }
    std::unique_ptr<T> take() { return std::move(object_); }

private:
    std::unique_ptr<T> object_;
};

bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam);

// Posts with lParam = the object; the message owns the object until the receiver takes it.
bool PostMessageOwning(WindowHandle window, UINT message, WPARAM wParam,
                       std::unique_ptr<MessagePayload> payload);

template <class T>
bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, std::unique_ptr<T> object)
{
    return PostMessageOwning(window, message, wParam, std::make_unique<OwnedPayload<T>>(std::move(object)));
}

// Posts with wParam = the object (messages whose first parameter carries the record).
bool PostMessageOwningWParam(WindowHandle window, UINT message, std::unique_ptr<MessagePayload> payload,
                             LPARAM lParam);

template <class T>
bool PostMessage(WindowHandle window, UINT message, std::unique_ptr<T> object, LPARAM lParam)
{
    return PostMessageOwningWParam(window, message, std::make_unique<OwnedPayload<T>>(std::move(object)),
                                   lParam);
}

// The payload of the posted message being handled on this thread, when `param` is its address.
MessagePayload* CurrentMessagePayload(LPARAM param);

// Takes the object handed over with the message being handled (`param` is the parameter that
// carries it). Null when the message carries no owned object of type T at that address (a plain
// pointer is never taken over).
template <class T>
std::unique_ptr<T> TakeMessageObject(LPARAM param)
{
    auto* owned = dynamic_cast<OwnedPayload<T>*>(CurrentMessagePayload(param));
    return owned ? owned->take() : nullptr;
}

LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam,
                    bool* delivered = nullptr);

// The program's closing flag as the message layer sees it: while set, sends from other threads are
// refused and every waiting send that has not started is released with result 0.
void SetProgramClosing(bool closing);
bool IsProgramClosing();

// Diagnostics: sends from other threads that are queued and waiting now.
size_t WaitingSendCount();

// A message number for a name, the same for the same name (case-insensitive) within the process,
// from the range kFirstRegisteredMessage..kLastRegisteredMessage; 0 for an empty name or when the
// range is used up.
UINT RegisterWindowMessage(const QString& name);

}  // namespace platform
