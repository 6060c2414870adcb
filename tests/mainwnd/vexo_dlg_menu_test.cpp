// The main window's context menu as data: skins and styles found on disk, the active style's radio
// check, the view and sync entries, the choice a tracked menu returns and the paths it leads to.
#include "mainwnd/vexo_dlg_menu.h"

#include "controls/skin_menu.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

using namespace mainwnd;

namespace {

// Checks the context menu as a model before any widget exists: names found on disk or given by
// hand go into a MainMenuInput, BuildMainMenu turns that into a tree of items, and the tests look
// items up by text or id. Other checks map a chosen command back to its kind and a chosen name
// back to its path. One test turns the model into a real QMenu to see that ids, checks and grayed
// states survive. The helpers here create files and read the model's popups.
void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Looks at the direct children only; a popup gives its own title, not its contents. Separators
// become "-", so one list comparison covers order and grouping too.
QStringList TextsOf(const MenuItemModel& popup)
{
    QStringList texts;
    for (const MenuItemModel& item : popup.children)
        texts << (item.kind == MenuItemModel::Kind::Separator ? QStringLiteral("-") : item.text);
    return texts;
}

// Returns a pointer into the given menu, so that model must outlive its use. Only direct children
// of kind Popup count; null means no popup has this title.
const MenuItemModel* PopupNamed(const MenuItemModel& menu, const QString& text)
{
    for (const MenuItemModel& item : menu.children) {
        if (item.kind == MenuItemModel::Kind::Popup && item.text == text)
            return &item;
    }
    return nullptr;
}

}  // namespace

TEST(MainMenu, SkinsAndStylesAreFoundOnDisk)
{
    QTemporaryDir dir;
    const QString skins = dir.path() + QStringLiteral("/Skins/");
    const QString styles = dir.path() + QStringLiteral("/Style/");
    // Creates the missing Skins folder on the way. A folder counts as a skin, whereas the Images
    // folder among the styles must not count as a style.
    QDir().mkpath(skins + QStringLiteral("Blue"));
    QDir().mkpath(styles + QStringLiteral("Images"));
    Touch(skins + QStringLiteral("Forest.vkz"));
    Touch(skins + QStringLiteral("notes.txt"));
    Touch(skins + QStringLiteral("Old.VKZ"));  // the extension must be exactly "vkz"
    // Its last extension is "bak", so a name that merely contains ".vkz" is no skin.
    Touch(skins + QStringLiteral("archive.vkz.bak"));
    Touch(styles + QStringLiteral("second.xslt"));
    // Written after "second" but expected before it, so the result does not follow the order of
    // creation.
    Touch(styles + QStringLiteral("first.xslt"));
    Touch(styles + QStringLiteral("readme.txt"));
    QDir().mkpath(styles + QStringLiteral("folder.xslt"));  // a folder is no style

    // A skin package keeps its extension, which later tells it from a folder; a style loses its
    // own.
    EXPECT_EQ(FindSkinEntries(skins), (QStringList{"Blue", "Forest.vkz"}));
    EXPECT_EQ(FindStyleEntries(styles), (QStringList{"first", "second"}));
    EXPECT_TRUE(FindSkinEntries(dir.path() + QStringLiteral("/missing/")).isEmpty());
}

TEST(MainMenu, ActiveStyleIsTheCheckedRadioItem)
{
    const QString folder = QStringLiteral("/opt/vexo/resources/Style/");
    struct Case {
        const char* name;
        QString current;
        int checked;
    };
    // Default takes ID_STYLE_FIRST and the found styles follow it, so "second", at index 1, has
    // ID_STYLE_FIRST + 2. The whole path decides: a second.xslt in another folder checks Default.
    const Case cases[] = {
        {"second style active", folder + "second.xslt", ID_STYLE_FIRST + 2},
        {"first style active", folder + "first.xslt", ID_STYLE_FIRST + 1},
        {"unknown style: Default", QStringLiteral("/elsewhere/second.xslt"), ID_STYLE_FIRST},
        {"no style set: Default", QString(), ID_STYLE_FIRST},
    };
    for (const Case& c : cases) {
        MainMenuInput input;
        input.styles = QStringList{"first", "second"};
        input.styleFolder = folder;
        input.currentStyle = c.current;
        const MenuItemModel menu = BuildMainMenu(input);
        const MenuItemModel* styles = PopupNamed(menu, QStringLiteral("포스트 스타일 변경"));
        ASSERT_NE(styles, nullptr);
        EXPECT_EQ(TextsOf(*styles), (QStringList{"Default", "first", "second"})) << c.name;
        for (const MenuItemModel& item : styles->children) {
            EXPECT_TRUE(item.radio);
            // Comparing both ways on each item proves that the expected one is checked and that no
            // other is.
            EXPECT_EQ(item.checked, item.id == c.checked) << c.name << " " << item.id;
        }
    }
}

