#include "platform/browser_heap_trim.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {
namespace {

// The engine lets go of an ended page's frames and of its renderer's host over the turns after the
// page itself went.
constexpr int kSettleMs = 2000;

}  // namespace

void TrimHeapSoon()
{
#if defined(__GLIBC__)
    static QPointer<QTimer> timer;
    if (timer == nullptr) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr)
            return;
        timer = new QTimer(app);
        timer->setSingleShot(true);
        timer->setInterval(kSettleMs);
        QObject::connect(timer, &QTimer::timeout, [] { malloc_trim(0); });
    }
    timer->start();
#endif
}

}  // namespace platform
