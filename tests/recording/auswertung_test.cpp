// The evaluation window's logic: the month a selection describes, the closing caption and the
// closing menu's writes, the grid's account columns, and the all-persons run.
#include "recording/auswertung.h"

#include "evaluation_fixture.h"

#include "recording/Rechnen.h"
#include "shell/divdialogs.h"
#include "shell/sysvar.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace kavor;
using namespace kavor::recording;
using kavor::test::At;

namespace {

// The fields arrive as text plus a zero-based month position, and the month is the position plus
// one (2 gives 3, 11 gives 12). Only a leading number, before any ";", becomes the person number,
// so "Kühn" and "" give PersNr 0.
TEST(EvaluationSelection, ReadsPersonYearAndMonthFromTheFields)
{
    struct Case
    {
        const char* person;
        const char* year;
        int position;
        int persNr;
        int month;
    };
    const Case cases[] = {
        {"12; Anna Kühn", "2024", 2, 12, 3},
        {"12", "2024", 0, 12, 1},
        {"Kühn", "2024", 11, 0, 12}, // a name alone evaluates nobody
        {"", "2024", 5, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.person);
        const MonthSelection s = SelectMonth(c.person, c.year, c.position, 0);
        EXPECT_EQ(s.PersNr, c.persNr);
        EXPECT_EQ(s.Year, 2024);
        EXPECT_EQ(s.Month, c.month);
    }
    // The fourth argument is the closing, coded as year*12+month: 2023*12+12 is December 2023.
    // Selecting that same month sets CarryOverBlocked, but January 2024 (position 0 of 2024) does
    // not.
    const MonthSelection dec = SelectMonth("1", "2023", 11, 2023 * 12 + 12);
    EXPECT_EQ(dec.PeriodStart, At("2023-12-01"));
    // PeriodEnd is a day number just above the last day's date, and it is checked to within 1e-12,
    // so even a small change to the added offset shows here.
    EXPECT_NEAR(dec.PeriodEnd, At("2023-12-31") + 1e-10, 1e-12);
    EXPECT_TRUE(dec.CarryOverBlocked);
    EXPECT_FALSE(SelectMonth("1", "2024", 0, 2023 * 12 + 12).CarryOverBlocked);
    // A year outside the lists still gives a real period.
    const MonthSelection odd = SelectMonth("1", "", 0, 0);
    EXPECT_EQ(odd.PeriodStart, At("1990-01-01"));
}

// The caption joins the carry-over lock text and the closing month with " | ". Months print
// without a leading zero ("1/2024"). A closing of 0 drops the month part, so with no lock the
// caption is empty.
TEST(EvaluationSelection, CaptionAndEnablingFollowTheClosing)
{
    const int dec2023 = 2023 * 12 + 12;
    EXPECT_EQ(ClosingCaption(dec2023, false), "Abschluss bis einschl. 12/2023");
    EXPECT_EQ(ClosingCaption(2024 * 12 + 1, true),
              "Übertragsperre | Abschluss bis einschl. 1/2024");
    EXPECT_EQ(ClosingCaption(0, true), "Übertragsperre");
    EXPECT_EQ(ClosingCaption(0, false), "");

    // With the first argument true, evaluation is refused for the closed month (24288) and any
    // earlier one, and allowed from the month after (2024*12+1 = 24289). With the first argument
    // false and no closing, it is refused.
    EXPECT_FALSE(EvaluationAllowed(true, dec2023, dec2023));
    EXPECT_FALSE(EvaluationAllowed(true, dec2023, 2023 * 12 + 1));
    EXPECT_TRUE(EvaluationAllowed(true, dec2023, 2024 * 12 + 1));
    EXPECT_FALSE(EvaluationAllowed(false, 0, 2024 * 12 + 1));
}

TEST(EvaluationSelection, MonthStepsAndTheAutomaticRunsMonth)
{
    // StepMonth wraps across the year in both directions. AutoRunMonth picks the previous month
    // when the time falls on the first of a month, even at 02:00, and on 1 January it goes back
    // into December of the prior year. From the second of the month on, it picks the current
    // month.
    EXPECT_EQ(StepMonth(2024, 1, -1), std::make_pair(2023, 12));
    EXPECT_EQ(StepMonth(2023, 12, 1), std::make_pair(2024, 1));
    EXPECT_EQ(StepMonth(2024, 5, 1), std::make_pair(2024, 6));
    EXPECT_EQ(AutoRunMonth(At("2024-03-01 02:00")), std::make_pair(2024, 2));
    EXPECT_EQ(AutoRunMonth(At("2024-03-02")), std::make_pair(2024, 3));
    EXPECT_EQ(AutoRunMonth(At("2024-01-01")), std::make_pair(2023, 12));
}

// CloseMonth's result holds whether anything changed. It writes the same year*12+month value
// (24291 for 3/2024) into the in-memory settings and the ABSCHLUSS system variable, so the two
// never disagree.
TEST(MonthClosing, MovesOnlyForwardAndWritesSettingAndValueTogether)
{
    auto db = test::TestDatabase::Create();
    SystemSettings settings;
    settings.Abschluss = 0;
    auto closed = CloseMonth(db.Connection(), settings, 2024, 3);
    ASSERT_TRUE(closed.Ok());
    EXPECT_TRUE(*closed);
    EXPECT_EQ(settings.Abschluss, 2024 * 12 + 3);
    EXPECT_EQ(GetSysVar(db.Connection(), "ABSCHLUSS"), std::to_string(2024 * 12 + 3));

    // An earlier month and the same month change nothing.
    for (int month : {2, 3}) {
        // Closing at or before the stored month returns false and leaves both the settings and
        // ABSCHLUSS at 24291.
        closed = CloseMonth(db.Connection(), settings, 2024, month);
        ASSERT_TRUE(closed.Ok());
        EXPECT_FALSE(*closed);
        EXPECT_EQ(settings.Abschluss, 2024 * 12 + 3);
        EXPECT_EQ(GetSysVar(db.Connection(), "ABSCHLUSS"), std::to_string(2024 * 12 + 3));
    }

    // BlockCarryOver has no forward-only check in this test: each call stores its month, ending at
    // 2024*12+6 = 24294 in both USPERRE and the settings.
    ASSERT_TRUE(BlockCarryOver(db.Connection(), settings, 2024, 5).Ok());
    ASSERT_TRUE(BlockCarryOver(db.Connection(), settings, 2024, 6).Ok()); // replaces the lock
    EXPECT_EQ(settings.USperre, 2024 * 12 + 6);
    EXPECT_EQ(GetSysVar(db.Connection(), "USPERRE"), std::to_string(2024 * 12 + 6));

    // ResetClosing zeroes only the closing. Reading the settings back from the database confirms
    // that USPERRE was kept there too, not just in memory.
    ASSERT_TRUE(ResetClosing(db.Connection(), settings).Ok());
    EXPECT_EQ(settings.Abschluss, 0);
    EXPECT_EQ(GetSysVar(db.Connection(), "ABSCHLUSS"), "0");
    EXPECT_EQ(settings.USperre, 2024 * 12 + 6); // the lock stays
    EXPECT_EQ(ReadSystemSettings(db.Connection()).USperre, 2024 * 12 + 6);

    // The question breaks its line with a carriage return "\r".
    EXPECT_EQ(CloseMonthQuestion(2024, 3),
              "Auswertung bis einschließlich 3/2024 abschließen\rund für weitere Auswertungen "
              "sperren ?");
}

// AccountColumns maps a grid column number to the account placed there. The loop puts the accounts
// with INDEX 1 and 2 in column 3, and 5 and 6 in columns 20 and 21. A column with no account, like
// column 1, reports Index 0.
TEST(EvaluationGrid, AccountColumnsTakeTheFirstAccountOfEachSpalte)
{
    test::EvaluationFixture f;
    db::Table t(f.Connection(), "zk_main.adt");
    t.SetIndexFieldNames("INDEX");
    t.Open();
    // SOLL and IST both claim column 3; the first in "SPALTE" order (lower Nummer within the
    // SQLite index's tie order) wins, and only it.
    for (auto [index, spalte] : {std::pair{1, 3}, {2, 3}, {5, 20}, {6, 21}}) {
        ASSERT_TRUE(t.FindKey({index}));
        t.Edit();
        t.FieldByName("Spalte").SetAsInteger(spalte);
        t.Post();
    }
    t.Close();
    const auto columns = AccountColumns(f.Connection());
    // The tie order is not fixed, so either account may hold column 3. The name must still belong
    // to whichever one won.
    EXPECT_TRUE(columns[3].Index == 1 || columns[3].Index == 2);
    EXPECT_EQ(columns[3].Name, columns[3].Index == 1 ? "SOLL" : "IST");
    EXPECT_EQ(columns[20].Index, 5);
    EXPECT_EQ(columns[20].Name, "SUMME");
    EXPECT_EQ(columns[1].Index, 0);
}

// Finds the named procedure in zm_form.adt by BEZEICHNUNG, replaces its text and marks it active.
// An ASSERT failing here returns from this helper only, so the calling test runs on.
void SetProcedure(db::Connection& db, const std::string& name, const std::string& text)
{
    db::Table t(db, "zm_form.adt");
    t.SetIndexFieldNames("BEZEICHNUNG");
    t.Open();
    ASSERT_TRUE(t.FindKey({db::Value(name)}));
    t.Edit();
    t.FieldByName("text").SetAsString(text);
    t.FieldByName("Aktiv").SetAsBoolean(true);
    t.Post();
}

// 2024-03-04 is the day both active persons have a shift, so a WTagnr value there shows that the
// person was evaluated.
bool HasDayRows(test::EvaluationFixture& f, int persNr)
{
    return f.DayValue(persNr, "2024-03-04", "WTagnr").has_value();
}

// Person 4 is made inactive by SQL after it is created. Only persons 3 and 5 get a shift, and the
// request carries the account roles, the settings, a Today after March, and the runtime.
struct AllPersons : ::testing::Test
{
    AllPersons()
    {
        f.Person(3, 1);
        f.Person(4, 1);
        f.Connection().ExecSQL("UPDATE \"prs_main\" SET \"Aktiv\" = 0 WHERE \"PersNr\" = 4");
        f.Person(5, 1);
        f.Shift(3, "2024-03-04", "08:00", "16:00");
        f.Shift(5, "2024-03-04", "08:00", "16:00");
        request.Roles = BuildAccountRoleMap(f.Connection());
        request.Settings = f.settings;
        request.Today = At("2024-04-15");
        request.Runtime = &runtime;
    }
    test::EvaluationFixture f;
    // runtime is built from f's connection, which works because members are constructed in
    // declaration order and f comes first.
    FormulaRuntime runtime{f.Connection()};
    EvaluationRequest request;
    dialogs::Recorder dialogs;
};

// Only the two active persons are evaluated, and the 08:00–16:00 shift gives 7.5 in account 98.
// ProgressMax still counts all three personnel rows, including the inactive one, and the window is
// hidden again afterwards.
TEST_F(AllPersons, EvaluatesEveryActivePersonUnderTheProgressWindow)
{
    const AllPersonsOutcome out = EvaluateAllPersons(f.Connection(), request, 2024, 3);
    EXPECT_EQ(out.Evaluated, 2);
    EXPECT_FALSE(out.FormulaFailed);
    EXPECT_TRUE(HasDayRows(f, 3));
    EXPECT_FALSE(HasDayRows(f, 4)); // inactive
    EXPECT_TRUE(HasDayRows(f, 5));
    EXPECT_NEAR(*f.DayK(5, "2024-03-04", 98), 7.5, 1e-9);
    EXPECT_FALSE(Progress().visible);
    EXPECT_EQ(Progress().ProgressMax, 3); // every row of the personnel table
}

TEST_F(AllPersons, StopsAfterThePersonWhoseFormulaFailed)
{
    // "F03 = NIX" makes the formula fail. Person 3 still counts as evaluated and keeps its rows,
    // while person 5 is never reached.
    SetProcedure(f.Connection(), "TAG", "F24 = 1;\nF03 = NIX;");
    const AllPersonsOutcome out = EvaluateAllPersons(f.Connection(), request, 2024, 3);
    EXPECT_EQ(out.Evaluated, 1);
    EXPECT_TRUE(out.StoppedByFormula);
    EXPECT_TRUE(out.FormulaFailed);
    EXPECT_TRUE(HasDayRows(f, 3));
    EXPECT_FALSE(HasDayRows(f, 5));
    EXPECT_FALSE(Progress().visible);

    // The next run starts afresh: the flag of the failed run does not stop it before anyone.
    SetProcedure(f.Connection(), "TAG", "F24 = 1;");
    const AllPersonsOutcome again = EvaluateAllPersons(f.Connection(), request, 2024, 3);
    EXPECT_EQ(again.Evaluated, 2);
    EXPECT_FALSE(again.FormulaFailed);
    EXPECT_TRUE(HasDayRows(f, 5));
}

// The error list after the run holds this run's errors only: person 5, not reached, keeps none
// of an earlier run's, nor does the inactive person 4.
TEST_F(AllPersons, AbbruchStopsAfterTheCurrentPerson)
{
    // Old errors are planted for persons 4 and 5. CancelProgressAfter(1) stops the run after
    // person 3, and afterwards none of the planted errors remain.
    for (const int persNr : {4, 5})
        f.Db().WithRow("k_tag_err.adt",
                       {{"Persnr", persNr}, {"Datum", At("2024-03-04")}, {"Fehlernr", 5}});
    dialogs.CancelProgressAfter(1);
    const AllPersonsOutcome out = EvaluateAllPersons(f.Connection(), request, 2024, 3);
    EXPECT_TRUE(out.Cancelled);
    EXPECT_EQ(out.Evaluated, 1);
    EXPECT_TRUE(HasDayRows(f, 3));
    EXPECT_FALSE(HasDayRows(f, 5));
    EXPECT_FALSE(HasEvaluationErrors(f.Connection()));
}

// A procedure of nested loops runs for seconds a day. "Abbruch" pressed while it runs stops it
// there: the person's month stays as the run before left it, and no one after is evaluated.
TEST_F(AllPersons, AbbruchStopsARunningProcedureAndKeepsTheMonthAsItWas)
{
    // This first run with the plain procedure gives person 3 the 7.5 baseline that the cancelled
    // run must leave in place.
    EvaluateAllPersons(f.Connection(), request, 2024, 3);
    ASSERT_NEAR(*f.DayK(3, "2024-03-04", 98), 7.5, 1e-9);
    f.Shift(3, "2024-03-05", "08:00", "12:00");
    f.Shift(5, "2024-03-05", "08:00", "12:00");
    // The nested loops make 999×999 steps for every day. That keeps the procedure running long
    // enough for the cancel to arrive in the middle of it.
    SetProcedure(f.Connection(), "TAG",
                 "F24 = 5; H01 = 0; SOLANGE H01 < 999 { H01 = H01 + 1; H02 = 0; "
                 "SOLANGE H02 < 999 { H02 = H02 + 1 } };");
    // An error of an earlier run: undoing person 3's month must not bring it back.
    f.Db().WithRow("k_tag_err.adt", {{"Persnr", 3}, {"Datum", At("2024-03-04")}, {"Fehlernr", 5}});

    struct AbbruchAfter : dialogs::Recorder
    {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        // Cancels on the first visible progress update that comes more than 300 ms after this
        // recorder was constructed.
        void ProgressChanged(const ProgressState& state) override
        {
            if (state.visible
                && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300))
                CancelProgress();
        }
    } abbruch;
    const auto start = std::chrono::steady_clock::now();
    const AllPersonsOutcome out = EvaluateAllPersons(f.Connection(), request, 2024, 3);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3)); // a month of the procedure takes several
    EXPECT_TRUE(out.Cancelled);
    EXPECT_EQ(out.Evaluated, 1);
    EXPECT_FALSE(out.FormulaFailed);
    EXPECT_FALSE(Progress().visible);
    // For both persons, March 4 keeps 7.5 and March 5 stays unset. No day keeps account 24, which
    // the procedure sets through F24, so person 3's partial month was undone.
    for (const int persNr : {3, 5}) {
        SCOPED_TRACE(persNr);
        EXPECT_NEAR(*f.DayK(persNr, "2024-03-04", 98), 7.5, 1e-9);
        EXPECT_FALSE(f.DayK(persNr, "2024-03-05", 98)); // the new shift is not evaluated yet
        for (const char* day : {"2024-03-01", "2024-03-04"})
            EXPECT_FALSE(f.DayK(persNr, day, 24)); // nothing the procedure assigned stays
    }
    EXPECT_FALSE(HasEvaluationErrors(f.Connection()));
}

