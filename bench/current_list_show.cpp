// Showing a channel of 10,000 posts: the post store's request, its result (the whole list, read
// at once) handed to the list of posts on show, the post list view filled and sorted, the first
// list page built, and the clock stopped when the list of posts has been painted on screen (the
// view shown in a window of its own), against a plain SQLite SELECT of the same rows, read as the
// store reads them (bench/plain_rows.h). The headline is the first show of the channel in a run:
// each is timed in a process of its own (this program started again over a copy of the store),
// with the page faults it took, against the first SELECT of a process of its own. The shows
// repeated in one run are printed beside it, and for information the SELECT that keeps the texts
// it reads.

#include "bench_report.h"
#include "controls/skin_list_ctrl.h"
#include "controls/skin_manager.h"
#include "plain_rows.h"
#include "platform/message_map.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "store/db_dispatcher.h"
#include "store/db_messages.h"
#include "store/post_schema.h"
#include "store/post_store.h"
#include "store/post_store_stand_ins.h"
#include "views/current_list.h"
#include "views/current_list_adapters.h"
#include "views/dlg_rss_list.h"
#include "views/page_styles.h"
#include "views/post_list_model.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr int kPosts = 10000;
// Each first show (and first SELECT) is a process of its own; ten give a steady median in seconds.
constexpr int kFirstRuns = 10;
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

class BenchHost : public IPostStoreHost {
public:
    explicit BenchHost(QString folder) : folder_(std::move(folder)) {}
    bool IsClosing() const override { return false; }
    bool IsHandedOver() const override { return false; }
    QString PostDataFolder() const override { return PostDataFolderOf(folder_); }
    QString UserDataFolder() const override { return folder_; }
    int BackupCount() const override { return 20; }
    bool HasSubscriptionPane() const override { return true; }
    void ShowBusy(bool, const QString&) override {}
    void EnableSubscriptionPane(bool) override {}
    void ReportStoreError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    bool AskToSetAsideDamagedDatabase(const QString&, const std::atomic<bool>&) override { return false; }

private:
    QString folder_;
};

class BenchLinks : public vexo::test::NoPostStoreLinks {
public:
    ICurrentPostList* CurrentList() override { return list; }
    CRSSCurrentList* list = nullptr;
};

// The main window's part: the store posts WM_VEXO_DBRESULT to it, and its handler routes the
// waiting results, as the program's window does. The user-interface thread waits for that
// message in its event loop, leaving the processor to the store's worker meanwhile.
class ResultWindow : public platform::Window {
public:
    const platform::MessageMap* messageMap() const override
    {
        static const platform::MessageMap map = platform::MessageMapOf<ResultWindow>(Window::messageMap())
                                                    .on(WM_VEXO_DBRESULT, &ResultWindow::OnDBResult)
                                                    .build();
        return &map;
    }
    platform::LRESULT OnDBResult(platform::WPARAM, platform::LPARAM)
    {
        if (store != nullptr)
            CResultManager::OnDBResult(*store, links);
        return 0;
    }
    CRSSDB* store = nullptr;
    IPostStoreLinks* links = nullptr;
};

// The post view pane's part: builds the first list page when told to show the list.
class PageHost : public ICurrentListHost {
public:
    bool HasPostView() const override { return true; }
    void ShowBusy(bool, const QString&) override {}
    void ShowCurrentList() override
    {
        QString top, key;
        built = list->BuildCurrentListPage(html, top, key);
        shown = true;
    }
    bool ReadPost(int32_t) override { return false; }
    void OpenUrl(const QString&, bool) override {}
    int MessageBoxCheck(const QString&, const QString&, unsigned, bool& checked) override
    {
        checked = true;
        return 1;
    }
    CRSSCurrentList* list = nullptr;
    QString html;
    bool shown = false;
    bool built = false;
};

// Notes the paints of the list's rows once the list is on show.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const PageHost& host) : host_(host) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Seen before the rows are drawn; the event loop that delivered it returns after them.
        if (event->type() == QEvent::Paint && host_.shown)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
    bool painted = false;

private:
    const PageHost& host_;
};

class NoSettings : public ICurrentListSettings {
public:
    QString Style() const override { return {}; }
    QString PaperStyle() const override { return {}; }
    bool ListDescSummary() const override { return false; }
    bool SrcviewSingleTab() const override { return false; }
    int Chk1() const override { return 1; }
    void SetChk1(int) override {}
};

