/*
 * Checks which folders the platform code reports and how it builds path strings. The fixture tests
 * compare its answers with the folders of a private home, while the last test works on fixed
 * strings and needs no home.
 */
#include "platform/paths.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFileInfo>

namespace {

class PathsTest : public vexo::test::PrivateHomeTest {};

TEST_F(PathsTest, FoldersFollowThePrivateHome)
{
    EXPECT_EQ(platform::ProgramDataFolder(), home().dataHome() + "/vexo/");
    EXPECT_EQ(platform::DefaultUserDataFolder(), home().dataHome() + "/vexo/");
    EXPECT_EQ(platform::ConfigFolder(), home().configHome() + "/vexo/");
    // Unlike the data and config folders, this one gets no "vexo" subfolder.
    EXPECT_EQ(platform::RuntimeFolder(), home().runtimeDir() + "/");
    EXPECT_TRUE(platform::ProgramFolder().endsWith('/'));
    EXPECT_TRUE(QFileInfo(platform::ProgramFilePath()).isExecutable());
}

TEST_F(PathsTest, FileDialogsOpenInTheHomeWithASafeSuggestedName)
{
    const QString home = QDir::homePath() + u'/';
    // Each forbidden character becomes one underscore, and of the dots just a leading one does:
    // "../../etc/passwd" gives "_._.._etc_passwd". A null name yields the home folder with its
    // slash.
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("오늘의 뉴스"), QStringLiteral("오늘의 뉴스")},
        {QStringLiteral("a/b: c?"), QStringLiteral("a_b_ c_")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("_._.._etc_passwd")},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SuggestedFilePath(c.name), home + c.expected) << c.name.toStdString();
}

TEST_F(PathsTest, TempFolderIsPrivate)
{
    const QString temp = platform::TempFolder();
    EXPECT_TRUE(temp.startsWith(home().tempDir()));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(temp).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Paths, WindowsStylePathsAndSlashes)
{
    EXPECT_EQ(platform::FromDesignPath("Log\\0314_exception.log"), "Log/0314_exception.log");
    EXPECT_EQ(platform::WithTrailingSlash("/a"), "/a/");
    EXPECT_EQ(platform::WithTrailingSlash("/a/"), "/a/");
    // An added slash would turn the empty path into the root folder.
    EXPECT_EQ(platform::WithTrailingSlash(""), "");
}

}  // namespace
