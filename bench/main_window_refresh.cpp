// The real program refreshing 500 channels served by the HTTP test server on 127.0.0.1: feeds of
// 10 to 200 posts (about 52,000 new posts in all), every tenth answered only after 200 to 800 ms.
// The channels already hold 400 posts each, 200,000 in all, stored by the program itself in a child
// process first (bench/stored_channels.h), as a user's store holds them. The program then starts in
// this process offscreen with a private home, the user's "refresh all" is given once the
// subscription list is loaded, and the run measures
//   - the wall time until every channel is done (each feed asked for and the pane's set of
//     channels being fetched empty again), and
//   - the longest time the user-interface thread did not return to its event loop: a 5 ms timer
//     on that thread records the largest gap between its firings, for the refresh and, apart from
//     it, for the start: from the main window's first paint until the start has settled (the
//     list loaded, the saved pages reopened, the post store idle), when the refresh is given.
// Goal: no stall over 50 ms, in the refresh and in the start.
//
// With VEXO_BENCH_FEED_BASE set (an http address without a trailing slash) the channels' feeds are
// "<base>/feed<n>.xml" from a server outside, as bench/refresh_vs_newsboat.sh serves them to both
// readers; the store then starts empty, as the other reader's cache does, and the run is done once the
// subscription pane counts VEXO_BENCH_EXPECT_POSTS stored posts (default 10,000: 500 feeds of 20 items), the
// post store is idle and no channel is being fetched.
#include "app/app_main.h"
#include "app/vexo_app.h"
#include "bench_report.h"
#include "bench_setup.h"
#include "core/local_properties.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "platform/browser_view.h"
#include "platform/window_base.h"
#include "running_program.h"
#include "store/post_store.h"
#include "stored_channels.h"
#include "subscriptions/repository.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/repository_tree.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer
#include "support/http_test_server.h"

#include <sqlite3.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

namespace {

using bench::RunningMainWindow;
using bench::SubscriptionPane;
using vexo::test::HttpReply;
using vexo::test::HttpTestServer;
using vexo::test::RecordedRequest;

constexpr int kGoalMs = 50;
constexpr int kWatchdogMs = 5;
// VEXO_BENCH_GIVE_UP_MS overrides how long a run may take before it is reported as unfinished.
const qint64 kGiveUpMs = qEnvironmentVariableIntValue("VEXO_BENCH_GIVE_UP_MS") > 0
                             ? qEnvironmentVariableIntValue("VEXO_BENCH_GIVE_UP_MS")
                             : 60000;
const QString kFeedBase = qEnvironmentVariable("VEXO_BENCH_FEED_BASE");
const int kExpectedPosts = qEnvironmentVariableIntValue("VEXO_BENCH_EXPECT_POSTS") > 0
                               ? qEnvironmentVariableIntValue("VEXO_BENCH_EXPECT_POSTS")
                               : bench::kChannels * 20;

constexpr qint64 kCountEveryMs = 50;
// The start counts as settled once its conditions have held this long.
constexpr qint64 kStartSettleMs = 500;

// The rows of every channel table of the program's database, read beside the running program.
int StoredPostCount()
{
    const QString path =
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("vexo/postdata/vexo.db3"));
    sqlite3* db = nullptr;
    int rows = 0;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        QStringList tables;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db,
                               "select name from sqlite_master where type='table' and name like 'channel_%'",
                               -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        for (const QString& table : tables) {
            const QByteArray sql = "select count(*) from \"" + table.toUtf8() + "\"";
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW)
                rows += sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return rows;
}

// The pane's fetch set must stay empty this long after the last feed was asked for: a fetch thread
// reports its start to the window a moment after it began.
constexpr qint64 kSettleMs = 300;

int PostCount(int channel)
{
    return 10 + (channel * 37) % 191;
}  // 10 .. 200
int DelayMs(int channel)
{
    return channel % 10 == 3 ? 200 + (channel * 53) % 601 : 0;
}

QByteArray FeedBody(int channel)
{
    QByteArray body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>Channel " +
        QByteArray::number(channel) +
        "</title><link>http://127.0.0.1/</link><description>a benchmark feed</description>\n";
    for (int i = 0; i < PostCount(channel); ++i) {
        const QByteArray n = QByteArray::number(i);
        body += "<item><title>Post " + n + " of channel " + QByteArray::number(channel) +
                "</title><link>http://127.0.0.1/c" + QByteArray::number(channel) + "/p" + n +
                "</link><guid>c" + QByteArray::number(channel) + "-p" + n +
                "</guid><pubDate>Mon, 14 Dec 2026 " + QByteArray::number(10 + i % 12) + ":" +
                QByteArray::number(10 + i % 50) + ":00 GMT</pubDate><description>" +
                QByteArray("A paragraph of the post's text. ").repeated(8 + i % 24) +
                "</description></item>\n";
    }
    return body + "</channel></rss>\n";
}

