// The focus manager's cycle across the panes, with panes made of plain controls that carry the
// panes' control ids, in an offscreen top-level window.

#include "mainwnd/focus_manager.h"

#include "controls/skin_list_ctrl.h"
#include "platform/window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <memory>

namespace {

// A focusable control of a pane, known by its control id.
platform::Window* AddControl(QWidget* pane, int id)
{
    auto* control = new platform::Window(pane);
    control->setControlId(id);
    control->setFocusPolicy(Qt::StrongFocus);
    control->resize(10, 10);
    return control;
}

class FocusManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        top.resize(400, 300);
        repository = new QWidget(&top);
        for (int id : {1015, 1052, 1054, 1013, 1001})
            controls[id] = AddControl(repository, id);
        postList = new QWidget(&top);
        controls[1002] = AddControl(postList, 1002);
        searchPane = new QWidget(&top);
        // The keyword box is an edit wrapped in a window of its own, as a pane's wrapped control is.
        auto* keywordHolder = AddControl(searchPane, 1055);
        keywordEdit = new QLineEdit(keywordHolder);
        keywordHolder->setFocusProxy(keywordEdit);
        controls[1055] = keywordHolder;
        browserBar = new QWidget(&top);
        outside = new QLineEdit(&top);
        top.show();
        QApplication::setActiveWindow(&top);
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return top.isActiveWindow(); }, 2000));

        manager.m_pRepository = repository;
        manager.m_pPostList = postList;
        manager.m_pSearchPane = searchPane;
        manager.m_pBrowserBar = browserBar;
    }

    // The control id of the control holding the focus (0 for none of them).
    int FocusedId() const
    {
        const QWidget* focused = QApplication::focusWidget();
        for (auto it = controls.begin(); it != controls.end(); ++it) {
            if (it.value() == focused || it.value()->isAncestorOf(focused))
                return it.key();
        }
        return 0;
    }

    void FocusOn(int id)
    {
        QWidget* widget = id == 0 ? static_cast<QWidget*>(outside) : controls.value(id);
        widget->setFocus();
        ASSERT_TRUE(vexo::test::WaitUntil([&] { return FocusedId() == id; }, 2000)) << id;
    }

    QWidget top;
    QWidget* repository = nullptr;
    QWidget* postList = nullptr;
    QWidget* searchPane = nullptr;
    QWidget* browserBar = nullptr;
    QLineEdit* keywordEdit = nullptr;
    QLineEdit* outside = nullptr;
    QMap<int, QWidget*> controls;
    QStringList reports;
    CFocusManager manager{
        [this](const QString& text, const QString& title) { reports << text + u'|' + title; }};
};

TEST_F(FocusManagerTest, TabAndShiftTabFollowTheCycle)
{
    struct Case {
        int from;  // 0: a control outside the cycle
        bool keywordEnabled;
        int next;
        int previous;
    };
    const Case cases[] = {
        {1013, true, 1001, 1054},
        {1001, true, 1002, 1013},
        {1002, true, 1055, 1001},
        {1055, true, 1015, 1002},
        {1015, true, 1052, 1055},
        {1052, true, 1054, 1015},
        {1054, true, 1013, 1052},
        {0, true, 1001, 1001},
        // A disabled keyword box is left out of the cycle.
        {1002, false, 1015, 1001},
        {1015, false, 1052, 1002},
    };
    for (const Case& c : cases) {
        keywordEdit->setEnabled(c.keywordEnabled);
        controls[1055]->setEnabled(c.keywordEnabled);
        FocusOn(c.from);
        EXPECT_EQ(manager.FocusNext(), 0);
        EXPECT_EQ(FocusedId(), c.next) << "next from " << c.from;
        FocusOn(c.from);
        EXPECT_EQ(manager.FocusPrevious(), 0);
        EXPECT_EQ(FocusedId(), c.previous) << "previous from " << c.from;
    }
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FocusManagerTest, AFullRoundFromTheSyncButton)
{
    FocusOn(1013);
    QList<int> visited;
    for (int i = 0; i < 8; ++i) {
        manager.FocusNext();
        visited << FocusedId();
    }
    EXPECT_EQ(visited, (QList<int>{1001, 1002, 1055, 1015, 1052, 1054, 1013, 1001}));
}

TEST_F(FocusManagerTest, TabBeforeEveryPaneIsKnownReportsAndLeavesTheFocus)
{
    manager.m_pBrowserBar = nullptr;
    FocusOn(1002);
    manager.FocusNext();
    manager.FocusPrevious();
    EXPECT_EQ(FocusedId(), 1002);
    const QString report =
        QStringLiteral("멤버 인자중 초기화 되지 않은 인자가 존재합니다.|포커스 매니져 오류");
    EXPECT_EQ(reports, (QStringList{report, report}));
    // A pane that goes away counts as unknown again.
    manager.m_pBrowserBar = browserBar;
    delete browserBar;
    browserBar = nullptr;
    manager.FocusNext();
    EXPECT_EQ(reports.size(), 3);
}

TEST_F(FocusManagerTest, WithoutASearchPaneTheKeywordStopIsPassedOver)
{
    manager.m_pSearchPane = nullptr;
    FocusOn(1002);
    manager.FocusNext();
    EXPECT_EQ(FocusedId(), 1015);
    manager.FocusPrevious();
    EXPECT_EQ(FocusedId(), 1002);
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(FocusManagerTest, DirectJumpsBetweenTreeAndList)
{
    FocusOn(1001);
    EXPECT_TRUE(manager.FocusPostList());
    EXPECT_EQ(FocusedId(), 1002);
    EXPECT_TRUE(manager.FocusSubscriptionTree());
    EXPECT_EQ(FocusedId(), 1001);

    // A missing target answers false and leaves the focus.
    manager.m_pPostList = nullptr;
    EXPECT_FALSE(manager.FocusPostList());
    delete controls.take(1001);
    EXPECT_FALSE(manager.FocusSubscriptionTree());
    // The jumps need no other pane.
    EXPECT_TRUE(reports.isEmpty());
}

// A post list pane that counts the settled-selection reports of its list control.
class SettledPane : public platform::Window {
public:
    using platform::Window::Window;
    platform::LRESULT windowProc(platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam) override
    {
        if (message == WM_VEXO_LISTSELSETTLED)
            ++settled;
        return platform::Window::windowProc(message, wParam, lParam);
    }
    int settled = 0;
};

TEST_F(FocusManagerTest, JumpToASkinnedListRestartsItsSettleTimer)
{
    auto* pane = new SettledPane(&top);
    auto* list = new CSkinListCtrl(pane);
    list->setControlId(CFocusManager::kPostListControl);
    list->setFocusPolicy(Qt::StrongFocus);
    pane->show();
    manager.m_pPostList = pane;
    FocusOn(1001);
    ASSERT_TRUE(manager.FocusPostList());
    EXPECT_TRUE(vexo::test::WaitUntil(
        [&] { return list->hasFocus() || list->isAncestorOf(QApplication::focusWidget()); }, 2000));
    // The pane hears of the settled selection once the timer has run.
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return pane->settled == 1; }, 5000));
}

TEST(FindControlByIdTest, FindsNestedControlsAndNothingElse)
{
    QWidget pane;
    auto* box = new QWidget(&pane);
    platform::Window* nested = AddControl(box, 1001);
    EXPECT_EQ(FindControlById(&pane, 1001), nested);
    EXPECT_EQ(FindControlById(&pane, 1002), nullptr);
    EXPECT_EQ(FindControlById(nullptr, 1001), nullptr);
}

}  // namespace
