/*
 * Gives a QWidget a Win32-style window procedure. The constructor enters the object and its port
 * in the window table and notes the handle on the widget. Queued messages and timers arrive at the
 * port, and mouse moves and leaves reach it through an event filter; the port passes them to the
 * owner, where windowProc tries the message map and then defWindowProc. Handlers may destroy the
 * window, so the port marks itself busy around them and can outlive its owner.
 */
#include "platform/window_base.h"

#include "platform/key_state.h"
#include "platform/window_port.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTimerEvent>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {
const char kHandleProperty[] = "platformWindowHandle";
// USER_TIMER_MINIMUM of SetTimer.
constexpr UINT kMinimumTimerMs = 10;
// The rectangle the mouse may move in without restarting the hover time.
constexpr int kHoverSlop = 4;
constexpr UINT kDefaultHoverMs = 400;

// The handle is stored as a number in a dynamic property, so any QWidget can be asked; one that is
// no WindowBase lacks the property and gives a null handle.
WindowHandle HandleOfWidget(const QWidget* widget)
{
    if (widget == nullptr)
        return {};
    const QVariant value = widget->property(kHandleProperty);
    return value.isValid() ? WindowHandle(value.value<quintptr>()) : WindowHandle();
}

WPARAM MouseKeyFlags()
{
    WPARAM flags = 0;
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    if (buttons & Qt::LeftButton)
        flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        flags |= MK_MBUTTON;
    // A negative state means the key is down, as in Win32.
    if (GetKeyState(VK_SHIFT) < 0)
        flags |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        flags |= MK_CONTROL;
    return flags;
}
}  // namespace

// ---- the port --------------------------------------------------------------------------------

bool WindowPort::event(QEvent* event)
{
    if (event->type() != MessageEvent::EventType())
        return QObject::event(event);
    auto* message = static_cast<MessageEvent*>(event);
    // With no owner left the message is consumed without being handled.
    if (owner_ == nullptr)
        return true;
    if (message->send && !message->send->begin())
        return true;  // the sender was released (closing); its parameters may be gone
    LRESULT result = 0;
    {
        // If the handler destroys the window, ~WindowBase sees the busy port and defers its
        // deletion, so this function can still return through it.
        const Busy busy(this);
        PayloadScope scope(message->payload.get());
        result = owner_->windowProc(message->message, message->wParam, message->lParam);
    }
    // Only the event is used from here on, since the handler may have destroyed the owner. The
    // payload scope has closed before the sender gets its result.
    if (message->send)
        message->send->finish(result);
    return true;
}

void WindowPort::timerEvent(QTimerEvent* event)
{
    if (owner_ == nullptr)
        return;
    const Busy busy(this);
    owner_->dispatchTimer(event->timerId());
}

// Only watches: the result is false in every case, so the widget still receives the event itself.
bool WindowPort::eventFilter(QObject* watched, QEvent* event)
{
    if (owner_ != nullptr && watched == owner_->widget()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const QPoint at = mouse->position().toPoint();
                const Busy busy(this);
                owner_->noteMouseEvent(QEvent::MouseMove, at.x(), at.y());
                break;
            }
            case QEvent::Leave: {
                const Busy busy(this);
                owner_->noteMouseEvent(QEvent::Leave, 0, 0);
                break;
            }
            default:
                break;
        }
    }
    return false;
}

// ---- the window ------------------------------------------------------------------------------

WindowBase::WindowBase(QWidget* self) : widget_(self), port_(std::make_unique<WindowPort>(this))
{
    handle_ = window_table::Add(WindowEntry{this, port_.get()});
    widget_->setProperty(kHandleProperty, QVariant::fromValue<quintptr>(handle_.id));
    // Windows see every mouse move (WM_MOUSEMOVE), not only while a button is down.
    widget_->setMouseTracking(true);
    // The filter sees the widget's events before the widget does, so hover and leave tracking need
    // no help from derived classes.
    widget_->installEventFilter(port_.get());
    InstallKeyStateTracking();
}

// Window and Dialog name their Qt base first, so this runs while the widget still exists, which
// the calls on widget_ need.
WindowBase::~WindowBase()
{
    // First out of the table: from here on posts fail and sends are refused.
    window_table::Remove(handle_);
    if (QWidget::mouseGrabber() == widget_)
        widget_->releaseMouse();
    for (const auto& [id, qtId] : timers_)
        port_->killTimer(qtId);
    stopHoverTimer();
    widget_->removeEventFilter(port_.get());
    widget_->setProperty(kHandleProperty, QVariant());
    port_->detach();
    // Queued messages are dropped; their waiting senders are released by the events' destructors.
    QCoreApplication::removePostedEvents(port_.get());
    // A handler of the port is still on the stack, so the port must not be deleted with this
    // object; the event loop deletes it later.
    if (port_->busy())
        port_.release()->deleteLater();  // going from inside one of its own handlers
}

