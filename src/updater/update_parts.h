#pragma once
// What an update run leaves in the installation while it works: files on their way in and an
// archive's staging folder, all named ".vexou-part-*" beside where they go. A run that is killed
// (or ended at log-out) leaves them behind, up to the largest archive's size. The run that updates
// an installation holds its lock (".vexou-update.lock" in the program folder) for as long as it
// may write there; a run that takes the lock sweeps the parts an earlier run left, and a run that
// cannot take it (another run is updating) leaves the installation alone.

#include "platform/kernel_lock_file.h"

#include <QString>

class CInstallationLock {
public:
    enum class State {
        Held,     // this run holds the lock
        Busy,     // a live run holds it
        Unusable  // the lock cannot be made there (a folder the user cannot write)
    };

    // Tries to take the lock of the program folder `mainPath` (ending in '/'), without waiting.
    // The lock is the kernel's on the lock file: one that no live process holds is taken over
    // whatever the file holds (a run killed while making it leaves it empty; one killed in another
    // PID namespace leaves a process id that means nothing here).
    explicit CInstallationLock(const QString& mainPath);
    ~CInstallationLock();
    CInstallationLock(const CInstallationLock&) = delete;
    CInstallationLock& operator=(const CInstallationLock&) = delete;

    State GetState() const { return state_; }
    // Lets the lock go and removes its file (before the run starts the next updater, which takes
    // it again).
    void Release();

    static constexpr char kLockName[] = ".vexou-update.lock";

private:
    platform::KernelLockFile lock_;
    State state_ = State::Unusable;
};

// Removes every file, link and folder named ".vexou-part-*" in the program folder and below it
// (links are not followed; nothing else is touched). Only for the holder of the installation's
// lock. Returns how many went.
int SweepUpdateParts(const QString& mainPath);
