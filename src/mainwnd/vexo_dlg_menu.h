#pragma once
// The main window's run-time menus as data: the context menu with its skin and post-style lists
// found on disk (the active style radio-checked), the choice a tracked menu returns, and the paths
// a skin or style choice leads to. The window turns the model into an owner-drawn menu.

#include <QList>
#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace mainwnd {

// Commands of the main window's menus.
constexpr int ID_TRAY_OPTIONS = 32794;
constexpr int ID_TRAY_OPEN_WINDOW = 32774;
constexpr int ID_TRAY_EXIT = 32775;
constexpr int ID_MENU_OPTIONS = 33115;
constexpr int ID_MENU_HELP = 33116;
constexpr int ID_MENU_NEW_CHANNEL = 33118;
constexpr int ID_MENU_NEW_GROUP = 33117;
constexpr int ID_MENU_NEW_SCRAPBOX = 33119;
constexpr int ID_MENU_NEW_KEYWORD = 33120;
constexpr int ID_MENU_READ_ALL = 33113;
constexpr int ID_MENU_READ_UNREAD = 33114;
constexpr int ID_MENU_IMPORT_FILE = 33121;
constexpr int ID_MENU_IMPORT_URL = 33122;
constexpr int ID_MENU_IMPORT_BLOG = 33123;
constexpr int ID_MENU_IMPORT_READER = 33126;
constexpr int ID_MENU_EXPORT = 33112;
constexpr int ID_MENU_RESTORE = 34271;
constexpr int ID_MENU_SYNC = 34144;
constexpr int ID_MENU_DOWNLOADS = 34155;
constexpr int ID_MENU_VIEW_HORIZONTAL = 34165;
constexpr int ID_MENU_VIEW_VERTICAL = 34166;
constexpr int ID_MENU_ABOUT = 33124;
constexpr int ID_MENU_EXIT = 34145;
constexpr int ID_STYLE_FIRST = 34031;  // "Default"
constexpr int ID_STYLE_LAST = 34130;
constexpr int ID_SKIN_FIRST = 34170;
constexpr int ID_SKIN_LAST = 34270;
constexpr int ID_CAPTION_CLOSE = 3900;
constexpr int ID_CAPTION_MAXIMIZE = 3901;
constexpr int ID_CAPTION_MINIMIZE = 3902;

// Commands the main window posts to the subscription pane for the context menu's entries.
constexpr int ID_PANE_READ_ALL = 32773;
constexpr int ID_PANE_NEW_GROUP = 32776;
constexpr int ID_PANE_NEW_CHANNEL = 32777;
constexpr int ID_PANE_NEW_SCRAPBOX = 32778;
constexpr int ID_PANE_NEW_KEYWORD = 32779;
constexpr int ID_PANE_READ_UNREAD = 32793;

// Strings of the menus and caption buttons.
constexpr int IDS_CAPTION_CLOSE = 51605;
constexpr int IDS_CAPTION_MAXIMIZE = 51606;
constexpr int IDS_CAPTION_MINIMIZE = 51607;
constexpr int IDS_OPTIONS = 51791;
constexpr int IDS_OPEN = 51792;
constexpr int IDS_EXIT = 51765;

struct MenuItemModel {
    enum class Kind { Command, Separator, Popup };
    Kind kind = Kind::Command;
    int id = 0;
    QString text;
    bool checked = false;
    bool radio = false;   // one of a radio group (the check is a bullet)
    bool grayed = false;  // MF_GRAYED | MF_DISABLED
    QList<MenuItemModel> children;

    static MenuItemModel Item(int id, const QString& text);
    static MenuItemModel Separator();
    static MenuItemModel Popup(const QString& text, QList<MenuItemModel> children);
    // The entry with that id anywhere below, or null.
    const MenuItemModel* Find(int id) const;
};

// The skin entries of a skins folder: each sub-folder, and each file whose extension after its
// last "." is exactly "vkz", by name; at most the command range's 101.
QStringList FindSkinEntries(const QString& skinsFolder);
// The style entries of a style folder: the titles of its "*.xslt" files, by name; at most the 99
// ids after "Default".
QStringList FindStyleEntries(const QString& styleFolder);

struct MainMenuInput {
    QStringList skins;
    QString skinsFolder;  // with its trailing '/'
    QString currentSkin;  // the skin path in use ("Default" for the built-in skin)
    QStringList styles;
    QString styleFolder;         // with its trailing '/'
    QString currentStyle;        // the setting "Style"
    int innerSplitterStyle = 0;  // the post view's inner splitter: 1 vertical bar
    bool syncAvailable = false;  // the synchronisation manager exists and is not busy
    bool helpAvailable = false;  // a help page address is set
};

// The context menu's one pop-up, entries as listed in its model with their texts and mnemonics.
MenuItemModel BuildMainMenu(const MainMenuInput& input);
// The tray menu's pop-up "Tray": options, open, separator, exit.
MenuItemModel BuildTrayMenu();

enum class MenuChoice { Nothing, Skin, Style, Command };
MenuChoice ClassifyMenuChoice(int command);

// The skin path of a skin entry: skins folder + name, with a trailing '/' when the name holds no
// "." (a folder rather than a package).
QString SkinPathForName(const QString& skinsFolder, const QString& name);
// The style file of a style entry: style folder + name + ".xslt".
QString StylePathForName(const QString& styleFolder, const QString& name);

// A QMenu holding the model's entries, command ids in kMenuCommandIdProperty; owned by `parent`.
QMenu* CreateMenuFromModel(const MenuItemModel& popup, QWidget* parent);

}  // namespace mainwnd
