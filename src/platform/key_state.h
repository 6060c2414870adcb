#pragma once
// Keys as the program's code sees them: virtual-key codes, key state queries, and Qt key events
// turned into WM_KEYDOWN / WM_KEYUP / WM_SYSKEYDOWN / WM_SYSKEYUP messages.
//
// The key state is what this program's windows have seen: an application-wide event filter notes
// every key press and release (and the modifiers of every key event); leaving the application
// clears it, since keys released elsewhere are never seen. GetKeyState and GetAsyncKeyState both
// answer from that state: the desktop gives no program the keyboard's state outside its windows.

#include "platform/message_types.h"

class QKeyEvent;

namespace platform {

// Virtual-key codes ('0'..'9' and 'A'..'Z' are their ASCII codes).
constexpr int VK_LBUTTON = 0x01;
constexpr int VK_RBUTTON = 0x02;
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_PAUSE = 0x13;
constexpr int VK_CAPITAL = 0x14;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_INSERT = 0x2D;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_LWIN = 0x5B;
constexpr int VK_APPS = 0x5D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;
constexpr int VK_F2 = 0x71;
constexpr int VK_F3 = 0x72;
constexpr int VK_F4 = 0x73;
constexpr int VK_F5 = 0x74;
constexpr int VK_F6 = 0x75;
constexpr int VK_F7 = 0x76;
constexpr int VK_F8 = 0x77;
constexpr int VK_F9 = 0x78;
constexpr int VK_F10 = 0x79;
constexpr int VK_F11 = 0x7A;
constexpr int VK_F12 = 0x7B;
constexpr int VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90;
constexpr int VK_SCROLL = 0x91;
constexpr int VK_OEM_1 = 0xBA;       // ;:
constexpr int VK_OEM_PLUS = 0xBB;    // =+
constexpr int VK_OEM_COMMA = 0xBC;   // ,<
constexpr int VK_OEM_MINUS = 0xBD;   // -_
constexpr int VK_OEM_PERIOD = 0xBE;  // .>
constexpr int VK_OEM_2 = 0xBF;       // /?
constexpr int VK_OEM_3 = 0xC0;       // `~
constexpr int VK_OEM_4 = 0xDB;       // [{
constexpr int VK_OEM_5 = 0xDC;       // backslash |
constexpr int VK_OEM_6 = 0xDD;       // ]}
constexpr int VK_OEM_7 = 0xDE;       // '"

// The virtual-key code of a Qt key (Qt::Key value; `keypad` for keys of the number pad);
// 0 when the key has none.
int VirtualKeyFromQtKey(int qtKey, bool keypad = false);

// As GetKeyState answers: the high bit (the value is negative) while the key is down, the low
// bit while a toggle key (Caps Lock, Num Lock, Scroll Lock) is on.
short GetKeyState(int virtualKey);
short GetAsyncKeyState(int virtualKey);

// Installs the application-wide key state filter (once; windows do it on creation).
void InstallKeyStateTracking();
// Notes one key event (the filter does this; so may code that sees events before it).
void NoteKeyEvent(const QKeyEvent& event);
// Forgets every key (the application lost the keyboard).
void ResetKeyState();

// The message for a key event: WM_KEYDOWN / WM_KEYUP, or WM_SYSKEYDOWN / WM_SYSKEYUP while Alt is
// held without Ctrl (and for F10); wParam the virtual key, lParam the repeat count (bits 0-15),
// scan code (16-23), Alt (29), previous state (30) and transition (31). False for events that are
// no key press or release, or keys without a virtual-key code.
bool KeyMessageFromEvent(const QKeyEvent& event, Message& message);

}  // namespace platform
