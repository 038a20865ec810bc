/*
 * Shared helpers that turn numbers and dates into text and typed text back into numbers, dates and
 * times. They also round stored values, build upper-case and search keys from UTF-8 text, adjust
 * file names and split text into tokens. FloatToStrW goes through RoundedDigits, which rounds the
 * value's 18-digit decimal expansion as digits rather than in binary, and it reads the global
 * ThousandsSeparators switch for its format. The tokenizer keeps its state in the one global
 * Tokenizer: InitTokenizer must precede NextToken, each NextToken continues where the last one
 * stopped, and FirstToken restarts it.
 */
#include "shell/Funcs.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "codepage.h"
#include "day_fraction.h"
#include "number_text.h"

namespace kavor {

bool ThousandsSeparators = false;
GWType Tokenizer;

// ---- Numbers to text --------------------------------------------------------------------------

std::string IntToStrW(int value, int width)
{
    std::string digits = std::to_string(value);
    if (width > 0 && static_cast<std::size_t>(width) > digits.size())
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
    return digits;
}

std::string IntToStrZero(int value, int width)
{
    std::string text = IntToStrW(value, width);
    std::replace(text.begin(), text.end(), ' ', '0');
    return text;
}

namespace {

// |value| as decimal digits: the value is 0.d1 d2 d3 ... x 10^pointPos, i.e. pointPos digits
// stand before the decimal point (pointPos may be 0 or negative). Digits past the stored ones
// are zeros.
struct DecimalDigits
{
    std::string digits;
    int pointPos = 0;

    char At(int index) const
    {
        // An index below 0 or past the stored digits reads as '0', so callers can address leading
        // zeros before the first digit and trailing ones after the last.
        return index >= 0 && index < static_cast<int>(digits.size()) ? digits[index] : '0';
    }
};

// The value's expansion to 18 significant digits, rounded half away from zero at `decimals`
// places after the point.
DecimalDigits RoundedDigits(double value, int decimals)
{
    // d.ddddddddddddddddde+XX
    const std::string text = FormatCNumber(std::fabs(value), std::chars_format::scientific, 17);
    // The digits are the one before the point and the 17 after it, 18 in all, and the exponent
    // follows 'e'. Example: 2.675 is stored as 2.67499999999999982..., giving digits
    // "267499999999999982" and exponent 0.
    DecimalDigits d;
    d.digits.assign(1, text[0]);
    d.digits.append(text, 2, 17);
    int exponent = 0;
    const std::size_t e = text.find('e');
    std::string_view exponentText = std::string_view(text).substr(e + 1);
    if (exponentText.starts_with('+'))
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    // pointPos counts the digits before the point: exponent 0 gives 1, so 2.675 has pointPos 1,
    // and 0.006 (6.0e-03) has pointPos -2.
    d.pointPos = exponent + 1;
    // Zero is given no digits at all, so it prints as zeros and carries no sign.
    if (value == 0) {
        d.digits.clear();
        d.pointPos = 1;
        return d;
    }
    // Example: 2.675 with 2 decimals keeps 3 digits; digit index 3 is '4', so there is no carry
    // and the digits become "267", written "2,67".
    const int keep = d.pointPos + decimals; // digits that survive the rounding
    // All 18 digits fall within the kept places, so there is nothing to round.
    if (keep >= static_cast<int>(d.digits.size()))
        return d;
    // The deciding digit lies before the first stored digit and is a leading zero, so the value
    // rounds to zero. The digits are cleared and At yields zeros, as for 0.0009 with 2 decimals.
    if (keep < 0) {
        d.digits.clear();
        return d;
    }
    // Half away from zero: the magnitude is rounded and the sign is added later, so a first
    // dropped digit of 5 or more carries up.
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
        // Trailing 9s become 0. Example: 9.996 with 2 decimals keeps "999", which turns to "000";
        // a '1' is put in front and pointPos grows to 2, giving "10,00". Likewise 0.006 keeps no
        // digit (keep 0) and becomes "1" at pointPos -1, written "0,01".
        int i = keep - 1;
        for (; i >= 0 && d.digits[i] == '9'; --i)
            d.digits[i] = '0';
        if (i >= 0) {
            ++d.digits[i];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.pointPos;
        }
    }
    return d;
}

bool AllZero(const std::string& digits)
{
    // An empty digit string counts as all zero.
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0'; });
}

} // namespace

