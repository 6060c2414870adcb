// The subscription pane window: layout, clicks and keys, the context menu's entries, the item
// commands, sorting and the channel dialog's create and edit roads.

#include "controls/skin_manager.h"
#include "pane_fakes.h"
#include "subscriptions/channel_dialog_model.h"
#include "subscriptions/repository_adapters.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>

using namespace subs_test;

namespace {

// Two open groups in a window on screen: IT with A and B, then News with C. Tests count on this
// order for refreshes, arrow keys, sorting and the item that is current by default. The window has
// to be exposed before rows are clicked or painted.
class PaneTest : public PaneWindowTest {
protected:
    void SetUp() override
    {
        PaneWindowTest::SetUp();
        g1 = Group(QStringLiteral("IT"));
        a = Channel(g1, QStringLiteral("A"));
        b = Channel(g1, QStringLiteral("B"));
        g2 = Group(QStringLiteral("News"));
        c = Channel(g2, QStringLiteral("C"));
        tree->ExpandItem(ItemOf(g1), true);
        tree->ExpandItem(ItemOf(g2), true);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // Focus is set before each key, so a test can send several in a row whatever the last key or a
    // label editor did with it.
    void Key(int key)
    {
        tree->setFocus();
        QTest::keyClick(tree, static_cast<Qt::Key>(key));
    }
    int32_t g1 = 0, a = 0, b = 0, g2 = 0, c = 0;
};

TEST_F(PaneWindowTest, ButtonsAndTreeSitWhereTheLayoutSays)
{
    struct Case {
        bool useSync;
        QList<int> row;
    } cases[] = {
        {false, {IDC_BTN_ADDCHANNEL, IDC_BTN_REFRESHALL, IDC_BTN_MENU}},
        {true, {IDC_BTN_ADDCHANNEL, IDC_BTN_REFRESHALL, IDC_BTN_SYNC, IDC_BTN_MENU}},
    };
    for (const Case& c : cases) {
        // The old window goes first, then the setting changes, then a new window is made, so the
        // layout is built with the setting already in force.
        window.reset();
        settings.useSync = c.useSync;
        MakeWindow();
        window->resize(240, 500);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int i = 0; i < c.row.size(); ++i) {
            // Buttons are 46 wide in steps of 50 from x = 6, so they start at 6, 56, 106 and 156.
            // The menu button sits at 106 without the sync button and at 156 with it: a hidden
            // sync button leaves no gap.
            EXPECT_EQ(window->Button(c.row[i])->geometry(), QRect(6 + 50 * i, 1, 46, 55))
                << c.useSync << " " << i;
            EXPECT_TRUE(window->Button(c.row[i])->isVisible());
        }
        for (int hidden : {IDC_BTN_ADDSCRAP, IDC_BTN_ADDKEYWORD, IDC_BTN_HELP, IDC_BTN_REGISTER})
            EXPECT_FALSE(window->Button(hidden)->isVisible());
        EXPECT_EQ(window->Button(IDC_BTN_SYNC)->isVisible(), c.useSync);
        // A QRect made from two points includes both corners. The tree is thus 231 by 439 in a
        // window of 240 by 500, with 3 pixels free at the right and 1 at the bottom.
        EXPECT_EQ(tree->geometry(), QRect(QPoint(6, 60), QPoint(236, 498)));
        // The queue has to know the window just built. A handle kept from the previous case would
        // send its notices to a window that no longer exists.
        EXPECT_EQ(queue.notifyWindow, window->handle());
    }
    // The band is drawn from its skin parts: the top-left pixel is skin part 113's.
    const QImage shot = window->grab().toImage();
    const QImage& left = GetSkinManager()->GetPart(113)->image();
    ASSERT_FALSE(left.isNull());
    // The mask drops the alpha byte, so only the colours are compared.
    EXPECT_EQ(shot.pixelColor(0, 0).rgb() & 0xFFFFFF, left.pixelColor(0, 0).rgb() & 0xFFFFFF);
}

TEST_F(PaneTest, DrawnPaneShowsSelectionCountsAndFetchMarks)
{
    // One drawing covers several row states together: an unread count, a new count, a failed
    // fetch, a synchronised group and a running fetch. A refreshState of 2 is what a failed fetch
    // leaves behind, as the last test of this file shows.
    Rec(a)->unreadCount = 12;
    Rec(c)->newCount = 1;
    Rec(c)->refreshState = 2;
    Rec(g2)->sync = 1;
    tree->MarkFetching(b);
    tree->SelectItem(ItemOf(a));
    tree->setFocus();
    const QImage shot = window->grab().toImage();
    // The picture is saved only when VEXO_SHOT_DIR is set, for looking at it by eye. The checks do
    // not depend on it.
    if (!qEnvironmentVariableIsEmpty("VEXO_SHOT_DIR"))
        shot.save(qEnvironmentVariable("VEXO_SHOT_DIR") + QStringLiteral("/pane.png"));
    // The selected channel's row is filled with the selection colour of a focused tree.
    const QRect row = tree->GetItemRect(ItemOf(a)).translated(tree->geometry().topLeft());
    // Skin colours are COLORREF values with red in the lowest byte, so they are converted before
    // Qt can compare them.
    const QColor selected =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CHANNEL_SEL_BG)));
    // The row's rectangle was moved from tree to window coordinates, because the picture shows the
    // whole window. The pixel lies 2 in from the right and top edges, where the row shows its
    // plain fill.
    EXPECT_EQ(shot.pixelColor(row.right() - 2, row.top() + 2), selected);
    // Another channel's row is not.
    const QRect other = tree->GetItemRect(ItemOf(c)).translated(tree->geometry().topLeft());
    EXPECT_NE(shot.pixelColor(other.right() - 2, other.top() + 2), selected);
    // No fetch was really started, so nothing else would take this mark off again.
    tree->UnmarkFetching(b);
}

