// The formula runtime on a real database: run values and rows, trace headers, missing and
// inactive procedures, missing rows, the error flags across persons, posting, the close timer.
#include "recording/Rechnen.h"

#include "capped_child.h"
#include "test_database.h"

#include "db/table.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

void SetProcedure(TestDatabase& db, const std::string& name, const std::string& text,
                  bool active = true)
{
    db::Table t(db.Connection(), "zm_form.adt");
    t.SetIndexFieldNames("BEZEICHNUNG");
    t.Open();
    ASSERT_TRUE(t.FindKey({db::Value(name)}));
    t.Edit();
    t.FieldByName("text").SetAsString(text);
    t.FieldByName("Aktiv").SetAsBoolean(active);
    t.Post();
}

// The value of an account column as the next reader sees it; empty for an empty field.
std::optional<double> Column(TestDatabase& db, const char* table, int persNr,
                             const std::string& date, const char* column)
{
    db::Table t(db.Connection(), table);
    t.SetIndexFieldNames("PERSNR;DATUM");
    t.Open();
    if (!t.FindKey({db::Value(persNr), db::Value(At(date))}))
        throw std::runtime_error("row missing");
    const db::Field& f = t.FieldByName(column);
    if (f.IsNull())
        return std::nullopt;
    return f.AsFloat();
}

TestDatabase Fixture()
{
    TestDatabase db = TestDatabase::Create();
    db.WithPerson(7, "Kühn")
        .WithPerson(8, "Maier")
        .WithRow("prs_main.adt", {{"PersNr", 9}, {"Name", "Ohne"}})
        .WithRow("zk_main.adt", {{"Name", "URLAUB"}, {"Nummer", 1}, {"Index", 5}})
        .WithRow("zk_main.adt", {{"Name", "SALDO"}, {"Nummer", 2}, {"Index", 12}})
        .WithRow("url_main.adt", {{"Jahr", 2024}, {"PersNr", 7}, {"Rest", 12.5}});
    db.Connection().ExecSQL("UPDATE prs_main SET JahresUrlaub = 30 WHERE PersNr = 7");
    for (int p : {7, 8})
        for (const char* day : {"2024-03-04", "2024-03-05"})
            db.WithRow("k_tag.adt", {{"Persnr", p}, {"Datum", At(day)}, {"K01", 1.5}});
    db.WithRow("k_mon.adt", {{"Persnr", 7}, {"Datum", At("2023-12-01")}, {"K12", 4.25}})
        .WithRow("k_mon.adt", {{"Persnr", 7}, {"Datum", At("2024-01-01")}, {"K12", 1}});
    return db;
}

const double Today = At("2024-03-20");

struct Evaluation
{
    TestDatabase db = Fixture();
    FormulaRuntime runtime{db.Connection()};
    int modalShown = 0;

    Evaluation()
    {
        runtime.ShowModal = [this] { ++modalShown; };
    }
    void Day(int persNr, const std::string& date, double begin = 8, double end = 16.5)
    {
        runtime.RunFormula(persNr, 1, At(date), false, 3, begin, end, Today);
    }
    void Month(int persNr, const std::string& date)
    {
        runtime.RunFormula(persNr, 0, At(date), true, 0, 0, 0, Today);
    }
    // What the month evaluation does before each person.
    void StartPerson()
    {
        runtime.ClearFormulaTrace();
        runtime.SetFormulaErrorFlag(false);
    }
};

} // namespace

TEST(RunFormula, DayProcedureReadsTheRunValuesAndPostsTheRow)
{
    Evaluation e;
    SetProcedure(e.db, "TAG",
                 "F02 = BEGINN; F03 = ANWESEND; F04 = JAHRESURLAUB; F06 = RESTURLAUB;\n"
                 "URLAUB = MODELL + WOCHENTAG + MONAT; F07 = PERSONALNUMMER; F01 = 0.004;\n"
                 "F08 = DATUM - 4.3.2024;");
    e.Day(7, "2024-03-04");
    EXPECT_EQ(e.runtime.TraceLines(), std::vector<std::string>{}); // the window is hidden
    EXPECT_FALSE(e.runtime.FormulaFailed());
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K02"), 8);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K03"), 8.5);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K04"), 30);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K06"), 12.5);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K05"), 7); // model 3, day 1, March
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K07"), 7);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K01"), std::nullopt);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K08"), std::nullopt);
    // the other rows are untouched
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-05", "K01"), 1.5);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-04", "K02"), std::nullopt);
}

