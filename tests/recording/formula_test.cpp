// The formula language on rows held in memory: operators, termination, literals, rounding,
// limits, name resolution and every error with its position.
#include "recording/formula.h"

#include "day_fraction.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::recording;

namespace {

// Runs formula texts through SplitFormulaLines and InterpretFormula with a host that keeps
// everything in memory: the current and previous rows, an account table, the trace lines, the last
// error and a count of cancel polls. Each case builds a fresh Runner, so host, helper values and
// context never leak from one case into the next. Most tests are tables of text and expected
// result, with SCOPED_TRACE naming the failing case. The checks cover values written to columns
// and helpers, the trace lines, and the single error the interpreter reports, with its line and
// column.
class MemoryHost : public FormulaHost
{
public:
    // Column numbers index these arrays directly. An empty slot is a cleared field, as opposed to
    // a stored zero.
    std::array<std::optional<double>, 100> current{};
    std::array<std::optional<double>, 100> previous{};
    std::map<std::string, int, std::less<>> accounts;
    std::vector<std::string> trace;
    bool tracing = true;
    // Only the last report is kept, so tests compare `errors` with 1 to make sure the run reported
    // exactly once.
    std::string error;
    int errorLine = 0;
    int errorColumn = 0;
    int errors = 0;
    int polls = 0;
    // Compared with the pre-incremented poll count, which starts at 1, so -1 can never match.
    int cancelAtPoll = -1; // the poll that answers "stop"; -1: none
    int traceRoom = -1;    // lines the host takes before it wants no more; -1: any number

    // An empty field reads as 0, just as a field that was never set does.
    double GetColumn(FormulaRow row, int column) override
    {
        const auto& v = (row == FormulaRow::Current ? current : previous)[column];
        return v.value_or(0);
    }
    // Always stores the value and never refuses, so any refusal in these tests comes from the
    // interpreter itself.
    std::optional<std::string> SetColumn(int column, double value) override
    {
        current[column] = value;
        return std::nullopt;
    }
    void ClearColumn(int column) override { current[column].reset(); }
    // The transparent std::less<> comparator lets the map be searched with the string_view
    // directly.
    std::optional<int> FindAccount(std::string_view name) override
    {
        const auto it = accounts.find(name);
        if (it == accounts.end())
            return std::nullopt;
        return it->second;
    }
    bool Tracing() const override
    {
        // Room runs out once the stored lines reach traceRoom. For example, with a room of 3 the
        // answer turns false after the third line.
        return tracing && (traceRoom < 0 || trace.size() < static_cast<size_t>(traceRoom));
    }
    void Trace(std::string_view line) override { trace.emplace_back(line); }
    // Counts every call. It answers "stop" on exactly one call, the one whose number equals
    // cancelAtPoll.
    bool CancelRequested() override { return ++polls == cancelAtPoll; }
    void Error(std::string_view text, int line, int column) override
    {
        ++errors;
        error = text;
        errorLine = line;
        errorColumn = column;
    }
};

// Dereferences the result unchecked, so it must only be given valid dates.
double Day(int y, int m, int d)
{
    return *EncodeDate(y, m, d);
}

// The day values that the name tests expect back: PERSONALNUMMER 7, WOCHENTAG 3, MODELL 4, BEGINN
// 7.5 and so on. today is 15.03.2024, which decides the year of date literals written without one.
FormulaContext DayContext()
{
    FormulaContext c;
    c.personNr = 7;
    c.dayCode = 3;
    c.date = Day(2024, 3, 6);
    c.month = 3;
    c.year = 2024;
    c.model = 4;
    c.begin = 7.5;
    c.end = 16.25;
    c.present = 8.75;
    c.annualLeave = 30;
    c.remainingLeave = 12.5;
    c.today = Day(2024, 3, 15);
    return c;
}

// Month mode with the day-only fields set to zero and the date set to the first of the month.
FormulaContext MonthContext()
{
    FormulaContext c = DayContext();
    c.monthMode = true;
    c.dayCode = 0;
    c.date = Day(2024, 3, 1);
    c.model = 0;
    c.begin = c.end = c.present = 0;
    return c;
}

struct Runner
{
    MemoryHost host;
    HelperValues helpers;
    FormulaContext context = DayContext();

    // Returns itself so a test can chain calls. The text is split into lines first, because errors
    // are reported by line and column.
    Runner& Go(const std::string& text)
    {
        const auto lines = SplitFormulaLines(text);
        InterpretFormula(lines, context, helpers, host);
        return *this;
    }
};

} // namespace

