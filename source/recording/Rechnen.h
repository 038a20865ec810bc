// Rechnen.h: the formula runtime. It runs the calculation procedure "TAG" on a day row
// (k_tag.adt) or "MONAT" on a month row (k_mon.adt) of one person, keeps the trace and the first
// error for the formula window, and owns what lives as long as that window: its own table
// objects, the helper values H01..H99 and the error flags.
//
// One runtime exists for the program run (the formula window holds it). The month evaluation
// calls RunFormula, clears the trace and the error flag before each person, and asks
// FormulaFailed / FormulaErrorFlag afterwards.
#pragma once

#include "recording/formula.h"
#include "shell/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavor::db {
class Connection;
class Table;
} // namespace kavor::db

namespace kavor::recording {

class FormulaRuntime
{
public:
    explicit FormulaRuntime(db::Connection& db);
    ~FormulaRuntime();
    FormulaRuntime(const FormulaRuntime&) = delete;
    FormulaRuntime& operator=(const FormulaRuntime&) = delete;

    // Runs the day procedure on the row (personNr, date) of k_tag.adt, or with `monthMode` the
    // month procedure on the row (personNr, date = first of the month) of k_mon.adt. `begin` and
    // `end` are hours; an end more than 0.1 h before the begin gets 24 h added (a night shift).
    // `today` decides the year of date literals written without one.
    //
    // Does nothing while FormulaFailed is set. A missing row is a formula error; a missing
    // procedure row is only a trace line; an inactive one does nothing. The rows are posted in
    // every case, an exception included (which then goes on to the caller); after an error the
    // window is asked to show itself (ShowModal).
    void RunFormula(int personNr, int dayCode, double date, bool monthMode, int model, double begin,
                    double end, double today);

    // The day procedure on a day row held in memory, before it is stored: `accounts[n]` is
    // the row's Knn (empty: nothing stored). Reads and assignments go to it exactly as they
    // would go to the stored row (K99 takes whole numbers, a value a column cannot hold is the
    // run's error); the caller stores the row afterwards, once.
    using AccountValues = std::array<std::optional<double>, 100>;
    void RunDayFormula(int personNr, int dayCode, double date, int model, double begin, double end,
                       double today, AccountValues& accounts);

    // Empties the trace and clears FormulaFailed (the evaluation, before each person).
    void ClearFormulaTrace();
    // Set by the first error, cleared by ClearFormulaTrace.
    bool FormulaFailed() const { return m_failed; }

    // The program-wide mark of a formula error: set by the first error; while set, no further
    // error is recorded and no procedure runs. The month evaluation clears it when it starts on
    // a person, skips the month procedure while it is set and stops "Alle auswerten" after the
    // current person.
    bool FormulaErrorFlag() const { return m_errorFlag; }
    void SetFormulaErrorFlag(bool set) { m_errorFlag = set; }

    // Records the first error of the evaluation as the line "Fehler [line/column]: text"
    // (written whether the window is visible or not) and sets both flags; nothing while
    // FormulaErrorFlag is set.
    void FormulaError(const std::string& text, int line, int column);
    // Adds a line to the trace, only while the window is visible. The trace keeps its first
    // MaxTraceLines lines (MaxTraceBytes at most) until it is cleared: then one line says that
    // the rest was left out, and runs stop making lines. The error line is added even then.
    void FormulaTrace(const std::string& line);
    static constexpr std::size_t MaxTraceLines = 50'000;
    static constexpr std::size_t MaxTraceBytes = std::size_t{4} << 20;

    // The window tells whether it is visible: the trace is written only then, and the close
    // countdown stands still.
    void SetVisible(bool visible) { m_visible = visible; }
    bool Visible() const { return m_visible; }
    const std::vector<std::string>& TraceLines() const { return m_trace.Lines(); }

    // One tick of the window's one-second timer: ten idle minutes after the last run, with the
    // window hidden, the tables are posted and closed. The next run opens them again.
    void TimerTick();
    bool TablesOpen() const;

    HelperValues& Helpers() { return m_helpers; }

    // Set by the evaluation while the user may stop it: asked during a run (every
    // FormulaPollSteps statements and loop rounds); true stops the run at once, without an
    // error and without assigning more. Cancelled() then tells the caller, which must not keep
    // what the run wrote.
    std::function<bool()> CancelRequested;
    // The last run was stopped so; cleared when the next run starts.
    bool Cancelled() const { return m_cancelled; }

    // The window's hooks: a line was added, the trace was emptied, show modally after an error.
    std::function<void(const std::string&)> OnTraceLine;
    std::function<void()> OnTraceCleared;
    std::function<void()> ShowModal;

private:
    class HostBase;
    class TableHost;
    class MemoryHost;

    void OpenTables();
    void RunSteps(int personNr, int dayCode, double date, bool monthMode, int model, double begin,
                  double end, double today, AccountValues* memoryRow);
    void PostRows();

    db::Connection& m_db;
    std::unique_ptr<db::Table> m_procedures; // zm_form.adt by BEZEICHNUNG
    std::unique_ptr<db::Table> m_persons;    // prs_main.adt by PERSNR
    std::unique_ptr<db::Table> m_dayRows;    // k_tag.adt by PERSNR;DATUM
    std::unique_ptr<db::Table> m_monthRows;  // k_mon.adt by PERSNR;DATUM
    std::unique_ptr<db::Table> m_prevMonthRows;
    std::unique_ptr<db::Table> m_accounts; // zk_main.adt by NAME
    // Account indexes by name, kept while one transaction runs (no other workstation changes
    // the accounts meanwhile); otherwise for one run.
    std::map<std::string, std::optional<int>, std::less<>> m_accountCache;
    std::uint64_t m_accountCacheSerial = 0;
    bool m_accountsRead = false;
    std::unique_ptr<db::Table> m_leave;    // url_main.adt by JAHR;PERSNR

    // What a day procedure run of the month evaluation read (see RunSteps); serial 0: nothing.
    struct DayRun
    {
        std::uint64_t serial = 0;
        int personNr = 0;
        int year = 0;
        double annualLeave = 0;
        double remainingLeave = 0;
        bool found = false;
        bool active = false;
    };
    DayRun m_dayRun;
    FormulaContext m_context;
    HelperValues m_helpers;
    BoundedLines m_trace{MaxTraceLines, MaxTraceBytes, "… weitere Ablaufzeilen ausgelassen"};
    bool m_cancelled = false;
    std::string m_text;
    std::vector<std::string_view> m_lines;
    bool m_failed = false;
    bool m_errorFlag = false;
    bool m_visible = false;
    int m_closeCountdown = 0;
    // Where the reader last stopped: a missing row is reported at that position.
    int m_readerLine = 1;
    int m_readerColumn = 0;
};

} // namespace kavor::recording
