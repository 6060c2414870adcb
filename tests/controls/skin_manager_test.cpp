/*
 * Loads skins from the built-in resources, from folders and from packages, and checks the parts,
 * colours, logos and icons that a CSkinManager then hands out. The usual path is to set the skin
 * path, construct a manager, which loads that skin at once, and call ApplySkin after a further
 * change of path. The skin path and the broadcast targets belong to the whole process and not to
 * one manager, so the fixture resets them before each test. Later tests cover failed loads, the
 * broadcast to windows, the lifetime of the shared manager and a small set of values that is
 * locked while closing.
 */
#include "controls/skin_manager.h"
#include "controls/resource_ids.h"
#include "controls/skin_dialog.h"
#include "controls/skin_list_box.h"
#include "controls/skin_value_set.h"
#include "platform/window.h"
#include "skin_test_support.h"
#include "support/child_process.h"
#include "support/private_home.h"
#include "support/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFileInfo>
#include <cstring>
#include <map>

using platform::RGB;
using namespace skin_test;

namespace {

class SkinManagerTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        SetSkinPath(QStringLiteral("Default"));
        // Empty targets make sure that no function left by an earlier test is called for windows
        // that no longer exist.
        SetSkinChangeTargets({}, {});
    }
    // The closing slash is part of the result because file names are appended to a skin path
    // directly.
    QString Folder(const QString& name) { return home().root() + u'/' + name + u'/'; }
};

TEST_F(SkinManagerTest, BuiltInSkinGivesEveryPartAtItsTableSize)
{
    CSkinManager manager;
    // Part 0 is an empty bitmap, but the pointer is still valid, so it can be asked without a null
    // check.
    EXPECT_TRUE(manager.GetPart(0)->isNull());
    for (int part = 1; part < kSkinPartCount; ++part) {
        // The built-in skin has no logos. Their parts stay empty, and the flags checked below say
        // so.
        if (part == SKIN_PART_LEFTLOGO || part == SKIN_PART_RIGHTLOGO)
            continue;
        const CBitmap* bitmap = manager.GetPart(part);
        ASSERT_TRUE(bitmap->HasBitmap()) << "part " << part;
        EXPECT_EQ(bitmap->size(), SkinPartCellOf(part).size()) << "part " << part;
    }
    EXPECT_FALSE(manager.HasLeftLogo());
    EXPECT_FALSE(manager.HasRightLogo());
    EXPECT_TRUE(manager.GetPart(SKIN_PART_LEFTLOGO)->isNull());
    for (int slot = 0; slot < SC_COUNT; ++slot)
        EXPECT_EQ(manager.GetColor(slot), CSkinColorTable::DefaultColor(slot));
    EXPECT_EQ(manager.GetSmallIcon().size(), QSize(16, 16));
    EXPECT_EQ(manager.GetLargeIcon().size(), QSize(32, 32));
}

TEST_F(SkinManagerTest, BuiltInBitmapsHaveTheSizesThePartsAreCutFrom)
{
    for (int source = 0; source < SKIN_SRC_COUNT; ++source) {
        const SkinSourceFile& file = SkinSource(source);
        // A source without a resource id has no built-in bitmap to measure.
        if (file.resourceId == 0)
            continue;
        EXPECT_EQ(LoadResourceBitmap(file.resourceId).size(), file.builtInSize) << source;
    }
    // Parts are the pixels of their rectangles in the built-in bitmap.
    CSkinManager manager;
    const QImage buttons = LoadResourceBitmap(IDB_BUTTONS);
    // Part 23 is the fourth state of the third button. Rows are 26 apart and cells 73 by 25, so
    // its rectangle starts at x 219, y 52.
    EXPECT_EQ(manager.GetPart(12 + 4 * 2 + 3)->image(), buttons.copy(73 * 3, 26 * 2, 73, 25));
    EXPECT_EQ(manager.GetPart(60)->image(), buttons.copy(101, 234, 64, 25));
    const QImage popup = LoadResourceBitmap(IDB_NEWPOST_POPUP);
    EXPECT_EQ(manager.GetPart(180)->image(), popup.copy(0, 20, 30, 25));
}

