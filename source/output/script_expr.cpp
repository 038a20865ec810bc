// Expressions of the report-script language: factor, term and expression, with one precedence
// level for every two-operand operator but "*" and "/", and the built-in functions.
#include "output/script_interp.h"

#include "day_fraction.h"
#include "shell/Funcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavor::output {

// Called only from EnterDepth when a level's depth passes MaxDepth or the run's total passes
// MaxTotalDepth; it reports the error and returns false, so that the `||` in EnterDepth makes the
// whole check false.
bool ScriptInterpreter::DepthError()
{
    ScriptError("Rekursionsfehler");
    return false;
}

// Turns an A[...] or B[...] index into a 1-based position that always lies in the 99 elements: the
// value is rounded by RoundEven, then clamped, so an index of 0 reads element 1 and an index of
// 150 reads element 99 instead of failing.
static int ArrayIndex(double value)
{
    return std::clamp(RoundEven(value), 1, 99);
}

// Reads one factor, which is a parenthesised expression, an operand, an array element or a
// function call. It always ends by reading the operator token after the factor, so that
// EvaluateTerm and EvaluateExpression find their operator in L().token. At the end of the text the
// result is cleared and nothing is read.
void ScriptInterpreter::EvaluateFactor(tExVar& result)
{
    if (m_end) {
        ClearExVar(result);
        return;
    }
    // The raw current character is tested, not the token: the token at this point is still the
    // operator that came before the factor.
    if (L().r.ch == U'(') {
        ReadOperatorToken(); // "("
        EvaluateExpression(result);
        if (!Tok(")")) {
            ScriptError("\")\" erwartet");
            return;
        }
    } else {
        ReadOperand(result);
    }
    // Every identifier whose text begins with A or B is read as an array element and must be
    // followed by "[". Every other identifier is tried as a function name. A name that is no
    // function stays an identifier.
    if (result.Typ == VarIdentifier && !result.Text().empty() && !m_end) {
        const char first = result.Text()[0];
        if (first == 'A' || first == 'B') {
            ReadOperatorToken();
            if (!Tok("[")) {
                ScriptError("[ erwartet");
                return;
            }
            tExVar index;
            EvaluateExpression(index);
            if (!Tok("]")) {
                ScriptError("] erwartet");
                return;
            }
            auto& array = first == 'A' ? ScriptVars().A : ScriptVars().B;
            // The 1-based index becomes 0-based; ArrayIndex keeps it inside 0 to 98.
            const tExVar& element = array[static_cast<std::size_t>(ArrayIndex(index.Value) - 1)];
            // The copy counts against the text bound, so it is checked before it is made. When the
            // check fails, the error is already reported and the result keeps the identifier.
            if (!TextFits(element.TextSize()))
                return;
            result = element;
        } else if (CallFunction(result)) {
            if (m_end)
                return;
        }
    }
    // After "(...)" this steps past the ")", and after an operand or element it reads the operator
    // that follows.
    ReadOperatorToken();
}

// Applies "*" and "/" from left to right on factors, so these two bind tighter than every operator
// in EvaluateExpression. For example 2 + 3 * 4 gives 14.
void ScriptInterpreter::EvaluateTerm(tExVar& result)
{
    EvaluateFactor(result);
    while (!m_end && (Tok("*") || Tok("/"))) {
        // The operator is saved before EvaluateFactor overwrites the token with the next one.
        const bool multiply = Tok("*");
        tExVar right;
        EvaluateFactor(right);
        // A factor counts with its number, as a complete term would.
        Sync(result);
        Sync(right);
        // A division by zero leaves the left value as it is, so 6 / 0 gives 6 and no error.
        if (multiply)
            result.Value *= right.Value;
        else if (right.Value != 0)
            result.Value /= right.Value;
        result.Typ = VarNumber;
    }
    Sync(result);
}

// All of these share one precedence level and are applied from left to right. So "1 < 2 UND 3 < 4"
// is read as ((1 < 2) UND 3) < 4, and brackets are needed to group comparisons.
enum class Op { None, Plus, Concat, Minus, Eq, Ne, Lt, Gt, Le, Ge, Contains, Or, And };

