// Running out of memory on the output paths: every allocation of a document's load and save, a
// table export, a PDF file and a set of JPEG pages fails in turn, and each run ends in success or
// in a German message, with no half file and no helper file left. The program's operator new is
// replaced in this test program only, and fails only while a test arms it.
#include "output_fixture.h"

#include "ordinary_user.h"
#include "output/document_file.h"
#include "output/page_images.h"
#include "output/qt_canvas.h"
#include "output/table_export.h"
#include "shell/divdialogs.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>

namespace {

std::atomic<long> g_failAt{0}; // 0: no allocation fails
std::atomic<long> g_allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    const long failAt = g_failAt.load(std::memory_order_relaxed);
    if (failAt > 0 && g_allocations.fetch_add(1, std::memory_order_relaxed) + 1 == failAt)
        throw std::bad_alloc();
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

// Runs `work` with the n-th allocation failing, for n = 1, 2, ... until a run needs fewer
// allocations than that; returns the number of runs that failed.
int EveryAllocationFails(const std::function<Result<void>()>& work,
                         const std::function<void(const Result<void>&)>& check)
{
    int failed = 0;
    for (long n = 1;; ++n) {
        g_allocations = 0;
        g_failAt = n;
        Result<void> result;
        try {
            result = work();
        } catch (...) {
            g_failAt = 0;
            ADD_FAILURE() << "an exception left the output path at allocation " << n;
            return failed;
        }
        g_failAt = 0;
        const bool reached = g_allocations >= n;
        check(result);
        if (!result)
            ++failed;
        if (!reached)
            return failed;
    }
}

// No file beside the target that a failed write left.
bool OnlyTheTarget(const std::filesystem::path& folder, const std::filesystem::path& target,
                   const Result<void>& result)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path() == target && result)
            continue;
        // The target itself after a failure, or a helper of its name ("ziel.qr2.Ab12Cd").
        if (entry.path() == target
            || entry.path().filename().string().starts_with(target.filename().string() + ".")) {
            ADD_FAILURE() << entry.path();
            return false;
        }
    }
    return true;
}

void Fill(OutputDocument& d)
{
    d.NewDocument("Monatsliste März");
    d.SetSection(SectionHeader);
    d.PutText("Kopf", AlignLeft, 0);
    d.SetSection(SectionBody);
    for (int page = 1; page <= 3; ++page) {
        if (page > 1)
            d.PageBreak(0);
        d.PutText("Name", AlignLeft, 40);
        d.PutText("Stunden", AlignLeft, 40);
        d.NewLine();
        d.PutText("Müller", AlignLeft, 40);
        d.PutText("1.234,50", AlignRight, 30);
    }
}

} // namespace

TEST(OutOfMemory, DocumentFilesLoadAndSaveOrSaySo)
{
    kavor::test::TempDir dir;
    FixedDoc f;
    Fill(f.doc);
    const auto source = dir.Path() / "quelle.qr2";
    ASSERT_TRUE(SaveDocument(f.doc, source));

    const auto target = dir.Path() / "ziel.qr2";
    const int saves = EveryAllocationFails(
        [&] {
            std::filesystem::remove(target);
            return SaveDocument(f.doc, target);
        },
        [&](const Result<void>& r) {
            if (!r) {
                EXPECT_EQ(r.Error(),
                          "Zu wenig Arbeitsspeicher für die Datei " + target.string() + ".");
            }
            EXPECT_TRUE(OnlyTheTarget(dir.Path(), target, r));
        });
    EXPECT_GT(saves, 0);

    FixedDoc b;
    const int loads = EveryAllocationFails(
        [&] { return LoadDocument(b.doc, source); },
        [&](const Result<void>& r) {
            if (!r) {
                EXPECT_EQ(r.Error(),
                          "Zu wenig Arbeitsspeicher für die Datei " + source.string() + ".");
            }
        });
    EXPECT_GT(loads, 0);
}