TEST_F(SkinManagerTest, EveryStateOfAFourStateButtonLooksDifferent)
{
    CSkinManager manager;
    for (int row = 0; row < 12; ++row) {
        // Both forms continue one sequence: row 8 starts at part 44 and row 9 at 48, so the loop
        // covers parts 12 to 59 in groups of four.
        const int first = row < 9 ? 12 + 4 * row : 48 + 4 * (row - 9);
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(manager.GetPart(first + a)->image(), manager.GetPart(first + b)->image())
                    << "parts " << first + a << " and " << first + b;
    }
}

// The parts a control cuts into images of its own size: the built-in and the sample skin give
// each one room for every image, at the control's height, and no two states look alike.
TEST_F(SkinManagerTest, PartsCutByTheirControlsFitTheCutAndShowEachState)
{
    struct Case {
        int part;
        int statesPerImage;  // images that make one state (the button's left cap, middle, right cap)
    } cases[] = {{60, 3}, {154, 1}, {158, 1}};
    for (const QString& skin : {QStringLiteral("Default"), SamplePackage()}) {
        SetSkinPath(skin);
        CSkinManager manager;
        ASSERT_TRUE(manager.ApplySkin(false)) << skin.toStdString();
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << skin.toStdString() << " part " << c.part);
            // How the control cuts the part: the number of images and the size of one. The
            // expectations use the control's own numbers, so a skin part that no longer fits them
            // is noticed.
            const SkinPartSlices cut = SkinPartSlicesOf(c.part);
            // With a count of 0 the loop below would not run and the test would pass without
            // checking anything.
            ASSERT_GT(cut.count, 0);
            const QImage part = manager.GetPart(c.part)->image();
            EXPECT_EQ(part.height(), cut.size.height());
            // The part may be wider than its images need: part 60 is 64 wide in the built-in
            // bitmap, while four states of three images, each 5 wide, take 60.
            EXPECT_GE(part.width(), cut.count * cut.size.width());
            QList<QImage> states;
            for (int first = 0; first < cut.count; first += c.statesPerImage) {
                // The images of one state are put side by side before comparing, since two states
                // may share a cap or a middle and still differ as a whole.
                QImage state(cut.size.width() * c.statesPerImage, cut.size.height(), QImage::Format_RGB32);
                for (int k = 0; k < c.statesPerImage; ++k) {
                    const QImage image =
                        part.copy((first + k) * cut.size.width(), 0, cut.size.width(), cut.size.height());
                    for (int y = 0; y < image.height(); ++y)
                        for (int x = 0; x < image.width(); ++x)
                            state.setPixel(k * cut.size.width() + x, y, image.pixel(x, y));
                }
                // Each state is compared with those before it and then added, so no pair is missed
                // and none is compared with itself.
                for (const QImage& other : states)
                    EXPECT_NE(state, other) << "state from image " << first;
                states.append(state);
            }
        }
        // Each state of the stretchable button has a left and a right edge: its caps differ
        // from its middle slice.
        const QImage buttons = manager.GetPart(60)->image();
        // A state takes 15 pixels: for state 2 the left cap starts at x 30, the middle at 35 and
        // the right cap at 40.
        for (int state = 0; state < 4; ++state) {
            const QImage left = buttons.copy(15 * state, 0, 5, 25);
            const QImage middle = buttons.copy(15 * state + 5, 0, 5, 25);
            const QImage right = buttons.copy(15 * state + 10, 0, 5, 25);
            EXPECT_NE(left, middle) << state;
            EXPECT_NE(right, middle) << state;
            EXPECT_NE(right, left) << state;
            EXPECT_EQ(middle.pixel(0, 12), middle.pixel(4, 12)) << state;  // stretches evenly
        }
    }
}

// The file's height decides for parts 52 to 59 as a group: below 286 they all come from the
// built-in bitmap, from 286 on they all come from the file, even those it does not fully cover.
struct ButtonsHeightCase {
    int height;
    bool lateFromFile;
};

class ButtonsHeight : public SkinManagerTest, public ::testing::WithParamInterface<ButtonsHeightCase> {};

