// Funcs.h: the small text, number and date helpers every part of the program shares. Text is
// UTF-8; "character" means one code point, so widths, cuts and padding never split a sequence.
// Dates and times are day fractions (day_fraction.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace kavor {

// ---- Number-format switches -------------------------------------------------------------------

// Replaces the decimal point in FloatToStrW.
inline constexpr char DecimalChar = ',';
// While true, FloatToStrW writes the German number format with thousands dots. Only a report
// script switches it on, and every script run restores the value it found.
extern bool ThousandsSeparators;

// ---- Numbers to text --------------------------------------------------------------------------

// The decimal text, right-aligned with blanks to `width`; a longer text is never cut.
std::string IntToStrW(int value, int width);
// IntToStrW with every blank turned into "0" (so -5 and 3 give "0-5").
std::string IntToStrZero(int value, int width);
// Fixed point with `decimals` digits. The value is judged on its decimal expansion to 18
// significant digits and rounded half away from zero at the last kept decimal, so 2.675 (stored
// just below the half) writes "2,67". Without ThousandsSeparators: right-aligned with blanks to
// `width`, cut to 30 characters, the point written as DecimalChar ("   1234,50"). With them:
// "1.234,50", width ignored, cut to 30 characters. A value that rounds to zero has no sign.
std::string FloatToStrW(double value, int width, int decimals);
inline int BoolToInt(bool flag)
{
    return flag ? 1 : 0;
}

// ---- Text to numbers (never fail: unreadable text gives 0) ------------------------------------

// "abc12x3" 12, " +7" 7, "--5" 0, "x$1f" 31 (hexadecimal after "$", anything before it ignored);
// empty, unreadable or outside the int range: 0.
int StrToIntDef0(std::string_view text);
// "," and "." both mean the decimal point: "12,5" 12.5, "€ 7.25" 7.25, "12 Std" 12; two points
// ("1.234,50"), "-" alone, or no digits: 0. Exponents are not read.
double StrToFloatDef0(std::string_view text);

// ---- Rounding and limits ----------------------------------------------------------------------

// Hours to two decimals for storage: ties and values below a half by less than 1e-12 go up
// (0.125 -> 0.13, 2.675 -> 2.68, -0.125 -> -0.12). Computed in extended precision.
double Round2(double x);
// The same with n decimals (n from 0 to 37).
double RoundN(std::uint8_t n, double x);
// A day fraction to the nearest whole minute; an exact half minute goes to the even minute.
double RoundToMinute(double t);
// max(lo, min(v, hi)): lo wins when lo > hi.
int Clamp(int v, int lo, int hi);

// ---- Upper case, search keys, blanks ----------------------------------------------------------

// "a".."z" upper-cased, umlauts spelled out ("Größe" -> "GROESSE"); other characters unchanged.
std::string UpperAscii(std::string_view text);
// "a".."z" and "ä", "ö", "ü" upper-cased; "ß" and everything else unchanged ("Größe" -> "GRÖßE").
std::string UpperUmlaut(std::string_view text);
// The key a filter text is matched with: as UpperAscii, "." read as ",", blanks and "-" dropped,
// "µ" as "U" ("Groß-Küche" and "GROSSKUECHE" match, so do "1.5" and "1,5").
std::string SearchKey(std::string_view text);
// Without leading and trailing blanks (code 32 only: tabs stay).
std::string TrimBlanks(std::string_view text);
// True when a character other than the blank is present.
bool HasNonBlank(std::string_view text);
// n = 0: unchanged; otherwise padded with blanks and cut to exactly n characters (n < 0: empty).
std::string PadRightCut(std::string_view text, int n);
std::string RepeatStr(std::string_view text, std::uint8_t n);

// ---- File names -------------------------------------------------------------------------------

// The file name's extension replaced: the name part is cut before its first "." and `ext`
// appended with one "." ("a.b.c" and "x" -> "a.x"). Only the last path element is looked at, so
// a folder such as ".config" or "v1.2" stays whole.
std::string ForceExt(std::string_view name, std::string_view ext);
// A non-empty path that does not end with a folder separator gets the platform's one ("\" on
// Windows, "/" elsewhere); either separator counts as present. Empty stays empty.
std::string AddBackslash(std::string_view path);

// ---- Tokenizer --------------------------------------------------------------------------------

// The state of the one program-wide tokenizer. Len and Pos count bytes of the UTF-8 text; Pos is
// 1-based and always at the start of a character. Delims holds delimiter characters.
struct GWType
{
    std::string Text;
    int Len = 0;
    int Pos = 1;
    std::u32string Delims;
};

// Shared by every caller: FirstToken sets it up anew, so a caller that interleaves its own
// InitTokenizer/NextToken sequence with FirstToken loses its place.
extern GWType Tokenizer;

void InitTokenizer(std::string_view text, std::u32string_view delims);
// The next run of non-delimiters after skipping delimiters; empty when none is left. Empty
// tokens never occur.
std::string NextToken();
// The key of a "key; description" text: up to the first ";" after leading ";", not trimmed
// ("12 ;x" -> "12 ", "; abc" -> " abc").
std::string FirstToken(std::string_view text);

// ---- Dates and times to text ------------------------------------------------------------------

std::string DateToISO(double date);     // "2024-03-07"
std::string DateToDMY4(double date);    // "07.03.2024"
std::string DateToDMY2(double date);    // "07.03.24"; 2100 gives "07.03.100"
std::string DateTimeToDMYHM(double dt); // "07.03.2024 08:30", seconds dropped; 0 -> 16 blanks
std::string TimeToHHMM(double t);       // "07:05"
int IsoDayOfWeek(double date);          // Monday 1 ... Sunday 7
// Days of the date's month (28 to 31); 0 for a date below 1 or past 31.12.9999.
int DaysInMonth(double date);
// Length of the overlap of [s1, e1] and [s2, e2], 0 when they do not overlap or an interval is
// reversed.
double Overlap(double s1, double e1, double s2, double e2);

// ---- Dates and times as a clerk types them ----------------------------------------------------

// A two-digit year as the program reads it everywhere: below 50 in 2000.., 50 to 99 in 1900..;
// other years stay.
int FullYear(int year);
// A typed date: "d.m.yyyy" or "d.m.yy" (day and month with one or two digits), or digits only,
// "ddmmyyyy" or "ddmmyy" ("17112026" and "171126" are 17.11.2026). Empty for any other text and
// for a day that does not exist; a year cut short ("18.11.202") is no year 202.
std::optional<double> ParseTypedDate(std::string_view text);
// The German refusal of a typed date that is no day (asks for a date when the text is blank).
std::string TypedDateRefusal(std::string_view text);
// A typed time "hh:mm" (one-digit hours too, blanks around; as the mask "00:00" shows it):
// 00:00 to 23:59. Empty for a blank text (the mask's "  :  " included); a German refusal for
// anything else.
Result<std::optional<double>> ParseTypedTime(std::string_view text);

} // namespace kavor
