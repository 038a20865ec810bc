// auswert_run.h: one person's month in memory while it is evaluated. The driver (auswert.cpp)
// reads the rows into these types, the rules below work on them without touching a table, and
// the driver writes the result back.
//
// Booking and model times are whole minutes (Minutes since 1899-12-30 00:00, or the minute of a
// day), so that rounding grids, window bounds, minimums and pause tolerances behave exactly at
// their bounds. Account values are hours with two decimals, as the tables hold them.
#pragma once

#include "recording/auswert.h"
#include "recording/auswerterror.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavor::recording {

using Minutes = std::int64_t;
inline constexpr Minutes MinutesPerDay = 1440;

// The whole day of a minute count (toward minus infinity).
inline int DayOf(Minutes t)
{
    Minutes d = t / MinutesPerDay;
    if (t % MinutesPerDay < 0)
        --d;
    return static_cast<int>(d);
}
inline int MinuteOfDay(Minutes t)
{
    return static_cast<int>(t - static_cast<Minutes>(DayOf(t)) * MinutesPerDay);
}
// A time-of-day or date-time field (day fraction) to the nearest whole minute; a half minute
// goes to the even minute.
Minutes ToMinutes(double dayFraction);
// Monday 1 ... Sunday 7 of a whole day.
int IsoWeekday(int day);
// Hours to two decimals for storage; ties and values a hair below a half go up.
double Round2Hours(double hours);

// The account columns K01..K99 of a day or month row; an empty field reads 0.
struct AccountRow
{
    std::array<std::optional<double>, 100> k{}; // [1..99]

    double Get(int n) const; // hours; 0 when empty or n outside 1..99
    // Rounds to two decimals; 0.01 hours or less empties the field.
    void SetDayAccount(int n, double hours);
    // Rounds to two decimals; 0.01 hours or less changes nothing; the sum is not rounded again.
    void AddDayAccount(int n, double hours);
    void SetExact(int n, double value); // unrounded (month values)
    void Clear(int n);
};

struct DayRow : AccountRow
{
    int day = 0;
    int wTagnr = 0;
    std::string wochentag;
    std::string zeitmodell;
    int modell = 0;
    std::optional<int> beginn, beginnR, ende, endeR; // minute of the day
    std::optional<int> kernB, kernE, regelB, regelE; // minute of the day
    int fehler = 0;
};

// One day range of a time model, times as minutes of the day.
struct Wochenbereich
{
    int modell = 0;
    int tagvon = 0;
    int tagbis = 0;
    int v2Beginn = 0, v1Beginn = 0, regelBeginn = 0, kernBeginn = 0, kernEnde = 0, regelEnde = 0,
        n1Ende = 0, n2Ende = 0;
    std::array<std::pair<int, int>, 4> fixedPause{};
    double soll = 0; // hours
    std::string kv2, kv1, kRegel, kn1, kn2, kPause;
    double v2Min = 0, v1Min = 0, regelMin = 0, n1Min = 0, n2Min = 0; // hours
    int kommtVon = 0, kommtBis = 0, nachtVon = 0, nachtBis = 0;

    bool Covers(int code) const { return tagvon <= code && code <= tagbis; }
};

struct Holiday
{
    int typ = 0;
    std::string bezeichnung;
};

// Master data read once per evaluator.
struct MasterData
{
    std::map<int, std::vector<Wochenbereich>> ranges; // by model, in `Tagvon` order
    std::map<int, std::string> modelNames;            // `zm_main.adt` `Bezeichnung`
    std::map<int, Holiday> holidays;                  // by day
    std::map<std::string, int> accountByName;         // `Name` -> `Index`, first in NAME order
    std::map<int, int> accountByFehlzeit;             // `Fehlzeitnr` -> `Index`, lowest `Nummer`
    struct TextLine
    {
        int index = 0;
        std::string bezeichnung;
        std::string einheit;
    };
    std::vector<TextLine> textLines; // `Zeile` 1..30 in the order of `Zeile` and `Nummer`

    const std::vector<Wochenbereich>* RangesOf(int model) const;
};

struct PersonData
{
    int persNr = 0;
    std::array<int, 8> modell{}; // `Modell1`..`Modell8`, 0 when empty
    int varioPause = 0;          // minutes
    int eintritt = 0;            // whole days; 0 when not set
    int austritt = 0;
    std::string kartennr;
};

struct Absence
{
    int tagVon = 0;
    int tagBis = 0;
    int art = 0;
    bool halbtagVon = false;
    bool halbtagBis = false;
    std::string grund;
    bool jahresurlaub = false;
};

