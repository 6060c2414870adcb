// The browser toolbar: the typed-address history, shortcut files, the Favorites menu built from a
// folder, the layout, and the typed address and favourite commands as they reach the main window.
#include "views/browser_bar.h"

#include "browser_fakes.h"
#include "controls/skin_manager.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "support/wait_until.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"
#include "web_panel_fakes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

using vexo::test::FakeBrowserHost;
using vexo::test::FakePanelHost;
using vexo::test::RecordingMainWindow;

namespace {

// A failed ASSERT_TRUE returns from this helper alone; the calling test goes on without the file.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(TypedUrlsTest, HistoryStopsAtTheFirstMissingNumber)
{
    // Cleared before and after, because the key outlives a test and the toolbar tests below write
    // to it as well.
    platform::Registry::DeleteKeyTree(platform::RegistryRoot::CurrentUser, kTypedUrlsKey);
    EXPECT_TRUE(ReadTypedUrls().isEmpty());
    RegWriteString(kTypedUrlsKey, "url1", "http://one.example/", true, false);
    RegWriteString(kTypedUrlsKey, "url3", "http://three.example/", true, false);
    // url3 is stored but out of reach while url2 is missing. Once url2 is written, the same url3
    // appears.
    EXPECT_EQ(ReadTypedUrls(), QStringList{"http://one.example/"});
    RegWriteString(kTypedUrlsKey, "url2", "http://two.example/", true, false);
    EXPECT_EQ(ReadTypedUrls(),
              (QStringList{"http://one.example/", "http://two.example/", "http://three.example/"}));
    platform::Registry::DeleteKeyTree(platform::RegistryRoot::CurrentUser, kTypedUrlsKey);
}

TEST(ShortcutFileTest, UrlComesFromTheInternetShortcutSection)
{
    struct Case {
        const char* name;
        QByteArray text;
        QString url;
    };
    // 17 characters and 3000 more make 3017. The case below expects the first 2047 back, which is
    // the address and 2030 of the x's.
    const QString longUrl = "http://a.example/" + QString(3000, QLatin1Char('x'));
    // BASEURL must not pass for URL, the first of two URL lines wins, and spaces or quotes around
    // the value are dropped. The byte-order mark must not stick to the section's bracket, or the
    // section would not be found.
    const Case cases[] = {
        {"plain", "[InternetShortcut]\r\nURL=http://a.example/\r\n", "http://a.example/"},
        {"names in any case", "[internetshortcut]\nurl = http://b.example/ \n", "http://b.example/"},
        {"after another section",
         "[DEFAULT]\nBASEURL=http://x/\n[InternetShortcut]\nIconIndex=0\nURL=http://c/\n", "http://c/"},
        {"only in its own section", "[Other]\nURL=http://wrong/\n", ""},
        {"section without URL", "[InternetShortcut]\nIconFile=x\n", ""},
        {"empty file", "", ""},
        {"quoted", "[InternetShortcut]\nURL=\"http://q/\"\n", "http://q/"},
        {"text after the key's line ends", "[InternetShortcut]\nURL=http://d/\r\nURL=http://e/\n",
         "http://d/"},
        {"cut to the read limit", "[InternetShortcut]\nURL=" + longUrl.toUtf8() + "\n", longUrl.left(2047)},
        {"byte-order mark", "\xef\xbb\xbf[InternetShortcut]\nURL=http://bom/\n", "http://bom/"},
        {"Korean text", QStringLiteral("[InternetShortcut]\nURL=http://k/뉴스\n").toUtf8(),
         QStringLiteral("http://k/뉴스")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShortcutFileUrl(c.text), c.url) << c.name;
}

TEST(ShortcutFileTest, WrittenShortcutStaysInTheFolderAndReadsBack)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Favorites/";
    // The title tries to climb out of the folder, and the address carries a line break. Dropping
    // the break joins both parts into one odd but harmlessly single-line address, which is what is
    // read back below.
    const QString path = WriteShortcutFile(folder, "../../evil/name", "http://w.example/a\nURL=http://x/");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(path.endsWith(".url"));
    EXPECT_EQ(ReadShortcutFile(path), "http://w.example/aURL=http://x/")
        << "no second line can be smuggled in";
    const QString second = WriteShortcutFile(folder, "../../evil/name", "http://y/");
    EXPECT_NE(second, path) << "an existing shortcut is not overwritten";
    // Read again to see that the first file kept its content through the second write.
    EXPECT_EQ(ReadShortcutFile(path), "http://w.example/aURL=http://x/");
    EXPECT_TRUE(WriteShortcutFile(folder, "x", "").isEmpty());
}

// Turns a menu tree into text so that a whole menu can be compared in one check. A folder becomes
// its title with its children in braces, by recursion, as in News{BBC=40006}; a command becomes
// title=id.
QStringList Describe(const QList<FavoriteMenuItem>& items)
{
    QStringList out;
    for (const FavoriteMenuItem& item : items) {
        if (item.separator)
            out.append("-");
        else if (item.IsFolder())
            out.append(item.title + "{" + Describe(item.children).join(",") + "}");
        else
            out.append(item.title + "=" + QString::number(item.command));
    }
    return out;
}

TEST(FavoritesMenuTest, BuiltFromTheShortcutFilesOfTheFolder)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/Favorites/";
    // Top is written before Another, yet the menu is expected to list Another first, so the order
    // comes from the names. UPPER.URL, the hidden file and notes.txt must stay out of the menu.
    WriteFile(root + "Top.url", "[InternetShortcut]\nURL=http://top/\n");
    WriteFile(root + "Another.url", "[InternetShortcut]\nURL=http://another/\n");
    WriteFile(root + "UPPER.URL", "[InternetShortcut]\nURL=http://upper/\n");
    WriteFile(root + ".hidden.url", "[InternetShortcut]\nURL=http://hidden/\n");
    WriteFile(root + "notes.txt", "not a shortcut");
    WriteFile(root + "Empty/readme.txt", "nothing");
    // A folder inside a folder, both without shortcuts: the search has to reach the bottom before
    // Empty can be dropped.
    QDir().mkpath(root + "Empty/Deeper");
    WriteFile(root + "Nested/Inner/Deep.url", "[InternetShortcut]\nURL=http://deep/\n");
    WriteFile(root + "News/BBC.url", "[InternetShortcut]\nURL=http://bbc/\n");

