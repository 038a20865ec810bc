/*
 * Tests for RenderPage, which replays a page's stored records, plus its header and footer, onto a
 * Canvas and turns millimetres into whole pixels with Px. Each test builds a small document
 * through the FixedDoc fixture and renders it onto a RecordingCanvas or a counting canvas. It then
 * compares what reached the device: texts in draw order, pixel anchors and clip boxes, line and
 * rectangle edges, font switches, and where a stop request cut the page short. In the preview
 * layouts the body starts at 15 mm from the left and 20 mm from the top, so 15 mm shows up as 150
 * pixels.
 */
#include "output_fixture.h"

#include "capped_child.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

// 10 pixels per mm keeps the expected pixels readable.
RenderSettings Preview()
{
    RenderSettings s;
    s.pixelsPerMm = 10;
    return s;
}

// Renders one page onto a fresh RecordingCanvas and returns only the strings, in the order they
// were drawn. Pages.at throws on a bad index, so the test fails instead of reading past the
// vector.
std::vector<std::string> DrawnTexts(const OutputDocument& doc, std::size_t page,
                                    const RenderSettings& settings = Preview())
{
    RecordingCanvas canvas;
    RenderPage(doc, doc.Pages.at(page), canvas, settings);
    std::vector<std::string> out;
    for (const auto& t : canvas.texts)
        out.push_back(t.text);
    return out;
}

} // namespace

TEST(Render, PixelsRoundHalvesToEven)
{
    // Exact halves go to the even neighbour, so both 1.5 and 2.5 give 2, and negatives mirror
    // this. Anything past a half, such as 2.5000001, rounds up.
    const std::pair<double, int> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {2.5000001, 3},
                                            {-0.5, 0}, {-1.5, -2}, {1653.54, 1654}};
    for (const auto& [value, pixel] : cases)
        EXPECT_EQ(Px(value), pixel) << value;
    // Px gives 0 for NaN and caps huge values at 1,000,000,000 rather than overflowing int.
    EXPECT_EQ(Px(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Px(1e300), 1'000'000'000);
}

TEST(Render, HeaderChoiceAndPagePlaceholders)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetSection(SectionHeader);
    d.PutText("Kopf", 2, 0);
    d.SetSection(SectionFooter);
    d.PutText("Seite \\PN von \\PC", 2, 0);
    d.SetSection(SectionBody);
    // Two page breaks make three body pages, so the footer's \PC becomes 3 on every page.
    for (int i = 0; i < 3; ++i) {
        d.PutText("Seite", 2, 0);
        if (i < 2)
            d.PageBreak(0);
    }
    using V = std::vector<std::string>;
    // Each page draws its header first, then the footer, then the body.
    EXPECT_EQ(DrawnTexts(d, 1), (V {"Kopf", "Seite 2 von 3", "Seite"}));

    // Header2 is added after the pages exist. Page 0 keeps the first header, and every later page
    // takes Header2.
    d.SetSection(SectionHeader2);
    d.PutText("Kopf 2", 2, 0);
    EXPECT_EQ(DrawnTexts(d, 0), (V {"Kopf", "Seite 1 von 3", "Seite"}));
    EXPECT_EQ(DrawnTexts(d, 1), (V {"Kopf 2", "Seite 2 von 3", "Seite"}));
    EXPECT_EQ(DrawnTexts(d, 2), (V {"Kopf 2", "Seite 3 von 3", "Seite"}));
}

