// The update dialog and the about box, offscreen (the notice dialog has its own suite).
#include "updater/update_dialog.h"
#include "platform/registry.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "updater/about_dialog.h"
#include "updater/updater_app.h"
#include "updater/updater_texts.h"
#include "updater_test_support.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using namespace updater_test;
using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryValue;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

// Takes the place of the real check for a running program, so the result does not depend on which
// processes the machine happens to run.
bool NotRunning(const QString&)
{
    return false;
}

// Gives each test its own server, run folder, launcher and prompts. The app gets plain pointers to
// the launcher and the prompts, so it has to be gone before these members are; the tests see to
// this by keeping the app in a local variable.
class UpdateDialogTest : public vexo::test::PrivateHomeTest {
protected:
    std::unique_ptr<CVEXOUApp> MakeApp()
    {
        UpdaterEnvironment environment;
        environment.settings.webHost = "127.0.0.1";
        // The web port and the service port lead to the same local server, which tells its replies
        // apart by path.
        environment.settings.webPort = server.port();
        environment.settings.servicePort = server.port();
        environment.verifier = TestVerifier();
        environment.tempFolder = runFolder.path() + "/";
        environment.logFolder = runFolder.path() + "/Log/";
        environment.launcher = &launcher;
        environment.prompts = &prompts;
        environment.mainProgramRunning = &NotRunning;
        return std::make_unique<CVEXOUApp>(environment);
    }
    // An installation the updater recognises, at version 1.0.0.8.
    QString MakeInstallation()
    {
        const QString install = home().root() + "/install/";
        EXPECT_TRUE(WriteAll(install + "VEXO", "program"));
        const QString key = "Software\\Halvik\\VEXO\\Main";
        // InstallPath names the program file itself, while MainPath names its folder with the
        // closing slash.
        for (const auto& value : {std::pair<QString, QString>{"InstallPath", install + "VEXO"},
                                  {"MainPath", install},
                                  {"AppVersion", "1.0.0.8"}})
            EXPECT_TRUE(Registry::WriteValue(RegistryRoot::LocalMachine, key, value.first,
                                             RegistryValue::Text(value.second)));
        return install;
    }
    HttpTestServer server;
    QTemporaryDir runFolder;
    RecordingLauncher launcher;
    RecordingPrompts prompts;
};

TEST(UpdateDialogFramesTest, EightFramesTheLastTwoAlike)
{
    const auto frames = CKWVelgradeDlg::MakeAnimationFrames();
    ASSERT_EQ(frames.size(), 8u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].size(), QSize(184, 46));
        // Neighbours are compared for i = 1 to 6. Index 0 has no predecessor, and index 7 is left
        // out because it must equal index 6, which the check after the loop covers.
        if (i > 0 && i < 7) {
            EXPECT_NE(frames[i], frames[i - 1]) << i;
        }
    }
    EXPECT_EQ(frames[6], frames[7]);
}

TEST_F(UpdateDialogTest, ARunWithoutWorkShowsNoWindowAndStartsTheProgram)
{
    const QString install = MakeInstallation();
    auto app = MakeApp();
    // The service has no configuration to give.
    ASSERT_FALSE(app->FetchConfigs());
    CKWVelgradeDlg dialog(*app);
    dialog.Start();
    // Start may return before the run has ended, so the closing is waited for, at most 5 seconds,
    // before the launches are read.
    ASSERT_TRUE(WaitUntil([&] { return dialog.IsClosed(); }, 5000));
    EXPECT_FALSE(dialog.WasShown());
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(launcher.launches.size(), 1);
    EXPECT_EQ(launcher.launches[0].program, install + "VEXO");
}

TEST_F(UpdateDialogTest, AShownRunAnimatesAndFollowsTheWorker)
{
    // A full installation whose installer never finishes arriving keeps the worker busy.
    MakeInstallation();
    const QByteArray installer(100000, 'i');
    const QByteArray list =
        BuildSignedList("2.0.0.0 VEXOInstall.exe\r\n", "2.0.0.0", {{"VEXOInstall.exe", installer}});
    server.setReply("/up/list.dat", HttpReply::Ok(list));
    server.setReply("/up/list.dat.sig", HttpReply::Ok(SignWithTestKey(list)));
    // The reply stops after 50000 of its 100000 bytes, so the transfer stays open at exactly one
    // half and the value of the bar can be predicted.
    HttpReply stalled = HttpReply::Ok(installer);
    stalled.stall = true;
    stalled.stallAfterBytes = 50000;
    server.setReply("/up/VEXOInstall.exe", stalled);
    auto app = MakeApp();
    // The context is filled by hand instead of through FetchConfigs, so the run finds the served
    // list without any configuration from the service.
    app->Context().serviceHost = "127.0.0.1";
    app->Context().updateListPath = "/up/list.dat";
    app->Context().updateSubPath = "/up/";
    {
        // The dialog has a scope of its own so that it is destroyed while the app still exists and
        // before the launches are checked.
        CKWVelgradeDlg dialog(*app);
        dialog.Start();
        EXPECT_TRUE(dialog.WasShown());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.size(), QSize(341, 167));
        EXPECT_EQ(dialog.FileBar()->geometry(), QRect(11, 122, 320, 15));
        const int firstFrame = dialog.FrameIndex();
        EXPECT_TRUE(WaitUntil([&] { return dialog.FrameIndex() != firstFrame; }, 3000));
        // The bars follow the transfer: half of the announced length is half of 32.
        EXPECT_TRUE(WaitUntil([&] { return dialog.FileBar()->value() == 16; }, 5000))
            << dialog.FileBar()->value();
        EXPECT_EQ(dialog.TotalBar()->maximum(), 32);
        app->SetStatusText("worker says hello");
        EXPECT_TRUE(WaitUntil([&] { return dialog.StatusControl()->text() == "worker says hello"; }, 2000));
        // The picture of the current frame is drawn at (108, 19).
        const QImage shot = dialog.grab().toImage();
        const auto frames = CKWVelgradeDlg::MakeAnimationFrames();
        bool matches = false;
        // Which frame the grab caught is not known, so a match with any of them will do. The
        // cut-out is converted to the frame's format first because comparing two QImages also
        // compares their formats.
        for (const QImage& frame : frames)
            matches = matches || shot.copy(108, 19, 184, 46).convertToFormat(frame.format()) == frame;
        EXPECT_TRUE(matches);
    }  // closing the dialog stops the stalled transfer
    EXPECT_TRUE(launcher.launches.isEmpty());
}

TEST_F(UpdateDialogTest, TheWindowMenuItemOpensTheAboutBox)
{
    auto app = MakeApp();
    CKWVelgradeDlg dialog(*app);
    QString opened;
    // OnSysCommand(16) does not return while the modal box is open, so the closing is queued
    // beforehand: the zero timer fires inside the box's event loop, notes the class name and
    // closes the box. Queued after the call, it would come too late and the test would hang.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    dialog.OnSysCommand(16);
    EXPECT_EQ(opened, "CAboutDlg");
    opened.clear();
    dialog.OnSysCommand(32);  // not the about item: nothing opens
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace
