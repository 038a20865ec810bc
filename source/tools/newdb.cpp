// kavor-newdb DIR: creates a complete, current, empty database in the folder DIR.
// kavor-newdb postgresql://…: the same in the empty server database, and gives the report login
// (which report scripts read through) what it needs to read the tables, or says what to run. On
// a server database it has made already it makes nothing and only says what the report login
// still lacks, or that it is set up.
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
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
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

std::string Literal(PGconn* c, const std::string& text)
{
    char* q = PQescapeLiteral(c, text.c_str(), text.size());
    std::string out = q ? q : "''";
    PQfreemem(q);
    return out;
}

// Whether the report login's setting `name` in effect in this database (the role's setting for
// this database where it has one, else its setting for every database) is neither off nor
// unlimited ("0", "-1", "0ms"); `values`, when given, the values that count. A setting for this
// database overrides the role's own: "ALTER ROLE ... IN DATABASE kavor SET temp_file_limit = -1"
// lifts the limit set on the role in that database, and a report session there has none.
std::string RoleSettingSql(const std::string& login, const std::string& name,
                           const std::string& values = "")
{
    return "SELECT coalesce((SELECT "
        + (values.empty() ? "split_part(c.v, '=', 2) !~ '^(-1|0+)[a-z]*$'"
                          : "lower(split_part(c.v, '=', 2)) IN (" + values + ")")
        + " FROM pg_db_role_setting s, unnest(s.setconfig) AS c(v) WHERE s.setrole = (SELECT oid "
          "FROM pg_roles WHERE rolname = "
        + login
        + ") AND s.setdatabase IN (0, (SELECT oid FROM pg_database WHERE datname = "
          "current_database())) AND split_part(c.v, '=', 1) = '"
        + name + "' ORDER BY s.setdatabase DESC LIMIT 1), false)";
}

// Whether the report login has a setting `name` for this database alone, which one for the role
// as a whole would not change.
std::string DatabaseSettingSql(const std::string& login, const std::string& name)
{
    return "SELECT EXISTS (SELECT 1 FROM pg_db_role_setting s, unnest(s.setconfig) AS c(v) WHERE "
           "s.setrole = (SELECT oid FROM pg_roles WHERE rolname = "
        + login
        + ") AND s.setdatabase = (SELECT oid FROM pg_database WHERE datname = "
          "current_database()) AND split_part(c.v, '=', 1) = '"
        + name + "')";
}

