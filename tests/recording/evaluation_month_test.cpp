// The month level of the evaluation: month row, carry-over, leave accounts, texts, terminal
// lines, value bookings, the cut booking times, the procedures and the all-or-nothing run.
#include "evaluation_fixture.h"

#include "recording/Rechnen.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavor;
using namespace kavor::test;

namespace {

// Tolerance for comparing hours, shared by EXPECT_HOURS and the direct EXPECT_NEAR checks below.
constexpr double Tol = 1e-9;

// Evaluates the expression only once. The ASSERT ends the test when the optional is empty, so a
// missing value shows up as its own failure and not as a comparison with garbage. #actual puts the
// checked expression's text into the message.
#define EXPECT_HOURS(actual, expected)                                                             \
    do {                                                                                           \
        const std::optional<double> a_ = (actual);                                                 \
        ASSERT_TRUE(a_.has_value()) << #actual;                                                    \
        EXPECT_NEAR(*a_, (expected), Tol) << #actual;                                              \
    } while (0)
// Passes only when the optional holds nothing, which is how the fixture reports a column that the
// evaluation left unset.
#define EXPECT_EMPTY(actual) EXPECT_FALSE((actual).has_value()) << #actual

// Writes one field of an existing row through the table API: set the index, find the key, edit,
// post. The key values must follow the order of the index fields. Because ASSERT_TRUE sits in a
// void helper, a missing row fails the test and returns before anything is written, but the
// calling test goes on running.
void SetField(db::Connection& db, const std::string& table, const std::string& index,
              std::vector<db::Value> key, const std::string& field, const db::Value& value)
{
    db::Table t(db, table);
    t.SetIndexFieldNames(index);
    t.Open();
    ASSERT_TRUE(t.FindKey(key));
    t.Edit();
    t.FieldByName(field).SetValue(value);
    t.Post();
}

// Each pass uses a fresh fixture, so the blocked and unblocked runs cannot see each other's rows.
TEST(EvaluationMonth, CarryOverFromThePreviousMonthUnlessBlocked)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        EvaluationFixture f;
        f.Person(30, 1);
        // February's stored month row brings a Gleitzeit value of 10 to carry into March.
        f.Db().WithRow("k_mon.adt",
                       {{"Persnr", 30},
                        {"Datum", At("2024-02-01")},
                        {EvaluationFixture::KName(K::Gleitzeit), 10.0}});
        f.Shift(30, "2024-03-01", "08:00", "17:00"); // G +0.5
        f.Shift(30, "2024-03-04", "08:00", "17:00"); // G +0.5; 03-05 G -8
        // A value booking of kind 30 puts 2 on the account named AUSZ, and it shows up in
        // Auszahlung below.
        f.Book(30, "2024-03-04 20:00", 30, {{"Konto", "AUSZ"}, {"Wert", 2.0}});
        // uSperre holds year*12+month. It is set to March itself when blocked and to February
        // otherwise.
        f.uSperre = blocked ? 2024 * 12 + 3 : 2024 * 12 + 2;
        f.Evaluate(30, 2024, 3, "2024-03-06");
        // Saldo is the month's own change: 0.5 + 0.5 - 8 = -7.
        EXPECT_HOURS(f.MonthK(30, "2024-03-01", K::Saldo), -7);
        EXPECT_HOURS(f.MonthK(30, "2024-03-01", K::Auszahlung), 2);
        EXPECT_HOURS(f.MonthK(30, "2024-03-01", K::Vormonat), blocked ? 0 : 10);
        // Unblocked: -7 + 10 carried over - 2 Auszahlung = 1. Blocked: -7 + 0 - 2 = -9.
        EXPECT_HOURS(f.MonthK(30, "2024-03-01", K::Gleitzeit), blocked ? -9 : 1);
    }
}

TEST(EvaluationMonth, MonthSumsBelowAHundredthStayEmpty)
{
    EvaluationFixture f;
    f.Person(7, 1);
    // March and April are evaluated before the new accounts exist, so two month rows are stored
    // already.
    f.Evaluate(7, 2024, 3, "2024-04-15");
    f.Evaluate(7, 2024, 4, "2024-05-15");
    f.Db().WithRow("zk_main.adt", {{"Nummer", 900}, {"Index", 40}, {"Name", "KLEIN"}});
    f.Db().WithRow("zk_main.adt", {{"Nummer", 910}, {"Index", 41}, {"Name", "GENAU"}});
    f.Db().WithRow("buch.adt",
                   {{"PersNr", 7},
                    {"Buchzeit", At("2024-03-04 20:00")},
                    {"Buchart", 30},
                    {"Konto", "GENAU"},
                    {"Wert", 0.02}});
    // Running March again with the two added accounts has to replace March's row, not add a third
    // one, as the count of 2 below checks.
    f.Evaluate(7, 2024, 3, "2024-04-15");
    EXPECT_EMPTY(f.MonthK(7, "2024-03-01", 40));
    // 0.02 lies above the hundredth limit and is kept. Account 40 received no booking and stays
    // empty.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", 41), 0.02);
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Soll), 21 * 8);
    EXPECT_EQ(f.Dump("k_mon", "Persnr, Datum").size() > 0, true);
    db::Query q(f.Connection());
    q.SetSQL("SELECT COUNT(*) FROM k_mon WHERE Persnr = 7");
    q.Open();
    EXPECT_EQ(q.FieldAt(0).AsInteger(), 2);
}

