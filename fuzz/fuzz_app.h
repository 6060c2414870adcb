#pragma once
// The Qt application object the engine's sockets and timers need, made once per fuzz process.

#include <QCoreApplication>
#include <QEvent>

namespace vexo::fuzz {

inline void EnsureApplication(const char* name)
{
    static int argc = 1;
    static char program[64] = {};
    static char* argv[] = {program, nullptr};
    if (QCoreApplication::instance())
        return;
    qstrncpy(program, name, sizeof program);
    static QCoreApplication app(argc, argv);
}

// Carries out, as it goes out of scope, the deletes that objects asked for with deleteLater().
// No event loop runs in a fuzz process: without this, the socket notifiers each closed connection
// lets go would pile up input after input until the run reports running out of memory. Declare it
// first in the input's function, so it acts after the input's own objects are gone.
class DeferredDeletes {
public:
    DeferredDeletes() = default;
    DeferredDeletes(const DeferredDeletes&) = delete;
    DeferredDeletes& operator=(const DeferredDeletes&) = delete;
    ~DeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

}  // namespace vexo::fuzz
