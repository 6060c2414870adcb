// The real program's start with a subscription list of 500 channels and 200,000 stored posts: the
// time from starting the process to the first paint of its main window, and the program's resident
// memory once it has rested a few seconds after that. Against it, the same executable starting the
// raw toolkit alone: a QApplication that shows one window of the main window's size and paints it.
// The two are started in turn (program, toolkit, program, ...) and each reader's minimum and median
// are compared.
//
// The executable plays three more parts, chosen by its first argument: "--fill" (once, before the
// runs: the program stores the posts through its own post store), "--program" and "--plain".
// VEXO_BENCH_RUNS sets the number of starts of each; VEXO_BENCH_KEEP_HOME=1 keeps the filled home.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_setup.h"
#include "core/local_properties.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/window_base.h"
#include "running_program.h"
#include "store/post_store.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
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
const QSize kWindowSize(1000, 720);

// Writes "painted" on the standard output once `isWindow` names a widget that has had its first
// paint.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(std::function<bool(QObject*)> isWindow) : isWindow_(std::move(isWindow)) {}
    bool painted = false;
    std::function<void()> onPainted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!painted && event->type() == QEvent::Paint && isWindow_(watched)) {
            painted = true;
            // Reported once the paint itself is done.
            QTimer::singleShot(0, [this] {
                std::printf("painted\n");
                std::fflush(stdout);
                if (onPainted)
                    onPainted();
            });
        }
        return false;
    }

private:
    std::function<bool(QObject*)> isWindow_;
};

int RunFill()
{
    QTimer driver;
    driver.setInterval(20);
    bool stored = false;
    int result = 1;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = RunningMainWindow();
        CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
        CRepositoryPane* pane = main != nullptr ? SubscriptionPane(*main) : nullptr;
        if (store == nullptr || pane == nullptr || store->GetState() != CRSSDB::State::Serving)
            return;
        if (!stored) {
            int channels = 0;
            for (int channel = 0; channel < bench::kChannels; ++channel) {
                const int32_t id = pane->Repository().GetItemIdByGuid(QStringLiteral("c%1").arg(channel));
                if (id <= 0)
                    return;  // the list is not loaded yet
                ++channels;
            }
            for (int channel = 0; channel < channels; ++channel) {
                const int32_t id = pane->Repository().GetItemIdByGuid(QStringLiteral("c%1").arg(channel));
                RSSPostListPtr posts(new RSSPostList);
                for (int i = 0; i < kPostsPerChannel; ++i) {
                    CRefPtr<RSSPost> post(new RSSPost);
                    post->channelId = id;
                    post->guid = QStringLiteral("%1%2")
                                     .arg(channel, 8, 16, QLatin1Char('0'))
                                     .arg(i, 24, 16, QLatin1Char('0'));
                    post->oguid = QStringLiteral("c%1-p%2").arg(channel).arg(i);
                    post->subject = QStringLiteral("Post %1 of channel %2").arg(i).arg(channel);
                    post->author = QStringLiteral("Writer %1").arg(channel % 37);
                    post->desc = QStringLiteral("A paragraph of the post's text. ").repeated(8 + i % 24);
                    post->url = QStringLiteral("http://127.0.0.1/c%1/p%2").arg(channel).arg(i);
                    post->pubdate = platform::DateTime(2026, 12, 1 + i % 14, 10, i % 60, 0);
                    posts->append(post);
                }
                store->PostAdd(posts, nullptr, id, 2, 0);
            }
            stored = true;
            return;
        }
        if (!store->IsIdle())
            return;
        result = 0;
        driver.stop();
        app->RequestShutdown();
    });
    driver.start();
    RunVexoProgram(QStringList{QStringLiteral("VEXO")});
    return result;
}

int RunProgram()
{
    FirstPaintWatch watch([](QObject* object) { return dynamic_cast<CVEXODlg*>(object) != nullptr; });
    watch.onPainted = [] {
        QTimer::singleShot(kRestMs, [] {
            std::printf("idle_rss %.0f\n", ResidentBytes());
            std::fflush(stdout);
            if (CVEXOApp* app = CVEXOApp::Instance())
                app->RequestShutdown();
        });
    };
    qApp->installEventFilter(&watch);
    return RunVexoProgram(QStringList{QStringLiteral("VEXO")});
}

