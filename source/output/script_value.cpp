#include "output/script_value.h"

#include "shell/Funcs.h"

#include <cmath>
#include <limits>

namespace kavor::output {

void ClearExVar(tExVar& v)
{
    v.Typ = VarNone;
    v.Text.clear();
    v.Value = 0;
    v.Flag = false;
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
    // The common case of a whole number that fits needs no decimal expansion.
    if (!ThousandsSeparators && value == std::trunc(value) && std::fabs(value) < 1e15) {
        const auto n = static_cast<long long>(value);
        return std::to_string(n);
    }
    return FloatToStrW(value, 0, 0);
}

void SyncValue(tExVar& v, bool isoDates)
{
    switch (v.Typ) {
    case VarString:
        v.Value = StrToFloatDef0(v.Text);
        v.Flag = v.Value > 0.000001;
        break;
    case VarNumber:
        v.Text = NumberText(v.Value);
        v.Flag = v.Value > 0.000001;
        break;
    case VarBoolean:
        v.Text = v.Flag ? "TRUE" : "FALSE";
        v.Value = v.Flag ? 1 : 0;
        break;
    case VarDate:
        v.Text = isoDates ? DateToISO(v.Value) : DateToDMY4(v.Value);
        v.Flag = v.Value > 0.000001;
        break;
    case VarDateTime:
        v.Text = DateTimeToDMYHM(v.Value);
        v.Flag = v.Value > 0.000001;
        break;
    case VarTime:
        v.Text = TimeToHHMM(v.Value);
        v.Flag = v.Value > 0.000001;
        break;
    default:
        break;
    }
}

} // namespace kavor::output
