/*
 * Wraps a libpq connection for work the tests do beside the program's table layer. ServerSession
 * runs SQL text and reads single values, and turns any failure into std::runtime_error carrying
 * the server's message. ServerSchema uses short-lived sessions on the base URI to create a
 * uniquely named schema and later drop it, and hands out a URI whose search_path is that schema.
 * ReportLoginMayStillRun builds one catalogue query over pg_proc. EndSessionOf asks the program's
 * own connection for its backend pid, terminates that backend from a separate session and polls
 * pg_stat_activity until it is gone.
 */
#include "server_session.h"

#include "test_database.h"

#include "db/pg_backend.h"
#include "db/query.h"

#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace kavor::test {

namespace {

// Trailing newlines and spaces are trimmed so the message can sit in the middle of an exception
// text; a message of only whitespace becomes empty.
std::string ServerMessage(PGconn* c)
{
    std::string text = PQerrorMessage(c);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Holds a result and clears it, whatever way the caller leaves.
struct Result
{
    PGresult* r;
    ~Result() { PQclear(r); }
};

} // namespace

ServerSession::ServerSession(const std::string& uri)
    : m_connection(PQconnectdb(uri.c_str()))
{
    // A failed PQconnectdb still hands back a connection object, and the destructor never runs
    // when the constructor throws, so it is finished here; the message is copied into a string
    // first because its text belongs to the connection.
    if (PQstatus(m_connection) != CONNECTION_OK) {
        const std::string message = ServerMessage(m_connection);
        PQfinish(m_connection);
        throw std::runtime_error("test server " + uri + " not reachable: " + message);
    }
    Exec("SET client_min_messages = warning"); // no notices on the test output
}

ServerSession::~ServerSession()
{
    PQfinish(m_connection);
}

void ServerSession::Exec(const std::string& sql)
{
    Result r {PQexec(m_connection, sql.c_str())};
    // Both statuses count as success, so Exec accepts plain commands and row-returning statements
    // alike, such as a SELECT of pg_terminate_backend.
    const auto status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + ServerMessage(m_connection));
}

std::string ServerSession::Value(const std::string& sql)
{
    Result r {PQexec(m_connection, sql.c_str())};
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + ServerMessage(m_connection));
    // No rows or no columns yield the empty string, which callers cannot tell from an empty or
    // NULL first field.
    if (PQntuples(r.r) == 0 || PQnfields(r.r) == 0)
        return {};
    return PQgetvalue(r.r, 0, 0);
}

std::string ServerSession::AwaitValue(const std::string& sql, const std::string& wanted,
                                      int seconds)
{
    // The first read happens before any wait, so a value already equal to `wanted` returns at
    // once; a last read just before the deadline can carry the total a little past `seconds`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string value = Value(sql);
    while (value != wanted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        value = Value(sql);
    }
    return value;
}

ServerSchema::ServerSchema(const std::string& baseUri)
    : m_baseUri(baseUri)
{
    // The process id, a per-process counter and a random number keep parallel test processes and
    // several schemas in one process apart, e.g. "t_4711_0_123456".
    static std::atomic<int> counter {0};
    std::random_device rd;
    m_name = "t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_"
        + std::to_string(rd() % 1000000);
    // A temporary session creates the schema and closes at once; if this throws, the constructor
    // fails and no destructor runs to drop it.
    ServerSession(m_baseUri).Exec("CREATE SCHEMA " + m_name);
    // The search path goes in as a URL-encoded connection option (%3D is '='), joined with '?' or
    // '&' depending on whether the base URI already has parameters.
    m_uri = m_baseUri + (m_baseUri.find('?') == std::string::npos ? "?" : "&")
        + "options=-csearch_path%3D" + m_name;
}

ServerSchema::~ServerSchema()
{
    // Every exception is swallowed, an unreachable server included, because a destructor that
    // throws during unwinding would end the whole test program.
    try {
        ServerSession session(m_baseUri);
        // A session the test left open with a lock on one of the tables must not hang the run.
        session.Exec("SET lock_timeout = '10s'");
        session.Exec("DROP SCHEMA IF EXISTS " + m_name + " CASCADE");
    } catch (const std::exception&) {
        // A schema left behind costs the test server some space, never a result.
    }
}

