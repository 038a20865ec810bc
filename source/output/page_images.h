// page_images.h: pages drawn into bitmaps, and the files made of them: one JPEG file per page
// (libjpeg) and a PDF file of page images (our own writer on zlib, the images compressed
// losslessly).
#pragma once

#include "output.h"
#include "picture.h"
#include "render.h"
#include "result.h"

#include <QColor>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavor::output {

enum class PageDevice {
    Preview, // 6 pixels larger each way than the page
    Image,   // PDF and JPEG pages: exactly the page
};

// The most pixels a page bitmap may have: the preview (about A1 at screen resolution; a larger
// page is previewed at a lower resolution), and PDF and JPEG pages (A4 at 1200 dpi).
inline constexpr std::int64_t MaxPreviewPixels = 8'000'000;
inline constexpr std::int64_t MaxPageImagePixels = 140'000'000;

// A page bitmap at s pixels per mm, filled with `background`, outlined with a 1-pixel black line;
// a null image beyond the bounds above. The preview passes the desktop's window colour; PDF and
// JPEG pages are white.
QImage MakePageBitmap(const OutputDocument& doc, double pixelsPerMm, PageDevice device,
                      const QColor& background = Qt::white);
// The bitmap as MakePageBitmap gives it, for the next page to be drawn on.
void ClearPageBitmap(QImage& image, const QColor& background = Qt::white);
// The resolution a preview of the page is drawn at: pixelsPerMm, or less so that the bitmap
// stays within MaxPreviewPixels.
double PreviewPixelsPerMm(const OutputDocument& doc, double pixelsPerMm);
// The page rendered without printer offsets into a fresh bitmap (a preview at
// PreviewPixelsPerMm).
QImage RenderPageImage(const OutputDocument& doc, const tpage& page, const RenderSettings& settings,
                       PageDevice device, const QColor& background = Qt::white);

Result<std::vector<std::uint8_t>> PageImageJpeg(const QImage& image, int quality = 85);

// The result of a page job the user stopped with "Abbruch"; the window shows no box for it. The
// same text as a picture decode's that "Abbruch" stopped, so either way the job ends as one.
inline constexpr const char* OutputCancelledText = PictureStoppedText;
// The result of an output that ran out of memory, e.g. "Zu wenig Arbeitsspeicher für die
// PDF-Datei." The program goes on; a file it was writing is not left behind.
std::string OutOfMemoryText(const std::string& forWhat);

// The progress window of a job over pages, with "Abbruch": one step a page, closed when the job
// ends (unless "Abbruch" closed it already). "Abbruch" is taken while a page is drawn, not only
// between pages: Stop, asked before every record of a page (RenderSettings::stop), lets the
// window take its events every EventsEvery seconds, so that a page of hundreds of thousands of
// records stops within a fraction of a second.
class PageProgress
{
public:
    static constexpr double EventsEvery = 0.05; // seconds between two turns of the window

    // The window opens at once, or with showAfter above 0 only once the job has run that many
    // seconds (a preview's one page, which is nearly always drawn sooner). `seconds` is a steady
    // clock in seconds; empty, the system's.
    PageProgress(const std::string& title, std::size_t pages, double showAfter = 0,
                 std::function<double()> seconds = {});
    ~PageProgress(); // closes the window it opened
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;

    // After a page: the bar moves and the window takes its events; false once "Abbruch" was
    // pressed.
    bool PageDone();
    // While a page is drawn: true once "Abbruch" was pressed. Reads the clock; opens the window
    // when it is due and lets it take its events every EventsEvery seconds.
    bool Stop();
    // Stop, for RenderSettings::stop; the progress must outlive the drawing.
    std::function<bool()> Stopper()
    {
        return [this] { return Stop(); };
    }
    // Whether "Abbruch" was pressed in this job's window.
    bool Cancelled() const { return m_cancelled; }

private:
    // The window shown (opened first when due) and its events taken; whether it is showing.
    bool TurnWindow(double now);

    std::function<double()> m_seconds;
    std::string m_title;
    std::size_t m_pages;
    double m_showAfter;
    double m_lastEvents = 0;
    std::size_t m_done = 0;
    bool m_shown = false, m_cancelled = false;
};

// One file per page: base + "_" + the page number with at least three digits + ".JPG", at 150 dpi
// unless told otherwise. The pages are one set, put in place all or none (SaveFileSet): each page
// is written to a scratch file of its own, and only when every page is written do they replace
// the files of their names. "Abbruch" (OutputCancelledText, taken within a page too) or a failure
// leaves no page of the run and an older set of that name whole; a write-protected page file
// refuses the set before a page is drawn. Files of the name beyond the new pages (the numbers
// that follow the last new page without a gap: an older set's pages, or the user's own files)
// were not written by this run: one question names them before a page is drawn, and only on
// "Ja" are they removed once the new pages are in place; on "Nein" they stay and the new pages
// are written all the same. The question is asked only about a set that can be written either
// way: a page file that may not be written, or a file asked about that may not be deleted
// (write-protected, or in a folder without the right to delete it), refuses the set with the
// reason before the question.
// `ask` puts the question (empty: the standard dialog AskYesNo).
Result<void> WriteJpegPages(const OutputDocument& doc, const std::filesystem::path& base,
                            double pixelsPerMm = 150 / 25.4,
                            const std::function<bool(const std::string&)>& ask = {});
// Every page as one PDF page of 595 x 842 points (842 x 595 for a landscape document), drawn at
// resolution dots per inch; a resolution below 1 draws at the default 200, one above 1200 at 1200.
// Each page image is compressed losslessly (Flate) into the file as soon as it is drawn, so the
// memory holds one page whatever the page count. The progress window offers "Abbruch"
// (OutputCancelledText), taken within a page too; a file that is stopped, fails or runs out of
// memory is not left behind, and an older file of that name stays as it was.
Result<void> WriteRasterPdf(const OutputDocument& doc, const std::filesystem::path& file,
                            int resolution);

} // namespace kavor::output
