// The real program making its first search tab: the integrated search's results open a tab of the
// web panel, whose browser view (its graphics surface and its first page) is made on the
// user-interface thread. The program starts in this process with a private home, under the display
// server of DISPLAY when there is one (the graphics surface is made only there; offscreen the
// figure leaves it out). Once the window is up, 20,000 posts that match the keyword are stored
// (VEXO_BENCH_POSTS sets another number), and as soon as they are the keyword is searched through
// the search pane: a search right after start, as a user meets it, without waiting for the page
// the web panel makes ahead. The run measures the longest time the user-interface thread did not
// return to its event loop from the keyword until the search tab shows its page, every result is
// listed and the web panel has its page made ahead ready again (goal: under 50 ms): the making of
// that page is a pause the user meets too. A 5 ms timer on that thread records the largest gap
// between its firings. For information, VEXO_BENCH_REST_MS rests that long before the search
// (a user typing a keyword), and VEXO_BENCH_WAIT_SPARE=1 then also waits for the page made ahead
// (at most 20 s more); the longest stall during that rest is printed apart.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bin/bench_first_search_tab
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_report.h"
#include "bench_setup.h"
#include "mainwnd/main_url.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "running_program.h"
#include "search/search_manager.h"
#include "search/search_result_list.h"
#include "store/post_store.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "views/dlg_browser.h"
#include "views/spare_browser_page.h"
#include "views/wnd_inform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

using bench::RunningMainWindow;
using bench::SearchPane;

constexpr int kGoalMs = 50;
constexpr int kWatchdogMs = 5;
constexpr int kPostsPerChannel = 1000;
constexpr int32_t kFirstChannelId = 30000;
const QString kKeyword = QStringLiteral("harvest");
const int kPosts = qEnvironmentVariableIntValue("VEXO_BENCH_POSTS") > 0
                       ? qEnvironmentVariableIntValue("VEXO_BENCH_POSTS")
                       : 20000;
const qint64 kRestMs = qEnvironmentVariableIntValue("VEXO_BENCH_REST_MS");
const bool kWaitForSpare = qEnvironmentVariableIntValue("VEXO_BENCH_WAIT_SPARE") != 0;
constexpr qint64 kSpareWaitMs = 20000;
constexpr qint64 kGiveUpMs = 300000;

RSSPostListPtr ChannelPosts(int channel, int32_t channelId, int count)
{
    RSSPostListPtr posts(new RSSPostList);
    for (int i = 0; i < count; ++i) {
        CRefPtr<RSSPost> post(new RSSPost);
        post->channelId = channelId;
        post->guid =
            QStringLiteral("%1%2").arg(channel, 8, 16, QLatin1Char('0')).arg(i, 24, 16, QLatin1Char('0'));
        post->subject = QStringLiteral("The %1 of channel %2, post %3").arg(kKeyword).arg(channel).arg(i);
        post->desc =
            QStringLiteral("A paragraph of the post's text about the %1. ").arg(kKeyword).repeated(4);
        post->url = QStringLiteral("http://127.0.0.1/c%1/p%2").arg(channel).arg(i);
        post->pubdate = platform::DateTime(2026, 12, 1 + i % 14, 10, i % 60, 0);
        posts->append(post);
    }
    return posts;
}

// The search tab's page; null before it exists.
CDlg_Browser* SearchTab(CVEXODlg& main)
{
    auto* right = dynamic_cast<CInformRightPane*>(main.GetRightPane().Get());
    CWND_Inform* panel = right != nullptr ? right->Panel() : nullptr;
    return panel != nullptr ? panel->FindPage(QString::fromLatin1(CMainUrl::kIntegratedSearchKey)) : nullptr;
}