TEST(FormulaExpression, OperatorsAndTheirSinglePrecedenceLevel)
{
    struct Case
    {
        const char* expression;
        double value;
    };
    // All operators share one level, so "3 = 1 + 2" is read as (3 = 1) + 2, which is 0 + 2 = 2.
    const Case cases[] = {
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"5-3", 2},
        {"8 / 2 / 2", 2},
        {"7 / 0", 7}, // a zero divisor leaves the dividend
        {"7 / (1 - 1) * 2", 14},
        {"2 < 3", 1},
        {"3 < 2", 0},
        {"2 <= 2", 1},
        {"3 >= 4", 0},
        {"3 > 2", 1},
        {"2 = 2", 1},
        {"2 <> 2", 0},
        {"2 <> 3", 1},
        {"1 AND 0", 0},
        {"1 UND 2", 1},
        {"0 OR 0", 0},
        {"0 ODER 3", 1},
        {"1 and 1", 1},
        // comparisons and logic share the level of "+": strictly left to right
        {"3 < 2 AND 0 < 1", 1},
        {"(3 < 2) AND (0 < 1)", 0},
        {"3 = 1 + 2", 2},
        {"1 + 2 = 3", 1},
        // the minus sign belongs to a number, also after an operator
        {"-5 + 2", -3},
        {"2 * -3", -6},
        {"2 - -3", 5},
        {"-", 0},
        {"1,5 + 1.25", 2.75},
        {"1,5.7", 1.5}, // a second separator and the rest are ignored
        {"12.", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        Runner run;
        // Each expression is wrapped in an assignment to H01, so the result can be read from
        // helpers[1].
        run.Go(std::string("H01 = ") + c.expression + ";");
        EXPECT_EQ(run.host.error, "");
        // Compared with a tolerance because results such as 2.75 come from parsed decimals.
        EXPECT_NEAR(run.helpers[1], c.value, 1e-9);
    }
}

TEST(FormulaExpression, BothSidesOfLogicAreAlwaysEvaluated)
{
    Runner run;
    // The left side is 0, yet the right side is still read, so the unknown name is reported.
    run.Go("H01 = 0 AND NIX;");
    EXPECT_EQ(run.host.error, "Variable NIX nicht gefunden");
}

