/*
 * Tests of how OutputDocument records a report: each test builds a FixedDoc, whose measurer makes
 * every character a fixed width and whose clock is pinned, drives the document through its public
 * calls, and reads back what it recorded by decoding page, header, footer or action streams with
 * Records and Texts. Cursor values are in millimetres from the top-left margin corner, while
 * recorded x and y are absolute on the page, so with the default margins of 15 left and 20 top a
 * cursor at (10, 5) records as (25, 25). One test runs a report script instead of direct calls and
 * bounds its time.
 */
#include "output_fixture.h"
#include "script_fixture.h"

#include "capped_child.h"
#include "output/barcode.h"
#include "output/document_file.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace kavor;
using namespace kavor::output;
using namespace kavor::output::test;

namespace {

// The line height of the default Arial 10 in millimetres: 10 / 2.83 = 3.5336, times 1.3 gives
// about 4.5936, the value NewDocument sets.
const double DefaultLine = 10 / 2.83 * 1.3;

} // namespace

TEST(OutputDocument, NewDocumentStartsWithOnePageOneFontAndA4Portrait)
{
    FixedDoc f;
    // A text, a second font and an export type are set first, so the checks below show which of
    // them NewDocument discards.
    f.doc.PutText("alt", 1, 0);
    f.doc.SetFont("Courier", 12, "", 0);
    f.doc.SetExportType(3);
    f.doc.NewDocument("Liste");
    const OutputDocument& d = f.doc;
    EXPECT_EQ(d.DocName, "Liste");
    EXPECT_EQ(d.Pages.size(), 1u);
    EXPECT_EQ(d.PageCount, 1);
    ASSERT_EQ(d.Fonts.size(), 1u);
    EXPECT_EQ(d.CurrentFont().Id, 1);
    EXPECT_EQ(d.CurrentFont().Name, "Arial");
    EXPECT_EQ(d.CurrentFont().Size, 10);
    EXPECT_EQ(d.PageWidth, 210);
    EXPECT_EQ(d.PageHeight, 297);
    EXPECT_EQ(d.MarginLeft, 15);
    EXPECT_EQ(d.MarginTop, 20);
    EXPECT_EQ(d.MarginRight, 15);
    EXPECT_EQ(d.MarginBottom, 20);
    EXPECT_NEAR(d.LineHeight, 4.5936, 1e-4);
    EXPECT_TRUE(d.Pages[0].Stream.empty());
    EXPECT_TRUE(d.DocumentEmpty);
    EXPECT_EQ(d.TextCount, 0);
    EXPECT_EQ(d.ExportType, 3); // an option, not part of the document
}

TEST(OutputDocument, LinesFlowDownAndBreakThePageBeforeTheBottomMargin)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    int breakAt = 0;
    // The loop stops at the first NewLine that opens page 2; every NewLine before it must advance
    // by exactly one default line.
    for (int n = 1; n <= 60 && breakAt == 0; ++n) {
        d.PutText("Zeile", 2, 0);
        const double before = d.CursorY;
        d.NewLine();
        if (d.PageCount == 2)
            breakAt = n;
        else
            EXPECT_NEAR(d.CursorY - before, DefaultLine, 1e-12);
    }
    // 55 lines end at 252.6 mm; the 56th would end at 257.2 mm, beyond 255.
    EXPECT_EQ(breakAt, 56);
    EXPECT_EQ(d.CurrentPage().Number, 2);
    EXPECT_EQ(d.CursorY, 0); // no headers: the new page starts at the top margin
    // All 56 texts are on page 1: the 56th was recorded before the NewLine after it broke the
    // page.
    EXPECT_EQ(Texts(d.Pages[0].Stream).size(), 56u);
    d.PutText("weiter", 2, 0);
    ASSERT_EQ(Texts(d.Pages[1].Stream).size(), 1u);
    // The recorded y of 20 is the top margin, with the cursor at 0 on the new page.
    EXPECT_EQ(Texts(d.Pages[1].Stream)[0].y, 20);
}

