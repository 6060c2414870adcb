#pragma once
// The part table of the skin: which skin file each of the 185 part bitmaps (SkinPart 0-184) is
// cut from, where, and how many images of one size lie side by side in it. Image i of a part lies
// at (i × width, 0) inside the part bitmap.

#include <QRect>
#include <QSize>

constexpr int kSkinPartCount = 185;

// The skin files, in the order a skin folder is loaded.
enum SkinSourceId {
    SKIN_SRC_NONE = -1,
    SKIN_SRC_MAINSKIN = 0,
    SKIN_SRC_SEARCHBTN,
    SKIN_SRC_SPLITTER,
    SKIN_SRC_EXPLORBAR,
    SKIN_SRC_TABCTRL,
    SKIN_SRC_LISTCTRL,
    SKIN_SRC_REPOSITORY,
    SKIN_SRC_TRAYICON,
    SKIN_SRC_CUSTOMDLG,
    SKIN_SRC_BUTTONS,
    SKIN_SRC_LOGIN,
    SKIN_SRC_MESSAGEBOX,
    SKIN_SRC_ENABLEEXPAND,
    SKIN_SRC_NOTIFY,
    SKIN_SRC_LEFTLOGO,
    SKIN_SRC_RIGHTLOGO,
    SKIN_SRC_NEWPOST_POPUP,  // built in only
    SKIN_SRC_COUNT
};

struct SkinSourceFile {
    const char* fileName;  // the file in a skin folder; nullptr for the built-in-only source
    int resourceId;        // the built-in bitmap (resource_ids.h); 0 for the logos
    QSize builtInSize;     // the size of the built-in bitmap
};

const SkinSourceFile& SkinSource(int source);

struct SkinPartCell {
    int source = SKIN_SRC_NONE;
    QRect cell;  // the first image; an empty cell for part 0 and the logos' whole bitmaps
    int count = 1;
    // The part bitmap's size: count × cell width by cell height.
    QSize size() const { return QSize(cell.width() * count, cell.height()); }
    QRect rect() const { return QRect(cell.topLeft(), size()); }
};

const SkinPartCell& SkinPartCellOf(int part);

// How a control cuts a part bitmap that it divides into images of its own size rather than the
// table's: the stretchable button's twelve 5 x 25 slices (part 60: left cap, middle, right cap of
// the normal, mouse-over, pressed and disabled states), the tab strip's three new-page button
// images (154) and its four tab-list arrows (158). A count of 0 for every other part.
struct SkinPartSlices {
    QSize size;
    int count = 0;
};
SkinPartSlices SkinPartSlicesOf(int part);

// Part numbers with a meaning of their own outside the table.
constexpr int SKIN_PART_SPLITTER_FIRST = 147;
constexpr int SKIN_PART_SPLITTER_SECOND = 148;
constexpr int SKIN_PART_LEFTLOGO = 167;
constexpr int SKIN_PART_RIGHTLOGO = 168;
constexpr int SKIN_PART_PROGRESS = 90;
// Parts 52-59 come from "Buttons.bmp" only when it is at least this high (the top of the third
// row of small buttons); an older, shorter file gives them from the built-in bitmap.
constexpr int SKIN_BUTTONS_FULL_HEIGHT = 286;
constexpr bool IsLateButtonPart(int part)
{
    return part >= 52 && part <= 59;
}

// The least size a skin's bitmap of that source must have so every part it always gives lies
// inside it (parts that reach beyond the built-in bitmap itself do not count).
QSize SkinSourceMinimumSize(int source);