TEST(RunFormula, LeaveValuesReadZeroWhenMissing)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "F04 = JAHRESURLAUB + 1; F06 = RESTURLAUB + 1;");
    e.Day(8, "2024-03-04");
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-04", "K04"), 1);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-04", "K06"), 1);
}

TEST(RunFormula, NightShiftEndsTheNextDay)
{
    struct Case
    {
        double begin, end, present;
    };
    // only an end more than 0.1 h before the begin lies on the next day
    const Case cases[] = {
        {22, 6, 8}, {8, 7.89, 23.89}, {8, 7.9, -0.1}, {8, 7.95, -0.05}, {8, 8, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        Evaluation e;
        SetProcedure(e.db, "TAG", "F02 = ANWESEND;");
        e.Day(7, "2024-03-04", c.begin, c.end);
        const auto present = Column(e.db, "k_tag.adt", 7, "2024-03-04", "K02");
        EXPECT_NEAR(present.value_or(0), c.present, 1e-9);
    }
}

TEST(RunFormula, TraceOnlyWhileVisible)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "F02 = F01 * 2;");
    SetProcedure(e.db, "MONAT", "F02 = 1;", false);
    e.runtime.SetVisible(true);
    e.Day(7, "2024-03-04");
    e.Month(7, "2024-01-01");
    const std::vector<std::string> expected = {"TAG 04.03.2024", "F01:1,50", "F02=3,00", "MONAT "};
    EXPECT_EQ(e.runtime.TraceLines(), expected); // an inactive procedure leaves no line

    e.runtime.ClearFormulaTrace();
    e.runtime.SetVisible(false);
    e.Day(7, "2024-03-05");
    EXPECT_TRUE(e.runtime.TraceLines().empty());
}

// Nested loops trace three million lines a day; a person's month of them took gigabytes.
const std::string NestedLoops = "H01 = 0; SOLANGE H01 < 999 { H01 = H01 + 1; H02 = 0; "
                                "SOLANGE H02 < 999 { H02 = H02 + 1 } };";
const std::string TraceCut = "… weitere Ablaufzeilen ausgelassen";

TEST(RunFormula, TheTraceKeepsItsFirstLinesUntilItIsCleared)
{
    Evaluation e;
    // 90000 lines, and a few more each day
    SetProcedure(e.db, "TAG",
                 "H01 = 0; SOLANGE H01 < 999 { H01 = H01 + 1; H02 = 0; SOLANGE H02 < 30 { "
                 "H02 = H02 + 1 } }; F02 = H01;");
    e.runtime.SetVisible(true);
    std::vector<std::string> shown;
    e.runtime.OnTraceLine = [&](const std::string& line) { shown.push_back(line); };
    e.Day(7, "2024-03-04");
    const auto& trace = e.runtime.TraceLines();
    ASSERT_EQ(trace.size(), FormulaRuntime::MaxTraceLines + 1);
    EXPECT_EQ(trace[0], "TAG 04.03.2024");
    EXPECT_EQ(trace[1], "H01=0,00");
    EXPECT_EQ(trace.back(), TraceCut);
    EXPECT_EQ(shown, trace); // the window shows what the trace keeps
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K02"), 999); // the run went on

    // The next days add nothing, but the first error still gets its line.
    e.Day(7, "2024-03-05");
    EXPECT_EQ(trace.size(), FormulaRuntime::MaxTraceLines + 1);
    SetProcedure(e.db, "TAG", "F02 = NIX;");
    e.Day(8, "2024-03-04");
    EXPECT_EQ(trace.size(), FormulaRuntime::MaxTraceLines + 2);
    EXPECT_EQ(trace.back(), "Fehler [1/10]: Variable NIX nicht gefunden");

    // Cleared for the next person, the trace takes lines again.
    e.StartPerson();
    SetProcedure(e.db, "TAG", "F02 = 1;");
    e.Day(8, "2024-03-05");
    const std::vector<std::string> expected = {"TAG 05.03.2024", "F02=1,00"};
    EXPECT_EQ(trace, expected);
}