// The post store over the user data folder `folder`, its results routed by a window as the
// program's main window routes them.
struct Fixture {
    explicit Fixture(QString userData) : folder(std::move(userData)) {}

    QString folder;
    BenchHost host{folder};
    BenchLinks links;
    ResultWindow window;
    std::unique_ptr<CRSSDB> store;

    bool Open()
    {
        if (!QDir().mkpath(PostDataFolderOf(folder)))
            return false;
        store = std::make_unique<CRSSDB>(host, &links);
        store->SetResultWnd(window.handle());
        store->StartWorkThread();
        const bool started = WaitFor([&] {
            return store->GetState() != CRSSDB::State::NotStarted &&
                   store->GetState() != CRSSDB::State::Starting;
        });
        if (!started || store->GetState() != CRSSDB::State::Serving)
            return false;
        // From here on the window routes the results.
        window.store = store.get();
        window.links = &links;
        return true;
    }

    // The channel made known to the store, as the subscription pane does at every start.
    void RegisterChannel()
    {
        window.store = nullptr;
        store->ChannelAdd(1, 0, kKey, {QStringLiteral("t"), QStringLiteral("http://feed/1"), {}, {}}, 0, 0,
                          0);
        WaitIdle();
    }

    // A store that stops answering ends the run with a message instead of hanging it.
    template <typename Condition>
    static bool WaitFor(Condition done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    void WaitIdle()
    {
        if (!WaitFor([&] { return store->IsIdle(); })) {
            std::fputs("the post store did not finish its work within two minutes\n", stderr);
            std::exit(1);
        }
        std::unique_ptr<CDBResult> result;
        while (store->PopResult(result)) {
        }
        window.store = store.get();
    }

    bool AddChannel()
    {
        RegisterChannel();
        window.store = nullptr;
        RSSPostListPtr posts(new RSSPostList);
        for (int i = 0; i < kPosts; ++i) {
            CRefPtr<RSSPost> post(new RSSPost);
            post->channelId = 1;
            post->guid = QString::asprintf("%032x", i * 2654435761u);
            post->subject = QStringLiteral("Post number %1 on show").arg(i);
            post->url = QStringLiteral("http://example.com/posts/%1.html").arg(i);
            post->author = QStringLiteral("author%1").arg(i % 50);
            post->desc = QStringLiteral("<p>A paragraph of the post's body &amp; a quote.</p>").repeated(3);
            post->pubdate = platform::DateTime(2006, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0);
            posts->append(post);
        }
        store->PostAdd(posts, nullptr, 1, 2, 0);
        WaitIdle();
        return true;
    }
};

QTemporaryDir& SharedFolder()
{
    static QTemporaryDir dir;
    return dir;
}

Fixture& Shared()
{
    static Fixture fixture(platform::WithTrailingSlash(SharedFolder().path()));
    static const bool ready = fixture.Open() && fixture.AddChannel();
    if (!ready)
        std::fprintf(stderr, "post store not prepared\n");
    return fixture;
}

// The post list view in a window of its own, joined to the list of posts on show as the program's
// post view pane joins them, and shown before the channel is.
struct ListScene {
    explicit ListScene(Fixture& f) : fixture(f), storeLink(*f.store)
    {
        LoadPostListStyle(QString());
        // The post list view itself: an owner-data list, so filling it costs no row of its own.
        frame.resize(800, 300);
        view.Create(&frame);
        view.setGeometry(frame.rect());
        host.list = &list;
        view.ListCtrl()->viewport()->installEventFilter(&paints);
        view.show();
        frame.show();
        list.SetLinks({&host, &storeLink, nullptr, &settings});
        list.SetListView(&view);
        list.SetPagingEnabled(true);
        f.links.list = &list;
    }
    ~ListScene() { fixture.links.list = nullptr; }

