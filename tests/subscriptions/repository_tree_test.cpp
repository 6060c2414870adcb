// The subscription tree: drawing rules, the fetch set and its count, drag and drop, renaming.

#include "feed/feed_messages.h"
#include "pane_fakes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

using namespace subs_test;

namespace {

TEST(RepositoryTreeRules, IconBaseTitleAndCount)
{
    struct Case {
        int32_t type, flags, unreads;
        int base;
    } cases[] = {
        {CHANNEL_TYPE_SCRAPBOX, 0, 3, 12},
        {CHANNEL_TYPE_AUTOSEARCH, 0, 0, 15},
        {CHANNEL_TYPE_KEYWORDSEARCH, 0, 0, 18},
        {CHANNEL_TYPE_SEARCH, 0, 0, 18},
        {5, 0, 4, 0},
        {CHANNEL_TYPE_FEED, RCF_PODCAST, 2, 6},
        {CHANNEL_TYPE_FEED, RCF_PODCAST, 0, 9},
        {CHANNEL_TYPE_LOGIN, 0, 1, 0},
        {CHANNEL_TYPE_FEED, 0, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(repos_tree::ChannelIconBase(c.type, c.flags, c.unreads), c.base)
            << c.type << " " << c.flags;
    EXPECT_EQ(repos_tree::DisplayTitle(QStringLiteral("Blog"), RCF_RESTORED), QStringLiteral("[복원] Blog"));
    EXPECT_EQ(repos_tree::DisplayTitle(QStringLiteral("Blog"), RCF_PODCAST), QStringLiteral("Blog"));
    EXPECT_EQ(repos_tree::CountText(0), QString());
    EXPECT_EQ(repos_tree::CountText(3), QStringLiteral("(3)"));
}

class RepositoryTreeTest : public PaneWindowTest {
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
    int32_t g1 = 0, a = 0, b = 0, g2 = 0, c = 0;
};

TEST_F(RepositoryTreeTest, FetchCountGoesUpSilentlyAndReportsEachDecrease)
{
    // Two channels of one group: the group is marked implicitly and never counted.
    struct Step {
        bool mark;
        int32_t* id;
        int count;
        int reported;  // the running count the feed queue was last told (-1: never)
        bool groupMarked;
    } steps[] = {
        {true, &a, 1, -1, true},  {true, &b, 2, -1, true},
        {true, &b, 2, -1, true},  // a second start of the same fetch counts once
        {false, &a, 1, 1, true},  {false, &b, 0, 0, false},
        {false, &b, 0, 0, false},  // an end without a mark changes nothing
    };
    int stepNo = 0;
    for (const Step& s : steps) {
        if (s.mark)
            tree->MarkFetching(*s.id);
        else
            tree->UnmarkFetching(*s.id);
        EXPECT_EQ(tree->FetchCount(), s.count) << "step " << stepNo;
        EXPECT_EQ(queue.runningCount, s.reported) << "step " << stepNo;
        EXPECT_EQ(CRepositoryTree::IsInFetchSet(g1), s.groupMarked) << "step " << stepNo;
        ++stepNo;
    }
    tree->MarkFetching(4242);  // no item: nothing
    EXPECT_EQ(tree->FetchCount(), 0);
}

TEST_F(RepositoryTreeTest, AnimationAdvancesOnlyWhileSomethingIsFetched)
{
    tree->MarkFetching(c);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return tree->AnimationFrame() >= 2; }, 3000));
    tree->UnmarkFetching(c);
    ASSERT_TRUE(vexo::test::WaitUntil([&] { return tree->AnimationFrame() == 0; }, 3000));
    EXPECT_EQ(tree->GroupAnimationFrame(), 0);
}

