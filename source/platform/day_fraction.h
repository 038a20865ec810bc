// day_fraction.h: date and time values as day fractions (days since 1899-12-30 plus the fraction
// of the day), the program's one form of a date-time. Every encode and decode goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavor {

struct CivilDate
{
    int year = 1899;
    int month = 12;
    int day = 30;
};

struct ClockTime
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month); // 0 for a month outside 1..12

// Whole days since 1899-12-30 for a real calendar date; empty for 31.02., month 13, year 0...
std::optional<double> EncodeDate(int year, int month, int day);
// Time of day as a fraction; empty outside 00:00:00.000 to 23:59:59.999.
std::optional<double> EncodeTime(int hour, int minute, int second = 0, int millisecond = 0);

// The calendar date of the whole-day part (toward minus infinity for negative values, as the
// original's decode does for dates before 1899-12-30 only in whole days).
CivilDate DecodeDate(double value);
// The time of day of the fraction, rounded to the millisecond; a fraction that rounds to
// 24:00:00.000 counts as the next day's 00:00 (the caller gets 00:00 and DecodeDate moves on).
ClockTime DecodeTime(double value);

// 1 = Sunday ... 7 = Saturday, as the original's DayOfWeek.
int DayOfWeek(double value);
// Year * 12 + month of the date.
int MonthIndexOf(double value);

// Day fraction split so that date and time agree after millisecond rounding.
struct DateAndTime
{
    CivilDate date;
    ClockTime time;
};
DateAndTime DecodeDateTime(double value);

// Storage forms: "YYYY-MM-DD", "HH:MM:SS" (milliseconds kept as ".mmm" only when not zero),
// "YYYY-MM-DD HH:MM:SS.mmm".
std::string FormatIsoDate(double value);
std::string FormatIsoTime(double value);
std::string FormatIsoTimestamp(double value);
// Reads the three storage forms (and a timestamp without milliseconds, or a bare date); empty
// for anything else.
std::optional<double> ParseIsoDate(std::string_view text);
std::optional<double> ParseIsoTime(std::string_view text);
std::optional<double> ParseIsoTimestamp(std::string_view text);

} // namespace kavor
