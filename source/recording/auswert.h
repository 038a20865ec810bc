// auswert.h: the month evaluation. One person's bookings, absences, time models and public
// holidays of one calendar month become that person's day rows ("k_tag.adt"), month row
// ("k_mon.adt"), month text lines ("k_mon_text.adt"), terminal balance lines ("term_saldo.adt")
// and evaluation errors ("k_tag_err.adt").
//
// The evaluation takes everything the evaluation window knows as a value (EvaluationContext) and
// needs no window. A person's month is evaluated all or nothing: the run is one transaction, so a
// database error or a killed program leaves the month as it was before the run.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavor {
struct SystemSettings;
}
namespace kavor::db {
class Connection;
}

namespace kavor::recording {

class FormulaRuntime;

// The system settings the evaluation reads, as plain values.
struct EvaluationSettings
{
    int RundenKommt = 0; // minutes past a grid point from which a come moves up
    int RundenGeht = 0;
    bool Runden6 = false;            // 6-minute grid instead of the 15-minute grid
    int KurzPause = 0;               // minutes of a short pause
    bool PauseNacht = false;         // pauses are deducted from night hours
    bool FehlNurSoll = false;        // absences are posted only onto days with a target
    bool AustrittLetzterTag = false; // the exit day itself is still employed
};

// Two-letter names of the day codes 0 to 12, written into the day rows.
inline constexpr std::array<const char*, 13> DayCodeNames = {
    "--", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So", "F1", "F2", "F3", "F4", "F5"};

// The evaluation's part of the program-wide system settings.
EvaluationSettings EvaluationSettingsOf(const SystemSettings& settings);

// Which account column carries which role, built from "zk_main.adt" (BuildAccountRoleMap).
struct AccountRoleMap
{
    // Index 1..99 of the account per role letter 'A'..'Z'; 0 when no account has the role.
    std::array<int, 26> role{};
    std::string sName;         // `Name` of the S account (set, halved and cleared by name)
    std::string nName;         // `Name` of the N account (night hours are booked by name)
    std::vector<int> aList;    // role A: the first ten in `Index` order
    std::array<int, 6> rank{}; // `Ausgleich` rank 1..5 -> Index; 0 when none
    struct Info
    {
        std::string text; // `Bezeichnung`, at most 60 characters
        int index = 0;
    };
    std::vector<Info> info; // `Info` > 0: the first twenty in `Index` order

    int Role(char letter) const
    {
        return letter >= 'A' && letter <= 'Z' ? role[static_cast<size_t>(letter - 'A')] : 0;
    }
};

// Walks "zk_main.adt" in `Index` order: for a role letter and a rank the highest `Index` wins.
AccountRoleMap BuildAccountRoleMap(db::Connection& db);

// The day procedure "TAG" and the month procedure "MONAT". The evaluation stores the row before
// the call and reads it again afterwards; the runner writes what a procedure assigns before it
// returns, through the same connection, and shows nothing: the caller shows the formula window
// after the month is committed.
class FormulaRunner
{
public:
    virtual ~FormulaRunner() = default;
    // Day mode: the row's person, day code, date, model, rounded begin and end in hours. Month
    // mode: person, code 0, the month's first day, model 0, begin and end 0.
    virtual void RunFormula(int persNr, int dayCode, double date, bool monthMode, int model,
                            double beginHours, double endHours) = 0;
    // Day mode on the row in memory before it is stored (its accounts as the stored row would
    // read them); false when the runner works on stored rows only.
    virtual bool RunDayFormula(int persNr, int dayCode, double date, int model, double beginHours,
                               double endHours, std::array<std::optional<double>, 100>& accounts)
    {
        (void)persNr, (void)dayCode, (void)date, (void)model, (void)beginHours, (void)endHours,
            (void)accounts;
        return false;
    }
    // Set by the first formula error of a person; while set, no further procedure runs.
    virtual bool FormulaErrorFlag() const = 0;
    virtual void ClearFormulaErrorFlag() = 0;
    // The user stopped the last run before its end: the month is not kept.
    virtual bool Cancelled() const { return false; }
};

// The formula runtime as the evaluation's runner. While a procedure runs inside the evaluation's
// transaction the runtime's modal window is held back; the caller shows it after the commit when
// the outcome says FormulaFailed.
class RuntimeFormulaRunner : public FormulaRunner
{
public:
    RuntimeFormulaRunner(FormulaRuntime& runtime, double today);
    void RunFormula(int persNr, int dayCode, double date, bool monthMode, int model,
                    double beginHours, double endHours) override;
    bool RunDayFormula(int persNr, int dayCode, double date, int model, double beginHours,
                       double endHours, std::array<std::optional<double>, 100>& accounts) override;
    bool FormulaErrorFlag() const override;
    void ClearFormulaErrorFlag() override;
    bool Cancelled() const override;

private:
    FormulaRuntime& m_runtime;
    double m_today;
};

// What the evaluation window hands to a run.
struct EvaluationContext
{
    int PersNr = 0;
    int Year = 0;                  // the year shown; the leave accounts count in it
    double PeriodStart = 0;        // first day of the month, 00:00
    double PeriodEnd = 0;          // last day of the month, 00:00, plus 1e-10 day
    bool CarryOverBlocked = false; // the month is the one stored in "USPERRE"
    recording::AccountRoleMap AccountRoleMap;
    EvaluationSettings Settings;
    double Today = 0;                 // the current date; only its day counts
    FormulaRunner* Formula = nullptr; // none: the procedures are not run
    // Empties the shared message list before the bookings are walked; none: nothing to empty.
    std::function<void()> ClearErrorLines;
};

// The context of a calendar month: period, year and "USPERRE" (a MonthIndex, 0 for none).
EvaluationContext MonthContext(int persNr, int year, int month, int uSperre, double today);

struct EvaluationOutcome
{
    bool PersonFound = false;   // false: nothing was written
    bool FormulaFailed = false; // a procedure reported an error; show the formula window
    int ErrorDays = 0;          // evaluation errors recorded for the person
    int MonthTextCount = 0;     // month text lines written
    bool Cancelled = false;     // the user stopped a procedure: the month stays as it was
};

// Evaluates persons one after the other ("Alle auswerten"): the master data (accounts, time
// models, public holidays) are read once, at the first run.
class MonthEvaluator
{
public:
    explicit MonthEvaluator(db::Connection& db);
    ~MonthEvaluator();
    MonthEvaluator(const MonthEvaluator&) = delete;
    MonthEvaluator& operator=(const MonthEvaluator&) = delete;

    // Rebuilds the person's month in one transaction. A table-layer error rolls the month back
    // and reaches the caller; so does a procedure the user stopped (the outcome says Cancelled).
    EvaluationOutcome EvaluatePersonMonth(const EvaluationContext& context);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// One run with master data read afresh.
EvaluationOutcome EvaluatePersonMonth(db::Connection& db, const EvaluationContext& context);

} // namespace kavor::recording
