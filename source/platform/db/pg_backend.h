// pg_backend.h: the shared database server, PostgreSQL through libpq. Several workstations on
// other machines reach one database; the tables live in the connection's current schema.
#pragma once

#include "db/backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {

// "postgresql://..." or "postgres://...": a server address rather than a data folder.
bool IsServerPath(std::string_view path);

// Connects to the server database `uri`. Throws Error with the server's message.
std::unique_ptr<Backend> OpenPostgres(const std::string& uri);

// The login report scripts read a server database with: it may only read the program's tables
// (scripts/new-database gives it that), and is never a superuser.
inline constexpr const char* ReportLogin = "kavor_bericht";

// The functions the report login must not run, as conditions on pg_proc. Rights on them belong
// to each database. (scripts/pg-cluster sets the test server up with the same lists.)
//
// Those the workstations' login uses and keeps: they hold, wait on or give up the program's
// locks (advisory locks of any key), change settings (a report's own limits among them), signal
// or end other sessions, or write into the server's log of changes.
inline constexpr const char* WorkstationFunctions =
    "(proname ~ '^pg_(try_)?advisory_' OR proname IN ('set_config', 'pg_terminate_backend', "
    "'pg_cancel_backend', 'pg_logical_emit_message'))";
// Those nothing of the program uses, which write outside a report's transaction or hold the
// server's memory until it ends: large objects made, written, cut, deleted, imported or
// exported (the server's disk, beyond the limit on temporary files); notifications (held in the
// session's memory however many a query sends); exported snapshots (a file on the server's disk
// for every call).
inline constexpr const char* UnusedWritingFunctions =
    "(proname IN ('lo_creat', 'lo_create', 'lo_from_bytea', 'lo_import', 'lo_export', 'lo_put', "
    "'lowrite', 'lo_truncate', 'lo_truncate64', 'lo_unlink', 'pg_notify', "
    "'pg_export_snapshot'))";
// Both in one condition.
std::string ReportGuardedFunctions();

// The limits of the report login, set on the role so that it cannot lift them: temp_file_limit
// only a superuser may set, the others it could set itself but has no way to (no SET in a
// report's query, no set_config).
inline constexpr const char* ReportRoleLimits[] = {
    "statement_timeout = '5min'",
    "temp_file_limit = '512MB'",
    "idle_in_transaction_session_timeout = '5min'",
    "client_connection_check_interval = '2s'",
};

// The most sessions the report login may have at once on the server (CONNECTION LIMIT of the
// role). A run holds one for each ALIAS key (two at most) while it runs, and a workstation one
// more while a statement it gave up still runs there (it starts no report meanwhile): ten let
// five workstations run reports at the same moment and keep the server's other connections for
// the workstations' logins, however many reports the server is still working on.
inline constexpr int ReportConnectionLimit = 10;

// A table with a column hidden from reports (`file` as in the catalogue, `table` as written in
// SQL, quoted): the statements that give the report login every other column by column rights and
// no right on the table as a whole (which would cover the hidden column). None for other tables.
std::vector<std::string> ReportColumnGrants(std::string_view file, const std::string& table,
                                            const std::vector<FieldDef>& fields);

// What the report login lacks for reading reports, asked of the server's catalogue: by a report
// session at its start, which refuses reports while anything is lacking, and by
// scripts/new-database, which says what to run; both ask the same. `schema` is an SQL
// expression giving the tables' schema by name (NULL: no schema the report login may use); the
// login must exist. ReportLoginGapsColumns() is the select list of one row, which
// ReadReportLoginGaps() reads from its first ReportLoginGapsCount fields.
inline constexpr int ReportLoginGapsCount = 7;
std::string ReportLoginGapsColumns(const std::string& schema);
struct ReportLoginGaps
{
    bool superuser = false;
    std::string functions;         // the guarded functions it may run: "lo_create, pg_notify"
    std::string hiddenColumns;     // the hidden columns it may read: " prs_main.Passwort"
    bool noSchema = false;         // it may not use the tables' schema
    std::int64_t unreadable = 0;   // the program's tables it may not read at all
    std::string unreadableNames;   // the first five of them, ", " between
    bool noTemporaryViews = false; // it may not make the temporary views of a hidden column
    bool noConnectionLimit = false; // its sessions are not limited (or limited to none)
};
ReportLoginGaps ReadReportLoginGaps(const std::vector<std::string>& fields);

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
