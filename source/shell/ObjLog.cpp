#include "shell/ObjLog.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/adsutils.h"

#include <algorithm>
#include <cctype>

namespace kavor {

const std::vector<LogArea>& LogAreas()
{
    static const std::vector<LogArea> areas = {
        {AreaPersonnel, "Personalstamm"},
        {AreaTimeModels, "Zeitmodelle"},
        {AreaAccounts, "Zeitkonten"},
        {AreaSettings, "Einstellungen"},
        {"", "Alle Änderungen"},
    };
    return areas;
}

std::string ChangeLogText(const std::string& prefix, const std::vector<FieldChange>& changes)
{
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
    for (const auto& f : table.Fields())
        m_snapshot.push_back({f->Name(), f->AsString(), Hidden(*f)});
}

std::vector<FieldChange> ChangeLog::Changes(db::Dataset& table) const
{
    std::vector<FieldChange> changes;
    const auto& fields = table.Fields();
    for (size_t i = 0; i < fields.size() && i < m_snapshot.size(); ++i) {
        // Only what this post wrote: a field the post read back new (another workstation's
        // save) is not this change. A written field held its snapshot text when the post was
        // made (the post checks that), so the old text is what was stored.
        if (!fields[i]->Written())
            continue;
        const std::string now = fields[i]->AsString();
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
    db::Table log(connection, "log.adt");
    log.SetIndexFieldNames("ZEIT");
    EnsureOpen(log);
    log.Append();
    log.FieldByName("PersNr").SetAsInteger(loginPersNr);
    log.FieldByName("Bereich").SetAsString(area);
    log.FieldByName("Text").SetAsString(text);
    log.FieldByName("Zeit").SetAsDateTime(now);
    PostNormalized(log);
    CloseNormalized(log);
}

} // namespace kavor
