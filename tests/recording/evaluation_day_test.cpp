// The day rows a month evaluation writes: day codes, shifts with rounding, windows, pauses,
// night hours, absences, employment and the evaluation errors.
#include "evaluation_fixture.h"

#include <gtest/gtest.h>

using namespace kavor;
using namespace kavor::test;

namespace {

// The tolerance is far tighter than any rounding, so an expected 0.67 for a 40-minute pause only
// passes if the evaluation itself writes hours rounded to two decimals.
constexpr double Tol = 1e-9;

// Asserts that the value is present before comparing it, so a missing value ends the test instead
// of being dereferenced; #actual names the failing expression in the message, and do/while(0)
// makes the macro one statement.
#define EXPECT_HOURS(actual, expected)                                                             \
    do {                                                                                           \
        const std::optional<double> a_ = (actual);                                                 \
        ASSERT_TRUE(a_.has_value()) << #actual;                                                    \
        EXPECT_NEAR(*a_, (expected), Tol) << #actual;                                              \
    } while (0)
// Through the fixture's Value, a missing day row and a null field both read as empty, so this
// check cannot tell them apart.
#define EXPECT_EMPTY(actual) EXPECT_FALSE((actual).has_value()) << #actual

// Trace: the come at 07:58 rounds to 08:00 under the fixture's RundenKommt; Regel 08:00-16:00
// gives 8 h less the 0.5 h fixed pause 12:00-12:30, which is 7.5 h Ist; Nach 1 from 16:00-16:30 is
// 0.5 h and meets N1Min, so it goes to UEBER.
TEST(EvaluationDays, NormalDayWithRoundingFixedPauseAndOvertime)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "07:58", "16:30");
    // Every later read depends on the person being found; without it all values would be empty.
    ASSERT_TRUE(f.Evaluate(7, 2024, 3, "2024-04-15").PersonFound);

    const std::string d = "2024-03-04";
    // Beginn keeps the booked come and BeginnR the rounded one, both as times of day in T's unit.
    EXPECT_HOURS(f.DayValue(7, d, "Beginn"), T("07:58"));
    EXPECT_HOURS(f.DayValue(7, d, "BeginnR"), T("08:00"));
    EXPECT_HOURS(f.DayValue(7, d, "EndeR"), T("16:30"));
    EXPECT_HOURS(f.DayValue(7, d, "KernB"), T("09:00"));
    EXPECT_EQ(f.DayText(7, d, "Zeitmodell"), "Normal");
    EXPECT_EQ(f.DayText(7, d, "Wochentag"), "Mo");
    // Modell is the time model that was used; person 7 was created with model 1.
    EXPECT_HOURS(f.DayValue(7, d, "Modell"), 1);
    EXPECT_HOURS(f.DayK(7, d, K::Ist), 7.5);   // 08:00-16:00 less the fixed pause
    EXPECT_HOURS(f.DayK(7, d, K::Ueber), 0.5); // 16:00-16:30 reaches the minimum
    EXPECT_HOURS(f.DayK(7, d, K::Pause), 0.5);
    // Column 98 has no account in the fixture; here it reads 8, the sum of Ist 7.5 and Ueber 0.5,
    // and the night tests show that it takes only the hours before midnight.
    EXPECT_HOURS(f.DayK(7, d, 98), 8);
    EXPECT_HOURS(f.DayK(7, d, K::Summe), 8);
    EXPECT_HOURS(f.DayK(7, d, K::Soll), 8);
    EXPECT_HOURS(f.DayK(7, d, K::Brutto), 8);
    // Summe equals Soll, so the balance is zero, and a zero is expected as an empty field, not as
    // 0.
    EXPECT_EMPTY(f.DayK(7, d, K::Saldo));
    EXPECT_EMPTY(f.DayK(7, d, K::Fehlt));
    // The day covers the core 09:00-15:00 completely, so there is no core shortfall.
    EXPECT_EMPTY(f.DayK(7, d, K::Kern));
    EXPECT_EMPTY(f.DayK(7, d, K::Nacht));

    // A working day without bookings: the whole target is missing; the core shortfall reads
    // the end of the core time.
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Saldo), -8);
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Fehlt), 8);
    // 15 is the hour 15:00 written as a number, not a span: the core itself lasts only 6 h.
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Kern), 15);
    EXPECT_EQ(f.DayText(7, "2024-03-02", "Wochentag"), "Sa");
    // Saturday falls in the range for days 6..12, which has no Soll.
    EXPECT_EMPTY(f.DayK(7, "2024-03-02", K::Soll));
}