TEST_P(ButtonsHeight, PartsOfTheThirdSmallRowComeFromTheFileOnlyWhenItIsHighEnough)
{
    const QString folder = Folder(QStringLiteral("short"));
    QDir().mkpath(folder);
    // One flat colour lets a single pixel tell whether a part came from this file.
    WriteBmp(folder + QStringLiteral("Buttons.bmp"), QSize(292, GetParam().height), qRgb(200, 10, 10));
    SetSkinPath(folder);
    CSkinManager manager;
    // A folder with just one skin bitmap is a valid skin and loads without an error.
    ASSERT_TRUE(manager.GetLastError().isEmpty()) << manager.GetLastError().toStdString();
    const QImage builtIn = LoadResourceBitmap(IDB_BUTTONS);
    // These parts come from the file at each tested height. Part 60 ends lowest of those whose
    // place is known here, at y 234 + 25 = 259, which is also the smallest height tested.
    for (int part : {12, 47, 48, 51, 60})
        EXPECT_EQ(manager.GetPart(part)->image().pixel(0, 0), qRgb(200, 10, 10)) << part;
    for (int part = 52; part <= 59; ++part) {
        const QImage& picture = manager.GetPart(part)->image();
        const QRect cell = SkinPartCellOf(part).cell;
        if (!GetParam().lateFromFile) {
            EXPECT_EQ(picture, builtIn.copy(cell)) << part;
        } else if (cell.bottom() < GetParam().height) {
            EXPECT_EQ(picture.pixel(0, 0), qRgb(200, 10, 10)) << part;
        } else {  // the file ends above this row: its pixels are black, as cut from outside a bitmap
            EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 0)) << part;
        }
    }
}

// 285 and 286 lie on both sides of the limit, and 259 is the least height a skin may have for this
// bitmap.
INSTANTIATE_TEST_SUITE_P(Rule, ButtonsHeight,
                         ::testing::Values(ButtonsHeightCase{285, false}, ButtonsHeightCase{286, true},
                                           ButtonsHeightCase{311, true}, ButtonsHeightCase{259, false}));