// The first line of the server's own message in the client's text ("connection to server ...
// failed: FATAL:  database ... does not exist"), without the client's words around it; empty
// when the server said nothing (it was not reached).
std::string ServerSaid(const std::string& clientText)
{
    const auto fatal = clientText.find("FATAL:");
    if (fatal == std::string::npos)
        return "";
    std::string line = clientText.substr(fatal, clientText.find('\n', fatal) - fatal);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

// Why a connection to `uri` failed, in German, as far as the server and the client can tell
// without their own words.
std::string WhyNoConnection(PGconn* c, const std::string& uri)
{
    switch (PQping(uri.c_str())) {
    case PQPING_NO_RESPONSE:
        return "Der Datenbankserver antwortet nicht. Läuft er, und stimmen Host, Port oder "
               "Socketverzeichnis der Adresse?";
    case PQPING_REJECT:
        return "Der Datenbankserver nimmt gerade keine Verbindungen an (er startet oder endet).";
    case PQPING_NO_ATTEMPT:
        return "Die Adresse ist ungültig; erwartet wird postgresql://host:port/datenbank "
               "(README, Abschnitt zum Datenbankserver).";
    default:
        break;
    }
    if (c && PQconnectionNeedsPassword(c))
        return "Die Anmeldung braucht ein Passwort: in der Adresse, in PGPASSWORD oder in der "
               "Passwortdatei ~/.pgpass.";
    return "Der Datenbankserver lässt die Anmeldung an dieser Datenbank nicht zu. Gibt es die "
           "Datenbank und die Anmeldung, stimmt das Passwort, und lässt pg_hba.conf sie zu?";
}

// What the tool finds in a server database before it makes anything: whether the program's
// tables are there already, and why it cannot make them (empty when it can).
struct ServerDatabase
{
    bool holdsTables = false;
    std::string refusal;
};

ServerDatabase LookAtServer(const std::string& uri)
{
    ServerDatabase found;
    std::unique_ptr<PGconn, PgDeleter> conn(PQconnectdb(uri.c_str()));
    PGconn* c = conn.get();
    if (PQstatus(c) != CONNECTION_OK) {
        found.refusal = "Keine Verbindung zur Datenbank " + kavor::MaskedAddress(uri) + ". "
            + WhyNoConnection(c, uri);
        const std::string said = ServerSaid(c ? PQerrorMessage(c) : "");
        if (!said.empty())
            found.refusal += "\nDer Server meldet: " + kavor::MaskedClientText(said, uri);
        return found;
    }
    std::string names;
    for (const auto& table : kavor::db::Catalogue())
        if (!table.file.starts_with("#"))
            names += (names.empty() ? "" : ", ") + Literal(c, kavor::db::TableNameOf(table.file));
    found.holdsTables =
        One(c,
            "SELECT 1 FROM pg_class WHERE relnamespace = current_schema()::regnamespace "
            "AND relkind IN ('r', 'p') AND relname IN ("
                + names + ") LIMIT 1")
        == "1";
    if (found.holdsTables)
        return found;
    // The tables are made in the login's current schema, which it must be allowed to make them
    // in: from PostgreSQL 15 on, "public" only for the database's owner.
    const std::string user = One(c, "SELECT current_user");
    const std::string schema = One(c, "SELECT current_schema()");
    const std::string prefix =
        "Die Datenbank " + kavor::MaskedAddress(uri) + " kann nicht angelegt werden: ";
    if (schema.empty())
        found.refusal = prefix + "Die Anmeldung " + user
            + " hat kein Schema, in dem sie Tabellen anlegen könnte (ihr search_path nennt "
              "keines, das es gibt und das sie benutzen darf).";
    else if (One(c, "SELECT has_schema_privilege(current_schema(), 'CREATE')") != "t")
        found.refusal = prefix + "Die Anmeldung " + user + " darf im Schema " + schema
            + " keine Tabellen anlegen. Die Datenbank muss ihr gehören: CREATE DATABASE "
            + One(c, "SELECT current_database()") + " OWNER " + user
            + " (README, Abschnitt zum Datenbankserver).";
    return found;
}

// A failure as the tool prints it, short: of the table layer's "Datenbankfehler (STATEMENT):
// reason" only the reason's first line and the statement's first words, of a file system's
// refusal the folder and a German reason.
std::string ShortReason(const std::exception& e)
{
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        const std::string cannot =
            "Das Verzeichnis " + fs->path1().string() + " kann nicht angelegt werden";
        const std::error_code code = fs->code();
        if (code == std::errc::no_such_file_or_directory)
            return cannot + ": ein Verzeichnis darüber fehlt.";
        if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
            return cannot + ": keine Berechtigung.";
        if (code == std::errc::read_only_file_system)
            return cannot + ": das Dateisystem ist schreibgeschützt.";
        if (code == std::errc::no_space_on_device)
            return cannot + ": auf dem Datenträger ist kein Platz.";
        return cannot + " (Fehler " + std::to_string(code.value()) + ").";
    }
    std::string text = e.what();
    text = text.substr(0, text.find('\n'));
    constexpr std::string_view head = "Datenbankfehler (";
    constexpr std::size_t statementShown = 60;
    const auto end = text.rfind("): ");
    if (text.starts_with(head) && end != std::string::npos && end > head.size() + statementShown)
        text = "Datenbankfehler: " + text.substr(end + 3) + " (bei "
            + text.substr(head.size(), statementShown) + " …)";
    return text;
}