TEST(Render, PlaceholdersAreReplacedInOnePass)
{
    struct Case
    {
        const char* text;
        const char* copy;
        const char* drawn;
    };
    const Case cases[] = {
        {"\\PN/\\PC \\PN", "", "2/7 2"},
        {"Kopie: \\CN", "Büro", "Kopie: Büro"},
        {"Kopie: \\CN", "\\CN und \\PN", "Kopie: \\CN und \\PN"}, // once looped for ever
        {"\\P", "", "\\P"},
        {"\\pn", "", "\\pn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The third argument is the page number and the second the page count: "\PN/\PC" with 7
        // and 2 gives "2/7". A copy name holding placeholders is inserted as-is and not scanned
        // again. A lone "\P" and the lowercase "\pn" are not placeholders.
        EXPECT_EQ(FromStreamText(ReplacePlaceholders(ToStreamText(c.text), 7, 2, ToStreamText(c.copy))),
                  c.drawn);
    }
    const std::string tail(1500, 'x');
    // The replaced text is cut short: "a9" plus only the first 1000 of the 1500 'x', 1002
    // characters in all.
    EXPECT_EQ(ReplacePlaceholders("a\\PN" + tail, 1, 9, ""), "a9" + tail.substr(0, 1000));
}

TEST(Render, CopyNamePrintsOnlyWhereItIsSet)
{
    FixedDoc f;
    f.doc.PutText("Exemplar \\CN", 2, 0);
    // In preview \CN becomes empty, leaving the trailing space. Only the printer settings below
    // fill in the copy name.
    EXPECT_EQ(DrawnTexts(f.doc, 0).at(0), "Exemplar ");
    RenderSettings printer = Preview();
    printer.printing = true;
    printer.copyName = "Personalakte";
    EXPECT_EQ(DrawnTexts(f.doc, 0, printer).at(0), "Exemplar Personalakte");
}

TEST(Render, TextPixelsAndClipBox)
{
    FixedDoc f;
    // SetPos is relative to the body origin, so 10/30 mm lands at 25/50 mm on the page.
    f.doc.SetPos(10, 30);
    f.doc.PutText("Summe der Stunden im Monat", 2, 20); // wider than its box
    RecordingCanvas canvas;
    RenderPage(f.doc, f.doc.Pages[0], canvas, Preview());
    ASSERT_EQ(canvas.texts.size(), 1u);
    const auto& t = canvas.texts[0];
    EXPECT_EQ(t.x, 255);                                     // anchor 25.5 mm
    EXPECT_EQ(t.y, 505);                                     // 50 + 0.5 mm
    // The clip spans the 20 mm box from 25 to 45 mm. The text is wider than the box, so it is cut
    // at 450, not extended.
    EXPECT_EQ(t.clip, (PixelRect {250, 505, 450, 551}));     // clipped at the box's right edge
    EXPECT_EQ(t.fontId, 1);
}

TEST(Render, FramesAreDrawnAtTheEdgesShiftedByOnePixel)
{
    FixedDoc f;
    f.doc.SetFrame(true);
    f.doc.SetLineWidth(0.3);
    f.doc.PutText("x", 2, 20);
    RecordingCanvas canvas;
    RenderPage(f.doc, f.doc.Pages[0], canvas, Preview());
    // Box x 15..35, y 20.5 - 0.25 .. + 5.0936: pixels at p * 10 + 1; pen 3 pixels, black.
    ASSERT_EQ(canvas.lines.size(), 4u);
    EXPECT_EQ(canvas.lines[0], "151,204-351,204 w3 c0"); // 203.5 rounds to even
    // The right edge at 35 mm becomes pixel 351 after the one-pixel shift, and it runs from the
    // top edge at 204 down to 254.
    EXPECT_EQ(canvas.lines[1], "351,204-351,254 w3 c0");
}

TEST(Render, TheTextAfterAFlowingTextStartsWhereItWasDrawn)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.PutText("fließt", 1, 0);
    d.PutText("rechts", 3, 30);
    d.NewLine();
    d.PutText("fließt", 1, 0);
    d.SetFrame(true); // lowers the marked text by 0.5 mm
    d.PutText("tiefer", 3, 30);
    RecordingCanvas canvas;
    // Twenty pixels per character gives "fließt" a drawn width of 120 px, or 12 mm at this scale.
    canvas.charWidth = 20; // the device measures far wider than the layout did
    RenderPage(d, d.Pages[0], canvas, Preview());
    ASSERT_EQ(canvas.texts.size(), 4u);
    // The flowing text's box: its drawn width (6 characters * 20 px) / 10 + 1 mm = 13 mm from 15.
    EXPECT_EQ(canvas.texts[1].clip.left, 280);
    // The following text's 30 mm box is moved to start at 28 mm, so its right edge is 580.
    EXPECT_EQ(canvas.texts[1].clip.right, 580);
    // A marked text on another y is not moved.
    const double layoutWidth = FixedMm("fließt") + 0.5;
    EXPECT_EQ(canvas.texts[3].clip.left, Px((15 + layoutWidth) * 10));
}

