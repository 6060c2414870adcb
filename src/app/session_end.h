#pragma once
// The end of the desktop session and the signals that ask the program to stop (SIGTERM, SIGHUP,
// SIGINT) run the same orderly shutdown as leaving the program from its menu, so the
// subscription file and the post database are always closed cleanly.
//
// A signal handler may do almost nothing: it writes one byte into a pipe, and the
// user-interface thread, woken by the pipe, calls the handler given here. Qt's own request to
// end the session (QGuiApplication::commitDataRequest is not used: it may be cancelled) is
// covered by the signals the session manager sends when it really ends.

#include <QObject>
#include <functional>

class QSocketNotifier;

class CSessionEndWatcher : public QObject {
public:
    explicit CSessionEndWatcher(std::function<void()> onEnd, QObject* parent = nullptr);
    ~CSessionEndWatcher() override;

    // Installs the signal handlers; false when the pipe could not be made.
    bool Install();
    // Signals received since the start (for tests and diagnostics).
    int Count() const { return count_; }
    // A signal has come since the handlers were installed, whether or not the event loop has
    // handled it yet: work that runs before the loop does polls this.
    static bool EndRequested();

private:
    void OnReadable();

    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
    int count_ = 0;
};
