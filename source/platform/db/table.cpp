#include "db/table.h"

#include "db/connection.h"
#include "db/names.h"

#include <algorithm>
#include <cctype>

namespace kavor::db {

namespace {

constexpr int FindPage = 1;   // a FindKey usually reads one row, or walks a short range
constexpr int FirstPage = 32; // enough for a person's month of bookings in one read
constexpr int MaxPage = 256;




} // namespace

Table::Table(Connection& connection, std::string fileName)
    : Dataset(fileName)
    , m_connection(connection)
    , m_fileName(std::move(fileName))
{
}

Table::~Table()
{
    if (m_master && m_masterListener)
        m_master->Unsubscribe(m_masterListener);
    try {
        Close();
    } catch (...) {
    }
    m_connection.Unregister(this);
}

void Table::SetTableName(std::string fileName)
{
    if (Active())
        throw Error("Die Tabelle " + m_fileName + " ist geöffnet: der Name kann nicht wechseln");
    m_fileName = std::move(fileName);
}

bool Table::Exists() const
{
    return m_connection.TableExists(m_fileName);
}

void Table::SetDeclaredFields(std::vector<std::string> names)
{
    m_declared = std::move(names);
}

void Table::Open()
{
    if (Active())
        return;
    if (m_fileName.empty())
        throw Error("Tabelle ohne Namen kann nicht geöffnet werden");
    const std::string name = TableNameOf(m_fileName);
    const auto columns = m_connection.Columns(m_fileName);
    if (columns.empty())
        throw Error("Die Tabelle " + m_fileName + " wurde nicht gefunden");
    m_sqlName = QuoteIdentifier(name);

    std::vector<FieldDef> chosen;
    if (m_declared.empty()) {
        for (const auto& c : columns)
            chosen.push_back({c.name, c.type, c.size});
    } else {
        for (const auto& d : m_declared) {
            const auto it = std::find_if(columns.begin(), columns.end(),
                                         [&](const ColumnInfo& c) { return EqualNoCase(c.name, d); });
            if (it == columns.end())
                throw Error("Das Feld " + d + " fehlt in der Tabelle " + m_fileName);
            chosen.push_back({it->name, it->type, it->size});
        }
    }
    if (!name.starts_with("#"))
        m_lock = m_connection.Engine().Lock(name, m_exclusive);
    m_columns = std::move(chosen);
    try {
        ResolveIndex();
    } catch (...) {
        m_lock.reset();
        throw;
    }
    BuildFields(m_columns);
    m_connection.Register(this);
    SetState(DatasetState::Browse);
    if (m_master)
        ApplyMaster();
    First();
    Notify(DatasetEvent::AfterOpen);
}

void Table::DoClose()
{
    DropWindow();
    m_lock.reset();
    m_connection.Unregister(this);
    // Temporary tables live as long as the table component has them open.
    if (m_fileName.starts_with("#") && m_connection.Connected()) {
        try {
            m_connection.DropTable(m_fileName);
        } catch (const Error&) {
        }
    }
}

void Table::ResolveIndex()
{
    m_selectPrefix.clear();
    m_keySlots.clear();
    m_keyDefs.clear();
    m_hidden.clear();
    if (m_columns.empty())
        return;
    std::vector<ColumnInfo> all;
    for (const auto& name : SplitFieldList(m_indexSpec)) {
        int slot = -1;
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (EqualNoCase(m_columns[i].name, name))
                slot = static_cast<int>(i);
        if (slot < 0) {
            if (all.empty())
                all = m_connection.Columns(m_fileName);
            const auto it = std::find_if(all.begin(), all.end(),
                                         [&](const ColumnInfo& c) { return EqualNoCase(c.name, name); });
            if (it == all.end())
                throw Error("Der Index " + m_indexSpec + " nennt das Feld " + name
                            + ", das in der Tabelle " + m_fileName + " fehlt");
            m_hidden.push_back({it->name, it->type, it->size});
            slot = static_cast<int>(m_columns.size() + m_hidden.size() - 1);
        }
        m_keySlots.push_back(slot);
        m_keyDefs.push_back(slot < static_cast<int>(m_columns.size())
                                ? m_columns[static_cast<size_t>(slot)]
                                : m_hidden.back());
    }
}

void Table::SetIndexFieldNames(std::string fields)
{
    if (fields == m_indexSpec)
        return;
    const auto keep = HasRow() ? std::optional<Bookmark>(CurrentBookmark()) : std::nullopt;
    m_indexSpec = std::move(fields);
    if (!Active())
        return;
    if (Editing())
        Post();
    ResolveIndex();
    DropWindow();
    Notify(DatasetEvent::AfterViewChange);
    if (keep)
        Reposition(*keep);
    else
        First();
}

std::string Table::SelectList() const
{
    std::string list = m_connection.Engine().RowIdColumn();
    for (const auto& c : m_columns)
        list += ", " + QuoteIdentifier(c.name);
    for (const auto& c : m_hidden)
        list += ", " + QuoteIdentifier(c.name);
    return list;
}

std::string Table::ViewCondition(std::vector<Value>& params) const
{
    std::string cond;
    auto add = [&](const std::string& part) { cond += (cond.empty() ? "" : " AND ") + part; };

    if (m_range && !m_keyDefs.empty()) {
        const auto& start = m_range->start;
        const auto& end = m_range->end;
        // Leading fields with one value at both ends become equalities, which the engine
        // seeks directly; the rest are row-value bounds.
        size_t eq = 0;
        while (eq < start.size() && eq < end.size() && eq < m_keyDefs.size()
               && !start[eq].IsNull() && start[eq] == end[eq])
            ++eq;
        for (size_t i = 0; i < eq; ++i) {
            add(QuoteIdentifier(m_keyDefs[i].name) + " = ?");
            params.push_back(start[i]);
        }
        auto bound = [&](const std::vector<Value>& values, const char* op) {
            const size_t n = std::min(values.size(), m_keyDefs.size());
            if (n <= eq)
                return;
            std::string lhs, rhs;
            for (size_t i = eq; i < n; ++i) {
                lhs += (i > eq ? ", " : "") + QuoteIdentifier(m_keyDefs[i].name);
                rhs += i > eq ? ", ?" : "?";
                params.push_back(values[i]);
            }
            add("(" + lhs + ") " + op + " (" + rhs + ")");
        };
        bound(start, ">=");
        bound(end, "<=");
    }
    if (m_master) {
        if (!m_master->Active() || m_master->IsEmpty()) {
            add("0");
        } else {
            for (size_t i = 0; i < m_detailFields.size() && i < m_masterValues.size(); ++i) {
                if (m_masterValues[i].IsNull()) {
                    add(QuoteIdentifier(m_detailFields[i]) + " IS NULL");
                } else {
                    add(QuoteIdentifier(m_detailFields[i]) + " = ?");
                    params.push_back(m_masterValues[i]);
                }
            }
        }
    }
    if (m_filtered && !m_filter.empty())
        add("(" + m_filter + ")");
    return cond.empty() ? "1" : cond;
}

// Rows strictly after (or before) `row` in index order, the row number breaking ties. Empty
// values sort first, as in the engine's ORDER BY.
std::string Table::AfterCondition(const Row& row, Direction direction,
                                  std::vector<Value>& params) const
{
    const std::string rowid = m_connection.Engine().RowIdColumn();
    const auto key = KeyOf(row);
    const bool forward = direction == Direction::Forward;
    const bool anyNull = std::any_of(key.begin(), key.end(), [](const Value& v) { return v.IsNull(); });
    if (forward && !anyNull) {
        // One row-value comparison lets the engine seek in the index. A row whose later key
        // field is empty compares as unknown and is left out, rightly: it sorts before.
        std::string lhs, rhs;
        for (size_t i = 0; i < key.size(); ++i) {
            lhs += QuoteIdentifier(m_keyDefs[i].name) + ", ";
            rhs += "?, ";
            params.push_back(key[i]);
        }
        params.push_back(Value(row.rowid));
        return "(" + lhs + rowid + ") > (" + rhs + "?)";
    }
    // Spelled out field by field so that empty values order first in both directions:
    // k1 after v1, or k1 = v1 and k2 after v2, ..., or the whole key equal and the row number
    // after.
    std::string cond;
    std::vector<Value> ordered;
    for (size_t i = 0; i <= key.size(); ++i) {
        if (i < key.size() && key[i].IsNull() && !forward)
            continue; // nothing sorts before an empty value
        std::string alt;
        for (size_t j = 0; j < i; ++j) {
            const std::string col = QuoteIdentifier(m_keyDefs[j].name);
            if (key[j].IsNull()) {
                alt += col + " IS NULL AND ";
            } else {
                alt += col + " = ? AND ";
                ordered.push_back(key[j]);
            }
        }
        if (i < key.size()) {
            const std::string col = QuoteIdentifier(m_keyDefs[i].name);
            if (key[i].IsNull()) {
                alt += col + " IS NOT NULL";
            } else {
                alt += forward ? col + " > ?" : "(" + col + " < ? OR " + col + " IS NULL)";
                ordered.push_back(key[i]);
            }
        } else {
            alt += rowid + (forward ? " > ?" : " < ?");
            ordered.push_back(Value(row.rowid));
        }
        cond += (cond.empty() ? "(" : " OR (") + alt + ")";
    }
    params.insert(params.end(), ordered.begin(), ordered.end());
    return "(" + cond + ")";
}

std::vector<Value> Table::KeyOf(const Row& row) const
{
    std::vector<Value> key;
    key.reserve(m_keySlots.size());
    for (int slot : m_keySlots)
        key.push_back(row.values[static_cast<size_t>(slot)]);
    return key;
}

std::vector<Table::Row> Table::Fetch(const std::string& extraCondition,
                                     std::vector<Value> extraParams, Direction direction, int limit)
{
    std::vector<Value> params;
    if (m_selectPrefix.empty()) {
        m_selectPrefix = "SELECT " + SelectList() + " FROM " + m_sqlName + " WHERE ";
        for (const char* dir : {" ASC", " DESC"}) {
            std::string order = " ORDER BY ";
            for (const auto& k : m_keyDefs)
                order += QuoteIdentifier(k.name) + dir + ", ";
            order += m_connection.Engine().RowIdColumn() + dir + " LIMIT ?";
            m_orderSuffix[dir[1] == 'A' ? 0 : 1] = std::move(order);
        }
    }
    std::string sql = m_selectPrefix;
    sql += ViewCondition(params);
    if (!extraCondition.empty()) {
        sql += " AND ";
        sql += extraCondition;
    }
    params.insert(params.end(), extraParams.begin(), extraParams.end());
    sql += m_orderSuffix[direction == Direction::Forward ? 0 : 1];
    params.push_back(Value(limit));

    Statement& stmt = m_connection.Cached(sql);
    for (size_t i = 0; i < params.size(); ++i)
        stmt.Bind(static_cast<int>(i + 1), params[i]);
    std::vector<Row> rows;
    const int width = static_cast<int>(m_columns.size() + m_hidden.size());
    while (stmt.Step()) {
        Row r;
        const Value id = stmt.Column(0);
        r.rowid = id.IsInt() ? id.Int() : 0;
        r.values.reserve(static_cast<size_t>(width));
        for (int i = 0; i < width; ++i)
            r.values.push_back(stmt.Column(i + 1));
        rows.push_back(std::move(r));
    }
    stmt.Reset();
    m_windowStamp = m_connection.ChangeCount();
    return rows;
}

bool Table::Accept(const Row& row)
{
    if (!m_filtered || !m_filterRecord)
        return true;
    // The callback reads the candidate through the fields: show it for the moment.
    const auto saved = Buffer();
    const auto savedHas = HasRow();
    const auto savedMark = CurrentBookmark();
    m_inFilterCallback = true;
    SetCurrentRow(std::vector<Value>(row.values.begin(), row.values.begin() + static_cast<long>(m_columns.size())),
                  row.rowid);
    bool ok = false;
    try {
        ok = m_filterRecord(*this);
    } catch (...) {
        m_inFilterCallback = false;
        SetCurrentRow(savedHas ? std::optional(saved) : std::nullopt, savedMark);
        throw;
    }
    m_inFilterCallback = false;
    SetCurrentRow(savedHas ? std::optional(saved) : std::nullopt, savedMark);
    return ok;
}

void Table::Show(const Row& row)
{
    SetCurrentRow(std::vector<Value>(row.values.begin(),
                                     row.values.begin() + static_cast<long>(m_columns.size())),
                  row.rowid);
}

void Table::ShowNothing()
{
    SetCurrentRow(std::nullopt, 0);
    m_window.clear();
    m_pos = -1;
    m_eof = m_bof = true;
}

void Table::DropWindow()
{
    if (m_pos >= 0 && m_pos < static_cast<int>(m_window.size())) {
        Row keep = std::move(m_window[static_cast<size_t>(m_pos)]);
        m_window.clear();
        m_window.push_back(std::move(keep));
        m_pos = 0;
    } else {
        m_window.clear();
        m_pos = -1;
    }
}

void Table::CheckWindow()
{
    if (m_windowStamp != m_connection.ChangeCount())
        DropWindow();
}

Table::Row Table::CurrentRow() const
{
    if (m_pos >= 0 && m_pos < static_cast<int>(m_window.size()))
        return m_window[static_cast<size_t>(m_pos)];
    Row r;
    r.rowid = CurrentBookmark();
    r.values = Buffer();
    r.values.resize(m_columns.size() + m_hidden.size());
    return r;
}

// Reads rows in `direction` into the window until one passes the filters: after (or before)
// `from`, or from that end of the view when there is no `from`, or at or after the key of
// `nearest` (forward only). False when there is none.
bool Table::ReadInto(Direction direction, const Row* from, const Row* nearest, int page)
{
    std::optional<Row> cursor;
    if (from)
        cursor = *from;
    for (;;) {
        std::vector<Value> params;
        std::string condition;
        if (cursor)
            condition = AfterCondition(*cursor, direction, params);
        else if (nearest)
            condition = AtOrAfterCondition(*nearest, params);
        auto rows = Fetch(condition, std::move(params), direction, page);
        if (rows.empty())
            return false;
        const bool full = static_cast<int>(rows.size()) == page;
        Row last = rows.back();
        std::vector<Row> kept;
        for (auto& r : rows)
            if (Accept(r))
                kept.push_back(std::move(r));
        if (!kept.empty()) {
            if (direction == Direction::Backward)
                std::reverse(kept.begin(), kept.end());
            m_window = std::move(kept);
            m_pos = direction == Direction::Forward ? 0 : static_cast<int>(m_window.size()) - 1;
            Show(m_window[static_cast<size_t>(m_pos)]);
            return true;
        }
        if (!full)
            return false;
        // A whole page filtered away in the program: go on after its last row.
        cursor = std::move(last);
        page = MaxPage;
    }
}

bool Table::StepFrom(const Row& from, Direction direction)
{
    const int page = std::min(MaxPage, std::max(FirstPage, static_cast<int>(m_window.size()) * 2));
    return ReadInto(direction, &from, nullptr, page);
}

void Table::MoveToEnd(Direction direction)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Post();
    m_window.clear();
    m_pos = -1;
    if (!ReadInto(direction, nullptr, nullptr, FirstPage)) {
        ShowNothing();
    } else {
        m_bof = direction == Direction::Forward;
        m_eof = !m_bof;
    }
    Notify(DatasetEvent::AfterScroll);
}