std::string ReportLoginMayStillRun(ServerSession& session)
{
    struct Allowed
    {
        const char* names; // a regular expression over proname
        const char* why;
    };
    // Each entry removes the function names matching its pattern from the result; the reason is
    // kept beside it for the reader only.
    static const Allowed allowed[] = {
        {"^pg_stat_get_xact_|^pg_stat_(clear_snapshot|force_next_flush)$",
         "the session's own statistics"},
        {"^(random|setseed|current_query|pg_notification_queue_usage)$", "the session's values"},
        {"^(currval|lastval|pg_sequence_last_value|currtid2|plpgsql_validator)$", "reading"},
        {"^(query_to_xml(_and_xmlschema|schema)?|cursor_to_xml(schema)?|ts_stat|ts_rewrite)$",
         "a query given as text, run read only within the report's transaction"},
        {"^(lo_open|lo_close|loread|lo_get|lo_(lseek|tell)(64)?)$",
         "reading large objects by their own rights; the program keeps none"},
        {"^(nextval|setval)$", "refused in a read-only transaction and without the rights"},
        {"^binary_upgrade_", "refused outside a binary upgrade"},
        {"replication_slot|^pg_logical_slot_", "refused without the REPLICATION attribute"},
        {"^(pg_import_system_collations|pg_nextoid|pg_stop_making_pinned_objects)$",
         "refused to all but a superuser"},
        {"^pg_extension_config_dump$", "refused outside CREATE EXTENSION"},
        {"^(brin_(de)?summarize_(new_values|range)|gin_clean_pending_list)$",
         "refused to all but the index's owner"},
    };
    // The exclusions become one conjunction, e.g. "proname !~ 'a' AND proname !~ 'b'", with no AND
    // before the first.
    std::string exceptions;
    for (const auto& a : allowed)
        exceptions +=
            std::string(exceptions.empty() ? "" : " AND ") + "proname !~ '" + a.names + "'";
    // Functions that cannot be called from a query: they take or give the server's internal
    // values, or run only as triggers and handlers.
    const std::string callable =
        "NOT 'internal'::regtype = ANY (proargtypes) AND prorettype NOT IN ('trigger'::regtype, "
        "'event_trigger'::regtype, 'internal'::regtype, 'language_handler'::regtype, "
        "'fdw_handler'::regtype, 'index_am_handler'::regtype, 'table_am_handler'::regtype, "
        "'tsm_handler'::regtype)";
    // A function is listed when the report login may execute it and it is either volatile, not
    // parallel safe and callable, or matched by the program's guarded list; the exclusions apply
    // to both groups. string_agg over no rows is NULL, which Value returns as empty.
    return session.Value("SELECT string_agg(DISTINCT proname, ', ') FROM pg_proc WHERE "
                         "has_function_privilege('"
                         + std::string(db::ReportLogin) + "', oid, 'EXECUTE') AND (("
                         + "provolatile = 'v' AND proparallel <> 's' AND " + callable + ") OR "
                         + db::ReportGuardedFunctions() + ") AND " + exceptions);
}

bool EndSessionOf(db::Connection& c)
{
    // The pid is read through the connection under test itself, since only that session can report
    // its own backend.
    db::Query q(c);
    q.SetSQL("SELECT pg_backend_pid()");
    q.Open();
    const std::string pid = q.FieldAt(0).AsString();
    q.Close();
    ServerSession admin(ServerBaseUri());
    // The termination is sent from a separate session on the base URI, which stays alive to watch
    // the other one disappear.
    admin.Exec("SELECT pg_terminate_backend(" + pid + ")");
    // 250 polls 20 ms apart give the five seconds the caller is promised; termination is
    // asynchronous, so the row can linger in pg_stat_activity for a while.
    for (int i = 0; i < 250; ++i) {
        if (admin.Value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace kavor::test
