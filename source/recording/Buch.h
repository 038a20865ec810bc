// Buch.h: what the bookings list reads: the period of a year and month, the range over buch.adt
// for one person or for all persons, stepping the month and the person, and the parameters of
// its printed list.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// "Januar" to "Dezember".
extern const std::array<const char*, 12> BookingMonthNames;

// The years the year list offers: five before to one after `currentYear`, four digits each.
std::vector<std::string> BookingListYears(int currentYear);

// The listed period: from its first moment up to and including `end`, the last moment before
// the next month (or year) begins.
struct BookingPeriod
{
    double start = 0;
    double end = 0;
};

// The month's period (month 1 to 12), or the whole year's when `month` is 0 (no month chosen).
// Nothing for a year below 2000 (a year still being typed) or a month outside 0 to 12: the list
// keeps what it shows.
std::optional<BookingPeriod> BookingListPeriod(int year, int month);

// Restricts `buch` to the period: for a person above 0 that person's bookings in time order
// (index "PERSNR;BUCHZEIT;ID"), otherwise every person's in time order (index "BUCHZEIT").
void SetBookingListRange(db::Table& buch, int persNr, const BookingPeriod& period);

struct YearMonth
{
    int year = 0;
    int month = 0; // 1 to 12
};
// One month back (`delta` -1) or forward (+1); January back gives December of the year before.
// No month chosen (0) steps from January or December as if it were chosen.
YearMonth StepBookingMonth(int year, int month, int delta);

// The person before (`delta` -1) or after (+1) `persNr` in the presence list stat.adt, as a
// person field shows it ("7; Ada Kühn"); at the first or last row that person again. Nothing
// when `persNr` is not in the presence list.
std::optional<std::string> StepBookingPerson(db::Connection& c, int persNr, int delta);

// The three parameters of the printed list: the person number of the current booking (empty
// when the list is empty), the period's first and last day as "2024-03-01" and "2024-03-31".
std::vector<std::string> BookingListPrintParams(std::optional<int> currentPersNr,
                                                const BookingPeriod& period);

} // namespace kavor
