// new_database.h: a complete, current, empty database from the schema catalogue.
#pragma once

#include <filesystem>

namespace kavor::db {
class Connection;
}

namespace kavor {

// Creates every table of the catalogue with its indexes in a new database in `folder` (created
// when missing), the settings keys with neutral values and the calculation procedures "TAG" and
// "MONAT" (inactive, empty). Leaves `connection` connected to it. Throws db::Error when a
// database is already there; nothing is left half-made (one transaction).
void CreateNewDatabase(db::Connection& connection, const std::filesystem::path& folder);

} // namespace kavor
