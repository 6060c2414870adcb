#pragma once
// Window messages between the feed engine and the subscription pane, with fixed numbers
// (application range; clear of the post store's and the core's numbers).
//
//   WM_VEXO_FEEDSTART  sent by a fetch thread: wParam channel id, lParam 1 (being fetched); the
//                      pane also calls its handler itself with 0 or 2 when a fetch ends.
//   WM_VEXO_FEEDDONE   posted by a fetch thread or the feed queue: wParam a CRSSChannel handed over
//                      with the message (take it with platform::TakeMessageObject<CRSSChannel>
//                      (wParam)), lParam the status (FEED_STATUS_DONE, FEED_STATUS_FAILED); the
//                      record carries the fetch's generation (FeedJobGeneration, feed_job.h).
//   WM_VEXO_FEEDCOUNT  the pane's tree to the pane: wParam the number of channels being fetched.
//   WM_VEXO_FEEDLOGIN  sent by a fetch thread on HTTP 401: wParam the channel id (0 for a silent
//                      job), lParam a TextTriple* {user, password, feed URL} living for the call;
//                      the handler fills in user and password and returns non-zero to try again,
//                      0 to give up.

#include "platform/message_types.h"

constexpr platform::UINT WM_VEXO_FEEDSTART = 0x80D6;
constexpr platform::UINT WM_VEXO_FEEDDONE = 0x80DC;
constexpr platform::UINT WM_VEXO_FEEDCOUNT = 0x80DF;
constexpr platform::UINT WM_VEXO_FEEDLOGIN = 0x8145;

// Status of WM_VEXO_FEEDDONE: fetched and parsed with no new posts, or failed.
constexpr int FEED_STATUS_DONE = 0;
constexpr int FEED_STATUS_FAILED = 2;
