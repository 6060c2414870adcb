/*
 * Carries window messages between threads on top of Qt's event queue. A handle is looked up in a
 * locked table, and a posted message becomes a MessageEvent queued to the window's port. A send
 * calls the window directly on its own thread; from another thread it queues the event with a
 * PendingSend and blocks until that is finished or refused. Closing the program refuses sends that
 * have not started. Where both locks are needed, the one of the sends is taken before the one of
 * the window table; the opposite order elsewhere could deadlock.
 */
#include "platform/message_queue.h"

#include "platform/window_port.h"

#include <QCoreApplication>
#include <QThread>
#include <set>
#include <unordered_map>
#include <vector>

namespace platform {

// ---- the window table ----------------------------------------------------------------------

namespace {
struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, WindowEntry> entries;
    uintptr_t nextId = 0x10000;  // small numbers stay free, as null and message ids are small
};
Table& TheTable()
{
    static Table table;
    return table;
}
}  // namespace

namespace window_table {
std::mutex& Mutex()
{
    return TheTable().mutex;
}

// Takes no lock itself: the caller holds Mutex() for the lookup and for as long as it relies on
// the window still being listed. On a miss, entry is left unchanged.
bool Find(WindowHandle handle, WindowEntry& entry)
{
    const auto found = TheTable().entries.find(handle.id);
    if (found == TheTable().entries.end())
        return false;
    entry = found->second;
    return true;
}

WindowHandle Add(const WindowEntry& entry)
{
    std::lock_guard lock(Mutex());
    // Ids count up from 0x10000 and are not handed out again after Remove, so a stale handle finds
    // nothing instead of a newer window.
    const WindowHandle handle(TheTable().nextId++);
    TheTable().entries.emplace(handle.id, entry);
    return handle;
}

void Remove(WindowHandle handle)
{
    std::lock_guard lock(Mutex());
    TheTable().entries.erase(handle.id);
}
}  // namespace window_table

// ---- waiting sends ---------------------------------------------------------------------------

namespace {
// Holds the sends of other threads from queueing until the sender wakes, so that closing can reach
// them.
struct Sends {
    std::mutex mutex;
    bool closing = false;
    std::set<std::shared_ptr<PendingSend>> waiting;
};
Sends& TheSends()
{
    static Sends sends;
    return sends;
}
}  // namespace

// Claims the send for serving. After true, finish must follow or the sender waits forever; after
// false the send was refused or already claimed, and the message must not be run.
bool PendingSend::begin()
{
    std::lock_guard lock(mutex_);
    if (state_ != State::Waiting)
        return false;
    state_ = State::Running;
    return true;
}

void PendingSend::finish(LRESULT result)
{
    {
        std::lock_guard lock(mutex_);
        result_ = result;
        state_ = State::Done;
    }
    done_.notify_all();
}

void PendingSend::refuse()
{
    {
        std::lock_guard lock(mutex_);
        // A send that is already running is left alone, since its sender still gets a real result;
        // one that is done keeps it.
        if (state_ != State::Waiting)
            return;
        state_ = State::Refused;
    }
    done_.notify_all();
}

bool PendingSend::wait(LRESULT& result)
{
    std::unique_lock lock(mutex_);
    // The state is tested before sleeping, so a finish or refusal that came before this call is
    // not missed.
    done_.wait(lock, [this] { return state_ == State::Done || state_ == State::Refused; });
    result = state_ == State::Done ? result_ : 0;
    return state_ == State::Done;
}

void SetProgramClosing(bool closing)
{
    std::set<std::shared_ptr<PendingSend>> release;
    {
        std::lock_guard lock(TheSends().mutex);
        TheSends().closing = closing;
        if (closing)
            release = TheSends().waiting;
    }
    // Refused after the lock is released; the copied pointers keep each send alive even if its
    // sender wakes and erases it meanwhile.
    for (const auto& send : release)
        send->refuse();
}

size_t WaitingSendCount()
{
    std::lock_guard lock(TheSends().mutex);
    return TheSends().waiting.size();
}

bool IsProgramClosing()
{
    std::lock_guard lock(TheSends().mutex);
    return TheSends().closing;
}

// ---- message events --------------------------------------------------------------------------

QEvent::Type MessageEvent::EventType()
{
    // Registered once, on first use, so that all message events share one type number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(UINT message, WPARAM wParam, LPARAM lParam,
                           std::unique_ptr<MessagePayload> payload, std::shared_ptr<PendingSend> send)
    : QEvent(EventType()),
      message(message),
      wParam(wParam),
      lParam(lParam),
      payload(std::move(payload)),
      send(std::move(send))
{
}

MessageEvent::~MessageEvent()
{
    // Dropped unserved (window gone, queue discarded): the sender must not wait for it.
    if (send)
        send->refuse();
}

