#pragma once
// The lock beside the post database ("vexo.db3.lock"): only the process that holds it opens the
// database, so a second copy of the program (another user session, a copy started with another
// data folder setting) can never write into the same file at the same time. The lock is the
// kernel's, on the file; the system releases it when the holder ends, however it ends.

#include "platform/kernel_lock_file.h"

#include <QString>
#include <memory>

class DatabaseLock {
public:
    DatabaseLock() = default;
    ~DatabaseLock() { Release(); }
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    // Takes the lock file of the database at `databasePath` without waiting. False when another
    // holder has it or the file cannot be made; ErrorText() then says which.
    bool Acquire(const QString& databasePath);
    void Release();
    bool IsHeld() const { return lock_ != nullptr; }
    // True after a failed Acquire because someone else holds the lock.
    bool HeldElsewhere() const { return heldElsewhere_; }
    QString ErrorText() const { return error_; }

    // Whether another holder has the lock of the database at `databasePath` now (a missing lock
    // file: no).
    static bool IsHeldElsewhere(const QString& databasePath)
    {
        return platform::KernelLockFile::IsHeld(LockPathOf(databasePath));
    }

    static QString LockPathOf(const QString& databasePath) { return databasePath + QStringLiteral(".lock"); }

private:
    std::unique_ptr<platform::KernelLockFile> lock_;
    bool heldElsewhere_ = false;
    QString error_;
};