// The fixed text is cut to 30 characters, so more decimals than this never show.
static constexpr int MaxShownDecimals = 40;
static constexpr std::size_t MaxFloatText = 30;

std::string FloatToStrW(double value, int width, int decimals)
{
    // Negative decimals are treated as 0.
    decimals = std::max(decimals, 0);
    std::string text;
    // NaN and the infinities skip rounding and padding; only the 30-character cut applies to them.
    if (std::isnan(value)) {
        text = "NAN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-INF" : "INF";
    } else {
        // At most 40 decimals are produced; any beyond that are counted only for the padding.
        const int shown = std::min(decimals, MaxShownDecimals);
        const DecimalDigits d = RoundedDigits(value, shown);
        // The sign is written only when a nonzero digit survived the rounding, so -0.004 with 2
        // decimals gives "0,00".
        if (value < 0 && !AllZero(d.digits))
            text += '-';
        // There is at least one digit before the point: for pointPos 0 or below the index is
        // negative and At gives the leading '0'.
        const int intDigits = std::max(d.pointPos, 1);
        for (int i = 0; i < intDigits; ++i) {
            const int index = d.pointPos - intDigits + i;
            // A dot goes before every digit that starts a group of three counted from the point:
            // intDigits 7 puts dots before positions 1 and 4, giving "1.234.567".
            if (ThousandsSeparators && i > 0 && (intDigits - i) % 3 == 0)
                text += '.';
            text += d.At(index);
        }
        if (shown > 0) {
            // In the German format the comma is written here; otherwise a '.' is written and
            // replaced with DecimalChar after the cut.
            text += ThousandsSeparators ? ',' : '.';
            for (int k = 0; k < shown; ++k)
                text += d.At(d.pointPos + k);
        }
        if (!ThousandsSeparators && width > 0) {
            // The full text would have all `decimals` digits; pad against that length.
            const long long fullLength = static_cast<long long>(text.size()) + (decimals - shown);
            if (width > fullLength)
                text.insert(0, std::min<std::size_t>(width - fullLength, MaxFloatText), ' ');
        }
    }
    if (text.size() > MaxFloatText)
        text.resize(MaxFloatText);
    // Only the first '.' is replaced; without the thousands switch it is the only one.
    if (!ThousandsSeparators) {
        const auto point = text.find('.');
        if (point != std::string::npos)
            text[point] = DecimalChar;
    }
    return text;
}

// ---- Text to numbers --------------------------------------------------------------------------

static bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int StrToIntDef0(std::string_view text)
{
    // A '$' anywhere switches to hexadecimal from the character after it. Everything before it is
    // ignored and reading stops at the first non-hex character, so "x$1fz" gives 31.
    const auto dollar = text.find('$');
    if (dollar != std::string_view::npos) {
        long long value = 0;
        std::size_t i = dollar + 1;
        bool any = false;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int digit = 0;
            if (IsDigit(c))
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f') // upper-cased before reading
                digit = c - 'a' + 10;
            else
                break;
            any = true;
            value = value * 16 + digit;
            // Checked after each digit, so a value over INT_MAX gives 0 rather than wrapping.
            if (value > INT_MAX)
                return 0;
        }
        // A '$' with no hex digit after it gives 0.
        return any ? static_cast<int>(value) : 0;
    }
    std::size_t i = 0;
    // Everything before the first '-' or digit is skipped, a '+' included, so " +7" reads as 7.
    while (i < text.size() && text[i] != '-' && !IsDigit(text[i]))
        ++i;
    if (i == text.size())
        return 0;
    // Only one '-' is taken: "--5" finds no digit after it and gives 0.
    const bool negative = text[i] == '-';
    if (negative)
        ++i;
    long long value = 0;
    bool any = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        any = true;
        value = value * 10 + (text[i] - '0');
        // The bound is INT_MAX + 1 so that "-2147483648" can still be read; the final check
        // rejects that magnitude when it has no sign.
        if (value > static_cast<long long>(INT_MAX) + 1)
            return 0;
    }
    if (!any)
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return 0;
    return static_cast<int>(value);
}

