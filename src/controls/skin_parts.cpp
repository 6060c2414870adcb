/*
 * Maps each skin part number to the bitmap it is cut from and the rectangle it occupies there. The
 * table is filled once, on the first lookup, and lives until the program ends, so references
 * handed out stay valid. Part and source numbers are plain array indexes with no range check, so
 * callers must pass numbers inside the tables. The minimum size of a source is worked out from the
 * same cells, so moving a cell can also change that minimum.
 */
#include "controls/skin_parts.h"

#include "controls/resource_ids.h"

#include <array>

namespace {

// The SkinSourceId value is the index, so a row has to stand at the same place as its name in the
// enum.
constexpr SkinSourceFile kSources[SKIN_SRC_COUNT] = {
    {"MainSkin.bmp", IDB_MAINSKIN, QSize(274, 61)},
    {"SearchBtn.bmp", IDB_SEARCHBTN, QSize(327, 24)},
    {"Splitter.bmp", IDB_SPLITTER, QSize(7, 3)},
    {"ExplorBar.bmp", IDB_EXPLORBAR, QSize(224, 160)},
    {"TabCtrl.bmp", IDB_TABCTRL, QSize(154, 28)},
    {"ListCtrl.bmp", IDB_LISTCTRL, QSize(330, 32)},
    {"Repository.bmp", IDB_REPOSITORY, QSize(573, 112)},
    {"TrayIcon.bmp", IDB_TRAYICON, QSize(225, 16)},
    {"CustomDlg.bmp", IDB_CUSTOMDLG, QSize(32, 39)},
    {"Buttons.bmp", IDB_BUTTONS, QSize(292, 311)},
    {"Login.bmp", IDB_LOGIN, QSize(228, 76)},
    {"MessageBox.bmp", IDB_MESSAGEBOX, QSize(183, 45)},
    {"EnableExpand.bmp", IDB_ENABLEEXPAND, QSize(252, 23)},
    {"Notify.bmp", IDB_NOTIFY, QSize(200, 132)},
    {"LeftLogo.bmp", 0, QSize()},
    {"RightLogo.bmp", 0, QSize()},
    {nullptr, IDB_NEWPOST_POPUP, QSize(209, 45)},
};

using Table = std::array<SkinPartCell, kSkinPartCount>;

Table BuildTable()
{
    // Part 0 is not set below and keeps the defaults: SKIN_SRC_NONE, an empty rectangle and a
    // count of 1.
    Table t{};
    // x, y, w and h describe the first image alone; further images follow to its right without a
    // gap. Part 11 starts at x 94 with twelve images 15 wide, so it ends at 94 + 12 × 15 = 274,
    // the full width of its bitmap.
    auto set = [&t](int part, int source, int x, int y, int w, int h, int count = 1) {
        t[static_cast<size_t>(part)] = SkinPartCell{source, QRect(x, y, w, h), count};
    };
    for (int k = 0; k < 3; ++k)
        set(1 + k, SKIN_SRC_MAINSKIN, 11 * k, 0, 10, 61);
    set(4, SKIN_SRC_MAINSKIN, 76, 0, 8, 8);
    set(5, SKIN_SRC_MAINSKIN, 85, 0, 8, 8);
    set(6, SKIN_SRC_MAINSKIN, 76, 9, 8, 8);
    set(7, SKIN_SRC_MAINSKIN, 85, 9, 8, 8);
    set(8, SKIN_SRC_MAINSKIN, 33, 0, 15, 26);
    set(9, SKIN_SRC_MAINSKIN, 49, 0, 10, 26);
    set(10, SKIN_SRC_MAINSKIN, 60, 0, 15, 26);
    set(11, SKIN_SRC_MAINSKIN, 94, 0, 15, 15, 12);
    // Numbered left to right, then down: r = 8 and c = 3 give part 12 + 32 + 3 = 47 at (219, 208).
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 4; ++c)
            set(12 + 4 * r + c, SKIN_SRC_BUTTONS, 73 * c, 26 * r, 73, 25);
    // The first row gives parts 48-51. The other two are the parts IsLateButtonPart picks out, and
    // the last row starts at 234 + 52 = 286, which is SKIN_BUTTONS_FULL_HEIGHT.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            set(48 + 4 * r + c, SKIN_SRC_BUTTONS, 25 * c, 234 + 26 * r, 25, 25);
    set(60, SKIN_SRC_BUTTONS, 101, 234, 16, 25, 4);
    for (int k = 0; k < 3; ++k) {
        set(61 + k, SKIN_SRC_CUSTOMDLG, 11 * k, 0, 10, 27);
        set(64 + k, SKIN_SRC_CUSTOMDLG, 11 * k, 28, 10, 5);
        set(67 + k, SKIN_SRC_CUSTOMDLG, 11 * k, 34, 10, 5);
    }
    set(70, SKIN_SRC_EXPLORBAR, 0, 0, 56, 22, 4);
    for (int k = 0; k < 6; ++k)
        set(71 + k, SKIN_SRC_EXPLORBAR, 0, 23 + 23 * k, 25, 22, 4);
    set(77, SKIN_SRC_EXPLORBAR, 101, 23, 16, 16, 4);
    for (int k = 0; k < 3; ++k) {
        set(78 + k, SKIN_SRC_EXPLORBAR, 101 + 5 * k, 44, 4, 27);
        set(81 + k, SKIN_SRC_EXPLORBAR, 166 + 17 * k, 23, 16, 16);
        set(84 + k, SKIN_SRC_LISTCTRL, 110 * k, 0, 110, 13);
    }
    set(87, SKIN_SRC_LISTCTRL, 0, 14, 9, 18);
    set(88, SKIN_SRC_LISTCTRL, 57, 14, 12, 9);
    set(89, SKIN_SRC_LISTCTRL, 70, 14, 11, 12);
    set(90, SKIN_SRC_LISTCTRL, 10, 14, 4, 9);
    set(91, SKIN_SRC_LISTCTRL, 15, 14, 13, 13, 2);
    set(92, SKIN_SRC_LISTCTRL, 42, 14, 7, 4);
    set(93, SKIN_SRC_LISTCTRL, 49, 14, 7, 4);
    set(94, SKIN_SRC_LISTCTRL, 82, 14, 11, 12);
    for (int k = 0; k < 4; ++k)
        set(95 + k, SKIN_SRC_LOGIN, 57 * k, 0, 57, 43);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            set(99 + 3 * r + c, SKIN_SRC_LOGIN, 11 * c, 44 + 11 * r, 10, 10);
    set(108, SKIN_SRC_LOGIN, 33, 44, 5, 5);
    for (int k = 0; k < 4; ++k)
        set(109 + k, SKIN_SRC_MESSAGEBOX, 46 * k, 0, 45, 45);
    for (int k = 0; k < 3; ++k)
        set(113 + k, SKIN_SRC_REPOSITORY, 556 + 6 * k, 0, 5, 57);
    for (int k = 0; k < 4; ++k)
        set(116 + k, SKIN_SRC_REPOSITORY, 139 * k, 0, 46, 55, 3);
    set(120, SKIN_SRC_REPOSITORY, 0, 89, 11, 11, 14);
    set(121, SKIN_SRC_REPOSITORY, 230, 56, 22, 21, 12);
    for (int k = 0; k < 9; ++k)
        set(122 + k, SKIN_SRC_REPOSITORY, 165 + 6 * k, 56, 5, 24);
    set(131, SKIN_SRC_REPOSITORY, 219, 56, 10, 10);
    set(132, SKIN_SRC_REPOSITORY, 219, 67, 5, 5);
    set(133, SKIN_SRC_REPOSITORY, 495, 56, 9, 9);
    set(134, SKIN_SRC_REPOSITORY, 505, 56, 8, 9, 3);
    set(135, SKIN_SRC_REPOSITORY, 530, 56, 5, 5, 2);
    for (int k = 0; k < 5; ++k)
        set(136 + k, SKIN_SRC_REPOSITORY, 33 * k, 56, 32, 32);
    set(141, SKIN_SRC_REPOSITORY, 0, 101, 11, 11, 3);
    set(142, SKIN_SRC_SEARCHBTN, 0, 0, 35, 24, 2);
    set(143, SKIN_SRC_SEARCHBTN, 71, 0, 19, 24, 4);
    set(144, SKIN_SRC_SEARCHBTN, 148, 0, 10, 24);
    set(145, SKIN_SRC_SEARCHBTN, 159, 0, 42, 24, 4);
    set(146, SKIN_SRC_SEARCHBTN, 328, 0, 5, 24);
    set(147, SKIN_SRC_SPLITTER, 0, 0, 3, 3);
    set(148, SKIN_SRC_SPLITTER, 4, 0, 3, 3);
    for (int k = 0; k < 3; ++k)
        set(149 + k, SKIN_SRC_TABCTRL, 6 * k, 0, 5, 28);
    set(152, SKIN_SRC_TABCTRL, 18, 0, 12, 24);
    set(153, SKIN_SRC_TABCTRL, 30, 0, 12, 24);
    set(154, SKIN_SRC_TABCTRL, 43, 0, 78, 24);
    set(155, SKIN_SRC_TABCTRL, 122, 0, 11, 12);
    set(156, SKIN_SRC_TABCTRL, 134, 0, 7, 7);
    set(157, SKIN_SRC_TABCTRL, 141, 0, 7, 7);
    set(158, SKIN_SRC_TABCTRL, 122, 13, 32, 5);
    set(159, SKIN_SRC_TRAYICON, 0, 0, 16, 16);
    set(160, SKIN_SRC_TRAYICON, 17, 0, 16, 16, 13);
    set(161, SKIN_SRC_ENABLEEXPAND, 0, 0, 12, 11, 21);
    set(162, SKIN_SRC_ENABLEEXPAND, 0, 12, 12, 11, 21);
    set(163, SKIN_SRC_NOTIFY, 0, 0, 200, 120);
    set(164, SKIN_SRC_NOTIFY, 2, 121, 7, 7, 2);
    set(165, SKIN_SRC_NOTIFY, 0, 121, 1, 11);
    set(166, SKIN_SRC_NOTIFY, 17, 121, 3, 5);
    t[SKIN_PART_LEFTLOGO] = SkinPartCell{SKIN_SRC_LEFTLOGO, QRect(), 1};
    t[SKIN_PART_RIGHTLOGO] = SkinPartCell{SKIN_SRC_RIGHTLOGO, QRect(), 1};
    for (int k = 0; k < 11; ++k)
        set(169 + k, SKIN_SRC_NEWPOST_POPUP, 19 * k, 0, 19, 18);
    set(180, SKIN_SRC_NEWPOST_POPUP, 0, 20, 30, 25);
    set(181, SKIN_SRC_NEWPOST_POPUP, 30, 20, 13, 13);
    set(182, SKIN_SRC_NEWPOST_POPUP, 43, 20, 13, 13);
    set(183, SKIN_SRC_NEWPOST_POPUP, 56, 20, 12, 9);
    set(184, SKIN_SRC_NEWPOST_POPUP, 68, 20, 8, 8);
    return t;
}

