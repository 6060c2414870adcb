#include "updater/run_folder.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

namespace {

using namespace updater_test;

TEST(RunFolderTest, ARunTakesItsFolderAlongAndTheNextRunTakesWhatWasLeft)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const auto folders = [&] {
        return QDir(base.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    QString ended;
    QString kept;
    {
        UpdaterRunFolder run(base.path());
        ASSERT_TRUE(run.IsValid());
        ended = run.Path();
        ASSERT_TRUE(WriteAll(ended + "vexo_UpdateList.dat_", "list"));
    }
    EXPECT_FALSE(QDir(ended).exists());
    {
        UpdaterRunFolder run(base.path());
        kept = run.Path();
        ASSERT_TRUE(WriteAll(kept + "VEXOInstall.ex_", "installer"));
        run.Keep();  // the installer runs from it after the run ended
    }
    EXPECT_TRUE(QDir(kept).exists());
    // A folder of an older run that held no lock, a folder of another program, and a live run.
    ASSERT_TRUE(QDir(base.path()).mkpath("vexou-old/sub"));
    ASSERT_TRUE(QDir(base.path()).mkpath("other"));
    UpdaterRunFolder live(base.path());
    UpdaterRunFolder current(base.path());
    ASSERT_TRUE(live.IsValid() && current.IsValid());
    EXPECT_EQ(UpdaterRunFolder::RemoveStale(base.path(), current.Path()), 2);
    QStringList expected = {"other", QDir(live.Path()).dirName(), QDir(current.Path()).dirName()};
    expected.sort();
    EXPECT_EQ(folders(), expected);
}

}  // namespace
