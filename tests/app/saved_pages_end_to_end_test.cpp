// The web tabs kept over a restart with "종료시 페이지 저장" on, end to end: the program runs in a
// child of this test executable (the very same program, RunVexoProgram) on an X server of the
// test's own, against the test HTTP server. The first run turns the option on, imports a list (its
// report page, a page the program generated, opens in a tab) and opens a web page in another tab;
// SIGTERM ends it. The next start reopens the web page alone: the report page was a temporary file
// that is gone, so it is not kept. On a Korean desktop and on one whose locale the program has no
// language table for.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/local_properties.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "program_parts.h"
#include "road_driver.h"
#include "running_main_window.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"
#include "x_status_child_test.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

namespace {

const QString kChannelTitle = QStringLiteral("Kept Tabs News");
const QByteArray kPageTitle = "A page worth keeping";

CWND_Inform* Panel(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    return right ? right->Panel() : nullptr;
}

// The addresses the web tabs show, in tab order.
QStringList TabLocations(CWND_Inform& panel)
{
    QStringList locations;
    for (int i = 0; i < panel.TabCtrl()->TabCount(); ++i) {
        QString key;
        panel.TabCtrl()->GetTabKey(i, key);
        CDlg_Browser* page = panel.FindPage(key);
        locations << (page != nullptr ? page->GetLocation() : QString());
    }
    return locations;
}

// args: the OPML file to import, the web page's address, the report file.
VEXO_TEST_CHILD(vexo_saved_pages_first_run)
{
    platform::PrepareBrowserEngine();
    const QString opmlFile = args.value(0);
    const QString pageUrl = args.value(1);
    apptest::RoadDriver driver(args.value(2));
    driver.Add(QStringLiteral("keep the pages at exit"), [&](QString&) {
        apptest::Settings().SetPageSave(1);
        return true;
    });
    driver.Add(QStringLiteral("import"), [&](QString& seen) { return apptest::ImportList(opmlFile, seen); });
    bool opened = false;
    driver.Add(QStringLiteral("the report and the web page in tabs"), [&](QString& seen) {
        CWND_Inform* panel = Panel(*apptest::RunningMainWindow());
        const QStringList locations = TabLocations(*panel);
        const bool report = locations.filter(QStringLiteral("opmlreport")).size() == 1;
        if (report && !std::exchange(opened, true))
            panel->OpenUrlInNewPage(pageUrl, true);
        seen = locations.join(u' ');
        return report && locations.contains(pageUrl);
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// args: the report file, the findings file: the web tabs' addresses once the saved pages are back.
VEXO_TEST_CHILD(vexo_saved_pages_second_run)
{
    platform::PrepareBrowserEngine();
    const QString findings = args.value(1);
    apptest::RoadDriver driver(args.value(0));
    driver.Add(QStringLiteral("the saved pages reopened"), [&](QString& seen) {
        CWND_Inform* panel = Panel(*apptest::RunningMainWindow());
        const QStringList locations = TabLocations(*panel);
        seen = QStringLiteral("%1 tabs: %2").arg(locations.size()).arg(locations.join(u' '));
        // They come back together, each once its page has begun to load.
        if (locations.isEmpty() || locations.contains(QString()))
            return false;
        QFile file(findings);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(locations.join(u'\n').toUtf8()) >= 0;
    });
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class SavedPagesEndToEndTest : public vexo::test::KoreanChildTest,
                               public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }

    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QStringLiteral(R"(<?xml version="1.0"?>
<rss version="2.0"><channel><title>%1</title><link>http://127.0.0.1/</link><description>d</description>
<item><title>Kept post</title><link>http://127.0.0.1/k1</link><guid>k1</guid><description>k</description></item>
</channel></rss>)")
                                                                    .arg(kChannelTitle)
                                                                    .toUtf8()));
        server_.setReply("/page.html", vexo::test::HttpReply::Ok("<html><head><title>" + kPageTitle +
                                                                     "</title></head><body>" + kPageTitle +
                                                                     "</body></html>",
                                                                 "text/html"));
        ASSERT_TRUE(server_.isListening());
    }

    vexo::test::HttpTestServer server_;
};

TEST_P(SavedPagesEndToEndTest, ARestartReopensOnlyThePagesThatCanBeOpenedAgain)
{
    vexo::test::XServer xServer;
    QString error;
    ASSERT_TRUE(xServer.Start(error)) << error.toStdString();
    const apptest::XDisplayEnvironment onX(xServer.Display());
    const QString opml = WriteImportList(QStringLiteral("import.opml"), kChannelTitle,
                                         server_.url(QStringLiteral("/feed.xml")));
    const QString pageUrl = server_.url(QStringLiteral("/page.html"));
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_saved_pages_first_run"), {opml, pageUrl, report}, report));
    ASSERT_TRUE(RunToReady(QStringLiteral("vexo_saved_pages_second_run"), {report, findings}, report));
    // The web page alone, not the import report.
    EXPECT_EQ(apptest::ReadText(findings).toStdString(), pageUrl.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Locales, SavedPagesEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
