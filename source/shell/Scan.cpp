/*
 * Turns text into the day fractions of `day_fraction.h` through a small shared-state scanner. The
 * text is first decoded to code points. `NextChar` and `SkipSet` then walk it with a 1-based
 * position and leave the current character in the globals `ScanChar` and `ScanRawChar`. `ReadInt`
 * and `ReadWord` consume digits from there. Each reader expects `ScanChar` to already hold the
 * character at `pos`, so the parsers call `SkipSet` or `ReadIntSkip` first, and both of those
 * reload it.
 */
#include "shell/Scan.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "codepage.h"
#include "day_fraction.h"
#include "shell/Funcs.h"

namespace kavor {

// Start as carriage return, the same value the scanner sets past the end, so reading before any
// `NextChar` finds no digit.
char32_t ScanChar = 13;
char32_t ScanRawChar = 13;
int ScanError = 0;

// `NextUtf8` moves `pos` past each character it returns. The byte count reserved is an upper bound
// on the number of code points.
static std::u32string Decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        out += NextUtf8(text, pos);
    return out;
}

void NextChar(std::u32string_view text, int& pos)
{
    ++pos;
    // Position 0 or anything past the last character reads as carriage return, so loops that look
    // for digits or separators stop there.
    if (pos < 1 || static_cast<std::size_t>(pos) > text.size()) {
        ScanChar = ScanRawChar = 13;
        return;
    }
    ScanRawChar = text[static_cast<std::size_t>(pos) - 1];
    // Only ASCII letters are upper-cased, for example 'f' (102) becomes 'F' (70). This is what
    // lets the hexadecimal branch of `ReadInt` test only 'A' to 'F'.
    ScanChar = ScanRawChar >= U'a' && ScanRawChar <= U'z' ? ScanRawChar - 32 : ScanRawChar;
}

void SkipSet(std::u32string_view text, int& pos, std::u32string_view set)
{
    // Stepping back one and then calling `NextChar` re-reads the character at `pos`, so the caller
    // need not have loaded `ScanChar`. The loop ends on the first character outside the set, or
    // once `pos` runs past the end.
    --pos;
    do
        NextChar(text, pos);
    while (set.find(ScanChar) != std::u32string_view::npos
           && static_cast<std::size_t>(pos) <= text.size());
}

int ReadInt(std::u32string_view text, int& pos)
{
    // Unsigned arithmetic: the reading has no overflow check and wraps like a 32-bit integer.
    std::uint32_t sign = 1;
    // A single '-' is taken before an optional '$', so "-$10" gives -16.
    if (ScanChar == U'-') {
        sign = static_cast<std::uint32_t>(-1);
        NextChar(text, pos);
    }
    std::uint32_t value = 0;
    bool any = false;
    if (ScanChar == U'$') {
        NextChar(text, pos);
        for (;;) {
            std::uint32_t digit = 0;
            if (ScanChar >= U'0' && ScanChar <= U'9')
                digit = ScanChar - U'0';
            else if (ScanChar >= U'A' && ScanChar <= U'F')
                digit = ScanChar - U'A' + 10;
            else
                break;
            // The hexadecimal branch accepts "$ff" as 255, because `ScanChar` is upper-cased.
            value = value * 16 + digit;
            any = true;
            NextChar(text, pos);
        }
    } else {
        while (ScanChar >= U'0' && ScanChar <= U'9') {
            value = value * 10 + (ScanChar - U'0');
            any = true;
            NextChar(text, pos);
        }
    }
    if (!any) {
        ScanError = 11;
        value = 0;
    }
    // The sign is 1 or 0xFFFFFFFF, and the unsigned product wraps to the negation: "-12" gives
    // 2^32-12, which reads as -12 as an int. `pos` is left on the first character that is not a
    // digit.
    return static_cast<int>(sign * value);
}

int ReadIntSkip(std::u32string_view text, int& pos)
{
    // Reloads `ScanChar` at `pos` before the leading blanks are skipped. The trailing skip leaves
    // `pos` on the next separator.
    --pos;
    NextChar(text, pos);
    SkipSet(text, pos, U" ");
    const int value = ReadInt(text, pos);
    SkipSet(text, pos, U" ");
    return value;
}

// Numbers of the date and time are held in 16 bits: a negative number becomes a large one.
static std::uint16_t ReadWord(std::u32string_view text, int& pos)
{
    return static_cast<std::uint16_t>(ReadIntSkip(text, pos));
}

std::optional<double> StrToDateTimeLoose(std::string_view utf8)
{
    // Example "7:5": the blank skip stays on '7' and `ReadWord` gives 7. `SkipSet` passes ':' and
    // the next read gives 5, so the result is 7:05.
    const std::u32string text = Decode(utf8);
    int pos = 1;
    int day = 0;
    int month = 0;
    int year = 0;
    // Any '.' anywhere switches on the date part. Without one, `year` stays 0 and only the time is
    // returned.
    if (text.find(U'.') != std::u32string::npos) {
        SkipSet(text, pos, U" ");
        day = ReadWord(text, pos);
        SkipSet(text, pos, U" .");
        month = ReadWord(text, pos);
        SkipSet(text, pos, U" .");
        year = ReadWord(text, pos);
        // A day or month of 0 (also unreadable) becomes 1. Larger values are capped at 31 and 12,
        // so "40" gives day 31 before `EncodeDate` checks it against the month.
        day = day == 0 ? 1 : std::min(day, 31);
        month = month == 0 ? 1 : std::min(month, 12);
        year = FullYear(year);
    }
    SkipSet(text, pos, U" ");
    const int hour = std::min<int>(ReadWord(text, pos), 23);
    SkipSet(text, pos, U" .:");
    const int minute = std::min<int>(ReadWord(text, pos), 59);
    SkipSet(text, pos, U" .:");
    const int second = std::min<int>(ReadWord(text, pos), 59);
    const double time = EncodeTime(hour, minute, second).value_or(0);
    // A year of 0 or below, including the no-dot case, returns the time alone.
    if (year <= 0)
        return time;
    const auto date = EncodeDate(year, month, day);
    // `EncodeDate` rejects the date, for example a capped day that its month lacks, and the caller
    // gets an empty result rather than a time.
    if (!date)
        return std::nullopt;
    // Before day 0 the time counts away from zero, as the whole-day part does.
    return *date < 0 ? *date - time : *date + time;
}

// Only hours and minutes are read, with seconds fixed at 0. Because '.' is a separator here,
// "8.30" gives 08:30.
double StrToTimeLoose(std::string_view utf8)
{
    const std::u32string text = Decode(utf8);
    int pos = 1;
    SkipSet(text, pos, U" ");
    const int hour = std::min<int>(ReadWord(text, pos), 23);
    SkipSet(text, pos, U" .:");
    const int minute = std::min<int>(ReadWord(text, pos), 59);
    return EncodeTime(hour, minute, 0).value_or(0);
}

} // namespace kavor
