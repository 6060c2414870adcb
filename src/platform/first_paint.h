#pragma once
// Work that waits until a window has shown itself: a callback runs once, from the event loop,
// right after the window's first paint (with its children's) is done, so slow work such as
// starting a browser engine or releasing held background jobs never delays what the user sees.

#include <functional>

class QObject;
class QWidget;

namespace platform {

// Runs `callback` once after the next paint `window` gets from now on (its first, when called
// before the window is shown). The callback belongs to `context`: when `context` or `window` is
// destroyed before then, it never runs.
void RunAfterFirstPaint(QWidget* window, QObject* context, std::function<void()> callback);

}  // namespace platform
