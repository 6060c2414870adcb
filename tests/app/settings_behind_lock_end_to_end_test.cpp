// Settings changed while another program holds the settings store's lock, end to end: the real
// program runs in a child of this test executable on an X server of the test's own, and another
// process holds the kernel's lock on "user.ini.lck" as a writer of another program does. The
// test, as an X client, opens the main menu with the subscription pane's menu button, picks
// 환경설정 with its key, ticks two options of the general page and presses OK. The dialog closes
// and the window answers while the lock is still held, the program reads the new values back at
// once, and the store on disk stays as it was until the holder lets go; then both values are on
// disk. At the program's end (종료 from the menu, or SIGTERM) with the lock still held, the
// program waits a while, then tells the user in a box that it is waiting; it writes the values and
// ends as soon as the lock is free, or ends without them when the user answers 예.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/vexo_message_box.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "mainwnd/option_dlg.h"
#include "mainwnd/option_page_general.h"
#include "platform/browser_view.h"
#include "platform/registry.h"
#include "program_parts.h"
#include "running_main_window.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/kernel_lock_holder.h"
#include "support/wait_until.h"
#include "x_status_child_test.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QSaveFile>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

namespace {

// Where a click ticks a check box: the middle of the part that takes clicks.
QPoint TickPoint(QCheckBox* box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
}

// The driver's status, written whole so the test never reads half of it.
void WriteStatus(const QString& report, const apptest::Status& status)
{
    QSaveFile file(report);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(apptest::StatusText(status).toUtf8());
        file.commit();
    }
}

