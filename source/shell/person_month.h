// person_month.h: choosing a person and a month as the list windows do: month names, the year
// list, stepping months and persons, and a month's (or year's) period.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor {

// "Januar" to "Dezember".
extern const std::array<const char*, 12> MonthNames;

// The years a year list offers: five before to one after `currentYear`, four digits each.
std::vector<std::string> YearList(int currentYear);

// The listed period: from its first moment up to and including `end`, the last moment before
// the next month (or year) begins.
struct MonthPeriod
{
    double start = 0;
    double end = 0;
};

// The month's period (month 1 to 12), or the whole year's when `month` is 0 (no month chosen).
// Nothing for a year below 2000 (a year still being typed) or a month outside 0 to 12.
std::optional<MonthPeriod> PeriodOf(int year, int month);

struct YearMonth
{
    int year = 0;
    int month = 0; // 1 to 12
};
// One month back (`delta` -1) or forward (+1); January back gives December of the year before.
// No month chosen (0) steps from January or December as if it were chosen.
YearMonth StepMonth(int year, int month, int delta);

// The person before (`delta` -1) or after (+1) `persNr` in the presence list stat.adt, as a
// person field shows it ("7; Ada Kühn"); at the first or last row that person again. Nothing
// when `persNr` is not in the presence list.
std::optional<std::string> NeighbourPerson(db::Connection& c, int persNr, int delta);

} // namespace kavor
