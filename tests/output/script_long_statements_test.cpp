// Single statements that take long or much: "Abbruch" reaches a text while the document measures
// it, a script that calls itself is held once and a stored script is bounded, a picture file is
// looked at before it is read and a refused picture is the run's error, and memory that runs out
// ends the run with a German message. The runs that once took minutes or the machine's memory
// each run again in a child process with its address space capped.
#include "script_fixture.h"

#include "capped_child.h"
#include "codepage.h"
#include "output/barcode.h"
#include "output/qt_canvas.h"
#include "picture.h"
#include "picture_samples.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include <unistd.h>

namespace kavor::output::test {
namespace {

namespace fs = std::filesystem;

// "H01 = 'abcdefg '; ..." doubled to 2^20 times eight bytes: a text of 8 MB in H01.
const std::string EightMegabytes =
    "H01 = 'abcdefg '; H02 = 0; WHILE H02 < 20 { H01 = H01 ++ H01; H02 = H02 + 1; }; ";

// ---- A long text measured in pieces -----------------------------------------------------------

// Counts the pieces it measures; each one that would start inside a character is noted.
class PieceCounter : public TextMeasurer
{
public:
    FixedWidthMeasurer fixed{96};
    std::vector<std::size_t> pieces;
    bool brokenCharacter = false;
    std::function<void()> onPiece;

    double PixelsPerInch() const override { return fixed.PixelsPerInch(); }
    int TextWidth(const tfnt& font, std::string_view utf8) override
    {
        pieces.push_back(utf8.size());
        if (!utf8.empty() && (static_cast<unsigned char>(utf8[0]) & 0xC0) == 0x80)
            brokenCharacter = true;
        if (onPiece)
            onPiece();
        return fixed.TextWidth(font, utf8);
    }
};

TEST(PollingMeasurer, ALongTextIsMeasuredInPiecesOfWholeCharactersAndStopsWhenAsked)
{
    std::string umlauts;
    while (umlauts.size() < 3 * PollingMeasurer::PieceBytes + 7)
        umlauts += "ä";
    std::string words;
    while (words.size() < 3 * PollingMeasurer::PieceBytes)
        words += "Wort " + std::to_string(words.size()) + " ";
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t pieces;
    };
    const Case cases[] = {
        {"short", "Größe", 1},
        {"exactly a piece", std::string(PollingMeasurer::PieceBytes, 'x'), 1},
        {"umlauts without a blank", umlauts, 4},
        {"words", words, 4},
    };
    const tfnt font;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PieceCounter counter;
        PollingMeasurer measurer(counter);
        int polls = 0;
        measurer.SetPoll([&] {
            ++polls;
            return false;
        });
        // The sum of whole pieces is the width of the whole text.
        EXPECT_EQ(measurer.TextWidth(font, c.text),
                  static_cast<int>(Utf8Length(c.text)) * font.Size);
        EXPECT_EQ(counter.pieces.size(), c.pieces);
        EXPECT_FALSE(counter.brokenCharacter);
        for (const std::size_t piece : counter.pieces)
            EXPECT_LE(piece, PollingMeasurer::PieceBytes);
        EXPECT_EQ(polls, static_cast<int>(c.pieces) - 1); // between the pieces
    }
    // A stop ends the measuring after the piece it was asked after.
    PieceCounter counter;
    PollingMeasurer measurer(counter);
    measurer.SetPoll([] { return true; });
    EXPECT_LT(measurer.TextWidth(font, words), static_cast<int>(Utf8Length(words)) * font.Size);
    EXPECT_EQ(counter.pieces.size(), 1u);
}

