/*
 * Keeps one process-wide table of which virtual keys are down and which toggle keys are on, and
 * answers key queries from it. The application event filter hands key events to NoteKeyEvent,
 * which turns the Qt key into a virtual-key code and uses that as the index into the table. Mouse
 * buttons are not in the table; Qt is asked for them at query time. KeyMessageFromEvent shares the
 * key translation but works from the event alone and leaves the table untouched.
 */
#include "platform/key_state.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QObject>
#include <array>
#include <mutex>

namespace platform {

namespace {

// Both arrays are indexed by virtual-key code and used under the mutex. A toggle key has a place
// in each: down while it is pressed, toggled from one press to the next.
struct KeyTable {
    std::mutex mutex;
    std::array<bool, 256> down{};
    std::array<bool, 256> toggled{};
};

KeyTable& Keys()
{
    static KeyTable table;
    return table;
}

bool IsToggleKey(int vk)
{
    return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL;
}

// Takes no lock: the caller must hold the table's mutex, which is not recursive, so locking it
// again here would hang NoteKeyEvent.
void SetModifierState(Qt::KeyboardModifiers modifiers)
{
    KeyTable& keys = Keys();
    keys.down[VK_SHIFT] = modifiers.testFlag(Qt::ShiftModifier);
    keys.down[VK_CONTROL] = modifiers.testFlag(Qt::ControlModifier);
    keys.down[VK_MENU] = modifiers.testFlag(Qt::AltModifier);
}

bool IsModifierKey(int qtKey)
{
    return qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt ||
           qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr;
}

class KeyStateFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
                NoteKeyEvent(*static_cast<QKeyEvent*>(event));
                break;
            case QEvent::ApplicationDeactivate:
                ResetKeyState();
                break;
            default:
                break;
        }
        // False lets the event go on to its receiver; true would swallow it for the whole
        // application.
        return false;
    }
};

}  // namespace

// Tries the number pad first, then the ranges computed by offset, then single keys. On the pad
// Key_5 gives 0x60 + 5 = 0x65, elsewhere '5' (0x35).
int VirtualKeyFromQtKey(int qtKey, bool keypad)
{
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return VK_NUMPAD0 + (qtKey - Qt::Key_0);
        switch (qtKey) {
            case Qt::Key_Asterisk:
                return VK_MULTIPLY;
            case Qt::Key_Plus:
                return VK_ADD;
            case Qt::Key_Minus:
                return VK_SUBTRACT;
            case Qt::Key_Period:
            case Qt::Key_Comma:
                return VK_DECIMAL;
            case Qt::Key_Slash:
                return VK_DIVIDE;
            case Qt::Key_Enter:
                return VK_RETURN;
            default:
                break;  // navigation keys of the pad are the plain ones
        }
    }
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    // Both sides number the F keys consecutively: F10 gives 0x70 + 9 = 0x79, which is VK_F10.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return VK_BACK;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:  // Shift+Tab arrives as Backtab
            return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return VK_RETURN;
        case Qt::Key_Shift:
            return VK_SHIFT;
        case Qt::Key_Control:
            return VK_CONTROL;
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
            return VK_MENU;
        case Qt::Key_Pause:
            return VK_PAUSE;
        case Qt::Key_CapsLock:
            return VK_CAPITAL;
        case Qt::Key_Escape:
            return VK_ESCAPE;
        case Qt::Key_Space:
            return VK_SPACE;
        case Qt::Key_PageUp:
            return VK_PRIOR;
        case Qt::Key_PageDown:
            return VK_NEXT;
        case Qt::Key_End:
            return VK_END;
        case Qt::Key_Home:
            return VK_HOME;
        case Qt::Key_Left:
            return VK_LEFT;
        case Qt::Key_Up:
            return VK_UP;
        case Qt::Key_Right:
            return VK_RIGHT;
        case Qt::Key_Down:
            return VK_DOWN;
        case Qt::Key_Insert:
            return VK_INSERT;
        case Qt::Key_Delete:
            return VK_DELETE;
        case Qt::Key_Meta:
            return VK_LWIN;
        case Qt::Key_Menu:
            return VK_APPS;
        case Qt::Key_NumLock:
            return VK_NUMLOCK;
        case Qt::Key_ScrollLock:
            return VK_SCROLL;
        // Qt names the character, not the key, so from here on the plain and the shifted character
        // of a US layout key share one code.
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return VK_OEM_1;
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            return VK_OEM_PLUS;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return VK_OEM_COMMA;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return VK_OEM_MINUS;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return VK_OEM_PERIOD;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return VK_OEM_2;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return VK_OEM_3;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return VK_OEM_4;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return VK_OEM_5;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return VK_OEM_6;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return VK_OEM_7;
        default:
            // NoteKeyEvent then marks no key as down, and KeyMessageFromEvent makes no message.
            return 0;
    }
}