TEST_F(PaneWindowTest, SyncBusyDisablesTheSyncButton)
{
    // SendMessage returns after the window has handled the message, so the button can be checked
    // at once. A first parameter of 1 begins the busy time and 0 ends it.
    platform::SendMessage(window->handle(), WM_VEXO_SYNCBUSY, 1, 0);
    EXPECT_FALSE(window->Button(IDC_BTN_SYNC)->isEnabled());
    platform::SendMessage(window->handle(), WM_VEXO_SYNCBUSY, 0, 0);
    EXPECT_TRUE(window->Button(IDC_BTN_SYNC)->isEnabled());
}

TEST_F(PaneTest, ClickShowsPostsOnceAndDoubleClickOpensTheHomePage)
{
    Rec(a)->htmlUrl = QStringLiteral("http://127.0.0.1/home");
    Rec(a)->newCount = 2;
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowCentre(a));
    EXPECT_EQ(views.Shown(), QStringList{QStringLiteral("channel %1 0 1").arg(a)});
    // Showing the posts also counts the new ones as seen, so the 2 set above drops to 0.
    EXPECT_EQ(Rec(a)->newCount, 0);
    EXPECT_EQ(tree->SelectedItem(), a);
    // A second click within two seconds does not reload; the double click opens the page.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowCentre(a));
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, RowCentre(a));
    EXPECT_EQ(views.Shown().size(), 1);
    EXPECT_EQ(mainWindow.calls, QStringList{QStringLiteral("open http://127.0.0.1/home 0")});
    // A group shows its channels' posts; its rightmost 22 pixels only toggle it.
    const QRect row = tree->GetItemRect(ItemOf(g1));
    // Five pixels in from the right edge is inside the 22-pixel strip, so this click only folds
    // the group. The later click at x = 40 is outside the strip and shows posts.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(row.right() - 5, row.center().y()));
    EXPECT_FALSE(tree->IsExpanded(g1));
    EXPECT_EQ(views.Shown().size(), 1);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(40, row.center().y()));
    // The group is shown with the ids of A and B in tree order, although the click before folded
    // it.
    EXPECT_EQ(views.Shown().last(), QStringLiteral("group %1 [%2,%3] 0 1").arg(g1).arg(a).arg(b));
}

TEST_F(PaneTest, ArrowKeysShowPostsAfterThePause)
{
    tree->SelectItem(ItemOf(g1));
    // The first key goes to A and the second to B before the pause is over. A must never be
    // loaded, so the list at the end holds B alone.
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    EXPECT_EQ(tree->SelectedItem(), b);
    EXPECT_TRUE(views.Shown().isEmpty());
    // The pause runs on a timer, so the event loop has to turn here. Right after the keys nothing
    // has been shown yet.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return !views.Shown().isEmpty(); }, 3000));
    EXPECT_EQ(views.Shown(), QStringList{QStringLiteral("channel %1 0 1").arg(b)});
}

TEST_F(PaneTest, PaneKeys)
{
    // Enter shows the selected item's posts; Right on a channel shows its unread posts and moves
    // the focus, and only moves the focus when the channel is already on show.
    tree->SelectItem(ItemOf(c));
    Key(Qt::Key_Return);
    EXPECT_EQ(views.Shown().last(), QStringLiteral("channel %1 0 1").arg(c));
    tree->SelectItem(ItemOf(b));
    Key(Qt::Key_Right);
    // The first number after the id tells unread posts from all posts: it is 1 after Right and 0
    // after Enter.
    EXPECT_EQ(views.Shown().last(), QStringLiteral("channel %1 1 1").arg(b));
    EXPECT_EQ(views.calls.last(), QStringLiteral("focus list"));
    const int shown = views.Shown().size();
    Key(Qt::Key_Right);
    EXPECT_EQ(views.Shown().size(), shown);
    EXPECT_EQ(views.calls.last(), QStringLiteral("focus list"));
    // F9 refreshes every channel in tree order.
    Key(Qt::Key_F9);
    // Only channels are queued, not the two groups: A and B from IT, then C from News.
    ASSERT_EQ(queue.added.size(), 3u);
    EXPECT_EQ(queue.added[0].first.id, a);
    EXPECT_EQ(queue.added[2].first.id, c);
    // F2 renames, unless the item may not be renamed.
    QTimer::singleShot(0, tree, [&] { QTest::keyClick(tree->LabelEditor(), Qt::Key_Escape); });
    tree->SelectItem(ItemOf(b));
    // The editor is expected to be gone when this key returns, so the Escape that closes it has to
    // be queued before the key and not sent after it.
    Key(Qt::Key_F2);
    EXPECT_EQ(tree->LabelEditor(), nullptr);
    Rec(b)->flags |= RCF_NORENAME;
    // The check runs at the first turn of the event loop after the key, inside an editor's own
    // loop too (which it then closes), and the test waits until it ran.
    bool editorShown = false;
    // editorShown would also stay false if the timer never fired. This second flag shows that the
    // check really ran.
    bool checked = false;
    QTimer::singleShot(0, tree, [&] {
        editorShown = tree->LabelEditor() != nullptr;
        if (editorShown)
            QTest::keyClick(tree->LabelEditor(), Qt::Key_Escape);
        checked = true;
    });
    Key(Qt::Key_F2);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return checked; }, 5000));
    EXPECT_FALSE(editorShown);
    // Delete with nothing selected deletes nothing.
    tree->SelectItem(HTREEITEM(0));
    // The empty list of boxes shows that not even the question was asked.
    Key(Qt::Key_Delete);
    EXPECT_TRUE(host.boxes.isEmpty());
    tree->SelectItem(ItemOf(b));
    // Delete asks first; No keeps the item, Yes deletes it.
    host.answer = repository_box::kIdNo;
    Key(Qt::Key_Delete);
    EXPECT_FALSE(Rec(b).IsNull());
    host.answer = repository_box::kIdYes;
    Key(Qt::Key_Delete);
    // The record and its row are held by different parts, the repository and the tree, so both are
    // checked for having gone.
    EXPECT_TRUE(Rec(b).IsNull());
    EXPECT_FALSE(tree->HasItem(b));
    EXPECT_EQ(host.boxes.last(), QStringLiteral("채널 [B]를 정말로 삭제하시겠습니까?"));
}