TEST(EvaluationMonth, LeaveAccountsCountTakenDaysOfTheYearBeforeToday)
{
    EvaluationFixture f;
    f.Person(7, 1);
    // A half-day holiday on 27 March. It falls inside the leave week of 25 to 29 March.
    f.Holiday("2024-03-27", 5, "Halber Tag");
    f.Db().WithRow("url_main.adt",
                   {{"Jahr", 2024},
                    {"PersNr", 7},
                    {"Anspruch", 30.0},
                    {"Uebertrag", 2.0},
                    {"Vortrag", 1.0},
                    {"Rest", 20.0},
                    {"DiesesJahr", 10.0}});
    f.Absence(7, "2024-02-05", "2024-02-06", 1, {{"Jahresurlaub", true}});
    f.Absence(7, "2024-03-18", "2024-03-22", 1, {{"Jahresurlaub", true}, {"HalbtagVon", true}});
    f.Absence(7, "2024-03-25", "2024-03-29", 1, {{"Jahresurlaub", true}});
    f.Absence(7, "2024-04-22", "2024-04-23", 1, {{"Jahresurlaub", true}});
    // Today is 15 April, so the leave of 22 and 23 April is not counted as taken.
    f.Evaluate(7, 2024, 3, "2024-04-15");
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Rest), 20);
    // 33 = Anspruch 30 + Uebertrag 2 + Vortrag 1. Taken: 2 days in February, 4.5 for the week of
    // the 18th that starts with a half day, and 4.5 for the week of the 25th with the half
    // holiday, giving 11.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::RestHeute), 33 - 11);
    // Geplant takes DiesesJahr unchanged, and GeplantRest is DiesesJahr minus the 11 days taken.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Geplant), 10);
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::GeplantRest), 10 - 11);
}

TEST(EvaluationMonth, DecemberEvaluatedInJanuaryCountsNoLeaveOfJanuary)
{
    EvaluationFixture f;
    f.Person(31, 1);
    f.Db().WithRow(
        "url_main.adt",
        {{"Jahr", 2023}, {"PersNr", 31}, {"Anspruch", 30.0}, {"Rest", 25.0}, {"DiesesJahr", 5.0}});
    f.Absence(31, "2023-12-27", "2023-12-29", 1, {{"Jahresurlaub", true}});
    f.Absence(31, "2024-01-08", "2024-01-09", 1, {{"Jahresurlaub", true}});
    // Today lies in January 2024, but leave is counted only within the evaluated year 2023. The
    // January days do not count even though they come before today.
    f.Evaluate(31, 2023, 12, "2024-01-20");
    // 27 = Anspruch 30 - 3 taken days (27 to 29 December). GeplantRest is 5 - 3 = 2.
    EXPECT_HOURS(f.MonthK(31, "2023-12-01", K::RestHeute), 27);
    EXPECT_HOURS(f.MonthK(31, "2023-12-01", K::GeplantRest), 2);
}

