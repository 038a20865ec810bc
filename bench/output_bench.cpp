// The page engine on long documents of 60 text lines per page: recording plus the document file
// round trip, rendering to JPEG page images, a PDF file at 300 dpi, the table export of a very
// wide line, reading a damaged 1.5 GB document file, and drawing one page with megabytes of text
// or barcode. "peak_MB" is the process's peak resident memory when the benchmark ends: run one
// benchmark per process (--benchmark_filter) to read its own.
#include "../tests/output/page_abbruch.h"
#include "../tests/support/test_database.h"
#include "gui_main.h"

#include "output/Oreport.h"
#include "output/document_file.h"
#include "output/output.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "output/script_target.h"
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

// A page of 300,000 texts that switch between the first and the last font of a document of
// the argument's number of fonts (the others differ by colour), placed over one page in ten
// columns of 60 lines. Side by side, the arguments show whether a font change costs more with
// more fonts: recording (SetFont finds the equal font, PutText measures), and drawing the page
// as the preview shows it.
constexpr int SwitchTexts = 300'000;

void RecordFontSwitches(OutputDocument& d, int fonts)
{
    d.NewDocument("Schriften");
    d.SetFont("Arial", 10, "", 0);
    for (int i = 1; i + 1 < fonts; ++i)
        d.SetFont("Arial", 10, "", static_cast<Color>(i));
    d.SetFont("Arial", 12, "B", 0);
    for (int i = 0; i < SwitchTexts; ++i) {
        if (i % 2 == 0)
            d.SetFont("Arial", 10, "", 0);
        else
            d.SetFont("Arial", 12, "B", 0);
        d.SetPos((i % 10) * 18.0, ((i / 10) % 60) * 4.2);
        d.PutText(i % 2 == 0 ? "Müller" : "07:58", AlignLeft, 0);
    }
}

void BM_RecordFontSwitches(benchmark::State& state)
{
    const int fonts = static_cast<int>(state.range(0));
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    for (auto _ : state) {
        RecordFontSwitches(d, fonts);
        benchmark::DoNotOptimize(d.Pages.data());
    }
    state.counters["fonts"] = static_cast<double>(d.Fonts.size());
    state.counters["pages"] = static_cast<double>(d.Pages.size());
}
BENCHMARK(BM_RecordFontSwitches)->Arg(2)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_DrawFontSwitches(benchmark::State& state)
{
    const int fonts = static_cast<int>(state.range(0));
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    RecordFontSwitches(d, fonts);
    RenderSettings settings;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RenderPageImage(d, d.Pages[0], settings, PageDevice::Preview).constBits());
    state.counters["fonts"] = static_cast<double>(d.Fonts.size());
}
BENCHMARK(BM_DrawFontSwitches)->Arg(2)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same through a report script's FONT statement: the argument's number of fonts made (each
// of its own name), then 297,000 changes between the first and the last, each with a text.
void BM_ScriptFontSwitches(benchmark::State& state)
{
    const int fonts = static_cast<int>(state.range(0));
    kavor::test::TestDatabase db = kavor::test::TestDatabase::Create();
    QtTextMeasurer qtFonts;
    PollingMeasurer measurer(qtFonts);
    OutputDocument d(measurer, Now);
    DocumentTarget target(d);
    ScriptHost host;
    host.Connection = &db.Connection();
    host.Target = &target;
    host.Measurer = &measurer;
    host.DocumentMeasurer = &measurer;
    host.Now = Now;
    host.HandOver = [](const ScriptHandOver&) {};
    // WHILE takes at most 98 passes: three loops nested, 50 x 50 x 40 for 100,000 fonts.
    const auto nested = [](int outer, int middle, int inner, const std::string& body) {
        return "H01 = 0; WHILE H01 < " + std::to_string(outer)
            + " { H01 = H01 + 1; H02 = 0; WHILE H02 < " + std::to_string(middle)
            + " { H02 = H02 + 1; H03 = 0; WHILE H03 < " + std::to_string(inner)
            + " { H03 = H03 + 1; " + body + " }; }; };\n";
    };
    const std::string script = "H04 = 0;\n"
        + (fonts == 2 ? nested(1, 1, 2, "H04 = H04 + 1; FONT 'Schrift ' ++ H04, 10;")
                      : nested(50, 50, fonts / 2500, "H04 = H04 + 1; FONT 'Schrift ' ++ H04, 10;"))
        + nested(55, 54, 50,
                 "FONT 'Schrift 1', 10; PUT L:5, 'Müller'; FONT 'Schrift ' ++ H04, 12, 'B'; "
                 "PUT L:5, '07:58';");
    host.Source = [&](const std::string&) { return std::optional<std::string>(script); };
    SetScriptHost(&host);
    for (auto _ : state) {
        std::vector<std::string> params;
        if (!RunScript(params, "Schriften", true, 1))
            state.SkipWithError(LastScriptRun().ErrorText.c_str());
    }
    SetScriptHost(nullptr);
    state.counters["fonts"] = static_cast<double>(d.Fonts.size());
    state.counters["texts"] = d.TextCount;
}
BENCHMARK(BM_ScriptFontSwitches)->Arg(2)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One page of a million short texts as a PDF file at 300 dpi and as JPEG pages, with "Abbruch"
// pressed at the progress window's first turn within the page: "after_press_ms" is the time
// from the press to the end of the job. Beside them the same page written whole (no "Abbruch"):
// the time a job took to stop when it finished the page first.
void BM_AbbruchOfALongPage(benchmark::State& state)
{
    const int job = static_cast<int>(state.range(0)); // 0 PDF, 1 JPEG, 2 PDF written whole
    QtTextMeasurer measurer;
    OutputDocument d(measurer, Now);
    kavor::test::LongPage(d, 1'000'000);
    double afterPress = 0;
    for (auto _ : state) {
        kavor::test::TimedAbbruch abbruch;
        if (job < 2)
            abbruch.CancelProgressAfter(3);
        const auto written = job == 1 ? WriteJpegPages(d, BenchFolder() / "lang")
                                      : WriteRasterPdf(d, BenchFolder() / "lang.pdf", 300);
        if (job < 2 && (written || abbruch.pagesDone != 0))
            state.SkipWithError("Abbruch not taken within the page");
        if (job < 2)
            afterPress = abbruch.SecondsSincePressed() * 1000;
    }
    state.counters["after_press_ms"] = afterPress;
}
BENCHMARK(BM_AbbruchOfALongPage)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    const int result = kavor::bench::RunWithApplication<QGuiApplication>(argc, argv);
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / "kavor-bench-output", ec);
    return result;
}
