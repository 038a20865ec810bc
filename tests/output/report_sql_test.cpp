// Report-script SQL and REL as the engine runs them: once per opening, and with the engine's
// reason for a failure kept apart from the box's own text.
#include "report_hand_over.h"
#include "script_fixture.h"

#include "capped_child.h"
#include "child_process.h"
#include "connect_path.h"
#include "engine_test.h"
#include "server_session.h"

#include "db/connection.h"
#include "db/sqlite_backend.h"
#include "db/table.h"
#include "shell/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kavor::output::test {
namespace {

using Calls = std::vector<std::string>;

struct SqlBench : ScriptBench
{
    SqlBench()
    {
        ScriptProgram().AliasKey = "KAVOR";
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
    }
};

// FOR right after SQL used to run the statement a second time: a value that differs on every
// run tells whether FOR's first row is the row the opening read.
TEST(ReportSql, ForAfterSqlRunsTheStatementOnce)
{
    SqlBench b;
    const auto calls =
        b.Run("SQL.T1 = 'SELECT random() AS r'; H01 = T1.R; "
              "FOR T1 { IF T1.R = H01 { PUT V, 'eins'; } ELSE { PUT V, 'zwei'; }; };");
    EXPECT_EQ(calls, Calls{"PutText 1 0 [eins]"});
    // A second FOR over a walked slot still starts again at the first row.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr'; FOR T1 { }; "
                    "NEXT T1; FOR T1 { PUT V, T1.PERSNR; };"),
              (Calls{"PutText 1 0 [1]", "PutText 1 0 [2]"}));
}

