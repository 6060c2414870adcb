// The main program's own start-up, offscreen, until its main window has shown and settled; then
// the window's picture is saved and the program ends through its orderly shutdown.
#include "app/vexo_app.h"
#include "app/vexo_main_window.h"
#include "platform/browser_view.h"
#include "subscriptions/scrap_box_menu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv)
{
    platform::PrepareBrowserEngine();
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: vexo_window_shot <picture.png> [settle milliseconds]\n";
        return 2;
    }
    const QString picture = arguments.at(1);
    const int settleMs = arguments.size() > 2 ? arguments.at(2).toInt() : 3000;

    CVEXOApp app({arguments.at(0)});
    app.SetMainWindowFactory(MakeMainWindowFactory());
    if (!app.InitInstance()) {
        app.ExitInstance();
        QTextStream(stderr) << "vexo_window_shot: the program did not start\n";
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);

    int result = 1;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer sinceShown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        CVEXODlg* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = dynamic_cast<CVEXODlg*>(widget); candidate && candidate->isVisible())
                window = candidate;
        }
        if (window != nullptr && !sinceShown.isValid())
            sinceShown.start();
        if (window != nullptr && sinceShown.elapsed() >= settleMs) {
            poll.stop();
            result = window->grab().save(picture) ? 0 : 1;
            app.RequestShutdown();
        } else if (sinceStart.elapsed() > 60000) {
            poll.stop();
            QTextStream(stderr) << "vexo_window_shot: the main window did not show\n";
            app.RequestShutdown();
        }
    });
    poll.start(200);
    QApplication::exec();
    app.ExitInstance();
    return result;
}
