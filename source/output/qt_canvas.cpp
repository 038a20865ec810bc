#include "qt_canvas.h"

#include "barcode.h"
#include "picture.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kavor::output {

namespace {

void EnsureSubstitutes()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        return true;
    }();
    (void)done;
}

} // namespace

QColor ToQColor(Color color)
{
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

ScaledFont MakeFont(const tfnt& font, double pixelsPerInch)
{
    EnsureSubstitutes();
    QFont f(QString::fromStdString(font.Name));
    f.setPixelSize(ReferencePixelSize);
    f.setBold(font.Style.find('B') != std::string::npos);
    f.setItalic(font.Style.find('I') != std::string::npos);
    f.setUnderline(font.Style.find('U') != std::string::npos);
    f.setHintingPreference(QFont::PreferNoHinting); // the same widths on every machine
    f.setKerning(false);
    // Sizes from a script may be anything; the drawn size stays positive and sane.
    const double pixels = std::abs(static_cast<double>(font.Size)) * pixelsPerInch / 72;
    return {f, std::clamp(pixels, 1.0, 4000.0) / ReferencePixelSize};
}

namespace {

// Whole pixels that hold a fractional advance (a hair above a whole number stays that number).
int CoveringPixels(qreal advance)
{
    return static_cast<int>(std::ceil(std::clamp<qreal>(advance, 0, 1e9) - 1e-6));
}

} // namespace

QtTextMeasurer::QtTextMeasurer(double pixelsPerInch)
    : m_ppi(pixelsPerInch)
{
}

int QtTextMeasurer::TextWidth(const tfnt& font, std::string_view utf8)
{
    const Key key {font.Name, font.Size, font.Style};
    auto it = m_metrics.find(key);
    if (it == m_metrics.end()) {
        const ScaledFont f = MakeFont(font, m_ppi);
        it = m_metrics.emplace(key, std::make_pair(QFontMetricsF(f.font), f.scale)).first;
    }
    const auto& [metrics, scale] = it->second;
    return CoveringPixels(
        metrics.horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
        * scale);
}

QtCanvas::QtCanvas(QPainter& painter)
    : m_painter(painter)
    , m_textColor(Qt::black)
{
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void QtCanvas::SetFont(const tfnt& font, double pixelsPerInch)
{
    m_font = MakeFont(font, pixelsPerInch);
    m_metrics.emplace(m_font.font);
    // Drawn from the nearest whole size, scaled the rest of the way: the same widths as the
    // reference size gives, at the cost of a near-identity transform only.
    const double pixels = m_font.scale * ReferencePixelSize;
    const int whole = std::max(1, static_cast<int>(std::lround(pixels)));
    m_drawFont = m_font.font;
    m_drawFont.setPixelSize(whole);
    m_drawScale = pixels / whole;
    m_textColor = ToQColor(font.Color);
}

int QtCanvas::TextWidth(std::string_view utf8)
{
    if (!m_metrics)
        SetFont(tfnt {}, m_painter.device() ? m_painter.device()->logicalDpiY() : 96);
    return CoveringPixels(
        m_metrics->horizontalAdvance(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())))
        * m_font.scale);
}

void QtCanvas::DrawText(int x, int y, const PixelRect& clip, std::string_view utf8)
{
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return;
    if (!m_metrics)
        SetFont(tfnt {}, m_painter.device() ? m_painter.device()->logicalDpiY() : 96);
    m_painter.save();
    m_painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    m_painter.setPen(m_textColor);
    m_painter.setFont(m_drawFont);
    m_painter.translate(x, y + m_metrics->ascent() * m_font.scale);
    m_painter.scale(m_drawScale, m_drawScale);
    m_painter.drawText(QPointF(0, 0), QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    m_painter.restore();
}

void QtCanvas::DrawLine(int x1, int y1, int x2, int y2, int penWidth, Color color)
{
    m_painter.setPen(QPen(ToQColor(color), std::max(0, penWidth), Qt::SolidLine, Qt::FlatCap));
    m_painter.drawLine(x1, y1, x2, y2);
}

void QtCanvas::DrawRectangle(const PixelRect& rect, int penWidth, Color pen, Color fill)
{
    m_painter.save();
    m_painter.setPen(QPen(ToQColor(pen), std::max(0, penWidth), Qt::SolidLine, Qt::SquareCap,
                          Qt::MiterJoin));
    m_painter.setBrush(ToQColor(fill));
    // The right and bottom edges are exclusive, as the positions say.
    m_painter.drawRect(QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
    m_painter.restore();
}

void QtCanvas::DrawPicture(const PixelRect& rect, const Picture& picture)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    m_painter.drawImage(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top), image);
}

void QtCanvas::DrawBarcode(const BarcodeDraw& barcode)
{
    const std::vector<int> runs = BarcodeRuns(barcode.code, barcode.text);
    if (runs.empty() || barcode.height <= 0)
        return;
    // Damaged values are held to sane ones so that no sum below overflows.
    const int module = std::clamp(barcode.module, 1, 100000);
    m_painter.save();
    m_painter.translate(barcode.left, barcode.top);
    m_painter.rotate(-(barcode.angle % 360)); // degrees counter-clockwise, as on the page
    constexpr long long MaxExtent = 1'000'000;
    long long x = 0;
    for (std::size_t i = 0; i < runs.size() && x < MaxExtent; ++i) {
        const long long w = static_cast<long long>(runs[i]) * module;
        if (i % 2 == 0)
            m_painter.fillRect(QRect(static_cast<int>(x), 0, static_cast<int>(std::min(w, MaxExtent)),
                                     std::clamp(barcode.height, 0, 100000)),
                               Qt::black);
        x += w;
    }
    m_painter.restore();
}

} // namespace kavor::output