TEST(OutputDocument, PageBreakGuards)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    // Nothing has been recorded yet, so there is nothing to break away from.
    d.PageBreak(0);
    EXPECT_EQ(d.PageCount, 1) << "an empty document never starts with an empty page";
    d.NewLine();
    // After one line the cursor is at about 4.59 mm, and well over 50 mm of the page remain.
    d.PageBreak(50);
    EXPECT_EQ(d.PageCount, 1) << "the needed room is left";
    // At 250 mm, 10 more millimetres do not fit before the page end, so this break opens page 2.
    d.SetPos(0, 250);
    d.PageBreak(10);
    EXPECT_EQ(d.PageCount, 2);
    d.PageBreak(0);
    EXPECT_EQ(d.PageCount, 3) << "two breaks in a row leave an empty page";
    EXPECT_EQ(d.Pages.back().Number, 3);

    // A header or footer never breaks the page, however far its lines run.
    d.SetSection(SectionFooter);
    // A line of 200 mm in the footer and then in the header would run far past the page end in the
    // body.
    d.NewLine(200);
    d.SetSection(SectionHeader);
    d.NewLine(200);
    EXPECT_EQ(d.PageCount, 3);
}

TEST(OutputDocument, SectionsSetTheBodyStartAndTheirOwnStreams)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetSection(SectionHeader);
    d.PutText("Kopf", 2, 0);
    d.NewLine();
    d.PutText("Kopf 2. Zeile", 2, 0);
    d.SetSection(SectionBody);
    // The second header line starts one line down and ends one line further.
    const double h1 = DefaultLine + DefaultLine; // the second line and its height
    EXPECT_NEAR(d.Header1Bottom, h1, 1e-12);
    EXPECT_NEAR(d.Header2Bottom, h1, 1e-12) << "an unset header 2 follows header 1";
    EXPECT_NEAR(d.CursorY, h1, 1e-12);
    EXPECT_EQ(Texts(d.HeaderStream).size(), 2u);

    d.SetSection(SectionHeader2);
    // Header 2 keeps its own cursor, starting again at the top margin.
    EXPECT_EQ(d.CursorY, 0);
    d.PutText("Folgeseiten", 2, 0);
    d.SetSection(SectionFooter);
    EXPECT_EQ(d.CursorY, 258) << "1 mm below the bottom margin";
    d.PutText("Fuß", 2, 0);
    // The recorded y is absolute: top margin 20 plus the footer's cursor of 258 gives 278, which
    // is 1 mm below 297 − 20 = 277.
    EXPECT_EQ(Texts(d.FooterStream)[0].y, 278);
    d.SetSection(SectionBody);
    // Header 2 holds one line of text, so its bottom is one default line.
    EXPECT_NEAR(d.Header2Bottom, DefaultLine, 1e-12);
    EXPECT_NEAR(d.CursorY, h1, 1e-12) << "the body always enters at the header-1 bottom";
    d.PutText("Text", 2, 0);
    d.PageBreak(0);
    EXPECT_NEAR(d.CursorY, DefaultLine, 1e-12) << "a new page starts at the header-2 bottom";

    // An unknown section keeps the target stream.
    d.SetSection(7);
    d.PutText("wohin", 2, 0);
    // The PageBreak above made page 2 the target, and the unknown section keeps writing there.
    EXPECT_EQ(Texts(d.Pages[1].Stream).size(), 1u);
    EXPECT_EQ(d.Section, 7);
}

TEST(OutputDocument, PageBreakInAHeaderMovesRecordingToTheNewPage)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.PutText("eins", 2, 0);
    d.SetSection(SectionHeader);
    d.PageBreak(0);
    d.PutText("zwei", 2, 0);
    // The header stream gets nothing after the break: recording moved to the body of page 2.
    EXPECT_TRUE(d.HeaderStream.empty());
    EXPECT_EQ(Texts(d.Pages[1].Stream).size(), 1u);
}