// A measurer that takes a second of the run's clock for every piece: "Abbruch", offered after
// two seconds, must reach the text while it is measured, not after the seven PUTs of it.
TEST(ScriptCancel, AbbruchReachesATextWhileTheDocumentMeasuresIt)
{
    struct Case
    {
        const char* name;
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        {"seven PUTs",
         EightMegabytes
             + "PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; "
               "PUT V, H01; PUT V, H01; PUT V, 'Ende';",
         "1:93 Abbruch durch den Benutzer"},
        // The last statement: the run must not end well after it.
        {"the last statement", EightMegabytes + "PUT V, H01;", "2:1 Abbruch durch den Benutzer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptBench b;
        double clock = 0;
        PieceCounter slow;
        slow.onPiece = [&] { clock += 1; };
        DocumentBench d(b, slow);
        b.host.Seconds = [&] { return clock; };
        b.dialogs.CancelProgressAfter(0); // "Abbruch" as soon as the window offers it
        EXPECT_EQ(b.Error(c.script), c.error);
        EXPECT_EQ(slow.pieces.size(), 2u); // the second piece's poll saw two seconds pass
        EXPECT_EQ(d.doc.TextCount, 1);
        EXPECT_TRUE(b.handOvers.empty());
        EXPECT_FALSE(Progress().visible);
    }
}

// ---- CALL and the size of a script --------------------------------------------------------------

// The script of that name from `scripts`, else the stored one.
void ScriptsBeside(ScriptBench& b, std::map<std::string, std::string> scripts)
{
    b.host.Source = [&b, scripts = std::move(scripts)](const std::string& name) {
        const auto found = scripts.find(name);
        if (found != scripts.end())
            return std::optional<std::string>(found->second);
        return LoadScript(b.db.Connection(), name);
    };
}

TEST(ScriptSize, AScriptBeyondTheBoundIsRefusedWhereItIsRunOrCalledAndNotStored)
{
    ScriptBench b;
    const std::string atBound = "PUT V, 'ok';" + std::string(MaxScriptBytes - 12, ' ');
    const std::string beyond = atBound + " ";
    ScriptsBeside(b, {{"Gross", beyond}, {"Grenze", atBound}});
    EXPECT_EQ(b.Error("PUT V, 'vor'; CALL 'Gross'; PUT V, 'nach';"),
              "1:29 Script \"Gross\" ist zu groß (mehr als 1 MB)");
    EXPECT_EQ(b.Run("CALL 'Grenze';"), std::vector<std::string>{"PutText 1 0 [ok]"});
    b.handOvers.clear();
    std::vector<std::string> params;
    EXPECT_FALSE(RunScript(params, "Gross", true, 1));
    EXPECT_EQ(LastScriptRun().ErrorText, "1:0 Script \"Gross\" ist zu groß (mehr als 1 MB)");
    EXPECT_TRUE(b.handOvers.empty());

    // The store takes a script at the bound and refuses one beyond it, keeping the stored text.
    b.Store("Liste", atBound);
    EXPECT_THROW(b.Store("Liste", beyond), ScriptTooLarge);
    EXPECT_EQ(LoadScript(b.db.Connection(), "Liste"), atBound);
    try {
        b.Store("Neu", beyond);
    } catch (const ScriptTooLarge& e) {
        EXPECT_EQ(
            std::string(e.what()).rfind("Script \"Neu\" ist zu groß (mehr als 1 MB) und wurde "
                                        "nicht gespeichert.",
                                        0),
            0u)
            << e.what();
    }
    EXPECT_FALSE(ScriptExists(b.db.Connection(), "Neu"));
}

// ---- Memory that runs out -----------------------------------------------------------------------

// A target that runs out of memory at its first text.
class FullTarget : public RecordingTarget
{
public:
    void PutText(std::string_view, int, double) override { throw std::bad_alloc(); }
};

TEST(ScriptRun, MemoryThatRunsOutEndsTheRunWithAGermanMessage)
{
    ScriptBench b;
    FullTarget full;
    const std::string message = "Nicht genügend Arbeitsspeicher für diesen Report";
    b.host.Source = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "Voll")
            throw std::bad_alloc();
        if (name == "Lang")
            throw std::length_error("vector::_M_default_append");
        return LoadScript(b.db.Connection(), name);
    };
    EXPECT_EQ(b.Error("NL; CALL 'Voll'; NL;"), "1:18 " + message);
    EXPECT_EQ(b.Error("CALL 'Lang';"), "2:1 " + message);
    std::vector<std::string> params;
    EXPECT_FALSE(RunScript(params, "Voll", true, 1));
    EXPECT_EQ(LastScriptRun().ErrorText, message);
    b.host.Target = &full;
    EXPECT_EQ(b.Error("NL; PUT V, 'x'; NL;"), "1:17 " + message);
    // Memory that runs out while the document is handed over is told the same way.
    b.host.Target = &b.target;
    b.host.HandOver = [](const ScriptHandOver&) { throw std::bad_alloc(); };
    b.dialogs.Clear();
    EXPECT_EQ(b.Error("NL;"), message);
    EXPECT_EQ(b.dialogs.Texts(), std::vector<std::string>{message});
    EXPECT_FALSE(ScriptRunning());
}

