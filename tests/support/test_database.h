// test_database.h: a whole database built from the catalogue, in a temporary folder (SQLite) or
// in a schema of its own on the test server (PostgreSQL), plus small builders for the rows a
// test needs.
#pragma once

#include "connect_path.h"
#include "temp_dir.h"

#include "db/connection.h"
#include "db/types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kavor::test {

class ServerSchema;

enum class Engine { Sqlite, Postgres };

// "Sqlite", "Postgres": the names of parameterised tests.
std::string EngineName(Engine engine);
// The engine of the tests that do not choose one: PostgreSQL when the environment variable
// KAVOR_TEST_ENGINE is "postgres", so that a whole test program runs a second time on the server.
Engine DefaultEngine();
// The test server's base URI (the environment variable KAVOR_TEST_PG), empty when none is given.
std::string ServerBaseUri();
// Why tests on `engine` cannot run here, empty when they can.
std::string Unavailable(Engine engine);

class TestDatabase
{
public:
    // Every table of the current catalogue, settings and procedures as a new database has them.
    static TestDatabase Create(Engine engine);
    static TestDatabase Create() { return Create(DefaultEngine()); }
    // The current catalogue, but the five tables the schema upgrade changes in their older
    // shape and without log.adt and buchedit.adt.
    static TestDatabase CreateOlder(Engine engine);
    static TestDatabase CreateOlder() { return CreateOlder(DefaultEngine()); }

    TestDatabase(TestDatabase&&) noexcept;
    TestDatabase& operator=(TestDatabase&&) noexcept;
    ~TestDatabase();

    db::Connection& Connection() { return *m_connection; }
    // A temporary folder of the test's own (on SQLite the database is in its "Daten").
    const std::filesystem::path& Folder() const { return m_dir->Path(); }
    // What a second connection or process opens: the folder's "Daten" or the server URI.
    const std::filesystem::path& ConnectPath() const { return m_connectPath; }
    Engine GetEngine() const { return m_engine; }

    // Appends one row to a table: field name and value pairs.
    TestDatabase& WithRow(const std::string& table,
                          const std::vector<std::pair<std::string, db::Value>>& fields);
    TestDatabase& WithPerson(int persNr, const std::string& name);
    // "2024-03-04 07:58" (seconds optional)
    TestDatabase& WithBooking(int persNr, const std::string& when, int buchart = 1);

private:
    explicit TestDatabase(Engine engine);
    Engine m_engine;
    std::unique_ptr<TempDir> m_dir;
    // Dropped after the connection has closed (members go in reverse order).
    std::unique_ptr<ServerSchema> m_schema;
    std::filesystem::path m_connectPath;
    std::unique_ptr<db::Connection> m_connection;
};

// A day fraction from "2024-03-04" or "2024-03-04 07:58[:ss]".
double At(const std::string& isoDateTime);

// The person numbers a table ("stat.adt", "prs_main.adt") holds, in their order.
std::vector<int> PersNrs(db::Connection& connection, const std::string& table);

} // namespace kavor::test

// Skips the test when `engine` cannot run here (no test server given).
#define KAVOR_REQUIRE_ENGINE(engine)                                                           \
    if (const std::string kavorWhy = ::kavor::test::Unavailable(engine); !kavorWhy.empty())    \
    GTEST_SKIP() << kavorWhy
