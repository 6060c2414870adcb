// Pages that flood a web tab of the running program, end to end on an X server of the test's own:
// the program runs in a child of this test executable (RunVexoProgram) against the test HTTP
// server, with a driver beside it that opens the pages in tabs and closes them with Ctrl+F4 typed
// through the server, while a thread of its own asks the main window to answer (_NET_WM_PING)
// every few milliseconds. A page that sets its title fifty times a turn, or once a frame, costs the
// program little processor time, and the memory comes back once its tab is closed; a page that
// changes its icon fifty times a turn, and one whose two hundred frames are sent to new addresses
// every second, leave the window answering and cost little once stopped, and Ctrl+F4 closes their
// tabs; the memory of the two hundred frames comes back too. A page that makes its frames slowly,
// far below a flood's pace, is stopped by what they cost once it holds many, its tab closes at
// once and the memory comes back. A site-like page of twenty frames
// with clocks, and a clock in a title, are no floods, and cost the program few calls of its own
// (page_work_census.h).
#include "app/app_main.h"
#include "korean_child_test.h"
#include "page_work_census.h"
#include "road_driver.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/wait_until.h"
#include "support/x_server.h"
#include "views/spare_browser_page.h"
#include "web_page_drivers.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <unistd.h>
#include <algorithm>
#include <iostream>
#include <memory>

