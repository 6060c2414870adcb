/*
 * Powers the machine off through systemctl and binds threads to processors. Both functions report
 * failure through their result.
 */
#include "core/system_utilities.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <QProcess>
#include <QStringList>

namespace {
constexpr int kShutdownRequestMs = 30000;

int ProcessorCount()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("NUMBER_OF_PROCESSORS", &ok);
    // A variable that is set but holds no positive number counts as one processor, which turns
    // SetThreadAffinity into a no-op.
    if (qEnvironmentVariableIsSet("NUMBER_OF_PROCESSORS"))
        return ok && fromEnvironment > 0 ? fromEnvironment : 1;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
}  // namespace

bool ShutdownWindows()
{
    QProcess systemctl;
    systemctl.start(QStringLiteral("systemctl"),
                    {QStringLiteral("--no-ask-password"), QStringLiteral("poweroff")});
    // Also false when systemctl could not be started, not only after the 30 seconds.
    if (!systemctl.waitForFinished(kShutdownRequestMs)) {
        systemctl.kill();
        systemctl.waitForFinished();
        return false;
    }
    return systemctl.exitStatus() == QProcess::NormalExit && systemctl.exitCode() == 0;
}

int SetThreadAffinity(std::thread* thread, uint64_t mask)
{
    if (thread == nullptr || !thread->joinable())
        return 0;
    if (ProcessorCount() <= 1)
        return 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask has 64 bits, so processors from 64 up cannot be chosen; a mask of 0x5 selects
    // processors 0 and 2.
    for (int cpu = 0; cpu < 64 && cpu < CPU_SETSIZE; ++cpu) {
        if (mask & (uint64_t{1} << cpu))
            CPU_SET(cpu, &set);
    }
    return pthread_setaffinity_np(thread->native_handle(), sizeof(set), &set);
}
