// A new user's main road, end to end in a real program process: VEXO starts with a feed:// address
// of a feed the test HTTP server serves, the channel dialog that opens for it is driven to its end
// (the register button pressed once the feed's properties are shown, as a user would), the channel
// is fetched and its posts shown in the post list page, a web page is opened in a tab, and SIGTERM
// ends the program: the subscription file keeps the channel, the database its posts, and the
// settings the open page for the next start.
//
// The program runs in a child process of this test executable, whose child entry starts the very
// same program (RunVexoProgram) with a driver beside it that plays the user. After the shutdown
// the child checks that no thread the program made is left running.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/skin_button.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/ez_xml.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "core/vexo_messages.h"
#include "korean_child_test.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/message_queue.h"
#include "platform/window_base.h"
#include "running_main_window.h"
#include "stored_posts.h"
#include "subscriptions/dlg_channel.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/thread_census.h"
#include "support/wait_until.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

const char kFeed[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0"><channel><title>Subscribed News</title><link>http://127.0.0.1/</link>
<description>a feed to subscribe to</description>
<item><title>Alpha subscribed post</title><link>http://127.0.0.1/a</link><guid>a1</guid>
<description>alpha</description></item>
<item><title>Beta subscribed post</title><link>http://127.0.0.1/b</link><guid>b1</guid>
<description>beta</description></item>
</channel></rss>)";

const char kPage[] =
    "<html><head><title>A web page</title></head><body>kept for the next start</body></html>";

using apptest::ReadText;

using apptest::PostViewLocation;
using apptest::PostViewPageText;
using apptest::RunningMainWindow;

// args: the feed:// address, a web page address, the file the driver reports its progress in.
// The driver writes "ready" there once the user's steps are done and their results are on show.
VEXO_TEST_CHILD(vexo_subscribe_through_feed_start)
{
    const std::set<int> threadsBefore = vexo::test::ProcessThreadIds();
    platform::PrepareBrowserEngine();
    const QString pageUrl = args.value(1);
    const QString report = args.value(2);
    bool registered = false;
    bool pageAsked = false;
    QString last;
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        bool listShown = false;
        bool pageShown = false;
        if (!registered) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = dynamic_cast<CDlg_Channel*>(window);
                if (dialog == nullptr || !dialog->isVisible() || dialog->IsSearchRunning() ||
                    dialog->WizardState() != kWizardProperties)
                    continue;
                if (auto* button = dynamic_cast<CSkinButton*>(dialog->Control(channel_dlg::IDC_REGISTER))) {
                    registered = true;
                    button->click();  // returns once the dialog has ended
                    return;
                }
            }
        } else if (CVEXODlg* main = RunningMainWindow()) {
            const QString page = PostViewPageText(*main);
            listShown = page.contains(QStringLiteral("Alpha subscribed post")) &&
                        page.contains(QStringLiteral("Beta subscribed post"));
            if (!pageAsked) {
                pageAsked = true;
                CVEXOApp::Instance()->Managers().settings->SetPageSave(1);
                const std::u16string text = pageUrl.toStdU16String();
                platform::SendMessage(main->handle(), WM_VEXO_OPENURL,
                                      reinterpret_cast<platform::WPARAM>(text.c_str()), 0);
            }
            auto* right = dynamic_cast<CInformRightPane*>(main->GetRightPane().Get());
            CWND_Inform* panel = right ? right->Panel() : nullptr;
            for (int i = 0; panel && i < panel->TabCtrl()->TabCount(); ++i) {
                CDlg_Browser* browser = panel->FindPage(panel->TabCtrl()->Item(i).key);
                pageShown = pageShown || (browser && browser->GetLocation() == pageUrl);
            }
        }
        CVEXODlg* main = RunningMainWindow();
        const QString state = QStringLiteral("registered=%1 list=%2 page=%3 post view at '%4'")
                                  .arg(int(registered))
                                  .arg(int(listShown))
                                  .arg(int(pageShown))
                                  .arg(main ? PostViewLocation(*main) : QString());
        const QString text = registered && listShown && pageShown ? QStringLiteral("ready") : state;
        if (text != last) {
            last = text;
            QFile file(report);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(text.toUtf8());
        }
    });
    driver.start();
    const int code = RunVexoProgram(QStringList{QStringLiteral("VEXO"), args.value(0)});
    driver.stop();
    // The orderly shutdown has stopped and joined every thread the program made on the way.
    const QString left = vexo::test::ProgramThreadsLeft(threadsBefore);
    if (!left.isEmpty()) {
        QFile file(report);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(left.toUtf8());
        return 3;
    }
    return code;
}

