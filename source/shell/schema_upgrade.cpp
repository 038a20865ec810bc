/*
 * Brings an older database up to the current structure through a fixed series of steps, each of
 * which first checks whether its change is already there. An Upgrade object holds the shared
 * outcome, and once any step sets a nonzero status, every later step returns at once. A column
 * step opens the table normally to look for a marker field, then opens it exclusively to prove no
 * one else has it open, and only then runs its change in one transaction through Run, which counts
 * each commit. Finally the outcome becomes markup lines for a message box, and the connection is
 * dropped when anything changed.
 */
#include "shell/schema_upgrade.h"

#include "db/catalogue.h"
#include "db/connection.h"
#include "db/names.h"
#include "db/table.h"
#include "shell/Global.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kavor {

namespace {


// Looks up the catalogue's definition of a table and throws db::Error when the catalogue lacks it;
// inside a change, Run turns that error into status 3.
const db::TableDef& Def(const char* file)
{
    const db::TableDef* def = db::FindTableDef(file);
    if (!def)
        throw db::Error(std::string("Tabelle ") + file + " fehlt im Katalog");
    return *def;
}

// Matches the field name without regard to case and throws when the catalogue has no such field,
// so a misspelt name fails the whole step.
const db::FieldDef& FieldOf(const db::TableDef& def, const char* name)
{
    for (const auto& f : def.fields)
        if (db::EqualNoCase(f.name, name))
            return f;
    throw db::Error(std::string("Feld ") + name + " fehlt im Katalog");
}


class Upgrade
{
public:
    explicit Upgrade(db::Connection& c)
        : m_c(c)
    {
    }

    // Accumulates over all steps; SchemaUpgrade copies it after the last one.
    SchemaUpgradeOutcome outcome;

    // Adds columns when `marker` is missing from `file`; `change` makes the change.
    void AddColumnIfMissing(const char* file, const char* marker,
                            const std::function<void()>& change)
    {
        // An earlier failure skips this step, so the reported status is always the first one set.
        if (outcome.status != 0)
            return;
        bool present = false;
        try {
            db::Table t(m_c, file);
            t.Open();
            present = t.FindField(marker) != nullptr;
            t.Close();
        } catch (const db::Error&) {
            // Not even a plain open succeeds: this is the "database could not be opened" case.
            outcome.status = 1;
            return;
        }
        // The marker column is present, so the step is treated as already done and nothing else in
        // this step is checked.
        if (present)
            return;
        try {
            // Proves that no other program has the table open.
            db::Table t(m_c, file);
            t.SetExclusive(true);
            t.Open();
            t.Close();
        } catch (const db::Error&) {
            // Another program holds the table, so the change is not attempted and the user is
            // asked to close the other programs.
            outcome.status = 2;
            return;
        }
        Run(change);
    }

    void CreateTableIfMissing(const char* file)
    {
        if (outcome.status != 0)
            return;
        bool exists = false;
        try {
            exists = m_c.TableExists(file);
        } catch (const db::Error&) {
            outcome.status = 1;
            return;
        }
        // The table is built from its catalogue definition inside a transaction, so a failure
        // leaves no partial table behind.
        if (!exists)
            Run([&] { m_c.CreateTable(Def(file)); });
    }

    void AddColumns(const char* file, std::initializer_list<const char*> fields)
    {
        // Each listed field is added with its catalogue type; an unknown name throws midway and
        // the whole step is not committed.
        const auto& def = Def(file);
        for (const char* f : fields)
            m_c.AddColumn(def.file, FieldOf(def, f));
    }

    // Reads the live columns rather than the catalogue, so it reflects what an earlier, partly
    // applied upgrade already added.
    bool HasField(const char* file, const char* field)
    {
        for (const auto& c : m_c.Columns(file))
            if (db::EqualNoCase(c.name, field))
                return true;
        return false;
    }