TEST(OutputDocument, PutTextAnchorsAndAdvances)
{
    struct Case
    {
        const char* name;
        int align;
        double width;
        double anchor; // from the left margin, cursor at 10
        double advance;
        double boxWidth; // recorded
    };
    // Five characters of 10 px at 96 px per inch: 50 / (96 / 25.4) = 13.229 mm.
    const double w = FixedMm("Summe");
    const Case cases[] = {
        {"right", 3, 40, 10 + 40 - w - 0.5, 40, 40},
        {"left", 2, 40, 10.5, 40, 40},
        {"centred", 4, 40, 10 + (40 - w) / 2, 40, 40},
        {"flowing records no width", 1, 40, 10.5, 40, 0},
        {"unknown align flows", 9, 40, 10.5, 40, 0},
        {"own width", 2, 0, 10.5, w + 0.5, w + 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedDoc f;
        // A y of -99 leaves the row as it is, so only x moves to 10.
        f.doc.SetPos(10, -99);
        f.doc.PutText("Summe", c.align, c.width);
        const auto t = Texts(f.doc.Pages[0].Stream).at(0);
        // Left and flowing texts are inset by 0.5 mm; a right text ends 0.5 mm before its box, 10
        // + 40 − 13.229 − 0.5 = 36.27; a centred one has no inset, 10 + 13.385 = 23.385.
        EXPECT_NEAR(t.anchorX, 15 + c.anchor, 1e-9);
        // The recorded box x is always margin 15 plus cursor 10, whatever the alignment; only the
        // anchor moves.
        EXPECT_NEAR(t.x, 25, 1e-9);
        EXPECT_NEAR(t.width, c.boxWidth, 1e-9);
        EXPECT_NEAR(f.doc.CursorX, 10 + c.advance, 1e-9);
        EXPECT_NEAR(t.height, DefaultLine, 1e-9);
        EXPECT_EQ(f.doc.TextCount, 1);
    }
}

TEST(OutputDocument, AFlowingTextMarksTheNextTextOfItsLine)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.PutText("fließt", 1, 0);
    // The first text after a flowing one on its line carries the mark.
    d.PutText("danach", 3, 30);
    d.PutText("dann", 2, 10);
    d.PutText("fließt", 1, 0);
    d.SetPos(50, -99); // a jump forgets the flowing text
    d.PutText("frei", 2, 10);
    const auto t = Texts(d.Pages[0].Stream);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_FALSE(t[0].afterFlowing);
    EXPECT_TRUE(t[1].afterFlowing);
    EXPECT_FALSE(t[2].afterFlowing);
    // The text after the jump lost the mark although a flowing text came before it.
    EXPECT_FALSE(t[4].afterFlowing);
}

TEST(OutputDocument, FramedTextLowersItsLineAndInsetsItsText)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.PutText("vorher", 2, 20);
    d.SetFrame(true);
    d.PutText("Rahmen", 2, 30);
    d.SetFrame(false);
    d.PutText("nachher", 2, 20);
    const auto t = Texts(d.Pages[0].Stream);
    EXPECT_EQ(t[0].y, 20);
    // The framed text lowers its line by 0.5 mm, and the texts after it on that line stay lowered.
    EXPECT_EQ(t[1].y, 20.5);
    EXPECT_EQ(t[2].y, 20.5) << "the rest of the line stays lowered";
    EXPECT_TRUE(t[1].frame);
    // A framed text is inset by 1 mm instead of 0.5: margin 15, plus 20 for the box of "vorher",
    // plus 1.
    EXPECT_NEAR(t[1].anchorX, 15 + 20 + 1.0, 1e-9);
    EXPECT_NEAR(t[1].height, DefaultLine + 0.5, 1e-9);
    d.NewLine();
    // The lowered line is 0.5 mm taller, so NewLine advances by that much more.
    EXPECT_NEAR(d.CursorY, DefaultLine + 0.5, 1e-9);
}

