// The real program's start with a subscription list of 500 channels and 200,000 stored posts: the
// time from starting the process to the first paint of its main window, and the program's resident
// memory once it has rested a few seconds after that. Against it, a bare Qt 6 window of the main
// window's size (bench_bare_qt_window, an executable linked to Qt alone) started the same way.
//
// Each start runs offscreen and, when Xvfb is installed, under an X server of the benchmark's own
// too. Under X the toolkit may make a window's native window again (a window that starts drawing
// with OpenGL late is unmapped, destroyed and mapped anew): every native window the main window
// gets reports its first paint, so the figure shows the first paint and the last one, the paint
// of the window in its final form. From the first paint on the program's user-interface thread is
// watched until the web panel's page made ahead has been made (and at least 3 s), and its longest
// stall is reported (goal: none over 50 ms). The program runs with its default settings: it
// fetches its channels at start ("FeedAtStart"), here from a port of 127.0.0.1 that refuses.
// The starts take turns (program, bare window, program under X, bare window under X, ...) and
// each one's minimum and median are compared.
//
// The executable plays two more parts, chosen by its first argument: "--fill" (once, before the
// runs: the program stores the posts through its own post store) and "--program".
// VEXO_BENCH_RUNS sets the number of starts of each; VEXO_BENCH_KEEP_HOME=1 keeps the filled home;
// VEXO_BENCH_X=0 leaves the runs under X out.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_setup.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/window_base.h"
#include "running_program.h"
#include "store/post_store.h"
#include "stored_channels.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/x_server.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::ResidentBytes;
using bench::RunningMainWindow;
using bench::SubscriptionPane;

constexpr int kPostsPerChannel = 400;
constexpr int kRestMs = 3000;
// The page made ahead is waited for at most this long after the first paint.
constexpr int kSpareWaitMs = 30000;

constexpr int kStallGoalMs = 50;

int RunFill()
{
    return bench::StorePostsThroughProgram(kPostsPerChannel, bench::MakeStoredPost);
}

int RunProgram()
{
    bench::StallWatch stalls(kStallGoalMs);
    bench::MainWindowPaints paints;
    // Reported as each paint is done (the "painted" the parent times).
    paints.onPainted = [] {
        std::printf("painted\n");
        std::fflush(stdout);
    };
    QElapsedTimer sinceFirst;
    QTimer settled;
    paints.onFirst = [&] {
        // From the window's first appearance on, until the page made ahead has been made and the
        // window has rested.
        stalls.Start();
        sinceFirst.start();
        settled.setInterval(10);
        QObject::connect(&settled, &QTimer::timeout, [&] {
            CVEXODlg* main = RunningMainWindow();
            const bool spareMade = main != nullptr && bench::SparePageReady(*main);
            if (sinceFirst.elapsed() < kRestMs || (!spareMade && sinceFirst.elapsed() < kSpareWaitMs))
                return;
            settled.stop();
            stalls.Stop();
            std::printf("longest_stall %.1f\nstalls_over_goal %d\nidle_rss %.0f\nspare_made %d\n",
                        stalls.LongestMs(), stalls.OverGoal(), ResidentBytes(), spareMade ? 1 : 0);
            std::fflush(stdout);
            if (CVEXOApp* app = CVEXOApp::Instance())
                app->RequestShutdown();
        });
        settled.start();
    };
    qApp->installEventFilter(&paints);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

// What one start reported: the milliseconds from starting the process to each "painted" (one per
// native window of the main window), and the figures the program gives once it has rested.
struct StartRun {
    std::vector<double> paints;
    double longestStallMs = -1;
    int stallsOverGoal = 0;
    double idleRss = 0;
    bool spareMade = false;
};

double Reported(const QByteArray& out, const char* name)
{
    const QByteArray key = QByteArray(name) + ' ';
    const qsizetype at = out.startsWith(key) ? 0 : out.indexOf('\n' + key);
    if (at < 0)
        return -1;
    const qsizetype from = at == 0 ? key.size() : at + 1 + key.size();
    return out.mid(from).split('\n').value(0).toDouble();
}

// Starts `program` with `arguments` in `environment` and collects what it reports; no paint
// when it painted nothing.
StartRun TimeStart(const QString& program, const QStringList& arguments,
                   const QProcessEnvironment& environment)
{
    StartRun run;
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    QByteArray out;
    qsizetype scanned = 0;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(20);
        out += child.readAllStandardOutput();
        for (qsizetype at = out.indexOf("painted\n", scanned); at >= 0;
             at = out.indexOf("painted\n", scanned)) {
            run.paints.push_back(double(clock.nsecsElapsed()) / 1e6);
            scanned = at + 8;
        }
        if (clock.elapsed() > 120000) {
            child.kill();
            break;
        }
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            break;
    }
    child.waitForFinished(30000);
    out += child.readAllStandardOutput();
    run.longestStallMs = Reported(out, "longest_stall");
    run.stallsOverGoal = int(Reported(out, "stalls_over_goal"));
    run.idleRss = std::max(0.0, Reported(out, "idle_rss"));
    run.spareMade = Reported(out, "spare_made") > 0;
    return run;
}