short GetKeyState(int virtualKey)
{
    // Other codes read as up; past this check the code is a valid index into both arrays.
    if (virtualKey <= 0 || virtualKey > 0xFF)
        return 0;
    int value = 0;
    if (virtualKey == VK_LBUTTON || virtualKey == VK_RBUTTON) {
        const Qt::MouseButton button = virtualKey == VK_LBUTTON ? Qt::LeftButton : Qt::RightButton;
        value = QGuiApplication::mouseButtons().testFlag(button) ? 0xFF80 : 0;
    } else {
        std::lock_guard lock(Keys().mutex);
        // A key that is down reads as 0xFF80, as GetKeyState returns it, so tests of the high bit,
        // of the sign and of the bits 0xF0 all see it.
        if (Keys().down[virtualKey])
            value |= 0xFF80;
        if (Keys().toggled[virtualKey])
            value |= 0x0001;
    }
    // As a short, 0xFF80 is -128 and 0xFF81 (down and toggled on) is -127, so both test as
    // negative.
    return static_cast<short>(value);
}

short GetAsyncKeyState(int virtualKey)
{
    // Keeps the high bit alone: 0xFF81 becomes 0x8000, and a toggle key that is on but not pressed
    // (0x0001) reads as 0.
    return static_cast<short>(GetKeyState(virtualKey) & static_cast<short>(0x8000));
}

void InstallKeyStateTracking()
{
    static bool installed = false;
    // Before the application object exists the flag stays false, so a later call can still install
    // the filter.
    if (installed || QCoreApplication::instance() == nullptr)
        return;
    installed = true;
    QCoreApplication::instance()->installEventFilter(new KeyStateFilter(QCoreApplication::instance()));
}

void NoteKeyEvent(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease)
        return;
    const int vk = VirtualKeyFromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    std::lock_guard lock(Keys().mutex);
    // The modifiers of an ordinary key's event are the true state; a modifier key's own event is
    // reported differently by different desktops, so its press or release decides for it.
    if (!IsModifierKey(event.key()))
        SetModifierState(event.modifiers());
    // Checked after the modifiers are stored, so a key without a code still refreshes Shift, Ctrl
    // and Alt.
    if (vk == 0)
        return;
    // Holding Caps Lock down can repeat its press; counting the repeats would flip the state back
    // and forth.
    if (press && IsToggleKey(vk) && !event.isAutoRepeat())
        Keys().toggled[vk] = !Keys().toggled[vk];
    Keys().down[vk] = press;
}

void ResetKeyState()
{
    std::lock_guard lock(Keys().mutex);
    // The toggled array stays as it is: a toggle outlasts the release of its key, so missed
    // releases do not undo it.
    Keys().down.fill(false);
}

// With scan code 0x1E and a count of 1, the first press of A without Alt gives the bits 0x001E0001
// and its release 0xC01E0001. When the result is false, the message is left unchanged.
bool KeyMessageFromEvent(const QKeyEvent& event, Message& message)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease)
        return false;
    const int vk = VirtualKeyFromQtKey(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
    if (vk == 0)
        return false;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // The press of Alt itself may not list Alt among its modifiers yet, so the key counts as well;
    // on release the modifiers alone decide.
    const bool alt = modifiers.testFlag(Qt::AltModifier) || (press && vk == VK_MENU);
    // Ctrl+Alt+A is therefore a plain key message, while F10 is a system one even with Ctrl.
    const bool system = (alt && !modifiers.testFlag(Qt::ControlModifier)) || vk == VK_F10;
    message.message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    message.wParam = static_cast<WPARAM>(vk);
    uint32_t bits = static_cast<uint32_t>(std::max(1, event.count())) & 0xFFFFu;
    bits |= (event.nativeScanCode() & 0xFFu) << 16;
    if (alt)
        bits |= 1u << 29;
    // A key being released or repeated was already down before this event, which is what bit 30
    // tells.
    if (!press || event.isAutoRepeat())
        bits |= 1u << 30;
    if (!press)
        bits |= 1u << 31;
    // Going through int32_t makes bit 31 the sign, so the lParam of a release is negative also
    // when LPARAM is 64 bits wide.
    message.lParam = static_cast<LPARAM>(static_cast<int32_t>(bits));
    return true;
}

}  // namespace platform
