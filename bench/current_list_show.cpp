// Showing a channel of 10,000 posts: the post store's request, its result (the whole list, read
// at once) handed to the list of posts on show, the post list view filled and sorted, the first
// list page built, and the clock stopped when the list of posts has been painted on screen (the
// view shown in a window of its own), against a plain SQLite SELECT of the same rows, read as the
// store reads them (bench/plain_rows.h). Prints both times and their ratio, and for information
// the SELECT that keeps the texts it reads.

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

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kPosts = 10000;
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

struct Fixture {
    QTemporaryDir dir;
    QString folder = platform::WithTrailingSlash(dir.path());
    BenchHost host{folder};
    BenchLinks links;
    ResultWindow window;
    std::unique_ptr<CRSSDB> store;

    bool Prepare()
    {
        if (!QDir().mkpath(PostDataFolderOf(folder)))
            return false;
        store = std::make_unique<CRSSDB>(host, &links);
        store->SetResultWnd(window.handle());
        store->StartWorkThread();
        while (store->GetState() == CRSSDB::State::NotStarted || store->GetState() == CRSSDB::State::Starting)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (store->GetState() != CRSSDB::State::Serving)
            return false;
        store->ChannelAdd(1, 0, kKey, {QStringLiteral("t"), QStringLiteral("http://feed/1"), {}, {}}, 0, 0,
                          0);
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
        while (!store->IsIdle())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::unique_ptr<CDBResult> result;
        while (store->PopResult(result)) {
        }
        // From here on the window routes the results.
        window.store = store.get();
        window.links = &links;
        return true;
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    static const bool ready = fixture.Prepare();
    if (!ready)
        std::fprintf(stderr, "post store not prepared\n");
    return fixture;
}

void BM_ShowChannel(benchmark::State& state)
{
    Fixture& f = Shared();
    LoadPostListStyle(QString());
    CRSSCurrentList list;
    // The post list view itself: an owner-data list, so filling it costs no row of its own.
    QWidget frame;
    frame.resize(800, 300);
    CDlg_RSSList view;
    view.Create(&frame);
    view.setGeometry(frame.rect());
    PageHost host;
    host.list = &list;
    PaintWatch paints(host);
    view.ListCtrl()->viewport()->installEventFilter(&paints);
    view.show();
    frame.show();
    CCurrentListStore storeLink(*f.store);
    NoSettings settings;
    list.SetLinks({&host, &storeLink, nullptr, &settings});
    list.SetListView(&view);
    list.SetPagingEnabled(true);
    f.links.list = &list;
    for (auto _ : state) {
        host.shown = false;
        paints.painted = false;
        list.SelectChannelId(0);
        list.ShowChannel(1, kKey, 0, false, false, false);
        while (!host.shown || !paints.painted)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The replaced list's posts go once the new list is on show, a slice at a time between
        // the window's events; the user's next click finds them gone, so the next show starts
        // after them too.
        state.PauseTiming();
        while (list.IsReleasingPosts() || !f.store->IsIdle())
            QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!host.built || view.Posts()->size() != kPosts) {
            state.SkipWithError("list not filled");
            break;
        }
    }
    f.links.list = nullptr;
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
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Seconds("BM_ShowChannel");
    const double plain = reporter.Seconds("BM_PlainSelect");
    if (ours > 0 && plain > 0)
        std::printf(
            "show a channel of %d posts until the list is painted: list %.1f ms, plain SELECT %.1f ms, ratio "
            "(list / SELECT) min %.2f, median %.2f\n",
            kPosts, ours * 1000, plain * 1000,
            reporter.MinSeconds("BM_ShowChannel") / reporter.MinSeconds("BM_PlainSelect"), ours / plain);
    const double kept = reporter.Seconds("BM_PlainSelectKept");
    if (kept > 0 && plain > 0)
        std::printf("for information: the SELECT keeping every row's texts %.1f ms (%.2f x the SELECT)\n",
                    kept * 1000, kept / plain);
    Shared().store->StopWorkThread();
    return 0;
}