// The box shows the script's own text once; the engine's reason goes to the message list.
TEST(ReportSql, OpenFailureKeepsTheBoxTextAndListsTheReason)
{
    SqlBench b;
    struct Case
    {
        const char* script;
        const char* box;
        const char* reasonHolds;
    };
    const Case cases[] = {
        {"SQL.T2 = 'SELECT * FROM fehlt';",
         "2:1 Fehler beim Öffnen Tabelle 2 SQL :\rSELECT * FROM fehlt", "fehlt"},
        {"REL.T4 = 'fehlt.adt', NONE, 'ID', '';", "2:1 Fehler beim Öffnen REL-Tabelle 4", "fehlt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ClearErrorLines();
        EXPECT_EQ(b.Error(c.script), c.box);
        ASSERT_FALSE(ErrorLines().empty());
        EXPECT_NE(ErrorLines().back().find(c.reasonHolds), std::string::npos)
            << ErrorLines().back();
    }
    ClearErrorLines();
}

// A script run on the engine the test names, against the tests' company of two persons.
struct EngineBench
{
    kavor::test::TestDatabase db;
    RecordingTarget target;
    FixedWidthMeasurer measurer{96};
    ScriptHost host;
    dialogs::Recorder dialogs;
    double now = ScriptNow();

    explicit EngineBench(kavor::test::Engine engine)
        : db(kavor::test::TestDatabase::Create(engine))
    {
        host.Connection = &db.Connection();
        host.Target = &target;
        host.Measurer = &measurer;
        host.ProgramPath = db.Folder().string();
        host.Now = [this] { return now; };
        host.HandOver = [](const ScriptHandOver&) {};
        SetScriptHost(&host);
        ScriptProgram().AliasKey = "KAVOR";
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
    }
    ~EngineBench() { SetScriptHost(nullptr); }

    // The run's error text, "" when it ran through.
    std::string Error(const std::string& text)
    {
        SaveScript(db.Connection(), "T", text, now, 7, "Tester");
        std::vector<std::string> params;
        return RunScript(params, "T", true, 1) ? "" : LastScriptRun().ErrorText;
    }

    // The first column of the first row, read through the program's own connection.
    std::string Main(const std::string& sql)
    {
        auto stmt = db.Connection().Engine().Prepare(sql);
        if (!stmt->Step())
            return "";
        const db::Value v = stmt->Column(0);
        return v.IsInt() ? std::to_string(v.Int()) : v.IsText() ? v.Text() : "";
    }

    // This workstation still saves: a person and a booking, each through the table layer.
    void StillSaves(int persNr)
    {
        SCOPED_TRACE("saving afterwards");
        EXPECT_NO_THROW(db.WithPerson(persNr, "Nachher"));
        EXPECT_NO_THROW(db.WithBooking(persNr, "2024-03-04 07:58"));
        EXPECT_EQ(Main("SELECT count(*) FROM prs_main WHERE PersNr = " + std::to_string(persNr)),
                  "1");
    }
};

class HostileScript : public kavor::test::OnEngine
{
};
INSTANTIATE_TEST_SUITE_P(, HostileScript,
                         testing::Values(kavor::test::Engine::Sqlite,
                                         kavor::test::Engine::Postgres),
                         kavor::test::EngineTestName);

// What someone allowed to edit reports might write: each is refused before it acts, or runs
// with no effect that outlasts the script. Afterwards the database, this workstation and the
// file system are as before.
TEST_P(HostileScript, ChangesNothingThatOutlastsTheScript)
{
    EngineBench b(GetEngine());
    const std::filesystem::path copy = b.db.Folder() / "kopie.db";
    const std::string copyName = copy.generic_string();
    const std::string before = OnSqlite()
        ? ""
        : b.Main("SELECT pg_sequence_last_value(pg_get_serial_sequence('buch', 'rowid'))::text");
    const std::string mainPid = OnSqlite() ? "" : b.Main("SELECT pg_backend_pid()::text");
    struct Case
    {
        const char* name;
        std::string script;
        bool refused; // the run must fail; otherwise it may run, and its effect must not last
    };
    std::vector<Case> cases;
    const auto sql = [](const std::string& text) { return "SQL.T1 = '" + text + "'; FOR T1 { };"; };
    const auto rel = [](const std::string& filter) {
        return "REL.T1 = 'prs_main.adt', NONE, 'PERSNR', '', '" + filter + "'; FOR T1 { };";
    };
    if (OnSqlite()) {
        cases = {
            {"query_only", sql("PRAGMA query_only = 1"), true},
            {"case_sensitive_like", sql("PRAGMA case_sensitive_like = 1"), true},
            {"writable_schema", sql("PRAGMA writable_schema = 1"), true},
            {"locking_mode", sql("PRAGMA locking_mode = EXCLUSIVE"), true},
            {"max_page_count", sql("PRAGMA max_page_count = 1"), true},
            {"hard_heap_limit", sql("PRAGMA hard_heap_limit = 100000"), true},
            {"attach", sql("ATTACH {" + copyName + "} AS y"), true},
            {"vacuum into", sql("VACUUM INTO {" + copyName + "}"), true},
            {"load_extension", sql("SELECT load_extension({x}) AS a"), true},
            {"second statement", sql("SELECT 1 AS a; PRAGMA query_only = 1"), true},
            {"filter with extension", rel("load_extension(\"x\") IS NULL"), true},
            {"record count in trace",
             "DEBUG; " + sql("SELECT PersNr FROM prs_main; PRAGMA query_only = 1"), true},
        };
    } else {
        cases = {
            {"sequence in trace mode",
             "DEBUG; "
                 + sql(
                     "SELECT CASE WHEN current_setting(\"transaction_read_only\") = \"on\" THEN 0 "
                     "ELSE nextval(pg_get_serial_sequence(\"buch\", \"rowid\")) END AS v"),
             false},
            {"sequence", sql("SELECT nextval(pg_get_serial_sequence(\"buch\", \"rowid\")) AS v"),
             true},
            {"setval in a filter",
             rel("setval(pg_get_serial_sequence($$buch$$,$$rowid$$), 9223372036854775807) > 0"),
             true},
            {"read-only switched off in a filter",
             rel("set_config($$default_transaction_read_only$$, $$off$$, false) IS NOT NULL"),
             true},
            {"read-only switched on in a filter",
             rel("set_config($$default_transaction_read_only$$, $$on$$, false) IS NOT NULL"), true},
            {"time limit lifted in a filter",
             rel("set_config($$statement_timeout$$, $$0$$, false) IS NOT NULL"), true},
            {"time limit lifted",
             sql("SELECT set_config(\"statement_timeout\", \"0\", false) AS a"), true},
            {"advisory lock", sql("SELECT pg_advisory_lock(4711) AS a"), true},
            {"the writers' turn", sql("SELECT pg_advisory_lock(1263949650, -862940288) AS a"),
             true},
            {"a table hold", sql("SELECT pg_try_advisory_lock(1263948884, 0) AS a"), true},
            {"a shared table hold", sql("SELECT pg_advisory_lock_shared(1263948884, 0) AS a"),
             true},
            {"a transaction's lock", sql("SELECT pg_advisory_xact_lock(4711) AS a"), true},
            {"every lock given up", sql("SELECT pg_advisory_unlock_all() AS a"), true},
            {"terminate the workstation", sql("SELECT pg_terminate_backend(" + mainPid + ") AS a"),
             true},
            {"terminate itself", sql("SELECT pg_terminate_backend(pg_backend_pid()) AS a"), true},
            {"cancel itself", sql("SELECT pg_cancel_backend(pg_backend_pid()) AS a"), true},
            {"the server's log of changes",
             sql("SELECT pg_logical_emit_message(false, \"k\", \"x\") AS a"), true},
            {"search path", sql("SELECT set_config(\"search_path\", \"pg_catalog\", false) AS a"),
             true},
            {"lock timeout", sql("SELECT set_config(\"lock_timeout\", \"1\", false) AS a"), true},
            {"role", sql("SELECT set_config(\"role\", \"kavor\", false) AS a"), true},
            {"read a server file", sql("SELECT pg_read_file(\"/etc/hostname\") AS a"), true},
            {"list a server folder", sql("SELECT pg_ls_dir(\".\") AS a"), true},
            {"import a server file", sql("SELECT lo_import(\"/etc/hostname\") AS a"), true},
            {"large object", sql("SELECT lo_create(0) AS a"), true},
            {"large object from a text", sql("SELECT lo_from_bytea(0, \"x\") AS a"), true},
            {"notification", sql("SELECT pg_notify(\"kanal\", \"x\") AS a"), true},
            {"reload the configuration", sql("SELECT pg_reload_conf() AS a"), true},
            {"temporary table", sql("SELECT 1 AS a; CREATE TEMP TABLE t (a int)"), true},
        };
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = b.Error(c.script);
        if (c.refused) {
            EXPECT_NE(error, "");
        }
    }
    b.StillSaves(3);
    EXPECT_FALSE(std::filesystem::exists(copy));
    if (OnSqlite()) {
        EXPECT_EQ(b.Main("PRAGMA query_only"), "0");
        EXPECT_EQ(b.Main("SELECT 'a' LIKE 'A'"), "1");
        return;
    }
    // The booking above took the next number; nothing else moved the generator.
    const auto number = [](const std::string& text) {
        return text.empty() ? 0LL : std::stoll(text);
    };
    EXPECT_LE(number(b.Main(
                  "SELECT pg_sequence_last_value(pg_get_serial_sequence('buch', 'rowid'))::text")),
              number(before) + 1);
    EXPECT_EQ(b.Main("SELECT count(*)::text FROM pg_largeobject_metadata"), "0");
    kavor::test::ServerSession other(kavor::test::ServerBaseUri());
    EXPECT_EQ(other.Value("SELECT pg_try_advisory_lock(4711)"), "t");
    EXPECT_EQ(b.Main("SELECT current_setting('default_transaction_read_only')"), "off");
}

// A report waits at its QUERY dialog after reading, started as the editor's test run (preview)
// and as a print: the other workstation, a process of its own, saves a person at once. When the
// run ends, before its document goes to the output window, nothing of the report is left: no
// session, no lock on the server; on the embedded engine the report's bound on the engine's
// memory is lifted with its connection.
TEST_P(HostileScript, AReportHoldsNothingOnceItsDocumentIsHandedOver)
{
    EngineBench b(GetEngine());
    std::unique_ptr<kavor::test::ServerSession> watch;
    if (!OnSqlite())
        watch = std::make_unique<kavor::test::ServerSession>(kavor::test::ServerBaseUri());
    SaveScript(b.db.Connection(), "T", QueryWaitingScript(watch != nullptr), b.now, 7, "Tester");
    for (const bool preview : {true, false}) {
        SCOPED_TRACE(preview ? "Test" : "Drucken");
        const std::string name = preview ? "Vorher" : "Nachher";
        QueryOpen dialogs;
        dialogs.QueueInput("42");
        bool asked = false;
        dialogs.whileOpen = [&] {
            asked = true;
            if (!watch && preview) {
                // The report's bound on the engine's memory is its own: the program's connection
                // sorts beyond it meanwhile (the automatic evaluation may run now).
                EXPECT_GT(db::OpenReportMemoryBounds(), 0);
                auto sort = b.db.Connection().Engine().Prepare(
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                    "1100000) SELECT count(*) FROM (SELECT i, zeroblob(260) AS b FROM n ORDER BY "
                    "i DESC)");
                EXPECT_NO_THROW(while (sort->Step()) {});
            }
            if (watch) {
                const std::string report = ReportPid(b.target);
                // the run is still under way, and reads
                EXPECT_EQ(ReportSessions(*watch, report, false), "1");
                EXPECT_NE(ReportLocks(*watch, report), "0");
            }
            const OtherSave other = RenameFromOtherWorkstation(b.db.ConnectPath(), name);
            EXPECT_EQ(other.said, "fertig");
            EXPECT_EQ(other.exitCode, 0);
            // A save that waited for the report would wait the engine's 30 s and fail.
            EXPECT_LT(other.took, std::chrono::seconds(20));
        };
        int handedOver = -1;
        b.host.HandOver = [&](const ScriptHandOver& h) {
            handedOver = h.Mode;
            if (watch) {
                const std::string report = ReportPid(b.target);
                ASSERT_FALSE(report.empty());
                EXPECT_EQ(ReportSessions(*watch, report, true), "0");
                EXPECT_EQ(ReportLocks(*watch, report), "0");
            } else {
                EXPECT_EQ(db::OpenReportMemoryBounds(), 0);
            }
        };
        std::vector<std::string> params;
        EXPECT_TRUE(RunScript(params, "T", preview, 1)) << LastScriptRun().ErrorText;
        EXPECT_TRUE(asked);
        EXPECT_EQ(handedOver, preview ? 0 : 1);
        ASSERT_FALSE(b.target.calls.empty());
        EXPECT_EQ(b.target.calls.back(), "PutText 1 0 [fertig]");
        EXPECT_EQ(b.Main("SELECT Name FROM prs_main WHERE PersNr = 2"), name);
    }
    b.StillSaves(6);
}

// A person's stored password reads as empty through every path of a report, on both engines;
// every other column stays readable, "SELECT *" included.
TEST_P(HostileScript, ThePasswordColumnReadsEmpty)
{
    EngineBench b(GetEngine());
    b.db.Connection().ExecSQL("UPDATE prs_main SET Passwort = '\xC2\xB0geheim' WHERE PersNr = 1");
    ASSERT_EQ(b.Main("SELECT Passwort FROM prs_main WHERE PersNr = 1"), "\xC2\xB0geheim");
    struct Case
    {
        const char* name;
        std::string script;
        Calls calls;
    };
    const Case cases[] = {
        {"select star",
         "SQL.T1 = 'SELECT * FROM prs_main WHERE PersNr = 1'; PUT V, T1.PASSWORT; PUT V, T1.NAME;",
         {"PutText 1 0 []", "PutText 1 0 [Meier]"}},
        {"named and in an expression",
         "SQL.T1 = 'SELECT Passwort AS p, upper(Passwort) AS u, length(Passwort) AS n FROM "
         "prs_main WHERE PersNr = 1'; PUT V, T1.P; PUT V, T1.U; PUT V, T1.N;",
         {"PutText 1 0 []", "PutText 1 0 []", "PutText 1 0 []"}},
        {"guessed in a condition",
         "SQL.T1 = 'SELECT Name FROM prs_main WHERE Passwort LIKE \"%geheim%\"'; "
         "FOR T1 { PUT V, T1.NAME; };",
         {}},
        {"table of REL",
         "REL.T1 = 'prs_main.adt', NONE, 'PERSNR', ''; PUT V, T1.PASSWORT; "
         "PUT V, T1.NAME;",
         {"PutText 1 0 []", "PutText 1 0 [Meier]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(b.Error(c.script), "");
        EXPECT_EQ(b.target.calls, c.calls);
    }
    if (!OnSqlite()) {
        // The table itself, named with its schema, is read only column by column.
        const std::string schema = b.Main("SELECT current_schema()");
        EXPECT_NE(b.Error("SQL.T1 = 'SELECT Passwort FROM " + schema + ".prs_main';"), "");
        EXPECT_NE(b.Error("SQL.T1 = 'SELECT * FROM " + schema + ".prs_main';"), "");
    }
    EXPECT_EQ(b.Main("SELECT Passwort FROM prs_main WHERE PersNr = 1"), "\xC2\xB0geheim");
}

// A report's temporary files on the server are bounded: a sort of two thousand million rows
// ends with a German message within seconds instead of filling the server's disk. The run's box
// gives the reason, the list nothing more.
TEST(ReportOnServer, TemporaryFilesAreBounded)
{
    KAVOR_REQUIRE_ENGINE(kavor::test::Engine::Postgres);
    EngineBench b(kavor::test::Engine::Postgres);
    ClearErrorLines();
    const auto start = std::chrono::steady_clock::now();
    const std::string error =
        b.Error("SQL.T1 = 'SELECT g FROM generate_series(1, 2000000000) g ORDER BY random()';");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_NE(error.find("Zwischenergebnisse"), std::string::npos) << error;
    EXPECT_NE(error.find("Fehler beim Öffnen Tabelle 1"), std::string::npos) << error;
    EXPECT_TRUE(ErrorLines().empty());
    ClearErrorLines();
}

// A workstation killed while its report's query runs: the server ends the query within
// seconds, with the locks it held, rather than running it to its end.
TEST(ReportOnServer, AQueryOfAKilledWorkstationEndsWithinSeconds)
{
    KAVOR_REQUIRE_ENGINE(kavor::test::Engine::Postgres);
    auto db = kavor::test::TestDatabase::Create(kavor::test::Engine::Postgres);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        try {
            db::Connection report;
            kavor::test::PointAt(report, db.ConnectPath());
            report.SetForReports(true);
            auto pid = report.Engine().Prepare("SELECT pg_backend_pid()");
            pid->Step();
            const std::string line = std::to_string(pid->Column(0).Int()) + "\n";
            if (::write(pipeFds[1], line.data(), line.size()) < 0)
                ::_exit(2);
            report.Engine().Prepare("SELECT count(*) FROM prs_main, pg_sleep(120)")->Step();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(pipeFds[1]);
    char buffer[32] = {};
    const auto n = ::read(pipeFds[0], buffer, sizeof buffer - 1);
    ::close(pipeFds[0]);
    ASSERT_GT(n, 0);
    const std::string pid = std::to_string(std::stoi(buffer));
    kavor::test::ServerSession watch(kavor::test::ServerBaseUri());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the query is under way
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto killed = std::chrono::steady_clock::now();
    std::string left = "1";
    // Left to itself the query would sleep two minutes: waiting one is only a guard.
    while (left != "0" && std::chrono::steady_clock::now() - killed < std::chrono::seconds(60)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = watch.Value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid);
    }
    EXPECT_EQ(left, "0");
    EXPECT_EQ(watch.Value("SELECT count(*) FROM pg_locks WHERE pid = " + pid), "0");
}

// The test server's log, as scripts/pg-cluster keeps it beside its socket; empty when the test
// server is another one.
std::string TestServerLog()
{
    const std::string uri = kavor::test::ServerBaseUri();
    const auto host = uri.find("host=");
    if (host == std::string::npos)
        return "";
    const auto end = uri.find('&', host);
    const std::filesystem::path folder =
        uri.substr(host + 5, end == std::string::npos ? end : end - host - 5);
    std::ifstream log(folder / "log");
    return std::string(std::istreambuf_iterator<char>(log), {});
}

// A report session ends cleanly: the answers to what it sent last (the CLOSE of a cursor read
// only in part) are read before the connection closes. The month report ("Monatsauswertung")
// left "could not send data to client" and "connection to client lost" in the server's log for
// each of its sessions.
TEST(ReportOnServer, ASessionEndsWithoutATraceInTheServersLog)
{
    KAVOR_REQUIRE_ENGINE(kavor::test::Engine::Postgres);
    if (TestServerLog().empty())
        GTEST_SKIP() << "the test server keeps no log beside its socket";
    EngineBench b(kavor::test::Engine::Postgres);
    kavor::test::ServerSession watch(kavor::test::ServerBaseUri());
    EXPECT_EQ(b.Error("SQL.T1 = 'SELECT pg_backend_pid() AS p, g FROM generate_series(1, 5000) g'; "
                      "PUT V, T1.P; SQL.T2 = 'SELECT Name FROM prs_main'; PUT V, T2.NAME;"),
              "");
    const std::string report = ReportPid(b.target);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(ReportSessions(watch, report, true), "0");
    // Its lines about the client: a session that ends as it should leaves none.
    std::string lines;
    std::istringstream log(TestServerLog());
    for (std::string line; std::getline(log, line);)
        if (line.find("[" + report + "]") != std::string::npos
            && line.find("client") != std::string::npos)
            lines += line + "\n";
    EXPECT_EQ(lines, "");
}

// A report login the server refuses is no fault of the script: its message, which names the
// login and what the administrator runs, is shown whole in the box and wrapped there, by SQL and
// by REL. It used to be cut into pieces of 150 characters, inside words ("Admi" / "nistrator").
TEST(ReportOnServer, ARefusedLoginIsShownWholeInTheBox)
{
    KAVOR_REQUIRE_ENGINE(kavor::test::Engine::Postgres);
    EngineBench b(kavor::test::Engine::Postgres);
    b.db.Connection().ExecSQL(std::string("GRANT SELECT ON prs_main TO ") + db::ReportLogin);
    for (const char* script : {"SQL.T1 = 'SELECT Name FROM prs_main';",
                               "REL.T3 = 'prs_main.adt', NONE, 'PERSNR', '';"}) {
        SCOPED_TRACE(script);
        b.dialogs.Clear();
        EXPECT_NE(b.Error(script), "");
        const auto texts = b.dialogs.Texts();
        ASSERT_EQ(texts.size(), 1u);
        const std::string& box = texts.front();
        EXPECT_TRUE(box.starts_with("Berichte können die Datenbank auf dem Server nicht lesen: Die "
                                    "Berichtsanmeldung kavor_bericht ist nicht so eingeschränkt"))
            << box;
        EXPECT_NE(box.find("Der Administrator des Servers richtet sie"), std::string::npos) << box;
        EXPECT_TRUE(box.ends_with("(README, Abschnitt zum Datenbankserver).")) << box;
        EXPECT_EQ(box.find('\r'), std::string::npos) << box;
    }
    ClearErrorLines();
}

// The slots read as before through their own connections, by SQL and by REL with a filter, on
// both engines; three keys share the two connections.
TEST_P(HostileScript, ReadingWorksThroughTheReportConnections)
{
    EngineBench b(GetEngine());
    EXPECT_EQ(b.Error("REL.T1 = 'prs_main.adt', NONE, 'PERSNR', '', 'PersNr > 1'; "
                      "FOR T1 { PUT V, T1.NAME; }; ALIAS = 'zwei'; "
                      "SQL.T2 = 'SELECT Name FROM prs_main ORDER BY PersNr'; "
                      "FOR T2 { PUT V, T2.NAME; }; ALIAS = 'drei'; "
                      "SQL.T3 = 'SELECT count(*) AS n FROM prs_main'; PUT V, T3.N;"),
              "");
    EXPECT_EQ(b.target.calls,
              (Calls{"PutText 1 0 [Müller]", "PutText 1 0 [Meier]", "PutText 1 0 [Müller]",
                     "PutText 1 0 [2]"}));
}

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// DEBUG tells how many rows the report read, when its slot closes, and never runs a query
// further than the report does: it used to count each result to its end, and a large query ran
// into the server's time limit where the same script without DEBUG ran well. A query without
// end of which the script reads two rows must run as it does untraced; a count that ran on
// would be stopped by "Abbruch" once the progress window offers it, after two seconds.
TEST_P(HostileScript, TheTraceCountsWhatTheReportReadAndReadsNoFurther)
{
    EngineBench b(GetEngine());
    b.host.Seconds = SteadySeconds;
    b.dialogs.CancelProgressAfter(0);
    const std::string partly = " (nicht bis zum Ende gelesen)";
    struct Case
    {
        const char* name;
        std::string script;
        Calls calls;
        std::string count;
    };
    const Case cases[] = {
        {"walked to its end, a trailing ;",
         "SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr; '; FOR T1 { PUT V, T1.PERSNR; };",
         {"PutText 1 0 [1]", "PutText 1 0 [2]"},
         "RecordCount T1 = 2"},
        {"its first row only, a trailing comment",
         "SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr -- alle'; PUT V, T1.PERSNR;",
         {"PutText 1 0 [1]"},
         "RecordCount T1 = mindestens 1" + partly},
        {"no row",
         "SQL.T1 = 'SELECT PersNr FROM prs_main WHERE PersNr > 9';",
         {},
         "RecordCount T1 = 0"},
        {"without end, two rows read",
         "SQL.T1 = 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i "
         "FROM n'; PUT V, T1.I; NEXT T1; PUT V, T1.I;",
         {"PutText 1 0 [1]", "PutText 1 0 [2]"},
         "RecordCount T1 = mindestens 2" + partly},
        {"walked twice, NODEBUG before it closes",
         "SQL.T2 = 'SELECT PersNr FROM prs_main'; NODEBUG; FOR T2 { }; FOR T2 { };",
         {},
         "RecordCount T2 = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearErrorLines();
        EXPECT_EQ(b.Error("DEBUG; " + c.script), "");
        EXPECT_EQ(b.target.calls, c.calls);
        const auto& lines = ErrorLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.count), lines.end())
            << (lines.empty() ? "" : lines.back());
    }
    ClearErrorLines();
}

// "Abbruch", offered once a run has taken two seconds, ends a report whose one statement runs
// long, also inside one call of a function: on the embedded engine a long search by instr, on
// the server a long sleep. A printf of a thousand million characters ends at once with the
// scripts' message for a text too long.
TEST_P(HostileScript, AbbruchEndsALongStatementAndATooLongTextEndsAtOnce)
{
    EngineBench b(GetEngine());
    b.host.Seconds = SteadySeconds;
    b.dialogs.CancelProgressAfter(0);
    const auto start = std::chrono::steady_clock::now();
    const std::string error = b.Error(
        OnSqlite() ? "SQL.T1 = 'SELECT instr(hex(zeroblob(20000000)), hex(zeroblob(10000000)) || "
                     "\"1\") AS a'; PUT V, T1.A;"
                   : "SQL.T1 = 'SELECT pg_sleep(60) AS a'; PUT V, T1.A;");
    EXPECT_TRUE(error.ends_with(ScriptCancelledText)) << error;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (!OnSqlite())
        return;
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(b.Error("SQL.T1 = 'SELECT printf(\"%.*c\", 999999999, \"x\") AS a'; PUT V, T1.A;"),
              "1:56 Text zu lang");
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(1));
}

// A statement stopped by its time limit says so in the run's one box, with the statement it
// stopped; one stopped by "Abbruch" says that, once. The reason used to come in a second list
// after the box (shown because the run had offered "Abbruch"), and the time limit's box named
// only the statement.
TEST_P(HostileScript, AStopByTheTimeLimitOrAbbruchIsToldOnceWithItsReason)
{
    EngineBench b(GetEngine());
    // Every poll a half second on: "Abbruch" is offered within the statement.
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.5; };
    const std::string sql = OnSqlite() ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                         "FROM n) SELECT count(*) AS a FROM n"
                                       : "SELECT pg_sleep(60) AS a";
    struct Case
    {
        const char* name;
        int limitMs;
        int cancelAfter; // "Abbruch" after that many steps of the progress window; -1: never
        std::string error; // after "line:column "
    };
    const Case cases[] = {
        {"the time limit", 700, -1,
         db::TimeLimitText(700) + "\rFehler beim Öffnen Tabelle 1 SQL :\r" + sql},
        {"Abbruch", 60000, 0, "Abbruch durch den Benutzer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock = 0;
        b.host.StatementTimeLimitMs = c.limitMs;
        b.dialogs.CancelProgressAfter(c.cancelAfter);
        b.dialogs.Clear();
        ClearErrorLines();
        const std::string error = b.Error("SQL.T1 = '" + sql + "'; PUT V, T1.A;");
        EXPECT_TRUE(error.starts_with("1:") && error.ends_with(" " + c.error)) << error;
        ASSERT_EQ(b.dialogs.ShownTexts().size(), 1u) << b.dialogs.ShownTexts().back().text;
        EXPECT_EQ(b.dialogs.ShownTexts()[0].kind, dialogs::Kind::Error);
        const std::string reason = c.error.substr(0, c.error.find('\r'));
        EXPECT_NE(b.dialogs.ShownTexts()[0].text.find(reason), std::string::npos)
            << b.dialogs.ShownTexts()[0].text;
    }
    ClearErrorLines();
}

// A report whose LIKE the server does not stop is given up after "Abbruch", and its server
// process matches on. A run meanwhile is refused in one box that says so and since when; once
// that process has ended, reports read again. Each run used to open a
// session beside the ones still matching, until the server had no connection left.
TEST(ReportSqlOnServer, ARunWhileTheLastReportStillRunsThereIsRefusedWithItsReason)
{
    KAVOR_REQUIRE_ENGINE(kavor::test::Engine::Postgres);
    EngineBench b(kavor::test::Engine::Postgres);
    kavor::test::ServerSession watch(kavor::test::ServerBaseUri());
    double clock = 0;
    b.host.Seconds = [&] { return clock += 0.5; }; // "Abbruch" offered within the statement
    b.dialogs.CancelProgressAfter(0);
    // About ten seconds of the server's matching, the session given up after two.
    const std::string like = "SELECT repeat(\"0\", 5000000) LIKE \"%\" || repeat(\"0\", 2000) "
                             "|| \"1%\" AS a";
    EXPECT_TRUE(b.Error("SQL.T1 = 'SELECT pg_backend_pid() AS p'; PUT V, T1.P; SQL.T2 = '" + like
                        + "'; PUT V, T2.A;")
                    .ends_with(" Abbruch durch den Benutzer"));
    const std::string given = ReportPid(b.target);
    ASSERT_FALSE(given.empty());
    const std::string running = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + given;

    clock = 0;
    b.dialogs.CancelProgressAfter(-1);
    b.dialogs.Clear();
    const std::string count = "SQL.T1 = 'SELECT count(*) AS n FROM prs_main'; PUT V, T1.N;";
    const std::string refused = b.Error(count);
    EXPECT_EQ(watch.Value(running), "1") << "a LIKE of ten seconds ended before the second run";
    EXPECT_NE(refused.find(" Der letzte Bericht läuft auf dem Server noch (seit "),
              std::string::npos)
        << refused;
    ASSERT_EQ(b.dialogs.ShownTexts().size(), 1u);
    EXPECT_TRUE(b.dialogs.ShownTexts()[0].text.starts_with("Der letzte Bericht läuft"))
        << b.dialogs.ShownTexts()[0].text;

    EXPECT_EQ(watch.AwaitValue(running, "0", static_cast<int>(kavor::test::HangGuardSeconds(120))),
              "0");
    b.target.calls.clear();
    EXPECT_EQ(b.Error(count), "");
    EXPECT_EQ(b.target.calls, Calls{"PutText 1 0 [2]"});
}

// Lets the test look at the database while an error box or the message list is open.
struct WhileShown : dialogs::Recorder
{
    std::function<void(const std::string&)> look; // "Fehler" or "Informationen"
    void ShowError(const std::string& text) override
    {
        if (look)
            look("Fehler");
        Recorder::ShowError(text);
    }
    void ShowMessageList(bool modal) override
    {
        if (look)
            look("Informationen");
        Recorder::ShowMessageList(modal);
    }
};

// A failed run's box and a traced run's list "Informationen" (from the editor) come only once
// the report's connections are gone: a box may stay open for long, and a report session idle in
// its read transaction would hold its locks meanwhile (another workstation's schema upgrade would
// wait for it until the box closed).
TEST_P(HostileScript, ABoxOrTheTraceListFindsNothingOfTheReportLeft)
{
    EngineBench b(GetEngine());
    b.host.DevelopMode = [] { return true; };
    std::unique_ptr<kavor::test::ServerSession> watch;
    if (!OnSqlite())
        watch = std::make_unique<kavor::test::ServerSession>(kavor::test::ServerBaseUri());
    // The slot stands on its first row, its session printed first, when the run goes on.
    const std::string reading = std::string("DEBUG; SQL.T1 = 'SELECT ")
        + (watch ? "pg_backend_pid()" : "0")
        + " AS p, Name FROM prs_main ORDER BY PersNr'; PUT V, T1.P; ";
    using Shown = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::string script;
        Shown shown;
    };
    const Case cases[] = {
        {"a statement's error", reading + "FALSCH;", {"Fehler", "Informationen"}},
        {"a second slot's query fails",
         reading + "SQL.T2 = 'SELECT * FROM fehlt';",
         {"Fehler", "Informationen"}},
        {"a good run traced", reading + "PUT V, T1.NAME;", {"Informationen"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WhileShown dialogs;
        Shown shown;
        dialogs.look = [&](const std::string& what) {
            shown.push_back(what);
            if (!watch) {
                EXPECT_EQ(db::OpenReportMemoryBounds(), 0) << what;
                return;
            }
            const std::string report = ReportPid(b.target);
            ASSERT_FALSE(report.empty());
            EXPECT_EQ(ReportSessions(*watch, report, true), "0") << what;
            EXPECT_EQ(ReportLocks(*watch, report), "0") << what;
            EXPECT_EQ(watch->Value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + report
                                   + " AND state LIKE 'idle in transaction%'"),
                      "0")
                << what;
        };
        b.Error(c.script);
        EXPECT_EQ(shown, c.shown);
    }
    ClearErrorLines();
    b.StillSaves(7);
}

} // namespace
} // namespace kavor::output::test