struct Series {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const size_t n = sorted.size();
        return n == 0 ? 0 : (n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2);
    }
};

QString g_self;
QString g_bareWindow;
QProcessEnvironment g_offscreen;
QProcessEnvironment g_underX;  // empty without an X server
Series g_program, g_bare, g_rss, g_stall;
int g_spareMissing = 0;
Series g_programX, g_finalX, g_stallX, g_windowsX, g_bareX;
bool g_failed = false;

// Each iteration starts the program and then the bare window, offscreen and under X; its time is
// the program's offscreen.
void StartsInTurn(benchmark::State& state)
{
    for (auto _ : state) {
        const StartRun ours = TimeStart(g_self, {QStringLiteral("--program")}, g_offscreen);
        const StartRun raw = TimeStart(g_bareWindow, {}, g_offscreen);
        StartRun oursX, rawX;
        if (!g_underX.isEmpty()) {
            oursX = TimeStart(g_self, {QStringLiteral("--program")}, g_underX);
            rawX = TimeStart(g_bareWindow, {}, g_underX);
        }
        if (ours.paints.empty() || raw.paints.empty() ||
            (!g_underX.isEmpty() && (oursX.paints.empty() || rawX.paints.empty()))) {
            g_failed = true;
            state.SkipWithError("a start did not paint its window");
            break;
        }
        g_program.add(ours.paints.front());
        g_stall.add(ours.longestStallMs);
        g_spareMissing += ours.spareMade ? 0 : 1;
        g_bare.add(raw.paints.front());
        if (ours.idleRss > 0)
            g_rss.add(ours.idleRss);
        state.SetIterationTime(ours.paints.front() / 1000.0);
        std::printf(
            "program %.0f ms to its first paint, longest stall after it until the page made ahead was "
            "made %.1f ms%s; bare Qt window %.0f ms; idle memory %.0f MB\n",
            ours.paints.front(), ours.longestStallMs, ours.spareMade ? "" : " (the page was not made)",
            raw.paints.front(), ours.idleRss / (1024.0 * 1024.0));
        if (!g_underX.isEmpty()) {
            g_programX.add(oursX.paints.front());
            g_finalX.add(oursX.paints.back());
            g_windowsX.add(double(oursX.paints.size()));
            g_stallX.add(oursX.longestStallMs);
            g_spareMissing += oursX.spareMade ? 0 : 1;
            g_bareX.add(rawX.paints.front());
            std::printf(
                "under X: program first paint %.0f ms, last paint %.0f ms (%zu native windows), "
                "longest stall after the first paint %.1f ms (%d over %d ms); bare Qt window %.0f ms\n",
                oursX.paints.front(), oursX.paints.back(), oursX.paints.size(), oursX.longestStallMs,
                oursX.stallsOverGoal, kStallGoalMs, rawX.paints.front());
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const QString part = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (part == QLatin1String("--fill") || part == QLatin1String("--program")) {
        platform::PrepareBrowserEngine();
        QApplication app(argc, argv);
        return part == QLatin1String("--fill") ? RunFill() : RunProgram();
    }
    // VEXO_BENCH_RUNS starts of each (default 7).
    const int runs = qEnvironmentVariableIntValue("VEXO_BENCH_RUNS") > 0
                         ? qEnvironmentVariableIntValue("VEXO_BENCH_RUNS")
                         : 7;
    // VEXO_BENCH_KEEP_HOME=1 keeps the private home (its path is printed), so one start can be
    // run again by hand ("--program" with HOME and the XDG folders pointed into it) under a
    // profiler.
    QTemporaryDir home;
    if (qEnvironmentVariableIntValue("VEXO_BENCH_KEEP_HOME") != 0) {
        home.setAutoRemove(false);
        std::printf("private home kept in %s\n", qPrintable(home.path()));
    }
    bench::UsePrivateHome(home);
    bench::UseKoreanDesktop();
    QCoreApplication app(argc, argv);
    // The fill and every start of the program find these in the private home.
    if (!bench::UseFreeEnginePorts()) {
        std::fprintf(stderr, "no free port for the peer engine\n");
        return 1;
    }
    double fillMs = 0;
    if (!bench::StoreChannelsInChildPart(fillMs))
        return 1;
    std::printf("%d channels with %d posts stored in %.0f ms\n", bench::kChannels,
                bench::kChannels * kPostsPerChannel, fillMs);
    g_self = QCoreApplication::applicationFilePath();
    g_bareWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_bare_qt_window");
    g_offscreen = QProcessEnvironment::systemEnvironment();
    vexo::test::XServer xServer;
    if (qEnvironmentVariable("VEXO_BENCH_X") != QLatin1String("0")) {
        QString error;
        if (!xServer.Start(error)) {
            std::printf("no X server (%s): the starts under X are left out\n", qPrintable(error));
        } else {
            g_underX = g_offscreen;
            g_underX.insert(QStringLiteral("DISPLAY"), xServer.Display());
            g_underX.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_ProgramThenBareWindowStart", StartsInTurn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(runs)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed || g_program.values.empty())
        return 1;
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "start to the first painted main window with %d channels and %d stored posts: min %.0f ms, median "
        "%.0f ms (goal: <= 200 ms); bare Qt 6 window: min %.0f ms, median %.0f ms; ratio (program / bare "
        "window) min %.2f, median %.2f; idle memory median %.0f MB (before: 178 MB)\n",
        bench::kChannels, bench::kChannels * kPostsPerChannel, g_program.min(), g_program.median(),
        g_bare.min(), g_bare.median(), g_program.min() / g_bare.min(), g_program.median() / g_bare.median(),
        g_rss.median() / mb);
    std::printf(
        "longest stall after the first paint until the page made ahead was made: min %.1f ms, median %.1f "
        "ms, max %.1f ms (goal: <= %d ms)%s\n",
        g_stall.min(), g_stall.median(), g_stall.max(), kStallGoalMs,
        g_spareMissing > 0 ? "; in some starts the page was not made within the wait" : "");
    if (!g_programX.values.empty())
        std::printf(
            "under X: first paint min %.0f ms, median %.0f ms; last paint (the window in its final form) min "
            "%.0f "
            "ms, median %.0f ms; native windows per start at most %.0f (goal: 1); longest stall after the "
            "first "
            "paint min %.1f ms, median %.1f ms, max %.1f ms (goal: <= %d ms); bare Qt 6 window min %.0f ms, "
            "median %.0f ms; ratio (last paint / bare window) min %.2f, median %.2f\n",
            g_programX.min(), g_programX.median(), g_finalX.min(), g_finalX.median(), g_windowsX.max(),
            g_stallX.min(), g_stallX.median(), g_stallX.max(), kStallGoalMs, g_bareX.min(), g_bareX.median(),
            g_finalX.min() / g_bareX.min(), g_finalX.median() / g_bareX.median());
    return 0;
}
