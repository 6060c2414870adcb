#pragma once
// The orderly shutdown of the main window (CloseFrame): one sequence, on the user-interface
// thread, whatever asked for it (the tray or main menu, the close button with "CloseButtonExit",
// the desktop session's end, SIGTERM). CCloseFrame runs the steps in their order over
// ICloseFrameSteps, which the program implements (a step whose component is missing does
// nothing); a second request while or after it ran does nothing, so a SIGTERM that arrives
// during a close from the menu cannot save or stop anything twice.
//
// The closing decision of WM_CLOSE and the rectangle that is saved for the next start are plain
// functions.

#include <QRect>
#include <QString>
#include <functional>
#include <optional>

enum class CloseStep {
    HideWindows = 1,    // busy window, main window, new-post pop-up (hidden at once)
    ReleaseDialogs,     // log-in and sync-select dialogs
    SaveOpenPages,      // the right pane saves its web pages under "weblog" and closes them
    SaveSplitters,      // the post view's inner splitter, then the main splitter
    SaveWindowRect,     // "cx", "cy", "pleft", "ptop"
    SaveSubscriptions,  // the subscription file, even when unchanged
    SetClosing,         // the application's closing flag
    StopPeerEngine,     // stop listening, shut down, save its settings
    SaveVersionMarks,   // version marks, then the temporary page files are deleted
    ReleaseEnclosures,  // the enclosure download manager (its list is saved)
    StopPostStore,      // queues cleared, worker told to quit and waited for
    DeleteChatLink,
    DeletePanes,         // the subscription pane; the search pane holder is emptied
    SaveNotifyGeometry,  // the new-post pop-up's rectangle
    PumpMessages,        // waiting window messages, once
    PostQuit,            // ends the message loop
    RemoveTrayIcon,
};
constexpr int kCloseStepCount = static_cast<int>(CloseStep::RemoveTrayIcon);

const char* CloseStepName(CloseStep step);

class ICloseFrameSteps {
public:
    virtual ~ICloseFrameSteps() = default;
    virtual void RunCloseStep(CloseStep step) = 0;
    // The sequence's diagnostics (step durations); nothing is required to keep them.
    virtual void TraceClose(const QString& text) { (void)text; }
    // Milliseconds of a monotonic clock, for the durations.
    virtual uint32_t CloseTickCount() const { return 0; }
};

class CCloseFrame {
public:
    explicit CCloseFrame(ICloseFrameSteps& steps) : steps_(steps) {}
    // Runs the whole sequence once; false when it had run (or was running) already.
    bool CloseFrame();
    bool HasRun() const { return started_; }

private:
    ICloseFrameSteps& steps_;
    bool started_ = false;
};

// What WM_CLOSE does.
enum class CloseAction {
    HideToTray,  // "CloseButtonExit" off: the program keeps running in the notification area
    CloseNow,    // the one-second tick runs: CloseFrame at once
    CloseLater,  // the subscription list is still loading: timer 7 (500 ms) runs CloseFrame
};
CloseAction DecideCloseAction(bool closeButtonExit, bool tickStarted);
constexpr int kCloseTimerId = 7;
constexpr int kCloseTimerMs = 500;

// The rectangle saved for the next start: none when the placement could not be read; the
// remembered normal rectangle while own-maximized or not shown normally (minimized, hidden to
// the tray); else the window's rectangle.
std::optional<QRect> RectToSave(bool placementRead, bool ownMaximized, bool shownNormal,
                                const QRect& normalRect, const QRect& windowRect);
// Writes width, height, left and top as decimal texts to "cx", "cy", "pleft" and "ptop" under the
// program key of HKEY_CURRENT_USER.
void SaveWindowRect(const QRect& rect);
// Whether the window was maximized when the program ended ("maximized", "1" or "0"), so the next
// start opens it maximized again over the rectangle saved beside it.
void SaveWindowMaximized(bool maximized);
bool ReadWindowMaximized();
