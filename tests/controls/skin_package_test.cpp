/*
 * Checks how a skin package, a zip archive, gets its name and is unpacked into a skin folder.
 * Tests build an archive from a list of items, unpack it, then compare the returned report with
 * what is really on disk. Together they pin down a folder that mirrors the package: changed items
 * are written, files the package lacks are deleted, and sub-folders stay. They also require that a
 * package which can't be opened or exceeds the limits leaves the folder as it was, and that item
 * names and planted links never lead a write outside it.
 */
#include "controls/skin_package.h"
#include "controls/skin_manager.h"
#include "platform/paths.h"
#include "support/private_home.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstring>

using vexo::test::WriteZip;
using vexo::test::ZipItem;

namespace {

struct NameCase {
    const char* path;
    const char* name;  // "" when refused
};

class PackageName : public ::testing::TestWithParam<NameCase> {};

// Slash and backslash both separate, and only the last dot counts, so C:\skins\Blue.Sky.vkz gives
// Blue.Sky. The result has to be usable as a folder name: "...vkz" would leave ".." and "..vkz"
// would leave ".", so both are refused with an empty string, as are names with control characters.
// In /a.vkz/noext the only dot comes before the last separator, so there is no name either.
TEST_P(PackageName, IsTheTextBetweenTheLastSeparatorAndTheLastDot)
{
    EXPECT_EQ(SkinNameOfPackage(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().name))
        << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageName,
    ::testing::Values(NameCase{"/home/u/Forest.vkz", "Forest"},
                      NameCase{"C:\\skins\\Blue.Sky.vkz", "Blue.Sky"}, NameCase{"/a\\b/Mixed.vkz", "Mixed"},
                      NameCase{"Plain.vkz", "Plain"}, NameCase{"/home/u/푸른숲.vkz", "푸른숲"},
                      NameCase{"/home/u/.vkz", ""}, NameCase{"/home/u/...vkz", ""},
                      NameCase{"/home/u/..vkz", ""}, NameCase{"/a.vkz/noext", ""},
                      NameCase{"/home/u/a\x01.vkz", ""}, NameCase{"/home/u/a\nb.vkz", ""}));

// Keeps one package path and one skin folder per test. The folder is not emptied between calls of
// Unpack, so a second call acts as an update of the first. The package lies outside the skin
// folder and is therefore never listed by Files.
class SkinPackageTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        // The closing slash matters, since the tests append bare file names to this string.
        folder_ = home().root() + QStringLiteral("/skins/Test/");
        package_ = home().root() + QStringLiteral("/Test.vkz");
        QDir().mkpath(folder_);
    }
    // Packs the items, unpacks them and checks the result code, printing the error text on a
    // mismatch. The checks are EXPECTs, so the report is returned even after a failure.
    SkinUnpackReport Unpack(const QList<ZipItem>& items,
                            SkinUnpackResult expected = SkinUnpackResult::Unpacked,
                            const SkinPackageLimits& limits = {})
    {
        EXPECT_TRUE(WriteZip(package_, items));
        SkinUnpackReport report;
        QString error;
        EXPECT_EQ(UnpackSkinPackage(package_, folder_, &error, &report, limits), expected)
            << error.toStdString();
        return report;
    }
    QByteArray Read(const QString& name)
    {
        QFile file(folder_ + name);
        // The marker tells a file that can't be opened from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QStringList Files() { return QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QString folder_;
    QString package_;
};

// A zip entry's usual date field has two-second steps and no time zone. Local times with even
// seconds therefore come back unchanged, which the exact comparison of file dates needs.
const QDateTime kFirst(QDate(2026, 3, 1), QTime(10, 0, 0), Qt::LocalTime);
const QDateTime kLater(QDate(2026, 3, 2), QTime(10, 0, 0), Qt::LocalTime);