TEST_F(SkinManagerTest, FolderFilesMatchWhateverTheirCase)
{
    const QString folder = Folder(QStringLiteral("cases"));
    QDir().mkpath(folder);
    // File names on Linux differ by case, so the loader has to match them itself. Both files here
    // are written in a case unlike the usual one.
    WriteBmp(folder + QStringLiteral("mainskin.BMP"), QSize(274, 61), qRgb(1, 2, 3));
    QFile colours(folder + QStringLiteral("Skin_Color.TXT"));
    ASSERT_TRUE(colours.open(QIODevice::WriteOnly));
    colours.write("tree_bg = 9, 8, 7\n");
    // Closing writes out the buffered text before the manager reads the file.
    colours.close();
    SetSkinPath(folder);
    CSkinManager manager;
    EXPECT_EQ(manager.GetPart(1)->image().pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(manager.GetColor(SC_TREE_BG), RGB(9, 8, 7));
}

// The flag and the part are separate. After a change to a skin without a logo the flag is false,
// but the part still holds the earlier bitmap, so code that draws the logo must ask the flag
// first.
TEST_F(SkinManagerTest, LogoFlagsFollowTheSkinAndThePartKeepsTheOlderLogo)
{
    const QString withLogo = Folder(QStringLiteral("logo"));
    const QString without = Folder(QStringLiteral("plain"));
    CopyBuiltInSkin(withLogo);
    CopyBuiltInSkin(without);
    WriteBmp(withLogo + QStringLiteral("LeftLogo.bmp"), QSize(40, 20), qRgb(0, 200, 0));
    SetSkinPath(withLogo);
    CSkinManager manager;
    EXPECT_TRUE(manager.HasLeftLogo());
    EXPECT_FALSE(manager.HasRightLogo());
    EXPECT_EQ(manager.GetPart(SKIN_PART_LEFTLOGO)->size(), QSize(40, 20));
    SetSkinPath(without);
    ASSERT_TRUE(manager.ApplySkin(false));
    EXPECT_FALSE(manager.HasLeftLogo());
    EXPECT_EQ(manager.GetPart(SKIN_PART_LEFTLOGO)->image().pixel(0, 0), qRgb(0, 200, 0));
}

TEST_F(SkinManagerTest, GetPartSizeAnswersOnlyForTheSplitterParts)
{
    CSkinManager manager;
    for (int part : {0, 1, 90, 146, 149, 184}) {
        // An unlikely start value shows that the call leaves the size untouched for these parts. A
        // caller must therefore set its own default first. 146 and 149 are the neighbours of the
        // two parts that do answer.
        QSize size(-7, -7);
        manager.GetPartSize(part, &size);
        EXPECT_EQ(size, QSize(-7, -7)) << part;
    }
    for (int part : {147, 148}) {
        QSize size;
        manager.GetPartSize(part, &size);
        EXPECT_EQ(size, QSize(3, 3)) << part;
    }
}

TEST_F(SkinManagerTest, SamplePackageUnpacksPrivatelyAndBringsItsColoursAndLogo)
{
    const QString package = home().root() + QStringLiteral("/Forest.vkz");
    ASSERT_TRUE(QFile::copy(SamplePackage(), package));
    SetSkinPath(package);
    CSkinManager manager;
    ASSERT_TRUE(manager.GetLastError().isEmpty()) << manager.GetLastError().toStdString();
    // A colour unlike the default proves that the package's own colours were read.
    EXPECT_NE(manager.GetColor(SC_CHANNEL_SEL_BG), CSkinColorTable::DefaultColor(SC_CHANNEL_SEL_BG));
    EXPECT_TRUE(manager.HasLeftLogo());
    for (int part = 1; part < kSkinPartCount; ++part) {
        if (part != SKIN_PART_RIGHTLOGO && part != SKIN_PART_LEFTLOGO) {
            EXPECT_EQ(manager.GetPart(part)->size(), SkinPartCellOf(part).size()) << part;
        }
    }
    // The folder takes its name from the package without the extension: Forest.vkz is unpacked
    // into Skins/Forest/.
    const QString folder = platform::TempFolder() + QStringLiteral("Skins/Forest/");
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("MainSkin.bmp")));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    // The mask keeps the permission bits; 0700 means that just the owner can read, write or enter
    // the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The path still names the package and not the folder it was unpacked into.
    EXPECT_EQ(GetSkinPath(), package);
}

// A skin that cannot be loaded leaves every part, colour and the skin path as they were.
struct BadSkinCase {
    const char* name;
    // A function and not a finished path, because the private home folder exists only while a test
    // runs, long after the cases are listed.
    std::function<QString(const QString& root)> make;  // returns the skin path
    QString error;                                     // what the error text says
};

class BadSkin : public SkinManagerTest, public ::testing::WithParamInterface<BadSkinCase> {};

TEST_P(BadSkin, KeepsTheCurrentSkin)
{
    // The test starts from the sample skin because it differs from the built-in one. A fallback to
    // the built-in skin would then show up as a change.
    const QString good = home().root() + QStringLiteral("/Forest.vkz");
    ASSERT_TRUE(QFile::copy(SamplePackage(), good));
    SetSkinPath(good);
    CSkinManager manager;
    ASSERT_TRUE(manager.GetLastError().isEmpty());
    const QList<QImage> before = PartPictures(manager);
    const platform::COLORREF colour = manager.GetColor(SC_CHANNEL_SEL_BG);

    SetSkinPath(GetParam().make(home().root()));
    EXPECT_FALSE(manager.ApplySkin(false)) << GetParam().name;
    EXPECT_TRUE(manager.GetLastError().contains(GetParam().error)) << manager.GetLastError().toStdString();
    // The bad path was set above, so the failed call has to put the earlier one back.
    EXPECT_EQ(GetSkinPath(), good);
    EXPECT_EQ(manager.GetColor(SC_CHANNEL_SEL_BG), colour);
    EXPECT_TRUE(manager.HasLeftLogo());
    const QList<QImage> after = PartPictures(manager);
    // Stops at the first part that differs, since the rest would most likely repeat the same
    // failure.
    for (int part = 0; part < kSkinPartCount; ++part)
        ASSERT_EQ(before[part], after[part]) << GetParam().name << " part " << part;
}

