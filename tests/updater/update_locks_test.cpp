// The two locks of the updater, the installation's and a run folder's, against what killed runs
// leave and what live runs hold: the kernel's lock decides, never what the file says.
#include "updater/run_folder.h"
#include "updater/update_parts.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

namespace {

using namespace updater_test;
using vexo::test::KernelLockHolder;

struct LockCase {
    const char* what;
    // Leaves the lock file at `path` as the case has it; `holder` is there for a live run.
    std::function<bool(const QString& path, KernelLockHolder& holder)> leave;
    bool live;  // a live run holds it
};

const LockCase kLockCases[] = {
    {"left empty by a run killed while making it",
     [](const QString& path, KernelLockHolder&) { return WriteLeftLock(path, LeftLock::Empty); }, false},
    {"naming a live process id, left by a run killed in another PID namespace",
     [](const QString& path, KernelLockHolder&) {
         return WriteLeftLock(path, LeftLock::LiveIdOfAnotherNamespace);
     },
     false},
    {"held by a live run", [](const QString& path, KernelLockHolder& holder) { return holder.Hold(path); },
     true},
    {"left empty, then held by a live run",
     [](const QString& path, KernelLockHolder& holder) {
         return WriteLeftLock(path, LeftLock::Empty) && holder.Hold(path);
     },
     true},
};

TEST(UpdateLocksTest, TheInstallationLockIsTakenOverWhenNoLiveRunHoldsItWhateverItsFileHolds)
{
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir install;
        ASSERT_TRUE(install.isValid());
        const QString path = install.filePath(CInstallationLock::kLockName);
        KernelLockHolder holder;
        ASSERT_TRUE(c.leave(path, holder));
        {
            CInstallationLock lock(install.path() + "/");
            EXPECT_EQ(lock.GetState(),
                      c.live ? CInstallationLock::State::Busy : CInstallationLock::State::Held);
            // While this run holds it, a second one keeps out.
            CInstallationLock second(install.path() + "/");
            EXPECT_EQ(second.GetState(), CInstallationLock::State::Busy);
        }
        // A holder that let go left nothing; a live holder's file stays with it.
        EXPECT_EQ(QFileInfo::exists(path), c.live);
    }
}

TEST(UpdateLocksTest, ARunFolderNoLiveRunHoldsGoesWithTheNextRunWhateverItsLockHolds)
{
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        ASSERT_TRUE(base.isValid());
        const QString left = base.filePath("vexou-Ab12Cd/");
        ASSERT_TRUE(QDir().mkpath(left + "sub"));
        ASSERT_TRUE(WriteAll(left + "VEXOInstall.ex_", QByteArray(1 << 20, 'i')));
        KernelLockHolder holder;
        ASSERT_TRUE(c.leave(left + ".run.lock", holder));
        UpdaterRunFolder current(base.path());
        ASSERT_TRUE(current.IsValid());
        EXPECT_EQ(UpdaterRunFolder::RemoveStale(base.path(), current.Path()), c.live ? 0 : 1);
        EXPECT_EQ(QFileInfo::exists(left), c.live);
        EXPECT_TRUE(QFileInfo::exists(current.Path() + ".run.lock"));
    }
}

}  // namespace