double StrToFloatDef0(std::string_view text)
{
    // Both ',' and '.' count as the decimal point.
    const auto takes = [](char c) { return c == ',' || c == '.' || IsDigit(c); };
    std::size_t i = 0;
    while (i < text.size() && text[i] != '-' && !takes(text[i]))
        ++i;
    if (i == text.size())
        return 0;
    // The number is rebuilt with '.' as its only point, the form from_chars reads.
    std::string number;
    if (text[i] == '-') {
        number += '-';
        ++i;
    }
    bool point = false;
    bool digits = false;
    // Reading stops at the first character that is neither a digit nor a point, so "12 Std" reads
    // "12".
    for (; i < text.size() && takes(text[i]); ++i) {
        if (IsDigit(text[i])) {
            digits = true;
            number += text[i];
            continue;
        }
        if (point)
            return 0; // "1.234,50": two decimal points cannot be read
        point = true;
        number += '.';
    }
    if (!digits)
        return 0;
    double value = 0;
    const char* first = number.data();
    const char* last = number.data() + number.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // Leftover characters, a parse error or a value beyond the double range all give 0.
    if (error != std::errc() || end != last || !std::isfinite(value))
        return 0;
    return value;
}

// ---- Rounding and limits ----------------------------------------------------------------------

// The half is lifted by this much, in extended precision, before rounding for storage.
static constexpr long double Lift = 1e-12L;

// A small negative value rounds to -0.0, which the formula language would keep and show as
// "-0,00": zero has one sign here.
static double NoNegativeZero(double x)
{
    return x == 0 ? 0.0 : x;
}

double Round2(double x)
{
    // The lift is added in long double and the sum is rounded back to double; then the hundredths
    // are counted in long double and rounded to the nearest whole step. Example: 0.125 becomes
    // about 12.5000000001 steps, rint gives 13 and the result is 0.13; -0.125 becomes about
    // -12.4999999999, giving -12 and -0.12.
    const double lifted = static_cast<double>(static_cast<long double>(x) + Lift);
    constexpr double hundredth = 0.01;
    const long double steps = std::rint(static_cast<long double>(lifted) / hundredth);
    // For -0.001 the step count is -0, so the product is -0.0, which NoNegativeZero turns into 0.
    return NoNegativeZero(static_cast<double>(steps * static_cast<long double>(hundredth)));
}

double RoundN(std::uint8_t n, double x)
{
    const double lifted = static_cast<double>(static_cast<long double>(x) + Lift);
    // unit is 10^-n in long double; for example, n = 3 counts thousandths.
    const long double unit = std::pow(10.0L, -static_cast<int>(n));
    const long double steps = std::rint(static_cast<long double>(lifted) / unit);
    return NoNegativeZero(static_cast<double>(steps * unit));
}

double RoundToMinute(double t)
{
    // A day has 1440 minutes; rint under the default rounding mode sends a tie to the even minute,
    // so 0.5 minute goes to 0.
    const long double minutes = std::rint(static_cast<long double>(t) * 1440.0L);
    return static_cast<double>(minutes / 1440.0L);
}

int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

// ---- Upper case, search keys, blanks ----------------------------------------------------------

// Appends the spelled-out upper form of an umlaut or "ß"; false for other characters.
static bool AppendSpelledOut(std::string& out, char32_t c)
{
    // Both cases of each umlaut give the same upper-case pair.
    switch (c) {
    case U'Ä':
    case U'ä':
        out += "AE";
        return true;
    case U'Ö':
    case U'ö':
        out += "OE";
        return true;
    case U'Ü':
    case U'ü':
        out += "UE";
        return true;
    case U'ß':
        out += "SS";
        return true;
    default:
        return false;
    }
}

