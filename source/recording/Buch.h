// Buch.h: what the bookings list reads: the period of a year and month, the range over buch.adt
// for one person or for all persons, stepping the month and the person, and the parameters of
// its printed list.
#pragma once

#include "shell/person_month.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor {

// Restricts `buch` to the period: for a person above 0 that person's bookings in time order
// (index "PERSNR;BUCHZEIT;ID"), otherwise every person's in time order (index "BUCHZEIT").
void SetBookingListRange(db::Table& buch, int persNr, const MonthPeriod& period);

// The three parameters of the printed list: the person number of the current booking (empty
// when the list is empty), the period's first and last day as "2024-03-01" and "2024-03-31".
std::vector<std::string> BookingListPrintParams(std::optional<int> currentPersNr,
                                                const MonthPeriod& period);

} // namespace kavor