TEST(EvaluationMonth, MonthTextsInLineOrderAndTerminalLinesPerCard)
{
    EvaluationFixture f;
    auto& db = f.Connection();
    // Sets one field of the account with the given INDEX in zk_main.
    const auto account = [&](int index, const std::string& field, const db::Value& value) {
        SetField(db, "zk_main.adt", "INDEX", {index}, field, value);
    };
    account(K::Soll, "Zeile", 5);
    account(K::Soll, "Einheit", "Std");
    account(K::Ist, "Zeile", 1);
    account(K::Gleitzeit, "Zeile", 1);
    account(K::Soll, "Info", 1);
    account(K::Ist, "Info", 1);
    account(K::Ist, "Bezeichnung", "Iststunden des Monats gesamt"); // 28 characters
    f.Person(7, 1, {{"Kartennr", "4711"}});
    // Three stale lines for the person's card, plus one for another card that the run must leave
    // alone.
    for (int pos = 1; pos <= 3; ++pos)
        f.Db().WithRow("term_saldo.adt", {{"ID", "4711"}, {"Pos", pos}, {"Text", "alt"}});
    f.Db().WithRow("term_saldo.adt", {{"ID", "0815"}, {"Pos", 1}, {"Text", "andere Karte"}});
    f.Shift(7, "2024-03-04", "08:00", "16:00");
    // Today is 6 March, so Soll covers 1, 4 and 5 March at 8 hours, which is 24. Gleitzeit is 7.5
    // - 24 = -16.5.
    const auto outcome = f.Evaluate(7, 2024, 3, "2024-03-06");
    EXPECT_EQ(outcome.MonthTextCount, 3);
    // Only accounts with a Zeile get a text row, and Lfdnr follows line order. The dump separates
    // fields with "|" and writes dates as dd.mm.yyyy with a decimal comma.
    EXPECT_EQ(f.Dump("k_mon_text", "Lfdnr"),
              "7|01.03.2024|Iststunden des Monats gesamt|7,5||1|\n"
              "7|01.03.2024|Gleitzeit|-16,5||2|\n"
              "7|01.03.2024|Sollstunden|24|Std|3|\n");
    // The card's old lines are replaced by one line per Info account, while card 0815 stays as it
    // was. The 28-character name leaves only "7" of the Ist value, where Soll shows two decimals.
    EXPECT_EQ(f.Dump("term_saldo", "ID, Pos"),
              "0815|1|andere Karte|\n"
              "4711|1|Sollstunden 24,00|\n"
              "4711|2|Iststunden des Monats gesamt 7|\n");
}

// A procedure runner that writes through its own table objects, as the real one does.
class FakeFormula : public recording::FormulaRunner
{
public:
    // Keeps a reference to the connection, so the fixture's connection has to outlive the runner.
    explicit FakeFormula(db::Connection& db)
        : m_db(db)
    {
    }
    // Records every call. If the call number (1-based) equals failOnCall, it raises the error flag
    // and writes nothing. Otherwise it sets Auszahlung on the stored day or month row for that
    // person and date: 1 on a day row, 99 on a month row.
    void RunFormula(int persNr, int dayCode, double date, bool monthMode, int model,
                    double beginHours, double endHours) override
    {
        // Pushed before the check, so the failing call is counted too. With failOnCall 0 the check
        // never matches, because the size is at least 1 here.
        calls.push_back({persNr, dayCode, date, monthMode, model, beginHours, endHours});
        if (failOnCall == static_cast<int>(calls.size())) {
            m_flag = true;
            return;
        }
        db::Table t(m_db, monthMode ? "k_mon.adt" : "k_tag.adt");
        t.SetIndexFieldNames("PERSNR;DATUM");
        t.Open();
        // No stored row for the key means nothing is written, and the call still counts.
        if (!t.FindKey({persNr, date}))
            return;
        t.Edit();
        t.FieldByName(EvaluationFixture::KName(K::Auszahlung)).SetAsFloat(monthMode ? 99 : 1);
        t.Post();
    }
    // The flag stays raised until the evaluation clears it through ClearFormulaErrorFlag.
    bool FormulaErrorFlag() const override { return m_flag; }
    void ClearFormulaErrorFlag() override { m_flag = false; }

    struct Call
    {
        int persNr, dayCode;
        double date;
        bool monthMode;
        int model;
        double begin, end;
    };
    std::vector<Call> calls;
    // 0 means no call fails.
    int failOnCall = 0;

private:
    db::Connection& m_db;
    bool m_flag = false;
};

TEST(EvaluationMonth, DayAndMonthProceduresRunOnStoredRows)
{
    EvaluationFixture f;
    // Giving Auszahlung a Zeile makes the month procedure's value visible as a month text line.
    SetField(f.Connection(), "zk_main.adt", "INDEX", {K::Auszahlung}, "Zeile", 1);
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "08:00", "16:00");
    FakeFormula formula(f.Connection());
    const auto outcome = f.Evaluate(7, 2024, 3, "2024-04-15", &formula);
    EXPECT_FALSE(outcome.FormulaFailed);
    // 31 day calls for March, one per day and in date order, plus one month call at the end.
    ASSERT_EQ(formula.calls.size(), 32u);
    // Index 3 is the fourth day call, 4 March, the day with the 08:00 to 16:00 shift.
    const auto& monday = formula.calls[3];
    EXPECT_EQ(monday.persNr, 7);
    EXPECT_EQ(monday.dayCode, 1);
    EXPECT_DOUBLE_EQ(monday.date, At("2024-03-04"));
    EXPECT_FALSE(monday.monthMode);
    EXPECT_EQ(monday.model, 1);
    EXPECT_NEAR(monday.begin, 8, Tol);
    EXPECT_NEAR(monday.end, 16, Tol);
    const auto& month = formula.calls.back();
    EXPECT_TRUE(month.monthMode);
    EXPECT_EQ(month.dayCode, 0);
    EXPECT_DOUBLE_EQ(month.date, At("2024-03-01"));
    // The day procedure's values reach the month sum; the month procedure's value reaches the
    // month text line.
    EXPECT_HOURS(f.DayK(7, "2024-03-04", K::Auszahlung), 1);
    // The day values add up to 31, but the month procedure's 99 replaces that sum.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Auszahlung), 99);
    EXPECT_EQ(f.Dump("k_mon_text", "Lfdnr"), "7|01.03.2024|Auszahlung|99||1|\n");
}

