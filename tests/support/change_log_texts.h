// change_log_texts.h: the change log's entries as the tests read them back.
#pragma once

#include "db/connection.h"
#include "db/table.h"

#include <string>
#include <vector>

namespace kavor::test {

// The texts of log.adt in the order they were written.
inline std::vector<std::string> LogTexts(db::Connection& c)
{
    db::Table log(c, "log.adt");
    log.SetIndexFieldNames("ZEIT");
    log.Open();
    std::vector<std::string> out;
    for (log.First(); !log.Eof(); log.Next())
        out.push_back(log.FieldByName("Text").AsString());
    return out;
}

} // namespace kavor::test