TEST_F(AllPersons, OnePersonMissingFromThePersonnelIsNotEvaluated)
{
    // Person 9 is not in the personnel table, so the call fails with that message and writes no
    // rows. Evaluating person 5 alone leaves person 3 without rows.
    const auto missing =
        EvaluateOnePerson(f.Connection(), request, SelectMonth("9; X", "2024", 2, 0));
    ASSERT_FALSE(missing.Ok());
    EXPECT_EQ(missing.Error(), "Person Nr. 9 nicht im Personalstamm");
    EXPECT_FALSE(HasDayRows(f, 9));

    const auto done =
        EvaluateOnePerson(f.Connection(), request, SelectMonth("5; A B", "2024", 2, 0));
    ASSERT_TRUE(done.Ok());
    EXPECT_TRUE(done->PersonFound);
    EXPECT_TRUE(HasDayRows(f, 5));
    EXPECT_FALSE(HasDayRows(f, 3));
}

// Rows with different persons and months are all removed, not just one person's or one period's.
TEST(EvaluationErrors, ClearingEmptiesTheTableOfAllPersons)
{
    auto db = test::TestDatabase::Create();
    db.WithRow("k_tag_err.adt", {{"Persnr", 1}, {"Datum", At("2024-03-04")}, {"Fehlernr", 5}});
    db.WithRow("k_tag_err.adt", {{"Persnr", 2}, {"Datum", At("2024-02-04")}, {"Fehlernr", 6}});
    ClearEvaluationErrors(db.Connection());
    EXPECT_FALSE(HasEvaluationErrors(db.Connection()));
}

} // namespace
