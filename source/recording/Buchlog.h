// Buchlog.h: what the booking change-log viewer reads from buchedit.adt: the names of the kinds
// before and after, the display texts, and the rows of one booking or of all.
#pragma once

#include <string>

namespace kavor::db {
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

// The kind's name for a log column: empty for an empty code or one of 0 or below.
std::string BookingLogKindName(int code);

// Adds the calculated "Buchtext1" and "Buchtext2" (the names of Buchart1 and Buchart2) and the
// display texts "Buchzeit1Text", "Buchzeit2Text" ("04.03.24 08:15") and "AenderdatumText"
// ("04.03.24"), empty for empty fields. Before Open.
void AddBookingLogFields(db::Dataset& log);

// Shows the log rows of the booking `aid` in the order they were written, or with a negative
// `aid` every row, grouped by booking, standing on the last one. Opens `log` when closed.
void ShowBookingLogRows(db::Table& log, int aid);

} // namespace kavor