TEST(MainMenu, SkinInUseIsTheCheckedRadioItem)
{
    const QString folder = QStringLiteral("/opt/vexo/resources/Skins/");
    struct Case {
        const char* name;
        QString current;
        QString checked;  // empty: none
    };
    // A folder skin is stored with a closing "/", a package without, and the built-in skin as a
    // bare name. Unlike the styles, an unknown skin checks nothing instead of falling back to
    // Default.
    const Case cases[] = {
        {"package in use", folder + "Forest.vkz", QStringLiteral("Forest.vkz")},
        {"folder in use", folder + "Blue/", QStringLiteral("Blue")},
        {"built-in skin", QStringLiteral("Default"), QStringLiteral("Default")},
        {"a skin from elsewhere", QStringLiteral("/home/me/Other.vkz"), QString()},
    };
    for (const Case& c : cases) {
        MainMenuInput input;
        input.skins = QStringList{"Blue", "Default", "Forest.vkz"};
        input.skinsFolder = folder;
        input.currentSkin = c.current;
        const MenuItemModel menu = BuildMainMenu(input);
        const MenuItemModel* skins = PopupNamed(menu, QStringLiteral("스킨변경"));
        ASSERT_NE(skins, nullptr);
        for (const MenuItemModel& item : skins->children) {
            EXPECT_TRUE(item.radio);
            EXPECT_EQ(item.checked, item.text == c.checked) << c.name << " " << item.text.toStdString();
        }
    }
}

TEST(MainMenu, EntriesTextsAndStates)
{
    MainMenuInput input;
    input.skins = QStringList{"Blue", "Forest.vkz"};
    input.innerSplitterStyle = 1;
    input.syncAvailable = false;
    const MenuItemModel menu = BuildMainMenu(input);
    EXPECT_EQ(TextsOf(menu), (QStringList{"등록",
                                          "-",
                                          "OPML 가져오기(&I)",
                                          "OPML 내보내기(&E)",
                                          "구독채널 복원(&R)",
                                          "-",
                                          "모든 포스트 읽기(&A)",
                                          "읽지 않은 포스트 읽기(&U)",
                                          "스킨변경",
                                          "포스트 스타일 변경",
                                          "보기 형식 변경",
                                          "-",
                                          "동기화(&S)",
                                          "다운로드 목록 보기(&E)",
                                          "-",
                                          "환경설정(&P)",
                                          "도움말(&H)",
                                          "프로그램 정보(&V)",
                                          "-",
                                          "종료(&X)"}));
    const MenuItemModel* skins = PopupNamed(menu, QStringLiteral("스킨변경"));
    ASSERT_NE(skins, nullptr);
    ASSERT_EQ(skins->children.size(), 2);
    // Skins get no extra first entry, so the index in the list is the offset from ID_SKIN_FIRST;
    // for styles it is one more.
    EXPECT_EQ(skins->children[0].id, ID_SKIN_FIRST);
    EXPECT_EQ(skins->children[1].id, ID_SKIN_FIRST + 1);
    EXPECT_EQ(skins->children[1].text, QStringLiteral("Forest.vkz"));

    // The view entries follow the inner splitter; sync is grayed while it cannot start.
    EXPECT_FALSE(menu.Find(ID_MENU_VIEW_HORIZONTAL)->checked);
    EXPECT_TRUE(menu.Find(ID_MENU_VIEW_VERTICAL)->checked);
    EXPECT_TRUE(menu.Find(ID_MENU_SYNC)->grayed);
    EXPECT_TRUE(menu.Find(ID_MENU_HELP)->grayed);  // no help page address
    // The flipped values go into a second model; style 2 moves the check from the vertical to the
    // horizontal entry.
    input.innerSplitterStyle = 2;
    input.syncAvailable = true;
    input.helpAvailable = true;
    const MenuItemModel other = BuildMainMenu(input);
    EXPECT_TRUE(other.Find(ID_MENU_VIEW_HORIZONTAL)->checked);
    EXPECT_FALSE(other.Find(ID_MENU_VIEW_VERTICAL)->checked);
    EXPECT_FALSE(other.Find(ID_MENU_SYNC)->grayed);
    EXPECT_FALSE(other.Find(ID_MENU_HELP)->grayed);
    // This entry is absent from the top-level texts above, so Find has to descend into popups.
    EXPECT_EQ(other.Find(ID_MENU_NEW_CHANNEL)->text, QStringLiteral("채널 등록(&C)"));

    const MenuItemModel tray = BuildTrayMenu();
    EXPECT_EQ(TextsOf(tray), (QStringList{"환경설정(&P)", "열기(&O)", "-", "종료(&X)"}));
}

