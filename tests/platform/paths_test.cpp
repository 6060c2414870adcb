#include "platform/paths.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QFileInfo>

namespace {

class PathsTest : public vexo::test::PrivateHomeTest {};

TEST_F(PathsTest, FoldersFollowThePrivateHome)
{
    EXPECT_EQ(platform::ProgramDataFolder(), home().dataHome() + "/vexo/");
    EXPECT_EQ(platform::DefaultUserDataFolder(), home().dataHome() + "/vexo/");
    EXPECT_EQ(platform::ConfigFolder(), home().configHome() + "/vexo/");
    EXPECT_EQ(platform::RuntimeFolder(), home().runtimeDir() + "/");
    EXPECT_TRUE(platform::ProgramFolder().endsWith('/'));
    EXPECT_TRUE(QFileInfo(platform::ProgramFilePath()).isExecutable());
}

TEST_F(PathsTest, TempFolderIsPrivate)
{
    const QString temp = platform::TempFolder();
    EXPECT_TRUE(temp.startsWith(home().tempDir()));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, WindowsStylePathsAndSlashes)
{
    EXPECT_EQ(platform::FromDesignPath("Log\\0314_exception.log"), "Log/0314_exception.log");
    EXPECT_EQ(platform::WithTrailingSlash("/a"), "/a/");
    EXPECT_EQ(platform::WithTrailingSlash("/a/"), "/a/");
    EXPECT_EQ(platform::WithTrailingSlash(""), "");
}

}  // namespace
