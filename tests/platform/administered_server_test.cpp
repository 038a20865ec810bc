// A database server set up as its administrator sets it up: a superuser, a workstation login
// that owns the database and is no superuser (made as the README says), scripts/new-database
// run as that login, then the statements it printed run by the superuser. Reports read there
// and do nothing else, also from tables the workstation login makes later; until the set-up is
// done, and while the report login's password is missing or wrong, a report run says so in one
// message that names the login and what to run; and a refused run leaves no session behind.
// scripts/new-database says what a report session would refuse, and nothing once reports read;
// a database set up before gets its reports back through the README's statements; backups by a
// login with pg_read_all_data keep working; PGPASSWORD, the workstation login's, never reaches
// the report login. The README's statements are read from the README itself.
#include "../output/script_fixture.h"
#include "child_process.h"
#include "connect_path.h"
#include "server_session.h"
#include "temp_dir.h"
#include "test_database.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/pg_backend.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavor::test {
namespace {

using output::test::RecordingTarget;

constexpr const char* ReportPassword = "Bericht-7";

// A cluster of `scripts/pg-cluster start-plain` in a folder of its own: the superuser
// "kavoradmin", the workstation login "kavor" owning the database "kavor", nothing for reports.
// Stopped and removed at the end.
class PlainCluster
{
public:
    PlainCluster()
    {
        ChildProcess start(KAVOR_PG_CLUSTER, {"start-plain", m_dir.Path().string()});
        for (std::string line; !(line = start.ReadLine()).empty();)
            m_uri = line;
        if (start.Wait() != 0 || m_uri.empty()) {
            Stop();
            throw std::runtime_error("scripts/pg-cluster start-plain failed");
        }
    }
    ~PlainCluster() { Stop(); }
    PlainCluster(const PlainCluster&) = delete;
    PlainCluster& operator=(const PlainCluster&) = delete;

    const std::string& WorkstationUri() const { return m_uri; }
    // The superuser's or another `user`'s address, in the database kavor or `database`.
    std::string SuperuserUri() const { return UriOf("kavoradmin"); }
    std::string UriOf(const std::string& user, const std::string& database = "kavor") const
    {
        std::string uri = m_uri.substr(0, m_uri.rfind("user=")) + "user=" + user;
        return uri.replace(uri.find("/kavor?"), 7, "/" + database + "?");
    }

private:
    void Stop() { ChildProcess(KAVOR_PG_CLUSTER, {"stop", m_dir.Path().string()}).Wait(); }

    TempDir m_dir;
    std::string m_uri;
};

// An environment variable set to `value`, or unset, while it lives; as it was afterwards.
class Environment
{
public:
    Environment(const char* name, const std::optional<std::string>& value)
        : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~Environment() { Set(m_old); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

    const char* m_name;
    std::optional<std::string> m_old;
};

// The client's password file while it lives (PGPASSFILE): the report login's line with
// `password` for the server and database `where` (host:port:database), or no file at all.
class PasswordFile
{
public:
    explicit PasswordFile(const std::optional<std::string>& password,
                          const std::string& where = "*:*:*")
        : m_variable("PGPASSFILE", (m_dir.Path() / "pgpass").string())
    {
        const auto file = m_dir.Path() / "pgpass";
        if (password) {
            std::ofstream(file) << where << ":" << db::ReportLogin << ":" << *password << "\n";
            ::chmod(file.c_str(), 0600); // the client ignores a file others may read
        }
    }

private:
    TempDir m_dir;
    Environment m_variable;
};

// Replaces the password placeholder '…' by `password`.
std::string WithPassword(std::string statement, const std::string& password)
{
    for (size_t dots; (dots = statement.find("'…'")) != std::string::npos;)
        statement.replace(dots, 5, "'" + password + "'");
    return statement;
}

// What scripts/new-database's program printed, run as the workstation login: all of it, and
// the statements for the administrator, the report login's password filled in.
struct Printed
{
    std::string text;
    std::vector<std::string> statements;
};

Printed NewDatabase(const std::string& uri)
{
    ChildProcess tool(KAVOR_NEWDB, {uri});
    Printed printed;
    for (std::string line; !(line = tool.ReadLine()).empty();) {
        printed.text += line + "\n";
        if (line.starts_with("    "))
            printed.statements.push_back(WithPassword(line.substr(4), ReportPassword));
    }
    EXPECT_EQ(tool.Wait(), 0);
    return printed;
}

// The statements of the README's block that follows the first line holding `after`: a statement
// ends with ";" at the end of one of its indented lines. Nothing may be left out of them ("…")
// but a password, which is filled in.
std::vector<std::string> ReadmeStatements(const std::string& after, const std::string& password)
{
    std::ifstream readme(KAVOR_README);
    std::vector<std::string> statements;
    std::string statement;
    bool found = false;
    for (std::string line; std::getline(readme, line);) {
        if (!found) {
            found = line.find(after) != std::string::npos;
            continue;
        }
        if (!line.starts_with("    ")) {
            if (!statements.empty() || !statement.empty())
                break;
            continue;
        }
        statement += (statement.empty() ? "" : "\n") + line.substr(4);
        if (statement.ends_with(";")) {
            statements.push_back(WithPassword(statement, password));
            EXPECT_EQ(statements.back().find("…"), std::string::npos) << statements.back();
            statement.clear();
        }
    }
    EXPECT_TRUE(found) << "README.md has no line with: " << after;
    EXPECT_EQ(statement, "") << "a statement of the README's block has no end";
    if (statements.empty())
        throw std::runtime_error("README.md: no statements after: " + after);
    return statements;
}

// The newest pg_dump the server's packages bring (pg-cluster takes the newest server too).
std::string PgDump()
{
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        if (std::filesystem::exists(entry.path() / "bin" / "pg_dump"))
            found.push_back(entry.path() / "bin" / "pg_dump");
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.parent_path().parent_path().filename().string())
            < std::stoi(b.parent_path().parent_path().filename().string());
    });
    return found.empty() ? "" : found.back().string();
}

