/*
 * Waits for a worker while the application's thread keeps serving events; on other threads it
 * simply blocks.
 */
#include "platform/thread_join.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace platform {

void JoinServingMessages(std::thread& thread, Event& ended)
{
    if (!thread.joinable())
        return;
    QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread())
        WaitServingMessages(ended, kInfinite);
    // After the wait above the worker has done its last step, so this blocks only briefly.
    thread.join();
}

bool WaitServingMessages(Event& event, uint32_t timeoutMs)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || QThread::currentThread() != application->thread())
        return event.Wait(timeoutMs);
    QDeadlineTimer deadline(QDeadlineTimer::Forever);
    if (timeoutMs != kInfinite)
        deadline.setRemainingTime(qint64(timeoutMs));
    // The event is tested before the deadline, so a timeout of 0 still waits up to one 10 ms
    // slice.
    while (!event.Wait(10)) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

}  // namespace platform
