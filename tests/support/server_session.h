// server_session.h: a plain connection to the test server beside the table layer, for what the
// tests do behind its back: making and dropping a database's schema, ending another session.
#pragma once

#include <string>

struct pg_conn;

namespace kavor::db {
class Connection;
}

namespace kavor::test {

class ServerSession
{
public:
    // Throws std::runtime_error when the server cannot be reached.
    explicit ServerSession(const std::string& uri);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // Runs statements; throws std::runtime_error with the server's message when one fails.
    void Exec(const std::string& sql);
    // The first field of the first row as text, empty when there is none.
    std::string Value(const std::string& sql);
    // Value(sql), asked again until it is `wanted` (a server process that ends, say) but not
    // longer than `seconds`: the last value read.
    std::string AwaitValue(const std::string& sql, const std::string& wanted, int seconds = 10);

private:
    pg_conn* m_connection = nullptr;
};

// The functions the report login may still run that write, or hold the server's memory or
// locks, beyond its own query: every function the program guards, and every volatile one the
// server does not let a parallel worker run (its own mark of a function with effects beyond
// the query), less a short list of those known to stay within the query or to refuse the
// report login themselves. Names joined by ", ", empty when there are none. `session` may be
// any login of the database.
std::string ReportLoginMayStillRun(ServerSession& session);

// Ends the server session of `c` from a session of its own, as a restarted server or a broken
// network does, and waits until it is gone; false when it is still there after five seconds.
bool EndSessionOf(db::Connection& c);

// A schema of its own on the test server for one test database: made on construction with a
// unique name, dropped with everything in it on destruction.
class ServerSchema
{
public:
    explicit ServerSchema(const std::string& baseUri);
    ~ServerSchema();
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;

    // The base URI with the schema as the search path: what a connection opens.
    const std::string& Uri() const { return m_uri; }

private:
    std::string m_baseUri;
    std::string m_name;
    std::string m_uri;
};

} // namespace kavor::test
