// The account and rounding rules of the month evaluation, on rows in memory.
#include "recording/auswert_run.h"

#include <gtest/gtest.h>

using namespace kavor::recording;

namespace {

// Builds an absolute minute value: the day number times MinutesPerDay plus the minutes of the day.
// The cast makes the product computed in Minutes.
Minutes At(int hour, int minute, int day = 45355) // 2024-03-04
{
    return static_cast<Minutes>(day) * MinutesPerDay + hour * 60 + minute;
}

TEST(RoundToGrid, MovesUpFromTheThresholdAndDownBelowIt)
{
    struct Case
    {
        const char* name;
        Minutes in;
        int threshold;
        bool runden6;
        Minutes out;
    };
    // Threshold 7 without runden6 uses a 15-minute grid. A time at least 7 minutes past a grid
    // point goes up, so 07:53, 8 past 07:45, becomes 08:00. Threshold 3 with runden6 uses a
    // 6-minute grid, so 07:53, 5 past 07:48, becomes 07:54. A negative threshold without runden6
    // also gives a 6-minute grid with threshold 3.
    const Case cases[] = {
        {"15 grid, 7: 07:53 up", At(7, 53), 7, false, At(8, 0)},
        {"15 grid, 7: 08:06 down", At(8, 6), 7, false, At(8, 0)},
        {"15 grid, 7: exactly 7 past moves up", At(8, 7), 7, false, At(8, 15)},
        {"15 grid, 7: on the grid stays", At(8, 0), 7, false, At(8, 0)},
        {"15 grid, 7: 23:53 goes to the next day", At(23, 53), 7, false, At(0, 0, 45356)},
        {"6 grid, 3: 07:53 up", At(7, 53), 3, true, At(7, 54)},
        {"6 grid, 3: 16:07 down", At(16, 7), 3, true, At(16, 6)},
        {"6 grid, 3: on the grid stays", At(16, 6), 3, true, At(16, 6)},
        {"negative, no runden6: 08:03 up", At(8, 3), -3, false, At(8, 6)},
        {"negative, no runden6: 08:02 down", At(8, 2), -3, false, At(8, 0)},
        {"runden6 with 0 moves an on-grid time up", At(8, 0), 0, true, At(8, 6)},
        {"0 without runden6 keeps the minute", At(8, 7), 0, false, At(8, 7)},
        {"threshold beyond the grid always down", At(8, 14), 20, false, At(8, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RoundToGrid(c.in, c.threshold, c.runden6), c.out);
    }
}

TEST(RoundToGrid, EveryGridPointOfADayStaysWithAPositiveThreshold)
{
    // With a positive threshold, no grid point of the day moves, for either grid.
    for (int minute = 0; minute < 1440; minute += 6)
        ASSERT_EQ(RoundToGrid(At(0, minute), 3, true), At(0, minute)) << minute;
    for (int minute = 0; minute < 1440; minute += 15)
        ASSERT_EQ(RoundToGrid(At(0, minute), 7, false), At(0, minute)) << minute;
}

TEST(AccountRow, BoundsOfTheWritingOperations)
{
    AccountRow row;
    row.SetDayAccount(98, 3.0);
    row.AddDayAccount(98, 0.004); // negligible: unchanged
    EXPECT_DOUBLE_EQ(row.Get(98), 3.0);
    // 3 + 0.125 = 3.125 is stored as 3.13.
    row.AddDayAccount(98, 0.125); // rounds up to 0.13
    EXPECT_NEAR(row.Get(98), 3.13, 1e-9);
    row.SetDayAccount(5, 0.004);
    EXPECT_FALSE(row.k[5].has_value());
    row.SetDayAccount(5, 2.0);
    row.SetDayAccount(5, 0.01); // 0.01 or less empties
    EXPECT_FALSE(row.k[5].has_value());
    row.SetDayAccount(0, 5.0); // outside 1..99: nothing
    row.SetDayAccount(100, 5.0);
    // Get returns 0 for an index outside the range, the same as for an empty account.
    EXPECT_EQ(row.Get(0), 0.0);
    EXPECT_EQ(row.Get(100), 0.0);
}

class DayAccounts : public ::testing::Test
{
protected:
    // role is indexed by letter - 'A' and names the account that stands for each letter. aList
    // lists the accounts whose sum gives T, and rank lists the accounts for balancing by rank.
    DayAccounts()
    {
        auto& r = context.AccountRoleMap;
        r.role['S' - 'A'] = 1;
        r.role['T' - 'A'] = 5;
        r.role['G' - 'A'] = 6;
        r.role['F' - 'A'] = 7;
        r.role['K' - 'A'] = 8;
        r.role['O' - 'A'] = 15;
        r.role['I' - 'A'] = 16;
        r.aList = {2, 12};
        r.rank = {0, 2, 22, 23, 24, 25}; // rank 1 is IST (2); donors 22..25
    }
    // A workday row with the target in account 1, core time 9:00 to 15:00, and rounded come and go
    // exactly at the core bounds.
    DayRow Row(double target)
    {
        DayRow row;
        row.wTagnr = 1;
        row.SetDayAccount(1, target);
        row.kernB = 9 * 60;
        row.kernE = 15 * 60;
        row.beginnR = 9 * 60;
        row.endeR = 15 * 60;
        return row;
    }
    EvaluationContext context;
    MasterData master;
    PersonData person;
};

TEST_F(DayAccounts, BalancingFillsRankOneFromRankFiveDownwards)
{
    // The rank-1 account is 2 short of the target 8. Rank 5 gives its whole 1, rank 4 is empty,
    // and rank 3 gives 1 of its 3, leaving 2.
    MonthRun run(master, person, context);
    DayRow row = Row(8);
    row.SetDayAccount(2, 6);  // rank 1
    row.SetDayAccount(25, 1); // rank 5
    row.SetDayAccount(23, 3); // rank 3
    row.SetDayAccount(24, 0); // rank 4 empty
    run.ComputeDayAccounts(row);
    EXPECT_NEAR(row.Get(2), 8, 1e-9);
    EXPECT_FALSE(row.k[25].has_value());
    EXPECT_NEAR(row.Get(23), 2, 1e-9);
    EXPECT_FALSE(row.k[24].has_value());

    DayRow full = Row(8);
    full.SetDayAccount(2, 8.5);
    full.SetDayAccount(25, 1);
    run.ComputeDayAccounts(full);
    EXPECT_NEAR(full.Get(2), 8.5, 1e-9);
    EXPECT_NEAR(full.Get(25), 1, 1e-9) << "a rank-1 account at the target takes nothing";
}

TEST_F(DayAccounts, TotalBalanceShortfallAndCoreTime)
{
    MonthRun run(master, person, context);
    struct Case
    {
        const char* name;
        double target, ist, ueber;
        int begin, end; // rounded come and go, minutes of the day; -1 for none
        std::optional<double> g, f, k;
    };
    // T is Ist + Ueber, and G is T - target when that is not zero, with F holding the shortfall.
    // Coming 10 minutes late and leaving 30 minutes early inside the core time misses 40 minutes,
    // which gives K = 0.67 hours.
    const Case cases[] = {
        {"short day", 8, 6, 0, 9 * 60, 15 * 60, -2, 2, std::nullopt},
        {"sum equals target", 8, 7, 1, 9 * 60, 15 * 60, std::nullopt, std::nullopt, std::nullopt},
        {"late and early", 8, 8, 0, 9 * 60 + 10, 14 * 60 + 30, std::nullopt, std::nullopt, 0.67},
        {"target of half an hour: no core shortfall", 0.5, 0.5, 0, 9 * 60 + 10, 14 * 60 + 30,
         std::nullopt, std::nullopt, std::nullopt},
        {"no shift: the end of the core time", 8, 0, 0, -1, -1, -8, 8, 15.0},
        {"ends after midnight: no shortfall", 8, 8, 0, 8 * 60, 60, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DayRow row = Row(c.target);
        row.SetDayAccount(2, c.ist);
        row.SetDayAccount(12, c.ueber);
        if (c.begin < 0) {
            row.beginnR.reset();
            row.endeR.reset();
        } else {
            row.beginnR = c.begin;
            row.endeR = c.end;
        }
        run.ComputeDayAccounts(row);
        EXPECT_NEAR(row.Get(5), c.ist + c.ueber, 1e-9);
        EXPECT_EQ(row.k[6].has_value(), c.g.has_value());
        if (c.g) {
            EXPECT_NEAR(*row.k[6], *c.g, 1e-9);
        }
        EXPECT_EQ(row.k[7].has_value(), c.f.has_value());
        if (c.f) {
            EXPECT_NEAR(*row.k[7], *c.f, 1e-9);
        }
        EXPECT_EQ(row.k[8].has_value(), c.k.has_value());
        if (c.k) {
            EXPECT_NEAR(*row.k[8], *c.k, 1e-9);
        }
    }
}

TEST_F(DayAccounts, NightCoreTimeFilledByANightShift)
{
    MonthRun run(master, person, context);
    DayRow row = Row(8);
    row.kernB = 22 * 60;
    row.kernE = 6 * 60;
    row.beginnR = 22 * 60;
    // The core time crosses midnight and the shift covers it exactly, so no core shortfall is
    // recorded.
    row.endeR = 6 * 60;
    row.SetDayAccount(2, 8);
    run.ComputeDayAccounts(row);
    EXPECT_FALSE(row.k[8].has_value());
}

TEST_F(DayAccounts, SundayAndHolidayHoursFromK98)
{
    MonthRun run(master, person, context);
    for (const auto& [code, o, i] : std::vector<std::tuple<int, double, double>>{
             {7, 5, 0}, {8, 0, 5}, {11, 0, 5}, {12, 0, 0}, {3, 0, 0}}) {
        SCOPED_TRACE(code);
        DayRow row = Row(0);
        row.wTagnr = code;
        row.SetDayAccount(98, 5);
        run.ComputeDayAccounts(row);
        EXPECT_NEAR(row.Get(15), o, 1e-9);
        EXPECT_NEAR(row.Get(16), i, 1e-9);
    }
}

TEST(CarryOver, PreviousBalanceUnlessBlocked)
{
    AccountRoleMap roles;
    roles.role['V' - 'A'] = 13;
    roles.role['M' - 'A'] = 14;
    roles.role['G' - 'A'] = 6;
    roles.role['Z' - 'A'] = 23;
    roles.role['U' - 'A'] = 24;
    AccountRow previous;
    previous.SetExact(14, 10);
    for (const bool blocked : {false, true}) {
        AccountRow month;
        month.SetExact(13, 1.5); // the month's own V
        month.SetExact(6, -7);
        month.SetExact(23, 2);
        month.SetExact(24, 0.5);
        // Not blocked: V = 1.5 + previous M 10 = 11.5. M = G + V - Z - U, which is -7 + 11.5 - 2 -
        // 0.5 = 2. Blocked, V stays 1.5 and M = -8.
        CarryOverBalance(month, &previous, blocked, roles);
        const double v = blocked ? 1.5 : 11.5;
        EXPECT_NEAR(month.Get(13), v, 1e-12);
        EXPECT_NEAR(month.Get(14), -7 + v - 2 - 0.5, 1e-12);
    }
    AccountRow alone;
    alone.SetExact(6, 3);
    // Without a previous row, M is G alone, which is 3.
    CarryOverBalance(alone, nullptr, false, roles);
    EXPECT_NEAR(alone.Get(14), 3, 1e-12);
}

TEST(LeaveDaysTaken, CountsWorkingDaysBeforeTodayInTheYear)
{
    const int mon = 45369; // 2024-03-18
    std::map<int, Holiday> holidays;
    struct Case
    {
        const char* name;
        Absence absence;
        int today;
        double taken;
    };
    // Monday to Friday of that week, counted as annual leave.
    const auto week = [&](bool halfStart) {
        Absence a;
        a.tagVon = mon;
        a.tagBis = mon + 4;
        a.halbtagVon = halfStart;
        a.jahresurlaub = true;
        return a;
    };
    Absence notAnnual = week(false);
    notAnnual.jahresurlaub = false;
    Absence acrossWeekend = week(false);
    acrossWeekend.tagBis = mon + 7;
    // Today itself does not count: with today on Wednesday, only Monday and Tuesday are taken.
    // Monday to the next Monday contains 6 weekdays.
    const Case cases[] = {
        {"a week", week(false), mon + 30, 5},
        {"half day at the start", week(true), mon + 30, 4.5},
        {"only days before today", week(false), mon + 2, 2},
        {"not annual leave", notAnnual, mon + 30, 0},
        {"weekend days count nothing", acrossWeekend, mon + 30, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(LeaveDaysTaken({c.absence}, holidays, 2024, c.today), c.taken);
    }
    // A holiday with code 5 on the Wednesday takes half a day off the week: 4.5.
    holidays[mon + 2] = {5, "halb"};
    EXPECT_DOUBLE_EQ(LeaveDaysTaken({week(false)}, holidays, 2024, mon + 30), 4.5);
}

} // namespace
