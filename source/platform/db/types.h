// types.h: field types, table definitions and the neutral value of the table layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavor::db {

// The column types tables are declared with. A value's form in the program: Integer, Short,
// AutoInc as whole numbers; Double, Money as double; Char, Memo as UTF-8 text; Date, Time,
// TimeStamp as day fractions; Logical as bool; Blob, Image as bytes.
enum class FieldType {
    Integer,
    Short,
    Double,
    Money,
    Char,
    Date,
    Time,
    TimeStamp,
    Logical,
    Memo,
    Blob,
    Image,
    AutoInc,
};

const char* FieldTypeName(FieldType type); // "Integer", "Char"...
bool IsDateType(FieldType type);           // Date, Time, TimeStamp
bool IsIntegerType(FieldType type);        // Integer, Short, AutoInc
bool IsFloatType(FieldType type);          // Double, Money

struct FieldDef;
// The column type text a table is declared with ("CHAR(30)", "DATE"), and back: the field type
// of a declared column type (a primary key INTEGER is the AutoInc); `size` gets a Char's length.
std::string DeclaredTypeOf(const FieldDef& field);
FieldType FieldTypeOfDeclared(std::string_view declared, bool primaryKey, int& size);

struct FieldDef
{
    std::string name;
    FieldType type = FieldType::Integer;
    int size = 0; // characters of a Char field; 0 otherwise
};

struct IndexDef
{
    std::string name;   // free unless the program names it
    std::string fields; // "PERSNR;DATUM"
    bool unique = false;
};

struct TableDef
{
    std::string file; // "prs_main.adt", "#rechte.adt"
    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
};

using Bytes = std::vector<std::uint8_t>;

// A stored value as it crosses the layer: empty, whole number, floating number, text or bytes.
// Key values, range bounds and parameters are given in this form; the layer converts each to the
// storage form of the field it is compared with (a day fraction for a Date field becomes a date).
class Value
{
public:
    Value() = default;
    Value(std::nullptr_t) { }
    Value(int v)
        : m_v(static_cast<std::int64_t>(v))
    {
    }
    Value(std::int64_t v)
        : m_v(v)
    {
    }
    Value(unsigned v)
        : m_v(static_cast<std::int64_t>(v))
    {
    }
    Value(bool v)
        : m_v(static_cast<std::int64_t>(v ? 1 : 0))
    {
    }
    Value(double v)
        : m_v(v)
    {
    }
    Value(std::string v)
        : m_v(std::move(v))
    {
    }
    Value(const char* v)
        : m_v(std::string(v))
    {
    }
    Value(Bytes v)
        : m_v(std::move(v))
    {
    }

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_v); }
    bool IsInt() const { return std::holds_alternative<std::int64_t>(m_v); }
    bool IsDouble() const { return std::holds_alternative<double>(m_v); }
    bool IsText() const { return std::holds_alternative<std::string>(m_v); }
    bool IsBytes() const { return std::holds_alternative<Bytes>(m_v); }

    std::int64_t Int() const { return std::get<std::int64_t>(m_v); }
    double Double() const { return std::get<double>(m_v); }
    const std::string& Text() const { return std::get<std::string>(m_v); }
    const Bytes& Blob() const { return std::get<Bytes>(m_v); }

    // A copy that runs out of memory throws std::bad_alloc and leaves no half value: the
    // standard library's own variant copy, failing so, destroyed an alternative it never made.
    Value(const Value& other)
        : m_v(Copied(other.m_v))
    {
    }
    Value& operator=(const Value& other)
    {
        m_v = Copied(other.m_v);
        return *this;
    }
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;

    bool operator==(const Value&) const = default;

private:
    using Variant = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;
    static Variant Copied(const Variant& v);

    Variant m_v;
};

// Every failure of the table layer: a table that cannot be opened, a missing field, a key or
// type error, a lost database. The text is German and names the table and field where known.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An error whose message says already that nothing of the change was stored.
class SaysNothingStored : public Error
{
public:
    using Error::Error;
};