struct RefreshRun {
    double wallMs = 0;
    double longestStallMs = 0;
    int stallsOverGoal = 0;
    double startLongestStallMs = 0;
    int startStallsOverGoal = 0;
    int feedsAsked = 0;
    int requestsBeforeRefresh = 0;
    int postsStored = 0;  // counted by the subscription pane; with the feeds from outside only
    bool done = false;
    QString failure;
};

// Starts the program, gives "refresh all" once its list is loaded, waits until every channel is done
// and ends the program through its own shutdown.
RefreshRun RunRefresh(HttpTestServer& server, std::mutex& askedLock, std::set<QByteArray>& asked)
{
    RefreshRun run;
    qint64 refreshStart = -1;
    qint64 lastBusy = -1;
    qint64 lastCount = -kCountEveryMs;
    qint64 settledSince = -1;

    // The start's stalls, from the main window's first paint until the refresh is given; the
    // refresh's own from then on.
    bench::StallWatch startWatch(kGoalMs, kWatchdogMs);
    bench::StallWatch watchdog(kGoalMs, kWatchdogMs);
    bench::MainWindowPaints paints;
    paints.onFirst = [&startWatch] { startWatch.Start(); };
    qApp->installEventFilter(&paints);

    bench::RunProgramDriven(watchdog, [&](const QElapsedTimer& clock) {
        const qint64 now = clock.elapsed();
        if (now > kGiveUpMs) {
            run.failure = refreshStart < 0 ? QStringLiteral("the main window did not load its list")
                                           : QStringLiteral("the refresh did not end");
        }
        CVEXODlg* main = RunningMainWindow();
        CRepositoryPane* pane = main != nullptr ? SubscriptionPane(*main) : nullptr;
        if (run.failure.isEmpty() && refreshStart < 0) {
            if (!watchdog.Running()) {
                CRSSDB* store =
                    CVEXOApp::Instance() ? CVEXOApp::Instance()->Managers().postStore.Get() : nullptr;
                if (!paints.Painted() || pane == nullptr || !main->isVisible() ||
                    pane->Repository().ItemCount() < bench::kChannels || !main->PagesReopened() ||
                    store == nullptr || !store->IsIdle()) {
                    settledSince = -1;
                    return false;
                }
                if (settledSince < 0)
                    settledSince = now;
                if (now - settledSince < kStartSettleMs)
                    return false;
                // The watchdog beats first, so the command's own work on this thread is measured too.
                startWatch.Stop();
                watchdog.Start();
                return false;
            }
            run.requestsBeforeRefresh = server.requestCount();
            refreshStart = clock.elapsed();
            lastBusy = refreshStart;
            pane->RefreshAll();
            return false;
        }
        if (run.failure.isEmpty()) {
            int askedCount = 0;
            {
                std::lock_guard<std::mutex> lock(askedLock);
                askedCount = static_cast<int>(asked.size());
            }
            bool waiting = pane == nullptr || pane->Tree()->FetchingCount() != 0;
            if (kFeedBase.isEmpty()) {
                waiting = waiting || askedCount < bench::kChannels;
            } else {
                CRSSDB* store =
                    CVEXOApp::Instance() ? CVEXOApp::Instance()->Managers().postStore.Get() : nullptr;
                waiting = waiting || store == nullptr || !store->IsIdle();
                // The rows are counted only while nothing is fetched or stored, and not at every tick.
                if (!waiting && now - lastCount >= kCountEveryMs) {
                    lastCount = now;
                    run.postsStored = StoredPostCount();
                }
                waiting = waiting || run.postsStored < kExpectedPosts;
            }
            if (waiting) {
                lastBusy = now;
                return false;
            }
            if (now - lastBusy < kSettleMs)
                return false;
            run.feedsAsked = askedCount;
            run.wallMs = double(lastBusy - refreshStart);
            run.done = true;
        }
        return true;  // done or given up
    });
    qApp->removeEventFilter(&paints);
    run.longestStallMs = watchdog.LongestMs();
    run.stallsOverGoal = watchdog.OverGoal();
    run.startLongestStallMs = startWatch.LongestMs();
    run.startStallsOverGoal = startWatch.OverGoal();
    if (!run.done && run.failure.isEmpty())
        run.failure = QStringLiteral("the program ended before the refresh was done");
    std::lock_guard<std::mutex> lock(askedLock);
    run.feedsAsked = static_cast<int>(asked.size());
    return run;
}

HttpTestServer* g_server = nullptr;
std::mutex g_askedLock;
std::set<QByteArray> g_asked;
RefreshRun g_run;

