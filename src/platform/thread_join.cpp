#include "platform/thread_join.h"

#include <QCoreApplication>
#include <QThread>

namespace platform {

void JoinServingMessages(std::thread& thread, Event& ended)
{
    if (!thread.joinable())
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread()) {
        while (!ended.Wait(10))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    thread.join();
}

}  // namespace platform
