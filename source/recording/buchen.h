// buchen.h: booking kinds, their names, and the writes of booking entry: adding, changing and
// deleting a booking, each together with its one row in the booking change log "buchedit.adt"
// (both in one transaction: when one fails, neither stays).
#pragma once

#include "result.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

// The booking change log.
inline constexpr const char* BookingLogTable = "buchedit.adt";

// Booking kinds the program writes and evaluates.
inline constexpr int BuchartKommt = 1;
inline constexpr int BuchartGeht = 2;
inline constexpr int BuchartPause = 3;
inline constexpr int BuchartDienstgang = 16;
inline constexpr int BuchartVortrag = 30;
inline constexpr int BuchartDGKommt = 31;
inline constexpr int BuchartDGGeht = 32;
inline constexpr int BuchartKurzpause = 33;

// The 34 names of nine characters that every booking list shows; a code below 0 shows name 0,
// one above 33 name 33.
extern const std::array<const char*, 34> BuchartNames;
std::string BuchartName(int code);

// The day plus the time of day of `time`, cut to the whole minute (seconds dropped).
double BookingTime(double day, double time);

// A booking as it was before a change; all zero or empty for a new booking.
struct BookingSnapshot
{
    int persNr = 0;
    double buchzeit = 0;
    int buchart = 0;
    int zeitmodell = 0;
    std::string konto;
    double wert = 0;
    int aid = 0;
};
BookingSnapshot TakeSnapshot(db::Dataset& buch);
// Whether two snapshots hold the same booking values (times compared to the millisecond).
bool SameBooking(const BookingSnapshot& a, const BookingSnapshot& b);

// Who changes, when and why: written into each change-log row.
struct BookingChange
{
    int loginPersNr = 0;
    double today = 0;   // the day of the change (time of day is dropped)
    std::string reason; // the window's "Kommentar"
};

struct NewBooking
{
    int persNr = 0;
    double buchzeit = 0; // cut to the minute by AddBooking
    int buchart = BuchartKommt;
    std::string konto;   // value bookings: account name (stored trimmed, upper case)
    double wert = 0;     // value bookings: hours (stored through Round2)
};

inline constexpr const char* DuplicateBookingQuestion =
    "Es existiert bereits eine Buchung für diesen Zeitpunkt. Trotzdem buchen ?";
inline constexpr const char* DeleteBookingQuestion = "Buchung löschen ?";

// ---- What the booking entry window reads and shows ---------------------------------------------

// The person number of a person field ("7; Ada Kühn"): its first token as a number; 0 for an
// empty or unreadable field.
int PersonFieldNumber(std::string_view text);
// The text a person field should show instead of `text`: "7; Ada Kühn" (number, "; ", first
// name, " ", name) when the person exists and `text` lacks the person's Name; empty otherwise.
std::optional<std::string> PersonFieldRewrite(db::Connection& c, std::string_view text);

// Whether the booking list shows a person's day: a person above 0 and a day less than 10000
// days before `now`.
bool BookingDayListed(int persNr, double day, double now);
// Restricts `buch` (index "PERSNR;BUCHZEIT;ID") to the person's bookings from the day's 00:00
// up to and including the next day's 00:00.
void SetBookingDayRange(db::Table& buch, int persNr, double day);

// Adds the calculated text "BuchText" (the kind's name) and the list's display texts
// "BuchzeitText" ("04.03.2024 08:15"), "WertText" ("-1,50"; empty for an empty value) and
// "AenderungText" ("X" for a booking entered or changed in the program). Before Open.
void AddBookingListFields(db::Dataset& buch);

// Which editors of the change tab a booking of this kind offers: the kind list is locked for a
// value booking, which shows its account and value instead; the model only for a come booking.
struct ChangeEditors
{
    bool kindEnabled = true;
    bool accountShown = false; // account and value
    bool modelShown = false;
};
ChangeEditors ChangeEditorsFor(int buchart);

// The amount of a value booking: an optional sign, digits, and "," or "." before the decimals
// ("-1,5", "+2.25", ",5"); a German text for an empty field or anything else.
Result<double> ParseBookingValue(std::string_view text);

// ---- Writes ----------------------------------------------------------------------------------

// Adds a booking to `buch` (open on "buch.adt") with its change-log row. Refuses, with a German
// text and without writing, a person that is not in prs_main.adt and a value booking without an
// existing account; asks the duplicate question (AskYesNo) when the person already has a booking
// at that minute: "Nein" books nothing (an empty failure text). The table stands on the new row.
Result<void> AddBooking(db::Table& buch, const NewBooking& booking, const BookingChange& change);

// Posts the edit of the current booking (edit state, begun after `before` was taken) with its
// change-log row; true when a change was stored. An edit whose values equal `before` is
// cancelled instead: nothing is posted or logged (false), as when no edit is pending. On failure
// the row stays in edit state and nothing is written.
Result<bool> PostBookingEdit(db::Table& buch, const BookingSnapshot& before,
                             const BookingChange& change);

// Asks "Buchung löschen ?" and deletes the current booking after its change-log row. Nothing
// happens on an empty table or on "Nein" (an empty failure text).
Result<void> DeleteBooking(db::Table& buch, const BookingChange& change);

} // namespace kavor
