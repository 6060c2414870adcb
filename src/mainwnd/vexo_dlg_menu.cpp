/*
 * Describes the main and tray menus as trees of MenuItemModel and turns such a tree into a Qt
 * menu. FindSkinEntries and FindStyleEntries read the names that can be offered, and BuildMainMenu
 * gives each name an id by its position in the input list and marks the current choice.
 * CreateMenuFromModel then builds the QMenu and stores every command's id on its action.
 * ClassifyMenuChoice sorts a chosen id by range; finding the name again takes the same list in the
 * same order, because the id holds nothing but the position.
 */
#include "mainwnd/vexo_dlg_menu.h"

#include "controls/skin_menu.h"
#include "core/language_strings.h"
#include "platform/file_ops.h"

#include <QAction>
#include <QActionGroup>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace mainwnd {

namespace {

// Both ends of the id range are usable, hence the + 1. The limit keeps skin ids from running past
// ID_SKIN_LAST, where ClassifyMenuChoice would no longer see a skin.
constexpr int kMaxSkins = ID_SKIN_LAST - ID_SKIN_FIRST + 1;
constexpr int kMaxStyles = ID_STYLE_LAST - ID_STYLE_FIRST;  // "Default" takes the first id

QString Text(int id)
{
    return LoadLangString(id);
}

// The mnemonic is added after the translated text, so the access key stays the same whatever the
// string says; Qt takes the letter after the ampersand as the key.
QString WithMnemonic(int id, const char* mnemonic)
{
    return Text(id) + QLatin1String(mnemonic);
}

// Ignores case, and being stable it leaves names that differ only in case in the order they were
// found.
void SortByName(QStringList& names)
{
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
}

}  // namespace

MenuItemModel MenuItemModel::Item(int id, const QString& text)
{
    MenuItemModel item;
    item.kind = Kind::Command;
    item.id = id;
    item.text = text;
    return item;
}

MenuItemModel MenuItemModel::Separator()
{
    MenuItemModel item;
    item.kind = Kind::Separator;
    return item;
}

MenuItemModel MenuItemModel::Popup(const QString& text, QList<MenuItemModel> children)
{
    MenuItemModel item;
    item.kind = Kind::Popup;
    item.text = text;
    item.children = std::move(children);
    return item;
}

// Searches depth first and returns the first match. Popups and separators are never returned,
// whatever their id. The pointer refers into this tree, so it is valid only while the model lives
// and its child lists stay unchanged.
const MenuItemModel* MenuItemModel::Find(int wanted) const
{
    if (kind == Kind::Command && id == wanted)
        return this;
    for (const MenuItemModel& child : children) {
        if (const MenuItemModel* found = child.Find(wanted))
            return found;
    }
    return nullptr;
}

// Lists skins of two forms: folders, and files whose extension is exactly "vkz" in lower case. The
// pattern is appended directly, so the folder path must already end with a separator.
QStringList FindSkinEntries(const QString& skinsFolder)
{
    QStringList names;
    for (const platform::FileMatch& match : platform::FindFiles(skinsFolder + QStringLiteral("*.*"))) {
        if (match.isDirectory) {
            names << match.name;
            continue;
        }
        const qsizetype dot = match.name.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0 && match.name.mid(dot + 1) == QLatin1String("vkz"))
            names << match.name;
    }
    SortByName(names);
    // Cutting after the sort makes the choice predictable: the names that come last alphabetically
    // are dropped, not those found last.
    if (names.size() > kMaxSkins)
        names.resize(kMaxSkins);
    return names;
}

QStringList FindStyleEntries(const QString& styleFolder)
{
    QStringList titles;
    for (const platform::FileMatch& match : platform::FindFiles(styleFolder + QStringLiteral("*.xslt"))) {
        if (match.isDirectory)
            continue;
        // The wildcard search matches without regard to case; the title drops the extension.
        const qsizetype dot = match.name.lastIndexOf(QLatin1Char('.'));
        // Only the last extension goes, so "Blue.v2.xslt" becomes "Blue.v2". A name whose only dot
        // comes first is kept whole, since cutting it would leave an empty title.
        titles << (dot > 0 ? match.name.left(dot) : match.name);
    }
    SortByName(titles);
    if (titles.size() > kMaxStyles)
        titles.resize(kMaxStyles);
    return titles;
}

