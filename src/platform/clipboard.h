#pragma once
// The desktop clipboard (user-interface thread only).

#include <QString>

namespace platform {

// The clipboard's plain text; empty when it holds none or there is no clipboard.
QString ClipboardText();

}  // namespace platform