namespace {
thread_local MessagePayload* t_currentPayload = nullptr;

bool Post(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam,
          std::unique_ptr<MessagePayload> payload, std::shared_ptr<PendingSend> send, int priority)
{
    // Held until the event is queued: Remove needs the same lock, so the window cannot leave the
    // table between the lookup and the post.
    std::lock_guard lock(window_table::Mutex());
    WindowEntry entry;
    if (!window_table::Find(window, entry))
        return false;
    // The event queue owns the event from here on, and with it the payload.
    QCoreApplication::postEvent(
        entry.port, new MessageEvent(message, wParam, lParam, std::move(payload), std::move(send)), priority);
    return true;
}
}  // namespace

PayloadScope::PayloadScope(MessagePayload* payload) : previous_(t_currentPayload)
{
    t_currentPayload = payload;
}
// Putting the previous payload back lets scopes nest, as when a handler causes another message to
// be served on the same thread.
PayloadScope::~PayloadScope()
{
    t_currentPayload = previous_;
}

MessagePayload* CurrentMessagePayload(LPARAM param)
{
    // Comparing addresses keeps a handler from taking the payload of an outer message for its own
    // parameter.
    if (t_currentPayload == nullptr || t_currentPayload->address() != reinterpret_cast<const void*>(param))
        return nullptr;
    return t_currentPayload;
}

// ---- post and send ---------------------------------------------------------------------------

bool PostMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Post(window, message, wParam, lParam, nullptr, nullptr, Qt::NormalEventPriority);
}

bool PostMessageOwning(WindowHandle window, UINT message, WPARAM wParam,
                       std::unique_ptr<MessagePayload> payload)
{
    // The address is read before the payload is moved into Post; afterwards the pointer here is
    // empty.
    const auto lParam = payload ? reinterpret_cast<LPARAM>(payload->address()) : 0;
    // On failure the payload (and the object in it) is deleted here, so nothing leaks.
    return Post(window, message, wParam, lParam, std::move(payload), nullptr, Qt::NormalEventPriority);
}

bool PostMessageOwningWParam(WindowHandle window, UINT message, std::unique_ptr<MessagePayload> payload,
                             LPARAM lParam)
{
    const auto wParam = payload ? reinterpret_cast<WPARAM>(payload->address()) : 0;
    return Post(window, message, wParam, lParam, std::move(payload), nullptr, Qt::NormalEventPriority);
}

// Returns the handler's result, or 0 when nothing was served; delivered tells such a 0 from a
// handler's own 0.
LRESULT SendMessage(WindowHandle window, UINT message, WPARAM wParam, LPARAM lParam, bool* delivered)
{
    if (delivered)
        *delivered = false;
    WindowEntry entry;
    {
        std::lock_guard lock(window_table::Mutex());
        if (!window_table::Find(window, entry))
            return 0;
        // A null window marks the queued path below: the object may be called on its own thread
        // only.
        if (entry.port->thread() != QThread::currentThread())
            entry.window = nullptr;
    }
    if (entry.window != nullptr) {
        // The window's own thread: nobody else can destroy it while we call it.
        if (delivered)
            *delivered = true;
        // The closing flag is not looked at on this path, so a window's own thread can still send
        // while the program closes.
        return entry.window->windowProc(message, wParam, lParam);
    }

    auto send = std::make_shared<PendingSend>();
    {
        // Checking the flag, queueing and registering under one lock: a closing sweep either comes
        // first (and we refuse) or sees this send.
        std::lock_guard lock(TheSends().mutex);
        if (TheSends().closing)
            return 0;
        // Sent messages go before posted ones: a sender waits, a poster does not.
        if (!Post(window, message, wParam, lParam, nullptr, send, Qt::HighEventPriority))
            return 0;  // the window went between the two looks
        TheSends().waiting.insert(send);
    }
    LRESULT result = 0;
    // No lock of this module is held while waiting. The caller must not hold one that the window's
    // handler needs, or neither thread gets on.
    const bool served = send->wait(result);
    {
        std::lock_guard lock(TheSends().mutex);
        TheSends().waiting.erase(send);
    }
    if (delivered)
        *delivered = served;
    return result;
}

// ---- registered messages ---------------------------------------------------------------------

UINT RegisterWindowMessage(const QString& name)
{
    if (name.isEmpty())
        return 0;
    static std::mutex mutex;
    static std::unordered_map<QString, UINT> ids;
    std::lock_guard lock(mutex);
    // Names differing only in case get the same id.
    const QString key = name.toCaseFolded();
    const auto found = ids.find(key);
    if (found != ids.end())
        return found->second;
    // Names are not removed, so the count gives the next free id: the third name gets
    // kFirstRegisteredMessage + 2. Once the range is used up, new names get 0 while known ones are
    // still found.
    const UINT next = kFirstRegisteredMessage + static_cast<UINT>(ids.size());
    if (next > kLastRegisteredMessage)
        return 0;
    ids.emplace(key, next);
    return next;
}

}  // namespace platform
