// script_data.h: the ten data slots T1 to T10 of a report-script run: each a query (SQL.Tn) or a
// table with index, master link, filter and key (REL.Tn), read only.
#pragma once

#include <array>
#include <functional>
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

// The slots read through connections of their own, one per ALIAS key (two at most), never the
// program's connection that the windows write through: a report cannot change the database,
// and whatever its SQL starts ends when the run closes them.
struct DataSlots
{
    explicit DataSlots(db::Connection& connection);
    ~DataSlots();

    // The connection for slot n (1 to 10) under the key: the one set up for the key, else a
    // free one set up for it now, else (two other keys in use) the one the slot had.
    db::Connection& Attach(const std::string& key, int n);

    // The component that slot n (1 to 10) means now; null when it is not open.
    db::Dataset* Current(int n);
    // Every slot a query slot again (a new level-0 run).
    void ResetKinds();
    void CloseAll();
    // Closes every slot and ends the report connections with everything their sessions hold:
    // nothing of the run is left on the database while its document is shown. The next
    // Attach connects anew.
    void Release();
    // The field of that name (any case) in the slot's current dataset; null when the slot is not
    // open or has no such field. Looked up once per name while the slot stays open.
    db::Field* FieldOf(int n, const std::string& name);

    db::Connection& connection; // the program's own; its address and server types are used
    std::array<DataSlot, 10> slots;

    // Asked while a statement runs (about every 100 ms); true stops it ("Abfrage abgebrochen").
    std::function<bool()> cancelled;
    int timeLimitMs; // one statement's longest run

private:
    void SetupAliasSlot(const std::string& key, std::size_t k);
    std::array<std::unique_ptr<db::Connection>, 2> m_aliases;
    std::array<std::string, 2> m_aliasKeys;
    std::array<int, 10> m_slotAlias;
};

} // namespace kavor::output
