// The account rules of the month evaluation: the operations on the K columns with their
// rounding and empty-value bounds, the day rules, carry-over and the leave accounts.
#include "recording/auswert_run.h"

#include "day_fraction.h"
#include "shell/Funcs.h"

#include <cmath>
#include <cstdlib>

namespace kavor::recording {

// Non-finite input (NaN or infinity) gives minute 0. The product is taken in long double and
// std::rint rounds in the current rounding mode, which by default sends a tie to the even minute;
// for example 0.5 day gives 720.
Minutes ToMinutes(double dayFraction)
{
    if (!std::isfinite(dayFraction))
        return 0;
    return static_cast<Minutes>(std::rint(static_cast<long double>(dayFraction) * 1440.0L));
}

// The double modulo keeps days before day 0 in range: day 0 gives (0+5)%7 = 5, so 6 (Saturday),
// and day -1 gives 4, so 5 (Friday).
int IsoWeekday(int day)
{
    // Day 0 (1899-12-30) was a Saturday.
    const int fromMonday = ((day + 5) % 7 + 7) % 7;
    return fromMonday + 1;
}

double Round2Hours(double hours)
{
    return Round2(hours);
}

// Two-decimal hours of 0.01 or less count as nothing.
static bool Negligible(double roundedHours)
{
    // Works in hundredths: 0, 0.01 and -0.01 count as nothing, while 0.02 counts.
    return std::llabs(std::llround(roundedHours * 100.0)) <= 1;
}

static bool ValidColumn(int n)
{
    return n >= 1 && n <= 99;
}

// Column 0 reads 0, so a role that has no account (Role gives 0) reads as an empty account.
double AccountRow::Get(int n) const
{
    if (!ValidColumn(n))
        return 0;
    return k[static_cast<size_t>(n)].value_or(0.0);
}

// Setting 0 or anything that rounds to ±0.01 empties the field; the balancing below relies on this
// to empty a donor account.
void AccountRow::SetDayAccount(int n, double hours)
{
    if (!ValidColumn(n))
        return;
    const double h = Round2Hours(hours);
    if (Negligible(h))
        k[static_cast<size_t>(n)].reset();
    else
        k[static_cast<size_t>(n)] = h;
}

void AccountRow::AddDayAccount(int n, double hours)
{
    if (!ValidColumn(n))
        return;
    // A negligible addend leaves the field untouched, even when it is empty. The new value is the
    // old value plus the rounded addend.
    const double h = Round2Hours(hours);
    if (Negligible(h))
        return;
    k[static_cast<size_t>(n)] = Get(n) + h;
}

// Unlike SetDayAccount, this keeps 0 and tiny values as stored numbers instead of emptying the
// field.
void AccountRow::SetExact(int n, double value)
{
    if (ValidColumn(n))
        k[static_cast<size_t>(n)] = value;
}

void AccountRow::Clear(int n)
{
    if (ValidColumn(n))
        k[static_cast<size_t>(n)].reset();
}

// Index 0 stands for an empty or unknown name. Every AccountRow operation ignores column 0, so the
// callers need no check of their own.
int MonthRun::AccountIndex(const std::string& name) const
{
    if (name.empty())
        return 0;
    const auto it = m_master.accountByName.find(name);
    return it == m_master.accountByName.end() ? 0 : it->second;
}

// Unlike SetDayAccount, a negligible value neither empties nor overwrites the account; whatever it
// held before is kept.
void MonthRun::SetAccountByName(AccountRow& row, const std::string& name, double hours) const
{
    const int n = AccountIndex(name);
    const double h = Round2Hours(hours);
    if (n == 0 || Negligible(h))
        return; // an earlier value stays
    row.SetExact(n, h);
}

void MonthRun::AddAccountByName(AccountRow& row, const std::string& name, double hours) const
{
    const int n = AccountIndex(name);
    if (n != 0)
        row.AddDayAccount(n, hours);
}

double MonthRun::GetAccountByName(const AccountRow& row, const std::string& name) const
{
    return row.Get(AccountIndex(name));
}

void MonthRun::ClearAccountByName(AccountRow& row, const std::string& name) const
{
    row.Clear(AccountIndex(name));
}

// The order matters: balancing changes the A accounts before the day total T is summed, and T
// feeds the balance G and the shortfall F.
void MonthRun::ComputeDayAccounts(DayRow& row) const
{
    const auto& roles = m_roles;
    const double s = row.Get(roles.Role('S'));

    // Balancing: the rank-1 account is filled up to the target from ranks 5, 4, 3, 2.
    if (const int rank1 = roles.rank[1]; rank1 != 0) {
        double c = row.Get(rank1);
        if (c < s) {
            for (int r = 5; r >= 2; --r) {
                // The 0.000024 tolerance ends the loop once c is within rounding noise of the
                // target.
                if (!(s - 0.000024 > c))
                    break;
                const int donor = roles.rank[static_cast<size_t>(r)];
                if (donor == 0)
                    continue;
                const double g = row.Get(donor);
                if (s - c >= g) {
                    c += g;
                    row.SetDayAccount(donor, 0);
                } else {
                    row.SetDayAccount(donor, g - (s - c));
                    c = s;
                }
            }
            row.SetDayAccount(rank1, c);
        }
    }

    double t = 0;
    for (const int a : roles.aList)
        t += row.Get(a);
    // T is the sum of the role-A accounts; aList holds at most ten of them.
    row.SetDayAccount(roles.Role('T'), t);

    // K98 holds the worked hours on the come's calendar day. On a Sunday (code 7) they go to role
    // O, and on holiday codes 8 to 11 they go to role I; code 12 gets neither.
    const double k98 = row.Get(98);
    if (row.wTagnr == 7)
        row.SetDayAccount(roles.Role('O'), k98);
    if (row.wTagnr >= 8 && row.wTagnr <= 11)
        row.SetDayAccount(roles.Role('I'), k98);

    // G adds T minus S to whatever the G column already holds. F is written only when the result
    // is negative, and then holds its magnitude.
    const double g = t - s + row.Get(roles.Role('G'));
    row.SetDayAccount(roles.Role('G'), g);
    if (g < 0)
        row.SetDayAccount(roles.Role('F'), -g);

    // Core-time shortfall, in minutes of the day. A shift that ends after midnight ends on the
    // next day, as the formula runtime reads it.
    const int kb = row.kernB.value_or(0);
    int ke = row.kernE.value_or(0);
    // Example for an end before its begin: begin 22:00 (1320) and end 06:00 (360); since 1314 >
    // 360, the end becomes 1800. An end up to 6 minutes before the begin stays on the same day.
    if (ke < kb)
        ke += MinutesPerDay;
    const int begin = row.beginnR.value_or(0);
    int end = row.endeR.value_or(0);
    if (begin - 6 > end)
        end += MinutesPerDay;
    int shortfall = 0;
    if (begin > kb)
        shortfall = begin - kb;
    if (end < ke)
        shortfall += ke - end;
    // Example: core time 08:00–16:00, rounded begin 08:30 and rounded end 15:30 give 30 + 30
    // minutes, so K = 1.00 hours. K is written only when the target exceeds one hour.
    if (row.Get(roles.Role('S')) > 1.0)
        row.SetDayAccount(roles.Role('K'), shortfall / 60.0);
}

// Example: previous M 5, empty V, G 10, Z 2 and U 1 give V = 5 and M = 10 + 5 - 2 - 1 = 12. When
// blocked, V keeps only its own value. Without a V account the carry still enters M.
void CarryOverBalance(AccountRow& month, const AccountRow* previousMonth, bool blocked,
                      const AccountRoleMap& roles)
{
    const int mIndex = roles.Role('M');
    double v = previousMonth ? previousMonth->Get(mIndex) : 0.0;
    if (blocked)
        v = 0;
    if (const int vIndex = roles.Role('V'); vIndex != 0) {
        v = month.Get(vIndex) + v;
        month.SetExact(vIndex, v);
    }
    const double z = month.Get(roles.Role('Z'));
    const double u = month.Get(roles.Role('U'));
    const double g = month.Get(roles.Role('G'));
    if (mIndex != 0)
        month.SetExact(mIndex, g + v - z - u);
}

double LeaveDaysTaken(const std::vector<Absence>& absences, const std::map<int, Holiday>& holidays,
                      int year, int today)
{
    const auto jan1 = EncodeDate(year, 1, 1);
    const auto dec31 = EncodeDate(year, 12, 31);
    // A year that EncodeDate cannot encode counts no leave.
    if (!jan1 || !dec31)
        return 0;
    const int first = static_cast<int>(*jan1);
    // Only days of the evaluated year count: December evaluated in January must not subtract
    // January's leave.
    const int last = std::min(static_cast<int>(*dec31), today - 1);
    double taken = 0;
    for (const auto& a : absences) {
        // An absence counts only when it begins between January 1 and today. Its days are counted
        // only up to the day before today, so an absence beginning today adds nothing yet.
        if (!a.jahresurlaub || a.tagVon < first || a.tagVon > today)
            continue;
        for (int d = a.tagVon; d <= a.tagBis && d <= last; ++d) {
            int code = IsoWeekday(d);
            if (const auto h = holidays.find(d); h != holidays.end())
                code = h->second.typ + 7;
            const bool half = (d == a.tagVon && a.halbtagVon) || (d == a.tagBis && a.halbtagBis);
            // Example: Monday to Friday, with a type-1 holiday (code 8) on Wednesday and a half
            // day on Friday, gives 1 + 1 + 0 + 1 + 0.5 = 3.5.
            if (code <= 5)
                taken += half ? 0.5 : 1.0;
            else if (code == 12)
                taken += 0.5;
        }
    }
    return taken;
}

// Q and J subtract the days taken from the total entitlement and from this year's share. Each
// value is stored unrounded, and a role without an account is skipped.
void ComputeVacationAccounts(AccountRow& month, const LeaveBalance& balance, double taken,
                             const AccountRoleMap& roles)
{
    const double entitlement = balance.anspruch + balance.uebertrag + balance.vortrag;
    month.SetExact(roles.Role('R'), balance.rest);
    month.SetExact(roles.Role('Q'), entitlement - taken);
    month.SetExact(roles.Role('P'), balance.diesesJahr);
    month.SetExact(roles.Role('J'), balance.diesesJahr - taken);
}

} // namespace kavor::recording
