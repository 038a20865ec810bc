// ObjLog.h: the change log "log.adt". Callers take a snapshot of a record before it is edited
// and write one entry listing every changed field after it is posted; free entries record new
// and deleted records and settings.
#pragma once

#include "db/types.h"

#include <functional>
#include <memory>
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

// Appends a free entry to log.adt. A failure throws LogWriteError.
void AddLogEntry(db::Connection& connection, const std::string& area, const std::string& text,
                 int loginPersNr, double now);

// A change and its log entry are one: both are stored or neither (LoggedChange, LoggedPosts).
inline constexpr const char* ChangeLogTable = "log.adt";

// The log entry of a change cannot be written; the message says that nothing was saved.
class LogWriteError : public db::SaysNothingStored
{
public:
    explicit LogWriteError(const std::string& reason);
};
// "Die Änderung wurde nicht gespeichert, weil ihr Eintrag im Änderungsprotokoll nicht
// geschrieben werden kann: " and the reason.
std::string NothingSavedText(const std::string& reason);

// Opens the log table as a probe: a log that another program holds refuses the change before
// anything is written (LogWriteError). Kept open while the change runs.
std::unique_ptr<db::Table> OpenLogFirst(db::Connection& connection, const char* logTable);

// Runs `change` (which writes rows and their log entries) in one transaction, the log table
// opened first. On failure nothing is stored; a log or commit failure says so (LogWriteError or
// an Error naming it), any other error reaches the caller as it is.
void LoggedChange(db::Connection& connection, const char* logTable,
                  const std::function<void()>& change);

// Joins a table to a change log: every post of the table, whatever makes it (a button, F12, a
// move of the cursor, closing a window, a timer), writes its entry through `writeEntry` in one
// unit with the row (the table posts with its listeners). A log that another program holds
// refuses the post before anything is written; when the entry or the commit fails, neither the
// row nor the entry is stored, the row is back in edit or insert state holding what was typed,
// and the error says that nothing was saved. This is the one place a logged table joins; its
// saves are ordinary posts (PostNormalized) from then on.
class LoggedPosts
{
public:
    using Writer = std::function<void(db::Table&)>; // writes the entry of the row just posted
    LoggedPosts(db::Table& table, const char* logTable, Writer writeEntry);
    ~LoggedPosts();
    LoggedPosts(const LoggedPosts&) = delete;
    LoggedPosts& operator=(const LoggedPosts&) = delete;

private:
    db::Table& m_table;
    const char* m_logTable;
    Writer m_writeEntry;
    bool m_wasPostingWithListeners;
    int m_listener = 0;
};

} // namespace kavor
