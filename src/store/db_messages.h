#pragma once
// Window messages of the post store, with fixed numbers. The counter messages carry the
// channel id in wParam and the count in lParam. The worker thread takes no messages: it waits on
// the store's wake event.

#include <cstdint>

constexpr uint32_t WM_VEXO_DBRESULT = 0x80C8;     // posted to the result window
constexpr uint32_t WM_VEXO_UNREADCOUNT = 0x80D3;  // to the counter window: unread count
constexpr uint32_t WM_VEXO_NEWPOSTS = 0x80D5;     // posted to the counter window: posts just added
constexpr uint32_t WM_VEXO_POSTCOUNT = 0x80D7;    // to the counter window: post count
// Posted to the counter window when the store begins to serve or gives up (CRSSDB::GetState).
constexpr uint32_t WM_VEXO_DBSTATE = 0x80E0;
// Posted to the counter window: the channel's (wParam) table could not be read and was set aside
// and made anew, empty: the posts it held come again only from a fetch that forgets the dates of
// the posts fetched before.
constexpr uint32_t WM_VEXO_TABLEMENDED = 0x80E1;
