/*
 * Validates and writes bookings of "buch.adt" together with one change-log row each, and supplies
 * the texts, key ranges and editor states that the booking entry window uses. Each write first
 * checks its input against the person and account tables. It then changes the booking table inside
 * LoggedChange or LoggedPosts, with a callback that writes the log row through WriteLogRow. Old
 * log values come from a BookingSnapshot taken before an edit begins, and new ones from the posted
 * row, so the snapshot must exist before the row goes into edit state. Parsing amounts and person
 * field text needs no database.
 */
#include "recording/buchen.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/ObjLog.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kavor {

const std::array<const char*, 34> BuchartNames = {
    "   ?     ", "Kommt    ", "Geht     ", "Pause    ", "Prs/Kstl ", "Prs/Auftr", "Prs/A/K  ",
    "Kst/Auftr", "Auftrag  ", "Fehlzeit ", "Mat/Kstl ", "Sonderzt.", "Pers/Kst ", "Auftr/Kst",
    "Stck/Kst ", "Modell   ", "Dienstg. ", "Info     ", "PauseAus ", "         ", "MDE      ",
    "AuftrEnde", "Ende/P/K ", "         ", "Störgrund", "MDE Trenn", "AuftrEnd2", "         ",
    "MDE-Info ", "         ", "Vortrag  ", "DG.Kommt ", "DG.Geht  ", "Kurzpause",
};

std::string BuchartName(int code)
{
    // Clamping keeps the index inside the array for any int the table may hold, so a damaged code
    // still yields a name.
    return BuchartNames[static_cast<size_t>(code < 0 ? 0 : code > 33 ? 33 : code)];
}

double BookingTime(double day, double time)
{
    // Only hour and minute of the decoded time are used: a time of 08:15:42 contributes (8 * 60 +
    // 15) / 1440 = 495/1440 of a day.
    const ClockTime t = DecodeTime(time);
    const double date = std::trunc(day);
    const double minutes = (t.hour * 60 + t.minute) / 1440.0;
    // For a negative day number the minutes are subtracted, so the distance from the whole day
    // still carries the time: day -3 at 06:00 gives -3.25.
    return date < 0 ? date - minutes : date + minutes;
}

BookingSnapshot TakeSnapshot(db::Dataset& buch)
{
    // Reads exactly the seven values that SameBooking compares and that LogPostedBooking logs as
    // old values, from the current row; take it before the edit begins.
    BookingSnapshot s;
    s.persNr = static_cast<int>(buch.FieldByName("PersNr").AsInteger());
    s.buchzeit = buch.FieldByName("Buchzeit").AsDateTime();
    s.buchart = static_cast<int>(buch.FieldByName("Buchart").AsInteger());
    s.zeitmodell = static_cast<int>(buch.FieldByName("Zeitmodell").AsInteger());
    s.konto = buch.FieldByName("Konto").AsString();
    s.wert = buch.FieldByName("Wert").AsFloat();
    s.aid = static_cast<int>(buch.FieldByName("AID").AsInteger());
    return s;
}

bool SameBooking(const BookingSnapshot& a, const BookingSnapshot& b)
{
    // Times as the table stores them, to the millisecond: an editor that computes the same
    // minute anew may land a rounding step away from the value it read.
    const auto stored = [](double time) { return std::llround(time * 86400000.0); };
    // Wert is compared exactly, unlike Buchzeit; the Aenderung flag is no part of a snapshot, so
    // setting it never makes two snapshots differ.
    return a.persNr == b.persNr && stored(a.buchzeit) == stored(b.buchzeit)
        && a.buchart == b.buchart && a.zeitmodell == b.zeitmodell && a.konto == b.konto
        && a.wert == b.wert && a.aid == b.aid;
}

int PersonFieldNumber(std::string_view text)
{
    return StrToIntDef0(FirstToken(text));
}

