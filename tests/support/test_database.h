// test_database.h: a whole database built from the catalogue in a temporary folder, plus small
// builders for the rows a test needs.
#pragma once

#include "temp_dir.h"

#include "db/connection.h"
#include "db/types.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kavor::test {

class TestDatabase
{
public:
    // Every table of the current catalogue, settings and procedures as a new database has them.
    static TestDatabase Create();
    // The current catalogue, but the five tables the schema upgrade changes in their older
    // shape and without log.adt and buchedit.adt.
    static TestDatabase CreateOlder();

    db::Connection& Connection() { return *m_connection; }
    const std::filesystem::path& Folder() const { return m_dir->Path(); }

    // Appends one row to a table: field name and value pairs.
    TestDatabase& WithRow(const std::string& table,
                          const std::vector<std::pair<std::string, db::Value>>& fields);
    TestDatabase& WithPerson(int persNr, const std::string& name);
    // "2024-03-04 07:58" (seconds optional)
    TestDatabase& WithBooking(int persNr, const std::string& when, int buchart = 1);

private:
    TestDatabase();
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<db::Connection> m_connection;
};

// A day fraction from "2024-03-04" or "2024-03-04 07:58[:ss]".
double At(const std::string& isoDateTime);

} // namespace kavor::test
