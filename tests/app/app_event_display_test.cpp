// The event notices' road to the windows: the display link hands each step from the start-up
// worker to the window's thread and waits for it, lets a worker go when the window closes while it
// waits, and, in the real program, due notices from the web host open their pages: a pop-up one in
// a window of the notice's size and place, the other in the web panel. The web panel's notice
// page calls on the program in a loop as fast as it can; its tab still goes elsewhere at once,
// and the program ends cleanly.
#include "app/app_event_display.h"
#include "driver_report.h"
#include "korean_child_test.h"
#include "running_main_window.h"

#include "app/app_main.h"
#include "app/vexo_app.h"
#include "controls/vexo_tab_ctrl.h"
#include "core/local_properties.h"
#include "core/registry_access.h"
#include "mainwnd/main_window_fakes.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/private_home.h"
#include "support/wait_until.h"
#include "views/dlg_browser.h"
#include "views/wnd_inform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <future>
#include <thread>

namespace {

using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::WaitUntil;

class AppEventDisplayTest : public vexo::test::PrivateHomeTest {
protected:
    void SetUp() override
    {
        PrivateHomeTest::SetUp();
        settings_ = std::make_unique<CLocalProperties>();
        parts_ = std::make_unique<mainwnd_fakes::MainWindowParts>(*settings_);
        window_ = std::make_unique<CVEXODlg>(parts_->Links());
        cookies_ = std::make_shared<platform::BrowserCookieMirror>();
        display_ = std::make_unique<CAppEventDisplay>(
            *window_,
            [this](const QString& url) {
                opened_.push_back(url);
                openedOnWindowThread_ = QThread::currentThread() == window_->thread();
            },
            [this] { return closing_; }, cookies_);
    }
    void TearDown() override
    {
        display_.reset();
        window_.reset();
        parts_.reset();
        settings_.reset();
        PrivateHomeTest::TearDown();
    }

    std::unique_ptr<CLocalProperties> settings_;
    std::unique_ptr<mainwnd_fakes::MainWindowParts> parts_;
    std::unique_ptr<CVEXODlg> window_;
    std::shared_ptr<platform::BrowserCookieMirror> cookies_;
    std::unique_ptr<CAppEventDisplay> display_;
    std::vector<QString> opened_;
    bool openedOnWindowThread_ = false;
    bool closing_ = false;
};

TEST_F(AppEventDisplayTest, WorkerStepsRunOnTheWindowThread)
{
    QNetworkCookie seen("seen", "yes");
    seen.setDomain(QStringLiteral("127.0.0.1"));
    seen.setPath(QStringLiteral("/"));
    cookies_->Add(seen);

    struct Answers {
        bool mainWindow = false;
        bool postView = true;
        QRect area;
        bool cookie = false;
        QString cookieText;
        bool otherCookie = true;
    };
    auto answers = std::make_shared<Answers>();
    std::atomic<bool> finished{false};
    std::thread worker([&, answers] {
        answers->mainWindow = display_->HasMainWindow();
        answers->postView = display_->HasPostView();
        answers->area = display_->WorkArea();
        display_->OpenUrl(QStringLiteral("http://127.0.0.1/notice"));
        answers->cookie = display_->GetCookie(QStringLiteral("http://127.0.0.1/page"), QStringLiteral("seen"),
                                              answers->cookieText);
        QString other;
        answers->otherCookie =
            display_->GetCookie(QStringLiteral("http://127.0.0.2/"), QStringLiteral("seen"), other);
        finished = true;
    });
    const bool done = WaitUntil([&] { return finished.load(); }, 10000);
    if (!done)
        display_->Stop();
    worker.join();
    ASSERT_TRUE(done);
    EXPECT_TRUE(answers->mainWindow);
    EXPECT_FALSE(answers->postView) << "the window has made no layout yet";
    ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
    EXPECT_EQ(answers->area, QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(opened_, std::vector<QString>{QStringLiteral("http://127.0.0.1/notice")});
    EXPECT_TRUE(openedOnWindowThread_);
    EXPECT_TRUE(answers->cookie);
    EXPECT_EQ(answers->cookieText, QStringLiteral("seen=yes"));
    EXPECT_FALSE(answers->otherCookie);
}

TEST_F(AppEventDisplayTest, ClosingWindowReleasesAWaitingWorker)
{
    // The window's thread is busy (here: this test, as in the window's destructor, waiting for
    // the worker) while the worker asks it for a step.
    std::atomic<bool> asking{false};
    std::promise<void> finished;
    std::future<void> end = finished.get_future();
    std::thread worker([&] {
        asking = true;
        display_->OpenUrl(QStringLiteral("http://127.0.0.1/late"));
        display_->ShowHtmlPage(QStringLiteral("<html></html>"), QStringLiteral("event_1"));
        finished.set_value();
    });
    while (!asking.load())
        std::this_thread::yield();
    // The worker waits for this thread, which does not serve it.
    EXPECT_EQ(end.wait_for(std::chrono::milliseconds(3 * CAppEventDisplay::kStopPollMs)),
              std::future_status::timeout);
    display_->Stop();
    const bool released = end.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!released)
        QCoreApplication::processEvents();  // let a hung worker go, so the test can end
    worker.join();
    EXPECT_TRUE(released) << "the worker was still waiting after the stop";
    EXPECT_FALSE(display_->HasMainWindow());
    // The step it handed over does nothing when it finally comes round.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened_.empty());
}

TEST_F(AppEventDisplayTest, ClosingProgramRunsNoStep)
{
    closing_ = true;
    std::thread worker([&] {
        EXPECT_FALSE(display_->HasMainWindow());
        display_->OpenUrl(QStringLiteral("http://127.0.0.1/late"));
    });
    worker.join();  // returns at once: nothing is handed over
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened_.empty());
}

