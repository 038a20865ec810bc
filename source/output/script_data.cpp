// Report-script data access: the slots T1 to T10, SQL and REL, FOR and NEXT over a slot, field
// operands, TS, FOR TEXT with TEXTFIELD and its wrapping, QUERY and DATABASE. A script reads any
// table and writes none: its SQL is refused unless the engine itself judges it read-only.
#include "output/script_data.h"

#include "output/output.h"
#include "output/script_interp.h"

#include "db/backend.h"
#include "db/connection.h"
#include "db/table.h"
#include "shell/Funcs.h"
#include "shell/Scan.h"
#include "shell/divdialogs.h"
#include "shell/error.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace kavor::output {

// ---- The streaming query of a slot ------------------------------------------------------------

// A query read row by row as FOR and NEXT move it, so a result of any size is walked in constant
// memory. Forward only: First runs the statement again.
class ScriptQuery : public db::Dataset
{
public:
    explicit ScriptQuery(db::Connection& connection)
        : Dataset("SQL")
        , m_connection(connection)
    {
    }
    ~ScriptQuery() override
    {
        try {
            Close();
        } catch (...) { // a destructor does not throw
        }
    }

    void SetSQL(std::string text) { m_sql = std::move(text); }

    // Throws db::Error when the text does not prepare; false (and nothing run) when the engine
    // does not judge it a single statement that only reads and returns rows.
    bool Prepare()
    {
        try {
            m_stmt = m_connection.Engine().Prepare(m_sql);
        } catch (const db::RefusedError&) {
            return false; // the engine's guard refused it while preparing: nothing ran
        }
        return m_stmt->ReadOnly() && !m_stmt->HasMoreStatements() && m_stmt->ColumnCount() > 0;
    }

    void Open() override
    {
        if (Active())
            return;
        if (!m_stmt)
            Prepare();
        db::Backend& engine = m_connection.Engine();
        const int n = m_stmt->ColumnCount();
        const bool hasRow = m_stmt->Step();
        std::vector<db::FieldDef> defs;
        for (int i = 0; i < n; ++i) {
            db::FieldDef def;
            def.name = m_stmt->ColumnName(i);
            const db::Value sample = hasRow ? m_stmt->Column(i) : db::Value();
            const auto declared = engine.TypeOfDeclared(m_stmt->ColumnDeclType(i), false, def.size);
            def.type = declared ? *declared
                : sample.IsInt()    ? db::FieldType::Integer
                : sample.IsDouble() ? db::FieldType::Double
                : sample.IsBytes()  ? db::FieldType::Blob
                                    : db::FieldType::Memo;
            defs.push_back(def);
        }
        BuildFields(defs);
        SetState(db::DatasetState::Browse);
        m_row = 0;
        ShowStep(hasRow);
        m_bof = true;
        m_atStart = true;
        Notify(db::DatasetEvent::AfterOpen);
    }

    void First() override
    {
        if (!Active())
            throw db::Error("Die Abfrage ist nicht geöffnet");
        // Standing on the first row since the open: FOR right after SQL does not run the
        // statement a second time.
        if (m_atStart) {
            Notify(db::DatasetEvent::AfterScroll);
            return;
        }
        m_stmt->Reset();
        m_row = 0;
        ShowStep(m_stmt->Step());
        m_bof = true;
        m_atStart = true;
        Notify(db::DatasetEvent::AfterScroll);
    }

    void Next() override
    {
        if (!Active())
            throw db::Error("Die Abfrage ist nicht geöffnet");
        if (m_eof)
            return;
        m_atStart = false;
        if (!m_stmt->Step()) {
            m_eof = m_readToEnd = true;
            return;
        }
        ShowStep(true);
        m_bof = false;
        Notify(db::DatasetEvent::AfterScroll);
    }

    void Last() override { throw db::Error("Eine Abfrage des Scripts läuft nur vorwärts"); }
    void Prior() override { throw db::Error("Eine Abfrage des Scripts läuft nur vorwärts"); }
    void GotoBookmark(db::Bookmark) override
    {
        throw db::Error("Eine Abfrage des Scripts läuft nur vorwärts");
    }
    void Refresh() override { }

    // The rows the report has read so far, the most of any walk: the query is never run
    // further (nor a second time) just to count, so a result of any size costs nothing more.
    std::int64_t RecordCount() override { return m_rowsRead; }

