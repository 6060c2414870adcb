/*
 * Checks the text, layout and painting of the about dialog, and the results of the folder picker.
 * The about dialog is shown without a modal loop, so its widgets can be read, grabbed as an image
 * and clicked straight from the test body. The picker blocks in DoModal, so the test first queues
 * an action that runs inside that loop, reads the open dialog and closes it. The expected results
 * are then checked after DoModal returns.
 */
#include "controls/skin_color_table.h"
#include "controls/skin_manager.h"
#include "mainwnd/about_dlg.h"
#include "mainwnd/folder_dialog.h"
#include "platform/colour_ref.h"
#include "support/private_home.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QTimer>

#include <functional>
#include <string>

namespace {

// The name becomes the suffix of the generated test name, so it must be unique and hold only
// letters, digits and underscores.
struct VersionCase {
    const char* name;
    QString version;
    QString shown;
};

class AboutVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AboutVersion, BuildInformationGoesOnASecondLine)
{
    // The break goes in front of the parenthesis and the space before it stays: "Version 2.1
    // (Build 7, 2026-12-14)" gives "Version 2.1 \r\n(Build 7, 2026-12-14)" after the prefix.
    EXPECT_EQ(AboutVersionText(GetParam().version), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AboutVersion,
    ::testing::Values(VersionCase{"plain", QStringLiteral("Version 1.0.0.5"),
                                  QStringLiteral("VEXO  Version 1.0.0.5")},
                      VersionCase{"build", QStringLiteral("Version 1.0.0.5 (Build 12)"),
                                  QStringLiteral("VEXO  Version 1.0.0.5 \r\n(Build 12)")},
                      VersionCase{"build_and_date", QStringLiteral("Version 2.1 (Build 7, 2026-12-14)"),
                                  QStringLiteral("VEXO  Version 2.1 \r\n(Build 7, 2026-12-14)")}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

class AboutDlgTest : public vexo::test::PrivateHomeTest {};

TEST_F(AboutDlgTest, ShowsVersionSloganAndCentredButton)
{
    CAboutDlg dlg(nullptr);
    dlg.InitDialog();
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("프로그램 정보"));
    EXPECT_TRUE(dlg.VersionText().startsWith(QStringLiteral("VEXO  Version ")));
    // The label holds bare \n breaks where VersionText has \r\n. The copy is needed because
    // replace changes the string in place.
    EXPECT_EQ(dlg.VersionStatic()->text(),
              QString(dlg.VersionText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(dlg.SloganStatic()->text(), QStringLiteral("하루의 시작, RSS리더 벡소"));
    EXPECT_EQ(dlg.OkButton()->size(), QSize(73, 25));
    const QRect ok = dlg.OkButton()->geometry();
    // QRect::right() is left + width - 1, hence the extra - 1 for the right margin. One pixel of
    // difference is allowed for an odd remainder: a 73 pixel button in a 300 pixel dialog leaves
    // 227, split 113 and 114.
    EXPECT_LE(std::abs(ok.left() - (dlg.width() - ok.right() - 1)), 1);

    const QImage image = dlg.grab().toImage();
    // Kept for a look by eye when asked for.
    if (const QString dir = qEnvironmentVariable("VEXO_GRAB_DIR"); !dir.isEmpty())
        image.save(dir + QStringLiteral("/about.png"));
    // The panel below the caption is framed in grey and filled with the dialog background.
    const QColor frame(0xB9, 0xB9, 0xB9);
    EXPECT_EQ(image.pixelColor(5, dlg.height() / 2 + 40), frame);
    EXPECT_EQ(image.pixelColor(dlg.width() / 2, 30), frame);
    const QColor background =
        QColor::fromRgb(platform::QRgbFromColorRef(GetSkinManager()->GetColor(SC_CUSTOMDLG_BACKGROUND)));
    EXPECT_EQ(image.pixelColor(dlg.width() - 8, 34), background);

    // The OK button ends the dialog.
    dlg.OkButton()->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
}

class FolderDialogTest : public vexo::test::PrivateHomeTest {
protected:
    // Runs `act` on the picker once its modal loop runs.
    void WhenOpen(CFolderDialog& picker, std::function<void(QFileDialog*)> act)
    {
        // The zero timer fires only when an event loop runs, so this must be called before
        // DoModal. The picker is held by reference and must outlive the loop, while the action is
        // copied.
        QTimer::singleShot(0, [&picker, act] {
            QFileDialog* dialog = picker.Dialog();
            ASSERT_NE(dialog, nullptr);
            act(dialog);
        });
    }
    QString MakeFolder(const QString& name)
    {
        const QString path = QDir::tempPath() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        // absolutePath gives no trailing slash, so the result can be compared directly with
        // ChosenPath.
        return QDir(path).absolutePath();
    }
};

TEST_F(FolderDialogTest, ChosenFolderIsReturnedAndTextsAreShown)
{
    const QString folder = MakeFolder(QStringLiteral("picked"));
    CFolderDialog picker;
    picker.m_strCaption = QStringLiteral("사용자 폴더 설정");
    picker.m_strTitle = picker.m_strCaption;
    picker.m_strInitialFolder = folder + QLatin1Char('/');
    QString caption, title;
    WhenOpen(picker, [&](QFileDialog* dialog) {
        caption = dialog->windowTitle();
        title = dialog->labelText(QFileDialog::LookIn);
        dialog->selectFile(folder);
        // accept is a protected slot of QFileDialog, so it is invoked by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    EXPECT_EQ(picker.DoModal(nullptr), 1);
    EXPECT_EQ(picker.ChosenPath(), folder);
    EXPECT_EQ(caption, QStringLiteral("사용자 폴더 설정"));
    EXPECT_EQ(title, caption);
}

TEST_F(FolderDialogTest, CancelOrUnusableRootKeepsThePath)
{
    CFolderDialog picker;
    picker.m_strChosenPath = QStringLiteral("/kept");
    QString title;
    WhenOpen(picker, [&](QFileDialog* dialog) {
        title = dialog->labelText(QFileDialog::LookIn);
        dialog->reject();
    });
    EXPECT_EQ(picker.DoModal(nullptr), 0);
    EXPECT_EQ(title, QStringLiteral("Open"));
    EXPECT_EQ(picker.ChosenPath(), QStringLiteral("/kept"));

    picker.m_strRootFolder = QDir::tempPath() + QStringLiteral("/no-such-root");
    // No action is queued this time, so DoModal must return by itself; if it opened a dialog for
    // the missing root, nothing would close it and the test would hang.
    EXPECT_EQ(picker.DoModal(nullptr), 0);
    EXPECT_EQ(picker.ChosenPath(), QStringLiteral("/kept"));
}

}  // namespace
