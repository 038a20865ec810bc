// auswertung.h: what the evaluation window decides and writes, without the window: the month a
// person field and the year and month lists describe, the closing caption, the closing and the
// carry-over lock (system setting and program-wide value together), the account columns of the
// grid, and the evaluation of one person or of every active person.
#pragma once

#include "recording/auswert.h"
#include "result.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

namespace kavor {
struct SystemSettings;
}
namespace kavor::db {
class Connection;
}

namespace kavor::recording {

class FormulaRuntime;

// The person and month shown; Index() is the MonthIndex (year * 12 + month).
struct MonthSelection
{
    int PersNr = 0;
    int Year = 0;
    int Month = 0;
    double PeriodStart = 0; // the 1st, month clamped to 1..12 and year to 1990..2100
    double PeriodEnd = 0;   // the last day plus 1e-10 day
    bool CarryOverBlocked = false;
    int Index() const { return Year * 12 + Month; }
};

// `personField` holds "12; Vorname Name": only the number before the first ";" counts, a text
// without a number gives person 0. `monthPosition` is the month list's position 0..11.
MonthSelection SelectMonth(const std::string& personField, const std::string& yearText,
                           int monthPosition, int uSperre);

// "Übertragsperre" for a blocked month, then "Abschluss bis einschl. 12/2023" while a month is
// closed, joined by " | ".
std::string ClosingCaption(int abschluss, bool carryOverBlocked);

// Evaluating and closing need edit rights and a month after the closed one.
bool EvaluationAllowed(bool canEdit, int abschluss, int monthIndex);

// The month `delta` months from (year, month).
std::pair<int, int> StepMonth(int year, int month, int delta);

// The month the automatic run evaluates: on the 1st the month before, otherwise today's.
std::pair<int, int> AutoRunMonth(double today);
// Whether the automatic run may evaluate the month: not once it is closed, by this workstation
// (`abschluss`, the value in memory) or by another one since ("ABSCHLUSS" as stored now). The
// closing promises that the month's results, terminal lines and booking times stay as they are.
bool AutoRunAllowed(db::Connection& db, int abschluss, int monthIndex);

// The questions of the closing menu.
std::string CloseMonthQuestion(int year, int month);
std::string BlockCarryOverQuestion(int year, int month);
inline constexpr const char* ResetClosingQuestion = "Abschluss und Auswertesperren zurücksetzen ?";

// Closes the evaluation up to and including the month: "ABSCHLUSS" and settings.Abschluss.
// A closing only moves forward: for a month at or before the current closing nothing is written
// and the result is false. A refused write leaves the program-wide value as it was.
Result<bool> CloseMonth(db::Connection& db, SystemSettings& settings, int year, int month);
// "ABSCHLUSS" := 0; "USPERRE" stays.
Result<void> ResetClosing(db::Connection& db, SystemSettings& settings);
// Blocks the carry-over into this month; one month at a time, a new lock replaces the old.
Result<void> BlockCarryOver(db::Connection& db, SystemSettings& settings, int year, int month);

// Empties the error table of all persons (a new month is shown).
void ClearEvaluationErrors(db::Connection& db);

// The grid column of `Spalte` 1..20: the account found first in the order "SPALTE"; index 0
// when no account has that column.
struct AccountColumn
{
    int Index = 0;
    std::string Name;
};
std::array<AccountColumn, 21> AccountColumns(db::Connection& db);

// Everything a run needs besides the person and month.
struct EvaluationRequest
{
    AccountRoleMap Roles;
    EvaluationSettings Settings;
    int USperre = 0;
    double Today = 0;
    FormulaRuntime* Runtime = nullptr; // none: the procedures are not run
};

// "Person Nr. 12 nicht im Personalstamm" when the person is missing; nothing is evaluated then.
// The formula trace is cleared before the run.
Result<EvaluationOutcome> EvaluateOnePerson(db::Connection& db, const EvaluationRequest& request,
                                            const MonthSelection& month);

struct AllPersonsOutcome
{
    int Evaluated = 0;
    bool FormulaFailed = false;    // show the formula window
    bool StoppedByFormula = false; // a formula error ended the walk after that person
    bool Cancelled = false;        // "Abbruch" in the progress window
};

// Evaluates every active person in person-number order under the progress window "Auswertung"
// (with "Abbruch"); stops after a person whose run set FormulaErrorFlag, or on "Abbruch". The
// error table is emptied first, of all persons: afterwards it holds this run's errors only.
// "Abbruch" pressed while a procedure runs stops it at once: that person's month stays as it
// was before (the persons before keep their new results).
AllPersonsOutcome EvaluateAllPersons(db::Connection& db, const EvaluationRequest& request, int year,
                                     int month);

} // namespace kavor::recording

namespace kavor::db {
class Dataset;
}

namespace kavor::recording {

// The grid's text columns of a day or month row dataset: "S01" to "S20" (the value of the
// account with that `Spalte` as "0,00", empty when the field is empty or no account has the
// column), "DatumText" ("dd.mm.yyyy") and "BeginnText", "EndeText", "BeginnRText", "EndeRText"
// ("hh:mm", empty when empty). `columns` is read at every computation: the window refills it when
// it is shown again.
using AccountColumnTable = std::array<AccountColumn, 21>;
void AddEvaluationGridFields(db::Dataset& rows, std::shared_ptr<const AccountColumnTable> columns);

} // namespace kavor::recording