TEST(FormulaSyntax, ErrorsWithTheirPosition)
{
    struct Case
    {
        const char* text;
        const char* error;
        int line;
        int column;
    };
    // The end of the text counts as column 0 of the line after the last one. That is why a missing
    // ";" at the very end shows up one line down.
    const Case cases[] = {
        {"F01 = 1", "\";\" erwartet", 2, 0}, // the end of the text is past the last line
        {"F01 = 1\n", "\";\" erwartet", 2, 0},
        {"\n\nF01 = 1", "\";\" erwartet", 4, 0},
        {"IF 1 { F01 = 1; } F02 = 2;", "\";\" erwartet", 1, 20},
        {"IF 1 { F01 = 1; }", "\";\" erwartet", 2, 0},
        {"F01 = 1;;", "\"=\" erwartet", 2, 0},
        {"IF 1 { F01 = 1;; };", "Bezeichner erwartet", 1, 18},
        {"IF 1 F01 = 1; };", "\"{\" nach IF erwartet", 1, 7},
        {"IF 0 { } ELSE F01 = 1; };", "\"{\" nach ELSE erwartet", 1, 16},
        {"WHILE 0 F01 = 1; };", "\"{\" nach WHILE erwartet", 1, 10},
        {"F01 = (1 + 2;", "\")\" erwartet", 2, 0},
        {"F01 = * 2;", "Bezeichner oder Konstante erwartet", 1, 7},
        {"F01 = ,5;", "Bezeichner oder Konstante erwartet", 1, 7}, // a number starts with a digit
        {"F01 2;", "\"=\" erwartet", 1, 6},
        {"F01 == 2;", "\"=\" erwartet", 1, 8},
        {"1 = 2;", "Bezeichner erwartet", 1, 1},
        {"F01 = -F02;", "\";\" erwartet", 1, 9}, // no minus before a variable
        {"F01 = 1 X;", "\";\" erwartet", 1, 10},
        {"F01 =\t1;", "Bezeichner oder Konstante erwartet", 1, 6}, // a tab is no blank
        {"F01 = \xC3\xA4;", "Bezeichner oder Konstante erwartet", 1, 7},
        {"\xC3\x84X = 1;", "Bezeichner erwartet", 1, 1}, // umlauts are no letters
        {"H01 = 1;\n  F01 = 31.4.2024;", "Fehler im Datum", 2, 18},
        {"RUNDE 5;", "Bezeichner erwartet", 1, 7},
        {"RUNDE F01 + 1;", "\";\" erwartet", 1, 13},
        {"  F01 = 1;\nH01 = NIX + 1;", "Variable NIX nicht gefunden", 2, 11},
        {"F01 = 1 % open comment\n runs to the end", "\";\" erwartet", 3, 0},
        {"WHILE 1 { H01 = 1;", "\";\" erwartet", 2, 0},
        {"MONAT = 5; H01 = 1;", "Zuweisung an MONAT nicht erlaubt", 1, 12},
        {"H01 = 0; WHILE H01 < 1001 { H01 = H01 + 1; }; H02 = 1;", "While > 1000", 1, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Runner run;
        run.Go(c.text);
        // The interpreter must stop at its first error and report it exactly once.
        EXPECT_EQ(run.host.errors, 1);
        EXPECT_EQ(run.host.error, c.error);
        EXPECT_EQ(run.host.errorLine, c.line);
        EXPECT_EQ(run.host.errorColumn, c.column);
    }
}

TEST(FormulaSyntax, TerminationAndBlocksThatPass)
{
    // Each text must pass without an error. The ";" before a "}" is optional, and an empty text or
    // a text that is only a comment is accepted.
    const char* texts[] = {
        "",
        "   ",
        "\n\n",
        "% only a comment %",
        "% spans\nlines %",
        "F01 = 1;",
        "IF 1 { F01 = 1 };",
        "IF 1 { F01 = 1; };",
        "IF 0 { F01 = 1; } ELSE { F01 = 2; };",
        "IF 0 { F01 = 1; } SONST { F01 = 2 };",
        "WENN 1 { WENN 1 { F01 = 1; }; };",
        "}F01 = 1;",            // a lone "}" outside any block is ignored
        "F01 = 1 }",            // and so is one that ends a statement
        "f01 = 1;\nh02 = f01;", // lower case is upper case
        "F01\n=\n1\n;",
        "F01=%c%1%c%;",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Runner run;
        run.Go(text);
        EXPECT_EQ(run.host.error, "");
    }
}

TEST(FormulaSyntax, CommentsStandBetweenAnyTokens)
{
    Runner run;
    // The comment from "% one" to "%" is skipped, which leaves 1 + 2 = 3. The last "%" never
    // closes, so it swallows "F01 = 5;" and column 1 stays at 3.
    run.Go("F01 = 1 % one\nand two % + 2; % open to the end F01 = 5;");
    EXPECT_EQ(run.host.error, "");
    EXPECT_EQ(run.host.current[1], 3);
}

TEST(FormulaLiterals, DatesAroundToday)
{
    // today is 15.03.2024
    struct Case
    {
        const char* literal;
        std::optional<double> date; // empty: "Fehler im Datum"
    };
    // Two-digit and one-digit years are taken as 19xx. A date without a year takes the latest year
    // that does not put it after today, so 16.3. gives 2023.
    const Case cases[] = {
        {"1.2.2024", Day(2024, 2, 1)},     {"01.02.2024", Day(2024, 2, 1)},
        {"1.2.24", Day(1924, 2, 1)},       {"1.2.3", Day(1903, 2, 1)},
        {"1.2.03", Day(1903, 2, 1)},       {"1.2.99", Day(1999, 2, 1)},
        {"1.2.100", Day(100, 2, 1)},       {"15.3.", Day(2024, 3, 15)}, // today itself
        {"16.3.", Day(2023, 3, 16)}, // later than today: the year before
        {"1.4.", Day(2023, 4, 1)},         {"28.2.0", Day(2024, 2, 28)},
        {"29.2.", Day(2024, 2, 29)},       {"29.2.2023", std::nullopt},
        {"31.4.2024", std::nullopt},       {"1.13.2024", std::nullopt},
        {"0.1.2024", std::nullopt},        {"1..2024", std::nullopt},
        {"-1.1.2024", std::nullopt},       {"1,5.1.2024", std::nullopt},
        {"1.1.99999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        Runner run;
        run.Go(std::string("H01 = ") + c.literal + ";");
        if (c.date) {
            EXPECT_EQ(run.host.error, "");
            // Compared exactly, because an encoded date is a whole day value.
            EXPECT_EQ(run.helpers[1], *c.date);
        } else {
            EXPECT_EQ(run.host.error, "Fehler im Datum");
            // A bad literal stops the run before the assignment, so H01 keeps its 0.
            EXPECT_EQ(run.helpers[1], 0);
        }
    }
}

TEST(FormulaLiterals, DateWithoutYearInANonLeapYear)
{
    Runner run;
    // Today falls in 2025, which is not a leap year, so 29.2. without a year is no valid date.
    run.context.today = Day(2025, 3, 1);
    run.Go("H01 = 29.2.;");
    EXPECT_EQ(run.host.error, "Fehler im Datum");
}

TEST(FormulaRounding, StatementsRoundTiesToEven)
{
    struct Case
    {
        const char* statement;
        double before;
        std::optional<double> after;
        const char* trace;
    };
    // RUNDE rounds to whole numbers, RUNDEHALB to halves and RUNDEVIERTEL to quarters, with ties
    // going to the even multiple. For example, 1.375 lies halfway between 5 and 6 quarters and
    // becomes 1.5, and 1.25 lies halfway between 2 and 3 halves and becomes 1.
    const Case cases[] = {
        {"RUNDE F01;", 2.5, 2, "F01 runde auf 2,00"},
        {"RUNDE F01;", 3.5, 4, "F01 runde auf 4,00"},
        {"RUNDE F01;", -2.5, -2, "F01 runde auf -2,00"},
        {"RUNDEHALB F01;", 1.25, 1, "F01 runde auf 1,00"},
        {"RUNDEHALB F01;", 1.75, 2, "F01 runde auf 2,00"},
        {"RUNDEVIERTEL F01;", 1.125, 1, "F01 runde auf 1,00"},
        {"RUNDEVIERTEL F01;", 1.375, 1.5, "F01 runde auf 1,50"},
        {"RUNDE F01;", 0.4, std::nullopt, "F01 runde auf 0,00"}, // 0 empties the field
        {"IF 0 { RUNDE F01; };", 2.6, 2.6, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        Runner run;
        // Sets the value before the run, so the statement both reads and rounds a known value.
        run.host.current[1] = c.before;
        run.Go(c.statement);
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.host.current[1], c.after);
        // Asserted first, so that back() is never called on an empty trace.
        ASSERT_FALSE(run.host.trace.empty());
        if (c.trace)
            EXPECT_EQ(run.host.trace.back(), c.trace);
        else
            EXPECT_EQ(run.host.trace.back(), "F01:2,60"); // read even when not executed
    }
}

TEST(FormulaAssignment, RoundsToTwoDecimalsAndClearsBelowAHundredth)
{
    struct Case
    {
        const char* value;
        std::optional<double> stored;
    };
    // A value under a hundredth after rounding clears the field. Ties go upward: 0.125 becomes
    // 0.13, and -0.125 becomes -0.12.
    const Case cases[] = {
        {"0.004", std::nullopt},
        {"0.005", 0.01},
        {"0 - 0.005", std::nullopt}, // ties go up: -0.005 becomes 0
        {"0.125", 0.13},
        {"0 - 0.125", -0.12},
        {"2.675", 2.68},
        {"0.0149", 0.01},
        {"0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Runner run;
        // Starts at 5, so that clearing the field can be seen as an empty slot.
        run.host.current[1] = 5;
        run.Go(std::string("F01 = ") + c.value + ";");
        EXPECT_EQ(run.host.error, "");
        // Asserted before the dereference below, so a field that is unexpectedly empty fails
        // cleanly.
        ASSERT_EQ(run.host.current[1].has_value(), c.stored.has_value());
        if (c.stored) {
            EXPECT_NEAR(*run.host.current[1], *c.stored, 1e-12);
        }
    }
}

TEST(FormulaAssignment, HelperValuesAreRoundedAndOutliveTheRun)
{
    // The same helpers object serves two runs, one in day mode and one in month mode.
    HelperValues helpers;
    MemoryHost host;
    FormulaContext day = DayContext();
    const auto first = SplitFormulaLines("H05 = 1.234; H06 = 0.004;");
    InterpretFormula(first, day, helpers, host);
    EXPECT_NEAR(helpers[5], 1.23, 1e-12);
    // Helper values are plain numbers and are never cleared, so 0.004 is stored as 0.
    EXPECT_EQ(helpers[6], 0);

    FormulaContext month = MonthContext();
    const auto second = SplitFormulaLines("F01 = H05 + 1;");
    // H05 still holds the 1.23 from the day run, so F01 becomes 1.23 + 1 = 2.23.
    InterpretFormula(second, month, helpers, host);
    EXPECT_EQ(host.error, "");
    EXPECT_NEAR(*host.current[1], 2.23, 1e-12);
}

TEST(FormulaLoops, TheWhileLimitAtItsBound)
{
    {
        Runner run; // 1000 rounds, then the condition is false at its 1001st evaluation
        run.Go("H01 = 0; WHILE H01 < 1000 { H01 = H01 + 1; };");
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 1000);
    }
    {
        Runner run; // still true at the 1001st evaluation: the body runs that time too
        run.Go("H01 = 0; SOLANGE H01 < 1001 { H01 = H01 + 1 }; H02 = 1;");
        EXPECT_EQ(run.host.error, "While > 1000");
        // The body runs a 1001st time before the limit is reported. The run then stops, so H02 is
        // never assigned.
        EXPECT_EQ(run.helpers[1], 1001);
        EXPECT_EQ(run.helpers[2], 0);
    }
    {
        Runner run; // a loop that is not executed reads its body once
        run.Go("IF 0 { WHILE 1 { H02 = H02 + 1; }; };");
        EXPECT_EQ(run.host.error, "");
        // The unexecuted loop is read once for syntax, and its body changes nothing.
        EXPECT_EQ(run.helpers[2], 0);
    }
    {
        Runner run; // the condition is read again on every round (across lines)
        run.Go("H01 = 0;\nWHILE\n  H01 < 3 {\n H01 = H01 + 1;\n};\nH02 = H01;");
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[2], 3);
    }
}

// The budget of a run is told as what it is: the outer loop had run twice, no loop a thousand
// times, and "While > 1000" sent the user looking for a loop that did not exist.
TEST(FormulaLoops, NestedLoopsEndWithinTheRunBudget)
{
    Runner run;
    // Tracing is switched off so that millions of loop rounds do not pile up trace lines.
    run.host.tracing = false;
    run.Go("H01 = 0; WHILE 1 { H01 = H01 + 1; H02 = 0; WHILE H02 < 1000 { H03 = 0; "
           "WHILE H03 < 1000 { H03 = H03 + 1; }; H02 = H02 + 1; }; };");
    EXPECT_EQ(run.host.error, "Zu viele Schleifendurchläufe (mehr als 2.000.000 in einem Lauf)");
    // The counter stops the run during the second round of the outer loop, because the first round
    // alone runs the inner loops a million times.
    EXPECT_EQ(run.helpers[1], 2);
}

// The user's "Abbruch" reaches a long run: the host is asked every FormulaPollSteps steps, and
// a "stop" ends the run where it stands, without an error and without a further assignment.
TEST(FormulaLoops, AStopAskedDuringTheRunEndsItWithoutAnError)
{
    // 999 outer rounds with 30 inner rounds each, enough work to cross many poll intervals.
    const std::string nested = "H01 = 0; SOLANGE H01 < 999 { H01 = H01 + 1; H02 = 0; "
                               "SOLANGE H02 < 30 { H02 = H02 + 1 } }; H03 = 1;";
    Runner whole;
    whole.host.tracing = false;
    whole.Go(nested);
    EXPECT_EQ(whole.host.error, "");
    EXPECT_EQ(whole.helpers[1], 999);
    EXPECT_EQ(whole.helpers[3], 1);
    // Proves that the host is polled at least once for every FormulaPollSteps steps of the work.
    EXPECT_GT(whole.host.polls, 999 * 30 / FormulaPollSteps);

    Runner stopped;
    stopped.host.tracing = false;
    stopped.host.cancelAtPoll = 100;
    stopped.Go(nested);
    // The stop is honoured at once: there is no further poll after the one that said stop.
    EXPECT_EQ(stopped.host.polls, 100);
    EXPECT_EQ(stopped.host.errors, 0);
    EXPECT_LT(stopped.helpers[1], 999);
    // The run ended before the loop finished, so the final H03 assignment never ran.
    EXPECT_EQ(stopped.helpers[3], 0);

    // An empty body is asked as well, and so is a long text without a loop.
    Runner empty;
    empty.host.cancelAtPoll = 1;
    // An empty loop body must still lead to a poll, or a "stop" could never end this loop.
    empty.Go("WHILE 1 { };");
    EXPECT_EQ(empty.host.polls, 1);
    EXPECT_EQ(empty.host.errors, 0); // stopped before "While > 1000"
    std::string statements;
    for (int i = 0; i < 1000; ++i)
        statements += "H03 = H03 + 1; ";
    Runner straight;
    straight.host.cancelAtPoll = 1;
    straight.Go(statements);
    EXPECT_EQ(straight.host.polls, 1);
    // The first poll comes after FormulaPollSteps - 1 of the thousand increments have run.
    EXPECT_EQ(straight.helpers[3], FormulaPollSteps - 1);
}

TEST(FormulaLimits, DepthCounterAtItsBound)
{
    // Wraps the constant 1 in the given number of parentheses inside one assignment.
    auto nested = [](int depth) {
        return "H01 = " + std::string(static_cast<size_t>(depth), '(') + "1"
            + std::string(static_cast<size_t>(depth), ')') + ";";
    };
    {
        Runner run; // statement 1, expression 2, 98 parentheses: 100
        run.Go(nested(98));
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 1);
    }
    {
        Runner run; // reported when the 99th parenthesis is read: "H01 = " is 6 characters
        run.Go(nested(99));
        EXPECT_EQ(run.host.error, "Rekursionsfehler");
        EXPECT_EQ(run.host.errorLine, 1);
        // The column is the 6 characters of "H01 = ", plus the 99 parentheses, plus 1, which gives
        // 106.
        EXPECT_EQ(run.host.errorColumn, 6 + 99 + 1);
    }
    {
        Runner run;
        // Ten thousand levels must still end in the same error rather than by running out of
        // stack.
        run.Go(nested(10000));
        EXPECT_EQ(run.host.error, "Rekursionsfehler");
    }
    {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "IF 1 { H01 = H01 + 1; };\n";
        for (int i = 0; i < 200; ++i)
            text += "IF 1 { H02 = H02 + 1 };\n";
        // Four hundred blocks in a row must not add up their depth, because each block gives its
        // depth back when it ends.
        Runner run; // a block leaves the counter as it was
        run.Go(text);
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 200);
        EXPECT_EQ(run.helpers[2], 200);
    }
    {
        std::string text;
        // Blocks that are opened and never closed do nest, so these reach the limit.
        for (int i = 0; i < 10000; ++i)
            text += "IF 1 { ";
        Runner run;
        run.Go(text);
        EXPECT_EQ(run.host.error, "Rekursionsfehler");
    }
}