    FavoriteIndex store;
    // Ids go to a folder's own shortcuts before those of its sub-folders, although the menu shows
    // sub-folders first. Another and Top take 40003 and 40004, then Deep and BBC get 40005 and
    // 40006.
    const QList<FavoriteMenuItem> menu = FavoritesMenuModel(root, "add", "organize", store);
    // Sub-folders go after the separator and before the top-level shortcuts; a folder without a
    // shortcut anywhere below it gets no sub-menu; the first shortcut has id 40003.
    EXPECT_EQ(Describe(menu), (QStringList{"add=50001", "organize=50002", "-", "Nested{Inner{Deep=40005}}",
                                           "News{BBC=40006}", "Another=40003", "Top=40004"}));
    // The position in the store is the id minus 40000. The four shortcuts start at position 3,
    // which makes 7 entries with the three places before them.
    ASSERT_EQ(store.paths.size(), 7);
    EXPECT_EQ(store.titles[3], "Another");
    EXPECT_EQ(store.paths[5], QDir(root).absoluteFilePath("Nested/Inner/Deep.url"));
    EXPECT_EQ(ReadShortcutFile(store.paths[6]), "http://bbc/");

    // Without a folder only the fixed items remain.
    EXPECT_EQ(Describe(FavoritesMenuModel(QString(), "add", "organize", store)),
              (QStringList{"add=50001", "organize=50002"}));
    // The store still held the seven paths of the first menu, so this also shows that a new build
    // empties it.
    EXPECT_TRUE(store.paths.isEmpty());
    // Shortcuts beyond the last favourite command id are left out, so none can run a fixed item.
    QList<FavoriteMenuItem> tail;
    FavoriteIndex tailStore;
    // Numbering starts at 9999, so Another gets 49999 and Top 50000. Deep and BBC would run into
    // 50001, the id of the add item, so they and their folders are left out. The result, 10001, is
    // the next free number.
    EXPECT_EQ(ScanFavoritesFolder(root, 9999, tail, tailStore), 10001);
    EXPECT_EQ(Describe(tail), (QStringList{"Another=49999", "Top=50000"}));

    // A folder that does not exist adds nothing after the separator.
    EXPECT_EQ(Describe(FavoritesMenuModel(root + "missing/", "add", "organize", store)).size(), 3);
}

// ---------------------------------------------------------------- the toolbar in its panel

