#pragma once
// Window message types: the parameter types, the window handle, the message numbers and the
// records some messages point to. Numbers and parameter meanings are those of the Windows messages,
// so handlers can be read side by side with it. Light on purpose: included by most windows.

#include <cstdint>

namespace platform {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A window handle: an id looked up in the window table, never a pointer. It stays safe to keep,
// compare, post to and send to after the window is gone (those calls then fail). Ids are not
// reused within a process.
struct WindowHandle {
    uintptr_t id = 0;

    constexpr WindowHandle() = default;
    constexpr explicit WindowHandle(uintptr_t value) : id(value) {}
    constexpr bool isNull() const { return id == 0; }
    constexpr explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const WindowHandle&) const = default;

    // Handles travel in message parameters (WM_COMMAND's lParam, a notification's sender).
    constexpr LPARAM toParam() const { return static_cast<LPARAM>(id); }
    static constexpr WindowHandle FromParam(LPARAM value)
    {
        return WindowHandle(static_cast<uintptr_t>(value));
    }
};

// One message as the key filter and other pre-dispatch code see it.
struct Message {
    WindowHandle hwnd;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int ptX = 0;  // cursor position in screen coordinates
    int ptY = 0;
};

// The record WM_COPYDATA's lParam points to; valid only during the call.
struct CopyData {
    uintptr_t dwData = 0;
    uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// The header every WM_NOTIFY record starts with (records of a control may extend it).
struct NotifyHeader {
    WindowHandle hwndFrom;
    uintptr_t idFrom = 0;
    UINT code = 0;
};

constexpr WPARAM MakeWParam(unsigned low, unsigned high)
{
    return static_cast<WPARAM>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr LPARAM MakeLParam(int low, int high)
{
    return static_cast<LPARAM>(static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFFu) |
                                                    ((static_cast<uint32_t>(high) & 0xFFFFu) << 16)));
}
constexpr unsigned LoWord(uintptr_t value)
{
    return static_cast<unsigned>(value & 0xFFFFu);
}
constexpr unsigned HiWord(uintptr_t value)
{
    return static_cast<unsigned>((value >> 16) & 0xFFFFu);
}
// Signed coordinates packed in an lParam.
constexpr int XFromLParam(LPARAM value)
{
    return static_cast<int16_t>(value & 0xFFFF);
}
constexpr int YFromLParam(LPARAM value)
{
    return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

// Message numbers.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
// RegisterWindowMessage hands out numbers from this range.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;

// Mouse key flags in the wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// Notification codes a control sends its parent. WM_COMMAND codes (high word of wParam):
constexpr UINT BN_CLICKED = 0;
constexpr UINT BN_DOUBLECLICKED = 5;
constexpr UINT EN_CHANGE = 0x0300;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT LBN_SELCHANGE = 1;
constexpr UINT LBN_DBLCLK = 2;
// WM_NOTIFY codes (NotifyHeader::code); negative numbers on Windows, kept as their unsigned values.
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RETURN = static_cast<UINT>(-4);
constexpr UINT NM_RCLICK = static_cast<UINT>(-5);
constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);
constexpr UINT NM_KILLFOCUS = static_cast<UINT>(-8);
constexpr UINT NM_CUSTOMDRAW = static_cast<UINT>(-12);

}  // namespace platform
