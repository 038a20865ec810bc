#include "shell/Scan.h"

#include "day_fraction.h"
#include "shell/Funcs.h"

#include <gtest/gtest.h>

using namespace kavor;

static double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return *EncodeDate(y, mo, d) + *EncodeTime(h, mi, s);
}

static std::string Show(double v)
{
    const DateAndTime dt = DecodeDateTime(v);
    return DateToDMY4(v) + " " + IntToStrZero(dt.time.hour, 2) + ":"
        + IntToStrZero(dt.time.minute, 2) + ":" + IntToStrZero(dt.time.second, 2);
}

TEST(StrToDateTimeLoose, ReadsDayMonthYearAndTimeLeniently)
{
    struct Case
    {
        const char* text;
        const char* expected; // as "dd.mm.yyyy hh:mm:ss"
    };
    const Case cases[] = {
        {"7.3.24 8:30", "07.03.2024 08:30:00"},
        {"07.03.2024", "07.03.2024 00:00:00"},
        {"  7 . 3 . 2024   8 : 30 : 15", "07.03.2024 08:30:15"},
        {"7.3.2024 8.30", "07.03.2024 08:30:00"},
        {"1.13.2024", "01.12.2024 00:00:00"},
        {"32.1.2024", "31.01.2024 00:00:00"},
        {"0.0.0", "01.01.2000 00:00:00"},
        {"5.5.49", "05.05.2049 00:00:00"},
        {"5.5.50", "05.05.1950 00:00:00"},
        {"1.1.5", "01.01.2005 00:00:00"},
        {"1.1.75", "01.01.1975 00:00:00"},
        {"1.1.2024 25:61:99", "01.01.2024 23:59:59"},
        {"-1.1.2024", "31.01.2024 00:00:00"}, // held in 16 bits: -1 is 65535, capped
        {"ä.ö.ü", "01.01.2000 00:00:00"},
        {"1.1.100 12:00", "01.01.0100 12:00:00"}, // before day 0 the time still counts forward
        {"29.2.2024", "29.02.2024 00:00:00"},
        {"$1F.$C.2024", "31.12.2024 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = StrToDateTimeLoose(c.text);
        ASSERT_TRUE(v);
        EXPECT_EQ(Show(*v), c.expected);
    }
}

TEST(StrToDateTimeLoose, WithoutAPointReadsATimeOfDay)
{
    EXPECT_DOUBLE_EQ(*StrToDateTimeLoose("8:30"), *EncodeTime(8, 30));
    EXPECT_DOUBLE_EQ(*StrToDateTimeLoose(""), 0);
    EXPECT_DOUBLE_EQ(*StrToDateTimeLoose("abc"), 0);
    EXPECT_DOUBLE_EQ(*StrToDateTimeLoose("99:99:99"), *EncodeTime(23, 59, 59));
}

TEST(StrToDateTimeLoose, ImpossibleDatesGiveNoValue)
{
    for (const char* text :
         {"31.2.2024", "30.2.", "29.2.2023", "31.4.2024", "1.1.10000", "1.1.65535"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StrToDateTimeLoose(text));
    }
}

TEST(StrToDateTimeLoose, SurvivesAnyText)
{
    std::string huge(200000, '9');
    huge += ".1.2024";
    EXPECT_NO_THROW(StrToDateTimeLoose(huge));
    EXPECT_NO_THROW(StrToDateTimeLoose("\xFF\xFE.\xC3"));
    EXPECT_NO_THROW(StrToDateTimeLoose(std::string("1.1.2024\0 8:00", 14)));
    EXPECT_EQ(At(2024, 3, 7, 8, 30), *StrToDateTimeLoose("7.3.2024 8:30"));
}

TEST(StrToTimeLoose, CapsHoursAndMinutes)
{
    struct Case
    {
        const char* text;
        int hour, minute;
    };
    const Case cases[] = {
        {"7:5", 7, 5},       {"25:99", 23, 59},    {"0800", 23, 0},        {"", 0, 0},
        {"  8 : 30", 8, 30}, {"8.30", 8, 30},      {"-1:00", 23, 0},       {"abc", 0, 0},
        {"  :  ", 0, 0},     {"12:30:45", 12, 30}, {"99999999999", 23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(StrToTimeLoose(c.text), *EncodeTime(c.hour, c.minute));
    }
}

TEST(Scanner, ReadIntSetsScanErrorWhenNoDigitFollows)
{
    const std::u32string text = U"x 12 ab";
    int pos = 1;
    ScanError = 0;
    SkipSet(text, pos, U" ");
    EXPECT_EQ(ScanChar, U'X');
    EXPECT_EQ(ReadInt(text, pos), 0);
    EXPECT_EQ(ScanError, 11);
    pos = 2;
    EXPECT_EQ(ReadIntSkip(text, pos), 12);
    EXPECT_EQ(pos, 6); // on the "a" after the blanks
    EXPECT_EQ(ScanChar, U'A');
    EXPECT_EQ(ScanRawChar, U'a');
    NextChar(text, pos);
    NextChar(text, pos);
    EXPECT_EQ(ScanChar, 13u); // past the end
    EXPECT_EQ(ScanRawChar, 13u);
}
