#include "page_images.h"

#include "picture.h"
#include "qt_canvas.h"
#include "save_file.h"
#include "shell/divdialogs.h"

#include <QPainter>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

namespace kavor::output {

namespace {

constexpr int MaxPageBitmapSide = 20000;

// A PDF file of page images, written as the pages come: each image is compressed losslessly
// (Flate; JPEG would blur every edge of the text) straight into the file, so the memory holds one
// page whatever the page count. A PDF library such as libharu keeps every image it is given until
// the document is saved (26 MB a page at 300 dpi) and cannot write a page before the end; a page
// of pixels is a handful of objects.
//
// Objects: 1 the catalogue, 2 the page tree; page k (from 0) has its image 3 + 4k, the image's
// length 4 + 4k (known only once the image is compressed), its content 5 + 4k and the page
// itself 6 + 4k. The page tree and the catalogue go last, with the cross-reference table.
class RasterPdf
{
public:
    explicit RasterPdf(std::ostream& out)
        : m_out(out)
    {
        Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    }

    // rgb32: a page bitmap (QImage::Format_RGB32) shown on a page of width x height points.
    bool AddPage(const QImage& rgb32, int width, int height)
    {
        const int first = 3 + 4 * static_cast<int>(m_pages++);
        Begin(first);
        Put("<<\n/Type /XObject\n/Subtype /Image\n/Width " + Number(rgb32.width()) + "\n/Height "
            + Number(rgb32.height())
            // A viewer showing the page smaller than drawn would otherwise pick every n-th pixel
            // and drop whole one-pixel lines (the cell borders of a chart); smoothed, they stay.
            + "\n/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Interpolate true\n"
              "/Filter /FlateDecode\n/Length "
            + Number(first + 1) + " 0 R\n>>\nstream\n");
        const std::uint64_t start = m_offset;
        if (!Deflate(rgb32))
            return false;
        const std::uint64_t length = m_offset - start;
        Put("\nendstream\nendobj\n");
        Begin(first + 1);
        Put(Number(length) + "\nendobj\n");
        const std::string content =
            "q\n" + Number(width) + " 0 0 " + Number(height) + " 0 0 cm\n/Im1 Do\nQ\n";
        Begin(first + 2);
        Put("<<\n/Length " + Number(content.size()) + "\n>>\nstream\n" + content
            + "\nendstream\nendobj\n");
        Begin(first + 3);
        Put("<<\n/Type /Page\n/MediaBox [ 0 0 " + Number(width) + " " + Number(height)
            + " ]\n/Parent 2 0 R\n/Resources <<\n/ProcSet [ /PDF /ImageC ]\n/XObject << /Im1 "
            + Number(first) + " 0 R >>\n>>\n/Contents " + Number(first + 2) + " 0 R\n>>\nendobj\n");
        return m_out.good();
    }

    bool Finish()
    {
        Begin(2);
        std::string kids;
        for (std::size_t k = 0; k < m_pages; ++k)
            kids += Number(6 + 4 * k) + " 0 R ";
        Put("<<\n/Type /Pages\n/Kids [ " + kids + "]\n/Count " + Number(m_pages)
            + "\n>>\nendobj\n");
        Begin(1);
        Put("<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n");
        const std::uint64_t xref = m_offset;
        Put("xref\n0 " + Number(m_objects.size() + 1) + "\n0000000000 65535 f \n");
        for (std::uint64_t at : m_objects) {
            char line[21];
            std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                          static_cast<unsigned long long>(at));
            Put(line);
        }
        Put("trailer\n<<\n/Size " + Number(m_objects.size() + 1) + "\n/Root 1 0 R\n>>\nstartxref\n"
            + Number(xref) + "\n%%EOF\n");
        return m_out.good();
    }

private:
    template <typename T> static std::string Number(T value)
    {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    }

    void Put(std::string_view text)
    {
        m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
        m_offset += text.size();
    }