// Ten days of the nested loops with the window open, under a cap of the address space (three
// days where the cap cannot be set: a sanitizer's build runs the loops many times slower).
TEST(RunFormula, TenDaysOfNestedLoopsWithTheWindowOpenStaySmall)
{
    const int lastDay = test::CapApplies() ? 20 : 13;
    if (test::InCappedChild()) {
        Evaluation e;
        for (int day = 11; day <= lastDay; ++day)
            e.db.WithRow("k_tag.adt",
                         {{"Persnr", 7}, {"Datum", At("2024-03-" + std::to_string(day))}});
        SetProcedure(e.db, "TAG", NestedLoops);
        e.runtime.SetVisible(true);
        for (int day = 11; day <= lastDay; ++day)
            e.Day(7, "2024-03-" + std::to_string(day));
        test::Say(std::to_string(e.runtime.TraceLines().size()) + " "
                  + e.runtime.TraceLines().back());
        test::SayPeakMemory();
        return;
    }
    const test::CappedRun run = test::RunThisTestCapped(1024);
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_LT(run.seconds, test::HangGuardSeconds(120));
    ASSERT_EQ(run.said.size(), 1u);
    EXPECT_EQ(run.said[0], std::to_string(FormulaRuntime::MaxTraceLines + 1) + " " + TraceCut);
    if (test::CapApplies()) {
        EXPECT_LT(run.peakKb, 200 * 1024);
    }
}

TEST(RunFormula, MissingProcedureIsOnlyATraceLine)
{
    Evaluation e;
    e.db.Connection().ExecSQL("DELETE FROM zm_form WHERE Bezeichnung = 'TAG'");
    e.runtime.SetVisible(true);
    e.Day(7, "2024-03-04");
    const std::vector<std::string> expected = {"TAG 04.03.2024", "Formeln TAGnicht gefunden"};
    EXPECT_EQ(e.runtime.TraceLines(), expected);
    EXPECT_FALSE(e.runtime.FormulaFailed());
    EXPECT_FALSE(e.runtime.FormulaErrorFlag());
    EXPECT_EQ(e.modalShown, 0);
}

TEST(RunFormula, MissingRowsAreFormulaErrors)
{
    {
        Evaluation e;
        SetProcedure(e.db, "TAG", "F02 = 1;");
        e.Day(7, "2024-03-06");
        const std::vector<std::string> expected = {"Fehler [1/0]: Tages-Konto nicht gefunden"};
        EXPECT_EQ(e.runtime.TraceLines(), expected); // written though the window is hidden
        EXPECT_TRUE(e.runtime.FormulaFailed());
        EXPECT_TRUE(e.runtime.FormulaErrorFlag());
        EXPECT_EQ(e.modalShown, 1);
    }
    {
        Evaluation e;
        SetProcedure(e.db, "MONAT", "F02 = 1;\nF03 = 2;");
        SetProcedure(e.db, "TAG", "F02 = 1;");
        e.Day(7, "2024-03-04"); // a run without error leaves the reader past its two lines
        e.Month(7, "2024-03-01");
        const std::vector<std::string> expected = {"Fehler [2/0]: Monats-Konto nicht gefunden"};
        EXPECT_EQ(e.runtime.TraceLines(), expected);
    }
}

TEST(RunFormula, MonthProcedureOfJanuaryReadsDecember)
{
    Evaluation e;
    SetProcedure(e.db, "MONAT", "F01 = VORMONAT.SALDO + SALDO; F02 = MONAT;");
    e.Month(7, "2024-01-01");
    EXPECT_FALSE(e.runtime.FormulaFailed());
    EXPECT_EQ(Column(e.db, "k_mon.adt", 7, "2024-01-01", "K01"), 5.25);
    EXPECT_EQ(Column(e.db, "k_mon.adt", 7, "2024-01-01", "K02"), 1);
    EXPECT_EQ(Column(e.db, "k_mon.adt", 7, "2023-12-01", "K01"), std::nullopt);

    Evaluation noPrevious; // December has no month before it
    SetProcedure(noPrevious.db, "MONAT", "F01 = VORMONAT.SALDO + 2;");
    noPrevious.Month(7, "2023-12-01");
    EXPECT_EQ(Column(noPrevious.db, "k_mon.adt", 7, "2023-12-01", "K01"), 2);
}