    // An AutoInc column cannot be added in place: the table is built anew in its current
    // shape and the rows are copied in their old order, so that they are numbered 1, 2, ...
    // Columns and indexes the catalogue does not know (added by hand or by another program)
    // come along with their types and values.
    void Rebuild(const char* file)
    {
        const auto& def = Def(file);
        const std::string name = db::TableNameOf(def.file);
        const std::string old = name + "#alt";
        const auto oldColumns = m_c.Columns(file);
        // name, statement
        const std::vector<std::pair<std::string, std::string>> indexes =
            m_c.Engine().IndexStatements(name);
        // Index names must be unique across the database, so the old indexes are dropped before
        // CreateTable makes the catalogue's indexes under the same names.
        std::string sql;
        for (const auto& index : indexes)
            sql += "DROP INDEX " + db::QuoteIdentifier(index.first) + ";";
        sql += "ALTER TABLE " + db::QuoteIdentifier(name) + " RENAME TO " + db::QuoteIdentifier(old) + ";";
        m_c.ExecSQL(sql);
        m_c.CreateTable(def);
        std::string columns;
        sql.clear();
        // The copy list comes from the old columns only, so a new catalogue column such as the
        // AutoInc one is filled by the new table itself; old columns the catalogue lacks are first
        // added with their declared type.
        for (const auto& c : oldColumns) {
            columns += (columns.empty() ? "" : ", ") + db::QuoteIdentifier(c.name);
            if (!HasFieldIn(def, c.name))
                sql += "ALTER TABLE " + db::QuoteIdentifier(name) + " ADD COLUMN "
                    + db::QuoteIdentifier(c.name) + " " + c.declared + ";";
        }
        // Copying in rowid order makes the new AutoInc numbers follow the old row order; the old
        // table is dropped in the same transaction.
        sql += "INSERT INTO " + db::QuoteIdentifier(name) + " (" + columns + ") SELECT " + columns
            + " FROM " + db::QuoteIdentifier(old) + " ORDER BY rowid;DROP TABLE "
            + db::QuoteIdentifier(old) + ";";
        // The catalogue's indexes are made with the table; the others as they were.
        m_c.ExecSQL(sql);
        const auto made = m_c.Engine().IndexStatements(name);
        // Only an old index whose name the new table does not already carry is recreated from its
        // saved statement.
        for (const auto& index : indexes)
            if (std::none_of(made.begin(), made.end(),
                             [&](const auto& m) { return db::EqualNoCase(m.first, index.first); }))
                m_c.ExecSQL(index.second);
    }

private:

    static bool HasFieldIn(const db::TableDef& def, const std::string& name)
    {
        return std::any_of(def.fields.begin(), def.fields.end(),
                           [&](const db::FieldDef& f) { return db::EqualNoCase(f.name, name); });
    }

    // Only a committed change is counted; a db::Error is caught before Commit, so the transaction
    // is never committed and the step reports status 3.
    void Run(const std::function<void()>& change)
    {
        try {
            db::Transaction tx(m_c);
            change();
            tx.Commit();
            ++outcome.count;
        } catch (const db::Error&) {
            outcome.status = 3;
        }
    }

