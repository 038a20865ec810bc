// pg_backend.h: the shared database server, PostgreSQL through libpq. Several workstations on
// other machines reach one database; the tables live in the connection's current schema.
#pragma once

#include "db/backend.h"

#include <memory>
#include <string>
#include <string_view>

namespace kavor::db {

// "postgresql://..." or "postgres://...": a server address rather than a data folder.
bool IsServerPath(std::string_view path);

// Connects to the server database `uri`. Throws Error with the server's message.
std::unique_ptr<Backend> OpenPostgres(const std::string& uri);

// The login report scripts read a server database with: it may only read the program's tables
// (scripts/new-database gives it that), and is never a superuser.
inline constexpr const char* ReportLogin = "kavor_bericht";

// Connects to the server database `uri` as the report login, for report scripts: every statement
// runs in one read-only transaction that ends with the connection, rows are fetched in batches,
// statements stop at the time limit or when the watch asks (Backend::SetWatch). Throws Error.
std::unique_ptr<Backend> OpenPostgresForReports(const std::string& uri);

// The statement text as the server takes it: "?" numbered "$1", "$2"...; quoted names in lower
// case, as unquoted ones are; LIKE without regard to case, as on the embedded engine. Stops at
// the first ";" that ends a statement; `more` says whether another statement follows.
struct ServerSql
{
    std::string text;
    int parameters = 0;
    bool more = false;
    std::string firstWord; // upper case: "SELECT", "INSERT"...
    std::string insertTable; // an INSERT's table as written, quoted names lowered
    bool returning = false;  // the text has its own RETURNING
    std::string createTable; // a CREATE TABLE's table as written, quoted names lowered
};
ServerSql ToServerSql(std::string_view sql);

} // namespace kavor::db
