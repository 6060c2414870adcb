#pragma once
// An X server of a test's or a benchmark's own: Xvfb on a display it picks itself, ended with the
// object. Offscreen the toolkit never makes a window's native window again, so only a real server
// shows a window that flashes; a program runs there with DISPLAY set to Display() and
// QT_QPA_PLATFORM=xcb.

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <optional>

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
    bool StartOnce(const QString& xvfb, int number, QString& error);

    QProcess process_;
    QString display_;
};

// While it lives, children start on the X server `display` (DISPLAY and the toolkit's platform);
// at its end both are as they were, unset where they were unset.
class XDisplayEnvironment {
public:
    explicit XDisplayEnvironment(const QString& display)
        : display_(Saved("DISPLAY")), platform_(Saved("QT_QPA_PLATFORM"))
    {
        qputenv("DISPLAY", display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    ~XDisplayEnvironment()
    {
        Restore("DISPLAY", display_);
        Restore("QT_QPA_PLATFORM", platform_);
    }
    XDisplayEnvironment(const XDisplayEnvironment&) = delete;
    XDisplayEnvironment& operator=(const XDisplayEnvironment&) = delete;

private:
    static std::optional<QByteArray> Saved(const char* variable)
    {
        return qEnvironmentVariableIsSet(variable) ? std::optional<QByteArray>(qgetenv(variable))
                                                   : std::nullopt;
    }
    static void Restore(const char* variable, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(variable, *value);
        else
            qunsetenv(variable);
    }

    std::optional<QByteArray> display_;
    std::optional<QByteArray> platform_;
};

}  // namespace vexo::test