    void Begin(int object)
    {
        const auto index = static_cast<std::size_t>(object - 1);
        if (m_objects.size() <= index)
            m_objects.resize(index + 1);
        m_objects[index] = m_offset;
        Put(Number(object) + " 0 obj\n");
    }

    // The pixels as rows of three bytes, red first, without padding: the image form of a PDF.
    bool Deflate(const QImage& rgb32)
    {
        // Level 3 writes a page in half the time of the default level, for files about 9 %
        // larger: the time is the clerk's, for every page of a long list.
        z_stream z{};
        if (deflateInit(&z, 3) != Z_OK)
            return false;
        struct End
        {
            z_stream& z;
            ~End() { deflateEnd(&z); }
        } end{z};
        const auto width = static_cast<std::size_t>(rgb32.width());
        std::vector<unsigned char> row(width * 3), out(1 << 16);
        const int rows = rgb32.height();
        for (int y = 0; y < rows; ++y) {
            const auto* pixel = reinterpret_cast<const QRgb*>(rgb32.constScanLine(y));
            for (std::size_t x = 0; x < width; ++x) {
                row[3 * x] = static_cast<unsigned char>(qRed(pixel[x]));
                row[3 * x + 1] = static_cast<unsigned char>(qGreen(pixel[x]));
                row[3 * x + 2] = static_cast<unsigned char>(qBlue(pixel[x]));
            }
            z.next_in = row.data();
            z.avail_in = static_cast<uInt>(row.size());
            const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
            int rc = Z_OK;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&z, flush);
                if (rc == Z_STREAM_ERROR)
                    return false;
                Put(std::string_view(reinterpret_cast<const char*>(out.data()),
                                     out.size() - z.avail_out));
            } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
            if (!m_out.good())
                return false;
        }
        return true;
    }

    std::ostream& m_out;
    std::uint64_t m_offset = 0;
    std::size_t m_pages = 0;
    std::vector<std::uint64_t> m_objects; // the offset of object n at n - 1
};

} // namespace

std::string OutOfMemoryText(const std::string& forWhat)
{
    return "Zu wenig Arbeitsspeicher für " + forWhat + ".";
}

PageProgress::PageProgress(const std::string& title, std::size_t pages, double showAfter,
                           std::function<double()> seconds)
    : m_seconds(std::move(seconds))
    , m_title(title)
    , m_pages(pages)
    , m_showAfter(showAfter)
{
    if (!m_seconds)
        m_seconds = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
    const double now = m_seconds();
    m_lastEvents = now;
    if (m_showAfter <= 0) {
        TurnWindow(now);
        return;
    }
    m_showAfter += now; // from now on the moment the window is due
}

PageProgress::~PageProgress()
{
    if (m_shown)
        CloseProgress();
}

bool PageProgress::TurnWindow(double now)
{
    if (!m_shown) {
        if (m_showAfter > 0 && now < m_showAfter)
            return false;
        m_shown = true;
        StartProgress(m_title, true);
        SetProgressMax(static_cast<int>(std::clamp<std::size_t>(m_pages, 1, INT_MAX)));
    }
    m_lastEvents = now;
    SetProgressPosition(static_cast<int>(std::min<std::size_t>(m_done, INT_MAX)));
    // Once pressed, "Abbruch" stays: the window is closed, a later job's clears the flag.
    m_cancelled = m_cancelled || ProgressCancelled();
    return true;
}

bool PageProgress::PageDone()
{
    ++m_done;
    TurnWindow(m_seconds());
    return !m_cancelled;
}

bool PageProgress::Stop()
{
    if (m_cancelled)
        return true;
    const double now = m_seconds();
    if (m_shown && now - m_lastEvents < EventsEvery)
        return false;
    TurnWindow(now);
    return m_cancelled;
}

