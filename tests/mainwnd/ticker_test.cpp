// The ticker's page layout, its rotation on a driven timer and the keyword it hands its parent.
#include "mainwnd/ticker.h"
#include "platform/message_queue.h"

#include <gtest/gtest.h>
#include <QTest>

using namespace platform;

namespace {

std::deque<TickerItem> Items(std::initializer_list<int> widths)
{
    std::deque<TickerItem> items;
    int n = 0;
    for (int w : widths)
        items.push_back({QStringLiteral("k%1").arg(n++), w, 14});
    return items;
}

TEST(TickerLayout, PlacesAtMostFourItemsThreePixelsApart)
{
    struct Case {
        const char* name;
        std::deque<TickerItem> items;
        int first;
        int areaWidth;
        int count;
        int nextFirst;
    };
    // Four 40-pixel items need 4 * 40 + 3 * 3 = 169 of the 300 pixels, so the limit of four ends
    // the page, not the width. Three 100-pixel items need 306 and do not fit in 250, while two
    // need exactly 203. The next index wraps at the item count: 4 + 4 gives 2 with six items. When
    // nothing can be placed, the index stays as it was.
    const Case cases[] = {
        {"six items, four fit", Items({40, 40, 40, 40, 40, 40}), 0, 300, 4, 4},
        {"wraps to the start", Items({40, 40, 40, 40, 40, 40}), 4, 300, 4, 2},
        {"third does not fit", Items({100, 100, 100}), 0, 250, 2, 2},
        {"exact fit", Items({100, 100}), 0, 203, 2, 0},
        {"too wide first item", Items({400, 20}), 0, 300, 0, 0},
        {"first index past the end", Items({20}), 1, 300, 0, 1},
        {"no items", Items({}), 0, 300, 0, 0},
        {"fewer items than a page: each once", Items({10, 10}), 1, 300, 2, 1},
    };
    for (const Case& c : cases) {
        std::deque<QRect> cells;
        const TickerPage page = LayoutTickerPage(c.items, c.first, QRect(0, 0, c.areaWidth, 20), 0, cells);
        EXPECT_EQ(page.count, c.count) << c.name;
        EXPECT_EQ(page.nextFirst, c.nextFirst) << c.name;
        // Cells are held per item, not per place on the page, so the page's items are looked up by
        // (first + i) modulo the item count. An empty list or a first index past the end is left
        // out of the size check.
        if (!c.items.empty() && c.first < static_cast<int>(c.items.size())) {
            EXPECT_EQ(cells.size(), c.items.size()) << c.name;
        }
        int x = 0;
        for (int i = 0; i < page.count; ++i) {
            const QRect& cell = cells[static_cast<size_t>((c.first + i) % c.items.size())];
            EXPECT_EQ(cell.left(), x) << c.name << " item " << i;
            EXPECT_EQ(cell.width(), c.items[static_cast<size_t>((c.first + i) % c.items.size())].width);
            EXPECT_EQ(cell.height(), 20);
            // QRect::right() is left + width - 1, so the 1 is added back before the gap: a cell
            // from 0 to 39 puts the next one at 43.
            x = cell.right() + 1 + kTickerItemGap;
        }
    }
}

TEST(TickerLayout, MarginWidensEachCellOnBothSides)
{
    std::deque<QRect> cells;
    const TickerPage page = LayoutTickerPage(Items({50, 50}), 0, QRect(0, 0, 300, 20), 5, cells);
    ASSERT_EQ(page.count, 2);
    EXPECT_EQ(cells[0], QRect(0, 0, 60, 20));
    EXPECT_EQ(cells[1], QRect(63, 0, 60, 20));
}

// The parent that receives the keyword.
class ParentProbe : public Window {
public:
    QStringList keywords;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_VEXO_SEARCHKEYWORD)
            keywords << *reinterpret_cast<const QString*>(wParam);
        return Window::windowProc(message, wParam, lParam);
    }
};

class TickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The item list is reached without the ticker object, so it is emptied here to keep one
        // test's keywords out of the next.
        TickerItems().clear();
        parent_.resize(400, 60);
        parent_.show();
        ASSERT_TRUE(ticker_.CreateTicker(QRect(0, 10, 308, 25), &parent_, 1300));
    }
    void Tick() { ticker_.windowProc(WM_TIMER, kTickerTimer, 0); }
    // Ticks until the pause is over and a roll has begun.
    void WaitOutPause()
    {
        // The limit of 1000 ends the loop if no roll ever starts; the pause in the rotation test
        // takes 102 ticks.
        for (int i = 0; i < 1000 && !ticker_.IsRolling(); ++i)
            Tick();
    }
    QPoint CellCentre(int index) const { return ticker_.Cell(index).center(); }

    ParentProbe parent_;
    // Declared after parent_ so that it is destroyed first: a Qt parent deletes the children it
    // still has, and a member must not be deleted that way.
    CTicker ticker_;
};

TEST_F(TickerTest, EmptyTextsAreNotAddedAndEveryKeywordShowsWholeInItsCell)
{
    EXPECT_FALSE(ticker_.AddItem(QStringLiteral("   ")));
    EXPECT_TRUE(ticker_.AddItem(QStringLiteral("  벡소 리더  ")));
    ASSERT_EQ(TickerItems().size(), 1u);
    EXPECT_EQ(TickerItems()[0].text, QStringLiteral("벡소 리더"));
    for (const char* text : {"RSS", "검색어", "Linux"})
        ticker_.AddItem(QString::fromUtf8(text));
    ASSERT_TRUE(ticker_.Restart(false));
    ASSERT_GT(ticker_.CurrentCount(), 1);
    // Each keyword of the page is drawn in its cell with an end ellipsis only when it does not fit.
    const QFontMetrics drawn(ticker_.TextFont());
    for (int i = 0; i < ticker_.CurrentCount(); ++i) {
        const QString& text = TickerItems()[static_cast<size_t>(i)].text;
        // elidedText returns its input unchanged when it fits, so equality means the cell is wide
        // enough in the ticker's own font.
        EXPECT_EQ(drawn.elidedText(text, Qt::ElideRight, ticker_.Cell(i).width()), text)
            << text.toStdString();
    }
}

TEST_F(TickerTest, TickPeriodFollowsTheTextAreaHeight)
{
    EXPECT_EQ(ticker_.TextArea(), QRect(0, 0, 300, 25));
    ticker_.AddItem(QStringLiteral("a"));
    EXPECT_TRUE(ticker_.Restart(false));
    EXPECT_EQ(ticker_.TickPeriod(), 40);
    ticker_.resize(308, 0);
    EXPECT_FALSE(ticker_.Restart(false));  // no height, no timer
}

TEST_F(TickerTest, RotatesPageByPageAfterThePause)
{
    for (const char* text : {"하나", "둘", "셋", "넷", "다섯", "여섯"})
        ticker_.AddItem(QString::fromUtf8(text));
    ASSERT_TRUE(ticker_.Restart(false));
    ASSERT_EQ(ticker_.CurrentCount(), 4);
    EXPECT_EQ(ticker_.NextFirst(), 4);

    int ticks = 0;
    while (!ticker_.IsRolling() && ticks < 1000) {
        Tick();
        ++ticks;
    }
    // 4 s of pause at 40 ms a tick, then the tick that starts the roll.
    EXPECT_EQ(ticks, 4000 / 40 + 2);
    // Once the roll starts, the current page is already the incoming one, and its band begins just
    // below the 25-pixel text area.
    EXPECT_EQ(ticker_.CurrentFirst(), 4);
    EXPECT_EQ(ticker_.CurrentCount(), 2 + 2);  // wraps: items 4, 5, 0, 1
    EXPECT_EQ(ticker_.IncomingBand().top(), 25);
    int rollTicks = 0;
    while (ticker_.IsRolling() && rollTicks < 100) {
        Tick();
        ++rollTicks;
    }
    // The top starts at 25: after 12 ticks it is 1, and the 13th would take it to -1, which ends
    // the roll. The band is then put exactly on the text area.
    EXPECT_EQ(rollTicks, 13);  // 2 pixels a tick until the band's top is at or above 0
    EXPECT_EQ(ticker_.IncomingBand(), ticker_.TextArea());
}

