// The user's own clicks and keys in web pages, end to end on an X server of the test's own: the
// program runs in a child of this test executable (RunVexoProgram) against the test HTTP server,
// with a driver beside it that plays the user through the server (clicks, keys, the answers to
// every box) and moves the program's clock. A button that shows a box on each click shows one for
// every click, clicked a second or four seconds after each answer, and so does a form that shows
// one for each wrong entry sent with Enter. The first click into a freshly loaded tab reaches the
// page while every core of the machine is kept busy, also on a page of one empty field, which
// paints nothing the engine waits for.
#include "app/app_main.h"
#include "korean_child_test.h"
#include "road_driver.h"
#include "shifted_clock.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "web_page_drivers.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using apptest::AppendLine;
using apptest::ClickInPage;
using apptest::EnterAtEveryBox;
using apptest::MainWindowActive;
using apptest::OpenTab;
using apptest::PageAt;
using apptest::ReadText;
using apptest::RunningMainWindow;
using apptest::ShiftedClock;
using apptest::TabCount;
using apptest::Tabs;
using apptest::XClick;
using apptest::XCloseTab;
using apptest::XKeysAtEveryBox;

// Clicks (or wrong entries) on each page of boxes.
constexpr int kClicks = 12;
// Fresh tabs, each clicked once, while the machine is busy.
constexpr int kFirstClicks = 6;

