/*
 * Keeps report scripts in qrdscript.adt and runs them through one installed host. A load first
 * finds the row by the NAME index, then asks the engine for the stored size and reads the Script
 * column by row id only when the size is within MaxScriptBytes. History versions go through the
 * same read on qrdscript_hist.adt. A save checks the size and, when given, the text as it was
 * loaded before it writes. A run needs SetScriptHost first; g_host and g_state are shared by every
 * call, and g_state keeps the outcome of the last run for the editor.
 */
#include "output/Oreport.h"

#include "output/script_run.h"

#include "db/connection.h"
#include "db/names.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <cmath>
#include <cstdint>
#include <exception>

namespace kavor::output {

namespace {

// Not owned; stays null until SetScriptHost, and RunScript refuses to run while it is null.
ScriptHost* g_host = nullptr;
// Reset at the start of each run. Running is true only while a run is under way; the other members
// keep the last run's outcome after it ends.
ScriptRunState g_state;

void OpenScriptTable(db::Table& table)
{
    table.SetIndexFieldNames("NAME");
    EnsureOpen(table);
}

double DateOrZero(db::Field& field)
{
    // A null date reads as 0, the "empty" value of ScriptHistoryRow.
    return field.IsNull() ? 0 : field.AsFloat();
}

} // namespace

// ---- Store ------------------------------------------------------------------------------------

std::string ScriptTooLargeText(std::string_view name)
{
    // MaxScriptBytes >> 20 gives the bound in units of 2^20 bytes: (1 << 20) >> 20 = 1, hence
    // "mehr als 1 MB".
    return "Script \"" + std::string(name) + "\" ist zu groß (mehr als "
        + std::to_string(MaxScriptBytes >> 20) + " MB)";
}

// The row of the script of that name, found by key with nothing of its text read.
static std::optional<db::Bookmark> FindScriptRow(db::Connection& db, std::string_view name)
{
    // A blank name never matches a row, and the table is not even opened.
    if (!HasNonBlank(name))
        return std::nullopt;
    db::Table table(db, "qrdscript.adt");
    table.SetDeclaredFields({"Name"});
    OpenScriptTable(table);
    if (!table.FindKey({std::string(name)}))
        return std::nullopt;
    return table.GetBookmark();
}

// The script text of the row `row` of the table file, read only once its stored size is known
// to be within the bound: a text of hundreds of megabytes (written past the program) would take
// several times that, read, before anything could say it is too large. Empty when the row is gone.
static std::optional<std::string> ReadScriptText(db::Connection& db, std::string_view fileName,
                                                 db::Bookmark row, std::string_view name)
{
    // The size is asked before any text is fetched; with no size there is no row, and the result
    // is empty.
    const auto bytes = db.ValueBytes(fileName, "Script", row);
    if (!bytes)
        return std::nullopt;
    // Widened to 64 bits before comparing, so a very large stored size cannot wrap below the
    // bound.
    if (static_cast<std::uint64_t>(*bytes) > MaxScriptBytes)
        throw StoredScriptTooLarge(name);
    db::Query text(db);
    // Selects by the engine's row-id column with the bookmark as parameter, so only the one row
    // whose size was checked is read.
    text.SetSQL("SELECT \"Script\" FROM " + db::QuoteIdentifier(db::TableNameOf(fileName))
                + " WHERE " + db.Engine().RowIdColumn() + " = ?");
    text.SetParams({db::Value(row)});
    text.Open();
    if (text.IsEmpty())
        return std::nullopt;
    return text.FieldAt(0).AsString();
}

std::optional<std::string> LoadScript(db::Connection& db, std::string_view name)
{
    const auto row = FindScriptRow(db, name);
    if (!row)
        return std::nullopt;
    return ReadScriptText(db, "qrdscript.adt", *row, name);
}

std::optional<std::string> LoadScriptVersion(db::Connection& db, std::int64_t historyRow,
                                             std::string_view name)
{
    return ReadScriptText(db, "qrdscript_hist.adt", historyRow, name);
}

bool ScriptExists(db::Connection& db, std::string_view name)
{
    return FindScriptRow(db, name).has_value();
}

void SaveScript(db::Connection& db, std::string_view name, std::string_view text, double now,
                int refPersNr, std::string_view userName,
                const std::optional<std::string>& asLoaded)
{
    if (!HasNonBlank(name))
        return;
    // Checked before the table is opened, so a text that is too long writes nothing at all.
    if (text.size() > MaxScriptBytes)
        throw ScriptTooLarge(name);
    db::Table table(db, "qrdscript.adt");
    OpenScriptTable(table);
    if (table.FindKey({std::string(name)})) {
        // The row was read just now; the post then checks that nobody saves in between.
        if (asLoaded && table.FieldByName("Script").AsString() != *asLoaded)
            throw ScriptChangedElsewhere(name);
        table.Edit();
    } else {
        table.Append();
        table.FieldByName("Name").SetAsString(name);
        table.FieldByName("Version").SetAsInteger(1);
    }
    table.FieldByName("Script").SetAsString(text);
    // floor keeps only the day: a now of 45000.75 is stored as 45000.
    table.FieldByName("Aenderdatum").SetAsDateTime(std::floor(now));
    table.FieldByName("Ref_id").SetAsString(IntToStrW(refPersNr, 0));
    table.FieldByName("Sachbearbeiter").SetAsString(userName);
    PostNormalized(table);
}

std::vector<ScriptHistoryRow> ScriptHistory(db::Connection& db, std::string_view name)
{
    std::vector<ScriptHistoryRow> rows;
    db::Table table(db, "qrdscript_hist.adt");
    table.SetIndexFieldNames("NAME;VERSION;DATUM");
    EnsureOpen(table);
    // A range on the first index field alone covers every version and date of the script, in the
    // index order.
    table.SetRange({std::string(name)}, {std::string(name)});
    for (table.First(); !table.Eof(); table.Next()) {
        ScriptHistoryRow row;
        row.Name = table.FieldByName("Name").AsString();
        row.Script = table.FieldByName("Script").AsString();
        row.Version = static_cast<int>(table.FieldByName("Version").AsInteger());
        row.Datum = DateOrZero(table.FieldByName("Datum"));
        row.Gruppe = table.FieldByName("Gruppe").AsString();
        row.Kommentar = table.FieldByName("Kommentar").AsString();
        row.Ref_id = table.FieldByName("Ref_id").AsString();
        row.Sachbearbeiter = table.FieldByName("Sachbearbeiter").AsString();
        row.Aenderdatum = DateOrZero(table.FieldByName("Aenderdatum"));
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- Run --------------------------------------------------------------------------------------

void SetScriptHost(ScriptHost* host)
{
    g_host = host;
}

ScriptHost* CurrentScriptHost()
{
    return g_host;
}

const ScriptRunState& LastScriptRun()
{
    return g_state;
}

bool ScriptRunning()
{
    return g_state.Running;
}

void ClearScriptErrorOffset()
{
    g_state.ErrorOffset = 0;
}

bool RunScript(std::vector<std::string>& parameters, const std::string& scriptName, bool preview,
               int copies)
{
    // A second run, for example one started from inside a run, is refused rather than overwriting
    // g_state.
    if (g_state.Running) {
        ShowError("Es läuft schon ein Report-Script.");
        return false;
    }
    if (g_host == nullptr || g_host->Connection == nullptr || g_host->Target == nullptr) {
        ShowError("Report-Scripts können hier nicht ausgeführt werden.");
        return false;
    }
    // Clears the previous outcome, so a refused or failed start cannot leave an old error offset
    // behind.
    g_state = ScriptRunState {};
    g_state.Running = true;
    // The destructor clears Running on every way out of the function, the return in the catch
    // block included, so a failed run never blocks the next one.
    struct RunningMark
    {
        ~RunningMark() { g_state.Running = false; }
    } runningMark;

    ScriptRunOptions options;
    options.Preview = preview;
    options.Copies = copies;
    // DevelopMode may be an empty function; it is only called when one is set.
    options.DevelopMode = g_host->DevelopMode && g_host->DevelopMode();
    try {
        ScriptRunOutcome outcome = ExecuteScript(*g_host, parameters, scriptName, options);
        g_state.Failed = outcome.Failed;
        g_state.ErrorText = outcome.ErrorText;
        g_state.ErrorOffset = outcome.ErrorOffset;
        g_state.ErrorLine = outcome.ErrorLine;
        g_state.ErrorColumn = outcome.ErrorColumn;
        return !outcome.Failed;
    } catch (const std::exception& e) {
        // Not a script's error: the run is over all the same, and nothing was handed over.
        g_state.Failed = true;
        // The exception's text becomes the state's error text, so the editor's test run sees this
        // failure as well.
        g_state.ErrorText = RunFailureText(e);
        ShowError(g_state.ErrorText);
        return false;
    }
}

} // namespace kavor::output
