// output_fixture.h: what the page-engine tests share: a pinned clock, the records of a stream,
// and a canvas that writes down what it is told to draw.
#pragma once

#include "output/command_stream.h"
#include "output/output.h"
#include "output/render.h"
#include "picture.h"

#include <string>
#include <vector>

namespace kavor::output::test {

// 2024-03-04 07:58:09
inline double PinnedNow()
{
    return 45355.0 + (7 * 3600 + 58 * 60 + 9) / 86400.0;
}

// A document measured with the fixed-width measurer: every character is Size pixels wide at
// 96 pixels per inch, so "Summe" in Arial 10 is 50 px = 50 / (96 / 25.4) mm.
struct FixedDoc
{
    FixedWidthMeasurer measurer {96};
    OutputDocument doc {measurer, [] { return PinnedNow(); }};
};

inline int CodePoints(std::string_view utf8)
{
    int n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

inline double FixedMm(std::string_view text, int size = 10)
{
    return static_cast<double>(CodePoints(text)) * size / (96 / 25.4);
}

inline std::vector<Record> Records(const Stream& stream, bool legacy = false)
{
    std::vector<Record> out;
    RecordReader reader(stream, legacy);
    while (auto r = reader.Next())
        out.push_back(std::move(*r));
    return out;
}

inline std::vector<TextRecord> Texts(const Stream& stream, bool legacy = false)
{
    std::vector<TextRecord> out;
    for (auto& r : Records(stream, legacy)) {
        if (auto* t = std::get_if<TextRecord>(&r))
            out.push_back(*t);
    }
    return out;
}

// Each call written down as one line of text; texts keep their pixel positions.
class RecordingCanvas : public Canvas
{
public:
    struct Text
    {
        int x, y;
        PixelRect clip;
        std::string text;
        int fontId; // the Id of the font set last
    };
    struct Picture
    {
        PixelRect rect;
        int width, height;
    };

    int charWidth = 7; // pixels per character when the renderer measures
    std::vector<Text> texts;
    std::vector<std::string> lines;
    std::vector<PixelRect> rectangles;
    std::vector<Picture> pictures;
    std::vector<BarcodeDraw> barcodes;
    std::vector<std::string> fontsSet;

    void SetFont(const tfnt& font, double) override
    {
        m_fontId = font.Id;
        fontsSet.push_back(font.Name + " " + std::to_string(font.Size) + font.Style);
    }
    int TextWidth(std::string_view utf8) override
    {
        return CodePoints(utf8) * charWidth;
    }
    void DrawText(int x, int y, const PixelRect& clip, std::string_view utf8) override
    {
        texts.push_back({x, y, clip, std::string(utf8), m_fontId});
    }
    void DrawLine(int x1, int y1, int x2, int y2, int pen, Color color) override
    {
        lines.push_back(std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + ","
                        + std::to_string(y2) + " w" + std::to_string(pen) + " c"
                        + std::to_string(color));
    }
    void DrawRectangle(const PixelRect& rect, int, Color, Color) override { rectangles.push_back(rect); }
    void DrawPicture(const PixelRect& rect, const kavor::Picture& p) override
    {
        pictures.push_back({rect, p.width, p.height});
    }
    void DrawBarcode(const BarcodeDraw& b) override { barcodes.push_back(b); }

private:
    int m_fontId = 0;
};

// A plain picture of w x h pixels as JPEG bytes.
inline std::vector<std::uint8_t> JpegOf(int w, int h)
{
    kavor::Picture p;
    p.width = w;
    p.height = h;
    p.rgb.assign(static_cast<std::size_t>(w) * h * 3, 200);
    return EncodeJpeg(p).Value();
}

} // namespace kavor::output::test
