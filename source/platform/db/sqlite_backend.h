// sqlite_backend.h: the embedded engine, one SQLite file per data folder.
#pragma once

#include "db/backend.h"

#include <filesystem>
#include <memory>

namespace kavor::db {

// Opens the database file `file`; `create` makes a new one. Throws Error.
std::unique_ptr<Backend> OpenSqlite(const std::filesystem::path& file, bool create);

} // namespace kavor::db