TEST(FormulaNames, ResolutionOrder)
{
    struct Case
    {
        const char* name;
        double value; // read into H09
        const char* error;
    };
    // Helper values and built-ins are looked up before accounts. F and H names need a column
    // number, and K is not a known prefix.
    const Case cases[] = {
        {"F05", 5.5, ""},
        {"F5", 0, "Variable F5 nicht gefunden"},
        {"F5_", 5.5, ""}, // the number is read leniently from the last two characters
        {"F00", 0, "Variable F00 nicht gefunden"},
        {"K05", 0, "Variable K05 nicht gefunden"},
        {"URLAUB", 5.5, ""}, // an account name and F05 are the same column
        {"urlaub", 5.5, ""},
        {"H01", 1.25, ""},              // a helper value before an account of that name
        {"DATUM", Day(2024, 3, 6), ""}, // a built-in before an account of that name
        {"ABTEILUNG", 0, ""},
        {"WOCHENTAG", 3, ""},
        {"PERSONALNUMMER", 7, ""},
        {"MODELL", 4, ""},
        {"MONAT", 3, ""},
        {"BEGINN", 7.5, ""},
        {"ENDE", 16.25, ""},
        {"ANWESEND", 8.75, ""},
        {"JAHRESURLAUB", 30, ""},
        {"RESTURLAUB", 12.5, ""},
        {"VORMONAT.URLAUB", 0, "Vormonat nur im Monat möglich"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", 6.5, ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789", 6.5, ""}, // cut to 32 characters
        {"NIX", 0, "Variable NIX nicht gefunden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Runner run;
        // The accounts use names that clash on purpose. Each column holds a different value, so
        // the result shows which lookup won.
        run.host.accounts = {{"URLAUB", 5},
                             {"DATUM", 6},
                             {"H01", 7},
                             {"F00", 0},
                             {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456", 8}};
        // The DATUM and H01 accounts point to columns holding 2 and 3. Getting the date and 1.25
        // back proves that the built-in and the helper were used instead.
        run.host.current[5] = 5.5;
        run.host.current[6] = 2;
        run.host.current[7] = 3;
        run.host.current[8] = 6.5;
        run.helpers[1] = 1.25;
        run.Go(std::string("H09 = ") + c.name + ";");
        EXPECT_EQ(run.host.error, c.error);
        EXPECT_NEAR(run.helpers[9], c.value, 1e-9);
    }
}

TEST(FormulaNames, DayOnlyNamesInTheMonthProcedure)
{
    struct Case
    {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"WOCHENTAG", "Wochentag nur bei Tagesverfahren möglich"},
        {"DATUM", "Datum nur bei Tagesverfahren möglich"},
        {"MODELL", "Zeitmodell nur bei Tagesverfahren möglich"},
        {"BEGINN", "Beginn nur bei Tagesverfahren möglich"},
        {"ENDE", "Ende nur bei Tagesverfahren möglich"},
        {"ANWESEND", "Anwesend nur bei Tagesverfahren möglich"},
        {"MONAT", ""},
        {"PERSONALNUMMER", ""},
        {"JAHRESURLAUB", ""},
        {"RESTURLAUB", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each name is tried in two ways: read into H09, and assigned with the value 1.
        for (const char* form : {"H09 = %s;", "%s = 1;"}) {
            Runner run;
            run.context = MonthContext();
            char text[80];
            std::snprintf(text, sizeof text, form, c.name);
            run.Go(text);
            // A day-only name fails with its own message both when read and when assigned. Other
            // built-ins must refuse the assignment, except PERSONALNUMMER, which accepts it and is
            // not checked here.
            if (*c.error || form[0] == 'H') {
                EXPECT_EQ(run.host.error, c.error) << text;
            } else if (std::string(c.name) != "PERSONALNUMMER") {
                EXPECT_EQ(run.host.error, "Zuweisung an " + std::string(c.name) + " nicht erlaubt");
            }
        }
    }
}

TEST(FormulaNames, PreviousMonth)
{
    {
        Runner run;
        run.context = MonthContext();
        run.context.prevMonthFound = true;
        run.host.accounts = {{"SALDO", 12}};
        run.host.previous[12] = 4.5;
        run.host.current[12] = 1;
        // Reads the previous row's 4.5 plus the current 1. The write to VORMONAT must leave the
        // previous row untouched and report nothing.
        run.Go("F01 = vormonat.saldo + SALDO; VORMONAT.SALDO = 99;");
        EXPECT_EQ(run.host.error, ""); // the assignment is ignored without a word
        EXPECT_EQ(run.host.current[1], 5.5);
        EXPECT_EQ(run.host.previous[12], 4.5);
        // A read from the previous month is traced under its full name.
        EXPECT_EQ(run.host.trace.front(), "VORMONAT.SALDO:4,50");
    }
    {
        // prevMonthFound stays false, so VORMONAT.SALDO reads 0 even though previous[12] holds
        // 4.5.
        Runner run; // no row for the month before: reads 0
        run.context = MonthContext();
        run.host.accounts = {{"SALDO", 12}};
        run.host.previous[12] = 4.5;
        run.Go("H01 = VORMONAT.SALDO + 1;");
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 1);
    }
    {
        Runner run;
        run.context = MonthContext();
        run.context.prevMonthFound = true;
        run.Go("H01 = VORMONAT.NIX;");
        EXPECT_EQ(run.host.error, "Variable NIX nicht gefunden");
    }
}

TEST(FormulaAssignment, BuiltinTargets)
{
    {
        Runner run;
        // The first assignment stores 12 (12.5 is a tie, rounded to the even number). The second
        // sets the context to 14, because 13.5 rounds to the even 14.
        run.Go("PERSONALNUMMER = 12.5; H01 = PERSONALNUMMER; PERSONALNUMMER = 13.5;");
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 12); // a tie goes to the even number
        EXPECT_EQ(run.context.personNr, 14);
    }
    // These built-ins refuse assignment. The run stops at the refusal, so F02 stays empty.
    for (const char* name : {"MONAT", "DATUM", "ABTEILUNG", "ANWESEND", "RESTURLAUB"}) {
        SCOPED_TRACE(name);
        Runner run;
        run.Go(std::string("F01 = 1; ") + name + " = 5; F02 = 2;");
        EXPECT_EQ(run.host.error, "Zuweisung an " + std::string(name) + " nicht erlaubt");
        EXPECT_EQ(run.host.current[1], 1); // what came before the error stays
        EXPECT_FALSE(run.host.current[2]);
    }
    {
        Runner run;
        // RUNDE writes its result back, so it is refused on a built-in just as an assignment is.
        run.Go("RUNDE monat;");
        EXPECT_EQ(run.host.error, "Zuweisung an MONAT nicht erlaubt");
    }
}

TEST(FormulaExecution, BlocksNotTakenAreCheckedButChangeNothing)
{
    {
        Runner run;
        // The branch not taken is checked for syntax but writes nothing: F01 and F04 stay empty.
        run.Go("IF 0 { F01 = 5; } ELSE { F02 = 6; }; IF 1 { F03 = 7; } ELSE { F04 = 8; };");
        EXPECT_EQ(run.host.error, "");
        EXPECT_FALSE(run.host.current[1]);
        EXPECT_EQ(run.host.current[2], 6);
        EXPECT_EQ(run.host.current[3], 7);
        EXPECT_FALSE(run.host.current[4]);
    }
    {
        Runner run; // an unknown target is not looked up when not executed
        run.Go("IF 0 { NIX = 1; };");
        EXPECT_EQ(run.host.error, "");
    }
    {
        Runner run; // an unknown variable read is reported all the same
        run.Go("IF 0 { H01 = NIX; };");
        EXPECT_EQ(run.host.error, "Variable NIX nicht gefunden");
    }
    {
        Runner run; // as is a syntax error
        run.Go("IF 0 { H01 = (1; };");
        EXPECT_EQ(run.host.error, "\")\" erwartet");
    }
}

TEST(FormulaTrace, ReadsAssignmentsAndRounding)
{
    Runner run;
    run.host.current[2] = 2;
    run.Go("H01 = F02 + 1.234; RUNDE H01;");
    // A read is traced as "name:value" and an assignment as "name=value", both with a decimal
    // comma and two decimals.
    const std::vector<std::string> expected = {"F02:2,00", "H01=3,23", "H01:3,23",
                                               "H01 runde auf 3,00"};
    EXPECT_EQ(run.host.trace, expected);

    Runner quiet;
    quiet.host.tracing = false;
    // With tracing off, the host must receive no lines at all.
    quiet.Go("H01 = 1; H02 = H01;");
    EXPECT_TRUE(quiet.host.trace.empty());
}

TEST(FormulaTrace, AHostWithoutRoomGetsNoFurtherLines)
{
    Runner run;
    run.host.traceRoom = 3;
    // With room for 3, only the first assignment and two reads of the loop condition are traced.
    run.Go("H01 = 0; WHILE H01 < 100 { H01 = H01 + 1; }; H02 = H01;");
    const std::vector<std::string> expected = {"H01=0,00", "H01:0,00", "H01:0,00"};
    EXPECT_EQ(run.host.trace, expected);
    EXPECT_EQ(run.helpers[2], 100); // the run itself goes on
}

TEST(FormulaTrace, ValuesAreWrittenHalfAwayFromZero)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // The trace rounds halves away from zero, unlike the value stored in a column. For example,
    // -0.005 is written as -0,01 and 0.125 as 0,13.
    const Case cases[] = {
        {0, "0,00"},
        {-0.005, "-0,01"},
        {2.675, "2,67"},
        {1234.5, "1234,50"},
        {-0.001, "0,00"},
        {0.125, "0,13"},
        {1e29, "99999999999999991400000000000,"}, // 18 digits, then cut to 30,
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Runner run;
        run.host.current[1] = c.value;
        run.Go("H01 = F01;");
        ASSERT_FALSE(run.host.trace.empty());
        EXPECT_EQ(run.host.trace.front(), std::string("F01:") + c.text);
    }
}

