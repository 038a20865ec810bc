// The reports a new database starts with, each run through the real interpreter on the tests'
// company (its accounts, the day model "Normal", a person with a month of bookings, evaluated),
// with the parameters its print button passes: every run ends without an error and records the
// texts its window shows.
#include "../recording/evaluation_fixture.h"

#include "output/Oreport.h"
#include "output/command_stream.h"
#include "output/output.h"
#include "output/qt_canvas.h"
#include "output/script_target.h"
#include "shell/divdialogs.h"
#include "shell/new_database.h"

#include "db/table.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

using namespace kavor;
using namespace kavor::output;
using kavor::test::At;

namespace {

// Keeps every recorded text; the rest of the recording calls are not looked at here.
class TextTarget : public ScriptTarget
{
public:
    // Every text passed to PutText, in the order the report records it; emptied when a document is
    // reset or started, so after a run it holds only that run's texts.
    std::vector<std::string> texts;
    // The number of AddCopyName calls since the last ResetDocument; CopyNameCount reports it back
    // to the script.
    int copyNames = 0;

    // The comma expression clears both the texts and the copy count, while NewDocument below
    // clears only the texts, so copy names counted before a new document keep counting.
    void ResetDocument() override { texts.clear(), copyNames = 0; }
    void NewDocument(std::string_view) override { texts.clear(); }
    // The view is copied into an owned string, so the recorded text stays valid after the call
    // returns.
    void PutText(std::string_view text, int, double) override { texts.emplace_back(text); }
    void SetOrientation(bool) override { }
    void SetMargin(std::string_view, double) override { }
    void SetSection(int) override { }
    void SetFont(std::string_view, int, std::string_view, Color) override { }
    void SetFrame(bool) override { }
    void SetLineWidth(double) override { }
    void SetLineColor(Color) override { }
    void SetRectColor(Color) override { }
    void PutLine(int, double) override { }
    void PutLineXY(double, double, double, double) override { }
    void PutRectangle(double, double, double, double) override { }
    // Barcodes and pictures report success without drawing anything, so a report that checks these
    // results goes on as if they were placed.
    Result<void> PutBarcode(std::string_view, int, double, double, int) override { return {}; }
    Result<std::size_t> PutPictureFile(const std::filesystem::path&, double, double) override
    {
        return std::size_t{0};
    }
    Result<std::size_t> PutPictureStream(std::span<const std::uint8_t>, double, double) override
    {
        return std::size_t{0};
    }
    void NewLine(int) override { }
    void PageBreak(double) override { }
    // A page end is never reported, so a report that asks before each line keeps writing on the
    // same page here.
    bool PageEndReached(double) override { return false; }
    void SetPos(double, double) override { }
    void MovePos(double, double) override { }
    void StorePos() override { }
    void RestorePos() override { }
    void AddCopyName(std::string_view) override { ++copyNames; }
    int CopyNameCount() const override { return copyNames; }
    void AddAction(int, std::string_view) override { }
    void SetMailAddress(std::string_view) override { }
    void SetMailSubject(std::string_view) override { }
    void AddMailBodyLine(std::string_view) override { }
    void SetMailPdfName(std::string_view) override { }
    void SetExportType(int) override { }
    void SetExportTitle(std::string_view) override { }
    void SetExportFile(std::string_view) override { }
};

// A script host over the company's database, recording into `target`; hand-overs are kept.
struct StarterHost
{
    ScriptHost host;
    std::vector<ScriptHandOver> handOvers;

