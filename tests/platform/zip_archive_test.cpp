/*
 * The code checks how entry names become file names and how archives are listed and extracted.
 * Names go through a table of cases with no archive involved. The archive tests write a zip into
 * the private home, open it and address its items by their index in the listing. Limits on item
 * count and extracted size are passed in by the caller, and the tests probe them right at the
 * edge.
 */
#include "platform/zip_archive.h"

#include "support/private_home.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>

namespace {

struct EntryNameCase {
    const char* entry;
    const char* file;  // "" when refused
};

class ZipEntryName : public ::testing::TestWithParam<EntryNameCase> {};

TEST_P(ZipEntryName, IsTheBaseNameOfASafeName)
{
    EXPECT_EQ(platform::ZipEntryFileName(QString::fromUtf8(GetParam().entry)),
              QString::fromUtf8(GetParam().file))
        << GetParam().entry;
}

// Both slashes separate folders, so "img\\a.bmp" gives "a.bmp", and leading ".." parts simply fall
// away. Absolute paths, drive prefixes, control characters and names ending in a separator or a
// dot part give an empty result.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipEntryName,
    ::testing::Values(EntryNameCase{"a.bmp", "a.bmp"}, EntryNameCase{"img\\a.bmp", "a.bmp"},
                      EntryNameCase{"img/sub/a.bmp", "a.bmp"}, EntryNameCase{"../../a.bmp", "a.bmp"},
                      EntryNameCase{"", ""}, EntryNameCase{"dir/", ""}, EntryNameCase{"dir\\", ""},
                      EntryNameCase{".", ""}, EntryNameCase{"..", ""}, EntryNameCase{"x/..", ""},
                      EntryNameCase{"/etc/passwd", ""}, EntryNameCase{"\\x.bmp", ""},
                      EntryNameCase{"C:x.bmp", ""}, EntryNameCase{"c:\\x.bmp", ""},
                      EntryNameCase{"tab\there", ""}, EntryNameCase{"del\x7f", ""},
                      EntryNameCase{"한글.bmp", "한글.bmp"}));

class ZipArchiveTest : public vexo::test::PrivateHomeTest {};

TEST_F(ZipArchiveTest, ListsItemsAndExtractsWithTheItemsTime)
{
    const QString path = home().root() + "/a.zip";
    // The second is even because the classic ZIP time field counts in steps of two seconds.
    const QDateTime when(QDate(2025, 7, 4), QTime(8, 30, 42), Qt::LocalTime);
    ASSERT_TRUE(
        vexo::test::WriteZip(path, {{"dir/", ""}, {"dir/One.txt", "first", when}, {"Two.txt", "second"}}));
    platform::ZipArchive zip;
    ASSERT_TRUE(zip.open(path));
    // The folder has an entry of its own at index 0, which puts One.txt at index 1.
    ASSERT_EQ(zip.entries().size(), 3);
    EXPECT_TRUE(zip.entries()[0].isDirectory);
    EXPECT_EQ(zip.entries()[1].name, "dir/One.txt");
    EXPECT_EQ(zip.entries()[1].size, 5u);
    EXPECT_EQ(zip.entries()[1].modified, when);

    const QString target = home().root() + "/One.txt";
    ASSERT_EQ(zip.extract(1, target, 100), platform::ZipArchive::ExtractResult::Ok);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "first");
    EXPECT_EQ(QFileInfo(target).lastModified(), when);
}

TEST_F(ZipArchiveTest, ExtractionStopsAtTheCapAndKeepsTheOldFile)
{
    const QString path = home().root() + "/a.zip";
    ASSERT_TRUE(vexo::test::WriteZip(path, {{"Big.txt", QByteArray(10000, 'x')}}));
    const QString target = home().root() + "/Big.txt";
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    platform::ZipArchive zip;
    ASSERT_TRUE(zip.open(path));
    // The item holds 10000 bytes, one more than the cap of 9999.
    EXPECT_EQ(zip.extract(0, target, 9999), platform::ZipArchive::ExtractResult::TooLarge);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    // The unfinished part file beside the target has to be gone after the refusal.
    EXPECT_FALSE(QFileInfo::exists(home().root() + "/.~part-Big.txt"));
}

TEST_F(ZipArchiveTest, RefusesNonArchivesAndTooManyItems)
{
    const QString path = home().root() + "/a.zip";
    platform::ZipArchive zip;
    EXPECT_FALSE(zip.open(home().root() + "/missing.zip"));
    // A missing file also fails to open, but must not be reported as having too many items.
    EXPECT_FALSE(zip.hadTooManyEntries());
    ASSERT_TRUE(vexo::test::WriteZip(path, {{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    EXPECT_FALSE(zip.open(path, 2));
    EXPECT_TRUE(zip.hadTooManyEntries());
    // The limit is inclusive: three items pass with 3 and fail with 2. The same object can be
    // opened again after a failure.
    EXPECT_TRUE(zip.open(path, 3));
}

}  // namespace
