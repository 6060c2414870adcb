#include "support/kernel_lock_holder.h"

#include "support/child_process.h"
#include "support/wait_until.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cstdio>

namespace vexo::test {

bool KernelLockHolder::Hold(const QString& path, bool waitForIt)
{
    Kill();
    child_ = StartChild(QStringLiteral("hold_kernel_lock"),
                        waitForIt ? QStringList{path, QStringLiteral("wait")} : QStringList{path});
    QByteArray said;
    WaitUntil(
        [&] {
            said += child_->readAllStandardOutput();
            return said.contains("held") || child_->state() == QProcess::NotRunning;
        },
        120000);
    return said.contains("held") && child_->state() == QProcess::Running;
}

void KernelLockHolder::Kill()
{
    if (!child_)
        return;
    child_->kill();
    child_->waitForFinished(30000);
    child_.reset();
}

// Holds the kernel's lock on `args[0]` until it is killed; waits for it first with `args[1]` "wait".
VEXO_TEST_CHILD(hold_kernel_lock)
{
    const int fd = ::open(QFile::encodeName(args.value(0)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int how = args.value(1) == QLatin1String("wait") ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (fd < 0 || ::flock(fd, how) != 0)
        return 2;
    std::printf("held\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}

}  // namespace vexo::test