// Calls `map(out, c, bytes)` for each character; `bytes` is the character as written, so that
// bytes that are no valid UTF-8 pass unchanged.
template <typename Map> static std::string MapChars(std::string_view text, Map map)
{
    std::string out;
    // Eight bytes of slack for texts that grow where a character is spelled out as two letters.
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = NextUtf8(text, pos);
        map(out, c, text.substr(start, pos - start));
    }
    return out;
}

std::string UpperAscii(std::string_view text)
{
    return MapChars(text, [](std::string& out, char32_t c, std::string_view bytes) {
        if (c >= U'a' && c <= U'z')
            out += static_cast<char>(c - 32);
        else if (!AppendSpelledOut(out, c))
            out += bytes;
    });
}

std::string UpperUmlaut(std::string_view text)
{
    return MapChars(text, [](std::string& out, char32_t c, std::string_view bytes) {
        // Subtracting 32 maps ä, ö, ü (U+00E4, U+00F6, U+00FC) to Ä, Ö, Ü (U+00C4, U+00D6,
        // U+00DC); ß has no such partner and is copied.
        if (c >= U'a' && c <= U'z')
            out += static_cast<char>(c - 32);
        else if (c == U'ä' || c == U'ö' || c == U'ü')
            AppendUtf8(out, c - 32);
        else
            out += bytes;
    });
}

std::string SearchKey(std::string_view text)
{
    return MapChars(text, [](std::string& out, char32_t c, std::string_view bytes) {
        // The tests run in order: ASCII letters, then '.', then blanks and '-', which append
        // nothing, then 'µ', then the umlauts. Anything left is copied byte for byte.
        if (c >= U'a' && c <= U'z')
            out += static_cast<char>(c - 32);
        else if (c == U'.')
            out += ',';
        else if (c == U' ' || c == U'-')
            return;
        else if (c == U'µ')
            out += 'U';
        else if (!AppendSpelledOut(out, c))
            out += bytes;
    });
}

static std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    // A text of blanks only, or an empty one, gives an empty view.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string TrimBlanks(std::string_view text)
{
    return std::string(Trimmed(text));
}

bool HasNonBlank(std::string_view text)
{
    return text.find_first_not_of(' ') != std::string_view::npos;
}

std::string PadRightCut(std::string_view text, int n)
{
    // n = 0 is tested first and returns the text whole, without any cut.
    if (n == 0)
        return std::string(text);
    if (n < 0)
        return {};
    const std::size_t wanted = static_cast<std::size_t>(n);
    // The cut is at the byte offset Utf8Offset gives for n characters; the padding then counts
    // characters, not bytes.
    const std::size_t cut = Utf8Offset(text, wanted);
    std::string out(text.substr(0, cut));
    const std::size_t length = Utf8Length(out);
    if (length < wanted)
        out.append(wanted - length, ' ');
    return out;
}

std::string RepeatStr(std::string_view text, std::uint8_t n)
{
    std::string out;
    out.reserve(text.size() * n);
    for (int i = 0; i < n; ++i)
        out += text;
    return out;
}

// ---- File names -------------------------------------------------------------------------------

std::string ForceExt(std::string_view name, std::string_view ext)
{
    const auto slash = name.find_last_of("/\\");
    const std::size_t fileStart = slash == std::string_view::npos ? 0 : slash + 1;
    // The first '.' of the last path element counts, so "dir.d/a.b.c" with "x" gives "dir.d/a.x";
    // a name without a dot keeps its whole text.
    const auto dot = name.find('.', fileStart);
    std::string out(name.substr(0, dot));
    // A '.' is added unless ext starts with one: "txt" and ".txt" both give "a.txt", and an empty
    // ext leaves a bare "a.".
    if (ext.empty() || ext.front() != '.')
        out += '.';
    out += ext;
    return out;
}

