#pragma once
// The bitmaps and icons the program reaches by number, and where each one lives under the
// deployed resources/ folder. Code names these resources through the constants below and
// ResourcePath(), never through literal paths.

#include <QString>

// Built-in skin bitmaps: the picture a skin file falls back to when the skin lacks it. They are
// the files of the folder resources/Skins/Default/, which also holds the default "skin_color.txt"
// and "Ico_Main.ico", so it can serve as the model of a new folder skin.
constexpr int IDB_MAINSKIN = 694;
constexpr int IDB_BUTTONS = 695;
constexpr int IDB_CUSTOMDLG = 696;
constexpr int IDB_EXPLORBAR = 697;
constexpr int IDB_LISTCTRL = 698;
constexpr int IDB_LOGIN = 699;
constexpr int IDB_MESSAGEBOX = 700;
constexpr int IDB_REPOSITORY = 701;
constexpr int IDB_SEARCHBTN = 702;
constexpr int IDB_SPLITTER = 703;
constexpr int IDB_TABCTRL = 704;
constexpr int IDB_TRAYICON = 705;
constexpr int IDB_ENABLEEXPAND = 708;
constexpr int IDB_NOTIFY = 711;
// The new-post pop-up's pictures: always built in, never taken from a skin.
constexpr int IDB_NEWPOST_POPUP = 755;

// The check marks of owner-drawn menus: two 9 × 9 marks side by side (unselected item, selected
// item) on the key colour.
constexpr int IDB_MENU_CHECK = 709;

// Icons of the rich tooltip's notices: the close mark (16 × 16) and the notice sign (32 × 32), on
// the key colour.
constexpr int IDB_TIP_CLOSE = 720;
constexpr int IDB_TIP_NOTICE = 723;

// The search box's drop button: two 16 × 16 images side by side (normal, pressed while the list
// of searched words is open), on the key colour.
constexpr int IDB_COMBO_BUTTON = 738;

// The main window's pictures: the busy window's first frame (264 x 168, key colour around its
// shape), its overlay strips (122 x 110: eleven 122 x 10 strips, one under another, drawn in turn at
// (69, 83) of the frame) and the corner logo of the frame's bottom right (94 x 14, on the key colour).
constexpr int IDB_BUSY_FRAME = 745;
constexpr int IDB_BUSY_OVERLAYS = 744;
constexpr int IDB_CORNER_LOGO = 710;

// The program's own icon (16 and 32 pixels in one file).
constexpr int IDR_MAINFRAME = 128;

// Bitmaps of the bitmap manager (CVexoBMPManager): the enclosure list's cell icons
// (GetBitmapByType 1, 2, 3).
constexpr int IDB_ENCLOSURE_FILE = 682;
constexpr int IDB_ENCLOSURE_AUDIO = 685;
constexpr int IDB_ENCLOSURE_VIDEO = 683;

// The file of a numbered bitmap or icon, below the resource folder ("Bitmaps/MainSkin.bmp");
// empty for a number that is not a resource.
QString ResourceFileName(int id);

// The full path of a numbered resource in the deployed resources/ folder; empty when unknown.
QString ResourcePath(int id);

// Every number ResourceFileName() knows, in ascending order.
const int* ResourceIds(int* count);