TEST_F(RepositoryTreeTest, RowsAreDrawnWithTheirCountAndColours)
{
    Rec(a)->unreadCount = 3;
    tree->resize(200, 200);
    const QRect row = tree->GetItemRect(ItemOf(a));
    QImage withCount(row.size(), QImage::Format_RGB32);
    QImage without(row.size(), QImage::Format_RGB32);
    {
        platform::Bitmap bitmap(row.width(), row.height());
        {
            platform::DeviceContext dc(bitmap);
            tree->DrawRow(dc, ItemOf(a), QRect(QPoint(0, 0), row.size()), false);
        }
        withCount = bitmap.image().copy();
        Rec(a)->unreadCount = 0;
        {
            platform::DeviceContext dc(bitmap);
            tree->DrawRow(dc, ItemOf(a), QRect(QPoint(0, 0), row.size()), false);
        }
        without = bitmap.image().copy();
    }
    // The count's pixels sit right of the title; with no count the two drawings still differ
    // because the title changes colour.
    EXPECT_NE(withCount, without);
    const QColor unread =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CHANNEL_UNSEL_TEXT)));
    // Anti-aliased glyphs reach their colour in their cores; allow a little blending.
    auto near = [](const QColor& p, const QColor& q) {
        return std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) <
               90;
    };
    bool titleInUnreadColour = false;
    for (int x = 31; x < 60 && !titleInUnreadColour; ++x) {
        for (int y = 0; y < row.height(); ++y)
            titleInUnreadColour = titleInUnreadColour || near(withCount.pixelColor(x, y), unread);
    }
    EXPECT_TRUE(titleInUnreadColour);
    // A record the pane no longer holds leaves its row blank.
    platform::Bitmap blank(row.width(), row.height());
    blank.image().fill(Qt::white);
    const QImage before = blank.image().copy();
    tree->SetRepository(nullptr);
    {
        platform::DeviceContext dc(blank);
        tree->DrawRow(dc, ItemOf(a), QRect(QPoint(0, 0), row.size()), false);
    }
    tree->SetRepository(repo);
    EXPECT_EQ(blank.image(), before);
}

TEST_F(RepositoryTreeTest, DropRules)
{
    // Drag from the centre of one row to the centre of another, as the mouse would.
    auto drag = [&](int32_t from, int32_t to) {
        const bool began = tree->BeginDrag(RowCentre(from));
        if (began) {
            tree->DragTo(RowCentre(to));
            tree->Drop();
        }
        return began;
    };
    // A channel dropped on a channel of another group follows it there.
    ASSERT_TRUE(drag(a, c));
    EXPECT_EQ(tree->ChildItems(g2), (QList<int32_t>{c, a}));
    EXPECT_EQ(Rec(a)->groupId, g2);
    // A channel dropped on a group becomes its first child.
    ASSERT_TRUE(drag(a, g1));
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, b}));
    EXPECT_EQ(Rec(a)->groupId, g1);
    // A group dropped on a channel goes after that channel's group, keeping its channels.
    ASSERT_TRUE(drag(g1, c));
    EXPECT_EQ(tree->RootItems(), (QList<int32_t>{g2, g1}));
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, b}));
    EXPECT_TRUE(tree->IsExpanded(g1));
    // A channel being fetched cannot be dragged.
    tree->MarkFetching(b);
    EXPECT_FALSE(drag(b, c));
    EXPECT_EQ(tree->DragState(), 0);
    tree->UnmarkFetching(b);
    // A drop the pane refuses (a system group) changes nothing.
    RecordPtr system(
        new CRSSChannel(0, QStringLiteral("Sys"), repo->NewUniqueGuid(), 1, QString(), GROUP_TYPE_USER, 0));
    system->flags = RCF_SYSTEM;
    RecordPtr stored;
    const int32_t sys = repo->InsertTreeItem(system, stored, 0);
    ASSERT_TRUE(drag(b, sys));
    EXPECT_EQ(Rec(b)->groupId, g1);
    EXPECT_EQ(tree->ParentItem(b), g1);
    EXPECT_EQ(tree->SelectedItem(), b);
    EXPECT_EQ(tree->GetDropHilightItem(), 0u);
}

