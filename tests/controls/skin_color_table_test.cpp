/*
 * Checks how CSkinColorTable turns colour text into slot values. The parameterised cases feed
 * bytes straight to LoadBytes and look at one slot, while the SkinColorFile tests write a real
 * file into a private folder and go through LoadFile. Slots the text does not set are expected to
 * hold their built-in colours. A LoadFile that fails changes nothing, whereas one that succeeds
 * first resets what earlier loads had set.
 */
#include "controls/skin_color_table.h"

#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using platform::COLORREF;
using platform::RGB;

namespace {

// One row of the parser table: the bytes to load, the slot to look at and the colour it must hold.
// A line the parser rejects is written with Builtin(slot) as its expected value.
struct ColorFileCase {
    const char* name;
    QByteArray file;
    int slot;
    COLORREF expected;
};

COLORREF Builtin(int slot)
{
    return CSkinColorTable::DefaultColor(slot);
}

class ColorFileCases : public ::testing::TestWithParam<ColorFileCase> {};

TEST_P(ColorFileCases, SetsTheNamedSlotOrLeavesItBuiltIn)
{
    CSkinColorTable table;
    table.LoadBytes(GetParam().file);
    EXPECT_EQ(table.GetColor(GetParam().slot), GetParam().expected) << GetParam().name;
}

// Worked values: numbers keep their low byte, so 256, 300 and 511 become 0, 44 and 255, and
// 4294967297, which is 2^32 + 1, becomes 1. Blanks inside a number vanish, so "1 03" reads as 103,
// and in "-5,x6,7" only the digits count. A line without a key applies to the key before it, which
// is why 10,20,30 replaces 9,9,9. Two numbers or an empty one reject the line, while a fourth
// number is ignored.
INSTANTIATE_TEST_SUITE_P(
    Parser, ColorFileCases,
    ::testing::Values(
        ColorFileCase{"trailing comment", "tree_bg = 240, 246, 250 / pane background\n", SC_TREE_BG,
                      RGB(240, 246, 250)},
        ColorFileCase{"no blanks", "list_sel_line=103,141,195\n", SC_LIST_SEL_LINE, RGB(103, 141, 195)},
        ColorFileCase{"blanks everywhere", "list_sel_line = 1 03 , 141 , 195\r\n", SC_LIST_SEL_LINE,
                      RGB(103, 141, 195)},
        ColorFileCase{"tabs and carriage return", "\ttree_bg\t=\t1,\t2,\t3\r\n", SC_TREE_BG, RGB(1, 2, 3)},
        ColorFileCase{"comment line with /", "/tree_bg = 1,2,3\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"comment line with @", "@tree_bg = 1,2,3\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"inline comment", "tree_bg = 1,2,3 / note\n", SC_TREE_BG, RGB(1, 2, 3)},
        ColorFileCase{"capital letter in the key", "Tree_bg = 1,2,3\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"too few numbers", "tree_bg = 1,2\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"too many numbers", "tree_bg = 1,2,3,4\n", SC_TREE_BG, RGB(1, 2, 3)},
        ColorFileCase{"signs and letters skipped", "tree_bg = -5,x6,7\n", SC_TREE_BG, RGB(5, 6, 7)},
        ColorFileCase{"empty number", "tree_bg = 1,,3\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"values modulo 256", "tree_bg = 256,300,511\n", SC_TREE_BG, RGB(0, 44, 255)},
        ColorFileCase{"long number keeps its low byte", "tree_bg = 4294967297,0,0\n", SC_TREE_BG,
                      RGB(1, 0, 0)},
        ColorFileCase{"carried-over key", "tree_bg = 9,9,9\n10,20,30\n", SC_TREE_BG, RGB(10, 20, 30)},
        ColorFileCase{"value on the next line of a bare key", "menu_bg =\n7,8,9\n", SC_MENU_BG, RGB(7, 8, 9)},
        ColorFileCase{"unknown key", "tree_background = 1,2,3\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"byte-order mark spoils the first key",
                      "\xEF\xBB\xBFtree_bg = 1,2,3\nmenu_bg = 4,5,6\n", SC_TREE_BG, Builtin(SC_TREE_BG)},
        ColorFileCase{"byte-order mark leaves later keys", "\xEF\xBB\xBFtree_bg = 1,2,3\nmenu_bg = 4,5,6\n",
                      SC_MENU_BG, RGB(4, 5, 6)},
        ColorFileCase{"last line without line feed", "tree_bg = 1,2,3\nmenu_bg = 4,5,6", SC_MENU_BG,
                      RGB(4, 5, 6)},
        ColorFileCase{"first slot", "group_sel_text = 1,2,3\n", SC_GROUP_SEL_TEXT, RGB(1, 2, 3)},
        ColorFileCase{"last slot", "menu_bg_split = 1,2,3\n", SC_MENU_BG_SPLIT, RGB(1, 2, 3)}));

TEST(SkinColorTable, KeysAndBuiltInValuesFollowTheTable)
{
    // These slot numbers are fixed here, so inserting a key before them in the table breaks this
    // test.
    EXPECT_EQ(CSkinColorTable::SlotOfKey("tree_bg"), 44);
    EXPECT_EQ(CSkinColorTable::SlotOfKey("menu_bg"), 62);
    EXPECT_EQ(CSkinColorTable::SlotOfKey("common_outline"), 52);
    EXPECT_EQ(CSkinColorTable::SlotOfKey("nothing"), -1);
    EXPECT_EQ(Builtin(SC_TREE_BG), RGB(240, 246, 250));
    EXPECT_EQ(Builtin(SC_PROPERTIES_REGISTER_TEXT), RGB(222, 0, 0));
    EXPECT_EQ(Builtin(SC_CHANNEL_SEL_BG), RGB(96, 136, 211));
    // Going from slot to key and back must return the same slot, which also proves that no two
    // slots share a key.
    for (int slot = 0; slot < SC_COUNT; ++slot)
        EXPECT_EQ(CSkinColorTable::SlotOfKey(CSkinColorTable::KeyOfSlot(slot)), slot);
}

class SkinColorFile : public vexo::test::PrivateHomeTest {
protected:
    QString MakeFolder(const QString& fileName, const QByteArray& text)
    {
        // The trailing slash matters, since the file name is appended directly and the same string
        // is returned for LoadFile.
        const QString folder = home().root() + QStringLiteral("/skin/");
        QDir().mkpath(folder);
        // The QFile closes when this method returns, so the text is on disk before the caller
        // loads it.
        QFile file(folder + fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return folder;
    }
};

TEST_F(SkinColorFile, AFileSettingOneColourResetsEveryOtherSlot)
{
    CSkinColorTable table;
    // Sets two slots first. After the load, list_line_odd_bg must be back to its built-in value
    // although the new file does not mention it.
    table.LoadBytes("tree_bg = 1,2,3\nlist_line_odd_bg = 4,5,6\n");
    ASSERT_EQ(table.GetColor(SC_TREE_BG), RGB(1, 2, 3));
    ASSERT_TRUE(table.LoadFile(MakeFolder(QStringLiteral("skin_color.txt"), "menu_bg = 10,20,30\n")));
    EXPECT_EQ(table.GetColor(SC_MENU_BG), RGB(10, 20, 30));
    for (int slot = 0; slot < SC_COUNT; ++slot) {
        if (slot != SC_MENU_BG) {
            EXPECT_EQ(table.GetColor(slot), Builtin(slot)) << CSkinColorTable::KeyOfSlot(slot);
        }
    }
}

TEST_F(SkinColorFile, MissingFileAndDefaultFolderLeaveTheSlotsAlone)
{
    CSkinColorTable table;
    table.LoadBytes("tree_bg = 1,2,3\n");
    // The reset must not run before the file has been found, or tree_bg would lose its 1,2,3 here.
    EXPECT_FALSE(table.LoadFile(home().root() + QStringLiteral("/no-such-skin/")));
    // The folder name Default is reported as not loaded, just like a missing file.
    EXPECT_FALSE(table.LoadFile(QStringLiteral("Default")));
    EXPECT_EQ(table.GetColor(SC_TREE_BG), RGB(1, 2, 3));
}

TEST_F(SkinColorFile, TheFileNameMatchesWhateverItsCase)
{
    CSkinColorTable table;
    // The name on disk is in capitals, so a plain lookup of the lower-case name would miss it on a
    // case-sensitive file system.
    ASSERT_TRUE(table.LoadFile(MakeFolder(QStringLiteral("SKIN_COLOR.TXT"), "tree_bg = 1,2,3\n")));
    EXPECT_EQ(table.GetColor(SC_TREE_BG), RGB(1, 2, 3));
}

TEST_F(SkinColorFile, AnEmptyFileCountsAsReadWithBuiltInColours)
{
    CSkinColorTable table;
    table.LoadBytes("tree_bg = 1,2,3\n");
    // Success here means that the file could be read, not that it set a colour: tree_bg falls back
    // from 1,2,3 to its built-in value.
    EXPECT_TRUE(table.LoadFile(MakeFolder(QStringLiteral("skin_color.txt"), "")));
    EXPECT_EQ(table.GetColor(SC_TREE_BG), Builtin(SC_TREE_BG));
}

TEST(SkinColorTable, ParseColorText)
{
    EXPECT_EQ(CSkinColorTable::ParseColorText(QStringLiteral("1, 2, 3")), RGB(1, 2, 3));
    // The error value has all bits set. RGB() leaves the top byte zero, so no parsed colour can
    // equal it.
    EXPECT_EQ(CSkinColorTable::ParseColorText(QString()), static_cast<COLORREF>(-1));
    EXPECT_EQ(CSkinColorTable::ParseColorText(QStringLiteral("1,2")), static_cast<COLORREF>(-1));
}

}  // namespace