void RunAsAdministrator(const PlainCluster& server, const std::vector<std::string>& statements,
                        const std::string& database = "kavor")
{
    ServerSession admin(server.UriOf("kavoradmin", database));
    for (const auto& statement : statements)
        admin.Exec(statement);
}

// A report run from the workstation, as "Test" in the script editor starts it.
struct ReportRun
{
    db::Connection workstation;
    TempDir program;
    RecordingTarget target;
    output::FixedWidthMeasurer measurer{96};
    output::ScriptHost host;
    dialogs::Recorder dialogs;
    double now = output::test::ScriptNow();

    explicit ReportRun(const std::string& uri)
    {
        PointAt(workstation, uri);
        host.Connection = &workstation;
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = program.Path().string();
        host.Now = [this] { return now; };
        host.HandOver = [](const output::ScriptHandOver&) {};
        output::SetScriptHost(&host);
    }
    ~ReportRun() { output::SetScriptHost(nullptr); }
    ReportRun(const ReportRun&) = delete;
    ReportRun& operator=(const ReportRun&) = delete;

    // The run's error text, "" when it ran through.
    std::string Error(const std::string& text)
    {
        output::SaveScript(workstation, "T", "ALIAS = 'KAVOR'; " + text, now, 7, "Tester");
        std::vector<std::string> params;
        return output::RunScript(params, "T", true, 1) ? "" : output::LastScriptRun().ErrorText;
    }
};

constexpr const char* CountPersons = "SQL.T1 = 'SELECT count(*) AS n FROM prs_main'; PUT V, T1.N;";

// What the last run put last on its page; empty when it put nothing.
std::string LastPut(const ReportRun& run)
{
    return run.target.calls.empty() ? "" : run.target.calls.back();
}

// The one message of a report login not (yet) usable: names it and what to run, nothing else
// before it.
void ExpectLoginMessage(const std::string& error, const char* says)
{
    EXPECT_EQ(error.find("Fehler beim Öffnen"), std::string::npos) << error;
    EXPECT_NE(error.find("Berichte können die Datenbank auf dem Server nicht lesen: Die "
                         "Berichtsanmeldung kavor_bericht "
                         + std::string(says)),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("scripts/new-database"), std::string::npos) << error;
}

class AdministeredServer : public testing::Test
{
protected:
    void SetUp() override { KAVOR_REQUIRE_ENGINE(Engine::Postgres); }
};

