#include "output/script_value.h"

#include "shell/Funcs.h"

#include <cmath>
#include <limits>

namespace kavor::output {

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
    case VarString:
        v.Value = StrToFloatDef0(v.Text());
        v.Flag = v.Value > 0.000001;
        break;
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
