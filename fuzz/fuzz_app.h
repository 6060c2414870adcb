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

// Carries out, as it goes out of scope, every event posted meanwhile, the deletes that objects
// asked for with deleteLater() among them. No event loop runs in a fuzz process: without this,
// the socket notifiers each closed connection lets go, and every other posted event, would pile
// up input after input until a long run reports running out of memory. Declare it first in the
// input's function, so it acts after the input's own objects are gone.
class PostedEvents {
public:
    PostedEvents() = default;
    PostedEvents(const PostedEvents&) = delete;
    PostedEvents& operator=(const PostedEvents&) = delete;
    ~PostedEvents()
    {
        // Handling an event may post more: the deletes go last, once the rest is done.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace vexo::fuzz
