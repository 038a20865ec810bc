// Konten.h: what the daily account values window needs without its window: the column titles
// from the accounts, the range of a person's month, and stepping months and persons.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace kavor::db {
class Connection;
}

namespace kavor {

// The Name of the account of each Index 1 to 99 (entry n - 1); empty where none has it.
std::array<std::string, 99> AccountColumnTitles(db::Connection& connection);

// The k_tag.adt keys of one person's month: nothing to show for a person 0 or less; no range
// work at all for a year below 2000. `month` 1..12, 0 for none chosen (from and to are 0).
struct PersonMonthRange
{
    bool apply = false;  // false: leave the list as it is
    bool detach = false; // true: the list shows nothing
    int persNr = 0;
    double from = 0;
    double to = 0; // the last moment of the month
};
PersonMonthRange RangeOf(const std::string& personText, const std::string& yearText, int month);

struct YearMonth
{
    int year = 0;
    int month = 0;
};
// One month back (delta -1) or forward (+1), across the year's end.
YearMonth StepMonth(YearMonth at, int delta);

// The person before (-1) or after (+1) `persNr` in the presence list stat.adt in PersNr order,
// as "Persnr; Vorname Name"; the same person at the list's ends; nothing when `persNr` is not
// in the list.
std::optional<std::string> NeighbourPerson(db::Connection& connection, int persNr, int delta);

} // namespace kavor
