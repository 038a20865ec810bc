#include "output/script_value.h"

#include "shell/Funcs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace kavor::output {

std::size_t& detail::HeldTextCounter()
{
    static std::size_t held = 0;
    return held;
}

std::size_t HeldTextBytes()
{
    return detail::HeldTextCounter();
}

void ClearExVar(tExVar& v)
{
    v.Clear();
}

int RoundEven(double x)
{
    if (std::isnan(x))
        return 0;
    const double r = std::nearbyint(x);
    if (r >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

std::string NumberText(double value)
{
    // Away from a half the rounded whole number is plain; only values near a half need the
    // decimal expansion that decides which way they go.
    if (!ThousandsSeparators && std::fabs(value) < 1e15) {
        const double whole = std::trunc(value);
        const double fraction = std::fabs(value - whole);
        if (std::fabs(fraction - 0.5) > 1e-6) {
            const auto n = static_cast<long long>(fraction > 0.5 ? whole + (value < 0 ? -1 : 1)
                                                                 : whole);
            return std::to_string(n);
        }
    }
    return FloatToStrW(value, 0, 0);
}

// The number StrToFloatDef0 reads from a text, with the work bounded by the number's own
// length rather than the text's: a long text is searched with the C library's scans, and a
// number of thousands of digits is first reduced to the digits that decide its double.
double TextNumber(const std::string& text)
{
    static constexpr const char* Taking = ",.0123456789";
    const char* const data = text.c_str();
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (;;) { // the C scans stop at a zero byte: go on behind it
        i += std::strcspn(data + i, "-,.0123456789");
        if (i >= size)
            return 0;
        if (data[i] != '\0')
            break;
        ++i;
    }
    const std::size_t signLength = data[i] == '-' ? 1 : 0;
    const std::size_t run = std::strspn(data + i + signLength, Taking);
    static constexpr std::size_t Short = 4096;
    if (run <= Short)
        return StrToFloatDef0(std::string_view(text).substr(i, signLength + run));
    // The run is followed by a character that is not a digit, so the C scans below stay in it.
    const char* const number = data + i + signLength;
    const auto findPoint = [](const char* from, std::size_t length) -> std::size_t {
        const void* dot = std::memchr(from, '.', length);
        const void* comma = std::memchr(from, ',', length);
        const char* first = static_cast<const char*>(dot && comma ? std::min(dot, comma)
                                                         : dot    ? dot
                                                                  : comma);
        return first ? static_cast<std::size_t>(first - from) : length;
    };
    const std::size_t point = findPoint(number, run);
    if (point < run && findPoint(number + point + 1, run - point - 1) < run - point - 1)
        return 0; // two decimal points
    const std::size_t leading = std::min(std::strspn(number, "0"), point);
    const std::string_view whole(number + leading, point - leading);
    if (whole.size() > 400)
        return 0; // beyond the doubles: read as nothing
    std::string reduced = signLength ? "-" : "";
    reduced += whole.empty() ? std::string_view("0") : whole;
    if (point + 1 < run) {
        const char* const fraction = number + point + 1;
        const std::size_t length = run - point - 1;
        const std::size_t zeros = std::strspn(fraction, "0");
        if (whole.empty() && zeros > 400)
            return 0; // below the doubles
        // 800 significant digits decide the rounding; a nonzero digit after them is kept as one.
        const std::size_t keep = std::min((whole.empty() ? zeros : 0) + 800, length);
        reduced += '.';
        reduced.append(fraction, keep);
        if (keep < length && keep + std::strspn(fraction + keep, "0") < length)
            reduced += '1';
    }
    return StrToFloatDef0(reduced);
}

void SyncValueSlow(tExVar& v)
{
    switch (v.Typ) {
    case VarString: {
        if (!v.NumberKnown())
            v.Value = TextNumber(v.Text());
        v.Flag = v.Value > 0.000001;
        v.KnowNumber();
        v.CountText();
        break;
    }
    case VarBoolean:
        v.MutableText() = v.Flag ? "TRUE" : "FALSE";
        v.Value = v.Flag ? 1 : 0;
        break;
    default:
        break;
    }
}

void tExVar::Materialize() const
{
    m_stale = false;
    switch (Typ) {
    case VarNumber:
        if (m_thousands != ThousandsSeparators) {
            const bool now = ThousandsSeparators;
            ThousandsSeparators = m_thousands;
            m_text = NumberText(Value);
            ThousandsSeparators = now;
        } else {
            m_text = NumberText(Value);
        }
        break;
    case VarDate:
        m_text = m_iso ? DateToISO(Value) : DateToDMY4(Value);
        break;
    case VarDateTime:
        m_text = DateTimeToDMYHM(Value);
        break;
    case VarTime:
        m_text = TimeToHHMM(Value);
        break;
    default:
        break;
    }
}

} // namespace kavor::output
