// abteilung.h: departments and groups, two plain code lists (number and name) kept in
// abt_main.adt and grp_main.adt, both ordered by "NUMMER;NAME". Nothing keeps numbers unique;
// persons hold copies of number and name.
#pragma once

namespace kavor::db {
class Table;
}

namespace kavor {

// The number a new entry gets: the Nummer of the last row in NUMMER;NAME order plus one, 1 for
// an empty list. `table` is open with that index; its position is not kept.
int NextCodeNumber(db::Table& table);

// Appends and posts a row with the next number and an empty name; the table stands on it.
void NewCodeEntry(db::Table& table);

} // namespace kavor
