// The real program searching a store of 200,000 posts that all match the keyword: 500 channels of
// 400 posts each are stored by the program itself in a child process first (bench/stored_channels.h),
// then the program starts again in this process, offscreen with the same private home, rests, and
// the keyword is searched through the search pane as the user would. The run measures
//   - the time from the keyword to the first listed result and to the last,
//   - the longest time the user-interface thread did not return to its event loop from the keyword
//     until every result is listed: a 5 ms timer on that thread records the largest gap between
//     its firings (goal: under 50 ms), and
//   - the program's resident memory grown by the search, at its peak during the search and once
//     every result is listed, beside the text of the rows found (their UTF-8 bytes as SQLite holds
//     them; goal: at most twice that at the peak). The process has stored nothing itself, so its
//     memory before the search is that of the program at rest.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_report.h"
#include "bench_setup.h"
#include "core/local_properties.h"
#include "mainwnd/vexo_dlg.h"
#include "platform/browser_view.h"
#include "platform/window_base.h"
#include "running_program.h"
#include "search/dlg_search20.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "stored_channels.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

using bench::ResidentBytes;
using bench::RunningMainWindow;
using bench::SearchPane;

constexpr int kChannels = bench::kChannels;
constexpr int kPostsPerChannel = 400;
constexpr int kPosts = kChannels * kPostsPerChannel;
constexpr int kGoalMs = 50;
constexpr int kWatchdogMs = 5;
// How long the program rests after its start before the keyword is given: work deferred past the
// first paint is done by then, so the memory before the search is the program's at rest.
constexpr qint64 kRestMs = 3000;
const QString kKeyword = QStringLiteral("harvest");
const qint64 kGiveUpMs = qEnvironmentVariableIntValue("VEXO_BENCH_GIVE_UP_MS") > 0
                             ? qEnvironmentVariableIntValue("VEXO_BENCH_GIVE_UP_MS")
                             : 600000;

// Post `i` of channel `channel`; every post holds the keyword in its subject and its text.
void MakePost(int channel, int i, RSSPost& post)
{
    post.guid = QStringLiteral("%1%2").arg(channel, 8, 16, QLatin1Char('0')).arg(i, 24, 16, QLatin1Char('0'));
    post.oguid = QStringLiteral("c%1-p%2").arg(channel).arg(i);
    post.subject = QStringLiteral("The %1 of channel %2, post %3").arg(kKeyword).arg(channel).arg(i);
    post.author = QStringLiteral("Writer %1").arg(channel % 37);
    post.category = QStringLiteral("News");
    post.desc =
        QStringLiteral("A paragraph of the post's text about the %1. ").arg(kKeyword).repeated(4 + i % 12);
    post.url = QStringLiteral("http://127.0.0.1/c%1/p%2").arg(channel).arg(i);
    post.pubdate = platform::DateTime(2026, 12, 1 + i % 14, 10, i % 60, 0);
}

// The UTF-8 bytes of the texts of every stored post, counted one post at a time.
double RowTextBytes()
{
    double bytes = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
        for (int i = 0; i < kPostsPerChannel; ++i) {
            RSSPost post;
            MakePost(channel, i, post);
            for (const QString* text : {&post.guid, &post.oguid, &post.subject, &post.author, &post.category,
                                        &post.desc, &post.url})
                bytes += text->toUtf8().size();
        }
    }
    return bytes;
}

// The peak resident memory of this process (VmHWM) starts again from the memory now; false when
// the system does not allow it (the peak is then only what the samples saw).
bool ResetPeakResident()
{
    QFile control(QStringLiteral("/proc/self/clear_refs"));
    return control.open(QIODevice::WriteOnly) && control.write("5") == 1;
}

struct SearchRun {
    double firstListedMs = -1;
    double allListedMs = 0;
    double longestStallMs = 0;
    int stallsOverGoal = 0;
    int listed = 0;
    double rowTextBytes = 0;
    double residentBefore = 0;
    double residentAfter = 0;
    double residentPeak = 0;  // sampled, and the system's own peak where it could be reset
    bool done = false;
    QString failure;
};

