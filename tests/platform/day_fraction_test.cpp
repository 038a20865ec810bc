/*
 * Tests the day-number encoding: a date is a count of days from 1899-12-30 (day 0), negative
 * before it, with the time of day as the fraction of a day. It also tests decoding, weekdays and
 * the ISO text forms.
 */
#include "day_fraction.h"

#include <gtest/gtest.h>

using namespace kavor;

TEST(DayFraction, EncodesAndDecodesCalendarDates)
{
    struct Case
    {
        int y, m, d;
        double day;
    };
    // 1899-12-31 is day 1, so 1900-01-01 is day 2. The cases also cover a leap day, a negative day
    // and the last day of year 9999.
    const Case cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 2, 29, 36585}, {1899, 12, 29, -1},
        {2024, 3, 4, 45355}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        // The optional is asserted before the dereference on the next line.
        ASSERT_TRUE(EncodeDate(c.y, c.m, c.d));
        EXPECT_EQ(*EncodeDate(c.y, c.m, c.d), c.day);
        const CivilDate back = DecodeDate(c.day);
        EXPECT_EQ(back.year, c.y);
        EXPECT_EQ(back.month, c.m);
        EXPECT_EQ(back.day, c.d);
    }
}

TEST(DayFraction, RefusesDatesOutsideTheCalendar)
{
    // 2023 is not a leap year, so its 29 February is refused like month 13, 31 February and year
    // 0.
    EXPECT_FALSE(EncodeDate(2023, 2, 29));
    EXPECT_FALSE(EncodeDate(2024, 13, 1));
    EXPECT_FALSE(EncodeDate(2024, 2, 31));
    EXPECT_FALSE(EncodeDate(0, 1, 1));
    // The hour must be below 24 and the minute below 60.
    EXPECT_FALSE(EncodeTime(24, 0));
    EXPECT_FALSE(EncodeTime(23, 60));
}

TEST(DayFraction, TimeRoundsToTheMillisecondAndCarriesIntoTheNextDay)
{
    // A value 0.4 ms before midnight after day 45355 (2024-03-04) rounds up to a whole millisecond
    // at midnight, so the date carries over to the 5th and the hour is 0.
    const double almostMidnight = 45355.0 + (86400000.0 - 0.4) / 86400000.0;
    const DateAndTime dt = DecodeDateTime(almostMidnight);
    EXPECT_EQ(dt.date.day, 5);
    EXPECT_EQ(dt.time.hour, 0);
    const ClockTime t = DecodeTime(*EncodeTime(7, 58, 0));
    EXPECT_EQ(t.hour, 7);
    EXPECT_EQ(t.minute, 58);
    EXPECT_EQ(t.second, 0);
}

TEST(DayFraction, DayOfWeekCountsFromSunday)
{
    // Days run from 1 for Sunday to 7 for Saturday, so day -1, a Friday, gives 6.
    EXPECT_EQ(DayOfWeek(0), 7);                    // 1899-12-30 was a Saturday
    EXPECT_EQ(DayOfWeek(*EncodeDate(2024, 3, 4)), 2); // Monday
    EXPECT_EQ(DayOfWeek(-1), 6);
}

TEST(DayFraction, StorageFormsRoundTrip)
{
    const double v = *EncodeDate(2024, 3, 4) + *EncodeTime(7, 58, 12, 345);
    EXPECT_EQ(FormatIsoTimestamp(v), "2024-03-04 07:58:12.345");
    EXPECT_EQ(FormatIsoDate(v), "2024-03-04");
    EXPECT_EQ(FormatIsoTime(v), "07:58:12.345");
    EXPECT_DOUBLE_EQ(*ParseIsoTimestamp("2024-03-04 07:58:12.345"), v);
    // A timestamp without milliseconds parses to the same value as the whole-second encoding.
    EXPECT_EQ(ParseIsoTimestamp("2024-03-04 07:58:12"), *EncodeDate(2024, 3, 4) + *EncodeTime(7, 58, 12));
    EXPECT_FALSE(ParseIsoDate("2024-02-30"));
    EXPECT_FALSE(ParseIsoTime("25:00:00"));
    EXPECT_FALSE(ParseIsoTimestamp("gestern"));
    // Year times 12 plus month: 2024 * 12 + 3 = 24291.
    EXPECT_EQ(MonthIndexOf(v), 2024 * 12 + 3);
}
