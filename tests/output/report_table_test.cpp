// The report table's selection rules on a real database, with a recording fake in place of the
// script interpreter and of the chooser "Auswahl Reports".
#include "output/Reports.h"

#include "test_database.h"

#include "db/table.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace kavor;
using namespace kavor::output;
using kavor::test::TestDatabase;

namespace {

// One call of the fake script runner: the parameter list as handed over, the script name, the
// preview flag and the copy count.
struct ScriptRun
{
    std::vector<std::string> parameters;
    std::string script;
    bool preview = false;
    int copies = 0;
};

// Records every run and every chooser call; the chooser answers from `choice`.
class ReportTableTest : public testing::Test
{
protected:
    // Installs recording fakes for the script runner and the chooser, so no test runs a real
    // script or opens a window.
    ReportTableTest()
        : db(TestDatabase::Create())
    {
        // This leaves each test's groups holding only what it adds through Entry.
        db.Connection().ExecSQL("DELETE FROM \"reports\""); // without the starter entries
        // Copies the parameters and always reports success, so runs lists every call in order.
        SetScriptRunner([this](std::vector<std::string>& p, const std::string& name, bool preview,
                               int copies) {
            runs.push_back({p, name, preview, copies});
            return true;
        });
        // Stores the titles and whether the check box was offered, writes `tick` into the out flag
        // and returns `choice`: 0 acts as a cancel and n picks the n-th title, for example choice
        // 3 picks "Vier" in the gap test.
        SetReportChooser([this](const std::vector<std::string>& titles, bool showCheck,
                                bool& ticked) {
            shownTitles = titles;
            chooserShown = true;
            chooserCheck = showCheck;
            ticked = tick;
            return choice;
        });
    }
    // Clears both hooks, so no hook outlives the fixture whose members its lambda captures.
    ~ReportTableTest() override
    {
        SetScriptRunner({});
        SetReportChooser({});
    }

    // Adds one reports row; by default preview is on and one copy is printed.
    void Entry(const std::string& group, int number, const std::string& title,
               const std::string& file, bool preview = true, int copies = 1)
    {
        db.WithRow("reports.adt", {{"Nummer", group},
                                   {"Unternummer", number},
                                   {"Bezeichnung", title},
                                   {"Datei", file},
                                   {"Vorschau", preview},
                                   {"Kopien", copies}});
    }

    // The group's entries as "number:file", in index order.
    std::vector<std::string> Entries(const std::string& group)
    {
        // Uses its own table object, so it reads what is stored rather than what the ReportTable
        // under test currently shows.
        db::Table t(db.Connection(), "reports.adt");
        t.SetIndexFieldNames("NUMMER;UNTERNUMMER");
        t.Open();
        // The same key at both ends limits the walk to the rows whose group equals `group`.
        t.SetRange({group}, {group});
        std::vector<std::string> out;
        for (t.First(); !t.Eof(); t.Next())
            out.push_back(std::to_string(t.FieldByName("Unternummer").AsInteger()) + ":"
                          + t.FieldByName("Datei").AsString());
        return out;
    }

    TestDatabase db;
    // Tests queue Yes/No or input answers on it and read back the texts and kinds that were shown.
    dialogs::Recorder dialogs;
    std::vector<ScriptRun> runs;
    std::vector<std::string> shownTitles;
    bool chooserShown = false;
    bool chooserCheck = false;
    bool tick = false;
    // 1 picks the first title whenever a test does not change it.
    int choice = 1;
};

// With only one entry in the group, the report runs at once with that entry's own preview and copy
// count, no chooser appears, and the call is expected to return false.
TEST_F(ReportTableTest, OneEntryPrintsAtOnceWithTheCallersParameters)
{
    Entry("BLI", 1, "Buchungsliste", "BLI_LISTE", false, 3);
    // The entry in the other group checks that only BLI entries are considered.
    Entry("BLG", 1, "Andere Gruppe", "BLG_LOG");
    ReportTable table(db.Connection());

    EXPECT_FALSE(table.SelectAndRunReport("BLI", false, {"7", "2024-03-01", "2024-03-31"}));

    EXPECT_FALSE(chooserShown);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].script, "BLI_LISTE");
    EXPECT_EQ(runs[0].parameters, (std::vector<std::string> {"7", "2024-03-01", "2024-03-31"}));
    EXPECT_FALSE(runs[0].preview);
    EXPECT_EQ(runs[0].copies, 3);
    // The window shows the group last printed.
    EXPECT_EQ(table.GroupText(), "BLI");
    EXPECT_EQ(table.ReportGroupCode(), "BLI");
    // After the run the table is limited to the BLI group, so only one row remains.
    EXPECT_EQ(table.Table().RecordCount(), 1);
}