// A procedure that writes in a unit of its own (a nested transaction) inside the person's month:
// when that unit fails and is rolled back, only its own writes go. Handled there, the month is
// stored whole, as without the failed unit; let through, nothing of the month is stored.
TEST(EvaluationMonth, ANestedUnitThatFailsInsideTheMonthLeavesTheMonthWholeOrUntouched)
{
    // On the 10th call it opens its own db::Transaction, writes 55 to the day row and throws. The
    // throw leaves the unit's scope, and the test expects the 55 to be gone. When handled, it goes
    // on to the base class's normal write; when not, the error leaves the evaluation.
    class NestedUnitFormula : public FakeFormula
    {
    public:
        NestedUnitFormula(db::Connection& db, bool handled)
            : FakeFormula(db)
            , m_db(db)
            , m_handled(handled)
        {
        }
        void RunFormula(int persNr, int dayCode, double date, bool monthMode, int model,
                        double beginHours, double endHours) override
        {
            // calls is filled only by the base class, so a size of 9 means nine calls are done and
            // this is the tenth.
            if (calls.size() == 9) { // the 10th call: 10 March
                try {
                    db::Transaction unit(m_db);
                    db::Table t(m_db, "k_tag.adt");
                    t.SetIndexFieldNames("PERSNR;DATUM");
                    t.Open();
                    if (t.FindKey({persNr, date})) {
                        t.Edit();
                        t.FieldByName(EvaluationFixture::KName(K::Auszahlung)).SetAsFloat(55);
                        t.Post();
                    }
                    throw db::Error("Datenbankfehler: Schreibfehler (Testfall)");
                } catch (const db::Error&) {
                    if (!m_handled)
                        throw;
                }
            }
            FakeFormula::RunFormula(persNr, dayCode, date, monthMode, model, beginHours, endHours);
        }

    private:
        // A reference of its own, because the base class keeps its connection private.
        db::Connection& m_db;
        bool m_handled;
    };

    // The same person and shifts for all three fixtures, so their result dumps can be compared.
    const auto build = [](EvaluationFixture& f) {
        f.Person(7, 1);
        f.Shift(7, "2024-03-04", "08:00", "16:00");
        f.Shift(7, "2024-03-12", "08:00", "17:30");
    };
    EvaluationFixture plain;
    build(plain);
    FakeFormula formula(plain.Connection());
    plain.Evaluate(7, 2024, 3, "2024-04-15", &formula);
    // The reference result of a run in which no unit fails.
    const std::string whole = plain.DumpResults();

    EvaluationFixture handled;
    build(handled);
    NestedUnitFormula goesOn(handled.Connection(), true);
    handled.Evaluate(7, 2024, 3, "2024-04-15", &goesOn);
    EXPECT_FALSE(handled.Connection().InTransaction());
    EXPECT_EQ(handled.DumpResults(), whole);
    // 1 from the base class's write and not the rolled-back 55.
    EXPECT_HOURS(handled.DayK(7, "2024-03-10", K::Auszahlung), 1);

    EvaluationFixture failed;
    build(failed);
    // A stored February shows that the failed March run removes none of the rows that were there
    // before.
    failed.Evaluate(7, 2024, 2, "2024-04-15"); // something stored before
    const std::string before = failed.DumpResults();
    NestedUnitFormula stops(failed.Connection(), false);
    EXPECT_THROW(failed.Evaluate(7, 2024, 3, "2024-04-15", &stops), db::Error);
    EXPECT_FALSE(failed.Connection().InTransaction());
    // Neither March's rows nor any change to February are stored.
    EXPECT_EQ(failed.DumpResults(), before);
}

