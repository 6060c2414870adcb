#pragma once
// The application's start-up and exit sequences as ordered lists of steps, so that the order is
// kept in one place and can be checked on its own. The application object implements the steps
// (vexo_app.h); the runners only decide the order, show a step's message and stop where a step
// says start-up cannot go on.
//
// Start-up on Linux:
//   XmlProbe          the XML library parses "<?xml version="1.0" encoding="UTF-8"?><vexo/>";
//                     on failure string 51603, and the program ends
//   Language          the language of the session's locale; on failure a notice, start-up goes on
//   Sockets           writes to a closed connection must not kill the program (SIGPIPE ignored)
//                     and a socket can be made; on failure string 104, and the program ends
//   BrowserFeatures   the embedded browser's process-wide settings (its schemes are registered
//                     before the application object exists, as the engine demands)
//   ControlContainer  the scripting object of the program's own pages
//   ProfileRoot       the application's profile names "rss-reader-VEXO" / the program's name
//   SingleInstance    the single-instance check and the hand-over of the command line: when the
//                     running copy took it, the program ends (no message)
//   UrlSchemes        "vexo", "feed", "feeds" and ".vkz" registered, other handlers restored:
//                     done once the main window has painted (the start hold's end) or at exit
//   Settings          the settings object into slot 0
//   SkinAndStrings    the skin path from the settings, the skin manager, the string table
//   SharedManagers    the post store (slot 2), the peer engine (1), the list of posts on show (3),
//                     the new-post pop-up (7)
//   ExceptionReport   the crash report (its "Log" folder in the program data folder)
//   Styles            the post list style of the settings and the search styles
//   MainWindow        the main window and the new-post pop-up's window; no window ends the program

#include <QString>
#include <vector>

enum class StartupStep {
    XmlProbe = 1,
    Language,
    Sockets,
    BrowserFeatures,
    ControlContainer,
    ProfileRoot,
    SingleInstance,
    UrlSchemes,
    Settings,
    SkinAndStrings,
    SharedManagers,
    ExceptionReport,
    Styles,
    MainWindow,
};
constexpr int kStartupStepCount = static_cast<int>(StartupStep::MainWindow);
const char* StartupStepName(StartupStep step);

struct StepOutcome {
    bool proceed = true;
    QString message;  // shown to the user when not empty
    static StepOutcome Go() { return {}; }
    static StepOutcome Notice(const QString& text) { return {true, text}; }
    static StepOutcome Stop(const QString& text = QString()) { return {false, text}; }
};

class IStartupSteps {
public:
    virtual ~IStartupSteps() = default;
    virtual StepOutcome RunStartupStep(StartupStep step) = 0;
    virtual void ShowStartupMessage(const QString& text) = 0;
    // True once the program was asked to end while starting (SIGTERM during a start-up message):
    // no further step runs.
    virtual bool StartupCancelled() const { return false; }
};

// Runs the steps in order; false when one stopped start-up (after showing its message) or start-up
// was cancelled.
bool RunStartup(IStartupSteps& steps);

// Exit (after the message loop, or after a start-up that stopped):
//   StopPostStore       the post store's shutdown, when slot 2 holds one (a no-op after the main
//                       window's shutdown stopped it)
//   DeleteSingletons    focus manager, URL registrar, skin manager, page styles, string table
//   DeleteOwnedObjects  scripting object, exception report
// Destruction of the application object then: the kept command line, the attention log (it
// stores its counters), the single-instance lock, the holder table from slot 7 down to slot 0.
enum class ExitStep { StopPostStore = 1, DeleteSingletons, DeleteOwnedObjects };
constexpr int kExitStepCount = static_cast<int>(ExitStep::DeleteOwnedObjects);

class IExitSteps {
public:
    virtual ~IExitSteps() = default;
    virtual void RunExitStep(ExitStep step) = 0;
};
void RunExit(IExitSteps& steps);
