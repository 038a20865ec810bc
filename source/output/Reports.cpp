/*
 * Holds the report groups and the two pluggable parts of printing: the script runner and the
 * report chooser, each a function-local static that tests may replace. ReportTable keeps one table
 * over reports.adt ranged on the current group; the print path reads the group's titles, lets the
 * chooser pick one and runs its script with the stored parameters. Its maintenance calls add,
 * delete, renumber and swap entries, and each multi-row change runs inside one transaction.
 * FormReport hands out one program-wide ReportTable per data module, created on first use and
 * deleted by ReleaseFormReport.
 */
#include "output/Reports.h"

#include "codepage.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"
#include "output/Oreport.h"
#include "shell/Funcs.h"
#include "shell/Global.h"
#include "shell/adsutils.h"
#include "shell/divdialogs.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace kavor::output {

namespace {

// Constructed on first use; while it holds no function, RunScriptThroughRunner calls RunScript.
ScriptRunner& Runner()
{
    static ScriptRunner runner;
    return runner;
}

ReportChooser& Chooser()
{
    static ReportChooser chooser;
    return chooser;
}

// Returns a reference to the pointer so that SetFormReport can assign it; while it is non-null,
// FormReport returns it in place of the program's table.
ReportTable*& TestTable()
{
    static ReportTable* table = nullptr;
    return table;
}

// The first number a moving entry's neighbour is parked on; Move raises it past every number the
// group already uses.
constexpr int TemporaryNumber = 999;

} // namespace

const std::vector<std::string>& ReportGroupLines()
{
    static const std::vector<std::string> lines = {
        "BLI Buchungsliste (Persnr, VonDatum, BisDatum)",
        "BLG Buchungslog ()",
        "PST Personalstamm (Persnr)",
        "UPL Urlaubsplan (Jahr, Persnr)",
        "ZAW Zeitauswertung (Jahr, Monat, Persnr)",
        "ZFS Formel Stammdaten(Nr)",
        "ZKS Zeitkonten Stammdaten (Kontonr)",
        "ZMS Zeitmodellstammdaten (Modellnr)",
    };
    return lines;
}

void SetScriptRunner(ScriptRunner runner)
{
    Runner() = std::move(runner);
}

bool RunScriptThroughRunner(std::vector<std::string>& parameters, const std::string& scriptName,
                            bool preview, int copies)
{
    // An empty std::function tests false, so SetScriptRunner with an empty function restores
    // RunScript.
    if (Runner())
        return Runner()(parameters, scriptName, preview, copies);
    return RunScript(parameters, scriptName, preview, copies);
}

void SetReportChooser(ReportChooser chooser)
{
    Chooser() = std::move(chooser);
}

int ChooseReport(const std::vector<std::string>& titles, bool showCheck, bool& ticked)
{
    // Cleared first, so every early return leaves it false.
    ticked = false;
    if (titles.size() == 1 && !showCheck)
        return 1;
    if (!Chooser())
        return 0;
    bool checked = false;
    const int chosen = Chooser()(titles, showCheck, checked);
    // Any zero or negative answer counts as cancelled.
    if (chosen <= 0)
        return 0;
    ticked = showCheck && checked;
    // Clamped to the list: a chooser answering 5 for three titles gives 3.
    return std::min(chosen, static_cast<int>(titles.size()));
}

std::string ReportGroupCodeOf(const std::string& comboText)
{
    const std::string trimmed = TrimBlanks(comboText);
    // With no blank, find gives npos and substr keeps the whole text: " zaw Zeitauswertung" trims
    // to "zaw Zeitauswertung", cuts to "zaw" and upper-cases to "ZAW".
    return UpperUmlaut(trimmed.substr(0, trimmed.find(' ')));
}

ReportTable::ReportTable(db::Connection& db)
    : m_db(db)
    , m_table(std::make_unique<db::Table>(db, "reports.adt"))
{
    // With this index, SetRange on the group alone and FindKey on group and Unternummer both work.
    m_table->SetIndexFieldNames("NUMMER;UNTERNUMMER");
}

ReportTable::~ReportTable() = default;

void ReportTable::SetGroupText(const std::string& text)
{
    m_groupText = text;
    // groupChanged may be empty; then no one is told.
    if (groupChanged)
        groupChanged();
}

