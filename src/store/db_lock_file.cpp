/*
 * Takes the kernel lock beside a database and keeps its lock object only on success, so a non-null
 * pointer means held.
 */
#include "store/db_lock_file.h"

bool DatabaseLock::Acquire(const QString& databasePath)
{
    // An earlier lock goes first, so a failed call leaves none held.
    Release();
    error_.clear();
    auto lock = std::make_unique<platform::KernelLockFile>(LockPathOf(databasePath));
    const platform::KernelLockFile::Result result = lock->TryTake();
    heldElsewhere_ = result == platform::KernelLockFile::Result::Held;
    if (result != platform::KernelLockFile::Result::Taken) {
        error_ = lock->ErrorText();
        return false;
    }
    lock_ = std::move(lock);
    return true;
}

void DatabaseLock::Release()
{
    // The file itself stays for the next holder.
    if (lock_)
        lock_->ReleaseKeepingFile();
    lock_.reset();
}