TEST_F(PaneTest, ButtonsRunTheirCommands)
{
    QTest::mouseClick(window->Button(IDC_BTN_REFRESHALL), Qt::LeftButton);
    EXPECT_EQ(queue.added.size(), 3u);
    QTest::mouseClick(window->Button(IDC_BTN_MENU), Qt::LeftButton);
    EXPECT_EQ(mainWindow.calls, QStringList{QStringLiteral("menu")});
    QTest::mouseClick(window->Button(IDC_BTN_ADDCHANNEL), Qt::LeftButton);
    ASSERT_EQ(dialog.seen.size(), 1u);
    EXPECT_EQ(dialog.seen[0].mode, 111);
}

TEST_F(PaneTest, ContextMenuRemembersItsItemAndRestoresTheHighlight)
{
    tree->SelectItem(ItemOf(b));
    bool highlightedWhileOpen = false;
    // ShowContextMenu does not return until the menu is closed, so the look at the highlight and
    // the closing are queued beforehand. While the menu is open the row under the pointer, A, is
    // highlighted and the selected B is not.
    QTimer::singleShot(50, [&] {
        highlightedWhileOpen = (tree->GetItemState(ItemOf(a)) & repos_tree::kStateSelected) != 0 &&
                               (tree->GetItemState(ItemOf(b)) & repos_tree::kStateSelected) == 0;
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    const QPoint at = tree->viewport()->mapToGlobal(RowCentre(a));
    // The result is 0 because the menu was closed without a choice.
    EXPECT_EQ(window->ShowContextMenu(at), 0);
    EXPECT_TRUE(highlightedWhileOpen);
    EXPECT_NE(tree->GetItemState(ItemOf(b)) & repos_tree::kStateSelected, 0u);
    EXPECT_EQ(tree->GetItemState(ItemOf(a)) & repos_tree::kStateSelected, 0u);
    // The highlight is back on B, but A stays the current item. Menu commands act on this
    // remembered item and not on the selected one.
    EXPECT_EQ(window->GetCurrentTreeItem(), ItemOf(a));
    // Outside the tree nothing happens and the current item stays.
    EXPECT_EQ(window->ShowContextMenu(window->mapToGlobal(QPoint(10, 10))), 0);
    EXPECT_EQ(window->GetCurrentTreeItem(), ItemOf(a));
    // A choice is run as the pane's command.
    QTimer::singleShot(50, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            // The first Down lands on the register sub-menu. The second passes over the separator
            // and reaches the refresh entry.
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Down);
            QTest::keyClick(popup, Qt::Key_Return);
        }
    });
    const int chosen = window->ShowContextMenu(at);
    // The command has already run when its number comes back, so the queue holds A without another
    // call.
    EXPECT_EQ(chosen, ID_REPOS_REFRESH);
    ASSERT_EQ(queue.added.size(), 1u);
    EXPECT_EQ(queue.added[0].first.id, a);
}

