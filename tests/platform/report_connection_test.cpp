// The connection report scripts read through: a statement that runs away is stopped by the
// user's "Abbruch" within a second, or by its time limit, on both engines; it never reads as a
// superuser or writes, on the server not even outside its transaction; and a session refused
// at its start leaves no connection behind.
#include "capped_child.h"
#include "engine_test.h"
#include "server_session.h"
#include "test_database.h"

#include "db/backend.h"
#include "db/connection.h"
#include "db/pg_backend.h"
#include "db/sqlite_backend.h"
#include "db/table.h"
#include "shell/schema_upgrade.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kavor;
using kavor::db::Connection;
using kavor::test::TestDatabase;

namespace {

using Clock = std::chrono::steady_clock;

// A connection for reports beside the test database's own.
void PointForReports(Connection& report, TestDatabase& db)
{
    kavor::test::PointAt(report, db.ConnectPath());
    report.SetForReports(true);
}

// Counts without end, on either engine.
constexpr const char* Endless =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

std::string RunToEnd(Connection& c, const std::string& sql)
{
    try {
        auto stmt = c.Engine().Prepare(sql);
        while (stmt->Step()) { }
        return "";
    } catch (const db::Error& e) {
        return e.what();
    }
}

// How many descriptors of this process are open on `file` or its journal files.
int OpenDescriptorsOn(const std::filesystem::path& file)
{
    int n = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(file.string()))
            ++n;
    }
    return n;
}

} // namespace

KAVOR_ON_BOTH_ENGINES(ReportConnection);

// A report connection refused at its start (on the server: a report login that may read the
// password column; on the embedded engine: a file that is no database) leaves nothing open,
// however often it is tried. The refusal used to come from the server connection's constructor
// after the login, so the session stayed until the program ended.
TEST_P(ReportConnection, ARefusedSessionLeavesNoConnection)
{
    auto db = Create();
    std::string path = db.ConnectPath().string();
    const std::string name = "kavor_verweigert_" + std::to_string(::getpid());
    const std::filesystem::path file = db.Folder() / "Kaputt" / db::DatabaseFileName;
    if (OnSqlite()) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << std::string(8192, 'x');
        path = file.parent_path().string();
    } else {
        db.Connection().ExecSQL(std::string("GRANT SELECT ON prs_main TO ") + db::ReportLogin);
        path += "&application_name=" + name; // tells this test's sessions from the others'
    }
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        Connection report;
        test::PointAt(report, path);
        report.SetForReports(true);
        try {
            report.Connect();
            ADD_FAILURE() << "connected";
        } catch (const db::ReportLoginError& e) {
            EXPECT_FALSE(OnSqlite());
            const std::string text = e.what();
            EXPECT_NE(text.find(db::ReportLogin), std::string::npos) << text;
            EXPECT_NE(text.find("prs_main.Passwort"), std::string::npos) << text;
            EXPECT_NE(text.find("scripts/new-database"), std::string::npos) << text;
        } catch (const db::Error& e) {
            EXPECT_TRUE(OnSqlite()) << e.what();
        }
    }
    if (OnSqlite()) {
        EXPECT_EQ(OpenDescriptorsOn(file), 0);
        return;
    }
    test::ServerSession watch(test::ServerBaseUri());
    EXPECT_EQ(watch.AwaitValue("SELECT count(*) FROM pg_stat_activity WHERE application_name = '"
                                   + name + "'",
                               "0"),
              "0");
}

TEST_P(ReportConnection, AbbruchStopsARunawayQueryWithinASecond)
{
    auto db = Create();
    Connection report;
    PointForReports(report, db);
    const auto start = Clock::now();
    Clock::time_point asked{};
    report.SetWatch(
        [&] {
            if (Clock::now() - start < std::chrono::milliseconds(300))
                return false;
            if (asked == Clock::time_point{})
                asked = Clock::now();
            return true;
        },
        60000);
    const std::string error = RunToEnd(report, Endless);
    EXPECT_EQ(error, "Abfrage abgebrochen");
    ASSERT_NE(asked, Clock::time_point{});
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
    // The connection reads again afterwards.
    EXPECT_EQ(RunToEnd(report, "SELECT 1"), "");
}