// TestRun always shows the chooser with its check box, even for a single entry, and runs the
// script with the fixed parameters P1, P2 and P3 in place of any caller's parameters.
TEST_F(ReportTableTest, TestButtonAlwaysShowsTheChooserWithItsCheckBox)
{
    Entry("ZAW", 1, "Monat", "ZAW_MONAT");
    ReportTable table(db.Connection());
    // The whole combo text, description included, is applied; only its group code counts.
    table.ApplyReportGroup("ZAW Zeitauswertung (Jahr, Monat, Persnr)");
    tick = true;

    EXPECT_TRUE(table.TestRun());

    EXPECT_TRUE(chooserShown);
    EXPECT_TRUE(chooserCheck);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, (std::vector<std::string> {"P1", "P2", "P3"}));
}

TEST_F(ReportTableTest, NothingToRunGivesFalseAndNoMessage)
{
    Entry("PST", 1, "Stamm", "PST_STAMM");
    ReportTable table(db.Connection());
    tick = true;

    // No entry in the group.
    EXPECT_FALSE(table.SelectAndRunReport("ZKS", true, {"1"}));
    EXPECT_FALSE(chooserShown);
    // Chooser cancelled: the tick does not count.
    choice = 0;
    EXPECT_FALSE(table.SelectAndRunReport("PST", true, {"1"}));
    EXPECT_TRUE(chooserShown);

    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(dialogs.ShownTexts().empty());
}

// The chooser's positions map to rows in index order, not to sub-numbers.
TEST_F(ReportTableTest, ChosenTitleRunsItsOwnEntryDespiteAGap)
{
    // Numbered 1, 2, 4: the third title is entry 4, not a missing entry 3.
    Entry("BLI", 1, "Eins", "EINS");
    Entry("BLI", 2, "Zwei", "ZWEI");
    Entry("BLI", 4, "Vier", "VIER");
    ReportTable table(db.Connection());
    choice = 3;

    table.SelectAndRunReport("BLI", false, {});

    EXPECT_EQ(shownTitles, (std::vector<std::string> {"Eins", "Zwei", "Vier"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].script, "VIER");
    EXPECT_TRUE(dialogs.ShownTexts().empty());
}

// Of 25 parameters only the first 20 reach the runner, and the 10,000-character one is cut to 255
// characters.
TEST_F(ReportTableTest, ParametersAreCutToTwentyOfTwoHundredFiftyFiveCharacters)
{
    Entry("PST", 1, "Stamm", "PST_STAMM");
    ReportTable table(db.Connection());
    std::vector<std::string> params;
    // The parameters are P1 to P25, so the last one kept is P20.
    for (int i = 1; i <= 25; ++i)
        params.push_back("P" + std::to_string(i));
    std::string longText;
    for (int i = 0; i < 5000; ++i)
        longText += "äb"; // 10,000 characters, two bytes for each "ä"
    params[1] = longText;

    table.SelectAndRunReport("PST", false, params);

    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].parameters.size(), 20u);
    EXPECT_EQ(runs[0].parameters[19], "P20");
    const std::string& cut = runs[0].parameters[1];
    // The first six bytes are two "ä" of two bytes each and two "b": 2+1+2+1.
    EXPECT_EQ(cut.substr(0, 6), "äbäb");
    // 128 × 2 bytes + 127 bytes = 383 bytes, so the cut is counted in characters; a cut at 255
    // bytes would give a shorter string.
    EXPECT_EQ(cut.size(), 128u * 3 - 1); // 255 characters: 128 "ä" and 127 "b"
}

