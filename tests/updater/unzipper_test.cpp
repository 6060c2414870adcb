/*
 * Checks unpacking of update archives and the two folder helpers, on real files in temporary
 * folders. Each archive test builds a zip from a list of entries, unpacks it, and compares the
 * return value, the code and what is then on disk. The main rule is that an archive goes in whole
 * or not at all: entries are unpacked first and moved into place afterwards, so a failure must
 * leave installed files as they were. Entries with unacceptable names or types are passed over
 * without failing the rest.
 */
#include "updater/unzipper.h"
#include "updater/file_operations.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using namespace updater_test;

class UnzipperTest : public ::testing::Test {
protected:
    // Writes the entries to pack.zip in the test's folder and returns its path. A second call in
    // one test would replace the first archive. It uses EXPECT because an ASSERT cannot stand in a
    // function that returns a value.
    QString Archive(const QList<ZipEntry>& entries)
    {
        const QString path = dir.filePath("pack.zip");
        EXPECT_TRUE(WriteAll(path, MakeZip(entries)));
        return path;
    }
    // Made anew for each test and removed with it. Unzip without a target unpacks beside the
    // archive, so its results land here too.
    QTemporaryDir dir;
};

TEST_F(UnzipperTest, UnpacksIntoFoldersWithTheEntriesTimes)
{
    // The basic zip time field counts seconds in steps of two, so an even second such as 26 can
    // come back exactly.
    const QDateTime when(QDate(2021, 3, 14), QTime(15, 9, 26), Qt::LocalTime);
    // The folder entry "bin/" comes after a file inside it, so unpacking must make the folder by
    // itself when it meets "bin/x.dll". Mode 0100755 is a regular file with execute rights; 0
    // carries no mode.
    const QString archive = Archive({{"bin/x.dll", "library", when, 0},
                                     {"top.txt", "top", {}, 0},
                                     {"bin/", "", {}, 0},
                                     {"tools/run", "#!", {}, 0100755}});
    CUnzipper unzipper(CUnzipper::kLargestTotal, archive);
    ASSERT_TRUE(unzipper.IsOpen());
    // Starts at -1 so that the 0 checked below must have been set by the call.
    int code = -1;
    ASSERT_TRUE(unzipper.Unzip(code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadAll(dir.filePath("bin/x.dll")), "library");
    EXPECT_EQ(ReadAll(dir.filePath("top.txt")), "top");
    EXPECT_EQ(QFileInfo(dir.filePath("bin/x.dll")).lastModified(), when);
    EXPECT_TRUE(QFileInfo(dir.filePath("tools/run")).isExecutable());
    EXPECT_FALSE(QFileInfo(dir.filePath("top.txt")).isExecutable());
    // Files are listed in archive order; the folder entry is not among them.
    EXPECT_EQ(unzipper.WrittenFiles(),
              QStringList({dir.filePath("bin/x.dll"), dir.filePath("top.txt"), dir.filePath("tools/run")}));
    // No temporary file is left behind.
    EXPECT_TRUE(QDir(dir.filePath("bin")).entryList(QDir::Hidden | QDir::Files).filter(".vexou").isEmpty());

    UnzipFileInfo info;
    ASSERT_TRUE(unzipper.GetFileInfo(0, info));
    EXPECT_EQ(info.name, "bin/x.dll");
    EXPECT_EQ(info.uncompressedSize, 7u);
    ASSERT_TRUE(unzipper.GetFileInfo(2, info));
    EXPECT_TRUE(info.isFolder);
    // The four entries have indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_FALSE(unzipper.GetFileInfo(4, info));
    EXPECT_FALSE(unzipper.GetFileInfo(-1, info));
}

TEST_F(UnzipperTest, EntriesLeadingOutOfTheFolderArePassedOver)
{
    QTemporaryDir outside;
    // From the target, "../escaped.txt" and "a/../../escaped2.txt" both lead to the folder above
    // it: the second goes down one and up two. The drive-like "c:" name and the leading "./" are
    // passed over as well.
    const QString archive = Archive({{"../escaped.txt", "x", {}, 0},
                                     {"a/../../escaped2.txt", "x", {}, 0},
                                     {(outside.path() + "/abs.txt").toUtf8(), "x", {}, 0},
                                     {"c:evil.txt", "x", {}, 0},
                                     {"./dot.txt", "x", {}, 0},
                                     {"ok.txt", "fine", {}, 0}});
    // One level below the test's folder, so an escaping entry would land where the checks below
    // can see it.
    const QString target = dir.filePath("target");
    CUnzipper unzipper(CUnzipper::kLargestTotal, archive);
    int code = -1;
    // Still a success: passing over an entry does not fail the archive.
    ASSERT_TRUE(unzipper.UnzipTo(target, code));
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"ok.txt"});
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped.txt")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escaped2.txt")));
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("abs.txt")));
}