// args: the report file. Reports at every change, one "name=value" a line, where to click and
// what shows, also after the main window has gone (the box at the program's end).
VEXO_TEST_CHILD(vexo_settings_behind_lock)
{
    platform::PrepareBrowserEngine();
    const QString report = args.value(0);
    QString last;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        apptest::Status status;
        status[QStringLiteral("kept")] = QString::number(platform::Registry::KeptChanges());
        CVEXODlg* main = apptest::RunningMainWindow();
        if (main != nullptr && main->isVisible()) {
            status[QStringLiteral("window")] = QString::number(main->internalWinId());
            CRepositoryPaneSlot* slot = apptest::PaneSlot(*main);
            QWidget* menuButton =
                slot != nullptr && slot->Pane() != nullptr ? slot->Pane()->Button(IDC_BTN_MENU) : nullptr;
            if (menuButton != nullptr && menuButton->isVisible())
                status[QStringLiteral("menuAt")] =
                    apptest::PlaceText(menuButton, main, menuButton->rect().center());
            CLocalProperties& settings = apptest::Settings();
            status[QStringLiteral("section")] = settings.GetUserSection();
            status[QStringLiteral("minStart")] = QString::number(settings.GetMinStart());
            status[QStringLiteral("closeExit")] = QString::number(settings.GetCloseButtonExit());
            // What the program reads back from its settings store.
            status[QStringLiteral("readMinStart")] =
                RegReadString(QString(), QStringLiteral("MinStart"), true, true);
            status[QStringLiteral("readCloseExit")] =
                RegReadString(settings.GetUserSection(), QStringLiteral("CloseButtonExit"), true, true);
        }
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            menu != nullptr && menu->isVisible())
            status[QStringLiteral("menu")] = QString::number(menu->internalWinId());
        if (COptionDlg* dialog = apptest::ShowingWindow<COptionDlg>()) {
            auto* general = dynamic_cast<COptionGeneralPage*>(dialog->Page(0));
            if (general != nullptr && general->isVisible()) {
                status[QStringLiteral("dialog")] = QString::number(dialog->internalWinId());
                status[QStringLiteral("minStartAt")] =
                    apptest::PlaceText(general->MinStartBox(), dialog, TickPoint(general->MinStartBox()));
                status[QStringLiteral("closeExitAt")] =
                    apptest::PlaceText(general->CloseExitBox(), dialog, TickPoint(general->CloseExitBox()));
                status[QStringLiteral("okAt")] =
                    apptest::PlaceText(dialog->OkButton(), dialog, dialog->OkButton()->rect().center());
                status[QStringLiteral("minStartTicked")] =
                    QString::number(int(general->MinStartBox()->isChecked()));
                status[QStringLiteral("closeExitTicked")] =
                    QString::number(int(general->CloseExitBox()->isChecked()));
            }
        }
        if (CVexoMessageBox* box = apptest::ShowingWindow<CVexoMessageBox>()) {
            status[QStringLiteral("box")] = QString::number(box->internalWinId());
            status[QStringLiteral("boxTitle")] = box->windowTitle();
            if (box->ButtonCount() > 0)
                status[QStringLiteral("yesAt")] =
                    apptest::PlaceText(box->Button(0), box, box->Button(0)->rect().center());
        }
        const QString text = apptest::StatusText(status);
        if (text != last) {
            last = text;
            WriteStatus(report, status);
        }
    });
    driver.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SettingsBehindLockEndToEndTest : public vexo::test::XStatusChildTest {
protected:
    void SetUp() override
    {
        XStatusChildTest::SetUp();
        QString error;
        ASSERT_TRUE(xServer_.Start(error)) << error.toStdString();
        watch_ = std::make_unique<apptest::XWindowWatch>(xServer_.Display());
        ASSERT_TRUE(watch_->Connected());
    }

    // A click at a place the status names, sent to the window the status names `window`.
    void ClickIn(const QString& window, const QString& place)
    {
        const QStringList p = status_.value(place).split(u',');
        ASSERT_EQ(p.size(), 4) << place.toStdString();
        watch_->Click(Window(window), QPoint(p[0].toInt(), p[1].toInt()), QPoint(p[2].toInt(), p[3].toInt()));
    }

    static QString StoreText()
    {
        QFile file(platform::Registry::StoreFile(platform::RegistryRoot::CurrentUser));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The two values as this process reads them from the store on disk.
    QString OnDisk() const
    {
        const auto read = [](const QString& key, const QString& name) {
            platform::RegistryValue value;
            return platform::Registry::ReadValue(platform::RegistryRoot::CurrentUser, key, name, value)
                       ? value.text
                       : QStringLiteral("<missing>");
        };
        return read(kProgramKey, QStringLiteral("MinStart")) + u'|' +
               read(kProgramKey + u'\\' + section_, QStringLiteral("CloseButtonExit"));
    }

    // Starts the program, takes the store's lock from another process, and changes "프로그램
    // 실행시 최소화" and "종료버튼 클릭시 프로그램 종료" through the options dialog with OK. On return the
    // dialog has closed, the program holds the changed values and reads them back, the holder
    // still holds the lock and the store on disk is as it was when the lock was taken.
    void ChangeTwoOptionsBehindTheLock()
    {
        StartOnX(xServer_, QStringLiteral("vexo_settings_behind_lock"), {});
        ASSERT_EQ(child_->state(), QProcess::Running);
        // On a desktop whose locale the program has no language table for, a notice comes before
        // the main window: the user answers it with its button.
        const auto windowOrNotice = [](const apptest::Status& s) {
            return s.contains(QStringLiteral("menuAt")) ||
                   (s.contains(QStringLiteral("yesAt")) && !s.contains(QStringLiteral("window")));
        };
        ASSERT_TRUE(WaitStatus(windowOrNotice, 120000)) << Seen() << "\n"
                                                        << child_->readAllStandardError().toStdString();
        if (!status_.contains(QStringLiteral("menuAt")))
            ClickIn(QStringLiteral("box"), QStringLiteral("yesAt"));
        ASSERT_TRUE(
            WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("menuAt")); }, 120000))
            << Seen() << "\n"
            << child_->readAllStandardError().toStdString();
        section_ = status_.value(QStringLiteral("section"));
        minStart_ = Number(QStringLiteral("minStart"));
        closeExit_ = Number(QStringLiteral("closeExit"));

        // The program may be writing a setting of its own just then: the holder takes the lock after it.
        ASSERT_TRUE(
            holder_.Hold(platform::Registry::StoreFile(platform::RegistryRoot::CurrentUser) + ".lck", true));
        before_ = StoreText();
        diskBefore_ = OnDisk();

        // The main menu, then 환경설정 by its key.
        ClickIn(QStringLiteral("window"), QStringLiteral("menuAt"));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("menu")); }))
            << Seen();
        ASSERT_TRUE(watch_->Key(Window(QStringLiteral("menu")), 'p'));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("okAt")); }))
            << Seen();

        ClickIn(QStringLiteral("dialog"), QStringLiteral("minStartAt"));
        ClickIn(QStringLiteral("dialog"), QStringLiteral("closeExitAt"));
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return s.value(QStringLiteral("minStartTicked")).toInt() != minStart_ &&
                   s.value(QStringLiteral("closeExitTicked")).toInt() != closeExit_;
        })) << Seen();
        ClickIn(QStringLiteral("dialog"), QStringLiteral("okAt"));

        // The dialog closed while the lock is held, and the program reads back what it set.
        const QString minStart = QString::number(1 - minStart_);
        const QString closeExit = QString::number(1 - closeExit_);
        ASSERT_TRUE(WaitStatus([&](const apptest::Status& s) {
            return !s.contains(QStringLiteral("dialog")) && s.value(QStringLiteral("minStart")) == minStart &&
                   s.value(QStringLiteral("closeExit")) == closeExit;
        })) << Seen();
        EXPECT_EQ(status_.value(QStringLiteral("readMinStart")), minStart);
        EXPECT_EQ(status_.value(QStringLiteral("readCloseExit")), closeExit);
        EXPECT_GT(Number(QStringLiteral("kept")), 0);
        expected_ = minStart + u'|' + closeExit;
        EXPECT_EQ(StoreText(), before_);
        EXPECT_EQ(OnDisk(), diskBefore_);
    }

    // The program ends with exit code 0 (bounded wait, not a timing).
    void ExpectCleanEnd()
    {
        ASSERT_TRUE(child_->waitForFinished(90000)) << Seen();
        EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child_->exitCode(), 0) << child_->readAllStandardError().right(3000).toStdString();
    }

    // 종료 from the main menu, as the user chooses it.
    void ChooseExit()
    {
        ClickIn(QStringLiteral("window"), QStringLiteral("menuAt"));
        ASSERT_TRUE(WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("menu")); }))
            << Seen();
        ASSERT_TRUE(watch_->Key(Window(QStringLiteral("menu")), 'x'));
    }

    bool WaitForTheBox()
    {
        return WaitStatus([](const apptest::Status& s) { return s.contains(QStringLiteral("yesAt")); },
                          120000);
    }

    vexo::test::XServer xServer_;
    std::unique_ptr<apptest::XWindowWatch> watch_;
    vexo::test::KernelLockHolder holder_;
    QString section_;
    int minStart_ = 0;
    int closeExit_ = 0;
    QString before_;
    QString diskBefore_;
    QString expected_;
};

