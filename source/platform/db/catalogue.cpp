#include "db/catalogue.h"

#include <algorithm>
#include <cctype>

namespace kavor::db {

const std::vector<TableDef>& Catalogue()
{
    static const std::vector<TableDef> tables;
    return tables;
}

const std::vector<TableDef>& TemporaryTables()
{
    static const std::vector<TableDef> tables;
    return tables;
}

const std::vector<TableDef>& OlderShapes()
{
    static const std::vector<TableDef> tables;
    return tables;
}

const TableDef* FindTableDef(std::string_view file)
{
    for (const auto& t : Catalogue()) {
        if (t.file.size() == file.size()
            && std::equal(file.begin(), file.end(), t.file.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a))
                       == std::tolower(static_cast<unsigned char>(b));
               }))
            return &t;
    }
    return nullptr;
}

} // namespace kavor::db