// Keeps every core of the machine busy while it lives.
class BusyCores {
public:
    BusyCores()
    {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            threads_.emplace_back([this] {
                volatile uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~BusyCores()
    {
        stop_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// args: the server's address, the report file, the boxes' report file, the findings file.
// The program runs on an X server (DISPLAY); every key and click reaches it through the server.
VEXO_TEST_CHILD(vexo_user_input)
{
    platform::PrepareBrowserEngine();
    ShiftedClock clock;
    const QString base = args.value(0);
    const QString findings = args.value(3);
    const auto find = [&findings](const QString& line) { AppendLine(findings, line + u'\n'); };
    apptest::XWindowWatch x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    XKeysAtEveryBox boxes(args.value(2), x, QString());
    apptest::RoadDriver driver(args.value(1));
    const auto mainWindow = [] { return static_cast<uint32_t>(RunningMainWindow()->window()->winId()); };
    const auto boxesOf = [&args](const QString& text) {
        return static_cast<int>(EnterAtEveryBox::Boxes(args.value(2), text).size());
    };

    // Fresh tabs, each clicked once as soon as its page shows its spot, with every core busy; the
    // page titles itself with the mouse events that reached it. Every other page is one empty
    // field.
    std::shared_ptr<BusyCores> busy;
    for (int i = 1; i <= kFirstClicks; ++i) {
        const QString url = base +
                            (i % 2 ? QStringLiteral("/first.html?") : QStringLiteral("/first-field.html?")) +
                            QString::number(i);
        auto open = std::make_shared<OpenTab>();
        auto click = std::make_shared<ClickInPage>(QStringLiteral("spot"), XClick(x, 1));
        auto since = std::make_shared<QElapsedTimer>();
        driver.Add(QStringLiteral("the first click %1").arg(i), [=, &busy](QString& seen) {
            if (!busy)
                busy = std::make_shared<BusyCores>();
            if (!open->Done(url, seen) || !click->Done(url, seen))
                return false;
            since->start();
            return true;
        });
        auto close = std::make_shared<XCloseTab>(x);
        auto found = std::make_shared<bool>(false);
        driver.Add(QStringLiteral("what click %1 reached").arg(i), [=, &busy](QString& seen) {
            if (!*found) {
                const QString title = [&] {
                    for (const QString& tab : Tabs()) {
                        if (tab.endsWith(QStringLiteral(" at ") + url))
                            return tab.section(QStringLiteral(" at "), 0, 0);
                    }
                    return QString();
                }();
                seen = QStringLiteral("the page says '%1' after %2 ms").arg(title).arg(since->elapsed());
                // Far beyond the page's handling of a click on a busy machine: a click not there
                // by then never came.
                if (title != QStringLiteral("down 1 up 1 click 1") && since->elapsed() < 30000)
                    return false;
                find(QStringLiteral("first click %1=%2").arg(i).arg(title));
                *found = true;
            }
            if (!close->Done(url, seen))
                return false;
            if (i == kFirstClicks)
                busy.reset();
            return true;
        });
    }

    // A page of boxes: kClicks clicks on its button, or wrong entries typed into its field and
    // sent with Enter, each once the box before was answered and the program's clock has moved
    // on by the spacing. The page titles itself "answered n" once its n-th box has returned.
    struct BoxRoad {
        const char* name;
        const char* path;
        int spacingMs;
        bool enter;
    };
    for (const BoxRoad& road : {BoxRoad{"button 1s", "/button.html?1s", 1000, false},
                                BoxRoad{"button 4s", "/button.html?4s", 4000, false},
                                BoxRoad{"form 1s", "/form.html?1s", 1000, true}}) {
        const QString url = base + QLatin1String(road.path);
        const QString name = QLatin1String(road.name);
        auto open = std::make_shared<OpenTab>();
        auto field = std::make_shared<ClickInPage>(QStringLiteral("field"), XClick(x, 1));
        driver.Add(QStringLiteral("the page of %1").arg(name), [=](QString& seen) {
            if (!open->Done(url, seen) || TabCount(url, QStringLiteral("answered")) != 0)
                return false;
            // The keyboard goes to the form's field.
            return !road.enter || field->Done(url, seen);
        });
        for (int k = 1; k <= kClicks; ++k) {
            auto click = std::make_shared<ClickInPage>(QStringLiteral("button"), XClick(x, 1));
            auto moved = std::make_shared<bool>(false);
            driver.Add(QStringLiteral("%1: click %2").arg(name).arg(k), [=, &clock, &x,
                                                                         &boxes](QString& seen) {
                const int answered = TabCount(url, QStringLiteral("answered"));
                seen = QStringLiteral("%1 answered; %2").arg(answered).arg(Tabs().join(QStringLiteral("; ")));
                if (answered != k - 1 || boxes.Answering() || !MainWindowActive(seen))
                    return false;
                if (!std::exchange(*moved, true))
                    clock.Advance(road.spacingMs);
                if (!road.enter)
                    return click->Done(url, seen);
                x.Key(mainWindow(), 'x');
                x.Key(mainWindow(), 0xff0d);  // Return
                return true;
            });
        }
        driver.Add(QStringLiteral("%1: the last box answered").arg(name), [=, &boxes](QString& seen) {
            const int answered = TabCount(url, QStringLiteral("answered"));
            seen = QStringLiteral("%1 answered").arg(answered);
            if (answered != kClicks || boxes.Answering())
                return false;
            CDlg_Browser* page = PageAt(url);
            find(QStringLiteral("%1 boxes=%2 stopped=%3")
                     .arg(name)
                     .arg(boxesOf(QStringLiteral("box of ") + url))
                     .arg(int(page != nullptr && page->Boxes().IsStopped())));
            return true;
        });
    }
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class WebPageUserInputEndToEndTest : public vexo::test::KoreanChildTest,
                                     public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }
};

TEST_P(WebPageUserInputEndToEndTest, EveryClickGetsItsBoxAndTheFirstClickReachesABusyPage)
{
    vexo::test::XServer display;
    QString error;
    ASSERT_TRUE(display.Start(error)) << error.toStdString();
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const auto page = [](const QString& title, const QString& body) {
        return apptest::HtmlPage(title, body);
    };
    server.setReply("/button.html", page(QStringLiteral("answered 0"), QStringLiteral(R"(
<button id="button" style="width:300px;height:100px">press</button><script>
var n = 0;
document.getElementById('button').addEventListener('click', function () {
  n++;
  alert('box of ' + location.href + ' ' + n);
  document.title = 'answered ' + n;
});
</script>)")));
    server.setReply("/form.html", page(QStringLiteral("answered 0"), QStringLiteral(R"(
<form id="form"><input id="field" name="q" style="width:300px;height:40px"></form><script>
var n = 0;
document.getElementById('form').addEventListener('submit', function (e) {
  e.preventDefault();
  n++;
  var field = document.getElementById('field');
  if (field.value !== 'right') alert('box of ' + location.href + ' ' + n + ': wrong entry');
  field.value = '';
  document.title = 'answered ' + n;
});
</script>)")));
    // The page tells in its title which of the mouse's events reached its spot.
    const QString firstPage = QStringLiteral(R"(
%1<script>
var seen = { down: 0, up: 0, click: 0 };
function tell(kind) {
  seen[kind]++;
  document.title = 'down ' + seen.down + ' up ' + seen.up + ' click ' + seen.click;
}
var spot = document.getElementById('spot');
spot.addEventListener('mousedown', function () { tell('down'); });
spot.addEventListener('mouseup', function () { tell('up'); });
spot.addEventListener('click', function () { tell('click'); });
</script>)");
    server.setReply(
        "/first.html",
        page(QStringLiteral("down 0 up 0 click 0"),
             firstPage.arg(QStringLiteral(R"(<div id="spot" style="width:400px;height:300px">spot</div>)"))));
    // A page of an empty field has nothing to paint but the field.
    server.setReply(
        "/first-field.html",
        page(QStringLiteral("down 0 up 0 click 0"),
             firstPage.arg(QStringLiteral(R"(<input id="spot" style="width:400px;height:40px">)"))));

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString boxes = QDir(home().root()).filePath(QStringLiteral("boxes.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    child_ = apptest::StartChildOnDisplay(display.Display(), QStringLiteral("vexo_user_input"),
                                          {base, report, boxes, findings});
    ASSERT_TRUE(WaitWhileChildRuns([&] { return ReadText(report) == QStringLiteral("ready"); }, 400000))
        << "driver: " << ReadText(report).toStdString() << "\n"
        << ReadText(findings).toStdString() << ReadText(boxes).toStdString()
        << child_->readAllStandardError().right(3000).toStdString();
    EndChildWithSigterm();

    const QString found = ReadText(findings);
    const auto value = [&found](const QString& key) { return apptest::Finding(found, key); };
    // Every click and every wrong entry showed its box, and no page was stopped.
    for (const char* name : {"button 1s", "button 4s", "form 1s"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(value(QLatin1String(name) + QStringLiteral(" boxes")),
                  QStringLiteral("%1 stopped=0").arg(kClicks))
            << found.toStdString() << ReadText(boxes).toStdString();
        RecordProperty(std::string(name) + " boxes",
                       value(QLatin1String(name) + QStringLiteral(" boxes")).toStdString());
    }
    // Each first click reached the page whole: the button went down and up, and the page had its
    // click.
    int reached = 0;
    for (int i = 1; i <= kFirstClicks; ++i) {
        const QString title = value(QStringLiteral("first click %1").arg(i));
        EXPECT_EQ(title, QStringLiteral("down 1 up 1 click 1")) << "click " << i << "\n"
                                                                << found.toStdString();
        reached += title == QStringLiteral("down 1 up 1 click 1") ? 1 : 0;
    }
    RecordProperty("first_clicks_reached",
                   QStringLiteral("%1 of %2").arg(reached).arg(kFirstClicks).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Locales, WebPageUserInputEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
