/*
 * Builds change-log entries and writes them into the log table. ChangeLog snapshots the field
 * texts of a record in BeginChange, and Changes compares the fields written by the post against
 * that snapshot. EndChange then writes one entry through AddLogEntry. LoggedChange and LoggedPosts
 * bind a change to its entry: they open the log first as a probe and turn write failures into
 * LogWriteError, whose text says nothing was saved.
 */
#include "shell/ObjLog.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/table.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace kavor {

const std::vector<LogArea>& LogAreas()
{
    // The last area has an empty key, which the viewer uses for all areas.
    static const std::vector<LogArea> areas = {
        {AreaPersonnel, "Personalstamm"}, {AreaTimeModels, "Zeitmodelle"},
        {AreaAccounts, "Zeitkonten"},     {AreaSettings, "Einstellungen"},
        {"", "Alle Änderungen"},
    };
    return areas;
}

std::string ChangeLogText(const std::string& prefix, const std::vector<FieldChange>& changes)
{
    // The prefix line ends in a lone CR, while each field line ends in CR LF; prefix "Satz" with x
    // changed from "1" to "2" gives "Satz:\rx: 1->2\r\n".
    std::string text = prefix + ":\r";
    for (const auto& c : changes) {
        if (c.hidden)
            text += c.name + ": geändert\r\n";
        else
            text += c.name + ": " + c.oldText + "->" + c.newText + "\r\n";
    }
    return text;
}

// Passwords and pictures are compared but never written into the log.
static bool Hidden(const db::Field& f)
{
    // The name is lowercased first, so "Passwort" and "PASSWORT" both match.
    std::string name = f.Name();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name == "passwort" || f.Type() == db::FieldType::Blob
        || f.Type() == db::FieldType::Image;
}

void ChangeLog::BeginChange(db::Table& table)
{
    m_file = table.TableName();
    m_snapshot.clear();
    // The snapshot keeps the table's field order, and Changes pairs fields with it by index, so
    // the field list must keep that order until the post.
    for (const auto& f : table.Fields())
        m_snapshot.push_back({f->Name(), f->AsString(), Hidden(*f)});
}

std::vector<FieldChange> ChangeLog::Changes(db::Dataset& table) const
{
    std::vector<FieldChange> changes;
    const auto& fields = table.Fields();
    // The loop stops at the shorter of the two lists, so fields beyond the snapshot are never
    // reported.
    for (size_t i = 0; i < fields.size() && i < m_snapshot.size(); ++i) {
        // Only what this post wrote: a field the post read back new (another workstation's
        // save) is not this change. A written field held its snapshot text when the post was
        // made (the post checks that), so the old text is what was stored.
        if (!fields[i]->Written())
            continue;
        const std::string now = fields[i]->AsString();
        // Values are compared as text, so a new value whose AsString equals the old one is no
        // change.
        if (now != m_snapshot[i].text)
            changes.push_back({fields[i]->Name(), m_snapshot[i].hidden ? "" : m_snapshot[i].text,
                               m_snapshot[i].hidden ? "" : now, m_snapshot[i].hidden});
    }
    return changes;
}

bool ChangeLog::EndChange(db::Connection& connection, const std::string& area,
                          const std::string& prefix, db::Table& table, int loginPersNr, double now)
{
    bool written = false;
    // An entry needs a snapshot taken from a table with the same name; without one, nothing is
    // written but the snapshot is still cleared.
    if (!m_file.empty() && table.TableName() == m_file) {
        const auto changes = Changes(table);
        if (!changes.empty()) {
            AddLogEntry(connection, area, ChangeLogText(prefix, changes), loginPersNr, now);
            written = true;
        }
    }
    m_file.clear();
    m_snapshot.clear();
    return written;
}

void AddLogEntry(db::Connection& connection, const std::string& area, const std::string& text,
                 int loginPersNr, double now)
{
    try {
        // Each entry is written through its own table object, stamped with the logged-in person's
        // number and `now` as a date-time.
        db::Table log(connection, ChangeLogTable);
        log.SetIndexFieldNames("ZEIT");
        EnsureOpen(log);
        log.Append();
        log.FieldByName("PersNr").SetAsInteger(loginPersNr);
        log.FieldByName("Bereich").SetAsString(area);
        log.FieldByName("Text").SetAsString(text);
        log.FieldByName("Zeit").SetAsDateTime(now);
        PostNormalized(log);
        CloseNormalized(log);
    } catch (const std::exception& e) {
        throw LogWriteError(e.what());
    }
}

std::string NothingSavedText(const std::string& reason)
{
    return "Die Änderung wurde nicht gespeichert, weil ihr Eintrag im Änderungsprotokoll nicht "
           "geschrieben werden kann: "
        + reason;
}

LogWriteError::LogWriteError(const std::string& reason)
    : db::SaysNothingStored(NothingSavedText(reason))
{
}

std::unique_ptr<db::Table> OpenLogFirst(db::Connection& connection, const char* logTable)
{
    try {
        // The table stays open for as long as the caller holds the returned pointer.
        auto log = std::make_unique<db::Table>(connection, logTable);
        log->Open();
        return log;
    } catch (const std::exception& e) {
        throw LogWriteError(e.what());
    }
}

// A failed commit undid the change and its entry alike.
static std::string CommitFailedText(const std::string& reason)
{
    return "Die Änderung wurde nicht gespeichert: " + reason;
}

void LoggedChange(db::Connection& connection, const char* logTable,
                  const std::function<void()>& change)
{
    // The log is opened before the transaction starts, so a log held elsewhere refuses the change
    // before any row is written; `log` stays alive until the function returns.
    const auto log = OpenLogFirst(connection, logTable);
    db::Transaction tx(connection);
    // An exception from `change` leaves this function as it is, before Commit is reached.
    change();
    try {
        tx.Commit();
    } catch (const std::exception& e) {
        throw db::Error(CommitFailedText(e.what()));
    }
}

LoggedPosts::LoggedPosts(db::Table& table, const char* logTable, Writer writeEntry)
    : m_table(table)
    , m_logTable(logTable)
    , m_writeEntry(std::move(writeEntry))
    , m_wasPostingWithListeners(table.PostsWithListeners())
{
    // The previous setting was saved in the initializer so that the destructor can restore it.
    m_table.SetPostWithListeners(true);
    m_listener = m_table.Subscribe([this](db::Dataset&, db::DatasetEvent event, db::Field*) {
        switch (event) {
        case db::DatasetEvent::BeforePost:
            // A log that another program holds refuses the post before the row is written.
            OpenLogFirst(m_table.GetConnection(), m_logTable);
            break;
        case db::DatasetEvent::AfterPost:
            try {
                m_writeEntry(m_table);
            } catch (const LogWriteError&) {
                throw;
            } catch (const std::exception& e) {
                throw LogWriteError(e.what());
            }
            break;
        case db::DatasetEvent::Destroying:
            // When the table is being destroyed, the id is zeroed, so the destructor touches
            // neither the subscription nor the flag of a table that is gone.
            m_listener = 0;
            break;
        default:
            break;
        }
    });
}

LoggedPosts::~LoggedPosts()
{
    if (!m_listener)
        return;
    m_table.Unsubscribe(m_listener);
    m_table.SetPostWithListeners(m_wasPostingWithListeners);
}

} // namespace kavor