TEST_P(ReportConnection, TheTimeLimitEndsAStatementWithAGermanMessage)
{
    auto db = Create();
    Connection report;
    PointForReports(report, db);
    report.SetWatch(nullptr, 700);
    const auto start = Clock::now();
    const std::string error = RunToEnd(report, OnSqlite() ? Endless : "SELECT pg_sleep(30)");
    EXPECT_EQ(error, db::TimeLimitText(700));
    EXPECT_NE(error.find("Abfrage nach 1 Sekunde abgebrochen"), std::string::npos) << error;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

// One call of a function can outlast any bound between a statement's steps, where the engine
// asks the watch. printf's "%.*c" a thousand million times ran 41 s on the embedded engine and
// then gave an empty value; it ends at once with the message of a text too long. A long search
// in one call of instr or replace (a long needle at every place of a long text) takes
// "Abbruch" and the time limit within a second, and so does a long LIKE, GLOB or trim of a set;
// on the server, one long call does too, and a LIKE that the server does not stop ends for the
// workstation within seconds. The server's process of such a LIKE matches on: meanwhile the
// workstation starts no report statement there, on the connection that gave it up nor on a new
// one (which opens no session), and says so; once the process has ended, reports read again.
// Given-up sessions used to pile up, each a server process at full speed for as long as its
// LIKE took, until no workstation could log in.
TEST_P(ReportConnection, OneLongFunctionCallEndsAtOnceOrWhenStopped)
{
    auto db = Create();
    // The server's sessions of this test are told from the others' by their name.
    const std::string name = "kavor_lang_" + std::to_string(::getpid());
    const std::string path =
        db.ConnectPath().string() + (OnSqlite() ? "" : "&application_name=" + name);
    Connection report;
    test::PointAt(report, path);
    report.SetForReports(true);
    // A text of 40 million "0" searched for 20 million "0" and a "1", or matched against a
    // pattern of 40 thousand: hours.
    const std::string haystack = "hex(zeroblob(20000000))";
    const std::string needle = "hex(zeroblob(10000000)) || '1'";
    struct Case
    {
        const char* name;
        std::string sql;
        int stopAfterMs; // "Abbruch" from then on; -1: never
        int limitMs;
        std::string error;
        int withinMs = 1000; // of "Abbruch", or beyond the time limit
        bool givenUp = false; // on the server: its session given up, its process going on
    };
    std::vector<Case> cases;
    if (OnSqlite()) {
        std::string widths; // 60 conversions of a width of a million
        for (int i = 0; i < 60; ++i)
            widths += ", 1000000, 'x'";
        cases = {
            {"a character repeated beyond the length limit",
             "SELECT length(printf('%.*c', 999999999, 'x'))", -1, 60000, db::TooBigError().what()},
            {"a width beyond the length limit", "SELECT printf('%*d', 999999999, 7)", -1, 60000,
             db::TooBigError().what()},
            {"format, beyond the limit by the precision of a number",
             "SELECT format('%d%.*d', 1, 999999999, 7)", -1, 60000, db::TooBigError().what()},
            // Each conversion within the limit, all of them beyond it: 120 texts of 50 MB,
            // built one after the other in one call, took half a minute with Abbruch pressed
            // at once and the time limit passed.
            {"many repeats within the limit each, with Abbruch",
             "SELECT length(printf(replace(hex(zeroblob(120)), '00', '%.50000000c')))", 0, 60000,
             db::TooBigError().what()},
            {"many repeats at the time limit",
             "SELECT length(printf(replace(hex(zeroblob(1000)), '00', '%.50000000c')))", -1, 700,
             db::TooBigError().what()},
            {"many widths from the arguments",
             "SELECT length(format(replace(hex(zeroblob(60)), '00', '%*c')" + widths + "))", 0,
             60000, db::TooBigError().what()},
            // "%g" works out every digit of its precision and drops the zeros afterwards: a
            // short value, but 50 MB built for each conversion.
            {"many fractions worked out to a long precision",
             "SELECT length(printf(replace(hex(zeroblob(100)), '00', '%.30000000g'), 1.5, 1.5, "
             "1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5, 1.5))",
             0, 60000, db::TooBigError().what()},
            {"a long text taken again and again",
             "SELECT length(printf('%s%s%s%q%w', x, x, x, x, x)) FROM (SELECT "
             "hex(zeroblob(10000000)) AS x)",
             0, 60000, db::TooBigError().what()},
            {"instr with Abbruch", "SELECT instr(" + haystack + ", " + needle + ")", 300, 60000,
             "Abfrage abgebrochen"},
            {"replace with Abbruch",
             "SELECT length(replace(" + haystack + ", " + needle + ", 'x'))", 300, 60000,
             "Abfrage abgebrochen"},
            {"instr at the time limit", "SELECT instr(" + haystack + ", " + needle + ")", -1, 700,
             db::TimeLimitText(700)},
            {"LIKE with Abbruch",
             "SELECT " + haystack + " LIKE '%' || hex(zeroblob(20000)) || '1%'", 300, 60000,
             "Abfrage abgebrochen"},
            {"GLOB at the time limit",
             "SELECT " + haystack + " GLOB '*' || hex(zeroblob(20000)) || '1*'", -1, 700,
             db::TimeLimitText(700)},
            {"trim of a long set with Abbruch",
             "SELECT length(trim(" + haystack
                 + ", replace(hex(zeroblob(1000000)), '0', '1') || '0'))",
             300, 60000, "Abfrage abgebrochen"},
        };
    } else {
        // The server's LIKE matching takes neither a cancel nor its time limit: its session is
        // given up after a grace of two seconds. (This one would run about ten seconds.)
        const std::string like =
            "SELECT repeat('0', 5000000) LIKE '%' || repeat('0', 2000) || '1%'";
        cases = {
            {"a long call with Abbruch", "SELECT pg_sleep(30)", 300, 60000, "Abfrage abgebrochen"},
            {"LIKE with Abbruch", like, 300, 60000, "Abfrage abgebrochen", 3000, true},
            {"LIKE at the time limit", like, -1, 700, db::TimeLimitText(700), 5000, true},
        };
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        Clock::time_point asked{};
        report.SetWatch(
            [&] {
                if (c.stopAfterMs < 0
                    || Clock::now() - start < std::chrono::milliseconds(c.stopAfterMs))
                    return false;
                if (asked == Clock::time_point{})
                    asked = Clock::now();
                return true;
            },
            c.limitMs);
        EXPECT_EQ(RunToEnd(report, c.sql), c.error);
        // A statement refused before it asked the watch counts from its start.
        const auto from = c.stopAfterMs >= 0 && asked != Clock::time_point{} ? asked : start;
        EXPECT_LT(Clock::now() - from,
                  std::chrono::milliseconds((c.limitMs < 60000 ? c.limitMs : 0) + c.withinMs));
        report.SetWatch(nullptr, 60000);
        if (c.givenUp) {
            // The report login's alone: the workstation login's short session that asked
            // whether the given-up one still runs may be ending yet under the same name.
            const std::string sessions =
                "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + name
                + "' AND usename = '" + db::ReportLogin + "'";
            test::ServerSession watch(test::ServerBaseUri());
            const std::regex refusal("Der letzte Bericht läuft auf dem Server noch \\(seit "
                                     "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\)\\. .*");
            const std::string again = RunToEnd(report, "SELECT 1");
            EXPECT_TRUE(std::regex_match(again, refusal)) << again;
            Connection other;
            test::PointAt(other, path);
            other.SetForReports(true);
            EXPECT_THROW(other.Connect(), db::ReportNotNowError);
            EXPECT_EQ(watch.Value(sessions), "1") << "the given-up one alone";
            EXPECT_EQ(
                watch.AwaitValue(sessions, "0", static_cast<int>(test::HangGuardSeconds(120))),
                "0");
        }
        // The connection reads again afterwards, on a session of its own where it gave one up.
        EXPECT_EQ(RunToEnd(report, "SELECT 1"), "");
    }
    if (!OnSqlite())
        return;
    // What stays within the limit gives what the engine's own functions give.
    report.SetWatch(nullptr, 60000);
    struct Same
    {
        const char* sql;
        const char* value;
    };
    const Same same[] = {
        {"SELECT printf('%.*c%d|%5s|%-3d|', 3, 'x', 7, 'ab', 4)", "xxx7|   ab|4  |"},
        {"SELECT format('%*.*c|%%|%q', -5, 3, 'x', 'it''s')", "xxx  |%|it''s"},
        {"SELECT printf('%.999999999s|%5.3c|', 'ab', 'x')", "ab|  xxx|"},
        {"SELECT instr('Müller', 'l') || instr('abc', '') || instr('abc', 'x')", "310"},
        {"SELECT replace('a-b-c', '-', '+-+') || replace('abc', '', 'x')", "a+-+b+-+cabc"},
        {"SELECT ('Müller' LIKE 'm_ll%') || ('Müller' LIKE 'MÜ%') || ('a%b' LIKE 'a!%%' ESCAPE '!')"
         " || ('Ab' GLOB '[A-Z]?') || ('ab' GLOB '[^a]*')",
         "10110"},
        {"SELECT trim('xyäxay', 'yxä') || '|' || ltrim('  a ') || '|' || rtrim('abba', 'a')",
         "a|a |abb"},
    };
    for (const auto& c : same) {
        SCOPED_TRACE(c.sql);
        auto stmt = report.Engine().Prepare(c.sql);
        ASSERT_TRUE(stmt->Step());
        EXPECT_EQ(stmt->Column(0).Text(), c.value);
    }
}

// A report's statements are refused whatever path they take, and the tables stay as they were.
TEST_P(ReportConnection, NothingWritesThroughIt)
{
    auto db = Create();
    db.WithPerson(1, "Meier");
    Connection report;
    PointForReports(report, db);
    for (const char* sql : {"DELETE FROM prs_main", "UPDATE prs_main SET Name = 'x'",
                            "INSERT INTO prs_main (PersNr) VALUES (2)",
                            "CREATE TABLE neu (a INTEGER)", "DROP TABLE prs_main"}) {
        SCOPED_TRACE(sql);
        EXPECT_NE(RunToEnd(report, sql), "");
    }
    auto count =
        db.Connection().Engine().Prepare("SELECT count(*) FROM prs_main WHERE Name = 'Meier'");
    ASSERT_TRUE(count->Step());
    EXPECT_EQ(count->Column(0).Int(), 1);
}

// The person's stored password reads as empty on a report connection also after the schema
// upgrade added columns to an older personnel table; the added columns are readable.
TEST_P(ReportConnection, AnUpgradedPersonnelTableReadsWithoutItsPassword)
{
    auto db = test::TestDatabase::CreateOlder(GetParam());
    db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Passwort", "geheim"}});
    ASSERT_EQ(SchemaUpgrade(db.Connection()).status, 0);
    Connection report;
    PointForReports(report, db);
    auto all = report.Engine().Prepare("SELECT * FROM prs_main");
    ASSERT_TRUE(all->Step());
    int seen = 0;
    for (int i = 0; i < all->ColumnCount(); ++i) {
        const std::string name = all->ColumnName(i);
        if (db::EqualNoCase(name, "Passwort")) {
            ++seen;
            EXPECT_TRUE(all->Column(i).IsNull());
        }
        if (db::EqualNoCase(name, "Aktiv")) {
            ++seen;
            EXPECT_FALSE(all->Column(i).IsNull());
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST(ReportConnectionServer, ReadsAsTheReportLoginNeverTheWorkstations)
{
    KAVOR_REQUIRE_ENGINE(test::Engine::Postgres);
    auto db = TestDatabase::Create(test::Engine::Postgres);
    Connection report;
    PointForReports(report, db);
    auto who =
        report.Engine().Prepare("SELECT current_user, current_setting('transaction_read_only')");
    ASSERT_TRUE(who->Step());
    EXPECT_EQ(who->Column(0).Text(), db::ReportLogin);
    EXPECT_EQ(who->Column(1).Text(), "on");
}

// The report login runs no function that writes or holds the server beyond its query: the
// catalogue holds none it may still run beyond a short list of harmless ones, and the server
// refuses the writers a report once reached (large objects filled the server's disk, a flood
// of notifications its memory, exported snapshots its folder of them).
TEST(ReportConnectionServer, RunsNothingThatWritesOrHoldsTheServer)
{
    KAVOR_REQUIRE_ENGINE(test::Engine::Postgres);
    test::ServerSession session(test::ServerBaseUri());
    EXPECT_EQ(test::ReportLoginMayStillRun(session), "");
    auto db = TestDatabase::Create(test::Engine::Postgres);
    Connection report;
    PointForReports(report, db);
    for (const char* sql :
         {"SELECT lo_from_bytea(0, 'x') AS n", "SELECT lo_create(0) AS n",
          "SELECT count(lo_put(1, 0, 'x')) AS n FROM generate_series(1, 2)",
          "SELECT pg_notify('kanal', 'x') AS n", "SELECT pg_export_snapshot() AS n"}) {
        SCOPED_TRACE(sql);
        const std::string error = RunToEnd(report, sql);
        EXPECT_NE(error.find("ein Bericht darf nur die Tabellen lesen"), std::string::npos)
            << error;
    }
}

// Between a user's actions a workstation holds no transaction open on the server: an open one
// keeps the server from cleaning up dead rows until the next action.
TEST(WorkstationOnServer, HoldsNoTransactionWhileIdle)
{
    KAVOR_REQUIRE_ENGINE(test::Engine::Postgres);
    auto db = TestDatabase::Create(test::Engine::Postgres);
    db.WithPerson(1, "Meier");
    auto pid = db.Connection().Engine().Prepare("SELECT pg_backend_pid()");
    ASSERT_TRUE(pid->Step());
    const std::string backend = std::to_string(pid->Column(0).Int());
    pid.reset();
    {
        db::Table persons(db.Connection(), "prs_main.adt");
        persons.Open();
        persons.First();
        persons.Close(); // gives up its shared hold without waiting for the answer
    }
    test::ServerSession other(test::ServerBaseUri());
    std::string state;
    for (int i = 0; i < 50; ++i) {
        state = other.Value("SELECT state || coalesce(' ' || backend_xmin::text, '') FROM "
                            "pg_stat_activity WHERE pid = "
                            + backend);
        if (state == "idle")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(state, "idle");
}

// The embedded engine's memory bound of a report connection is that connection's alone: while a
// report is open (waiting at its QUERY dialog, say), the program's own connection sorts beyond
// it, and the report's own query of the same size still ends with the report's message.
TEST(ReportConnectionMemory, TheProgramsConnectionSortsBeyondTheReportsBoundWhileAReportIsOpen)
{
    // Sorts about 300 MB of rows held in memory: beyond a report's 256 MB.
    const std::string bigSort =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100000) "
        "SELECT count(*) FROM (SELECT i, zeroblob(260) AS b FROM n ORDER BY i DESC)";
    auto db = TestDatabase::Create(kavor::test::Engine::Sqlite);
    EXPECT_EQ(db::OpenReportMemoryBounds(), 0);
    {
        Connection report;
        PointForReports(report, db);
        ASSERT_EQ(RunToEnd(report, "SELECT count(*) FROM prs_main"), "");
        EXPECT_EQ(db::OpenReportMemoryBounds(), 1);

        EXPECT_EQ(RunToEnd(db.Connection(), bigSort), "") << "the program's own connection";
        EXPECT_EQ(RunToEnd(report, bigSort), db::TooBigError().what()) << "the report's";
        // Both go on afterwards.
        EXPECT_EQ(RunToEnd(report, "SELECT count(*) FROM prs_main"), "");
        EXPECT_EQ(RunToEnd(db.Connection(), "SELECT count(*) FROM prs_main"), "");
    }
    EXPECT_EQ(db::OpenReportMemoryBounds(), 0) << "the bound goes with the report's connection";
}

namespace {

// A printf call of random shape: its format and the arguments after it.
struct PrintfCall
{
    std::string format;
    std::vector<db::Value> arguments;
    bool longFraction = false; // a conversion of a fraction with a long precision
};

// Formats as a report might write them and as no one would: flags, widths and precisions
// written or taken from the arguments, now and then long ones (in a row of many conversions
// too), length modifiers, conversions the engine stops at, arguments of every type and too
// few or too many of them.
PrintfCall RandomPrintfCall(std::mt19937& random)
{
    const auto chance = [&](double p) {
        return std::uniform_real_distribution<>(0, 1)(random) < p;
    };
    const auto pick = [&](int n) { return std::uniform_int_distribution<>(0, n - 1)(random); };
    const auto number = [&](int from, int to) {
        return std::uniform_int_distribution<>(from, to)(random);
    };
    const char* const literals[] = {"", "a", "Größe ", "|", "'\"", "x y", "%%", "€"};
    const char* const conversions = "diuoxXprcsqQwzfeEgGn%";
    PrintfCall call;
    // Now and then one conversion many times, with a width or precision that together may
    // pass the length limit.
    const bool many = chance(0.006);
    const int count = many ? number(8, 40) : number(0, 8);
    const int wide = number(1500000, 6000000);
    std::string repeated;
    int starsPerConversion = 0;
    for (int i = 0; i < count; ++i) {
        call.format += literals[pick(8)];
        if (many && i > 0) {
            call.format += repeated;
            for (int k = 0; k < starsPerConversion; ++k)
                call.arguments.emplace_back(wide);
            continue;
        }
        std::string conversion = "%";
        int stars = 0;
        for (const char flag : std::string("-+ #!0,"))
            if (chance(0.12))
                conversion += flag;
        const auto size = [&]() -> std::string {
            if (many)
                return chance(0.5) ? "*" : std::to_string(wide);
            if (chance(0.005))
                return std::to_string(number(1000000, 5000000));
            if (chance(0.1))
                return "*";
            return std::to_string(number(0, 25));
        };
        if (chance(many ? 0.5 : 0.4)) {
            const std::string w = size();
            conversion += w == "0" ? "" : w; // a leading 0 is a flag
            stars += w == "*";
        }
        std::string precision;
        if (chance(many ? 0.7 : 0.4)) {
            precision = chance(0.1) ? "" : size();
            conversion += "." + precision;
            stars += precision == "*";
        }
        if (chance(0.08))
            conversion += chance(0.5) ? "l" : "ll";
        const char c = chance(0.01) ? "Ty"[pick(2)] : conversions[pick(21)];
        conversion += c;
        if (std::strchr("feEgG", c) && (precision.size() >= 7 || (many && precision == "*")))
            call.longFraction = true;
        call.format += conversion;
        if (many) {
            repeated = conversion;
            starsPerConversion = stars;
        }
        for (int k = 0; k < stars; ++k)
            call.arguments.emplace_back(many ? wide : number(-30, 30));
        switch (pick(6)) {
        case 0: {
            const std::int64_t ints[] = {0, 1, -1, 7, 255, 1234567, INT64_MAX, INT64_MIN};
            call.arguments.emplace_back(ints[pick(8)]);
            break;
        }
        case 1: {
            const double reals[] = {0.0, -0.0, 1.5, -2.25, 1e300, 1e-300, 3.14159, 123456.789};
            call.arguments.emplace_back(reals[pick(8)]);
            break;
        }
        case 2:
        case 3: {
            const char* const texts[] = {"", "a", "Müller", "it's", "\"q\"", "%d", "ÄÖÜß", "x y"};
            call.arguments.emplace_back(std::string(texts[pick(8)]));
            break;
        }
        case 4: {
            const db::Bytes blobs[] = {{}, {0, 1, 2}, {'a', 0, 'b'}, {'x', 'y'}};
            call.arguments.emplace_back(blobs[pick(4)]);
            break;
        }
        default:
            call.arguments.emplace_back(nullptr);
            break;
        }
    }
    call.format += literals[pick(8)];
    // Now and then an argument too few or one too many.
    if (chance(0.1) && !call.arguments.empty())
        call.arguments.pop_back();
    else if (chance(0.1))
        call.arguments.emplace_back(std::string("übrig"));
    return call;
}

// The call's value on a connection of the engine's own, with the report's length limit: its
// text, "NULL" for no value, or "error" when the engine refused it.
std::string EnginesOwnPrintf(sqlite3* engine, const PrintfCall& call)
{
    std::string sql = "SELECT printf(?1";
    for (std::size_t i = 0; i < call.arguments.size(); ++i)
        sql += ", ?" + std::to_string(i + 2);
    sql += ")";
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(engine, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return "error";
    sqlite3_bind_text(stmt, 1, call.format.data(), static_cast<int>(call.format.size()),
                      SQLITE_STATIC);
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        const db::Value& v = call.arguments[i];
        const int at = static_cast<int>(i) + 2;
        if (v.IsInt()) {
            sqlite3_bind_int64(stmt, at, v.Int());
        } else if (v.IsDouble()) {
            sqlite3_bind_double(stmt, at, v.Double());
        } else if (v.IsText()) {
            sqlite3_bind_text(stmt, at, v.Text().data(), static_cast<int>(v.Text().size()),
                              SQLITE_STATIC);
        } else if (v.IsBytes()) {
            sqlite3_bind_blob(stmt, at, v.Blob().data(), static_cast<int>(v.Blob().size()),
                              SQLITE_STATIC);
        }
    }
    std::string value = "error";
    if (sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_type(stmt, 0) == SQLITE_NULL
            ? "NULL"
            : std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    sqlite3_finalize(stmt);
    return value;
}

} // namespace

// printf on a report connection gives what the engine's own gives, value for value, for every
// format whose conversions together build no more than the length limit; one beyond it is
// refused before anything is built, with the message of a text too long, where the engine would
// have built up to the limit and then given no value (or, for a fraction worked out to a long
// precision, a short value after building all of its digits).
TEST(ReportConnectionPrintf, GivesTheEnginesOwnValueWithinTheBoundAndRefusesBeyondIt)
{
    auto db = TestDatabase::Create(test::Engine::Sqlite);
    Connection report;
    PointForReports(report, db);
    sqlite3* engine = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &engine), SQLITE_OK);
    sqlite3_limit(engine, SQLITE_LIMIT_LENGTH, db::ReportValueLimit);
    std::mt19937 random(4711);
    int refused = 0, answered = 0;
    constexpr int Calls = 4000;
    for (int i = 0; i < Calls; ++i) {
        const PrintfCall call = RandomPrintfCall(random);
        SCOPED_TRACE(call.format);
        std::string sql = "SELECT printf(?";
        for (std::size_t k = 0; k < call.arguments.size(); ++k)
            sql += ", ?";
        auto stmt = report.Engine().Prepare(sql + ")");
        stmt->Bind(1, call.format);
        for (std::size_t k = 0; k < call.arguments.size(); ++k)
            stmt->Bind(static_cast<int>(k) + 2, call.arguments[k]);
        std::string ours;
        try {
            ASSERT_TRUE(stmt->Step());
            const db::Value v = stmt->Column(0);
            ours = v.IsNull() ? "NULL" : v.Text();
        } catch (const db::TooBigError&) {
            // The engine builds up to the limit first: a few of them show it (a tenth of a
            // second each).
            if (++refused > 8 || call.longFraction)
                continue;
            const std::string own = EnginesOwnPrintf(engine, call);
            EXPECT_TRUE(own == "NULL" || own == "error") << own.size() << " bytes";
            continue;
        }
        ++answered;
        const std::string own = EnginesOwnPrintf(engine, call);
        ASSERT_EQ(ours.size(), own.size());
        ASSERT_EQ(ours, own);
    }
    sqlite3_close(engine);
    EXPECT_GE(refused, 5);
    EXPECT_GT(answered, Calls / 2);
}
