/*
 * Checks the shell's free helper functions against fixed tables of inputs and expected outputs.
 * The helpers cover integer and decimal formatting with the "," decimal comma, lenient reading of
 * numbers from text, rounding for storage versus display, upper-casing and search keys for German
 * text, padding, path edits, the shared tokenizer, date and time texts, typed date and time input,
 * calendar arithmetic and interval overlap. Most tests loop over a local Case array and wrap each
 * check in SCOPED_TRACE, so a failure names its input. ThousandsSeparators and the tokenizer are
 * state shared across calls, so the tests that touch them reset or re-initialise it. The last test
 * feeds random bytes to every text helper and checks only invariants.
 */
#include "shell/Funcs.h"

#include "codepage.h"
#include "day_fraction.h"
#include "shell/Scan.h"
#include "shell/Tools.h"

#include <climits>
#include <cmath>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

using namespace kavor;

// Dereferences the result of EncodeDate without a check, so every caller must pass a real calendar
// date; the tests use it to build expected day values.
static double Date(int y, int m, int d)
{
    return *EncodeDate(y, m, d);
}

// Restores the program-wide number switch after a test that turns it on.
struct ThousandsOn
{
    ThousandsOn() { ThousandsSeparators = true; }
    // Resets to false instead of to the earlier value, so every test assumes the switch starts
    // off.
    ~ThousandsOn() { ThousandsSeparators = false; }
};

