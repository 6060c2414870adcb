#pragma once
// A live process holding the kernel's lock (flock) on a file, for as long as the object lives:
// what another program's running copy looks like to a lock taker here.

#include <QProcess>
#include <QString>
#include <memory>

namespace vexo::test {

class KernelLockHolder {
public:
    KernelLockHolder() = default;
    ~KernelLockHolder() { Kill(); }
    KernelLockHolder(const KernelLockHolder&) = delete;
    KernelLockHolder& operator=(const KernelLockHolder&) = delete;

    // True once the child holds the lock on `path` (made when missing). With `waitForIt` the child
    // waits while another process holds the lock (a program writing a setting of its own just then)
    // rather than giving up at once.
    bool Hold(const QString& path, bool waitForIt = false);
    // The holder dies with the lock held, as a killed run does; the kernel lets the lock go.
    void Kill();

private:
    std::unique_ptr<QProcess> child_;
};

}  // namespace vexo::test
