// A window that hosts a browser view and took the views' surface before its first show keeps the
// one native surface it showed with when its view starts drawing, whether the view was made before
// the show or after; one that did not is made again at that moment (what the watch must see) when
// the views draw with OpenGL, and never when they draw with the software renderer. On an X server
// of the test's own, since offscreen no window is ever made again.
#include "platform/browser_surface.h"
#include "platform/browser_view.h"
#include "support/browser_engine_setup.h"
#include "support/window_surfaces.h"

#include <gtest/gtest.h>
#include <QDialog>

namespace {

using vexo::test::kEngineSetUp;

// args: when the window takes the views' surface ("never", "before" or "after" its show), when
// its view is made ("before" or "after" the show), and how views draw ("opengl" or "software", as a
// user sets it). The page loads after the show.
VEXO_TEST_CHILD(browser_surface_window)
{
    if (args.value(2) == QLatin1String("software"))
        qputenv("QT_QUICK_BACKEND", "software");
    else
        qputenv("QSG_RHI_BACKEND", "opengl");
    const QString prepare = args.value(0);
    const bool viewBeforeShow = args.value(1) == QLatin1String("before");
    QDialog window;
    window.resize(400, 300);
    platform::BrowserView* view = nullptr;
    const auto makeView = [&] {
        view = new platform::BrowserView(&window);
        view->setGeometry(10, 10, 380, 280);
        view->show();
    };
    return vexo::test::RunAndReportSurfaces(
        window, [&]() -> QWidget* { return view; },
        [&] {
            if (prepare == QLatin1String("before"))
                platform::PrepareWindowForBrowsers(&window);
            if (viewBeforeShow)
                makeView();
            window.show();
            if (prepare == QLatin1String("after")) {
                platform::PrepareWindowForBrowsers(&window);
                // A second asking changes nothing.
                platform::PrepareWindowForBrowsers(&window);
            }
            if (!viewBeforeShow)
                makeView();
            view->setHtml(QString::fromLatin1(vexo::test::kSurfacePageHtml));
            window.exec();
        },
        QStringLiteral("browser_surface_%1_%2_%3").arg(prepare, args.value(1), args.value(2)));
}

TEST(BrowserSurface, AWindowThatTookTheSurfaceBeforeItShowedIsNeverMadeAgain)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::XServer server;
    QString error;
    ASSERT_TRUE(server.Start(error)) << error.toStdString();
    struct Case {
        const char* prepare;
        const char* view;
        const char* drawing;
        int surfaces;
    };
    const Case cases[] = {
        // Without the surface the window is made again when its view starts drawing.
        {"never", "after", "opengl", 2},
        {"before", "before", "opengl", 1},
        {"before", "after", "opengl", 1},
        // A window already shown is made again once, when it takes the surface, and not for its view.
        {"after", "after", "opengl", 2},
        // Views that draw with the software renderer need no surface of their own.
        {"never", "after", "software", 1},
        {"after", "after", "software", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("surface ") + c.prepare + ", view " + c.view + " the show, " + c.drawing);
        const vexo::test::SurfaceReport report = vexo::test::SurfacesOfChildOnX(
            server, QStringLiteral("browser_surface_window"),
            {QString::fromLatin1(c.prepare), QString::fromLatin1(c.view), QString::fromLatin1(c.drawing)});
        ASSERT_TRUE(report.valid) << report.trouble;
        EXPECT_EQ(report.surfaces, c.surfaces);
    }
}

}  // namespace