TEST(OutputDocument, FontsAreMatchedOnAllFourAttributes)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetFont("Arial", 10, "B", 0);
    // Id 1 is the default Arial 10 of a new document; bold makes a new entry with the next Id.
    EXPECT_EQ(d.CurrentFont().Id, 2);
    d.SetFont("Arial", 10, "", 0);
    EXPECT_EQ(d.CurrentFont().Id, 1);
    d.SetFont("Arial", 10, "b", 0);
    EXPECT_EQ(d.CurrentFont().Id, 2) << "the style is upper-cased";
    d.SetFont("Arial", 10, "B", 0x0000FF);
    // The colour alone is enough for a new font.
    EXPECT_EQ(d.CurrentFont().Id, 3);
    d.SetFont("arial", 10, "B", 0x0000FF);
    EXPECT_EQ(d.CurrentFont().Id, 4) << "names compare exactly";
    d.SetFont("Arial", 10, "bü", 0);
    // The style is upper-cased letter by letter, and the ü becomes "UE".
    EXPECT_EQ(d.CurrentFont().Style, "BUE");
    EXPECT_EQ(d.FontCount, 5);
    EXPECT_EQ(d.Fonts.size(), 5u);
    d.PutText("x", 2, 0);
    // A text records the Id of the font set last.
    EXPECT_EQ(Texts(d.Pages[0].Stream)[0].fontId, 5);
}

// A text record names its font by Id: the table's index finds it as the list did, after
// recording, after a document file is read (Ids as the file gives them, in any order) and after
// a new document, and SetFont finds a loaded font as one it recorded.
TEST(OutputDocument, FontsAreFoundByIdAfterRecordingLoadingAndANewDocument)
{
    kavor::test::TempDir dir;
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetFont("Courier New", 12, "B", 0);
    // These become Ids 2 and 3, after the default font with Id 1.
    d.SetFont("Arial", 8, "", 0x0000FF);
    EXPECT_EQ(d.FontById(2).Name, "Courier New");
    EXPECT_EQ(d.FontById(3).Color, 0x0000FFu);
    EXPECT_EQ(d.FontById(42).Id, 1) << "an Id the table lacks draws in the first font";
    ASSERT_TRUE(SaveDocument(d, dir.Path() / "liste.qr2"));

    FixedDoc loaded;
    loaded.doc.SetFont("Times New Roman", 20, "", 0); // gone with the load
    ASSERT_TRUE(LoadDocument(loaded.doc, dir.Path() / "liste.qr2"));
    ASSERT_EQ(loaded.doc.Fonts.size(), 3u);
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(loaded.doc.FontById(id).Name, d.FontById(id).Name) << id;
        EXPECT_EQ(loaded.doc.FontById(id).Size, d.FontById(id).Size) << id;
    }
    // The loaded entry is found as an existing font: its Id is used and no entry is added.
    loaded.doc.SetFont("Arial", 8, "", 0x0000FF);
    EXPECT_EQ(loaded.doc.CurrentFont().Id, 3);
    EXPECT_EQ(loaded.doc.Fonts.size(), 3u);

    // A damaged file's table: the default entry replaced, Ids out of order, one Id twice.
    FontTable table;
    // ReplaceFirst takes the place of the default entry, so no font with Id 1 is left.
    table.ReplaceFirst({7, "Courier New", 10, "", 0});
    table.Add({3, "Arial", 10, "", 0});
    table.Add({7, "Times New Roman", 10, "", 0});
    EXPECT_EQ(table.ById(7)->Name, "Courier New") << "the first of an Id, as the list found it";
    EXPECT_EQ(table.ById(3)->Name, "Arial");
    EXPECT_EQ(table.ById(1), nullptr);
    // Find returns the index in the table, here the third entry, and the table's size when nothing
    // matches.
    EXPECT_EQ(table.Find("Times New Roman", 10, "", 0), 2u);
    EXPECT_EQ(table.Find("Times New Roman", 11, "", 0), table.size());

    // NewDocument drops every font but the default one, so Id 2 is looked up as an unknown Id
    // again.
    d.NewDocument("neu");
    EXPECT_EQ(d.Fonts.size(), 1u);
    EXPECT_EQ(d.FontById(2).Name, "Arial") << "the old Ids are gone";
}