void BM_RefreshAll500Channels(benchmark::State& state)
{
    for (auto _ : state) {
        g_run = RunRefresh(*g_server, g_askedLock, g_asked);
        if (!g_run.done) {
            state.SkipWithError(g_run.failure.toStdString().c_str());
            break;
        }
        state.SetIterationTime(g_run.wallMs / 1000.0);
    }
    state.counters["channels"] = g_run.feedsAsked;
    state.counters["longest_stall_ms"] = g_run.longestStallMs;
    state.counters["stalls_over_50ms"] = g_run.stallsOverGoal;
    state.counters["start_longest_stall_ms"] = g_run.startLongestStallMs;
}

// The program runs once per process (its single-instance lock, its managers), so one iteration.
BENCHMARK(BM_RefreshAll500Channels)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

constexpr int kStoredPostsPerChannel = 400;

// Points the feeds of the subscription list the program wrote at the fill's end to `base`, keeping
// the rest of the list as the program left it.
bool MoveFeedsTo(const QString& base)
{
    QFile file(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("vexo/vexo.opml")));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray text = file.readAll();
    const QByteArray refusing = bench::RefusingFeedBase().toUtf8();
    if (!text.contains(refusing))
        return false;
    text.replace(refusing, base.toUtf8());
    return file.resize(0) && file.write(text) == text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArrayView(argv[1]) == "--fill") {
        // The child's part: the program stores the posts, in a process of its own.
        platform::PrepareBrowserEngine();
        QApplication app(argc, argv);
        return bench::StorePostsThroughProgram(kStoredPostsPerChannel, bench::MakeStoredPost);
    }
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    bench::UseKoreanDesktop();
    platform::PrepareBrowserEngine();
    QApplication app(argc, argv);

    HttpTestServer server;
    if (!server.isListening()) {
        std::fprintf(stderr, "the HTTP test server did not start\n");
        return 1;
    }
    std::vector<QByteArray> bodies;
    for (int channel = 0; channel < bench::kChannels; ++channel)
        bodies.push_back(FeedBody(channel));
    server.setHandler([&bodies](const RecordedRequest& request) {
        const QByteArray path = request.path();
        bool ok = false;
        const int channel =
            path.startsWith("/feed") && path.endsWith(".xml") ? path.mid(5, path.size() - 9).toInt(&ok) : -1;
        if (!ok || channel < 0 || channel >= bench::kChannels)
            return HttpReply::Status(404, "not found");
        {
            std::lock_guard<std::mutex> lock(g_askedLock);
            g_asked.insert(path);
        }
        HttpReply reply = HttpReply::Ok(bodies[channel], "application/rss+xml");
        reply.delayMs = DelayMs(channel);
        return reply;
    });
    g_server = &server;

    {
        // The refresh is the user's command: the program's own refresh at start stays off.
        CLocalProperties settings;
        settings.SetFeedAtStart(0);
    }
    if (!bench::UseFreeEnginePorts()) {
        std::fprintf(stderr, "no free port for the peer engine\n");
        return 1;
    }
    double fillMs = 0;
    if (kFeedBase.isEmpty()) {
        if (!bench::StoreChannelsInChildPart(fillMs))
            return 1;
        if (!MoveFeedsTo(server.url(QString()))) {
            std::fprintf(stderr, "the subscription list could not be pointed at the test server\n");
            return 1;
        }
    } else if (!bench::WriteSubscriptionList(
                   QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("vexo")),
                   [](int channel) { return kFeedBase + QStringLiteral("/feed%1.xml").arg(channel); })) {
        std::fprintf(stderr, "the subscription list could not be written\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (fillMs > 0)
        std::printf(
            "the store before the refresh: %d posts in %d channels, stored beforehand in %.0f ms by "
            "another process\n",
            bench::kChannels * kStoredPostsPerChannel, bench::kChannels, fillMs);
    std::printf(
        "start, from the first paint until it settled: longest user-interface stall %.1f ms (goal: <= %d "
        "ms), "
        "%d stalls over the goal\n",
        g_run.startLongestStallMs, kGoalMs, g_run.startStallsOverGoal);
    if (g_run.done)
        std::printf(
            "refresh of %d channels (%d feeds asked, %d requests before the refresh, %d posts stored): wall "
            "time %.0f ms; longest user-interface stall of the refresh %.1f ms (goal: <= %d ms), %d stalls "
            "over "
            "the goal\n",
            bench::kChannels, g_run.feedsAsked, g_run.requestsBeforeRefresh, g_run.postsStored, g_run.wallMs,
            g_run.longestStallMs, kGoalMs, g_run.stallsOverGoal);
    else
        std::printf(
            "refresh of %d channels did not finish: %s (%d feeds asked); longest user-interface stall "
            "until then %.1f ms (goal: <= %d ms)\n",
            bench::kChannels, qPrintable(g_run.failure), g_run.feedsAsked, g_run.longestStallMs, kGoalMs);
    benchmark::Shutdown();
    g_server = nullptr;
    return g_run.done ? 0 : 1;
}