    // All fields are filled before SetScriptHost registers the host, so a run never sees a partly
    // set host.
    StarterHost(test::EvaluationFixture& company, ScriptTarget& target, TextMeasurer& measurer)
    {
        host.Connection = &company.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = company.Db().Folder().string();
        // A fixed clock keeps every date or time the scripts print from "now" the same on each
        // test run.
        host.Now = [] { return At("2024-04-02 10:00"); };
        // The lambda captures this, so the object must stay where it was built; copying is deleted
        // below for that reason.
        host.HandOver = [this](const ScriptHandOver& h) { handOvers.push_back(h); };
        SetScriptHost(&host);
    }
    // Unregistering on destruction keeps later runs from reaching a host whose target and measurer
    // are gone.
    ~StarterHost() { SetScriptHost(nullptr); }
    StarterHost(const StarterHost&) = delete;
    StarterHost& operator=(const StarterHost&) = delete;
};

TEST(StarterReports, EachRunsOnTheCompanyAndListsWhatItsWindowShows)
{
    test::EvaluationFixture company;
    // Person 7 with model 1, two worked days and a four-hour holiday booking, evaluated for March,
    // give the lists and the month evaluation something to print.
    company.Person(7, 1, {{"Name", "Kühn"}, {"Vorname", "Ada"}});
    company.Shift(7, "2024-03-04", "07:58", "16:30");
    company.Shift(7, "2024-03-05", "08:00", "17:00");
    company.Book(7, "2024-03-06 12:00", 30, {{"Konto", "URLAUB"}, {"Wert", 4.0}});
    company.Evaluate(7, 2024, 3, "2024-04-02");
    // A single change-log row, whose reason "Uhr falsch" BUCHUNGSLOG must print.
    company.Db().WithRow("buchedit.adt", {{"Persnr", 7},
                                          {"Buchzeit1", At("2024-03-04 07:58")},
                                          {"Buchart1", 1},
                                          {"Aendergrund", "Uhr falsch"}});

    TextTarget target;
    FixedWidthMeasurer measurer {96};
    StarterHost starter(company, target, measurer);
    auto& handOvers = starter.handOvers;
    dialogs::Recorder dialogs;

    struct Case
    {
        const char* script;
        std::vector<std::string> parameters;
        std::vector<std::string> texts; // each recorded somewhere in the document
    };
    // An empty string and an empty list are different parameter sets: ZEITMODELLE with "" lists
    // every model, with "1" only model 1, and BUCHUNGSLOG gets no parameters at all.
    const Case cases[] = {
        {"PERSONALSTAMM", {"7"}, {"Personalstamm", "Kühn", "Ada", "Personalnummer", "1 Normal"}},
        {"ZEITMODELLE", {""}, {"Zeitmodelle", "Normal", "Mo-Fr", "08:00-16:00"}},
        {"ZEITMODELLE", {"1"}, {"Normal", "Mo-Fr"}},
        {"BERECHNUNGEN", {""}, {"Berechnungen", "TAG", "MONAT"}},
        {"ZEITKONTEN", {""}, {"Zeitkonten", "SOLL", "Sollstunden", "Index", "K01"}},
        {"ZEITKONTEN", {"90"}, {"URLAUB"}},
        {"BUCHUNGSLISTE",
         {"7", "2024-03-01", "2024-03-31"},
         {"Buchungsliste", "Zeitraum 01.03.2024 bis 31.03.2024", "Kommt", "Geht", "07:58", "16:30",
          "URLAUB"}},
        {"BUCHUNGSLOG", {}, {"Buchungsänderungen", "Uhr falsch"}},
        {"ZEITAUSWERTUNG",
         {"7", "2024-03-01", "2024-03-31"},
         {"Monatsauswertung", "Monat 01.03.2024 bis 31.03.2024", "Mo 04.03.2024", "07:58", "K02",
          "Iststunden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The cases are const, so each run gets its own copy of the parameter list.
        std::vector<std::string> parameters = c.parameters;
        // Hand-overs and dialogs are cleared per case, so the counts below belong to this script
        // alone.
        handOvers.clear();
        dialogs.Clear();
        // On failure the run's error text is printed next to the script's name from SCOPED_TRACE.
        EXPECT_TRUE(RunScript(parameters, c.script, true, 1)) << LastScriptRun().ErrorText;
        // A run that finishes without an error hands its result over exactly once.
        EXPECT_EQ(handOvers.size(), 1u);
        // A starter must not show a message box when it is given valid parameters.
        EXPECT_TRUE(dialogs.ShownTexts().empty());
        for (const auto& text : c.texts) {
            // A substring match over all recorded texts, so "1 Normal" is found even inside a
            // longer text such as a whole table cell.
            const bool found = std::any_of(target.texts.begin(), target.texts.end(),
                                           [&](const std::string& t) {
                                               return t.find(text) != std::string::npos;
                                           });
            EXPECT_TRUE(found) << "missing: " << text;
        }
    }
}

// Texts are measured as the output window measures them, with the desktop's fonts.
void NeedFonts()
{
    // A Qt application may exist only once, so a second call returns at once.
    if (QGuiApplication::instance())
        return;
    // Without a platform set, the offscreen one lets the fonts load on a machine with no display;
    // a platform already chosen is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because QGuiApplication keeps referring to them for as long as it
    // exists, and the static app lives until the process ends.
    static int argc = 1;
    static char name[] = "test_report_starters";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A text that does not lie whole inside its box (where it would be cut) or that reaches past the
// page's right margin, with its page and where it ends.
struct Overflow
{
    std::string text;
    double end = 0, limit = 0;
};

std::vector<Overflow> Overflows(const OutputDocument& doc, TextMeasurer& measurer)
{
    std::vector<Overflow> out;
    // The right edge of the writable area in millimetres, for example 210 − 20 = 190.
    const double right = doc.PageWidth - doc.MarginRight;
    // The measurer gives pixels; dividing by pixels per millimetre converts them, e.g. 96 / 25.4 ≈
    // 3.78, so 378 px is 100 mm.
    const double pixelsPerMm = measurer.PixelsPerInch() / 25.4;
    auto walk = [&](const auto& stream) {
        // Records are read with the document's format flag, so streams loaded in the older layout
        // decode the same way.
        RecordReader reader(stream, doc.LoadedV001);
        while (auto record = reader.Next()) {
            const auto* t = std::get_if<TextRecord>(&*record);
            // Only text records with content are measured; lines, rectangles and empty texts
            // cannot overflow.
            if (!t || t->text.empty())
                continue;
            const std::string text = FromStreamText(t->text);
            const double w = measurer.TextWidth(doc.FontById(t->fontId), text) / pixelsPerMm;
            const double end = t->anchorX + w;
            // A fixed box clips its text; a flowing text ends where its letters end.
            const double limit = t->width > 0.01 ? std::min(t->x + t->width, right) : right;
            // A 0.05 mm tolerance absorbs rounding; a text whose anchor lies left of its box start
            // is reported as well, because its beginning would be cut.
            if (end > limit + 0.05 || t->anchorX < t->x - 0.05)
                out.push_back({text, end, limit});
        }
    };
    // Both headers, the footer and every page are checked, since a starter may print its values in
    // any of them.
    walk(doc.HeaderStream);
    walk(doc.Header2Stream);
    walk(doc.FooterStream);
    for (const tpage& page : doc.Pages)
        walk(page.Stream);
    return out;
}

// Every starter prints each value whole within the page on the tests' company, with values as
// long as the windows let a clerk type: a long model name, a long change reason, long account
// names and descriptions, every field of the personnel window filled.
TEST(StarterReports, EveryValueLiesWholeWithinThePage)
{
    // The Qt measurer below needs the application, so the fonts are set up before it is built.
    NeedFonts();
    test::EvaluationFixture company;
    // Every field of the personnel window is filled with a long value, so PERSONALSTAMM's widest
    // layout is checked.
    company.Person(7, 1,
                   {{"Name", "Schmidt-Wolfenbüttel"},
                    {"Vorname", "Annemarie"},
                    {"Anrede", "Frau"},
                    {"Zeichen", "ASW"},
                    {"Tel", "+49 (0)5331 123456-789"},
                    {"Fax", "+49 (0)5331 123456-790"},
                    {"Mobil", "+49 170 1234567"},
                    {"Email", "annemarie.schmidt-wolfenbuettel@beispiel-firma.de"},
                    {"AbteilungNr", "12"},
                    {"AbteilungName", "Buchhaltung und Controlling"},
                    {"Gruppennummer", "3"},
                    {"Gruppenname", "Verwaltung Frühschicht"},
                    {"Modell2", 2},
                    {"Eintritt", At("2019-04-01")},
                    {"JahresUrlaub", 30.0},
                    {"Kartennr", "123456789012345"},
                    {"Strasse", "Lange Straße 123"},
                    {"PLZ", "38300"},
                    {"Ort", "Wolfenbüttel"}});
    // An account whose long description must fit the ZEITKONTEN and booking-log columns.
    company.Account(40, "UEBERSTUNDENAUSGLEICH", "",
                    "Ausgleich der Überstunden aus dem Vorjahr, Übertrag");
    company.Shift(7, "2024-03-04", "07:58", "16:30");
    company.Shift(7, "2024-03-05", "08:00", "17:00");
    company.Book(7, "2024-03-06 12:00", 30, {{"Konto", "URLAUB"}, {"Wert", 4.0}});
    company.Evaluate(7, 2024, 3, "2024-04-02");
    // A change with both sides filled, a model, an account, a negative value, a user and a long
    // reason, so every column of BUCHUNGSLOG carries a value.
    company.Db().WithRow("buchedit.adt",
                         {{"Persnr", 7},
                          {"Buchzeit1", At("2024-03-04 07:58")},
                          {"Buchzeit2", At("2024-03-04 08:15")},
                          {"Buchart1", 24},
                          {"Buchart2", 30},
                          {"Zeitmodell1", 12345},
                          {"Konto2", "UEBERSTUNDENAUSGLEICH"},
                          {"Wert2", -1234.56},
                          {"Aenderdatum", At("2024-03-05 09:12")},
                          {"Aenderperson", 12},
                          {"Aendergrund", "Terminal im Lager ausgefallen, laut Schichtplan"}});
    {
        // The day rows carry the model's name as the evaluation wrote it: here a long one.
        db::Table days(company.Connection(), "k_tag.adt");
        // All day rows are rewritten after the evaluation, so ZEITAUSWERTUNG prints the long model
        // name in each day's line.
        days.Open();
        for (days.First(); !days.Eof(); days.Next()) {
            days.Edit();
            days.FieldByName("Zeitmodell").SetAsString("Gleitzeit Verwaltung Teilzeit");
            days.Post();
        }
    }

    // A real font measurer and a real document, so the overflow check measures the layout the
    // output window would show.
    QtTextMeasurer measurer;
    OutputDocument doc(measurer, [] { return At("2024-04-02 10:00"); });
    DocumentTarget target(doc);
    StarterHost starter(company, target, measurer);
    dialogs::Recorder dialogs;

    struct Case
    {
        const char* script;
        std::vector<std::string> parameters;
        std::vector<std::string> texts; // values the report must print
    };
    const Case cases[] = {
        {"PERSONALSTAMM",
         {"7"},
         {"+49 (0)5331 123456-789", "1 Normal", "2 Nacht", "Buchhaltung und Controlling",
          "annemarie.schmidt-wolfenbuettel@beispiel-firma.de", "01.04.2019", "30,0 Tage",
          "38300 Wolfenbüttel"}},
        {"ZEITMODELLE", {""}, {"Normal"}},
        {"BERECHNUNGEN", {""}, {"TAG"}},
        {"ZEITKONTEN",
         {""},
         {"Index", "K01", "Ausgleich der Überstunden aus dem Vorjahr, Übertrag"}},
        {"BUCHUNGSLISTE", {"7", "2024-03-01", "2024-03-31"}, {"07:58"}},
        {"BUCHUNGSLOG",
         {},
         {"Terminal im Lager ausgefallen, laut Schichtplan", "Störgrund", "Vortrag",
          "UEBERSTUNDENAUSGLEICH", "-1234,56", "12345", "04.03.24 08:15"}},
        {"ZEITAUSWERTUNG",
         {"7", "2024-03-01", "2024-03-31"},
         {"Gleitzeit Verwaltung Teilzeit", "Kommt", "UEBERSTUNDENAUSGLEICH"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<std::string> parameters = c.parameters;
        dialogs.Clear();
        // ASSERT ends the test at the first failing run rather than checking the overflows of a
        // document that run did not finish.
        ASSERT_TRUE(RunScript(parameters, c.script, true, 1)) << LastScriptRun().ErrorText;
        EXPECT_TRUE(dialogs.ShownTexts().empty());
        // Each text that overflows is its own failure, naming the text, where it ends and how much
        // room it had.
        for (const auto& o : Overflows(doc, measurer))
            ADD_FAILURE() << "\"" << o.text << "\" ends at " << o.end << " mm, room to " << o.limit;
        // Only page bodies and the first header are searched for the expected values.
        std::vector<std::string> texts;
        auto collect = [&](const auto& stream) {
            RecordReader reader(stream, doc.LoadedV001);
            while (auto record = reader.Next())
                if (const auto* t = std::get_if<TextRecord>(&*record))
                    texts.push_back(FromStreamText(t->text));
        };
        for (const tpage& page : doc.Pages)
            collect(page.Stream);
        collect(doc.HeaderStream);
        for (const auto& text : c.texts) {
            const bool found = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
                return t.find(text) != std::string::npos;
            });
            EXPECT_TRUE(found) << "missing: " << text;
        }
    }
}

// The booking change log prints each change as the viewer of booking changes shows it: the kind
// by its name, the time as "dd.mm.yy hh:mm", the model, the account and a value in hours, before
// and after; Kommt is told from Geht, and a value booking made at 16:30 shows its 2,50 hours.
TEST(StarterReports, TheBookingChangeLogShowsKindAccountAndValue)
{
    test::EvaluationFixture company;
    // Each call appends one row to the booking change log; fields left out stay empty.
    auto log = [&](std::vector<std::pair<std::string, db::Value>> row) {
        company.Db().WithRow("buchedit.adt", row);
    };
    // Only the "after" side is set, so the change prints a single nachher line: a Kommt with model
    // 2, the date 05.03.2024, user 12 and the reason.
    log({{"Persnr", 7},
         {"Buchzeit2", At("2024-03-04 07:58")},
         {"Buchart2", 1},
         {"Zeitmodell2", 2},
         {"Aenderdatum", At("2024-03-05")},
         {"Aenderperson", 12},
         {"Aendergrund", "Kommen vergessen"}});
    // Both sides are Geht bookings, so the log must print vorher and nachher with the two times
    // 16:30 and 16:45.
    log({{"Persnr", 7},
         {"Buchzeit1", At("2024-03-04 16:30")},
         {"Buchart1", 2},
         {"Buchzeit2", At("2024-03-04 16:45")},
         {"Buchart2", 2},
         {"Aendergrund", "Uhr falsch"}});
    // An "after" value booking of 2.5 hours, expected as "2,50" with the URLAUB account.
    log({{"Persnr", 7},
         {"Buchzeit2", At("2024-03-06 16:30")},
         {"Buchart2", 30},
         {"Konto2", "URLAUB"},
         {"Wert2", 2.5},
         {"Aendergrund", "Vortrag"}});
    // A "before" value booking of −1.25 hours, expected as "-1,25" with the UEBERSTUNDEN account.
    log({{"Persnr", 7},
         {"Buchzeit1", At("2024-03-07 12:00")},
         {"Buchart1", 30},
         {"Konto1", "UEBERSTUNDEN"},
         {"Wert1", -1.25},
         {"Aendergrund", "doppelt"}});
    // Kinds 31 and 32, which the expected lines show printed as DG.Kommt and DG.Geht; this row has
    // no reason, date or user.
    log({{"Persnr", 7},
         {"Buchzeit1", At("2024-03-08 08:00")},
         {"Buchart1", 31},
         {"Buchzeit2", At("2024-03-08 08:05")},
         {"Buchart2", 32}});

    TextTarget target;
    FixedWidthMeasurer measurer{96};
    StarterHost starter(company, target, measurer);
    dialogs::Recorder dialogs;
    std::vector<std::string> parameters;
    ASSERT_TRUE(RunScript(parameters, "BUCHUNGSLOG", true, 1)) << LastScriptRun().ErrorText;
    EXPECT_TRUE(dialogs.ShownTexts().empty());

    // The texts of the body, joined: each change is its lines "vorher" and "nachher", newest first.
    std::string printed;
    // Joining with "|" keeps empty cells visible as "||", which is how the expected lines check
    // the blank model and date columns.
    for (const auto& t : target.texts)
        printed += t + "|";
    // The order is the newest change first, as the log prints them.
    const char* expected[] = {
        "vorher|DG.Kommt|08.03.24 08:00|",
        "nachher|DG.Geht|08.03.24 08:05|",
        "vorher|Vortrag|07.03.24 12:00|||UEBERSTUNDEN|-1,25|",
        "nachher|Vortrag|06.03.24 16:30|||URLAUB|2,50|",
        "vorher|Geht|04.03.24 16:30|",
        "nachher|Geht|04.03.24 16:45|",
        "nachher|Kommt|04.03.24 07:58|2|",
        "05.03.2024|12|Kommen vergessen|",
    };
    std::size_t at = 0;
    // Each line is searched from where the one before it was found, so the lines must appear in
    // this order.
    for (const char* text : expected) {
        const std::size_t found = printed.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << text << "\n" << printed;
        // After a miss the position is kept, so the lines that follow are still checked against
        // the rest of the text.
        if (found != std::string::npos)
            at = found;
    }
    // A change without a model, a value, a date or a user leaves them empty, as the viewer does:
    // no model 0, no user 0.
    EXPECT_EQ(printed.find("|0|"), std::string::npos) << printed;
}

TEST(StarterReports, EveryGroupOfAPrintButtonHasOne)
{
    std::vector<std::string> groups;
    // Each starter contributes its group once, so after sorting a duplicate group would add a
    // second entry and a missing one would shorten the list.
    for (const auto& starter : StarterReports())
        groups.push_back(starter.group);
    std::sort(groups.begin(), groups.end());
    // The expected groups are listed sorted, matching the sort above, so the order of
    // StarterReports does not matter.
    EXPECT_EQ(groups,
              (std::vector<std::string> {"BLG", "BLI", "PST", "ZAW", "ZFS", "ZKS", "ZMS"}));
}

} // namespace