// A report script that makes 100,000 fonts and then changes 297,000 times between the first and
// the last, each change with a text, as a 505-byte script did: SetFont searched the font list
// for each FONT statement, and the run took 109 s. A hang guard: it takes about a second.
TEST(OutputDocument, AScriptChangingAmongAHundredThousandFontsRecordsInTime)
{
    ScriptBench b;
    FixedWidthMeasurer fonts{96};
    DocumentBench document(b, fonts);
    // Three nested WHILE loops, so the body runs outer × middle × inner times.
    const auto nested = [](int outer, int middle, int inner, const std::string& body) {
        return "H01 = 0; WHILE H01 < " + std::to_string(outer)
            + " { H01 = H01 + 1; H02 = 0; WHILE H02 < " + std::to_string(middle)
            + " { H02 = H02 + 1; H03 = 0; WHILE H03 < " + std::to_string(inner)
            + " { H03 = H03 + 1; " + body + " }; }; };\n";
    };
    const auto started = std::chrono::steady_clock::now();
    // The first part makes 50 × 50 × 40 = 100,000 fonts, "Schrift 1" to "Schrift 100000" in size
    // 10; the second runs 55 × 54 × 50 = 148,500 times with two font changes and two texts each,
    // 297,000 texts, with H04 staying at 100,000.
    const auto calls =
        b.Run("H04 = 0;\n" + nested(50, 50, 40, "H04 = H04 + 1; FONT 'Schrift ' ++ H04, 10;")
              + nested(55, 54, 50,
                       "FONT 'Schrift 1', 10; PUT L:5, 'Müller'; "
                       "FONT 'Schrift ' ++ H04, 12, 'B'; PUT L:5, '07:58';"));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(calls.empty() || !calls[0].starts_with("ERROR")) << calls[0];
    // The default font, the 100,000 of size 10, and "Schrift 100000" in 12 bold, which the second
    // part adds once; "Schrift 1" in 10 already exists.
    EXPECT_EQ(document.doc.Fonts.size(), 100'002u);
    EXPECT_EQ(document.doc.TextCount, 297'000);
    const auto texts = Texts(document.doc.Pages[0].Stream);
    ASSERT_EQ(texts.size(), 297'000u);
    // Texts alternate between the two fonts, the first of each pair in "Schrift 1".
    EXPECT_EQ(document.doc.FontById(texts[0].fontId).Name, "Schrift 1");
    EXPECT_EQ(document.doc.FontById(texts[1].fontId).Name, "Schrift 100000");
    EXPECT_EQ(document.doc.FontById(texts[1].fontId).Style, "B");
    EXPECT_LT(seconds, kavor::test::HangGuardSeconds(20));
}

TEST(OutputDocument, AFontRaisesTheLineOnlyOnceTheLineHasBegun)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.NewLine(); // fresh line: height 1.0
    d.SetFont("Arial", 20, "", 0);
    // On a fresh line a font change leaves the line height at 1.0.
    EXPECT_EQ(d.LineHeight, 1.0);
    d.SetFont("Arial", 8, "", 0);
    d.PutText("klein", 2, 0);
    // A text begins the line, and the line takes the height of its font.
    EXPECT_NEAR(d.LineHeight, FontHeightMm(8), 1e-12);
    d.SetFont("Arial", 20, "", 0);
    EXPECT_NEAR(d.LineHeight, FontHeightMm(20), 1e-12);
    d.SetFont("Arial", 8, "", 0);
    EXPECT_NEAR(d.LineHeight, FontHeightMm(20), 1e-12) << "a smaller font never lowers it";
}

TEST(OutputDocument, MarginsAreSetByOneUpperCaseLetterAndClampedToThePage)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetMargin("T", 300);
    // A margin is clamped to the page size less 10 mm: 297 − 10 = 287.
    EXPECT_EQ(d.MarginTop, 287);
    d.SetMargin("l", 30);
    // A lower-case letter and a name of two letters change nothing.
    d.SetMargin("LL", 30);
    EXPECT_EQ(d.MarginLeft, 15);
    d.SetMargin("R", -5);
    EXPECT_EQ(d.MarginRight, -5) << "no lower bound";
    d.SetMargin("L", 250);
    // The left margin is clamped against the width: 210 − 10 = 200.
    EXPECT_EQ(d.MarginLeft, 200);
    d.SetOrientation(true);
    EXPECT_EQ(d.PageWidth, 297);
    EXPECT_EQ(d.PageHeight, 210);
    EXPECT_EQ(d.MarginTop, 287) << "orientation does not clamp again";
    d.SetMargin("B", 0);
    // After the turn to landscape the height is 210, and this SetMargin, although for B, clamps
    // the top margin to 210 − 10 = 200; the usable height is 210 − 200 − 0 = 10.
    EXPECT_EQ(d.MarginTop, 200);
    EXPECT_EQ(d.UsableHeight(), 10);
}

TEST(OutputDocument, PositionsMoveTheCursorAndResetTheLine)
{
    struct Case
    {
        const char* name;
        void (*move)(OutputDocument&);
        double x, y;
        bool fresh;
    };
    // Each starts at x 5, y 10 on a begun line.
    const Case cases[] = {
        {"SetPos y only", [](OutputDocument& d) { d.SetPos(-99, 40); }, 5, 40, true},
        {"SetPos x only", [](OutputDocument& d) { d.SetPos(20, -100); }, 20, 10, false},
        {"SetPos small y change", [](OutputDocument& d) { d.SetPos(20, 10.5); }, 20, 10.5, false},
        {"MovePos", [](OutputDocument& d) { d.MovePos(3, -1); }, 8, 9, true},
        {"MovePos within the line", [](OutputDocument& d) { d.MovePos(3, 0.9); }, 8, 10.9, false},
        {"RestorePos", [](OutputDocument& d) { d.RestorePos(); }, 5, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedDoc f;
        f.doc.SetPos(0, 2);
        f.doc.StorePos();
        f.doc.SetPos(5, 10);
        // A text with a tiny width begins the line, and the SetPos after it moves x back to 5
        // without making the line fresh.
        f.doc.PutText("", 2, 0.0001);
        f.doc.SetPos(5, -99);
        ASSERT_FALSE(f.doc.LineFresh);
        c.move(f.doc);
        EXPECT_NEAR(f.doc.CursorX, c.x, 1e-12);
        EXPECT_NEAR(f.doc.CursorY, c.y, 1e-12);
        EXPECT_EQ(f.doc.LineFresh, c.fresh);
        if (c.fresh) {
            EXPECT_EQ(f.doc.LineHeight, 1.0);
        }
    }
}

TEST(OutputDocument, PageEndReachedCountsTheTallestOfLineFontAndRequest)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetPos(0, 250);
    // The current line height at 250 mm plus 2 mm still ends before 257, the page height less both
    // margins.
    EXPECT_FALSE(d.PageEndReached(0)); // 250 + 4.59 + 2 < 257
    // 250 + 5.5 + 2 = 257.5 passes 257.
    EXPECT_TRUE(d.PageEndReached(5.5));
    d.SetFont("Arial", 20, "", 0); // 9.19 mm
    // Before any text the larger font's 9.19 mm alone passes the end: 250 + 9.19 + 2 > 257.
    EXPECT_TRUE(d.PageEndReached(0));
}

TEST(OutputDocument, LinesRecordTheirKindAndPushTheLine)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetLineWidth(0.3);
    d.SetLineColor(0x0000FF);
    d.SetPos(10, 5);
    // At the cursor (10, 5): x 25 = 15 + 10 and y 25 = 20 + 5.
    d.PutLine(LineVertical, 0);
    d.PutLine(LineHorizontal, 50);
    d.PutLine(7, 50); // no such kind: nothing, else the stream would be garbled
    d.PutLineXY(1, 2, 3, 4);
    d.SetRectColor(0x00FF00);
    d.PutRectangle(5, 6, 7, 8);
    const auto records = Records(d.Pages[0].Stream);
    ASSERT_EQ(records.size(), 4u);
    const auto& v = std::get<LineRecord>(records[0]);
    EXPECT_TRUE(v.vertical);
    EXPECT_EQ(v.x, 25);
    EXPECT_EQ(v.y, 25);
    EXPECT_NEAR(v.length, DefaultLine, 1e-12) << "length 0 takes the line height";
    EXPECT_EQ(v.penWidth, 0.3);
    EXPECT_EQ(v.color, 0x0000FFu);
    const auto& h = std::get<LineRecord>(records[1]);
    EXPECT_FALSE(h.vertical);
    EXPECT_EQ(h.y, 25) << "the line itself sits without the offset it causes";
    const auto& free = std::get<FreeLineRecord>(records[2]);
    // PutLineXY takes positions from the margins: x1 16 = 15 + 1, y2 24 = 20 + 4.
    EXPECT_EQ(free.x1, 16);
    EXPECT_EQ(free.y2, 24);
    const auto& rect = std::get<RectangleRecord>(records[3]);
    // The rectangle's corner too: 15 + 5 = 20 and 20 + 6 = 26.
    EXPECT_EQ(rect.x, 20);
    EXPECT_EQ(rect.y, 26);
    EXPECT_EQ(rect.fillColor, 0x00FF00u);
    d.NewLine();
    // The horizontal line pushed its line down by 0.5 mm, so NewLine advances by one default line
    // plus 0.5.
    EXPECT_NEAR(d.CursorY, 5 + DefaultLine + 0.5, 1e-12);
}

