// The main window's start with a subscription list of 500 channels: the window is made, lays itself
// out, runs its deferred start-up until it shows, and the subscription pane paints its tree for the
// first time. Against it, the raw toolkit doing the visible part of that work: a QTreeWidget with
// the same 20 groups of 25 items in a window of the same size, shown, laid out and painted.
#include "bench_report.h"
#include "bench_setup.h"
#include "controls/skin_manager.h"
#include "core/local_properties.h"
#include "mainwnd/main_window_fakes.h"
#include "mainwnd/vexo_dlg.h"
#include "mainwnd/vexo_dlg_panes.h"
#include "subscriptions/repository_pane.h"
#include "subscriptions/repository_part_fakes.h"
#include "subscriptions/scrap_box_menu.h"  // the window holds its scrap-box menu by a guarded pointer

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

namespace {

using bench::kChannelsPerGroup;
using bench::kGroups;
const QSize kWindowSize(1000, 720);

// Pumps events until `done` holds (bounded); false when it did not.
template <typename Condition>
bool PumpUntil(Condition done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 20000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_MainWindowStartWith500Channels(benchmark::State& state)
{
    CLocalProperties settings;
    bench::WriteSubscriptionList(settings.GetUserPath(), [](int channel) {
        return QStringLiteral("http://127.0.0.1:9/feed%1.xml").arg(channel);
    });
    int items = 0;
    for (auto _ : state) {
        CRepositoryPane* pane = nullptr;
        // The window's and the records' other parts do nothing here.
        mainwnd_fakes::MainWindowParts parts(settings);
        subs_test::RepositoryParts records;
        records.settings.userPath = settings.GetUserPath();
        subs_test::FakeViews views;
        subs_test::FakeReadMarks readMarks;
        parts.services.createSubscriptionPane = [&](CVEXODlg& main) {
            auto slot = std::make_unique<CRepositoryPaneSlot>(main, records.Links(), views, readMarks);
            slot->Repository()->LoadSubscriptions();
            pane = slot->Pane();
            return std::unique_ptr<IMainSubscriptionPane>(std::move(slot));
        };
        auto main = std::make_unique<CVEXODlg>(parts.Links());
        main->resize(kWindowSize);
        if (!main->Create() || pane == nullptr || !PumpUntil([&] { return main->isVisible(); })) {
            state.SkipWithError("the main window did not start");
            break;
        }
        QImage first = pane->grab().toImage();
        benchmark::DoNotOptimize(first);
        items = pane->Repository().ItemCount();
        state.PauseTiming();
        main.reset();
        state.ResumeTiming();
    }
    state.counters["channels"] = items;
}

void BM_QTreeWidgetWith500Items(benchmark::State& state)
{
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(kWindowSize);
        auto* tree = new QTreeWidget(window.get());
        tree->setGeometry(5, 60, 240, kWindowSize.height() - 80);
        tree->setHeaderHidden(true);
        int channel = 0;
        for (int g = 0; g < kGroups; ++g) {
            auto* group = new QTreeWidgetItem(tree, {QStringLiteral("Group %1").arg(g)});
            for (int c = 0; c < kChannelsPerGroup; ++c, ++channel)
                new QTreeWidgetItem(
                    group,
                    {QStringLiteral("Channel %1 of group %2 (%3)").arg(channel).arg(g).arg(channel % 7)});
        }
        tree->expandAll();
        window->show();
        QApplication::processEvents();
        QImage first = tree->grab().toImage();
        benchmark::DoNotOptimize(first);
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_MainWindowStartWith500Channels)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QTreeWidgetWith500Items)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv)
{
    // A private home, so the benchmark never reads or writes the user's settings and data.
    QTemporaryDir home;
    bench::UsePrivateHome(home);
    QApplication app(argc, argv);
    // The windows draw with the skin manager the program holds (VEXO's application object does).
    CSkinManagerHolder skins;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string oursName = "BM_MainWindowStartWith500Channels/iterations:10";
    const std::string rawName = "BM_QTreeWidgetWith500Items/iterations:10";
    const double ours = reporter.Seconds(oursName);
    const double raw = reporter.Seconds(rawName);
    if (ours > 0 && raw > 0)
        std::printf(
            "main window start with %d channels: %.1f ms, QTreeWidget with %d items: %.1f ms, "
            "ratio (main window time / QTreeWidget time) min %.2f, median %.2f\n",
            kGroups * kChannelsPerGroup, ours * 1000, kGroups * kChannelsPerGroup, raw * 1000,
            reporter.MinSeconds(oursName) / reporter.MinSeconds(rawName), ours / raw);
    benchmark::Shutdown();
    return 0;
}
