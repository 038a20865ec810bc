/*
 * Fills the holiday table either from a generator of the German holidays of one year for a federal
 * state index, or by hand. GeneratedHolidays lists the days, StoreHoliday writes each into the row
 * of its date, and GenerateHolidays wraps the optional deletion of the year and all the stores in
 * one transaction.
 */
#include "masterdata/ftag.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/adsutils.h"

#include <cmath>

namespace kavor {

const std::array<const char*, 5> HolidayTypeItems = {"Normal (Typ 1)", "Typ 2", "Typ 3", "Typ 4",
                                                     "1/2 Tag"};

// The state numbers in GeneratedHolidays are indexes into this list; Buß- und Bettag, for
// instance, goes only to 12, Sachsen.
const std::array<const char*, 16> BundeslandNames = {
    "Baden-Württemberg", "Bayern",          "Berlin",      "Brandenburg",
    "Bremen",            "Hamburg",         "Hessen",      "Mecklenburg-Vorpommern",
    "Niedersachsen",     "Nordrhein-Westfalen", "Rheinland-Pfalz", "Saarland",
    "Sachsen",           "Sachsen-Anhalt",  "Schleswig-Holstein", "Thüringen",
};

double EasterSunday(int year)
{
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    // The sum always gives March or April: with h + l − 7m = 9 the value is 123, so month 123 / 31
    // = 3 and day 123 % 31 + 1 = 31.
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return EncodeDate(year, month, day).value_or(0);
}

static bool In(int state, std::initializer_list<int> states)
{
    for (int s : states)
        if (s == state)
            return true;
    return false;
}

std::vector<Holiday> GeneratedHolidays(int year, int state, bool eves)
{
    auto date = [year](int month, int day) { return EncodeDate(year, month, day).value_or(0); };
    const double easter = EasterSunday(year);
    std::vector<Holiday> out = {
        {date(1, 1), 1, "Neujahr"},
        {date(5, 1), 1, "Tag der Arbeit"},
        {date(10, 3), 1, "Tag der deutschen Einheit"},
    };
    // Regional holidays go only to the listed state indexes; a state in none of the lists gets the
    // common days only.
    if (In(state, {3, 7, 12, 13, 15}))
        out.push_back({date(10, 31), 1, "Reformationstag"});
    if (eves) {
        out.push_back({date(12, 24), 2, "Heiligabend"});
        out.push_back({date(12, 31), 2, "Silvester"});
    }
    out.push_back({date(12, 25), 1, "1. Weihnachtsfeiertag"});
    out.push_back({date(12, 26), 1, "2. Weihnachtsfeiertag"});
    // Easter-based days are whole-day offsets from Easter Sunday: Karfreitag 2 before, Christi
    // Himmelfahrt 39 after, Pfingstmontag 50 after and Fronleichnam 60 after.
    out.push_back({easter, 1, "Ostersonntag"});
    out.push_back({easter - 2, 1, "Karfreitag"});
    out.push_back({easter + 1, 1, "Ostermontag"});
    out.push_back({easter + 39, 1, "Christi Himmelfahrt"});
    out.push_back({easter + 49, 1, "Pfingstsonntag"});
    out.push_back({easter + 50, 1, "Pfingstmontag"});
    if (In(state, {0, 1, 6, 9, 10, 11, 15}))
        out.push_back({easter + 60, 1, "Fronleichnam"});
    if (state == 12) {
        // The Wednesday before 23 November: 16 to 22 November.
        double d = date(11, 22);
        // Steps back one day at a time from 22 November, so the loop takes at most six steps.
        while (DayOfWeek(d) != 4)
            d -= 1;
        out.push_back({d, 1, "Buß- und Bettag"});
    }
    if (In(state, {0, 1, 9, 10, 11}))
        out.push_back({date(11, 1), 1, "Allerheiligen"});
    if (In(state, {0, 1, 13}))
        out.push_back({date(1, 6), 1, "Hl.drei Könige"});
    return out;
}

void StoreHoliday(db::Table& ftag, int typ, const std::string& name, double date)
{
    // An existing row of the date is edited in place and keeps its Datum; otherwise a new row is
    // appended and gets the date.
    if (ftag.FindKey({date})) {
        ftag.Edit();
    } else {
        ftag.Append();
        ftag.FieldByName("Datum").SetAsDateTime(date);
    }
    ftag.FieldByName("Bezeichnung").SetAsString(name);
    ftag.FieldByName("Typ").SetAsInteger(typ);
    PostNormalized(ftag);
}

Result<void> GenerateHolidays(db::Connection& connection, int year, int state, bool eves,
                              bool deleteYear)
{
    if (state < 0 || state >= static_cast<int>(BundeslandNames.size()))
        return Failure {"Bitte Bundesland auswählen"};
    db::Transaction tx(connection);
    db::Table ftag(connection, "ftag.adt");
    ftag.SetIndexFieldNames("DATUM");
    ftag.Open();
    if (deleteYear) {
        // The range limits the DATUM index to the year, so deleting until the range is empty
        // removes exactly those rows; CancelRange then opens the whole table again for the stores.
        ftag.SetRange({EncodeDate(year, 1, 1).value_or(0)}, {EncodeDate(year, 12, 31).value_or(0)});
        while (!ftag.IsEmpty())
            ftag.Delete();
        ftag.CancelRange();
    }
    for (const auto& h : GeneratedHolidays(year, state, eves))
        StoreHoliday(ftag, h.typ, h.name, h.date);
    tx.Commit();
    return {};
}

Result<void> NewHoliday(db::Table& ftag, double date, const std::string& name)
{
    // A pending edit is posted first, and the date is cut to its day, so a time of day cannot make
    // a second row for the same date.
    PostNormalized(ftag);
    if (ftag.FindKey({std::trunc(date)}))
        return Failure {"Eintrag schon vorhanden"};
    ftag.Append();
    ftag.FieldByName("Datum").SetAsDateTime(std::trunc(date));
    ftag.FieldByName("Bezeichnung").SetAsString(name);
    PostNormalized(ftag);
    return {};
}

} // namespace kavor