TEST(OutputDocument, DateAndTimeTextsOnlyAsAWholeText)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    for (const char* text : {"\\DA", "\\DT", "\\TI", "Stand: \\DA", "\\da"})
        d.PutText(text, 2, 0);
    const auto t = Texts(d.Pages[0].Stream);
    // The date and time come from the pinned clock of the fixture.
    EXPECT_EQ(t[0].text, "04.03.2024");
    EXPECT_EQ(t[1].text, "04.03.2024 07:58:09");
    EXPECT_EQ(t[2].text, "07:58:09");
    EXPECT_EQ(t[3].text, "Stand: \\DA");
    EXPECT_EQ(t[4].text, "\\da");
    EXPECT_NEAR(t[0].width, FixedMm("04.03.2024") + 0.5, 1e-9) << "measured as printed";
}

TEST(OutputDocument, MailExportAndActionSettings)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetMailPdfName("Liste 1.2/3");
    // Dots, slashes, backslashes, semicolons, commas and colons in the name all become
    // underscores.
    EXPECT_EQ(d.MailPdfName, "Liste 1_2_3");
    d.SetMailPdfName("a\\b;c,d:e");
    EXPECT_EQ(d.MailPdfName, "a_b_c_d_e");
    d.AddMailBodyLine("Hallo");
    d.AddMailBodyLine("Grüße");
    // Body lines are joined with CR LF, with none after the last.
    EXPECT_EQ(d.MailBody, "Hallo\r\nGrüße");
    for (int type : {2, 5, -1})
        d.SetExportType(type);
    // 5 and -1 are refused and the 2 set before them stays.
    EXPECT_EQ(d.ExportType, 2);
    d.AddAction(101, "C:\\Anlage.pdf");
    d.AddAction(7, "kaputt"); // would be skipped as an unknown tag and garble the rest
    const auto records = Records(d.ActionStream);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<ActionRecord>(records[0]).file, "C:\\Anlage.pdf");
}