std::string AddBackslash(std::string_view path)
{
    std::string out(path);
    if (out.empty() || out.back() == '/' || out.back() == '\\')
        return out;
    out += static_cast<char>(std::filesystem::path::preferred_separator);
    return out;
}

// ---- Tokenizer --------------------------------------------------------------------------------

void InitTokenizer(std::string_view text, std::u32string_view delims)
{
    Tokenizer.Text = std::string(text);
    // Len is capped at INT_MAX so that it fits the int field; Pos starts at the first byte.
    Tokenizer.Len = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    Tokenizer.Pos = 1;
    Tokenizer.Delims = std::u32string(delims);
}

std::string NextToken()
{
    GWType& t = Tokenizer;
    // Only the first Len bytes of Text are read, and never more than Text holds.
    const std::string_view text(t.Text.data(), std::min<std::size_t>(t.Len, t.Text.size()));
    const auto isDelim = [&](char32_t c) { return t.Delims.find(c) != std::u32string::npos; };
    // A Pos below 1 restarts from the beginning; a Pos past the end leaves nothing to read.
    if (t.Pos < 1)
        t.Pos = 1;
    std::size_t pos = std::min(static_cast<std::size_t>(t.Pos - 1), text.size());
    // Skip delimiters.
    while (pos < text.size()) {
        std::size_t next = pos;
        if (!isDelim(NextUtf8(text, next)))
            break;
        pos = next;
    }
    const std::size_t start = pos;
    while (pos < text.size()) {
        std::size_t next = pos;
        if (isDelim(NextUtf8(text, next)))
            break;
        pos = next;
    }
    // Pos now points at the delimiter after the token, or one past the end, and the next call
    // skips it. Example: "a;;b" with ";" gives "a" with Pos 2, then "b" with Pos 5, then an empty
    // token.
    t.Pos = static_cast<int>(pos + 1);
    return std::string(text.substr(start, pos - start));
}

std::string FirstToken(std::string_view text)
{
    InitTokenizer(text, U";");
    return NextToken();
}

// ---- Dates and times to text ------------------------------------------------------------------

static std::string DMY(const CivilDate& d)
{
    return IntToStrZero(d.day, 2) + "." + IntToStrZero(d.month, 2) + "." + IntToStrZero(d.year, 4);
}

static std::string HM(const ClockTime& t)
{
    return IntToStrZero(t.hour, 2) + ":" + IntToStrZero(t.minute, 2);
}

std::string DateToISO(double date)
{
    const CivilDate d = DecodeDate(date);
    return IntToStrZero(d.year, 4) + "-" + IntToStrZero(d.month, 2) + "-" + IntToStrZero(d.day, 2);
}

std::string DateToDMY4(double date)
{
    return DMY(DecodeDate(date));
}

std::string DateToDMY2(double date)
{
    const CivilDate d = DecodeDate(date);
    // 1999 gives 99 and 2024 gives 24.
    const int year = d.year >= 2000 ? d.year - 2000 : d.year - 1900;
    return IntToStrZero(d.day, 2) + "." + IntToStrZero(d.month, 2) + "." + IntToStrZero(year, 2);
}

std::string DateTimeToDMYHM(double dt)
{
    // Zero means no date and time; the 16 blanks match the width of "dd.mm.yyyy hh:mm".
    if (dt == 0)
        return std::string(16, ' ');
    const DateAndTime v = DecodeDateTime(dt);
    return DMY(v.date) + " " + HM(v.time);
}

std::string TimeToHHMM(double t)
{
    return HM(DecodeTime(t));
}

int IsoDayOfWeek(double date)
{
    // DayOfWeek counts from Sunday = 1.
    return (DayOfWeek(date) + 5) % 7 + 1;
}

int DaysInMonth(double date)
{
    constexpr double LastDay = 2958465; // 31.12.9999
    // Written as a negated test so that NaN also fails it and gives 0 before DecodeDate is
    // reached.
    if (!(date >= 1) || date >= LastDay + 1)
        return 0;
    const CivilDate d = DecodeDate(date);
    return DaysInMonth(d.year, d.month);
}