// The expected day numbers are 7 + Typ on holidays (Typ 1 gives 8, 2 gives 9, 5 gives 12) and 7 on
// a plain Sunday; all of them fall in the fixture's range 6..12, which has no target.
TEST(EvaluationDays, DayCodesHolidaysAndHolidayCount)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Holiday("2024-03-12", 1, "Testfeiertag");
    f.Holiday("2024-03-13", 5, "Halber Tag");
    f.Holiday("2024-03-16", 5, "Halber Samstag");
    f.Holiday("2024-03-26", 2, "Zweiter Typ");
    f.Shift(7, "2024-03-10", "08:00", "13:00"); // Sunday
    f.Shift(7, "2024-03-12", "08:00", "13:00");
    f.Shift(7, "2024-03-13", "08:00", "13:00");
    f.Evaluate(7, 2024, 3, "2024-04-15");

    EXPECT_HOURS(f.DayValue(7, "2024-03-12", "WTagnr"), 8);
    EXPECT_EQ(f.DayText(7, "2024-03-12", "Wochentag"), "Testfeiertag");
    // Typ 1 counts a whole holiday; the Typ 5 half day counts 0.25 on a weekday and nothing on
    // Saturday the 16th.
    EXPECT_HOURS(f.DayK(7, "2024-03-12", K::Feiertag), 1.0);
    EXPECT_EMPTY(f.DayK(7, "2024-03-12", K::Soll));   // the holiday range has none
    EXPECT_EMPTY(f.DayK(7, "2024-03-12", K::Brutto)); // nor has the range of the shift
    // Without a shift the gross target is the weekday's.
    EXPECT_HOURS(f.DayValue(7, "2024-03-26", "WTagnr"), 9);
    EXPECT_HOURS(f.DayK(7, "2024-03-26", K::Brutto), 8);
    EXPECT_EMPTY(f.DayK(7, "2024-03-26", K::Soll));
    // The 5 h from 08:00-13:00 worked on the Typ 1 holiday count as holiday hours, but the same
    // hours on the Typ 5 day count only as Ist.
    EXPECT_HOURS(f.DayK(7, "2024-03-12", K::FtStunden), 5);
    EXPECT_HOURS(f.DayValue(7, "2024-03-13", "WTagnr"), 12);
    EXPECT_HOURS(f.DayK(7, "2024-03-13", K::Feiertag), 0.25);
    EXPECT_EMPTY(f.DayK(7, "2024-03-13", K::FtStunden));
    EXPECT_HOURS(f.DayK(7, "2024-03-13", K::Ist), 5);
    EXPECT_EMPTY(f.DayK(7, "2024-03-16", K::Feiertag));
    EXPECT_HOURS(f.DayValue(7, "2024-03-10", "WTagnr"), 7);
    EXPECT_HOURS(f.DayK(7, "2024-03-10", K::Sonntag), 5);
    // Month total: 1 (12th, Typ 1) + 0.25 (13th, Typ 5) + 1 (26th, Typ 2) = 2.25.
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Feiertag), 2.25);
}