SearchRun RunSearch(double rowTextBytes)
{
    SearchRun run;
    run.rowTextBytes = rowTextBytes;
    enum class Step { Start, Resting, Searching } step = Step::Start;
    qint64 readyAt = 0;
    qint64 searchStart = 0;
    bool systemPeak = false;

    bench::StallWatch watchdog(kGoalMs, kWatchdogMs);

    bench::RunProgramDriven(watchdog, [&](const QElapsedTimer& clock) {
        const qint64 now = clock.elapsed();
        if (now > kGiveUpMs)
            run.failure = QStringLiteral("the search did not end");
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = RunningMainWindow();
        CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
        IPostStoreLinks* links = store != nullptr ? store->Links() : nullptr;
        auto* results = links ? dynamic_cast<CSearchResultList*>(links->SearchResults()) : nullptr;
        auto* manager = links ? dynamic_cast<CSearchManager*>(links->SearchManager()) : nullptr;
        CDlg_Search20* pane = main != nullptr ? SearchPane(*main) : nullptr;
        CRepositoryPane* subscriptions = main != nullptr ? bench::SubscriptionPane(*main) : nullptr;
        if (run.failure.isEmpty()) {
            if (step == Step::Start) {
                if (store == nullptr || store->GetState() != CRSSDB::State::Serving || pane == nullptr ||
                    results == nullptr || manager == nullptr || subscriptions == nullptr ||
                    !main->IsLayoutDone() || subscriptions->Repository().ItemCount() < kChannels ||
                    !store->IsIdle())
                    return false;
                readyAt = now;
                step = Step::Resting;
                return false;
            }
            if (step == Step::Resting) {
                if (now - readyAt < kRestMs || !store->IsIdle())
                    return false;
                run.residentBefore = ResidentBytes();
                run.residentPeak = run.residentBefore;
                systemPeak = ResetPeakResident();
                // The watchdog beats from the keyword on, so the search's own start is measured too.
                watchdog.Start();
                searchStart = clock.elapsed();
                pane->SearchKeyword(kKeyword);
                step = Step::Searching;
                return false;
            }
            run.residentPeak = std::max(run.residentPeak, ResidentBytes());
            run.listed = results->TotalCount();
            if (run.listed > 0 && run.firstListedMs < 0)
                run.firstListedMs = double(now - searchStart);
            if (run.listed < kPosts || manager->ResultSlices().Pending() || results->ResultSlices().Pending())
                return false;
            run.allListedMs = double(now - searchStart);
            run.residentAfter = ResidentBytes();
            if (systemPeak)
                run.residentPeak = std::max(run.residentPeak, bench::StatusBytes("VmHWM:"));
            run.done = true;
        }
        return true;  // done or given up
    });
    run.longestStallMs = watchdog.LongestMs();
    run.stallsOverGoal = watchdog.OverGoal();
    if (!run.done && run.failure.isEmpty())
        run.failure = QStringLiteral("the program ended before the search was done");
    return run;
}

SearchRun g_run;
double g_rowTextBytes = 0;

void BM_SearchEveryPostOf200000(benchmark::State& state)
{
    for (auto _ : state) {
        g_run = RunSearch(g_rowTextBytes);
        if (!g_run.done) {
            state.SkipWithError(g_run.failure.toStdString().c_str());
            break;
        }
        state.SetIterationTime(g_run.allListedMs / 1000.0);
    }
    state.counters["listed"] = g_run.listed;
    state.counters["longest_stall_ms"] = g_run.longestStallMs;
    state.counters["stalls_over_50ms"] = g_run.stallsOverGoal;
}

// The program runs once per process (its single-instance lock, its managers), so one iteration.
BENCHMARK(BM_SearchEveryPostOf200000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArrayView(argv[1]) == "--fill") {
        // The child's part: the program stores the posts, in a process of its own.
        platform::PrepareBrowserEngine();
        QApplication app(argc, argv);
        return bench::StorePostsThroughProgram(kPostsPerChannel, MakePost);
    }
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    bench::UseKoreanDesktop();
    platform::PrepareBrowserEngine();
    QApplication app(argc, argv);
    if (!bench::UseFreeEnginePorts()) {
        std::fprintf(stderr, "no free port for the peer engine\n");
        return 1;
    }
    {
        // Nothing is fetched at start: the search alone is measured.
        CLocalProperties settings;
        settings.SetFeedAtStart(0);
    }
    double fillMs = 0;
    if (!bench::StoreChannelsInChildPart(fillMs))
        return 1;
    g_rowTextBytes = RowTextBytes();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double mb = 1024.0 * 1024.0;
    if (g_run.done)
        std::printf(
            "search of %d matching posts in %d channels (stored beforehand in %.0f ms by another process): "
            "first result listed after %.0f ms, all after %.0f ms; longest user-interface stall %.1f ms "
            "(goal: < %d ms), %d stalls over the goal; memory at rest %.1f MB, grown by the search %.1f MB "
            "at its peak and %.1f MB once all are listed, for %.1f MB of row text: ratio at the peak %.2f "
            "(goal: <= 2), at the end %.2f\n",
            g_run.listed, kChannels, fillMs, g_run.firstListedMs, g_run.allListedMs, g_run.longestStallMs,
            kGoalMs, g_run.stallsOverGoal, g_run.residentBefore / mb,
            (g_run.residentPeak - g_run.residentBefore) / mb,
            (g_run.residentAfter - g_run.residentBefore) / mb, g_run.rowTextBytes / mb,
            (g_run.residentPeak - g_run.residentBefore) / g_run.rowTextBytes,
            (g_run.residentAfter - g_run.residentBefore) / g_run.rowTextBytes);
    else
        std::printf(
            "search did not finish: %s (%d listed); longest user-interface stall until then %.1f ms\n",
            qPrintable(g_run.failure), g_run.listed, g_run.longestStallMs);
    benchmark::Shutdown();
    return g_run.done ? 0 : 1;
}
