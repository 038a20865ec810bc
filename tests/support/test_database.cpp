#include "test_database.h"

#include "day_fraction.h"
#include "db/catalogue.h"
#include "db/table.h"
#include "shell/new_database.h"

#include <stdexcept>

namespace kavor::test {

TestDatabase::TestDatabase()
    : m_dir(std::make_unique<TempDir>())
    , m_connection(std::make_unique<db::Connection>())
{
}

TestDatabase TestDatabase::Create()
{
    TestDatabase t;
    CreateNewDatabase(*t.m_connection, t.m_dir->Path() / "Daten");
    return t;
}

TestDatabase TestDatabase::CreateOlder()
{
    TestDatabase t;
    t.m_connection->CreateDatabase(t.m_dir->Path() / "Daten");
    for (const auto& def : db::Catalogue()) {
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
    if (t.size() == 16)
        t += ":00";
    const auto v = ParseIsoTimestamp(t);
    if (!v)
        throw std::invalid_argument("bad test date: " + text);
    return *v;
}

} // namespace kavor::test