// ---- Dates and times as a clerk types them ----------------------------------------------------

int FullYear(int year)
{
    if (year >= 0 && year < 50)
        return year + 2000;
    if (year >= 50 && year < 100)
        return year + 1900;
    return year;
}

namespace {

bool Digits(std::string_view text)
{
    // Empty text is never digits, so an empty day, month or year is refused.
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

int Number(std::string_view digits)
{
    int value = 0;
    // from_chars leaves value at 0 when it reads nothing; the callers pass at most four digits.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

} // namespace

std::optional<double> ParseTypedDate(std::string_view text)
{
    const std::string_view t = Trimmed(text);
    std::string_view day, month, year;
    // Exactly 6 or 8 digits and nothing else take the positional form: day, month, then a 2- or
    // 4-digit year.
    if (Digits(t) && (t.size() == 8 || t.size() == 6)) {
        day = t.substr(0, 2);
        month = t.substr(2, 2);
        year = t.substr(4);
    } else {
        const size_t dot1 = t.find('.');
        const size_t dot2 = dot1 == std::string_view::npos ? dot1 : t.find('.', dot1 + 1);
        if (dot2 == std::string_view::npos)
            return std::nullopt;
        day = t.substr(0, dot1);
        month = t.substr(dot1 + 1, dot2 - dot1 - 1);
        year = t.substr(dot2 + 1);
        if (!Digits(day) || !Digits(month) || day.size() > 2 || month.size() > 2)
            return std::nullopt;
    }
    if (!Digits(year) || (year.size() != 2 && year.size() != 4))
        return std::nullopt;
    // Two-digit years go through FullYear: "171126" gives 2026 and "17.11.75" gives 1975.
    const int y = year.size() == 2 ? FullYear(Number(year)) : Number(year);
    // Whatever EncodeDate returns for these numbers is the result, so a day that does not exist is
    // left to it.
    return EncodeDate(y, Number(month), Number(day));
}

std::string TypedDateRefusal(std::string_view text)
{
    const std::string_view t = Trimmed(text);
    if (t.empty())
        return "Bitte ein Datum als TT.MM.JJJJ eingeben.";
    return "'" + std::string(t) + "' ist kein gültiges Datum. Bitte als TT.MM.JJJJ eingeben.";
}

Result<std::optional<double>> ParseTypedTime(std::string_view text)
{
    const std::string_view t = Trimmed(text);
    const size_t colon = t.find(':');
    // Without a colon the whole text is the hours and the minutes are empty, so "8" is refused
    // because mm must have two digits.
    const std::string_view hh = Trimmed(colon == std::string_view::npos ? t : t.substr(0, colon));
    const std::string_view mm =
        colon == std::string_view::npos ? std::string_view() : Trimmed(t.substr(colon + 1));
    // Both parts blank, as in the mask's "  :  ", means no time rather than an error.
    if (hh.empty() && mm.empty())
        return std::optional<double>{};
    // -1 marks a part that is not all digits, and the range test below then refuses it.
    const int h = Digits(hh) ? Number(hh) : -1;
    const int m = Digits(mm) ? Number(mm) : -1;
    if (hh.size() > 2 || mm.size() != 2 || h < 0 || h > 23 || m < 0 || m > 59)
        return Failure{"'" + std::string(text)
                       + "' ist keine gültige Uhrzeit. Erlaubt sind 00:00 bis 23:59."};
    // Example: "8:05" gives h 8 and m 5.
    return std::optional<double>{*EncodeTime(h, m)};
}

double Overlap(double s1, double e1, double s2, double e2)
{
    // A reversed interval gives 0 at once, and intervals that only touch give length 0.
    if (s1 > e1 || s2 > e2)
        return 0;
    const double length = std::min(e1, e2) - std::max(s1, s2);
    return length > 0 ? length : 0;
}

} // namespace kavor
