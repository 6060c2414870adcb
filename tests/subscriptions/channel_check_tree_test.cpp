// The channel check tree: check rules with locked rows, clicks on boxes and the open/close zone,
// geometry of a row, drawing of marks and boxes, and the in-place rename with its owner.

#include "subscriptions/channel_check_tree.h"
#include "controls/skin_manager.h"
#include "controls/vexo_message_box.h"
#include "platform/colour_ref.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

// Answers every message box with its first button and keeps its text.
class BoxAnswerer {
public:
    BoxAnswerer()
    {
        // A message box runs its own event loop, so the test's code stands still while one is
        // open. The timer keeps firing inside that loop and answers the box, after which the
        // blocked call goes on.
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = dynamic_cast<CVexoMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            QString text;
            for (const CVexoMessageBox::Glyph& glyph : box->LayoutCharacters())
                text += glyph.text;
            // The text is put together again from the laid out glyphs with the blanks taken out,
            // so a comparison with texts has to be written without blanks.
            texts.append(text.remove(QLatin1Char(' ')));
            titles.append(box->windowTitle());
            box->OnButton(0);
        });
        timer_.start();
    }
    QStringList texts;
    QStringList titles;

private:
    QTimer timer_;
};

// Plays the owner that decides about a rename. Titles in refused are turned down and leave the row
// alone; for others the owner itself writes the new text into the row, which is what the tests
// then read back.
class FakeRenameOwner : public ICheckTreeRenameOwner {
public:
    bool RenameItem(HTREEITEM item, const QString& title) override
    {
        asked.append(title);
        if (refused.contains(title))
            return false;
        tree->SetItemText(item, title);
        return true;
    }
    // Not owned. It has to be set before the first RenameItem that is not refused, as that call
    // goes through it; SetUp does so before it registers the owner.
    CChannelCheckTree* tree = nullptr;
    QStringList refused;
    QStringList asked;
};

// Fixture with two groups: "IT" has three channels, the last of them locked, and "Empty" has none,
// so the group rules can be tried with and without channels.
class CheckTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = std::make_unique<CChannelCheckTree>();
        tree->resize(300, 300);
        tree->SetItemHeight(24);
        // Group "IT": a, b, locked (feed in use, unchecked); group "Empty" without channels.
        g1 = Add(QStringLiteral("IT"), 0, 1, 0, true);
        a = Add(QStringLiteral("A"), g1, 2, 0, true);
        b = Add(QStringLiteral("B"), g1, 3, 0, true);
        locked = Add(QStringLiteral("Locked"), g1, 4, CCT_MARK_FEED_IN_USE, false);
        g2 = Add(QStringLiteral("Empty"), 0, 5, CCT_MARK_TITLE_IN_USE, true);
        // A closed group's channels have empty rectangles, so BoxCentre and the clicks on channel
        // rows need the group open.
        tree->Expand(g1, true);
        owner.tree = tree.get();
        tree->SetRenameOwner(&owner);
        tree->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }
    HTREEITEM Add(const QString& text, HTREEITEM parent, uint16_t id, uint16_t marks, bool checked)
    {
        const HTREEITEM item = tree->InsertItem(text, parent);
        tree->SetItemData(item, CChannelCheckTree::MakeItemData(id, marks));
        // SetCheck sets the state directly and does not stop at a locked row, unlike a click on
        // its box; that is how the owner's own choice gets into a locked row.
        tree->SetCheck(item, checked);
        return item;
    }
    // One digit for each row in the order g1, a, b, locked, g2. A fresh fixture gives "11101", as
    // only the locked row starts unchecked.
    QString Checks() const
    {
        QString text;
        for (HTREEITEM item : {g1, a, b, locked, g2})
            text += tree->GetCheck(item) ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    }
    QPoint BoxCentre(HTREEITEM item) const
    {
        const bool group = tree->GetParentItem(item) == 0;
        return check_tree::CheckBoxHitRect(tree->GetItemRect(item), group).center();
    }
    void ClickAt(const QPoint& point)
    {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    std::unique_ptr<CChannelCheckTree> tree;
    FakeRenameOwner owner;
    HTREEITEM g1 = 0, a = 0, b = 0, locked = 0, g2 = 0;
};

