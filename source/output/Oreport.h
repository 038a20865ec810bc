// Oreport.h: the report scripts: their store in qrdscript.adt (with the history table read for the
// editor's restore) and RunScript, which runs one stored script into the output document and hands
// the document to the output window, or reports the script's first error and outputs nothing.
//
// A run needs the program around it (connection, document, hand-over, measuring canvas); the
// program installs that once with SetScriptHost, tests install their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor::output {

class PollingMeasurer;
class ScriptTarget;
class TextMeasurer;

// ---- Store ------------------------------------------------------------------------------------

// The bound of a stored script's text, in bytes of UTF-8: some ten thousand lines. A run refuses
// a longer script (each level holds its text as characters of four bytes), and so does a save.
inline constexpr std::size_t MaxScriptBytes = std::size_t{1} << 20;
// "Script "name" ist zu groß (mehr als 1 MB)": the message of a run that meets a longer one.
std::string ScriptTooLargeText(std::string_view name);

// The text of the script of that name (found by key on index NAME); empty when there is no row.
// A stored text beyond MaxScriptBytes is not read: its size is asked first, and the load throws
// StoredScriptTooLarge.
std::optional<std::string> LoadScript(db::Connection& db, std::string_view name);

class StoredScriptTooLarge : public std::runtime_error
{
public:
    explicit StoredScriptTooLarge(std::string_view name)
        : std::runtime_error(ScriptTooLargeText(name))
    {
    }
};

// Writes the text of the script: an existing row is changed, a missing one appended with the name
// and Version 1 (an existing row keeps its Version). Aenderdatum becomes `now` (its day), Ref_id
// the user's person number as text, Sachbearbeiter the user's name. A blank name writes nothing.
// With `asLoaded`, the text the editor was loaded with: a stored text that differs from it (saved
// meanwhile at another workstation) is not overwritten; ScriptChangedElsewhere, nothing written.
// A text longer than MaxScriptBytes is not stored: ScriptTooLarge, nothing written.
void SaveScript(db::Connection& db, std::string_view name, std::string_view text, double now,
                int refPersNr, std::string_view userName,
                const std::optional<std::string>& asLoaded = std::nullopt);

class ScriptTooLarge : public std::runtime_error
{
public:
    explicit ScriptTooLarge(std::string_view name)
        : std::runtime_error(ScriptTooLargeText(name)
                             + " und wurde nicht gespeichert. Der Text steht noch im Editor; "
                               "teilen Sie ihn auf mehrere Scripts auf, die einander mit CALL "
                               "aufrufen.")
    {
    }
};

class ScriptChangedElsewhere : public std::runtime_error
{
public:
    explicit ScriptChangedElsewhere(std::string_view name)
        : std::runtime_error(
            "Das Script " + std::string(name)
            + " wurde inzwischen an einem anderen Arbeitsplatz gespeichert. Ihre "
              "Fassung wurde nicht gespeichert, sie steht noch im Editor. Speichern "
              "Sie erneut, um die andere Fassung zu überschreiben, oder laden Sie "
              "das Script neu, um sie zu sehen.")
    {
    }
};

// True when a row of that name exists; its text is not read.
bool ScriptExists(db::Connection& db, std::string_view name);

// One row of qrdscript_hist.adt.
struct ScriptHistoryRow
{
    std::string Name;
    std::string Script;
    int Version = 0;
    double Datum = 0; // 0 when empty
    std::string Gruppe;
    std::string Kommentar;
    std::string Ref_id;
    std::string Sachbearbeiter;
    double Aenderdatum = 0; // 0 when empty
};

// The history rows of the script of that name, in the order of index NAME;VERSION;DATUM.
std::vector<ScriptHistoryRow> ScriptHistory(db::Connection& db, std::string_view name);

// The text of the history row `historyRow` (a bookmark of qrdscript_hist.adt) of the script of
// that name; empty when the row is gone. A text beyond MaxScriptBytes is not read, as in
// LoadScript: StoredScriptTooLarge.
std::optional<std::string> LoadScriptVersion(db::Connection& db, std::int64_t historyRow,
                                             std::string_view name);

// ---- Run --------------------------------------------------------------------------------------

// What a finished good run hands to the output window.
struct ScriptHandOver
{
    int Mode = 0;          // 0 preview, 1 print, 5 table export
    int Copies = 1;        // at least 1
    std::string SetupFile; // printer set-up file ("Laser.cfg"); empty: leave the window's
};

// The program around a run. Pointers are not owned and must outlive the runs.
struct ScriptHost
{
    db::Connection* Connection = nullptr; // the main connection: scripts, data, pictures
    ScriptTarget* Target = nullptr;       // the document the run records into
    TextMeasurer* Measurer = nullptr;     // the hidden measuring canvas (TEXTFIELDnnn)
    // The measurer of the target's document, when it is one that polls: a run lets it ask for
    // "Abbruch" while it measures a long text.
    PollingMeasurer* DocumentMeasurer = nullptr;
    std::string ProgramPath;              // the picture folder a run starts with
    std::function<double()> Now;          // today and now of $DATE, TODAY, date literals
    std::function<double()> Seconds;      // a steady clock in seconds: when to offer "Abbruch"
    // The longest one statement of the report may run, in milliseconds; 0: five minutes, the
    // report's own limit.
    int StatementTimeLimitMs = 0;
    std::function<void(const ScriptHandOver&)> HandOver; // the output window (ShowDocument)
    std::function<bool()> DevelopMode;    // the script editor is visible
    // Where scripts are read by name; empty: qrdscript.adt on the connection.
    std::function<std::optional<std::string>(const std::string& name)> Source;
};

// Installs the host (not owned); null removes it.
void SetScriptHost(ScriptHost* host);
ScriptHost* CurrentScriptHost();

// Runs the stored script `scriptName` with the caller's parameter lines (line n is Pn; the run
// may change and extend the list, as the script's Pnnn= and QUERY do). True when the run ended
// without an error and its document was handed over. A failed run shows its first error and hands
// nothing over; a name without a script, a missing host or a run while another one is under way
// is refused with a message. No exception leaves it.
bool RunScript(std::vector<std::string>& parameters, const std::string& scriptName, bool preview,
               int copies);

// The outcome of the last run, for the editor's test run.
struct ScriptRunState
{
    bool Running = false;
    bool Failed = false;
    std::string ErrorText;  // "line:column text" of the first error; empty after a good run
    int ErrorOffset = 0;    // 1-based index of the error in the text joined with CR LF; 0: none
    int ErrorLine = 0;      // 1-based
    int ErrorColumn = 0;    // 1-based
};
const ScriptRunState& LastScriptRun();
bool ScriptRunning();
// The editor has placed its caret: the offset is used up.
void ClearScriptErrorOffset();

} // namespace kavor::output