    db::Connection& m_c;
};

// Turns the outcome into the lines of the report box. Status 0 with no changes gives an empty
// list, so no box appears; every other case ends with the OK button line.
std::vector<std::string> OutcomeLines(const SchemaUpgradeOutcome& o)
{
    const std::string version = ProgramVersion;
    std::vector<std::string> lines;
    switch (o.status) {
    case 1:
        lines = {"|s 14|tFEHLER Datenbankverknüpfung|n|l500|n",
                 "|s 11|tDie Datenbank konnte nicht geöffnet werden!|n"};
        break;
    case 2:
        lines = {"|s 14|tDatenbankupdate " + version + "|n|l500",
                 "|s 11|tNach dem Programmupdate ist eine Datenbankanpassung erforderlich",
                 "|n|tBei der Überprüfung wurde festgestellt, dass eine oder mehrere",
                 "|n|tder Tabellen aktuell genutzt werden.",
                 "|n|tBitte schließen Sie die entsprechenden Programme auf diesem",
                 "|n|tund anderen Arbeitsplätzen.",
                 "|n|tDas Programm wird jetzt beendet, wenn alle Anwendungen geschlossen sind,",
                 "|n|tbitte neu starten"};
        break;
    case 3:
        lines = {"|s 14|tFEHLER Datenbankupdate " + version + "|n|l500",
                 "|s 11|tNach dem Programmupdate ist eine Datenbankanpassung erforderlich.",
                 "|n|tDas automatische Update konnte aufgrund eines Fehlers",
                 "|n|tnicht oder nicht vollständig durchgeführt werden !"};
        break;
    default:
        if (o.count == 0)
            return {};
        lines = {"|s 14|tDatenbankupdate " + version + "|n|l500",
                 "|s 11|tNach dem Programmupdate wurde die Datenbankanpassung",
                 "|n|tfür Version " + version,
                 "|n|tin " + std::to_string(o.count) + " Tabellen erfolgreich durchgeführt"};
    }
    lines.push_back("|l500|n|x340|b1OK");
    return lines;
}

} // namespace

SchemaUpgradeOutcome SchemaUpgrade(db::Connection& connection)
{
    Upgrade u(connection);
    // Step 1 changes two tables: each is tested for itself, so a database where only one was
    // upgraded gets the other too.
    u.AddColumnIfMissing("url_item.adt", "Krank", [&] {
        u.AddColumns("url_item.adt", {"Krank", "KrankLFZ"});
        // Checks the live table so that url_main's columns are not added twice; step 2 then finds
        // its marker present and skips.
        if (!u.HasField("url_main.adt", "DiesesJahrKrank"))
            u.AddColumns("url_main.adt", {"DiesesJahrKrank", "DiesesJahrKrankLFZ"});
    });
    u.AddColumnIfMissing("url_main.adt", "DiesesJahrKrank",
                         [&] { u.AddColumns("url_main.adt", {"DiesesJahrKrank", "DiesesJahrKrankLFZ"}); });
    u.AddColumnIfMissing("prs_main.adt", "Modell5",
                         [&] { u.AddColumns("prs_main.adt", {"Modell5", "Modell6", "Modell7", "Modell8"}); });
    u.AddColumnIfMissing("zm_main.adt", "SortNr", [&] {
        u.AddColumns("zm_main.adt", {"SortNr"});
        // The new column gets an index over Sort and SortNr in the same transaction as the column.
        connection.CreateIndex("zm_main.adt", {"Sort", "SortNr"});
    });
    u.AddColumnIfMissing("prs_main.adt", "Aktiv", [&] {
        u.AddColumns("prs_main.adt", {"Aktiv"});
        // Existing persons are all marked active, so none of them drops out once the column
        // exists.
        connection.ExecSQL("UPDATE \"prs_main\" SET \"Aktiv\" = 1");
    });
    u.CreateTableIfMissing("log.adt");
    u.CreateTableIfMissing("buchedit.adt");
    // The AID marker triggers a full rebuild, because an AutoInc column cannot be added in place.
    u.AddColumnIfMissing("buch.adt", "AID", [&] { u.Rebuild("buch.adt"); });
    u.AddColumnIfMissing("url_main.adt", "AnspruchExakt",
                         [&] { u.AddColumns("url_main.adt", {"AnspruchExakt"}); });

    SchemaUpgradeOutcome out = u.outcome;
    out.lines = OutcomeLines(out);
    // Any failure means the program must end; a successful upgrade lets it continue.
    out.terminate = out.status != 0;
    if (out.status == 0 && out.count > 0)
        connection.Disconnect(); // the next use reconnects and sees the new structures
    return out;
}

} // namespace kavor