const Table& PartTable()
{
    // A function-local static is initialised once, even when several threads arrive together.
    static const Table table = BuildTable();
    return table;
}

}  // namespace

const SkinSourceFile& SkinSource(int source)
{
    // source must lie from 0 to SKIN_SRC_COUNT - 1; SKIN_SRC_NONE is not a valid index.
    return kSources[source];
}

SkinPartSlices SkinPartSlicesOf(int part)
{
    // The slices need not match the table's images: part 60 is 4 × 16 = 64 pixels wide there,
    // while twelve slices of 5 take 60. Part 154 divides evenly, 78 into 3 × 26.
    switch (part) {
        case 60:
            return {QSize(5, 25), 12};
        case 154:
            return {QSize(26, 24), 3};
        case 158:
            return {QSize(8, 5), 4};
        default:
            return {};
    }
}

const SkinPartCell& SkinPartCellOf(int part)
{
    return PartTable()[static_cast<size_t>(part)];
}

QSize SkinSourceMinimumSize(int source)
{
    static const auto sizes = [] {
        // A default QSize is (-1, -1), so a source with no counted part, such as a logo, keeps an
        // invalid size.
        std::array<QSize, SKIN_SRC_COUNT> result{};
        for (int part = 1; part < kSkinPartCount; ++part) {
            const SkinPartCell& row = SkinPartCellOf(part);
            // Leaving out the late button parts keeps the minimum for "Buttons.bmp" at 292 × 259;
            // with them it would be 311 high.
            if (row.source < 0 || row.cell.isEmpty() || IsLateButtonPart(part))
                continue;
            // Clipping drops what lies outside the built-in bitmap: part 146 starts at x 328 in a
            // bitmap 327 wide, so the intersection is empty and raises nothing.
            const QRect inside =
                row.rect().intersected(QRect(QPoint(0, 0), kSources[row.source].builtInSize));
            QSize& need = result[static_cast<size_t>(row.source)];
            // right() and bottom() name the last pixel inside, so one is added to get an extent.
            need = need.expandedTo(QSize(inside.right() + 1, inside.bottom() + 1));
        }
        return result;
    }();
    return sizes[static_cast<size_t>(source)];
}