// Every delete asks the same question, and the group is renumbered from 1 either way: No keeps 1,
// 2, 4, 7 and renumbers them 1 to 4, while Yes removes the current row and closes the gap.
TEST_F(ReportTableTest, DeleteRenumbersTheGroupAnsweredYesOrNo)
{
    Entry("BLI", 1, "Eins", "EINS");
    Entry("BLI", 2, "Zwei", "ZWEI");
    Entry("BLI", 4, "Vier", "VIER");
    Entry("BLI", 7, "Sieben", "SIEBEN");
    Entry("BLG", 5, "Andere", "ANDERE");
    ReportTable table(db.Connection());
    table.ApplyReportGroup("BLI");

    dialogs.QueueAnswers({false});
    table.DeleteEntry();
    EXPECT_EQ(Entries("BLI"), (std::vector<std::string> {"1:EINS", "2:ZWEI", "3:VIER", "4:SIEBEN"}));

    // This makes BLI 2 (ZWEI) the current row, so the Yes answer deletes it.
    table.Table().FindKey({"BLI", 2});
    dialogs.QueueAnswers({true});
    table.DeleteEntry();
    EXPECT_EQ(Entries("BLI"), (std::vector<std::string> {"1:EINS", "2:VIER", "3:SIEBEN"}));
    // Renumbering stays inside the group, so BLG keeps its sub-number 5.
    EXPECT_EQ(Entries("BLG"), (std::vector<std::string> {"5:ANDERE"})); // other groups stay
    EXPECT_EQ(dialogs.Texts(),
              (std::vector<std::string> {"Reporteintrag löschen ?", "Reporteintrag löschen ?"}));
}

// A move swaps sub-numbers with the neighbouring row; MoveUp on the first row and MoveDown on the
// last return false and change nothing.
TEST_F(ReportTableTest, MovesSwapWithTheNeighbourAndStopAtTheEnds)
{
    Entry("ZMS", 1, "A", "A");
    Entry("ZMS", 2, "B", "B");
    Entry("ZMS", 3, "C", "C");
    ReportTable table(db.Connection());
    table.ApplyReportGroup("ZMS");
    auto current = [&] { return table.Table().FieldByName("Datei").AsString(); };

    table.Table().FindKey({"ZMS", 1});
    EXPECT_FALSE(table.MoveUp());
    table.Table().FindKey({"ZMS", 3});
    EXPECT_FALSE(table.MoveDown());
    EXPECT_EQ(Entries("ZMS"), (std::vector<std::string> {"1:A", "2:B", "3:C"}));

    table.Table().FindKey({"ZMS", 3});
    // C at 3 swaps with B at 2.
    EXPECT_TRUE(table.MoveUp());
    EXPECT_EQ(current(), "C"); // the moved row stays current
    EXPECT_EQ(Entries("ZMS"), (std::vector<std::string> {"1:A", "2:C", "3:B"}));
    table.Table().FindKey({"ZMS", 1});
    // A at 1 swaps with C, which now sits at 2.
    EXPECT_TRUE(table.MoveDown());
    EXPECT_EQ(current(), "A");
    EXPECT_EQ(Entries("ZMS"), (std::vector<std::string> {"1:C", "2:A", "3:B"}));
}

// A move that throws part-way leaves every sub-number as it was, keeps all rows visible, and does
// not block a later move, which still leaves 999 alone.
TEST_F(ReportTableTest, MoveLeavesTheNumberingWholeWhenAWriteFails)
{
    Entry("ZMS", 1, "A", "A");
    Entry("ZMS", 2, "B", "B");
    Entry("ZMS", 999, "Z", "Z"); // the number a move parks a row on is taken
    ReportTable table(db.Connection());
    table.ApplyReportGroup("ZMS");

    table.Table().FindKey({"ZMS", 2});
    db.Connection().FailNthWrite(2);
    // FailNthWrite(2) is set so that the move throws before it completes, as EXPECT_ANY_THROW
    // checks.
    EXPECT_ANY_THROW(table.MoveUp());
    EXPECT_EQ(table.Table().RecordCount(), 3); // the table shows the rows as they are
    EXPECT_EQ(Entries("ZMS"), (std::vector<std::string> {"1:A", "2:B", "999:Z"}));

    table.Table().FindKey({"ZMS", 2});
    EXPECT_TRUE(table.MoveUp());
    EXPECT_EQ(Entries("ZMS"), (std::vector<std::string> {"1:B", "2:A", "999:Z"}));
}

