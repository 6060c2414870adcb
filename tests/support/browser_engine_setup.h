#pragma once
// The browser engine's process-wide set-up for tests that make browser views. It must happen before
// the application object exists, so it runs during static initialisation of the test program,
// before the tests' main makes the application.

#include "platform/browser_view.h"

#include <QtGlobal>

namespace vexo::test {

inline bool SetUpBrowserEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --disable-logging");
    platform::PrepareBrowserEngine();
    return true;
}

// True once the set-up ran; tests that need the engine assert it.
inline const bool kEngineSetUp = SetUpBrowserEngine();

}  // namespace vexo::test