// IntToStrW left-pads with blanks and IntToStrZero with zeros up to the width. A text already as
// long as the width, or a zero or negative width, leaves the number unchanged. Zero padding goes
// in front of the sign, so -42 in width 5 becomes "00-42", not "-0042".
TEST(IntToStr, PadsButNeverCuts)
{
    struct Case
    {
        int value, width;
        const char* w;
        const char* zero;
    };
    // INT_MIN is listed because it has no positive counterpart; all eleven characters must come
    // out.
    const Case cases[] = {
        {-42, 5, "  -42", "00-42"}, {123456, 3, "123456", "123456"},
        {0, 2, " 0", "00"},         {7, 2, " 7", "07"},
        {2005, 4, "2005", "2005"},  {123, 2, "123", "123"},
        {-5, 3, " -5", "0-5"},      {5, 0, "5", "5"},
        {5, -3, "5", "5"},          {INT_MIN, 0, "-2147483648", "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IntToStrW(c.value, c.width), c.w);
        EXPECT_EQ(IntToStrZero(c.value, c.width), c.zero);
    }
}

TEST(FloatToStrW, RoundsHalfAwayFromZeroOnEighteenDigits)
{
    struct Case
    {
        double value;
        int width, decimals;
        const char* text;
    };
    // A result that rounds to zero loses its sign, as -0.001 gives "0,00". A carry can lengthen
    // the integer part, as 99.995 gives "100,00". A negative width or negative decimals act as
    // zero, so 1.5 gives "2".
    const Case cases[] = {
        {1234.5, 10, 2, "   1234,50"},
        {1234.5, 0, 2, "1234,50"},
        {-0.005, 0, 2, "-0,01"}, // stored a little above the half in magnitude
        {2.675, 0, 2, "2,67"},   // stored a little below the half
        {1.005, 0, 2, "1,00"},   // likewise
        {0.125, 0, 2, "0,13"},   // an exact tie goes away from zero
        {-0.125, 0, 2, "-0,13"},
        {0.5, 0, 0, "1"},
        {2.5, 0, 0, "3"}, // not to even
        {-2.5, 4, 0, "  -3"},
        {9.995, 0, 2, "9,99"},
        {99.995, 0, 2, "100,00"}, // stored above the half: the carry adds a digit
        {-0.001, 0, 2, "0,00"},   // rounds to zero: no sign
        {0, 6, 1, "   0,0"},
        {0.000123, 0, 5, "0,00012"},
        {7, 3, 0, "  7"},
        {1e30, 0, 2, "100000000000000002000000000000"}, // cut to 30; digits past 18 are zeros
        {1.5, -1, -2, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloatToStrW(c.value, c.width, c.decimals), c.text);
    }
}

// The padded text is cut to thirty characters, so a width of 40 leaves only blanks and the digits
// are lost.
TEST(FloatToStrW, CutsToThirtyCharactersAfterPadding)
{
    EXPECT_EQ(FloatToStrW(1.5, 40, 1), std::string(30, ' '));
    // Fifty decimals expand to eighteen significant digits, then zeros up to the thirty-character
    // cut: "0," plus eighteen digits plus ten zeros.
    EXPECT_EQ(FloatToStrW(1.0 / 3, 0, 50), "0,3333333333333333150000000000");
    // A text longer than the width gets no blanks, however many decimals make it long.
    EXPECT_EQ(FloatToStrW(1.0 / 3, 1000000000, 2000000000), "0,3333333333333333150000000000");
    // With the width above the decimals, the padding wins and the cut to thirty leaves nothing but
    // blanks.
    EXPECT_EQ(FloatToStrW(1.0 / 3, 2000000000, 1000000000), std::string(30, ' '));
}

// With ThousandsSeparators on, integer digits are grouped in threes by "." and the width argument
// has no effect. Rounding is unchanged, so 2.675 still gives "2,67" and 999.995 carries into a new
// group.
TEST(FloatToStrW, ThousandsSeparatorsGiveTheGermanNumberFormat)
{
    // Keeps the switch on for the whole test and clears it when the scope is left, even after
    // failed expectations.
    ThousandsOn on;
    struct Case
    {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {1234.5, 2, "1.234,50"}, {-1234567.891, 2, "-1.234.567,89"}, {999.995, 2, "1.000,00"},
        {123, 0, "123"},         {123456, 1, "123.456,0"},           {0.5, 0, "1"},
        {2.675, 2, "2,67"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloatToStrW(c.value, 20, c.decimals), c.text); // the width is ignored
    }
}

// The expected values pin down a lenient reader. Leading junk is skipped, reading stops at the
// first character that does not fit, "$" switches to hexadecimal, and any overflow or text without
// digits gives 0.
TEST(StrToIntDef0, ReadsLenientlyAndGivesZeroForAnythingElse)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // Traced: "abc12x3" gives 12; "-$10" reads hex 10 as 16 and drops the sign; "$FG" stops at G
    // after reading F as 15; "$80000000" is above INT_MAX and gives 0, while "-2147483648" still
    // fits as INT_MIN.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"2147483648", 0},
        {"0012", 12},
        {"$ff", 255},
        {"abc12x3", 12},
        {" +7", 7},
        {"--5", 0},
        {"12-3", 12},
        {"x$1f", 31},
        {"-$10", 16},
        {"-2147483648", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483649", 0},
        {"$", 0},
        {"$7FFFFFFF", INT_MAX},
        {"$80000000", 0},
        {"$FG", 15},
        {"$g", 0},
        {"Größe 12", 12},
        {"99999999999999999999999", 0},
        {"-12", -12},
        {"1$2", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntDef0(c.text), c.value);
    }
    // A hundred thousand digits give 0 like any shorter overflow.
    EXPECT_EQ(StrToIntDef0(std::string(100000, '7')), 0);
}

// Either "," or "." is read as the decimal point, but a second separator makes the whole text
// unreadable and gives 0, as with "1.234,50" and "1,2,3".
TEST(StrToFloatDef0, TakesCommaAndPointAsTheDecimalPoint)
{
    struct Case
    {
        const char* text;
        double value;
    };
    // Leading junk is skipped and a trailing non-digit ends the number. No exponent is read, so
    // "1e5" gives 1 and "12 Std" gives 12.
    const Case cases[] = {
        {"-2,5", -2.5},   {"1.234,50", 0},   {"12 Std", 12}, {"", 0},   {"12,5", 12.5},
        {"€ 7.25", 7.25}, {"-", 0},          {",5", 0.5},    {"5,", 5}, {"1e5", 1},
        {"abc", 0},       {"--1", 0},        {"-1-2", -1},   {".", 0},  {"-,", 0},
        {"1,2,3", 0},     {"x-0,25", -0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToFloatDef0(c.text), c.value);
    }
    EXPECT_EQ(StrToFloatDef0("1" + std::string(400, '0')), 0); // beyond double: unreadable
}