TEST_F(CheckTreeTest, ItemDataHalvesAndTwoLevels)
{
    EXPECT_EQ(tree->GetItemId(locked), 4);
    EXPECT_EQ(tree->GetItemMarks(locked), CCT_MARK_FEED_IN_USE);
    EXPECT_EQ(tree->GetItemMarks(g2), CCT_MARK_TITLE_IN_USE);
    EXPECT_EQ(tree->GetItemId(g2), 5);
    // A record id of the export dialogs reads as an id without marks.
    tree->SetItemData(a, 1234);
    // The id is the low half of the item data and the marks the high half, so a plain number below
    // 65536 such as 1234 comes back whole with marks 0.
    EXPECT_EQ(tree->GetItemId(a), 1234);
    EXPECT_EQ(tree->GetItemMarks(a), 0);
    // No third level.
    EXPECT_EQ(tree->InsertItem(QStringLiteral("deeper"), a), 0u);
    EXPECT_EQ(tree->GetChildItem(g1), a);
    EXPECT_EQ(tree->GetNextSiblingItem(b), locked);
    EXPECT_EQ(tree->GetNextSiblingItem(g1), g2);
    EXPECT_EQ(tree->GetNextSiblingItem(g2), 0u);
}

TEST_F(CheckTreeTest, ToggleRulesKeepLockedRows)
{
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* checks;  // g1 a b locked g2
    };
    // Each step starts from the state the one before it left, so their order is part of the test.
    // From "11100", a off gives "10100" because b still holds the group; b off leaves no checked
    // channel and takes the group with it, giving "00000".
    const Step steps[] = {
        {"uncheck a: b keeps the group checked", [&] { tree->ToggleCheck(a); }, "10100"},
        {"uncheck b, the last one: group unchecked", [&] { tree->ToggleCheck(b); }, "00000"},
        {"check a: the group follows", [&] { tree->ToggleCheck(a); }, "11000"},
        {"group off: every unlocked channel off", [&] { tree->ToggleCheck(g1); }, "00000"},
        {"group on: unlocked channels on, locked stays", [&] { tree->ToggleCheck(g1); }, "11100"},
        {"group without channels toggles alone", [&] { tree->ToggleCheck(g2); }, "11101"},
        {"uncheck all", [&] { tree->UncheckAll(); }, "00000"},
    };
    tree->ToggleCheck(g2);  // off, so the steps start from "11100"
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Checks(), QString::fromLatin1(step.checks)) << step.name;
    }
    // A locked row that the owner checked stays checked through its group's toggles.
    tree->SetCheck(locked, true);
    tree->ToggleCheck(g1);
    tree->ToggleCheck(g1);
    EXPECT_TRUE(tree->GetCheck(locked));
}

TEST_F(CheckTreeTest, ClicksOnBoxesToggleWithoutSelecting)
{
    ClickAt(BoxCentre(a));
    EXPECT_EQ(Checks(), QStringLiteral("10101"));
    EXPECT_EQ(tree->GetSelectedItem(), 0u) << "a box click does not select the row";
    // The locked row ignores its box.
    ClickAt(BoxCentre(locked));
    EXPECT_FALSE(tree->GetCheck(locked));
    // A group's box carries its channels.
    ClickAt(BoxCentre(g1));
    EXPECT_EQ(Checks(), QStringLiteral("00001"));
    // Outside the box the row is selected and the checks stay.
    ClickAt(tree->GetItemRect(b).center());
    EXPECT_EQ(tree->GetSelectedItem(), b);
    EXPECT_EQ(Checks(), QStringLiteral("00001"));
    // The box's hit area ends 18 pixels below the row's top; below it is the row.
    const QRect row = tree->GetItemRect(a);
    // Column 25 is inside the channel box's 20 to 32, so only the height decides: the hit area
    // covers rows 5 to 17 and the click is at 20. A hit would have checked a, which is off by now.
    ClickAt(QPoint(row.left() + 25, row.top() + 20));
    EXPECT_EQ(tree->GetSelectedItem(), a);
    EXPECT_FALSE(tree->GetCheck(a));
}

TEST_F(CheckTreeTest, RightmostZoneOpensAndClosesGroups)
{
    const QRect row = tree->GetItemRect(g1);
    ClickAt(QPoint(row.right() - 5, row.center().y()));
    EXPECT_FALSE(tree->IsExpanded(g1));
    EXPECT_TRUE(tree->GetItemRect(a).isEmpty()) << "the closed group's channels are not shown";
    ClickAt(QPoint(row.right() - 5, row.center().y()));
    EXPECT_TRUE(tree->IsExpanded(g1));
    // Left of the zone the row is only selected.
    ClickAt(QPoint(row.right() - check_tree::kToggleZone - 3, row.center().y()));
    EXPECT_TRUE(tree->IsExpanded(g1));
    EXPECT_EQ(tree->GetSelectedItem(), g1);
    // A channel row has nothing to open: selected as usual.
    const QRect channelRow = tree->GetItemRect(b);
    ClickAt(QPoint(channelRow.right() - 5, channelRow.center().y()));
    EXPECT_EQ(tree->GetSelectedItem(), b);
    // Closing the group moves the selection up to it.
    tree->Expand(g1, false);
    EXPECT_EQ(tree->GetSelectedItem(), g1);
}

