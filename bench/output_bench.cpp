// The page engine on a 200-page document of 60 text lines per page: recording plus the document
// file round trip, and rendering every page to a JPEG page image at 200 dpi.
#include "output/document_file.h"
#include "output/output.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace kavor::output;

namespace {

constexpr int Pages = 200;
constexpr int LinesPerPage = 60;

double Now() { return 45355.5; }

void Record(OutputDocument& d)
{
    d.NewDocument("Monatsliste");
    d.SetSection(SectionHeader);
    d.SetFont("Arial", 12, "B", 0);
    d.PutText("Monatsliste März 2024", 2, 0);
    d.SetSection(SectionFooter);
    d.SetFont("Arial", 8, "", 0);
    d.PutText("Seite \\PN von \\PC", 4, 180);
    d.SetSection(SectionBody);
    d.SetFont("Arial", 9, "", 0);
    for (int page = 0; page < Pages; ++page) {
        for (int line = 0; line < LinesPerPage; ++line) {
            d.PutText("Müller, Jürgen  Personalnummer " + std::to_string(1000 + line), 1, 0);
            d.PutText("07:58", 3, 20);
            d.PutText("1.234,50", 3, 30);
            d.NewLine();
        }
        if (page + 1 < Pages)
            d.PageBreak(0);
    }
}

std::filesystem::path BenchFolder()
{
    auto dir = std::filesystem::temp_directory_path() / "kavor-bench-output";
    std::filesystem::create_directories(dir);
    return dir;
}

void BM_RecordSaveLoad(benchmark::State& state)
{
    QtTextMeasurer measurer;
    const auto file = BenchFolder() / "liste.qr2";
    for (auto _ : state) {
        OutputDocument d(measurer, Now);
        Record(d);
        if (!SaveDocument(d, file))
            state.SkipWithError("save failed");
        OutputDocument back(measurer, Now);
        if (!LoadDocument(back, file) || back.PageCount != Pages)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back.Pages.data());
    }
    state.counters["pages"] = Pages;
}
BENCHMARK(BM_RecordSaveLoad)->Unit(benchmark::kMillisecond);

void BM_RenderJpegPages200dpi(benchmark::State& state)
{
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    Record(d);
    for (auto _ : state) {
        if (!WriteJpegPages(d, BenchFolder() / "seite", 200 / 25.4))
            state.SkipWithError("writing failed");
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(Pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderJpegPages200dpi)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same pages drawn only, to tell drawing from encoding.
void BM_RenderOnly200dpi(benchmark::State& state)
{
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    Record(d);
    RenderSettings settings;
    settings.pixelsPerMm = 200 / 25.4;
    for (auto _ : state) {
        for (const tpage& page : d.Pages)
            benchmark::DoNotOptimize(RenderPageImage(d, page, settings, PageDevice::Image).constBits());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(Pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOnly200dpi)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kavor-bench-output", ec);
    return 0;
}
