// The reports a new database starts with, each run through the real interpreter on the tests'
// company (its accounts, the day model "Normal", a person with a month of bookings, evaluated),
// with the parameters its print button passes: every run ends without an error and records the
// texts its window shows.
#include "../recording/evaluation_fixture.h"

#include "output/Oreport.h"
#include "output/output.h"
#include "output/script_target.h"
#include "shell/divdialogs.h"
#include "shell/new_database.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavor;
using namespace kavor::output;
using kavor::test::At;

namespace {

// Keeps every recorded text; the rest of the recording calls are not looked at here.
class TextTarget : public ScriptTarget
{
public:
    std::vector<std::string> texts;
    int copyNames = 0;

    void ResetDocument() override { texts.clear(), copyNames = 0; }
    void NewDocument(std::string_view) override { texts.clear(); }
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
    void PutBarcode(std::string_view, int, double, double, int) override { }
    void PutPictureFile(const std::filesystem::path&, double, double) override { }
    void PutPictureStream(std::span<const std::uint8_t>, double, double) override { }
    void NewLine(int) override { }
    void PageBreak(double) override { }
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

TEST(StarterReports, EachRunsOnTheCompanyAndListsWhatItsWindowShows)
{
    test::EvaluationFixture company;
    company.Person(7, 1, {{"Name", "Kühn"}, {"Vorname", "Ada"}});
    company.Shift(7, "2024-03-04", "07:58", "16:30");
    company.Shift(7, "2024-03-05", "08:00", "17:00");
    company.Book(7, "2024-03-06 12:00", 30, {{"Konto", "URLAUB"}, {"Wert", 4.0}});
    company.Evaluate(7, 2024, 3, "2024-04-02");
    company.Db().WithRow("buchedit.adt", {{"Persnr", 7},
                                          {"Buchzeit1", At("2024-03-04 07:58")},
                                          {"Buchart1", 1},
                                          {"Aendergrund", "Uhr falsch"}});

    TextTarget target;
    FixedWidthMeasurer measurer {96};
    std::vector<ScriptHandOver> handOvers;
    ScriptHost host;
    host.Connection = &company.Connection();
    host.Target = &target;
    host.Measurer = &measurer;
    host.ProgramPath = company.Db().Folder().string();
    host.Now = [] { return At("2024-04-02 10:00"); };
    host.HandOver = [&](const ScriptHandOver& h) { handOvers.push_back(h); };
    SetScriptHost(&host);
    dialogs::Recorder dialogs;

    struct Case
    {
        const char* script;
        std::vector<std::string> parameters;
        std::vector<std::string> texts; // each recorded somewhere in the document
    };
    const Case cases[] = {
        {"PERSONALSTAMM", {"7"}, {"Personalstamm", "Kühn", "Ada", "Personalnummer"}},
        {"ZEITMODELLE", {""}, {"Zeitmodelle", "Normal", "Mo-Fr", "08:00-16:00"}},
        {"ZEITMODELLE", {"1"}, {"Normal", "Mo-Fr"}},
        {"BERECHNUNGEN", {""}, {"Berechnungen", "TAG", "MONAT"}},
        {"ZEITKONTEN", {""}, {"Zeitkonten", "SOLL", "Sollstunden", "K1"}},
        {"ZEITKONTEN", {"90"}, {"URLAUB"}},
        {"BUCHUNGSLISTE",
         {"7", "2024-03-01", "2024-03-31"},
         {"Buchungsliste", "Zeitraum 01.03.2024 bis 31.03.2024", "Kommt", "Geht", "07:58",
          "16:30", "URLAUB"}},
        {"BUCHUNGSLOG", {}, {"Buchungsänderungen", "Uhr falsch"}},
        {"ZEITAUSWERTUNG",
         {"7", "2024-03-01", "2024-03-31"},
         {"Monatsauswertung", "Monat 01.03.2024 bis 31.03.2024", "Mo 04.03.2024", "07:58", "K02",
          "Iststunden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<std::string> parameters = c.parameters;
        handOvers.clear();
        dialogs.Clear();
        EXPECT_TRUE(RunScript(parameters, c.script, true, 1)) << LastScriptRun().ErrorText;
        EXPECT_EQ(handOvers.size(), 1u);
        EXPECT_TRUE(dialogs.ShownTexts().empty());
        for (const auto& text : c.texts) {
            const bool found = std::any_of(target.texts.begin(), target.texts.end(),
                                           [&](const std::string& t) {
                                               return t.find(text) != std::string::npos;
                                           });
            EXPECT_TRUE(found) << "missing: " << text;
        }
    }
    SetScriptHost(nullptr);
}

TEST(StarterReports, EveryGroupOfAPrintButtonHasOne)
{
    std::vector<std::string> groups;
    for (const auto& starter : StarterReports())
        groups.push_back(starter.group);
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups,
              (std::vector<std::string> {"BLG", "BLI", "PST", "ZAW", "ZFS", "ZKS", "ZMS"}));
}

} // namespace