TEST_F(AdministeredServer, AReportLoginNotSetUpGetsOneMessageNamingItAndWhatToRun)
{
    PlainCluster server;
    const auto statements = NewDatabase(server.WorkstationUri()).statements;
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.front(),
              "CREATE ROLE \"kavor_bericht\" LOGIN PASSWORD '" + std::string(ReportPassword)
                  + "';");
    ReportRun run(server.WorkstationUri());
    {
        SCOPED_TRACE("no report login yet");
        PasswordFile file(ReportPassword);
        ExpectLoginMessage(run.Error(CountPersons), "kann sich nicht anmelden");
    }
    RunAsAdministrator(server, statements);
    {
        SCOPED_TRACE("no password on the workstation");
        PasswordFile file(std::nullopt);
        ExpectLoginMessage(run.Error(CountPersons), "hat auf diesem Arbeitsplatz kein Passwort");
    }
    {
        SCOPED_TRACE("a wrong password");
        PasswordFile file("falsch");
        ExpectLoginMessage(run.Error(CountPersons), "kann sich nicht anmelden");
    }
    PasswordFile file(ReportPassword);
    EXPECT_EQ(run.Error(CountPersons), "");
    EXPECT_EQ(run.target.calls.back(), "PutText 1 0 [0]");
}

// Set up as printed, the report login reads the tables, those the workstation login makes
// afterwards too (the schema upgrade makes buchedit anew; the default privileges used to
// name the superuser, whose tables these are not), and may run nothing beyond its query; the
// workstation login keeps its locks. A login whose limits the administrator lifts again is
// refused at every run, and the refused runs leave no session of it.
TEST_F(AdministeredServer, SetUpAsPrintedReportsReadOnlyAndRefusedRunsLeaveNoSession)
{
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    PasswordFile file(ReportPassword);
    ServerSession admin(server.SuperuserUri());
    EXPECT_EQ(ReportLoginMayStillRun(admin), "");

    ReportRun run(server.WorkstationUri());
    for (const auto& def : db::Catalogue())
        if (def.file == "buchedit.adt") {
            run.workstation.DropTable(def.file);
            run.workstation.CreateTable(def);
        }
    {
        db::Table persons(run.workstation, "prs_main.adt"); // held by the workstations' locks
        persons.Open();
    }
    EXPECT_EQ(run.Error("SQL.T1 = 'SELECT count(*) AS n FROM buchedit'; PUT V, T1.N;"), "");
    EXPECT_EQ(run.target.calls.back(), "PutText 1 0 [0]");
    for (const char* sql :
         {"SELECT lo_from_bytea(0, \"x\") AS n", "SELECT pg_notify(\"kanal\", \"x\") AS n",
          "SELECT pg_export_snapshot() AS n"}) {
        SCOPED_TRACE(sql);
        ClearErrorLines();
        EXPECT_NE(run.Error(std::string("SQL.T1 = '") + sql + "'; PUT V, T1.N;"), "");
        ASSERT_FALSE(ErrorLines().empty());
        EXPECT_NE(ErrorLines().back().find("ein Bericht darf nur die Tabellen lesen"),
                  std::string::npos)
            << ErrorLines().back();
    }
    ClearErrorLines();

    admin.Exec("ALTER ROLE kavor_bericht RESET temp_file_limit");
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        ExpectLoginMessage(run.Error(CountPersons), "ist nicht so eingeschränkt");
    }
    EXPECT_EQ(admin.AwaitValue(
                  "SELECT count(*) FROM pg_stat_activity WHERE usename = 'kavor_bericht'", "0"),
              "0");
}

// The README's statements for the workstations' login and its database, run by the superuser on
// a server that has neither, are all scripts/new-database needs: from PostgreSQL 15 on, only the
// database's owner may make tables in its schema public.
TEST_F(AdministeredServer, TheReadmesLoginAndDatabaseAreAllANewDatabaseNeeds)
{
    PlainCluster server;
    RunAsAdministrator(server, {"DROP DATABASE kavor", "DROP ROLE kavor"}, "postgres");
    RunAsAdministrator(
        server,
        ReadmeStatements("with `kavor` as the workstations' login and the database:", "Arbeit-1"),
        "postgres");
    const Printed printed = NewDatabase(server.WorkstationUri());
    EXPECT_NE(printed.text.find("Neue Datenbank angelegt"), std::string::npos) << printed.text;
    ASSERT_FALSE(printed.statements.empty()) << printed.text;
    EXPECT_EQ(printed.statements.front(),
              "CREATE ROLE \"kavor_bericht\" LOGIN PASSWORD '" + std::string(ReportPassword)
                  + "';");
}

