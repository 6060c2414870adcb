#pragma once
// The Qt application object the engine's sockets and timers need, made once per fuzz process.

#include <QCoreApplication>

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

}  // namespace vexo::fuzz
