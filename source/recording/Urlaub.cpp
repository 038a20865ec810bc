/*
 * Keeps each person's absence items in url_item.adt and their yearly leave balances in
 * url_main.adt in step, through the db table wrappers. Each function that takes a connection opens
 * its own tables on it, positions them by index keys, and writes through Append or EnsureEdit
 * followed by PostNormalized. Most of the writing runs hold a db::Transaction. Day counts come
 * from ftag.adt through CountAbsenceDays, and entitlements come from prs_main.adt through
 * ProRataEntitlement and its roundings. WriteBalance folds these sums into the balance row that
 * EnsureBalance guarantees; bookings leave the recomputation to RecalcVacationBalance,
 * RecalcAllBalances or the collective run.
 */
#include "recording/Urlaub.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"
#include "shell/error.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavor {

namespace {

// The most characters of a reason kept from an entry; ReadAbsenceTypeEntry cuts by characters, not
// bytes.
constexpr int GrundWidth = 40;

// First day of the year as a date value, or 0 when EncodeDate gives no value; it is the lower
// bound of the year's item range and of the year checks.
double Jan1(int year)
{
    return EncodeDate(year, 1, 1).value_or(0);
}

// Last day of the year, or 0 when EncodeDate gives no value; it is the upper bound for items whose
// TagVon lies in the year.
double Dec31(int year)
{
    return EncodeDate(year, 12, 31).value_or(0);
}

// Empty fields read as 0.
double FloatOrZero(db::Table& t, const char* field)
{
    const db::Field& f = t.FieldByName(field);
    return f.IsNull() ? 0.0 : f.AsFloat();
}

// Drops the time of day, so floor takes 45000.75 to 45000; comparisons and index keys then go by
// calendar day.
double WholeDay(double date)
{
    return std::floor(date);
}

// The six tables one run works on, all on one connection, each opened with its declared fields and
// index so that FindKey and SetRange take keys in that index's field order.
struct Tables
{
    explicit Tables(db::Connection& c)
        : balances(c, "url_main.adt")
        , items(c, "url_item.adt")
        , persons(c, "prs_main.adt")
        , personWalk(c, "prs_main.adt")
        , types(c, "zk_main.adt")
        , ftag(c, "ftag.adt")
    {
        balances.SetDeclaredFields({"Jahr", "PersNr", "ID", "Name", "Vorname", "Anspruch",
                                    "AnspruchExakt", "Uebertrag", "Vortrag", "DiesesJahr",
                                    "DiesesJahrKrank", "DiesesJahrKrankLFZ", "Rest"});
        // Balance rows are found by (Jahr, PersNr), which EnsureBalance and WriteBalance rely on.
        balances.SetIndexFieldNames("JAHR;PERSNR");
        items.SetDeclaredFields({"Master_ID", "Persnr", "TagVon", "TagBis", "HalbtagVon",
                                 "HalbtagBis", "Art", "Grund", "Farbe", "Jahresurlaub", "Tage",
                                 "Krank", "KrankLFZ"});
        // Items are sorted by person, then by first day, so a range on PersNr alone yields all of
        // a person's items in TagVon order.
        items.SetIndexFieldNames("PERSNR;TAGVON");
        persons.SetDeclaredFields({"PersNr", "Name", "Vorname", "JahresUrlaub", "Eintritt",
                                   "Austritt", "Aktiv"});
        persons.SetIndexFieldNames("PERSNR");
        personWalk.SetDeclaredFields({"PersNr", "JahresUrlaub", "Eintritt", "Austritt", "Aktiv"});
        personWalk.SetIndexFieldNames("PERSNR");
        types.SetDeclaredFields({"Fehlzeitnr", "Nummer", "Bezeichnung", "Funktion", "Farbe"});
        types.SetIndexFieldNames("FEHLZEITNR;NUMMER");
        ftag.SetDeclaredFields({"Datum", "Typ"});
        ftag.SetIndexFieldNames("DATUM");
        // The tables are opened at construction, so every member can be positioned at once.
        for (db::Table* t : {&balances, &items, &persons, &personWalk, &types, &ftag})
            EnsureOpen(*t);
    }

    // The items of the person that start in the year.
    void RangeYear(int persNr, int year)
    {
        // Both bounds are keyed on TagVon, so an item begun in December that runs into January
        // belongs only to the December year.
        items.SetRange({persNr, Jan1(year)}, {persNr, Dec31(year)});
    }