namespace {

using apptest::AppendLine;
using apptest::CpuShare;
using apptest::MainWindowActive;
using apptest::OpenTab;
using apptest::OwnResidentKb;
using apptest::PageAt;
using apptest::ReadText;
using apptest::RunningMainWindow;
using apptest::TabCount;
using apptest::Tabs;
using apptest::TreeResidentKb;
using apptest::WebPanel;
using apptest::WindowPinger;
using apptest::XCloseTab;

// The measuring windows, in milliseconds of the wall clock: how long a flood runs before its
// figures are read.
constexpr qint64 kFloodMs = 6000;
// The site-like page runs long enough to replace some of its frames twice.
constexpr qint64 kSiteMs = 21000;

// The program's own calls a second (its handlers of the page's title, address, loads, icon and
// hovered links, repaints of its widgets, its timers) an ordinary page stays well under; a page
// whose every frame reached the program (a title a frame, handled each time) is above it.
constexpr qint64 kOrdinaryCallsPerSecond = 20;

// How far above its mark before the floods the program's own resident memory may stay once a
// flood's tab is closed, in kB.
constexpr qint64 kMemoryBackKb = 48 * 1024;

// args: the server's address, the report file, the findings file.
// The program runs on an X server (DISPLAY); every key reaches it through the server.
VEXO_TEST_CHILD(vexo_page_floods)
{
    platform::PrepareBrowserEngine();
    const QString base = args.value(0);
    const auto at = [&base](const char* path) { return base + QLatin1String(path); };
    const QString titles = at("/titles.html");
    const QString ticker = at("/ticker.html");
    const QString icons = at("/icons.html");
    const QString frames = at("/frames.html");
    const QString slowFrames = at("/slow-frames.html");
    const QString site = at("/site.html");
    const QString clock = at("/clock.html");
    const QString findings = args.value(2);
    const auto find = [&findings](const QString& line) { AppendLine(findings, line + u'\n'); };
    apptest::XWindowWatch x(QString::fromLocal8Bit(qgetenv("DISPLAY")));
    apptest::RoadDriver driver(args.value(1));
    const qint64 self = QCoreApplication::applicationPid();
    std::unique_ptr<WindowPinger> pinger;
    CpuShare cpu(self);
    qint64 memoryBefore = 0;
    apptest::PageWorkCensus census;

    driver.Add(QStringLiteral("the next page made ahead"), [&](QString& seen) {
        // The marks are taken once the panel has made its next page ahead (a browser of its own).
        if (WebPanel()->SparePage() == nullptr || !WebPanel()->SparePage()->IsReady()) {
            seen = QStringLiteral("the next page is not made ahead");
            return false;
        }
        memoryBefore = OwnResidentKb(self);
        pinger =
            std::make_unique<WindowPinger>(QString::fromLocal8Bit(qgetenv("DISPLAY")),
                                           static_cast<uint32_t>(RunningMainWindow()->window()->winId()));
        return true;
    });

    // What is seen of a page while it runs, at every look of the driver: the time from the tab's
    // opening to its scripts' end, and the program's largest resident memory meanwhile.
    struct PageWatch {
        QElapsedTimer opened;
        qint64 endedMs = -1;
        qint64 peakKb = 0;
        void Look(qint64 self, const QString& url)
        {
            if (!opened.isValid())
                opened.start();
            peakKb = std::max(peakKb, OwnResidentKb(self));
            CDlg_Browser* page = PageAt(url);
            if (endedMs < 0 && page != nullptr && page->GetBrowser()->ScriptsEnded())
                endedMs = opened.elapsed();
        }
    };

    // A flood of one page: opened in a tab, measured once it has run for a while (with `ends`, once
    // more after its scripts were ended), its tab closed.
    const auto flood = [&](const QString& name, const QString& url, const QString& word, bool ends,
                           qint64 runMs = kFloodMs) {
        auto open = std::make_shared<OpenTab>();
        auto watch = std::make_shared<PageWatch>();
        const QString run = QStringLiteral("the %1 run").arg(name);
        driver.Add(run, [&, open, watch, name, url, word, runMs](QString& seen) {
            watch->Look(self, url);
            if (!open->Done(url, seen))
                return false;
            const int count = TabCount(url, word);
            if (!cpu.ElapsedMs() || count < 0) {
                seen = QStringLiteral("the page has not counted yet: %1").arg(seen);
                if (count >= 0) {
                    cpu.Mark();
                    pinger->Measure(true);
                    census.Start(PageAt(url)->GetBrowser());
                }
                return false;
            }
            seen = QStringLiteral("%1 counted %2, longest pause %3 ms")
                       .arg(name)
                       .arg(count)
                       .arg(pinger->Longest());
            if (cpu.ElapsedMs() < runMs)
                return false;
            pinger->Measure(false);
            census.Stop();
            find(QStringLiteral("%1 program calls per s=%2\n%1 program calls=%3")
                     .arg(name)
                     .arg(census.Total() * 1000 / std::max<qint64>(cpu.ElapsedMs(), 1))
                     .arg(census.Kinds().join(u' ')));
            find(QStringLiteral("%1 cpu permille=%2\n%1 longest pause ms=%3\n%1 count=%4\n%1 memory kB=%5 %6")
                     .arg(name)
                     .arg(cpu.PerMille())
                     .arg(pinger->Longest())
                     .arg(count)
                     .arg(memoryBefore)
                     .arg(OwnResidentKb(self)));
            pinger->Reset();
            cpu = CpuShare(self);
            return true;
        });
        const QString scripts = QStringLiteral("the %1 page's scripts").arg(name);
        driver.Add(scripts, [&, watch, name, url, ends](QString& seen) {
            watch->Look(self, url);
            CDlg_Browser* page = PageAt(url);
            const bool ended = page != nullptr && page->GetBrowser()->ScriptsEnded();
            if (!ends) {
                find(QStringLiteral("%1 scripts ended=%2").arg(name).arg(int(ended)));
                return true;
            }
            seen = QStringLiteral("scripts ended: %1").arg(int(ended));
            if (!ended)
                return false;
            // Measured once the page shows again without its scripts: its one load (two hundred
            // frames) is work done once, not what the stopped page keeps costing.
            if (page->GetBrowser()->page()->isLoading()) {
                seen = QStringLiteral("the page loads again without its scripts");
                return false;
            }
            if (!cpu.ElapsedMs())
                cpu.Mark();
            if (cpu.ElapsedMs() < 3000)
                return false;
            find(QStringLiteral("%1 scripts ended=1\n%1 cpu after permille=%2\n"
                                "%1 scripts ended after ms=%3\n%1 peak memory kB=%4")
                     .arg(name)
                     .arg(cpu.PerMille())
                     .arg(watch->endedMs)
                     .arg(watch->peakKb));
            return true;
        });
        auto close = std::make_shared<XCloseTab>(x);
        driver.Add(QStringLiteral("the %1 tab closes").arg(name), [&, close, name, url](QString& seen) {
            if (!close->Done(url, seen))
                return false;
            find(QStringLiteral("%1 closed after ms=%2").arg(name).arg(close->Took()));
            cpu = CpuShare(self);
            return true;
        });
    };

    // The memory of the program itself comes back once a flood's tab is closed (the engine's
    // processes of the tab end in their own time). Read until it came back or a bound passed.
    const auto memoryAfter = [&](const QString& name) {
        auto settling = std::make_shared<QElapsedTimer>();
        const QString step = QStringLiteral("the memory after the %1 flood").arg(name);
        driver.Add(step, [&, settling, name](QString& seen) {
            if (!settling->isValid())
                settling->start();
            const qint64 now = OwnResidentKb(self);
            seen = QStringLiteral("%1 kB, %2 before").arg(now).arg(memoryBefore);
            if (now - memoryBefore > kMemoryBackKb && settling->elapsed() < 45000)
                return false;
            find(QStringLiteral("%1 memory after kB=%2 %3 after ms=%4")
                     .arg(name)
                     .arg(memoryBefore)
                     .arg(now)
                     .arg(settling->elapsed()));
            return true;
        });
    };

    flood(QStringLiteral("titles"), titles, QStringLiteral("titles"), true);
    memoryAfter(QStringLiteral("titles"));
    flood(QStringLiteral("ticker"), ticker, QStringLiteral("ticker"), false);
    flood(QStringLiteral("site"), site, QStringLiteral("site"), false, kSiteMs);
    flood(QStringLiteral("clock"), clock, QStringLiteral("clock"), false);
    flood(QStringLiteral("icons"), icons, QStringLiteral("icons"), true);
    flood(QStringLiteral("frames"), frames, QStringLiteral("frames"), true);
    memoryAfter(QStringLiteral("frames"));
    flood(QStringLiteral("slow frames"), slowFrames, QStringLiteral("slow"), true);
    memoryAfter(QStringLiteral("slow frames"));
    driver.Start();
    const int code = RunVexoProgram(QStringList{QStringLiteral("VEXO")});
    if (pinger)
        pinger->Stop();
    return code;
}

class WebPageFloodsEndToEndTest : public vexo::test::KoreanChildTest {};

TEST_F(WebPageFloodsEndToEndTest, FloodsOfTitlesIconsAndFramesCostLittleAndLeaveTheWindowAnswering)
{
    vexo::test::XServer display;
    QString error;
    ASSERT_TRUE(display.Start(error)) << error.toStdString();
    vexo::test::HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    const auto page = [](const QString& title, const QString& head, const QString& body) {
        return apptest::HtmlPage(title, body, head);
    };
    // Fifty titles a turn of the page's loop.
    server.setReply("/titles.html", page(QStringLiteral("titles 0"), QString(), QStringLiteral(R"(<script>
var n = 0;
function f() { for (var i = 0; i < 50; i++) document.title = 'titles ' + (++n); setTimeout(f, 0); }
f();
</script>)")));
    // A title and an icon a frame, as a page that animates them does.
    server.setReply("/ticker.html",
                    page(QStringLiteral("ticker 0"),
                         QStringLiteral("<link id=\"icon\" rel=\"icon\" href=\"/icon.png?0\">"),
                         QStringLiteral(R"(<script>
var n = 0, link = document.getElementById('icon');
function f() {
  document.title = 'ticker ' + (++n) + ' ' + Date.now();
  link.href = '/icon.png?' + n;
  requestAnimationFrame(f);
}
requestAnimationFrame(f);
</script>)")));
    // Fifty icon addresses a turn, each an icon the server has.
    server.setReply("/icons.html",
                    page(QStringLiteral("icons 0"),
                         QStringLiteral("<link id=\"icon\" rel=\"icon\" href=\"/icon.png?0\">"),
                         QStringLiteral(R"(<script>
var n = 0, link = document.getElementById('icon');
function f() { for (var i = 0; i < 50; i++) link.href = '/icon.png?' + (++n); setTimeout(f, 0); }
f();
setInterval(function () { document.title = 'icons ' + n; }, 1000);
</script>)")));
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    server.setReply("/icon.png", vexo::test::HttpReply::Ok(png, "image/png"));
    // Two hundred named frames, each sent to a new address of 16 KB every second.
    server.setReply("/frames.html", page(QStringLiteral("frames 0"), QString(), QStringLiteral(R"(<script>
var loads = 0, k = 0, all = [];
for (var i = 0; i < 200; i++) {
  var f = document.createElement('iframe');
  f.name = 'frame' + i;
  f.style.width = f.style.height = '20px';
  f.onload = function () { loads++; };
  f.src = '/frame.html?' + (++k);
  document.body.appendChild(f);
  all.push(f);
}
setInterval(function () {
  for (var i = 0; i < all.length; i++) all[i].src = '/frame.html?' + (++k);
  document.title = 'frames ' + loads;
}, 1000);
</script>)")));
    // A site-like page: twenty frames, each ticking a clock, four of them replaced every ten seconds.
    server.setReply("/site.html", page(QStringLiteral("site 0"), QString(), QStringLiteral(R"(<script>
var k = 0, all = [];
for (var i = 0; i < 20; i++) {
  var f = document.createElement('iframe');
  f.name = 'part' + i;
  f.style.width = '300px';
  f.style.height = '40px';
  f.src = '/clock-frame.html?' + (++k);
  document.body.appendChild(f);
  all.push(f);
}
document.title = 'site ' + k;
setInterval(function () {
  for (var i = 0; i < 4; i++) all[(k + i) % all.length].src = '/clock-frame.html?' + (++k);
  document.title = 'site ' + k;
}, 10000);
</script>)")));
    server.setReply("/clock-frame.html", page(QStringLiteral("part"), QString(), QStringLiteral(R"(
<span id="clock"></span><script>
var clock = document.getElementById('clock');
setInterval(function () { clock.textContent = new Date().toLocaleTimeString(); }, 1000);
</script>)")));
    // A clock in the title, ticking every second.
    server.setReply("/clock.html", page(QStringLiteral("clock 0"), QString(), QStringLiteral(R"(<script>
var n = 0;
setInterval(function () { document.title = 'clock ' + (++n) + ' ' + new Date().toLocaleTimeString(); }, 1000);
</script>)")));
    // Frames made slowly, one every 100 ms, a tenth of a flood's pace, and one in ten of them sent
    // to a new address of 16 KB each time: the page comes to hold more frames than any page needs.
    server.setReply("/slow-frames.html", page(QStringLiteral("slow 0"), QString(), QStringLiteral(R"(<script>
var k = 0, loads = 0, all = [];
setInterval(function () {
  var f = document.createElement('iframe');
  f.style.width = f.style.height = '20px';
  f.onload = function () { loads++; };
  f.src = '/frame.html?slow' + (++k);
  document.body.appendChild(f);
  all.push(f);
  if (k % 10 === 0) all[k % all.length].src = '/frame.html?slow' + (++k);
  document.title = 'slow ' + loads;
}, 100);
</script>)")));
    server.setReply("/frame.html", page(QStringLiteral("frame"), QString(), QString(16 * 1024, u'x')));

    const QString report = QDir(home().root()).filePath(QStringLiteral("driver.txt"));
    const QString findings = QDir(home().root()).filePath(QStringLiteral("findings.txt"));
    child_ = apptest::StartChildOnDisplay(display.Display(), QStringLiteral("vexo_page_floods"),
                                          {base, report, findings});
    ASSERT_TRUE(WaitWhileChildRuns([&] { return ReadText(report) == QStringLiteral("ready"); }, 300000))
        << "driver: " << ReadText(report).toStdString() << "\n"
        << child_->readAllStandardError().right(3000).toStdString();
    EndChildWithSigterm();

    const QString found = ReadText(findings);
    std::cerr << found.toStdString();
    const auto value = [&found](const QString& key) { return apptest::Finding(found, key); };
    for (const char* name : {"titles", "ticker", "site", "clock", "icons", "frames", "slow frames"}) {
        SCOPED_TRACE(name);
        const QString flood = QString::fromLatin1(name);
        EXPECT_LT(value(flood + QStringLiteral(" longest pause ms")).toLongLong(), 1000)
            << found.toStdString();
        const qint64 closed = value(flood + QStringLiteral(" closed after ms")).toLongLong();
        EXPECT_GE(closed, 0);
        EXPECT_LT(closed, 1500) << found.toStdString();
        std::string property(name);
        std::replace(property.begin(), property.end(), ' ', '_');
        RecordProperty(property + "_cpu_permille",
                       value(flood + QStringLiteral(" cpu permille")).toStdString());
        RecordProperty(property + "_longest_pause_ms",
                       value(flood + QStringLiteral(" longest pause ms")).toStdString());
    }
    // A title and an icon a frame cost the program little; a page that floods the engine with titles, icon
    // addresses or frame navigations has its scripts ended, and costs little afterwards; the memory
    // comes back.
    EXPECT_LT(value(QStringLiteral("ticker cpu permille")).toLongLong(), 300) << found.toStdString();
    EXPECT_EQ(value(QStringLiteral("ticker scripts ended")), QStringLiteral("0"));
    // Neither are ordinary pages: frames with clocks, a clock in the title; and they cost the
    // program few calls of its own.
    for (const char* name : {"site", "clock"}) {
        SCOPED_TRACE(name);
        const QString page = QString::fromLatin1(name);
        EXPECT_EQ(value(page + QStringLiteral(" scripts ended")), QStringLiteral("0"));
        const QString calls = value(page + QStringLiteral(" program calls per s"));
        ASSERT_FALSE(calls.isEmpty()) << found.toStdString();
        EXPECT_LT(calls.toLongLong(), kOrdinaryCallsPerSecond) << found.toStdString();
    }
    for (const char* name : {"ticker", "site", "clock"}) {
        RecordProperty(
            std::string(name) + "_program_calls_per_s",
            value(QString::fromLatin1(name) + QStringLiteral(" program calls per s")).toStdString());
    }
    for (const char* name : {"titles", "icons", "frames", "slow frames"}) {
        SCOPED_TRACE(name);
        const QString flood = QString::fromLatin1(name);
        EXPECT_EQ(value(flood + QStringLiteral(" scripts ended")), QStringLiteral("1"));
        EXPECT_LT(value(flood + QStringLiteral(" cpu after permille")).toLongLong(), 300)
            << found.toStdString();
        std::string property(name);
        std::replace(property.begin(), property.end(), ' ', '_');
        RecordProperty(property + "_cpu_after_permille",
                       value(flood + QStringLiteral(" cpu after permille")).toStdString());
    }
    // The program's memory comes back once the tab of a title flood, of the two hundred frames and
    // of the frames made slowly, is closed.
    for (const char* name : {"titles", "frames", "slow frames"}) {
        SCOPED_TRACE(name);
        const QString flood = QString::fromLatin1(name);
        const QStringList after = value(flood + QStringLiteral(" memory after kB")).split(u' ');
        ASSERT_GE(after.size(), 2) << found.toStdString();
        EXPECT_LE(after[1].toLongLong() - after[0].toLongLong(), kMemoryBackKb) << found.toStdString();
        std::string property(name);
        std::replace(property.begin(), property.end(), ' ', '_');
        RecordProperty(property + "_memory_after",
                       value(flood + QStringLiteral(" memory after kB")).toStdString());
    }
    // When the frames page was stopped, and how much the program held while it ran.
    RecordProperty("frames_scripts_ended_after_ms",
                   value(QStringLiteral("frames scripts ended after ms")).toStdString());
    RecordProperty("frames_peak_memory_kb", value(QStringLiteral("frames peak memory kB")).toStdString());
    RecordProperty("slow_frames_scripts_ended_after_ms",
                   value(QStringLiteral("slow frames scripts ended after ms")).toStdString());
}

}  // namespace