TEST(PaneMenu, EntriesFollowTheItem)
{
    // Flattens a menu into numbers that can be compared in one step: -1 for a separator, otherwise
    // the entry's command. The two sub-menus appear as 0, and their children are not followed.
    auto commands = [](const QList<PaneMenuEntry>& menu) {
        QList<int> ids;
        for (const PaneMenuEntry& e : menu)
            ids << (e.separator ? -1 : e.command);
        return ids;
    };
    CRefPtr<CRSSChannel> user(
        new CRSSChannel(1, QStringLiteral("IT"), QString(), 1, QString(), GROUP_TYPE_USER, 0));
    CRefPtr<CRSSChannel> system(
        new CRSSChannel(2, QStringLiteral("Sys"), QString(), 1, QString(), GROUP_TYPE_SCRAPBOX, 0));
    system->flags = RCF_SYSTEM;
    CRefPtr<CRSSChannel> other(
        new CRSSChannel(3, QStringLiteral("News"), QString(), 1, QString(), GROUP_TYPE_USER, 1));
    // The ids matter, since a move command is ID_REPOS_MOVEFIRST plus the id of the target group.
    // Groups 1 and 3 belong to the user, 2 is a system group, and only 3 is synchronised.
    const QList<CRefPtr<CRSSChannel>> groups = {user, system, other};
    CRSSChannel feed(10, QStringLiteral("F"), QString(), 0, QString(), CHANNEL_TYPE_FEED, 0);
    feed.groupId = 1;
    CRSSChannel scrap(11, QStringLiteral("S"), QString(), 0, QString(), CHANNEL_TYPE_SCRAPBOX, 0);
    scrap.groupId = 2;

    // Empty space: the register sub-menu, a separator and the plain refresh entry.
    const QList<PaneMenuEntry> empty = BuildPaneContextMenu(nullptr, groups);
    EXPECT_EQ(commands(empty), (QList<int>{0, -1, ID_REPOS_REFRESH}));
    EXPECT_EQ(empty[2].text, QStringLiteral("새로고침(&R)"));
    EXPECT_EQ(empty[0].children.size(), 4);

    // The menus of all four items below end in the same way, so a case lists just its middle part.
    // The whole menu is 0, -1, the middle and then this tail.
    const QList<int> tail = {-1,
                             0,
                             -1,
                             ID_REPOS_READALL,
                             ID_REPOS_READUNREAD,
                             -1,
                             ID_REPOS_MARKREAD,
                             ID_REPOS_MARKUNREAD,
                             -1,
                             ID_REPOS_PROPERTIES};
    // The cases differ in a few entries. Only the feed has the interest entry, groups have neither
    // a home page nor a move sub-menu, and a system group offers no renaming although it can be
    // deleted.
    struct Case {
        const char* name;
        const CRSSChannel* item;
        QList<int> middle;
    } cases[] = {
        {"feed",
         &feed,
         {ID_REPOS_REFRESH, ID_REPOS_RENAME, ID_REPOS_DELETE, ID_REPOS_INTEREST, ID_REPOS_SYNC,
          ID_REPOS_OPENPAGE, 0}},
        {"scrap box",
         &scrap,
         {ID_REPOS_REFRESH, ID_REPOS_RENAME, ID_REPOS_DELETE, ID_REPOS_SYNC, ID_REPOS_OPENPAGE, 0}},
        {"user group", user.Get(), {ID_REPOS_REFRESH, ID_REPOS_RENAME, ID_REPOS_DELETE, ID_REPOS_SYNC}},
        {"system group", system.Get(), {ID_REPOS_REFRESH, ID_REPOS_DELETE, ID_REPOS_SYNC}},
    };
    for (const Case& c : cases) {
        QList<int> expected = {0, -1};
        expected << c.middle << tail;
        EXPECT_EQ(commands(BuildPaneContextMenu(c.item, groups)), expected) << c.name;
    }
    // Positions in this menu follow the feed case: 2 is refresh, 5 interest, 6 synchronisation and
    // 8 the move sub-menu. An entry added to the middle part shifts the ones after it.
    const QList<PaneMenuEntry> feedMenu = BuildPaneContextMenu(&feed, groups);
    EXPECT_EQ(feedMenu[2].text, QStringLiteral("채널 새로고침 (&R)"));
    EXPECT_TRUE(feedMenu[5].greyed);  // channel interest
    EXPECT_EQ(feedMenu[6].text, QStringLiteral("동기화 추가"));
    // The move sub-menu lists no system group and greys the channel's own group.
    const PaneMenuEntry& move = feedMenu[8];
    ASSERT_EQ(move.children.size(), 2);
    // The numbers go from 1 to 3, because group 2 is the system group and is left out.
    EXPECT_EQ(move.children[0].command, ID_REPOS_MOVEFIRST + 1);
    EXPECT_TRUE(move.children[0].greyed);
    EXPECT_EQ(move.children[1].command, ID_REPOS_MOVEFIRST + 3);
    EXPECT_FALSE(move.children[1].greyed);
    // A group has no interest entry, so synchronisation is at 5 here and not at 6. News is already
    // synchronised, so the text offers to remove it, where the feed's offered to add it.
    EXPECT_EQ(BuildPaneContextMenu(other.Get(), groups)[5].text, QStringLiteral("동기화 삭제"));
}

