#include "qt_canvas.h"

#include "barcode.h"
#include "picture.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace kavor::output {

// The advances of single characters in one font, each asked of Qt once.
class CharAdvances
{
public:
    explicit CharAdvances(const QFont& font)
        : m_metrics(font)
    {
    }

    // The advance of the character that starts at i (a surrogate pair counts as one); i moves
    // behind it.
    qreal Next(QStringView text, qsizetype& i)
    {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size()
            && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char32_t code = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            auto it = m_high.find(code);
            if (it == m_high.end())
                it = m_high.emplace(code, m_metrics.horizontalAdvance(text.mid(i, 2).toString()))
                         .first;
            i += 2;
            return it->second;
        }
        ++i;
        if (m_low.empty())
            m_low.assign(0x10000, -1);
        qreal& advance = m_low[unit];
        if (advance < 0)
            advance = m_metrics.horizontalAdvance(QChar(unit));
        return advance;
    }

    qreal Width(QStringView text)
    {
        qreal width = 0;
        for (qsizetype i = 0; i < text.size();)
            width += Next(text, i);
        return width;
    }

private:
    QFontMetricsF m_metrics;
    std::vector<qreal> m_low; // per UTF-16 unit; -1 while not asked
    std::unordered_map<char32_t, qreal> m_high;
};

namespace {

void EnsureSubstitutes()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("Times New Roman"),
                                  QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
        return true;
    }();
    (void)done;
}

// The painter's state saved for one drawing, and restored on every way out.
struct SavedState
{
    explicit SavedState(QPainter& painter)
        : p(painter)
    {
        p.save();
    }
    ~SavedState() { p.restore(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    QPainter& p;
};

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

QtTextMeasurer::~QtTextMeasurer() = default;

int QtTextMeasurer::TextWidth(const tfnt& font, std::string_view utf8)
{
    const Key key{font.Name, font.Size, font.Style};
    auto it = m_metrics.find(key);
    if (it == m_metrics.end()) {
        const ScaledFont f = MakeFont(font, m_ppi);
        it = m_metrics.emplace(key, Measured{QFontMetricsF(f.font), f.scale, nullptr}).first;
    }
    Measured& m = it->second;
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (text.size() <= LongTextUnits)
        return CoveringPixels(m.metrics.horizontalAdvance(text) * m.scale);
    if (!m.advances)
        m.advances = std::make_unique<CharAdvances>(MakeFont(font, m_ppi).font);
    return CoveringPixels(m.advances->Width(text) * m.scale);
}

QtCanvas::QtCanvas(QPainter& painter)
    : m_painter(painter)
    , m_textColor(Qt::black)
{
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QtCanvas::~QtCanvas() = default;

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
    m_advances.reset();
    m_drawAdvances.reset();
}

int QtCanvas::TextWidth(std::string_view utf8)
{
    if (!m_metrics)
        SetFont(tfnt{}, m_painter.device() ? m_painter.device()->logicalDpiY() : 96);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (text.size() <= LongTextUnits)
        return CoveringPixels(m_metrics->horizontalAdvance(text) * m_font.scale);
    if (!m_advances)
        m_advances = std::make_unique<CharAdvances>(m_font.font);
    return CoveringPixels(m_advances->Width(text) * m_font.scale);
}

void QtCanvas::DrawText(int x, int y, const PixelRect& clip, std::string_view utf8)
{
    if (clip.right <= clip.left || clip.bottom <= clip.top)
        return;
    if (!m_metrics)
        SetFont(tfnt{}, m_painter.device() ? m_painter.device()->logicalDpiY() : 96);
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    double left = x;
    if (text.size() > LongTextUnits) {
        // What can be seen: the clip within the device, widened by two ems for the glyphs that
        // reach beyond their advance (italics) or begin before the part.
        double seenLeft = clip.left, seenRight = clip.right;
        if (const QPaintDevice* device = m_painter.device()) {
            seenLeft = std::max(seenLeft, 0.0);
            seenRight = std::min(seenRight, static_cast<double>(device->width()));
        }
        if (seenRight <= seenLeft)
            return;
        const double margin = 2 * m_font.scale * ReferencePixelSize;
        seenLeft -= margin;
        seenRight += margin;
        if (!m_drawAdvances)
            m_drawAdvances = std::make_unique<CharAdvances>(m_drawFont);
        // The characters that end before the part are skipped, those that begin after it are
        // not drawn; the part starts where the whole text would have drawn its first character.
        const qsizetype count = text.size();
        qsizetype i = 0;
        double advanced = 0; // in the drawing font's pixels
        while (i < count) {
            qsizetype next = i;
            const double advance = m_drawAdvances->Next(text, next);
            if (x + (advanced + advance) * m_drawScale >= seenLeft)
                break;
            advanced += advance;
            i = next;
        }
        const qsizetype first = i;
        left = x + advanced * m_drawScale;
        while (i < count && x + advanced * m_drawScale <= seenRight)
            advanced += m_drawAdvances->Next(text, i);
        text = text.mid(first, i - first);
    }
    const SavedState saved(m_painter);
    m_painter.setClipRect(
        QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    m_painter.setPen(m_textColor);
    m_painter.setFont(m_drawFont);
    m_painter.translate(left, y + m_metrics->ascent() * m_font.scale);
    m_painter.scale(m_drawScale, m_drawScale);
    m_painter.drawText(QPointF(0, 0), text);
}

void QtCanvas::DrawLine(int x1, int y1, int x2, int y2, int penWidth, Color color)
{
    m_painter.setPen(QPen(ToQColor(color), std::max(0, penWidth), Qt::SolidLine, Qt::FlatCap));
    m_painter.drawLine(x1, y1, x2, y2);
}

void QtCanvas::DrawRectangle(const PixelRect& rect, int penWidth, Color pen, Color fill)
{
    const SavedState saved(m_painter);
    m_painter.setPen(
        QPen(ToQColor(pen), std::max(0, penWidth), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    m_painter.setBrush(ToQColor(fill));
    // The right and bottom edges are exclusive, as the positions say.
    m_painter.drawRect(
        QRect(rect.left, rect.top, rect.right - rect.left - 1, rect.bottom - rect.top - 1));
}

void QtCanvas::DrawPicture(const PixelRect& rect, const Picture& picture)
{
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    m_painter.drawImage(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top),
                        image);
}

void QtCanvas::DrawBarcode(const BarcodeDraw& barcode)
{
    const std::vector<int> runs = BarcodeRuns(barcode.code, barcode.text);
    if (runs.empty() || barcode.height <= 0)
        return;
    // Damaged values are held to sane ones so that no sum below overflows.
    const int module = std::clamp(barcode.module, 1, 100000);
    const SavedState saved(m_painter);
    m_painter.translate(barcode.left, barcode.top);
    m_painter.rotate(-(barcode.angle % 360)); // degrees counter-clockwise, as on the page
    constexpr long long MaxExtent = 1'000'000;
    long long x = 0;
    for (std::size_t i = 0; i < runs.size() && x < MaxExtent; ++i) {
        const long long w = static_cast<long long>(runs[i]) * module;
        if (i % 2 == 0)
            m_painter.fillRect(QRect(static_cast<int>(x), 0,
                                     static_cast<int>(std::min(w, MaxExtent)),
                                     std::clamp(barcode.height, 0, 100000)),
                               Qt::black);
        x += w;
    }
}

} // namespace kavor::output