// Maps the current token to an operator. Op::None ends the loop in EvaluateExpression. No token
// longer than four characters is an operator, because "ODER" is the longest. OR and ODER, and UND
// and AND, name the same operator.
static Op OperatorOf(std::string_view t)
{
    if (t.empty() || t.size() > 4)
        return Op::None;
    switch (t[0]) {
    case '+': return t.size() == 1 ? Op::Plus : t == "++" ? Op::Concat : Op::None;
    case '-': return t.size() == 1 ? Op::Minus : Op::None;
    case '=': return t.size() == 1 ? Op::Eq : Op::None;
    case '<':
        return t.size() == 1 ? Op::Lt : t == "<>" ? Op::Ne : t == "<=" ? Op::Le : Op::None;
    case '>': return t.size() == 1 ? Op::Gt : t == ">=" ? Op::Ge : Op::None;
    case '$': return t.size() == 1 ? Op::Contains : Op::None;
    case 'O': return t == "OR" || t == "ODER" ? Op::Or : Op::None;
    case 'U': return t == "UND" ? Op::And : Op::None;
    case 'A': return t == "AND" ? Op::And : Op::None;
    default: return Op::None;
    }
}

// The way to compare is chosen by the right operand. A string on the right compares the two texts
// byte by byte. Two booleans compare their flags, with false before true. Any other pair compares
// the numbers. Only Eq to Ge reach this function, so the default case is ">=".
static bool Compare(Op op, const tExVar& a, const tExVar& b)
{
    int c;
    if (b.Typ == VarString) {
        c = a.Text().compare(b.Text());
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if (a.Typ == VarBoolean && b.Typ == VarBoolean) {
        c = static_cast<int>(a.Flag) - static_cast<int>(b.Flag);
    } else {
        c = a.Value < b.Value ? -1 : a.Value > b.Value ? 1 : 0;
    }
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    default: return c >= 0;
    }
}

