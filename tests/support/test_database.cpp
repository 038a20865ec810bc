/*
 * Builds test databases on SQLite or PostgreSQL, chosen through environment variables, and fills
 * them with rows. The private constructor only prepares the temporary folder, an optional server
 * schema and a connection pointed at the connect path. Create or CreateOlder then builds the
 * tables. The With builders append rows through the program's table layer and return *this so that
 * calls chain. Move assignment closes the old connection before dropping its schema, the same
 * order the member declarations give the destructor.
 */
#include "test_database.h"

#include "server_session.h"

#include "day_fraction.h"
#include "db/catalogue.h"
#include "db/table.h"
#include "shell/new_database.h"

#include <cstdlib>
#include <stdexcept>

namespace kavor::test {

std::string EngineName(Engine engine)
{
    return engine == Engine::Postgres ? "Postgres" : "Sqlite";
}

Engine DefaultEngine()
{
    const char* engine = std::getenv("KAVOR_TEST_ENGINE");
    // Any value other than exactly "postgres", an unset variable included, falls back to SQLite.
    return engine && std::string(engine) == "postgres" ? Engine::Postgres : Engine::Sqlite;
}

std::string ServerBaseUri()
{
    const char* uri = std::getenv("KAVOR_TEST_PG");
    return uri ? uri : "";
}

std::string Unavailable(Engine engine)
{
    if (engine == Engine::Postgres && ServerBaseUri().empty())
        return "kein Testserver: KAVOR_TEST_PG ist nicht gesetzt";
    return {};
}

TestDatabase::TestDatabase(Engine engine)
    : m_engine(engine)
    , m_dir(std::make_unique<TempDir>())
    , m_connection(std::make_unique<db::Connection>())
{
    if (engine == Engine::Postgres) {
        const std::string base = ServerBaseUri();
        // Throwing rather than skipping makes a test that builds a server database without first
        // using KAVOR_REQUIRE_ENGINE fail loudly.
        if (base.empty())
            throw std::runtime_error(Unavailable(engine) + " (KAVOR_REQUIRE_ENGINE vergessen?)");
        m_schema = std::make_unique<ServerSchema>(base);
        m_connectPath = m_schema->Uri();
    } else {
        m_connectPath = m_dir->Path() / "Daten";
    }
    PointAt(*m_connection, m_connectPath);
}

TestDatabase::TestDatabase(TestDatabase&&) noexcept = default;
TestDatabase& TestDatabase::operator=(TestDatabase&& other) noexcept
{
    if (this != &other) {
        // The old connection closes before its schema goes: a drop would wait for its locks.
        m_connection.reset();
        m_schema.reset();
        // The moved-from object is left with null unique_ptrs, so its destructor releases nothing
        // twice.
        m_engine = other.m_engine;
        m_dir = std::move(other.m_dir);
        m_schema = std::move(other.m_schema);
        m_connectPath = std::move(other.m_connectPath);
        m_connection = std::move(other.m_connection);
    }
    return *this;
}
TestDatabase::~TestDatabase() = default;

TestDatabase TestDatabase::Create(Engine engine)
{
    TestDatabase t(engine);
    CreateNewDatabase(*t.m_connection, t.m_connectPath);
    return t;
}

TestDatabase TestDatabase::CreateOlder(Engine engine)
{
    TestDatabase t(engine);
    t.m_connection->CreateDatabase(t.m_connectPath);
    for (const auto& def : db::Catalogue()) {
        // These two tables are left out entirely; every other table takes its older shape when
        // OlderShapes lists one for the same file, otherwise its current one.
        if (def.file == "log.adt" || def.file == "buchedit.adt")
            continue;
        const db::TableDef* use = &def;
        for (const auto& old : db::OlderShapes())
            if (old.file == def.file)
                use = &old;
        t.m_connection->CreateTable(*use);
    }
    return t;
}

TestDatabase& TestDatabase::WithRow(const std::string& table,
                                    const std::vector<std::pair<std::string, db::Value>>& fields)
{
    db::Table t(*m_connection, table);
    t.Open();
    t.Append();
    for (const auto& [name, value] : fields)
        t.FieldByName(name).SetValue(value);
    t.Post();
    return *this;
}

TestDatabase& TestDatabase::WithPerson(int persNr, const std::string& name)
{
    return WithRow("prs_main.adt", {{"PersNr", persNr}, {"Name", name}, {"Aktiv", true}});
}

TestDatabase& TestDatabase::WithBooking(int persNr, const std::string& when, int buchart)
{
    return WithRow("buch.adt", {{"PersNr", persNr}, {"Buchzeit", At(when)}, {"Buchart", buchart}});
}

double At(const std::string& text)
{
    std::string t = text;
    // A 16-character text such as "2024-03-04 07:58" gets ":00" appended so the parser sees
    // seconds; texts of any other length reach the parser unchanged.
    if (t.size() == 16)
        t += ":00";
    const auto v = ParseIsoTimestamp(t);
    if (!v)
        throw std::invalid_argument("bad test date: " + text);
    return *v;
}

std::vector<int> PersNrs(db::Connection& connection, const std::string& table)
{
    db::Table t(connection, table);
    // The PERSNR index sets the order in which the numbers are returned.
    t.SetIndexFieldNames("PERSNR");
    t.Open();
    std::vector<int> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(static_cast<int>(t.FieldByName("PersNr").AsInteger()));
    return out;
}

} // namespace kavor::test