// ---- Pictures -----------------------------------------------------------------------------------

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A PNG of 10 x 10 pixels whose header then claims side x side.
std::vector<std::uint8_t> PngClaiming(std::uint32_t side)
{
    auto png = kavor::test::GreyPng(10, 10);
    for (int at : {16, 20})
        for (int k = 0; k < 4; ++k)
            png[static_cast<std::size_t>(at + k)] = static_cast<std::uint8_t>(side >> (24 - 8 * k));
    return png;
}

// A picture refused for its size says so as the run's error, wherever it comes from; a missing or
// damaged file is skipped silently; a named picture the decoder cannot read gives its message.
TEST(ScriptPictures, ARefusedPictureEndsTheRunWithItsReason)
{
    ScriptBench b;
    FixedWidthMeasurer fonts{96};
    DocumentBench d(b, fonts);
    const fs::path folder = b.db.Folder();
    WriteFile(folder / "klein.png", kavor::test::GreyPng(10, 10));
    WriteFile(folder / "riesig.png", PngClaiming(100'000));
    WriteFile(folder / "riesig.jpg", kavor::test::JpegClaiming(20'000, false));
    WriteFile(folder / "kaputt.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    std::ofstream(folder / "lang.jpg").close();
    fs::resize_file(folder / "lang.jpg", MaxPictureFileBytes + 1);
    b.db.WithRow("pictures.adt", {{"ID", "LOGO"}, {"picture", db::Bytes{1, 2, 3}}});
    struct Case
    {
        const char* script;
        std::string error; // "" when the run ends well
        int pictures;
    };
    const Case cases[] = {
        {"PICTURE 'klein.png', 10, 10;", "", 1},
        {"PICTURE 'fehlt.png', 10, 10;", "", 0},
        {"PICTURE 'kaputt.png', 10, 10;", "", 0},
        {"PICTURE 'riesig.png', 10, 10;", "2:1 Bild ist zu groß", 0},
        {"PICTURE 'riesig.jpg', 10, 10;", "2:1 Bild ist zu groß", 0},
        {"PICTURE 'lang.jpg', 10, 10; NL;", "1:29 Bild ist zu groß", 0},
        {"PICTURE 'LOGO', 10, 10;", "2:1 Bilddaten fehlerhaft oder Bildformat unbekannt", 0},
        {"PICTURE 'FEHLT', 10, 10;", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        b.handOvers.clear();
        EXPECT_EQ(b.Error(c.script), c.error);
        EXPECT_EQ(d.doc.PictureCount, c.pictures);
        EXPECT_EQ(b.handOvers.size(), c.error.empty() ? 1u : 0u);
    }
}

// A barcode longer than its code holds is not drawn: the run says why, where it stands.
TEST(ScriptBarcodes, ABarcodeBeyondItsCodesLengthEndsTheRunWithItsReason)
{
    ScriptBench b;
    FixedWidthMeasurer fonts{96};
    DocumentBench d(b, fonts);
    EXPECT_EQ(b.Error("BARCODE '4711';"), "");
    const std::string tooLong(MaxBarcodeLength(1) + 1, '7');
    EXPECT_EQ(b.Error("BARCODE '" + tooLong + "';"),
              "2:1 Der Barcode ist zu lang: höchstens " + std::to_string(tooLong.size() - 1)
                  + " Zeichen.");
}

// ---- Long runs in a capped child ----------------------------------------------------------------

constexpr bool Sanitized = kavor::test::AddressSanitized;

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A script of about `bytes` bytes that calls itself.
std::string SelfCalling(std::size_t bytes)
{
    std::string s = "CALL 'T';\n";
    const std::string line =
        "% nur Platz: abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz %\n";
    while (s.size() + line.size() < bytes)
        s += line;
    return s;
}

struct LongRun
{
    const char* name;
    std::string error; // the end of the run's error
    long growthMb;     // the most the peak may grow by
};

const LongRun LongRuns[] = {
    {"long PUT with Abbruch", " Abbruch durch den Benutzer", 400},
    {"self-calling 1 MB", " Rekursionsfehler", 48},
    {"self-calling 4 MB", " Script \"T\" ist zu groß (mehr als 1 MB)", 32},
    {"1.5 GB picture", " Bild ist zu groß", 32},
};

// Qt's measuring, each piece it measures counted.
class CountedPieces : public TextMeasurer
{
public:
    QtTextMeasurer fonts;
    int pieces = 0;

    double PixelsPerInch() const override { return fonts.PixelsPerInch(); }
    int TextWidth(const tfnt& font, std::string_view utf8) override
    {
        ++pieces;
        return fonts.TextWidth(font, utf8);
    }
};

// The child's side: runs one case as the program would (Qt fonts, a real clock, "Abbruch"
// pressed as soon as it is offered) and says its error, the texts recorded, the pieces of text
// measured, the growth of its peak memory and the milliseconds from the start. Each piece
// measured adds a second to the run's clock: "Abbruch", offered after two seconds, then comes
// inside the first long PUT at the latest, however fast the machine measures; a busy machine
// may offer it earlier, by the real time.
void RunLongRun(const std::string& name)
{
    alarm(Sanitized ? 1200 : 300); // a hang ends the child, and the parent sees no result
    ScriptBench b;
    CountedPieces fonts;
    DocumentBench d(b, fonts);
    const double begun = SteadySeconds();
    b.host.Seconds = [&] { return SteadySeconds() - begun + fonts.pieces; };
    b.dialogs.CancelProgressAfter(0);
    kavor::test::TempDir dir;
    std::string script;
    if (name == "long PUT with Abbruch") {
        script = EightMegabytes
            + "PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01; PUT V, H01;";
    } else if (name == "self-calling 1 MB") {
        script = SelfCalling(MaxScriptBytes - 100);
    } else if (name == "self-calling 4 MB") {
        script = SelfCalling(4 * MaxScriptBytes);
    } else {
        const fs::path file = dir.Path() / "riesig.jpg";
        std::ofstream(file).close();
        fs::resize_file(file, std::uintmax_t{1536} << 20); // sparse: no disk taken
        script = "PICTURE '" + file.string() + "', 50, 50;";
    }
    b.host.Source = [&](const std::string&) { return std::optional<std::string>(script); };
    kavor::test::ResetPeakMemory();
    const long before = kavor::test::PeakMemoryKb();
    const double start = SteadySeconds();
    std::vector<std::string> params;
    const bool ok = RunScript(params, "T", true, 1);
    const auto milliseconds = static_cast<long long>((SteadySeconds() - start) * 1000);
    kavor::test::Say("RESULT " + (ok ? std::string("OK") : LastScriptRun().ErrorText));
    kavor::test::Say("TEXTS " + std::to_string(d.doc.TextCount));
    kavor::test::Say("PIECES " + std::to_string(fonts.pieces));
    kavor::test::Say("GROWTH " + std::to_string(kavor::test::PeakMemoryKb() - before));
    kavor::test::Say("MILLISECONDS " + std::to_string(milliseconds));
    kavor::test::SayPeakMemory();
}

long long SaidNumber(const std::map<std::string, std::string>& found, const std::string& key)
{
    long long n = -1;
    const auto it = found.find(key);
    if (it != found.end())
        std::from_chars(it->second.data(), it->second.data() + it->second.size(), n);
    return n;
}

TEST(ScriptBounds, LongStatementsEndWithinTheirBoundsInACappedProcess)
{
    if (kavor::test::InCappedChild()) {
        RunLongRun(kavor::test::CappedChildArgument());
        return;
    }
    for (const auto& r : LongRuns) {
        SCOPED_TRACE(r.name);
        const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, r.name);
        std::map<std::string, std::string> found;
        for (const auto& line : run.said) {
            const auto blank = line.find(' ');
            found[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
        }
        EXPECT_EQ(run.exitCode, 0);
        ASSERT_TRUE(found.contains("RESULT")) << "ended without a result";
        const long long growthKb = SaidNumber(found, "GROWTH");
        const long long milliseconds = SaidNumber(found, "MILLISECONDS");
        EXPECT_TRUE(found["RESULT"].ends_with(r.error)) << found["RESULT"];
        std::cout << r.name << ": " << milliseconds << " ms, peak + " << growthKb / 1024 << " MB"
                  << std::endl;
        EXPECT_LT(milliseconds / 1000.0, kavor::test::HangGuardSeconds(60));
        if (r.name == std::string("long PUT with Abbruch")) {
            // "Abbruch" reached the first PUT while its text was measured, two of its 128
            // pieces in (or, offered by the real clock, before it): a stop after a whole PUT,
            // or after the last, would show one text more and every piece of it measured.
            EXPECT_LE(SaidNumber(found, "PIECES"), 2);
            EXPECT_LE(SaidNumber(found, "TEXTS"), 1);
        }
        if (!Sanitized) {
            EXPECT_GE(growthKb, 0);
            EXPECT_LT(growthKb, r.growthMb * 1024);
        }
    }
}

} // namespace
} // namespace kavor::output::test