// The user-interface thread's own processor time between the beats of a timer of that thread: the
// work of its longest stall, apart from the time it waited for a processor (on a busy machine the
// stalls grow by that wait).
class ThreadTimeWatch {
public:
    explicit ThreadTimeWatch(int beatMs)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(beatMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double now = ThreadMs();
            longestMs_ = std::max(longestMs_, now - last_);
            last_ = now;
        });
    }
    void Start()
    {
        last_ = ThreadMs();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    double LongestMs() const { return longestMs_; }

private:
    static double ThreadMs()
    {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
    }
    QTimer timer_;
    double last_ = 0;
    double longestMs_ = 0;
};

struct TabRun {
    double tabShownMs = -1;
    double allListedMs = 0;
    double longestStallMs = 0;
    double longestThreadMs = 0;
    int stallsOverGoal = 0;
    int listed = 0;
    bool spareReady = false;
    bool spareReadyAfter = false;
    double spareReadyMs = -1;
    double restStallMs = 0;
    bool done = false;
    QString failure;
};

TabRun RunFirstSearchTab()
{
    TabRun run;
    enum class Step { Start, Storing, Resting, Searching, Settling } step = Step::Start;
    qint64 stored = 0;
    qint64 searchStart = 0;
    bool tabLoaded = false;
    QObject loadWatch;
    bench::StallWatch watchdog(kGoalMs, kWatchdogMs);
    bench::StallWatch restWatch(kGoalMs, kWatchdogMs);
    ThreadTimeWatch threadTime(kWatchdogMs);
    bench::RunProgramDriven(watchdog, [&](const QElapsedTimer& clock) {
        const qint64 now = clock.elapsed();
        if (now > kGiveUpMs)
            run.failure = QStringLiteral("the search tab did not show its page");
        CVEXOApp* app = CVEXOApp::Instance();
        CVEXODlg* main = RunningMainWindow();
        CRSSDB* store = app != nullptr ? app->Managers().postStore.Get() : nullptr;
        IPostStoreLinks* links = store != nullptr ? store->Links() : nullptr;
        auto* results = links ? dynamic_cast<CSearchResultList*>(links->SearchResults()) : nullptr;
        auto* manager = links ? dynamic_cast<CSearchManager*>(links->SearchManager()) : nullptr;
        CDlg_Search20* pane = main != nullptr ? SearchPane(*main) : nullptr;
        if (!run.failure.isEmpty())
            return true;
        switch (step) {
            case Step::Start:
                if (store == nullptr || store->GetState() != CRSSDB::State::Serving || pane == nullptr ||
                    results == nullptr || manager == nullptr || !main->IsLayoutDone() || !main->isVisible())
                    return false;
                for (int channel = 0, left = kPosts; left > 0; ++channel, left -= kPostsPerChannel) {
                    const int32_t id = kFirstChannelId + channel;
                    store->ChannelAdd(
                        id, 0, QStringLiteral("%1").arg(id, 32, 16, QLatin1Char('0')),
                        {QStringLiteral("Channel %1").arg(channel),
                         QStringLiteral("http://127.0.0.1:1/feed%1.xml").arg(channel), QString(), QString()},
                        0, 0, 0);
                    RSSPostListPtr posts = ChannelPosts(channel, id, std::min(left, kPostsPerChannel));
                    store->PostAdd(posts, nullptr, id, 2, 0);
                }
                step = Step::Storing;
                return false;
            case Step::Storing:
                if (!store->IsIdle())
                    return false;
                stored = now;
                step = Step::Resting;
                return false;
            case Step::Resting:
                if (!restWatch.Running())
                    restWatch.Start();
                if (now - stored < kRestMs ||
                    (kWaitForSpare && !bench::SparePageReady(*main) && now - stored < kRestMs + kSpareWaitMs))
                    return false;
                restWatch.Stop();
                run.restStallMs = restWatch.LongestMs();
                watchdog.Start();
                threadTime.Start();
                searchStart = clock.elapsed();
                run.spareReady = bench::SparePageReady(*main);
                pane->SearchKeyword(kKeyword);
                step = Step::Searching;
                return false;
            case Step::Searching:
                if (CDlg_Browser* tab = SearchTab(*main); tab != nullptr && tab->GetBrowser() != nullptr &&
                                                          !tabLoaded && loadWatch.children().isEmpty()) {
                    // Its result page, loaded: the frame page that holds the summary.
                    new QObject(&loadWatch);
                    QObject::connect(tab->GetBrowser(), &QWebEngineView::loadFinished, &loadWatch,
                                     [&tabLoaded, tab](bool ok) {
                                         tabLoaded = tabLoaded || (ok && tab->GetLocation().endsWith(
                                                                             QLatin1String("_frame.html")));
                                     });
                }
                if (run.tabShownMs < 0 && tabLoaded)
                    run.tabShownMs = double(now - searchStart);
                run.listed = results->TotalCount();
                if (run.tabShownMs < 0 || run.listed < kPosts || manager->ResultSlices().Pending() ||
                    results->ResultSlices().Pending())
                    return false;
                run.allListedMs = double(now - searchStart);
                run.done = true;
                step = Step::Settling;
                [[fallthrough]];
            case Step::Settling:
                // The watch goes on until the panel has its page made ahead again.
                if (!bench::SparePageReady(*main) && now - searchStart < run.allListedMs + kSpareWaitMs)
                    return false;
                run.spareReadyAfter = bench::SparePageReady(*main);
                run.spareReadyMs = double(now - searchStart);
                return true;
        }
        return true;
    });
    threadTime.Stop();
    run.longestStallMs = watchdog.LongestMs();
    run.longestThreadMs = threadTime.LongestMs();
    run.stallsOverGoal = watchdog.OverGoal();
    if (!run.done && run.failure.isEmpty())
        run.failure = QStringLiteral("the program ended before the search tab showed its page");
    return run;
}