// Round2 and RoundN(2, …) add a small upward lift before rounding, about 1e-12 as the RoundN(37)
// case below shows. That is why 2.675 becomes 2.68 and 0.0049999999999 reaches 0.01, while
// 0.0049999999 lies too far below to be lifted.
TEST(Round2, LiftsHalvesUpwardsForStorage)
{
    struct Case
    {
        double x, rounded;
    };
    // The lift always points upward, so negative ties round toward zero: -0.125 gives -0.12 and
    // -1.005 gives -1.0.
    const Case cases[] = {
        {0.125, 0.13},           {-0.125, -0.12},   {1.005, 1.01},       {-1.005, -1.0},
        {0.0049999999999, 0.01}, {2.675, 2.68},     {0.0049999999, 0.0}, {-0.005, 0.0},
        {7.994999, 7.99},        {123.456, 123.46},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // The comparisons use a tolerance because results such as 0.13 have no exact binary form.
        EXPECT_NEAR(Round2(c.x), c.rounded, 1e-9);
        EXPECT_NEAR(RoundN(2, c.x), c.rounded, 1e-9);
    }
    // Storage and display round differently just below a half.
    EXPECT_NEAR(Round2(2.675), 2.68, 1e-9);
    // FloatToStrW adds no lift, which is why the stored 2.68 and the shown "2,67" differ.
    EXPECT_EQ(FloatToStrW(2.675, 0, 2), "2,67");
}

TEST(Round2, NeverGivesNegativeZero)
{
    // A small negative value rounds to zero; a -0.0 would be kept by the formula language
    // and shown as "-0,00".
    for (const double x : {-0.001, -0.004, -0.005, -1e-13, -0.0}) {
        SCOPED_TRACE(x);
        // signbit is needed here because EXPECT_EQ would treat -0.0 and 0.0 as equal.
        EXPECT_FALSE(std::signbit(Round2(x)));
        for (const std::uint8_t n : {0, 1, 2})
            EXPECT_FALSE(std::signbit(RoundN(n, x)));
    }
    // With no decimals, -0.4 also rounds to zero and must come out positive.
    EXPECT_FALSE(std::signbit(RoundN(0, -0.4)));
}

// The upward lift turns -2.5 into a value just above it, which rounds to -2, while 2.5 becomes
// just above 2.5 and rounds to 3.
TEST(RoundN, RoundsToAnyNumberOfDecimals)
{
    EXPECT_EQ(RoundN(0, 2.5), 3.0);
    EXPECT_EQ(RoundN(0, -2.5), -2.0);
    EXPECT_EQ(RoundN(0, 3.4999), 3.0);
    EXPECT_NEAR(RoundN(3, 1.0005), 1.001, 1e-12);
    EXPECT_NEAR(RoundN(1, 0.05), 0.1, 1e-12);
    // With many decimals the lift itself survives the rounding.
    EXPECT_NEAR(RoundN(37, 1.234), 1.234 + 1e-12, 1e-15);
    // 255 is the largest count the std::uint8_t parameter can hold, and the result is still the
    // lifted value.
    EXPECT_NEAR(RoundN(255, 1.234), 1.234 + 1e-12, 1e-15);
}

TEST(RoundToMinute, RoundsToTheNearestMinute)
{
    // A day is 1.0 and a second is 1/86400. So 500 seconds (8:20) rounds down to 8/1440 and 520
    // seconds (8:40) up to 9/1440. With a date added, the fraction still rounds on its own and the
    // 29 extra seconds fall back to 7:30.
    const double second = 1.0 / 86400;
    EXPECT_DOUBLE_EQ(RoundToMinute(500 * second), 8.0 / 1440); // 8:20 -> 8
    EXPECT_DOUBLE_EQ(RoundToMinute(520 * second), 9.0 / 1440); // 8:40 -> 9
    EXPECT_DOUBLE_EQ(RoundToMinute(Date(2024, 3, 4) + 7.5 / 24 + 29 * second),
                     Date(2024, 3, 4) + 7.5 / 24);
}