// A database set up before the report login lost the large objects, notifications and snapshots,
// with a table made since then that the report login may not read and prs_main taken from it,
// reads reports again after the README's statements for it: prs_main too, all but the password.
// Their REVOKE on prs_main used to take its column rights, and every report was refused.
// Afterwards scripts/new-database finds nothing left, and backups run again.
TEST_F(AdministeredServer, AnOlderSetUpReadsAgainAfterTheReadmesStatements)
{
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    ServerSession admin(server.SuperuserUri());
    admin.Exec("DO $$DECLARE f regprocedure; BEGIN FOR f IN SELECT oid::regprocedure FROM pg_proc "
               "WHERE "
               + std::string(db::UnusedWritingFunctions)
               + " LOOP EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO PUBLIC', f); END LOOP; "
                 "END$$");
    admin.Exec("REVOKE EXECUTE ON FUNCTION set_config(text,text,boolean), pg_export_snapshot() "
               "FROM pg_read_all_data");
    admin.Exec("ALTER DEFAULT PRIVILEGES FOR ROLE kavor IN SCHEMA public REVOKE SELECT ON TABLES "
               "FROM kavor_bericht");
    admin.Exec("REVOKE SELECT ON public.prs_main FROM kavor_bericht");
    admin.Exec("ALTER ROLE kavor_bericht CONNECTION LIMIT -1");
    PasswordFile file(ReportPassword);
    ReportRun run(server.WorkstationUri());
    for (const auto& def : db::Catalogue())
        if (def.file == "buchedit.adt") {
            run.workstation.DropTable(def.file);
            run.workstation.CreateTable(def);
        }
    run.workstation.ExecSQL(
        "INSERT INTO prs_main (PersNr, Name, Passwort) VALUES (7, 'Meier', 'geheim')");
    ExpectLoginMessage(run.Error(CountPersons), "ist nicht so eingeschränkt");

    RunAsAdministrator(
        server,
        ReadmeStatements("gets no reports until its administrator runs, in it:", ReportPassword));
    EXPECT_EQ(run.Error("SQL.T1 = 'SELECT * FROM prs_main'; "
                        "PUT V, T1.NAME ++ '|' ++ T1.PASSWORT ++ '|';"),
              "");
    EXPECT_EQ(LastPut(run), "PutText 1 0 [Meier||]");
    EXPECT_EQ(run.Error("SQL.T1 = 'SELECT count(*) AS n FROM buchedit'; PUT V, T1.N;"), "");
    EXPECT_EQ(ReportLoginMayStillRun(admin), "");
    EXPECT_EQ(admin.Value("SELECT rolconnlimit FROM pg_roles WHERE rolname = 'kavor_bericht'"),
              std::to_string(db::ReportConnectionLimit));
    const Printed again = NewDatabase(server.WorkstationUri());
    EXPECT_EQ(again.statements, std::vector<std::string>{}) << again.text;
    EXPECT_NE(again.text.find("kavor_bericht ist eingerichtet"), std::string::npos) << again.text;
}

// Backups go on after the printed statements: pg_dump by a login that is a member of
// pg_read_all_data, whole and in parallel. Taking set_config and pg_export_snapshot from PUBLIC
// used to stop them ("permission denied for function set_config"). The report login gets
// neither function back.
TEST_F(AdministeredServer, ABackupLoginDumpsTheDatabaseAfterThePrintedStatements)
{
    const std::string pgDump = PgDump();
    ASSERT_NE(pgDump, "") << "pg_dump comes with the server's packages";
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    ServerSession admin(server.SuperuserUri());
    RunAsAdministrator(server, ReadmeStatements("such a backup login", "Sicherung-1"), "postgres");
    TempDir out;
    const std::string whole = (out.Path() / "kavor.sql").string();
    const std::string parallel = (out.Path() / "kavor").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-f", whole}, {"-j", "2", "-F", "d", "-f", parallel}}) {
        SCOPED_TRACE(args.front());
        std::vector<std::string> all = args;
        all.push_back(server.UriOf("sicherung"));
        EXPECT_EQ(ChildProcess(pgDump, all).Wait(), 0);
    }
    std::ifstream dump(whole);
    const std::string text((std::istreambuf_iterator<char>(dump)), {});
    EXPECT_NE(text.find("CREATE TABLE public.prs_main"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(parallel) / "toc.dat"));
    EXPECT_EQ(admin.Value("SELECT has_function_privilege('kavor_bericht', "
                          "'set_config(text,text,boolean)', 'EXECUTE') OR "
                          "has_function_privilege('kavor_bericht', 'pg_export_snapshot()', "
                          "'EXECUTE')"),
              "f");
    EXPECT_EQ(ReportLoginMayStillRun(admin), "");
}

