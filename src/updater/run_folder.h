#pragma once
// The private folder of one updater run ("vexou-XXXXXX" in the user's temporary folder): the
// configuration files, the update list and the installer lie there. The run holds a lock in it
// while it lasts: the kernel's lock on its ".run.lock", which ends with the process, whatever
// PID namespace it ran in and whatever the file holds. A run that ends removes its folder, unless
// it started the installer from it; every run removes the folders of earlier runs that no live run
// holds, so neither the installer nor a run that was killed leaves anything behind for good.

#include "platform/kernel_lock_file.h"

#include <QString>
#include <memory>

class UpdaterRunFolder {
public:
    explicit UpdaterRunFolder(const QString& baseFolder);
    ~UpdaterRunFolder();
    UpdaterRunFolder(const UpdaterRunFolder&) = delete;
    UpdaterRunFolder& operator=(const UpdaterRunFolder&) = delete;

    bool IsValid() const { return !path_.isEmpty(); }
    // Ending in '/'; empty when the folder could not be made.
    QString Path() const { return path_; }
    // Leaves the folder for a program started from it; the next run removes it.
    void Keep() { keep_ = true; }

    // Removes the run folders in `baseFolder` that no live run holds, except `except`. Returns how
    // many went.
    static int RemoveStale(const QString& baseFolder, const QString& except = QString());

    static constexpr char kPrefix[] = "vexou-";

private:
    QString path_;
    std::unique_ptr<platform::KernelLockFile> lock_;
    bool keep_ = false;
};
