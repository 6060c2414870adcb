// The sync help, end to end: the program runs in a child of this test executable (the very same
// program, RunVexoProgram) on an X server of the test's own, with the maker's web service on a
// local server. The test, as an X client, clicks the subscription pane's sync button (no account
// yet, so the log-in dialog opens) and then the dialog's "동기화란?" link: the help window shows
// the service's help page, and it is mapped once and stays that same window while its page starts
// drawing (never unmapped, destroyed and made again). SIGTERM with the help open ends the program
// in order. On a Korean desktop and on one whose locale the program has no language table for.
#include "app/app_main.h"
#include "core/registry_access.h"
#include "mainwnd/login_dlg.h"
#include "mainwnd/sync_help_dlg.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "x_status_child_test.h"

#include <gtest/gtest.h>
#include <QApplication>

namespace {

const QColor kHelpPage(0xFF, 0x00, 0x00);

// args: the report file, the web service's host and port. Reports at every change, one
// "name=value" a line, where to click and what shows.
VEXO_TEST_CHILD(vexo_sync_help)
{
    platform::PrepareBrowserEngine();
    const QStringList service = args.value(1).split(u':');
    RegWriteString(QString(), QStringLiteral("WebHost"), service.value(0), true, true);
    RegWriteString(QString(), QStringLiteral("WebPort"), service.value(1), true, true);
    apptest::RoadDriver driver(args.value(0));
    driver.Add(QStringLiteral("watch"), [&](QString& seen) {
        CVEXODlg* main = apptest::RunningMainWindow();
        CRepositoryPaneSlot* slot = apptest::PaneSlot(*main);
        QWidget* syncButton =
            slot != nullptr && slot->Pane() != nullptr ? slot->Pane()->Button(IDC_BTN_SYNC) : nullptr;
        if (syncButton == nullptr || !syncButton->isVisible()) {
            seen = QStringLiteral("no sync button");
            return false;
        }
        apptest::Status status;
        status[QStringLiteral("window")] = QString::number(main->internalWinId());
        status[QStringLiteral("syncAt")] = apptest::PlaceText(syncButton, main, syncButton->rect().center());
        if (CLoginDlg* login = apptest::ShowingWindow<CLoginDlg>()) {
            status[QStringLiteral("login")] = QString::number(login->internalWinId());
            status[QStringLiteral("helpLinkAt")] =
                apptest::PlaceText(login, login, login->LinkRect(2).center());
        }
        if (CSyncHelpDlg* help = apptest::ShowingWindow<CSyncHelpDlg>()) {
            status[QStringLiteral("help")] = QString::number(help->internalWinId());
            status[QStringLiteral("helpTitle")] = help->windowTitle();
            platform::BrowserView* view = help->Browser();
            const platform::BrowserFrameState* top = view != nullptr ? view->FrameState(QString()) : nullptr;
            status[QStringLiteral("helpPage")] =
                top != nullptr && top->loaded ? top->url.toString() : QStringLiteral("none");
            // The page has drawn into the window: its colour at the view's centre.
            const QPoint centre = view != nullptr ? view->mapTo(help, view->rect().center()) : QPoint();
            status[QStringLiteral("helpDrawn")] = QString::number(
                int(view != nullptr && help->grab().toImage().pixelColor(centre) == kHelpPage));
            // A picture of the help for a look by eye, when VEXO_GRAB_DIR names a folder.
            const QByteArray folder = qgetenv("VEXO_GRAB_DIR");
            if (!folder.isEmpty())
                help->grab().save(QStringLiteral("%1/sync_help.png").arg(QString::fromLocal8Bit(folder)));
        }
        seen = apptest::StatusText(status);
        return false;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SyncHelpEndToEndTest : public vexo::test::XStatusChildTest {
protected:
    // A click at a place the status names, sent to the window the status names `window`.
    void ClickIn(apptest::XWindowWatch& watch, const QString& window, const QString& place)
    {
        const QStringList p = status_.value(place).split(u',');
        ASSERT_EQ(p.size(), 4) << place.toStdString();
        watch.Click(Window(window), QPoint(p[0].toInt(), p[1].toInt()), QPoint(p[2].toInt(), p[3].toInt()));
    }

    vexo::test::HttpTestServer service_;
};

TEST_P(SyncHelpEndToEndTest, TheHelpShowsItsPageInTheWindowItFirstShowedIn)
{
    ASSERT_TRUE(service_.isListening());
    service_.setReply(
        kSyncHelpPath,
        vexo::test::HttpReply::Ok("<html><body style='background:#ff0000'>help</body></html>", "text/html"));
    vexo::test::XServer xServer;
    QString error;
    ASSERT_TRUE(xServer.Start(error)) << error.toStdString();
    apptest::XWindowWatch watch(xServer.Display());
    ASSERT_TRUE(watch.Connected());

    StartOnX(xServer, QStringLiteral("vexo_sync_help"),
             {QStringLiteral("127.0.0.1:%1").arg(service_.port())});
    ASSERT_EQ(child_->state(), QProcess::Running);
    ASSERT_TRUE(
        WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("syncAt")); }, 120000))
        << Seen() << "\n"
        << child_->readAllStandardError().toStdString();

    // Without an account the sync button opens the log-in dialog; its link opens the help.
    ClickAt(watch, QStringLiteral("syncAt"));
    ASSERT_TRUE(WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("helpLinkAt")); }))
        << Seen();
    watch.Poll();
    const qsizetype mapsBefore = watch.Maps().size();
    ClickIn(watch, QStringLiteral("login"), QStringLiteral("helpLinkAt"));
    const QString page = service_.url(QString::fromLatin1(kSyncHelpPath));
    ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
        return s.value(QStringLiteral("helpPage")) == page && s.value(QStringLiteral("helpDrawn")) == "1";
    })) << Seen();

    // One window mapped since the click, the help, and it is the window that shows the page.
    watch.Poll();
    const QList<apptest::XWindowWatch::Map> maps = watch.Maps().mid(mapsBefore);
    QStringList seenMaps;
    for (const apptest::XWindowWatch::Map& map : maps)
        seenMaps << QStringLiteral("%1 '%2'").arg(map.window).arg(map.title);
    ASSERT_EQ(maps.size(), 1) << seenMaps.join(QStringLiteral("; ")).toStdString();
    const uint32_t help = Window(QStringLiteral("help"));
    EXPECT_EQ(maps.first().window, help);
    EXPECT_EQ(maps.first().title, status_.value(QStringLiteral("helpTitle")));
    EXPECT_EQ(watch.UnmapsOf(help), 0);
    EXPECT_EQ(watch.DestroysOf(help), 0);

    // The session ends while the help is open.
    EndChildWithSigterm();
}

INSTANTIATE_TEST_SUITE_P(Locales, SyncHelpEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
