#pragma once
// Window messages of the post store, with fixed numbers. The counter messages carry the
// channel id in wParam and the count in lParam. The worker thread takes no messages: it waits on
// the store's wake event.

#include <cstdint>

constexpr uint32_t WM_VEXO_DBRESULT = 0x80C8;     // posted to the result window
constexpr uint32_t WM_VEXO_UNREADCOUNT = 0x80D3;  // to the counter window: unread count
constexpr uint32_t WM_VEXO_NEWPOSTS = 0x80D5;     // posted to the counter window: posts just added
constexpr uint32_t WM_VEXO_POSTCOUNT = 0x80D7;    // to the counter window: post count
