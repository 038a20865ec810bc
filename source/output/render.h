// render.h: plays a page's command streams onto a canvas. The renderer turns millimetres into
// device pixels (rounding halves to even), chooses the header, shifts texts that follow a
// flowing text, fills in "\PC", "\PN" and "\CN", fits pictures into their boxes; the canvas only
// draws what it is told in pixels.
#pragma once

#include "command_stream.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavor {
struct Picture;
}

namespace kavor::output {

class OutputDocument;
struct tfnt;
struct tpage;

struct PixelRect
{
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive
    bool operator==(const PixelRect&) const = default;
};

struct BarcodeDraw
{
    int code = 1; // BarcodeTypeCode as recorded
    int left = 0, top = 0, height = 0, module = 0, angle = 0;
    double ratio = 2.0;
    std::string text; // Windows-1252, as recorded
};

class Canvas
{
public:
    virtual ~Canvas() = default;
    // Face, size in points at pixelsPerInch, colour, and "B", "I", "U" of the style.
    virtual void SetFont(const tfnt& font, double pixelsPerInch) = 0;
    virtual int TextWidth(std::string_view utf8) = 0;
    // (x, y) is the top left of the text; nothing outside clip is painted; background stays.
    virtual void DrawText(int x, int y, const PixelRect& clip, std::string_view utf8) = 0;
    virtual void DrawLine(int x1, int y1, int x2, int y2, int penWidth, Color color) = 0;
    virtual void DrawRectangle(const PixelRect& rect, int penWidth, Color pen, Color fill) = 0;
    // The picture stretched into rect.
    virtual void DrawPicture(const PixelRect& rect, const kavor::Picture& picture) = 0;
    virtual void DrawBarcode(const BarcodeDraw& barcode) = 0;
};

struct RenderSettings
{
    double pixelsPerMm = 96 / 25.4;
    bool printing = false;              // subtract the printer offsets
    double offsetLeft = 0, offsetTop = 0; // mm, the printer's zero point
    std::string copyName;               // CurrentCopyName, UTF-8
    // Asked before each record while a page is drawn; true stops the drawing there, the page
    // left as far as it got ("Abbruch" of a long page). Cheap to ask: it reads a clock and lets
    // the progress window take its events only now and then (PageProgress::Stop).
    std::function<bool()> stop;
};

// The rounding of every device position: to the nearest integer, halves to even.
int Px(double value);

// "\PC", "\PN" and "\CN" replaced in one pass from left to right, so a copy name that holds a
// placeholder is printed as it is; of the text after a placeholder at most 1000 bytes remain.
std::string ReplacePlaceholders(std::string_view text, int pageCount, int pageNumber,
                                std::string_view copyName);

// State shared by the streams of one page: the current font and where the last text ended.
struct RenderState
{
    bool fontKnown = false;
    int fontId = 0;
    double prevRight = 0, prevY = 0;
};

// Draws the header (page 1, or every page while header 2 is empty) or header 2, the footer, then
// the page's own stream. False when settings.stop stopped it before the end.
bool RenderPage(const OutputDocument& doc, const tpage& page, Canvas& canvas,
                const RenderSettings& settings);
bool PlayCommandStream(const OutputDocument& doc, const Stream& stream, int pageNumber,
                       Canvas& canvas, const RenderSettings& settings, RenderState& state);

} // namespace kavor::output
