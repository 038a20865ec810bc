// The reader of the report-script language: characters, blanks and comments, keywords, operands
// with their literals and variables, and the operator tokens between operands.
#include "output/script_interp.h"

#include "day_fraction.h"
#include "shell/Funcs.h"
#include "shell/Scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace kavor::output {

// ---- UTF-8 ------------------------------------------------------------------------------------

// The character that starts at s[i], and its length in bytes: a byte that starts none is U+FFFD
// of one byte.
static std::pair<char32_t, std::size_t> CharAt(std::string_view s, std::size_t i)
{
    // Bytes below 0x80 are whole characters, so they return before any length or range check.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80)
        return {b, 1};
    // The lead byte gives the length: 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A continuation
    // byte or 0xF8 and above gives 0, so it is decoded as a replacement. For example, 0xC3 >> 5 is
    // 6, which gives 2 bytes.
    const std::size_t len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the text fails here, before any byte past the end is read.
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80)
            ok = false;
        c = (c << 6) | (cb & 0x3F);
    }
    // A bad sequence, a value above U+10FFFF or a surrogate yields U+FFFD of length 1. Decoding
    // then resumes at the very next byte instead of skipping the whole claimed length.
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {U'\uFFFD', 1};
    return {c, len};
}

std::u32string ToU32(std::string_view s)
{
    std::u32string out;
    // Each character takes at least one byte, so the byte count is an upper bound on the result's
    // length.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto [c, len] = CharAt(s, i);
        out.push_back(c);
        i += len;
    }
    return out;
}

std::size_t CharCount(std::string_view s)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The ASCII shortcut skips CharAt. Invalid bytes advance by 1 as in ToU32, so this count
        // equals ToU32(s).size().
        i += b < 0x80 ? 1 : CharAt(s, i).second;
    }
    return n;
}