    // Shows the channel; returns once the list of posts has been painted.
    void Show()
    {
        host.shown = false;
        paints.painted = false;
        list.SelectChannelId(0);
        list.ShowChannel(1, kKey, 0, false, false, false);
        while (!host.shown || !paints.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The replaced list's posts go once the new list is on show, a slice at a time between the
    // window's events; the user's next click finds them gone.
    void Settle()
    {
        while (list.IsReleasingPosts() || !fixture.store->IsIdle())
            QCoreApplication::processEvents();
    }
    bool Filled() { return host.built && view.Posts()->size() == kPosts; }

    Fixture& fixture;
    CRSSCurrentList list;
    QWidget frame;
    CDlg_RSSList view;
    PageHost host;
    PaintWatch paints{host};
    CCurrentListStore storeLink;
    NoSettings settings;
};

// The channel shown again and again in one run.
void BM_ShowChannel(benchmark::State& state)
{
    ListScene scene(Shared());
    for (auto _ : state) {
        scene.Show();
        // The next show starts after the replaced list's posts went, as the user's next click does.
        state.PauseTiming();
        scene.Settle();
        state.ResumeTiming();
        if (!scene.Filled()) {
            state.SkipWithError("list not filled");
            break;
        }
    }
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// A copy of the shared store's database for the processes of the first shows, made once through
// SQLite's backup (consistent while the shared store has it open).
QString FirstShowFolder()
{
    static QTemporaryDir dir;
    static const QString folder = [] {
        const QString copy = platform::WithTrailingSlash(dir.path());
        sqlite3* from = bench::OpenAsPostStore(PostDatabasePath(PostDataFolderOf(Shared().folder)));
        sqlite3* to = QDir().mkpath(PostDataFolderOf(copy))
                          ? bench::OpenAsPostStore(PostDatabasePath(PostDataFolderOf(copy)))
                          : nullptr;
        bool copied = false;
        if (from != nullptr && to != nullptr) {
            sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
            copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
            copied = sqlite3_backup_finish(backup) == SQLITE_OK && copied;
        }
        sqlite3_close(from);
        sqlite3_close(to);
        return copied ? copy : QString();
    }();
    return folder;
}

// In a process of its own (`--first-show=<folder>`): the store opened over the folder and the view
// shown, then the channel shown once. Prints its seconds and page faults.
int RunFirstShow(const QString& folder)
{
    Fixture f(folder);
    if (!f.Open())
        return 2;
    f.RegisterChannel();
    int code = 3;
    {
        ListScene scene(f);
        QCoreApplication::processEvents();
        const long faults = MinorFaults();
        QElapsedTimer timer;
        timer.start();
        scene.Show();
        const qint64 nanoseconds = timer.nsecsElapsed();
        const long taken = MinorFaults() - faults;
        scene.Settle();
        if (scene.Filled()) {
            std::printf("seconds=%.9f faults=%ld\n", static_cast<double>(nanoseconds) / 1e9, taken);
            code = 0;
        }
    }
    f.store->StopWorkThread();
    return code;
}

// In a process of its own (`--first-select=<folder>`): the plain SELECT of the channel, once.
int RunFirstSelect(const QString& folder)
{
    sqlite3* db = bench::OpenAsPostStore(PostDatabasePath(PostDataFolderOf(folder)));
    if (db == nullptr)
        return 2;
    const QString sql = QStringLiteral("select * from ") + ChannelTableName(0, kKey) + u';';
    const long faults = MinorFaults();
    QElapsedTimer timer;
    timer.start();
    const int rows = bench::ReadEveryRow(db, sql);
    const qint64 nanoseconds = timer.nsecsElapsed();
    const long taken = MinorFaults() - faults;
    sqlite3_close(db);
    if (rows != kPosts)
        return 3;
    std::printf("seconds=%.9f faults=%ld\n", static_cast<double>(nanoseconds) / 1e9, taken);
    return 0;
}

// Each iteration starts this program again with `option` over the copy and takes the time it
// reports; the page faults per iteration become the counter "faults".
void RunFirstInProcesses(benchmark::State& state, const char* option)
{
    const QString folder = FirstShowFolder();
    if (folder.isEmpty()) {
        state.SkipWithError("store not copied");
        return;
    }
    double faults = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(option) + folder});
        if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            const std::string error = "the process of the first show or SELECT failed, exit code " +
                                      std::to_string(child.exitCode());
            state.SkipWithError(error.c_str());
            break;
        }
        double seconds = 0;
        long taken = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "seconds=%lf faults=%ld", &seconds,
                        &taken) != 2) {
            state.SkipWithError("the show's process reported nothing");
            break;
        }
        state.SetIterationTime(seconds);
        faults += static_cast<double>(taken);
    }
    state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