class BrowserBarTest : public ::testing::Test {
protected:
    // The typed addresses are stored before the panel is built, and the tests count on finding
    // both in the box. If the ASSERT fails, gtest skips the test body, so no test runs with bar
    // still null.
    void SetUp() override
    {
        platform::Registry::DeleteKeyTree(platform::RegistryRoot::CurrentUser, kTypedUrlsKey);
        RegWriteString(kTypedUrlsKey, "url1", "http://first.example/", true, false);
        RegWriteString(kTypedUrlsKey, "url2", "http://second.example/", true, false);
        browserHost = std::make_unique<FakeBrowserHost>(&main);
        // The parent of the Favorites folder, into which the tests write their shortcut files.
        panelHost.dataFolder = favorites.path() + "/";
        frame = std::make_unique<QWidget>();
        panel = new CWND_Inform(&panelHost);
        ASSERT_TRUE(panel->Create(frame.get()));
        panel->setGeometry(0, 0, 700, 500);
        frame->resize(700, 500);
        frame->show();
        bar = panel->Toolbar();
    }
    void TearDown() override
    {
        // The widgets go first, while the hosts still exist, and browserHost goes before main,
        // whose address it was given.
        frame.reset();
        browserHost.reset();
        platform::Registry::DeleteKeyTree(platform::RegistryRoot::CurrentUser, kTypedUrlsKey);
    }
    // A key typed in the address box: it reaches the combo box, which holds the focus for its edit
    // part.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Sent straight to the box, so the test does not depend on real keyboard focus. sendEvent
        // returns after the event was handled, so the event can live on the stack and the caller
        // can check the effect at once.
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(bar->UrlBox(), &press);
    }

    QTemporaryDir favorites;
    RecordingMainWindow main;
    std::unique_ptr<FakeBrowserHost> browserHost;
    FakePanelHost panelHost;
    std::unique_ptr<QWidget> frame;
    // The fixture does not delete panel or bar itself; neither may be used once frame is reset.
    CWND_Inform* panel = nullptr;
    CDlg_BrowserBar* bar = nullptr;
};

TEST_F(BrowserBarTest, ButtonsAndAddressBoxSitWhereTheToolbarPutsThem)
{
    panel->OpenPage(true, false, "a", "a", 0);
    // The places below hold for this width: Add feed ends at 639 + 56 = 695, 5 pixels from the
    // right edge, and the address box fills the room between Refresh and Go.
    ASSERT_EQ(bar->width(), 700);
    struct Place {
        int id;
        QRect rect;
    };
    const Place places[] = {
        {IDC_BAR_FAVORITES, QRect(5, 2, 25, 22)}, {IDC_BAR_BACK, QRect(37, 2, 25, 22)},
        {IDC_BAR_FORWARD, QRect(66, 2, 25, 22)},  {IDC_BAR_STOP, QRect(95, 2, 25, 22)},
        {IDC_BAR_REFRESH, QRect(124, 2, 25, 22)}, {IDC_BAR_ADDFEED, QRect(639, 2, 56, 22)},
        {IDC_BAR_GO, QRect(604, 2, 25, 22)},
    };
    for (const Place& p : places)
        EXPECT_EQ(bar->Button(p.id)->geometry(), p.rect) << p.id;
    EXPECT_EQ(bar->UrlBox()->geometry().left(), 159);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. The box ends at 601, 3
    // pixels before Go.
    EXPECT_EQ(bar->UrlBox()->geometry().right() + 1, 601);
    EXPECT_EQ(bar->UrlBox()->count(), 2) << "the typed-address history fills the list";
    EXPECT_FALSE(bar->Button(IDC_BAR_BACK)->isEnabled());
    EXPECT_FALSE(bar->Button(IDC_BAR_ADDFEED)->isEnabled());
}

TEST_F(BrowserBarTest, TypedAddressOpensInTheCurrentTab)
{
    // No page in front: nothing can be opened.
    bar->UrlBox()->setEditText("http://typed.example/");
    Key(Qt::Key_Return);
    EXPECT_TRUE(panelHost.openedInTab.isEmpty());

    panel->OpenPage(true, false, "a", "a", 0);
    bar->UrlBox()->setEditText("http://typed.example/");
    // Escape must also leave the text in the box, since the Return below opens it without typing
    // it again.
    Key(Qt::Key_Escape);
    EXPECT_TRUE(panelHost.openedInTab.isEmpty()) << "Escape does nothing";
    EXPECT_TRUE(panel->isVisible());
    Key(Qt::Key_Return);
    EXPECT_EQ(panelHost.openedInTab, QStringList{"http://typed.example/"});
    bar->UrlBox()->setEditText("http://keypad.example/");
    // The keypad's Enter has its own key code and carries a modifier, so a check for a plain
    // Key_Return would miss it.
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(panelHost.openedInTab, (QStringList{"http://typed.example/", "http://keypad.example/"}));

    // Go with an empty box does nothing; with text it opens.
    panelHost.openedInTab.clear();
    bar->UrlBox()->setEditText(QString());
    bar->Button(IDC_BAR_GO)->click();
    EXPECT_TRUE(panelHost.openedInTab.isEmpty());
    bar->UrlBox()->setEditText("http://go.example/");
    bar->Button(IDC_BAR_GO)->click();
    EXPECT_EQ(panelHost.openedInTab, QStringList{"http://go.example/"});

    // Choosing the entry the box already holds does not navigate; another entry does. The list
    // puts the chosen entry into the box before it tells which one was chosen.
    panelHost.openedInTab.clear();
    bar->SetUrlText("http://first.example/");
    bar->UrlBox()->setCurrentIndex(0);
    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it by hand. The box already shows the chosen entry by then, so its text cannot tell
    // the two cases apart; the toolbar has to know the address from before.
    emit bar->UrlBox()->activated(0);
    EXPECT_TRUE(panelHost.openedInTab.isEmpty());
    bar->UrlBox()->setCurrentIndex(1);
    emit bar->UrlBox()->activated(1);
    EXPECT_EQ(panelHost.openedInTab, QStringList{"http://second.example/"});
}