TEST(EvaluationDays, OnGridTimesStayOnTheGrid)
{
    // Stored timestamps turned into minutes must not drift below a grid point: every working
    // day of the month comes and goes exactly on a different point of the 6-minute grid.
    EvaluationFixture f;
    // Runden6 with come and go rounding mode 3 puts both ends on a 6-minute grid, and every booked
    // time below is a multiple of 6 minutes.
    f.settings.Runden6 = true;
    f.settings.RundenKommt = 3;
    f.settings.RundenGeht = 3;
    f.Person(7, 1);
    std::vector<std::string> days;
    for (int d = 1; d <= 31; ++d) {
        const std::string date = std::string("2024-03-") + (d < 10 ? "0" : "") + std::to_string(d);
        // Example: d = 1 gives 4 (Friday), d = 2 gives 5 (Saturday, skipped), and d = 4 gives 0
        // (Monday).
        const int wd = (d + 3) % 7; // 2024-03-01 is a Friday: 0..4 Monday..Friday
        if (wd > 4)
            continue;
        days.push_back(date);
    }
    for (size_t i = 0; i < days.size(); ++i) {
        // For i = 0 the shift runs 06:00-14:00 and for the last, i = 20, it runs 08:00-18:00, so
        // every day has its own grid point.
        const int come = 6 * 60 + 6 * static_cast<int>(i);
        const int go = 14 * 60 + 12 * static_cast<int>(i);
        const auto hhmm = [](int m) {
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d", m / 60, m % 60);
            return std::string(text);
        };
        f.Shift(7, days[i], hhmm(come), hhmm(go));
    }
    f.Evaluate(7, 2024, 3, "2024-04-15");
    // No holidays are set, so the loop keeps all 21 weekdays of March 2024.
    ASSERT_EQ(days.size(), 21u);
    for (const auto& d : days) {
        SCOPED_TRACE(d);
        // A time already on the grid must round to itself; any drift would move BeginnR or EndeR
        // by a whole grid step.
        EXPECT_HOURS(f.DayValue(7, d, "BeginnR"), *f.DayValue(7, d, "Beginn"));
        EXPECT_HOURS(f.DayValue(7, d, "EndeR"), *f.DayValue(7, d, "Ende"));
    }
}

// Trace: 08:00-16:20 leaves 20 minutes in Nach 1, below N1Min 0.5 h, so nothing reaches UEBER, and
// column 98 keeps only the 7.5 h from Regel.
TEST(EvaluationDays, WindowMinimumCountsFromExactlyTheMinimum)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Shift(7, "2024-03-04", "08:00", "16:20"); // 20 minutes in Nach 1: below 0.5 h
    f.Shift(7, "2024-03-05", "08:00", "16:30"); // exactly 0.5 h
    f.Evaluate(7, 2024, 3, "2024-04-15");
    EXPECT_EMPTY(f.DayK(7, "2024-03-04", K::Ueber));
    EXPECT_HOURS(f.DayK(7, "2024-03-04", 98), 7.5);
    EXPECT_HOURS(f.DayK(7, "2024-03-05", K::Ueber), 0.5);
    EXPECT_HOURS(f.DayK(7, "2024-03-05", 98), 8);
}

TEST(EvaluationDays, BookedPausesMergeWithFixedPausesWithinVarioPause)
{
    EvaluationFixture f;
    // Only person 7 gets a VarioPause of 5 minutes; person 8 books the same day without it, and
    // person 9 takes a short pause instead.
    f.Person(7, 1, {{"VarioPause", T("00:05")}});
    f.Person(8, 1);
    f.Person(9, 1);
    for (const int p : {7, 8}) {
        f.Book(p, "2024-03-04 08:00", 1);
        // Booking art 3 at 12:02 and art 1 at 12:20 form a booked pause of 18 minutes that
        // overlaps the fixed pause 12:00-12:30.
        f.Book(p, "2024-03-04 12:02", 3);
        f.Book(p, "2024-03-04 12:20", 1);
        f.Book(p, "2024-03-04 16:00", 2);
    }
    f.Book(9, "2024-03-04 08:00", 1);
    f.Book(9, "2024-03-04 10:00", 33); // short pause of 10 minutes
    f.Book(9, "2024-03-04 16:00", 2);
    for (const int p : {7, 8, 9})
        f.Evaluate(p, 2024, 3, "2024-04-15");

    // Within five minutes the booked pause takes the fixed pause's length: 12:02-12:32.
    EXPECT_HOURS(f.DayK(7, "2024-03-04", K::Pause), 0.5);
    EXPECT_HOURS(f.DayK(7, "2024-03-04", K::Ist), 7.5);
    // Without tolerance both count: 18 + 30 minutes.
    EXPECT_HOURS(f.DayK(8, "2024-03-04", K::Pause), 0.8);
    EXPECT_HOURS(f.DayK(8, "2024-03-04", K::Ist), 7.2);
    // Short pause 10 minutes plus the fixed pause.
    EXPECT_HOURS(f.DayK(9, "2024-03-04", K::Pause), 0.67);
    EXPECT_HOURS(f.DayK(9, "2024-03-04", K::Ist), 7.33);
}