QString WriteFolderWith(const QString& root, const QString& name, const QByteArray& bytes)
{
    const QString folder = root + QStringLiteral("/bad/");
    // A complete copy of the built-in skin comes first, so the file written next is the one thing
    // wrong with the folder.
    CopyBuiltInSkin(folder);
    QFile file(folder + name);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
    return folder;
}

// A BMP header that claims a picture far larger than any skin bitmap.
QByteArray HugeBmpHeader()
{
    // Starts from a real, tiny BMP so that everything in it except the two sizes is valid.
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "BMP");
    const qint32 side = 60000;
    // In a BMP file the width is stored at byte 18 and the height at byte 22, four bytes each. The
    // pixel data stays that of a 2 by 2 picture, so the size has to be refused from the header,
    // before memory for 60000 × 60000 pixels is asked for.
    std::memcpy(bytes.data() + 18, &side, 4);
    std::memcpy(bytes.data() + 22, &side, 4);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSkin,
    ::testing::Values(
        BadSkinCase{"missing folder", [](const QString& root) { return root + QStringLiteral("/nowhere/"); },
                    QStringLiteral("does not exist")},
        BadSkinCase{"folder without skin files",
                    [](const QString& root) {
                        QDir().mkpath(root + QStringLiteral("/empty"));
                        return root + QStringLiteral("/empty/");
                    },
                    QStringLiteral("holds no skin files")},
        BadSkinCase{"unreadable bitmap",
                    [](const QString& root) {
                        return WriteFolderWith(root, QStringLiteral("MainSkin.bmp"), "not a bitmap at all");
                    },
                    QStringLiteral("is not a readable bitmap")},
        BadSkinCase{"bitmap too small",
                    [](const QString& root) {
                        // The empty extra file "x" has no effect of its own; the call serves to
                        // get a full copy of the skin, in which the next line replaces one bitmap.
                        const QString folder = WriteFolderWith(root, QStringLiteral("x"), "");
                        WriteBmp(folder + QStringLiteral("Buttons.bmp"), QSize(292, 200), qRgb(1, 1, 1));
                        return folder;
                    },
                    QStringLiteral("the skin needs at least 292 × 259")},
        BadSkinCase{"bitmap too large",
                    [](const QString& root) {
                        return WriteFolderWith(root, QStringLiteral("TabCtrl.bmp"), HugeBmpHeader());
                    },
                    QStringLiteral("60000 × 60000 pixels, larger than")},
        BadSkinCase{"package that is no archive",
                    [](const QString& root) {
                        QFile file(root + QStringLiteral("/broken.vkz"));
                        file.open(QIODevice::WriteOnly);
                        // The right first letters with no archive behind them end in the same
                        // error as a folder without skin files.
                        file.write("PK not really");
                        return root + QStringLiteral("/broken.vkz");
                    },
                    QStringLiteral("holds no skin files")},
        BadSkinCase{"package named only by its extension",
                    [](const QString& root) {
                        // Without its extension nothing is left of the name, and the folder for
                        // unpacking could not be named.
                        QFile::copy(SamplePackage(), root + QStringLiteral("/.vkz"));
                        return root + QStringLiteral("/.vkz");
                    },
                    QStringLiteral("gives no usable skin name")},
        BadSkinCase{"package extension in capitals is a folder prefix",
                    [](const QString& root) {
                        // The extension is matched by case. A name in ".VKZ" is no package, even
                        // though the content is one, and is used as the start of file names that
                        // do not exist.
                        QFile::copy(SamplePackage(), root + QStringLiteral("/Upper.VKZ"));
                        return root + QStringLiteral("/Upper.VKZ");
                    },
                    QStringLiteral("holds no skin files")},
        BadSkinCase{"package bomb",
                    [](const QString& root) {
                        const QString path = root + QStringLiteral("/Bomb.vkz");
                        // 20 << 20 is 20971520 zero bytes, which compress to a small file, so the
                        // size of the package alone does not reveal the problem.
                        vexo::test::WriteZip(path, {{"MainSkin.bmp", QByteArray(20 << 20, '\0')}}, 9);
                        return path;
                    },
                    QStringLiteral("is too large")}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores. Spaces are replaced here, so a
        // case name must not use other signs.
        QString name = QString::fromLatin1(info.param.name);
        name.replace(u' ', u'_');
        return name.toStdString();
    });