// The lock covers the lookup only. The pointer holds just as long as the window is not destroyed,
// so use it on the window's own thread and do not keep it.
WindowBase* WindowBase::FromHandle(WindowHandle handle)
{
    std::lock_guard lock(window_table::Mutex());
    WindowEntry entry;
    return window_table::Find(handle, entry) ? entry.window : nullptr;
}

WindowBase* WindowBase::FromWidget(const QWidget* widget)
{
    return FromHandle(HandleOfWidget(widget));
}

LRESULT WindowBase::windowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // `result` counts only when dispatch returns true; otherwise the default procedure decides.
    if (const MessageMap* map = messageMap(); map && map->dispatch(*this, message, wParam, lParam, result))
        return result;
    return defWindowProc(message, wParam, lParam);
}

LRESULT WindowBase::defWindowProc(UINT, WPARAM, LPARAM)
{
    return 0;
}

const MessageMap* WindowBase::messageMap() const
{
    // Static, so the returned pointer stays valid after the call.
    static const MessageMap empty;
    return &empty;
}

// ---- timers ----------------------------------------------------------------------------------

UINT WindowBase::SetTimer(UINT id, UINT elapseMs)
{
    // 0 is the failure result, so it cannot serve as a timer id.
    if (id == 0)
        return 0;
    // Setting an id again replaces its timer; without this the old Qt timer would run on with no
    // entry to stop it. An interval of 0 is raised to 10 ms below, and the upper bound keeps the
    // cast to int in range.
    KillTimer(id);
    const int qtId =
        port_->startTimer(static_cast<int>(std::clamp<UINT>(elapseMs, kMinimumTimerMs, 0x7FFFFFFF)));
    if (qtId == 0)
        return 0;
    timers_[id] = qtId;
    return id;
}

bool WindowBase::KillTimer(UINT id)
{
    const auto found = timers_.find(id);
    if (found == timers_.end())
        return false;
    port_->killTimer(found->second);
    timers_.erase(found);
    return true;
}

void WindowBase::dispatchTimer(int qtTimerId)
{
    if (qtTimerId == hoverTimer_) {
        // Stopped before the handler runs, so a new hover request made by the handler stays in
        // force.
        stopHoverTimer();  // one hover per request
        windowProc(WM_MOUSEHOVER, MouseKeyFlags(), MakeLParam(hoverX_, hoverY_));
        return;
    }
    for (const auto& [id, qtId] : timers_) {
        if (qtId == qtTimerId) {
            const UINT timerId = id;  // the handler may kill or set timers
            windowProc(WM_TIMER, timerId, 0);
            // The search must end here: the handler may have changed timers_ and left the loop's
            // iterator invalid.
            return;
        }
    }
}

// ---- hover and leave tracking ----------------------------------------------------------------

// Hover tracking is on while its timer runs.
void WindowBase::startHoverTimer(int x, int y)
{
    // Restarts from the full hoverMs_, with x and y as the new centre of the hover rectangle.
    stopHoverTimer();
    hoverX_ = x;
    hoverY_ = y;
    hoverTimer_ = port_->startTimer(static_cast<int>(hoverMs_));
}

void WindowBase::stopHoverTimer()
{
    if (hoverTimer_ != 0)
        port_->killTimer(hoverTimer_);
    hoverTimer_ = 0;
}

void WindowBase::trackMouse(UINT flags, UINT hoverMs)
{
    // With TME_CANCEL the other flags name what to stop, and nothing is started.
    if (flags & TME_CANCEL) {
        if (flags & TME_LEAVE)
            trackLeave_ = false;
        if (flags & TME_HOVER)
            stopHoverTimer();
        return;
    }
    const bool inside =
        widget_->isVisible() && widget_->rect().contains(widget_->mapFromGlobal(QCursor::pos()));
    if (flags & TME_LEAVE) {
        trackLeave_ = true;
        // The mouse is already outside, so no Leave event would come. The message is posted, not
        // called, so that the caller finishes first, and the request counts as used up.
        if (!inside && !widget_->underMouse()) {
            trackLeave_ = false;
            PostMessage(handle_, WM_MOUSELEAVE, 0, 0);
        }
    }
    if (flags & TME_HOVER) {
        // HOVER_DEFAULT gives 400 ms; a request for 5 is raised to 10.
        hoverMs_ = hoverMs == HOVER_DEFAULT ? kDefaultHoverMs : std::max<UINT>(hoverMs, kMinimumTimerMs);
        const QPoint at = widget_->mapFromGlobal(QCursor::pos());
        startHoverTimer(at.x(), at.y());
    }
}

