#include "output/script_value.h"

#include "shell/Funcs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <limits>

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

void SyncValueSlow(tExVar& v)
{
    switch (v.Typ) {
    case VarString: {
        // A text's number starts at its first "-", ",", "." or digit; a long text without one
        // (a report's running text) is passed over at the speed of a table look-up.
        static constexpr auto starts = [] {
            std::array<bool, 256> t {};
            for (unsigned char c : std::string_view("-,.0123456789"))
                t[c] = true;
            return t;
        }();
        if (v.NumberKnown()) {
            v.Flag = v.Value > 0.000001;
            v.CountText();
            break;
        }
        const std::string& text = v.Text();
        const auto first = std::find_if(text.begin(), text.end(), [](char c) {
            return starts[static_cast<unsigned char>(c)];
        });
        v.Value = first == text.end()
            ? 0
            : StrToFloatDef0(std::string_view(text).substr(static_cast<std::size_t>(first - text.begin())));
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