// The report login reads every table of the database and nothing else: it is created when the
// workstation's login may create roles; the grants come from the tables' owner (also for the
// tables it makes later: the default privileges are its own), the role's limits and the
// function rights from a superuser. What the server shows still missing is printed for the
// server's administrator; nothing when the login is set up, judged as a report session judges
// it at its start (db::ReportLoginGapsColumns) and by what a session cannot see (the login
// itself, its settings, the tables made later). Returns false when something is left.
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
    const std::string login = Literal(c, ReportLogin);
    const std::string database = Quoted(c, One(c, "SELECT current_database()"));
    const std::string schemaName = One(c, "SELECT current_schema()");
    const std::string schema = Quoted(c, schemaName);
    const std::string workstation = Quoted(c, One(c, "SELECT current_user"));
    bool missing = false; // the role is not there: nothing can be granted to it yet
    if (One(c, "SELECT 1 FROM pg_roles WHERE rolname = " + login) != "1") {
        if (Run(c, "CREATE ROLE " + role + " LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE").empty())
            std::printf("Berichtsanmeldung %s angelegt; ihr Passwort setzt der Administrator: "
                        "ALTER ROLE %s PASSWORD '…'; (für … ein Passwort einsetzen, das auf jedem "
                        "Arbeitsplatz in ~/.pgpass steht)\n",
                        ReportLogin, role.c_str());
        else
            missing = true;
    }
    std::vector<std::string> left, backup;
    if (missing)
        left.push_back("CREATE ROLE " + role + " LOGIN PASSWORD '…';");
    // Runs `statements` unless the server shows them done (`done`, a query of one boolean),
    // asks again, and lists them in `to` while not done; `again`: listed in any case. Returns
    // whether they are listed.
    const auto step = [&](const std::vector<std::string>& statements, const std::string& done,
                          bool again = false, std::vector<std::string>* to = nullptr) {
        if (!missing && !again && One(c, done) == "t")
            return false;
        for (const auto& statement : statements)
            if (!missing)
                Run(c, statement);
        if (!missing && !again && One(c, done) == "t")
            return false;
        for (const auto& statement : statements)
            (to ? *to : left).push_back(statement + ";");
        return true;
    };
    // What a report session checks at its start, as columns g0 to g6 (see
    // db::ReadReportLoginGaps): `condition` on them.
    const std::string gaps = "(SELECT " + kavor::db::ReportLoginGapsColumns(Literal(c, schemaName))
        + ") AS g(g0, g1, g2, g3, g4, g5, g6)";
    const auto checked = [&](const std::string& condition) {
        return "SELECT " + condition + " FROM " + gaps;
    };
    if (!missing) {
        step({"ALTER ROLE " + role + " LOGIN"},
             "SELECT rolcanlogin FROM pg_roles WHERE rolname = " + login);
        step({"ALTER ROLE " + role + " NOSUPERUSER"}, checked("NOT g0"));
    }
    // A setting of the role for this database alone is changed there: one for the role as a
    // whole would stay overridden.
    const auto setOnRole = [&](const std::string& setting) {
        const std::string name = setting.substr(0, setting.find(' '));
        return "ALTER ROLE " + role
            + (!missing && One(c, DatabaseSettingSql(login, name)) == "t"
                   ? " IN DATABASE " + database
                   : "")
            + " SET " + setting;
    };
    step({setOnRole("default_transaction_read_only = on")},
         RoleSettingSql(login, "default_transaction_read_only", "'on', 'true', 'yes', '1'"));
    for (const std::string limit : kavor::db::ReportRoleLimits)
        step({setOnRole(limit)}, RoleSettingSql(login, limit.substr(0, limit.find(' '))));
    // Reports the server went on with after their workstations gave them up cannot take the
    // connections the workstations log in with.
    step({"ALTER ROLE " + role + " CONNECTION LIMIT "
          + std::to_string(kavor::db::ReportConnectionLimit)},
         checked("NOT g6"));
    step({"GRANT CONNECT ON DATABASE " + database + " TO " + role},
         "SELECT has_database_privilege(" + login + ", current_database(), 'CONNECT')");
    step({"GRANT TEMP ON DATABASE " + database + " TO " + role}, checked("NOT g5"));
    step({"GRANT USAGE ON SCHEMA " + schema + " TO " + role}, checked("NOT g3"));
    const bool allTables = step({"GRANT SELECT ON ALL TABLES IN SCHEMA " + schema + " TO " + role},
                                checked("g4 IS NULL"));
    // The tables the workstations' login makes later (the schema upgrade makes some anew):
    // default privileges hold for the tables of the role they name only.
    step({"ALTER DEFAULT PRIVILEGES FOR ROLE " + workstation + " IN SCHEMA " + schema
          + " GRANT SELECT ON TABLES TO " + role},
         "SELECT EXISTS (SELECT 1 FROM pg_default_acl d, aclexplode(d.defaclacl) x WHERE "
         "d.defaclrole = (SELECT oid FROM pg_roles WHERE rolname = current_user) AND "
         "d.defaclobjtype = 'r' AND d.defaclnamespace IN (0, (SELECT oid FROM pg_namespace "
         "WHERE nspname = current_schema())) AND x.grantee = (SELECT oid FROM pg_roles WHERE "
         "rolname = "
             + login + ") AND x.privilege_type = 'SELECT')");
    // A column hidden from reports: its table is read column by column, each column it has but
    // that one (the program shows "SELECT *" of it with the column empty); the right on the
    // whole table, which the grant on all tables gives, would cover it.
    for (const auto& table : kavor::db::Catalogue()) {
        if (kavor::db::ReportColumnGrants(table.file, "", table.fields).empty())
            continue;
        // The columns the table has: an older one lacks some the schema upgrade adds.
        const std::string name = kavor::db::TableNameOf(table.file);
        const std::string relation = Literal(c, schema + "." + Quoted(c, name));
        const std::string columns = ","
            + One(c,
                  "SELECT string_agg(attname, ',') FROM pg_attribute WHERE attrelid = "
                  "to_regclass("
                      + relation + ") AND attnum > 0 AND NOT attisdropped")
            + ",";
        std::vector<kavor::db::FieldDef> present;
        for (const auto& field : table.fields)
            if (columns.find("," + kavor::db::LowerAscii(field.name) + ",") != std::string::npos)
                present.push_back(field);
        const auto grants =
            kavor::db::ReportColumnGrants(table.file, schema + "." + Quoted(c, name), present);
        if (grants.empty())
            continue;
        std::string shown;
        for (const auto& field : present)
            if (!kavor::db::HiddenFromReports(table.file, field.name))
                shown += Literal(c, kavor::db::LowerAscii(field.name)) + ", ";
        step(grants,
             checked("position(" + Literal(c, " " + name + ".") + " in g2) = 0"
                     + " AND NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass("
                     + relation + ") AND attname IN (" + shown
                     + "'rowid') AND NOT has_column_privilege(" + login
                     + ", attrelid, attnum, 'SELECT'))"),
             allTables);
    }
    // Without superuser rights the server only warns and changes nothing: asked afterwards.
    // The workstations' login gets back those it uses; the others nobody gets. Backups with
    // pg_dump by a login with pg_read_all_data need set_config (pg_dump clears its search
    // path with it) and, for dumps in parallel (-j), pg_export_snapshot.
    const std::string functions = One(c, FunctionList(kavor::db::ReportGuardedFunctions()));
    const std::string kept = One(c, FunctionList(kavor::db::WorkstationFunctions));
    const std::string forBackups =
        One(c, FunctionList("proname IN ('set_config', 'pg_export_snapshot')"));
    if (!functions.empty()) {
        const bool revoked =
            step({"REVOKE EXECUTE ON FUNCTION " + functions + " FROM PUBLIC"}, checked("g1 = ''"));
        if (!super && !kept.empty())
            step({"GRANT EXECUTE ON FUNCTION " + kept + " TO " + workstation},
                 "SELECT NOT EXISTS (SELECT 1 FROM pg_proc WHERE "
                     + std::string(kavor::db::WorkstationFunctions)
                     + " AND NOT has_function_privilege(current_user, oid, 'EXECUTE'))",
                 revoked);
        if (!forBackups.empty()
            && One(c, "SELECT 1 FROM pg_roles WHERE rolname = 'pg_read_all_data'") == "1")
            step({"GRANT EXECUTE ON FUNCTION " + forBackups + " TO pg_read_all_data"},
                 "SELECT NOT EXISTS (SELECT 1 FROM pg_proc WHERE proname IN ('set_config', "
                 "'pg_export_snapshot') AND NOT has_function_privilege('pg_read_all_data', oid, "
                 "'EXECUTE'))",
                 revoked, &backup);
    }
    if (left.empty()) {
        // The superuser ran the function rights for itself: the workstations' login needs them.
        if (super && !kept.empty())
            std::printf("Die Anmeldung der Arbeitsplätze braucht noch:\n    GRANT EXECUTE ON "
                        "FUNCTION %s TO ANMELDUNG;\n",
                        kept.c_str());
        std::printf("Die Berichtsanmeldung %s ist eingerichtet: sie liest die Tabellen der "
                    "Datenbank und nichts sonst.\n",
                    ReportLogin);
    } else {
        std::printf("Die Berichtsanmeldung %s ist noch nicht eingerichtet. Als Administrator des "
                    "Servers in der Datenbank %s ausführen:\n",
                    ReportLogin, database.c_str());
        for (const auto& line : left)
            std::printf("    %s\n", line.c_str());
        if (missing)
            std::printf("Für … in PASSWORD '…' ein Passwort der Berichtsanmeldung einsetzen; "
                        "dasselbe steht auf jedem Arbeitsplatz in der Passwortdatei ~/.pgpass "
                        "(README, Abschnitt zum Datenbankserver).\n");
        std::printf("Arbeitsplätze mit einer anderen Anmeldung als %s brauchen das GRANT EXECUTE "
                    "und das ALTER DEFAULT PRIVILEGES FOR ROLE ebenso. Bis dahin verweigert das "
                    "Programm Berichte auf dem Server.\n",
                    workstation.c_str());
    }
    if (!backup.empty()) {
        std::printf("Sicherungen mit pg_dump durch eine Anmeldung mit der Rolle pg_read_all_data "
                    "brauchen set_config und (mit -j) pg_export_snapshot, die allen genommen "
                    "sind. Als Administrator des Servers in der Datenbank %s ausführen:\n",
                    database.c_str());
        for (const auto& line : backup)
            std::printf("    %s\n", line.c_str());
    }
    return left.empty();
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
    // A server database is looked at first, so that a reason it cannot be used comes in German
    // and first, not after the client's text or a statement.
    ServerDatabase server;
    if (!sibling && kavor::db::IsServerPath(folder)) {
        server = LookAtServer(folder);
        if (!server.refusal.empty()) {
            std::fprintf(stderr, "%s\n", server.refusal.c_str());
            return 1;
        }
    }
    try {
        kavor::db::Connection connection;
        if (sibling) {
            kavor::CreateSiblingDatabase(connection, folder);
            std::printf("Leere Velsmar-Personaltabelle angelegt in %s\n"
                        "In ADS.INI unter [DATABASES] eintragen: LBRM=%s\n",
                        shown.c_str(), shown.c_str());
        } else {
            // A server database the program has made already stays as it is: what its report
            // login still lacks is said below, nothing when it is set up.
            if (server.holdsTables) {
                std::printf("Die Datenbank %s ist bereits angelegt; ihre Tabellen bleiben, wie "
                            "sie sind.\n",
                            shown.c_str());
            } else {
                kavor::CreateNewDatabase(connection, folder);
                std::printf("Neue Datenbank angelegt in %s\n", shown.c_str());
                connection.Disconnect();
            }
            // Report scripts cannot read a server database before this is done, but the
            // database itself is complete: the exit code stays 0.
            if (kavor::db::IsServerPath(folder))
                SetUpReportLogin(folder);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", kavor::MaskedClientText(ShortReason(e), folder).c_str());
        return 1;
    }
    return 0;
}