TEST(EvaluationMonth, AFormulaErrorStopsTheDayProceduresAndSkipsTheMonth)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Book(7, "2024-03-04 08:00", 1);
    // Two comes before the go give the 4th its error 5.
    f.Book(7, "2024-03-04 09:00", 1); // error 5 on the 4th
    f.Book(7, "2024-03-04 16:00", 2);
    FakeFormula formula(f.Connection());
    // The third call, on 3 March, raises the flag.
    formula.failOnCall = 3;
    const auto outcome = f.Evaluate(7, 2024, 3, "2024-04-15", &formula);
    EXPECT_TRUE(outcome.FormulaFailed);
    // No day call after the failing one and no month call.
    EXPECT_EQ(formula.calls.size(), 3u);
    // 2 March was written before the failure. The failing call on the 3rd wrote nothing.
    EXPECT_HOURS(f.DayK(7, "2024-03-02", K::Auszahlung), 1);
    EXPECT_EMPTY(f.DayK(7, "2024-03-03", K::Auszahlung));
    // The sum of the 1st and the 2nd; the month procedure, which would set 99, did not run.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Auszahlung), 2);
    // The day row of the 4th is still stored with its error, although no procedure ran for it.
    EXPECT_HOURS(f.DayValue(7, "2024-03-04", "Fehler"), 5);
    // The next person's run starts with the flag cleared.
    f.Person(8, 1);
    formula.calls.clear();
    formula.failOnCall = 0;
    // The flag left raised by person 7's run must not fail person 8, so the run clears it at its
    // start. This run makes all 32 calls.
    EXPECT_FALSE(f.Evaluate(8, 2024, 3, "2024-04-15", &formula).FormulaFailed);
    EXPECT_EQ(formula.calls.size(), 32u);
}

TEST(EvaluationMonth, ValueBookingsCountInTheMonthTheyAreDatedIn)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "08:00", "18:00"); // 2 hours in Nach 1
    f.Book(7, "2024-03-04 20:00", 30, {{"Konto", "UEBER"}, {"Wert", 4.0}});
    // A night on the month's last day with a value booked after midnight.
    f.Book(7, "2024-03-31 22:00", 1);
    f.Book(7, "2024-04-01 03:00", 30, {{"Konto", "UEBER"}, {"Wert", 3.0}});
    f.Book(7, "2024-04-01 06:00", 2);
    // April first, so that April's day row exists before March is evaluated again.
    f.Evaluate(7, 2024, 4, "2024-05-15");
    EXPECT_HOURS(f.DayK(7, "2024-04-01", K::Ueber), 3);

    // Changes the April value to 5. A later April run would show it, but the March run must not.
    SetField(f.Connection(), "buch.adt", "PERSNR;BUCHZEIT;ID", {7, At("2024-04-01 03:00")}, "Wert",
             5.0);
    // Evaluating March walks the night into April, and the check below proves it leaves the stored
    // 1 April row unchanged.
    f.Evaluate(7, 2024, 3, "2024-05-15");
    EXPECT_HOURS(f.DayK(7, "2024-03-04", K::Ueber), 4); // the value replaces the shift's 2
    EXPECT_HOURS(f.DayK(7, "2024-04-01", K::Ueber), 3); // March leaves April's row alone
}

TEST(EvaluationMonth, BookingTimesAreWrittenBackExactlyWhenCuttingChangesThem)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Db().WithRow(
        "buch.adt",
        {{"PersNr", 7}, {"Buchart", 1}, {"Buchzeit", At("2024-03-04 08:00:59") + 0.5 / 86400}});
    f.Book(7, "2024-03-04 16:00:58", 2);
    f.Book(7, "2024-03-05 08:00:59", 1);
    f.Book(7, "2024-03-05 16:00", 2);
    f.Book(7, "2024-04-01 10:00:30", 1); // ends the walk: cut as well
    f.Book(7, "2024-04-01 11:00:30", 2); // after the walk: left alone
    f.Evaluate(7, 2024, 3, "2024-04-15");
    // 59 and 59.5 seconds go to the next minute, while 58 and 30 seconds fall back to the minute
    // itself. The booking that ends the walk on 1 April is cut, but the one after it keeps its
    // seconds.
    EXPECT_EQ(f.Dump("(SELECT Buchzeit FROM buch) AS b", "Buchzeit"),
              "04.03.2024 08:01:00|\n04.03.2024 16:00:00|\n05.03.2024 08:01:00|\n"
              "05.03.2024 16:00:00|\n01.04.2024 10:00:00|\n01.04.2024 11:00:30|\n");
    EXPECT_HOURS(f.DayValue(7, "2024-03-04", "Beginn"), T("08:01"));

    // A second run writes no booking; a booking already on its minute is never rewritten.
    auto& db = f.Connection();
    // Counts the database changes a single March run makes.
    const auto writesOfARun = [&] {
        const auto before = db.ChangeCount();
        f.Evaluate(7, 2024, 3, "2024-04-15");
        return db.ChangeCount() - before;
    };
    // The baseline: what a run writes when no booking needs cutting.
    const auto settled = writesOfARun();
    EXPECT_EQ(writesOfARun(), settled);
    f.Book(7, "2024-03-06 10:00", 99); // a kind the evaluation ignores, on its minute
    EXPECT_EQ(writesOfARun(), settled);
    f.Book(7, "2024-03-07 10:00:30", 99);
    // Bookings of a kind the evaluation ignores are still cut, which costs exactly one extra
    // write. After that the booking is on its minute and later runs are back at the baseline.
    EXPECT_EQ(writesOfARun(), settled + 1);
    EXPECT_EQ(writesOfARun(), settled);
}