void AppendUtf8Slow(std::string& out, char32_t c)
{
    // There is no one-byte branch, so ASCII must be handled by the caller; AppendToToken does so
    // before calling. For example, U+00E4 gives 0xC0|3 = 0xC3, then 0x80|0x24 = 0xA4.
    if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string ToUtf8(std::u32string_view text)
{
    std::string out;
    // One byte per character is the least the result can need.
    out.reserve(text.size());
    for (char32_t c : text)
        AppendUtf8(out, c);
    return out;
}

// ---- Characters -------------------------------------------------------------------------------

static bool IsWordStart(char32_t up)
{
    // Takes the upper-cased form. Lower-case umlauts arrive here as Ä, Ö, Ü because NextNonAscii
    // maps them, and ß arrives as plain S.
    return (up >= U'A' && up <= U'Z') || up == U'Ä' || up == U'Ö' || up == U'Ü';
}

static bool IsWordChar(char32_t up)
{
    // Digits, points and underscores continue a word but cannot start one, so "T1.X" reads as a
    // single word.
    return IsWordStart(up) || (up >= U'0' && up <= U'9') || up == U'.' || up == U'_';
}

static bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

void ScriptInterpreter::NextNonAscii(char32_t c)
{
    // Sets both the original character and its upper form. Non-ASCII characters other than ä, ö, ü
    // and ß keep their own value as upper form, so they are never word characters.
    ReaderPos& r = L().r;
    r.ch = c;
    switch (c) {
    case U'ß': r.up = U'S'; break;
    case U'ä': r.up = U'Ä'; break;
    case U'ö': r.up = U'Ö'; break;
    case U'ü': r.up = U'Ü'; break;
    default: r.up = c; break;
    }
}

void ScriptInterpreter::SkipBlanksAndCommentsSlow()
{
    // Runs of blanks (indentation, line ends) and comments are stepped over in the text itself,
    // line and column kept as NextScriptChar keeps them; the reader then stands on the character
    // after the run.
    const auto skipWhile = [this](auto skip) {
        ScriptLevel& lv = L();
        ReaderPos& r = lv.r;
        const std::size_t size = lv.text.size();
        // r.pos is one past the current character, which the caller already found to be part of
        // the run. Scanning therefore starts at the character after it.
        std::size_t i = static_cast<std::size_t>(r.pos);
        for (; i < size; ++i) {
            const char32_t c = lv.text[i];
            if (!skip(c))
                break;
            // A line is counted only at "\r", so "\r\n" advances one line. A lone "\n" only resets
            // the column.
            if (c == U'\r') {
                ++r.line;
                r.col = 0;
            } else if (c == U'\n') {
                r.col = 0;
            } else {
                ++r.col;
            }
        }
        r.pos = static_cast<int>(i);
        NextScriptChar();
    };
    // Blanks and %...% comments alternate until the reader stands on neither. Only space, CR and
    // LF are blanks; a tab is not.
    for (;;) {
        if (!m_end && L().r.ch == U' ')
            skipWhile([](char32_t c) { return c == U' ' || c == U'\r' || c == U'\n'; });
        if (m_end || L().r.ch != U'%')
            return;
        // The opening "%" is the current character, so the scan starts after it and stops on the
        // closing "%". NextScriptChar then stands on that "%".
        skipWhile([](char32_t c) { return c != U'%'; });
        NextScriptChar(); // the closing "%"
    }
}

// The upper-cased form of each ASCII word character; 0 for the other ASCII characters.
static constexpr auto AsciiWordChars = [] {
    // Built at compile time. For example, 'a' maps to 'A', '7' maps to '7' and '$' maps to 0.
    std::array<char, 128> t {};
    for (int c = 0; c < 128; ++c) {
        if (c >= 'a' && c <= 'z')
            t[static_cast<std::size_t>(c)] = static_cast<char>(c - 32);
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_')
            t[static_cast<std::size_t>(c)] = static_cast<char>(c);
    }
    return t;
}();

// Consumes the whole word but stores at most keep characters of it, upper-cased. The first
// character is taken even if it is not a word character, which lets "$DATE" keep its "$".
void ScriptInterpreter::ReadWord(std::string& word, std::size_t keep)
{
    std::size_t n = 0;
    bool first = true; // taken whatever it is: the caller checked it
    while (!m_end && (first || IsWordChar(L().r.up))) {
        first = false;
        // ASCII word characters straight from the text; the others one by one.
        const ScriptLevel& lv = L();
        // The current character sits at r.pos - 1.
        const std::size_t from = static_cast<std::size_t>(lv.r.pos - 1);
        const std::size_t size = lv.text.size();
        std::size_t i = from;
        while (i < size && lv.text[i] < 0x80 && AsciiWordChars[lv.text[i]] != 0)
            ++i;
        // A non-ASCII or non-word current character (an umlaut, the leading "$") goes one at a
        // time through its upper form.
        if (i == from) {
            if (n++ < keep)
                AppendUtf8(word, L().r.up);
            NextScriptChar();
            continue;
        }
        // Only the part of the run still within keep is stored. For example, with keep 3 and
        // "ABCDE", n is 0, the run is 5 and 3 are kept as "ABC". n becomes 5 and all five are
        // stepped over.
        const std::size_t kept = std::min(i - from, n < keep ? keep - n : 0);
        const std::size_t at = word.size();
        word.resize(at + kept);
        for (std::size_t k = 0; k < kept; ++k)
            word[at + k] = AsciiWordChars[lv.text[from + k]];
        n += i - from;
        SkipInLine(i - from);
    }
}

// Returns an empty word at the end of the text, and also after the error for a non-word start;
// callers see an empty string in both cases.
std::string ScriptInterpreter::ReadKeyword(std::size_t keep)
{
    std::string word;
    if (m_end)
        return word;
    if (!IsWordStart(L().r.up)) {
        ScriptError("Bezeichner erwartet");
        return word;
    }
    ReadWord(word, keep);
    SkipBlanksAndComments();
    return word;
}

// A character of an operator token, as UTF-8.
static void AppendToToken(ScriptToken& token, char32_t c)
{
    // Only non-ASCII characters pass through the multi-byte encoder.
    if (c < 0x80) {
        token.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    AppendUtf8Slow(bytes, c);
    for (char b : bytes)
        token.push_back(b);
}

void ScriptInterpreter::ReadOperatorToken()
{
    ScriptToken& token = L().token;
    token.clear();
    if (m_end)
        return;
    const char32_t first = L().r.up;
    // A token starting with A, E, O, S or U is a run of letters A–Z. The whole run is consumed but
    // only its first 20 letters are kept. An umlaut ends the run because its upper form lies
    // outside A–Z.
    if (first == U'A' || first == U'E' || first == U'O' || first == U'S' || first == U'U') {
        int n = 0;
        while (!m_end && L().r.up >= U'A' && L().r.up <= U'Z') {
            if (n++ < 20)
                token.push_back(static_cast<char>(L().r.up));
            NextScriptChar();
        }
    } else {
        AppendToToken(token, first);
        NextScriptChar();
        const char32_t next = L().r.ch;
        static constexpr std::u32string_view single = U"()*-/;[]{}";
        // Any other character may pair with a following "+", "=" or ">", unless it is in the
        // single set. So "<>" and ">=" are one token each, while "*=" splits into "*" and "=". The
        // follower is matched on its original character, not its upper form.
        if ((next == U'+' || next == U'=' || next == U'>') && single.find(first) == single.npos) {
            AppendToToken(token, next);
            NextScriptChar();
        }
    }
    SkipBlanksAndComments();
}

// ---- Operands ---------------------------------------------------------------------------------

void ScriptInterpreter::ReadStringLiteral(tExVar& v)
{
    // The text is kept in its original case, because it uses ch, not up.
    ClearExVar(v);
    v.Typ = VarString;
    NextScriptChar(); // the opening quote
    std::string& text = v.MutableText();
    // There is no escape for a quote. An unterminated literal runs to the end of the text.
    while (!m_end && L().r.ch != U'\'') {
        AppendUtf8(text, L().r.ch);
        NextScriptChar();
    }
    NextScriptChar(); // the closing quote
    // TextFits is consulted only when the text is longer than MaxTextBytes.
    if (text.size() > MaxTextBytes)
        TextFits(text.size());
}

double ScriptInterpreter::Today() const
{
    // Drops the time-of-day fraction, leaving only the whole day.
    return std::floor(m_today);
}

double ScriptInterpreter::NowValue() const
{
    return m_now;
}

// The digits of a literal's part as a number; a part too long for a date gives -1.
static int PartNumber(std::string_view digits)
{
    // An empty part gives 0, which ReadNumberLiteral takes as a year left out. Nine digits still
    // fit in an int, so longer parts are refused before from_chars.
    if (digits.empty())
        return 0;
    if (digits.size() > 9)
        return -1;
    int n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

void ScriptInterpreter::ReadNumberLiteral(tExVar& v)
{
    ClearExVar(v);
    // Plain numbers, the common case, need no text of their own: up to 15 digits with at most
    // one point between digits are a whole number below 2^53 over a power of ten, both exact, so
    // the one division rounds as reading the decimal text would.
    {
        static constexpr double PowersOfTen[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14};
        const ScriptLevel& lv = L();
        const auto& text = lv.text;
        // i is the index of the current character; j scans ahead from it without moving the
        // reader.
        const std::size_t i = static_cast<std::size_t>(lv.r.pos - 1);
        const auto digitAt = [&](std::size_t k) {
            return k < text.size() && text[k] >= U'0' && text[k] <= U'9';
        };
        std::size_t j = i;
        std::size_t point = 0; // the index of the point, 0 when none
        double mantissa = 0;
        int digits = 0;
        // Stops after a 16th digit, which fails the limit below. A point counts only after the
        // first character and before a digit, and only once. So a leading "-" gives 0 digits and
        // takes the slow path.
        for (; digits <= 15; ++j) {
            if (digitAt(j)) {
                mantissa = mantissa * 10 + static_cast<double>(text[j] - U'0');
                ++digits;
            } else if (point == 0 && j > i && j < text.size() && text[j] == U'.' && digitAt(j + 1)) {
                point = j;
            } else {
                break;
            }
        }
        // A digit or point right after the scan, as in "1.2.3" or "5.", sends the literal to the
        // slow path.
        const bool ends = j >= text.size() || (!digitAt(j) && text[j] != U'.');
        if (digits > 0 && digits <= 15 && ends) {
            SkipInLine(j - i);
            v.Typ = VarNumber;
            // For example, "12.50" has mantissa 1250 and the point at i+2, with j = i+5. That
            // gives the index 5-2-1 = 2, so 1250/100 = 12.5. At most 14 digits follow a point, so
            // the index stays within the table.
            v.Value = point == 0 ? mantissa : mantissa / PowersOfTen[j - point - 1];
            Sync(v);
            SkipBlanksAndComments();
            return;
        }
    }
    std::string s;
    std::size_t n = 0;
    // The "-" is counted toward the 30 kept characters.
    if (L().r.ch == U'-') {
        s.push_back('-');
        ++n;
        NextScriptChar();
    }
    while (!m_end && (IsDigit(L().r.ch) || L().r.ch == U'.')) {
        if (n++ < 30)
            s.push_back(static_cast<char>(L().r.ch));
        NextScriptChar();
    }
    const auto dots = std::count(s.begin(), s.end(), '.');
    // Exactly two points make a date written as day.month.year.
    if (dots == 2) {
        const std::size_t p1 = s.find('.');
        const std::size_t p2 = s.find('.', p1 + 1);
        const std::string_view sv(s);
        const bool negative = !s.empty() && s[0] == '-';
        const int day = PartNumber(sv.substr(negative ? 1 : 0, p1 - (negative ? 1 : 0)));
        const int month = PartNumber(sv.substr(p1 + 1, p2 - p1 - 1));
        int year = PartNumber(sv.substr(p2 + 1));
        // A left-out year takes the current year. If the day and month fall later in that year
        // than today, it takes the year before, so the date is never in the future.
        if (year == 0) {
            const CivilDate today = DecodeDate(Today());
            year = today.year;
            if (month > today.month || (month == today.month && day > today.day))
                --year;
        } else if (year >= 1 && year <= 99) {
            // A year of 1 to 99 gets 1900 added, so 99 reads as 1999.
            year += 1900;
        }
        std::optional<double> date;
        // A negative literal, or any part that is 0 or -1 from PartNumber, leaves date empty and
        // raises the error.
        if (!negative && day > 0 && month > 0 && year > 0)
            date = EncodeDate(year, month, day);
        if (!date) {
            ScriptError("Fehler im Datum");
            // Returns without skipping blanks; the error has already been reported.
            return;
        }
        v.Typ = VarDate;
        v.Value = *date;
        Sync(v);
        SkipBlanksAndComments();
        return;
    }
    v.Typ = VarNumber;
    const bool negative = !s.empty() && s[0] == '-';
    std::string digits = s.substr(negative ? 1 : 0);
    if (const auto second = digits.find('.', digits.find('.') + 1); dots >= 2 && second != digits.npos)
        digits.resize(second);
    // A lone "-" or "." leaves Value as ClearExVar set it.
    if (!digits.empty() && digits != ".") {
        double value = 0;
        if (digits.front() == '.')
            digits.insert(digits.begin(), '0');
        if (digits.back() == '.')
            digits.pop_back();
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        v.Value = negative ? -value : value;
    }
    Sync(v);
    SkipBlanksAndComments();
}

void ScriptInterpreter::SystemVariable(const std::string& word, tExVar& v)
{
    const double today = Today();
    const CivilDate d = DecodeDate(today);
    const auto date = [&](int y, int m, int day) {
        v.Typ = VarDate;
        // A date EncodeDate cannot build becomes 0.
        v.Value = EncodeDate(y, m, day).value_or(0);
    };
    // January's previous month is December of the year before.
    const int prevYear = d.month == 1 ? d.year - 1 : d.year;
    const int prevMonth = d.month == 1 ? 12 : d.month - 1;
    if (word == "$DATE") {
        v.Typ = VarDate;
        v.Value = today;
    } else if (word == "$DATETIME") {
        v.Typ = VarDateTime;
        v.Value = NowValue();
    } else if (word == "$TIME") {
        v.Typ = VarTime;
        v.Value = NowValue() - std::floor(NowValue());
    } else if (word == "$FIRSTOFMONTH") {
        date(d.year, d.month, 1);
    } else if (word == "$LASTOFMONTH") {
        date(d.year, d.month, DaysInMonth(d.year, d.month));
    } else if (word == "$FIRSTOFLASTMONTH") {
        date(prevYear, prevMonth, 1);
    } else if (word == "$LASTOFLASTMONTH") {
        date(prevYear, prevMonth, DaysInMonth(prevYear, prevMonth));
    } else if (word == "$FIRSTOFYEAR") {
        date(d.year, 1, 1);
    } else if (word == "$LASTOFYEAR") {
        date(d.year, 12, 31);
    } else if (word == "$FIRSTOFLASTYEAR") {
        date(d.year - 1, 1, 1);
    } else if (word == "$LASTOFLASTYEAR") {
        date(d.year - 1, 12, 31);
    } else {
        ScriptError("Systemvariable erwartet");
        return;
    }
    // Every recognised name clears the text, so no earlier text stays beside the new value.
    v.MutableText().clear();
    Sync(v);
}

void ScriptInterpreter::ParameterOperand(const std::string& word, tExVar& v, bool asDate)
{
    // The number is read from at most five characters after the letter and capped at 999.
    // ReadOperand passes only words whose number is above 0, so n - 1 is a valid index once n is
    // within m_params.
    const int n = std::min(StrToIntDef0(std::string_view(word).substr(1, 5)), 999);
    const bool present = n <= static_cast<int>(m_params.size());
    // A parameter past the end of the list reads as the string "?" rather than raising an error.
    if (!present) {
        v.Typ = VarString;
        v.MutableText() = "?";
        return;
    }
    const std::string& line = m_params[static_cast<std::size_t>(n - 1)];
    if (!asDate) {
        v.Typ = VarString;
        // The line is copied only when TextFits allows its length.
        if (TextFits(line.size()))
            v.MutableText() = line;
        return;
    }
    v.Typ = VarDate;
    // A blank line gives date 0 instead of an error.
    if (!HasNonBlank(line)) {
        v.Value = 0;
        Sync(v);
        return;
    }
    const auto date = StrToDateTimeLoose(line);
    if (!date) {
        // A day that does not exist in its month: the run's error, not an exception.
        ScriptError("Fehler im Datum: D" + std::to_string(n) + " = " + line);
        return;
    }
    v.Value = *date;
    Sync(v);
}

void ScriptInterpreter::ReadOperand(tExVar& v)
{
    ClearExVar(v);
    if (m_end)
        return;
    const char32_t ch = L().r.ch;
    if (ch == U'[') {
        NextScriptChar();
        std::string name;
        int n = 0;
        while (!m_end && L().r.ch != U']') {
            // The limit is checked before each character is stored, so a name of 128 or more
            // characters raises the error. The name is stored upper-cased.
            if (++n >= 128) {
                ScriptError("Bezeichner in [...] zu lang");
                return;
            }
            AppendUtf8(name, L().r.up);
            NextScriptChar();
        }
        // Steps over the closing "]".
        NextScriptChar();
        v.Typ = VarIdentifier;
        v.MutableText() = std::move(name);
    } else if (ch == U'\'') {
        ReadStringLiteral(v);
    } else if (ch == U'-' || IsDigit(ch)) {
        ReadNumberLiteral(v);
        // ReadNumberLiteral skips the following blanks itself, and returns early on a date error.
        return; // skipped already
    } else if (ch == U'$' || IsWordStart(L().r.up)) {
        std::string word;
        ReadWord(word, 128);
        SkipBlanksAndComments();
        v.Typ = VarIdentifier;
        // ReadWord always takes the first character, so word is never empty here.
        const char first = word[0];
        int hNumber = 0;
        if (first == 'H') {
            // "H01" and the like directly; anything else as leniently as everywhere.
            const std::string_view digits = std::string_view(word).substr(1, 3);
            const bool plain = !digits.empty()
                && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (plain) {
                for (char c : digits)
                    hNumber = hNumber * 10 + (c - '0');
            } else {
                hNumber = StrToIntDef0(digits);
            }
        }
        // The order of tests matters. The TEXTFIELD prefix wins over all other forms. A word whose
        // H-number is outside 1 to 99 falls through to the later forms.
        if (word.compare(0, 9, "TEXTFIELD") == 0) {
            TextFieldOperand(word, v);
        } else if (hNumber >= 1 && hNumber <= 99) {
            // The operand becomes a copy of the script variable H[n-1], but only when its text
            // fits.
            const tExVar& h = ScriptVars().H[static_cast<std::size_t>(hNumber - 1)];
            if (TextFits(h.TextSize()))
                v = h;
        } else if ((first == 'P' || first == 'D')
                   && StrToIntDef0(std::string_view(word).substr(1, 5)) > 0) {
            ParameterOperand(word, v, first == 'D');
        } else if (first == '$') {
            SystemVariable(word, v);
        } else if (first == 'T' && word.size() > 1 && word[1] >= '1' && word[1] <= '9') {
            ReadFieldValue(word, v);
        } else {
            // Any other word stays an identifier under its upper-cased name.
            v.MutableText() = std::move(word);
        }
        return;
    } else {
        ScriptError("Bezeichner erwartet");
        return;
    }
    // Reached only by the [...] and string forms, which do not skip trailing blanks themselves.
    SkipBlanksAndComments();
}

} // namespace kavor::output