// A slop of 4 allows 2 pixels to each side: with the hover begun at x = 100, moves from 98 to 102
// let the time run on, while 103 restarts it there.
void WindowBase::noteMouseEvent(int type, int x, int y)
{
    if (type == QEvent::Leave) {
        stopHoverTimer();
        if (trackLeave_) {
            // Cleared before the call, so each request yields one WM_MOUSELEAVE and the handler
            // may ask again.
            trackLeave_ = false;
            windowProc(WM_MOUSELEAVE, 0, 0);
        }
        return;
    }
    // A move outside the hover rectangle starts the hover time again from the new place.
    if (hoverTimer_ != 0 &&
        (std::abs(x - hoverX_) > kHoverSlop / 2 || std::abs(y - hoverY_) > kHoverSlop / 2))
        startHoverTimer(x, y);
}

bool TrackMouseEvent(WindowHandle window, UINT flags, UINT hoverMs)
{
    WindowBase* target = WindowBase::FromHandle(window);
    if (target == nullptr)
        return false;
    target->trackMouse(flags, hoverMs);
    return true;
}

// ---- child controls --------------------------------------------------------------------------

WindowHandle WindowBase::parentHandle() const
{
    // Plain Qt widgets in between, such as containers, have no handle and are passed over, so the
    // nearest WindowBase ancestor is found.
    for (QWidget* parent = widget_->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        const WindowHandle handle = HandleOfWidget(parent);
        if (handle)
            return handle;
    }
    return {};
}

LRESULT WindowBase::notifyParentCommand(UINT code)
{
    // WM_COMMAND carries the control id in the low word of wParam, the code in the high word and
    // the control's handle in lParam.
    return SendMessage(parentHandle(), WM_COMMAND, MakeWParam(static_cast<unsigned>(controlId_), code),
                       handle_.toParam());
}

LRESULT WindowBase::notifyParent(NotifyHeader& header)
{
    header.hwndFrom = handle_;
    header.idFrom = static_cast<uintptr_t>(controlId_);
    // The parent gets the header's address, so it must not keep the pointer: the header may be a
    // local of the caller, as in the overload below.
    return SendMessage(parentHandle(), WM_NOTIFY, static_cast<WPARAM>(controlId_),
                       reinterpret_cast<LPARAM>(&header));
}

LRESULT WindowBase::notifyParent(UINT code)
{
    NotifyHeader header;
    header.code = code;
    return notifyParent(header);
}

// ---- capture and window queries --------------------------------------------------------------

bool ReleaseCapture()
{
    QWidget* grabber = QWidget::mouseGrabber();
    // Nothing captured counts as success.
    if (grabber == nullptr)
        return true;
    const WindowBase* holder = WindowBase::FromWidget(grabber);
    // Released before the message goes out, so a handler that asks GetCapture no longer finds this
    // window. A grabber that is no WindowBase is released without a message.
    grabber->releaseMouse();
    if (holder != nullptr)
        SendMessage(holder->handle(), WM_CAPTURECHANGED, 0, 0);
    return true;
}

WindowHandle GetCapture()
{
    // A grab held by a plain Qt widget reads as no capture.
    const QWidget* grabber = QWidget::mouseGrabber();
    const WindowBase* holder = grabber != nullptr ? WindowBase::FromWidget(grabber) : nullptr;
    return holder != nullptr ? holder->handle() : WindowHandle();
}

bool IsWindow(WindowHandle window)
{
    std::lock_guard lock(window_table::Mutex());
    WindowEntry entry;
    return window_table::Find(window, entry);
}

WindowHandle GetActiveWindow()
{
    // Null when no window of the program is active or the active one is a plain Qt window.
    return HandleOfWidget(QApplication::activeWindow());
}

bool IsWindowWithin(WindowHandle window, WindowHandle owner)
{
    WindowBase* inner = WindowBase::FromHandle(window);
    WindowBase* outer = WindowBase::FromHandle(owner);
    if (inner == nullptr || outer == nullptr)
        return false;
    // parentWidget() of a top-level dialog is its owner, so this covers owned windows too.
    for (const QWidget* w = inner->widget(); w != nullptr; w = w->parentWidget()) {
        // The walk starts at the window itself, so a window counts as within itself.
        if (w == outer->widget())
            return true;
    }
    return false;
}

}  // namespace platform