TEST(EvaluationMonth, AFailedRunLeavesTheMonthAsItWas)
{
    EvaluationFixture f;
    f.Person(7, 1, {{"Kartennr", "4711"}});
    // Info and Zeile on Soll make the run write terminal and month text rows as well.
    SetField(f.Connection(), "zk_main.adt", "INDEX", {K::Soll}, "Info", 1);
    SetField(f.Connection(), "zk_main.adt", "INDEX", {K::Soll}, "Zeile", 1);
    f.Shift(7, "2024-03-04", "08:00", "16:00");
    f.Evaluate(7, 2024, 3, "2024-04-15");
    // New bookings that change every kind of row: a cut time, an error, other accounts.
    f.Book(7, "2024-03-05 07:30:30", 1);
    f.Book(7, "2024-03-05 17:00", 2);
    f.Book(7, "2024-03-06 10:00", 2);
    const std::string before = f.DumpResults();
    // Fail the 1st, 4th, 7th ... write until a run gets through all its writes.
    int n = 1;
    // Each pass lets write number n fail and checks that nothing has changed. The loop ends with
    // the first n beyond the run's last write, when the run gets through.
    for (;; n += 3) {
        SCOPED_TRACE(n);
        f.Connection().FailNthWrite(n);
        try {
            f.Evaluate(7, 2024, 3, "2024-04-15");
            break;
        } catch (const db::Error&) {
        }
        // The stored results must stay exactly as before every failed run, whichever write failed.
        ASSERT_EQ(f.DumpResults(), before);
    }
    // 0 turns write failures off again.
    f.Connection().FailNthWrite(0);
    EXPECT_GT(n, 30); // the old rows go by one delete per table
    // The successful run did store the new bookings' effect.
    EXPECT_NE(f.DumpResults(), before);
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Ueber), 1.5);
}

TEST(EvaluationMonth, SameMonthTwiceGivesTheSameRows)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "07:53", "16:07");
    f.Book(7, "2024-03-05 10:00", 2);
    f.Absence(7, "2024-03-11", "2024-03-12", 1);
    f.Evaluate(7, 2024, 3, "2024-04-15");
    const std::string first = f.DumpResults();
    f.Evaluate(7, 2024, 3, "2024-04-15");
    // The second run replaces every row with an identical one.
    EXPECT_EQ(f.DumpResults(), first);
    db::Query q(f.Connection());
    q.SetSQL("SELECT COUNT(*) FROM k_tag WHERE Persnr = 7");
    q.Open();
    // One day row per day of March, not 62.
    EXPECT_EQ(q.FieldAt(0).AsInteger(), 31);
}

TEST(EvaluationMonth, MissingPersonWritesNothing)
{
    EvaluationFixture f;
    const std::string before = f.DumpResults();
    // Neither an unknown number nor 0 is taken for a person, and neither writes anything.
    EXPECT_FALSE(f.Evaluate(99, 2024, 3, "2024-04-15").PersonFound);
    EXPECT_FALSE(f.Evaluate(0, 2024, 3, "2024-04-15").PersonFound);
    EXPECT_EQ(f.DumpResults(), before);
}

