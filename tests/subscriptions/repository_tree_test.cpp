// The subscription tree: drawing rules, the fetch set and its count, drag and drop, renaming.

#include "feed/feed_messages.h"
#include "pane_fakes.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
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

TEST_F(RepositoryTreeTest, LeavingBelowTheTreeTellsWhenADropThereWouldMoveNothing)
{
    // Drags a row, then leaves the tree below its bottom edge; answers the drop target then.
    auto leaveBelow = [&](int32_t from) {
        EXPECT_TRUE(tree->BeginDrag(RowCentre(from)));
        tree->DragTo(RowCentre(from));
        const int bottom = tree->viewport()->height();
        tree->DragTo(QPoint(10, bottom + 5));
        tree->DragTo(QPoint(10, bottom + 20));  // still below: said once per leaving
        return tree->GetDropHilightItem();
    };
    const QString refusal = LoadLangString(51623);
    // Every row fits: past the last one there is nothing to drop on, for a channel or a group,
    // and the drop there moves nothing.
    EXPECT_EQ(leaveBelow(a), 0u);
    ASSERT_EQ(host.boxes, QStringList{refusal});
    tree->Drop();
    EXPECT_EQ(tree->ChildItems(g1), (QList<int32_t>{a, b}));
    EXPECT_EQ(leaveBelow(g1), 0u);
    EXPECT_EQ(host.boxes.size(), 2);
    tree->Drop();
    EXPECT_EQ(tree->RootItems(), (QList<int32_t>{g1, g2}));

    // With more rows than fit, the next row below is the target; a channel there takes the drop.
    const int32_t g3 = Group(QStringLiteral("Many"));
    tree->ExpandItem(ItemOf(g3), true);
    for (int i = 0; tree->GetCount() <= tree->GetVisibleCount() + 2; ++i)
        Channel(g3, QStringLiteral("N%1").arg(i));
    tree->ScrollToTop();
    const HTREEITEM next = leaveBelow(a);
    ASSERT_NE(next, 0u);
    EXPECT_EQ(tree->GetParentItem(next), ItemOf(g3));
    EXPECT_EQ(host.boxes.size(), 2) << "a channel may go after another channel";
    tree->Drop();
    EXPECT_EQ(Rec(a)->groupId, g3);

    // A group whose own channels run on below the visible rows: dropped there it would stay where
    // it is, so the user hears of it as the pointer leaves, and the drop moves nothing.
    tree->ExpandItem(ItemOf(g3), false);
    for (int i = 0; i < tree->GetVisibleCount() + 2; ++i)
        Channel(g1, QStringLiteral("M%1").arg(i));
    tree->ExpandItem(ItemOf(g1), true);
    tree->ScrollToTop();
    const HTREEITEM refused = leaveBelow(g1);
    ASSERT_NE(refused, 0u);
    EXPECT_EQ(tree->GetParentItem(refused), ItemOf(g1));
    EXPECT_EQ(host.boxes.size(), 3);
    tree->Drop();
    EXPECT_EQ(tree->RootItems(), (QList<int32_t>{g1, g2, g3}));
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

namespace {

TEST_F(RepositoryTreeTest, FocusedStateOnAnItemAndOffTheCaret)
{
    using repos_tree::kStateFocused;
    tree->SelectItem(ItemOf(a));
    struct Case {
        const char* name;
        int32_t* item;  // null: none
        bool aFocused, bFocused;
    } cases[] = {
        {"on a channel", &b, false, true},
        {"on the caret", &a, true, true},
        {"none clears the caret only", nullptr, false, true},
    };
    for (const Case& c : cases) {
        tree->FocusCaretItem(c.item ? ItemOf(*c.item) : 0);
        EXPECT_EQ((tree->GetItemState(ItemOf(a)) & kStateFocused) != 0, c.aFocused) << c.name;
        EXPECT_EQ((tree->GetItemState(ItemOf(b)) & kStateFocused) != 0, c.bFocused) << c.name;
        EXPECT_EQ(tree->GetSelectedItem(), ItemOf(a)) << c.name << ": the caret stays";
    }
}

TEST_F(RepositoryTreeTest, ScrollBarsAreMaskedAwayWithTheRowsInPlace)
{
    const int extent = tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    struct Case {
        const char* name;
        int extraChannels;
        bool grows;   // by the bars' extent (else only clipped to the client rectangle)
        bool taller;  // the height grows too: the rows do not all fit
    } cases[] = {
        {"grow, all rows fit", 0, true, false},
        {"grow, more rows than fit", 40, true, true},
        {"clip", 40, false, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.extraChannels && tree->GetCount() < 45; ++i)
            Channel(g2, QStringLiteral("X%1").arg(i));
        tree->clearMask();
        tree->resize(200, 240);
        QApplication::processEvents();
        const QSize before = tree->size();
        const QSize client = tree->viewport()->size();
        const QRect firstRow = tree->GetItemRect(ItemOf(g1));
        if (c.grows)
            tree->HideScrollBarsByGrowing();
        else
            tree->HideScrollBarsByClipping();
        QApplication::processEvents();
        EXPECT_EQ(tree->mask().boundingRect(), QRect(QPoint(0, 0), client)) << c.name;
        const QSize expected = c.grows ? before + QSize(extent, c.taller ? extent : 0) : client;
        EXPECT_EQ(tree->size(), expected) << c.name;
        EXPECT_EQ(tree->GetItemRect(ItemOf(g1)).topLeft(), firstRow.topLeft()) << c.name;
        if (c.grows && tree->verticalScrollBar()->isVisible()) {
            EXPECT_GE(tree->verticalScrollBar()->mapTo(tree, QPoint(0, 0)).x(), client.width())
                << c.name << ": the bar lies outside the mask";
        }
    }
}

}  // namespace
