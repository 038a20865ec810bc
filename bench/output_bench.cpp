// The page engine on long documents of 60 text lines per page: recording plus the document file
// round trip, rendering to JPEG page images, a PDF file at 300 dpi, the table export of a very
// wide line, reading a damaged 1.5 GB document file, and drawing one page with megabytes of text
// or barcode. "peak_MB" is the process's peak resident memory when the benchmark ends: run one
// benchmark per process (--benchmark_filter) to read its own.
#include "output/document_file.h"
#include "output/output.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "output/table_export.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kavor::output;

namespace {

constexpr int Pages = 200;
constexpr int LinesPerPage = 60;

double Now()
{
    return 45355.5;
}

void Record(OutputDocument& d, int pages = Pages)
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
    for (int page = 0; page < pages; ++page) {
        for (int line = 0; line < LinesPerPage; ++line) {
            d.PutText("Müller, Jürgen  Personalnummer " + std::to_string(1000 + line), 1, 0);
            d.PutText("07:58", 3, 20);
            d.PutText("1.234,50", 3, 30);
            d.NewLine();
        }
        if (page + 1 < pages)
            d.PageBreak(0);
    }
}

std::filesystem::path BenchFolder()
{
    auto dir = std::filesystem::temp_directory_path() / "kavor-bench-output";
    std::filesystem::create_directories(dir);
    return dir;
}

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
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
            benchmark::DoNotOptimize(
                RenderPageImage(d, page, settings, PageDevice::Image).constBits());
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(Pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOnly200dpi)->Unit(benchmark::kMillisecond)->Iterations(1);

// A month's list as a PDF file at 300 dpi, the argument's number of pages: the peak memory
// shows whether it grows with the page count.
void BM_Pdf300dpi(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    Record(d, pages);
    const auto file = BenchFolder() / "liste.pdf";
    for (auto _ : state) {
        if (!WriteRasterPdf(d, file, 300))
            state.SkipWithError("writing failed");
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Pdf300dpi)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

// The table export of one line of 96,040 texts above 4,900 lines of one text each, as CSV, text
// and HTML (the argument's export type): "file_MB" beside "texts_MB", the document's texts with a
// separator after each and a line break after each line, and their "ratio" show whether the
// file grows with the document or with its lines times its widest line.
void BM_WideLineExport(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    d.NewDocument("Breit");
    for (int i = 0; i < 96'040; ++i)
        d.PutText("x", AlignLeft, 0.001);
    for (int i = 0; i < 4'900; ++i) {
        d.NewLine();
        d.PutText("Zeile " + std::to_string(i), AlignLeft, 0);
    }
    double texts = 0;
    for (const std::string& row : CollectTextRows(d).rows)
        texts += static_cast<double>(row.size() + 2);
    const auto file = BenchFolder() / "breit";
    for (auto _ : state) {
        const ExportTableData table = MakeExportTable(CollectTextRows(d), "Breit");
        if (!WriteExportFile(table, type, file, "04.03.2024"))
            state.SkipWithError("export failed");
    }
    const auto bytes = static_cast<double>(std::filesystem::file_size(file));
    std::filesystem::remove(file);
    state.counters["file_MB"] = bytes / (1 << 20);
    state.counters["texts_MB"] = texts / (1 << 20);
    state.counters["ratio"] = bytes / texts;
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_WideLineExport)
    ->ArgName("type")
    ->Arg(ExportCsv)
    ->Arg(ExportText)
    ->Arg(ExportHtml)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A long table of 100,000 records of four texts of 60 characters (24 MB of texts) written as
// each file type (the argument): what a clerk waits for, and for Excel the library's packing
// plus the reading back of the workbook it wrote.
void BM_LongTableExport(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    ExportTableData table;
    table.title = "Lang";
    table.names = {"a", "b", "c", "d"};
    const std::string cell(60, 'x');
    table.records.assign(100'000, {cell, cell, cell, cell});
    const auto file = BenchFolder() / "lang";
    for (auto _ : state) {
        if (!WriteExportFile(table, type, file, "04.03.2024"))
            state.SkipWithError("export failed");
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
    std::filesystem::remove(file);
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_LongTableExport)
    ->ArgName("type")
    ->Arg(ExportExcel)
    ->Arg(ExportCsv)
    ->Arg(ExportText)
    ->Arg(ExportHtml)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A document file of 1.5 GB (sparse: its head, then nothing) read as a user would load it.
void BM_LoadHugeDocumentFile(benchmark::State& state)
{
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    d.PutText("Kopf", AlignLeft, 0);
    const auto file = BenchFolder() / "gross.qr2";
    if (!SaveDocument(d, file)) {
        state.SkipWithError("save failed");
        return;
    }
    std::filesystem::resize_file(file, std::uintmax_t{1536} << 20);
    for (auto _ : state) {
        OutputDocument back(measurer, Now);
        benchmark::DoNotOptimize(LoadDocument(back, file).Ok());
    }
    std::filesystem::remove(file);
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_LoadHugeDocumentFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// One page with three texts of 8 MB, drawn as the preview shows it.
void BM_DrawLongTexts(benchmark::State& state)
{
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    const std::string text(8 << 20, 'W');
    for (int i = 0; i < 3; ++i) {
        d.PutText(text, AlignLeft, 150);
        d.NewLine();
    }
    RenderSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RenderPageImage(d, d.Pages[0], settings, PageDevice::Preview).constBits());
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_DrawLongTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

// One page with three barcodes (code 2) of 8 MB each, written straight into the page's stream
// as a damaged file holds them, drawn as the preview shows it.
void BM_DrawLongBarcodes(benchmark::State& state)
{
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    BarcodeRecord barcode;
    barcode.code = 2;
    barcode.height = 10;
    barcode.module = 0.4;
    barcode.text.assign(8 << 20, 'A');
    for (int i = 0; i < 3; ++i) {
        barcode.y = 30 + 20 * i;
        WriteRecord(d.Pages[0].Stream, barcode);
    }
    RenderSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RenderPageImage(d, d.Pages[0], settings, PageDevice::Preview).constBits());
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_DrawLongBarcodes)->Unit(benchmark::kMillisecond)->Iterations(1);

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