TEST_F(BrowserBarTest, ButtonImagesFollowASkinChange)
{
    CBitmap* part = GetSkinManager()->GetPart(71);  // the back button's strip
    // GetPart points at the bitmap inside the shared skin manager, so a copy is kept to put back
    // afterwards.
    const CBitmap saved = *part;
    const QImage before = bar->Button(IDC_BAR_BACK)->ImageList().GetImage(0);
    ASSERT_FALSE(before.isNull());
    QImage changed = saved.image().copy();
    changed.fill(QColor(10, 200, 30));
    part->SetImage(changed);
    // SendMessage returns after the toolbar has handled the message, so the next line can read the
    // new image.
    platform::SendMessage(bar->handle(), WM_VEXO_SKINCHANGED, 0, 0);
    const QImage after = bar->Button(IDC_BAR_BACK)->ImageList().GetImage(0);
    *part = saved;
    // The old strip is back in use before the next ASSERT, so a failure there cannot leave the
    // green one to later tests.
    platform::SendMessage(bar->handle(), WM_VEXO_SKINCHANGED, 0, 0);
    ASSERT_FALSE(after.isNull());
    // The point is about the middle of a 25 by 22 button. QColor ignores the alpha of a pixel
    // value, so the comparison is on red, green and blue.
    EXPECT_EQ(QColor(after.pixel(12, 11)), QColor(10, 200, 30));
    EXPECT_NE(after.pixel(12, 11), before.pixel(12, 11));
}

TEST_F(BrowserBarTest, TabInTheAddressBoxWalksTheFocusCycle)
{
    panel->OpenPage(true, false, "a", "a", 0);
    Key(Qt::Key_Tab);
    // Qt reports Shift+Tab as Key_Backtab, which must give a step back, -1.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(panelHost.focusSteps, (QList<int>{1, -1}));
}

TEST_F(BrowserBarTest, FavouriteCommandSendsItsUrlToTheMainWindow)
{
    WriteFile(favorites.path() + "/Favorites/Site.url", "[InternetShortcut]\nURL=http://site.example/\n");
    WriteFile(favorites.path() + "/Favorites/NoUrl.url", "[InternetShortcut]\n");
    // The files have to exist before this call, which reads the folder. By name NoUrl comes before
    // Site, so they get positions 3 and 4.
    bar->BuildFavoritesMenu();
    ASSERT_NE(bar->FavoritesMenu(), nullptr);
    EXPECT_EQ(bar->Favorites().titles.value(3), "NoUrl");
    EXPECT_EQ(bar->Favorites().titles.value(4), "Site");

    // Drops whatever was sent while the panel was set up, so the counts below start from 0.
    main.messages.clear();
    // Position 4 is Site, so the address in its file is what the main window must receive.
    bar->OnFavoriteCommand(ID_FAVORITE_FIRST + 4);
    ASSERT_EQ(main.messages.size(), 1);
    EXPECT_EQ(main.messages[0].message, WM_VEXO_OPENURL);
    EXPECT_EQ(main.messages[0].wText, "http://site.example/");
    EXPECT_EQ(main.messages[0].lParam, 1);

    bar->OnFavoriteCommand(ID_FAVORITE_FIRST + 3);
    ASSERT_EQ(main.messages.size(), 2);
    EXPECT_EQ(main.messages[1].wText, "") << "a shortcut without URL sends an empty text";

    // The store ends at position 4, so 99 points past it. Neither this command nor the next may
    // send anything, and the count stays at 2.
    bar->OnFavoriteCommand(ID_FAVORITE_FIRST + 99);  // no such favourite
    bar->OnFavoriteCommand(ID_FAVORITE_LAST + 3);    // above the range
    EXPECT_EQ(main.messages.size(), 2);

    // The menu's items carry their command ids, the fixed ones first.
    QList<int> ids;
    for (QAction* action : bar->FavoritesMenu()->actions())
        if (!action->isSeparator())
            ids.append(action->property(kMenuCommandIdProperty).toInt());
    EXPECT_EQ(ids, (QList<int>{ID_FAVORITE_ADD, ID_FAVORITE_ORGANIZE, 40003, 40004}));
}

}  // namespace