void Table::First()
{
    MoveToEnd(Direction::Forward);
}

void Table::Last()
{
    MoveToEnd(Direction::Backward);
}

void Table::Next()
{
    Step(Direction::Forward);
}

void Table::Prior()
{
    Step(Direction::Backward);
}

// One row on in `direction`; at the end eof (or bof) is set and the row stays.
void Table::Step(Direction direction)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Post();
    const bool forward = direction == Direction::Forward;
    bool& atEnd = forward ? m_eof : m_bof;
    if (!HasRow()) {
        atEnd = true;
        return;
    }
    CheckWindow();
    const int next = m_pos + (forward ? 1 : -1);
    if (m_pos >= 0 && next >= 0 && next < static_cast<int>(m_window.size())) {
        m_pos = next;
        Show(m_window[static_cast<size_t>(m_pos)]);
    } else if (!StepFrom(CurrentRow(), direction)) {
        atEnd = true;
        return;
    }
    m_eof = false;
    m_bof = false;
    Notify(DatasetEvent::AfterScroll);
}

std::int64_t Table::RecordCount()
{
    if (!Active())
        return 0;
    if (m_countCache && m_countStamp == m_connection.ChangeCount())
        return *m_countCache;
    std::int64_t count = 0;
    if (m_filtered && m_filterRecord) {
        // Rows the program filters must be read to be counted.
        std::optional<Row> cursor;
        for (;;) {
            std::vector<Value> params;
            const std::string after = cursor ? AfterCondition(*cursor, Direction::Forward, params) : "";
            auto rows = Fetch(after, std::move(params), Direction::Forward, MaxPage);
            for (const auto& r : rows)
                count += Accept(r) ? 1 : 0;
            if (static_cast<int>(rows.size()) < MaxPage)
                break;
            cursor = rows.back();
        }
    } else {
        std::vector<Value> params;
        const std::string sql = "SELECT count(*) FROM " + m_sqlName + " WHERE " + ViewCondition(params);
        Statement& stmt = m_connection.Cached(sql);
        for (size_t i = 0; i < params.size(); ++i)
            stmt.Bind(static_cast<int>(i + 1), params[i]);
        if (stmt.Step())
            count = stmt.Column(0).Int();
        stmt.Reset();
    }
    m_countCache = count;
    m_countStamp = m_connection.ChangeCount();
    return count;
}

