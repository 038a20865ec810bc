// Konten.h: what the daily account values window needs without its window: the column titles
// from the accounts and the range of a person's month (stepping months and persons: see
// shell/person_month.h).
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



} // namespace kavor