TEST(Clamp, LowerBoundWins)
{
    EXPECT_EQ(Clamp(5, 0, 10), 5);
    EXPECT_EQ(Clamp(-5, 0, 10), 0);
    EXPECT_EQ(Clamp(50, 0, 10), 10);
    // With the bounds swapped, the lower bound is applied last, so the result is 10, not 0.
    EXPECT_EQ(Clamp(5, 10, 0), 10);
}

// UpperAscii spells umlauts and ß out as two letters, and UpperUmlaut keeps them as upper-case
// umlauts with ß unchanged. SearchKey also spells them out, drops blanks and "-", and turns "."
// into ",".
TEST(UpperCase, SpellsOutOrKeepsUmlauts)
{
    struct Case
    {
        const char* text;
        const char* ascii;
        const char* umlaut;
        const char* key;
    };
    // Other non-ASCII letters and broken bytes pass through all three unchanged; µ stays µ except
    // in the key, where it becomes U.
    const Case cases[] = {
        {"Größe", "GROESSE", "GRÖßE", "GROESSE"},
        {"äÄöÖüÜß", "AEAEOEOEUEUESS", "ÄÄÖÖÜÜß", "AEAEOEOEUEUESS"},
        {"Haupt-Lager Süd", "HAUPT-LAGER SUED", "HAUPT-LAGER SÜD", "HAUPTLAGERSUED"},
        {"é è ñ", "é è ñ", "é è ñ", "éèñ"},
        {"1.5 µm", "1.5 µM", "1.5 µM", "1,5UM"},
        {"a\xFF"
         "b",
         "A\xFF"
         "B",
         "A\xFF"
         "B",
         "A\xFF"
         "B"}, // broken bytes pass unchanged
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(UpperAscii(c.text), c.ascii);
        EXPECT_EQ(UpperUmlaut(c.text), c.umlaut);
        EXPECT_EQ(SearchKey(c.text), c.key);
    }
    EXPECT_EQ(SearchKey("Groß-Küche"), SearchKey("GROSSKUECHE"));
    EXPECT_EQ(SearchKey("1.5"), SearchKey("1,5"));
}

// Only the space character counts as blank. A tab is kept by TrimBlanks at both ends and counts as
// content for HasNonBlank.
TEST(Blanks, OnlyTheBlankCounts)
{
    EXPECT_EQ(TrimBlanks("  \tab c\t  "), "\tab c\t");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks(""), "");
    EXPECT_FALSE(HasNonBlank(""));
    EXPECT_FALSE(HasNonBlank("    "));
    EXPECT_TRUE(HasNonBlank("  x "));
    EXPECT_TRUE(HasNonBlank("\t"));
}

