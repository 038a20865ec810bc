// script_value.h: one value of the report-script language (tExVar) and the rules that keep its
// text, number and condition in step with its kind.
#pragma once

#include <cstdint>
#include <string>

namespace kavor {
extern bool ThousandsSeparators; // shell/Funcs.h
}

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

// The text of a number, date or time is written only when it is read: most values of a loop are
// never printed as they are. It is written as it would have been when the value was brought in
// step (thousands separators and ISO dates of that moment).
struct tExVar
{
    std::uint8_t Typ = VarNone;
    double Value = 0; // dates and times as day fractions
    bool Flag = false;

    const std::string& Text() const
    {
        if (m_stale)
            Materialize();
        return m_text;
    }
    std::string& MutableText()
    {
        if (m_stale)
            Materialize();
        return m_text;
    }
    // Kind none, empty text, 0, false; keeps the text's storage for the next value.
    void Clear()
    {
        Typ = 0;
        Value = 0;
        Flag = false;
        m_text.clear();
        m_stale = false;
    }
    void MarkTextStale(bool isoDates, bool thousands)
    {
        m_stale = true;
        m_iso = isoDates;
        m_thousands = thousands;
    }

private:
    void Materialize() const;
    mutable std::string m_text;
    mutable bool m_stale = false;
    bool m_iso = false;
    bool m_thousands = false;
};

void ClearExVar(tExVar& v);

// Brings Text, Value and Flag in step with Typ. A number's text is its whole-number text
// (thousands separators while they are switched on); a date's text is ISO while `isoDates`.
// Numbers, dates and times, nearly every value of a loop, are done in place.
void SyncValueSlow(tExVar& v); // strings and conditions
inline void SyncValue(tExVar& v, bool isoDates)
{
    switch (v.Typ) {
    case VarNumber:
    case VarDate:
    case VarDateTime:
    case VarTime:
        v.MarkTextStale(isoDates, ThousandsSeparators);
        v.Flag = v.Value > 0.000001;
        break;
    default:
        SyncValueSlow(v);
        break;
    }
}

// Halves to the even neighbour, cut to the int range (NaN gives 0).
int RoundEven(double x);

// The whole-number text of a number as SyncValue writes it.
std::string NumberText(double value);

} // namespace kavor::output