TEST(EvaluationDays, NightShiftWithAndWithoutPauseNacht)
{
    // The same night shift is evaluated with PauseNacht on and off, each time with a fresh
    // database.
    for (const bool pauseNacht : {true, false}) {
        SCOPED_TRACE(pauseNacht);
        EvaluationFixture f;
        // Settings are read when Evaluate runs, so they must be changed before the call.
        f.settings.PauseNacht = pauseNacht;
        f.Person(10, 2);
        f.Book(10, "2024-03-04 22:00", 1);
        f.Book(10, "2024-03-05 02:00", 3);
        f.Book(10, "2024-03-05 02:30", 1);
        f.Book(10, "2024-03-05 06:00", 2);
        f.Evaluate(10, 2024, 3, "2024-04-15");
        const std::string d = "2024-03-04";
        EXPECT_HOURS(f.DayK(10, d, K::Ist), 7.5);
        EXPECT_HOURS(f.DayK(10, d, K::Pause), 0.5);
        // The shift runs 22:00-06:00 = 8 h, all inside NachtVon..NachtBis; with PauseNacht the 0.5
        // h pause at 02:00 is taken off, giving 7.5.
        EXPECT_HOURS(f.DayK(10, d, K::Nacht), pauseNacht ? 7.5 : 8);
        EXPECT_HOURS(f.DayK(10, d, 98), 2);   // 22:00 to midnight
        EXPECT_EMPTY(f.DayK(10, d, K::Kern)); // the night shift fills its core time
        // The whole shift belongs to the day of its come, so the next day has no Ist.
        EXPECT_EMPTY(f.DayK(10, "2024-03-05", K::Ist));
    }
}

TEST(EvaluationDays, ShiftAcrossTheMonthEndBelongsToTheMonthOfItsCome)
{
    EvaluationFixture f;
    f.Person(10, 2);
    // Model 2 covers days 1..12, so the Sunday evening is a night-model day too.
    f.Book(10, "2024-03-31 22:00", 1); // a Sunday
    f.Book(10, "2024-04-01 06:00", 2);
    f.Evaluate(10, 2024, 3, "2024-05-15");
    f.Evaluate(10, 2024, 4, "2024-05-15");
    EXPECT_HOURS(f.DayK(10, "2024-03-31", K::Ist), 8);
    EXPECT_HOURS(f.DayK(10, "2024-03-31", 98), 2);
    // Only the 2 h between 22:00 and midnight fall on the Sunday.
    EXPECT_HOURS(f.DayK(10, "2024-03-31", K::Sonntag), 2);
    // April's pass over the start of the month passes the go booking: no error 6.
    EXPECT_EMPTY(f.DayK(10, "2024-04-01", K::Ist));
    // An empty dump means k_tag_err has no row at all, for either month.
    EXPECT_EQ(f.Dump("k_tag_err", "Datum"), "");
    EXPECT_HOURS(f.MonthK(10, "2024-03-01", K::Ist), 8);
}