TEST_F(TickerTest, ClickSendsTheKeywordAndHoverHoldsTheRotation)
{
    for (const char* text : {"뉴스", "날씨", "스포츠"})
        ticker_.AddItem(QString::fromUtf8(text));
    ASSERT_TRUE(ticker_.Restart(false));
    QTest::mouseMove(&ticker_, QPoint(299, 1));  // over no item: nothing changes
    EXPECT_FALSE(ticker_.IsHovering());
    QTest::mouseMove(&ticker_, CellCentre(1));
    EXPECT_TRUE(ticker_.IsHovering());
    EXPECT_EQ(ticker_.HighlightPosition(), 1);
    QTest::mouseClick(&ticker_, Qt::LeftButton, {}, CellCentre(1));
    EXPECT_EQ(parent_.keywords, QStringList{QStringLiteral("날씨")});

    // During a roll nothing is found under the mouse and nothing is sent.
    parent_.keywords.clear();
    // Restart begins the pause afresh; the list was cleared first, so the final check sees only a
    // click made during the roll.
    ticker_.Restart(false);
    WaitOutPause();
    ASSERT_TRUE(ticker_.IsRolling());
    QTest::mouseClick(&ticker_, Qt::LeftButton, {}, CellCentre(0));
    EXPECT_TRUE(parent_.keywords.isEmpty());
}

TEST_F(TickerTest, ItemWiderThanTheLineNeverAdvances)
{
    ticker_.AddItem(QString(300, u'가'));
    ASSERT_TRUE(ticker_.Restart(false));
    // No item can be placed, so the next page starts at the same index. The ticks and the click
    // below must then leave the index at 0 and send nothing.
    EXPECT_EQ(ticker_.CurrentCount(), 0);
    EXPECT_EQ(ticker_.NextFirst(), 0);
    WaitOutPause();
    EXPECT_EQ(ticker_.CurrentFirst(), 0);
    QTest::mouseClick(&ticker_, Qt::LeftButton, {}, QPoint(10, 12));
    EXPECT_TRUE(parent_.keywords.isEmpty());
}

TEST_F(TickerTest, ArrowsReachTheNextPageStop)
{
    for (const char* text : {"a", "b", "c", "d", "e", "f"})
        ticker_.AddItem(QString::fromUtf8(text));
    ASSERT_TRUE(ticker_.Restart(false));
    ASSERT_EQ(ticker_.CurrentCount(), 4);
    // Keyboard focus is given only to a widget in the active window, so activation is awaited
    // before the focus is set.
    parent_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    ticker_.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticker_.hasFocus(); }, 2000));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(ticker_.PreTranslateMessage(WM_KEYDOWN, Qt::Key_Right));
        ticker_.PreTranslateMessage(WM_KEYUP, Qt::Key_Right);
    }
    // Past the last item of the page the focus goes to the hidden button; Enter shows the next page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticker_.NextPageButton()->hasFocus(); }, 2000));
    EXPECT_TRUE(ticker_.PreTranslateMessage(WM_KEYUP, Qt::Key_Return));
    EXPECT_EQ(ticker_.CurrentFirst(), 4);
    // Left on the button gives the focus back to the ticker, so that the next Enter acts on an
    // item and not on the page change.
    EXPECT_TRUE(ticker_.PreTranslateMessage(WM_KEYDOWN, Qt::Key_Left));
    EXPECT_TRUE(ticker_.PreTranslateMessage(WM_KEYUP, Qt::Key_Left));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticker_.hasFocus(); }, 2000));
    // Enter on an item sends it.
    ticker_.PreTranslateMessage(WM_KEYUP, Qt::Key_Return);
    // A size of 1 also shows that the Enter which changed the page sent no keyword.
    EXPECT_EQ(parent_.keywords.size(), 1);
}

}  // namespace