TEST(OutputDocument, PicturesAreReencodedAndBadOnesRecordNothing)
{
    kavor::test::TempDir dir;
    FixedDoc f;
    OutputDocument& d = f.doc;
    const auto bad = dir.Path() / "kaputt.jpg";
    std::ofstream(bad, std::ios::binary) << "\xFF\xD8\xFF\xE0 nicht wirklich";
    d.PutPictureFile(dir.Path() / "fehlt.png", 10, 10);
    d.PutPictureFile(bad, 10, 10);
    d.PutPictureFile(dir.Path(), 10, 10); // a folder
    const std::uint8_t garbage[] = {1, 2, 3};
    // Three bytes are no picture; the call says so by its result, while the file variants above
    // only record nothing.
    EXPECT_FALSE(d.PutPictureStream(garbage, 10, 10));
    EXPECT_TRUE(d.Pages[0].Stream.empty());
    EXPECT_EQ(d.PictureCount, 0);

    const auto jpeg = JpegOf(40, 20);
    const auto good = dir.Path() / "gut.jpg";
    std::ofstream(good, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
    d.SetPos(10, 20);
    // At the cursor (10, 20): x 25 and y 40, with the requested size of 30 by 15 mm.
    d.PutPictureFile(good, 30, 15);
    EXPECT_TRUE(d.PutPictureStream(jpeg, 5, 5));
    EXPECT_EQ(d.PictureCount, 2);
    const auto records = Records(d.Pages[0].Stream);
    ASSERT_EQ(records.size(), 2u);
    const auto& p = std::get<PictureRecord>(records[0]);
    EXPECT_EQ(p.x, 25);
    EXPECT_EQ(p.y, 40);
    EXPECT_EQ(p.width, 30);
    const auto decoded = DecodePicture(p.jpeg);
    ASSERT_TRUE(decoded);
    // The picture is re-encoded but keeps its pixel size of 40 by 20.
    EXPECT_EQ(decoded->width, 40);
    EXPECT_EQ(decoded->height, 20);
}

TEST(OutputDocument, BarcodesRecordTheirPlaceAndDefaultModule)
{
    FixedDoc f;
    OutputDocument& d = f.doc;
    d.SetPos(5, 6);
    // The arguments here are text, code, height 12, module 0 and angle 90; a module of 0 is
    // recorded as 0.4.
    d.PutBarcode("ABC-1", 9, 12, 0, 90);
    const auto b = std::get<BarcodeRecord>(Records(d.Pages[0].Stream).at(0));
    EXPECT_EQ(b.code, 9);
    // x 20 = 15 + 5 and y 26 = 20 + 6, as for texts.
    EXPECT_EQ(b.x, 20);
    EXPECT_EQ(b.y, 26);
    EXPECT_EQ(b.height, 12);
    EXPECT_EQ(b.module, 0.4);
    EXPECT_EQ(b.angle, 90);
    EXPECT_EQ(b.text, "ABC-1");
    EXPECT_TRUE(d.DocumentEmpty) << "barcodes do not count as content for the page break";
}

// A barcode longer than its symbology holds records nothing and says why, naming the bound; an
// EAN-128 text of codes 2 and 4 counts its data characters, not the brackets of a GS1 text.
TEST(OutputDocument, BarcodesBeyondTheirSymbologyAreRefused)
{
    struct Case
    {
        int code;
        std::string text;
        const char* refusal; // empty: recorded
    };
    const std::string gs1 = "[01]" + std::string(14, '1') + "[10]" + std::string(20, '2') + "[21]"
        + std::string(8, '3'); // 48 digits with the identifiers, 54 characters
    const Case cases[] = {
        {5, std::string(85, 'A'), ""},
        {5, std::string(86, 'A'), "Der Barcode ist zu lang: höchstens 85 Zeichen."},
        {1, std::string(86, 'a'), "Der Barcode ist zu lang: höchstens 85 Zeichen."},
        {3, std::string(60, 'a'), ""},
        {3, std::string(61, 'a'), "Der Barcode ist zu lang: höchstens 60 Zeichen."},
        {4, gs1, ""},
        {4, gs1 + "44", "Der Barcode ist zu lang: höchstens 48 Zeichen."},
        {2, std::string(49, 'A'), "Der Barcode ist zu lang: höchstens 48 Zeichen."},
        {2, std::string(8 << 20, 'A'), "Der Barcode ist zu lang: höchstens 48 Zeichen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " with " + std::to_string(c.text.size()));
        FixedDoc f;
        const auto put = f.doc.PutBarcode(c.text, c.code, 10, 0, 0);
        // The error is empty when the barcode was recorded, so the empty refusal of a case means
        // it is accepted.
        EXPECT_EQ(put.Error(), c.refusal);
        EXPECT_EQ(Records(f.doc.Pages[0].Stream).size(), put ? 1u : 0u);
        // Drawn from a damaged file all the same, it has no bars, and is not encoded to find out.
        EXPECT_EQ(BarcodeRuns(c.code, c.text).empty(), !put.Ok());
    }
}