TEST(OutOfMemory, TableExportsAreWrittenWholeOrNotAtAll)
{
    FixedDoc f;
    Fill(f.doc);
    const ExportTableData table = MakeExportTable(CollectTextRows(f.doc), "Stunden");
    for (int type : {ExportCsv, ExportText, ExportHtml, ExportExcel}) {
        SCOPED_TRACE(type);
        kavor::test::TempDir dir;
        const auto file = dir.Path() / "export";
        const int failed = EveryAllocationFails(
            [&] { return WriteExportFile(table, type, file, "04.03.2024"); },
            [&](const Result<void>& r) {
                if (!r) {
                    EXPECT_EQ(r.Error(), "Zu wenig Arbeitsspeicher für den Export.");
                }
                EXPECT_TRUE(OnlyTheTarget(dir.Path(), file, r));
            });
        EXPECT_GT(failed, 0);
    }
}

TEST(OutOfMemory, PdfFilesAreWrittenWholeOrNotAtAll)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    Fill(d);
    const auto file = dir.Path() / "liste.pdf";
#if defined(__SANITIZE_ADDRESS__)
    // Qt is built without exception handling: what its own frames and caches held when the
    // allocation failed is not freed on the way out. That is Qt's, not the writer's, and not
    // reported.
    __lsan_disable();
#endif
    ASSERT_TRUE(WriteRasterPdf(d, file, 30)); // the fonts and glyphs Qt keeps are made
    std::filesystem::remove(file);
    const int failed = EveryAllocationFails(
        [&] { return WriteRasterPdf(d, file, 30); },
        [&](const Result<void>& r) {
            if (!r) {
                EXPECT_EQ(r.Error(), "Zu wenig Arbeitsspeicher für die PDF-Datei.");
            }
            EXPECT_TRUE(OnlyTheTarget(dir.Path(), file, r));
            std::filesystem::remove(file);
        });
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_GT(failed, 0);
}

// The JPEG pages are one set: a run that runs out of memory anywhere leaves no page of its own
// and no helper file, and an older set of that name whole, its page beyond the new ones too.
TEST(OutOfMemory, JpegPagesAreWrittenAllOrNone)
{
    kavor::test::TempDir dir;
    QtTextMeasurer measurer;
    OutputDocument d(measurer, [] { return PinnedNow(); });
    Fill(d);
    const auto base = dir.Path() / "seite";
    const auto older = [&] {
        for (int page = 1; page <= 4; ++page)
            std::ofstream(dir.Path() / ("seite_00" + std::to_string(page) + ".JPG"))
                << "alt " << page;
    };
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable(); // as for the PDF file: what Qt's frames held is not freed on the way out
#endif
    ASSERT_TRUE(WriteJpegPages(d, base, 30 / 25.4)); // the fonts and glyphs Qt keeps are made
    older();
    // "Die Bilddatei seite_004.JPG … Soll sie gelöscht werden?": "Ja" for every run that asks.
    dialogs::Recorder recorder;
    recorder.QueueAnswers({true});
    const int failed = EveryAllocationFails(
        [&] { return WriteJpegPages(d, base, 30 / 25.4); },
        [&](const Result<void>& r) {
            recorder.Clear();
            if (recorder.PendingAnswers() == 0)
                recorder.QueueAnswers({true});
            if (r) {
                EXPECT_EQ(
                    kavor::test::FolderNames(dir.Path()),
                    (std::vector<std::string>{"seite_001.JPG", "seite_002.JPG", "seite_003.JPG"}));
                older();
                return;
            }
            EXPECT_EQ(r.Error(), "Zu wenig Arbeitsspeicher für die JPEG-Dateien.");
            EXPECT_EQ(kavor::test::FolderNames(dir.Path()),
                      (std::vector<std::string>{"seite_001.JPG", "seite_002.JPG", "seite_003.JPG",
                                                "seite_004.JPG"}));
            for (int page = 1; page <= 4; ++page) {
                std::ifstream in(dir.Path() / ("seite_00" + std::to_string(page) + ".JPG"));
                std::string text;
                std::getline(in, text);
                EXPECT_EQ(text, "alt " + std::to_string(page));
            }
        });
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_GT(failed, 0);
}