TEST(Render, PrinterOffsetsMoveEveryRecord)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetPos(5, 10);
    d.PutBarcode("123", 5, 10, 0.5, 0);
    d.PutRectangle(0, 0, 10, 5);
    RenderSettings printer = Preview();
    printer.printing = true;
    printer.offsetLeft = 3;
    printer.offsetTop = 4;
    for (const auto& [settings, left, top] :
         {std::tuple {Preview(), 210, 305}, std::tuple {printer, 180, 265}}) {
        RecordingCanvas canvas;
        RenderPage(d, d.Pages[0], canvas, settings);
        ASSERT_EQ(canvas.barcodes.size(), 1u);
        EXPECT_EQ(canvas.barcodes[0].left, left);
        EXPECT_EQ(canvas.barcodes[0].top, top);
        // The barcode's 10 mm height gives 100 pixels and its 0.5 mm module gives 5 pixels.
        EXPECT_EQ(canvas.barcodes[0].height, 100);
        EXPECT_EQ(canvas.barcodes[0].module, 5);
        EXPECT_EQ(canvas.barcodes[0].code, 5);
    }
    RecordingCanvas canvas;
    RenderPage(d, d.Pages[0], canvas, printer);
    // The rectangle starts at 12/16 mm after the offsets. Its right and bottom lie one pixel
    // beyond the 10 x 5 mm size, at 221 and 211.
    EXPECT_EQ(canvas.rectangles.at(0), (PixelRect {120, 160, 221, 211}));
}