TEST(PaneSort, RanksAndNameOrder)
{
    // The login flag lifts a feed from rank 0 to 1, while an automatic search carrying the same
    // flag stays at 3. A channel of type CHANNEL_TYPE_LOGIN has rank 6, far behind a feed that
    // merely has the flag.
    struct Case {
        int32_t type, flags;
        int rank;
    } cases[] = {
        {CHANNEL_TYPE_FEED, 0, 0},
        {CHANNEL_TYPE_FEED, RCF_LOGIN, 1},
        {CHANNEL_TYPE_SCRAPBOX, 0, 2},
        {CHANNEL_TYPE_AUTOSEARCH, RCF_LOGIN, 3},
        {CHANNEL_TYPE_KEYWORDSEARCH, 0, 4},
        {CHANNEL_TYPE_SEARCH, 0, 5},
        {5, 0, 6},
        {CHANNEL_TYPE_LOGIN, 0, 6},
        {CHANNEL_TYPE_RECENT, 0, 7},
    };
    for (const Case& c : cases) {
        CRSSChannel record(1, QString(), QString(), 0, QString(), c.type, 0);
        record.flags = c.flags;
        EXPECT_EQ(SortRank(record), c.rank) << c.type << " " << c.flags;
    }
    CRSSChannel upper(1, QStringLiteral("B"), QString(), 0, QString(), 0, 0);
    CRSSChannel lower(2, QStringLiteral("a"), QString(), 0, QString(), 0, 0);
    // Names are compared by character code, so case counts: B is 66 and a is 97, which puts B
    // first. Ignoring case would turn the order round.
    EXPECT_LT(CompareForSort(upper, lower, 1), 0);
    EXPECT_GT(CompareForSort(lower, upper, 1), 0);
    // Mode 0 compares ranks and not names, so two records of one type are equal. An unknown mode
    // such as 7 finds everything equal too.
    EXPECT_EQ(CompareForSort(upper, lower, 0), 0);
    EXPECT_EQ(CompareForSort(upper, lower, 7), 0);
}

TEST_F(PaneTest, SortingOrdersTheCurrentItemsSiblings)
{
    const int32_t secure = Channel(g1, QStringLiteral("0secure"), CHANNEL_TYPE_LOGIN);
    const int32_t login = Channel(g1, QStringLiteral("a-login"), CHANNEL_TYPE_FEED, RCF_LOGIN);
    ASSERT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, b, secure, login}));
    window->SetContextItem(ItemOf(secure));
    window->SortItems(0);
    // The feed with a login has rank 1 and the login channel rank 6, so these two change places. A
    // and B stay ahead in their old order.
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, b, login, secure}));
    EXPECT_TRUE(repo->IsModified());
    window->SetContextItem(ItemOf(a));
    window->SortItems(1);
    // By name the order is 0secure, A, B, a-login, after the first characters' codes 48, 65, 66
    // and 97.
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{secure, a, b, login}));
    // A top-level current item sorts nothing.
    const QList<int32_t> roots = tree->RootItems();
    window->SetContextItem(ItemOf(g2));
    window->SortItems(1);
    EXPECT_EQ(tree->RootItems(), roots);
    EXPECT_EQ(window->SortMode(), 1);
}

TEST_F(PaneTest, CommandsOnTheCurrentItem)
{
    // Without a context item the first top-level item is current: refresh covers its channels.
    window->RunCommand(ID_REPOS_REFRESH);
    // The first top-level item is IT, so A and B are queued and C in News is not.
    ASSERT_EQ(queue.added.size(), 2u);
    EXPECT_EQ(queue.added[1].first.id, b);
    // Marking a channel unread sets its unread count to its post count and keeps new posts.
    Rec(c)->postCount = 30;
    Rec(c)->newCount = 4;
    window->SetContextItem(ItemOf(c));
    window->RunCommand(ID_REPOS_MARKUNREAD);
    EXPECT_EQ(Rec(c)->unreadCount, 30);
    EXPECT_EQ(Rec(c)->newCount, 4);
    EXPECT_EQ(readMarks.calls.last(), QStringLiteral("channel %1 0").arg(c));
    // Marking as read clears both counts, whereas marking as unread left the 4 new posts alone.
    window->RunCommand(ID_REPOS_MARKREAD);
    EXPECT_EQ(Rec(c)->unreadCount, 0);
    EXPECT_EQ(Rec(c)->newCount, 0);
    // A group is told to the post store once with its channels.
    window->SetContextItem(ItemOf(g1));
    window->RunCommand(ID_REPOS_MARKUNREAD);
    // The 2 counts the group's channels, A and B, and the last 0 means unread, as in the line for
    // the single channel above.
    EXPECT_EQ(readMarks.calls.last(), QStringLiteral("group %1 2 0").arg(g1));
    EXPECT_EQ(views.calls.last(), QStringLiteral("groupread %1 0").arg(g1));
    // Moving to another group through the menu's command.
    window->SetContextItem(ItemOf(a));
    window->RunCommand(ID_REPOS_MOVEFIRST + g2);
    // The record's group and the row's parent are two separate notes of the same fact and have to
    // change together.
    EXPECT_EQ(Rec(a)->groupId, g2);
    EXPECT_EQ(tree->ParentItem(a), g2);
    // Synchronisation while logged out asks the main window to synchronise (and log in).
    window->RunCommand(ID_REPOS_SYNC);
    EXPECT_EQ(mainWindow.calls.last(), QStringLiteral("sync"));
    // The home page opens only for feeds with an address.
    Rec(a)->htmlUrl = QStringLiteral("http://127.0.0.1/a");
    window->RunCommand(ID_REPOS_OPENPAGE);
    EXPECT_EQ(mainWindow.calls.last(), QStringLiteral("open http://127.0.0.1/a 0"));
    window->SetContextItem(ItemOf(g1));
    window->RunCommand(ID_REPOS_OPENPAGE);
    // The two calls are the synchronisation and A's home page. The group has no page to open and
    // adds none.
    EXPECT_EQ(mainWindow.calls.size(), 2);
}

