#include "page_images.h"

#include "picture.h"
#include "qt_canvas.h"

#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include <hpdf.h>

namespace kavor::output {

namespace {

struct PdfDeleter
{
    void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};
using PdfPtr = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, PdfDeleter>;

// libharu reports through a callback and then through return codes; the callback only notes.
void PdfError(HPDF_STATUS, HPDF_STATUS, void* failed)
{
    *static_cast<bool*>(failed) = true;
}

Result<void> WriteFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        return Failure {"Datei kann nicht geschrieben werden: " + file.string()};
    return {};
}

constexpr int MaxPageBitmapSide = 20000;

// Three bytes a pixel, rows without padding: the raw image form of a PDF.
std::vector<std::uint8_t> PackedRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const auto rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    std::vector<std::uint8_t> out(rowBytes * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.data() + rowBytes * static_cast<std::size_t>(y), rgb.constScanLine(y), rowBytes);
    return out;
}

} // namespace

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
    if (image.isNull())
        return image;
    image.fill(background);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, w - 1, h - 1);
    return image;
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
    while (s > 0 && (std::abs(doc.PageWidth) * s + 7) * (std::abs(doc.PageHeight) * s + 7) >
                        static_cast<double>(MaxPreviewPixels))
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
        return Failure {"Seitenbild kann nicht erzeugt werden"};
    const QImage rgb32 = image.format() == QImage::Format_RGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    return EncodeJpegRows(rgb32.constBits(), rgb32.width(), rgb32.height(),
                          static_cast<std::size_t>(rgb32.bytesPerLine()), PixelLayout::Rgb32, quality);
}

Result<void> WriteJpegPages(const OutputDocument& doc, const std::filesystem::path& base,
                            double pixelsPerMm)
{
    RenderSettings settings;
    settings.pixelsPerMm = pixelsPerMm;
    for (const tpage& page : doc.Pages) {
        const auto jpeg = PageImageJpeg(RenderPageImage(doc, page, settings, PageDevice::Image));
        if (!jpeg)
            return Failure {jpeg.Error()};
        char number[16];
        std::snprintf(number, sizeof number, "_%03d.JPG", page.Number);
        std::filesystem::path file = base;
        file += number;
        if (auto written = WriteFile(file, jpeg->data(), jpeg->size()); !written)
            return written;
    }
    return {};
}

Result<void> WriteRasterPdf(const OutputDocument& doc, const std::filesystem::path& file,
                            int resolution)
{
    if (resolution < 1)
        resolution = 200;
    resolution = std::min(resolution, 1200);
    const Failure failed {"PDF-Datei kann nicht geschrieben werden: " + file.string()};
    bool error = false;
    PdfPtr pdf(HPDF_New(PdfError, &error));
    if (!pdf)
        return failed;
    // Page images are kept losslessly (Flate): JPEG would blur every edge of the text.
    if (HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL) != HPDF_OK)
        return failed;
    RenderSettings settings;
    settings.pixelsPerMm = resolution / 25.4;
    const float width = doc.Landscape ? 842 : 595;
    const float height = doc.Landscape ? 595 : 842;
    for (const tpage& page : doc.Pages) {
        const QImage rendered = RenderPageImage(doc, page, settings, PageDevice::Image);
        if (rendered.isNull())
            return Failure {"Seitenbild kann nicht erzeugt werden"};
        const std::vector<std::uint8_t> rgb = PackedRgb(rendered);
        HPDF_Image image = HPDF_LoadRawImageFromMem(
            pdf.get(), rgb.data(), static_cast<HPDF_UINT>(rendered.width()),
            static_cast<HPDF_UINT>(rendered.height()), HPDF_CS_DEVICE_RGB, 8);
        HPDF_Page pdfPage = HPDF_AddPage(pdf.get());
        if (!image || !pdfPage || error)
            return failed;
        // A viewer showing the page smaller than drawn would otherwise pick every n-th pixel and
        // drop whole one-pixel lines (the cell borders of a chart); smoothed, they stay visible.
        if (HPDF_Dict_AddBoolean(image, "Interpolate", HPDF_TRUE) != HPDF_OK)
            return failed;
        HPDF_Page_SetWidth(pdfPage, width);
        HPDF_Page_SetHeight(pdfPage, height);
        HPDF_Page_DrawImage(pdfPage, image, 0, 0, width, height);
    }
    if (HPDF_SaveToStream(pdf.get()) != HPDF_OK || error)
        return failed;
    std::vector<std::uint8_t> bytes(HPDF_GetStreamSize(pdf.get()));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    if (!bytes.empty() && HPDF_ReadFromStream(pdf.get(), bytes.data(), &size) != HPDF_OK
        && size != bytes.size())
        return failed;
    bytes.resize(size);
    return WriteFile(file, bytes.data(), bytes.size());
}

} // namespace kavor::output