TEST(EvaluationMonth, BadInputEndsInRowsAndErrorsNeverInACrash)
{
    EvaluationFixture f;
    f.Person(40, 1);
    f.Person(41, 0); // no time model
    // A model that exists but has no day ranges.
    f.Db().WithRow("zm_main.adt", {{"Modell", 6}, {"Bezeichnung", "Leer"}});
    f.Person(42, 6); // a model without day ranges
    for (const int p : {40, 41, 42}) {
        f.Book(p, "2024-03-04 08:00", 1);
        f.Book(p, "2024-03-04 08:00", 1); // duplicate
        f.Book(p, "2024-03-04 09:00", 2);
        f.Book(p, "2024-03-04 09:00", 2); // go without come
        for (int i = 0; i < 25; ++i) {    // more pauses than a shift lists
            // Pads minutes below 10 with a zero, so the times run 10:00 to 10:48 with a kind-3
            // booking 30 seconds after each come.
            const std::string m = (i * 2 < 10 ? "0" : "") + std::to_string(i * 2);
            f.Book(p, "2024-03-05 10:" + m, 1);
            f.Book(p, "2024-03-05 10:" + m + ":30", 3);
        }
        f.Book(p, "2024-03-05 12:00", 2);
        f.Book(p, "2024-03-29 08:00", 1); // longer than 24 hours, across the month's end
        f.Book(p, "2024-03-30 09:00", 2);
        f.Book(p, "2024-03-12 10:00", 30, {{"Konto", "GIBTSNICHT"}, {"Wert", 1.0}});
        // A value booking with no Konto at all.
        f.Book(p, "2024-03-13 10:00", 30, {{"Wert", 1.0}});
        f.Absence(p, "2023-02-01", "2024-03-08", 1);  // reaches more than 400 days back
        f.Absence(p, "2024-03-06", "2024-03-07", 2);  // overlaps
        f.Absence(p, "2024-03-20", "2024-03-18", 1);  // reversed
        f.Absence(p, "2024-03-21", "2024-03-21", 77); // a type no account has
    }
    for (const int p : {40, 41, 42}) {
        SCOPED_TRACE(p);
        // Run twice: the results must not change between the runs.
        ASSERT_NO_THROW(f.Evaluate(p, 2024, 3, "2024-04-15"));
        const std::string first = f.DumpResults();
        ASSERT_NO_THROW(f.Evaluate(p, 2024, 3, "2024-04-15"));
        EXPECT_EQ(f.DumpResults(), first);
    }
    // The same long span gives error 14 for person 40 with model 1, and error 4 for both persons
    // without a usable model.
    EXPECT_HOURS(f.DayValue(40, "2024-03-04", "Fehler"), 6);
    EXPECT_HOURS(f.DayValue(40, "2024-03-29", "Fehler"), 14);
    EXPECT_HOURS(f.DayValue(41, "2024-03-29", "Fehler"), 4);
    EXPECT_HOURS(f.DayValue(42, "2024-03-29", "Fehler"), 4);

    // No accounts at all: the month still evaluates.
    EvaluationFixture bare;
    // With no rows in zk_main, account 98 is still written: 7.5 for the 08:00 to 16:00 shift.
    bare.Connection().ExecSQL("DELETE FROM zk_main");
    bare.Person(7, 1);
    bare.Shift(7, "2024-03-04", "08:00", "16:00");
    ASSERT_NO_THROW(bare.Evaluate(7, 2024, 3, "2024-04-15"));
    EXPECT_HOURS(bare.DayK(7, "2024-03-04", 98), 7.5);
}

} // namespace

namespace {

// Gives the named procedure in zm_form its text and makes it active. The row has to exist already,
// because SetField only edits.
void SetProcedure(db::Connection& db, const std::string& name, const std::string& text)
{
    SetField(db, "zm_form.adt", "BEZEICHNUNG", {db::Value(name)}, "text", text);
    SetField(db, "zm_form.adt", "BEZEICHNUNG", {db::Value(name)}, "Aktiv", true);
}

TEST(EvaluationMonth, TheFormulaRuntimeRunsTagAndMonat)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "08:00", "16:00");
    // F24 ends up in Auszahlung, and F02 holds 7.5 on the shift day and 0 on the others, as the
    // expected 8.5 and 1 show.
    SetProcedure(f.Connection(), "TAG", "F24 = F02 + 1;");
    // In month mode F13 ends up in Vormonat.
    SetProcedure(f.Connection(), "MONAT", "F13 = 5;");
    recording::FormulaRuntime runtime(f.Connection());
    // The runner is given the same today as the evaluation.
    recording::RuntimeFormulaRunner runner(runtime, At("2024-04-15"));
    const auto outcome = f.Evaluate(7, 2024, 3, "2024-04-15", &runner);
    EXPECT_FALSE(outcome.FormulaFailed);
    EXPECT_HOURS(f.DayK(7, "2024-03-04", K::Auszahlung), 8.5);
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Auszahlung), 1);
    // The month sum of the day values: 8.5 on 4 March plus 1 on each of the other 30 days.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Auszahlung), 8.5 + 30); // 31 days, one with 8.5
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Vormonat), 5);
}

TEST(EvaluationMonth, AFormulaErrorOfTheRuntimeIsShownOnlyAfterTheRun)
{
    EvaluationFixture f;
    f.Person(7, 1);
    // The first statement succeeds and the second one fails.
    SetProcedure(f.Connection(), "TAG", "F24 = 1;\nF03 = NIX;");
    SetProcedure(f.Connection(), "MONAT", "F13 = 5;");
    recording::FormulaRuntime runtime(f.Connection());
    int shown = 0;
    // Counts the times the runtime would show its error dialog.
    runtime.ShowModal = [&] { ++shown; };
    recording::RuntimeFormulaRunner runner(runtime, At("2024-04-15"));
    const auto outcome = f.Evaluate(7, 2024, 3, "2024-04-15", &runner);
    EXPECT_TRUE(outcome.FormulaFailed);
    // Nothing is shown during the run, and the dialog callback stays set.
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(static_cast<bool>(runtime.ShowModal));
    // The procedure's error on 1 March stops all further day procedures.
    EXPECT_HOURS(f.DayK(7, "2024-03-01", K::Auszahlung), 1); // assigned before the error
    EXPECT_EMPTY(f.DayK(7, "2024-03-02", K::Auszahlung));
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Vormonat), 0); // carry-over only, no MONAT
}

