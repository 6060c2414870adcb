#pragma once
// Helpers that belong to the user-interface thread: the clipboard's text and a short pump of the
// waiting events.

#include <QString>

// The clipboard's text, or "" when it holds none.
QString GetClipboardText();

// Dispatches the events waiting for the calling thread. Returns 1, or 0 when a request to quit
// the application was among them; that request is then posted again, so the main loop still ends.
int PumpWaitingMessages();
