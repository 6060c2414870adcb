#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace vexo::test {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
        if (QCoreApplication::instance() == nullptr || !QCoreApplication::instance()->thread()->isCurrentThread())
            QThread::msleep(1);
    }
    return true;
}

}  // namespace vexo::test
