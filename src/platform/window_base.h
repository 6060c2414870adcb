#pragma once
// What makes a QWidget a window of the program: a handle in the window table, a message handler
// table, timers by id, mouse hover and leave tracking, the control id and notifications to the
// parent. platform::Window and platform::Dialog (window.h) combine it with QWidget and QDialog;
// any other widget class can do the same with `class X : public QSomething, public WindowBase`.
//
// Qt's own events (paint, resize, mouse buttons, keys) stay Qt events; the message table serves the
// program's messages: posted and sent messages, WM_TIMER, WM_COMMAND and WM_NOTIFY from child
// controls, WM_MOUSELEAVE / WM_MOUSEHOVER after TrackMouseEvent, WM_CAPTURECHANGED.
//
// User-interface thread only, except handle(), which any thread may read.

#include "platform/message_map.h"
#include "platform/message_types.h"

#include <map>
#include <memory>

class QWidget;

namespace platform {

class WindowPort;

class WindowBase {
public:
    explicit WindowBase(QWidget* self);
    virtual ~WindowBase();
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    WindowHandle handle() const { return handle_; }
    QWidget* widget() const { return widget_; }

    // The window for a handle (null when gone) or for a widget (null when it is not one of ours).
    static WindowBase* FromHandle(WindowHandle handle);
    static WindowBase* FromWidget(const QWidget* widget);

    // Runs the handler tables (derived first), then defWindowProc.
    virtual LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT defWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual const MessageMap* messageMap() const;

    // Timers by id (named as SetTimer and KillTimer, clear of QObject::killTimer): WM_TIMER (wParam = id)
    // every `elapseMs` (at least 10 ms, as SetTimer). Setting an id that runs restarts it with
    // the new period. Returns the id, 0 when the id is 0.
    UINT SetTimer(UINT id, UINT elapseMs);
    bool KillTimer(UINT id);

    // Child controls: the id the parent's table knows this control by, and its notifications.
    int controlId() const { return controlId_; }
    void setControlId(int id) { controlId_ = id; }
    // The nearest ancestor widget that is a window of ours.
    WindowHandle parentHandle() const;
    // WM_COMMAND (MAKEWPARAM(id, code), this handle) sent to the parent.
    LRESULT notifyParentCommand(UINT code);
    // WM_NOTIFY (id, header) sent to the parent; the header's sender fields are filled in here.
    LRESULT notifyParent(NotifyHeader& header);
    LRESULT notifyParent(UINT code);

private:
    friend class WindowPort;
    friend bool TrackMouseEvent(WindowHandle, UINT, UINT);
    void dispatchTimer(int qtTimerId);
    void trackMouse(UINT flags, UINT hoverMs);
    void noteMouseEvent(int type, int x, int y);
    void startHoverTimer(int x, int y);
    void stopHoverTimer();

    QWidget* widget_;
    WindowHandle handle_;
    int controlId_ = 0;
    std::unique_ptr<WindowPort> port_;
    std::map<UINT, int> timers_;  // the program's timer id -> Qt timer id
    // Hover and leave tracking (one-shot, as TrackMouseEvent); hover is tracked while its timer runs.
    bool trackLeave_ = false;
    UINT hoverMs_ = 400;
    int hoverTimer_ = 0;
    int hoverX_ = 0;
    int hoverY_ = 0;
};

// TrackMouseEvent flags.
constexpr UINT TME_HOVER = 0x00000001;
constexpr UINT TME_LEAVE = 0x00000002;
constexpr UINT TME_CANCEL = 0x80000000;
constexpr UINT HOVER_DEFAULT = 0xFFFFFFFF;

// Asks for one WM_MOUSELEAVE when the mouse leaves the window and/or one WM_MOUSEHOVER when it
// rests inside for `hoverMs` (HOVER_DEFAULT: 400 ms). With TME_CANCEL the given kinds are dropped.
// A leave asked for while the mouse is already outside comes at once.
bool TrackMouseEvent(WindowHandle window, UINT flags, UINT hoverMs = HOVER_DEFAULT);

// Mouse capture is Qt's mouse grab: the window that grabs the mouse (QWidget::grabMouse, as a
// splitter does while it drags) gets every mouse event until it lets go. ReleaseCapture ends the
// grab; the window that held it gets WM_CAPTURECHANGED (lParam 0). GetCapture answers the grabbing
// window, or none when no window of ours holds the mouse.
bool ReleaseCapture();
WindowHandle GetCapture();

// Any thread: whether the handle still names a window.
bool IsWindow(WindowHandle window);
// The active top-level window, when it is one of ours.
WindowHandle GetActiveWindow();
// True when `window` is `owner` or lies below it (child or owned top-level window).
bool IsWindowWithin(WindowHandle window, WindowHandle owner);

}  // namespace platform