// A run that fails at any write, the runtime's own posts among them, is rolled back; the
// runtime must not keep a row in edit that the rollback took away: the next run goes through.
TEST(EvaluationMonth, AFailedRunLeavesTheFormulaRuntimeUsable)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "08:00", "16:00");
    SetProcedure(f.Connection(), "TAG", "F24 = F02 + 1;");
    SetProcedure(f.Connection(), "MONAT", "F13 = 5;");
    recording::FormulaRuntime runtime(f.Connection());
    recording::RuntimeFormulaRunner runner(runtime, At("2024-04-15"));
    f.Evaluate(7, 2024, 3, "2024-04-15", &runner);
    const std::string done = f.DumpResults();
    // Every write of a run fails once, until a run gets through all its writes. The month's
    // rows are made anew in the failing run, so that its rollback takes them away.
    int n = 1;
    // Unlike the loop with steps of 3 above, this one tries every single write.
    for (;; ++n) {
        SCOPED_TRACE(n);
        // The month's rows are deleted so the failing run has to insert them again.
        f.Connection().ExecSQL("DELETE FROM k_tag; DELETE FROM k_mon");
        f.Connection().FailNthWrite(n);
        try {
            f.Evaluate(7, 2024, 3, "2024-04-15", &runner);
            break;
        } catch (const db::Error&) {
        }
        f.Connection().FailNthWrite(0);
        // A run without failures, using the same runtime and runner, must give the reference
        // result. A row that the runtime still held from the rolled-back run would break this.
        f.Evaluate(7, 2024, 3, "2024-04-15", &runner);
        ASSERT_EQ(f.DumpResults(), done);
    }
    f.Connection().FailNthWrite(0);
    // More than 30 writes were tried, so the runtime's own posts came under failure too.
    EXPECT_GT(n, 30);
}

// "TAG" on the day row in memory gives the rows the procedure gives on the stored row: whole
// numbers in K99, cleared columns, a value a column cannot hold, errors of the day.
TEST(EvaluationMonth, TheDayProcedureInMemoryGivesTheStoredRowsResults)
{
    // The runner as it was: the procedure on the stored row.
    class StoredRowRunner : public recording::RuntimeFormulaRunner
    {
    public:
        using RuntimeFormulaRunner::RuntimeFormulaRunner;
        // Refusing every in-memory call with false leaves only the procedure on the stored row.
        bool RunDayFormula(int, int, double, int, double, double,
                           std::array<std::optional<double>, 100>&) override
        {
            return false;
        }
    };
    // Whole numbers in F99, a cleared F03, a branch on the weekday, a value below a hundredth, and
    // 40000 in a column.
    const std::string procedures[] = {
        "F24 = F02 + 1; F99 = F02 * 3.5; F03 = 0; H01 = F99;",
        "WENN WOCHENTAG >= 6 { F25 = 1; } SONST { F25 = ENDE - BEGINN; }; F01 = 0.004;",
        "F98 = 1; F99 = 40000; F97 = 1;",
    };
    for (const auto& procedure : procedures) {
        SCOPED_TRACE(procedure);
        std::string results[2];
        // stored 0 uses the in-memory runner and stored 1 the stored-row one. Each uses a fresh
        // fixture with the same data.
        for (int stored = 0; stored < 2; ++stored) {
            EvaluationFixture f;
            f.Person(7, 1);
            f.Shift(7, "2024-03-04", "07:53", "16:07");
            f.Shift(7, "2024-03-05", "08:00", "18:30");
            f.Book(7, "2024-03-06 10:00", 2); // an error day
            f.Absence(7, "2024-03-11", "2024-03-12", 1);
            SetProcedure(f.Connection(), "TAG", procedure);
            recording::FormulaRuntime runtime(f.Connection());
            recording::RuntimeFormulaRunner memory(runtime, At("2024-04-15"));
            StoredRowRunner onRows(runtime, At("2024-04-15"));
            // Clears the trace so it holds only this run's lines.
            runtime.ClearFormulaTrace();
            const auto outcome = f.Evaluate(7, 2024, 3, "2024-04-15",
                                            stored ? static_cast<recording::FormulaRunner*>(&onRows)
                                                   : &memory);
            // Rows, the failure flag and the trace lines all have to match between the two ways.
            results[stored] = f.DumpResults() + "|" + std::to_string(outcome.FormulaFailed);
            for (const auto& line : runtime.TraceLines())
                results[stored] += "|" + line;
        }
        EXPECT_EQ(results[0], results[1]);
    }
}

} // namespace