// A new manager has no earlier skin to keep, unlike in the cases above. It takes the built-in one
// and sets the path to match, but keeps the error text so that the failure can still be reported.
TEST_F(SkinManagerTest, TheFirstSkinFallsBackToTheBuiltInOneWhenItCannotBeLoaded)
{
    SetSkinPath(home().root() + QStringLiteral("/nowhere/"));
    CSkinManager manager;
    EXPECT_FALSE(manager.GetLastError().isEmpty());
    EXPECT_EQ(GetSkinPath(), QStringLiteral("Default"));
    EXPECT_EQ(manager.GetPart(1)->size(), QSize(10, 61));
    EXPECT_EQ(manager.GetPart(1)->image(), LoadResourceBitmap(IDB_MAINSKIN).copy(0, 0, 10, 61));
}

// Counts the skin-change messages each window receives.
class Recorder : public platform::Window {
public:
    // The map is held by reference and must outlive the window.
    Recorder(std::map<QString, int>& counts, const QString& name, QWidget* parent = nullptr,
             Qt::WindowFlags flags = {})
        : platform::Window(parent, flags), counts_(counts), name_(name)
    {
    }
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        // Counts the message only when both parameters are 0, so a broadcast that sends other
        // values fails the test. The message still goes on to the base class.
        if (message == WM_VEXO_SKINCHANGED && wParam == 0 && lParam == 0)
            ++counts_[name_];
        return platform::Window::windowProc(message, wParam, lParam);
    }

private:
    std::map<QString, int>& counts_;
    QString name_;
};

TEST_F(SkinManagerTest, BroadcastReachesEveryWindowOfBothTreesOnce)
{
    // Declared before the windows, so it is destroyed after them. Child windows likewise follow
    // their parents, which lets each child leave its parent before the parent would delete it.
    std::map<QString, int> counts;
    Recorder main(counts, QStringLiteral("main"));
    Recorder child(counts, QStringLiteral("child"), &main);
    QWidget plain(&main);  // a plain widget between windows
    Recorder grandchild(counts, QStringLiteral("grandchild"), &plain);
    Recorder deep(counts, QStringLiteral("deep"), &grandchild);
    // Has main as its parent but is a top-level window of its own, so the broadcast must not reach
    // it; neither it nor the unrelated window appears in the expected map.
    Recorder owned(counts, QStringLiteral("owned dialog"), &main, Qt::Dialog);
    Recorder other(counts, QStringLiteral("other top-level"));
    Recorder enclosure(counts, QStringLiteral("enclosure"));
    Recorder enclosureChild(counts, QStringLiteral("enclosure child"), &enclosure);
    // The targets are functions, asked for a handle when they are needed. They refer to local
    // windows and are therefore cleared at the end of the test.
    SetSkinChangeTargets([&] { return main.handle(); }, [&] { return enclosure.handle(); });

    CSkinManager manager;
    EXPECT_TRUE(counts.empty());  // construction applies without broadcast
    ASSERT_TRUE(manager.ApplySkin(true));
    const std::map<QString, int> expected = {{"main", 1}, {"child", 1},     {"grandchild", 1},
                                             {"deep", 1}, {"enclosure", 1}, {"enclosure child", 1}};
    EXPECT_EQ(counts, expected);

    counts.clear();
    // An empty handle reaches no window, and a handle inside a tree reaches that window and not
    // its parent: only child is counted.
    CSkinManager::BroadcastSkinChanged(platform::WindowHandle());
    CSkinManager::BroadcastSkinChanged(child.handle());
    EXPECT_EQ(counts, (std::map<QString, int>{{"child", 1}}));

    // A failed apply announces nothing.
    counts.clear();
    SetSkinPath(home().root() + QStringLiteral("/nowhere/"));
    EXPECT_FALSE(manager.ApplySkin(true));
    EXPECT_TRUE(counts.empty());
    SetSkinChangeTargets({}, {});
}

