// sqlite_backend.h: the embedded engine, one SQLite file per data folder.
#pragma once

#include "db/backend.h"

#include <filesystem>
#include <memory>

namespace kavor::db {

// Opens the database file `file`; `create` makes a new one. Throws Error.
std::unique_ptr<Backend> OpenSqlite(const std::filesystem::path& file, bool create);

// Opens the file for report scripts: read only, and the engine itself refuses at preparation
// anything but reading tables with harmless functions (no pragma that changes a setting, no
// ATTACH, no temporary objects, no extension). Throws Error.
// Its engine memory is bounded for this connection alone: a query that would take more fails
// with TooBigError, while other connections go on.
std::unique_ptr<Backend> OpenSqliteForReports(const std::filesystem::path& file);
// How many report connections hold a bound on the engine's memory now.
int OpenReportMemoryBounds();

} // namespace kavor::db
