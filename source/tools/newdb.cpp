// kavor-newdb DIR: creates a complete, current, empty database in the folder DIR.
// kavor-newdb postgresql://…: the same in the empty server database, and gives the report login
// (which report scripts read through) what it needs to read the tables, or says what to run.
// kavor-newdb --velsmar DIR: creates an empty database of the sibling product there instead,
// holding only its personnel table, for trying the personnel import without that product.
#include "db/catalogue.h"
#include "db/connection.h"
#include "db/names.h"
#include "db/pg_backend.h"
#include "masterdata/personnel_import.h"
#include "server_address.h"
#include "shell/new_database.h"

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kavor::db::ReportLogin;

struct PgDeleter
{
    void operator()(PGconn* c) const { PQfinish(c); }
};

// One statement; the server's message when it fails, empty when it ran.
std::string Run(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    std::string error;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(r);
    PQclear(r);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
        error.pop_back();
    return error;
}

std::string One(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    std::string value;
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 && !PQgetisnull(r, 0, 0))
        value = PQgetvalue(r, 0, 0);
    PQclear(r);
    return value;
}

std::string Quoted(PGconn* c, const std::string& name)
{
    char* q = PQescapeIdentifier(c, name.c_str(), name.size());
    std::string out = q ? q : name;
    PQfreemem(q);
    return out;
}

// The functions of a condition on pg_proc (see db/pg_backend.h) by their full names.
std::string FunctionList(const std::string& condition)
{
    return "SELECT string_agg(oid::regprocedure::text, ', ' ORDER BY proname, "
           "oid::regprocedure::text) FROM pg_proc WHERE "
        + condition;
}

