// connect_path.h: what the tests and the second workstation (db_worker) open, a data folder or
// a server URI, each with the server type that opens it.
#pragma once

#include "db/connection.h"

#include <filesystem>

namespace kavor::test {

inline void PointAt(db::Connection& connection, const std::filesystem::path& connectPath)
{
    connection.SetConnectPath(connectPath);
    if (db::IsServerPath(connectPath.string()))
        connection.SetServerTypes({.local = false, .remote = true, .internet = false});
    else
        connection.SetServerTypes({.local = true, .remote = false, .internet = false});
}

} // namespace kavor::test
