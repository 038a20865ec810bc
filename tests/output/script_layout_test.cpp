// Report-script statements that write the document and say how it is delivered: each one's
// recorded calls, formats, clamps, colours, barcodes, pictures and delivery settings.
#include "script_fixture.h"

#include "output/script_run.h"
#include "shell/Funcs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace kavor::output::test {
namespace {

using Calls = std::vector<std::string>;

// One case for ExpectCalls: a script and the exact sequence of recorded output calls it must
// produce.
struct CallCase
{
    std::string script;
    Calls calls; // or one "ERROR ..." line
};

// Runs the cases in order on the one bench, so state a script leaves behind can reach the later
// cases. Streaming the script names the failing case in the test output.
void ExpectCalls(ScriptBench& b, const std::vector<CallCase>& cases)
{
    // Each run's whole call list must match, so an extra call or a missing one fails just as a
    // wrong argument does.
    for (const auto& c : cases)
        EXPECT_EQ(b.Run(c.script), c.calls) << c.script;
}

// The cases show the alignment codes V=1, L=2, R=3 and C=4, and the clamping of positions: L:0
// gives 1, C:500 gives 300, and L:2.5 gives 2.
TEST(ScriptLayout, PutWithAlignmentsWidthsAndFormats)
{
    ScriptBench b; // today: Monday 2024-03-04
    // Starting with no separators makes 1234.567 print as "1234,57". The TPOINT case then shows
    // "1.234,57" inside its own run.
    ThousandsSeparators = false;
    // FMin is zeroed so that no minimum value blanks any result here. F:15 prints 12 decimals,
    // F:-1 rounds 2.5 to 3, and a bare 1.5 prints as 2.
    ScriptProgram().FMin = 0;
    ExpectCalls(b, {
        {"PUT R:20, 1234.567, F:2;", {"PutText 3 20 [1234,57]"}},
        {"TPOINT = 1; PUT R:20, 1234.567, F:2;", {"PutText 3 20 [1.234,57]"}},
        {"PUT L:30, 1.5;", {"PutText 2 30 [2]"}},
        {"PUT L:0, 'x';", {"PutText 2 1 [x]"}},
        {"PUT C:500, 'x';", {"PutText 4 300 [x]"}},
        {"PUT L:2.5, 'x';", {"PutText 2 2 [x]"}},
        {"PUT L:30, 2.5, F:15;", {"PutText 2 30 [2,500000000000]"}},
        {"PUT L:30, 2.5, F:-1;", {"PutText 2 30 [3]"}},
        {"PUT L:30, 7, F:1, 'h';", {"PutText 2 30 [7,0 h]"}},
        {"PUT L:30, $DATE, DAY;", {"PutText 2 30 [Mo 04.03.2024]"}},
        {"PUT L:30, 10.3.2024, WEEKDAY;", {"PutText 2 30 [So]"}},
        {"PUT L:30, $DATE, DATE;", {"PutText 2 30 [04.03.2024]"}},
        {"ISODATE = 1; PUT L:30, $DATE; PUT L:30, $DATE, DATE;",
         {"PutText 2 30 [2024-03-04]", "PutText 2 30 [04.03.2024]"}},
        {"PUT L:30, 31.12.2024, DATE:'TT.MM.JJJJ';", {"PutText 2 30 [31.12.2024]"}},
        {"PUT L:30, 31.12.2024, DATE:'YYYY-MM-DD';", {"PutText 2 30 [2024-12-31]"}},
        {"PUT L:30, 31.12.2024, DATE:'dd.mm.yy';", {"PutText 2 30 [31.12.24]"}},
        {"PUT L:30, 31.12.2024, DATE:'JJJ';", {"PutText 2 30 []"}},
        {"PUT L:30, 31.12.2024, DATE:'D/M/Y x';", {"PutText 2 30 [D/M/Y x]"}},
        {"PUT L:30, $TIME, TIME;", {"PutText 2 30 [07:58]"}},
        {"PUT L:30, 0.0005, TIME;", {"PutText 2 30 []"}},
        {"PUT V, 'a' ++ PAGENR;", {"PutText 1 0 [a\\PN]"}},
        {"PUT L:30, 1, EURO;", {"ERROR 2:1 Ungültiger Formatparameter"}},
        {"PUT X:30, 1;", {"ERROR 1:6 V,L,R oder C erwartet"}},
        {"PUT L 30, 1;", {"ERROR 1:8 : erwartet"}},
        {"PUT L:30 1;", {"ERROR 1:11 , erwartet"}},
        {"PUT L:30, 1, F 2;", {"ERROR 1:17 : erwartet"}},
    });
    // TPOINT = 1 in a script must not leave the global flag set after its run.
    EXPECT_FALSE(ThousandsSeparators);
}

TEST(ScriptLayout, FminHoldsForLaterRuns)
{
    ScriptBench b;
    ExpectCalls(b, {
        {"FMIN = 0.01; PUT R:20, 0.004, F:2; PUT R:20, 0.004, F:2, 'EUR';",
         {"PutText 3 20 []", "PutText 3 20 [ EUR]"}},
        {"PUT R:20, -0.02, F:2;", {"PutText 3 20 [-0,02]"}},
        {"PUT R:20, 0.009, F:2;", {"PutText 3 20 []"}},
    });
    // Resets the shared minimum so later tests do not inherit it.
    ScriptProgram().FMin = 0;
}

TEST(ScriptLayout, LinesPositionsPagesAndSections)
{
    ScriptBench b;
    // Fractions round: NEWLINE 2.5 gives 2 and MOVE Y:3.5 gives 4. SETPOS passes -100 for the axis
    // it leaves unchanged. Section calls are recorded even under IF 0. Margins clamp (T:-80 gives
    // -50, L:400 gives 300) and FONT 100 clamps to 72.
    ExpectCalls(b, {
        {"NL; NL 3; NL 0; NEWLINE 2.5;",
         {"NewLine 1", "NewLine 3", "NewLine 0", "NewLine 2"}},
        {"NP; NP 40; NEWPAGE;", {"PageBreak 0", "PageBreak 40", "PageBreak 0"}},
        {"MOVE Y:2.5; MOVE Y:3.5; MOVE X:-4;", {"MovePos 0 2", "MovePos 0 4", "MovePos -4 0"}},
        {"SETPOS X:100; SETPOS Y:20.4;", {"SetPos 100 -100", "SetPos -100 20"}},
        {"STOREPOS; RESTOREPOS;", {"StorePos", "RestorePos"}},
        {"NEW2 'Liste';", {"NewDocument Liste"}},
        {"HEADER { PUT V, 'K'; }; HEADER2 { }; FOOT { PUT V, 'F'; };",
         {"SetSection 1", "PutText 1 0 [K]", "SetSection 0", "SetSection 2", "SetSection 0",
          "SetSection 3", "PutText 1 0 [F]", "SetSection 0"}},
        {"IF 0 { KOPF { PUT V, 'K'; }; };", {"SetSection 1", "SetSection 0"}},
        {"MARGIN T:-80; MARGIN L:400; MARGIN B:12.5;",
         {"SetMargin T -50", "SetMargin L 300", "SetMargin B 12.5"}},
        {"ORIENTATION = L; ORIENTATION = P;", {"SetOrientation L", "SetOrientation P"}},
        {"FONT 100; FONT 'Times', 2, 'bi', darkred; FONT 9, 'U';",
         {"SetFont Arial 72  0", "SetFont Times 4 bi 128", "SetFont Arial 9 U 0"}},
        {"FRAME 1; FRAME 0;", {"SetFrame 1", "SetFrame 0"}},
        {"MOVE Z:1;", {"ERROR 1:7 MOVE X oder MOVE Y erwartet"}},
        {"SETPOS 1;", {"ERROR 1:8 Bezeichner erwartet"}},
        {"HEADER NL;", {"ERROR 1:9 \"{\" nach HEADER erwartet"}},
        {"FUSS NL;", {"ERROR 1:7 \"{\" nach FOOT erwartet"}},
        {"MARGIN X:1;", {"ERROR 1:9 L, R, T oder B erwartet"}},
        {"ORIENTATION = 'L';", {"ERROR 1:15 Bezeichner erwartet"}},
        {"FONT 'Arial';", {"ERROR 2:1 , erwartet"}},
        {"FONT 10, 'B', PURPLE;", {"ERROR 1:21 PURPLE ist keine gültige Farbe"}},
        {"FRAME = 1;", {"ERROR 1:7 Bezeichner erwartet"}},
        {"TPOINT 1;", {"ERROR 1:9 = erwartet"}},
    });
}

TEST(ScriptLayout, LinesRectanglesColoursBarcodesAndPictures)
{
    ScriptBench b;
    // The folder must exist, because PICTUREPATH to a missing folder is an error (see the last
    // case).
    std::filesystem::create_directories(b.db.Folder() / "bilder");
    // A real file makes the relative name 'logo.jpg' resolve against the database folder. 'FEHLT'
    // matches neither a file nor a row, so it records no call.
    std::ofstream(b.db.Folder() / "logo.jpg") << "x";
    // Forward slashes keep the expected paths the same on every platform.
    const std::string folder = b.db.Folder().generic_string();
    // Colour values put red in the low byte: red is 255 and blue is 16711680. BARCODETYP's third
    // value 3 is recorded as 0.3. A colour name is checked even under IF 0, while BARCODETYP under
    // IF 0 leaves the defaults 1 and 10.
    ExpectCalls(b, {
        {"LINE H; LINE V:20; LINE H:12.5;",
         {"PutLine 6 0", "PutLine 5 20", "PutLine 6 12.5"}},
        {"LINEXY 1, 2, 3, 4; RECTANGLE 10, 10, 50, 20;",
         {"PutLineXY 1 2 3 4", "PutRectangle 10 10 50 20"}},
        {"LINEWIDTH = 0.35; LINECOLOR = blue; RECTCOLOR = SILVER;",
         {"SetLineWidth 0.35", "SetLineColor 16711680", "SetRectColor 12632256"}},
        {"LINECOLOR = black; LINECOLOR = Red; LINECOLOR = darkblue; LINECOLOR = GREEN; "
         "LINECOLOR = darkgreen; LINECOLOR = yellow; LINECOLOR = darkyellow; LINECOLOR = gray; "
         "LINECOLOR = white;",
         {"SetLineColor 0", "SetLineColor 255", "SetLineColor 8388608", "SetLineColor 65280",
          "SetLineColor 32768", "SetLineColor 65535", "SetLineColor 32896", "SetLineColor 8421504",
          "SetLineColor 16777215"}},
        {"BARCODE '4711'; BARCODETYP = 2, 15, 3, 0; BARCODE '12345';",
         {"PutBarcode 4711 1 10 0 0", "PutBarcode 12345 2 15 0.3 0"}},
        {"IF 0 { BARCODETYP = 5, 5, 5, 5; }; BARCODE 'x';", {"PutBarcode x 1 10 0 0"}},
        {"PICTURE 'logo.jpg', 50, 30;",
         {"PutPictureFile " + folder + "/logo.jpg 50 30"}},
        {"PICTURE '/abs/bild.png', 5, 3; PICTURE 'C:\\Bilder\\logo.jpg', 5, 3;",
         {"PutPictureFile /abs/bild.png 5 3", "PutPictureFile C:\\Bilder\\logo.jpg 5 3"}},
        {"PICTUREPATH = '" + folder + "/bilder'; PICTURE 'a.png', 1, 1;",
         {"PutPictureFile " + folder + "/bilder/a.png 1 1"}},
        {"PICTURE 'FEHLT', 1, 1;", {}},
        {"LINE X:5;", {"ERROR 1:7 H oder V erwartet"}},
        {"LINE H 5;", {"ERROR 1:9 : erwartet"}},
        {"LINECOLOR = 'BLUE';", {"ERROR 1:13 Bezeichner erwartet"}},
        {"IF 0 { LINECOLOR = PINK; };", {"ERROR 1:24 PINK ist keine gültige Farbe"}},
        {"RECTANGLE 1, 2, 3;", {"ERROR 2:1 , erwartet"}},
        {"PICTUREPATH = '/gibt/es/nicht';",
         {"ERROR 2:1 Verzeichnis /gibt/es/nicht existiert nicht"}},
    });
    // A picture of pictures.adt goes to the document as its bytes.
    b.db.WithRow("pictures.adt", {{"ID", "LOGO"}, {"picture", db::Bytes {1, 2, 3}}});
    // The row is found by its ID, and the recorded 3 is the byte count of the stored picture.
    EXPECT_EQ(b.Run("PICTURE 'LOGO', 50, 30;"), Calls {"PutPictureStream 3 50 30"});
}

TEST(ScriptLayout, DeliverySettingsAreRecordedInOrder)
{
    ScriptBench b;
    // Delivery statements are recorded in script order. Each EMAILBODY adds a line rather than
    // replacing the last. The export types map to excel 0, csv 1, Tab 2, html 3 and clipboard 4,
    // whether quoted or bare.
    ExpectCalls(b, {
        {"COPYSET = 'Kunde', 'Ablage'; PRINTPDF 'a.pdf'; PRINTDOC 'b.doc'; "
         "EMAILADDRESS = 'x@y.de'; EMAILSUBJECT = 'Betreff'; EMAILBODY = 'Zeile 1'; "
         "EMAILBODY = 'Zeile 2'; EMAILPDFNAME = 'Liste'; EXPORTTYPE = 'html'; EXPORTTYPE = csv; "
         "EXPORTTITLE = 'Titel'; EXPORTTO = 'l.csv';",
         {"AddCopyName Kunde", "AddCopyName Ablage", "AddAction 101 a.pdf", "AddAction 101 b.doc",
          "SetMailAddress x@y.de", "SetMailSubject Betreff", "AddMailBodyLine Zeile 1",
          "AddMailBodyLine Zeile 2", "SetMailPdfName Liste", "SetExportType 3", "SetExportType 1",
          "SetExportTitle Titel", "SetExportFile l.csv"}},
        {"EXPORTTYPE = excel; EXPORTTYPE = 'Tab'; EXPORTTYPE = clipboard;",
         {"SetExportType 0", "SetExportType 2", "SetExportType 4"}},
        {"COPYSET = 'a'; IF 0 { COPYSET = 'b'; };", {"ERROR 1:33 CopySet schon gesetzt"}},
        {"COPYSET = '1','2','3','4','5','6','7','8','9','10','11';",
         {"ERROR 1:52 Max 10 für CopySet überschritten"}},
        {"EXPORTTYPE = 'pdf';", {"ERROR 2:1 Excel, CSV, HTML, Tab oder Clipboard erwartet"}},
        {"PRINTERSETUP = 'Laser', X;", {"ERROR 1:26 Copy erwartet"}},
        {"EMAILBODY 'x';", {"ERROR 1:12 = erwartet"}},
    });
}

// ---- Memo lines and their parts: FOR TEXT, TEXTFIELD, TEXTFIELDnnn ----------------------------

TEST(ScriptLayout, MemoLinesBreakAtEachKindOfLineBreakAndKeepTheirCharacters)
{
    KAVOR_SQLITE_REPORT_SQL("char, printf");
    // The memo here is "ä" CR "b" LF LF "Größe" CR LF. That gives four lines with an empty third
    // and no fifth after the final break.
    ScriptBench b;
    ScriptProgram().AliasKey = "K";
    // CR, LF and CR LF each end a line; a break at the end adds none; umlauts stay whole.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT \"ä\" || char(13) || \"b\" || char(10) || char(10) || "
                    "\"Größe\" || char(13) || char(10) AS M'; "
                    "FOR TEXT T1.M { PUT V, '[' ++ TEXTFIELD ++ ']'; };"),
              (Calls{"PutText 1 0 [[ä]]", "PutText 1 0 [[b]]", "PutText 1 0 [[]]",
                     "PutText 1 0 [[Größe]]"}));
    // A loop that leaves early over a memo of more lines than any loop reaches.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT \"x\" || printf(\"%.*c\", 3000000, char(10)) AS M'; H01 = 0; "
                    "FOR TEXT T1.M { H01 = H01 + 1; PUT V, H01 ++ TEXTFIELD; "
                    "IF H01 = 2 { BREAK; }; }; PUT V, 'Ende';"),
              (Calls{"PutText 1 0 [1x]", "PutText 1 0 [2]", "PutText 1 0 [Ende]"}));
}