TabRun g_run;

void BM_FirstSearchTab(benchmark::State& state)
{
    for (auto _ : state) {
        g_run = RunFirstSearchTab();
        if (!g_run.done) {
            state.SkipWithError(g_run.failure.toStdString().c_str());
            break;
        }
        state.SetIterationTime(g_run.tabShownMs / 1000.0);
    }
    state.counters["longest_stall_ms"] = g_run.longestStallMs;
    state.counters["longest_thread_ms"] = g_run.longestThreadMs;
    state.counters["stalls_over_50ms"] = g_run.stallsOverGoal;
}

// The program runs once per process (its single-instance lock, its managers), so one iteration.
BENCHMARK(BM_FirstSearchTab)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    // The browser view's graphics surface is made only on a display server.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    bench::UseKoreanDesktop();
    platform::PrepareBrowserEngine();
    QApplication app(argc, argv);
    if (!bench::UseFreeEnginePorts()) {
        std::fprintf(stderr, "no free port for the peer engine\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_run.done)
        std::printf(
            "first search tab on the %s platform, searched %lld ms after the posts were stored (%s), search "
            "of "
            "%d matching posts: tab shown after %.0f ms, all listed after %.0f ms, page made ahead ready "
            "again %s %.0f ms; longest user-interface stall %.1f ms (goal: < %d ms; the thread's own "
            "work in one stall at most %.1f ms), %d stalls over the goal; longest stall during the rest "
            "before it %.1f ms\n",
            qPrintable(QGuiApplication::platformName()), static_cast<long long>(kRestMs),
            g_run.spareReady ? "a page made ahead was ready" : "no page made ahead", g_run.listed,
            g_run.tabShownMs, g_run.allListedMs, g_run.spareReadyAfter ? "after" : "not yet after",
            g_run.spareReadyMs, g_run.longestStallMs, kGoalMs, g_run.longestThreadMs, g_run.stallsOverGoal,
            g_run.restStallMs);
    else
        std::printf("first search tab on the %s platform: %s (%d listed); longest stall until then %.1f ms\n",
                    qPrintable(QGuiApplication::platformName()), qPrintable(g_run.failure), g_run.listed,
                    g_run.longestStallMs);
    benchmark::Shutdown();
    return g_run.done ? 0 : 1;
}
