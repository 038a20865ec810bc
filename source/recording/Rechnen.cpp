#include "recording/Rechnen.h"

#include "day_fraction.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/adsutils.h"

#include <array>
#include <exception>
#include <cmath>
#include <map>

namespace kavor::recording {

namespace {

constexpr int CloseAfterTicks = 600; // ten minutes of one-second ticks

std::string ColumnName(int column)
{
    return "K" + IntToStrZero(column, 2);
}

std::vector<std::string> AccountRowFields()
{
    std::vector<std::string> fields = {"Persnr", "Datum"};
    for (int k = 1; k <= 99; ++k)
        fields.push_back(ColumnName(k));
    return fields;
}

std::unique_ptr<db::Table> MakeTable(db::Connection& db, const char* file, const char* index,
                                     std::vector<std::string> fields)
{
    auto table = std::make_unique<db::Table>(db, file);
    table->SetDeclaredFields(std::move(fields));
    table->SetIndexFieldNames(index);
    return table;
}

} // namespace

// What both hosts share: the accounts by name, the trace and the error go to the runtime.
class FormulaRuntime::HostBase : public FormulaHost
{
public:
    explicit HostBase(FormulaRuntime& runtime)
        : m_runtime(runtime)
    {
    }

    // Looked up once per name while the accounts cannot change (see m_accountCache).
    std::optional<int> FindAccount(std::string_view name) override
    {
        auto& cache = m_runtime.m_accountCache;
        if (!m_runtime.m_accountsRead) {
            // All of them in one walk: a procedure names a handful, and every lookup on its own
            // would be a round trip to a database server.
            db::Table& accounts = *m_runtime.m_accounts;
            db::Field& accountName = accounts.FieldByName("Name");
            db::Field& index = accounts.FieldByName("Index");
            for (accounts.First(); !accounts.Eof(); accounts.Next())
                cache.emplace(accountName.AsString(), static_cast<int>(index.AsInteger()));
            m_runtime.m_accountsRead = true;
        }
        if (const auto it = cache.find(name); it != cache.end())
            return it->second;
        return std::nullopt;
    }

    bool Tracing() const override { return m_runtime.m_visible && !m_runtime.m_trace.Cut(); }
    void Trace(std::string_view line) override { m_runtime.FormulaTrace(std::string(line)); }

    bool CancelRequested() override
    {
        if (!m_runtime.CancelRequested || !m_runtime.CancelRequested())
            return false;
        m_runtime.m_cancelled = true;
        return true;
    }

    void Error(std::string_view text, int line, int column) override
    {
        m_runtime.FormulaError(std::string(text), line, column);
    }

protected:
    db::Field& Column(db::Table& table, std::array<db::Field*, 100>& cache, int column)
    {
        db::Field*& field = cache[static_cast<size_t>(column)];
        if (!field)
            field = &table.FieldByName(ColumnName(column));
        return *field;
    }

    FormulaRuntime& m_runtime;

private:
};

// The interpreter's host on the runtime's tables: the current row is the day or the month row
// found for the run, the previous month's row the second month-table object.
class FormulaRuntime::TableHost : public HostBase
{
public:
    TableHost(FormulaRuntime& runtime, db::Table& current, db::Table* previous)
        : HostBase(runtime)
        , m_current(current)
        , m_previous(previous)
    {
    }

    double GetColumn(FormulaRow row, int column) override
    {
        db::Table* table = row == FormulaRow::Current ? &m_current : m_previous;
        if (!table)
            return 0;
        return Column(*table, row == FormulaRow::Current ? m_currentFields : m_previousFields, column)
            .AsFloat();
    }

    std::optional<std::string> SetColumn(int column, double value) override
    {
        db::Field& field = Column(m_current, m_currentFields, column);
        EnsureEdit(m_current);
        try {
            if (db::IsIntegerType(field.Type()))
                field.SetAsFloat(std::nearbyint(value)); // K99: whole numbers, ties to even
            else
                field.SetAsFloat(value);
        } catch (const db::Error& e) {
            return e.what(); // a value the column cannot hold
        }
        return std::nullopt;
    }

    void ClearColumn(int column) override
    {
        db::Field& field = Column(m_current, m_currentFields, column);
        EnsureEdit(m_current);
        field.Clear();
    }

private:
    db::Table& m_current;
    db::Table* m_previous;
    std::array<db::Field*, 100> m_currentFields{};
    std::array<db::Field*, 100> m_previousFields{};
};

// The host on a day row in memory: values pass through the stored form of the day table's
// column, so that they read back as the stored row's would.
class FormulaRuntime::MemoryHost : public HostBase
{
public:
    MemoryHost(FormulaRuntime& runtime, db::Table& dayRows, AccountValues& row)
        : HostBase(runtime)
        , m_dayRows(dayRows)
        , m_row(row)
    {
    }

    double GetColumn(FormulaRow row, int column) override
    {
        if (row != FormulaRow::Current)
            return 0; // a day has no previous row
        return m_row[static_cast<size_t>(column)].value_or(0);
    }

