// script_value.h: one value of the report-script language (tExVar) and the rules that keep its
// text, number and condition in step with its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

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

// The bound of one text value, in bytes of UTF-8. A script that would make a longer one ends with
// an error: a few bytes of script that double a text would otherwise take all memory.
inline constexpr std::size_t MaxTextBytes = std::size_t{16} << 20;
// The bound of all texts a run holds at once (variables, parameters and the values of the
// expressions under way), and of all it records into the document.
inline constexpr std::size_t MaxHeldTextBytes = 8 * MaxTextBytes;
inline constexpr std::size_t MaxDocumentBytes = 4 * MaxTextBytes;

// The bytes of text all values together hold, as each value counted itself when it was copied
// or brought in step (CountText).
std::size_t HeldTextBytes();
namespace detail {
std::size_t& HeldTextCounter();
}

// The text of a number, date or time is written only when it is read: most values of a loop are
// never printed as they are. It is written as it would have been when the value was brought in
// step (thousands separators and ISO dates of that moment).
struct tExVar
{
    tExVar() = default;
    tExVar(const tExVar& o)
        : Typ(o.Typ)
        , Value(o.Value)
        , Flag(o.Flag)
        , m_text(o.m_text)
        , m_stale(o.m_stale)
        , m_iso(o.m_iso)
        , m_thousands(o.m_thousands)
        , m_numberKnown(o.m_numberKnown)
        , m_number(o.m_number)
    {
        CountText();
    }
    tExVar(tExVar&& o) noexcept
        : Typ(o.Typ)
        , Value(o.Value)
        , Flag(o.Flag)
        , m_text(std::move(o.m_text))
        , m_stale(o.m_stale)
        , m_iso(o.m_iso)
        , m_thousands(o.m_thousands)
        , m_numberKnown(o.m_numberKnown)
        , m_number(o.m_number)
        , m_counted(o.m_counted)
    {
        o.m_text.clear();
        o.m_counted = 0;
    }
    tExVar& operator=(const tExVar& o)
    {
        if (this != &o) {
            Typ = o.Typ;
            Value = o.Value;
            Flag = o.Flag;
            m_text = o.m_text;
            m_stale = o.m_stale;
            m_iso = o.m_iso;
            m_thousands = o.m_thousands;
            m_numberKnown = o.m_numberKnown;
            m_number = o.m_number;
            CountText();
        }
        return *this;
    }
    tExVar& operator=(tExVar&& o) noexcept
    {
        if (this != &o) {
            Typ = o.Typ;
            Value = o.Value;
            Flag = o.Flag;
            m_text.swap(o.m_text);
            m_stale = o.m_stale;
            m_iso = o.m_iso;
            m_thousands = o.m_thousands;
            m_numberKnown = o.m_numberKnown;
            m_number = o.m_number;
            std::swap(m_counted, o.m_counted);
        }
        return *this;
    }
    ~tExVar() { HeldText() -= m_counted; }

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
        m_numberKnown = false;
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
        m_numberKnown = false;
        CountText();
    }
    // The size of the text as it stands, without writing a number's text.
    std::size_t TextSize() const { return m_stale ? 0 : m_text.size(); }
    // Counts the text's present size into HeldTextBytes in place of what was counted before.
    void CountText()
    {
        const std::size_t size = m_stale ? 0 : m_text.size();
        HeldText() += size;
        HeldText() -= m_counted;
        m_counted = size;
    }
    // A text's number as SyncValue read it, while neither the text nor the value changed since:
    // a long text is not read again at every step of an expression.
    bool NumberKnown() const { return m_numberKnown && Value == m_number; }
    void KnowNumber()
    {
        m_numberKnown = true;
        m_number = Value;
    }
    void MarkTextStale(bool isoDates, bool thousands)
    {
        m_numberKnown = false;
        m_stale = true;
        m_iso = isoDates;
        m_thousands = thousands;
    }

private:
    void Materialize() const;
    static std::size_t& HeldText() { return detail::HeldTextCounter(); }

    mutable std::string m_text;
    mutable bool m_stale = false;
    bool m_iso = false;
    bool m_thousands = false;
    bool m_numberKnown = false;
    double m_number = 0;
    std::size_t m_counted = 0;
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

// The number of a text as StrToFloatDef0 reads it, in time bounded by the number's length.
double TextNumber(const std::string& text);

// Halves to the even neighbour, cut to the int range (NaN gives 0).
int RoundEven(double x);

// The whole-number text of a number as SyncValue writes it.
std::string NumberText(double value);

} // namespace kavor::output
