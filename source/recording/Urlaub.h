// Urlaub.h: the absences of each person (url_item.adt) and the yearly leave balances
// (url_main.adt): counting absence days, the prorated entitlement, the balance recalculation,
// single and collective booking and deletion, and the double-booking check. The planner window
// calls these with its shown person and year; nothing here shows a window other than the
// standard dialogs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// The colour of an absence whose type is not in zk_main.adt (red 192, green 192, blue 255).
inline constexpr int DefaultAbsenceColour = 16761024;

// The settings the planner needs, taken from SystemSettings by the caller.
struct AbsenceSettings
{
    int StandardFehlzeit = 0; // the type number of annual leave
    int Abschluss = 0;        // MonthIndex closed up to and including; 0 = nothing closed
};

// True when the month of the date lies in the closed evaluation period.
bool MonthClosed(int abschluss, double date);

// ---- Day counting --------------------------------------------------------------------------

// The day code of a date: 1 Monday to 7 Sunday, or 7 + the holiday's Typ (8 to 12; 12 is the
// half holiday). `ftag` is ftag.adt, open, index "DATUM".
int AbsenceDayCode(db::Table& ftag, double date);

// Working days from `from` to `to` inclusive (Monday to Friday 1, a half holiday 0.5 also on a
// weekend, weekends and full holidays 0); a last-day half mark takes 0.5 off a sum of at least
// 1.5, a first-day half mark takes 0.5 off whatever the sum; never below 0.
double CountAbsenceDays(db::Table& ftag, double from, double to, bool halfFrom, bool halfTo);
// The same, opening ftag.adt on the connection.
double CountAbsenceDays(db::Connection& connection, double from, double to, bool halfFrom,
                        bool halfTo);

// ---- Entitlement ---------------------------------------------------------------------------

// What the entitlement is computed from: prs_main.adt's JahresUrlaub, Eintritt and Austritt.
struct EntitlementBasis
{
    double JahresUrlaub = 0;
    std::optional<double> Eintritt;
    std::optional<double> Austritt;
};

// JahresUrlaub times the months of employment in the year over 12. An entry or exit in another
// year leaves all twelve months; never fewer than 0 months.
double ProRataEntitlement(const EntitlementBasis& person, int year);
// To half days: a fraction of at least 0.5 goes up, below 0.1 down, otherwise to .5.
double RoundEntitlement(const EntitlementBasis& person, int year);
// A fraction of at least 0.5 goes up to the next whole day; otherwise unchanged.
double RoundEntitlementExact(const EntitlementBasis& person, int year);
// The manual correction to whole half days: down unless less than 0.1 below the next half day.
double RoundVortrag(double vortrag);

// ---- Absence types -------------------------------------------------------------------------

struct AbsenceTypeParts
{
    int art = 0;
    std::string grund; // cut to the width of url_item.Grund
    std::string role;  // "B" sick leave, "L" sick leave without continued pay, else empty
};

// The list text of a type: number right-aligned in two characters, a blank, the description
// padded or cut to 50 characters, then the role letters.
std::string AbsenceTypeEntry(int fehlzeitnr, std::string_view bezeichnung,
                             std::string_view funktion);
// The entries of every type with Fehlzeitnr 1 to 99 in the order Fehlzeitnr, Nummer. Types of
// three or more digits are left out: the entry holds only two digits of the number.
std::vector<std::string> AbsenceTypeEntries(db::Connection& connection);
// Type number, reason and role letter read back from an entry by position.
AbsenceTypeParts ReadAbsenceTypeEntry(std::string_view entry);

// ---- Balances ------------------------------------------------------------------------------

// The balance row of (year, person): looked up, or appended with Jahr and PersNr and, when the
// person is in prs_main.adt, Name, Vorname and the rounded entitlements. Returns its ID.
int EnsureBalanceRow(db::Connection& connection, int year, int persNr);

