#pragma once
// The folder a recovery works in (its copy of the file and its scratch database, often hundreds
// of megabytes), in the private temporary folder as "vexo-recovery-<pid>-XXXXXX", and beside it
// the file "<folder>.lock", whose kernel lock (platform/kernel_lock_file.h) the recovering
// process holds from before the folder is made until after it is gone. A folder whose lock nobody
// holds was left by a recovery that is dead: a kill after its last commit, or a crash. The lock
// judges that, not the process id in the name, which a live process may have been given since.

#include "platform/kernel_lock_file.h"

#include <QString>
#include <memory>

class RecoveryFolder {
public:
    // Makes a new folder in `temp` (with its final '/'), the lock taken first; IsValid says
    // whether it was made.
    explicit RecoveryFolder(const QString& temp);
    // Removes the folder and all it holds, then lets the lock go (its file removed).
    ~RecoveryFolder();
    RecoveryFolder(const RecoveryFolder&) = delete;
    RecoveryFolder& operator=(const RecoveryFolder&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    QString Path() const { return path_; }
    QString FilePath(const QString& name) const { return path_ + u'/' + name; }

    // Removes from `temp` the folders of recoveries that are dead, and lock files a recovery
    // left without a folder; those of live recoveries, this process's or another's, stay.
    // Returns how many folders went.
    static int RemoveLeft(const QString& temp);

private:
    std::unique_ptr<platform::KernelLockFile> lock_;
    QString path_;
};
