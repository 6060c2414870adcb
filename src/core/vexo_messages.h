#pragma once
// Window messages of the application core: the key commands the key filter posts or sends to
// the main window, the single-instance probe and the hand-over's copy-data identifier. Values
// lie in the application range, clear of the numbers the window layer uses for its own messages.

#include "platform/message_types.h"

#include <QString>

constexpr platform::UINT WM_VEXO_TOGGLEPANES = 0x8069;  // (1, 3): F11
constexpr platform::UINT WM_VEXO_CLOSETAB = 0x80FE;     // (0, 0): Ctrl+F4
constexpr platform::UINT WM_VEXO_CYCLETAB = 0x80FF;  // (0, Shift down) Ctrl+Tab; (1, 0) end of the sequence
constexpr platform::UINT WM_VEXO_OPENURL = 0x8165;   // (0, 0): Ctrl+N, Ctrl+T
constexpr platform::UINT WM_VEXO_FORWARDVIEW = 0x816B;   // (1, 0): F7
constexpr platform::UINT WM_VEXO_FOCUSADDRESS = 0x8182;  // (0, 0), sent: Alt+D
constexpr platform::UINT WM_VEXO_NEXTPAGE_S = 0x8187;    // (0, 0), sent: F5
constexpr platform::UINT WM_VEXO_PREVPAGE_S = 0x8188;    // (0, 0), sent: F6

// The instance name: the lock of the running copy and the registered probe message share it.
inline const QString VEXO_INSTANCE_NAME = QStringLiteral("VEXO10-{7444E45F-F960-4c7c-A8A6-A9D77B71ABE7}");

// The dwData of the hand-over's WM_COPYDATA; lpData is the UTF-16 text with its NUL.
constexpr uintptr_t VEXO_COPYDATA_OPEN = 0xF689;

// The registered message named VEXO_INSTANCE_NAME, registered when the program is loaded. The
// main window answers it with its own id.
extern const platform::UINT WM_VEXO_INSTANCEPROBE;