// The channel shown for the first time in a run.
void BM_ShowChannelFirst(benchmark::State& state)
{
    RunFirstInProcesses(state, "--first-show=");
}

// The same rows read with SQLite alone, the first time in a process.
void BM_PlainSelectFirst(benchmark::State& state)
{
    RunFirstInProcesses(state, "--first-select=");
}

// Runs `read` (the number of rows it read) once an iteration on the channel's table, opened as
// the post store opens it.
template <typename Read>
void RunPlainRead(benchmark::State& state, Read read)
{
    Fixture& f = Shared();
    sqlite3* db = bench::OpenAsPostStore(PostDatabasePath(PostDataFolderOf(f.folder)));
    if (db == nullptr) {
        state.SkipWithError("database not opened");
        return;
    }
    const QString sql = QStringLiteral("select * from ") + ChannelTableName(0, kKey) + u';';
    for (auto _ : state) {
        if (read(db, sql) != kPosts) {
            state.SkipWithError("rows missing");
            break;
        }
    }
    sqlite3_close(db);
}

// The same rows read with SQLite alone, the way the post store reads a channel.
void BM_PlainSelect(benchmark::State& state)
{
    RunPlainRead(state, [](sqlite3* db, const QString& sql) { return bench::ReadEveryRow(db, sql); });
}

// For information: the same SELECT keeping every row's texts, the least any reader that shows the
// rows later must do. The rows are let go outside the timing, as the list's are.
void BM_PlainSelectKept(benchmark::State& state)
{
    std::vector<QString> rows;
    RunPlainRead(state, [&](sqlite3* db, const QString& sql) {
        const int read = bench::ReadAndKeepEveryRow(db, sql, rows);
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
        return read;
    });
}

BENCHMARK(BM_ShowChannelFirst)->UseManualTime()->Iterations(kFirstRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectFirst)->UseManualTime()->Iterations(kFirstRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShowChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSelectKept)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The list's column layout is saved as a setting: keep it out of the user's own settings.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
    QApplication app(argc, argv);
    // The windows draw with the skin manager the program holds (VEXO's application object does).
    CSkinManagerHolder skins;
    const QString first = argc == 2 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (first.startsWith(QLatin1String("--first-show=")))
        return RunFirstShow(first.section(u'=', 1));
    if (first.startsWith(QLatin1String("--first-select=")))
        return RunFirstSelect(first.section(u'=', 1));

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The runs of a benchmark with a fixed count and its own clock are named with both.
    const std::string runs = "/iterations:" + std::to_string(kFirstRuns) + "/manual_time";
    const std::string firstShowRun = "BM_ShowChannelFirst" + runs;
    const std::string plainFirstRun = "BM_PlainSelectFirst" + runs;
    const double plainFirst = reporter.Seconds(plainFirstRun);
    const double firstShow = reporter.Seconds(firstShowRun);
    if (firstShow > 0 && plainFirst > 0)
        std::printf(
            "show a channel of %d posts for the first time in a run, until the list is painted: list %.1f "
            "ms, "
            "plain SELECT (the first in its process) %.1f ms, ratio (list / SELECT) min %.2f, median %.2f\n",
            kPosts, firstShow * 1000, plainFirst * 1000,
            reporter.MinSeconds(firstShowRun) / reporter.MinSeconds(plainFirstRun), firstShow / plainFirst);
    const double ours = reporter.Seconds("BM_ShowChannel");
    const double plain = reporter.Seconds("BM_PlainSelect");
    if (ours > 0 && plain > 0)
        std::printf(
            "beside it, the same channel shown again in the run: list %.1f ms, plain SELECT %.1f ms, ratio "
            "(list / SELECT) min %.2f, median %.2f\n",
            ours * 1000, plain * 1000,
            reporter.MinSeconds("BM_ShowChannel") / reporter.MinSeconds("BM_PlainSelect"), ours / plain);
    const double kept = reporter.Seconds("BM_PlainSelectKept");
    if (kept > 0 && plain > 0)
        std::printf("for information: the SELECT keeping every row's texts %.1f ms (%.2f x the SELECT)\n",
                    kept * 1000, kept / plain);
    Shared().store->StopWorkThread();
    return 0;
}
