#include "platform/kernel_lock_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Only a holder removes the file, and it does so before letting go, so a taker that opened the
// file just before its removal ends up with the lock of a file nobody can find any more; it opens
// the file again. A few rounds are enough unless takers keep racing, and then the lock is theirs.
constexpr int kOpenRounds = 8;

bool NamesTheOpenFile(const QByteArray& name, int fd)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

KernelLockFile::~KernelLockFile()
{
    Release();
}

KernelLockFile::Result KernelLockFile::TryTake(Open open)
{
    if (fd_ >= 0)
        return Result::Taken;
    error_.clear();
    const QByteArray name = QFile::encodeName(path_);
    // Close-on-exec: a program the run starts must not hold the run's lock for its own lifetime.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (open == Open::New ? O_EXCL : 0);
    for (int round = 0; round < kOpenRounds; ++round) {
        const int fd = ::open(name.constData(), flags, 0600);
        if (fd < 0) {
            const int error = errno;
            error_ = QString::fromLocal8Bit(std::strerror(error));
            return error == EEXIST ? Result::Held : Result::Failed;
        }
        int locked = 0;
        // A signal that cuts the call short is retried on the same file: opening it anew would
        // find a new file this call made already there.
        while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            error_ = QString::fromLocal8Bit(std::strerror(error));
            return error == EWOULDBLOCK ? Result::Held : Result::Failed;
        }
        if (NamesTheOpenFile(name, fd)) {
            fd_ = fd;
            return Result::Taken;
        }
        ::close(fd);
        // A new file gone at once was taken away by whoever removes what it lies in.
        if (open == Open::New)
            return Result::Held;
    }
    return Result::Held;
}

bool KernelLockFile::IsHeld(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int locked = 0;
    while ((locked = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = locked != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void KernelLockFile::Release()
{
    if (fd_ < 0)
        return;
    const QByteArray name = QFile::encodeName(path_);
    if (NamesTheOpenFile(name, fd_))
        ::unlink(name.constData());
    ReleaseKeepingFile();
}

void KernelLockFile::ReleaseKeepingFile()
{
    if (fd_ < 0)
        return;
    ::close(fd_);  // closing lets go of the lock
    fd_ = -1;
}

}  // namespace platform