// Month total of Urlaub: 1 (01st) + 0.5 (18th) + 4 (19th-22nd) + 1 (26th) + 0.5 (27th) + 1 (28th)
// = 8.
TEST(EvaluationDays, AbsenceWeekWithHalfDaysHolidaysAndTimeOff)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Holiday("2024-03-27", 5, "Halber Tag");
    // Of the 26 Feb to 1 Mar absence, only Friday 1 March lies inside the evaluated month.
    f.Absence(7, "2024-02-26", "2024-03-01", 1, {{"Grund", "Urlaub"}});
    // HalbtagVon makes the first day, the 18th, a half day: half the target (4 of 8) remains and
    // half a leave day is booked.
    f.Absence(7, "2024-03-18", "2024-03-22", 1, {{"Grund", "Urlaub"}, {"HalbtagVon", true}});
    // Art 2 lands on FZTAGE, the account whose Fehlzeitnr is 2, and its hours go to FZSTD.
    f.Absence(7, "2024-03-25", "2024-03-25", 2, {{"Grund", "Freizeit"}});
    f.Absence(7, "2024-03-26", "2024-03-28", 1, {{"Grund", "Urlaub"}});
    f.Evaluate(7, 2024, 3, "2024-04-15");

    EXPECT_HOURS(f.DayK(7, "2024-03-18", K::Soll), 4);
    EXPECT_HOURS(f.DayK(7, "2024-03-18", K::Urlaub), 0.5);
    // Column 99 has no account in the fixture; it reads 12 on the half day and 24 on the full
    // leave day.
    EXPECT_HOURS(f.DayK(7, "2024-03-18", 99), 12);
    EXPECT_EQ(f.DayText(7, "2024-03-18", "Zeitmodell"), "Urlaub");
    EXPECT_HOURS(f.DayValue(7, "2024-03-18", "KernB"), 0);
    EXPECT_HOURS(f.DayValue(7, "2024-03-18", "Modell"), 0);
    EXPECT_EMPTY(f.DayK(7, "2024-03-19", K::Soll));
    EXPECT_HOURS(f.DayK(7, "2024-03-19", K::Urlaub), 1);
    EXPECT_HOURS(f.DayK(7, "2024-03-19", 99), 24);
    EXPECT_EMPTY(f.DayK(7, "2024-03-19", K::Fehlt));     // no target, nothing missing
    EXPECT_HOURS(f.DayK(7, "2024-03-01", K::Urlaub), 1); // begun in February
    EXPECT_HOURS(f.DayK(7, "2024-03-25", K::FzTage), 1);
    EXPECT_HOURS(f.DayK(7, "2024-03-25", K::FzStunden), 8);
    EXPECT_HOURS(f.DayK(7, "2024-03-27", K::Urlaub), 0.5); // half holiday
    // On the half holiday the leave counts only 0.5, and column 99 stays empty.
    EXPECT_EMPTY(f.DayK(7, "2024-03-27", 99));
    EXPECT_HOURS(f.MonthK(7, "2024-03-01", K::Urlaub), 8);
}

TEST(EvaluationDays, AbsencesOnlyOnDaysWithATargetWithFehlNurSoll)
{
    for (const bool onlyWithTarget : {false, true}) {
        SCOPED_TRACE(onlyWithTarget);
        EvaluationFixture f;
        f.settings.FehlNurSoll = onlyWithTarget;
        // The person enters on the 15th, so the leave on the 11th and 12th lies on days without a
        // target, while the 18th has one.
        f.Person(11, 1, {{"Eintritt", At("2024-03-15")}});
        f.Absence(11, "2024-03-11", "2024-03-12", 1, {{"Grund", "Urlaub"}});
        f.Absence(11, "2024-03-18", "2024-03-18", 1, {{"Grund", "Urlaub"}});
        f.Evaluate(11, 2024, 3, "2024-04-15");
        // The days before entry keep their leave only while FehlNurSoll is off.
        EXPECT_EQ(f.DayK(11, "2024-03-11", K::Urlaub).has_value(), !onlyWithTarget);
        EXPECT_HOURS(f.DayK(11, "2024-03-18", K::Urlaub), 1);
    }
}

TEST(EvaluationDays, LeavingDayWithAndWithoutAustrittLetzterTag)
{
    for (const bool lastDay : {true, false}) {
        SCOPED_TRACE(lastDay);
        EvaluationFixture f;
        f.settings.AustrittLetzterTag = lastDay;
        // Austritt on the 15th: the 14th still has its target, and from the 18th on there is none.
        f.Person(12, 1, {{"Austritt", At("2024-03-15")}});
        f.Shift(12, "2024-03-15", "08:00", "16:00");
        f.Evaluate(12, 2024, 3, "2024-04-15");
        EXPECT_HOURS(f.DayK(12, "2024-03-14", K::Soll), 8);
        // AustrittLetzterTag decides whether the leaving day keeps its target.
        EXPECT_EQ(f.DayK(12, "2024-03-15", K::Soll).has_value(), lastDay);
        EXPECT_EMPTY(f.DayK(12, "2024-03-18", K::Soll));
        // The leaving day's shift gives 8 h less the 0.5 h fixed pause, with or without the
        // setting.
        EXPECT_HOURS(f.DayK(12, "2024-03-15", K::Ist), 7.5); // the shift is evaluated anyway
    }
}

