// script_data.h: the ten data slots T1 to T10 of a report-script run: each a query (SQL.Tn) or a
// table with index, master link, filter and key (REL.Tn), read only.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor::output {

class ScriptQuery;

struct DataSlot
{
    std::unique_ptr<ScriptQuery> query;
    std::unique_ptr<db::Table> table;
    bool isTable = false;
};

struct DataSlots
{
    explicit DataSlots(db::Connection& connection);
    ~DataSlots();

    // The component that slot n (1 to 10) means now; null when it is not open.
    db::Dataset* Current(int n);
    // Every slot a query slot again (a new level-0 run).
    void ResetKinds();
    void CloseAll();

    db::Connection& connection;
    std::array<DataSlot, 10> slots;
};

} // namespace kavor::output
