// The maintenance notice with the real browser engine, offscreen: the service's page is shown,
// the page's external object answers as the updater's site does, no context menu opens, and only
// web addresses are opened. One dialog serves the page checks, since the engine is slow to start.
#include "updater/notice_dialog.h"
#include "support/browser_engine_setup.h"

#include "platform/browser_view.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "support/window_surfaces.h"
#include "updater/updater_texts.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QPushButton>
#include <QTimer>
#include <QVariant>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

using vexo::test::kEngineSetUp;

QVariant Evaluate(platform::BrowserView* view, const QString& script)
{
    bool done = false;
    QVariant result;
    view->RunScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return done; }, 10000)) << script.toStdString();
    return result;
}

class NoticeDialogTest : public vexo::test::PrivateHomeTest {
protected:
    HttpTestServer server;
};

TEST_F(NoticeDialogTest, ShowsTheServicePageWithTheSiteRules)
{
    ASSERT_TRUE(kEngineSetUp);
    // The page's own script reads the external object while the page is parsed.
    server.setReply("/notice.html",
                    HttpReply::Ok("<html><head><script>document.title = String(window.external.xxyyzz);"
                                  "</script></head><body><p>점검 안내</p></body></html>",
                                  "text/html; charset=utf-8"));
    CNoticeDlg notice(server.url("/notice.html"));
    EXPECT_EQ(notice.windowTitle(), updater_texts::kNoticeTitle);
    EXPECT_EQ(notice.Browser()->geometry(), QRect(3, 3, 579, 381));
    EXPECT_EQ(notice.OkButton()->text(), "확  인");
    notice.show();
    ASSERT_TRUE(WaitUntil([&] { return notice.PageLoaded(); }, 20000));

    struct Case {
        const char* script;
        QVariant expected;
    };
    const Case cases[] = {
        {"document.body.innerText.indexOf('점검 안내') >= 0", true},
        {"document.title", "Wibble"},
        {"window.external.xxyyzz", "Wibble"},
        {"window.external.xxy", "Wibble"},
        {"window.external['\\uFF58\\uFF58\\uFF59zz']", "Wibble"},  // full-width "xxy"
        {"String(window.external.XXYYZZ)", "undefined"},           // case is not folded
        {"String(window.external.xx)", "undefined"},
        {"String(window.external.Scrap)", "undefined"},  // the main program's members are not here
        {"'xxyyzz' in window.external", true},
        {"'other' in window.external", false},
        {"window.external.xxyyzz = 'changed'; window.external.xxyyzz", "Wibble"},
    };
    for (const Case& c : cases) {
        const QVariant got = Evaluate(notice.Browser(), QString::fromUtf8(c.script));
        EXPECT_EQ(got.toString(), c.expected.toString()) << c.script;
    }

    // A right click in the page opens no menu.
    EXPECT_EQ(notice.Browser()->contextMenuPolicy(), Qt::NoContextMenu);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20),
                           notice.Browser()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(notice.Browser(), &menu);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    notice.OkButton()->click();
    EXPECT_FALSE(notice.isVisible());
}

// Shows the notice page of a server of its own, either from the start or only once the dialog
// shows (args: "made" or "shown").
VEXO_TEST_CHILD(notice_dialog_surfaces)
{
    // Views that draw with OpenGL, as with graphics hardware: the surface they need is the point.
    qputenv("QSG_RHI_BACKEND", "opengl");
    HttpTestServer server;
    server.setReply("/notice.html", HttpReply::Ok(vexo::test::kSurfacePageHtml, "text/html"));
    const bool whenShown = args.value(0) == QLatin1String("shown");
    CNoticeDlg notice(whenShown ? QString() : server.url("/notice.html"));
    if (whenShown)
        QTimer::singleShot(0, &notice, [&] { notice.Browser()->Navigate(server.url("/notice.html")); });
    return vexo::test::RunAndReportSurfaces(
        notice, [&]() -> QWidget* { return notice.Browser(); }, [&] { notice.exec(); },
        QStringLiteral("notice %1").arg(args.value(0)));
}

// The dialog shows with the surface its page draws into: it is not made again (a flash) when the
// page starts drawing, also when the page comes only after the show. On an X server of the
// test's own, since offscreen no window is made again.
TEST_F(NoticeDialogTest, ShowsWithTheSurfaceItsPageDrawsInto)
{
    ASSERT_TRUE(kEngineSetUp);
    vexo::test::XServer xServer;
    QString error;
    ASSERT_TRUE(xServer.Start(error)) << error.toStdString();
    for (const char* page : {"made", "shown"}) {
        SCOPED_TRACE(std::string("page given when ") + page);
        const vexo::test::SurfaceReport report = vexo::test::SurfacesOfChildOnX(
            xServer, QStringLiteral("notice_dialog_surfaces"), {QString::fromLatin1(page)});
        ASSERT_TRUE(report.valid) << report.trouble;
        EXPECT_EQ(report.surfaces, 1);
    }
}

TEST_F(NoticeDialogTest, OpensOnlyWebAddresses)
{
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "http://"}) {
        CNoticeDlg notice(QString::fromLatin1(address));
        EXPECT_TRUE(notice.Browser()->url().isEmpty()) << address;
    }
}

}  // namespace
