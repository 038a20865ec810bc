// formula.h: the language of the calculation procedures "TAG" and "MONAT". The interpreter reads
// the text one character ahead and evaluates while it parses; a branch that is not taken is read
// with execution off (its syntax and names are still checked) and a loop sends the reader back
// to its condition. Nothing is compiled or kept between runs but the helper values.
//
// The quirks of the language are kept on purpose, since stored procedures depend on them: one
// precedence level for every two-operand operator but "*" and "/", both sides always evaluated,
// x / 0 = x, no unary minus but on number literals, a ";" or "}" after every statement.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::recording {

// The values of one run, filled by the runtime. Dates are day numbers (days since 1899-12-30).
struct FormulaContext
{
    bool monthMode = false;    // "MONAT" on the month row; otherwise "TAG" on a day row
    int personNr = 0;          // PERSONALNUMMER; an assignment replaces it for the rest of the run
    int dayCode = 0;           // WTagnr 1..12; 0 in month mode
    double date = 0;           // the day; the first of the month in month mode
    int month = 0;             // 1..12, of `date`
    int year = 0;              // of `date`
    int model = 0;             // time model of the day row; 0 in month mode
    double begin = 0;          // hours
    double end = 0;            // hours, 24 added for a day that ends after midnight
    double present = 0;        // end - begin
    double annualLeave = 0;    // JAHRESURLAUB
    double remainingLeave = 0; // RESTURLAUB of the year of `date`
    bool prevMonthFound = false;
    double today = 0; // decides the year of a date literal written without one
};

// H01..H99: live as long as their owner (the formula window, so the program run), never reset.
struct HelperValues
{
    std::array<double, 99> values{};
    double& operator[](int n) { return values[static_cast<size_t>(n - 1)]; } // n in 1..99
};

enum class FormulaRow { Current, PreviousMonth };

// What the interpreter needs of the rows and of the window. Columns are 1..99 (K01..K99).
class FormulaHost
{
public:
    virtual ~FormulaHost() = default;
    // An empty field reads 0. The previous month's row is asked only when it was found.
    virtual double GetColumn(FormulaRow row, int column) = 0;
    // Writes go to the current row, which the host puts into edit state first. K99 holds whole
    // numbers: the host stores what it is given as the column can hold it. A value the column
    // cannot hold gives the German reason, which ends the run as its error.
    virtual std::optional<std::string> SetColumn(int column, double value) = 0;
    virtual void ClearColumn(int column) = 0;
    // The account whose Name is the (upper-cased) identifier: its Index.
    virtual std::optional<int> FindAccount(std::string_view name) = 0;
    // Whether trace lines are wanted at all; when false, Trace is never called. Asked again
    // after every line, so that a host whose trace is full stops the lines being made.
    virtual bool Tracing() const = 0;
    virtual void Trace(std::string_view line) = 0;
    // Asked every FormulaPollSteps statements and loop rounds: true ends the run at once, with
    // no error and nothing more assigned (the user stopped the evaluation).
    virtual bool CancelRequested() { return false; }
    // The run's first and only error: `line` counted from 1 (one more than the number of lines
    // at the end of the text), `column` from 1 (0 on a line break). The run stops after it.
    virtual void Error(std::string_view text, int line, int column) = 0;
};

// The procedure text as lines: CR, LF and CR LF end a line; a break at the very end opens no
// further line; an empty text has no lines. The views point into `text`.
std::vector<std::string_view> SplitFormulaLines(std::string_view text);

inline constexpr int FormulaPollSteps = 256;

// Runs the procedure on the host's rows. Ends at the end of the text or at the first error;
// values assigned before an error stay. Never throws for any text (the host may throw).
//
// Limits: an expression nested deeper than 100 (statements and expressions together) or a
// statement deeper than 1000 stops with "Rekursionsfehler"; a WHILE whose condition still holds
// at its 1001st evaluation stops with "While > 1000"; a run whose loops together run their bodies
// more than two million times (nested loops would otherwise run for hours) stops with
// TooManyLoopRoundsText.
inline constexpr const char* TooManyLoopRoundsText =
    "Zu viele Schleifendurchläufe (mehr als 2.000.000 in einem Lauf)";
void InterpretFormula(std::span<const std::string_view> lines, FormulaContext& context,
                      HelperValues& helpers, FormulaHost& host);

} // namespace kavor::recording