    // `persons` is for lookups; the walks over every person go through `personWalk`, so that a
    // lookup cannot move the walk (a person number held twice would walk forever).
    db::Table balances, items, persons, personWalk, types, ftag;
};

// Reads the entitlement inputs from whatever row `persons` stands on; a null Eintritt or Austritt
// stays empty, and a null JahresUrlaub reads as 0.
EntitlementBasis BasisOfCurrent(db::Table& persons)
{
    EntitlementBasis b;
    b.JahresUrlaub = FloatOrZero(persons, "JahresUrlaub");
    if (!persons.FieldByName("Eintritt").IsNull())
        b.Eintritt = persons.FieldByName("Eintritt").AsDateTime();
    if (!persons.FieldByName("Austritt").IsNull())
        b.Austritt = persons.FieldByName("Austritt").AsDateTime();
    return b;
}

// The balance row of (year, person), appended when missing; the table stands on it.
int EnsureBalance(Tables& t, int year, int persNr)
{
    // A found row is kept as it is; only a missing row is filled.
    if (!t.balances.FindKey({year, persNr})) {
        t.balances.Append();
        t.balances.FieldByName("Jahr").SetAsInteger(year);
        t.balances.FieldByName("PersNr").SetAsInteger(persNr);
        // If the person is not in prs_main.adt, the new row carries only Jahr and PersNr, with no
        // name and no entitlement.
        if (t.persons.FindKey({persNr})) {
            const EntitlementBasis b = BasisOfCurrent(t.persons);
            t.balances.FieldByName("Name").SetAsString(t.persons.FieldByName("Name").AsString());
            t.balances.FieldByName("Vorname")
                .SetAsString(t.persons.FieldByName("Vorname").AsString());
            t.balances.FieldByName("Anspruch").SetAsFloat(RoundEntitlement(b, year));
            t.balances.FieldByName("AnspruchExakt").SetAsFloat(RoundEntitlementExact(b, year));
        }
        PostNormalized(t.balances);
    }
    // The ID is read after the post, from the row the table stands on, for a found row and a new
    // one alike; callers store it as Master_ID of items.
    return static_cast<int>(t.balances.FieldByName("ID").AsInteger());
}

// The type's colour and role as zk_main.adt holds them (first row with the number).
struct TypeInfo
{
    int farbe = DefaultAbsenceColour;
    std::optional<std::string> funktion; // empty when the type is missing
};

// A type number not in zk_main.adt gives DefaultAbsenceColour and no funktion, which compares
// unequal to both "L" and "B".
TypeInfo LookupType(Tables& t, int art)
{
    TypeInfo info;
    if (t.types.FindKey({art})) {
        // A null Farbe keeps the default colour.
        if (!t.types.FieldByName("Farbe").IsNull())
            info.farbe = static_cast<int>(t.types.FieldByName("Farbe").AsInteger());
        info.funktion = t.types.FieldByName("Funktion").AsString();
    }
    return info;
}

// Appends one absence item of `type` from `from` to `to` with its year's balance row `masterId`
// and the days it counts; the caller posts it.
void AppendAbsenceItem(Tables& t, int masterId, int persNr, double from, double to, bool halfFrom,
                       bool halfTo, const AbsenceTypeParts& type, const TypeInfo& info,
                       bool annualLeave)
{
    // The row is left in insert state, so the caller can still set Tage, Krank or KrankLFZ, none
    // of which are set here.
    t.items.Append();
    t.items.FieldByName("Master_ID").SetAsInteger(masterId);
    t.items.FieldByName("Persnr").SetAsInteger(persNr);
    t.items.FieldByName("TagVon").SetAsDateTime(from);
    t.items.FieldByName("TagBis").SetAsDateTime(to);
    t.items.FieldByName("HalbtagVon").SetAsBoolean(halfFrom);
    t.items.FieldByName("HalbtagBis").SetAsBoolean(halfTo);
    t.items.FieldByName("Art").SetAsInteger(type.art);
    t.items.FieldByName("Grund").SetAsString(type.grund);
    t.items.FieldByName("Farbe").SetAsInteger(info.farbe);
    t.items.FieldByName("Jahresurlaub").SetAsBoolean(annualLeave);
}


// Writes the balance fields from the sums; the table stands on the row of (year, person).
void WriteBalance(Tables& t, int year, int persNr, const std::optional<EntitlementBasis>& basis,
                  double taken, double krank, double krankLfz)
{
    // Stays 0 when the year before has no row, as in a person's first year.
    double uebertrag = 0;
    {
        // Last year's row is read through the same table, so the current one is found again.
        const db::Bookmark row = t.balances.GetBookmark();
        if (t.balances.FindKey({year - 1, persNr}))
            uebertrag = FloatOrZero(t.balances, "Rest");
        t.balances.GotoBookmark(row);
    }
    EnsureEdit(t.balances);
    double anspruch = 0;
    // Without a basis, when the person is missing from prs_main.adt, Anspruch becomes 0 and the
    // stored AnspruchExakt is left as it was.
    if (basis) {
        anspruch = RoundEntitlement(*basis, year);
        t.balances.FieldByName("AnspruchExakt").SetAsFloat(RoundEntitlementExact(*basis, year));
    }
    t.balances.FieldByName("Anspruch").SetAsFloat(anspruch);
    t.balances.FieldByName("Uebertrag").SetAsFloat(uebertrag);
    t.balances.FieldByName("DiesesJahr").SetAsFloat(taken);
    t.balances.FieldByName("DiesesJahrKrank").SetAsFloat(krank);
    t.balances.FieldByName("DiesesJahrKrankLFZ").SetAsFloat(krankLfz);
    // The stored manual correction is rounded in place, so each recalculation writes back the
    // rounded value.
    const double vortrag = RoundVortrag(FloatOrZero(t.balances, "Vortrag"));
    t.balances.FieldByName("Vortrag").SetAsFloat(vortrag);
    // Worked: Anspruch 30, Uebertrag 2.5, Vortrag 1 and 20 days taken give a Rest of 13.5, which
    // the next year's WriteBalance reads as its Uebertrag.
    t.balances.FieldByName("Rest").SetAsFloat(anspruch + uebertrag + vortrag - taken);
    PostNormalized(t.balances);
}

// Runs the progress window for a walk of prs_main.adt and closes it however the walk ends.
class ProgressScope
{
public:
    // Opens the window with the given maximum; the destructor closes it, so a break, an early
    // return or an exception out of the walk also closes the window.
    ProgressScope(const std::string& title, bool cancellable, int max)
    {
        StartProgress(title, cancellable);
        SetProgressMax(max);
    }
    ~ProgressScope() { CloseProgress(); }
    // Not copyable, so only one object closes the window.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
};

// Every walk over persons skips a row whose Aktiv is false.
bool Active(db::Table& persons)
{
    return persons.FieldByName("Aktiv").AsBoolean();
}

int PersNrOf(db::Table& persons)
{
    return static_cast<int>(persons.FieldByName("PersNr").AsInteger());
}

} // namespace