// The report login reads every table of the new database and nothing else: it is created when
// the workstation's login may create roles; the grants come from the tables' owner (also for
// the tables it makes later: the default privileges are its own), the role's limits and the
// function rights from a superuser. What cannot be done here is printed for the server's
// administrator. Returns false when something is left.
bool SetUpReportLogin(const std::string& uri)
{
    std::unique_ptr<PGconn, PgDeleter> conn(PQconnectdb(uri.c_str()));
    PGconn* c = conn.get();
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "Keine Verbindung zu %s: %s", kavor::MaskedAddress(uri).c_str(),
                     kavor::MaskedClientText(PQerrorMessage(c), uri).c_str());
        return false;
    }
    Run(c, "SET client_min_messages = error"); // what cannot be done is listed below
    const bool super = One(c, "SELECT rolsuper FROM pg_roles WHERE rolname = current_user") == "t";
    if (super)
        std::printf("Warnung: angemeldet als Superuser %s. Arbeitsplätze dürfen sich nicht als "
                    "Superuser anmelden; eine eigene Anmeldung ohne Superuser-Recht nehmen.\n",
                    One(c, "SELECT current_user").c_str());
    const std::string role = Quoted(c, ReportLogin);
    const std::string database = Quoted(c, One(c, "SELECT current_database()"));
    const std::string schema = Quoted(c, One(c, "SELECT current_schema()"));
    std::vector<std::string> left;
    bool missing = false; // the role is not there: nothing can be granted to it yet
    if (One(c, std::string("SELECT 1 FROM pg_roles WHERE rolname = '") + ReportLogin + "'")
        != "1") {
        if (Run(c, "CREATE ROLE " + role + " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE").empty())
            std::printf("Berichtsanmeldung %s angelegt; ihr Passwort setzt der Administrator: "
                        "ALTER ROLE %s PASSWORD '…';\n",
                        ReportLogin, role.c_str());
        else
            missing = true;
    }
    if (missing)
        left.push_back("CREATE ROLE " + role + " LOGIN PASSWORD '…';");
    const std::string readOnly = "ALTER ROLE " + role + " SET default_transaction_read_only = on";
    const bool readOnlySet =
        One(c,
            std::string("SELECT 1 FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                        "WHERE s.setdatabase = 0 AND r.rolname = '")
                + ReportLogin + "' AND 'default_transaction_read_only=on' = ANY (s.setconfig)")
        == "1";
    if (missing || (!readOnlySet && !Run(c, readOnly).empty()))
        left.push_back(readOnly + ";");
    const std::string workstation = Quoted(c, One(c, "SELECT current_user"));
    std::vector<std::string> grants;
    for (const char* limit : kavor::db::ReportRoleLimits)
        grants.push_back("ALTER ROLE " + role + " SET " + limit);
    grants.insert(
        grants.end(),
        {
            "GRANT CONNECT ON DATABASE " + database + " TO " + role,
            "GRANT USAGE ON SCHEMA " + schema + " TO " + role,
            "GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role,
            // The tables the workstations' login makes later (the schema upgrade makes some
            // anew): default privileges hold for the tables of the role they name only.
            "ALTER DEFAULT PRIVILEGES FOR ROLE " + workstation + " IN SCHEMA " + schema
                + " GRANT SELECT ON TABLES TO " + role,
        });
    // A column hidden from reports: its table is read column by column (the program shows
    // "SELECT *" of it with the column empty); the right on the whole table would cover it.
    for (const auto& table : kavor::db::Catalogue())
        for (auto& grant : kavor::db::ReportColumnGrants(
                 table.file, schema + "." + Quoted(c, kavor::db::TableNameOf(table.file)),
                 table.fields))
            grants.push_back(std::move(grant));
    for (const auto& grant : grants)
        if (missing || !Run(c, grant).empty())
            left.push_back(grant + ";");
    // Without superuser rights the server only warns and changes nothing: asked afterwards.
    // The workstations' login gets back those it uses; the others nobody gets.
    const std::string guarded = kavor::db::ReportGuardedFunctions();
    const std::string functions = One(c, FunctionList(guarded));
    const std::string kept = One(c, FunctionList(kavor::db::WorkstationFunctions));
    if (!functions.empty()) {
        const std::string revoke = "REVOKE EXECUTE ON FUNCTION " + functions + " FROM PUBLIC";
        const std::string grant =
            kept.empty() ? "" : "GRANT EXECUTE ON FUNCTION " + kept + " TO " + workstation;
        Run(c, revoke);
        if (!grant.empty())
            Run(c, grant);
        const std::string stillAllowed = missing
            ? "1"
            : One(c,
                  FunctionList(guarded) + " AND has_function_privilege('" + ReportLogin
                      + "', oid, 'EXECUTE')");
        if (!stillAllowed.empty()) {
            left.push_back(revoke + ";");
            if (!grant.empty())
                left.push_back(grant + ";");
        }
    }
    if (left.empty()) {
        // The superuser ran the function rights for itself: the workstations' login needs them.
        if (super && !kept.empty())
            std::printf("Die Anmeldung der Arbeitsplätze braucht noch:\n    GRANT EXECUTE ON "
                        "FUNCTION %s TO ANMELDUNG;\n",
                        kept.c_str());
        std::printf("Die Berichtsanmeldung %s liest die Tabellen der Datenbank und nichts sonst.\n",
                    ReportLogin);
        return true;
    }
    std::printf("Die Berichtsanmeldung %s ist noch nicht eingerichtet. Als Administrator des "
                "Servers in der Datenbank %s ausführen:\n",
                ReportLogin, database.c_str());
    for (const auto& line : left)
        std::printf("    %s\n", line.c_str());
    std::printf("Arbeitsplätze mit einer anderen Anmeldung als %s brauchen das GRANT EXECUTE "
                "und das ALTER DEFAULT PRIVILEGES FOR ROLE ebenso. Bis dahin verweigert das "
                "Programm Berichte auf dem Server.\n",
                workstation.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const bool sibling = argc == 3 && std::string_view(argv[1]) == "--velsmar";
    if (argc != 2 && !sibling) {
        std::fprintf(stderr, "Aufruf: kavor-newdb [--velsmar] VERZEICHNIS|postgresql://…\n");
        return 2;
    }
    const char* folder = argv[argc - 1];
    const std::string shown = kavor::MaskedAddress(folder);
    try {
        kavor::db::Connection connection;
        if (sibling) {
            kavor::CreateSiblingDatabase(connection, folder);
            std::printf("Leere Velsmar-Personaltabelle angelegt in %s\n"
                        "In ADS.INI unter [DATABASES] eintragen: LBRM=%s\n",
                        shown.c_str(), shown.c_str());
        } else {
            kavor::CreateNewDatabase(connection, folder);
            std::printf("Neue Datenbank angelegt in %s\n", shown.c_str());
            connection.Disconnect();
            // Report scripts cannot read a server database before this is done, but the
            // database itself is complete: the exit code stays 0.
            if (kavor::db::IsServerPath(folder))
                SetUpReportLogin(folder);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", kavor::MaskedClientText(e.what(), folder).c_str());
        return 1;
    }
    return 0;
}
