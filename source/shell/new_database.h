// new_database.h: a complete, current, empty database from the schema catalogue.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor {

// A report a new database offers from the first day: its entry in the report table and the
// script it runs.
struct StarterReport
{
    std::string group;  // the report group of the print button
    std::string title;  // shown in the chooser
    std::string script; // the script's name in qrdscript.adt
    std::string text;
};
const std::vector<StarterReport>& StarterReports();

// Creates every table of the catalogue with its indexes in a new database in `folder` (created
// when missing), the settings keys with neutral values and the calculation procedures "TAG" and
// "MONAT" (inactive, empty), and one report with its script for every report group a print
// button uses. Leaves `connection` connected to it. Throws db::Error when a
// database is already there; nothing is left half-made (one transaction).
void CreateNewDatabase(db::Connection& connection, const std::filesystem::path& folder);

} // namespace kavor
