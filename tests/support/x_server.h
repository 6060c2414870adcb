#pragma once
// An X server of a test's or a benchmark's own: Xvfb on a display it picks itself, ended with the
// object. Offscreen the toolkit never makes a window's native window again, so only a real server
// shows a window that flashes; a program runs there with DISPLAY set to Display() and
// QT_QPA_PLATFORM=xcb.

#include <QProcess>
#include <QString>

namespace vexo::test {

class XServer {
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts Xvfb; false with the reason in `error` when it is not installed or did not start.
    bool Start(QString& error);
    // ":<number>", for DISPLAY.
    QString Display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

}  // namespace vexo::test
