// sibling_fixture.h: a sibling database for the personnel import, named "LBRM" in an alias
// file of its own.
#pragma once

#include "temp_dir.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/personnel_import.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kavor::test {

// A sibling database in a folder of its own, and the alias file naming it "LBRM" (through
// WINDIR, where the alias file is looked for).
class Sibling
{
public:
    Sibling()
    {
        CreateSiblingDatabase(m_connection, Folder());
        SetAliasFile("[DATABASES]\nLBRM=" + Folder().string() + "\n");
    }
    ~Sibling() { ::unsetenv("WINDIR"); }

    std::filesystem::path Folder() const { return m_dir.Path() / "velsmar"; }
    db::Connection& Connection() { return m_connection; }

    void SetAliasFile(const std::string& text)
    {
        std::ofstream(m_dir.Path() / "ADS.INI") << text;
        ::setenv("WINDIR", m_dir.Path().c_str(), 1);
    }

    Sibling& Row(const std::vector<std::pair<std::string, db::Value>>& fields)
    {
        db::Table t(m_connection, "prs_main.adt");
        t.Open();
        t.Append();
        for (const auto& [name, value] : fields)
            t.FieldByName(name).SetValue(value);
        t.Post();
        return *this;
    }

private:
    TempDir m_dir;
    db::Connection m_connection;
};

} // namespace kavor::test
