// The pane's values travel into the channel dialog and back.

#include "subscriptions/pane_channel_dialog_runner.h"
#include "pane_fakes.h"
#include "subscriptions/dlg_channel.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

namespace {

TEST(PaneChannelDialogRunner, PropertiesGoInAndComeBack)
{
    // The values are mostly distinct, so a field copied into the wrong slot shows up in the checks
    // below.
    ChannelDialogValues values;
    values.mode = kModeGroupProperties;
    values.name = QStringLiteral("IT");
    values.description = QStringLiteral("news");
    values.refreshInterval = -1;
    values.autoDelete = 2;
    values.noNotify = 1;
    values.keepCount = 30;
    values.syncGroup = 1;
    // The bool reaches the dialog as an int, so false has to arrive as 0.
    values.syncAllowed = false;
    values.unreadCount = 4;
    values.totalCount = 9;
    CDlg_Channel dialog(nullptr);
    CPaneChannelDialogRunner::ToDialog(values, dialog);
    EXPECT_EQ(dialog.GetMode(), kModeGroupProperties);
    EXPECT_EQ(dialog.m_strName, QStringLiteral("IT"));
    EXPECT_EQ(dialog.m_nRefreshInterval, -1);
    EXPECT_EQ(dialog.m_nAutoDelete, 2);
    EXPECT_EQ(dialog.m_nSyncAllowed, 0);
    EXPECT_EQ(dialog.m_nTotalCount, 9);
    // Only the name and the auto-delete value are edited. The others must come back as ToDialog
    // stored them, for instance keepCount as 30.
    dialog.m_strName = QStringLiteral("Tech");
    dialog.m_nAutoDelete = 1;
    ChannelDialogValues back;
    CPaneChannelDialogRunner::FromDialog(dialog, back);
    EXPECT_EQ(back.name, QStringLiteral("Tech"));
    EXPECT_EQ(back.description, QStringLiteral("news"));
    EXPECT_EQ(back.autoDelete, 1);
    EXPECT_EQ(back.noNotify, 1);
    EXPECT_EQ(back.keepCount, 30);
    EXPECT_EQ(back.syncGroup, 1);
}

TEST(PaneChannelDialogRunner, NewItemsStartFromTheDialogsDefaults)
{
    // This dialog is never passed to ToDialog, so it supplies the expected defaults without the
    // test repeating their numbers.
    CDlg_Channel defaults(nullptr);
    ChannelDialogValues values;
    values.mode = kModeNewChannel;
    values.feedUrl = QStringLiteral("http://127.0.0.1/feed");
    // In kModeNewChannel these zeros must not replace the dialog's own settings, while the address
    // is still taken over. In kModeGroupProperties above, the passed 2 was copied.
    values.autoDelete = 0;
    values.keepCount = 0;
    CDlg_Channel dialog(nullptr);
    CPaneChannelDialogRunner::ToDialog(values, dialog);
    EXPECT_EQ(dialog.m_strFeedUrl, QStringLiteral("http://127.0.0.1/feed"));
    EXPECT_EQ(dialog.m_nAutoDelete, defaults.m_nAutoDelete);
    EXPECT_EQ(dialog.m_nKeepCount, defaults.m_nKeepCount);
    EXPECT_EQ(dialog.m_nRefreshInterval, defaults.m_nRefreshInterval);
}

}  // namespace

namespace {

class PaneRealDialogTest : public subs_test::PaneWindowTest {};

TEST_F(PaneRealDialogTest, TheProgramsDialogFactoryOpensTheChannelDialog)
{
    // The fixture's window goes first, and its replacement is built with the real dialog factory.
    window.reset();
    MakeWindow(nullptr, MakeChannelDialogRunner);
    int shownMode = 0;
    // The timer is armed beforehand because RunChannelDialog does not return until the dialog
    // closes. Rejecting it from inside the modal loop gives the 0 expected below.
    QTimer::singleShot(50, [&] {
        if (auto* dialog = dynamic_cast<CDlg_Channel*>(QApplication::activeModalWidget())) {
            shownMode = dialog->GetMode();
            dialog->reject();
        }
    });
    EXPECT_EQ(window->RunChannelDialog(kModeNewScrap, QString(), false), 0);
    EXPECT_EQ(shownMode, kModeNewScrap);
}

}  // namespace
