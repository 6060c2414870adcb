#include "core/key_filter.h"

#include "core/vexo_messages.h"
#include "platform/key_state.h"
#include "platform/message_queue.h"
#include "platform/window_base.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <atomic>

using namespace platform;

namespace {
std::atomic<uintptr_t> g_keyTarget{0};

bool IsDown(short state)
{
    return state < 0;
}
}  // namespace

void SetKeyTargetWindow(WindowHandle window)
{
    g_keyTarget = window.id;
}
WindowHandle GetKeyTargetWindow()
{
    return WindowHandle(g_keyTarget.load());
}

CKeyFilter::CKeyFilter(KeyFilterHooks hooks) : hooks_(std::move(hooks)) {}

void CKeyFilter::EndCtrlTab(WindowHandle main)
{
    ctrlTab_ = false;
    PostMessage(main, WM_VEXO_CYCLETAB, 1, 0);
}

bool CKeyFilter::PreTranslateMessage(const Message& message)
{
    const WindowHandle main = hooks_.mainWindow ? hooks_.mainWindow() : WindowHandle();
    switch (message.message) {
        case WM_KEYDOWN:
            return main && GetActiveWindow() == main && FilterKeyDown(message, main);
        case WM_SYSKEYDOWN:
            // Alt+D reaches the main window whichever of the program's windows is active.
            if (main && (GetKeyState(VK_MENU) & 0x8000) && IsDown(GetAsyncKeyState('D'))) {
                SendMessage(main, WM_VEXO_FOCUSADDRESS, 0, 0);
                return true;
            }
            return false;
        case WM_KEYUP:
            if (message.wParam == static_cast<WPARAM>(VK_CONTROL) && ctrlTab_) {
                EndCtrlTab(main);
                return true;
            }
            return false;
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
            return main && FilterMouse(message, main);
        default:
            return false;
    }
}

bool CKeyFilter::FilterKeyDown(const Message& message, WindowHandle main)
{
    const int key = static_cast<int>(message.wParam);
    if (IsDown(GetAsyncKeyState(VK_CONTROL))) {
        if (key == VK_F9) {
            if (hooks_.requestVacuum)
                hooks_.requestVacuum();
            return true;
        }
        if (key == VK_TAB) {
            ctrlTab_ = true;
            const bool shift = (GetKeyState(VK_SHIFT) & 0xF0) != 0;
            PostMessage(main, WM_VEXO_CYCLETAB, 0, shift ? 1 : 0);
            return true;
        }
        if (ctrlTab_)
            EndCtrlTab(main);  // and this key goes on through the tests
        switch (key) {
            case 'N':
            case 'T':
                PostMessage(main, WM_VEXO_OPENURL, 0, 0);
                return true;
            case VK_F4:
                PostMessage(main, WM_VEXO_CLOSETAB, 0, 0);
                return true;
            case VK_UP:
            case VK_DOWN:
            case VK_LEFT:
            case VK_RIGHT:
            case VK_NEXT:
            case VK_PRIOR:
                if (const WindowHandle target = GetKeyTargetWindow(); IsWindow(target)) {
                    SendMessage(target, WM_KEYDOWN, message.wParam, message.lParam);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    switch (key) {
        case VK_F1:
            if (hooks_.showHelp)
                hooks_.showHelp();
            return true;
        case VK_F11:
            PostMessage(main, WM_VEXO_TOGGLEPANES, 1, 3);
            return true;
        case VK_F7:
            PostMessage(main, WM_VEXO_FORWARDVIEW, 1, 0);
            return true;
        case VK_F5:
            SendMessage(main, WM_VEXO_NEXTPAGE_S, 0, 0);
            return true;
        case VK_F6:
            SendMessage(main, WM_VEXO_PREVPAGE_S, 0, 0);
            return true;
        default:
            return false;
    }
}

bool CKeyFilter::FilterMouse(const Message& message, WindowHandle main)
{
    // A window the main window owns (a dialog of it, also one of Qt's own such as a file
    // dialog, which has no handle of ours) keeps its mouse to itself.
    const WindowBase* mainWindow = WindowBase::FromHandle(main);
    const QWidget* active = QApplication::activeWindow();
    if (mainWindow == nullptr)
        return false;
    for (const QWidget* w = active; w != nullptr && active != mainWindow->widget(); w = w->parentWidget()) {
        if (w == mainWindow->widget())
            return false;
    }
    if (hooks_.mainSplitterFilter && hooks_.mainSplitterFilter(message))
        return true;
    const int tab = hooks_.currentWebTab ? hooks_.currentWebTab() : -1;
    return tab == -1 && hooks_.innerSplitterFilter && hooks_.innerSplitterFilter(message);
}

// ---- the hook --------------------------------------------------------------------------------

CKeyFilterHook::CKeyFilterHook(CKeyFilter& filter, QObject* parent) : QObject(parent), filter_(filter)
{
    InstallKeyStateTracking();
    QCoreApplication::instance()->installEventFilter(this);
}

CKeyFilterHook::~CKeyFilterHook()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

bool IsFilteredInput(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::MouseMove ||
           type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
}

// The application's window that `object` is, or null. Every object's events pass the filter, the
// web engine's own included, and some of the engine's objects come from code built without type
// information: the object is looked for among the windows instead of being asked what it is, so
// nothing is called on an object whose type cannot be read.
QWindow* WindowOf(const QObject* object)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window == object)
            return window;
    }
    return nullptr;
}

}  // namespace

bool CKeyFilterHook::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsFilteredInput(event->type()))
        return false;
    // Input reaches a top-level window first and is then passed on to its widgets: looking at the
    // window's copy sees every event once, before any widget.
    QWindow* window = WindowOf(watched);
    if (window == nullptr)
        return false;
    Message message;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            const auto& key = *static_cast<QKeyEvent*>(event);
            NoteKeyEvent(key);  // the filter reads the key state this event makes
            if (!KeyMessageFromEvent(key, message))
                return false;
            break;
        }
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const auto& mouse = *static_cast<QMouseEvent*>(event);
            if (event->type() == QEvent::MouseMove)
                message.message = WM_MOUSEMOVE;
            else if (mouse.button() == Qt::LeftButton)
                message.message = event->type() == QEvent::MouseButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            else
                return false;
            const QPoint local = mouse.position().toPoint();
            const QPoint global = mouse.globalPosition().toPoint();
            WPARAM keys = 0;
            if (mouse.buttons() & Qt::LeftButton)
                keys |= MK_LBUTTON;
            if (mouse.buttons() & Qt::RightButton)
                keys |= MK_RBUTTON;
            if (mouse.modifiers() & Qt::ShiftModifier)
                keys |= MK_SHIFT;
            if (mouse.modifiers() & Qt::ControlModifier)
                keys |= MK_CONTROL;
            message.wParam = keys;
            message.lParam = MakeLParam(local.x(), local.y());
            message.ptX = global.x();
            message.ptY = global.y();
            break;
        }
        default:
            return false;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window) {
            if (WindowBase* base = WindowBase::FromWidget(widget))
                message.hwnd = base->handle();
            break;
        }
    }
    return filter_.PreTranslateMessage(message);
}