// Works from the input and the language strings alone and touches no widget. Labels are looked up
// on each call, and the marks and grayed items reflect the input at that moment, so a change in
// state shows after a rebuild.
MenuItemModel BuildMainMenu(const MainMenuInput& input)
{
    QList<MenuItemModel> items;
    items << MenuItemModel::Popup(Text(51768),
                                  {
                                      MenuItemModel::Item(ID_MENU_NEW_CHANNEL, WithMnemonic(51769, "(&C)")),
                                      MenuItemModel::Item(ID_MENU_NEW_GROUP, WithMnemonic(51770, "(&G)")),
                                      MenuItemModel::Item(ID_MENU_NEW_SCRAPBOX, WithMnemonic(51771, "(&S)")),
                                      MenuItemModel::Item(ID_MENU_NEW_KEYWORD, WithMnemonic(51772, "(&K)")),
                                  });
    items << MenuItemModel::Separator();
    items << MenuItemModel::Popup(WithMnemonic(51773, "(&I)"),
                                  {
                                      MenuItemModel::Item(ID_MENU_IMPORT_FILE, Text(51764)),
                                      MenuItemModel::Item(ID_MENU_IMPORT_URL, Text(51774)),
                                      MenuItemModel::Item(ID_MENU_IMPORT_READER, Text(51776)),
                                  });
    items << MenuItemModel::Item(ID_MENU_EXPORT, WithMnemonic(51777, "(&E)"));
    items << MenuItemModel::Item(ID_MENU_RESTORE, WithMnemonic(51828, "(&R)"));
    items << MenuItemModel::Separator();
    items << MenuItemModel::Item(ID_MENU_READ_ALL, WithMnemonic(51786, "(&A)"));
    items << MenuItemModel::Item(ID_MENU_READ_UNREAD, WithMnemonic(51787, "(&U)"));

    QList<MenuItemModel> skins;
    for (qsizetype i = 0; i < input.skins.size(); ++i) {
        MenuItemModel skin = MenuItemModel::Item(ID_SKIN_FIRST + static_cast<int>(i), input.skins[i]);
        // The skin in use is marked; the built-in skin is the folder of its files.
        skin.radio = true;
        // The comparison is exact, so the current skin must be stored in the form SkinPathForName
        // produces, including the slash after a folder. "Default" is also marked when no skin is
        // stored or the bare name is. If nothing matches, no skin is marked.
        skin.checked = SkinPathForName(input.skinsFolder, input.skins[i]) == input.currentSkin ||
                       (input.skins[i] == QLatin1String("Default") &&
                        (input.currentSkin.isEmpty() || input.currentSkin == QLatin1String("Default")));
        skins << skin;
    }
    items << MenuItemModel::Popup(Text(51650), skins);

    QList<MenuItemModel> styles;
    styles << MenuItemModel::Item(ID_STYLE_FIRST, QStringLiteral("Default"));
    // Starts at the built-in style, so an empty or unknown current style leaves "Default" marked.
    int checked = ID_STYLE_FIRST;
    for (qsizetype i = 0; i < input.styles.size(); ++i) {
        // Listed styles start one id after "Default": input.styles[0] gets ID_STYLE_FIRST + 1.
        // Turning an id back into a name must subtract that extra one.
        const int id = ID_STYLE_FIRST + 1 + static_cast<int>(i);
        styles << MenuItemModel::Item(id, input.styles[i]);
        // The first match wins; once checked has moved off ID_STYLE_FIRST later names are not
        // compared.
        if (checked == ID_STYLE_FIRST &&
            StylePathForName(input.styleFolder, input.styles[i]) == input.currentStyle)
            checked = id;
    }
    // Marks are set after the search because "Default" was added before it was known whether
    // another style matches. Exactly one entry ends up checked.
    for (MenuItemModel& style : styles) {
        style.radio = true;
        style.checked = style.id == checked;
    }
    items << MenuItemModel::Popup(Text(51651), styles);

    MenuItemModel horizontal = MenuItemModel::Item(ID_MENU_VIEW_HORIZONTAL, WithMnemonic(51648, "(&H)"));
    MenuItemModel vertical = MenuItemModel::Item(ID_MENU_VIEW_VERTICAL, WithMnemonic(51649, "(&V)"));
    // Any value other than 1 counts as horizontal, so one of the two is always marked.
    horizontal.checked = input.innerSplitterStyle != 1;
    vertical.checked = input.innerSplitterStyle == 1;
    items << MenuItemModel::Popup(Text(51855), {horizontal, vertical});
    items << MenuItemModel::Separator();

    MenuItemModel sync = MenuItemModel::Item(ID_MENU_SYNC, WithMnemonic(51782, "(&S)"));
    sync.grayed = !input.syncAvailable;
    items << sync;
    items << MenuItemModel::Item(ID_MENU_DOWNLOADS, WithMnemonic(51801, "(&E)"));
    items << MenuItemModel::Separator();
    items << MenuItemModel::Item(ID_MENU_OPTIONS, WithMnemonic(51791, "(&P)"));
    MenuItemModel help = MenuItemModel::Item(ID_MENU_HELP, WithMnemonic(51766, "(&H)"));
    help.grayed = !input.helpAvailable;
    items << help;
    items << MenuItemModel::Item(ID_MENU_ABOUT, WithMnemonic(51573, "(&V)"));
    items << MenuItemModel::Separator();
    items << MenuItemModel::Item(ID_MENU_EXIT, WithMnemonic(51765, "(&X)"));
    // The root is a popup without a title; its children are the menu's top-level entries.
    return MenuItemModel::Popup(QString(), items);
}