void ReportTable::ApplyReportGroup(const std::string& comboText)
{
    SetGroupText(comboText);
    m_groupCode = ReportGroupCodeOf(comboText);
    EnsureOpen(*m_table);
    // A pending edit is posted before the range is changed.
    PostNormalized(*m_table);
    m_table->CancelRange();
    // An empty code sets no range, so every entry of the table is shown.
    if (!m_groupCode.empty())
        m_table->SetRange({m_groupCode}, {m_groupCode});
    m_table->First();
}

std::vector<int> ReportTable::GroupNumbers(const std::string& group)
{
    // A second table object over the same file reads the numbers without moving m_table off its
    // current row.
    db::Table rows(m_db, "reports.adt");
    rows.SetIndexFieldNames("NUMMER;UNTERNUMMER");
    rows.Open();
    rows.SetRange({group}, {group});
    std::vector<int> numbers;
    for (rows.First(); !rows.Eof(); rows.Next())
        numbers.push_back(static_cast<int>(rows.FieldByName("Unternummer").AsInteger()));
    return numbers;
}

bool ReportTable::SelectAndRunReport(const std::string& group, bool showCheck,
                                     const std::vector<std::string>& params)
{
    m_parameters.clear();
    // Keeps at most MaxReportParameters lines, each cut to MaxReportParameterLength characters; of
    // 25 parameters, the first 20 are kept.
    for (size_t i = 0; i < params.size() && i < static_cast<size_t>(MaxReportParameters); ++i)
        m_parameters.push_back(
            params[i].substr(0, Utf8Offset(params[i], MaxReportParameterLength)));

    ApplyReportGroup(group);
    // ApplyReportGroup derived the code from the first upper-cased word; here the group as passed
    // replaces it and the range is set again with it, so the lookup uses exactly the caller's
    // code.
    m_groupCode = group;
    m_table->CancelRange();
    m_table->SetRange({group}, {group});

    // The titles and the keys of the entries they stand for, in index order: the chosen title
    // runs its own entry even when the numbering has a gap.
    std::vector<std::string> titles;
    std::vector<int> keys;
    for (m_table->First(); !m_table->Eof(); m_table->Next()) {
        titles.push_back(m_table->FieldByName("Bezeichnung").AsString());
        keys.push_back(static_cast<int>(m_table->FieldByName("Unternummer").AsInteger()));
    }
    // Back on the first row after the titles are collected, so the window shows the start of the
    // group.
    m_table->First();
    if (titles.empty())
        return false;

    bool ticked = false;
    const int chosen = ChooseReport(titles, showCheck, ticked);
    // On a cancel ChooseReport has left ticked false, so false is returned and nothing runs.
    if (chosen == 0)
        return ticked;
    // chosen is 1-based: with Unternummer 1 and 3, the second title runs key 3.
    const int key = keys[static_cast<size_t>(chosen - 1)];
    // The entry is looked up again by group and key; if it is not found, an error is shown and
    // nothing runs.
    if (!m_table->FindKey({group, key})) {
        ShowError("Report " + group + "," + std::to_string(key) + " nicht gefunden");
        return ticked;
    }
    const std::string script = m_table->FieldByName("Datei").AsString();
    const bool preview = m_table->FieldByName("Vorschau").AsBoolean();
    const int copies = static_cast<int>(m_table->FieldByName("Kopien").AsInteger());
    RunReportEntry(script, preview, copies);
    return ticked;
}

void ReportTable::RunReportEntry(const std::string& scriptName, bool preview, int copies)
{
    // A copy: whatever the script changes in its parameter lines leaves m_parameters as it was.
    std::vector<std::string> lines = m_parameters;
    RunScriptThroughRunner(lines, scriptName, preview, copies);
}

