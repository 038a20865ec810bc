// connect_path.h: what the tests and the second workstation (db_worker) open, a data folder or
// a server URI, each with the server type that opens it.
#pragma once

#include "db/connection.h"

#include <filesystem>
#include <string>

namespace kavor::test {

inline bool IsServerUri(const std::filesystem::path& connectPath)
{
    const std::string text = connectPath.string();
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

inline void PointAt(db::Connection& connection, const std::filesystem::path& connectPath)
{
    connection.SetConnectPath(connectPath);
    if (IsServerUri(connectPath))
        connection.SetServerTypes({.local = false, .remote = true, .internet = false});
    else
        connection.SetServerTypes({.local = true, .remote = false, .internet = false});
}

} // namespace kavor::test
