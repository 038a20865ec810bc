// Pictures: decoding a progressive JPEG of many refinement scans (refused) and the costliest one
// still decoded, a picture at the scan bound, dense coded data, with the longest time between two polls of a decode ("Abbruch" waits at most
// that long); recording camera photos for a list of persons; drawing one picture in ten boxes of
// a page. "peak_MB" is the process's peak resident memory when the benchmark ends: run one
// benchmark per process (--benchmark_filter) to read its own.
#include "gui_main.h"
#include "output/output.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "picture.h"
#include "picture_samples.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <variant>

using namespace kavor;
using namespace kavor::output;

namespace {

double PeakMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;
}

// A grey progressive JPEG of 65,496 x 1,832 pixels in 1 + bands * (bits + 1) scans, drawn in a
// box of 30 x 22 mm on the preview: state.range(0) bands, state.range(1) bits.
void BM_DecodeRefinementScans(benchmark::State& state)
{
    const auto jpeg = kavor::test::RefinementJpeg(65496, 1832, static_cast<int>(state.range(0)),
                                                  static_cast<int>(state.range(1)));
    double longestGap = 0;
    bool decoded = false;
    for (auto _ : state) {
        auto last = std::chrono::steady_clock::now();
        const auto picture = DecodePicture(jpeg, FitForBox(113, 83), [&] {
            const auto now = std::chrono::steady_clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double>(now - last).count());
            last = now;
            return false;
        });
        decoded = picture.Ok();
    }
    state.counters["decoded"] = decoded;
    state.counters["file_KB"] = static_cast<double>(jpeg.size()) / 1024;
    state.counters["poll_gap_ms"] = longestGap * 1000;
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_DecodeRefinementScans)
    ->Args({63, 6}) // 442 scans over 1.9 M blocks: refused
    ->Args({4, 6})  // 29 scans: 54 M blocks, the costliest kind still decoded
    ->Args({3, 1})  // 7 scans, as a photo has
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The shape of a photo of many scans, 4000 x 3000 grey pixels in a file of some 35 KB:
// state.range(0) bands of state.range(1) bits. 341 scans go over 63.9 M blocks, just within the
// scan bound: what the scans of a decode cost at most. 401 scans: refused before decoding.
void BM_DecodeAtTheScanBound(benchmark::State& state)
{
    const auto jpeg = kavor::test::RefinementJpeg(4000, 3000, static_cast<int>(state.range(0)),
                                                  static_cast<int>(state.range(1)));
    bool decoded = false;
    for (auto _ : state)
        decoded = DecodePicture(jpeg, FitForBox(480, 480)).Ok();
    state.counters["decoded"] = decoded;
    state.counters["file_KB"] = static_cast<double>(jpeg.size()) / 1024;
}
BENCHMARK(BM_DecodeAtTheScanBound)
    ->Args({34, 9}) // 341 scans
    ->Args({40, 9}) // 401 scans: refused
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A grey picture of noise, width x height, at quality 100 in one scan of the DC coefficients and,
// for the AC coefficients, a first scan that leaves out `levels` low bits and one refinement scan
// for each: refinement data as dense as it comes, a correction bit for each coefficient.
std::vector<std::uint8_t> DenseRefinementJpeg(int width, int height, int levels)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    std::vector<jpeg_scan_info> scans;
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scans.push_back(scan); // DC
    scan.Ss = 1;
    scan.Se = 63;
    scan.Al = levels;
    scans.push_back(scan);
    for (int al = levels - 1; al >= 0; --al) {
        scan.Ah = al + 1;
        scan.Al = al;
        scans.push_back(scan);
    }
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
    std::uint32_t seed = 1;
    while (info.next_scanline < info.image_height) {
        for (auto& v : row)
            v = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The coded data a decode goes through besides its scans: 8000 x 7000 pixels of noise, all in
// one AC scan or with 10 refinement scans of dense data (each some 58 MB). "ms_per_MB" times a
// file of MaxPictureFileBytes is what such a file costs.
void BM_DecodeCodedData(benchmark::State& state)
{
    const auto jpeg = DenseRefinementJpeg(8000, 7000, static_cast<int>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(DecodePicture(jpeg, FitForBox(480, 480)).Ok());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mb = static_cast<double>(jpeg.size()) / (1 << 20);
    state.counters["file_MB"] = mb;
    state.counters["ms_per_MB"] = seconds * 1000 / mb;
}
BENCHMARK(BM_DecodeCodedData)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

// One photo of 16 Mpx recorded for a box of 30 x 22 mm.
void BM_RecordPhoto(benchmark::State& state)
{
    const auto photo = kavor::test::Photo16Mpx();
    FixedWidthMeasurer measurer{96};
    std::size_t recorded = 0;
    for (auto _ : state) {
        OutputDocument d(measurer, [] { return 45355.5; });
        recorded = *d.PutPictureStream(photo, 30, 22);
    }
    state.counters["photo_KB"] = static_cast<double>(photo.size()) / 1024;
    state.counters["recorded_KB"] = static_cast<double>(recorded) / 1024;
}
BENCHMARK(BM_RecordPhoto)->Unit(benchmark::kMillisecond);

// A list of 98 persons, a photo of 16 Mpx each at 30 x 22 mm: the document's size.
void BM_Record98Photos(benchmark::State& state)
{
    const auto photo = kavor::test::Photo16Mpx();
    FixedWidthMeasurer measurer{96};
    std::size_t total = 0;
    for (auto _ : state) {
        OutputDocument d(measurer, [] { return 45355.5; });
        total = 0;
        for (int i = 0; i < 98; ++i) {
            total += *d.PutPictureStream(photo, 30, 22);
            d.NewLine();
        }
    }
    state.counters["document_MB"] = static_cast<double>(total) / (1 << 20);
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Record98Photos)->Unit(benchmark::kMillisecond)->Iterations(1);

// A page of a document file with one photo of 16 Mpx in ten boxes of 10 to 100 mm, drawn as the
// preview shows it and then as a PDF page of 200 dpi, each time a photo of bytes of its own (so
// that nothing decoded before serves it).
void BM_DrawTenBoxes(benchmark::State& state)
{
    QtTextMeasurer measurer;
    std::vector<std::vector<std::uint8_t>> photos;
    for (std::uint32_t i = 0; i < 3; ++i)
        photos.push_back(kavor::test::Photo16Mpx(100 + i));
    std::size_t next = 0;
    const double pixelsPerMm = static_cast<double>(state.range(0)) / 25.4;
    for (auto _ : state) {
        state.PauseTiming();
        OutputDocument d(measurer, [] { return 45355.5; });
        for (int i = 1; i <= 10; ++i) {
            PictureRecord r;
            r.x = 10;
            r.y = 2.5 * i * i;
            r.width = 10 * i;
            r.height = 7.5 * i;
            r.jpeg = photos[next % photos.size()];
            WriteRecord(d.Pages[0].Stream, r);
        }
        ++next;
        RenderSettings settings;
        settings.pixelsPerMm = pixelsPerMm;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            RenderPageImage(d, d.Pages[0], settings, PageDevice::Image).constBits());
    }
    state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_DrawTenBoxes)->Arg(96)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return kavor::bench::RunWithApplication<QGuiApplication>(argc, argv);
}