std::optional<Table::Row> Table::RowById(Bookmark rowid)
{
    const std::string sql = "SELECT " + SelectList() + " FROM " + m_sqlName + " WHERE "
        + m_connection.Engine().RowIdColumn() + " = ?";
    Statement& stmt = m_connection.Cached(sql);
    stmt.Bind(1, Value(rowid));
    std::optional<Row> out;
    if (stmt.Step()) {
        Row r;
        r.rowid = rowid;
        const int width = static_cast<int>(m_columns.size() + m_hidden.size());
        for (int i = 0; i < width; ++i)
            r.values.push_back(stmt.Column(i + 1));
        out = std::move(r);
    }
    stmt.Reset();
    return out;
}

void Table::Reposition(Bookmark rowid)
{
    m_window.clear();
    m_pos = -1;
    if (auto row = RowById(rowid)) {
        m_window.push_back(std::move(*row));
        m_pos = 0;
        Show(m_window[0]);
        m_windowStamp = m_connection.ChangeCount();
        m_eof = m_bof = false;
        return;
    }
    // Gone already (another workstation deleted it just now): the first row, without posting,
    // since this runs inside a post.
    if (!ReadInto(Direction::Forward, nullptr, nullptr, FirstPage))
        ShowNothing();
    else
        m_eof = m_bof = false;
}