// After the program's exit ended its manager (its holder is the only one here), a skinned control
// made late still draws: the manager then is one of the built-in skin, the same at every call, and
// the user's skin path stays as it was. Each failure is its own exit code.
VEXO_TEST_CHILD(skins_after_the_programs_manager_ended)
{
    // This folder need not exist: the late manager must neither load from it nor replace the path.
    SetSkinPath(QStringLiteral("/the/users/Blue/"));
    DeleteSkinManager();
    CSkinManager* late = GetSkinManager();
    if (late == nullptr)
        return 2;
    if (GetSkinManager() != late)
        return 3;
    for (int part = 1; part < kSkinPartCount; ++part) {
        if (part != SKIN_PART_LEFTLOGO && part != SKIN_PART_RIGHTLOGO &&
            late->GetPart(part)->size() != SkinPartCellOf(part).size())
            return 4;
    }
    for (int slot = 0; slot < SC_COUNT; ++slot) {
        if (late->GetColor(slot) != CSkinColorTable::DefaultColor(slot))
            return 5;
    }
    if (GetSkinPath() != QStringLiteral("/the/users/Blue/"))
        return 6;
    // The dialog is declared before the list it owns, so the list is destroyed first and is not
    // deleted by its parent.
    CSkinDialog dialog(100, nullptr, QStringLiteral("late"));
    dialog.resize(300, 200);
    CSkinListBox list(&dialog);
    list.setGeometry(20, 40, 200, 100);
    list.AddString(QStringLiteral("a late row"));
    dialog.show();
    // Lets the pending show and paint events run before pictures are taken.
    QApplication::processEvents();
    if (list.grab().isNull())
        return 8;
    const QImage shot = dialog.grab().toImage();
    // The frame's corner is the built-in part's.
    if ((shot.pixel(0, 0) | 0xFF000000u) != (late->GetPart(61)->image().pixel(0, 0) | 0xFF000000u))
        return 7;
    return 0;
}

// Runs in a child process because ending the program's manager lasts for the rest of the process
// and would change the tests that follow. The exit code says which check failed.
TEST_F(SkinManagerTest, AControlMadeAfterTheProgramsManagerEndedDrawsWithTheBuiltInSkin)
{
    const vexo::test::ChildOutcome child = vexo::test::RunChild("skins_after_the_programs_manager_ended");
    ASSERT_TRUE(child.finished);
    EXPECT_FALSE(child.crashed) << child.standardError.constData();
    EXPECT_EQ(child.exitCode, 0) << child.standardError.constData();
}

// The manager lives in the innermost holder alive: made by the first call, the same one after,
// deleted by DeleteSkinManager, which ends its holder so the outer holder's answers again and a
// late call (as at the program's exit) makes and loads no second manager.
TEST_F(SkinManagerTest, GetSkinManagerAnswersTheInnermostHoldersManager)
{
    CSkinManager* outer = GetSkinManager();  // the test program's own holder
    ASSERT_NE(outer, nullptr);
    {
        CSkinManagerHolder program;
        // Existing() reports without creating, so it is null until the first GetSkinManager call.
        EXPECT_EQ(program.Existing(), nullptr);
        CSkinManager* first = GetSkinManager();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first, outer);
        EXPECT_EQ(program.Existing(), first);
        EXPECT_EQ(GetSkinManager(), first);
        EXPECT_TRUE(first->GetPart(12)->HasBitmap());
        DeleteSkinManager();
        EXPECT_EQ(program.Existing(), nullptr);
        EXPECT_EQ(GetSkinManager(), outer);
        // An ended holder stays empty: even Get() does not make a second manager, although the
        // holder object is still alive.
        EXPECT_EQ(program.Get(), nullptr);
        EXPECT_EQ(program.Existing(), nullptr);
    }
    EXPECT_EQ(GetSkinManager(), outer);

    // Holders that end out of turn leave the chain whole.
    auto first = std::make_unique<CSkinManagerHolder>();
    auto second = std::make_unique<CSkinManagerHolder>();
    CSkinManager* inner = GetSkinManager();
    EXPECT_EQ(second->Existing(), inner);
    // The inner holder was linked to this one. It must go on answering and, when it ends too, lead
    // back to the test program's own holder.
    first.reset();
    EXPECT_EQ(GetSkinManager(), inner);
    second.reset();
    EXPECT_EQ(GetSkinManager(), outer);
}

}  // namespace