    // DEBUG: when the query closes, the trace gets what it read ("RecordCount T1 = 2").
    void TraceCountAs(std::string slotName) { m_traceName = std::move(slotName); }

protected:
    void DoClose() override
    {
        m_stmt.reset();
        m_eof = m_bof = true;
        if (!m_traceName.empty()) {
            // Kept also when the trace of the walk filled the list.
            AddErrorLineKept("RecordCount " + m_traceName + " = "
                             + (m_readToEnd ? std::to_string(m_rowsRead)
                                            : "mindestens " + std::to_string(m_rowsRead)
                                        + " (nicht bis zum Ende gelesen)"));
            m_traceName.clear();
        }
    }
    void DoPost() override { throw db::Error("Eine Abfrage kann nicht geändert werden"); }
    void DoDelete() override { throw db::Error("Eine Abfrage kann nicht geändert werden"); }
    bool ReadOnly() const override { return true; }

private:
    static constexpr std::size_t MaxRowBytes = std::size_t{64} << 20; // four of the longest texts

    void ShowStep(bool hasRow)
    {
        if (!hasRow) {
            SetCurrentRow(std::nullopt, 0);
            m_eof = true;
            m_readToEnd = true;
            return;
        }
        std::vector<db::Value> row;
        const int n = m_stmt->ColumnCount();
        row.reserve(static_cast<std::size_t>(n));
        // Each value is bounded by the engine; many of them in one row are bounded here, as
        // they are copied, before the row is whole.
        std::size_t bytes = 0;
        for (int i = 0; i < n; ++i) {
            row.push_back(m_stmt->Column(i));
            const db::Value& v = row.back();
            bytes += v.IsText() ? v.Text().size() : v.IsBytes() ? v.Blob().size() : 8;
            if (bytes > MaxRowBytes)
                throw db::TooBigError();
        }
        SetCurrentRow(std::move(row), ++m_row);
        m_rowsRead = std::max<std::int64_t>(m_rowsRead, m_row);
        m_eof = false;
    }

    db::Connection& m_connection;
    std::string m_sql;
    std::unique_ptr<db::Statement> m_stmt;
    db::Bookmark m_row = 0;
    bool m_atStart = false; // on the first row as the statement's run gave it, nothing stepped
    std::int64_t m_rowsRead = 0;
    bool m_readToEnd = false; // a walk found the end: m_rowsRead is the result's count
    std::string m_traceName;  // DEBUG was on when the slot was opened
};

// ---- Slots ------------------------------------------------------------------------------------

DataSlots::DataSlots(db::Connection& c)
    : connection(c)
    , timeLimitMs(db::DefaultReportTimeLimitMs)
{
    m_slotAlias.fill(-1);
}

DataSlots::~DataSlots()
{
    try {
        CloseAll();
    } catch (...) { // a destructor does not throw; the connections go below all the same
    }
    for (auto& s : slots) {
        s.table.reset();
        s.query.reset();
    }
    for (auto& a : m_aliases)
        a.reset();
}

void DataSlots::SetupAliasSlot(const std::string& key, std::size_t k)
{
    auto c = std::make_unique<db::Connection>();
    c->SetAliasName(connection.AliasName());
    c->SetServerTypes(connection.GetServerTypes());
    c->SetConnectPath(connection.ConnectPath());
    c->SetForReports(true);
    c->SetWatch([this] { return cancelled && cancelled(); }, timeLimitMs);
    m_aliases[k] = std::move(c);
    m_aliasKeys[k] = key;
}

db::Connection& DataSlots::Attach(const std::string& key, int n)
{
    const auto slot = static_cast<std::size_t>(std::clamp(n, 1, 10) - 1);
    int chosen = -1;
    for (std::size_t k = 0; k < m_aliases.size() && chosen < 0; ++k)
        if (m_aliases[k] && m_aliasKeys[k] == key)
            chosen = static_cast<int>(k);
    for (std::size_t k = 0; k < m_aliases.size() && chosen < 0; ++k)
        if (!m_aliases[k]) {
            SetupAliasSlot(key, k);
            chosen = static_cast<int>(k);
        }
    // Two other keys in use: the slot keeps its connection; a slot that never had one reads
    // through the first (never through the program's own).
    if (chosen < 0)
        chosen = std::max(m_slotAlias[slot], 0);
    m_slotAlias[slot] = chosen;
    return *m_aliases[static_cast<std::size_t>(chosen)];
}

db::Dataset* DataSlots::Current(int n)
{
    if (n < 1 || n > 10)
        return nullptr;
    DataSlot& s = slots[static_cast<std::size_t>(n - 1)];
    db::Dataset* d = s.isTable ? static_cast<db::Dataset*>(s.table.get())
                               : static_cast<db::Dataset*>(s.query.get());
    return d && d->Active() ? d : nullptr;
}

