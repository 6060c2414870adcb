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

// The peer network's connected node count changed: (count, 1 when it rose from 0 to 1).
constexpr platform::UINT WM_VEXO_NODEUPDATE = 0x8066;
// Messages of the browser pages and the link actions of generated pages, received by the main
// window. A text travels as a pointer to NUL-terminated UTF-16 characters (the message is sent,
// the receiver copies the text during the call).
constexpr platform::UINT WM_VEXO_NEXTPOST = 0x80F7;              // (0, 0), sent: wheel paging
constexpr platform::UINT WM_VEXO_PREVPOST = 0x80F8;              // (0, 0), sent: wheel paging
constexpr platform::UINT WM_VEXO_CLOSEPAGE = 0x80FD;             // (page, 0), posted to the web panel
constexpr platform::UINT WM_VEXO_NEWWINDOW = 0x8166;             // (single tab, 0), sent; result: the view
constexpr platform::UINT WM_VEXO_SUBSCRIBE = 0x8167;             // (feed URL text, 0), sent
constexpr platform::UINT WM_VEXO_SCRAP = 0x8168;                 // (post id, 0), sent
constexpr platform::UINT WM_VEXO_READON = 0x8169;                // (post id, 0), posted by links
constexpr platform::UINT WM_VEXO_READPOST = 0x816A;              // (post id, 0), posted by links
constexpr platform::UINT WM_VEXO_TOGGLEREAD = 0x816C;            // (post id, page), posted
constexpr platform::UINT WM_VEXO_DOWNLOADENCLOSURE = 0x816D;     // (post id, 0), sent
constexpr platform::UINT WM_VEXO_PLAYENCLOSURE = 0x816F;         // (post id, 0), sent
constexpr platform::UINT WM_VEXO_SENDMAIL = 0x8170;              // (post id text, 0), sent
constexpr platform::UINT WM_VEXO_NEXTBLOCK = 0x8172;             // (block text, 0), sent
constexpr platform::UINT WM_VEXO_PREVBLOCK = 0x8173;             // (block text, 0), sent
constexpr platform::UINT WM_VEXO_GOTOPAGE = 0x8174;              // (page number text, 0), sent
constexpr platform::UINT WM_VEXO_VIEWCHANNEL = 0x8175;           // (channel id text, 0), sent
constexpr platform::UINT WM_VEXO_NEXTPAGE = 0x8176;              // (text or 0, 0), sent
constexpr platform::UINT WM_VEXO_PREVPAGE = 0x8177;              // (text or 0, 0), sent
constexpr platform::UINT WM_VEXO_VIEWMORE = 0x8178;              // (result source text, 0), sent
constexpr platform::UINT WM_VEXO_SAVESEARCH = 0x8179;            // (keyword text, 0), sent
constexpr platform::UINT WM_VEXO_VIEWTOTAL = 0x817A;             // (text, 0), sent
constexpr platform::UINT WM_VEXO_GOTOGROUP = 0x817B;             // (guid text, 0), sent
constexpr platform::UINT WM_VEXO_NEXTBLOCK_S = 0x8184;           // (text, 0), sent
constexpr platform::UINT WM_VEXO_PREVBLOCK_S = 0x8185;           // (text, 0), sent
constexpr platform::UINT WM_VEXO_GOTOPAGE_S = 0x8186;            // (page number text, source text), sent
constexpr platform::UINT WM_VEXO_MOVETO = 0x8189;                // (view name text, 0), sent
constexpr platform::UINT WM_VEXO_SEARCHSORT = 0x818A;            // (sort kind, 0), sent
constexpr platform::UINT WM_VEXO_SORTBY = 0x818B;                // (column, order), sent
constexpr platform::UINT WM_VEXO_TOVIEW = 0x817C;                // (page, 0), passed on to the web panel
constexpr platform::UINT WM_VEXO_UNUSED80F5 = 0x80F5;            // no sender