// WrapTextPart takes a 1-based position that it advances past the part it returns. The callback
// gives the printed width of a text.
TEST(ScriptLayout, WrappingMeasuresShortTextsWholeAndEachWordOfALongLineOnce)
{
    // Collects every text handed to the measure callback, so the test can check which prefixes
    // were measured.
    std::vector<std::u32string> measured;
    const auto record = [&](const std::u32string& t) {
        measured.push_back(t);
        // The width is simply the character count here, so width 100 fits all of "ab cd ef".
        return static_cast<int>(t.size());
    };
    // What fits a width is measured from the part's start, as it will be printed.
    const std::u32string words = U"ab cd ef";
    int pos = 1;
    // Prefixes grow a word at a time from the part's start, each one with its trailing blank where
    // there is one.
    EXPECT_EQ(WrapTextPart(words, pos, 100, record), words);
    EXPECT_EQ(measured, (std::vector<std::u32string>{U"ab ", U"ab cd ", U"ab cd ef"}));

    // Characters without width all fit: the part is the whole line, and each character is
    // measured about once rather than once for every word behind it.
    std::u32string line = U"a" + std::u32string(200000, U'\u200B');
    // Adds 400 one-letter words behind the 200000 zero-width characters.
    for (int i = 0; i < 400; ++i)
        line += U" b";
    std::size_t chars = 0;
    // Counts every character measured and returns only the visible ones as the width.
    const auto zeroWidth = [&](const std::u32string& t) {
        chars += t.size();
        return static_cast<int>(
            std::count_if(t.begin(), t.end(), [](char32_t c) { return c != U'\u200B'; }));
    };
    pos = 1;
    // There are 401 visible letters plus 400 blanks, 801 in all, which fits 1000, so the whole
    // line comes back.
    EXPECT_EQ(WrapTextPart(line, pos, 1000, zeroWidth), line);
    EXPECT_GT(pos, static_cast<int>(line.size())); // used up
    // Fewer than two measured characters per line character shows that prefixes are not
    // re-measured for each word.
    EXPECT_LT(chars, 2 * line.size());
    // The width still ends a long part: "a", 49 of the words and the blank behind them.
    pos = 1;
    chars = 0;
    // The expected part has 100 visible characters: "a", 49 letters, 49 blanks between words and
    // the trailing blank.
    EXPECT_EQ(WrapTextPart(line, pos, 101, zeroWidth), line.substr(0, 200001 + 2 * 49 + 1));
    // The bound still holds when the width cuts the line short.
    EXPECT_LT(chars, 2 * line.size());
}

} // namespace
} // namespace kavor::output::test
