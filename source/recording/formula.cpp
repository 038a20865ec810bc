/*
 * Interprets a small formula language over text lines. A reader walks UTF-8 characters with one
 * character of lookahead, ReadOp turns what follows an operand into an operator token, and
 * recursive descent parses statements (IF/WENN, WHILE/SOLANGE, RUNDE, RUNDEHALB, RUNDEVIERTEL,
 * assignments) and expressions. Names resolve in a fixed order to columns F01..F99, helpers
 * H01..H99, previous-month accounts, context values, and accounts the host knows; columns are read
 * and written through FormulaHost. Every statement is parsed with an exec flag, so branches not
 * taken are still read through but assign nothing. The first error goes to the host with line and
 * column and ends the run, as does a cancel request seen while polling.
 */
#include "formula.h"

#include "day_fraction.h"
#include "shell/Funcs.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kavor::recording {

namespace {

// Only the space counts as blank; line breaks are read as this blank too, but a tab is no blank
// and is never skipped.
constexpr char32_t Blank = U' ';

bool IsUpperLetter(char32_t c)
{
    return c >= U'A' && c <= U'Z';
}
bool IsDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// One character of UTF-8 text at `pos`. A byte that starts no valid sequence is one character
// of its own that matches nothing of the language.
char32_t Decode(std::string_view s, size_t pos, int& length)
{
    // An ASCII byte is one character; a lead byte gives the number of continuation bytes and its
    // low bits, and each continuation byte adds six more bits.
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        length = 1;
        return b0;
    }
    int need = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        need = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        need = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        need = 3;
        cp = b0 & 0x07;
    } else {
        length = 1;
        // The result lies in the UTF-16 surrogate range, which IsUpperLetter, IsDigit and every
        // operator test reject; length 1 makes the reader go on at the very next byte.
        return 0xDC00 + b0;
    }
    // A sequence cut off by the end of the line (fewer than `need` bytes after the lead) is taken
    // as one bad byte.
    if (pos + static_cast<size_t>(need) >= s.size()) {
        length = 1;
        return 0xDC00 + b0;
    }
    for (int i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        // A byte that is not of the form 10xxxxxx ends the sequence; only the lead byte is
        // consumed, so that byte is read afresh as the next character.
        if ((b & 0xC0) != 0x80) {
            length = 1;
            return 0xDC00 + b0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    length = need + 1;
    return cp;
}

// The token ReadOp leaves in m_op after each operand: Expression and Term loop while it is one of
// their operators, and Statement needs Semicolon or CloseBrace after every statement.
enum class Op {
    Other, // anything else, the empty token at the end of the text included
    Plus,
    Minus,
    Times,
    Divide,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Or,
    And,
    Else,
    Semicolon,
    OpenBrace,
    CloseBrace,
    CloseParen,
};

enum class Builtin {
    None,
    Wochentag,
    Datum,
    Personalnummer,
    Abteilung,
    Modell,
    Monat,
    Beginn,
    Ende,
    Anwesend,
    Jahresurlaub,
    Resturlaub,
};

struct BuiltinName
{
    std::string_view name;
    Builtin builtin;
    const char* dayOnlyText; // reported in the month procedure; null when allowed in both
};

// Matched by exact upper-case name; a non-null text makes the name fail in month mode for reads
// and assignments alike.
constexpr BuiltinName Builtins[] = {
    {"WOCHENTAG", Builtin::Wochentag, "Wochentag nur bei Tagesverfahren möglich"},
    {"DATUM", Builtin::Datum, "Datum nur bei Tagesverfahren möglich"},
    {"PERSONALNUMMER", Builtin::Personalnummer, nullptr},
    {"ABTEILUNG", Builtin::Abteilung, nullptr},
    {"MODELL", Builtin::Modell, "Zeitmodell nur bei Tagesverfahren möglich"},
    {"MONAT", Builtin::Monat, nullptr},
    {"BEGINN", Builtin::Beginn, "Beginn nur bei Tagesverfahren möglich"},
    {"ENDE", Builtin::Ende, "Ende nur bei Tagesverfahren möglich"},
    {"ANWESEND", Builtin::Anwesend, "Anwesend nur bei Tagesverfahren möglich"},
    {"JAHRESURLAUB", Builtin::Jahresurlaub, nullptr},
    {"RESTURLAUB", Builtin::Resturlaub, nullptr},
};

const BuiltinName* FindBuiltin(std::string_view name)
{
    for (const auto& b : Builtins)
        if (b.name == name)
            return &b;
    return nullptr;
}

// A name with this prefix reads the named account from the previous month's row; the rest of the
// identifier is the account name, as ReadIdent keeps points.
constexpr std::string_view PrevMonthPrefix = "VORMONAT.";
// Both limits are checked against the one counter m_depth, which Expression and Statement both
// raise.
constexpr int MaxExpressionDepth = 100;
constexpr int MaxStatementDepth = 1000;
constexpr int MaxLoopRounds = 1000;        // a condition still true at evaluation 1001 fails
constexpr long MaxRunLoopRounds = 2000000; // all loops of one run together

// An identifier as kept: upper case, at most 32 characters.
struct Name
{
    // Characters past the 32nd are dropped, so names that differ only after 32 characters are the
    // same; text is not zeroed, and only the first `length` characters count.
    char text[32];
    int length = 0;
    std::string_view View() const { return {text, static_cast<size_t>(length)}; }
};

enum class StatementEnd { Next, BlockEnd };

class Interpreter
{
public:
    Interpreter(std::span<const std::string_view> lines, FormulaContext& context,
                HelperValues& helpers, FormulaHost& host)
        : m_lines(lines)
        , m_context(context)
        , m_helpers(helpers)
        , m_host(host)
        , m_tracing(host.Tracing())
    {
    }

    void Run()
    {
        if (m_lines.empty()) {
            m_end = true;
            return;
        }
        NextChar();
        SkipBlanks();
        while (!m_end)
            Statement(true); // a "}" outside any block ends nothing
    }

private:
    // ---- Reader -------------------------------------------------------------------------------

    struct Position
    {
        // Everything needed to return to a place in the text; WhileStatement saves the start of
        // its condition and returns there each round.
        size_t line;
        int column;
        size_t pos;
        int length;
        char32_t ch;
    };

    Position Save() const { return {m_line, m_column, m_pos, m_length, m_ch}; }
    // m_uch is recomputed and the end mark cleared, since a saved place lies before the end; m_op
    // is not saved, and the next Expression sets it anew.
    void Restore(const Position& p)
    {
        m_line = p.line;
        m_column = p.column;
        m_pos = p.pos;
        m_length = p.length;
        m_ch = p.ch;
        m_uch = Upper(p.ch);
        m_end = false;
    }

    // Only ASCII letters change; any other character, an umlaut included, passes unchanged and
    // never counts as a letter.
    static char32_t Upper(char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; }

    // Past the end of a line the reader stands on its break (column 0, a blank); past the last
    // line the end mark is set and the character stays a blank.
    void NextChar()
    {
        if (m_end) {
            m_ch = m_uch = Blank;
            return;
        }
        // Adding the size of the character just read steps past it; after a line break m_length is
        // 0 and the new line starts at byte 0.
        m_pos += static_cast<size_t>(m_length);
        ++m_column;
        const std::string_view line = m_lines[m_line];
        // An empty line yields one more line-break blank before the reader moves on; m_lines is
        // indexed only while m_end is unset, which the test at the top ensures.
        if (m_pos >= line.size()) {
            ++m_line;
            m_column = 0;
            m_pos = 0;
            m_length = 0;
            m_ch = m_uch = Blank;
            if (m_line >= m_lines.size())
                m_end = true;
            return;
        }
        m_ch = Decode(line, m_pos, m_length);
        m_uch = Upper(m_ch);
    }

    // Blanks and "%...%" comments (across lines; an open one runs to the end of the text).
    void SkipBlanks()
    {
        while (!m_end) {
            if (m_ch == Blank) {
                NextChar();
            } else if (m_ch == U'%') {
                NextChar();
                while (!m_end && m_ch != U'%')
                    NextChar();
                NextChar();
            } else {
                return;
            }
        }
    }

    Name ReadIdent()
    {
        Name name;
        // Letters of either case (m_uch is upper case), digits, points and underscores form one
        // identifier, so "vormonat.urlaub" reads as VORMONAT.URLAUB; callers have already seen a
        // letter first.
        while (!m_end
               && (IsUpperLetter(m_uch) || IsDigit(m_uch) || m_uch == U'.' || m_uch == U'_')) {
            if (name.length < 32)
                name.text[name.length++] = static_cast<char>(m_uch);
            NextChar();
        }
        SkipBlanks();
        return name;
    }

    // The operator token after an operand: a word after A, E, O, S or U; else one character,
    // with a following "=" or ">" joined to it unless it is one of ( ) * + - / ; { }.
    void ReadOp()
    {
        m_op = Op::Other;
        if (m_end)
            return;
        const char32_t first = m_uch;
        // After an operand such a word is read as letters only: "X ODER Y" gives Or, while another
        // word starting with these letters, such as "SUMME", is consumed and gives Other, ending
        // the expression.
        if (first == U'A' || first == U'E' || first == U'O' || first == U'S' || first == U'U') {
            char word[10];
            int length = 0;
            while (!m_end && IsUpperLetter(m_uch)) {
                // At most ten letters are kept, so a longer word never equals a keyword.
                if (length < 10)
                    word[length++] = static_cast<char>(m_uch);
                NextChar();
            }
            const std::string_view w(word, static_cast<size_t>(length));
            if (w == "AND" || w == "UND")
                m_op = Op::And;
            else if (w == "OR" || w == "ODER")
                m_op = Op::Or;
            else if (w == "ELSE" || w == "SONST")
                m_op = Op::Else;
            SkipBlanks();
            return;
        }
        NextChar();
        char32_t second = 0;
        const bool single = first == U'(' || first == U')' || first == U'*' || first == U'+'
            || first == U'-' || first == U'/' || first == U';' || first == U'{' || first == U'}';
        // Joined pairs: "<=" is LessEqual, "<>" NotEqual, ">=" GreaterEqual; "==", "=>" and ">>"
        // are taken as two characters but give Other.
        if (!single && !m_end && (m_ch == U'=' || m_ch == U'>')) {
            second = m_ch;
            NextChar();
        }
        switch (first) {
        case U'+':
            m_op = Op::Plus;
            break;
        case U'-':
            m_op = Op::Minus;
            break;
        case U'*':
            m_op = Op::Times;
            break;
        case U'/':
            m_op = Op::Divide;
            break;
        case U';':
            m_op = Op::Semicolon;
            break;
        case U'{':
            m_op = Op::OpenBrace;
            break;
        case U'}':
            m_op = Op::CloseBrace;
            break;
        case U')':
            m_op = Op::CloseParen;
            break;
        case U'=':
            m_op = second == 0 ? Op::Equal : Op::Other;
            break;
        case U'<':
            m_op = second == 0 ? Op::Less : second == U'=' ? Op::LessEqual : Op::NotEqual;
            break;
        case U'>':
            m_op = second == 0 ? Op::Greater : second == U'=' ? Op::GreaterEqual : Op::Other;
            break;
        // Any other character, for instance a letter other than A, E, O, S or U, is still consumed
        // and gives Other.
        default:
            break;
        }
        SkipBlanks();
    }

    // ---- Errors -------------------------------------------------------------------------------

    void Fail(std::string_view text)
    {
        // Only the first error reaches the host; the end mark and blank character make every
        // reading loop stop and every caller that tests m_failed unwind. The column is that of the
        // current character, 0 at a line break.
        if (m_failed)
            return;
        m_failed = true;
        m_host.Error(text, static_cast<int>(m_line) + 1, m_column);
        m_ch = m_uch = Blank;
        m_end = true;
    }

    // Arithmetic that leaves the double range cannot be stored or compared sensibly.
    bool CheckFinite(double v)
    {
        if (std::isfinite(v))
            return true;
        Fail("Gleitkommaüberlauf");
        return false;
    }

    void Trace(std::string_view name, std::string_view sep, double value)
    {
        if (!m_tracing)
            return;
        std::string line(name);
        line += sep;
        line += FloatToStrW(value, 0, 2);
        m_host.Trace(line);
        // Tracing is asked for again after each line, so the host can switch it off in the middle
        // of a run.
        m_tracing = m_host.Tracing();
    }

    // Every FormulaPollSteps steps the host may stop the run: like an error, but unreported.
    bool Stopped()
    {
        // The count advances with each Statement call and each WHILE round; the host is asked only
        // on every FormulaPollSteps-th of them.
        if (++m_steps < FormulaPollSteps)
            return false;
        m_steps = 0;
        if (!m_host.CancelRequested())
            return false;
        // A stop sets m_failed without calling Fail, so nothing is reported, but all parsing
        // unwinds the same way.
        m_failed = true;
        m_ch = m_uch = Blank;
        m_end = true;
        return true;
    }

    // ---- Numbers and dates --------------------------------------------------------------------

    double ReadNumber()
    {
        char text[30];
        int length = 0;
        auto keep = [&](char32_t c) {
            if (length < 30)
                text[length++] = static_cast<char>(c);
        };
        // A minus belongs to a number only at its start: in "5 - -3" ReadOp took the first "-" as
        // Minus and the second starts the literal -3.
        if (m_ch == U'-') {
            keep(m_ch);
            NextChar();
        }
        // At most 30 characters are kept; the rest of a longer literal is read past but dropped.
        while (!m_end && (IsDigit(m_ch) || m_ch == U'.' || m_ch == U',')) {
            keep(m_ch);
            NextChar();
        }
        SkipBlanks();
        const std::string_view t(text, static_cast<size_t>(length));
        int points = 0;
        for (char c : t)
            points += c == '.';
        if (points == 2)
            return DateLiteral(t);
        return NumberLiteral(t);
    }

    // Whole part up to the first "." or ",", fraction up to the next; the rest is ignored.
    static double NumberLiteral(std::string_view t)
    {
        const bool negative = !t.empty() && t[0] == '-';
        if (negative)
            t.remove_prefix(1);
        std::string number;
        size_t i = 0;
        // Either separator is the decimal point: "2,75" and "2.75" both give 2.75, and "1,5,9"
        // stops at the second comma with 1.5.
        for (; i < t.size() && t[i] != '.' && t[i] != ','; ++i)
            number += t[i];
        if (i < t.size()) {
            ++i;
            number += '.';
            for (; i < t.size() && t[i] != '.' && t[i] != ','; ++i)
                number += t[i];
        }
        // A literal of only a sign or a separator gives 0; a fraction without whole digits gets a
        // leading 0, so "-.5" reads as -0.5.
        if (number.empty() || number == ".")
            return 0;
        if (number[0] == '.')
            number.insert(number.begin(), '0');
        double value = 0;
        std::from_chars(number.data(), number.data() + number.size(), value);
        return negative ? -value : value;
    }

    // day.month.year; no year (or 0) means the latest such date not after today; 1..99 are
    // 1901..1999.
    double DateLiteral(std::string_view t)
    {
        int parts[3] = {0, 0, 0};
        int part = 0;
        bool bad = false;
        size_t i = 0;
        // Exactly three parts are taken and missing ones stay 0, so "24.12." has year 0.
        while (part < 3) {
            bool negative = false;
            if (i < t.size() && t[i] == '-') {
                negative = true;
                ++i;
            }
            long value = 0;
            // Digits stop adding once the value reaches 1000000, and the check below then marks
            // the part bad, so a long digit run cannot overflow.
            for (; i < t.size() && IsDigit(static_cast<unsigned char>(t[i])); ++i) {
                if (value < 1000000)
                    value = value * 10 + (t[i] - '0');
            }
            // A comma inside a date part is no digit of it.
            for (; i < t.size() && t[i] != '.'; ++i)
                bad = true;
            if (negative || value >= 1000000)
                bad = true;
            parts[part++] = static_cast<int>(value);
            if (i < t.size())
                ++i; // the point
        }
        int day = parts[0], month = parts[1], year = parts[2];
        if (!bad && year == 0) {
            // With today in March, "24.12." gives December of the previous year, since December
            // lies after March, while "1.3." gives the current year.
            const CivilDate now = DecodeDate(m_context.today);
            year = now.year;
            if (month > now.month || (month == now.month && day > now.day))
                --year;
        } else if (year >= 1 && year <= 99) {
            // Two-digit years add 1900: "1.2.24" is in 1924; years from 100 up pass unchanged to
            // EncodeDate.
            year += 1900;
        }
        const std::optional<double> date = bad ? std::nullopt : EncodeDate(year, month, day);
        // A bad part and a date EncodeDate gives no value for fail with the same message.
        if (!date) {
            Fail("Fehler im Datum");
            return 0;
        }
        return *date;
    }

    // ---- Variables ----------------------------------------------------------------------------

    // F01..F99 and H01..H99: the number from the last two characters, as read leniently.
    static int ColumnNumber(std::string_view name, char letter)
    {
        // Lenient: "F7X" counts as column 7, as only the second character must be a digit; "F00"
        // gives 0, which the callers' 1..99 test rejects, and "F1" is too short.
        if (name.size() != 3 || name[0] != letter || !IsDigit(static_cast<unsigned char>(name[1])))
            return 0;
        int n = name[1] - '0';
        if (IsDigit(static_cast<unsigned char>(name[2])))
            n = n * 10 + (name[2] - '0');
        return n;
    }

    std::optional<int> Account(std::string_view name)
    {
        const std::optional<int> index = m_host.FindAccount(name);
        // An account index outside 1..99 is treated the same as an unknown account.
        if (!index || *index < 1 || *index > 99)
            return std::nullopt;
        return index;
    }

    double GetVar(const Name& n)
    {
        // The order of the tests decides between names: an account called F01, H01 or like a
        // context value can never be reached by its name.
        const std::string_view name = n.View();
        if (const int f = ColumnNumber(name, 'F'); f >= 1 && f <= 99) {
            const double v = m_host.GetColumn(FormulaRow::Current, f);
            Trace(name, ":", v);
            return v;
        }
        if (const int h = ColumnNumber(name, 'H'); h >= 1 && h <= 99) {
            const double v = m_helpers[h];
            Trace(name, ":", v);
            return v;
        }
        if (name.starts_with(PrevMonthPrefix)) {
            if (!m_context.monthMode) {
                Fail("Vormonat nur im Monat möglich");
                return 0;
            }
            const std::string_view account = name.substr(PrevMonthPrefix.size());
            const std::optional<int> index = Account(account);
            if (!index) {
                Fail("Variable " + std::string(account) + " nicht gefunden");
                return 0;
            }
            // Without a found previous month every previous-month account reads 0 instead of
            // failing.
            const double v =
                m_context.prevMonthFound ? m_host.GetColumn(FormulaRow::PreviousMonth, *index) : 0;
            Trace(name, ":", v);
            return v;
        }
        if (const BuiltinName* b = FindBuiltin(name)) {
            if (b->dayOnlyText && m_context.monthMode) {
                Fail(b->dayOnlyText);
                return 0;
            }
            const double v = BuiltinValue(b->builtin);
            Trace(name, ":", v);
            return v;
        }
        if (const std::optional<int> index = Account(name)) {
            const double v = m_host.GetColumn(FormulaRow::Current, *index);
            Trace(name, ":", v);
            return v;
        }
        Fail("Variable " + std::string(name) + " nicht gefunden");
        return 0;
    }

    // Plain reads from the context; ABTEILUNG always gives 0.
    double BuiltinValue(Builtin b) const
    {
        const FormulaContext& c = m_context;
        switch (b) {
        case Builtin::Wochentag:
            return c.dayCode;
        case Builtin::Datum:
            return c.date;
        case Builtin::Personalnummer:
            return c.personNr;
        case Builtin::Abteilung:
            return 0;
        case Builtin::Modell:
            return c.model;
        case Builtin::Monat:
            return c.month;
        case Builtin::Beginn:
            return c.begin;
        case Builtin::Ende:
            return c.end;
        case Builtin::Anwesend:
            return c.present;
        case Builtin::Jahresurlaub:
            return c.annualLeave;
        case Builtin::Resturlaub:
            return c.remainingLeave;
        case Builtin::None:
            break;
        }
        return 0;
    }

    // Rounded to two decimals; what rounds to 0.00 empties the field.
    void SetColumn(int column, double value)
    {
        const double rounded = Round2(value);
        // Round2 comes first, then the threshold: 0.004 rounds to 0.00 and clears the column, 0.01
        // is stored; a refusal text from the host becomes the run's error.
        if (std::fabs(rounded) < 0.009) {
            m_host.ClearColumn(column);
            return;
        }
        if (const auto refused = m_host.SetColumn(column, rounded))
            Fail(*refused);
    }

    void SetVar(const Name& n, double value)
    {
        const std::string_view name = n.View();
        if (const int f = ColumnNumber(name, 'F'); f >= 1 && f <= 99)
            return SetColumn(f, value);
        if (const int h = ColumnNumber(name, 'H'); h >= 1 && h <= 99) {
            // Helpers keep even a zero value; only columns are cleared.
            m_helpers[h] = Round2(value);
            return;
        }
        if (name.starts_with(PrevMonthPrefix))
            return; // the month before is read-only: ignored without a word
        if (const BuiltinName* b = FindBuiltin(name)) {
            if (b->dayOnlyText && m_context.monthMode)
                return Fail(b->dayOnlyText);
            // The day-only test comes first, so in month mode a day-only name reports its own text
            // rather than the assignment refusal.
            if (b->builtin != Builtin::Personalnummer)
                return Fail("Zuweisung an " + std::string(name) + " nicht erlaubt");
            // Rounded to a whole number in the current rounding mode, ties to even by default (7.5
            // gives 8, 6.5 gives 6); the range test keeps the cast to int defined, and later reads
            // in the run, as well as the caller's context, see the new number.
            const double whole = std::nearbyint(Round2(value));
            if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
                return Fail("Gleitkommaüberlauf");
            m_context.personNr = static_cast<int>(whole);
            return;
        }
        if (const std::optional<int> index = Account(name))
            return SetColumn(*index, value);
        Fail("Variable " + std::string(name) + " nicht gefunden");
    }

    // ---- Expressions --------------------------------------------------------------------------

    struct DepthGuard
    {
        // Raises the shared depth on entry and lowers it when the scope ends, early returns
        // included.
        int& depth;
        explicit DepthGuard(int& d)
            : depth(++d)
        {
        }
        ~DepthGuard() { --depth; }
    };

    double Expression(bool exec)
    {
        // The counter is shared with Statement, so statement nesting counts as well: the condition
        // of the 100th nested IF already stands at depth 101 and fails.
        DepthGuard guard(m_depth);
        if (m_depth > MaxExpressionDepth) {
            Fail("Rekursionsfehler");
            return 0;
        }
        double v = Term(exec);
        // Comparisons, ODER and UND share the level of + and -, evaluated left to right: "1 + 2 =
        // 3" is (1 + 2) = 3, giving 1, so comparisons joined by UND or ODER need parentheses, as
        // in "(A = 1) ODER (B = 2)".
        while (!m_failed) {
            const Op op = m_op;
            switch (op) {
            case Op::Plus:
            case Op::Minus:
            case Op::Equal:
            case Op::NotEqual:
            case Op::Less:
            case Op::Greater:
            case Op::LessEqual:
            case Op::GreaterEqual:
            case Op::Or:
            case Op::And:
                break;
            default:
                return v;
            }
            const double r = Term(exec);
            if (m_failed)
                return 0;
            switch (op) {
            case Op::Plus:
                v = v + r;
                break;
            case Op::Minus:
                v = v - r;
                break;
            // Comparisons and logic give 1 for true and 0 for false.
            case Op::Equal:
                v = v == r;
                break;
            case Op::NotEqual:
                v = v != r;
                break;
            case Op::Less:
                v = v < r;
                break;
            case Op::Greater:
                v = v > r;
                break;
            case Op::LessEqual:
                v = v <= r;
                break;
            case Op::GreaterEqual:
                v = v >= r;
                break;
            // Both sides have already been evaluated at this point; there is no short cut.
            case Op::Or:
                v = v != 0 || r != 0;
                break;
            case Op::And:
                v = v != 0 && r != 0;
                break;
            default:
                break;
            }
            if (!CheckFinite(v))
                return 0;
        }
        return 0;
    }

    double Term(bool exec)
    {
        double v = Factor(exec);
        while (!m_failed && (m_op == Op::Times || m_op == Op::Divide)) {
            const Op op = m_op;
            const double r = Factor(exec);
            if (m_failed)
                return 0;
            if (op == Op::Times)
                v = v * r;
            else if (r != 0)
                v = v / r; // x / 0 leaves x
            if (!CheckFinite(v))
                return 0;
        }
        return v;
    }

    double Factor(bool exec)
    {
        // At the end of the text an operand is still required, so "X = 1 +" fails here.
        if (m_end) {
            Fail("Bezeichner oder Konstante erwartet");
            return 0;
        }
        if (m_ch == U'(') {
            NextChar();
            SkipBlanks();
            const double v = Expression(exec);
            if (m_failed)
                return 0;
            if (m_op != Op::CloseParen) {
                Fail("\")\" erwartet");
                return 0;
            }
            // Reads the operator that follows the closing parenthesis.
            ReadOp();
            return v;
        }
        if (IsUpperLetter(m_uch)) {
            const Name name = ReadIdent();
            const double v = GetVar(name);
            if (m_failed)
                return 0;
            ReadOp();
            return v;
        }
        // An operand starts with a parenthesis, a letter, a digit or a minus; ".5" starts with
        // none of them and fails.
        if (IsDigit(m_ch) || m_ch == U'-') {
            const double v = ReadNumber();
            if (m_failed)
                return 0;
            ReadOp();
            return v;
        }
        Fail("Bezeichner oder Konstante erwartet");
        return 0;
    }

    // ---- Statements ---------------------------------------------------------------------------

    // Statements up to the "}" that closes the block (or the end of the text).
    void Block(bool exec)
    {
        // A block also ends at the end of the text without its "}"; its caller then fails on the
        // missing ";".
        while (!m_end)
            if (Statement(exec) == StatementEnd::BlockEnd)
                return;
    }

    StatementEnd Statement(bool exec)
    {
        if (Stopped())
            return StatementEnd::Next;
        // A "}" here closes the enclosing block; after a statement ended by ";" the "}" is met
        // here, while one written right after an expression comes back as CloseBrace below.
        if (m_ch == U'}') {
            NextChar();
            SkipBlanks();
            return StatementEnd::BlockEnd;
        }
        DepthGuard guard(m_depth);
        if (m_depth > MaxStatementDepth) {
            Fail("Rekursionsfehler");
            return StatementEnd::Next;
        }
        // Any number of ";" before a statement is skipped, so empty statements are allowed.
        while (!m_end && m_ch == U';') {
            NextChar();
            SkipBlanks();
        }
        // Two ";" at the very end leave an empty assignment, which then misses its "=".
        if (!m_end && !IsUpperLetter(m_uch)) {
            Fail("Bezeichner erwartet");
            return StatementEnd::Next;
        }
        const Name name = ReadIdent();
        const std::string_view word = name.View();
        // Keywords match the whole identifier, so nothing named IF or RUNDE can be the target of
        // an assignment.
        if (word == "IF" || word == "WENN")
            IfStatement(exec);
        else if (word == "WHILE" || word == "SOLANGE")
            WhileStatement(exec);
        else if (word == "RUNDE")
            RoundStatement(exec, 1);
        else if (word == "RUNDEHALB")
            RoundStatement(exec, 2);
        else if (word == "RUNDEVIERTEL")
            RoundStatement(exec, 4);
        else
            Assignment(name, exec);
        if (m_failed)
            return StatementEnd::Next;
        // After IF and WHILE the token tested is the one following their closing brace, so they
        // too need ";" or "}" after them.
        if (m_op == Op::Semicolon)
            return StatementEnd::Next;
        if (m_op == Op::CloseBrace)
            return StatementEnd::BlockEnd;
        Fail("\";\" erwartet");
        return StatementEnd::Next;
    }

    void IfStatement(bool exec)
    {
        const double condition = Expression(exec);
        if (m_failed)
            return;
        // ReadOp has already consumed the "{" when it reports OpenBrace, so Block starts on the
        // first statement.
        if (m_op != Op::OpenBrace)
            return Fail("\"{\" nach IF erwartet");
        const bool taken = condition != 0;
        // The block not taken is still parsed with exec false: its syntax and variable names are
        // checked, but nothing is assigned.
        Block(exec && taken);
        if (m_failed)
            return;
        // The token after the "}" decides: SONST or ELSE opens the second block, and anything else
        // is left for Statement.
        ReadOp();
        if (m_op != Op::Else)
            return;
        ReadOp();
        if (m_op != Op::OpenBrace)
            return Fail("\"{\" nach ELSE erwartet");
        Block(exec && !taken);
        if (m_failed)
            return;
        ReadOp();
    }

    void WhileStatement(bool exec)
    {
        // The condition is read again from the text for each round, so the reader returns to just
        // after the keyword.
        const Position conditionStart = Save();
        for (int evaluations = 1;; ++evaluations) {
            const double condition = Expression(exec);
            if (m_failed)
                return;
            if (m_op != Op::OpenBrace)
                return Fail("\"{\" nach WHILE erwartet");
            // A loop that does not run still parses its body once, without executing it, to move
            // past it.
            if (!exec || condition == 0) {
                Block(false);
                break;
            }
            Block(true);
            if (m_failed || Stopped())
                return;
            // Both limits are tested after the body ran: MaxLoopRounds per loop, MaxRunLoopRounds
            // over the whole run, which nested loops reach by the product of their rounds.
            if (evaluations > MaxLoopRounds)
                return Fail("While > 1000");
            if (++m_loopRounds > MaxRunLoopRounds)
                return Fail(TooManyLoopRoundsText);
            if (m_end)
                break; // body without its "}": the missing ";" is reported below
            Restore(conditionStart);
        }
        // After a normal exit the reader stands after the body's "}", and ReadOp fetches the token
        // Statement tests.
        if (!m_failed)
            ReadOp();
    }

    void RoundStatement(bool exec, int factor)
    {
        if (m_end || !IsUpperLetter(m_uch))
            return Fail("Bezeichner erwartet");
        const Name name = ReadIdent();
        const double v = GetVar(name);
        if (m_failed)
            return;
        // The factor sets the step: RUNDEHALB turns 2.3 into 4.6, rounded 5, so 2.5; RUNDEVIERTEL
        // turns 2.3 into 9.2, rounded 9, so 2.25; RUNDE turns 2.5 into 2.
        const double scaled = v * factor;
        if (!CheckFinite(scaled))
            return;
        const double rounded = std::nearbyint(scaled) / factor; // ties to even
        // Without exec the name is still read and checked but left unchanged; with exec the value
        // goes through SetVar, so a column also gets Round2 and is cleared below 0.009.
        if (exec) {
            Trace(name.View(), " runde auf ", rounded);
            SetVar(name, rounded);
            if (m_failed)
                return;
        }
        ReadOp();
    }

    void Assignment(const Name& target, bool exec)
    {
        // The "=" arrives as the operator token after the target name; "==" gives Other and fails
        // here.
        ReadOp();
        if (m_op != Op::Equal)
            return Fail("\"=\" erwartet");
        const double v = Expression(exec);
        // The expression is evaluated even without exec, so parsing and name checks happen either
        // way; only the store depends on exec.
        if (m_failed || !exec)
            return;
        Trace(target.View(), "=", v);
        SetVar(target, v);
    }

    std::span<const std::string_view> m_lines;
    FormulaContext& m_context;
    HelperValues& m_helpers;
    FormulaHost& m_host;
    bool m_tracing;

    size_t m_line = 0;
    int m_column = 0;
    size_t m_pos = 0;
    int m_length = 0; // bytes of the current character; 0 on a line break
    char32_t m_ch = Blank;
    // The upper-case form of m_ch: letter and keyword tests use m_uch, while digit and punctuation
    // tests use m_ch.
    char32_t m_uch = Blank;
    bool m_end = false;
    bool m_failed = false;
    Op m_op = Op::Other;
    // Nesting depth shared by expressions and statements.
    int m_depth = 0;
    // Rounds of all WHILE loops in this run, tested against MaxRunLoopRounds.
    long m_loopRounds = 0;
    // Calls since the host was last asked about cancelling.
    int m_steps = 0;
};

} // namespace

// Breaks at "\r\n", "\r" or "\n", and a break at the very end adds no empty line: "A\n\nB\n" gives
// "A", "", "B", and an empty text gives no lines. The views point into text, which must outlive
// them.
std::vector<std::string_view> SplitFormulaLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t i = start;
        while (i < text.size() && text[i] != '\r' && text[i] != '\n')
            ++i;
        lines.push_back(text.substr(start, i - start));
        if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

void InterpretFormula(std::span<const std::string_view> lines, FormulaContext& context,
                      HelperValues& helpers, FormulaHost& host)
{
    // A fresh interpreter for each call, so reader state, depth and loop counts start at zero,
    // while context and helpers carry their changes back to the caller.
    Interpreter(lines, context, helpers, host).Run();
}

} // namespace kavor::recording
