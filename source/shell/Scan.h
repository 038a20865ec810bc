// Scan.h: the character scanner of the lenient date and time parsers, and the parsers.
// The scanner works on characters (code points); positions are 1-based character positions.
#pragma once

#include <optional>
#include <string_view>

namespace kavor {

// Scanner state shared by all its users: the current character upper-cased ("a".."z" only) and
// as written; both are carriage return (13) once the position is outside the text.
extern char32_t ScanChar;
extern char32_t ScanRawChar;
// Set to 11 by ReadInt when it finds no digit; never reset.
extern int ScanError;

// pos := pos + 1 and the character there read into ScanChar/ScanRawChar.
void NextChar(std::u32string_view text, int& pos);
// Re-reads the character at pos, then moves on while ScanChar is in `set`; ends on the first
// character not in the set (or past the end).
void SkipSet(std::u32string_view text, int& pos, std::u32string_view set);
// An integer starting at ScanChar: "-" for negative, "$" for hexadecimal; 0 (and ScanError 11)
// when no digit follows. Wraps around silently on overflow like a 32-bit integer.
int ReadInt(std::u32string_view text, int& pos);
// ReadInt with blanks skipped before and after.
int ReadIntSkip(std::u32string_view text, int& pos);

// "d.m.y h:m:s" read leniently: day, month, hour, minute and second capped to their ranges, a
// two-digit year below 50 in 2000.., from 50 in 1900..; without a "." only the time of day is
// read. Empty when the capped day does not exist in its month ("31.2.2024") or the year is past
// 9999; the caller decides what that means.
std::optional<double> StrToDateTimeLoose(std::string_view text);
// "h:m" read leniently, hours capped at 23 and minutes at 59 ("25:99" 23:59, "0800" 23:00);
// unreadable text gives 00:00.
double StrToTimeLoose(std::string_view text);

} // namespace kavor