struct Booking
{
    Minutes time = 0; // cut to the minute
    int buchart = 0;
    int zeitmodell = 0;
    std::string konto;
    double wert = 0; // hours
};

struct ShiftState
{
    bool present = false;
    bool inPause = false;
    bool inErrand = false;
    Minutes comeTime = 0;
    Minutes goTime = 0;
    Minutes comeRounded = 0;
    Minutes goRounded = 0;
    int specialModel = 0;
    // (start, end); an end of 0 is an open end.
    std::vector<std::pair<Minutes, Minutes>> pauses;
    std::vector<std::pair<Minutes, Minutes>> errands;
};

inline constexpr size_t MaxShiftPauses = 20;

// Rounds a whole-minute time to the grid: 6 minutes with `runden6` or a negative threshold,
// else 15. The time moves up to the next grid point when its minutes past the last one reach
// `threshold` (with `runden6` and threshold 0 even a time on the grid moves up), else down; with
// threshold 0 and no `runden6` it stays.
Minutes RoundToGrid(Minutes t, int threshold, bool runden6);

class MonthRun
{
public:
    MonthRun(const MasterData& master, const PersonData& person, const EvaluationContext& context);

    // The day rows of the month, rebuilt from the time models and holidays.
    void PrepareMonthDays();
    void ApplyAbsences(const std::vector<Absence>& absences);
    void ResetShiftState();
    // The presence that the walk before the month's first booking found.
    void NotePresence(bool present);
    // The booking state machine: one booking, in time order, already cut to the minute.
    void HandleBooking(const Booking& booking);
    // A value booked to an account by name: replaces the account's value on the booking's day,
    // when that day belongs to the evaluated month.
    void ApplyValueBooking(const std::string& name, double hours, Minutes time);
    // The day rules: balancing, day total, balance, shortfalls, Sunday and holiday hours.
    void ComputeDayAccounts(DayRow& row) const;

    std::vector<DayRow>& Days() { return m_days; }
    DayRow* FindDay(int day);
    EvaluationErrors& Errors() { return m_errors; }
    const ShiftState& Shift() const { return m_shift; }
    int DayCode(int day) const;

    // Account operations by `Name`; a name no account holds (or an empty one) does nothing.
    void SetAccountByName(AccountRow& row, const std::string& name, double hours) const;
    void AddAccountByName(AccountRow& row, const std::string& name, double hours) const;
    double GetAccountByName(const AccountRow& row, const std::string& name) const;
    void ClearAccountByName(AccountRow& row, const std::string& name) const;

private:
    bool ActiveDay(int day) const;
    bool Employed(int day) const;
    void EvaluateShift();
    void SelectTimeModel(int special, int code, Minutes come);
    void AddFixedPauses();
    void MergeFixedPause(Minutes s, Minutes e);
    void BookTimeWindow(DayRow& row, const std::string& account, const std::string& pauseAccount,
                        int begin, int end, int nightFrom, int nightTo, double minimumHours);
    void Log(EvaluationErrorCode code, Minutes time);
    int AccountIndex(const std::string& name) const;

    const MasterData& m_master;
    const PersonData& m_person;
    const EvaluationContext& m_context;
    const AccountRoleMap& m_roles;
    int m_firstDay = 0;
    int m_lastDay = 0;
    int m_today = 0;
    int m_exitAllowance = 0;
    std::vector<DayRow> m_days;
    EvaluationErrors m_errors;
    ShiftState m_shift;
    // The model chosen for the first shift of a day; later shifts of that day reuse it.
    int m_selectedModel = 0;
    int m_modelDay = 0;
    int m_modelPersNr = 0;
    const Wochenbereich* m_range = nullptr;
};

// Month-level rules on the month row.
struct LeaveBalance
{
    double anspruch = 0, uebertrag = 0, vortrag = 0, rest = 0, diesesJahr = 0;
};
// V := the month's V + the previous month's M (0 when blocked or missing); M := G + V - Z - U.
void CarryOverBalance(AccountRow& month, const AccountRow* previousMonth, bool blocked,
                      const AccountRoleMap& roles);
// Leave days taken in `year` before `today`: annual-leave absences beginning in the year,
// weekdays count 1 (0.5 on a half day), half holidays 0.5, other days nothing.
double LeaveDaysTaken(const std::vector<Absence>& absences, const std::map<int, Holiday>& holidays,
                      int year, int today);
void ComputeVacationAccounts(AccountRow& month, const LeaveBalance& balance, double taken,
                             const AccountRoleMap& roles);

} // namespace kavor::recording
