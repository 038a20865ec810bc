// raw_sqlite.h: the SQLite C API used directly, for the baselines the benchmarks compare our
// table layer with: a connection to the same file with the same settings, prepared statements.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kavor::bench {

class RawDb
{
public:
    explicit RawDb(const std::filesystem::path& file)
    {
        if (sqlite3_open_v2(file.string().c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK)
            throw std::runtime_error("open");
        sqlite3_busy_timeout(m_db, 5000);
        Exec("PRAGMA synchronous=NORMAL");
        Exec("PRAGMA mmap_size=1073741824");
        Exec("PRAGMA cache_size=-65536");
    }
    ~RawDb() { sqlite3_close_v2(m_db); }
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    void Exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    void Begin() { Exec("BEGIN IMMEDIATE"); }
    sqlite3* Handle() { return m_db; }
    // What an INSERT needs to tell its row number (nothing here: the connection knows it).
    static std::string ReturningRowId() { return {}; }
    template <class Statement>
    sqlite3_int64 LastInsertRowId(Statement&) { return sqlite3_last_insert_rowid(m_db); }

private:
    sqlite3* m_db = nullptr;
};

// One prepared statement, reset before each use.
class RawStatement
{
public:
    RawStatement(RawDb& db, const std::string& sql)
    {
        if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &m_stmt,
                               nullptr)
            != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.Handle()) + std::string(": ") + sql);
    }
    ~RawStatement() { sqlite3_finalize(m_stmt); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    sqlite3_stmt* operator->() { return m_stmt; }
    sqlite3_stmt* Get()
    {
        sqlite3_reset(m_stmt);
        return m_stmt;
    }
    void Bind(int i, sqlite3_int64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    void Bind(int i, double v) { sqlite3_bind_double(m_stmt, i, v); }
    void Bind(int i, const std::string& v)
    {
        sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void BindNull(int i) { sqlite3_bind_null(m_stmt, i); }
    void ClearBindings() { sqlite3_clear_bindings(m_stmt); }
    bool Step() { return sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Reads every column of the current row as a program would (type, then the value).
    double ReadRow()
    {
        double sum = 0;
        const int n = sqlite3_column_count(m_stmt);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_INTEGER: sum += static_cast<double>(sqlite3_column_int64(m_stmt, i)); break;
            case SQLITE_FLOAT: sum += sqlite3_column_double(m_stmt, i); break;
            case SQLITE_TEXT:
                sum += std::string(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i)),
                                   static_cast<size_t>(sqlite3_column_bytes(m_stmt, i)))
                           .size();
                break;
            default: break;
            }
        }
        return sum;
    }

    sqlite3_int64 Int64(int column) { return sqlite3_column_int64(m_stmt, column); }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace kavor::bench