TEST(EvaluationDays, AMonthInTheFutureGetsOnlyTheHolidayCount)
{
    EvaluationFixture f;
    f.Person(7, 1);
    f.Holiday("2024-05-01", 1, "Maifeiertag");
    f.Shift(7, "2024-05-02", "08:00", "16:00");
    // Today (15 April) lies before May, so the month counts only as lying in the future.
    f.Evaluate(7, 2024, 5, "2024-04-15");
    EXPECT_HOURS(f.DayK(7, "2024-05-01", K::Feiertag), 1);
    // No bookings of a future month are evaluated: no Soll, no Ist and no Beginn on the 2nd, and
    // no month target.
    EXPECT_EMPTY(f.DayK(7, "2024-05-02", K::Soll));
    EXPECT_EMPTY(f.DayK(7, "2024-05-02", K::Ist));
    EXPECT_EMPTY(f.DayValue(7, "2024-05-02", "Beginn"));
    EXPECT_EMPTY(f.MonthK(7, "2024-05-01", K::Soll));
}

TEST(EvaluationErrors, EveryCodeOnItsDayWithItsText)
{
    EvaluationFixture f;
    // Model 3 has a come window of 06:00-09:00 on days 1..7 and no pause; model 5 gets a name row
    // in zm_main but no range.
    f.Range(3, 1, 7,
            {{"KommtVon", T("06:00")},
             {"Kommtbis", T("09:00")},
             {"Soll", 8.0},
             {"RegelBeginn", T("06:00")},
             {"RegelEnde", T("18:00")},
             {"N1Ende", T("18:00")},
             {"N2Ende", T("18:00")},
             {"KRegel", "IST"}});
    f.Db().WithRow("zm_main.adt", {{"Modell", 3}, {"Bezeichnung", "Früh"}});
    f.Db().WithRow("zm_main.adt", {{"Modell", 5}, {"Bezeichnung", "Ohne Bereiche"}});
    f.Person(20, 1);
    // Person 21 comes at 10:00, outside model 3's window; person 22 has model 0, which has no
    // model row; and person 23 has model 5, which has no ranges.
    f.Person(21, 3);
    f.Person(22, 0);
    f.Person(23, 5);
    // Each trailing comment names the code expected on the bookings to its left; the 21st carries
    // two faults but only code 5 is expected for it, so only one row per person and day is
    // expected.
    const std::vector<std::pair<std::string, int>> bookings = {
        {"03-04 08:00", 1},  {"03-04 09:00", 1},  {"03-04 16:00", 2}, // 5
        {"03-05 10:00", 2},                                           // 6
        {"03-06 08:00", 1},  {"03-06 12:00", 3},  {"03-06 16:00", 2}, // 7
        {"03-07 08:00", 3},  {"03-07 08:30", 1},  {"03-07 16:00", 2}, // 8
        {"03-08 08:00", 1},  {"03-08 12:00", 3},  {"03-08 12:10", 3},  {"03-08 12:30", 1},
        {"03-08 16:00", 2},                      // 9
        {"03-11 08:00", 33}, {"03-11 16:00", 2}, // 10
        {"03-12 08:00", 1},  {"03-12 12:00", 3},  {"03-12 12:10", 33}, {"03-12 12:30", 1},
        {"03-12 16:00", 2}, // 11
        {"03-13 08:00", 1},  {"03-13 10:00", 16}, {"03-13 11:00", 16}, {"03-13 12:00", 1},
        {"03-13 16:00", 2},                                                                // 12
        {"03-14 08:00", 16}, {"03-14 16:00", 2},                                           // 13
        {"03-18 08:00", 1},  {"03-19 09:00", 2},                                           // 14
        {"03-21 07:00", 2},  {"03-21 08:00", 1},  {"03-21 09:00", 1},  {"03-21 16:00", 2}, // 6, 5
        {"03-22 08:00", 1},  {"03-22 10:00", 16}, {"03-22 10:30", 3},  {"03-22 11:00", 1},
        {"03-22 16:00", 2}, // no error
    };
    for (const auto& [when, art] : bookings)
        f.Book(20, "2024-" + when, art);
    // Zeitmodell 99 on the come names a model that does not exist; code 1 is expected on the 20th.
    f.Book(20, "2024-03-20 08:00", 1, {{"Zeitmodell", 99}});
    f.Book(20, "2024-03-20 16:00", 2);
    f.Shift(21, "2024-03-04", "10:00", "16:00");
    f.Shift(22, "2024-03-04", "08:00", "16:00");
    f.Shift(23, "2024-03-04", "08:00", "16:00");
    for (const int p : {20, 21, 22, 23})
        f.Evaluate(p, 2024, 3, "2024-04-15");

    const std::vector<std::pair<std::string, int>> expected = {
        {"03-04", 5},  {"03-05", 6},  {"03-06", 7},  {"03-07", 8},  {"03-08", 9}, {"03-11", 10},
        {"03-12", 11}, {"03-13", 12}, {"03-14", 13}, {"03-18", 14}, {"03-20", 1}, {"03-21", 5},
    };
    std::string want;
    for (const auto& [day, code] : expected) {
        // Example: "03-04" becomes "20|04.03.2024|5|<text>|", the dump's column order with a
        // trailing separator.
        want += "20|" + day.substr(3, 2) + "." + day.substr(0, 2) + ".2024|" + std::to_string(code)
            + "|" + recording::EvaluationErrorText(code) + "|\n";
        // Besides its row in k_tag_err, each error also lands in the day row's Fehler field.
        EXPECT_HOURS(f.DayValue(20, "2024-" + day, "Fehler"), code);
    }
    want += "21|04.03.2024|2|" + recording::EvaluationErrorText(2) + "|\n";
    want += "22|04.03.2024|4|" + recording::EvaluationErrorText(4) + "|\n";
    want += "23|04.03.2024|4|" + recording::EvaluationErrorText(4) + "|\n";
    // The dump ordered by person and date shows person 20's twelve rows first, then one row for
    // each of persons 21, 22 and 23.
    EXPECT_EQ(f.Dump("k_tag_err", "Persnr, Datum"), want);
    EXPECT_EMPTY(f.DayValue(20, "2024-03-22", "Fehler"));

    // The fallback model is evaluated; the failed choices are not.
    EXPECT_HOURS(f.DayK(21, "2024-03-04", K::Ist), 6);
    EXPECT_EMPTY(f.DayK(22, "2024-03-04", K::Ist));
    // The second errand ends at the come; the first stays open and counts nothing. An errand
    // cut short by a pause has no end either.
    EXPECT_HOURS(f.DayK(20, "2024-03-13", K::Dienstgang), 1);
    // On the 22nd the errand at 10:00 is followed by a pause at 10:30, so no errand hours are
    // counted.
    EXPECT_EMPTY(f.DayK(20, "2024-03-22", K::Dienstgang));
    EXPECT_EQ(recording::EvaluationErrorText(3), "Tages-Kontensatz nicht gefunden");
    EXPECT_EQ(recording::EvaluationErrorText(0), "");
    // Codes outside the known set, such as 0 and 15, are expected to give an empty text.
    EXPECT_EQ(recording::EvaluationErrorText(15), "");

    // Evaluating person 21 again replaces only that person's rows.
    f.Evaluate(21, 2024, 3, "2024-04-15");
    // The dump must be unchanged: person 21's error row is rewritten, and the rows of 20, 22 and
    // 23 stay.
    EXPECT_EQ(f.Dump("k_tag_err", "Persnr, Datum"), want);
}

TEST(EvaluationErrors, AShiftWhoseComeWasNeverSeenRecordsNothing)
{
    // The come lies before the walk over the month's start; its go is reached with no come time.
    EvaluationFixture f;
    // The come on 28 Feb and the go on 2 Mar form one shift whose come lies before the walk that
    // starts the month.
    f.Person(24, 1);
    f.Book(24, "2024-02-28 08:00", 1);
    f.Book(24, "2024-03-02 10:00", 2);
    f.Shift(24, "2024-03-04", "08:00", "16:00");
    f.Evaluate(24, 2024, 3, "2024-04-15");
    // The go with no known come records no error, unlike the go without a come on the 5th in the
    // error test.
    EXPECT_EQ(f.Dump("k_tag_err", "Persnr, Datum"), "");
    // The unrelated shift on the 4th is still evaluated normally: 8 h less the fixed pause.
    EXPECT_HOURS(f.DayK(24, "2024-03-04", K::Ist), 7.5);
}

} // namespace