using apptest::StoredTitles;

class SubscribeEndToEndTest : public vexo::test::KoreanChildTest {
protected:
    void SetUp() override
    {
        KoreanChildTest::SetUp();
        server_.setReply("/feed.xml", vexo::test::HttpReply::Ok(QByteArray(kFeed), "application/rss+xml"));
        server_.setReply("/page.html", vexo::test::HttpReply::Ok(QByteArray(kPage), "text/html"));
        ASSERT_TRUE(server_.isListening());
    }
    QString DataFolder() { return QDir(home().dataHome()).filePath(QStringLiteral("vexo")); }

    vexo::test::HttpTestServer server_;
};

TEST_F(SubscribeEndToEndTest, FeedAddressAtStartSubscribesShowsThePostsAndSurvivesSigterm)
{
    const QString feedHttp = server_.url(QStringLiteral("/feed.xml"));
    ASSERT_TRUE(feedHttp.startsWith(QStringLiteral("http://")));
    const QString feedAddress = QStringLiteral("feed://") + feedHttp.mid(7);
    const QString pageUrl = server_.url(QStringLiteral("/page.html"));
    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));

    child_ = vexo::test::StartChild(QStringLiteral("vexo_subscribe_through_feed_start"),
                                    {feedAddress, pageUrl, report});
    ASSERT_EQ(child_->state(), QProcess::Running);
    const bool ready = vexo::test::WaitUntil(
        [&] { return child_->state() != QProcess::Running || ReadText(report) == QStringLiteral("ready"); },
        90000);
    ASSERT_TRUE(ready && child_->state() == QProcess::Running)
        << "driver: " << ReadText(report).toStdString() << "\n"
        << child_->readAllStandardError().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
    ASSERT_TRUE(child_->waitForFinished(30000));
    EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child_->exitCode(), 0) << ReadText(report).toStdString();
    EXPECT_FALSE(ReadText(report).startsWith(QStringLiteral("threads left")))
        << "the shutdown left threads of the program running: " << ReadText(report).toStdString();

    // The subscription file holds the channel under the feed's http address, with the feed's name.
    CEzXml opml;
    ASSERT_TRUE(opml.Load(DataFolder() + QStringLiteral("/vexo.opml"), 0));
    XmlNode channel;
    ASSERT_TRUE(opml.SelectSingleNode(channel, QStringLiteral("//outline[@xmlUrl='%1']").arg(feedHttp)));
    EXPECT_EQ(channel.attribute(QStringLiteral("title")), QStringLiteral("Subscribed News"));
    const QString guid = channel.attribute(QStringLiteral("guid"));
    ASSERT_FALSE(guid.isEmpty());
    // The database keeps its posts.
    EXPECT_EQ(StoredTitles(DataFolder() + QStringLiteral("/postdata/vexo.db3"), guid),
              (QStringList{QStringLiteral("Alpha subscribed post"), QStringLiteral("Beta subscribed post")}));
    // The open web page was saved by the shutdown for the next start.
    EXPECT_EQ(RegReadString(kWeblogKey, QStringLiteral("web_0"), true, true), pageUrl);
}

}  // namespace