TEST_F(PaneTest, DeletingRecordsASyncChangeOnlyInASynchronisedGroup)
{
    settings.useSync = true;
    settings.loggedIn = true;
    const int32_t synced = Group(QStringLiteral("Synced"), 1);
    // Both channels are marked for synchronisation themselves, and the user is logged in with
    // synchronisation on. The two deletions therefore differ only in the group: Synced is
    // synchronised and News is not.
    const int32_t inSynced = Channel(synced, QStringLiteral("S1"), CHANNEL_TYPE_FEED, 0, 1);
    const int32_t plain = Channel(g2, QStringLiteral("P1"), CHANNEL_TYPE_FEED, 0, 1);
    host.answer = repository_box::kIdYes;
    window->SetContextItem(ItemOf(inSynced));
    window->RunCommand(ID_REPOS_DELETE);
    window->SetContextItem(ItemOf(plain));
    window->RunCommand(ID_REPOS_DELETE);
    // Two channels were deleted but one change is recorded, naming the channel and its group. P1
    // leaves no trace despite its own mark.
    EXPECT_EQ(sync.changes, QStringList{QStringLiteral("3 S1 Synced")});
    EXPECT_TRUE(Rec(inSynced).IsNull());
    EXPECT_TRUE(Rec(plain).IsNull());
}

TEST_F(PaneTest, ItemNoticeHidesAfterItsTimer)
{
    window->ShowItemNotice(c, 2);
    EXPECT_TRUE(window->NoticeTip().isVisible());
    // The notice also selects the item it speaks of, which the test had not selected before.
    EXPECT_EQ(tree->SelectedItem(), c);
    EXPECT_TRUE(window->NoticeTip().ShownText().contains(QStringLiteral("보관함에 저장되었습니다")));
    // The timer message is sent by hand, so the test does not wait for the real time to pass.
    platform::SendMessage(window->handle(), platform::WM_TIMER, REPOSITORY_NOTICE_TIMER, 0);
    EXPECT_FALSE(window->NoticeTip().isVisible());
}

// ---- the channel dialog ----

std::function<int(ChannelDialogValues&)> Answer(std::function<void(ChannelDialogValues&)> edit)
{
    // Plays a user who changes some values and confirms, for which the dialog returns 1. The edit
    // is captured by value, because it runs later, when the pane opens the dialog.
    return [edit](ChannelDialogValues& v) {
        edit(v);
        return 1;
    };
}

TEST_F(PaneTest, NewItemsThroughTheChannelDialog)
{
    // A new feed in a group is filed, refreshed, shown, and its flags follow the dialog.
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) {
        v.name = QStringLiteral("Feed");
        v.feedUrl = QStringLiteral("http://127.0.0.1/new");
        v.groupId = g2;
        // Kind 0 is what sets the podcast flag below, and the login makes the channel a
        // CHANNEL_TYPE_LOGIN with RCF_LOGIN.
        v.channelKind = 0;
        v.autoDelete = 1;
        v.loginUsed = true;
        v.loginId = QStringLiteral("me");
    }));
    const int32_t created = window->RunChannelDialog(kModeNewChannel, QString(), true);
    ASSERT_NE(created, 0);
    const RecordPtr record = Rec(created);
    EXPECT_EQ(record->groupId, g2);
    EXPECT_EQ(record->type, CHANNEL_TYPE_LOGIN);
    // The mask limits the check to the five flags named, so another flag on the record would not
    // fail it.
    EXPECT_EQ(record->flags & (RCF_NEWSUBSCRIPTION | RCF_PODCAST | RCF_AUTODEL | RCF_LOGIN | RCF_BNS),
              RCF_NEWSUBSCRIPTION | RCF_PODCAST | RCF_AUTODEL | RCF_LOGIN | RCF_BNS);
    EXPECT_EQ(record->authId, QStringLiteral("me"));
    EXPECT_EQ(host.shownChannels.last(), created);
    EXPECT_EQ(queue.added.back().first.id, created);
    EXPECT_EQ(views.Shown().last(), QStringLiteral("channel %1 0 1").arg(created));

    // The same address again is refused naming the group it is in.
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) {
        // The name is new and the address is not, so the refusal rests on the address alone. The
        // message names the new entry and the group News, where the first one was filed.
        v.name = QStringLiteral("Again");
        v.feedUrl = QStringLiteral("http://127.0.0.1/new");
    }));
    EXPECT_EQ(window->RunChannelDialog(kModeNewChannel, QString(), true), 0);
    EXPECT_EQ(host.boxes.last(),
              QStringLiteral("\"Again\"는(은) \"News\" 그룹에 이미 등록되어 있는 채널입니다.\r\n"
                             "같은 채널을 중복해서 등록하실 수 없습니다."));
    // A second scrap box of the same name: OK creates it, Cancel does not.
    for (int answer : {repository_box::kIdOk, 2, repository_box::kIdOk}) {
        // In the first round Box has no namesake. The second round answers 2, which cancels, and
        // the third accepts a second box of that name, so two exist in the end.
        dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.name = QStringLiteral("Box"); }));
        host.answer = answer;
        const int32_t box = window->RunChannelDialog(kModeNewScrap, QString(), false);
        if (answer == 2)
            EXPECT_EQ(box, 0);
        else
            EXPECT_NE(box, 0);
    }
    RecordList boxes;
    EXPECT_EQ(repo->GetScrapBoxes(boxes), 2);
    // A keyword the post store still searches for is refused.
    readMarks.queued << QStringLiteral("rust");
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.name = QStringLiteral("rust"); }));
    EXPECT_EQ(window->RunChannelDialog(kModeNewAutoSearch, QString(), false), 0);
    EXPECT_EQ(host.boxes.last(), LoadLangString(51688));
    // An automatic search switches the list on show to it and asks the post store to search.
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.name = QStringLiteral("qt"); }));
    const int32_t search = window->RunChannelDialog(kModeNewAutoSearch, QString(), false);
    ASSERT_NE(search, 0);
    // The dialog was given only a name, and the keyword is taken from it. That is also why the
    // name rust was refused above.
    EXPECT_EQ(Rec(search)->keyword, QStringLiteral("qt"));
    EXPECT_EQ(Rec(search)->type, CHANNEL_TYPE_AUTOSEARCH);
    EXPECT_TRUE(postList.calls.contains(QStringLiteral("select %1").arg(search)));
    EXPECT_TRUE(store.calls.contains(QStringLiteral("search qt %1").arg(search)));
    // A subscribe request from a page brings its address into the dialog.
    const QString address = QStringLiteral("http://127.0.0.1/page-feed");
    // The address travels as a bare pointer to its UTF-16 text. This works because SendMessage
    // returns only after the message was handled, while the string is still alive here.
    platform::SendMessage(window->handle(), WM_VEXO_REGISTERCHANNEL,
                          reinterpret_cast<platform::WPARAM>(address.utf16()), 0);
    // No answer is queued for this dialog, so it counts as cancelled and only the values it opened
    // with are of interest.
    EXPECT_EQ(dialog.seen.back().mode, kModeNewChannel);
    EXPECT_EQ(dialog.seen.back().feedUrl, address);
    // A cancelled dialog and an unknown mode create nothing.
    EXPECT_EQ(window->RunChannelDialog(kModeNewChannel, QString(), false), 0);
    // New groups do not go through this call. OnNewGroup makes them and opens the dialog with this
    // mode itself.
    EXPECT_EQ(window->RunChannelDialog(kModeNewGroup, QString(), false), 0);
}