void DataSlots::ResetKinds()
{
    for (auto& s : slots)
        s.isTable = false;
}

void DataSlots::CloseAll()
{
    for (auto& s : slots) {
        s.fields.clear();
        if (s.table) {
            s.table->SetMasterLink(nullptr, {}, {});
            s.table->Close();
        }
    }
    for (auto& s : slots)
        if (s.query)
            s.query->Close();
}

void DataSlots::Release()
{
    try {
        CloseAll();
    } catch (...) {
        // Closing a slot of a lost database leaves nothing to release; the connections go all
        // the same.
    }
    // The slots' components read through the connections: they go first.
    for (auto& s : slots) {
        s.fields.clear();
        s.table.reset();
        s.query.reset();
    }
    for (auto& a : m_aliases) {
        if (a) {
            try {
                a->Disconnect();
            } catch (...) {
            }
        }
        a.reset();
    }
    m_aliasKeys = {};
    m_slotAlias.fill(-1);
}

db::Field* DataSlots::FieldOf(int n, const std::string& upperName)
{
    db::Dataset* d = Current(n);
    if (!d)
        return nullptr;
    auto& cache = slots[static_cast<std::size_t>(n - 1)].fields;
    const auto it = cache.find(upperName);
    if (it != cache.end())
        return it->second;
    db::Field* f = d->FindField(upperName);
    cache.emplace(upperName, f);
    return f;
}

void ScriptInterpreter::CloseSlots()
{
    m_data->CloseAll();
}

// ---- Helpers ----------------------------------------------------------------------------------

// Letters a to z upper-cased, everything else as it is.
static std::string UpperAZ(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

int ScriptInterpreter::SlotOfWord(const std::string& word)
{
    if (word.empty() || word[0] != 'T')
        return 0;
    const int n = StrToIntDef0(std::string_view(word).substr(1, 2));
    return n >= 1 && n <= 10 ? n : 0;
}

// The slot of "Tn.FIELD": the number between the T and the first "."; 0 when not 1 to 10.
static int SlotOfFieldName(const std::string& name)
{
    if (name.empty() || name[0] != 'T')
        return 0;
    const auto dot = name.find('.');
    const int n = StrToIntDef0(dot == std::string::npos ? std::string_view(name).substr(1, 2)
                                                        : std::string_view(name).substr(1, dot - 1));
    return n >= 1 && n <= 10 ? n : 0;
}

static std::string FieldOfFieldName(const std::string& name)
{
    const auto dot = name.find('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Line breaks (CR, LF or CR LF) become blanks, then the blanks at both ends go.
static std::string FlattenMemoText(std::string_view text)
{
    std::string out(text);
    std::replace(out.begin(), out.end(), '\r', ' ');
    std::replace(out.begin(), out.end(), '\n', ' ');
    return TrimBlanks(out);
}

// The lines of a memo: CR, LF and CR LF are each one break; a break at the end adds no line.
// Split in the UTF-8 text: a line break is never part of another character's bytes.
static MemoLineList MemoLines(std::string text)
{
    MemoLineList list;
    list.text = std::move(text);
    const std::string& t = list.text;
    std::size_t begin = 0;
    while (begin < t.size() && list.lines.size() < MemoLineList::MaxLines) {
        std::size_t end = t.find_first_of("\r\n", begin);
        if (end == std::string::npos)
            end = t.size();
        list.lines.emplace_back(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end));
        begin = end + (end + 1 < t.size() && t[end] == '\r' && t[end + 1] == '\n' ? 2 : 1);
    }
    return list;
}

// The SQL text as the engine gets it: double quotes become single quotes, then braces become
// double quotes; ".adt" after a table name is dropped (outside string constants).
static std::string RewriteSql(const std::string& text)
{
    std::string s = text;
    std::replace(s.begin(), s.end(), '"', '\'');
    for (char& c : s)
        if (c == '{' || c == '}')
            c = '"';
    const auto isWord = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
            || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    };
    std::string out;
    out.reserve(s.size());
    bool inString = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\'')
            inString = !inString;
        if (!inString && c == '.' && i > 0 && isWord(s[i - 1]) && i + 4 <= s.size()
            && UpperAZ(s.substr(i + 1, 3)) == "ADT" && (i + 4 == s.size() || !isWord(s[i + 4]))) {
            i += 3;
            continue;
        }
        out.push_back(c);
    }
    return out;
}

