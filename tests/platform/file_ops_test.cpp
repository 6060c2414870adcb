/*
 * Exercises the file helpers on real files in a work folder under a private home directory. The
 * fixture creates the folder before each test, Make fills it, and Content and Names turn the
 * outcome into values that can be compared. Refused operations are checked along with successful
 * ones, including what they leave on disk.
 */
#include "platform/file_ops.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

class FileOpsTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line already uses home().
        PrivateHomeTest::SetUp();
        folder_ = home().root() + "/work/";
        ASSERT_TRUE(QDir().mkpath(folder_));
    }

    void Make(const QString& name, const QByteArray& content = "x")
    {
        QFile file(folder_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray Content(const QString& path)
    {
        QFile file(path);
        // The marker tells a file that cannot be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    QString folder_;
};

QStringList Names(const QList<platform::FileMatch>& matches)
{
    QStringList names;
    // A slash marks a directory and an exclamation mark anything that is not a regular file, so
    // the directory d.txt appears as "d.txt/!".
    for (const auto& match : matches)
        names << match.name + (match.isDirectory ? "/" : "") + (match.isRegularFile ? "" : "!");
    // Sorting makes the result independent of the search order. Capitals sort before small
    // letters, so B.TXT precedes a.txt.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileOpsTest, WildcardSearchesAsWindowsDoes)
{
    Make("a.txt");
    Make("B.TXT");
    Make("c.log");
    Make("noext");
    Make(".hidden");
    ASSERT_TRUE(QDir().mkpath(folder_ + "d.txt"));

    struct Case {
        const char* pattern;
        QStringList expected;
    };
    const Case cases[] = {
        {"*.txt", {"B.TXT", "a.txt", "d.txt/!"}},
        {"*.*", {".hidden", "B.TXT", "a.txt", "c.log", "d.txt/!", "noext"}},
        {"?.log", {"c.log"}},
        {"a.txt", {"a.txt"}},
        {"d.txt", {"d.txt/!"}},
        {"missing.txt", {}},
        {"*.none", {}},
        {".", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Names(platform::FindFiles(folder_ + c.pattern)), c.expected) << c.pattern;
    const auto match = platform::FindFiles(folder_ + "*.log");
    ASSERT_EQ(match.size(), 1);
    EXPECT_EQ(match[0].path, folder_ + "c.log");
}

TEST_F(FileOpsTest, MakeDirectoryTellsWhy)
{
    EXPECT_EQ(platform::MakeDirectory(folder_ + "new"), platform::MakeDirectoryResult::Created);
    EXPECT_EQ(platform::MakeDirectory(folder_ + "new"), platform::MakeDirectoryResult::AlreadyExists);
    // Only the last path component is created; the missing folder "no" is reported, not made.
    EXPECT_EQ(platform::MakeDirectory(folder_ + "no/such"), platform::MakeDirectoryResult::ParentMissing);
}

TEST_F(FileOpsTest, FreeSpaceOfAVolume)
{
    uint64_t free = 0;
    EXPECT_TRUE(platform::DiskFreeBytes(folder_, free));
    EXPECT_GT(free, 0u);
    EXPECT_FALSE(platform::DiskFreeBytes(folder_ + "missing/", free));
    const std::optional<uint64_t> available = platform::DiskAvailableBytes(folder_);
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    EXPECT_FALSE(platform::DiskAvailableBytes(folder_ + "missing/").has_value());
}

TEST_F(FileOpsTest, CopyAndMove)
{
    Make("src", "new");
    Make("dst", "old");
    // With true as the last argument an existing target makes the copy fail and keeps its content;
    // with false it is replaced.
    EXPECT_FALSE(platform::CopyFile(folder_ + "src", folder_ + "dst", true));
    EXPECT_EQ(Content(folder_ + "dst"), "old");
    EXPECT_TRUE(platform::CopyFile(folder_ + "src", folder_ + "dst", false));
    EXPECT_EQ(Content(folder_ + "dst"), "new");
    EXPECT_FALSE(platform::CopyFile(folder_ + "missing", folder_ + "dst", false));
    EXPECT_EQ(Names(platform::FindFiles(folder_ + "*")), QStringList({"dst", "src"}));  // no temporary left

    Make("other", "other");
    // A move does not replace an existing target.
    EXPECT_FALSE(platform::MoveFile(folder_ + "src", folder_ + "dst"));
    EXPECT_EQ(Content(folder_ + "dst"), "new");
    EXPECT_TRUE(platform::MoveFile(folder_ + "other", folder_ + "moved"));
    EXPECT_FALSE(QFile::exists(folder_ + "other"));
    EXPECT_EQ(Content(folder_ + "moved"), "other");
}

TEST_F(FileOpsTest, TrashKeepsTheFile)
{
    Make("gone.txt", "keep me");
    ASSERT_TRUE(platform::MoveToTrash(folder_ + "gone.txt"));
    EXPECT_FALSE(QFile::exists(folder_ + "gone.txt"));
    // The path follows the generic data location, with trashed files under Trash/files.
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files/";
    EXPECT_EQ(Content(trash + "gone.txt"), "keep me");
    // The file has already gone, so a second attempt must report failure.
    EXPECT_FALSE(platform::MoveToTrash(folder_ + "gone.txt"));
}

}  // namespace