// PadRightCut counts UTF-8 characters, not bytes. So "Grüße" cut to 3 keeps both bytes of ü, and
// "ü" padded to 2 gets one blank. A length of 0 returns the text unchanged and a negative length
// gives an empty text.
TEST(PadRightCut, CountsCharacters)
{
    struct Case
    {
        const char* text;
        int n;
        const char* result;
    };
    const Case cases[] = {
        {"abc", 5, "abc  "}, {"abcdef", 3, "abc"}, {"abc", 0, "abc"}, {"Grüße", 3, "Grü"},
        {"ü", 2, "ü "},      {"abc", -1, ""},      {"", 2, "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PadRightCut(c.text, c.n), c.result);
    }
    EXPECT_EQ(RepeatStr("ab", 3), "ababab");
    EXPECT_EQ(RepeatStr("ab", 0), "");
    EXPECT_EQ(RepeatStr("-", 255).size(), 255u);
}

// ForceExt replaces everything from the first "." of the last path part onward, so "a.b.c" becomes
// "a.x". It takes the extension with or without its dot.
TEST(ForceExt, ChangesOnlyTheFileName)
{
    struct Case
    {
        const char* name;
        const char* ext;
        const char* result;
    };
    // Both "/" and "\\" end a folder name. A name ending in a separator has an empty file part, so
    // the extension is appended after it.
    const Case cases[] = {
        {"report.txt", "qrd", "report.qrd"},
        {"report", ".qrd", "report.qrd"},
        {"a.b.c", "x", "a.x"},
        // A "." in a folder name must not swallow the rest of the path.
        {"/home/anna/.config/kavor/druck", "cfg", "/home/anna/.config/kavor/druck.cfg"},
        {"C:\\Daten.alt\\liste.txt", ".cfg", "C:\\Daten.alt\\liste.cfg"},
        {"/srv/v1.2/", "cfg", "/srv/v1.2/.cfg"},
        {"", "txt", ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ForceExt(c.name, c.ext), c.result);
    }
    // A 500-character folder name must come through whole, with only the file part changed.
    const std::string longName = "/" + std::string(500, 'x') + "/datei.txt";
    EXPECT_EQ(ForceExt(longName, "pdf"), "/" + std::string(500, 'x') + "/datei.pdf");
}

// The appended separator is the platform's preferred one. A text already ending in "/" or "\\" is
// left alone on every platform, and an empty text stays empty instead of becoming a root.
TEST(AddBackslash, AppendsTheSeparatorOnce)
{
    const std::string sep(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_EQ(AddBackslash(""), "");
    EXPECT_EQ(AddBackslash("Daten"), "Daten" + sep);
    EXPECT_EQ(AddBackslash("C:\\Daten\\"), "C:\\Daten\\");
    EXPECT_EQ(AddBackslash("/srv/daten/"), "/srv/daten/");
}

// FirstToken splits on ";" and skips leading separators but keeps blanks inside the token, so "12
// ;x" gives "12 " and "; abc" gives " abc".
TEST(Tokenizer, FirstTokenReadsTheKeyOfALookupText)
{
    struct Case
    {
        const char* text;
        const char* token;
    };
    const Case cases[] = {
        {"123; text", "123"}, {"; abc", " abc"}, {"12 ;x", "12 "},     {"", ""},
        {";;12;3", "12"},     {";;;", ""},       {"Müller", "Müller"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FirstToken(c.text), c.token);
    }
}

// The delimiters are passed as a UTF-32 set of single characters, so a run of any of them counts
// as one gap and the multibyte "·" works as one delimiter. Once the text is used up, NextToken
// keeps returning an empty text.
TEST(Tokenizer, SkipsDelimiterRunsAndNeverGivesEmptyTokens)
{
    InitTokenizer(",a,,b c,", U", ");
    EXPECT_EQ(NextToken(), "a");
    EXPECT_EQ(NextToken(), "b");
    EXPECT_EQ(NextToken(), "c");
    EXPECT_EQ(NextToken(), "");
    EXPECT_EQ(NextToken(), "");

    InitTokenizer("Kühn·Meier·ü", U"·");
    EXPECT_EQ(NextToken(), "Kühn");
    EXPECT_EQ(NextToken(), "Meier");
    EXPECT_EQ(NextToken(), "ü");
    EXPECT_EQ(NextToken(), "");
}

// FirstToken re-initialises the one tokenizer that InitTokenizer set up, so a caller in the middle
// of its own sequence must not call it. The next NextToken continues on "x;y".
TEST(Tokenizer, FirstTokenTakesOverTheSharedTokenizer)
{
    InitTokenizer("a,b,c", U",");
    EXPECT_EQ(NextToken(), "a");
    EXPECT_EQ(FirstToken("x;y"), "x");
    EXPECT_EQ(NextToken(), "y"); // the caller's own sequence has lost its place
}

TEST(DateTexts, WriteFixedFormats)
{
    const double d = Date(2024, 3, 7);
    EXPECT_EQ(DateToISO(d), "2024-03-07");
    EXPECT_EQ(DateToDMY4(d), "07.03.2024");
    EXPECT_EQ(DateToDMY2(d), "07.03.24");
    EXPECT_EQ(DateToDMY2(Date(1999, 12, 31)), "31.12.99");
    EXPECT_EQ(DateToDMY2(Date(2005, 1, 1)), "01.01.05");
    // The short year is not cut to two digits: 2100 comes out as "100".
    EXPECT_EQ(DateToDMY2(Date(2100, 1, 1)), "01.01.100");
    EXPECT_EQ(DateToISO(Date(100, 1, 1)), "0100-01-01");
    EXPECT_EQ(DateToDMY4(Date(9999, 12, 31)), "31.12.9999");

    // A value of 0 counts as no date and gives sixteen blanks, the width of the filled form. By
    // contrast, 0.25 reads as 06:00 on day zero, 30.12.1899. Seconds are dropped rather than
    // rounded, so 08:30:59 shows as 08:30.
    EXPECT_EQ(DateTimeToDMYHM(0), std::string(16, ' '));
    EXPECT_EQ(DateTimeToDMYHM(d + *EncodeTime(8, 30, 59)), "07.03.2024 08:30");
    EXPECT_EQ(DateTimeToDMYHM(0.25), "30.12.1899 06:00");
    EXPECT_EQ(TimeToHHMM(*EncodeTime(7, 5)), "07:05");
    EXPECT_EQ(TimeToHHMM(d + *EncodeTime(23, 59, 59)), "23:59");
    EXPECT_EQ(TimeToHHMM(0), "00:00");
}

// Dates as a clerk types them: with dots or as digits only, two-digit years read as the
// lenient date reader reads them (below 50 in 20xx).
TEST(TypedDate, DotsOrDigitsGiveTheDayAnythingElseNothing)
{
    struct Case
    {
        const char* text;
        double day; // 0: refused
    };
    // A day of 0 marks a refused text. Digits alone must be exactly six or eight (DDMMYY or
    // DDMMYYYY), and with dots the year needs two or four digits. A date that does not exist, such
    // as 29.02.2026, is refused rather than rolled over.
    const Case cases[] = {
        {"17.11.2026", Date(2026, 11, 17)},
        {" 1.2.2026 ", Date(2026, 2, 1)},
        {"17.11.26", Date(2026, 11, 17)},
        {"17.11.49", Date(2049, 11, 17)},
        {"17.11.50", Date(1950, 11, 17)},
        {"17112026", Date(2026, 11, 17)},
        {"171126", Date(2026, 11, 17)},
        {"010199", Date(1999, 1, 1)},
        {"29022024", Date(2024, 2, 29)},
        {"29022026", 0}, // no such day
        {"1711202", 0},  // seven digits: no form
        {"17112", 0},
        {"1711", 0},
        {"17.11.202", 0}, // a year cut short
        {"17.11.2", 0},
        {"02.11.202603.11.2026", 0},
        {"17.11.", 0},
        {"17 11 2026", 0},
        {"17.Nov.2026", 0},
        {"-1.11.2026", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> day = ParseTypedDate(c.text);
        // ASSERT ends the test on a wrong presence, so *day is read only when a value was
        // expected.
        ASSERT_EQ(day.has_value(), c.day != 0);
        if (day) {
            EXPECT_EQ(*day, c.day);
        }
    }
    // The refusal quotes the text without its outer blanks, while an all-blank text gets a
    // different prompt asking for a date.
    EXPECT_EQ(TypedDateRefusal(" 31.02.2024 "),
              "'31.02.2024' ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.");
    EXPECT_EQ(TypedDateRefusal("  "), "Bitte ein Datum als TT.MM.JJJJ eingeben.");
    // FullYear follows the below-50 rule, mapping 0 to 2000 and 99 to 1999, and leaves four-digit
    // years as they are.
    EXPECT_EQ(FullYear(0), 2000);
    EXPECT_EQ(FullYear(99), 1999);
    EXPECT_EQ(FullYear(2026), 2026);
}

// ParseTypedTime returns a result whose value is itself optional. An empty mask gives an empty
// time, while an unreadable text is an error that quotes the input. The mask's blank before the
// colon stands for a missing leading zero, but "07:3" and "0730" are refused.
TEST(TypedTime, MaskTextGivesTheTimeOfDay)
{
    EXPECT_EQ(**ParseTypedTime("07:30"), *EncodeTime(7, 30));
    EXPECT_EQ(**ParseTypedTime("7 :30"), *EncodeTime(7, 30)); // the mask's blank
    EXPECT_EQ(**ParseTypedTime("23:59"), *EncodeTime(23, 59));
    EXPECT_FALSE(*ParseTypedTime("  :  ")); // empty, not refused
    EXPECT_FALSE(*ParseTypedTime(""));
    for (const char* bad : {"24:00", "25:75", "07:60", "7", "07:3", "0730", "ab:cd", "-1:30"}) {
        SCOPED_TRACE(bad);
        const auto t = ParseTypedTime(bad);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.Error(),
                  "'" + std::string(bad)
                      + "' ist keine gültige Uhrzeit. Erlaubt sind 00:00 bis 23:59.");
    }
}

// IsoDayOfWeek numbers Monday 1 to Sunday 7. Day 0 of the scale, 30.12.1899, is a Saturday, and
// 24.12.1899 is a negative day value that still comes out as Sunday.
TEST(Calendar, IsoDayOfWeekAndDaysInMonth)
{
    struct Day
    {
        int y, m, d, iso;
    };
    const Day days[] = {
        {2024, 3, 4, 1},   {2024, 3, 10, 7}, {2023, 1, 1, 7},   {2023, 12, 31, 7}, {2024, 1, 1, 1},
        {2024, 12, 31, 2}, {2021, 1, 1, 5},  {1899, 12, 30, 6}, {1899, 12, 24, 7},
    };
    for (const auto& c : days) {
        SCOPED_TRACE(DateToISO(Date(c.y, c.m, c.d)));
        EXPECT_EQ(IsoDayOfWeek(Date(c.y, c.m, c.d)), c.iso);
    }

    struct Month
    {
        double date;
        int days;
    };
    // DaysInMonth gives 0 for any value below day 1 (0, 0.5 and -5) and for 1e12, far past 9999.
    // Day 1 is 31.12.1899, so it gives 31. A time part on 30 April still belongs to April.
    const Month months[] = {
        {Date(2024, 2, 15), 29},
        {Date(2023, 12, 15), 31},
        {0, 0},
        {Date(2023, 2, 15), 28},
        {Date(1900, 2, 15), 28},
        {Date(2000, 2, 15), 29},
        {0.5, 0},
        {1, 31},
        {Date(2024, 4, 30) + 0.99, 30},
        {-5, 0},
        {Date(9999, 12, 31), 31},
        {1e12, 0},
    };
    for (const auto& c : months) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(DaysInMonth(c.date), c.days);
    }
}

// The result is 0 when the intervals only touch, do not meet, or either has its start after its
// end, as with (12, 8) and (30, 12).
TEST(Overlap, LengthOfTheCommonPart)
{
    EXPECT_EQ(Overlap(8, 12, 10, 14), 2);
    EXPECT_EQ(Overlap(8, 10, 10, 12), 0);
    EXPECT_EQ(Overlap(12, 8, 0, 24), 0);
    EXPECT_EQ(Overlap(0, 24, 8, 12), 4);
    EXPECT_EQ(Overlap(10, 14, 8, 12), 2);
    EXPECT_EQ(Overlap(0, 24, 30, 12), 0);
}

// Random bytes through every text-taking helper: no crash, no read past the text (run under
// the sanitizers), and the character-counting helpers keep their promises.
TEST(AnyText, NoHelperFailsOnArbitraryBytes)
{
    // The fixed seed feeds the same texts on every run, so a failure can be repeated.
    std::mt19937 random(20240307);
    // Even rounds draw from this alphabet and odd rounds from all 256 byte values. sizeof alphabet
    // - 1 leaves out the terminating zero.
    const char alphabet[] = "0123456789$-.,: ;aAfFzZ\xC3\xA4\xC3\x9F\xE2\x82\xAC\xFF\x80\r\t";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i)
            text += round % 2 ? static_cast<char>(random() % 256)
                              : alphabet[random() % (sizeof alphabet - 1)];
        SCOPED_TRACE(text);
        StrToIntDef0(text);
        StrToFloatDef0(text);
        StrToDateTimeLoose(text);
        // Whatever the input, the loose time reader must return less than one whole day.
        EXPECT_LT(StrToTimeLoose(text), 1.0);
        UpperAscii(text);
        UpperUmlaut(text);
        SearchKey(text);
        // The padded text must measure exactly seven characters by Utf8Length for every input,
        // broken sequences included.
        EXPECT_EQ(Utf8Length(PadRightCut(text, 7)), 7u);
        FirstToken(text);
        ForceExt(text, "x");
        // Scramble applied twice must give the input back, for any bytes.
        EXPECT_EQ(Scramble(Scramble(text)), text);
    }
}