    std::optional<std::string> SetColumn(int column, double value) override
    {
        const db::FieldDef& def = Column(m_dayRows, m_fields, column).Def();
        try {
            const double given = db::IsIntegerType(def.type) ? std::nearbyint(value) : value;
            const db::Value stored = db::ToStorage(def, db::Value(given));
            auto& slot = m_row[static_cast<size_t>(column)];
            if (stored.IsNull())
                slot.reset();
            else
                slot = db::StoredAsFloat(def.type, stored);
        } catch (const db::Error& e) {
            return e.what();
        }
        return std::nullopt;
    }

    void ClearColumn(int column) override { m_row[static_cast<size_t>(column)].reset(); }

private:
    db::Table& m_dayRows;
    AccountValues& m_row;
    std::array<db::Field*, 100> m_fields{};
};

FormulaRuntime::FormulaRuntime(db::Connection& db)
    : m_db(db)
{
    m_procedures =
        MakeTable(db, "zm_form.adt", "BEZEICHNUNG", {"Nummer", "Bezeichnung", "text", "Aktiv"});
    m_persons = MakeTable(db, "prs_main.adt", "PERSNR", {"PersNr", "JahresUrlaub"});
    m_dayRows = MakeTable(db, "k_tag.adt", "PERSNR;DATUM", AccountRowFields());
    m_monthRows = MakeTable(db, "k_mon.adt", "PERSNR;DATUM", AccountRowFields());
    m_prevMonthRows = MakeTable(db, "k_mon.adt", "PERSNR;DATUM", AccountRowFields());
    m_accounts = MakeTable(db, "zk_main.adt", "NAME", {"Name", "Index"});
    m_leave = MakeTable(db, "url_main.adt", "JAHR;PERSNR", {"Jahr", "PersNr", "Rest"});
}

FormulaRuntime::~FormulaRuntime()
{
    // A row left pending by an exception is still posted; the program is ending, so a failure
    // here has no one to tell.
    for (auto* table : {m_procedures.get(), m_persons.get(), m_dayRows.get(), m_monthRows.get(),
                        m_prevMonthRows.get(), m_accounts.get(), m_leave.get()}) {
        try {
            CloseNormalized(*table);
        } catch (const std::exception&) {
        }
    }
}

bool FormulaRuntime::TablesOpen() const
{
    return m_procedures->Active();
}

void FormulaRuntime::OpenTables()
{
    for (auto* table : {m_procedures.get(), m_persons.get(), m_dayRows.get(), m_monthRows.get(),
                        m_prevMonthRows.get(), m_accounts.get(), m_leave.get()})
        EnsureOpen(*table);
}

void FormulaRuntime::TimerTick()
{
    if (m_visible || m_closeCountdown <= 0)
        return;
    if (--m_closeCountdown > 0)
        return;
    for (auto* table : {m_procedures.get(), m_persons.get(), m_dayRows.get(), m_monthRows.get(),
                        m_prevMonthRows.get(), m_accounts.get(), m_leave.get()})
        CloseNormalized(*table);
}

void FormulaRuntime::ClearFormulaTrace()
{
    m_trace.Clear();
    m_failed = false;
    if (OnTraceCleared)
        OnTraceCleared();
}

void FormulaRuntime::FormulaTrace(const std::string& line)
{
    if (!m_visible || m_trace.Cut())
        return;
    // A loop traces every round: millions of lines a day would fill memory and the window.
    m_trace.Add(line);
    if (OnTraceLine)
        OnTraceLine(m_trace.Lines().back());
}

void FormulaRuntime::FormulaError(const std::string& text, int line, int column)
{
    m_readerLine = line;
    m_readerColumn = column;
    if (m_errorFlag)
        return;
    const std::string entry =
        "Fehler [" + IntToStrW(line, 0) + "/" + IntToStrW(column, 0) + "]: " + text;
    m_trace.AddAlways(entry);
    if (OnTraceLine)
        OnTraceLine(entry);
    m_errorFlag = true;
    m_failed = true;
}

void FormulaRuntime::PostRows()
{
    // A row that cannot be posted is dropped, not kept in edit: the caller rolls the person's
    // month back, and the row it stands on may then be gone.
    std::exception_ptr failure;
    for (db::Table* table : {m_dayRows.get(), m_monthRows.get()}) {
        try {
            PostNormalized(*table);
        } catch (...) {
            table->Cancel();
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void FormulaRuntime::RunFormula(int personNr, int dayCode, double date, bool monthMode, int model,
                                double begin, double end, double today)
{
    m_cancelled = false;
    if (m_failed)
        return;
    try {
        RunSteps(personNr, dayCode, date, monthMode, model, begin, end, today, nullptr);
    } catch (...) {
        // The rows are posted in any case; the first exception is the one the caller sees.
        try {
            PostRows();
        } catch (const std::exception&) {
        }
        throw;
    }
    PostRows();
    if (m_errorFlag && ShowModal)
        ShowModal();
}

void FormulaRuntime::RunDayFormula(int personNr, int dayCode, double date, int model,
                                   double begin, double end, double today,
                                   AccountValues& accounts)
{
    m_cancelled = false;
    if (m_failed)
        return;
    RunSteps(personNr, dayCode, date, false, model, begin, end, today, &accounts);
    if (m_errorFlag && ShowModal)
        ShowModal();
}

void FormulaRuntime::RunSteps(int personNr, int dayCode, double date, bool monthMode, int model,
                              double begin, double end, double today, AccountValues* memoryRow)
{
    m_context = FormulaContext{};
    m_context.monthMode = monthMode;
    m_context.personNr = personNr;
    m_context.dayCode = dayCode;
    m_context.date = date;
    m_context.model = model;
    m_context.begin = begin;
    m_context.end = begin - 0.1 > end ? end + 24 : end;
    m_context.present = m_context.end - m_context.begin;
    m_context.today = today;

    OpenTables();
    m_closeCountdown = CloseAfterTicks;

    FormulaTrace(monthMode ? "MONAT " : "TAG " + DateToDMY4(date));
    const std::string procedure = monthMode ? "MONAT" : "TAG";
    const CivilDate civil = DecodeDate(date);
    m_context.month = civil.month;
    m_context.year = civil.year;

    db::Table& current = monthMode ? *m_monthRows : *m_dayRows;
    if (!memoryRow && !current.FindKey({db::Value(personNr), db::Value(date)})) {
        FormulaError(monthMode ? "Monats-Konto nicht gefunden" : "Tages-Konto nicht gefunden",
                     m_readerLine, m_readerColumn);
    }
    if (monthMode) {
        const int prevYear = civil.month == 1 ? civil.year - 1 : civil.year;
        const int prevMonth = civil.month == 1 ? 12 : civil.month - 1;
        if (const auto prevDate = EncodeDate(prevYear, prevMonth, civil.day))
            m_context.prevMonthFound =
                m_prevMonthRows->FindKey({db::Value(personNr), db::Value(*prevDate)});
    }
    // The month evaluation runs the day procedure for each day of a person in one
    // transaction, in which no one else writes and it writes neither persons, leave nor
    // procedures: what those give is read at the first day only.
    const bool sameRun = memoryRow && m_db.InTransaction()
        && m_dayRun.serial == m_db.TransactionSerial() && m_dayRun.personNr == personNr
        && m_dayRun.year == civil.year;
    if (!sameRun) {
        // The month procedure after the days of the same person keeps what persons and leave
        // gave; only its procedure is another.
        const bool samePerson = m_db.InTransaction() && m_dayRun.serial == m_db.TransactionSerial()
            && m_dayRun.personNr == personNr && m_dayRun.year == civil.year;
        const DayRun before = m_dayRun;
        m_dayRun = DayRun{};
        if (samePerson) {
            m_dayRun.annualLeave = before.annualLeave;
            m_dayRun.remainingLeave = before.remainingLeave;
        } else {
            if (m_persons->FindKey({db::Value(personNr)}))
                m_dayRun.annualLeave = m_persons->FieldByName("JahresUrlaub").AsFloat();
            if (m_leave->FindKey({db::Value(civil.year), db::Value(personNr)}))
                m_dayRun.remainingLeave = m_leave->FieldByName("Rest").AsFloat();
        }
        m_dayRun.found = m_procedures->FindKey({db::Value(procedure)});
        m_dayRun.active = m_dayRun.found && m_procedures->FieldByName("Aktiv").AsBoolean();
        if (m_dayRun.active) {
            m_text = m_procedures->FieldByName("text").AsString();
            m_lines = SplitFormulaLines(m_text);
        }
        if (memoryRow && m_db.InTransaction()) {
            m_dayRun.serial = m_db.TransactionSerial();
            m_dayRun.personNr = personNr;
            m_dayRun.year = civil.year;
        }
    }
    m_context.annualLeave = m_dayRun.annualLeave;
    m_context.remainingLeave = m_dayRun.remainingLeave;

    if (m_errorFlag)
        return;
    if (!m_dayRun.found) {
        FormulaTrace("Formeln " + procedure + "nicht gefunden");
        return;
    }
    if (!m_dayRun.active)
        return;
    m_readerLine = static_cast<int>(m_lines.size()) + 1; // where a run without error stops
    m_readerColumn = 0;
    const std::uint64_t serial = m_db.InTransaction() ? m_db.TransactionSerial() : 0;
    if (serial == 0 || serial != m_accountCacheSerial) {
        m_accountCache.clear();
        m_accountsRead = false;
        m_accountCacheSerial = serial;
    }
    if (memoryRow) {
        MemoryHost host(*this, *m_dayRows, *memoryRow);
        InterpretFormula(m_lines, m_context, m_helpers, host);
    } else {
        TableHost host(*this, current, m_context.prevMonthFound ? m_prevMonthRows.get() : nullptr);
        InterpretFormula(m_lines, m_context, m_helpers, host);
    }
}

} // namespace kavor::recording