// The month index of the whole day is compared with the closing mark; any month whose index is at
// or below abschluss counts as closed.
bool MonthClosed(int abschluss, double date)
{
    return MonthIndexOf(WholeDay(date)) <= abschluss;
}

// ---- Day counting ------------------------------------------------------------------------------

int AbsenceDayCode(db::Table& ftag, double date)
{
    // A holiday in ftag.adt wins over the weekday, so a holiday on a Monday gives 7 + Typ, not 1.
    const double day = WholeDay(date);
    if (ftag.FindKey({day})) // an empty type reads as 0, a day that counts nothing
        return static_cast<int>(ftag.FieldByName("Typ").AsInteger()) + 7;
    return IsoDayOfWeek(day);
}

// Walks every calendar day. Worked: Monday to Friday with no holidays sums 5; a last-day half mark
// makes 4.5 and a first-day half mark then makes 4. A single Monday with both marks sums 1, which
// is below 1.5, so only the first-day mark applies and leaves 0.5.
double CountAbsenceDays(db::Table& ftag, double from, double to, bool halfFrom, bool halfTo)
{
    double sum = 0;
    const double last = WholeDay(to);
    for (double d = WholeDay(from); d <= last; d += 1) {
        const int code = AbsenceDayCode(ftag, d);
        if (code >= 1 && code <= 5)
            sum += 1;
        else if (code == 12)
            sum += 0.5;
    }
    // With a sum of 1 or less the last-day mark takes nothing off, so a one-day absence loses at
    // most the first-day half.
    if (halfTo && sum >= 1.4999)
        sum -= 0.5;
    if (halfFrom)
        sum -= 0.5;
    return std::max(sum, 0.0); // a half mark on a day that counts nothing takes nothing off
}

