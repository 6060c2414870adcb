// The dialogs that show a page in a browser view (the HTML pop-up, the sync help) show with one
// native surface and keep it when their page starts drawing, also when it comes only after they
// showed: no window flashes as it is made again. On an X server of the test's own, since
// offscreen no window is ever made again.
#include "mainwnd/html_popup_dlg.h"
#include "mainwnd/sync_help_dlg.h"
#include "platform/browser_view.h"
#include "support/browser_engine_setup.h"
#include "support/window_surfaces.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace {

using vexo::test::kEngineSetUp;

// args: the dialog ("html popup" or "sync help"), and when its page of the temp folder loads:
// "made" (given when the dialog is made, as the program does) or "shown" (only once the dialog
// shows, as a page that is slow to come).
VEXO_TEST_CHILD(browser_dialog_surfaces)
{
    // Views that draw with OpenGL, as with graphics hardware: the surface they need is the point.
    qputenv("QSG_RHI_BACKEND", "opengl");
    const QString page = QDir::temp().filePath(QStringLiteral("surface_page.html"));
    QFile file(page);
    if (!file.open(QIODevice::WriteOnly))
        return 3;
    file.write(vexo::test::kSurfacePageHtml);
    file.close();
    const QString url = QUrl::fromLocalFile(page).toString();
    const bool whenShown = args.value(1) == QLatin1String("shown");

    std::unique_ptr<CSkinDialog> dialog;
    std::function<platform::BrowserView*()> view;
    if (args.value(0) == QLatin1String("html popup")) {
        auto* popup = new CHtmlPopupDlg(nullptr, QStringLiteral("약관"), whenShown ? QString() : url, 1);
        dialog.reset(popup);
        view = [popup] { return popup->Browser(); };
    } else {
        auto* help = new CSyncHelpDlg(whenShown ? QString() : url, nullptr);
        dialog.reset(help);
        view = [help] { return help->Browser(); };
    }
    if (whenShown)
        QTimer::singleShot(0, dialog.get(), [&] { view()->Navigate(url); });
    return vexo::test::RunAndReportSurfaces(
        *dialog, [&]() -> QWidget* { return view(); }, [&] { dialog->DoModal(); },
        QStringLiteral("%1 %2").arg(args.value(0), args.value(1)));
}

TEST(BrowserDialogSurface, TheDialogsShowWithTheSurfaceTheirPageDrawsInto)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::XServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << error.toStdString();
    for (const char* dialog : {"html popup", "sync help"}) {
        for (const char* page : {"made", "shown"}) {
            SCOPED_TRACE(std::string(dialog) + ", page given when " + page);
            const vexo::test::SurfaceReport report =
                vexo::test::SurfacesOfChildOnX(server, QStringLiteral("browser_dialog_surfaces"),
                                               {QString::fromLatin1(dialog), QString::fromLatin1(page)});
            ASSERT_TRUE(report.valid) << report.trouble;
            EXPECT_EQ(report.surfaces, 1);
        }
    }
}

}  // namespace