void Table::Refresh()
{
    if (!Active())
        return;
    if (Editing())
        Post();
    m_countCache.reset();
    if (!HasRow()) {
        First();
    } else {
        const Row old = CurrentRow();
        m_window.clear();
        m_pos = -1;
        auto row = RowById(old.rowid);
        if (row && Accept(*row)) {
            m_window.push_back(std::move(*row));
            m_pos = 0;
            Show(m_window[0]);
            m_windowStamp = m_connection.ChangeCount();
        } else if (!StepFrom(old, Direction::Forward) && !StepFrom(old, Direction::Backward)) {
            ShowNothing();
        }
    }
    Notify(DatasetEvent::AfterRefresh);
    Notify(DatasetEvent::AfterScroll);
}

void Table::GotoBookmark(Bookmark bookmark)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Post();
    auto row = RowById(bookmark);
    if (!row)
        throw Error("Der Datensatz wurde nicht gefunden (Tabelle " + m_fileName + ")");
    m_window.clear();
    m_window.push_back(std::move(*row));
    m_pos = 0;
    Show(m_window[0]);
    m_windowStamp = m_connection.ChangeCount();
    m_eof = m_bof = false;
    Notify(DatasetEvent::AfterScroll);
}

bool Table::BookmarkValid(Bookmark bookmark)
{
    return Active() && RowById(bookmark).has_value();
}

