// Web pages judged by what they cost now, end to end on an X server of the test's own: the program
// runs in a child of this test executable (RunVexoProgram) against test HTTP servers on two
// loopback addresses (two sites), with a driver beside it that opens pages in tabs, clicks in them
// and types through the server, and closes them with Ctrl+F4. Ordinary pages of many frames (80 and
// 100 in their HTML, loaded once; a frame the user sends to a document of three frames again and
// again; frames given new documents by the page a few times a second) run on, however many frames
// they load over their life. Pages that keep the engine busy (empty frames added and taken away, in
// the page or in a frame of another site) or hold thousands of frames (sixty frames of another
// site, each holding sixty) are stopped within seconds: the tab shows the page's address under a
// notice, the address typed again loads it afresh, and the program's memory comes back once the tab
// is closed. A page that loops after it opened a page of its own site is stopped, its loop ends
// with its process, and the page it opened works again.
#include "app/app_main.h"
#include "korean_child_test.h"
#include "road_driver.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/widget_input.h"
#include "support/x_server.h"
#include "views/browser_bar.h"
#include "views/spare_browser_page.h"
#include "web_page_drivers.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QWebEnginePage>

#include <signal.h>
#include <iostream>
#include <memory>

namespace {

using apptest::AppendLine;
using apptest::ClickInPage;
using apptest::MainWindowActive;
using apptest::OpenTab;
using apptest::OwnResidentKb;
using apptest::PageAt;
using apptest::ReadText;
using apptest::RunningMainWindow;
using apptest::TabCount;
using apptest::Tabs;
using apptest::WebPanel;
using apptest::XClick;
using apptest::XCloseTab;
using vexo::test::ProcessEnding;

// How long an ordinary page is watched once loaded, in its own seconds (its clock in its title):
// three spans of the program's judge of what a page costs.
constexpr int kOrdinarySeconds = 15;
// The clicks the user gives a link into a frame.
constexpr int kClicks = 30;
// How far above its mark before the pages the program's own resident memory may stay once a
// stopped page's tab is closed, in kB: the page of thousands of frames takes the program some
// 300 MB above it before it is stopped, and the engine keeps a little of that for its own.
constexpr qint64 kMemoryBackKb = 64 * 1024;
// How long after the close the program's memory may take to come back: the engine lets go of the
// thousands of frames of a stopped page bit by bit, some 30 s on a quiet machine.
constexpr qint64 kMemoryBackMs = 60000;

// The address typed into the address box of the web panel, then Enter, as the user does.
class TypeAddress {
public:
    explicit TypeAddress(apptest::XWindowWatch& x) : x_(x) {}
    bool Done(const QString& url, QString& seen)
    {
        if (typed_)
            return true;
        CVEXODlg* main = RunningMainWindow();
        CWND_Inform* panel = WebPanel();
        CDlg_BrowserBar* bar = panel ? panel->Toolbar() : nullptr;
        if (bar == nullptr || !MainWindowActive(seen))
            return false;
        QLineEdit* edit = bar->UrlBox()->lineEdit();
        if (!edit->hasFocus()) {
            // The user clicks into the box, through the server.
            if (!clicked_.isValid() || clicked_.elapsed() > 1000) {
                clicked_.start();
                QWidget* top = main->window();
                const QPoint at = edit->rect().center();
                x_.Click(static_cast<uint32_t>(top->winId()), edit->mapTo(top, at), edit->mapToGlobal(at));
            }
            seen = QStringLiteral("the address box has no focus");
            return false;
        }
        QWindow* window = main->window()->windowHandle();
        widget_input::Key(window, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
        widget_input::Type(window, url);
        widget_input::Key(window, Qt::Key_Return, QStringLiteral("\r"));
        typed_ = true;
        return true;
    }

private:
    apptest::XWindowWatch& x_;
    QElapsedTimer clicked_;
    bool typed_ = false;
};

// args: the server's address, the other site's address, the report file, the findings file, and
// which pages: "ordinary" or "costly".
VEXO_TEST_CHILD(vexo_page_costs)
{
    const bool ordinaryPages = args.value(4) == QLatin1String("ordinary");
    platform::PrepareBrowserEngine();
    const QString base = args.value(0);
    const QString findings = args.value(3);
    QElapsedTimer run;
    run.start();
    const auto find = [&findings, &run](const QString& line) {
        AppendLine(findings, line + QStringLiteral("\nat ms=%1\n").arg(run.elapsed()));
    };
    apptest::XWindowWatch x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    apptest::RoadDriver driver(args.value(2));
    const qint64 self = QCoreApplication::applicationPid();
    qint64 memoryBefore = 0;

    driver.Add(QStringLiteral("the next page made ahead"), [&](QString& seen) {
        if (WebPanel()->SparePage() == nullptr || !WebPanel()->SparePage()->IsReady()) {
            seen = QStringLiteral("the next page is not made ahead");
            return false;
        }
        memoryBefore = OwnResidentKb(self);
        return true;
    });

    // The program's memory comes back once a tab is closed: read until it came back or a bound
    // passed.
    const auto memoryAfter = [&](const QString& name) {
        auto settling = std::make_shared<QElapsedTimer>();
        driver.Add(QStringLiteral("the memory after %1").arg(name), [&, settling, name](QString& seen) {
            if (!settling->isValid())
                settling->start();
            const qint64 now = OwnResidentKb(self);
            seen = QStringLiteral("%1 kB, %2 before").arg(now).arg(memoryBefore);
            if (now - memoryBefore > kMemoryBackKb && settling->elapsed() < kMemoryBackMs)
                return false;
            find(QStringLiteral("%1 memory after kB=%2 %3 after ms=%4")
                     .arg(name)
                     .arg(memoryBefore)
                     .arg(now)
                     .arg(settling->elapsed()));
            return true;
        });
    };

    // An ordinary page: opened in a tab, it runs on for kOrdinarySeconds of its own clock (its
    // title "<word> <seconds>") once loaded, with `act` done meanwhile; its tab is then closed.
    const auto ordinary = [&](const QString& name, const QString& path, const QString& word,
                              std::function<bool(QString&)> act = {}) {
        const QString url = base + path;
        auto open = std::make_shared<OpenTab>();
        driver.Add(QStringLiteral("the %1 page runs").arg(name),
                   [&, open, name, url, word, act](QString& seen) {
                       if (!open->Done(url, seen))
                           return false;
                       CDlg_Browser* page = PageAt(url);
                       if (page != nullptr && page->GetBrowser()->ScriptsEnded()) {
                           find(QStringLiteral("%1 stopped=1").arg(name));
                           return true;
                       }
                       if (act && !act(seen))
                           return false;
                       const int seconds = TabCount(url, word);
                       seen = QStringLiteral("%1 at %2 s: %3").arg(name).arg(seconds).arg(Tabs().join(u';'));
                       if (seconds < kOrdinarySeconds)
                           return false;
                       find(QStringLiteral("%1 stopped=0").arg(name));
                       return true;
                   });
        auto close = std::make_shared<XCloseTab>(x);
        driver.Add(QStringLiteral("the %1 tab closes").arg(name),
                   [close, url](QString& seen) { return close->Done(url, seen); });
    };

    // A costly page: opened in a tab, stopped; the tab shows its address under the notice; the
    // address typed again loads it afresh (and it is stopped again); its tab is closed.
    const auto costly = [&](const QString& name, const QString& path) {
        const QString url = base + path;
        auto open = std::make_shared<OpenTab>();
        auto watch = std::make_shared<QElapsedTimer>();
        auto peak = std::make_shared<qint64>(0);
        driver.Add(QStringLiteral("the %1 page is stopped").arg(name),
                   [&, open, watch, peak, name, url](QString& seen) {
                       if (!open->Done(url, seen))
                           return false;
                       if (!watch->isValid())
                           watch->start();
                       *peak = std::max(*peak, OwnResidentKb(self));
                       CDlg_Browser* page = PageAt(url);
                       if (page == nullptr || !page->GetBrowser()->ScriptsEnded()) {
                           seen = QStringLiteral("%1 runs for %2 ms").arg(name).arg(watch->elapsed());
                           return false;
                       }
                       const auto* notice = page->GetBrowser()->findChild<QLabel*>();
                       find(QStringLiteral("%1 stopped after ms=%2\n%1 notice=%3\n%1 peak memory kB=%4")
                                .arg(name)
                                .arg(watch->elapsed())
                                .arg(notice != nullptr && notice->isVisible() ? notice->text() : QString())
                                .arg(*peak));
                       return true;
                   });
        auto type = std::make_shared<TypeAddress>(x);
        auto stoppedPage = std::make_shared<QPointer<QWebEnginePage>>();
        driver.Add(QStringLiteral("the %1 page loads afresh").arg(name), [&, type, stoppedPage, name,
                                                                          url](QString& seen) {
            CDlg_Browser* page = PageAt(url);
            if (page == nullptr || page->GetBrowser()->page()->isLoading()) {
                seen = QStringLiteral("the stopped page loads");
                return false;
            }
            if (stoppedPage->isNull())
                *stoppedPage = page->GetBrowser()->page();
            if (!type->Done(url, seen))
                return false;
            // Loaded afresh, its scripts run again (and it is stopped once more, by what it costs,
            // in an engine page of its own).
            seen = QStringLiteral("scripts ended %1").arg(int(page->GetBrowser()->ScriptsEnded()));
            if (page->GetBrowser()->ScriptsEnded() && page->GetBrowser()->page() == stoppedPage->data())
                return false;
            find(QStringLiteral("%1 loaded afresh=1").arg(name));
            return true;
        });
        driver.Add(QStringLiteral("the %1 page is stopped again").arg(name), [name, url](QString& seen) {
            CDlg_Browser* page = PageAt(url);
            seen = QStringLiteral("waiting for the second stop");
            return page != nullptr && page->GetBrowser()->ScriptsEnded();
        });
        auto close = std::make_shared<XCloseTab>(x);
        driver.Add(QStringLiteral("the %1 tab closes").arg(name), [&, close, name, url](QString& seen) {
            if (!close->Done(url, seen))
                return false;
            find(QStringLiteral("%1 closed after ms=%2").arg(name).arg(close->Took()));
            return true;
        });
        memoryAfter(name);
    };

    if (ordinaryPages) {
        ordinary(QStringLiteral("eighty"), QStringLiteral("/frames.html?80"), QStringLiteral("frames"));
        ordinary(QStringLiteral("hundred"), QStringLiteral("/frames.html?100"), QStringLiteral("frames"));
        ordinary(QStringLiteral("rotating"), QStringLiteral("/rotating.html"), QStringLiteral("rotating"));
        // A link into a frame, clicked kClicks times through the server, each time a document of three
        // frames; the page counts the documents in its title.
        {
            const QString url = base + QStringLiteral("/clicks.html");
            auto open = std::make_shared<OpenTab>();
            auto clicked = std::make_shared<int>(0);
            auto click = std::make_shared<std::unique_ptr<ClickInPage>>();
            driver.Add(QStringLiteral("the clicked page runs"),
                       [&, open, clicked, click, url](QString& seen) {
                           if (!open->Done(url, seen))
                               return false;
                           CDlg_Browser* page = PageAt(url);
                           if (page != nullptr && page->GetBrowser()->ScriptsEnded()) {
                               find(QStringLiteral("clicks stopped=1 after clicks=%1").arg(*clicked));
                               return true;
                           }
                           const int loaded = TabCount(url, QStringLiteral("clicks"));
                           seen = QStringLiteral("%1 clicked, %2 loaded").arg(*clicked).arg(loaded);
                           if (*clicked == kClicks && loaded >= kClicks) {
                               find(QStringLiteral("clicks stopped=0 after clicks=%1").arg(*clicked));
                               return true;
                           }
                           if (loaded < *clicked)
                               return false;  // the last click's document is on its way
                           if (!*click)
                               *click = std::make_unique<ClickInPage>(QStringLiteral("go"), XClick(x, 1));
                           if (!(*click)->Done(url, seen))
                               return false;
                           click->reset();
                           ++*clicked;
                           return false;
                       });
            auto close = std::make_shared<XCloseTab>(x);
            driver.Add(QStringLiteral("the clicked tab closes"),
                       [close, url](QString& seen) { return close->Done(url, seen); });
        }
    } else {
        costly(QStringLiteral("churn"), QStringLiteral("/churn.html"));
        costly(QStringLiteral("foreign churn"), QStringLiteral("/foreign-churn.html"));
        costly(QStringLiteral("nested"), QStringLiteral("/nested.html"));

        // A page that opens a page of its own site with the user's click, then loops: stopped, its
        // process (which the opened page shared) ends, and the opened page runs again.
        {
            const QString url = base + QStringLiteral("/opener.html");
            const QString opened = base + QStringLiteral("/opened.html");
            auto open = std::make_shared<OpenTab>();
            auto click = std::make_shared<ClickInPage>(QStringLiteral("go"), XClick(x, 1));
            auto process = std::make_shared<qint64>(0);
            auto stopped = std::make_shared<QElapsedTimer>();
            auto openedAt = std::make_shared<int>(-1);
            auto shared = std::make_shared<bool>(false);
            driver.Add(
                QStringLiteral("the opener opens a page"), [&, open, click, opened, url](QString& seen) {
                    if (!open->Done(url, seen) || !click->Done(url, seen))
                        return false;
                    seen = Tabs().join(u';');
                    return PageAt(opened) != nullptr && TabCount(opened, QStringLiteral("opened")) >= 0;
                });
            driver.Add(QStringLiteral("the opener is stopped"), [&, process, stopped, openedAt, shared,
                                                                 opened, url](QString& seen) {
                CDlg_Browser* page = PageAt(url);
                CDlg_Browser* other = PageAt(opened);
                if (page == nullptr || other == nullptr) {
                    seen = QStringLiteral("a page went: %1").arg(Tabs().join(u';'));
                    return false;
                }
                if (!page->GetBrowser()->ScriptsEnded()) {
                    *process = page->GetBrowser()->page()->renderProcessPid();
                    *shared = *process > 0 && other->GetBrowser()->page()->renderProcessPid() == *process;
                    seen = QStringLiteral("the opener loops in %1").arg(*process);
                    return false;
                }
                stopped->start();
                *openedAt = TabCount(opened, QStringLiteral("opened"));
                find(QStringLiteral("opener stopped=1\nopener shared process=%1").arg(int(*shared)));
                return true;
            });
            driver.Add(QStringLiteral("the opener's loop ends"), [&, process, stopped](QString& seen) {
                seen = QStringLiteral("process %1 runs %2 ms after the stop")
                           .arg(*process)
                           .arg(stopped->elapsed());
                if (!ProcessEnding(*process))
                    return false;
                find(QStringLiteral("opener loop ran after stop ms=%1").arg(stopped->elapsed()));
                return true;
            });
            driver.Add(QStringLiteral("the opened page runs again"), [&, openedAt, opened](QString& seen) {
                CDlg_Browser* other = PageAt(opened);
                const int now = TabCount(opened, QStringLiteral("opened"));
                seen = QStringLiteral("the opened page counts %1 (%2 at the stop), stopped %3, process %4")
                           .arg(now)
                           .arg(*openedAt)
                           .arg(int(other != nullptr && other->GetBrowser()->ScriptsEnded()))
                           .arg(other != nullptr ? other->GetBrowser()->page()->renderProcessPid() : 0);
                if (other == nullptr || other->GetBrowser()->ScriptsEnded() || now < 3)
                    return false;
                find(QStringLiteral("opened runs=1\nopened stopped=%1")
                         .arg(int(other->GetBrowser()->ScriptsEnded())));
                return true;
            });
            auto closeOpened = std::make_shared<XCloseTab>(x);
            driver.Add(QStringLiteral("the opened tab closes"),
                       [closeOpened, opened](QString& seen) { return closeOpened->Done(opened, seen); });
            auto closeOpener = std::make_shared<XCloseTab>(x);
            driver.Add(QStringLiteral("the opener tab closes"),
                       [closeOpener, url](QString& seen) { return closeOpener->Done(url, seen); });
        }
    }
    driver.Start();
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

class WebPageCostsEndToEndTest : public vexo::test::KoreanChildTest {
protected:
    // Runs the program with the driver of the pages `set` and gives its findings.
    QString Run(const QString& set)
    {
        vexo::test::XServer display;
        QString error;
        if (!display.Start(error)) {
            ADD_FAILURE() << error.toStdString();
            return {};
        }
        vexo::test::HttpTestServer server;
        vexo::test::HttpTestServer other("127.0.0.2");
        if (!server.isListening() || !other.isListening()) {
            ADD_FAILURE() << "no test server";
            return {};
        }
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        const QString otherBase = QStringLiteral("http://127.0.0.2:%1").arg(other.port());
        Serve(server, other, otherBase);
        const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
        const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
        child_ = apptest::StartChildOnDisplay(display.Display(), QStringLiteral("vexo_page_costs"),
                                              {base, otherBase, report, findings, set});
        const bool ready =
            WaitWhileChildRuns([&] { return ReadText(report) == QStringLiteral("ready"); }, 300000);
        EXPECT_TRUE(ready) << "driver: " << ReadText(report).toStdString() << "\n"
                           << ReadText(findings).toStdString() << "\n"
                           << child_->readAllStandardError().right(3000).toStdString();
        EndChildWithSigterm();
        const QString found = ReadText(findings);
        std::cerr << found.toStdString();
        return found;
    }

private:
    static void Serve(vexo::test::HttpTestServer& server, vexo::test::HttpTestServer& other,
                      const QString& otherBase)
    {
        const auto html = [](const QString& title, const QString& body) {
            return apptest::HtmlPage(title, body);
        };
        // The page's own clock in its title, a tick a second, once it has loaded.
        const QString clock = QStringLiteral(
            "<script>window.addEventListener('load', function () { var n = 0;"
            " setInterval(function () { document.title = '%1 ' + (++n); }, 1000); });</script>");
        // Frames in the page's HTML, as many as the query says, each a small page of the same site.
        for (const int count : {80, 100}) {
            QString body;
            for (int i = 0; i < count; ++i)
                body += QStringLiteral(
                            "<iframe src=\"/small.html?%1\" style=\"width:30px;height:30px\"></iframe>")
                            .arg(i);
            server.setReply("/frames.html?" + QByteArray::number(count),
                            html(QStringLiteral("frames 0"), body + clock.arg(QStringLiteral("frames"))));
        }
        server.setReply("/small.html", html(QStringLiteral("small"), QStringLiteral("<p>small</p>")));
        // A document of three frames, each a small page.
        server.setReply("/three.html", html(QStringLiteral("three"),
                                            QStringLiteral("<iframe src=\"/small.html?a\"></iframe>"
                                                           "<iframe src=\"/small.html?b\"></iframe>"
                                                           "<iframe src=\"/small.html?c\"></iframe>")));
        // Eight frames (ads), one of them given a new document of three frames every second.
        server.setReply("/rotating.html", html(QStringLiteral("rotating 0"), QStringLiteral(R"(
<script>
var all = [];
for (var i = 0; i < 8; i++) {
  var f = document.createElement('iframe');
  f.src = '/three.html?' + i;
  document.body.appendChild(f);
  all.push(f);
}
var k = 0;
setInterval(function () { all[k % all.length].src = '/three.html?' + (++k); }, 1000);
</script>)") + clock.arg(QStringLiteral("rotating"))));
        // A link into a frame; the frame's documents are counted in the title.
        server.setReply("/clicks.html", html(QStringLiteral("clicks 0"), QStringLiteral(R"(
<a id="go" href="/three.html?0" target="shown" style="display:block;height:100px;font-size:40px">go</a>
<iframe name="shown" src="/small.html" style="width:400px;height:80px"></iframe>
<script>
var n = 0, first = true;
document.querySelector('iframe').onload = function () {
  if (first) { first = false; return; }
  document.getElementById('go').href = '/three.html?' + (++n);
  document.title = 'clicks ' + n;
};
</script>)")));
        // Frames without an address, twenty added and taken away each turn of the page's loop.
        const QString churn = QStringLiteral(R"(<script>
function churn() {
  for (var i = 0; i < 20; i++) { var f = document.createElement('iframe'); document.body.appendChild(f); f.remove(); }
  setTimeout(churn, 0);
}
churn();
</script>)");
        server.setReply("/churn.html", html(QStringLiteral("churn"), churn));
        other.setReply("/churn.html", html(QStringLiteral("churn"), churn));
        server.setReply("/foreign-churn.html",
                        html(QStringLiteral("foreign churn"),
                             QStringLiteral("<iframe src=\"%1/churn.html\"></iframe>").arg(otherBase)));
        // Sixty frames of the other site, each holding sixty empty or srcdoc frames.
        other.setReply("/holder.html", html(QStringLiteral("holder"), QStringLiteral(R"(<script>
for (var i = 0; i < 60; i++) {
  var f = document.createElement('iframe');
  if (i % 2) f.srcdoc = '<p>inner</p>';
  f.style.width = f.style.height = '4px';
  document.body.appendChild(f);
}
</script>)")));
        server.setReply("/nested.html", html(QStringLiteral("nested"), QStringLiteral(R"(<script>
for (var i = 0; i < 60; i++) {
  var f = document.createElement('iframe');
  f.style.width = f.style.height = '8px';
  f.src = '%1/holder.html?' + i;
  document.body.appendChild(f);
}
</script>)")
                                                                           .arg(otherBase)));
        // The user's click opens a page of the same site; the opener then loops.
        server.setReply("/opener.html", html(QStringLiteral("opener"), QStringLiteral(R"(
<a id="go" href="#" style="display:block;height:100px;font-size:40px"
   onclick="window.open('/opened.html'); setTimeout(function () { for (;;) {} }, 1000); return false;">go</a>)")));
        server.setReply("/opened.html", html(QStringLiteral("opened 0"), QStringLiteral(R"(<script>
var n = 0;
setInterval(function () { document.title = 'opened ' + (++n); }, 300);
</script>)")));
    }
};

const auto Value = [](const QString& found, const QString& key) { return apptest::Finding(found, key); };

// Ordinary pages run on, however many frames they loaded over their life.
TEST_F(WebPageCostsEndToEndTest, OrdinaryPagesOfManyFramesRunOn)
{
    const QString found = Run(QStringLiteral("ordinary"));
    for (const char* name : {"eighty", "hundred", "rotating"})
        EXPECT_EQ(Value(found, QString::fromLatin1(name) + QStringLiteral(" stopped")), QStringLiteral("0"))
            << name;
    EXPECT_EQ(Value(found, QStringLiteral("clicks stopped")),
              QStringLiteral("0 after clicks=%1").arg(kClicks));
}

// Costly pages are stopped within seconds, shown under the notice, loaded afresh when their address
// is typed again, and the program's memory comes back once their tab is closed. A page that loops
// after it opened a page of its own site shares its process with it: stopped, its loop ends with
// the process, and the opened page runs again.
TEST_F(WebPageCostsEndToEndTest, CostlyPagesAreStoppedWithinSecondsAndLetGo)
{
    const QString found = Run(QStringLiteral("costly"));
    for (const char* name : {"churn", "foreign churn", "nested"}) {
        SCOPED_TRACE(name);
        const QString page = QString::fromLatin1(name);
        const QString after = Value(found, page + QStringLiteral(" stopped after ms"));
        ASSERT_FALSE(after.isEmpty()) << found.toStdString();
        EXPECT_FALSE(Value(found, page + QStringLiteral(" notice")).isEmpty());
        EXPECT_EQ(Value(found, page + QStringLiteral(" loaded afresh")), QStringLiteral("1"));
        const QStringList memory = Value(found, page + QStringLiteral(" memory after kB")).split(u' ');
        ASSERT_GE(memory.size(), 2) << found.toStdString();
        EXPECT_LE(memory[1].toLongLong() - memory[0].toLongLong(), kMemoryBackKb) << found.toStdString();
        std::string property(name);
        std::replace(property.begin(), property.end(), ' ', '_');
        RecordProperty(property + "_stopped_after_ms", after.toStdString());
        RecordProperty(property + "_memory_after_kb",
                       Value(found, page + QStringLiteral(" memory after kB")).toStdString());
    }
    EXPECT_EQ(Value(found, QStringLiteral("opener stopped")), QStringLiteral("1"));
    EXPECT_EQ(Value(found, QStringLiteral("opener shared process")), QStringLiteral("1"));
    EXPECT_FALSE(Value(found, QStringLiteral("opener loop ran after stop ms")).isEmpty());
    EXPECT_EQ(Value(found, QStringLiteral("opened runs")), QStringLiteral("1"));
    EXPECT_EQ(Value(found, QStringLiteral("opened stopped")), QStringLiteral("0"));
    RecordProperty("opener_loop_ran_after_stop_ms",
                   Value(found, QStringLiteral("opener loop ran after stop ms")).toStdString());
}

}  // namespace
