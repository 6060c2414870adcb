#pragma once
// For tests of windows that host browser views. A window whose native surface was made for plain
// drawing is made again (unmapped, destroyed, made and mapped anew) the moment its first view
// starts drawing, and only on a real X server: offscreen the toolkit never makes a window again.
// Such a test runs its window in a child on an X server of its own (RunChildOnX); the child counts
// the surfaces the window is given (WindowSurfaces) until its page shows (WhenPageDrawn) and
// prints its report (SurfaceReportText), which the test reads (ReadSurfaceReport).

#include "support/child_process.h"
#include "support/x_server.h"

#include <QColor>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vexo::test {

// Counts the native surfaces made for a top-level window from now on: one at its first show, and
// one more each time the toolkit makes it again.
class WindowSurfaces : public QObject {
public:
    explicit WindowSurfaces(QWidget* window) { window->installEventFilter(this); }
    int Made() const { return made_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated)
            ++made_;
        return QObject::eventFilter(watched, event);
    }

private:
    int made_ = 0;
};

// Calls `done(true)` once the view that `view` answers shows and `window` draws `colour` at its
// centre (the page has drawn into the window), `done(false)` when `timeoutMs` passed first. It
// looks at each turn of the event loop a short timer gives, also inside a modal window's loop.
inline void WhenPageDrawn(QWidget* window, std::function<QWidget*()> view, QColor colour, int timeoutMs,
                          std::function<void(bool)> done)
{
    auto* timer = new QTimer(window);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, window, [=] {
        QWidget* shown = view();
        bool drawn = false;
        if (shown != nullptr && shown->isVisible() && window->isVisible()) {
            const QPoint centre = shown->mapTo(window, shown->rect().center());
            drawn = window->grab().toImage().pixelColor(centre) == colour;
        }
        if (!drawn && clock->elapsed() < timeoutMs)
            return;
        timer->stop();
        timer->deleteLater();
        done(drawn);
    });
    timer->start(20);
}

// What a child prints once its window's page showed or the wait ran out.
inline QString SurfaceReportText(int surfaces, bool drawn)
{
    return QStringLiteral("surfaces=%1 drawn=%2\n").arg(surfaces).arg(int(drawn));
}

struct SurfaceReport {
    bool valid = false;
    int surfaces = 0;
    bool drawn = false;
};

inline SurfaceReport ReadSurfaceReport(const QByteArray& output)
{
    static const QRegularExpression line(QStringLiteral("surfaces=(\\d+) drawn=([01])"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(output));
    SurfaceReport report;
    if (!match.hasMatch())
        return report;
    report.valid = true;
    report.surfaces = match.captured(1).toInt();
    report.drawn = match.captured(2) == QLatin1String("1");
    return report;
}

// Runs the child `name` on the X server `server` (DISPLAY and the toolkit's platform set for it
// alone) and waits for its end, within `timeoutMs`.
inline ChildOutcome RunChildOnX(const XServer& server, const QString& name, const QStringList& args,
                                int timeoutMs = 120000)
{
    const auto put = [](const char* name, const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    };
    const auto saved = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    };
    const std::optional<QByteArray> display = saved("DISPLAY");
    const std::optional<QByteArray> platform = saved("QT_QPA_PLATFORM");
    qputenv("DISPLAY", server.Display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    ChildOutcome outcome = RunChild(name, args, timeoutMs);
    put("DISPLAY", display);
    put("QT_QPA_PLATFORM", platform);
    return outcome;
}

}  // namespace vexo::test
