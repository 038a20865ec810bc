// script_value.h: one value of the report-script language (tExVar) and the rules that keep its
// text, number and condition in step with its kind.
#pragma once

#include <cstdint>
#include <string>

namespace kavor::output {

enum ExVarType : std::uint8_t {
    VarNone = 0,
    VarIdentifier = 1,
    VarString = 2,
    VarNumber = 3,
    VarBoolean = 4,
    VarDate = 5,
    VarDateTime = 6,
    VarTime = 7,
};

struct tExVar
{
    std::uint8_t Typ = VarNone;
    std::string Text;
    double Value = 0; // dates and times as day fractions
    bool Flag = false;
};

void ClearExVar(tExVar& v);

// Brings Text, Value and Flag in step with Typ. A number's text is its whole-number text
// (thousands separators while they are switched on); a date's text is ISO while `isoDates`.
void SyncValue(tExVar& v, bool isoDates);

// Halves to the even neighbour, cut to the int range (NaN gives 0).
int RoundEven(double x);

// The whole-number text of a number as SyncValue writes it.
std::string NumberText(double value);

} // namespace kavor::output