// PGPASSWORD holds the workstation login's password and may stay set for it: a report reads its
// login's password from the password file all the same, and never takes PGPASSWORD, not even
// the report login's own. The client used to send PGPASSWORD for the report login and never
// read the file.
TEST_F(AdministeredServer, ReportsTakeTheirPasswordFromTheFileWhilePgpasswordIsSet)
{
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    ReportRun run(server.WorkstationUri());
    // The line of the README's form: the server (here the folder of its socket), port, database.
    const std::string& uri = server.WorkstationUri();
    const auto host = uri.find("host=") + 5;
    const std::string atServer = uri.substr(host, uri.find('&', host) - host) + ":5432:kavor";
    struct Case
    {
        const char* pgpassword;
        std::optional<std::string> file;
        std::string where;
        const char* says; // the refusal; none: the report reads
    };
    const Case cases[] = {
        {"Arbeit-1", ReportPassword, "*:*:*", nullptr},
        {"Arbeit-1", ReportPassword, atServer, nullptr},
        {ReportPassword, std::nullopt, "*:*:*", "hat auf diesem Arbeitsplatz kein Passwort"},
        {ReportPassword, ReportPassword, "anderer:5432:kavor",
         "hat auf diesem Arbeitsplatz kein Passwort"},
        {"Arbeit-1", "falsch", "*:*:*", "kann sich nicht anmelden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pgpassword) + " / " + c.where + ":"
                     + c.file.value_or("(keine Datei)"));
        Environment variable("PGPASSWORD", c.pgpassword);
        PasswordFile file(c.file, c.where);
        const std::string error = run.Error(CountPersons);
        if (!c.says) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(LastPut(run), "PutText 1 0 [0]");
            continue;
        }
        ExpectLoginMessage(error, c.says);
        EXPECT_NE(error.find("nicht in PGPASSWORD"), std::string::npos) << error;
    }
}

// scripts/new-database tells a set-up server from one that is not, as a report session does: run
// again on its database it makes no table, says that the report login is set up and prints
// nothing; after each change that makes report sessions refuse, it mends what the workstation
// login may and prints the rest, and once that has run reports read and it prints nothing again.
// It used to stop at the tables already there, and to print the role's limits again, which its
// login may not set, also when they were set; and to say that the login was set up while a
// setting for the database alone lifted the role's limit there.
TEST_F(AdministeredServer, NewDatabaseSaysWhatReportSessionsRefuseAndNothingOnceTheyRead)
{
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    const auto expectSetUp = [&] {
        const Printed again = NewDatabase(server.WorkstationUri());
        EXPECT_NE(again.text.find("ist bereits angelegt"), std::string::npos) << again.text;
        EXPECT_NE(again.text.find("kavor_bericht ist eingerichtet"), std::string::npos)
            << again.text;
        EXPECT_EQ(again.statements, std::vector<std::string>{}) << again.text;
    };
    expectSetUp();
    PasswordFile file(ReportPassword);
    ReportRun run(server.WorkstationUri());
    EXPECT_EQ(run.Error(CountPersons), "");
    struct Change
    {
        const char* sql;     // run by the superuser
        const char* refused; // in the report session's message
    };
    const Change changes[] = {
        {"ALTER ROLE kavor_bericht RESET temp_file_limit", "temp_file_limit"},
        // The role keeps its limit, but not in this database.
        {"ALTER ROLE kavor_bericht IN DATABASE kavor SET temp_file_limit = -1", "temp_file_limit"},
        {"GRANT EXECUTE ON FUNCTION pg_notify(text,text) TO PUBLIC", "pg_notify"},
        {"GRANT SELECT ON public.prs_main TO kavor_bericht", "prs_main.Passwort"},
        {"REVOKE SELECT ON public.zm_main FROM kavor_bericht", "zm_main"},
        {"REVOKE USAGE ON SCHEMA public FROM PUBLIC, kavor_bericht", "GRANT USAGE ON SCHEMA"},
        {"REVOKE TEMP ON DATABASE kavor FROM PUBLIC, kavor_bericht", "GRANT TEMP ON DATABASE"},
        {"REVOKE CONNECT ON DATABASE kavor FROM PUBLIC, kavor_bericht", "kann sich nicht anmelden"},
        {"ALTER ROLE kavor_bericht SUPERUSER", "ist ein Superuser"},
        {"ALTER ROLE kavor_bericht CONNECTION LIMIT -1", "(CONNECTION LIMIT)"},
        {"ALTER ROLE kavor_bericht CONNECTION LIMIT 0", "(CONNECTION LIMIT 0)"},
    };
    ServerSession admin(server.SuperuserUri());
    for (const Change& change : changes) {
        SCOPED_TRACE(change.sql);
        admin.Exec(change.sql);
        const std::string refused = run.Error(CountPersons);
        EXPECT_NE(refused.find(change.refused), std::string::npos) << refused;
        RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
        EXPECT_EQ(run.Error(CountPersons), "");
        expectSetUp();
    }
}

