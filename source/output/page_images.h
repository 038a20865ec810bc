// page_images.h: pages drawn into bitmaps, and the files made of them: one JPEG file per page
// (libjpeg) and a PDF file of page images (libharu, the images compressed losslessly).
#pragma once

#include "output.h"
#include "render.h"
#include "result.h"

#include <QColor>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The result of a page job the user stopped with "Abbruch"; the window shows no box for it.
inline constexpr const char* OutputCancelledText = "Abbruch durch den Benutzer";
// The result of an output that ran out of memory, e.g. "Zu wenig Arbeitsspeicher für die
// PDF-Datei." The program goes on; a file it was writing is not left behind.
std::string OutOfMemoryText(const std::string& forWhat);

// The progress window of a job over pages, with "Abbruch": opened with the job, one step a page,
// closed when the job ends (unless "Abbruch" closed it already).
class PageProgress
{
public:
    PageProgress(const std::string& title, std::size_t pages);
    ~PageProgress();
    PageProgress(const PageProgress&) = delete;
    PageProgress& operator=(const PageProgress&) = delete;
    // After a page: the bar moves and the window takes its events; false once "Abbruch" was
    // pressed.
    bool PageDone();

private:
    std::size_t m_done = 0;
};

// One file per page: base + "_" + the page number with at least three digits + ".JPG", at 150 dpi
// unless told otherwise. Each file is written whole or not at all; "Abbruch" in the progress
// window stops before the next page (OutputCancelledText), the pages written so far stay.
Result<void> WriteJpegPages(const OutputDocument& doc, const std::filesystem::path& base,
                            double pixelsPerMm = 150 / 25.4);
// Every page as one PDF page of 595 x 842 points (842 x 595 for a landscape document), drawn at
// resolution dots per inch; a resolution below 1 draws at the default 200, one above 1200 at 1200.
// Each page image is compressed losslessly (Flate) into the file as soon as it is drawn, so the
// memory holds one page whatever the page count. The progress window offers "Abbruch"
// (OutputCancelledText); a file that is stopped, fails or runs out of memory is not left behind,
// and an older file of that name stays as it was.
Result<void> WriteRasterPdf(const OutputDocument& doc, const std::filesystem::path& file,
                            int resolution);

} // namespace kavor::output
