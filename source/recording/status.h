// status.h: the presence of every active person, derived from the absences and the bookings
// and kept in the presence list stat.adt (Buchstat and Status).
#pragma once

#include <functional>
#include <string>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// Presence codes (Buchstat).
inline constexpr int PresenceNone = 0;
inline constexpr int PresencePresent = 1;  // "Anwesend"
inline constexpr int PresenceAway = 2;     // "N.A."
inline constexpr int PresencePause = 3;    // "Pause"
inline constexpr int PresenceAbsent = 9;   // the absence's reason
inline constexpr int PresenceErrand = 16;  // "Dienstgang"
inline constexpr int PresenceError = 99;   // "Fehler": come, pause or errand open for over a day

struct Presence
{
    int code = PresenceNone;
    std::string text;
};

// One person's presence at `now`: an absence of the last 100 days that covers now (the latest
// begun), else the last come, go, pause or errand booking of the last 100 days (other kinds are
// passed over), "Fehler" when a come, pause or errand is more than a day old. `absences` is
// url_item.adt with index "PERSNR;TAGVON", `bookings` buch.adt with "PERSNR;BUCHZEIT;ID", both
// open; their ranges are changed.
Presence DecidePresence(db::Table& absences, db::Table& bookings, int persNr, double now);

// Recomputes every row of stat.adt in PersNr order; a row is written only when its code
// changes. `progress(done, total)` after each person. Returns the number of rows written.
int RefreshStatus(db::Connection& connection, double now,
                  const std::function<void(int done, int total)>& progress = {});

} // namespace kavor