TEST(CheckTreeGeometry, RowParts)
{
    // A top of 48 instead of 0 shows that the parts are placed relative to the row. The boxes sit
    // 5 pixels below it, at 53, and the text begins 5 pixels after the 13 wide box: 10 + 13 + 5 =
    // 28 for a group, 38 for a channel.
    const QRect row(0, 48, 300, 24);
    // Text ends at 286, or at 279 in a group with channels. The marks' column is 10 wide and
    // starts 40 pixels before the end of the text rectangle it is given: 286 - 40 = 246.
    struct Case {
        const char* name;
        QRect actual;
        QRect expected;
    } cases[] = {
        {"group box hit", check_tree::CheckBoxHitRect(row, true), QRect(10, 53, 13, 13)},
        {"channel box hit", check_tree::CheckBoxHitRect(row, false), QRect(20, 53, 13, 13)},
        {"group box", check_tree::CheckBoxRect(row, true), QRect(10, 53, 13, 13)},
        {"channel box", check_tree::CheckBoxRect(row, false), QRect(20, 53, 13, 13)},
        {"group text, no channels", check_tree::TextRect(row, true, false), QRect(28, 48, 258, 24)},
        {"group text, channels", check_tree::TextRect(row, true, true), QRect(28, 48, 251, 24)},
        {"channel text", check_tree::TextRect(row, false, false), QRect(38, 48, 248, 24)},
        {"marks", check_tree::MarkRect(QRect(38, 48, 248, 24)), QRect(246, 48, 10, 24)},
        {"open/close zone", check_tree::ToggleRect(row), QRect(278, 48, 22, 24)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST_F(CheckTreeTest, DrawsBoxesByStateAndMarksBesideLongTitles)
{
    // Now a is checked while b and locked are both unchecked, which gives one pair of boxes that
    // must differ and one that must match.
    tree->SetCheck(b, false);
    tree->SetItemText(a, QString(200, QLatin1Char('W')));
    QCoreApplication::processEvents();
    const QImage plain = tree->viewport()->grab().toImage();
    auto box = [&](const QImage& shot, HTREEITEM item) {
        return shot.copy(check_tree::CheckBoxRect(tree->GetItemRect(item), false));
    };
    EXPECT_NE(box(plain, a), box(plain, b)) << "checked and unchecked boxes differ";
    EXPECT_EQ(box(plain, b), box(plain, locked)) << "both unchecked";

    // The marks' column, without the row's bottom pixel line (the last channel has an edge there).
    auto column = [&](const QImage& shot, HTREEITEM item) {
        const QRect row = tree->GetItemRect(item);
        const QRect rect = check_tree::MarkRect(check_tree::TextRect(row, false, false));
        return shot.copy(rect.adjusted(0, 0, 0, -1));
    };
    EXPECT_NE(column(plain, a), column(plain, b)) << "an unmarked long title runs through the column";
    EXPECT_NE(column(plain, locked), column(plain, b)) << "the \"&\" is drawn";

    tree->SetItemData(a, CChannelCheckTree::MakeItemData(2, CCT_MARK_TITLE_IN_USE));
    tree->SetItemData(b, CChannelCheckTree::MakeItemData(3, CCT_MARK_TITLE_IN_USE));
    QCoreApplication::processEvents();
    const QImage marked = tree->viewport()->grab().toImage();
    EXPECT_NE(column(marked, b), column(plain, b)) << "the \"*\" is drawn";
    // Had the title of 200 letters still run through the column, it would differ from b's, whose
    // title is too short to reach it.
    EXPECT_EQ(column(marked, a), column(marked, b)) << "a marked long title leaves the column to its mark";
}

TEST_F(CheckTreeTest, RenameAsksTheOwnerAndKeepsGoingWhenRefused)
{
    BoxAnswerer boxes;
    struct Case {
        const char* name;
        // Run from inside EditLabel while the edit is open. It has to end the rename itself, by
        // Enter with an accepted title or by Escape, or EditLabel would not return.
        std::function<void(QLineEdit*)> drive;
        QString title;      // the row's text afterwards
        QStringList asked;  // what the owner was asked
        int boxCount;       // message boxes shown
    };
    const Case cases[] = {
        {"Enter with a new title",
         [](QLineEdit* edit) {
             edit->setText(QStringLiteral("Blogs"));
             QTest::keyClick(edit, Qt::Key_Return);
         },
         QStringLiteral("Blogs"),
         {QStringLiteral("Blogs")},
         0},
        {"Escape ends without change",
         [](QLineEdit* edit) {
             edit->setText(QStringLiteral("Other"));
             QTest::keyClick(edit, Qt::Key_Escape);
         },
         QStringLiteral("IT"),
         {},
         0},
        {"Enter unchanged says so and stays; Escape then ends",
         [this](QLineEdit* edit) {
             // keyClick comes back only after BoxAnswerer has answered the message, so the next
             // line sees the rename still open with the same edit.
             QTest::keyClick(edit, Qt::Key_Return);
             EXPECT_EQ(tree->RenameEdit(), edit);
             QTest::keyClick(edit, Qt::Key_Escape);
         },
         QStringLiteral("IT"),
         {},
         1},
        {"refused on Enter: message, old title back, rename goes on",
         [](QLineEdit* edit) {
             edit->setText(QStringLiteral("Taken"));
             QTest::keyClick(edit, Qt::Key_Return);
             EXPECT_EQ(edit->text(), QStringLiteral("IT"));
             edit->setText(QStringLiteral("Free"));
             QTest::keyClick(edit, Qt::Key_Return);
         },
         QStringLiteral("Free"),
         {QStringLiteral("Taken"), QStringLiteral("Free")},
         1},
    };
    owner.refused = {QStringLiteral("Taken")};
    for (const Case& c : cases) {
        // Accepted cases leave their new title in the row, so each case starts by putting "IT"
        // back.
        tree->SetItemText(g1, QStringLiteral("IT"));
        owner.asked.clear();
        boxes.texts.clear();
        // EditLabel blocks until the rename ends, so the driver is queued first and fires in its
        // event loop. The references it captures stay good because that happens before the loop
        // moves on to the next case.
        QTimer::singleShot(0, [&] {
            QLineEdit* edit = tree->RenameEdit();
            ASSERT_NE(edit, nullptr) << c.name;
            c.drive(edit);
        });
        tree->EditLabel(g1);
        EXPECT_EQ(tree->RenameEdit(), nullptr) << c.name;
        EXPECT_EQ(tree->GetItemText(g1), c.title) << c.name;
        EXPECT_EQ(owner.asked, c.asked) << c.name;
        EXPECT_EQ(boxes.texts.size(), c.boxCount) << c.name;
    }
    EXPECT_TRUE(boxes.titles.isEmpty() || boxes.titles.front() == QStringLiteral("오류"));
}

TEST_F(CheckTreeTest, RenameClicksInTheTree)
{
    owner.refused = {QStringLiteral("Taken")};
    // A click on the edited row itself ends without change even with a changed text.
    QTimer::singleShot(0, [&] {
        tree->RenameEdit()->setText(QStringLiteral("Changed"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->GetItemRect(g1).center());
    });
    tree->EditLabel(g1);
    EXPECT_EQ(tree->GetItemText(g1), QStringLiteral("IT"));
    EXPECT_TRUE(owner.asked.isEmpty());

    // A click on another row with a refused title puts the old title back silently; a second
    // click with a free title is accepted. Neither click reaches the row.
    QTimer::singleShot(0, [&] {
        QLineEdit* edit = tree->RenameEdit();
        edit->setText(QStringLiteral("Taken"));
        // No BoxAnswerer runs in this test, so a message box would stay open unanswered; the
        // refusal by click has to pass without one.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->GetItemRect(b).center());
        EXPECT_EQ(edit->text(), QStringLiteral("IT"));
        edit->setText(QStringLiteral("Fine"));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->GetItemRect(b).center());
    });
    tree->EditLabel(g1);
    EXPECT_EQ(tree->GetItemText(g1), QStringLiteral("Fine"));
    EXPECT_EQ(owner.asked, QStringList({QStringLiteral("Taken"), QStringLiteral("Fine")}));
    EXPECT_NE(tree->GetSelectedItem(), b);
}

TEST_F(CheckTreeTest, ThousandsOfRowsFillAndScroll)
{
    // This makes the fixture's handles stale, so g1, a, b, locked and g2 must not be used below.
    tree->DeleteAllItems();
    HTREEITEM last = 0;
    for (int g = 0; g < 50; ++g) {
        const HTREEITEM group = tree->InsertItem(QStringLiteral("G%1").arg(g));
        tree->Expand(group, true);
        for (int c = 0; c < 100; ++c)
            last = tree->InsertItem(QStringLiteral("C%1").arg(c), group);
    }
    EXPECT_EQ(tree->GetCount(), 5050);
    // At 24 pixels a row the list is about 121,000 pixels high in a window of 300, so the last row
    // is reached only by scrolling. HitTest must then lead from its rectangle back to the same
    // item.
    tree->EnsureVisible(last);
    EXPECT_FALSE(tree->GetItemRect(last).isEmpty());
    EXPECT_EQ(tree->HitTest(tree->GetItemRect(last).center()), last);
}

}  // namespace