namespace {

class SkinIconTest : public SkinManagerTest {};

TEST_F(SkinIconTest, TheSkinsIconGivesBothSizesOrBothAreTheProgramsIcon)
{
    // The program's own icons, taken from the built-in skin, are the reference for the fallback at
    // the end.
    CSkinManager builtIn;
    const QImage programSmall = builtIn.GetSmallIcon();
    const QImage programLarge = builtIn.GetLargeIcon();
    ASSERT_FALSE(programSmall.isNull());

    const QString folder = Folder(QStringLiteral("icon"));
    CopyBuiltInSkin(folder);
    // One picture of 48 by 48, neither of the wanted sizes, so both icons have to be scaled from
    // it.
    QImage red(48, 48, QImage::Format_ARGB32);
    red.fill(qRgb(220, 0, 0));
    // The copied icon goes first, so that just one file matches when case is ignored.
    QFile::remove(folder + QStringLiteral("Ico_Main.ico"));
    ASSERT_TRUE(red.save(folder + QStringLiteral("ico_main.ICO"), "ICO"));
    SetSkinPath(folder);
    CSkinManager manager;
    EXPECT_EQ(manager.GetSmallIcon().size(), QSize(16, 16));
    EXPECT_EQ(manager.GetLargeIcon().size(), QSize(32, 32));
    EXPECT_EQ(manager.GetSmallIcon().pixel(8, 8), qRgb(220, 0, 0));
    EXPECT_EQ(manager.GetLargeIcon().pixel(16, 16), qRgb(220, 0, 0));

    QFile broken(folder + QStringLiteral("ico_main.ICO"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not an icon");
    broken.close();
    // An unreadable icon does not make the skin fail, unlike an unreadable bitmap. Both sizes go
    // back to the program's icon together.
    ASSERT_TRUE(manager.ApplySkin(false));
    EXPECT_EQ(manager.GetSmallIcon(), programSmall);
    EXPECT_EQ(manager.GetLargeIcon(), programLarge);
}

}  // namespace

namespace {

TEST_F(SkinManagerTest, AnEmptyPathLooksInTheCurrentFolderAndGivesTheBuiltInSkin)
{
    CSkinManager builtIn;
    const QList<QImage> expected = PartPictures(builtIn);
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process. It points to the private home, which has no
    // skin files at its top, and is restored as soon as the constructor has loaded the skin,
    // before any check can fail.
    ASSERT_TRUE(QDir::setCurrent(home().root()));
    SetSkinPath(QString());
    CSkinManager manager;
    QDir::setCurrent(previous);
    // Finding no skin files is not an error for an empty path, while a named folder without them
    // is refused.
    EXPECT_TRUE(manager.GetLastError().isEmpty()) << manager.GetLastError().toStdString();
    EXPECT_EQ(PartPictures(manager), expected);
    EXPECT_EQ(manager.GetColor(SC_TREE_BG), CSkinColorTable::DefaultColor(SC_TREE_BG));
}

}  // namespace

// The set returns whether it changed: a second add and a removal of a missing value both give
// false. While the flag is true a removal is refused and the value stays.
TEST(SkinValueSet, AddsOnceAndRefusesRemovingWhileClosing)
{
    std::atomic<bool> closing{false};
    SetSkinValueClosingFlag(&closing);
    EXPECT_TRUE(AddSkinValue(7));
    EXPECT_FALSE(AddSkinValue(7));
    closing = true;
    EXPECT_FALSE(RemoveSkinValue(7));
    EXPECT_TRUE(HasSkinValue(7));
    closing = false;
    EXPECT_TRUE(RemoveSkinValue(7));
    EXPECT_FALSE(RemoveSkinValue(7));
    // The flag is a local variable known to the set by address, so it has to be taken away before
    // it goes out of scope.
    SetSkinValueClosingFlag(nullptr);
}