bool ReportTable::NewEntry()
{
    // No entry is added for the code "X" or when no group is chosen.
    if (m_groupCode == "X" || m_groupCode.empty())
        return false;
    EnsureOpen(*m_table);
    PostNormalized(*m_table);
    std::string title, file;
    // The dialog is asked again with the last typed values until the file name is free or the
    // input is cancelled.
    for (;;) {
        ResetInput();
        InputxFields& input = FormInputx();
        input.Caption.clear();
        input.Count = 2;
        input.Label[0] = "Bezeichnung";
        input.Value[0] = title;
        input.Label[1] = "Datei";
        input.Value[1] = file;
        input.Upper[1] = true;
        if (!ExecuteInput())
            return false;
        title = input.Value[0];
        file = UpperUmlaut(input.Value[1]);
        // Compared in the program: the engine's UPPER leaves umlauts as they are.
        db::Query files(m_db);
        // Reads every row of the table, not only the current group, since a file name must be
        // unique across all groups.
        files.SetSQL("SELECT \"Datei\" FROM \"reports\"");
        files.Open();
        bool taken = false;
        for (files.First(); !files.Eof() && !taken; files.Next())
            taken = UpperUmlaut(files.FieldAt(0).AsString()) == file;
        if (!taken)
            break;
        ShowInfo("Datei " + file + " schon vorhanden!");
    }
    const std::vector<int> numbers = GroupNumbers(m_groupCode);
    // The new entry goes after the highest number: with 1, 2 and 5 in use it gets 6.
    const int next = numbers.empty() ? 1 : *std::max_element(numbers.begin(), numbers.end()) + 1;
    m_table->Append();
    m_table->FieldByName("Nummer").SetAsString(m_groupCode);
    m_table->FieldByName("Unternummer").SetAsInteger(next);
    m_table->FieldByName("Vorschau").SetAsBoolean(true);
    m_table->FieldByName("Parameter").SetAsBoolean(true);
    m_table->FieldByName("Kopien").SetAsInteger(1);
    m_table->FieldByName("Datei").SetAsString(file);
    m_table->FieldByName("Bezeichnung").SetAsString(title);
    PostNormalized(*m_table);
    return true;
}

void ReportTable::DeleteEntry()
{
    if (m_groupCode == "X")
        return;
    if (!m_table->Active())
        return;
    // Deletes only when there are rows and the user agrees; a pending edit is cancelled first so
    // that Delete acts on the stored row.
    if (!m_table->IsEmpty() && AskYesNo("Reporteintrag löschen ?")) {
        if (m_table->Editing())
            m_table->Cancel();
        m_table->Delete();
    }
    // Renumbered even when nothing was deleted, which also closes gaps left by earlier changes.
    RenumberEntries();
}

void ReportTable::RenumberEntries()
{
    if (m_groupCode.empty() || !m_table->Active())
        return;
    PostNormalized(*m_table);
    const std::vector<int> numbers = GroupNumbers(m_groupCode);
    InOneTransaction([&] {
        for (size_t i = 0; i < numbers.size(); ++i) {
            const int wanted = static_cast<int>(i) + 1;
            // The numbers are ascending, so each is at least its position; only larger ones move
            // down, and their new place is already free: 1, 3, 4 becomes 1, 2, 3.
            if (numbers[i] <= wanted || !m_table->FindKey({m_groupCode, numbers[i]}))
                continue;
            m_table->Edit();
            m_table->FieldByName("Unternummer").SetAsInteger(wanted);
            m_table->Post();
        }
    });
    m_table->First();
}

// Runs the writes as one transaction. On a failure nothing of them stays, the table shows the
// rows as they are again, and the error goes on to the caller.
template<typename F>
void ReportTable::InOneTransaction(F&& writes)
{
    // The exception is kept while the Transaction object leaves its scope uncommitted; only
    // afterwards is the table refreshed and the error rethrown.
    std::exception_ptr failure;
    {
        db::Transaction tx(m_db);
        try {
            writes();
            tx.Commit();
        } catch (...) {
            failure = std::current_exception();
            // A row left in edit by the failed write is cancelled so that the table does not hold
            // it.
            if (m_table->Editing())
                m_table->Cancel();
        }
    }
    if (failure) {
        m_table->Refresh();
        std::rethrow_exception(failure);
    }
}