void Table::SetRange(std::vector<Value> start, std::vector<Value> end)
{
    if (start.size() > m_keyDefs.size() || end.size() > m_keyDefs.size()) {
        if (Active() || !m_indexSpec.empty())
            throw Error("Der Bereich nennt mehr Felder als der Index " + m_indexSpec + " der Tabelle "
                        + m_fileName);
    }
    if (Active() && Editing())
        Post();
    Range r;
    for (size_t i = 0; i < start.size(); ++i)
        r.start.push_back(i < m_keyDefs.size() ? ToStorage(m_keyDefs[i], start[i]) : start[i]);
    for (size_t i = 0; i < end.size(); ++i)
        r.end.push_back(i < m_keyDefs.size() ? ToStorage(m_keyDefs[i], end[i]) : end[i]);
    m_range = std::move(r);
    m_countCache.reset();
    if (Active()) {
        Notify(DatasetEvent::AfterViewChange);
        First();
    }
}

void Table::CancelRange()
{
    if (!m_range)
        return;
    m_range.reset();
    m_countCache.reset();
    if (Active()) {
        Notify(DatasetEvent::AfterViewChange);
        First();
    }
}

void Table::SetFilter(std::string condition)
{
    m_filter = std::move(condition);
    m_countCache.reset();
    if (Active() && m_filtered) {
        Notify(DatasetEvent::AfterViewChange);
        First();
    }
}

