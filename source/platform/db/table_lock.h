// table_lock.h: shared and exclusive holds on a table across processes and connections, as
// advisory locks on one small file per table in the data folder. The system releases them when
// a program ends, however it ends.
#pragma once

#include "db/backend.h"

#include <filesystem>
#include <memory>
#include <string>

namespace kavor::db {

// Throws Error "Die Tabelle x.adt ist von einem anderen Programm geöffnet" when the hold
// conflicts with another connection's.
std::unique_ptr<TableLock> AcquireFileLock(const std::filesystem::path& folder,
                                           const std::string& table, bool exclusive);
// The same hold, or nothing when another connection's hold conflicts.
std::unique_ptr<TableLock> TryFileLock(const std::filesystem::path& folder, const std::string& table,
                                       bool exclusive);

} // namespace kavor::db
