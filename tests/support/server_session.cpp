#include "server_session.h"

#include "test_database.h"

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
    const auto status = PQresultStatus(r.r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + ServerMessage(m_connection));
}

std::string ServerSession::Value(const std::string& sql)
{
    Result r {PQexec(m_connection, sql.c_str())};
    if (PQresultStatus(r.r) != PGRES_TUPLES_OK)
        throw std::runtime_error(sql + ": " + ServerMessage(m_connection));
    if (PQntuples(r.r) == 0 || PQnfields(r.r) == 0)
        return {};
    return PQgetvalue(r.r, 0, 0);
}

ServerSchema::ServerSchema(const std::string& baseUri)
    : m_baseUri(baseUri)
{
    static std::atomic<int> counter {0};
    std::random_device rd;
    m_name = "t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_"
        + std::to_string(rd() % 1000000);
    ServerSession(m_baseUri).Exec("CREATE SCHEMA " + m_name);
    m_uri = m_baseUri + (m_baseUri.find('?') == std::string::npos ? "?" : "&")
        + "options=-csearch_path%3D" + m_name;
}

ServerSchema::~ServerSchema()
{
    try {
        ServerSession session(m_baseUri);
        // A session the test left open with a lock on one of the tables must not hang the run.
        session.Exec("SET lock_timeout = '10s'");
        session.Exec("DROP SCHEMA IF EXISTS " + m_name + " CASCADE");
    } catch (const std::exception&) {
        // A schema left behind costs the test server some space, never a result.
    }
}

bool EndSessionOf(db::Connection& c)
{
    db::Query q(c);
    q.SetSQL("SELECT pg_backend_pid()");
    q.Open();
    const std::string pid = q.FieldAt(0).AsString();
    q.Close();
    ServerSession admin(ServerBaseUri());
    admin.Exec("SELECT pg_terminate_backend(" + pid + ")");
    for (int i = 0; i < 250; ++i) {
        if (admin.Value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid) == "0")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace kavor::test