// Opens ftag.adt with the same fields and index as the Tables set, for callers outside a run; each
// call opens the table anew.
double CountAbsenceDays(db::Connection& connection, double from, double to, bool halfFrom,
                        bool halfTo)
{
    db::Table ftag(connection, "ftag.adt");
    ftag.SetDeclaredFields({"Datum", "Typ"});
    ftag.SetIndexFieldNames("DATUM");
    EnsureOpen(ftag);
    return CountAbsenceDays(ftag, from, to, halfFrom, halfTo);
}

// ---- Entitlement ---------------------------------------------------------------------------

double ProRataEntitlement(const EntitlementBasis& person, int year)
{
    // Counted in whole months; an entry or exit in another year leaves all twelve.
    int months = 12;
    const double jan1 = Jan1(year);
    // Values at or below 1, and dates before the year, are treated like no date.
    if (person.Eintritt && *person.Eintritt > 1 && *person.Eintritt >= jan1) {
        const CivilDate e = DecodeDate(*person.Eintritt);
        if (e.year == year)
            months = 13 - (e.month + (e.day > 1 ? 1 : 0));
    }
    if (person.Austritt && *person.Austritt > 1 && *person.Austritt >= jan1) {
        const CivilDate a = DecodeDate(*person.Austritt);
        if (a.year == year)
            months -= 12 - (a.month - (a.day < DaysInMonth(a.year, a.month) ? 1 : 0));
    }
    // An exit before the entry in the same year would otherwise give a negative entitlement.
    if (months < 0)
        months = 0;
    // Worked: a JahresUrlaub of 30 with 9 months gives 22.5.
    return person.JahresUrlaub * months / 12.0;
}

double RoundEntitlement(const EntitlementBasis& person, int year)
{
    const double v = ProRataEntitlement(person, year);
    const double whole = std::trunc(v);
    const double f = v - whole;
    // Worked: 22.5 goes to 23, 22.05 goes to 22, and 22.3 goes to 22.5.
    if (f >= 0.5)
        return whole + 1;
    if (f < 0.1)
        return whole;
    return whole + 0.5;
}

double RoundEntitlementExact(const EntitlementBasis& person, int year)
{
    const double v = ProRataEntitlement(person, year);
    const double whole = std::trunc(v);
    // Worked: 22.6 becomes 23, while 22.3 stays 22.3.
    return v - whole >= 0.5 ? whole + 1 : v;
}

double RoundVortrag(double v)
{
    // Adds 0.1 before truncating to halves: 2.45 gives trunc(5.1)/2 = 2.5, and 2.3 gives
    // trunc(4.8)/2 = 2. A negative value is rounded on its magnitude, so -2.45 gives -2.5.
    if (v > 0)
        return std::trunc((v + 0.1) * 2) / 2;
    return -std::trunc((-v + 0.1) * 2) / 2;
}

// ---- Absence types -------------------------------------------------------------------------

std::string AbsenceTypeEntry(int fehlzeitnr, std::string_view bezeichnung,
                             std::string_view funktion)
{
    // ReadAbsenceTypeEntry reads this layout back by position: two number characters, a blank as
    // the third, the description from the fourth for 50 characters, then the role from the 54th
    // on.
    return IntToStrW(fehlzeitnr, 2) + " " + PadRightCut(bezeichnung, 50) + std::string(funktion);
}

std::vector<std::string> AbsenceTypeEntries(db::Connection& connection)
{
    db::Table types(connection, "zk_main.adt");
    types.SetDeclaredFields({"Fehlzeitnr", "Nummer", "Bezeichnung", "Funktion"});
    types.SetIndexFieldNames("FEHLZEITNR;NUMMER");
    EnsureOpen(types);
    // The range is on the first index field only, so each Fehlzeitnr from 1 to 99 comes with all
    // its Nummer rows.
    types.SetRange({1}, {99});
    std::vector<std::string> list;
    for (types.First(); !types.Eof(); types.Next())
        list.push_back(AbsenceTypeEntry(static_cast<int>(types.FieldByName("Fehlzeitnr").AsInteger()),
                                        types.FieldByName("Bezeichnung").AsString(),
                                        types.FieldByName("Funktion").AsString()));
    return list;
}