void Table::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    m_filtered = filtered;
    m_countCache.reset();
    if (Active()) {
        Notify(DatasetEvent::AfterViewChange);
        First();
    }
}

void Table::SetFilterRecord(std::function<bool(Dataset&)> accept)
{
    m_filterRecord = std::move(accept);
    m_countCache.reset();
}

void Table::SetMasterLink(Dataset* master, std::vector<std::string> masterFields,
                          std::vector<std::string> detailFields)
{
    if (m_master && m_masterListener)
        m_master->Unsubscribe(m_masterListener);
    m_master = master;
    m_masterListener = 0;
    m_masterFields = std::move(masterFields);
    m_detailFields = std::move(detailFields);
    if (!m_master)
        return;
    m_masterListener = m_master->Subscribe([this](Dataset&, DatasetEvent e, Field*) {
        if (e == DatasetEvent::Destroying) { // a master that goes first leaves no dangling link
            m_master = nullptr;
            m_masterListener = 0;
            return;
        }
        if (e == DatasetEvent::AfterScroll || e == DatasetEvent::AfterOpen
            || e == DatasetEvent::AfterClose) {
            if (!Active())
                return;
            ApplyMaster();
            Notify(DatasetEvent::AfterViewChange);
            if (!Editing())
                First();
        }
    });
    if (Active()) {
        ApplyMaster();
        Notify(DatasetEvent::AfterViewChange);
        First();
    }
}