// ---- the real program ----

using apptest::PostViewLocation;
using apptest::RunningMainWindow;

using apptest::ReadReport;
using apptest::WriteReport;

// args: the pop-up notice page's address, the report file, where to save the pop-up's picture
// (empty: nowhere), the web panel notice page's address, another web page's address. The driver
// reports "ready|<size>|<place>|<expected place>" once the pop-up window shows its page (the post
// view showing the page that opened it) and the web panel has shown the other notice, which calls
// on the program without end: once it has for a while (its tab's title says so), the user takes
// that tab to the post view's page and then to the other web page.
VEXO_TEST_CHILD(vexo_event_notice_popup)
{
    platform::PrepareBrowserEngine();
    const QString pageUrl = args.value(0);
    const QString report = args.value(1);
    const QString picture = args.value(2);
    const QString panelUrl = args.value(3);
    const QString calmUrl = args.value(4);
    QString last;
    QString panelKey;
    int panelStep = 0;  // 0 the notice calls, 1 going to a program page, 2 going to a web page, 3 there
    QTimer driver;
    driver.setInterval(50);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        CVEXODlg* main = RunningMainWindow();
        const QString postView = main ? PostViewLocation(*main) : QString();
        QString state = QStringLiteral("post view at '%1'").arg(postView);
        // The web panel notice opens in a tab of the panel.
        auto* right = main ? dynamic_cast<CInformRightPane*>(main->GetRightPane().Get()) : nullptr;
        CWND_Inform* panel = right ? right->Panel() : nullptr;
        for (int i = 0; panel && panelKey.isEmpty() && i < panel->TabCtrl()->TabCount(); ++i) {
            const CVexoTabItem& tab = panel->TabCtrl()->Item(i);
            CDlg_Browser* browser = panel->FindPage(tab.key);
            if (browser && browser->GetLocation() == panelUrl &&
                tab.title == QLatin1String("Panel notice, 100 ticks"))
                panelKey = tab.key;
        }
        CDlg_Browser* tabPage = panel && !panelKey.isEmpty() ? panel->FindPage(panelKey) : nullptr;
        if (tabPage && panelStep == 0 && postView.endsWith(QLatin1String("~vexo_event_1.html"))) {
            tabPage->Navigate(postView);
            panelStep = 1;
        } else if (tabPage && panelStep == 1 && tabPage->GetLocation() == postView) {
            tabPage->Navigate(calmUrl);
            panelStep = 2;
        } else if (tabPage && panelStep == 2 && tabPage->GetLocation() == calmUrl) {
            panelStep = 3;
        }
        const bool panelShown = panelStep == 3;
        state += QStringLiteral("; panel tab step %1 at '%2'")
                     .arg(panelStep)
                     .arg(tabPage ? tabPage->GetLocation() : QString());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* popup = dynamic_cast<platform::BrowserView*>(window);
            if (popup == nullptr || !popup->isVisible())
                continue;
            state += QStringLiteral("; window at '%1' titled '%2'").arg(popup->LocationUrl(), popup->title());
            if (popup->LocationUrl() != pageUrl || popup->title() != QLatin1String("Event notice") ||
                !postView.endsWith(QLatin1String("~vexo_event_1.html")) || !panelShown)
                continue;
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            const QPoint expected(area.x() + area.width() / 2 - 300 / 2,
                                  area.y() + area.height() / 2 - 200 / 2);
            // The page is on show once its colour is drawn.
            const QImage shot = popup->grab().toImage();
            const QRgb centre = shot.isNull() ? 0 : shot.pixel(shot.width() / 2, shot.height() - 10);
            if ((centre & 0xFFFFFF) != 0x2A6FB0) {
                state += QStringLiteral(" drawn %1").arg(centre & 0xFFFFFF, 6, 16, QLatin1Char('0'));
                break;
            }
            if (!picture.isEmpty())
                shot.save(picture);
            state = QStringLiteral("ready|%1x%2|%3,%4|%5,%6")
                        .arg(popup->width())
                        .arg(popup->height())
                        .arg(popup->x())
                        .arg(popup->y())
                        .arg(expected.x())
                        .arg(expected.y());
            break;
        }
        if (state != last) {
            last = state;
            WriteReport(report, state);
        }
    });
    driver.start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class EventNoticeProgramTest : public vexo::test::KoreanChildTest {};