TEST_F(UnzipperTest, OnlyPlainFilesAreWritten)
{
    // A link entry holds its target as data; written as a file it would be a program of the
    // archive's choosing, and as a link it could point anywhere.
    const QString archive = Archive({{"link", "/bin/sh", {}, 0120777},
                                     {"device", "", {}, 0020644},
                                     {"plain.txt", "plain", {}, 0100644},
                                     {"old-archiver.txt", "no mode", {}, 0}});
    // Only the type bits of the mode decide here: 0120000 marks a link, 0020000 a character device
    // and 0100000 a regular file. An entry with no mode at all counts as a plain file.
    const QString target = dir.filePath("target");
    CUnzipper unzipper(CUnzipper::kLargestTotal, archive);
    int code = -1;
    ASSERT_TRUE(unzipper.UnzipTo(target, code));
    // QDir::System makes the listing include devices and broken links, which the Files filter
    // alone would leave out.
    EXPECT_EQ(QDir(target).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
              QStringList({"old-archiver.txt", "plain.txt"}));
}

TEST_F(UnzipperTest, AnArchiveMayNotUnpackMoreThanItsTotalAndInstallsWholeOrNotAtAll)
{
    // Each entry is small; together they pass the total (a small limit stands in for the real one).
    // The first entry replaces an installed file, the second goes to a folder of its own.
    const QByteArray piece(3000, 'z');
    const QString archive =
        Archive({{"a.bin", piece, {}, 0}, {"new/b.bin", piece, {}, 0}, {"c.bin", piece, {}, 0}});
    // Three pieces of 3000 make 9000, so a limit of 9000 is just enough. The total passes 8999
    // with the third entry and 5000 already with the second, at 6000.
    const struct {
        uint64_t limit;
        bool unpacked;
    } cases[] = {{9000, true}, {8999, false}, {5000, false}};
    for (const auto& c : cases) {
        // A folder for each limit (t9000, t8999, t5000) keeps one case's files out of the next.
        const QString target = dir.filePath(QStringLiteral("t%1").arg(c.limit));
        ASSERT_TRUE(WriteAll(target + "/a.bin", "installed"));
        CUnzipper unzipper(c.limit, archive);
        int code = -1;
        EXPECT_EQ(unzipper.UnzipTo(target, code), c.unpacked) << c.limit;
        if (c.unpacked) {
            EXPECT_EQ(ReadAll(target + "/a.bin"), piece);
            EXPECT_EQ(ReadAll(target + "/new/b.bin"), piece);
            EXPECT_EQ(unzipper.WrittenFiles().size(), 3);
        } else {
            EXPECT_EQ(code, 0) << c.limit;  // reported as a damaged archive
            // Nothing of it: the installed file as it was, no new folder, no file written.
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList{"a.bin"})
                << c.limit;
            EXPECT_EQ(ReadAll(target + "/a.bin"), "installed") << c.limit;
            EXPECT_TRUE(unzipper.WrittenFiles().isEmpty()) << c.limit;
        }
        // Holds for both outcomes: neither a finished nor a refused run may leave its partial
        // files.
        EXPECT_TRUE(LeftoverParts(target).isEmpty()) << c.limit;
    }
}

TEST_F(UnzipperTest, AnArchiveThatCannotBePutInPlaceIsTakenBackWhole)
{
    // "x" unpacks as a file, then "x/y" makes a folder of that name: the file cannot take its place
    // once everything unpacked, so what was already moved goes back.
    ASSERT_TRUE(WriteAll(dir.filePath("target/keep.txt"), "installed"));
    // The order matters: keep.txt comes first, so there is a replacement to take back when "x"
    // fails.
    const QString archive =
        Archive({{"keep.txt", "replacement", {}, 0}, {"x", "file", {}, 0}, {"x/y", "inside", {}, 0}});
    CUnzipper unzipper(CUnzipper::kLargestTotal, archive);
    int code = -1;
    EXPECT_FALSE(unzipper.UnzipTo(dir.filePath("target"), code));
    EXPECT_EQ(code, CUnzipper::kCreateFile);
    EXPECT_EQ(ReadAll(dir.filePath("target/keep.txt")), "installed");
    EXPECT_EQ(QDir(dir.filePath("target")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"keep.txt"});
    EXPECT_TRUE(unzipper.WrittenFiles().isEmpty());
}

