// script_data.h: the ten data slots T1 to T10 of a report-script run: each a query (SQL.Tn) or a
// table with index, master link, filter and key (REL.Tn), read only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>

namespace kavor::db {
class Connection;
class Dataset;
class Field;
class Table;
} // namespace kavor::db

namespace kavor::output {

class ScriptQuery;

struct DataSlot
{
    std::unique_ptr<ScriptQuery> query;
    std::unique_ptr<db::Table> table;
    bool isTable = false;
    std::unordered_map<std::string, db::Field*> fields; // by the name as the script wrote it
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
    // The field of that name (any case) in the slot's current dataset; null when the slot is not
    // open or has no such field. Looked up once per name while the slot stays open.
    db::Field* FieldOf(int n, const std::string& name);

    db::Connection& connection;
    std::array<DataSlot, 10> slots;
};

} // namespace kavor::output
