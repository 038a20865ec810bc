/*
 * Keeps the evaluation window's decisions apart from the window itself. It turns the person and
 * month fields into a period, and it keeps the closing and the carry-over lock as month indexes
 * (year * 12 + month), both as stored system variables and in SystemSettings. It also builds the
 * grid's account columns and runs the evaluation for one person or for every active person. The
 * closing functions write the system variable first and change the settings value only after that
 * write succeeds. EvaluateAllPersons empties the error table, collects the active person numbers,
 * then evaluates them one by one under a progress window whose "Abbruch" is also polled from
 * inside running procedures.
 */
#include "recording/auswertung.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "recording/Rechnen.h"
#include "shell/Funcs.h"
#include "shell/divdialogs.h"
#include "shell/error.h"
#include "shell/sysvar.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

namespace kavor::recording {

MonthSelection SelectMonth(const std::string& personField, const std::string& yearText,
                           int monthPosition, int uSperre)
{
    MonthSelection s;
    s.PersNr = StrToIntDef0(FirstToken(personField));
    s.Year = StrToIntDef0(yearText);
    // The list position 0..11 becomes month 1..12.
    s.Month = monthPosition + 1;
    // The lock compares the unclamped index: March 2024 gives 2024 * 12 + 3 = 24291.
    s.CarryOverBlocked = s.Index() == uSperre;
    // Only the period is clamped, so EncodeDate always receives a valid date.
    const int y = std::clamp(s.Year, 1990, 2100);
    const int m = std::clamp(s.Month, 1, 12);
    s.PeriodStart = *EncodeDate(y, m, 1);
    // The end is the day before the next month's 1st, plus 1e-10. December rolls over to January
    // of y + 1, so December 2024 ends at the whole day number of 31.12.2024.
    s.PeriodEnd = *EncodeDate(m == 12 ? y + 1 : y, m == 12 ? 1 : m + 1, 1) - 1 + 1e-10;
    return s;
}

std::string ClosingCaption(int abschluss, bool carryOverBlocked)
{
    std::string caption = carryOverBlocked ? "Übertragsperre" : "";
    if (abschluss > 0) {
        if (!caption.empty())
            caption += " | ";
        // Month 1..12: December is year * 12 + 12, not the next year's month 0.
        const int year = (abschluss - 1) / 12;
        // For example, 24288 gives year 24287 / 12 = 2023 and month 24288 - 24276 = 12, which
        // prints as "12/2023".
        const int month = abschluss - year * 12;
        caption += "Abschluss bis einschl. " + std::to_string(month) + "/" + std::to_string(year);
    }
    return caption;
}

bool EvaluationAllowed(bool canEdit, int abschluss, int monthIndex)
{
    // The month must be strictly after the closing: with abschluss 24288 (12/2023), January 2024
    // (24289) is allowed but December 2023 is not.
    return canEdit && abschluss < monthIndex;
}

std::pair<int, int> StepMonth(int year, int month, int delta)
{
    const int index = year * 12 + (month - 1) + delta;
    // Floor of a division by 12.0, rather than integer division, so a negative index still rounds
    // down. Example: January 2024 with delta -1 gives index 24287, year 2023, month 24287 - 24276
    // + 1 = 12.
    const int y = static_cast<int>(std::floor(index / 12.0));
    return {y, index - y * 12 + 1};
}

std::pair<int, int> AutoRunMonth(double today)
{
    const CivilDate d = DecodeDate(today);
    // On the 1st the month just ended is evaluated; 1 January steps back to December of the year
    // before.
    if (d.day == 1)
        return StepMonth(d.year, d.month, -1);
    return {d.year, d.month};
}

bool AutoRunAllowed(db::Connection& db, int abschluss, int monthIndex)
{
    // The stored value is read fresh on every call, and a text without a number counts as 0. The
    // larger of the two values decides.
    const int stored = StrToIntDef0(GetSysVar(db, SysVarKey::Abschluss));
    return std::max(abschluss, stored) < monthIndex;
}

std::string CloseMonthQuestion(int year, int month)
{
    return "Auswertung bis einschließlich " + std::to_string(month) + "/" + std::to_string(year)
        + " abschließen\rund für weitere Auswertungen sperren ?";
}

std::string BlockCarryOverQuestion(int year, int month)
{
    return "Übertrag bis für " + std::to_string(month) + "/" + std::to_string(year) + " sperren";
}

Result<bool> CloseMonth(db::Connection& db, SystemSettings& settings, int year, int month)
{
    // This is the same index as MonthSelection::Index. For a month at or before the current
    // closing, the function returns false and writes nothing.
    const int index = year * 12 + month;
    if (settings.Abschluss >= index)
        return false;
    if (auto written = SetSysVar(db, SysVarKey::Abschluss, std::to_string(index)); !written)
        return Failure{written.Error()};
    // This line is reached only after the write succeeded, so a refused write leaves the settings
    // value as it was.
    settings.Abschluss = index;
    return true;
}

Result<void> ResetClosing(db::Connection& db, SystemSettings& settings)
{
    // Only ABSCHLUSS is written; USPERRE keeps its value.
    if (auto written = SetSysVar(db, SysVarKey::Abschluss, "0"); !written)
        return written;
    settings.Abschluss = 0;
    return {};
}

Result<void> BlockCarryOver(db::Connection& db, SystemSettings& settings, int year, int month)
{
    const int index = year * 12 + month;
    // USPERRE holds a single month index, so this write replaces any earlier lock.
    if (auto written = SetSysVar(db, SysVarKey::USperre, std::to_string(index)); !written)
        return written;
    settings.USperre = index;
    return {};
}

void ClearEvaluationErrors(db::Connection& db)
{
    db::Table errors(db, "k_tag_err.adt");
    errors.Open();
    errors.EmptyTable();
    errors.Close();
}

std::array<AccountColumn, 21> AccountColumns(db::Connection& db)
{
    // Slot 0 is unused. Every slot starts with Index 0, meaning no account; slots 1..20 are filled
    // from the Spalte values.
    std::array<AccountColumn, 21> columns{};
    db::Table accounts(db, "zk_main.adt");
    accounts.SetIndexFieldNames("SPALTE");
    accounts.Open();
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        const auto spalte = accounts.FieldByName("Spalte").AsInteger();
        if (spalte < 1 || spalte > 20)
            continue;
        // Spalte 3 fills columns[3].
        AccountColumn& c = columns[static_cast<size_t>(spalte)];
        if (c.Index != 0)
            continue; // the first found in "SPALTE" order keeps the column
        const auto index = accounts.FieldByName("Index").AsInteger();
        if (index < 1 || index > 99)
            continue; // no K column to show
        c.Index = static_cast<int>(index);
        c.Name = accounts.FieldByName("Name").AsString();
    }
    return columns;
}

static EvaluationContext ContextFor(const EvaluationRequest& request, int persNr, int year,
                                    int month)
{
    // The request's roles, settings and an error-line clearing hook are set on each person's month
    // context.
    EvaluationContext c = MonthContext(persNr, year, month, request.USperre, request.Today);
    c.AccountRoleMap = request.Roles;
    c.Settings = request.Settings;
    c.ClearErrorLines = [] { ClearErrorLines(); };
    return c;
}

static bool PersonExists(db::Connection& db, int persNr)
{
    db::Table persons(db, "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    // FindKey on the PERSNR index is true only when a row with that number exists.
    return persons.FindKey({db::Value(persNr)});
}

Result<EvaluationOutcome> EvaluateOnePerson(db::Connection& db, const EvaluationRequest& request,
                                            const MonthSelection& month)
{
    // A number of 0 or below is refused before the person table is opened.
    if (month.PersNr <= 0 || !PersonExists(db, month.PersNr))
        return Failure{"Person Nr. " + std::to_string(month.PersNr) + " nicht im Personalstamm"};
    EvaluationContext context = ContextFor(request, month.PersNr, month.Year, month.Month);
    // The runner lives in this function's scope and context.Formula points at it, so it stays
    // alive through EvaluatePersonMonth. Without a runtime, Formula keeps whatever ContextFor gave
    // it.
    std::optional<RuntimeFormulaRunner> runner;
    if (request.Runtime) {
        request.Runtime->ClearFormulaTrace();
        runner.emplace(*request.Runtime, request.Today);
        context.Formula = &*runner;
    }
    EvaluationOutcome outcome = EvaluatePersonMonth(db, context);
    // FormulaFailed is set only when a runtime was given.
    if (request.Runtime)
        outcome.FormulaFailed = request.Runtime->FormulaFailed();
    return outcome;
}

namespace {

// Whether "Abbruch" was pressed, asked while a procedure runs: every EventsEvery the progress
// window takes its events (the position shown stays), so that the button can be pressed.
std::function<bool()> ProgressPoll()
{
    using Clock = std::chrono::steady_clock;
    static constexpr auto EventsEvery = std::chrono::milliseconds(50);
    return [last = Clock::now()]() mutable {
        // Cancellation is checked first, so a press that is already known answers at once without
        // a refresh.
        if (ProgressCancelled())
            return true;
        const auto now = Clock::now();
        // Events are taken at most every 50 ms by re-setting the current position; for calls 10 ms
        // apart, that is about every fifth call. The flag is then read again, because a press can
        // arrive during that refresh.
        if (now - last >= EventsEvery) {
            last = now;
            SetProgressPosition(Progress().ProgressPos);
        }
        return ProgressCancelled();
    };
}

} // namespace

AllPersonsOutcome EvaluateAllPersons(db::Connection& db, const EvaluationRequest& request, int year,
                                     int month)
{
    AllPersonsOutcome outcome;
    // The error list after the run shows this run's errors: a person the run does not reach
    // ("Abbruch", a formula error) or whose month it undoes keeps none of an earlier run's.
    ClearEvaluationErrors(db);
    std::optional<RuntimeFormulaRunner> runner;
    if (request.Runtime)
        runner.emplace(*request.Runtime, request.Today);
    // One MonthEvaluator serves every person of the walk.
    MonthEvaluator evaluator(db);

    // The person numbers first: the evaluation writes while the walk would still be reading.
    std::vector<int> active;
    std::int64_t rows = 0;
    {
        db::Table persons(db, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        // The progress maximum counts every person row, active or not, capped at 2^30 so that it
        // fits the int.
        rows = persons.RecordCount();
        for (persons.First(); !persons.Eof(); persons.Next()) {
            if (persons.FieldByName("Aktiv").AsBoolean())
                active.push_back(static_cast<int>(persons.FieldByName("PersNr").AsInteger()));
        }
    }

    StartProgress("Auswertung", true);
    SetProgressMax(static_cast<int>(std::min<std::int64_t>(rows, 1 << 30)));
    // Runs on every exit from this point on, whether by break, return or exception. It removes the
    // poll from the runtime before closing the progress window that the poll reads.
    struct CloseAtEnd
    {
        FormulaRuntime* runtime;
        ~CloseAtEnd()
        {
            if (runtime)
                runtime->CancelRequested = nullptr;
            CloseProgress();
        }
    } closeAtEnd{request.Runtime};
    // A procedure can run for a long time: "Abbruch" reaches it while it runs, not only
    // between persons.
    if (request.Runtime)
        request.Runtime->CancelRequested = ProgressPoll();
    for (const int persNr : active) {
        // Counts persons started, including one whose run is then cancelled or stopped by a
        // formula.
        ++outcome.Evaluated;
        SetProgressPosition(outcome.Evaluated);
        EvaluationContext context = ContextFor(request, persNr, year, month);
        if (runner) {
            request.Runtime->ClearFormulaTrace();
            context.Formula = &*runner;
        }
        // A cancel seen inside the evaluation, such as a procedure stopped by the poll, ends the
        // walk at once.
        if (evaluator.EvaluatePersonMonth(context).Cancelled) {
            outcome.Cancelled = true;
            break;
        }
        // A formula error ends the walk after this person, whose results stay written.
        if (runner && runner->FormulaErrorFlag()) {
            outcome.StoppedByFormula = true;
            break;
        }
        // "Abbruch" pressed while no procedure was polling is caught here, after the person is
        // done.
        if (ProgressCancelled()) {
            outcome.Cancelled = true;
            break;
        }
    }
    // Read once after the walk; it is false when no runtime was given.
    outcome.FormulaFailed = request.Runtime && request.Runtime->FormulaFailed();
    return outcome;
}

} // namespace kavor::recording

namespace kavor::recording {

void AddEvaluationGridFields(db::Dataset& rows, std::shared_ptr<const AccountColumnTable> columns)
{
    for (int n = 1; n <= 20; ++n) {
        // Names S01 to S20, with n zero-padded to two digits.
        const std::string name = "S" + IntToStrZero(n, 2);
        // Each closure holds its own n and the shared table, which is read at every computation,
        // so a refilled table shows in the next computation.
        rows.AddCalculatedField({name, db::FieldType::Char, 20}, [n, columns](db::Dataset& d) {
            // For example, Spalte 3 with account Index 7 reads field K07.
            const AccountColumn& c = (*columns)[static_cast<size_t>(n)];
            if (c.Index < 1)
                return db::Value(std::string());
            const db::Field* f = d.FindField("K" + IntToStrZero(c.Index, 2));
            if (!f || f->IsNull())
                return db::Value(std::string());
            return db::Value(TrimBlanks(FloatToStrW(f->AsFloat(), 0, 2)));
        });
    }
    rows.AddCalculatedField({"DatumText", db::FieldType::Char, 10}, [](db::Dataset& d) {
        const db::Field& f = d.FieldByName("Datum");
        return db::Value(f.IsNull() ? std::string() : DateToDMY4(f.AsFloat()));
    });
    // Each of the four time fields gets a matching Text field; BeginnR, for example, gets
    // BeginnRText. The name is kept as a std::string captured by value in each closure.
    for (const char* time : {"Beginn", "Ende", "BeginnR", "EndeR"}) {
        const std::string field = time;
        rows.AddCalculatedField({field + "Text", db::FieldType::Char, 5}, [field](db::Dataset& d) {
            const db::Field& f = d.FieldByName(field);
            return db::Value(f.IsNull() ? std::string() : TimeToHHMM(f.AsFloat()));
        });
    }
}

} // namespace kavor::recording