QImage MakePageBitmap(const OutputDocument& doc, double pixelsPerMm, PageDevice device,
                      const QColor& background)
{
    const int extra = device == PageDevice::Preview ? 6 : 0;
    const int w = std::max(1, Px(doc.PageWidth * pixelsPerMm) + extra);
    const int h = std::max(1, Px(doc.PageHeight * pixelsPerMm) + extra);
    // A page size read from a damaged file must not ask for gigabytes.
    const std::int64_t most = device == PageDevice::Preview ? MaxPreviewPixels : MaxPageImagePixels;
    if (w > MaxPageBitmapSide || h > MaxPageBitmapSide || static_cast<std::int64_t>(w) * h > most)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (!image.isNull())
        ClearPageBitmap(image, background);
    return image;
}

void ClearPageBitmap(QImage& image, const QColor& background)
{
    image.fill(background);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
}

double PreviewPixelsPerMm(const OutputDocument& doc, double pixelsPerMm)
{
    // The page with its 6 extra pixels each way, at most MaxPreviewPixels.
    const double w = std::abs(doc.PageWidth) * pixelsPerMm + 7;
    const double h = std::abs(doc.PageHeight) * pixelsPerMm + 7;
    const double pixels = w * h;
    if (!std::isfinite(pixels) || pixels <= static_cast<double>(MaxPreviewPixels))
        return pixelsPerMm;
    const double area = std::abs(doc.PageWidth * doc.PageHeight);
    if (!std::isfinite(area) || area <= 0)
        return pixelsPerMm;
    // Solve (W s + 7)(H s + 7) <= most from below: s = sqrt(most / (W H)) leaves room enough
    // once the constant's share is taken off.
    double s = std::sqrt(static_cast<double>(MaxPreviewPixels) / area);
    while (s > 0
           && (std::abs(doc.PageWidth) * s + 7) * (std::abs(doc.PageHeight) * s + 7)
               > static_cast<double>(MaxPreviewPixels))
        s *= 0.99;
    return s;
}

QImage RenderPageImage(const OutputDocument& doc, const tpage& page, const RenderSettings& settings,
                       PageDevice device, const QColor& background)
{
    RenderSettings plain = settings;
    plain.printing = false;
    if (device == PageDevice::Preview)
        plain.pixelsPerMm = PreviewPixelsPerMm(doc, settings.pixelsPerMm);
    QImage image = MakePageBitmap(doc, plain.pixelsPerMm, device, background);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    QtCanvas canvas(painter);
    RenderPage(doc, page, canvas, plain);
    return image;
}

Result<std::vector<std::uint8_t>> PageImageJpeg(const QImage& image, int quality)
{
    if (image.isNull())
        return Failure{"Seitenbild kann nicht erzeugt werden"};
    const QImage rgb32 = image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    return EncodeJpegRows(rgb32.constBits(), rgb32.width(), rgb32.height(),
                          static_cast<std::size_t>(rgb32.bytesPerLine()), PixelLayout::Rgb32,
                          quality);
}

namespace {

// The file of page `number` of a JPEG set: base_001.JPG.
std::filesystem::path JpegPageFile(const std::filesystem::path& base, std::int64_t number)
{
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%03lld.JPG", static_cast<long long>(number));
    std::filesystem::path file = base;
    file += suffix;
    return file;
}

// The question before files of the set's name that the run did not write are deleted.
std::string DropQuestion(const std::vector<std::filesystem::path>& files)
{
    const std::string first = files.front().filename().string();
    if (files.size() == 1)
        return "Die Bilddatei " + first
            + " gehört zu keiner Seite dieses Dokuments. Soll sie gelöscht werden?";
    const std::string last = files.back().filename().string();
    return "Die Bilddateien " + first + (files.size() == 2 ? " und " : " bis ") + last
        + " gehören zu keiner Seite dieses Dokuments. Sollen sie gelöscht werden?";
}

} // namespace