TEST_P(SettingsBehindLockEndToEndTest, OkKeepsTheWindowAnsweringAndTheValuesLandOnceTheLockIsFree)
{
    ASSERT_NO_FATAL_FAILURE(ChangeTwoOptionsBehindTheLock());
    // The window answers while the lock is still held.
    EXPECT_TRUE(watch_->Ping(Window(QStringLiteral("window")), 60000));
    EXPECT_EQ(StoreText(), before_);

    holder_.Kill();
    EXPECT_TRUE(vexo::test::WaitUntil([&] { return OnDisk() == expected_; }, 60000))
        << OnDisk().toStdString() << " != " << expected_.toStdString();
    EXPECT_TRUE(WaitStatus([](const apptest::Status& s) { return s.value(QStringLiteral("kept")) == "0"; }))
        << Seen();
    EndChildWithSigterm();
    EXPECT_EQ(OnDisk(), expected_);
}

// 종료 with the lock still held: the box tells the user, and it closes and the program ends once
// the lock is free, with the values on disk.
TEST_P(SettingsBehindLockEndToEndTest, ExitWhileTheLockIsHeldTellsTheUserAndWritesOnceItIsFree)
{
    ASSERT_NO_FATAL_FAILURE(ChangeTwoOptionsBehindTheLock());
    ASSERT_NO_FATAL_FAILURE(ChooseExit());
    ASSERT_TRUE(WaitForTheBox()) << Seen();
    EXPECT_GT(Number(QStringLiteral("kept")), 0);
    EXPECT_EQ(OnDisk(), diskBefore_);

    holder_.Kill();
    ExpectCleanEnd();
    EXPECT_EQ(OnDisk(), expected_);
}

// SIGTERM while the lock is held, the lock freed once the window has gone: the values are
// written and the program ends in order (with or without having shown the box meanwhile).
TEST_P(SettingsBehindLockEndToEndTest, SigtermWhileTheLockIsHeldWritesTheValuesWhenItFrees)
{
    ASSERT_NO_FATAL_FAILURE(ChangeTwoOptionsBehindTheLock());
    const uint32_t window = Window(QStringLiteral("window"));
    ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
    ASSERT_TRUE(vexo::test::WaitUntil(
        [&] {
            watch_->Poll();
            return watch_->UnmapsOf(window) > 0 || child_->state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(child_->state(), QProcess::Running) << "the program ended with the lock held";
    EXPECT_EQ(OnDisk(), diskBefore_);

    holder_.Kill();
    ExpectCleanEnd();
    EXPECT_EQ(OnDisk(), expected_);
}

// SIGTERM with the lock held for good: the box tells the user; 예 ends the program at once without
// the values, which were never written behind the holder's back.
TEST_P(SettingsBehindLockEndToEndTest, SigtermWithTheLockHeldTellsTheUserWhoMayEndWithoutTheValues)
{
    ASSERT_NO_FATAL_FAILURE(ChangeTwoOptionsBehindTheLock());
    ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
    ASSERT_TRUE(WaitForTheBox()) << Seen();
    ClickIn(QStringLiteral("box"), QStringLiteral("yesAt"));
    ExpectCleanEnd();
    EXPECT_EQ(StoreText(), before_);
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingsBehindLockEndToEndTest,
                         ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