TEST(RunFormula, FirstErrorStopsThePersonAndTheFlagsAcrossPersons)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "F02 = 2;\nF03 = NIX;\nF04 = 4;");
    e.StartPerson();
    e.Day(7, "2024-03-04");
    e.Day(7, "2024-03-05");
    const std::vector<std::string> expected = {"Fehler [2/10]: Variable NIX nicht gefunden"};
    EXPECT_EQ(e.runtime.TraceLines(), expected);
    EXPECT_EQ(e.modalShown, 1); // once: FormulaFailed keeps the further days away
    // what was assigned before the error is posted; the rest of the text never ran
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K02"), 2);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K04"), std::nullopt);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-05", "K02"), std::nullopt);

    // Only the trace cleared: the program-wide flag still keeps procedures from running.
    e.runtime.ClearFormulaTrace();
    SetProcedure(e.db, "TAG", "F02 = 2;");
    e.Day(8, "2024-03-04");
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-04", "K02"), std::nullopt);

    // The next person, as the evaluation starts it, runs normally.
    e.StartPerson();
    e.Day(8, "2024-03-05");
    EXPECT_FALSE(e.runtime.FormulaFailed());
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-05", "K02"), 2);
}

TEST(RunFormula, HelperValuesLiveAcrossRunsAndPersons)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "H01 = H01 + 1; F02 = H01;");
    SetProcedure(e.db, "MONAT", "F02 = H01;");
    e.Day(7, "2024-03-04");
    e.Day(7, "2024-03-05");
    e.StartPerson();
    e.Day(8, "2024-03-04");
    e.Month(7, "2024-01-01");
    EXPECT_EQ(Column(e.db, "k_tag.adt", 8, "2024-03-04", "K02"), 3);
    EXPECT_EQ(Column(e.db, "k_mon.adt", 7, "2024-01-01", "K02"), 3);
}

TEST(RunFormula, WholeNumberColumnAndValuesItCannotHold)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "F99 = 12.5;");
    e.Day(7, "2024-03-04");
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K99"), 12);

    e.StartPerson();
    SetProcedure(e.db, "TAG", "F98 = 1; F99 = 40000; F97 = 1;");
    e.Day(7, "2024-03-05");
    ASSERT_EQ(e.runtime.TraceLines().size(), 1u);
    EXPECT_EQ(e.runtime.TraceLines()[0].rfind("Fehler [1/23]: Der Wert 40000", 0), 0u)
        << e.runtime.TraceLines()[0];
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-05", "K98"), 1);
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-05", "K97"), std::nullopt);
}

TEST(RunFormula, FailedPostReachesTheCaller)
{
    Evaluation e;
    SetProcedure(e.db, "TAG", "F02 = 1;");
    e.db.Connection().FailNthWrite(1);
    EXPECT_THROW(e.Day(7, "2024-03-04"), db::Error);
    e.Day(7, "2024-03-05"); // the runtime goes on afterwards
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-05", "K02"), 1);
}

TEST(FormulaCloseTimer, TablesCloseTenIdleMinutesAfterTheLastRun)
{
    Evaluation e;
    EXPECT_FALSE(e.runtime.TablesOpen());
    e.Day(7, "2024-03-04");
    EXPECT_TRUE(e.runtime.TablesOpen());
    for (int i = 0; i < 599; ++i)
        e.runtime.TimerTick();
    EXPECT_TRUE(e.runtime.TablesOpen());
    e.runtime.SetVisible(true); // a visible window keeps them open
    for (int i = 0; i < 1000; ++i)
        e.runtime.TimerTick();
    EXPECT_TRUE(e.runtime.TablesOpen());
    e.runtime.SetVisible(false);
    e.runtime.TimerTick();
    EXPECT_FALSE(e.runtime.TablesOpen());

    SetProcedure(e.db, "TAG", "F02 = 1;");
    e.Day(7, "2024-03-04"); // the next run opens them again
    EXPECT_EQ(Column(e.db, "k_tag.adt", 7, "2024-03-04", "K02"), 1);
}