TEST_F(PaneTest, NewFeedInASynchronisedGroupWhileLoggedOutWaitsForTheNextSync)
{
    settings.useSync = true;
    const int32_t synced = Group(QStringLiteral("Synced"), 1);
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) {
        v.name = QStringLiteral("F");
        v.feedUrl = QStringLiteral("http://127.0.0.1/sync");
        v.groupId = synced;
    }));
    const int32_t created = window->RunChannelDialog(kModeNewChannel, QString(), false);
    // The value 2 marks the feed as still to be synchronised. It takes the place of a recorded
    // change, so the list of changes stays empty.
    EXPECT_EQ(Rec(created)->sync, 2);
    EXPECT_TRUE(sync.changes.isEmpty());
}

TEST_F(PaneTest, NewGroupRefusesAnyExistingName)
{
    // C is the name of a channel inside News and not of a group, yet it is enough to refuse the
    // new group.
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.name = QStringLiteral("C"); }));
    EXPECT_EQ(window->OnNewGroup(), 0);
    EXPECT_EQ(host.boxes.last(), LoadLangString(51690));
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.name = QStringLiteral("Fresh"); }));
    const int32_t group = window->OnNewGroup();
    ASSERT_NE(group, 0);
    // A group made by the user goes to the top, ahead of IT and News.
    EXPECT_EQ(tree->RootItems().first(), group);
    EXPECT_EQ(dialog.seen.back().mode, kModeNewGroup);
}

TEST_F(PaneTest, GroupPropertiesCombineAndApplyOnlyWhatChanged)
{
    // A and B are made to differ in automatic deletion, interval and keep count, so that the
    // dialog has to show each of these as mixed.
    Rec(a)->flags |= RCF_AUTODEL;
    Rec(a)->feedInterval = 60;
    Rec(b)->feedInterval = 120;
    Rec(a)->keepCount = 10;
    Rec(b)->keepCount = 20;
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) {
        // Only these two values are edited. The others go back as they were shown, mixed ones
        // included, and must then leave the channels alone.
        v.refreshInterval = 30;
        v.noNotify = 1;
    }));
    window->SetContextItem(ItemOf(g1));
    window->RunCommand(ID_REPOS_PROPERTIES);
    const ChannelDialogValues& shown = dialog.seen.back();
    EXPECT_EQ(shown.mode, kModeGroupProperties);
    // Mixed values have their own marks: 2 for a flag set on A only, -1 for intervals of 60 and
    // 120, and 0 for keep counts of 10 and 20. They are the values from before the edit, which had
    // set the interval to 30.
    EXPECT_EQ(shown.autoDelete, 2);
    EXPECT_EQ(shown.refreshInterval, -1);
    EXPECT_EQ(shown.keepCount, 0);
    EXPECT_EQ(Rec(a)->feedInterval, 30);
    EXPECT_EQ(Rec(b)->feedInterval, 30);
    // The mixed mark 2 came back untouched, so A keeps the flag and B does not gain it. Writing it
    // to both would wipe out the difference.
    EXPECT_NE(Rec(a)->flags & RCF_AUTODEL, 0);
    EXPECT_EQ(Rec(b)->flags & RCF_AUTODEL, 0);
    EXPECT_NE(Rec(a)->flags & RCF_NOTNOTIFY, 0);
    EXPECT_NE(Rec(b)->flags & RCF_NOTNOTIFY, 0);
    EXPECT_EQ(Rec(a)->keepCount, 10);
    EXPECT_EQ(Rec(b)->keepCount, 20);
}

