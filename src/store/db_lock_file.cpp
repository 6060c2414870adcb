#include "store/db_lock_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool DatabaseLock::Acquire(const QString& databasePath)
{
    Release();
    heldElsewhere_ = false;
    error_.clear();
    const QByteArray path = QFile::encodeName(LockPathOf(databasePath));
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        heldElsewhere_ = error == EWOULDBLOCK;
        error_ = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    fd_ = fd;
    return true;
}

bool DatabaseLock::IsHeldElsewhere(const QString& databasePath)
{
    const QByteArray path = QFile::encodeName(LockPathOf(databasePath));
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int result = 0;
    do {
        result = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    const bool held = result != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void DatabaseLock::Release()
{
    if (fd_ < 0)
        return;
    // Closing the descriptor drops the lock; the file itself stays for the next holder.
    ::close(fd_);
    fd_ = -1;
}