// A report the server refuses for want of a free connection says so, and that it passes: not
// the message of a report login to set up, which sent the administrator to the statements of
// scripts/new-database. Once a connection is free, reports read again.
TEST_F(AdministeredServer, AReportWithoutAFreeConnectionSaysSo)
{
    PlainCluster server;
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()).statements);
    PasswordFile file(ReportPassword);
    ServerSession admin(server.SuperuserUri());
    admin.Exec("ALTER ROLE kavor_bericht CONNECTION LIMIT 2");
    ReportRun run(server.WorkstationUri());
    auto first = std::make_unique<ServerSession>(server.UriOf("kavor_bericht"));
    ServerSession second(server.UriOf("kavor_bericht"));
    const std::string error = run.Error(CountPersons);
    EXPECT_NE(error.find("Der Bericht kann gerade nicht auf die Datenbank auf dem Server "
                         "zugreifen: Alle 2 Verbindungen der Berichtsanmeldung kavor_bericht "
                         "sind belegt"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("Versuchen Sie es später noch einmal"), std::string::npos) << error;
    for (const char* wrong : {"Fehler beim Öffnen", "scripts/new-database", "nicht lesen"})
        EXPECT_EQ(error.find(wrong), std::string::npos) << error;
    first.reset();
    EXPECT_EQ(admin.AwaitValue("SELECT count(*) FROM pg_stat_activity WHERE usename = "
                               "'kavor_bericht'",
                               "1"),
              "1");
    EXPECT_EQ(run.Error(CountPersons), "");
}

// scripts/new-database that cannot make the database says why first, in German and briefly: not
// the client's own text nor the statement it was running. It used to print the client's English
// message, and 5.7 KB of CREATE TABLE before the reason. It makes nothing then.
TEST_F(AdministeredServer, TheDatabaseToolSaysFirstAndBrieflyWhyItMakesNothing)
{
    PlainCluster server;
    ServerSession admin(server.SuperuserUri());
    admin.Exec("CREATE ROLE gast LOGIN");
    std::string silent = server.WorkstationUri();
    silent.replace(silent.find("port=5432"), 9, "port=5999");
    struct Case
    {
        const char* name;
        std::string uri;
        std::string begins;
        const char* reason;
    };
    const Case cases[] = {
        {"no such database", server.UriOf("kavor", "fehlt"), "Keine Verbindung zur Datenbank ",
         "lässt die Anmeldung an dieser Datenbank nicht zu"},
        {"no server there", silent, "Keine Verbindung zur Datenbank ",
         "Der Datenbankserver antwortet nicht"},
        {"a login the database does not belong to", server.UriOf("gast"), "Die Datenbank ",
         "kann nicht angelegt werden: Die Anmeldung gast darf im Schema public keine Tabellen "
         "anlegen. Die Datenbank muss ihr gehören"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess tool("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>&1", KAVOR_NEWDB, c.uri});
        std::string output;
        for (std::string line; !(line = tool.ReadLine()).empty();)
            output += line + "\n";
        EXPECT_EQ(tool.Wait(), 1) << output;
        EXPECT_TRUE(output.starts_with(c.begins)) << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        EXPECT_LT(output.size(), 600u) << output;
        for (const char* foreign : {"connection to server", "CREATE TABLE", "ERROR"})
            EXPECT_EQ(output.find(foreign), std::string::npos) << output;
    }
    EXPECT_EQ(admin.Value("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
}

} // namespace
} // namespace kavor::test