static std::string TableFileName(const std::string& name)
{
    std::string base = TrimBlanks(name);
    if (base.size() >= 4 && UpperAZ(base.substr(base.size() - 4)) == ".ADT")
        base.resize(base.size() - 4);
    return base + ".adt";
}

// The fields a script names on slot n ("T2.DATUM", any case), to read no other columns of a wide
// table. Empty when the script may name fields in ways a reading cannot see (TS with a computed
// name, a CALLed script that reads the caller's slots): then every column is read.
static std::vector<std::string> FieldsNamedOnSlot(std::u32string_view text, int n)
{
    std::vector<std::string> names;
    const std::string prefix = "T" + std::to_string(n) + ".";
    const auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; };
    const auto isWord = [&](char32_t c) {
        const char32_t u = upper(c);
        return (u >= U'A' && u <= U'Z') || (u >= U'0' && u <= U'9') || u == U'_' || u == U'.'
            || u == U'Ä' || u == U'Ö' || u == U'Ü' || c == U'ß' || c == U'ä' || c == U'ö'
            || c == U'ü' || u == U'$';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWord(text[i])) {
            ++i;
            continue;
        }
        std::string word;
        const std::size_t start = i;
        while (i < text.size() && isWord(text[i]))
            AppendUtf8(word, upper(text[i++]));
        if (start > 0 && text[start - 1] == U'\'')
            continue;
        if (word == "TS" || word == "CALL")
            return {};
        if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0)
            names.push_back(word.substr(prefix.size()));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

