#pragma once
// A lock that lasts exactly as long as the process that holds it: the kernel's lock (flock) on a
// file, taken without waiting. What the file holds and how old it is never decide, so a lock file
// a killed run left (empty, because it was killed while making it, or naming a process id that
// means another process here, because it ran in another PID namespace) is taken over at once,
// while any live holder is respected: a process that holds the file open and locked, the
// process that made it or one that inherited it.

#include <QString>

namespace platform {

class KernelLockFile {
public:
    enum class Open {
        Existing,  // the file is made when missing, or used as it is
        New        // the file must be made by this call; one that is there counts as held
    };
    enum class Result {
        Taken,  // this object holds the lock
        Held,   // a live process holds it (or, with Open::New, someone else made the file)
        Failed  // the file cannot be made or opened there
    };

    explicit KernelLockFile(const QString& path) : path_(path) {}
    ~KernelLockFile();
    KernelLockFile(const KernelLockFile&) = delete;
    KernelLockFile& operator=(const KernelLockFile&) = delete;

    Result TryTake(Open open = Open::Existing);
    bool IsTaken() const { return fd_ >= 0; }
    QString Path() const { return path_; }
    // Why the last TryTake did not take the lock, in the system's words.
    QString ErrorText() const { return error_; }

    // Whether a live process holds the lock of the file at `path` now. A missing file, or one that
    // cannot be opened, is held by nobody. Tested with a shared lock, so two processes that test
    // at once do not see each other.
    static bool IsHeld(const QString& path);

    // Removes the file and then lets the lock go, so nothing of a lock that was let go is left.
    void Release();
    // Lets the lock go and leaves the file for the next taker.
    void ReleaseKeepingFile();

private:
    QString path_;
    QString error_;
    int fd_ = -1;
};

}  // namespace platform