void Table::ApplyMaster()
{
    m_masterValues.clear();
    m_countCache.reset();
    if (!m_master || !m_master->Active() || m_master->IsEmpty())
        return;
    for (size_t i = 0; i < m_detailFields.size() && i < m_masterFields.size(); ++i) {
        Field& mf = m_master->FieldByName(m_masterFields[i]);
        const auto it = std::find_if(m_columns.begin(), m_columns.end(), [&](const FieldDef& c) {
            return EqualNoCase(c.name, m_detailFields[i]);
        });
        FieldDef def = it != m_columns.end() ? *it : FieldDef {m_detailFields[i], mf.Type(), mf.Size()};
        const Value program = mf.IsNull() ? Value()
            : IsDateType(mf.Type())       ? Value(mf.AsFloat())
                                          : mf.Stored();
        m_masterValues.push_back(ToStorage(def, program));
    }
}

bool Table::FindKey(const std::vector<Value>& key)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (key.empty() || key.size() > m_keyDefs.size())
        throw Error("Der Suchschlüssel passt nicht zum Index " + m_indexSpec + " der Tabelle "
                    + m_fileName);
    if (Editing())
        Post();
    std::string cond;
    std::vector<Value> params;
    for (size_t i = 0; i < key.size(); ++i) {
        const Value stored = ToStorage(m_keyDefs[i], key[i]);
        cond += (i ? " AND " : "") + QuoteIdentifier(m_keyDefs[i].name);
        if (stored.IsNull()) {
            cond += " IS NULL";
        } else {
            cond += " = ?";
            params.push_back(stored);
        }
    }
    auto rows = Fetch(cond, params, Direction::Forward, m_filterRecord && m_filtered ? MaxPage : FindPage);
    for (auto& r : rows) {
        if (!Accept(r))
            continue;
        m_window.clear();
        m_window.push_back(std::move(r));
        m_pos = 0;
        Show(m_window[0]);
        m_eof = m_bof = false;
        Notify(DatasetEvent::AfterScroll);
        return true;
    }
    return false;
}

void Table::FindNearest(const std::vector<Value>& key)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (key.empty() || key.size() > m_keyDefs.size())
        throw Error("Der Suchschlüssel passt nicht zum Index " + m_indexSpec + " der Tabelle "
                    + m_fileName);
    if (Editing())
        Post();
    Row probe;
    probe.values.assign(m_columns.size() + m_hidden.size(), Value());
    m_nearestWidth = key.size();
    for (size_t i = 0; i < key.size(); ++i)
        probe.values[static_cast<size_t>(m_keySlots[i])] = ToStorage(m_keyDefs[i], key[i]);
    m_window.clear();
    m_pos = -1;
    if (ReadInto(Direction::Forward, nullptr, &probe, FirstPage)) {
        m_eof = m_bof = false;
        Notify(DatasetEvent::AfterScroll);
        return;
    }
    Last();
    m_eof = true;
}

// Rows whose leading key fields are at or after those of `probe` (the first m_nearestWidth);
// an empty value in the key counts as the smallest.
std::string Table::AtOrAfterCondition(const Row& probe, std::vector<Value>& params) const
{
    std::string lhs, rhs;
    for (size_t i = 0; i < m_nearestWidth; ++i) {
        const Value& v = probe.values[static_cast<size_t>(m_keySlots[i])];
        if (v.IsNull())
            break; // everything is at or after an empty value from here on
        lhs += (i ? ", " : "") + QuoteIdentifier(m_keyDefs[i].name);
        rhs += i ? ", ?" : "?";
        params.push_back(v);
    }
    if (lhs.empty())
        return "1";
    return "(" + lhs + ") >= (" + rhs + ")";
}

