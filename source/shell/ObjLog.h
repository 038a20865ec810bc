// ObjLog.h: the change log "log.adt". Callers take a snapshot of a record before it is edited
// and write one entry listing every changed field after it is posted; free entries record new
// and deleted records and settings.
#pragma once

#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

// Area keys of the callers, and the viewer titles they go with.
inline constexpr const char* AreaPersonnel = "PSTAMM";
inline constexpr const char* AreaTimeModels = "ZEITMODELL";
inline constexpr const char* AreaAccounts = "ZEITKONTO";
inline constexpr const char* AreaSettings = "EINSTELL";

struct LogArea
{
    const char* area; // "" for all areas
    const char* title;
};
const std::vector<LogArea>& LogAreas(); // in the viewer's order; the last is "Alle Änderungen"

// One changed field as it appears in an entry.
struct FieldChange
{
    std::string name;
    std::string oldText;
    std::string newText;
    bool hidden = false; // a password or picture: the entry says it changed, never its value
};

// The text of an entry: prefix, ":", CR, then "Name: old->new" + CR LF per changed field.
std::string ChangeLogText(const std::string& prefix, const std::vector<FieldChange>& changes);

class ChangeLog
{
public:
    // Remembers the table and the text of every field of its current record.
    void BeginChange(db::Table& table);
    // Writes one entry when `table` is the one of the snapshot and a field differs; then
    // forgets the snapshot. Returns whether an entry was written.
    bool EndChange(db::Connection& connection, const std::string& area, const std::string& prefix,
                   db::Table& table, int loginPersNr, double now);
    // The changes EndChange would write now (for the caller that wants to show them).
    std::vector<FieldChange> Changes(db::Dataset& table) const;

private:
    struct Snapshot
    {
        std::string name;
        std::string text;
        bool hidden = false;
    };
    std::string m_file;
    std::vector<Snapshot> m_snapshot;
};

// Appends a free entry to log.adt.
void AddLogEntry(db::Connection& connection, const std::string& area, const std::string& text,
                 int loginPersNr, double now);

} // namespace kavor