TEST(Render, PicturesKeepTheirShapeInsideTheBox)
{
    struct Case
    {
        int w, h;
        PixelRect rect;
    };
    const Case cases[] = {
        {400, 200, {150, 325, 650, 575}}, // 50 x 25 mm, 12.5 mm below the box top
        {200, 400, {275, 200, 525, 700}}, // 25 x 50 mm, 12.5 mm right of the box's left edge
        {300, 300, {150, 200, 650, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        FixedDoc f;
        // A 50 x 50 mm box at the body origin spans pixels 150..650 by 200..700. The picture is
        // scaled to fit and centred along the shorter side.
        ASSERT_TRUE(f.doc.PutPictureStream(JpegOf(c.w, c.h), 50, 50));
        RecordingCanvas canvas;
        RenderPage(f.doc, f.doc.Pages[0], canvas, Preview());
        ASSERT_EQ(canvas.pictures.size(), 1u);
        EXPECT_EQ(canvas.pictures[0].rect, c.rect);
        // The canvas still receives the picture's own pixel width, not the scaled one.
        EXPECT_EQ(canvas.pictures[0].width, c.w);
    }
}

TEST(Render, FontsAreLookedUpOnlyWhenTheIdChanges)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.PutText("a", 2, 0);
    d.PutText("b", 2, 0);
    d.SetFont("Courier New", 12, "BI", 0);
    d.PutText("c", 2, 0);
    // A record naming a font the table lacks draws in the first font.
    TextRecord stray;
    stray.fontId = 42;
    stray.text = "d";
    WriteRecord(d.Pages[0].Stream, stray);
    RecordingCanvas canvas;
    RenderPage(d, d.Pages[0], canvas, Preview());
    // "a" and "b" share a font, so only one SetFont is made for both. "c" switches to Courier New.
    // The stray id 42 falls back to Arial 10, which counts as a change from Courier.
    EXPECT_EQ(canvas.fontsSet, (std::vector<std::string> {"Arial 10", "Courier New 12BI", "Arial 10"}));
}

namespace {

// Notes only the font of each text: the drawing itself costs nothing.
class FontNotingCanvas : public Canvas
{
public:
    // lastFontTexts counts texts drawn while the current font's Id equals lastId.
    std::size_t texts = 0, fontChanges = 0, lastFontTexts = 0;
    int lastId = 0;
    // Keeps the Id of the font just set so DrawText can tell which font each text used.
    void SetFont(const tfnt& font, double) override
    {
        ++fontChanges;
        m_id = font.Id;
    }
    int TextWidth(std::string_view) override { return 10; }
    void DrawText(int, int, const PixelRect&, std::string_view) override
    {
        ++texts;
        lastFontTexts += m_id == lastId;
    }
    void DrawLine(int, int, int, int, int, Color) override { }
    void DrawRectangle(const PixelRect&, int, Color, Color) override { }
    void DrawPicture(const PixelRect&, const kavor::Picture&) override { }
    void DrawBarcode(const BarcodeDraw&) override { }

private:
    int m_id = 0;
};

} // namespace

// A page of 300,000 texts that change between the first and the last of 100,000 fonts: each
// change looked the font up in the list, and the page drew for minutes. A hang guard: the page
// takes a fraction of a second.
TEST(Render, AFontChangeCostsTheSameWhateverTheNumberOfFonts)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    // Fills the table with 99,999 extra fonts, so font 100,000 is the last entry.
    for (int id = 2; id <= 100'000; ++id)
        d.Fonts.Add({id, "Arial", 10, "", static_cast<Color>(id)});
    TextRecord r;
    r.x = 20;
    r.width = 10;
    r.height = 4;
    r.text = "Müller";
    for (int i = 0; i < 300'000; ++i) {
        // The y cycles over 60 rows 4 mm apart, keeping every record on the page.
        r.y = 20 + (i % 60) * 4;
        // Even records use font 1 and odd ones font 100,000. Each record therefore switches fonts:
        // 300,000 SetFont calls, half of them to the last font.
        r.fontId = i % 2 == 0 ? 1 : 100'000;
        WriteRecord(d.Pages[0].Stream, r);
    }
    FontNotingCanvas canvas;
    canvas.lastId = 100'000;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(RenderPage(d, d.Pages[0], canvas, Preview()));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(canvas.texts, 300'000u);
    EXPECT_EQ(canvas.fontChanges, 300'000u);
    EXPECT_EQ(canvas.lastFontTexts, 150'000u);
    // The time limit comes from HangGuardSeconds rather than a fixed number.
    EXPECT_LT(seconds, kavor::test::HangGuardSeconds(10));
}

// The stop is asked before each record of the header, the footer and the page in turn; the
// first true ends the page there, and RenderPage says so.
TEST(Render, AStopEndsThePageBeforeTheRecordItWasAskedFor)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetSection(SectionHeader);
    d.PutText("Kopf", AlignLeft, 0);
    d.SetSection(SectionFooter);
    d.PutText("Fuß", AlignLeft, 0);
    d.SetSection(SectionBody);
    d.PutText("eins", AlignLeft, 0);
    d.PutText("zwei", AlignLeft, 0);
    using V = std::vector<std::string>;
    const std::pair<int, V> cases[] = {
        {0, {}},
        {1, {"Kopf"}},
        {2, {"Kopf", "Fuß"}},
        {3, {"Kopf", "Fuß", "eins"}},
        {-1, {"Kopf", "Fuß", "eins", "zwei"}}, // never stops
    };
    for (const auto& [allowed, drawn] : cases) {
        SCOPED_TRACE(allowed);
        int asked = 0;
        RenderSettings settings = Preview();
        // asked counts the calls. With allowed = 2, calls 0 and 1 return false, so "Kopf" and
        // "Fuß" are drawn, and the third call stops the page. A negative allowed never stops.
        // RenderPage returns true only when the page ran to its end.
        settings.stop = [&] { return allowed >= 0 && asked++ >= allowed; };
        RecordingCanvas canvas;
        EXPECT_EQ(RenderPage(d, d.Pages[0], canvas, settings), allowed < 0);
        V texts;
        for (const auto& t : canvas.texts)
            texts.push_back(t.text);
        EXPECT_EQ(texts, drawn);
    }
}

TEST(Render, OldDocumentsDrawTextsUnshifted)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    // For such documents the renderer keeps the layout positions of texts that follow a flowing
    // text.
    d.LoadedV001 = true; // as a document read from an older file
    d.PutText("fließt", 1, 0);
    d.PutText("rechts", 3, 30);
    RecordingCanvas canvas;
    canvas.charWidth = 20;
    RenderPage(d, d.Pages[0], canvas, Preview());
    ASSERT_EQ(canvas.texts.size(), 2u);
    // The wide device measure (20 px per character) is ignored here. The second box starts at the
    // layout width plus 0.5 mm, not at the drawn width.
    EXPECT_EQ(canvas.texts[1].clip.left, Px((15 + FixedMm("fließt") + 0.5) * 10));
}
