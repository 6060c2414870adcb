// The maintenance notice with the real browser engine, offscreen: the service's page is shown,
// the page's external object answers as the updater's site does, no context menu opens, and only
// web addresses are opened. One dialog serves the page checks, since the engine is slow to start.
#include "updater/notice_dialog.h"
#include "support/browser_engine_setup.h"

#include "platform/browser_view.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "updater/updater_texts.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QContextMenuEvent>
#include <QPushButton>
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

TEST_F(NoticeDialogTest, OpensOnlyWebAddresses)
{
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "", "http://"}) {
        CNoticeDlg notice(QString::fromLatin1(address));
        EXPECT_TRUE(notice.Browser()->url().isEmpty()) << address;
    }
}

}  // namespace