// Types into the label editor once it shows, then presses a key.
void ScriptLabelEditor(CRepositoryTree* tree, const QString& text, int key)
{
    QTimer::singleShot(0, tree, [tree, text, key] {
        QLineEdit* edit = tree->LabelEditor();
        ASSERT_NE(edit, nullptr);
        if (!text.isNull())
            edit->setText(text);
        QTest::keyClick(edit, static_cast<Qt::Key>(key));
    });
}

TEST_F(RepositoryTreeTest, RenameRules)
{
    struct Case {
        const char* name;
        int32_t* item;
        QString typed;
        int key;
        QString title;  // afterwards
        int boxes;      // messages shown so far
    } cases[] = {
        {"channel renamed", &a, QStringLiteral("Alpha"), Qt::Key_Return, QStringLiteral("Alpha"), 0},
        {"channel may share a name", &b, QStringLiteral("C"), Qt::Key_Return, QStringLiteral("C"), 0},
        {"escape keeps the title", &a, QStringLiteral("Zed"), Qt::Key_Escape, QStringLiteral("Alpha"), 0},
        {"empty title refused", &a, QStringLiteral(""), Qt::Key_Return, QStringLiteral("Alpha"), 0},
        {"group renamed", &g1, QStringLiteral("Tech"), Qt::Key_Return, QStringLiteral("Tech"), 0},
        {"duplicate group name refused", &g1, QStringLiteral("News"), Qt::Key_Return, QStringLiteral("Tech"),
         1},
        {"group may not take a channel's name", &g2, QStringLiteral("Alpha"), Qt::Key_Return,
         QStringLiteral("News"), 2},
    };
    for (const Case& c : cases) {
        ScriptLabelEditor(tree, c.typed, c.key);
        tree->EditLabel(ItemOf(*c.item), false);
        EXPECT_EQ(tree->LabelEditor(), nullptr) << c.name;
        EXPECT_EQ(Rec(*c.item)->title, c.title) << c.name;
        EXPECT_EQ(tree->GetItemText(ItemOf(*c.item)), c.title) << c.name;
        EXPECT_EQ(host.boxes.size(), c.boxes) << c.name;
    }
    EXPECT_EQ(host.boxes.last(), LoadLangString(51831));
}

TEST_F(RepositoryTreeTest, ClickOnTheEditedRowIsSwallowedAndElsewhereCommits)
{
    QTimer::singleShot(0, tree, [&] {
        tree->LabelEditor()->setText(QStringLiteral("Renamed"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowCentre(a));
        EXPECT_NE(tree->LabelEditor(), nullptr);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, RowCentre(c));
    });
    tree->EditLabel(ItemOf(a), false);
    EXPECT_EQ(Rec(a)->title, QStringLiteral("Renamed"));
}

TEST_F(RepositoryTreeTest, MovesKeepTheTreeAndRecordsInStep)
{
    // A channel moved next to a channel changes group; the tree keeps the order asked for.
    const HTREEITEM moved = tree->MoveItemAfter(ItemOf(c), ItemOf(a));
    EXPECT_EQ(tree->GetItemData(moved), c);
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, c, b}));
    EXPECT_EQ(Rec(c)->groupId, g1);
    EXPECT_TRUE(tree->ChildItems(g2).isEmpty());
    // A group moved after itself or after its previous sibling stays.
    const HTREEITEM group = ItemOf(g2);
    EXPECT_EQ(tree->MoveItemAfter(group, ItemOf(g1)), group);
    // The fetch mark follows a moved channel to its new row.
    tree->MarkFetching(b);
    tree->MoveIntoGroup(ItemOf(b), ItemOf(g2));
    EXPECT_TRUE(CRepositoryTree::IsInFetchSet(g2));
    EXPECT_FALSE(CRepositoryTree::IsInFetchSet(g1));
    tree->UnmarkFetching(b);
    EXPECT_FALSE(CRepositoryTree::IsInFetchSet(g2));
}

}  // namespace
