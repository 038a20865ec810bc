// A database server set up as its administrator sets it up: a superuser, a workstation login
// that owns the database and is no superuser, scripts/new-database run as that login, then the
// statements it printed run by the superuser. Reports read there and do nothing else, also from
// tables the workstation login makes later; until the set-up is done, and while the report
// login's password is missing or wrong, a report run says so in one message that names the
// login and what to run; and a refused run leaves no session behind.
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

#include <cstdlib>
#include <fstream>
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
    std::string SuperuserUri() const
    {
        return m_uri.substr(0, m_uri.rfind("user=")) + "user=kavoradmin";
    }

private:
    void Stop() { ChildProcess(KAVOR_PG_CLUSTER, {"stop", m_dir.Path().string()}).Wait(); }

    TempDir m_dir;
    std::string m_uri;
};

// The client's password file while it lives (PGPASSFILE): the report login's line with
// `password`, or no file at all.
class PasswordFile
{
public:
    explicit PasswordFile(std::optional<std::string> password)
    {
        if (const char* old = std::getenv("PGPASSFILE"))
            m_old = old;
        const auto file = m_dir.Path() / "pgpass";
        if (password) {
            std::ofstream(file) << "*:*:*:" << db::ReportLogin << ":" << *password << "\n";
            ::chmod(file.c_str(), 0600); // the client ignores a file others may read
        }
        ::setenv("PGPASSFILE", file.c_str(), 1);
    }
    ~PasswordFile()
    {
        if (m_old)
            ::setenv("PGPASSFILE", m_old->c_str(), 1);
        else
            ::unsetenv("PGPASSFILE");
    }
    PasswordFile(const PasswordFile&) = delete;
    PasswordFile& operator=(const PasswordFile&) = delete;

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

// Runs scripts/new-database's program as the workstation login on the empty database: the
// statements it prints for the administrator, the report login's password filled in.
std::vector<std::string> NewDatabase(const std::string& uri)
{
    ChildProcess tool(KAVOR_NEWDB, {uri});
    std::vector<std::string> statements;
    for (std::string line; !(line = tool.ReadLine()).empty();) {
        if (!line.starts_with("    "))
            continue;
        line.erase(0, 4);
        if (const auto dots = line.find("'…'"); dots != std::string::npos)
            line.replace(dots, 5, "'" + std::string(ReportPassword) + "'");
        statements.push_back(line);
    }
    EXPECT_EQ(tool.Wait(), 0);
    return statements;
}

void RunAsAdministrator(const PlainCluster& server, const std::vector<std::string>& statements)
{
    ServerSession admin(server.SuperuserUri());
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
    const auto statements = NewDatabase(server.WorkstationUri());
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
    RunAsAdministrator(server, NewDatabase(server.WorkstationUri()));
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

} // namespace
} // namespace kavor::test
