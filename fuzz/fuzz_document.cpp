// Any bytes as a document file: reading must succeed or stop with a German message ("Lesefehler",
// or the bound the file breaks), and every page read must play to a canvas without reading
// beyond its stream.
#include "output/document_file.h"
#include "output/output.h"
#include "output/render.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace kavor::output;

namespace {

class NullCanvas : public Canvas
{
public:
    void SetFont(const tfnt&, double) override {}
    int TextWidth(std::string_view utf8) override { return static_cast<int>(utf8.size()) * 7; }
    void DrawText(int, int, const PixelRect&, std::string_view) override {}
    void DrawLine(int, int, int, int, int, Color) override {}
    void DrawRectangle(const PixelRect&, int, Color, Color) override {}
    void DrawPicture(const PixelRect&, const kavor::Picture&) override {}
    void DrawBarcode(const BarcodeDraw&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FixedWidthMeasurer measurer;
    OutputDocument doc(measurer, [] { return 45357.5; });
    (void)ReadDocument(doc, std::span<const std::uint8_t>(data, size));
    NullCanvas canvas;
    RenderSettings settings;
    settings.copyName = "Kopie \\PN";
    for (const auto& page : doc.Pages)
        RenderPage(doc, page, canvas, settings);
    return 0;
}
