// qt_canvas.h: the canvas and the text measurer on Qt Gui. QtCanvas draws with a QPainter on
// any paint device (a QImage for the preview and the page images, a QPrinter for paper); the
// measurer lays documents out at a fixed resolution so that they look the same on every machine.
// Both need a QGuiApplication. "Arial", "Times New Roman" and "Courier New" are drawn with their
// metric-compatible stand-ins when the system lacks them.
#pragma once

#include "output.h"
#include "render.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

class QPainter;

namespace kavor::output {

class CharAdvances;

// The layout resolution of every document: widths measured here do not depend on the screen.
inline constexpr double LayoutPixelsPerInch = 96;

// A font table entry as Qt measures it: `font` at a fixed reference size of pixels, its widths
// scaled by `scale` to size * ppi / 72 pixels. Qt rounds font sizes to whole pixels (13 instead
// of 13.33 for 10 pt at 96 dpi), which made every width a few per cent off, differently at each
// resolution; scaled from one unhinted reference size, a text measured at one resolution fits
// the same box drawn at any other. The canvas draws with the nearest whole size, scaled the
// rest of the way (a near-identity transform is cheaper to draw than the reference size's).
struct ScaledFont
{
    QFont font;
    double scale = 1;
};
inline constexpr int ReferencePixelSize = 1000;
ScaledFont MakeFont(const tfnt& font, double pixelsPerInch);
QColor ToQColor(Color color); // $00BBGGRR

// Texts of more than this many UTF-16 units are measured and placed from the advances of their
// characters, each looked up once per font, not shaped as a whole: shaping a text of megabytes
// took seconds at every measure and every drawing, and its width overflowed Qt's fixed-point
// layout. With kerning off, the sum is the width shaping gives for the texts of a page.
inline constexpr qsizetype LongTextUnits = 1000;

class QtTextMeasurer : public TextMeasurer
{
public:
    explicit QtTextMeasurer(double pixelsPerInch = LayoutPixelsPerInch);
    ~QtTextMeasurer() override;
    double PixelsPerInch() const override { return m_ppi; }
    // Whole pixels, rounded up: the box made from it holds the text.
    int TextWidth(const tfnt& font, std::string_view utf8) override;

private:
    struct Measured
    {
        QFontMetricsF metrics;
        double scale = 1;
        std::unique_ptr<CharAdvances> advances; // made for the first long text
    };
    double m_ppi;
    using Key = std::tuple<std::string, int, std::string>;
    std::map<Key, Measured> m_metrics; // per face, size and style
};

class QtCanvas : public Canvas
{
public:
    explicit QtCanvas(QPainter& painter);
    ~QtCanvas() override;
    void SetFont(const tfnt& font, double pixelsPerInch) override;
    int TextWidth(std::string_view utf8) override;
    // A long text draws only the characters that reach into the clip and the device, so its
    // time does not grow with the part that cannot be seen.
    void DrawText(int x, int y, const PixelRect& clip, std::string_view utf8) override;
    void DrawLine(int x1, int y1, int x2, int y2, int penWidth, Color color) override;
    void DrawRectangle(const PixelRect& rect, int penWidth, Color pen, Color fill) override;
    void DrawPicture(const PixelRect& rect, const kavor::Picture& picture) override;
    void DrawBarcode(const BarcodeDraw& barcode) override;

private:
    QPainter& m_painter;
    QColor m_textColor;
    ScaledFont m_font;
    QFont m_drawFont;
    double m_drawScale = 1;
    std::optional<QFontMetricsF> m_metrics; // of m_font.font, unscaled
    // Of m_font.font and of m_drawFont, made for the first long text after SetFont.
    std::unique_ptr<CharAdvances> m_advances, m_drawAdvances;
};

} // namespace kavor::output
