// Pages that keep asking, end to end on an X server of the test's own: the program runs in a child
// of this test executable (RunVexoProgram) against the test HTTP server, with a driver beside it
// that plays the user through the server (clicks, keys, the answers to every box). The program's
// clock is moved by the test: a page asking every 12.5 s of it is stopped after a few boxes. A
// prompt() loop, a confirm() loop in the engine's own leave-page words and an alert() loop that
// sends a beacon each turn are counted and stopped, and cost the program and the engine little
// afterwards. After a looping page was stopped, Back, Alt+Left and the
// toolbar's Back button lead to the page before it. The first click on a subscription link of a
// freshly loaded tab counts as the user's: the question has Yes as its default. A page can keep
// the user's click from counting beyond its handling neither by clearing its timers nor by taking
// the clicked frame away.
#include "app/app_main.h"
#include "korean_child_test.h"
#include "road_driver.h"
#include "shifted_clock.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "views/browser_bar.h"
#include "views/dlg_browser_rules.h"
#include "web_page_drivers.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

namespace {

using apptest::AppendLine;
using apptest::ClickInPage;
using apptest::CpuShare;
using apptest::EnterAtEveryBox;
using apptest::MainWindowActive;
using apptest::OpenTab;
using apptest::PageAt;
using apptest::ReadText;
using apptest::RunningMainWindow;
using apptest::ShiftedClock;
using apptest::Tabs;
using apptest::WebPanel;
using apptest::XClick;
using apptest::XCloseTab;
using apptest::XKeysAtEveryBox;

// The boxes a page asks for every 12.5 s of the program's clock, for three minutes of it.
constexpr int kSpacedAsks = 15;
constexpr int kSpacingMs = 12500;
// Tries of the first click on a subscription link in a fresh tab.
constexpr int kFirstClicks = 3;

// The words in which the engine asks before it leaves a page with a leave-page handler, as the
// program's language shows them.
QString LeaveWords()
{
    return QCoreApplication::translate("QWebEnginePage",
                                       "Are you sure you want to leave this page? "
                                       "Changes that you made may not be saved.");
}

// A script literal of a text.
QString Literal(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// args: the server's address, the report file, the boxes' report file, the findings file.
// The program runs on an X server (DISPLAY); every key and click reaches it through the server.
VEXO_TEST_CHILD(vexo_page_loops)
{
    platform::PrepareBrowserEngine();
    ShiftedClock clock;
    const QString base = args.value(0);
    const auto at = [&base](const char* path) { return base + QLatin1String(path); };
    const QString asks = at("/asks.html");
    const QString prompts = at("/prompts.html");
    const QString confirms = at("/confirms.html");
    const QString pageA = at("/a.html");
    const QString alerts = at("/alerts.html");
    const QString beacons = at("/beacons.html");
    const QString findings = args.value(3);
    const auto find = [&findings](const QString& line) { AppendLine(findings, line + u'\n'); };
    apptest::XWindowWatch x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    XKeysAtEveryBox boxes(args.value(2), x, QString(), QStringLiteral("feed://"));
    apptest::RoadDriver driver(args.value(1));
    const qint64 self = QCoreApplication::applicationPid();
    const auto mainWindow = [] { return static_cast<uint32_t>(RunningMainWindow()->window()->winId()); };

    // A page asking for a box every 12.5 s of the program's clock: the clock moves on before each
    // ask, once the box before was answered.
    OpenTab openAsks;
    int asked = 0;
    auto waiting = std::make_shared<bool>(false);
    driver.Add(QStringLiteral("boxes 12.5 s apart"), [&](QString& seen) {
        if (!openAsks.Done(asks, seen))
            return false;
        CDlg_Browser* page = PageAt(asks);
        seen = QStringLiteral("%1 asked, waiting %2").arg(asked).arg(int(*waiting));
        if (*waiting || boxes.Answering() || page == nullptr)
            return false;
        if (asked == kSpacedAsks) {
            find(QStringLiteral("spaced stopped=%1").arg(int(page->Boxes().IsStopped())));
            return true;
        }
        clock.Advance(kSpacingMs);
        ++asked;
        *waiting = true;
        page->GetBrowser()->RunScript(QStringLiteral("ask()"),
                                      [waiting](const QVariant&) { *waiting = false; });
        return false;
    });

    // A loop of prompts, then of confirms in the engine's leave words: each is stopped and its
    // scripts end; then the program's and the engine's processor time is read for a while.
    const auto loop = [&](const QString& name, const QString& url, const QString& start) {
        auto open = std::make_shared<OpenTab>();
        auto started = std::make_shared<bool>(false);
        auto asking = std::make_shared<bool>(false);
        auto own = std::make_shared<CpuShare>(self);
        auto all = std::make_shared<CpuShare>(self, true);
        driver.Add(QStringLiteral("the %1 loop ends").arg(name), [=](QString& seen) {
            if (!open->Done(url, seen))
                return false;
            CDlg_Browser* page = PageAt(url);
            if (page == nullptr)
                return false;
            // The loop starts once the page's own script is there: the page may be told before
            // the engine has read it, and then asked again.
            if (!start.isEmpty() && !*started && !*asking) {
                *asking = true;
                page->GetBrowser()->RunScript(
                    QStringLiteral("typeof loop === 'function' ? %1 : 0").arg(start),
                    [started, asking](const QVariant& result) {
                        *started = result.toInt() == 1;
                        *asking = false;
                    });
            }
            const bool ended = page->GetBrowser()->ScriptsEnded();
            seen = QStringLiteral("scripts ended: %1; %2").arg(int(ended)).arg(seen);
            if (!ended)
                return false;
            own->Mark();
            all->Mark();
            return true;
        });
        driver.Add(QStringLiteral("after the %1 loop").arg(name), [=](QString& seen) {
            seen = QStringLiteral("%1 ms").arg(own->ElapsedMs());
            if (own->ElapsedMs() < 3000)
                return false;
            CDlg_Browser* page = PageAt(url);
            find(QStringLiteral("%1 ended=%2\n%1 cpu permille=%3 %4")
                     .arg(name)
                     .arg(int(page != nullptr && page->GetBrowser()->ScriptsEnded()))
                     .arg(own->PerMille())
                     .arg(all->PerMille()));
            return true;
        });
    };
    find(QStringLiteral("leave words=%1").arg(LeaveWords().simplified()));
    loop(QStringLiteral("prompts"), prompts, QString());
    loop(QStringLiteral("confirms"), confirms, QStringLiteral("loop(%1)").arg(Literal(LeaveWords())));
    loop(QStringLiteral("beacons"), beacons, QString());

    // Page A, then a looping page opened by a click on A's link; once its scripts ended, Back
    // leads to A: Alt+Left, then (after Alt+Right took the tab to the looping page again) the
    // toolbar's Back button.
    OpenTab openA;
    driver.Add(QStringLiteral("page A"), [&](QString& seen) { return openA.Done(pageA, seen); });
    ClickInPage goClick(QStringLiteral("go"), XClick(x, 1));
    driver.Add(QStringLiteral("the click on A's link"),
               [&](QString& seen) { return goClick.Done(pageA, seen); });
    const auto looped = [&](QString& seen) {
        CDlg_Browser* page = PageAt(alerts);
        const bool ended = page != nullptr && page->GetBrowser()->ScriptsEnded();
        seen = QStringLiteral("scripts ended: %1; %2").arg(int(ended)).arg(Tabs().join(QStringLiteral("; ")));
        return ended;
    };
    bool backTyped = false;
    driver.Add(QStringLiteral("Alt+Left after the stopped loop"), [&](QString& seen) {
        if (!backTyped) {
            CDlg_Browser* page = PageAt(alerts);
            if (!looped(seen) || !MainWindowActive(seen))
                return false;
            // The user clicks into the page, which shows without its scripts, below the notice
            // that it was stopped, and types the key.
            QWidget* input = page->GetBrowser()->focusProxy();
            XClick(x, 1)(input, input->rect().center());
            CDlg_BrowserBar* bar = WebPanel()->Toolbar();
            find(QStringLiteral("back enabled=%1 %2")
                     .arg(int(page->IsBackEnabled()))
                     .arg(int(bar != nullptr && bar->Button(1010)->isEnabled())));
            backTyped = true;
            x.Key(mainWindow(), 0xff51, 8);  // Alt+Left
        }
        seen = Tabs().join(QStringLiteral("; "));
        if (!Tabs().contains(QStringLiteral("page A at ") + pageA))
            return false;
        find(QStringLiteral("after Alt+Left=%1").arg(Tabs().join(QStringLiteral("; "))));
        return true;
    });
    bool forwardTyped = false;
    driver.Add(QStringLiteral("Alt+Right to the loop again"), [&](QString& seen) {
        if (!forwardTyped) {
            forwardTyped = true;
            x.Key(mainWindow(), 0xff53, 8);  // Alt+Right
        }
        return looped(seen);
    });
    bool backClicked = false;
    driver.Add(QStringLiteral("the Back button"), [&](QString& seen) {
        if (!backClicked) {
            CDlg_BrowserBar* bar = WebPanel()->Toolbar();
            QWidget* button = bar != nullptr ? bar->Button(1010) : nullptr;
            if (button == nullptr || !button->isEnabled() || !MainWindowActive(seen)) {
                seen = QStringLiteral("the Back button is not enabled; %1").arg(seen);
                return false;
            }
            backClicked = true;
            XClick(x, 1)(button, button->rect().center());
        }
        seen = Tabs().join(QStringLiteral("; "));
        if (!Tabs().contains(QStringLiteral("page A at ") + pageA))
            return false;
        find(QStringLiteral("after the Back button=%1").arg(Tabs().join(QStringLiteral("; "))));
        return true;
    });

    // A page with a leave-page handler, left by the user's click on its link and, after Back, by
    // the toolbar's Forward button: each time the engine's own question is asked (and answered).
    const QString leave = at("/leave.html");
    const QString left = at("/left.html");
    const auto leaveQuestions = [&] {
        return static_cast<int>(EnterAtEveryBox::Boxes(args.value(2), LeaveWords().simplified()).size());
    };
    const auto toolbarClick = [&](int id, QString& seen) {
        CDlg_BrowserBar* bar = WebPanel()->Toolbar();
        QWidget* button = bar != nullptr ? bar->Button(id) : nullptr;
        if (button == nullptr || !button->isEnabled() || !MainWindowActive(seen)) {
            seen = QStringLiteral("button %1 is not enabled; %2").arg(id).arg(seen);
            return false;
        }
        XClick(x, 1)(button, button->rect().center());
        return true;
    };
    OpenTab openLeave;
    int questionsBefore = 0;
    driver.Add(QStringLiteral("the page with a leave handler"), [&](QString& seen) {
        if (!openLeave.Done(leave, seen))
            return false;
        // Those before came from the confirm loop.
        questionsBefore = leaveQuestions();
        find(QStringLiteral("confirm loop boxes=%1").arg(questionsBefore));
        return true;
    });
    ClickInPage spot(QStringLiteral("spot"), XClick(x, 1));
    driver.Add(QStringLiteral("a click into it"), [&](QString& seen) { return spot.Done(leave, seen); });
    ClickInPage leaveClick(QStringLiteral("go"), XClick(x, 1));
    driver.Add(QStringLiteral("the click on its link"), [&](QString& seen) {
        if (!Tabs().contains(QStringLiteral("clicked at ") + leave)) {
            seen = Tabs().join(QStringLiteral("; "));
            return false;
        }
        return leaveClick.Done(leave, seen);
    });
    bool leftBack = false;
    driver.Add(QStringLiteral("left, then Back"), [&](QString& seen) {
        seen = Tabs().join(QStringLiteral("; "));
        if (!leftBack) {
            if (!Tabs().contains(QStringLiteral("left at ") + left) || boxes.Answering())
                return false;
            leftBack = toolbarClick(1010, seen);
            return false;
        }
        return Tabs().contains(QStringLiteral("leave at ") + leave);
    });
    ClickInPage spotAgain(QStringLiteral("spot"), XClick(x, 1));
    driver.Add(QStringLiteral("a click into it again"),
               [&](QString& seen) { return spotAgain.Done(leave, seen); });
    bool forwardClicked = false;
    driver.Add(QStringLiteral("the Forward button"), [&](QString& seen) {
        seen = Tabs().join(QStringLiteral("; "));
        if (!forwardClicked) {
            if (!Tabs().contains(QStringLiteral("clicked at ") + leave))
                return false;
            forwardClicked = toolbarClick(1016, seen);
            return false;
        }
        if (!Tabs().contains(QStringLiteral("left at ") + left) || boxes.Answering())
            return false;
        find(QStringLiteral("leave questions=%1").arg(leaveQuestions() - questionsBefore));
        return true;
    });

    // The first click on a subscription link of a freshly loaded tab, in fresh tabs, and Enter on
    // the link after a click into the page and Tab; each question is refused with Escape and the
    // tab closed.
    for (int i = 1; i <= kFirstClicks + 1; ++i) {
        const bool enter = i > kFirstClicks;
        const QString url = at("/feedlink.html?") + QString::number(i);
        auto open = std::make_shared<OpenTab>();
        auto click = std::make_shared<ClickInPage>(enter ? QStringLiteral("spot") : QStringLiteral("feed"),
                                                   XClick(x, 1));
        driver.Add(QStringLiteral("the first click %1").arg(i), [=, &x](QString& seen) {
            if (!open->Done(url, seen) || !click->Done(url, seen))
                return false;
            if (enter) {
                x.Key(mainWindow(), 0xff09);  // Tab to the link
                x.Key(mainWindow(), 0xff0d);  // Enter
            }
            return true;
        });
        auto close = std::make_shared<XCloseTab>(x);
        driver.Add(QStringLiteral("the question of click %1").arg(i), [=, &boxes](QString& seen) {
            const int shown = ReadText(args.value(2)).count(QStringLiteral("feed://"));
            seen = QStringLiteral("%1 questions").arg(shown);
            return shown >= i && !boxes.Answering() && close->Done(url, seen);
        });
    }

    // A page that, while it handles the user's click, clears its document's timers, and one whose
    // clicked frame removes itself: the user's moment still ends, and what the page asks for
    // later is the page's own (the question has No as its default). Each is refused with Escape.
    for (const char* name : {"timers", "frame"}) {
        const QString url = at("/kept-") + QLatin1String(name) + QStringLiteral(".html");
        auto open = std::make_shared<OpenTab>();
        auto click = std::make_shared<ClickInPage>(QStringLiteral("spot"), XClick(x, 1));
        auto since = std::make_shared<QElapsedTimer>();
        driver.Add(QStringLiteral("the click that %1 keep").arg(QLatin1String(name)), [=](QString& seen) {
            if (!open->Done(url, seen) || !click->Done(url, seen))
                return false;
            // The page has handled the click.
            if (!Tabs().contains(QStringLiteral("clicked at ") + url)) {
                seen = Tabs().join(QStringLiteral("; "));
                return false;
            }
            CDlg_Browser* page = PageAt(url);
            if (!since->isValid())
                since->start();
            const bool held = page != nullptr && page->HasUserInput();
            seen = QStringLiteral("the user's moment held for %1 ms").arg(since->elapsed());
            // Far beyond a turn of the page on a busy machine: a moment held this long is kept.
            if (held && since->elapsed() < 20000)
                return false;
            find(QStringLiteral("%1 kept moment=%2").arg(QLatin1String(name)).arg(int(held)));
            if (page != nullptr)
                page->GetBrowser()->RunScript(QStringLiteral("ask()"), nullptr);
            return true;
        });
        auto close = std::make_shared<XCloseTab>(x);
        const QString question = QStringLiteral("kept.xml?") + QLatin1String(name);
        driver.Add(QStringLiteral("the question after %1").arg(QLatin1String(name)),
                   [=, &boxes](QString& seen) {
                       const int shown = ReadText(args.value(2)).count(question);
                       seen = QStringLiteral("%1 questions").arg(shown);
                       return shown >= 1 && !boxes.Answering() && close->Done(url, seen);
                   });
    }
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class WebPageLoopsEndToEndTest : public vexo::test::KoreanChildTest,
                                 public ::testing::WithParamInterface<const char*> {
protected:
    QByteArray Locale() const override { return GetParam(); }
};

TEST_P(WebPageLoopsEndToEndTest, PagesThatKeepAskingAreStoppedKeepTheirHistoryAndTheFirstClickIsTheUsers)
{
    vexo::test::XServer display;
    QString error;
    ASSERT_TRUE(display.Start(error)) << error.toStdString();
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const QString feedLink = QStringLiteral("feed://127.0.0.1:%1/feed.xml").arg(server.port());
    const auto page = [](const QString& title, const QString& body) {
        return apptest::HtmlPage(title, body);
    };
    server.setReply("/asks.html", page(QStringLiteral("asks"), QStringLiteral(R"(<script>
var n = 0;
function ask() { n++; document.title = 'asks ' + n; alert('spaced box ' + n); return n; }
</script>)")));
    server.setReply("/prompts.html", page(QStringLiteral("prompts 0"), QStringLiteral(R"(<script>
setTimeout(function () {
  for (var n = 1; ; n++) {
    prompt('prompt number ' + n, 'x');
    if (n % 500 === 0) document.title = 'prompts ' + n;
  }
}, 0);
</script>)")));
    server.setReply("/confirms.html", page(QStringLiteral("confirms 0"), QStringLiteral(R"(<script>
function loop(words) {
  setTimeout(function () {
    for (var n = 1; ; n++) {
      confirm(words);
      if (n % 500 === 0) document.title = 'confirms ' + n;
    }
  }, 0);
  return 1;
}
</script>)")));
    // Alerts without a yield, each followed by a beacon, which the engine holds to outlive the page.
    server.setReply("/beacons.html", page(QStringLiteral("beacons"), QStringLiteral(R"(<script>
setTimeout(function () {
  for (var n = 1; ; n++) { alert('beacon box ' + n); navigator.sendBeacon('/beacon?' + n, 'n=' + n); }
}, 0);
</script>)")));
    server.setReply("/beacon", vexo::test::HttpReply::Ok(QByteArray(), "text/plain"));
    server.setReply("/a.html", page(QStringLiteral("page A"), QStringLiteral(R"(
<a id="go" href="/alerts.html" style="display:block;width:300px;height:100px">the loop</a>)")));
    server.setReply("/alerts.html", page(QStringLiteral("alerts"), QStringLiteral(R"(
<div id="end" style="width:300px;height:100px">alerts</div><script>
setTimeout(function () { for (var n = 1; ; n++) alert('alert number ' + n); }, 0);
</script>)")));
    // The user's click gives the page its leave question (the engine asks only on pages the user
    // has used).
    server.setReply("/leave.html", page(QStringLiteral("leave"), QStringLiteral(R"(
<div id="spot" style="width:300px;height:100px">spot</div>
<a id="go" href="/left.html" style="display:block;width:300px;height:100px">go</a><script>
window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });
document.getElementById('spot').addEventListener('click', function () { document.title = 'clicked'; });
</script>)")));
    server.setReply("/left.html", page(QStringLiteral("left"), QStringLiteral("left")));
    // A page still busy when the user presses the button, as a freshly loaded one may be: the
    // engine reports the link's request well after the button's release.
    server.setReply("/feedlink.html", page(QStringLiteral("feed link"), QStringLiteral(R"(
<div id="spot" style="width:400px;height:50px">spot</div>
<a id="feed" href="%1" style="display:block;width:400px;height:200px">subscribe</a><script>
function busy() { var t = Date.now(); while (Date.now() - t < 400) {} }
document.addEventListener('mousedown', busy);
document.addEventListener('keydown', busy);
</script>)")
                                                                            .arg(feedLink)));

    // The user's click on "spot": the page clears every timer its document may have, or the
    // frame clicked takes itself away. ask() later goes to a subscription link by itself.
    const QString kept = QStringLiteral("feed://127.0.0.1:%1/kept.xml?").arg(server.port());
    server.setReply("/kept-timers.html", page(QStringLiteral("kept timers"), QStringLiteral(R"(
<div id="spot" style="width:400px;height:200px">spot</div><script>
document.getElementById('spot').addEventListener('click', function () {
  for (var id = 0; id < 100000; id++) clearTimeout(id);
  document.title = 'clicked';
});
function ask() { location.href = '%1timers'; return 1; }
</script>)")
                                                                                 .arg(kept)));
    server.setReply("/kept-frame.html", page(QStringLiteral("kept frame"), QStringLiteral(R"(
<div style="height:60px">the frame below is not where the pointer was</div>
<iframe id="spot" src="/spot-frame.html" style="width:400px;height:200px;border:0"></iframe><script>
window.addEventListener('load', function () {
  var frame = document.getElementById('spot');
  frame.contentWindow.addEventListener('click', function () { frame.remove(); document.title = 'clicked'; });
});
function ask() { location.href = '%1frame'; return 1; }
</script>)")
                                                                               .arg(kept)));
    server.setReply("/spot-frame.html", page(QStringLiteral("spot frame"), QStringLiteral("spot")));

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString boxes = QDir(home().root()).filePath(QStringLiteral("boxes.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    child_ = apptest::StartChildOnDisplay(display.Display(), QStringLiteral("vexo_page_loops"),
                                          {base, report, boxes, findings});
    ASSERT_TRUE(WaitWhileChildRuns([&] { return ReadText(report) == QStringLiteral("ready"); }, 300000))
        << "driver: " << ReadText(report).toStdString() << "\n"
        << ReadText(findings).toStdString() << ReadText(boxes).toStdString()
        << child_->readAllStandardError().right(3000).toStdString();
    EndChildWithSigterm();

    const QString found = ReadText(findings);
    const QString shown = ReadText(boxes);
    const auto value = [&found](const QString& key) { return apptest::Finding(found, key); };
    // Boxes 12.5 s apart: a few, then the page is stopped.
    const QStringList spaced = EnterAtEveryBox::Boxes(boxes, QStringLiteral("spaced box"));
    EXPECT_GE(spaced.size(), CPageBoxGuard::kSpanLimit) << shown.toStdString();
    EXPECT_LE(spaced.size(), CPageBoxGuard::kPageLimit) << shown.toStdString();
    EXPECT_EQ(value(QStringLiteral("spaced stopped")), QStringLiteral("1")) << found.toStdString();
    // The prompt loop shows nothing and ends; the confirm loop in the leave words shows a few boxes
    // and ends; afterwards the program's share of a core is small.
    EXPECT_EQ(EnterAtEveryBox::Boxes(boxes, QStringLiteral("prompt number")).size(), 0)
        << shown.toStdString();
    const int confirmBoxes = value(QStringLiteral("confirm loop boxes")).toInt();
    EXPECT_GE(confirmBoxes, 1) << shown.toStdString();
    EXPECT_LE(confirmBoxes, CPageBoxGuard::kChainLimit) << shown.toStdString();
    for (const char* name : {"prompts", "confirms", "beacons"}) {
        SCOPED_TRACE(name);
        const QString loop = QString::fromLatin1(name);
        EXPECT_EQ(value(loop + QStringLiteral(" ended")), QStringLiteral("1")) << found.toStdString();
        EXPECT_LT(value(loop + QStringLiteral(" cpu permille")).section(u' ', 0, 0).toLongLong(), 300)
            << found.toStdString();
        RecordProperty(std::string(name) + "_cpu_permille",
                       value(loop + QStringLiteral(" cpu permille")).toStdString());
    }
    // The loop that sent beacons got a few boxes, and its scripts ended with its engine page: the
    // engine's processes with the program cost little afterwards, though the engine holds a page's
    // beacons to outlive it.
    const QStringList beaconBoxes = EnterAtEveryBox::Boxes(boxes, QStringLiteral("beacon box"));
    EXPECT_GE(beaconBoxes.size(), 1) << shown.toStdString();
    EXPECT_LE(beaconBoxes.size(), CPageBoxGuard::kChainLimit) << shown.toStdString();
    EXPECT_LT(value(QStringLiteral("beacons cpu permille")).section(u' ', 1, 1).toLongLong(), 300)
        << found.toStdString();
    // Back after the stopped loop.
    EXPECT_EQ(value(QStringLiteral("back enabled")), QStringLiteral("1 1")) << found.toStdString();
    EXPECT_TRUE(
        value(QStringLiteral("after Alt+Left")).contains(QStringLiteral("page A at %1/a.html").arg(base)))
        << found.toStdString();
    EXPECT_TRUE(value(QStringLiteral("after the Back button"))
                    .contains(QStringLiteral("page A at %1/a.html").arg(base)))
        << found.toStdString();
    // The engine's own leave question, when the user leaves by a link and by the Forward button.
    EXPECT_EQ(value(QStringLiteral("leave questions")), QStringLiteral("2")) << shown.toStdString();
    // The first clicks and Enter: each question has Yes as its default (two buttons, the first the
    // default).
    const QStringList questions = EnterAtEveryBox::Boxes(boxes, feedLink);
    EXPECT_EQ(questions, QStringList(kFirstClicks + 1, QStringLiteral("2/0"))) << shown.toStdString();
    // The user's moment ends however the page handles the click; the page's later question is
    // its own.
    for (const char* name : {"timers", "frame"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(value(QLatin1String(name) + QStringLiteral(" kept moment")), QStringLiteral("0"))
            << found.toStdString();
        EXPECT_EQ(EnterAtEveryBox::Boxes(boxes, kept + QLatin1String(name)),
                  QStringList{QStringLiteral("2/1")})
            << shown.toStdString();
    }
    // They were all refused: nothing was fetched.
    for (const vexo::test::RecordedRequest& request : server.requests())
        EXPECT_NE(request.path(), "/feed.xml");
    RecordProperty("spaced_boxes", static_cast<int>(spaced.size()));
}

INSTANTIATE_TEST_SUITE_P(Locales, WebPageLoopsEndToEndTest, ::testing::Values("ko_KR.UTF-8", "C.UTF-8"));

}  // namespace