// Another workstation kept the database busy longer than a write may wait. The text is for the
// user as it is (no statement in it); nothing of the write is stored.
class BusyError : public SaysNothingStored
{
public:
    BusyError()
        : SaysNothingStored(
            "Die Datenbank ist gerade von einem anderen Arbeitsplatz belegt. Es wurde nichts "
            "gespeichert; bitte versuchen Sie es gleich noch einmal.")
    {
    }
};

// That another workstation keeps the database busy, and what was not done for it.
inline std::string BusyNotDoneText(const std::string& notDone)
{
    return "Die Datenbank ist gerade von einem anderen Arbeitsplatz belegt; " + notDone
        + ". Bitte versuchen Sie es gleich noch einmal.";
}

// Another workstation kept the database busy longer than a read may wait, or the user gave the
// wait up: nothing was read, and nothing was being saved. The text says what was not done
// ("die Liste wurde nicht neu gelesen"); a window that reads keeps what it showed.
class ReadBusyError : public Error
{
public:
    explicit ReadBusyError(const std::string& notDone = "es wurde nichts gelesen")
        : Error(BusyNotDoneText(notDone))
    {
    }
};

// What a list says when its read was given up.
inline constexpr const char* ListNotReadText = "die Liste wurde nicht neu gelesen";

// A write was tried from an event let through while a unit of work holds the connection's
// transaction (see EventsThrough): nothing was written.
class HeldError : public SaysNothingStored
{
public:
    HeldError()
        : SaysNothingStored(
            "Es wurde nichts gespeichert: Gerade läuft ein Vorgang, der die Datenbank hält "
            "(etwa eine Auswertung). Bitte nach seinem Ende noch einmal speichern.")
    {
    }
};

// The engine gave up the transaction after an error: what was written in it is not stored,
// and nothing more is written until the transaction's owner ends it.
class TransactionLostError : public SaysNothingStored
{
public:
    TransactionLostError()
        : SaysNothingStored(
            "Datenbankfehler: Die Transaktion wurde nach einem Fehler verworfen; es wurde "
            "nichts davon gespeichert.")
    {
    }
};

// Another workstation changed the row since this one read it: the post or delete wrote
// nothing, and an edit stays open with the user's values. Windows tell it from other failures
// by its type.
class ConflictError : public Error
{
public:
    enum class Kind { Post, Delete };
    ConflictError(const std::string& table, Kind kind)
        : Error(
            kind == Kind::Post
                ? "Der Datensatz wurde inzwischen von einem anderen Arbeitsplatz geändert (Tabelle "
                    + table
                    + "). Ihre Änderung wurde nicht gespeichert, sie steht noch im Fenster. "
                      "Wählen Sie \"Abbrechen\", um die aktuellen Werte zu sehen, und geben "
                      "Sie Ihre Änderung dann erneut ein."
                : "Der Datensatz wurde inzwischen von einem anderen Arbeitsplatz geändert (Tabelle "
                    + table
                    + "). Er wurde nicht gelöscht; jetzt werden seine aktuellen Werte "
                      "angezeigt. Prüfen Sie sie und löschen Sie den Datensatz dann erneut.")
    {
    }
};

// A report's statement that does more than read the tables, refused by the engine before it ran.
class RefusedError : public Error
{
public:
    using Error::Error;
};

// A report connection the server's report login cannot give: the login is missing, its
// password wrong or missing, or it is not set up as reports need. The text names the login and
// what the server's administrator runs; it is shown as it is, before anything else.
class ReportLoginError : public Error
{
public:
    using Error::Error;
};

// A report's statement would build more than a report may (a value beyond ReportValueLimit, the
// engine's memory or temporary storage for a report used up). The text is the report scripts'
// own for a text that is too long.
class TooBigError : public Error
{
public:
    TooBigError()
        : Error("Text zu lang")
    {
    }
};

// The longest text or binary value a report's statement may build, in bytes. Well above what a
// text of the report-script language may hold (16 MB), so that a value just beyond that is
// refused by the script where it is read, with the place of the reading; and at least twice
// that, because the engine builds a long text by doubling its buffer only while the double fits
// under this limit, and beyond that a character at a time.
inline constexpr int ReportValueLimit = 48 << 20;

} // namespace kavor::db