int RunPlain()
{
    QWidget window;
    window.resize(kWindowSize);
    FirstPaintWatch watch([&window](QObject* object) { return object == &window; });
    watch.onPainted = [] { QApplication::quit(); };
    qApp->installEventFilter(&watch);
    window.show();
    return QApplication::exec();
}

// Starts this executable in `part` and returns the milliseconds until it wrote "painted" (-1 when it
// did not); `idleRss` gets what it reported of its memory at rest.
double TimeStart(const QString& part, double& idleRss)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), {part});
    double painted = -1;
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
        if (painted < 0 && out.contains("painted\n"))
            painted = double(clock.nsecsElapsed()) / 1e6;
        if (clock.elapsed() > 120000) {
            child.kill();
            break;
        }
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            break;
    }
    child.waitForFinished(30000);
    out += child.readAllStandardOutput();
    const qsizetype at = out.indexOf("idle_rss ");
    idleRss = at >= 0 ? out.mid(at + 9).split('\n').value(0).toDouble() : 0;
    return painted;
}

std::vector<double> g_program;
std::vector<double> g_plain;
std::vector<double> g_rss;
bool g_failed = false;

// Each iteration starts the program and then the toolkit alone; its time is the program's.
void StartsInTurn(benchmark::State& state)
{
    for (auto _ : state) {
        double idle = 0;
        const double ours = TimeStart(QStringLiteral("--program"), idle);
        double unused = 0;
        const double raw = TimeStart(QStringLiteral("--plain"), unused);
        if (ours < 0 || raw < 0) {
            g_failed = true;
            state.SkipWithError("a start did not paint its window");
            break;
        }
        g_program.push_back(ours);
        g_plain.push_back(raw);
        if (idle > 0)
            g_rss.push_back(idle);
        state.SetIterationTime(ours / 1000.0);
        std::printf("program %.0f ms to its first paint, toolkit window %.0f ms; idle memory %.0f MB\n", ours,
                    raw, idle / (1024.0 * 1024.0));
    }
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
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
    if (part == QLatin1String("--plain")) {
        QApplication app(argc, argv);
        return RunPlain();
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
    {
        // Nothing is fetched at start: the start alone is measured.
        CLocalProperties settings;
        settings.SetFeedAtStart(0);
    }
    // The fill and every start of the program find these in the private home.
    if (!bench::UseFreeEnginePorts()) {
        std::fprintf(stderr, "no free port for the peer engine\n");
        return 1;
    }
    if (!bench::WriteSubscriptionList(
            QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("vexo")),
            [](int channel) { return QStringLiteral("http://127.0.0.1:9/feed%1.xml").arg(channel); })) {
        std::fprintf(stderr, "the subscription list could not be written\n");
        return 1;
    }
    QElapsedTimer fillClock;
    fillClock.start();
    {
        QProcess fill;
        fill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fill.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fill")});
        if (!fill.waitForFinished(1800000) || fill.exitCode() != 0) {
            std::fprintf(stderr, "the posts could not be stored\n");
            return 1;
        }
    }
    std::printf("%d channels with %d posts stored in %.0f ms\n", bench::kChannels,
                bench::kChannels * kPostsPerChannel, double(fillClock.elapsed()));
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_ProgramThenToolkitStart", StartsInTurn)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(runs)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_failed || g_program.empty())
        return 1;
    const std::vector<double>& program = g_program;
    const std::vector<double>& plain = g_plain;
    const std::vector<double>& rss = g_rss;
    const double mb = 1024.0 * 1024.0;
    std::printf(
        "start to the first painted main window with %d channels and %d stored posts: min %.0f ms, median "
        "%.0f ms "
        "(goal: <= 200 ms); toolkit window alone: min %.0f ms, median %.0f ms; ratio (program / toolkit) min "
        "%.2f, median %.2f; idle memory median %.0f MB (before: 178 MB)\n",
        bench::kChannels, bench::kChannels * kPostsPerChannel,
        *std::min_element(program.begin(), program.end()), Median(program),
        *std::min_element(plain.begin(), plain.end()), Median(plain),
        *std::min_element(program.begin(), program.end()) / *std::min_element(plain.begin(), plain.end()),
        Median(program) / Median(plain), Median(rss) / mb);
    return 0;
}
