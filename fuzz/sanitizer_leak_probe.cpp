// The sanitizer build's leak check as the program meets it: a page loads into the program's own
// browser view, with the program's sanitizer defaults built in, and a handler of the page's end of
// loading, called by the engine as the program's handlers are, leaks a block when asked ("leak").
// scripts/sanitized_leaks.sh runs it: what the engine and the system libraries keep at the end is
// left out, and the handler's block is reported although the engine's code called the handler.
#include "platform/browser_view.h"

#include <QApplication>
#include <QTimer>
#include <QWebEnginePage>

#include <cstring>

namespace {

char* volatile lastBlock = nullptr;

// The block is written and every reference to it dropped: nothing reaches it at the exit.
__attribute__((noinline)) void LeakingLoadHandler()
{
    char* block = new char[4321];
    std::memset(block, 0x5A, 4321);
    lastBlock = block;
    lastBlock = nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    platform::PrepareBrowserEngine();
    QApplication application(argc, argv);
    const bool leak = application.arguments().value(1) == QLatin1String("leak");
    auto* view = new platform::BrowserView;
    view->resize(400, 300);
    view->show();
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, &application, [&](bool) {
        if (leak)
            LeakingLoadHandler();
        QTimer::singleShot(0, &application, [&] {
            delete view;
            application.quit();
        });
    });
    view->setHtml(QStringLiteral("<html><body>probe</body></html>"));
    return application.exec();
}
