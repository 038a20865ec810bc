// raw_pg.h: libpq used directly, for the server's baselines beside our table layer: a session on
// the same schema, statements prepared once on the server, one round trip per execution, every
// column of every row read as a program would (text converted by the column's type). The same
// calls as RawDb and RawStatement, so one piece of benchmark code serves both.
#pragma once

#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavor::bench {

class RawPg
{
public:
    explicit RawPg(const std::string& uri)
        : m_conn(PQconnectdb(uri.c_str()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(m_conn);
            PQfinish(m_conn);
            throw std::runtime_error(message);
        }
    }
    ~RawPg() { PQfinish(m_conn); }
    RawPg(const RawPg&) = delete;
    RawPg& operator=(const RawPg&) = delete;

    void Exec(const char* sql)
    {
        PGresult* r = PQexec(m_conn, sql);
        const auto status = PQresultStatus(r);
        PQclear(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(m_conn));
    }
    void Begin() { Exec("BEGIN"); }
    // An INSERT tells its row number in its result.
    static std::string ReturningRowId() { return " RETURNING rowid"; }
    template <class Statement>
    long long LastInsertRowId(Statement& insert) { return insert.Int64(0); }
    PGconn* Handle() { return m_conn; }
    std::string NextName() { return "raw" + std::to_string(++m_statements); }

private:
    PGconn* m_conn = nullptr;
    int m_statements = 0;
};

// One statement prepared on the server; "?" marks its parameters, as on the embedded engine.
class RawPgStatement
{
public:
    RawPgStatement(RawPg& db, const std::string& sql)
        : m_db(db)
        , m_name(db.NextName())
    {
        std::string text;
        int n = 0;
        for (const char c : sql)
            text += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
        m_values.resize(static_cast<size_t>(n));
        PGresult* r = PQprepare(db.Handle(), m_name.c_str(), text.c_str(), n, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw std::runtime_error(PQerrorMessage(db.Handle()) + std::string(": ") + text);
    }
    ~RawPgStatement() { PQclear(m_result); }
    RawPgStatement(const RawPgStatement&) = delete;
    RawPgStatement& operator=(const RawPgStatement&) = delete;

    // Ready for the next execution (the parameters stay).
    void Get()
    {
        PQclear(m_result);
        m_result = nullptr;
        m_row = -1;
    }
    void Bind(int i, long long v) { m_values[static_cast<size_t>(i - 1)] = Text(v); }
    void Bind(int i, double v) { m_values[static_cast<size_t>(i - 1)] = Text(v); }
    void Bind(int i, const std::string& v) { m_values[static_cast<size_t>(i - 1)] = v; }
    void BindNull(int i) { m_values[static_cast<size_t>(i - 1)].reset(); }
    void ClearBindings()
    {
        for (auto& v : m_values)
            v.reset();
    }
    // The first call executes; each call moves to the next row.
    bool Step()
    {
        if (!m_result)
            Execute();
        return ++m_row < PQntuples(m_result);
    }
    double ReadRow()
    {
        double sum = 0;
        const int n = PQnfields(m_result);
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(m_result, m_row, i))
                continue;
            const char* text = PQgetvalue(m_result, m_row, i);
            const int length = PQgetlength(m_result, m_row, i);
            switch (PQftype(m_result, i)) {
            case 20: // bigint
            case 21:
            case 23: {
                std::int64_t v = 0;
                std::from_chars(text, text + length, v);
                sum += static_cast<double>(v);
                break;
            }
            case 701: { // double precision
                double v = 0;
                std::from_chars(text, text + length, v);
                sum += v;
                break;
            }
            default: sum += std::string(text, static_cast<size_t>(length)).size(); break;
            }
        }
        return sum;
    }
    long long Int64(int column) const
    {
        long long v = 0;
        const char* text = PQgetvalue(m_result, m_row, column);
        std::from_chars(text, text + PQgetlength(m_result, m_row, column), v);
        return v;
    }
    const char* TextAt(int column) const { return PQgetvalue(m_result, m_row, column); }

private:
    static std::string Text(long long v)
    {
        char buf[32];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
    static std::string Text(double v)
    {
        char buf[64];
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
    void Execute()
    {
        std::vector<const char*> values;
        for (const auto& v : m_values)
            values.push_back(v ? v->c_str() : nullptr);
        m_result = PQexecPrepared(m_db.Handle(), m_name.c_str(), static_cast<int>(values.size()),
                                  values.data(), nullptr, nullptr, 0);
        const auto status = PQresultStatus(m_result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(PQerrorMessage(m_db.Handle()));
    }

    RawPg& m_db;
    std::string m_name;
    std::vector<std::optional<std::string>> m_values;
    PGresult* m_result = nullptr;
    int m_row = -1;
};

} // namespace kavor::bench
