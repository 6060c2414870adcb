#pragma once
// For tests of windows that host browser views. A window whose native surface was made for plain
// drawing is made again (unmapped, destroyed, made and mapped anew) the moment its first view
// starts drawing, and only on a real X server: offscreen the toolkit never makes a window again.
// Such a test runs its window in a child (RunAndReportSurfaces) on an X server of its own
// (SurfacesOfChildOnX); the child counts the surfaces the window is given (WindowSurfaces) until
// its page, kSurfacePageHtml, shows (WhenPageDrawn), and prints the count for the test.

#include "support/child_process.h"
#include "support/x_server.h"

#include <QColor>
#include <QDialog>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace vexo::test {

// The page the windows show, all in one colour, so that a look at one pixel tells it has drawn.
inline constexpr char kSurfacePageHtml[] = "<html><body style='background:#ff0000'></body></html>";
inline const QColor kSurfacePageColour(0xFF, 0x00, 0x00);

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

// Calls `done` once the view that `view` answers shows and `window` draws the page's colour at its
// centre (the page has drawn into the window). It looks at each turn of the event loop a short
// timer gives, also inside a modal window's loop, for as long as it takes: on a busy machine a
// page may take a minute and more to draw, and a page that never draws is ended by the test's
// bound on the child.
inline void WhenPageDrawn(QWidget* window, std::function<QWidget*()> view, std::function<void()> done)
{
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [=] {
        QWidget* shown = view();
        if (shown == nullptr || !shown->isVisible() || !window->isVisible())
            return;
        const QPoint centre = shown->mapTo(window, shown->rect().center());
        if (window->grab().toImage().pixelColor(centre) != kSurfacePageColour)
            return;
        timer->stop();
        timer->deleteLater();
        done();
    });
    timer->start(20);
}

// The child's part: runs the modal `window` through `run` (its exec or DoModal), counting its
// surfaces from before its show; once its page showed prints the count and ends the window.
// Returns the child's exit code. When VEXO_GRAB_DIR names a folder, a picture of the window as its
// page showed is saved there as `name`.png, for a look by eye.
inline int RunAndReportSurfaces(QDialog& window, std::function<QWidget*()> view,
                                const std::function<void()>& run, const QString& name)
{
    WindowSurfaces surfaces(&window);
    int exitCode = 2;
    WhenPageDrawn(&window, std::move(view), [&] {
        const QByteArray folder = qgetenv("VEXO_GRAB_DIR");
        if (!folder.isEmpty())
            window.grab().save(QStringLiteral("%1/%2.png").arg(QString::fromLocal8Bit(folder), name));
        std::printf("surfaces=%d\n", surfaces.Made());
        std::fflush(stdout);
        exitCode = 0;
        window.reject();
    });
    run();
    return exitCode;
}

struct SurfaceReport {
    bool valid = false;  // the page drew, and the child printed its count and ended in order
    int surfaces = 0;
    std::string trouble;  // what went wrong when it is not valid
};

// The bound on a child whose page never draws. It ends only a broken run: a page draws within
// seconds on a quiet machine and within a minute or two on one loaded several times over.
inline constexpr int kPageNeverDrawnMs = 300000;

// The test's part: runs the child `name` with `args` on the X server `server` (DISPLAY and the
// toolkit's platform set for it alone), waits for its end and reads its count.
inline SurfaceReport SurfacesOfChildOnX(const XServer& server, const QString& name, const QStringList& args)
{
    const ChildOutcome outcome = [&] {
        const XDisplayEnvironment onX(server.Display());
        return RunChild(name, args, kPageNeverDrawnMs);
    }();

    SurfaceReport report;
    static const QRegularExpression line(QStringLiteral("surfaces=(\\d+)"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(outcome.standardOutput));
    if (!outcome.finished) {
        report.trouble = "the page did not draw in " + std::to_string(kPageNeverDrawnMs / 1000) + " s:\n" +
                         outcome.standardError.right(2000).toStdString();
        return report;
    }
    if (outcome.crashed || outcome.exitCode != 0 || !match.hasMatch()) {
        report.trouble = "the child ended with " + std::to_string(outcome.exitCode) + ":\n" +
                         outcome.standardError.right(2000).toStdString();
        return report;
    }
    report.valid = true;
    report.surfaces = match.captured(1).toInt();
    return report;
}

}  // namespace vexo::test