bool ReportTable::Move(int direction)
{
    if (m_groupCode == "X" || !m_table->Active() || m_table->IsEmpty())
        return false;
    PostNormalized(*m_table);
    const std::string group = m_table->FieldByName("Nummer").AsString();
    const int a = static_cast<int>(m_table->FieldByName("Unternummer").AsInteger());
    // Entry 1 cannot move up; the checks below also stop the first entry after a gap and the last
    // one.
    if (direction < 0 && a == 1)
        return false;
    const std::vector<int> numbers = GroupNumbers(group);
    const auto at = std::find(numbers.begin(), numbers.end(), a);
    if (at == numbers.end())
        return false;
    if (direction < 0 && at == numbers.begin())
        return false;
    if (direction > 0 && at + 1 == numbers.end())
        return false;
    const int neighbour = direction < 0 ? *(at - 1) : *(at + 1);
    // The neighbour steps aside to a number no entry of the group has, the moved entry takes
    // the next place, the neighbour takes the moved entry's old one. One transaction: a failure
    // half-way leaves the numbering as it was.
    int temporary = TemporaryNumber;
    // Skips numbers already taken: if 999 is in use, the neighbour is parked on 1000.
    while (std::find(numbers.begin(), numbers.end(), temporary) != numbers.end())
        ++temporary;
    auto renumber = [&](int from, int to) {
        if (!m_table->FindKey({group, from}))
            throw std::runtime_error("Report " + group + "," + std::to_string(from)
                                     + " nicht gefunden");
        m_table->Edit();
        m_table->FieldByName("Unternummer").SetAsInteger(to);
        m_table->Post();
    };
    InOneTransaction([&] {
        // Moving entry 3 up: 2 goes to 999, 3 becomes 2, and 999 becomes 3, so no two rows share a
        // key at any step.
        renumber(neighbour, temporary);
        renumber(a, a + direction);
        renumber(temporary, a);
    });
    // The current row follows the moved entry to its new number.
    m_table->FindKey({group, a + direction});
    return true;
}

bool ReportTable::MoveUp()
{
    return Move(-1);
}

bool ReportTable::MoveDown()
{
    return Move(+1);
}

bool ReportTable::TestRun()
{
    if (m_groupCode == "X")
        return false;
    // The test prints the current group with three fixed parameter texts and shows the check box.
    return SelectAndRunReport(m_groupCode, true, {"P1", "P2", "P3"});
}

bool ReportTable::GroupButtonsEnabled(int reportsLevel) const
{
    // Level 2 or above may edit.
    return !m_groupCode.empty() && reportsLevel >= 2;
}

bool ReportTable::GridEditable(int reportsLevel)
{
    return reportsLevel >= 2 && m_table->Active() && !m_table->IsEmpty();
}

namespace {
struct ProgramReportTable
{
    TFormGlobal* owner = nullptr;
    ReportTable* table = nullptr; // released by ReleaseFormReport before the connection goes
};
ProgramReportTable& ProgramTable()
{
    static ProgramReportTable instance;
    return instance;
}
} // namespace

ReportTable* FormReport()
{
    if (TestTable())
        return TestTable();
    ProgramReportTable& program = ProgramTable();
    TFormGlobal* global = FormGlobal();
    if (!global)
        return nullptr;
    // A new table is made when there is none yet or when the data module has changed since the
    // last one was created.
    if (program.owner != global || !program.table) {
        // A table of an earlier data module was closed when its connection went; it is left
        // as it is, because its connection can no longer be told.
        program.table = new ReportTable(global->AdsMain);
        program.owner = global;
    }
    return program.table;
}

void ReleaseFormReport()
{
    ProgramReportTable& program = ProgramTable();
    if (!program.table)
        return;
    // Closing may fail when the database is gone; the table is deleted all the same.
    try {
        CloseNormalized(program.table->Table());
    } catch (const std::exception&) {
        // The database went away during the run: nothing is pending that could be saved.
    }
    delete program.table;
    // Both are cleared, so the next FormReport call builds a fresh table.
    program.table = nullptr;
    program.owner = nullptr;
}

void SetFormReport(ReportTable* table)
{
    TestTable() = table;
}

bool PrintReportGroup(const std::string& group, bool showCheck,
                      const std::vector<std::string>& params)
{
    ReportTable* table = FormReport();
    if (!table)
        return false;
    // Only errors of the table layer reach this box; RunScript reports the script's own errors
    // itself.
    try {
        return table->SelectAndRunReport(group, showCheck, params);
    } catch (const std::exception& e) {
        ShowError(e.what());
        return false;
    }
}

} // namespace kavor::output