static std::vector<std::string> SplitFields(const std::string& list)
{
    std::vector<std::string> out;
    std::string part;
    for (char c : list + ";") {
        if (c == ';') {
            part = TrimBlanks(part);
            if (!part.empty())
                out.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return out;
}

// ---- Statements -------------------------------------------------------------------------------

void ScriptInterpreter::StatementAlias(bool execute)
{
    tExVar v;
    if (AssignedValue(v) && execute)
        ScriptProgram().AliasKey = UpperAZ(v.Text());
}

void ScriptInterpreter::StatementDatabase()
{
    ReadOperatorToken();
    if (!ExpectToken("=", "= erwartet"))
        return;
    ReadKeyword();
    if (!m_end)
        ReadOperatorToken();
}

void ScriptInterpreter::DataFailed(const std::exception& e, const std::string& failed)
{
    // A statement stopped by its time limit or a bound of the server's gives its reason in the
    // box, before the statement (a long one is cut at the box's end); one stopped by "Abbruch"
    // ends the run as "Abbruch" does anywhere (ScriptError). Neither puts its reason in the
    // message list: shown after the box, it told the same a second time.
    if (dynamic_cast<const db::StoppedError*>(&e)) {
        ScriptError(e.what() + std::string("\r") + failed);
        return;
    }
    // A value or a result too large for a report says so, as a text too long does; a report
    // login the server refuses says what its administrator must do, and a report it cannot take
    // now why not: both whole.
    const bool whole = dynamic_cast<const db::ReportLoginError*>(&e) != nullptr
        || dynamic_cast<const db::ReportNotNowError*>(&e) != nullptr;
    const bool own = whole || dynamic_cast<const db::TooBigError*>(&e) != nullptr;
    // Otherwise the box keeps its own text and the engine's reason goes into the message list,
    // also when a trace filled it.
    if (!own)
        AddErrorLineKept(e.what());
    ScriptError(own ? e.what() : failed, whole);
}

void ScriptInterpreter::StatementSql(const std::string& kw, bool execute)
{
    if (ScriptProgram().AliasKey.empty()) {
        ScriptError("Vor SQL Alias festlegen !");
        return;
    }
    const int n = SlotOfWord(kw.substr(4));
    if (n == 0) {
        ScriptError("SQL.T1..T10 erwartet !");
        return;
    }
    tExVar text;
    if (!AssignedValue(text) || !execute)
        return;
    DataSlot& slot = m_data->slots[static_cast<std::size_t>(n - 1)];
    slot.fields.clear();
    if (slot.query)
        slot.query->Close();
    slot.isTable = false;
    const std::string sql = RewriteSql(text.Text());
    ScriptTrace(sql);
    const std::string failed = "Fehler beim Öffnen Tabelle " + std::to_string(n) + " SQL :\r" + sql;
    try {
        slot.query =
            std::make_unique<ScriptQuery>(m_data->Attach(UpperAZ(ScriptProgram().AliasKey), n));
        slot.query->SetSQL(sql);
        if (!slot.query->Prepare()) {
            slot.query.reset();
            ScriptError("SQL.T" + std::to_string(n)
                        + ": nur lesende Abfragen sind erlaubt (eine Anweisung, die Zeilen "
                          "liefert):\r"
                        + sql);
            return;
        }
        if (Tracing())
            slot.query->TraceCountAs("T" + std::to_string(n));
        slot.query->Open();
    } catch (const std::exception& e) {
        slot.query.reset();
        DataFailed(e, failed);
    }
}

void ScriptInterpreter::StatementRel(const std::string& kw, bool execute)
{
    if (ScriptProgram().AliasKey.empty()) {
        ScriptError("Vor Rel.Tx Alias festlegen !");
        return;
    }
    const int n = SlotOfWord(kw.substr(4));
    if (n == 0) {
        ScriptError("REL.T1..T10 erwartet !");
        return;
    }
    tExVar table;
    if (!AssignedValue(table))
        return;
    if (!ExpectToken(",", ", erwartet"))
        return;
    const std::string master = ReadKeyword();
    if (m_end)
        return;
    ReadOperatorToken();
    if (!ExpectToken(",", ", erwartet"))
        return;
    int m = 0;
    if (master != "NONE") {
        m = SlotOfWord(master);
        if (m == 0) {
            ScriptError("T1..T10 erwartet !");
            return;
        }
        if (m == n) {
            ScriptError("Tabelle = Rel-Tabelle !");
            return;
        }
    }
    tExVar index, masterFields, filter, key;
    EvaluateExpression(index);
    if (m_end || !ExpectToken(",", ", erwartet"))
        return;
    EvaluateExpression(masterFields);
    if (!m_end && Tok(","))
        EvaluateExpression(filter);
    if (!m_end && Tok(","))
        EvaluateExpression(key);
    if (!execute || m_end)
        return;

    DataSlot& slot = m_data->slots[static_cast<std::size_t>(n - 1)];
    slot.fields.clear();
    slot.isTable = true;
    try {
        if (slot.table) {
            slot.table->SetMasterLink(nullptr, {}, {});
            slot.table->Close();
        }
        slot.table = std::make_unique<db::Table>(
            m_data->Attach(UpperAZ(ScriptProgram().AliasKey), n), TableFileName(table.Text()));
        slot.table->SetIndexFieldNames(index.Text());
        // A wide table is read with only the columns the script names, its index and the
        // detail fields; a name the table lacks opens it whole, and the field reads "?".
        auto named = FieldsNamedOnSlot(L().text, n);
        if (!named.empty()) {
            for (const auto& f : SplitFields(index.Text()))
                named.push_back(UpperAZ(f));
            std::sort(named.begin(), named.end());
            named.erase(std::unique(named.begin(), named.end()), named.end());
            slot.table->SetDeclaredFields(named);
        }
        const auto masterList = SplitFields(masterFields.Text());
        db::Dataset* masterSet = m > 0 ? m_data->Current(m) : nullptr;
        if (m > 0 && !masterSet) {
            ScriptError("Fehler beim Öffnen REL-Tabelle " + std::to_string(n) + ": T"
                        + std::to_string(m) + " ist nicht geöffnet");
            return;
        }
        try {
            slot.table->Open();
        } catch (const db::Error&) {
            if (named.empty())
                throw;
            slot.table->SetDeclaredFields({});
            slot.table->Open();
        }
        if (masterSet && !masterList.empty()) {
            // A master table read with only its named columns gets them all when the link
            // needs one it lacks.
            DataSlot& ms = m_data->slots[static_cast<std::size_t>(m - 1)];
            const bool lacking = std::any_of(masterList.begin(), masterList.end(),
                [&](const std::string& f) { return masterSet->FindField(f) == nullptr; });
            if (lacking && ms.isTable && ms.table) {
                ms.table->Close();
                ms.table->SetDeclaredFields({});
                ms.table->Open();
                ms.fields.clear();
            }
            auto detailFields = SplitFields(index.Text());
            detailFields.resize(std::min(detailFields.size(), masterList.size()));
            slot.table->SetMasterLink(masterSet, masterList, detailFields);
        }
        if (HasNonBlank(key.Text()))
            slot.table->FindKey({key.Text()});
        if (HasNonBlank(filter.Text())) {
            slot.table->SetFilter(filter.Text());
            slot.table->SetFiltered(true);
        }
    } catch (const std::exception& e) {
        if (slot.table)
            slot.table->SetMasterLink(nullptr, {}, {});
        slot.table.reset();
        DataFailed(e, "Fehler beim Öffnen REL-Tabelle " + std::to_string(n));
    }
}

void ScriptInterpreter::StatementNext(bool execute)
{
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    const int n = SlotOfWord(word);
    if (n == 0) {
        ScriptError("T1..T10 erwartet !");
        return;
    }
    ReadOperatorToken();
    if (!execute || m_end)
        return;
    db::Dataset* d = m_data->Current(n);
    if (!d) {
        ScriptError("Tabelle T" + std::to_string(n) + " ist nicht geöffnet");
        return;
    }
    d->Next();
}

void ScriptInterpreter::StatementFor(bool execute)
{
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    if (word == "TEXT") {
        StatementForText(execute);
        return;
    }
    const int slot = SlotOfWord(word);
    if (slot == 0) {
        ScriptError("T1..T10 erwartet !");
        return;
    }
    ScriptTrace("FOR " + word);
    L().breakMark = false;
    ReadOperatorToken();
    if (!ExpectToken("{", "{ erwartet"))
        return;
    const ReaderPos start = SavePos();
    db::Dataset* d = nullptr;
    if (execute && !m_end) {
        d = m_data->Current(slot);
        if (!d) {
            ScriptError("Tabelle T" + std::to_string(slot) + " ist nicht geöffnet");
            return;
        }
        d->First();
    }
    // The slot's dataset is looked up at every round: a statement of the body may open the slot
    // anew, which ends the dataset the loop started with.
    RunForRounds(
        start,
        [&] {
            d = execute && !m_end ? m_data->Current(slot) : nullptr;
            return !L().breakMark && d && d->Active() && !d->Eof();
        },
        [&] {
            d = execute && !m_end ? m_data->Current(slot) : nullptr;
            if (d && d->Active())
                d->Next();
        });
}

void ScriptInterpreter::StatementForText(bool execute)
{
    const std::string word = ReadKeyword();
    if (m_end)
        return;
    if (word.empty() || word[0] != 'T') {
        ScriptError("T1..T10 erwartet !");
        return;
    }
    const int slot = SlotOfFieldName(word);
    if (slot == 0) {
        ScriptError("T1..T10.. erwartet");
        return;
    }
    const std::string field = FieldOfFieldName(word);
    ReadOperatorToken();
    if (!Tok("{")) {
        if (!ExpectToken(",", ", erwartet"))
            return;
        tExVar ignored;
        EvaluateExpression(ignored);
        if (m_end)
            return;
    }
    if (!ExpectToken("{", "{ erwartet"))
        return;
    const ReaderPos start = SavePos();
    L().breakMark = false;
    L().memoNext = 0;
    if (execute && !m_end) {
        db::Field* f = m_data->FieldOf(slot, UpperAZ(field));
        const std::string text = f && !f->IsNull() ? f->AsString() : std::string();
        if (!TextFits(text.size()))
            return;
        m_memoLines = MemoLines(text);
    }
    L().memoLine.clear();
    L().memoPos = 1;
    RunForRounds(
        start,
        [&] {
            ScriptLevel& lv = L();
            const auto lines = static_cast<int>(m_memoLines.size());
            const bool more = !lv.breakMark
                && (lv.memoNext < lines
                    || (lv.memoNext == lines
                        && lv.memoPos <= static_cast<int>(lv.memoLine.size())));
            if (!more || !execute || m_end)
                return false;
            if (lv.memoPos > static_cast<int>(lv.memoLine.size())) {
                lv.memoLine = m_memoLines[static_cast<std::size_t>(lv.memoNext)];
                lv.memoPos = 1;
                ++lv.memoNext;
            }
            return true;
        },
        [] {});
}

// The rounds of FOR and FOR TEXT: while `round` says so, the body runs executed, `after` moves
// on, and the reader goes back to the body's start; the last round reads the body without
// executing it. The round that finds nothing more counts: 1,000,000 rounds are an error.
void ScriptInterpreter::RunForRounds(const ReaderPos& start, const std::function<bool()>& round,
                                     const std::function<void()>& after)
{
    static constexpr int MaxForRounds = 1000000;
    int n = 0;
    bool again = false;
    do {
        ++n;
        const bool run = round();
        if (run) {
            RunLoopBody("Break in FOR");
            after();
            if (!m_end) {
                RestoreScriptPos(start);
                L().token = "{"; // the body is read again from its first statement
            }
        } else {
            RunBlock(false);
        }
        again = run && !m_end && n <= MaxForRounds;
    } while (again);
    L().breakMark = false;
    if (n >= MaxForRounds) {
        ScriptError("FOR > 1000000");
        return;
    }
    ReadOperatorToken();
}

void ScriptInterpreter::StatementQuery(bool execute)
{
    ResetInput();
    InputxFields& form = FormInputx();
    tExVar caption, heading;
    EvaluateExpression(caption);
    if (m_end || !ExpectToken(",", ", erwartet"))
        return;
    EvaluateExpression(heading);
    if (m_end || !ExpectToken(",", ", erwartet"))
        return;
    form.Caption = caption.Text();
    form.Header = heading.Text();
    std::array<int, 4> params {};
    int count = 0;
    while (!m_end && !Tok(";") && count < 4) {
        tExVar label;
        EvaluateExpression(label);
        if (m_end)
            return;
        const std::string word = ReadKeyword();
        if (m_end)
            return;
        if (word.empty() || word[0] != 'P') {
            ScriptError("P1..P999 erwartet");
            return;
        }
        const int n = std::clamp(StrToIntDef0(std::string_view(word).substr(1, 4)), 1, 999);
        const auto row = static_cast<std::size_t>(count);
        const std::string current
            = n <= static_cast<int>(m_params.size()) ? m_params[static_cast<std::size_t>(n - 1)] : "";
        form.Label[row] = label.Text();
        form.Value[row] = current;
        form.IsDate[row] = false;
        ReadOperatorToken();
        if (Tok(":")) {
            const std::string kind = ReadKeyword();
            if (m_end)
                return;
            if (kind == "DATE") {
                form.IsDate[row] = true;
                form.Date[row] = Today();
                if (HasNonBlank(current))
                    if (const auto d = StrToDateTimeLoose(current))
                        form.Date[row] = *d;
                form.Value[row] = InputxDateText(form.Date[row]);
            }
            ReadOperatorToken();
        }
        params[row] = n;
        ++count;
    }
    form.Count = std::max(count, 1);
    if (!execute || m_end)
        return;
    const bool ok = ExecuteInput();
    if (!ok) {
        // Cancelled: the run ends without a message and without output.
        m_end = m_errorMark = true;
        m_errorText.clear();
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (!TextFits(form.Value[static_cast<std::size_t>(i)].size(), 0))
            return;
    }
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::size_t>(params[static_cast<std::size_t>(i)]);
        if (m_params.size() < n)
            m_params.resize(n);
        m_params[n - 1] = form.Value[static_cast<std::size_t>(i)];
    }
}

// ---- Operands ---------------------------------------------------------------------------------

void ScriptInterpreter::ReadFieldValue(const std::string& word, tExVar& v)
{
    ClearExVar(v);
    const auto dot = word.find('.');
    const int slot = SlotOfFieldName(word);
    if (slot == 0) {
        ScriptError("T1..T10 erwartet !");
        return;
    }
    if (dot == std::string::npos) {
        v.Typ = VarBoolean;
        db::Dataset* d = m_data->Current(slot);
        v.Flag = Executing() && d && !d->Eof();
        Sync(v);
        if (m_trace)
            ScriptTrace(word + " = " + v.Text());
        return;
    }
    if (dot + 1 >= word.size()) {
        ScriptError("Form Tnn.Feldname erwartet");
        return;
    }
    if (!Executing()) {
        v.Typ = VarString;
    } else if (db::Field* f = m_data->FieldOf(slot, word.substr(dot + 1)); !f) {
        v.MutableText() = "?";
    } else {
        try {
            using T = db::FieldType;
            switch (f->Type()) {
            case T::Memo:
            case T::Char: {
                v.Typ = VarString;
                std::string text = f->AsString();
                if (!TextFits(text.size()))
                    return;
                v.MutableText() = f->Type() == T::Memo ? FlattenMemoText(text) : std::move(text);
                break;
            }
            case T::Double:
            case T::Money:
            case T::Integer:
            case T::Short:
                v.Typ = VarNumber;
                v.Value = f->AsFloat();
                break;
            case T::Date:
            case T::Time:
            case T::TimeStamp:
                if (f->IsNull()) {
                    // An empty date prints as nothing, not as the day the count starts from.
                    v.Typ = VarString;
                    break;
                }
                v.Typ = f->Type() == T::Date ? VarDate : f->Type() == T::Time ? VarTime
                                                                              : VarDateTime;
                v.Value = f->AsFloat();
                break;
            default: {
                v.Typ = VarString;
                std::string text = f->DisplayText();
                if (!TextFits(text.size()))
                    return;
                v.MutableText() = std::move(text);
                break;
            }
            }
        } catch (const std::exception&) {
            v.MutableText() = "?";
        }
    }
    Sync(v);
    if (m_trace)
        ScriptTrace(word + " = " + v.Text());
}

void ScriptInterpreter::FunctionTs(tExVar& result)
{
    ReadOperatorToken();
    if (!ExpectToken("(", "( erwartet"))
        return;
    tExVar nameValue;
    EvaluateExpression(nameValue);
    if (m_end)
        return;
    const std::string name = UpperAZ(nameValue.Text());
    ScriptTrace("TS(" + name + ")");
    if (!ExpectToken(")", ") erwartet"))
        return;
    if (name.size() < 3 || name[0] != 'T' || name[2] != '.') {
        ScriptError("Format TS('Tn.feldname') gefordert ist: " + name);
        return;
    }
    if (name[1] < '1' || name[1] > '9') {
        ScriptError("Tabellennummer 1..9 erforderlich");
        return;
    }
    if (Executing()) {
        ReadFieldValue(name, result);
    } else {
        ClearExVar(result);
        result.Typ = VarString;
    }
    ScriptTrace(name + " = " + result.Text());
}

// The next part of a memo line that fits the width (in pixels). Word characters are "+", ",",
// "-", ".", digits, letters and the German umlauts; every other character separates words. The
// part ends with the separator after its last word; the next part starts behind it.
std::u32string WrapTextPart(const std::u32string& line, int& position, double widthPixels,
                            const std::function<int(const std::u32string&)>& measure)
{
    const int len = static_cast<int>(line.size());
    const auto isWord = [&](int i) {
        const char32_t c = line[static_cast<std::size_t>(i - 1)];
        return c == U'+' || c == U',' || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9')
            || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'Ä' || c == U'Ö'
            || c == U'Ü' || c == U'ä' || c == U'ö' || c == U'ü' || c == U'ß';
    };
    const int pos = std::max(position, 1);
    if (pos > len) {
        position = len + 1;
        return {};
    }
    int a = pos;
    bool first = true;
    // The text from the position up to j is measured whole while it is short, as every text that
    // fits a width is; beyond that each further word is measured once and added, so that a line
    // of characters without width (which all fit) takes time linear in its length.
    static constexpr int WholeChars = 1024;
    double measured = 0;
    int measuredTo = pos - 1;
    for (;;) {
        int i = a;
        while (i <= len && !isWord(i))
            ++i;
        while (i <= len && isWord(i))
            ++i;
        const int j = i;
        const int upto = std::min(j, len);
        if (upto - pos + 1 <= WholeChars)
            measured = measure(line.substr(static_cast<std::size_t>(pos - 1),
                                           static_cast<std::size_t>(upto - pos + 1)));
        else
            measured += measure(line.substr(static_cast<std::size_t>(measuredTo),
                                            static_cast<std::size_t>(upto - measuredTo)));
        measuredTo = upto;
        if (first) {
            a = j;
            first = false;
        }
        if (widthPixels > measured) {
            a = j;
            if (j < len)
                continue;
        }
        break;
    }
    const int end = std::min(a, len);
    std::u32string part = line.substr(static_cast<std::size_t>(pos - 1),
                                      static_cast<std::size_t>(end - pos + 1));
    int next = a + 1;
    while (next <= len && line[static_cast<std::size_t>(next - 1)] == U' ')
        ++next;
    position = next;
    return part;
}

void ScriptInterpreter::TextFieldOperand(const std::string& word, tExVar& v)
{
    ClearExVar(v);
    v.Typ = VarString;
    if (!Executing())
        return;
    ScriptLevel& lv = L();
    if (word == "TEXTFIELD") {
        v.MutableText() = ToUtf8(lv.memoLine);
        lv.memoPos = static_cast<int>(lv.memoLine.size()) + 1;
        return;
    }
    const int mm = StrToIntDef0(std::string_view(word).substr(9, 3));
    TextMeasurer* measurer = m_host.Measurer;
    const double ppm = measurer ? measurer->PixelsPerInch() / 25.4 : 96 / 25.4;
    tfnt font;
    font.Name = m_measureFont;
    font.Size = m_measureSize;
    // A line of megabytes is measured a word at a time: "Abbruch" ends the wrapping (as wider
    // than any width) and then the run.
    const auto measure = [&](const std::u32string& text) {
        if (m_cancel.Poll())
            return INT_MAX;
        const std::string utf8 = ToUtf8(text);
        if (measurer)
            return measurer->TextWidth(font, utf8);
        return static_cast<int>(text.size()) * font.Size;
    };
    v.MutableText() = ToUtf8(WrapTextPart(lv.memoLine, lv.memoPos, mm * ppm, measure));
}

} // namespace kavor::output