TEST_F(EventNoticeProgramTest, DueNoticesOpenInAPopupOfTheirSizeAndInTheWebPanel)
{
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString pageUrl = server.url(QStringLiteral("/notice.html"));
    const QString panelUrl = server.url(QStringLiteral("/panel.html"));
    const QString calmUrl = server.url(QStringLiteral("/calm.html"));
    server.setReply("/calm.html", HttpReply::Ok("<html><body>calm</body></html>", "text/html"));
    // A page from the web that calls on the program's bridge every way it can, 300 times a tick.
    server.setReply("/panel.html",
                    HttpReply::Ok("<html><head><title>Panel notice</title></head><body>news<script>"
                                  "var ticks = 0, host = null;"
                                  "try { new QWebChannel(qt.webChannelTransport,"
                                  "  function (ch) { host = ch.objects.vexoHost; }); } catch (e) {}"
                                  "(function tick() {"
                                  "  for (var i = 0; i < 300; ++i) {"
                                  "    try { host.external(2, 'i4', 5); } catch (e) {}"
                                  "    try { window.__vexoBridge(function (h) { h.external(2, 'i4', 5); }); }"
                                  "    catch (e) {}"
                                  "  }"
                                  "  if (++ticks === 100) document.title = 'Panel notice, 100 ticks';"
                                  "  setTimeout(tick, 0);"
                                  "})();"
                                  "</script></body></html>",
                                  "text/html"));
    server.setReply("/notice.html",
                    HttpReply::Ok("<html><head><title>Event notice</title></head>"
                                  "<body style=\"background:#2a6fb0;color:white;font:20px sans-serif\">"
                                  "<h1>Spring event</h1><p>A notice from the web host.</p></body></html>",
                                  "text/html"));
    const QByteArray events =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vexo><event forall=\"TRUE\" guid=\"notice1\" cx=\"300\" "
        "cy=\"200\"><pageurl>" +
        pageUrl.toUtf8() +
        "</pageurl><term><start>Sat, 01 Jan 2000 00:00:00 GMT</start>"
        "<end>Thu, 31 Dec 2099 00:00:00 GMT</end></term></event>"
        "<event forall=\"TRUE\" guid=\"notice2\" popup=\"FALSE\" pageurl=\"" +
        panelUrl.toUtf8() +
        "\"><term><start>Sat, 01 Jan 2000 00:00:00 GMT</start>"
        "<end>Thu, 31 Dec 2099 00:00:00 GMT</end></term></event></vexo>";
    server.setReply("/VEXO/cfg/events.xml", HttpReply::Ok(events));
    RegWriteString(QString(), QStringLiteral("WebHost"), QStringLiteral("127.0.0.1"), true, true);
    RegWriteString(QString(), QStringLiteral("WebPort"), QString::number(server.port()), true, true);

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    // The pop-up as the user sees it, saved when VEXO_TEST_SHOTS names a folder.
    const QString shots = qEnvironmentVariable("VEXO_TEST_SHOTS");
    const QString picture = shots.isEmpty() ? QString() : shots + QStringLiteral("/event_popup.png");
    child_ = vexo::test::StartChild(QStringLiteral("vexo_event_notice_popup"),
                                    {pageUrl, report, picture, panelUrl, calmUrl});
    ASSERT_EQ(child_->state(), QProcess::Running);
    const bool ready = WaitUntil(
        [&] { return child_->state() != QProcess::Running || ReadReport(report).startsWith("ready|"); },
        90000);
    ASSERT_TRUE(ready && child_->state() == QProcess::Running)
        << "driver: " << ReadReport(report).toStdString() << "\n"
        << child_->readAllStandardError().toStdString();
    const QStringList parts = ReadReport(report).split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1], QStringLiteral("300x200"));
    EXPECT_EQ(parts[2], parts[3]) << "centred on the work area";

    ASSERT_EQ(::kill(static_cast<pid_t>(child_->processId()), SIGTERM), 0);
    ASSERT_TRUE(child_->waitForFinished(30000));
    EXPECT_EQ(child_->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child_->exitCode(), 0);
    // The notice is remembered as shown.
    EXPECT_FALSE(
        RegReadString(QStringLiteral("lasteventguid"), QStringLiteral("notice1"), true, true).isEmpty());
    EXPECT_FALSE(RegReadString(QString(), QStringLiteral("lasteventtime"), true, true).isEmpty());
}

}  // namespace