TEST_F(SkinPackageTest, OnlyChangedItemsAreWrittenAndStaleFilesDeleted)
{
    const QList<ZipItem> items = {{"MainSkin.bmp", "main", kFirst},
                                  {"Buttons.bmp", "buttons", kFirst},
                                  {"skin_color.txt", "tree_bg = 1,2,3\n", kFirst}};
    SkinUnpackReport first = Unpack(items);
    EXPECT_EQ(first.extracted.size(), 3);
    // An extracted file takes the date of its item, not the time of unpacking.
    EXPECT_EQ(QFileInfo(folder_ + "MainSkin.bmp").lastModified(), kFirst);

    // Unchanged: nothing is extracted or deleted.
    SkinUnpackReport again = Unpack(items);
    EXPECT_TRUE(again.extracted.isEmpty());
    EXPECT_TRUE(again.deleted.isEmpty());

    // One item re-dated: only it is rewritten.
    QList<ZipItem> changed = items;
    changed[1] = {"Buttons.bmp", "new buttons", kLater};
    SkinUnpackReport third = Unpack(changed);
    EXPECT_EQ(third.extracted, QStringList{"Buttons.bmp"});
    EXPECT_EQ(Read("Buttons.bmp"), "new buttons");

    // A file the package no longer holds is deleted; a sub-folder stays.
    QDir().mkpath(folder_ + "keep");
    QFile extra(folder_ + "Old.bmp");
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    // Dropping skin_color.txt leaves two stale files: this one, written by an earlier unpacking,
    // and Old.bmp, which no package ever held.
    changed.removeAt(2);
    SkinUnpackReport fourth = Unpack(changed);
    EXPECT_TRUE(fourth.extracted.isEmpty());
    // Compared as sets, so the order of deletion doesn't matter.
    EXPECT_EQ(QSet<QString>(fourth.deleted.begin(), fourth.deleted.end()),
              (QSet<QString>{"Old.bmp", "skin_color.txt"}));
    EXPECT_EQ(Files(), (QStringList{"Buttons.bmp", "MainSkin.bmp"}));
    EXPECT_TRUE(QFileInfo(folder_ + "keep").isDir());
}

TEST_F(SkinPackageTest, ItemsLandInTheSkinFolderUnderTheirBaseName)
{
    // Just the part after the last slash or backslash is kept, so ../../../Escape.bmp becomes
    // Escape.bmp in the skin folder. The entry dir/ has nothing after its separator and yields no
    // file.
    SkinUnpackReport report = Unpack({{"img\\MainSkin.bmp", "a"},
                                      {"deep/dir/Buttons.bmp", "b"},
                                      {"../../../Escape.bmp", "c"},
                                      {"..\\..\\Back.bmp", "d"},
                                      {"dir/", ""}});
    EXPECT_EQ(Files(), (QStringList{"Back.bmp", "Buttons.bmp", "Escape.bmp", "MainSkin.bmp"}));
    EXPECT_EQ(Read("MainSkin.bmp"), "a");
    EXPECT_FALSE(QFileInfo::exists(home().root() + "/Escape.bmp"));
    EXPECT_FALSE(QFileInfo::exists(home().root() + "/skins/Back.bmp"));
}

TEST_F(SkinPackageTest, UnsafeItemNamesAreRefusedAndNothingOutsideTheFolderChanges)
{
    const QStringList outsideBefore = QDir(home().root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Six items are refused: two absolute paths, a drive path, two whose last part is ".." or ".",
    // and one with a control character. A refused item doesn't fail the package, so the result is
    // still Unpacked and Good.bmp is written.
    SkinUnpackReport report = Unpack({{"/etc/passwd", "x"},
                                      {"\\Windows\\evil.dll", "x"},
                                      {"C:\\evil.bmp", "x"},
                                      {"sub/..", "x"},
                                      {"sub/.", "x"},
                                      {"bell\x07.bmp", "x"},
                                      {"Good.bmp", "ok"}});
    EXPECT_EQ(report.refused.size(), 6);
    EXPECT_EQ(Files(), QStringList{"Good.bmp"});
    QStringList outsideAfter = QDir(home().root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Unpack itself creates the package in this directory, so its name is taken out of both lists
    // before they are compared.
    outsideAfter.removeAll("Test.vkz");
    QStringList expected = outsideBefore;
    expected.removeAll("Test.vkz");
    EXPECT_EQ(outsideAfter, expected);
}

TEST_F(SkinPackageTest, ALinkPlantedInTheFolderIsReplacedNeverFollowed)
{
    const QString victim = home().root() + "/victim.txt";
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    // Two links point to the same outside file. One has the name of an item and would redirect a
    // write; the other is stale and must be removed without touching its target.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(folder_ + "MainSkin.bmp").constData()),
              0);
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(),
                        QFile::encodeName(folder_ + "Stale.bmp").constData()),
              0);
    Unpack({{"MainSkin.bmp", "skin"}});
    struct stat info {};
    // lstat looks at the entry itself. A plain stat would follow a link that was still there and
    // report the regular file behind it.
    ASSERT_EQ(::lstat(QFile::encodeName(folder_ + "MainSkin.bmp").constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(Read("MainSkin.bmp"), "skin");
    EXPECT_FALSE(QFileInfo(folder_ + "Stale.bmp").isSymLink());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "precious");
}