AbsenceTypeParts ReadAbsenceTypeEntry(std::string_view entry)
{
    AbsenceTypeParts p;
    // The first two characters hold the number, as AbsenceTypeEntry writes it.
    p.art = StrToIntDef0(entry.substr(0, 2));
    // An entry of three bytes or fewer has no description and keeps an empty reason.
    if (entry.size() > 3) {
        // Takes at most 60 bytes from the description start; the loop below then keeps up to
        // GrundWidth characters of them.
        std::string grund(entry.substr(3, 60));
        // Cut by characters, never inside a UTF-8 sequence.
        size_t chars = 0, pos = 0;
        while (pos < grund.size() && chars < GrundWidth) {
            const auto c = static_cast<unsigned char>(grund[pos]);
            // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below
            // 0xF0 three, otherwise four.
            pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            ++chars;
        }
        // The min keeps the cut inside the string when the 60-byte slice ended in the middle of a
        // sequence.
        grund.resize(std::min(pos, grund.size()));
        while (!grund.empty() && grund.back() == ' ')
            grund.pop_back(); // the field keeps no trailing blanks
        p.grund = grund;
    }
    // The role letter is the first character after the padded description (character 54),
    // counted in characters, not bytes.
    size_t chars = 0, pos = 0;
    // Skips the 53 characters of number, blank and padded description.
    while (pos < entry.size() && chars < 53) {
        const auto c = static_cast<unsigned char>(entry[pos]);
        pos += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    // An entry shorter than 54 characters has no role; only one byte is taken, so a funktion of
    // several letters keeps only its first.
    if (pos < entry.size() && chars == 53)
        p.role = std::string(1, entry[pos]);
    return p;
}

// ---- Balances ------------------------------------------------------------------------------

int EnsureBalanceRow(db::Connection& connection, int year, int persNr)
{
    // Opens its own table set for this one lookup or append, with no transaction around it.
    Tables t(connection);
    return EnsureBalance(t, year, persNr);
}

// Reads only the stored Tage, Krank and KrankLFZ of the items; days are not recounted from
// ftag.adt here.
bool RecalcVacationBalance(db::Connection& connection, int persNr, int year)
{
    Tables t(connection);
    double taken = 0, krank = 0, krankLfz = 0;
    t.RangeYear(persNr, year);
    for (t.items.First(); !t.items.Eof(); t.items.Next()) {
        // Only items marked Jahresurlaub count toward DiesesJahr, while the sick sums take every
        // item.
        if (t.items.FieldByName("Jahresurlaub").AsBoolean())
            taken += FloatOrZero(t.items, "Tage");
        krank += FloatOrZero(t.items, "Krank");
        krankLfz += FloatOrZero(t.items, "KrankLFZ");
    }
    // Checked after the sums, so a missing row returns false before any write.
    if (!t.balances.FindKey({year, persNr}))
        return false;
    std::optional<EntitlementBasis> basis;
    if (t.persons.FindKey({persNr}))
        basis = BasisOfCurrent(t.persons);
    // The transaction covers only the balance write; the items were only read.
    db::Transaction tx(connection);
    WriteBalance(t, year, persNr, basis, taken, krank, krankLfz);
    tx.Commit();
    return true;
}

namespace {

// The walk of "Alle neu berechnen" inside a transaction the caller holds.
int RecalcAllIn(Tables& t, int year)
{
    int done = 0;
    // Walks personWalk, so the persons lookups inside EnsureBalance leave the walk where it is.
    for (t.personWalk.First(); !t.personWalk.Eof(); t.personWalk.Next()) {
        if (!Active(t.personWalk))
            continue;
        SetProgressPosition(-1);
        // A cancel stops before this person; persons already done keep their writes once the
        // caller commits.
        if (ProgressCancelled())
            break;
        const int persNr = PersNrOf(t.personWalk);
        // The basis comes from the walked row, so WriteBalance always gets one here.
        const EntitlementBasis basis = BasisOfCurrent(t.personWalk);
        EnsureBalance(t, year, persNr);
        double taken = 0, krank = 0, krankLfz = 0;
        t.RangeYear(persNr, year);
        for (t.items.First(); !t.items.Eof(); t.items.Next()) {
            // Recounts each item's days from ftag.adt, so changed holidays take effect in Krank
            // and KrankLFZ.
            const double days = CountAbsenceDays(
                t.ftag, t.items.FieldByName("TagVon").AsDateTime(),
                t.items.FieldByName("TagBis").AsDateTime(),
                t.items.FieldByName("HalbtagVon").AsBoolean(),
                t.items.FieldByName("HalbtagBis").AsBoolean());
            const TypeInfo type =
                LookupType(t, static_cast<int>(t.items.FieldByName("Art").AsInteger()));
            // Goes by the type's Funktion in zk_main.adt: "L" rewrites KrankLFZ and "B" rewrites
            // Krank; any other item leaves both fields and adds nothing to the sick sums.
            if (type.funktion == "L") {
                EnsureEdit(t.items);
                t.items.FieldByName("KrankLFZ").SetAsFloat(days);
                krankLfz += days;
            } else if (type.funktion == "B") {
                EnsureEdit(t.items);
                t.items.FieldByName("Krank").SetAsFloat(days);
                krank += days;
            }
            // Tage below 0.01 is emptied before the sum reads it, and FloatOrZero then reads it as
            // 0.
            if (!t.items.FieldByName("Tage").IsNull() && t.items.FieldByName("Tage").AsFloat() < 0.01) {
                EnsureEdit(t.items);
                t.items.FieldByName("Tage").Clear();
            }
            PostNormalized(t.items);
            // Every item's Tage counts here, read after the post, so an emptied value adds 0.
            taken += FloatOrZero(t.items, "Tage");
        }
        t.items.CancelRange();
        // Puts balances back on this person's row of the year, the row WriteBalance writes to.
        t.balances.FindKey({year, persNr});
        WriteBalance(t, year, persNr, basis, taken, krank, krankLfz);
        ++done;
    }
    return done;
}

} // namespace

int RecalcAllBalances(db::Connection& connection, int year)
{
    Tables t(connection);
    // The progress maximum is the count of all persons, active or not.
    ProgressScope progress("Neu berechnen", true, static_cast<int>(t.persons.RecordCount()));
    db::Transaction tx(connection);
    // The walk and its writes commit together; after a cancel, the persons finished before it are
    // still committed.
    const int done = RecalcAllIn(t, year);
    tx.Commit();
    return done;
}

// ---- Booking and deleting ------------------------------------------------------------------

BookResult BookAbsence(db::Connection& connection, const AbsenceSettings& settings, int persNr,
                       int year, const SingleAbsence& absence)
{
    const AbsenceTypeParts type = ReadAbsenceTypeEntry(absence.entry);
    // Only whole days are stored, and a range marked backwards is turned round, so from ≤ to holds
    // below.
    double from = WholeDay(absence.first), to = WholeDay(absence.second);
    if (to < from)
        std::swap(from, to);
    Tables t(connection);
    const double days = CountAbsenceDays(t.ftag, from, to, absence.halfFrom, absence.halfTo);

    // Every stored item of the person that starts up to the new last day, also one begun in an
    // earlier year that reaches into the range: its days are counted by the evaluation too.
    t.items.SetRange({persNr}, {persNr, to});
    for (t.items.First(); !t.items.Eof(); t.items.Next()) {
        const double itemFrom = WholeDay(t.items.FieldByName("TagVon").AsDateTime());
        const double itemTo = WholeDay(t.items.FieldByName("TagBis").AsDateTime());
        // Worked: a new booking from the 10th to the 12th against a stored one from the 12th to
        // the 14th shares the 12th and is refused. A stored item whose TagBis lies before its
        // TagVon never matches.
        if (itemFrom <= to && itemTo >= from && itemFrom <= itemTo) {
            ShowInfo("Neue Buchung überlappt bestehende!");
            // Returns before any write; the Tables set closes with the function.
            return BookResult::Overlap;
        }
    }
    t.items.CancelRange();
    // Checked before the transaction, so a missing person writes nothing, not even a balance row.
    if (!t.persons.FindKey({persNr})) {
        ShowInfo("Person " + std::to_string(persNr) + " nicht im Personalstamm: nichts gebucht!");
        return BookResult::NoPerson;
    }

    // Annual leave is decided by the type number alone; only then does Tage get the counted days.
    const bool annualLeave = type.art == settings.StandardFehlzeit;
    const TypeInfo info = LookupType(t, type.art);
    db::Transaction tx(connection);
    const int masterId = EnsureBalance(t, year, persNr);
    AppendAbsenceItem(t, masterId, persNr, from, to, absence.halfFrom, absence.halfTo, type, info,
                      annualLeave);
    if (annualLeave)
        t.items.FieldByName("Tage").SetAsFloat(days);
    // The role comes from the entry's letter rather than from zk_main.adt, while the colour does
    // come from zk_main.adt.
    if (type.role == "B")
        t.items.FieldByName("Krank").SetAsFloat(days);
    if (type.role == "L")
        t.items.FieldByName("KrankLFZ").SetAsFloat(days);
    PostNormalized(t.items);
    tx.Commit();
    return BookResult::Stored;
}

DeleteResult DeleteAbsenceAt(db::Connection& connection, const AbsenceSettings& settings,
                             int persNr, int year, double day, QObject* anchor)
{
    const double d = WholeDay(day);
    Tables t(connection);
    // Only items starting in the year are searched, so an item that began in the year before and
    // covers the day is not found.
    t.RangeYear(persNr, year);
    bool found = false;
    for (t.items.First(); !t.items.Eof(); t.items.Next()) {
        if (WholeDay(t.items.FieldByName("TagVon").AsDateTime()) <= d &&
            d <= WholeDay(t.items.FieldByName("TagBis").AsDateTime())) {
            found = true;
            // The break leaves items on the matched row, which the lock check then reads and
            // Delete removes.
            break;
        }
    }
    if (!found)
        return DeleteResult::NoItem;
    // The question comes before the lock check, so a locked item is still asked about first.
    if (!AskAt(anchor, "Löschen?"))
        return DeleteResult::Declined;
    if (MonthClosed(settings.Abschluss, t.items.FieldByName("TagVon").AsDateTime())) {
        ShowInfo("Löschen gesperrt!");
        return DeleteResult::Locked;
    }
    // A single delete outside any transaction; the balance is not recomputed here.
    t.items.Delete();
    return DeleteResult::Deleted;
}

CollectiveResult CollectiveAbsenceRun(db::Connection& connection, const AbsenceSettings& settings,
                                      int year, const CollectiveAbsence& input)
{
    double from = WholeDay(input.first), to = WholeDay(input.second);
    if (to < from)
        std::swap(from, to);
    // Only the first day is checked against the closing mark.
    if (MonthClosed(settings.Abschluss, from)) {
        ShowInfo("Zeitbereich gesperrt!");
        return CollectiveResult::Locked;
    }
    // Both days must lie in the given year, so a run crossing New Year is refused.
    if (from < Jan1(year) || to > Dec31(year)) {
        ShowInfo("Nur für das aktuelle Jahr möglich!");
        return CollectiveResult::OtherYear;
    }
    const std::string span = DateToDMY2(from) + " bis " + DateToDMY2(to);
    if (input.deleteMode) {
        if (!AskYesNo("Buchungen für alle Personen von " + span + " löschen ?"))
            return CollectiveResult::Declined;
    } else {
        // Worked: the 1st to the 30th lies 29 days apart, over 28, so the extra question comes;
        // the 1st to the 29th gets only the general question.
        if (to - from > 28 && !AskYesNo("Sammelbuchung > 4 Wochen. Trotzdem buchen?"))
            return CollectiveResult::Declined;
        if (!AskYesNo("Sammelbuchung für alle Personen von " + span + " ?"))
            return CollectiveResult::Declined;
    }

    // The run and the recalculation that follows it stand or fall together.
    db::Transaction tx(connection);
    {
        // The inner block closes these tables and the progress window before RecalcAllBalances
        // opens its own.
        Tables t(connection);
        const AbsenceTypeParts type = ReadAbsenceTypeEntry(input.entry);
        const TypeInfo info = LookupType(t, type.art);
        // Every booked item's Tage gets this number, not a count from ftag.adt.
        const double tage = StrToFloatDef0(input.dayCountText);
        ProgressScope progress(input.deleteMode ? "Sammellöschung" : "Sammelbuchung", false,
                               static_cast<int>(t.persons.RecordCount()));
        for (t.personWalk.First(); !t.personWalk.Eof(); t.personWalk.Next()) {
            if (!Active(t.personWalk))
                continue;
            SetProgressPosition(-1);
            const int persNr = PersNrOf(t.personWalk);
            if (input.deleteMode) {
                // Deletes only when the person has a balance row for the year and an item keyed
                // exactly (persNr, from) that ends on `to`.
                if (t.balances.FindKey({year, persNr}) && t.items.FindKey({persNr, from}) &&
                    WholeDay(t.items.FieldByName("TagBis").AsDateTime()) == to)
                    t.items.Delete();
                continue;
            }
            // The balance row is ensured before the skip check, so a person who already has an
            // item on `from` still gets a row.
            const int masterId = EnsureBalance(t, year, persNr);
            // An item already starting on `from` makes this person be skipped, whatever that
            // item's length or type.
            if (t.items.FindKey({persNr, from}))
                continue;
            AppendAbsenceItem(t, masterId, persNr, from, to, false, false, type, info,
                              input.annualLeave);
            // Set whether or not the annualLeave mark is given.
            t.items.FieldByName("Tage").SetAsFloat(tage);
            PostNormalized(t.items);
        }
    }
    // Recomputes every active person's balance with the items just written, inside the same outer
    // transaction.
    RecalcAllBalances(connection, year);
    tx.Commit();
    return CollectiveResult::Done;
}

int CheckAbsenceCollisions(db::Connection& connection, int year)
{
    int collisions = 0;
    {
        // The block closes the progress window before the list or the message is shown.
        Tables t(connection);
        ProgressScope progress("Auf Buchungskollisionen prüfen", true,
                               static_cast<int>(t.persons.RecordCount()));
        ClearErrorLines();
        AddErrorLine("Buchungskollisionen : ");
        const double jan1 = Jan1(year);
        for (t.personWalk.First(); !t.personWalk.Eof(); t.personWalk.Next()) {
            if (!Active(t.personWalk))
                continue;
            SetProgressPosition(-1);
            if (ProgressCancelled())
                break;
            const int persNr = PersNrOf(t.personWalk);
            // Persons without a balance row for the year are not checked.
            if (!t.balances.FindKey({year, persNr}))
                continue;
            // One counter per day of the year, indexed by the days after 1 January, from 0 to 365;
            // in a leap year 31 December is index 365.
            std::array<int, 366> used {};
            t.RangeYear(persNr, year);
            for (t.items.First(); !t.items.Eof(); t.items.Next()) {
                const double itemFrom = WholeDay(t.items.FieldByName("TagVon").AsDateTime());
                const double itemTo = WholeDay(t.items.FieldByName("TagBis").AsDateTime());
                bool reported = false;
                // Worked: one person's items from 3 to 5 January and from 5 to 6 January bring the
                // counter for 5 January to 2. That gives one collision and one line for the second
                // item; each further shared day of the same item adds a collision but no line.
                for (double d = itemFrom; d <= itemTo; d += 1) {
                    const double index = d - jan1;
                    if (index < 0 || index > 365)
                        break; // days after the year's 366 counters take no part
                    int& counter = used[static_cast<size_t>(index)];
                    if (counter > 0) {
                        ++collisions;
                        if (!reported)
                            AddErrorLine("Person " + PadRightCut(IntToStrW(persNr, 0), 7) +
                                         ": Mehrfachbuchung ab " + DateToDMY4(d));
                        reported = true;
                    }
                    ++counter;
                }
            }
        }
    }
    // A count of 0 shows the info message instead of the list.
    if (collisions > 0)
        ShowMessageList(true);
    else
        ShowInfo("Keine Buchungskollisionen gefunden!");
    return collisions;
}

int SwapReversedAbsences(db::Connection& connection)
{
    // Opened without an index, so the walk follows the table's own order.
    db::Table items(connection, "url_item.adt");
    items.SetDeclaredFields({"TagVon", "TagBis"});
    EnsureOpen(items);
    // The filter compares the two fields of each row, so a row posted with swapped dates no longer
    // matches.
    items.SetFilter("\"TagBis\" < \"TagVon\"");
    items.SetFiltered(true);
    // Nothing to swap writes nothing: a showing then never waits for another workstation.
    items.First();
    if (items.Eof())
        return 0;
    db::Transaction tx(connection);
    int swapped = 0;
    // The loop has no Next: each pass restarts at the first row still matching and ends when none
    // is left. Worked: a row with TagVon on the 12th and TagBis on the 10th becomes the 10th to
    // the 12th.
    for (items.First(); !items.Eof();) {
        const double from = items.FieldByName("TagVon").AsDateTime();
        const double to = items.FieldByName("TagBis").AsDateTime();
        items.Edit();
        items.FieldByName("TagVon").SetAsDateTime(to);
        items.FieldByName("TagBis").SetAsDateTime(from);
        PostNormalized(items);
        ++swapped;
        items.First(); // the posted row has left the filter
    }
    tx.Commit();
    return swapped;
}

} // namespace kavor
