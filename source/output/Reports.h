// Reports.h: the report table "reports.adt" and the report groups. Every print button names a
// group and passes its parameter texts; PrintReportGroup looks the group's entries up, lets the
// user choose when there are several, and runs the chosen script. The same object holds what the
// report table window shows: the group, its range on the table, and the last parameters.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::output {

inline constexpr int MaxReportParameters = 20;     // further parameters are dropped
inline constexpr int MaxReportParameterLength = 255; // characters; longer texts are cut

// The lines of the group choice: a code, a title and the parameters a script may expect.
const std::vector<std::string>& ReportGroupLines();

// Runs one stored script with the parameter lines (which the script may change), for the preview
// or for the printer with the number of copies. The default is the report-script interpreter;
// tests put a recording fake in its place. An empty function restores the default.
using ScriptRunner = std::function<bool(std::vector<std::string>& parameters,
                                        const std::string& scriptName, bool preview, int copies)>;
void SetScriptRunner(ScriptRunner runner);
bool RunScriptThroughRunner(std::vector<std::string>& parameters, const std::string& scriptName,
                            bool preview, int copies);

// The chooser "Auswahl Reports": 0 when cancelled, else the 1-based position of the chosen
// title; `ticked` is the state of "Beleg buchen" (false unless shown and ticked). The windows
// install the dialog; without one every choice is cancelled.
using ReportChooser
    = std::function<int(const std::vector<std::string>& titles, bool showCheck, bool& ticked)>;
void SetReportChooser(ReportChooser chooser);
// One title and no check box: 1 without a dialog. Otherwise the chooser decides.
int ChooseReport(const std::vector<std::string>& titles, bool showCheck, bool& ticked);

// The group code of a group-choice text: its first blank-separated word, upper-cased with the
// umlauts kept ("bli Buchungsliste" -> "BLI"; "" for an empty text).
std::string ReportGroupCodeOf(const std::string& comboText);

// The report table window's state over "reports.adt" (index NUMMER;UNTERNUMMER).
class ReportTable
{
public:
    explicit ReportTable(db::Connection& db);
    ~ReportTable();
    ReportTable(const ReportTable&) = delete;
    ReportTable& operator=(const ReportTable&) = delete;

    db::Table& Table() { return *m_table; }
    db::Connection& Connection() { return m_db; }

    // The text of the group choice and the code taken from it.
    const std::string& GroupText() const { return m_groupText; }
    const std::string& ReportGroupCode() const { return m_groupCode; }
    const std::vector<std::string>& Parameters() const { return m_parameters; }
    // Told whenever the group text changes, so that a shown window follows a print run.
    std::function<void()> groupChanged;

    // The group choice changed to `comboText`: the code is its first word, and the table shows
    // that group's entries (every entry for an empty code). Opens the table when needed.
    void ApplyReportGroup(const std::string& comboText);

    // The print path. Keeps the first 20 parameters (each cut to 255 characters), shows the
    // group, lets the user choose and runs the chosen entry's script with its preview flag and
    // copies. A group without entries runs nothing and says nothing. The result is the ticked
    // "Beleg buchen" of the chooser (false when it was not shown or cancelled).
    bool SelectAndRunReport(const std::string& group, bool showCheck,
                            const std::vector<std::string>& params);
    // The stored parameters, one line each, to the script runner.
    void RunReportEntry(const std::string& scriptName, bool preview, int copies);

    // The group's buttons. Each does nothing for the code "X". New asks for "Bezeichnung" and
    // "Datei" until the file is unique in the whole table or the input is cancelled; delete asks
    // first and renumbers in any case; moves swap with the neighbour; test prints the group with
    // "P1", "P2", "P3" and the check box. True when a row was added (New) or moved.
    bool NewEntry();
    void DeleteEntry();
    // The group's entries numbered 1..n in their order, no gaps; the first becomes current.
    void RenumberEntries();
    bool MoveUp();
    bool MoveDown();
    bool TestRun();

    // Whether new, up, down and test are usable: a group is chosen and the user may edit.
    bool GroupButtonsEnabled(int reportsLevel) const;
    // Whether the grid may be edited: rows are shown and the user may edit.
    bool GridEditable(int reportsLevel);

private:
    bool Move(int direction);
    template<typename F>
    void InOneTransaction(F&& writes);
    void SetGroupText(const std::string& text);
    std::vector<int> GroupNumbers(const std::string& group); // Unternummer in index order

    db::Connection& m_db;
    std::unique_ptr<db::Table> m_table;
    std::string m_groupText;
    std::string m_groupCode;
    std::vector<std::string> m_parameters;
};

// The program's report table over the main connection, created on first use; null before the
// program's data module exists. Tests put their own in place (not owned; null restores).
ReportTable* FormReport();
// Closes the program's report table (posting a pending edit); the program calls it before its
// data module goes.
void ReleaseFormReport();
void SetFormReport(ReportTable* table);

// What every print button calls. Errors of the table layer reach the error box; nothing else is
// reported here (the script run reports its own errors).
bool PrintReportGroup(const std::string& group, bool showCheck,
                      const std::vector<std::string>& params);

} // namespace kavor::output
