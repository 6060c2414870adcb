// The HTML pop-up: one or two buttons by mode, their results, Enter that closes nothing, the
// empty page, and the keyboard focus going back to where it was.
#include "mainwnd/html_popup_dlg.h"
#include "support/browser_engine_setup.h"

#include "platform/browser_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

namespace {

using vexo::test::kEngineSetUp;

// Runs the pop-up modally and presses `press` (after Enter, which must leave it open).
int RunAndPress(CHtmlPopupDlg& dlg, bool cancel, bool* stillOpenAfterEnter)
{
    // The zero timer cannot fire before DoModal below runs its event loop, so keys and click reach
    // a pop-up that is already open. The lambda holds the locals by reference, which is sound
    // because DoModal returns only after the click.
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(&dlg, Qt::Key_Enter);
        *stillOpenAfterEnter = dlg.isVisible();
        QTest::mouseClick(cancel ? dlg.CancelButton() : dlg.OkButton(), Qt::LeftButton);
    });
    return dlg.DoModal();
}

TEST(HtmlPopupDlgTest, ModeOneShowsOneCentredButton)
{
    ASSERT_TRUE(kEngineSetUp);
    CHtmlPopupDlg dlg(nullptr, QStringLiteral("약관"), QString(), 1);
    bool open = false;
    EXPECT_EQ(RunAndPress(dlg, false, &open), 1);
    EXPECT_TRUE(open) << "Enter leaves the pop-up open";
    EXPECT_EQ(dlg.size(), QSize(600, 480));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("약관"));
    // Of the 600 pixels, 73 belong to the button; the other 527 are split into 264 on the left and
    // 263 on the right.
    EXPECT_EQ(dlg.OkButton()->geometry(), QRect(264, 445, 73, 25));
    EXPECT_TRUE(dlg.CancelButton()->isHidden());
    ASSERT_NE(dlg.Browser(), nullptr);
    // QRect counts both corner points in, so the page area is 580 by 390 and leaves 10 pixels free
    // at the right edge.
    EXPECT_EQ(dlg.Browser()->geometry(), QRect(QPoint(10, 40), QPoint(589, 429)));
    EXPECT_TRUE(dlg.Browser()->url().isEmpty()) << "an empty url shows nothing";
}

TEST(HtmlPopupDlgTest, OtherModesShowTwoButtonsSideBySide)
{
    struct Case {
        bool cancel;
        int result;
    };
    for (const Case c : {Case{false, 1}, Case{true, 2}}) {
        CHtmlPopupDlg dlg(nullptr, QStringLiteral("동의"), QString(), 0);
        bool open = false;
        EXPECT_EQ(RunAndPress(dlg, c.cancel, &open), c.result);
        EXPECT_TRUE(open);
        // Both buttons and the gap of 10 take 156 pixels, from 222 to 378, which leaves 222 on
        // either side.
        EXPECT_EQ(dlg.OkButton()->geometry(), QRect(222, 445, 73, 25));
        EXPECT_EQ(dlg.CancelButton()->geometry(), QRect(305, 445, 73, 25));
        EXPECT_FALSE(dlg.CancelButton()->isHidden());
    }
}

TEST(HtmlPopupDlgTest, EscapeCancelsAndTheFocusGoesBack)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    edit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == edit; }, 5000));
    {
        CHtmlPopupDlg dlg(&window, QStringLiteral("x"), QString(), 1);
        QTimer::singleShot(0, &dlg, [&] {
            dlg.activateWindow();
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        // Escape gives the cancel result 2 even in mode 1, where the Cancel button is hidden.
        EXPECT_EQ(dlg.DoModal(), 2);
        // The focus is moved off the edit while the pop-up object still exists, so the check after
        // the block depends on its destructor giving the focus back.
        edit->clearFocus();
        window.setFocus();
    }
    EXPECT_EQ(window.focusWidget(), edit);
}

}  // namespace