std::optional<std::string> PersonFieldRewrite(db::Connection& c, std::string_view text)
{
    const int persNr = PersonFieldNumber(text);
    if (persNr <= 0)
        return std::nullopt;
    db::Table persons(c, "prs_main.adt");
    persons.SetDeclaredFields({"PersNr", "Name", "Vorname"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    if (!persons.FindKey({persNr}))
        return std::nullopt;
    const std::string name = persons.FieldByName("Name").AsString();
    // A field that already contains the person's name is left alone, so the text this function
    // returns, passed in again, yields nullopt.
    if (text.find(name) != std::string_view::npos)
        return std::nullopt;
    return std::to_string(persNr) + "; " + persons.FieldByName("Vorname").AsString() + " " + name;
}

bool BookingDayListed(int persNr, double day, double now)
{
    // With now at 45000, a day of 0 (difference 45000) is not listed, while a day after now gives
    // a negative difference and is.
    return persNr > 0 && now - day < 10000;
}

void SetBookingDayRange(db::Table& buch, int persNr, double day)
{
    const double start = std::trunc(day);
    // The two key values follow the index order PERSNR, BUCHZEIT, so buch must use that index when
    // the range is set.
    buch.SetRange({persNr, start}, {persNr, start + 1});
}

void AddBookingListFields(db::Dataset& buch)
{
    // Each lambda computes its text from the current row whenever the dataset asks for it; the
    // sizes 9, 16, 30 and 1 are the widths of the calculated fields.
    buch.AddCalculatedField({"BuchText", db::FieldType::Char, 9}, [](db::Dataset& d) {
        return db::Value(BuchartName(static_cast<int>(d.FieldByName("Buchart").AsInteger())));
    });
    buch.AddCalculatedField({"BuchzeitText", db::FieldType::Char, 16}, [](db::Dataset& d) {
        const db::Field& f = d.FieldByName("Buchzeit");
        return db::Value(f.IsNull() ? std::string() : DateTimeToDMYHM(f.AsFloat()));
    });
    buch.AddCalculatedField({"WertText", db::FieldType::Char, 30}, [](db::Dataset& d) {
        const db::Field& f = d.FieldByName("Wert");
        return db::Value(f.IsNull() ? std::string() : TrimBlanks(FloatToStrW(f.AsFloat(), 0, 2)));
    });
    buch.AddCalculatedField({"AenderungText", db::FieldType::Char, 1}, [](db::Dataset& d) {
        return db::Value(d.FieldByName("Aenderung").AsBoolean() ? "X" : "");
    });
}

ChangeEditors ChangeEditorsFor(int buchart)
{
    ChangeEditors e;
    e.kindEnabled = buchart != BuchartVortrag;
    e.accountShown = buchart == BuchartVortrag;
    e.modelShown = buchart == BuchartKommt;
    return e;
}

namespace {

// Digits only, at least one.
bool AllDigits(std::string_view s)
{
    return !s.empty()
        && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

Result<double> ParseBookingValue(std::string_view text)
{
    const std::string t = TrimBlanks(text);
    if (t.empty())
        return Failure{"Bitte einen Vortragswert eingeben."};
    const Failure bad{"'" + t + "' ist kein gültiger Vortragswert (z. B. 1,50 oder -2,25)."};
    // Traced: "-1,5" gives negative, rest "1,5", whole "1", decimals "5"; ",5" gives whole empty
    // and decimals "5"; a lone "-" or "+" leaves rest empty, both parts empty, and is refused
    // below.
    std::string_view rest(t);
    const bool negative = rest.front() == '-';
    if (rest.front() == '-' || rest.front() == '+')
        rest.remove_prefix(1);
    const size_t sep = rest.find_first_of(",.");
    const auto whole = rest.substr(0, sep);
    const auto decimals = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
    const bool wholeOk = whole.empty() || AllDigits(whole);
    const bool decimalsOk = decimals.empty() || AllDigits(decimals);
    // At most nine whole digits keep the whole part exactly representable; "1.2.3" is refused
    // because its decimals "2.3" contain a point.
    if ((whole.empty() && decimals.empty()) || !wholeOk || !decimalsOk || whole.size() > 9)
        return bad;
    // from_chars reads the C form whatever the process locale says.
    const std::string plain = "0" + std::string(whole) + "." + std::string(decimals) + "0";
    double value = 0;
    // The added leading and trailing "0" put digits on both sides of the point: "-1,5" becomes
    // "01.50" and gives -1.5, "5," becomes "05.0", ",5" becomes "0.50".
    std::from_chars(plain.data(), plain.data() + plain.size(), value);
    return negative ? -value : value;
}

namespace {

bool PersonExists(db::Connection& c, int persNr)
{
    // Numbers of 0 or below are never looked up; FindKey on the PERSNR index tells whether the row
    // exists.
    if (persNr <= 0)
        return false;
    db::Table persons(c, "prs_main.adt");
    persons.SetDeclaredFields({"PersNr"});
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    return persons.FindKey({persNr});
}

bool AccountExists(db::Connection& c, const std::string& name)
{
    // The name is matched as given; AddBooking passes it trimmed and in upper case.
    db::Table accounts(c, "zk_main.adt");
    accounts.SetDeclaredFields({"Name"});
    accounts.SetIndexFieldNames("NAME");
    accounts.Open();
    return accounts.FindKey({name});
}

void CopyIfSet(db::Dataset& log, const char* field, bool set, const db::Value& value)
{
    if (set)
        log.FieldByName(field).SetValue(value);
}

// The booking's five values of `row` into the log fields with the suffix "1" (old) or "2"
// (new); empty fields stay empty.
void CopyBookingValues(db::Dataset& log, db::Dataset& row, const char* suffix)
{
    for (const char* name : {"Buchzeit", "Buchart", "Zeitmodell", "Konto", "Wert"}) {
        db::Field& f = row.FieldByName(name);
        if (!f.IsNull())
            log.FieldByName(std::string(name) + suffix)
                .SetValue(db::IsDateType(f.Type()) ? db::Value(f.AsFloat()) : f.Stored());
    }
}

// Appends one change-log row; the caller fills the old and new values in between.
template <typename FillValues>
void WriteLogRow(db::Connection& c, int persNr, int aid, const BookingChange& change,
                 FillValues fill)
{
    // Any std::exception while opening, filling or posting the log row leaves as LogWriteError
    // carrying the same text.
    try {
        db::Table log(c, BookingLogTable);
        log.Open();
        log.Append();
        log.FieldByName("Persnr").SetAsInteger(persNr);
        fill(log);
        // Only the day of the change is stored: a today of 45000.6 is written as 45000.
        log.FieldByName("Aenderdatum").SetAsDateTime(std::trunc(change.today));
        log.FieldByName("AenderPerson").SetAsInteger(change.loginPersNr);
        log.FieldByName("Aendergrund").SetAsString(change.reason);
        log.FieldByName("AenderID").SetAsInteger(aid);
        PostNormalized(log);
    } catch (const std::exception& e) {
        throw LogWriteError(e.what());
    }
}

// A new or changed booking: old values only where the snapshot set them, new values from the
// posted row.
void LogPostedBooking(db::Table& buch, const BookingSnapshot& before, const BookingChange& change)
{
    // The AID is read from the row after it was posted; the person comes from the snapshot, which
    // AddBooking fills with the new booking's person.
    const int aid = static_cast<int>(buch.FieldByName("AID").AsInteger());
    WriteLogRow(buch.GetConnection(), before.persNr, aid, change, [&](db::Dataset& log) {
        // A snapshot with everything zero or empty, as for a new booking, leaves every "1" field
        // empty; a Wert within 0.00001 of zero counts as unset.
        CopyIfSet(log, "Buchzeit1", before.buchzeit > 0, before.buchzeit);
        CopyIfSet(log, "Buchart1", before.buchart > 0, before.buchart);
        CopyIfSet(log, "Zeitmodell1", before.zeitmodell > 0, before.zeitmodell);
        CopyIfSet(log, "Konto1", !before.konto.empty(), before.konto);
        CopyIfSet(log, "Wert1", std::fabs(before.wert) > 0.00001, before.wert);
        CopyBookingValues(log, buch, "2");
    });
}

} // namespace

Result<void> AddBooking(db::Table& buch, const NewBooking& booking, const BookingChange& change)
{
    db::Connection& c = buch.GetConnection();
    // All checks run before anything is written, so each refusal leaves buch and the log
    // untouched.
    if (booking.persNr <= 0)
        return Failure{"Bitte zuerst eine Person auswählen."};
    if (!PersonExists(c, booking.persNr))
        return Failure{"Die Person " + std::to_string(booking.persNr)
                       + " ist nicht im Personalstamm."};
    const std::string konto = UpperAscii(TrimBlanks(booking.konto));
    if (booking.buchart == BuchartVortrag) {
        if (konto.empty())
            return Failure{"Bitte ein Zeitkonto für den Vortrag angeben."};
        if (!AccountExists(c, konto))
            return Failure{"Das Zeitkonto " + konto + " gibt es nicht."};
    }
    // Passing the same value as day and time cuts buchzeit to its minute, so the duplicate probe
    // and the stored row use the same time.
    const double when = BookingTime(booking.buchzeit, booking.buchzeit);

    db::Table probe(c, "buch.adt");
    probe.SetDeclaredFields({"PersNr", "Buchzeit"});
    // Only person and minute are given as key values, leaving the ID free, so any booking of that
    // person at that minute is found.
    probe.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    probe.Open();
    if (probe.FindKey({booking.persNr, when}) && !AskYesNo(DuplicateBookingQuestion))
        return Failure{""};
    probe.Close();

    BookingSnapshot before;
    before.persNr = booking.persNr;
    EnsureOpen(buch);
    LoggedChange(c, BookingLogTable, [&] {
        // On any exception while filling or posting, Cancel drops the half-filled appended row
        // before rethrowing, so buch does not stay in insert state; the log row is written only
        // after the booking posted.
        buch.Append();
        try {
            buch.FieldByName("PersNr").SetAsInteger(booking.persNr);
            buch.FieldByName("Buchzeit").SetAsDateTime(when);
            buch.FieldByName("Buchart").SetAsInteger(booking.buchart);
            if (booking.buchart == BuchartVortrag) {
                buch.FieldByName("Konto").SetAsString(konto);
                buch.FieldByName("Wert").SetAsFloat(Round2(booking.wert));
            }
            // Marks the booking as entered in the program; AddBookingListFields shows it as "X".
            buch.FieldByName("Aenderung").SetAsBoolean(true);
            PostNormalized(buch);
        } catch (...) {
            buch.Cancel();
            throw;
        }
        LogPostedBooking(buch, before, change);
    });
    return {};
}

Result<bool> PostBookingEdit(db::Table& buch, const BookingSnapshot& before,
                             const BookingChange& change)
{
    // With no pending edit there is nothing to post and no log row.
    if (!buch.Editing())
        return false;
    // An editor entered and left again (Escape gives back the stored value but leaves the row in
    // edit state), or the same value typed once more: nothing to store, and no log row saying a
    // booking was changed to what it was.
    if (SameBooking(TakeSnapshot(buch), before)) {
        buch.Cancel();
        return false;
    }
    // Set only once a real change is known; because snapshots exclude this flag, it plays no part
    // in the comparison above.
    buch.FieldByName("Aenderung").SetAsBoolean(true);
    // When the log row cannot be written the change is not stored and stays in the editors.
    const LoggedPosts logged(buch, BookingLogTable,
                             [&](db::Table& posted) { LogPostedBooking(posted, before, change); });
    PostNormalized(buch);
    return true;
}

Result<void> DeleteBooking(db::Table& buch, const BookingChange& change)
{
    // An inactive or empty table has no current row to delete; like the "Nein" answer below, this
    // returns a failure without a message.
    if (!buch.Active() || buch.IsEmpty())
        return Failure{""};
    if (!AskYesNo(DeleteBookingQuestion))
        return Failure{""};
    // A pending edit is dropped first, so the logged old values and the deleted row are the stored
    // booking, not values typed into the editors.
    if (buch.Editing())
        buch.Cancel();
    db::Connection& c = buch.GetConnection();
    // The deletion's log row holds the old values as they are, and is written first.
    const int persNr = static_cast<int>(buch.FieldByName("PersNr").AsInteger());
    const int aid = static_cast<int>(buch.FieldByName("AID").AsInteger());
    LoggedChange(c, BookingLogTable, [&] {
        WriteLogRow(c, persNr, aid, change,
                    [&](db::Dataset& log) { CopyBookingValues(log, buch, "1"); });
        // The delete follows the log row because CopyBookingValues reads the current row, which
        // the delete removes.
        buch.Delete();
    });
    return {};
}

} // namespace kavor