// "$": the left text occurs in the right one; an empty text never does. The C library's memmem
// is the two-way search: time linear in both lengths and no table, where a plain search takes
// the product of the lengths (a text of "a"s searched for "a...ab" took minutes).
static bool Contains(const std::string& text, const std::string& part)
{
    return !part.empty() && ::memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

// The full length is checked before the append. `right`'s bytes are the part that is new, so only
// these count as added memory. On false the error is reported and the callers stop the expression
// loop.
bool ScriptInterpreter::Concatenate(tExVar& result, const tExVar& right)
{
    const std::size_t size = result.Text().size() + right.Text().size();
    if (!TextFits(size, right.Text().size()))
        return false;
    result.MutableText() += right.Text();
    return true;
}

// Reads terms joined by the operators of OperatorOf, all on one level from left to right. Each
// call counts one step of nesting on the level, so deeply bracketed input ends in
// "Rekursionsfehler" instead of overflowing the machine stack.
void ScriptInterpreter::EvaluateExpression(tExVar& result)
{
    if (m_end) {
        ClearExVar(result);
        return;
    }
    // EnterDepth raises the depth even when it fails, so the failed path lowers it again here.
    // Every path after a successful EnterDepth reaches the LeaveDepth at the end, including a
    // `break`.
    if (!EnterDepth()) {
        LeaveDepth();
        ClearExVar(result);
        return;
    }
    EvaluateTerm(result);
    tExVar right;
    // The next operator is taken from the token left by the term just read. A token that is no
    // operator, such as ")", "," or ";", ends the expression and stays in place for the caller.
    for (Op op = OperatorOf(L().token); !m_end && op != Op::None; op = OperatorOf(L().token)) {
        EvaluateTerm(right);
        if (op == Op::Plus) {
            // "+" joins two strings; any other pair is added as numbers. "++" below always joins
            // the texts, whatever their types.
            if (result.Typ == VarString && right.Typ == VarString) {
                if (!Concatenate(result, right))
                    break;
            } else {
                result.Value += right.Value;
                result.Typ = VarNumber;
            }
        } else if (op == Op::Concat) {
            if (!Concatenate(result, right))
                break;
            result.Typ = VarString;
        } else if (op == Op::Minus) {
            result.Value -= right.Value;
            result.Typ = VarNumber;
        } else if (op == Op::Contains) {
            // The left operand is the part that is searched for: "ab" $ "xabc" is true, while
            // "xabc" $ "ab" is false.
            result.Flag = Contains(right.Text(), result.Text());
            result.Typ = VarBoolean;
        } else if (op == Op::Or) {
            result.Flag = result.Flag || right.Flag;
            result.Typ = VarBoolean;
        } else if (op == Op::And) {
            result.Flag = result.Flag && right.Flag;
            result.Typ = VarBoolean;
        } else {
            result.Flag = Compare(op, result, right);
            result.Typ = VarBoolean;
        }
        // Every operator passes its result through Sync with the run's ISO date setting before the
        // next operator uses it.
        Sync(result);
    }
    LeaveDepth();
}

// ---- Functions --------------------------------------------------------------------------------

void ScriptInterpreter::ReadArguments(tExVar* args, int count)
{
    // Reads the token after the function name, which must be "(". Then `count` expressions follow,
    // each ending with "," except the last, which ends with ")". That ")" stays the token for
    // EvaluateFactor to step past.
    ReadOperatorToken();
    if (!Tok("(")) {
        ScriptError("( erwartet");
        return;
    }
    for (int i = 0; i < count; ++i) {
        EvaluateExpression(args[i]);
        if (m_end)
            return;
        const bool last = i == count - 1;
        if (!Tok(last ? ")" : ",")) {
            ScriptError(last ? ") erwartet" : ", erwartet");
            return;
        }
    }
}

// `from` and `count` are 1-based character positions, clamped by COPYSTR to 1 to 255. A start
// beyond the text gives an empty text, and a count past the end takes only what is left. For
// example, from 2 and count 3 on a text of 4 characters give characters 2 to 4.
static std::string CodePointCopy(const std::string& text, int from, int count)
{
    // Only the characters up to the last one taken are read: a character has at most four bytes.
    const auto upTo = static_cast<std::size_t>(from - 1 + count);
    // For from 3 and count 2 the characters up to the 4th are needed, so at most the first 16
    // bytes are decoded.
    const std::u32string u = ToU32(std::string_view(text).substr(0, 4 * upTo));
    if (from > static_cast<int>(u.size()))
        return {};
    return ToUtf8(std::u32string_view(u).substr(static_cast<std::size_t>(from - 1),
                                                static_cast<std::size_t>(count)));
}

// Indexed by month minus one for MONTHNAME, after the month has been checked to lie in 1 to 12.
static const char* const MonthNames[12] = {"Jan.", "Febr.", "März", "April", "Mai", "Juni",
                                           "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};

// ENCODEDATE's date: two-digit years pivot at 50, years 1900 to 2099, days cut to the month.
static std::optional<double> EncodeDateChecked(int year, int month, int day)
{
    bool error = false;
    // 49 becomes 2049 and 50 becomes 1950.
    if (year < 100)
        year += year >= 50 ? 1900 : 2000;
    if (year < 1900 || year >= 2100)
        error = true;
    // An out-of-range month or day is clamped and the date is still computed. The error flag alone
    // then turns the result into nullopt.
    if (month < 1 || month > 12) {
        error = true;
        month = std::clamp(month, 1, 12);
    }
    if (day < 1 || day > 31) {
        error = true;
        day = std::clamp(day, 1, 31);
    }
    static constexpr int lengths[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A day past the month's end is cut without an error, so day 31 in month 4 becomes day 30. In
    // month 2, day 30 becomes 29, and then 28 when the year is not divisible by four.
    day = std::min(day, lengths[month - 1]);
    if (month == 2 && year % 4 != 0 && day > 28)
        day = 28;
    const auto date = EncodeDate(year, month, day);
    // EncodeDate can still fail on its own; both kinds of failure give nullopt.
    if (error || !date)
        return std::nullopt;
    return date;
}

// `result` holds the identifier's name on entry. The function returns false only for a name that
// is no function, and then `result` is left untouched. Every branch reads exactly the arguments of
// its function. ENCODEDATE, DATETOYEAR, DATETOMONTH, MONTHNAME and TODAY stop after reading when
// the statement is not executed, so their checks and errors only apply to executed statements.
bool ScriptInterpreter::CallFunction(tExVar& result)
{
    const std::string name = result.Text();
    const bool exec = Executing();
    tExVar a[3];
    if (name == "TS") {
        // FunctionTs handles the whole call, and its result is not passed through Sync here.
        FunctionTs(result);
        return true;
    }
    if (name == "PAGEEND") {
        ReadArguments(a, 1);
        if (m_end)
            return true;
        // The distance in millimetres is kept to 0 to 200 before the page end is asked.
        const double mm = std::clamp(a[0].Value, 0.0, 200.0);
        ClearExVar(result);
        result.Typ = VarBoolean;
        result.Flag = m_out.PageEndReached(mm);
    } else if (name == "NOT") {
        ReadArguments(a, 1);
        if (m_end)
            return true;
        ClearExVar(result);
        result.Typ = VarBoolean;
        result.Flag = !a[0].Flag;
    } else if (name == "UPCASE") {
        ReadArguments(a, 1);
        if (m_end)
            return true;
        ClearExVar(result);
        result.Typ = VarString;
        result.MutableText() = UpperUmlaut(a[0].Text());
        // The upper-cased text is new, but no more bytes than the argument already held are added,
        // so only its size is checked. When the check fails, the call returns without Sync.
        if (!TextFits(result.Text().size(), 0))
            return true;
    } else if (name == "COPYSTR") {
        ReadArguments(a, 3);
        if (m_end)
            return true;
        const int from = std::clamp(RoundEven(a[1].Value), 1, 255);
        const int count = std::clamp(RoundEven(a[2].Value), 1, 255);
        ClearExVar(result);
        result.Typ = VarString;
        result.MutableText() = CodePointCopy(a[0].Text(), from, count);
    } else if (name == "LENSTR") {
        ReadArguments(a, 1);
        if (m_end)
            return true;
        ClearExVar(result);
        result.Typ = VarNumber;
        result.Value = static_cast<double>(CharCount(a[0].Text()));
    } else if (name == "ROUND") {
        ReadArguments(a, 2);
        if (m_end)
            return true;
        // Clamping to 0 to 20 keeps the value valid for the std::uint8_t that RoundN takes.
        const int n = std::clamp(RoundEven(a[1].Value), 0, 20);
        ClearExVar(result);
        result.Typ = VarNumber;
        result.Value = RoundN(static_cast<std::uint8_t>(n), a[0].Value);
    } else if (name == "ENCODEDATE") {
        ReadArguments(a, 3);
        if (m_end || !exec)
            return true;
        const auto date = EncodeDateChecked(RoundEven(a[0].Value), RoundEven(a[1].Value),
                                            RoundEven(a[2].Value));
        if (!date) {
            // The message repeats the arguments as their texts.
            ScriptError("Fehler im Datum : (" + a[0].Text() + "," + a[1].Text() + "," + a[2].Text()
                        + ")");
            return true;
        }
        ClearExVar(result);
        result.Typ = VarDate;
        result.Value = *date;
    } else if (name == "DATETOYEAR" || name == "DATETOMONTH") {
        ReadArguments(a, 1);
        if (m_end || !exec)
            return true;
        const double d = a[0].Value;
        if (!(d >= -693593 && d < 2958466)) { // 1.1.0001 to 31.12.9999
            ScriptError("Fehler bei Datumkonvertierung");
            return true;
        }
        const CivilDate c = DecodeDate(d);
        ClearExVar(result);
        result.Typ = VarNumber;
        // The year or the month of the decoded date, as a number.
        result.Value = name == "DATETOYEAR" ? c.year : c.month;
    } else if (name == "MONTHNAME") {
        ReadArguments(a, 1);
        if (m_end || !exec)
            return true;
        const int m = RoundEven(a[0].Value);
        if (m < 1 || m > 12) {
            ScriptError("Nur Monat 1..12 erlaubt");
            return true;
        }
        ClearExVar(result);
        result.Typ = VarString;
        result.MutableText() = MonthNames[m - 1];
    } else if (name == "TODAY") {
        if (!exec)
            return true;
        ClearExVar(result);
        result.Typ = VarDate;
        result.Value = Today();
    } else if (name == "DEVELOP") {
        // DEVELOP, COPYNAME, PAGENR and PAGECOUNT take no argument list.
        ClearExVar(result);
        result.Typ = VarBoolean;
        result.Flag = m_options.DevelopMode;
    } else if (name == "COPYNAME" || name == "PAGENR" || name == "PAGECOUNT") {
        ClearExVar(result);
        result.Typ = VarString;
        // These names give fixed marker texts, not numbers that are computed here.
        result.MutableText() = name == "COPYNAME" ? "\\CN" : name == "PAGENR" ? "\\PN" : "\\PC";
    } else {
        // The name is no function: the factor remains an identifier for the caller.
        return false;
    }
    Sync(result);
    return true;
}

} // namespace kavor::output
