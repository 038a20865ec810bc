/*
 * Derives each person's presence from absences and bookings and stores it in stat.adt.
 * DecidePresence looks first at the latest absence begun in the last 100 days, then walks that
 * person's bookings of the last 100 days backwards to the newest come, go, pause or errand.
 * RefreshStatus opens the three tables once, calls DecidePresence for each stat.adt row in PersNr
 * order, and writes a row only when its code differs.
 */
#include "recording/status.h"

#include "db/connection.h"
#include "db/table.h"
#include "recording/buchen.h"
#include "shell/adsutils.h"

#include <cmath>

namespace kavor {

Presence DecidePresence(db::Table& absences, db::Table& bookings, int persNr, double now)
{
    // Index PERSNR;TAGVON: the range holds absences begun up to 100 days before now; Last() picks
    // the latest of them, and only that one is tested.
    absences.SetRange({persNr, now - 100}, {persNr, now});
    absences.Last(); // the latest begun
    if (!absences.IsEmpty()) {
        const double from = absences.FieldByName("TagVon").AsDateTime();
        // The whole last day counts: TagBis 45000.0 gives 45001, so now = 45000.75 is still
        // absent. Both bounds are strict, so now exactly at TagVon is not yet absent.
        const double to = std::trunc(absences.FieldByName("TagBis").AsDateTime()) + 1;
        if (now > from && now < to)
            return {PresenceAbsent, absences.FieldByName("Grund").AsString()};
    }
    bookings.SetRange({persNr, now - 100}, {persNr, now});
    for (bookings.Last(); !bookings.Bof(); bookings.Prior()) {
        Presence p;
        switch (bookings.FieldByName("Buchart").AsInteger()) {
        case BuchartKommt:
        case BuchartDGKommt: p = {PresencePresent, "Anwesend"}; break;
        case BuchartGeht:
        case BuchartDGGeht: p = {PresenceAway, "N.A."}; break;
        case BuchartPause: p = {PresencePause, "Pause"}; break;
        case BuchartDienstgang: p = {PresenceErrand, "Dienstgang"}; break;
        // Any other Buchart is skipped, and continue moves on to the prior booking.
        default: continue;
        }
        const bool open = p.code != PresenceAway;
        if (open && now - bookings.FieldByName("Buchzeit").AsDateTime() > 1)
            return {PresenceError, "Fehler"};
        return p;
    }
    // No matching booking in the range gives PresenceNone with empty text.
    return {};
}

int RefreshStatus(db::Connection& connection, double now,
                  const std::function<void(int, int)>& progress)
{
    db::Table stat(connection, "stat.adt");
    stat.SetDeclaredFields({"PersNr", "Status", "Buchstat"});
    stat.SetIndexFieldNames("PERSNR");
    db::Table absences(connection, "url_item.adt");
    absences.SetDeclaredFields({"Persnr", "TagVon", "TagBis", "Grund"});
    absences.SetIndexFieldNames("PERSNR;TAGVON");
    db::Table bookings(connection, "buch.adt");
    bookings.SetDeclaredFields({"PersNr", "Buchzeit", "Buchart"});
    bookings.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    EnsureOpen(stat);
    EnsureOpen(absences);
    EnsureOpen(bookings);
    const int total = static_cast<int>(stat.RecordCount());
    int done = 0;
    int written = 0;
    for (stat.First(); !stat.Eof(); stat.Next()) {
        ++done;
        if (progress)
            progress(done, total);
        const Presence p = DecidePresence(absences, bookings,
                                          static_cast<int>(stat.FieldByName("PersNr").AsInteger()), now);
        // Only the code is compared, so a row whose Status text alone would differ stays as it is.
        if (p.code == stat.FieldByName("Buchstat").AsInteger())
            continue; // also when only an absence's reason changed
        EnsureEdit(stat);
        stat.FieldByName("Buchstat").SetAsInteger(p.code);
        stat.FieldByName("Status").SetAsString(p.text);
        PostNormalized(stat);
        ++written;
    }
    CloseNormalized(bookings);
    CloseNormalized(absences);
    CloseNormalized(stat);
    return written;
}

} // namespace kavor
