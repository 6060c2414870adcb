// Applying a skin at start-up: the sample package, already unpacked (the usual start), applied
// by the skin manager against the raw work of decoding its bitmaps and copying every part's
// rectangle with QImage alone.
#include "bench_report.h"
#include "controls/skin_manager.h"
#include "controls/skin_parts.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

namespace {

// Copies the sample package into a temporary folder on the first call and returns that same path
// on later ones. Both locals are static, so the folder outlives the benchmarks and is removed at
// program exit.
QString PackagePath()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString copy = dir.path() + QStringLiteral("/Forest.vkz");
        QFile::copy(platform::ResourceFolder() + QStringLiteral("Skins/Forest.vkz"), copy);
        return copy;
    }();
    return path;
}

void BM_SkinManagerApplyPackage(benchmark::State& state)
{
    // The path is set before the manager is built, and both stay outside the loop, so only
    // ApplySkin and one part lookup are timed.
    SetSkinPath(PackagePath());
    CSkinManager manager;
    for (auto _ : state) {
        if (!manager.ApplySkin(false)) {
            state.SkipWithError("apply failed");
            // SkipWithError does not leave a range-for loop by itself, hence the break.
            break;
        }
        benchmark::DoNotOptimize(manager.GetPart(12));
    }
}

void BM_QImageDecodeAndCut(benchmark::State& state)
{
    SetSkinPath(PackagePath());
    CSkinManager unpacker;  // leaves the unpacked files in place
    const QString folder = platform::TempFolder() + QStringLiteral("Skins/Forest/");
    for (auto _ : state) {
        // With sources outermost, each bitmap is decoded once per iteration and all its parts are
        // cut while it is loaded.
        for (int source = 0; source < SKIN_SRC_COUNT; ++source) {
            const SkinSourceFile& file = SkinSource(source);
            if (file.fileName == nullptr)
                continue;
            const QImage image(folder + QLatin1String(file.fileName), "BMP");
            for (int part = 1; part < kSkinPartCount; ++part) {
                if (SkinPartCellOf(part).source == source) {
                    // QImage::copy with a rectangle makes a deep copy, so the pixels really are
                    // moved.
                    QImage cut = image.copy(SkinPartCellOf(part).rect());
                    benchmark::DoNotOptimize(cut);
                }
            }
        }
    }
}

BENCHMARK(BM_SkinManagerApplyPackage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageDecodeAndCut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The size of the package file, not of the decoded pixels.
    const double bytes = static_cast<double>(QFile(PackagePath()).size());
    reporter.PrintRates("skin package", bytes, "CSkinManager", "BM_SkinManagerApplyPackage", "QImage",
                        "BM_QImageDecodeAndCut");
    benchmark::Shutdown();
    return 0;
}
