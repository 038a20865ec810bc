// catalogue.h: every table of the database with its fields in declared order, their types and
// widths, and every index. The one place where the schema is written down.
#pragma once

#include "db/types.h"

#include <string_view>
#include <vector>

namespace kavor::db {

// The current shape of every table of a data folder (without temporary tables).
const std::vector<TableDef>& Catalogue();

// The definition of one table by file name ("PRS_MAIN.ADT" finds "prs_main.adt"), or null.
const TableDef* FindTableDef(std::string_view file);

// The columns that report scripts never read: a person's stored password, which anyone allowed
// to edit reports could otherwise unscramble. `table` is a table or file name, in any case.
bool HiddenFromReports(std::string_view table, std::string_view field);

// The temporary tables that windows create for themselves ("#rechte.adt").
const std::vector<TableDef>& TemporaryTables();

// The five tables that the schema upgrade changes, in the shape before it: url_item.adt without
// Krank/KrankLFZ, url_main.adt without DiesesJahrKrank/DiesesJahrKrankLFZ/AnspruchExakt,
// prs_main.adt without Modell5..8 and Aktiv, zm_main.adt without SortNr (and its index "Sort"),
// buch.adt without AID. log.adt and buchedit.adt do not exist in that shape.
const std::vector<TableDef>& OlderShapes();

} // namespace kavor::db
