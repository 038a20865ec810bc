// ftag.h: public holidays (ftag.adt, one row per date) and the generator of the German public
// holidays of one year for one federal state. The one place for the holiday types.
#pragma once

#include "result.h"

#include <array>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// HolidayType 1 to 5 as the type list shows them (index = type - 1); the day code of a holiday
// is its type + 7, type 5 is a half day.
extern const std::array<const char*, 5> HolidayTypeItems;

// The federal states in the generator's alphabetical order (index = Bundesland).
extern const std::array<const char*, 16> BundeslandNames;

// Easter Sunday of a Gregorian year (anonymous algorithm of Meeus/Jones/Butcher).
double EasterSunday(int year);

struct Holiday
{
    double date = 0;
    int typ = 1;
    std::string name;
};

// The holidays the generator stores for `year` and `state`, in the order it stores them (a
// later one on the same date replaces an earlier one's name and type). `eves`: Heiligabend and
// Silvester, with type 2.
std::vector<Holiday> GeneratedHolidays(int year, int state, bool eves);

// The row of the date edited, or a new one appended, with name and type; posted.
void StoreHoliday(db::Table& ftag, int typ, const std::string& name, double date);

// The generator: "Bitte Bundesland auswählen" for a state outside 0..15 (nothing written);
// with `deleteYear` the year's rows go first. All in one transaction.
Result<void> GenerateHolidays(db::Connection& connection, int year, int state, bool eves,
                              bool deleteYear);

// A manual holiday with an empty type; "Eintrag schon vorhanden" when the date has one. The
// table (open, index "DATUM") stands on the new row.
Result<void> NewHoliday(db::Table& ftag, double date, const std::string& name);

} // namespace kavor