// The file name is upper-cased and compared against the entries of every group; a duplicate shows
// a message and the input dialog again, and an accepted entry gets the group's next sub-number,
// with preview and Parameter on and one copy.
TEST_F(ReportTableTest, NewEntryRefusesAFileOfAnyGroupAndAsksAgain)
{
    Entry("BLG", 1, "Log", "blg_lög");
    Entry("BLI", 1, "Liste", "BLI_LISTE");
    Entry("BLI", 2, "Liste 2", "BLI_LISTE2");
    ReportTable table(db.Connection());
    table.ApplyReportGroup("BLI Buchungsliste (Persnr, VonDatum, BisDatum)");

    dialogs::Answer duplicate;
    duplicate.yes = true;
    // The stored "blg_lög" matches "BLG_LÖG" only because the comparison upper-cases non-ASCII
    // letters too.
    duplicate.values = {"Neu", "blg_lög"}; // another group, another case
    dialogs::Answer unique = duplicate;
    unique.values = {"Neue Liste", "bli_neu"};
    dialogs.QueueAnswer(duplicate);
    dialogs.QueueAnswer(unique);

    EXPECT_TRUE(table.NewEntry());

    const auto& shown = dialogs.ShownTexts();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].kind, dialogs::Kind::Inputx);
    EXPECT_EQ(shown[1].text, "Datei BLG_LÖG schon vorhanden!");
    EXPECT_EQ(shown[2].kind, dialogs::Kind::Inputx);
    EXPECT_EQ(Entries("BLI"),
              (std::vector<std::string> {"1:BLI_LISTE", "2:BLI_LISTE2", "3:BLI_NEU"}));
    db::Table& t = table.Table();
    ASSERT_TRUE(t.FindKey({"BLI", 3}));
    EXPECT_EQ(t.FieldByName("Bezeichnung").AsString(), "Neue Liste");
    EXPECT_TRUE(t.FieldByName("Vorschau").AsBoolean());
    EXPECT_TRUE(t.FieldByName("Parameter").AsBoolean());
    EXPECT_EQ(t.FieldByName("Kopien").AsInteger(), 1);

    // Cancelled: nothing is added.
    dialogs.QueueAnswers({false});
    // A cancelled input returns false and adds no row.
    EXPECT_FALSE(table.NewEntry());
    EXPECT_EQ(Entries("BLI").size(), 3u);
}

// The lower-case "x" becomes group X; with it, New, Delete, the moves and Test do nothing and ask
// nothing.
TEST_F(ReportTableTest, GroupXAndAnEmptyGroupLeaveTheButtonsWithoutEffect)
{
    Entry("X", 1, "A", "A");
    Entry("X", 2, "B", "B");
    ReportTable table(db.Connection());
    table.ApplyReportGroup("x");
    EXPECT_EQ(table.ReportGroupCode(), "X");
    // If Delete asked anything, these queued Yes answers would confirm it; the empty ShownTexts
    // shows that no question was asked.
    dialogs.QueueAnswers({true, true});

    EXPECT_FALSE(table.NewEntry());
    table.DeleteEntry();
    EXPECT_FALSE(table.MoveDown());
    EXPECT_FALSE(table.TestRun());
    EXPECT_EQ(Entries("X"), (std::vector<std::string> {"1:A", "2:B"}));
    EXPECT_TRUE(dialogs.ShownTexts().empty());
    EXPECT_TRUE(runs.empty());

    // An empty choice shows every entry of every group; the group buttons are off.
    Entry("BLI", 1, "C", "C");
    // With an empty group the table is not filtered, so it shows the two X rows and the BLI row.
    table.ApplyReportGroup("");
    EXPECT_EQ(table.Table().RecordCount(), 3);
    EXPECT_FALSE(table.GroupButtonsEnabled(3));
    table.ApplyReportGroup("BLI");
    EXPECT_TRUE(table.GroupButtonsEnabled(2));
    EXPECT_FALSE(table.GroupButtonsEnabled(1));
}

// PrintReportGroup prints through the table registered with SetFormReport; once the reports table
// is dropped, it returns false and shows a single Error dialog instead of throwing.
TEST_F(ReportTableTest, PrintReportGroupOfTheProgramReportsTableErrors)
{
    Entry("PST", 1, "Stamm", "PST_STAMM");
    ReportTable table(db.Connection());
    SetFormReport(&table);
    EXPECT_FALSE(PrintReportGroup("PST", false, {"12"}));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].parameters, (std::vector<std::string> {"12"}));

    db.Connection().ExecSQL("DROP TABLE \"reports\"");
    table.Table().Close();
    EXPECT_FALSE(PrintReportGroup("PST", false, {"12"}));
    ASSERT_EQ(dialogs.ShownTexts().size(), 1u);
    EXPECT_EQ(dialogs.ShownTexts()[0].kind, dialogs::Kind::Error);
    // Unregistering here means no later test prints through this table after it goes out of scope.
    SetFormReport(nullptr);
}

} // namespace
