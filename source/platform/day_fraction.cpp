/*
 * Converts between calendar values and day fractions: doubles whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. Encoding checks ranges and returns nullopt on
 * invalid fields. Decoding goes through Split, which truncates toward zero and takes the
 * fraction's absolute value as the time, so -1.25 is 1899-12-29 06:00. The ISO parsers build on
 * the encoders, and the formatters on DecodeDateTime.
 */
#include "day_fraction.h"

#include <cmath>
#include <cstdio>

namespace kavor {

// Days between 1899-12-30 (day 0) and 1970-01-01.
static constexpr long long UnixEpochDay = 25569;
static constexpr long long MsPerDay = 86400000;

// Proleptic Gregorian calendar, after H. Hinnant's days_from_civil: valid for every int year.
static long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Counting years from March puts the leap day at the end of the year, so day-of-year needs no
    // leap correction; 1 March gives doy 0.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The result counts days from 1970-01-01, which gives 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

static CivilDate CivilFromDays(long long z)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the civil year after the March-based one.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // An invalid month gives 0, which makes EncodeDate reject every day.
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

std::optional<double> EncodeDate(int year, int month, int day)
{
    // Example: 1970-01-01 gives DaysFromCivil 0, hence 25569; dates before 1899-12-30 come out
    // negative.
    if (year < 1 || year > 9999 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month),
                                             static_cast<unsigned>(day))
                               + UnixEpochDay);
}

std::optional<double> EncodeTime(int hour, int minute, int second, int millisecond)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || millisecond < 0 || millisecond > 999)
        return std::nullopt;
    // Example: 12:00:00.000 is 43200000 ms, half of MsPerDay, so 0.5.
    const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return static_cast<double>(ms) / MsPerDay;
}

// Whole days (toward zero, as the original) and milliseconds of the day, with a fraction that
// rounds up to a full day carried into the day count.
static void Split(double value, long long& days, long long& ms)
{
    // Non-finite values and magnitudes beyond 1e9 days decode as day 0 at midnight instead of
    // reaching the integer conversions.
    if (!std::isfinite(value) || std::fabs(value) > 1e9) {
        days = 0;
        ms = 0;
        return;
    }
    days = static_cast<long long>(std::trunc(value));
    // The time comes from the fraction's distance from zero, so negative values read their time
    // the same way as positive ones.
    ms = std::llround(std::fabs(value - static_cast<double>(days)) * MsPerDay);
    // Example: 0.999999999999 rounds to 86400000 ms and becomes day 1, 00:00:00.000, rather than a
    // 24th hour.
    if (ms >= MsPerDay) {
        ms -= MsPerDay;
        days += value < 0 ? -1 : 1;
    }
}

CivilDate DecodeDate(double value)
{
    return DecodeDateTime(value).date;
}

ClockTime DecodeTime(double value)
{
    return DecodeDateTime(value).time;
}

DateAndTime DecodeDateTime(double value)
{
    long long days = 0;
    long long ms = 0;
    Split(value, days, ms);
    DateAndTime result;
    // Split counts from 1899-12-30, CivilFromDays from 1970-01-01.
    result.date = CivilFromDays(days - UnixEpochDay);
    result.time.millisecond = static_cast<int>(ms % 1000);
    result.time.second = static_cast<int>(ms / 1000 % 60);
    result.time.minute = static_cast<int>(ms / 60000 % 60);
    result.time.hour = static_cast<int>(ms / 3600000);
    return result;
}

int DayOfWeek(double value)
{
    long long days = 0;
    long long ms = 0;
    Split(value, days, ms);
    // Day 0 (1899-12-30) was a Saturday.
    long long w = (days + 6) % 7;
    // C++ % keeps the dividend's sign, so day -7 gives -1, corrected to 6, hence 7 (Saturday).
    if (w < 0)
        w += 7;
    return static_cast<int>(w) + 1;
}

int MonthIndexOf(double value)
{
    const CivilDate d = DecodeDate(value);
    // Consecutive months differ by 1 across year ends, so subtracting two indexes gives the months
    // between them: 2023-12 is 24288, 2024-01 is 24289.
    return d.year * 12 + d.month;
}

std::string FormatIsoDate(double value)
{
    const CivilDate d = DecodeDate(value);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string FormatIsoTime(double value)
{
    const ClockTime t = DecodeTime(value);
    char buf[32];
    // Milliseconds are written only when non-zero; FormatIsoTimestamp always writes them.
    if (t.millisecond != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", t.hour, t.minute, t.second,
                      t.millisecond);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
}

std::string FormatIsoTimestamp(double value)
{
    const DateAndTime dt = DecodeDateTime(value);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", dt.date.year,
                  dt.date.month, dt.date.day, dt.time.hour, dt.time.minute, dt.time.second,
                  dt.time.millisecond);
    return buf;
}

// Reads exactly `width` digits at `pos`.
static bool Digits(std::string_view text, size_t pos, size_t width, int& out)
{
    if (pos + width > text.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

std::optional<double> ParseIsoDate(std::string_view text)
{
    int y = 0, m = 0, d = 0;
    // Only the exact 10-character form YYYY-MM-DD passes; range checks are left to EncodeDate.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text, 0, 4, y)
        || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d))
        return std::nullopt;
    return EncodeDate(y, m, d);
}

std::optional<double> ParseIsoTime(std::string_view text)
{
    int h = 0, mi = 0, s = 0, ms = 0;
    if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !Digits(text, 0, 2, h)
        || !Digits(text, 3, 2, mi) || !Digits(text, 6, 2, s))
        return std::nullopt;
    // Accepts hh:mm:ss with 8 characters or hh:mm:ss.mmm with 12; any other length fails.
    if (text.size() == 12) {
        if (text[8] != '.' || !Digits(text, 9, 3, ms))
            return std::nullopt;
    } else if (text.size() != 8) {
        return std::nullopt;
    }
    return EncodeTime(h, mi, s, ms);
}

std::optional<double> ParseIsoTimestamp(std::string_view text)
{
    // A text shorter than 10 characters reaches ParseIsoDate short and fails there, so text[10]
    // below is in range.
    const auto date = ParseIsoDate(text.substr(0, std::min<size_t>(10, text.size())));
    if (!date)
        return std::nullopt;
    if (text.size() == 10)
        return date;
    // A 'T' as well as a space may separate date and time.
    if (text[10] != ' ' && text[10] != 'T')
        return std::nullopt;
    const auto time = ParseIsoTime(text.substr(11));
    if (!time)
        return std::nullopt;
    // Before day 0 the time counts away from zero, as the whole-day part does.
    return *date < 0 ? *date - *time : *date + *time;
}

} // namespace kavor
