// A window that hosts a browser view and took the views' surface before its first show keeps the
// one native surface it showed with when its view starts drawing, whether the view was made before
// the show or after; one that did not is made again at that moment (what the watch must see). On
// an X server of the test's own, since offscreen no window is ever made again.
#include "platform/browser_surface.h"
#include "platform/browser_view.h"
#include "support/browser_engine_setup.h"
#include "support/window_surfaces.h"

#include <gtest/gtest.h>
#include <QDialog>

namespace {

using vexo::test::kEngineSetUp;

// args: when the window takes the views' surface ("never", "before" or "after" its show), and
// when its view is made ("before" or "after" the show). The page loads after the show.
VEXO_TEST_CHILD(browser_surface_window)
{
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
        QStringLiteral("browser_surface_%1_%2").arg(prepare, args.value(1)));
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
        int surfaces;
    };
    const Case cases[] = {
        // Without the surface the window is made again when its view starts drawing.
        {"never", "after", 2},
        {"before", "before", 1},
        {"before", "after", 1},
        // A window already shown is made again once, when it takes the surface, and not for its view.
        {"after", "after", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("surface ") + c.prepare + ", view " + c.view + " the show");
        const vexo::test::SurfaceReport report =
            vexo::test::SurfacesOfChildOnX(server, QStringLiteral("browser_surface_window"),
                                           {QString::fromLatin1(c.prepare), QString::fromLatin1(c.view)});
        ASSERT_TRUE(report.valid) << report.trouble;
        EXPECT_TRUE(report.drawn);
        EXPECT_EQ(report.surfaces, c.surfaces);
    }
}

}  // namespace