MenuItemModel BuildTrayMenu()
{
    return MenuItemModel::Popup(QStringLiteral("Tray"),
                                {
                                    MenuItemModel::Item(ID_TRAY_OPTIONS, WithMnemonic(IDS_OPTIONS, "(&P)")),
                                    MenuItemModel::Item(ID_TRAY_OPEN_WINDOW, WithMnemonic(IDS_OPEN, "(&O)")),
                                    MenuItemModel::Separator(),
                                    MenuItemModel::Item(ID_TRAY_EXIT, WithMnemonic(IDS_EXIT, "(&X)")),
                                });
}

// 0 is also the id FillMenu stores on submenu entries, so a submenu's own action counts as no
// choice. Both ranges include their last id, and whatever falls outside them is an ordinary
// command.
MenuChoice ClassifyMenuChoice(int command)
{
    if (command == 0 || command == 1)
        return MenuChoice::Nothing;
    if (command >= ID_SKIN_FIRST && command <= ID_SKIN_LAST)
        return MenuChoice::Skin;
    if (command >= ID_STYLE_FIRST && command <= ID_STYLE_LAST)
        return MenuChoice::Style;
    return MenuChoice::Command;
}

// A dot in the name means a skin file, no dot a folder, which gets a closing slash: with "skins/",
// "Blue" gives "skins/Blue/" and "red.vkz" gives "skins/red.vkz".
QString SkinPathForName(const QString& skinsFolder, const QString& name)
{
    QString path = skinsFolder + name;
    if (!name.contains(QLatin1Char('.')))
        path += QLatin1Char('/');
    return path;
}

// Puts back the extension FindStyleEntries removed. BuildMainMenu compares the result with the
// current style, so both must use this form.
QString StylePathForName(const QString& styleFolder, const QString& name)
{
    return styleFolder + name + QStringLiteral(".xslt");
}

namespace {

// Adds the popup's children to the menu in order and calls itself for submenus. The popup's own
// text is not used here; whoever creates the menu sets it.
void FillMenu(QMenu* menu, const MenuItemModel& popup)
{
    // One group per call, made when the first radio item appears. Skins and styles sit in
    // different submenus and so get separate groups; a shared one would let a style uncheck the
    // skin.
    QActionGroup* radios = nullptr;
    for (const MenuItemModel& item : popup.children) {
        switch (item.kind) {
            case MenuItemModel::Kind::Separator:
                menu->addSeparator();
                break;
            case MenuItemModel::Kind::Popup: {
                QMenu* sub = menu->addMenu(item.text);
                sub->menuAction()->setProperty(kMenuCommandIdProperty, 0);
                FillMenu(sub, item);
                break;
            }
            case MenuItemModel::Kind::Command: {
                QAction* action = menu->addAction(item.text);
                // The property is the link from a triggered action back to its command id.
                action->setProperty(kMenuCommandIdProperty, item.id);
                // A radio item is made checkable even when unmarked, so it can take the mark
                // later. A checked item without the radio flag gets a plain check mark outside the
                // group.
                if (item.checked || item.radio) {
                    action->setCheckable(true);
                    action->setChecked(item.checked);
                }
                if (item.radio) {
                    if (radios == nullptr) {
                        // Owned by the menu, so it is destroyed with it.
                        radios = new QActionGroup(menu);
                        radios->setExclusive(true);
                    }
                    radios->addAction(action);
                }
                action->setEnabled(!item.grayed);
                break;
            }
        }
    }
}

}  // namespace

// The caller gets a new menu. With a parent, Qt deletes it along with the parent; with a null
// parent the caller must delete it. Menus built repeatedly for a long-lived parent pile up unless
// deleted after use.
QMenu* CreateMenuFromModel(const MenuItemModel& popup, QWidget* parent)
{
    auto* menu = new QMenu(popup.text, parent);
    FillMenu(menu, popup);
    return menu;
}

}  // namespace mainwnd