TEST(MainMenu, ChoicesAndTheirPaths)
{
    struct Case {
        int command;
        MenuChoice choice;
    };
    // Both ends of the skin and style ranges belong to them, and the id right after the last skin
    // is an ordinary command again. The values 0 and 1 count as no choice.
    const Case cases[] = {
        {0, MenuChoice::Nothing},
        {1, MenuChoice::Nothing},
        {ID_SKIN_FIRST, MenuChoice::Skin},
        {ID_SKIN_LAST, MenuChoice::Skin},
        {ID_STYLE_FIRST, MenuChoice::Style},
        {ID_STYLE_LAST, MenuChoice::Style},
        {ID_MENU_EXIT, MenuChoice::Command},
        {ID_SKIN_LAST + 1, MenuChoice::Command},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyMenuChoice(c.command), c.choice) << c.command;

    // A name without the package extension is taken as a folder and gets a closing "/", the same
    // form the check mark test uses for the skin in use.
    EXPECT_EQ(SkinPathForName("/r/Skins/", "Blue"), QStringLiteral("/r/Skins/Blue/"));
    EXPECT_EQ(SkinPathForName("/r/Skins/", "Forest.vkz"), QStringLiteral("/r/Skins/Forest.vkz"));
    EXPECT_EQ(StylePathForName("/r/Style/", "second"), QStringLiteral("/r/Style/second.xslt"));
}

TEST(MainMenu, QtMenuCarriesIdsChecksAndGrays)
{
    MainMenuInput input;
    input.styles = QStringList{"first"};
    input.styleFolder = QStringLiteral("/s/");
    input.currentStyle = QStringLiteral("/s/first.xslt");
    // Made without a parent, so nothing else deletes the menu; the test does it at the end.
    QMenu* menu = CreateMenuFromModel(BuildMainMenu(input), nullptr);
    std::map<int, QAction*> byId;
    // A std::function held by reference lets the lambda call itself for submenus. Actions that
    // open a submenu are followed but not recorded, since only the entries inside can be chosen.
    std::function<void(QMenu*)> collect = [&](QMenu* m) {
        for (QAction* action : m->actions()) {
            if (action->menu())
                collect(action->menu());
            else if (!action->isSeparator())
                byId[action->property(kMenuCommandIdProperty).toInt()] = action;
        }
    };
    collect(menu);
    // Asked with count first, because operator[] would insert a null action for a missing id.
    ASSERT_TRUE(byId.count(ID_STYLE_FIRST + 1));
    EXPECT_TRUE(byId[ID_STYLE_FIRST + 1]->isChecked());
    EXPECT_FALSE(byId[ID_STYLE_FIRST]->isChecked());
    // The exclusive group is what makes Qt treat the styles as radio items, with one checked at a
    // time.
    ASSERT_NE(byId[ID_STYLE_FIRST]->actionGroup(), nullptr);
    EXPECT_TRUE(byId[ID_STYLE_FIRST]->actionGroup()->isExclusive());
    // The input leaves syncAvailable at its default, so sync starts out grayed.
    EXPECT_FALSE(byId[ID_MENU_SYNC]->isEnabled());
    EXPECT_TRUE(byId[ID_MENU_EXIT]->isEnabled());
    delete menu;
}