TEST_F(SkinPackageTest, AFileInAnotherLetterCaseIsTheItemsFile)
{
    Unpack({{"MAINSKIN.BMP", "old", kFirst}});
    SkinUnpackReport report = Unpack({{"MainSkin.bmp", "new", kLater}});
    // The file keeps the spelling it has on disk and gets the new content. If case mattered,
    // MAINSKIN.BMP would count as stale and a second file would appear.
    EXPECT_EQ(Files(), QStringList{"MAINSKIN.BMP"});
    EXPECT_EQ(Read("MAINSKIN.BMP"), "new");
    EXPECT_TRUE(report.deleted.isEmpty());
}

TEST_F(SkinPackageTest, BombsAreRefusedBeforeStaleFilesGo)
{
    QFile stale(folder_ + "Stale.bmp");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SkinPackageLimits limits;
    limits.maxEntryBytes = 1000;
    limits.maxTotalBytes = 1500;
    limits.maxEntries = 4;

    // Each package breaks one limit: 1001 bytes against 1000 for an item, 800 + 800 = 1600 against
    // 1500 in total though each item fits, and five entries against four.
    Unpack({{"Big.bmp", QByteArray(1001, 'a')}}, SkinUnpackResult::Refused, limits);
    Unpack({{"A.bmp", QByteArray(800, 'a')}, {"B.bmp", QByteArray(800, 'b')}}, SkinUnpackResult::Refused,
           limits);
    Unpack({{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}}, SkinUnpackResult::Refused, limits);
    // Besides the stale file surviving, no item may be left behind, not even A.bmp, which would
    // fit on its own.
    EXPECT_EQ(Files(), QStringList{"Stale.bmp"});
}

TEST_F(SkinPackageTest, AnItemLargerThanItDeclaresIsNeverWritten)
{
    ASSERT_TRUE(WriteZip(package_, {{"Liar.bmp", QByteArray(5000, 'z')}}, 9));
    // The central directory's uncompressed size (offset 24 of its record) says 10 bytes.
    QFile file(package_);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // These four bytes mark a central directory record. The archive has one item, so the first
    // match is its record; it can't be at 0, where the item's local header stands.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    const quint32 small = 10;
    std::memcpy(bytes.data() + central + 24, &small, 4);
    // Only bytes in place were changed, so writing the same length from the start replaces the
    // whole file.
    file.seek(0);
    file.write(bytes);
    file.close();

    // Inflating stops at the declared size, the check sum then fails, and nothing is written.
    SkinPackageLimits limits;
    // The declared 10 bytes pass this limit although the real 5000 would not, so the limit check
    // on the declared size lets the item through to inflating.
    limits.maxEntryBytes = 1000;
    SkinUnpackReport report;
    // An item that fails its check sum is left out without failing the package, and the error
    // argument may be null.
    EXPECT_EQ(UnpackSkinPackage(package_, folder_, nullptr, &report, limits), SkinUnpackResult::Unpacked);
    EXPECT_TRUE(report.extracted.isEmpty());
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(SkinPackageTest, ANonArchiveIsNotOpenedAndTouchesNothing)
{
    QFile stale(folder_ + "Stale.bmp");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QFile bad(package_);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("definitely not a zip");
    bad.close();
    // Opening fails before any clean-up, so the stale file must still be there.
    EXPECT_EQ(UnpackSkinPackage(package_, folder_), SkinUnpackResult::CannotOpen);
    EXPECT_EQ(Files(), QStringList{"Stale.bmp"});
}

TEST_F(SkinPackageTest, ThePackageFolderIsPrivateAndNeverAPlantedLink)
{
    const QString folder = SkinPackageFolder("Forest");
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(platform::TempFolder()));
    EXPECT_TRUE(folder.endsWith("/Skins/Forest/"));
    const QString elsewhere = home().root() + "/elsewhere";
    QDir().mkpath(elsewhere);
    const QString planted = platform::TempFolder() + "Skins/Planted";
    // Creating the link works only if the Skins folder already exists, so this step comes after
    // the first SkinPackageFolder call.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(planted).constData()), 0);
    // The link leads to a real directory, so merely asking whether the path is a folder would
    // accept it. An empty string is the refusal.
    EXPECT_TRUE(SkinPackageFolder("Planted").isEmpty());
}

}  // namespace