// Recomputes the balance row of (year, person) from the person's items of that year: Anspruch,
// AnspruchExakt, Uebertrag (last year's Rest), DiesesJahr (Tage of the annual-leave items),
// the two sick-day sums, Vortrag rounded and Rest. False when the row does not exist (nothing
// is created).
bool RecalcVacationBalance(db::Connection& connection, int persNr, int year);

// "Alle neu berechnen": for every active person of the year ensures the balance row, recounts
// Krank/KrankLFZ of the sick-leave items, empties Tage below 0.01 and recomputes the balance
// (DiesesJahr then sums Tage of all items). Shows the cancellable progress window "Neu
// berechnen"; a cancel keeps the persons done. All writes in one transaction: an error leaves
// the database as it was. Returns the number of persons recomputed.
int RecalcAllBalances(db::Connection& connection, int year);

// ---- Booking and deleting ------------------------------------------------------------------

struct SingleAbsence
{
    std::string entry; // the chosen AbsenceTypeEntry
    double first = 0;  // the two marked days, in either order
    double second = 0;
    bool halfFrom = false;
    bool halfTo = false;
};

enum class BookResult {
    Stored,
    Overlap,  // "Neue Buchung überlappt bestehende!" was shown; the panel stays open
    NoPerson, // the person is not in prs_main.adt: said so, nothing stored
};

// Stores one absence of the person in the year: "Neue Buchung überlappt bestehende!" when any
// stored item of the person shares a day with it; else the balance row is ensured and the item
// appended with its day count (as Tage for annual leave, as Krank or KrankLFZ by the role
// letter), in one transaction. The balance is not recomputed here.
BookResult BookAbsence(db::Connection& connection, const AbsenceSettings& settings, int persNr,
                       int year, const SingleAbsence& absence);

enum class DeleteResult {
    NoItem,   // no item of the person and year covers the day
    Declined, // "Löschen?" answered with "NEIN"
    Locked,   // "Löschen gesperrt!" was shown
    Deleted,
};

// Deletes the first item of the person and year (in TagVon order) that covers the day, after
// the question "Löschen?" (AskAt at `anchor`) and unless its first day lies in a closed month.
DeleteResult DeleteAbsenceAt(db::Connection& connection, const AbsenceSettings& settings,
                             int persNr, int year, double day, QObject* anchor = nullptr);

struct CollectiveAbsence
{
    double first = 0; // the panel's dates as entered
    double second = 0;
    std::string entry;        // the chosen AbsenceTypeEntry
    std::string dayCountText; // the panel's "Tage" (empty reads as 0)
    bool annualLeave = false; // the panel's "Jahresurlaub" mark
    bool deleteMode = false;  // "Sammel Löschen"
};

enum class CollectiveResult {
    Locked,     // "Zeitbereich gesperrt!"
    OtherYear,  // "Nur für das aktuelle Jahr möglich!"
    Declined,   // a question answered with "Nein"; the panel stays open
    Done,       // booked or deleted, then every balance of the year recomputed
};

// Books the absence for every active person that has no item starting on its first day, or in
// delete mode removes from every active person the item that starts and ends exactly on the
// two dates; then "Alle neu berechnen" for the year follows. After the questions the run and the
// recalculation are one transaction.
CollectiveResult CollectiveAbsenceRun(db::Connection& connection, const AbsenceSettings& settings,
                                      int year, const CollectiveAbsence& input);

// "Auf Buchungskollisionen prüfen": one message-list line per item that shares a day with an
// item of the same person read before it, for every active person with a balance row of the
// year; the list is shown modally, or "Keine Buchungskollisionen gefunden!". Returns the number
// of double-booked days.
int CheckAbsenceCollisions(db::Connection& connection, int year);

// Swaps TagVon and TagBis of every item whose TagBis lies before its TagVon, in one
// transaction. Returns the number of items swapped.
int SwapReversedAbsences(db::Connection& connection);

} // namespace kavor