void Table::DoPost()
{
    const auto& buffer = Buffer();
    const auto& modified = Modified();
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    if (State() == DatasetState::Insert) {
        std::string cols, marks;
        std::vector<Value> params;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (m_columns[i].type == FieldType::AutoInc || buffer[i].IsNull())
                continue;
            cols += (cols.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i].name);
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(buffer[i]);
        }
        const std::string sql = cols.empty()
            ? "INSERT INTO " + m_sqlName + " DEFAULT VALUES"
            : "INSERT INTO " + m_sqlName + " (" + cols + ") VALUES (" + marks + ")";
        Statement& stmt = m_connection.Cached(sql);
        for (size_t i = 0; i < params.size(); ++i)
            stmt.Bind(static_cast<int>(i + 1), params[i]);
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
        const Bookmark inserted = m_connection.Engine().LastInsertId();
        scope.Commit();
        m_countCache.reset();
        Reposition(inserted);
        return;
    }
    // Only the fields written are updated, so that two windows editing other fields of one
    // row do not undo each other.
    std::string sets;
    std::vector<Value> params;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (!modified[i])
            continue;
        sets += (sets.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i].name) + " = ?";
        params.push_back(buffer[i]);
    }
    const Bookmark rowid = CurrentBookmark();
    bool gone = false;
    if (!sets.empty()) {
        const std::string sql = "UPDATE " + m_sqlName + " SET " + sets + " WHERE "
            + m_connection.Engine().RowIdColumn() + " = ?";
        Statement& stmt = m_connection.Cached(sql);
        for (size_t i = 0; i < params.size(); ++i)
            stmt.Bind(static_cast<int>(i + 1), params[i]);
        stmt.Bind(static_cast<int>(params.size() + 1), Value(rowid));
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
        gone = m_connection.Engine().ChangedRows() == 0;
        m_countCache.reset();
    } else {
        gone = !RowById(rowid).has_value();
    }
    if (gone)
        LoseVanishedRow();
    scope.Commit();
    Reposition(rowid);
}

// The row being edited was deleted meanwhile (another workstation, or a rollback that took
// back its insert): the edit is dropped, the cursor stands on a row that exists, and the post
// fails. Nothing was written.
void Table::LoseVanishedRow()
{
    const Row old = CurrentRow();
    Cancel();
    m_window.clear();
    m_pos = -1;
    if (!StepFrom(old, Direction::Forward) && !StepFrom(old, Direction::Backward))
        ShowNothing();
    else
        m_eof = m_bof = false;
    Notify(DatasetEvent::AfterScroll);
    throw Error("Der Datensatz wurde inzwischen von einem anderen Arbeitsplatz gelöscht "
                "(Tabelle " + m_fileName + "). Die Änderung wurde nicht gespeichert.");
}

void Table::DoDelete()
{
    const Row old = CurrentRow();
    const std::string sql = "DELETE FROM " + m_sqlName + " WHERE "
        + m_connection.Engine().RowIdColumn() + " = ?";
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    Statement& stmt = m_connection.Cached(sql);
    stmt.Bind(1, Value(old.rowid));
    m_connection.CountWrite();
    stmt.Step();
    stmt.Reset();
    scope.Commit();
    m_countCache.reset();
    m_window.clear();
    m_pos = -1;
    if (StepFrom(old, Direction::Forward)) {
        m_eof = m_bof = false;
        return;
    }
    if (StepFrom(old, Direction::Backward)) {
        m_eof = true; // the last row went: we stand past the end
        m_bof = false;
        return;
    }
    ShowNothing();
}

void Table::EmptyTable()
{
    if (Active() && Editing())
        Cancel();
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    m_connection.CountWrite();
    m_connection.Engine().Exec("DELETE FROM " + QuoteIdentifier(TableNameOf(m_fileName)));
    scope.Commit();
    m_countCache.reset();
    if (Active())
        First();
}

} // namespace kavor::db