TEST(FormulaRobustness, OverflowStopsTheRun)
{
    Runner run;
    // Squaring the huge start value in an endless loop must end in the overflow error, not in an
    // endless run.
    run.Go("H01 = 99999999999999999999999999; WHILE 1 { H01 = H01 * H01; };");
    EXPECT_EQ(run.host.error, "Gleitkommaüberlauf");
}

TEST(FormulaRobustness, AnyTextEndsCleanly)
{
    // A megabyte on one line.
    {
        // 250000 " + 1" terms on one line must be summed without any error.
        std::string text = "H01 = 0";
        for (int i = 0; i < 250000; ++i)
            text += " + 1";
        text += ";";
        Runner run;
        run.host.tracing = false;
        run.Go(text);
        EXPECT_EQ(run.host.error, "");
        EXPECT_EQ(run.helpers[1], 250000);
    }
    // Random texts of language pieces and bytes that are not text.
    const char* pieces[] = {
        "IF ",    "WENN ", "ELSE ", "{",          "}",    ";",  "(",    ")",     "WHILE ",
        "RUNDE ", "F01",   "H01",   "VORMONAT.X", "=",    "<>", "<=",   " AND ", "-",
        "1.2.",   "3,5",   "%",     "\n",         "\r\n", "\t", "\xC3", "\xFF",  "\xE2\x82\xAC",
        " ",      "DATUM", "1",     "0",          "*",    "/",  "+"};
    // The fixed seed makes the random texts the same on every run, so a failure can be repeated.
    std::mt19937 random(4711);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = static_cast<int>(random() % 60);
        for (int k = 0; k < count; ++k)
            text += pieces[random() % std::size(pieces)];
        Runner run;
        run.Go(text);
        // Any random mix of pieces and stray bytes must end with at most one error report.
        EXPECT_LE(run.host.errors, 1);
    }
}