TEST_F(UnzipperTest, ADamagedEntryLeavesTheInstalledFile)
{
    ASSERT_TRUE(WriteAll(dir.filePath("keep.txt"), "installed"));
    ZipEntry entry{"keep.txt", QByteArray(4000, 'n'), {}, 0};
    // Stored without compression, so the changed bytes can only show up in the checksum and not as
    // a decompression error.
    entry.stored = true;
    const QString path = dir.filePath("bad.zip");
    ASSERT_TRUE(WriteAll(path, CorruptFirstEntryData(MakeZip({entry}))));
    CUnzipper unzipper(CUnzipper::kLargestTotal, path);
    ASSERT_TRUE(unzipper.IsOpen());
    int code = -1;
    // Code 0 is also what a successful run gives, so callers must go by the return value to tell
    // the two apart.
    EXPECT_FALSE(unzipper.Unzip(code));
    EXPECT_EQ(code, 0);  // a checksum failure has no code of its own
    EXPECT_EQ(ReadAll(dir.filePath("keep.txt")), "installed");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".vexou").isEmpty());
}

TEST_F(UnzipperTest, Codes)
{
    int code = -1;
    CUnzipper none(CUnzipper::kLargestTotal);
    EXPECT_FALSE(none.Unzip(code));
    EXPECT_EQ(code, CUnzipper::kNoArchive);
    ASSERT_TRUE(WriteAll(dir.filePath("junk.zip"), "this is not an archive"));
    EXPECT_FALSE(CUnzipper(CUnzipper::kLargestTotal).OpenZip(dir.filePath("junk.zip")));

    const QString archive = Archive({{"blocked/file.txt", "x", {}, 0}});
    // A file already holds the name "blocked", so the folder for "blocked/file.txt" cannot be
    // made.
    ASSERT_TRUE(WriteAll(dir.filePath("target/blocked"), "a file where a folder should be"));
    CUnzipper unzipper(CUnzipper::kLargestTotal, archive);
    EXPECT_FALSE(unzipper.UnzipTo(dir.filePath("target"), code));
    EXPECT_EQ(code, CUnzipper::kEntryFileFolder);
}

// The result 1 means the deletion ran, not that the tree is gone: the second call also returns 1
// while a dot folder keeps its parent. Paths that are too short or missing give 0.
TEST(FileOperationsTest, DeleteFolderTree)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString tree = dir.filePath("tree");
    ASSERT_TRUE(WriteAll(tree + "/a.txt", "a"));
    ASSERT_TRUE(WriteAll(tree + "/sub/b.txt", "b"));
    ASSERT_TRUE(QFile::setPermissions(tree + "/sub/b.txt", QFileDevice::ReadOwner));
    ASSERT_TRUE(WriteAll(outside.filePath("precious.txt"), "p"));
    // Links to a folder outside the tree; following it would delete precious.txt.
    ASSERT_TRUE(QFile::link(outside.path(), tree + "/link"));
    EXPECT_EQ(DeleteFolderTree(tree), 1);
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(ReadAll(outside.filePath("precious.txt")), "p");  // a link is removed, never followed

    // Folders whose names begin with "." stay, and so does their parent.
    ASSERT_TRUE(WriteAll(tree + "/.keep/x", "x"));
    ASSERT_TRUE(WriteAll(tree + "/y", "y"));
    EXPECT_EQ(DeleteFolderTree(tree), 1);
    EXPECT_TRUE(QFileInfo::exists(tree + "/.keep/x"));
    EXPECT_FALSE(QFileInfo::exists(tree + "/y"));

    EXPECT_EQ(DeleteFolderTree("/tmp"), 0);  // 4 characters or less
    EXPECT_EQ(DeleteFolderTree(dir.filePath("missing")), 0);
}

TEST(FileOperationsTest, CreateDirectoryChain)
{
    QTemporaryDir dir;
    // Backslashes count as separators too, so this makes a, then b, then c. Taken literally, "a\b"
    // would be one folder name on Linux. The trailing slash adds nothing.
    EXPECT_EQ(CreateDirectoryChain(dir.filePath("a\\b/c/")), 1);
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    EXPECT_EQ(CreateDirectoryChain(""), 0);
    ASSERT_TRUE(WriteAll(dir.filePath("file"), "f"));
    // A file in the middle of the chain cannot hold a folder, so the call fails.
    EXPECT_EQ(CreateDirectoryChain(dir.filePath("file/sub")), 0);
}

}  // namespace