TEST_F(PaneTest, FeedPropertiesSwitchingKindClearsOnlyThePodcastFlag)
{
    Rec(a)->flags |= RCF_PODCAST | RCF_NOTNOTIFY | RCF_BNS;
    // Taken after the flags are set, so it also covers flags the channel already had. Everything
    // except the podcast bit has to survive.
    const int32_t before = Rec(a)->flags;
    dialog.answers.push_back(Answer([&](ChannelDialogValues& v) { v.channelKind = 1; }));
    window->SetContextItem(ItemOf(a));
    window->RunCommand(ID_REPOS_PROPERTIES);
    EXPECT_EQ(dialog.seen.back().mode, kModeChannelProperties);
    EXPECT_EQ(dialog.seen.back().channelKind, 0);
    EXPECT_EQ(Rec(a)->flags, before & ~RCF_PODCAST);
}

// More channels than fetches run at once: each end lowers the tree's count of running fetches,
// which lets the real queue start the next channel, so a refresh of all reaches every channel.
TEST_F(PaneTest, RefreshAllReachesEveryChannelBeyondTheRunningLimit)
{
    vexo::test::HttpTestServer server;  // every fetch is answered 404 and ends as failed
    FeedControlQueue realQueue;
    window.reset();
    MakeWindow(&realQueue);

    // The number has to stay above the limit of fetches running at once. With fewer channels the
    // test would pass even if an ended fetch never let the next one start.
    constexpr int kChannels = 12;
    const int32_t group = Group(QStringLiteral("G"));
    for (int i = 0; i < kChannels; ++i) {
        const int32_t id = Channel(group, QStringLiteral("c%1").arg(i));
        Rec(id)->xmlUrl = server.url(QStringLiteral("/feed%1.xml").arg(i));
    }
    window->RefreshAll();
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return server.requestCount() >= kChannels; }, 20000))
        << server.requestCount() << " of " << kChannels << " channels were fetched";
    // A request that reached the server is not yet a finished fetch. The count has to come back to
    // 0, which shows that every start was matched by an end.
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return tree->FetchingCount() == 0; }, 10000));
    // The queue and the server are locals, while the window belongs to the fixture. Left alone it
    // would outlive the queue it was given.
    window.reset();
}

// A channel whose fetch fails says why, in its tooltip and in its properties.
TEST_F(PaneTest, AFailedFetchNamesItsCauseInTheTooltipAndTheProperties)
{
    vexo::test::HttpTestServer server;
    server.setReply("/gone.xml", vexo::test::HttpReply::Status(404, "<html><body>gone</body></html>"));
    FeedControlQueue realQueue;
    window.reset();
    MakeWindow(&realQueue);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const int32_t group = Group(QStringLiteral("G"));
    const int32_t failing = Channel(group, QStringLiteral("Gone"));
    const int32_t fine = Channel(group, QStringLiteral("Fine"));
    Rec(failing)->xmlUrl = server.url(QStringLiteral("/gone.xml"));
    tree->ExpandItem(ItemOf(group), true);
    ASSERT_TRUE(repo->RefreshChannel(Rec(failing), true));
    // Waits for the record's state and not for the request, since the cause can be read only once
    // the reply has been dealt with.
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return Rec(failing)->refreshState == 2; }, 20000));
    EXPECT_EQ(Rec(failing)->fetchFailure, FETCH_FAILURE_HTTP_STATUS);
    // A no-break space stands between HTTP and 404, which keeps them together when the line wraps.
    // An ordinary space here would make the comparisons fail.
    const QString line = QStringLiteral(
        "마지막 새로고침 실패: 잘못된 주소이거나 페이지를 로드할 수 없습니다. (HTTP\u00A0404)");
    EXPECT_EQ(FetchFailureLine(*Rec(failing)), line);

    const QRect label = tree->GetLabelRect(ItemOf(failing));
    ASSERT_FALSE(label.isEmpty());
    // A hand-made event asks for the tooltip at once, without hovering. It carries the same point
    // twice, in viewport and in screen coordinates.
    QHelpEvent help(QEvent::ToolTip, label.center(), tree->viewport()->mapToGlobal(label.center()));
    QApplication::sendEvent(tree->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Gone\n") + line);

    window->SetContextItem(ItemOf(failing));
    window->RunCommand(ID_REPOS_PROPERTIES);
    ASSERT_FALSE(dialog.seen.empty());
    EXPECT_EQ(dialog.seen.back().fetchFailure, line);
    window->SetContextItem(ItemOf(fine));  // a channel that never failed shows no such line
    window->RunCommand(ID_REPOS_PROPERTIES);
    EXPECT_TRUE(dialog.seen.back().fetchFailure.isEmpty());
    // The tooltip is shared by the whole application, so it is hidden before another test can read
    // its text.
    QToolTip::hideText();
    // As above, the window has to go before the local queue that it uses.
    window.reset();
}

}  // namespace
