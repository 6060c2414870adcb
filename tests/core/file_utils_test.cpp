/*
 * Runs the file helpers on real files in a private folder and checks both their return codes and
 * what is left on disk. The fixture makes the folder, and the tests that derive from it build each
 * path by adding a name to dir_. The line-reading and error-text tests need no folder and work on
 * in-memory buffers and plain values. The log test also changes two pieces of global state, the
 * clock override and the default log path, and has to put both back before it ends.
 */
#include "core/file_utils.h"
#include "platform/clock.h"
#include "platform/text_codec.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <limits>

namespace {

class FileUtilsTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line already asks for home().root().
        PrivateHomeTest::SetUp();
        // The trailing '/' matters: tests write dir_ + "a.xml", which without it would name a
        // sibling called "filesa.xml".
        dir_ = home().root() + "/files/";
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(QDir().mkpath(dir_));
    }

    // Creates the file or replaces its content. The QFile closes when the method returns, so the
    // bytes are on disk before the helper under test looks. A failed ASSERT leaves only this
    // method; the calling test goes on.
    void Make(const QString& name, const QByteArray& content = "x")
    {
        QFile file(dir_ + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QByteArray Content(const QString& name)
    {
        QFile file(dir_ + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // Lists files and folders together, hidden ones included, sorted by name so that a test can
    // compare with a fixed list. Leftovers therefore show up as well as missing entries.
    QStringList Entries(const QString& folder = QString())
    {
        return QDir(dir_ + folder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    QString dir_;
};

TEST_F(FileUtilsTest, CreateDirectoryPath)
{
    // All three levels are missing here and one call makes them. The path works with the closing
    // '/' and, two lines down, without it.
    EXPECT_EQ(CreateDirectoryPath(dir_ + "a/b/c/"), 1);
    EXPECT_TRUE(QFileInfo(dir_ + "a/b/c").isDir());
    EXPECT_EQ(CreateDirectoryPath(dir_ + "a/b/c"), 1);  // exists: nothing changes
    EXPECT_EQ(CreateDirectoryPath(""), 0);
    Make("plain");
    EXPECT_EQ(CreateDirectoryPath(dir_ + "plain/sub"), 0);  // a file in the way is no success
    EXPECT_EQ(CreateDirectoryPath(dir_ + "plain"), 0);
}

TEST_F(FileUtilsTest, DiskSpaceStatus)
{
    uint64_t free = 0;
    // Asking for 0 bytes is met by any readable volume, so the result is 0 and the free space is
    // filled in.
    EXPECT_EQ(GetDiskSpaceStatus(dir_, 0, free), 0);
    EXPECT_GT(free, 0u);
    // No volume has 2^64-1 bytes free, which forces the "not enough" result 1 on any machine.
    EXPECT_EQ(GetDiskSpaceStatus(dir_, std::numeric_limits<uint64_t>::max(), free), 1);
    uint64_t untouched = 7;
    // A folder that does not exist gives 2 and must leave the output alone; the 7 set beforehand
    // would reveal a write.
    EXPECT_EQ(GetDiskSpaceStatus(dir_ + "missing/", 0, untouched), 2);
    EXPECT_EQ(untouched, 7u);
}

TEST_F(FileUtilsTest, DeleteByPattern)
{
    Make("~vexo_1.htm");
    Make("~vexo_2.xml");
    Make("keep.htm");
    ASSERT_TRUE(QDir().mkpath(dir_ + "~vexo_dir"));
    EXPECT_TRUE(DeleteFiles(dir_ + "~vexo_*.*", true));
    EXPECT_EQ(Entries(), QStringList({"keep.htm", "~vexo_dir"}));  // folders stay
    // The one .htm file with this prefix went in the call above, so a pattern without a match
    // reports false.
    EXPECT_FALSE(DeleteFiles(dir_ + "~vexo_*.htm", true));         // nothing matches
    EXPECT_FALSE(DeleteFiles("", true));
}

TEST_F(FileUtilsTest, DeleteOneNamedFile)
{
    Make("single");
    ASSERT_TRUE(QDir().mkpath(dir_ + "folder"));
    EXPECT_TRUE(DeleteFiles(dir_ + "single", true));
    EXPECT_FALSE(QFile::exists(dir_ + "single"));
    // A name that matches no regular file (a folder) has nothing to delete, which is no
    // failure; a name that matches nothing at all is.
    EXPECT_TRUE(DeleteFiles(dir_ + "folder", true));
    EXPECT_TRUE(QFileInfo(dir_ + "folder").isDir());
    // The same name succeeded at the start of the test; now that the file is gone, the repeat has
    // to fail.
    EXPECT_FALSE(DeleteFiles(dir_ + "single", true));

    // Without the permanent flag the file goes to the trash.
    Make("to_trash", "saved");
    EXPECT_TRUE(DeleteFiles(dir_ + "to_trash", false));
    EXPECT_FALSE(QFile::exists(dir_ + "to_trash"));
    // This is the home trash of the freedesktop layout, where the files themselves lie under
    // Trash/files. The check expects the original name, so it relies on a trash that holds no
    // earlier "to_trash".
    QFile trashed(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  "/Trash/files/to_trash");
    ASSERT_TRUE(trashed.open(QIODevice::ReadOnly));
    EXPECT_EQ(trashed.readAll(), "saved");
}

TEST_F(FileUtilsTest, CopyAndMoveByPattern)
{
    Make("a.xml", "A");
    Make("b.xml", "B");
    Make("c.txt", "C");
    ASSERT_TRUE(QDir().mkpath(dir_ + "new"));
    // A folder whose name fits "*.xml". Its absence from the listings of "new" and "moved" below
    // shows that a pattern picks up files only.
    ASSERT_TRUE(QDir().mkpath(dir_ + "sub.xml"));
    QFile old(dir_ + "new/a.xml");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // The explicit close writes the buffered "old" to disk. The object lives to the end of the
    // test, so without it the bytes could still be pending while CopyFiles works on the same file.
    old.close();

    // A pattern goes into a folder named with its trailing '/'; an existing name without it is refused.
    EXPECT_FALSE(CopyFiles(dir_ + "*.xml", dir_ + "new", false));
    // A refused copy must not have touched the file that is already there.
    EXPECT_EQ(Content("new/a.xml"), "old");
    EXPECT_TRUE(CopyFiles(dir_ + "*.xml", dir_ + "new/", false));
    EXPECT_EQ(Entries("new"), QStringList({"a.xml", "b.xml"}));
    EXPECT_EQ(Content("new/a.xml"), "A");  // a copy replaces
    EXPECT_EQ(Content("a.xml"), "A");

    ASSERT_TRUE(QDir().mkpath(dir_ + "moved"));
    EXPECT_TRUE(CopyFiles(dir_ + "*.xml", dir_ + "moved/", true));
    EXPECT_EQ(Entries("moved"), QStringList({"a.xml", "b.xml"}));
    EXPECT_FALSE(QFile::exists(dir_ + "a.xml"));

    EXPECT_FALSE(CopyFiles(dir_ + "*.htm", dir_ + "new/", false));   // nothing matches
    EXPECT_FALSE(CopyFiles(dir_ + "*.txt", dir_ + "c.txt", false));  // the destination must be a folder
    EXPECT_FALSE(CopyFiles("", dir_, false));
}

TEST_F(FileUtilsTest, CopyOneNamedFile)
{
    Make("one.xml", "1");
    ASSERT_TRUE(QDir().mkpath(dir_ + "target"));
    // A single named file may go to an existing folder written without the '/', unlike a pattern,
    // and keeps its own name there.
    EXPECT_TRUE(CopyFiles(dir_ + "one.xml", dir_ + "target", false));
    EXPECT_EQ(Content("target/one.xml"), "1");
    // The rule differs from the pattern copy, which replaced "new/a.xml" in the test before.
    EXPECT_FALSE(CopyFiles(dir_ + "one.xml", dir_ + "target", false));  // the copy would replace a file
    EXPECT_FALSE(CopyFiles(dir_ + "one.xml", dir_ + "target/one.xml", true));  // a move never replaces
    // Nothing copied is no success.
    EXPECT_FALSE(CopyFiles(dir_ + "missing.xml", dir_ + "target", false));
    // The source is a folder, not a regular file, so there is nothing to copy.
    EXPECT_FALSE(CopyFiles(dir_ + "target", dir_ + "target", false));
    EXPECT_FALSE(CopyFiles(dir_ + "one.xml", dir_ + "nowhere", false));  // the destination must exist

    ASSERT_TRUE(QDir().mkpath(dir_ + "moved"));
    // Works only because the refused move above left one.xml in its place.
    EXPECT_TRUE(CopyFiles(dir_ + "one.xml", dir_ + "moved", true));
    EXPECT_FALSE(QFile::exists(dir_ + "one.xml"));
    EXPECT_EQ(Content("moved/one.xml"), "1");
    EXPECT_TRUE(HasDirectoryMatch(dir_ + "mov*"));
    // "moved" now holds just the file one.xml, and a file does not count as a directory match.
    EXPECT_FALSE(HasDirectoryMatch(dir_ + "moved/*"));
}

// Gives the raw code units in the machine's byte order, two bytes each, with no byte order mark
// and no terminator: "ab" becomes 4 bytes.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

TEST(ReadTextLine, LinesAndTheirEnds)
{
    // One entry of results and one of lines belong to each successive call. The loop takes its
    // length from results, so both lists must be equally long.
    struct Case {
        QString content;
        QList<int> results;
        QStringList lines;
    };
    // One or two line-end characters count as a single end, in any mix: in the second row "\n\r"
    // ends b, "\r\r" ends c and "\n\n" ends d. In the last row a call returns at most 1023
    // characters; the other 477 of the 1500 are dropped, and the next call starts at "next".
    const Case cases[] = {
        // An empty line reads as -1, like the end of the file; its line end is consumed.
        {"first\r\n\r\nsecond", {5, -1, 6, -1}, {"first", "", "second", ""}},
        {"a\rb\n\rc\r\rd\n\ne", {1, 1, 1, 1, 1, -1}, {"a", "b", "c", "d", "e", ""}},
        {"a\r\n\r\n", {1, -1, -1}, {"a", "", ""}},
        {"", {-1}, {""}},
        {"\r\n", {-1, -1}, {"", ""}},
        {QString(QChar(0xFEFF)) + "x", {2, -1}, {QString(QChar(0xFEFF)) + "x", ""}},  // no mark is skipped
        {QString(1500, 'w') + "\r\nnext", {1023, 4, -1}, {QString(1023, 'w'), "next", ""}},
    };
    for (const Case& c : cases) {
        QByteArray bytes = Utf16(c.content);
        // QBuffer works on this array without copying it, so bytes has to outlive buffer.
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        for (int i = 0; i < c.results.size(); ++i) {
            // The preset text proves that the line is overwritten even when the result is -1.
            QString line = "junk";
            EXPECT_EQ(ReadTextLine(buffer, line), c.results[i])
                << c.content.left(20).toStdString() << " #" << i;
            EXPECT_EQ(line, c.lines[i]) << c.content.left(20).toStdString() << " #" << i;
        }
    }
}

TEST(ReadTextLine, ServiceReplyWithAnEmptySecondLine)
{
    // "1", an empty time text, then the list: the list is not lost at the empty line.
    QByteArray bytes = Utf16("1\r\n\r\n<opml/>") + QByteArray(1, 'z');
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QString line;
    EXPECT_EQ(ReadTextLine(buffer, line), 1);
    EXPECT_EQ(line, "1");
    EXPECT_EQ(ReadTextLine(buffer, line), -1);
    // The result -1 alone cannot tell an empty line from the end of the data; atEnd() can.
    EXPECT_FALSE(buffer.atEnd());
    QString rest = "junk";
    // The result counts bytes: 7 characters of two bytes make 14, plus 1. The odd byte is counted
    // but gives no character.
    EXPECT_EQ(ReadRemainingText(buffer, rest), 15);  // 7 characters and the odd last byte
    EXPECT_EQ(rest, "<opml/>");
    EXPECT_EQ(ReadRemainingText(buffer, rest), 0);
    EXPECT_EQ(rest, "");
}

// Time stands still here, so the stamp of both log lines can be predicted.
class FixedClock : public platform::ClockOverride {
public:
    uint32_t tickCount() override { return 0; }
    int64_t unixTime() override { return 1173238335; }
};

TEST_F(FileUtilsTest, LogLinesAndAppends)
{
    // An empty path means the default one, and with none set nothing is written. This has to run
    // before SetLogFilePath below.
    EXPECT_EQ(WriteLogLine("", "nowhere", false), 0);  // no default path yet

    FixedClock clock;
    platform::SetClockOverride(&clock);
    SetLogFilePath(dir_ + "vexo.log");
    const qint64 first = WriteLogLine("", "업데이트 시작\r\n", true);
    const qint64 second = WriteLogLine(dir_ + "vexo.log", "kept\n", false);
    // The override points to a local object and the log path is global, so both are reset before
    // the checks. The results are kept in first and second until then.
    platform::SetClockOverride(nullptr);
    SetLogFilePath(QString());

    // Formatted at run time because the text is in local time and depends on the machine's time
    // zone.
    const QString time = QDateTime::fromSecsSinceEpoch(1173238335).toString("yyyy-MM-dd HH:mm:ss");
    // The first text keeps its own line end and gets no second one, while "kept\n", written with
    // false, gets "\r\n" after it.
    const QByteArray expected =
        platform::TextToMultiByte(time + " :: 업데이트 시작\r\n" + time + " :: kept\n\r\n");
    EXPECT_EQ(Content("vexo.log"), expected);
    // The return values count encoded bytes, not characters, which matters for the Hangul text.
    EXPECT_EQ(first + second, expected.size());
    EXPECT_EQ(WriteLogLine(dir_ + "no/such/file.log", "x", false), 0);

    EXPECT_EQ(AppendBytesToFile(dir_ + "bytes", "abc"), 3);
    EXPECT_EQ(AppendBytesToFile(dir_ + "bytes", "de"), 2);
    EXPECT_EQ(Content("bytes"), "abcde");
    EXPECT_EQ(AppendBytesToFile(dir_, "x"), 0);  // a folder cannot be opened
}

TEST(FileErrors, Texts)
{
    // The values 15 and -1 have no text of their own and fall back to the unknown error, as does a
    // null exception below.
    const std::pair<int, const char*> cases[] = {
        {0, "Error Not Detected"},  {2, "File Not Found"}, {5, "Access Denied"},
        {13, "Disk Drive Full"},    {14, "End of File"},   {15, "File Error Unknown"},
        {-1, "File Error Unknown"},
    };
    for (const auto& [cause, expected] : cases) {
        FileException exception;
        exception.cause = cause;
        QString text;
        GetFileErrorText(text, &exception);
        EXPECT_EQ(text, expected) << cause;
    }
    QString text;
    GetFileErrorText(text, nullptr);
    EXPECT_EQ(text, "File Error Unknown");
    // The system's error number is translated to a cause first; ENOENT has to arrive at the same
    // text as cause 2 in the table.
    const auto notFound = FileException::FromErrno(ENOENT);
    GetFileErrorText(text, &notFound);
    EXPECT_EQ(text, "File Not Found");
    EXPECT_EQ(FileException::FromErrno(ENOSPC).cause, FileException::diskFull);
}

}  // namespace