Result<void> WriteJpegPages(const OutputDocument& doc, const std::filesystem::path& base,
                            double pixelsPerMm, const std::function<bool(const std::string&)>& ask)
{
    try {
        std::vector<std::filesystem::path> targets;
        targets.reserve(doc.Pages.size());
        std::int64_t last = 0;
        for (const tpage& page : doc.Pages) {
            targets.push_back(JpegPageFile(base, page.Number));
            last = std::max<std::int64_t>(last, page.Number);
        }
        // Files of the name beyond the new pages (the numbers that follow without a gap), an
        // older set's say, go only when the user agrees: this run did not write them. Asked
        // before the pages are drawn, while the clerk who chose the name is there, and only
        // once the set is known to be writable as answered: every page may be written and
        // every file asked about deleted, else the set is refused with the reason at once.
        std::vector<std::filesystem::path> dropped;
        for (std::int64_t number = last + 1;; ++number) {
            std::filesystem::path file = JpegPageFile(base, number);
            std::error_code ec;
            const auto status = std::filesystem::symlink_status(file, ec);
            if (!std::filesystem::is_regular_file(status) && !std::filesystem::is_symlink(status))
                break;
            dropped.push_back(std::move(file));
        }
        const std::string question = dropped.empty() ? std::string() : DropQuestion(dropped);
        SaveFileSet set(std::move(targets), std::move(dropped));
        if (!set.IsOpen())
            return set.Failure();
        if (!question.empty() && !(ask ? ask : AskYesNo)(question))
            set.KeepDropped();
        RenderSettings settings;
        settings.pixelsPerMm = pixelsPerMm;
        PageProgress progress("JPEG-Dateien werden geschrieben", doc.Pages.size());
        settings.stop = progress.Stopper();
        for (std::size_t i = 0; i < doc.Pages.size(); ++i) {
            const QImage image = RenderPageImage(doc, doc.Pages[i], settings, PageDevice::Image);
            if (progress.Cancelled())
                return Failure{OutputCancelledText};
            const auto jpeg = PageImageJpeg(image);
            if (!jpeg)
                return Failure{jpeg.Error()};
            const std::string_view bytes(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());
            if (auto written = set.Write(i, bytes); !written)
                return written;
            if (!progress.PageDone())
                return Failure{OutputCancelledText};
        }
        return set.Commit();
    } catch (const std::bad_alloc&) {
        return Failure{OutOfMemoryText("die JPEG-Dateien")};
    }
}

Result<void> WriteRasterPdf(const OutputDocument& doc, const std::filesystem::path& file,
                            int resolution)
{
    if (resolution < 1)
        resolution = 200;
    resolution = std::min(resolution, 1200);
    try {
        SaveFile part(file);
        const auto cannotWrite = [&] {
            const std::string reason = part.Reason();
            return Failure{"PDF-Datei kann nicht geschrieben werden: " + file.string()
                           + (reason.empty() ? "" : " (" + reason + ")")};
        };
        if (!part.IsOpen())
            return cannotWrite();
        RenderSettings settings;
        settings.pixelsPerMm = resolution / 25.4;
        const int width = doc.Landscape ? 842 : 595;
        const int height = doc.Landscape ? 595 : 842;
        // One bitmap for every page: a fresh one of 35 MB a page cost more in the system's
        // clearing of memory than in drawing.
        QImage bitmap = MakePageBitmap(doc, settings.pixelsPerMm, PageDevice::Image);
        if (bitmap.isNull())
            return Failure{"Seitenbild kann nicht erzeugt werden"};
        RasterPdf pdf(part.Out());
        PageProgress progress("PDF-Datei wird geschrieben", doc.Pages.size());
        settings.stop = progress.Stopper();
        for (const tpage& page : doc.Pages) {
            if (&page != &doc.Pages.front())
                ClearPageBitmap(bitmap, Qt::white);
            bool whole = false;
            {
                QPainter painter(&bitmap);
                QtCanvas canvas(painter);
                whole = RenderPage(doc, page, canvas, settings);
            }
            if (!whole)
                return Failure{OutputCancelledText};
            if (!pdf.AddPage(bitmap, width, height))
                return cannotWrite();
            if (!progress.PageDone())
                return Failure{OutputCancelledText};
        }
        if (!pdf.Finish() || !part.Commit())
            return cannotWrite();
        return {};
    } catch (const std::bad_alloc&) {
        return Failure{OutOfMemoryText("die PDF-Datei")};
    }
}

} // namespace kavor::output
