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

QFont MakeFont(const tfnt& font, double pixelsPerInch)
{
    EnsureSubstitutes();
    QFont f(QString::fromStdString(font.Name));
    // Sizes from a script may be anything; Qt needs a positive pixel size of sane height.
    const double pixels = std::round(std::abs(static_cast<double>(font.Size)) * pixelsPerInch / 72);
    f.setPixelSize(static_cast<int>(std::clamp(pixels, 1.0, 4000.0)));
    f.setBold(font.Style.find('B') != std::string::npos);
    f.setItalic(font.Style.find('I') != std::string::npos);
    f.setUnderline(font.Style.find('U') != std::string::npos);
    f.setHintingPreference(QFont::PreferNoHinting); // the same widths on every machine
    f.setKerning(false);
    return f;
}

QtTextMeasurer::QtTextMeasurer(double pixelsPerInch)
    : m_ppi(pixelsPerInch)
{
}

int QtTextMeasurer::TextWidth(const tfnt& font, std::string_view utf8)
{
    const Key key {font.Name, font.Size, font.Style};
    auto it = m_metrics.find(key);
    if (it == m_metrics.end())
        it = m_metrics.emplace(key, QFontMetrics(MakeFont(font, m_ppi))).first;
    return it->second.horizontalAdvance(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

QtCanvas::QtCanvas(QPainter& painter)
    : m_painter(painter)
    , m_textColor(Qt::black)
{
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

void QtCanvas::SetFont(const tfnt& font, double pixelsPerInch)
{
    const QFont f = MakeFont(font, pixelsPerInch);
    m_painter.setFont(f);
    m_metrics.emplace(f, m_painter.device());
    m_textColor = ToQColor(font.Color);
}

int QtCanvas::TextWidth(std::string_view utf8)
{
    if (!m_metrics)
        m_metrics.emplace(m_painter.font(), m_painter.device());
    return m_metrics->horizontalAdvance(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void QtCanvas::DrawText(int x, int y, const PixelRect& clip, std::string_view utf8)
{
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return;
    if (!m_metrics)
        m_metrics.emplace(m_painter.font(), m_painter.device());
    m_painter.save();
    m_painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    m_painter.setPen(m_textColor);
    m_painter.drawText(QPoint(x, y + m_metrics->ascent()),
                       QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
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
    const int module = std::max(1, barcode.module);
    m_painter.save();
    m_painter.translate(barcode.left, barcode.top);
    m_painter.rotate(-barcode.angle); // degrees counter-clockwise, as on the page
    int x = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const int w = runs[i] * module;
        if (i % 2 == 0)
            m_painter.fillRect(QRect(x, 0, w, barcode.height), Qt::black);
        x += w;
    }
    m_painter.restore();
}

} // namespace kavor::output
