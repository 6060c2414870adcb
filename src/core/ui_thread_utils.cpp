/*
 * Reads the clipboard through the platform layer and runs one pass over the waiting events. During
 * the pass an event filter on the application object watches for a quit request, which decides the
 * return value.
 */
#include "core/ui_thread_utils.h"

#include "platform/clipboard.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

// Holds back a quit request met while pumping, so the caller learns of it.
class QuitCatcher : public QObject {
public:
    bool caught = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
            caught = true;
            // Returning true stops the event here, so the application does not act on it during
            // the pump.
            return true;
        }
        return false;
    }
};

}  // namespace

QString GetClipboardText()
{
    return platform::ClipboardText();
}

int PumpWaitingMessages()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return 1;
    QuitCatcher catcher;
    app->installEventFilter(&catcher);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    app->removeEventFilter(&catcher);
    if (catcher.caught) {
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
        return 0;
    }
    return 1;
}
