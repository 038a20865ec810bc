#include "db/table.h"

#include "db/connection.h"
#include "db/names.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kavor::db {

namespace {

std::string VanishedText(const std::string& fileName)
{
    return "Der Datensatz wurde inzwischen von einem anderen Arbeitsplatz gelöscht (Tabelle "
        + fileName + ").";
}

constexpr int FindPage = 1;   // a FindKey usually reads one row, or walks a short range
constexpr int FirstPage = 32; // enough for a person's month of bookings in one read
constexpr int MaxPage = 256;

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int more = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(more) >= text.size())
            return false;
        for (int k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// A text both engines keep as it was written: the server refuses a zero byte and broken UTF-8,
// the embedded engine would keep them; so neither takes them.
void CheckStorableText(const FieldDef& field, const Value& value)
{
    if (!value.IsText() || (field.type != FieldType::Char && field.type != FieldType::Memo))
        return;
    const std::string& text = value.Text();
    if (text.find('\0') != std::string::npos)
        throw Error("Der Text im Feld " + field.name
                    + " enthält ein Nullzeichen und kann nicht gespeichert werden");
    if (!IsUtf8(text))
        throw Error("Der Text im Feld " + field.name
                    + " enthält ungültige Zeichen und kann nicht gespeichert werden");
}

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
    m_allColumns = columns;
    m_anyDefault = std::any_of(columns.begin(), columns.end(),
                               [](const ColumnInfo& c) { return c.hasDefault; });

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
    m_stale = false;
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
    ViewChanged();
    const std::vector<ColumnInfo>& all = m_allColumns;
    for (const auto& name : SplitFieldList(m_indexSpec)) {
        int slot = -1;
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (EqualNoCase(m_columns[i].name, name))
                slot = static_cast<int>(i);
        if (slot < 0) {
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
    m_storageKinds.clear();
    for (const auto* list : {&m_columns, &m_hidden})
        for (const auto& c : *list) {
            const auto it = std::find_if(all.begin(), all.end(),
                                         [&](const ColumnInfo& i) { return EqualNoCase(i.name, c.name); });
            m_storageKinds.push_back(
                m_connection.Engine().StorageKind(it != all.end() ? it->declared : std::string()));
        }
    if (!RangeFitsIndex()) {
        m_range.reset();
        m_countCache.reset();
    }
}

// Whether the range's values were made for the leading fields of the index resolved now. A
// range made before any index was known is taken as it is.
bool Table::RangeFitsIndex() const
{
    if (!m_range)
        return true;
    const auto& fields = m_range->fields;
    if (fields.size() > m_keyDefs.size())
        return false;
    for (size_t i = 0; i < fields.size(); ++i)
        if (!EqualNoCase(fields[i], m_keyDefs[i].name))
            return false;
    return true;
}

void Table::SwitchIndex(std::string fields)
{
    std::string old = std::exchange(m_indexSpec, std::move(fields));
    try {
        ResolveIndex();
    } catch (...) {
        m_indexSpec = std::move(old);
        ResolveIndex();
        throw;
    }
    m_countCache.reset();
    DropWindow();
}

void Table::SetIndexFieldNames(std::string fields)
{
    if (fields == m_indexSpec)
        return;
    if (!Active()) {
        m_indexSpec = std::move(fields);
        // Opened before: the key fields follow at once, so that a range set before the next
        // open is made for them (and one made for the old index goes).
        if (!m_columns.empty()) {
            try {
                ResolveIndex();
            } catch (...) {
                m_keyDefs.clear(); // Open resolves again, with the table as it is then
                m_keySlots.clear();
            }
        }
        return;
    }
    if (Editing())
        Post();
    const auto keep = HasRow() ? std::optional<Bookmark>(CurrentBookmark()) : std::nullopt;
    SwitchIndex(std::move(fields));
    Notify(DatasetEvent::AfterViewChange);
    if (keep)
        Reposition(*keep);
    else
        First();
}

void Table::SetIndexAndRange(std::string fields, std::vector<Value> start, std::vector<Value> end)
{
    if (!Active()) {
        SetIndexFieldNames(std::move(fields));
        SetRange(std::move(start), std::move(end));
        return;
    }
    const size_t width = SplitFieldList(fields).size();
    if (start.size() > width || end.size() > width)
        throw Error("Der Bereich nennt mehr Felder als der Index " + fields + " der Tabelle "
                    + m_fileName);
    if (Editing())
        Post();
    // A value the index's field cannot hold, or a view that cannot be read: index and range
    // stay as they were.
    ChangeView([&] {
        if (fields != m_indexSpec)
            SwitchIndex(std::move(fields));
        m_range = MakeRange(start, end);
    });
}

// A list asks for another view and shows what it reads: while that cannot be read (another
// workstation keeps the database busy and the read's wait is given up, or any failure), the
// table keeps the view and the rows it had, so that the list goes on showing what it showed and
// never a view it could not read. Listeners hear of the new view once its first rows are read.
void Table::ChangeView(const std::function<void()>& change)
{
    if (Editing())
        Post();
    struct Before
    {
        std::string indexSpec;
        std::optional<Range> range;
        std::string filter;
        bool filtered;
        WindowState window;
        std::optional<std::int64_t> count;
        std::uint64_t countStamp;
    };
    const Before before{
        m_indexSpec,
        m_range,
        m_filter,
        m_filtered,
        {m_window, m_pos, m_windowStamp, m_windowSerial, m_windowAtStart, m_windowAtEnd},
        m_countCache,
        m_countStamp};
    const auto putBack = [&] {
        if (m_indexSpec != before.indexSpec)
            SwitchIndex(before.indexSpec);
        m_range = before.range;
        m_filter = before.filter;
        m_filtered = before.filtered;
        ViewChanged();
        m_window = before.window.window;
        m_pos = before.window.pos;
        m_windowStamp = before.window.stamp;
        m_windowSerial = before.window.serial;
        m_windowAtStart = before.window.atStart;
        m_windowAtEnd = before.window.atEnd;
        m_countCache = before.count;
        m_countStamp = before.countStamp;
    };
    try {
        change();
        m_countCache.reset();
        ViewChanged();
        ReadEnd(Direction::Forward);
    } catch (...) {
        putBack();
        throw;
    }
    Notify(DatasetEvent::AfterViewChange);
    Notify(DatasetEvent::AfterScroll);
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

// The view's condition is made again only when the view changes; statements stay while its
// text does (a new range of the same shape keeps them).
void Table::ViewChanged()
{
    m_keyMemo.reset();
    m_emptyView.reset();
    m_viewValid = false;
    m_windowAtStart = false;
}

void Table::EnsureView()
{
    if (m_viewValid)
        return;
    std::vector<Value> params[3];
    std::string sql[3];
    m_rangeEqual = 0;
    m_rangeWidth = 0;
    for (int bounds = 0; bounds < 3; ++bounds)
        sql[bounds] = ViewCondition(params[bounds], bounds, &m_rangeEqual, &m_rangeWidth);
    if (m_selectPrefix.empty()) {
        m_selectPrefix = "SELECT " + SelectList() + " FROM " + m_sqlName + " WHERE ";
        const Backend& engine = m_connection.Engine();
        for (const bool descending : {false, true}) {
            const char* dir = engine.OrderWord(descending);
            std::string order = " ORDER BY ";
            for (const auto& k : m_keyDefs)
                order += QuoteIdentifier(k.name) + dir + ", ";
            // The row number is never empty: plain order, as the indexes hold it.
            order += engine.RowIdColumn() + (descending ? " DESC" : " ASC") + " LIMIT ?";
            m_orderSuffix[descending ? 1 : 0] = std::move(order);
        }
        m_slots.clear();
    }
    if (sql[2] != m_viewSql || sql[1] != m_viewSqlVariant[1] || sql[0] != m_viewSqlVariant[0]) {
        m_slots.clear();
        m_viewSql = sql[2];
        for (int bounds = 0; bounds < 3; ++bounds)
            m_viewSqlVariant[bounds] = std::move(sql[bounds]);
    }
    m_viewParams = params[2];
    for (int bounds = 0; bounds < 3; ++bounds)
        m_viewParamsVariant[bounds] = std::move(params[bounds]);
    m_viewValid = true;
}

Statement& Table::Prepared(std::uint64_t shape, const std::function<std::string()>& sql)
{
    return Reuse(m_slots[shape], sql);
}

// The slot's statement, made from `sql` the first time and again after the connection dropped
// its statements.
Statement& Table::Reuse(Slot& slot, const std::function<std::string()>& sql)
{
    const auto generation = m_connection.StatementGeneration();
    if (!slot.statement || slot.generation != generation) {
        if (slot.sql.empty())
            slot.sql = sql();
        slot.statement = &m_connection.Cached(slot.sql);
        slot.generation = generation;
    } else {
        slot.statement->Reset();
    }
    return *slot.statement;
}

// `bounds`: 2 both ends of the range, 1 its end only, 0 neither (the leading equal fields stay).
std::string Table::ViewCondition(std::vector<Value>& params, int bounds, size_t* equal,
                                 size_t* width) const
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
        if (equal)
            *equal = eq;
        if (width)
            *width = std::min(std::max(start.size(), end.size()), m_keyDefs.size());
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
        if (bounds >= 2)
            bound(start, ">=");
        if (bounds >= 1)
            bound(end, "<=");
    }
    if (m_master) {
        if (!m_master->Active() || m_master->IsEmpty()) {
            add("FALSE");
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
    return cond.empty() ? "TRUE" : cond;
}

namespace {

// Shapes of the statements a table keeps (see Table::Prepared): the kind of read in the top
// bits, then what decides the text.
constexpr std::uint64_t ShapePlain = 1ull << 56;
constexpr std::uint64_t ShapeAfter = 2ull << 56;
constexpr std::uint64_t ShapeKey = 3ull << 56;
constexpr std::uint64_t ShapeNearest = 4ull << 56;
constexpr std::uint64_t ShapeCount = 5ull << 56;
constexpr std::uint64_t ShapeRowId = 6ull << 56;
constexpr std::uint64_t ShapeDelete = 7ull << 56;
constexpr std::uint64_t ShapeBookmarks = 8ull << 56;

} // namespace

// Rows strictly after (or before) `from` in index order, the row number breaking ties; empty
// values sort first, as in the engine's ORDER BY. Read as a sequence of conditions each of
// which the engine seeks in the index, in index order, until `limit` rows are there: with k1..kn
// equal and the row number after; with k1..ki equal and k(i+1) after, for i = n-1 down to 0.
// Forward, the terms up to the first empty key value fold into one row-value comparison. A key
// field the program never writes (empty in every row) thus costs a seek, never a scan.
std::vector<Table::Row> Table::FetchAfter(const Row& from, Direction direction, int limit)
{
    const auto key = KeyOf(from);
    const size_t n = key.size();
    const bool forward = direction == Direction::Forward;
    std::uint64_t nulls = 0;
    for (size_t i = 0; i < n && i < 32; ++i)
        if (key[i].IsNull())
            nulls |= 1ull << i;
    size_t firstNull = 0;
    while (firstNull < n && !key[firstNull].IsNull())
        ++firstNull;
    // The range holds the first fields equal: they need no condition, and a term that would
    // change one of them finds nothing.
    EnsureView();
    const size_t fixed = std::min(m_rangeEqual, firstNull);

    // One term: k1..k(equal) as in the key, then `op` on the next field (or the row number).
    enum class Op { Greater, Less, IsNull, RowValue };
    struct Term
    {
        size_t equal;
        Op op;
    };
    std::vector<Term> terms;
    if (forward && firstNull == n)
        terms.push_back({n, Op::RowValue}); // one comparison, the row number included
    else
        terms.push_back({n, forward ? Op::Greater : Op::Less});
    for (size_t i = n; i-- > fixed;) {
        if (forward) {
            if (i < firstNull)
                break; // folded below
            terms.push_back({i, Op::Greater});
        } else if (!key[i].IsNull()) {
            terms.push_back({i, Op::Less});
            terms.push_back({i, Op::IsNull});
        }
    }
    if (forward && firstNull > fixed && firstNull < n)
        terms.push_back({firstNull, Op::RowValue});

    const std::string rowid = m_connection.Engine().RowIdColumn();
    std::vector<Row> out;
    for (const Term& term : terms) {
        if (static_cast<int>(out.size()) >= limit)
            break;
        std::vector<Value> params;
        const size_t eq = term.op == Op::RowValue ? fixed : term.equal;
        for (size_t j = fixed; j < eq; ++j)
            if (!key[j].IsNull())
                params.push_back(key[j]);
        if (term.op == Op::RowValue) {
            for (size_t j = fixed; j < term.equal; ++j)
                params.push_back(key[j]);
            if (term.equal == n)
                params.push_back(Value(from.rowid));
        } else if (term.equal == n) {
            params.push_back(Value(from.rowid));
        } else if (term.op != Op::IsNull && !key[term.equal].IsNull()) {
            params.push_back(key[term.equal]);
        }
        const std::uint64_t shape = ShapeAfter | (static_cast<std::uint64_t>(term.op) << 48)
            | (static_cast<std::uint64_t>(term.equal) << 40)
            | (static_cast<std::uint64_t>(fixed) << 32) | nulls;
        auto text = [&]() {
            std::string cond;
            auto add = [&](const std::string& part) { cond += (cond.empty() ? "" : " AND ") + part; };
            if (term.op == Op::RowValue) {
                std::string lhs, rhs;
                for (size_t j = fixed; j < term.equal; ++j) {
                    lhs += (j > fixed ? ", " : "") + QuoteIdentifier(m_keyDefs[j].name);
                    rhs += j > fixed ? ", ?" : "?";
                }
                if (term.equal == n) {
                    lhs += (n > fixed ? ", " : "") + rowid;
                    rhs += n > fixed ? ", ?" : "?";
                }
                const bool single = term.equal - fixed == 1 && term.equal < n;
                add(single ? lhs + " > ?" : "(" + lhs + ") > (" + rhs + ")");
                return cond;
            }
            for (size_t j = fixed; j < eq; ++j)
                add(QuoteIdentifier(m_keyDefs[j].name) + (key[j].IsNull() ? " IS NULL" : " = ?"));
            if (term.equal == n) {
                add(rowid + (forward ? " > ?" : " < ?"));
            } else {
                const std::string col = QuoteIdentifier(m_keyDefs[term.equal].name);
                if (term.op == Op::IsNull)
                    add(col + " IS NULL");
                else if (key[term.equal].IsNull())
                    add(col + " IS NOT NULL");
                else
                    add(col + (term.op == Op::Greater ? " > ?" : " < ?"));
            }
            return cond;
        };
        // Rows after a row of the view are after the range's start, and a term that holds every
        // field of the range's bounds equal to the row's is within them: bounds left in would
        // let the engine walk the range instead of seeking the row (it has no statistics).
        const int bounds = term.op != Op::RowValue && term.equal >= m_rangeWidth ? 0
            : forward                                                        ? 1
                                                                             : 2;
        auto rows = Fetch(shape, text, params, direction, limit - static_cast<int>(out.size()),
                          bounds);
        for (auto& r : rows)
            out.push_back(std::move(r));
    }
    return out;
}

std::vector<Value> Table::KeyOf(const Row& row) const
{
    std::vector<Value> key;
    key.reserve(m_keySlots.size());
    for (int slot : m_keySlots)
        key.push_back(row.values[static_cast<size_t>(slot)]);
    return key;
}

void Table::ReadRow(Statement& stmt, Row& row) const
{
    const Value id = stmt.Column(0);
    row.rowid = id.IsInt() ? id.Int() : 0;
    const int width = static_cast<int>(m_columns.size() + m_hidden.size());
    row.values.clear();
    row.values.reserve(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        row.values.push_back(stmt.Column(i + 1));
}

std::vector<Table::Row> Table::Fetch(std::uint64_t shape,
                                     const std::function<std::string()>& extraText,
                                     const std::vector<Value>& extraParams, Direction direction,
                                     int limit, int bounds)
{
    EnsureView();
    const int dir = direction == Direction::Forward ? 0 : 1;
    const auto& viewParams = m_viewParamsVariant[bounds];
    Statement& stmt = Prepared(shape | static_cast<std::uint64_t>(dir) << 55
                                   | static_cast<std::uint64_t>(bounds) << 52,
                               [&] {
        std::string sql = m_selectPrefix + m_viewSqlVariant[bounds];
        const std::string extra = extraText ? extraText() : std::string();
        if (!extra.empty())
            sql += " AND " + extra;
        return sql + m_orderSuffix[dir];
    });
    int index = 1;
    for (const auto& p : viewParams)
        stmt.Bind(index++, p);
    for (const auto& p : extraParams)
        stmt.Bind(index++, p);
    stmt.Bind(index, Value(limit));
    std::vector<Row> rows;
    rows.reserve(static_cast<size_t>(std::min(limit, MaxPage)));
    while (stmt.Step()) {
        rows.emplace_back();
        ReadRow(stmt, rows.back());
    }
    stmt.Reset();
    m_windowStamp = m_connection.ChangeCount();
    m_windowSerial = m_connection.InTransaction() ? m_connection.TransactionSerial() : 0;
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

int Table::FirstRead() const
{
    return std::max(FirstPage, m_connection.Engine().ReadAhead());
}

// Stands on a row of the window, which stays with what is known of the view's end.
void Table::ShowAt(int pos)
{
    m_pos = pos;
    const bool atEndOfView = m_windowAtEnd;
    Show(m_window[static_cast<size_t>(pos)]);
    m_windowAtEnd = atEndOfView;
}

void Table::Show(const Row& row)
{
    m_windowAtStart = false; // the window may be another one now
    m_windowAtEnd = false;
    SetCurrentRow(std::vector<Value>(row.values.begin(),
                                     row.values.begin() + static_cast<long>(m_columns.size())),
                  row.rowid);
}

void Table::ShowNothing()
{
    SetCurrentRow(std::nullopt, 0);
    m_windowAtStart = false;
    m_window.clear();
    m_pos = -1;
    m_eof = m_bof = true;
}

void Table::DropWindow()
{
    m_windowAtStart = false;
    m_windowAtEnd = false;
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

// The rows read are still those of the database: nothing written through this connection
// since, and read in the transaction running now (no one else writes while it runs).
Table::ReadStamp Table::Now() const
{
    return {m_connection.ChangeCount(), m_connection.TransactionSerial()};
}

bool Table::StillHolds(const ReadStamp& read) const
{
    return m_connection.InTransaction() && read.changes == m_connection.ChangeCount()
        && read.transaction == m_connection.TransactionSerial();
}

bool Table::WindowCurrent() const
{
    return StillHolds({m_windowStamp, m_windowSerial});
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
    m_windowAtStart = false;
    for (;;) {
        std::vector<Row> rows;
        if (cursor) {
            rows = FetchAfter(*cursor, direction, page);
        } else if (nearest) {
            std::vector<Value> params;
            const size_t width = NearestKey(*nearest, params);
            rows = Fetch(ShapeNearest | width, [&] { return NearestCondition(width); }, params,
                         direction, page);
        } else {
            rows = Fetch(ShapePlain, nullptr, {}, direction, page);
        }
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
            m_windowAtEnd = direction == Direction::Forward && !full;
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
    const int page = std::min(MaxPage, std::max(FirstRead(), static_cast<int>(m_window.size()) * 2));
    return ReadInto(direction, &from, nullptr, page);
}

void Table::MoveToEnd(Direction direction)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Post();
    ReadEnd(direction);
    Notify(DatasetEvent::AfterScroll);
}

void Table::ReadEnd(Direction direction)
{
    // A range set a moment ago in this transaction read its first rows already.
    if (direction == Direction::Forward && m_windowAtStart && WindowCurrent()
        && !m_window.empty()) {
        ShowAt(0);
        m_windowAtStart = true;
        m_bof = true;
        m_eof = false;
        return;
    }
    // The view was found empty a moment ago in this transaction, nothing written since.
    if (m_emptyView && StillHolds(*m_emptyView)) {
        ShowNothing();
        return;
    }
    m_window.clear();
    m_pos = -1;
    if (!ReadInto(direction, nullptr, nullptr, FirstRead())) {
        ShowNothing();
        if (m_connection.InTransaction())
            m_emptyView = Now();
    } else {
        m_bof = direction == Direction::Forward;
        m_eof = !m_bof;
        m_windowAtStart = m_bof;
    }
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
        ShowAt(next);
    } else if (forward && m_pos >= 0 && next == static_cast<int>(m_window.size()) && m_windowAtEnd
               && WindowCurrent()) {
        // Read in this transaction up to the view's last row, nothing written since: no more.
        // (Outside a transaction the end is asked again: another workstation may have added.)
        atEnd = true;
        return;
    } else if (!StepFrom(CurrentRow(), direction)) {
        atEnd = true;
        return;
    }
    m_eof = false;
    m_bof = false;
    Notify(DatasetEvent::AfterScroll);
}

void Table::ForEachAcceptedRow(const std::function<void(const Row&)>& visit)
{
    std::optional<Row> cursor;
    for (;;) {
        auto rows = cursor ? FetchAfter(*cursor, Direction::Forward, MaxPage)
                           : Fetch(ShapePlain, nullptr, {}, Direction::Forward, MaxPage);
        for (const auto& r : rows)
            if (Accept(r))
                visit(r);
        if (static_cast<int>(rows.size()) < MaxPage)
            break;
        cursor = rows.back();
    }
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
        ForEachAcceptedRow([&](const Row&) { ++count; });
    } else {
        EnsureView();
        Statement& stmt = Prepared(ShapeCount, [&] {
            return "SELECT count(*) FROM " + m_sqlName + " WHERE " + m_viewSql;
        });
        for (size_t i = 0; i < m_viewParams.size(); ++i)
            stmt.Bind(static_cast<int>(i + 1), m_viewParams[i]);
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
    EnsureView();
    Statement& stmt = Prepared(ShapeRowId, [&] {
        return "SELECT " + SelectList() + " FROM " + m_sqlName + " WHERE "
            + m_connection.Engine().RowIdColumn() + " = ?";
    });
    stmt.Bind(1, Value(rowid));
    std::optional<Row> out;
    if (stmt.Step()) {
        out.emplace();
        ReadRow(stmt, *out);
    }
    stmt.Reset();
    return out;
}

void Table::Reposition(Bookmark rowid)
{
    m_window.clear();
    m_pos = -1;
    if (auto row = RowById(rowid)) {
        ShowOnly(std::move(*row));
        m_eof = m_bof = false;
        return;
    }
    // Gone already (another workstation deleted it just now): the first row, without posting,
    // since this runs inside a post.
    if (!ReadInto(Direction::Forward, nullptr, nullptr, FirstRead()))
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
            ShowOnly(std::move(*row));
        } else if (!StepFrom(old, Direction::Forward) && !StepFrom(old, Direction::Backward)) {
            ShowNothing();
        }
    }
    Notify(DatasetEvent::AfterRefresh);
    Notify(DatasetEvent::AfterScroll);
}

// The window becomes this one row, shown.
void Table::ShowOnly(Row&& row)
{
    m_window.clear();
    m_window.push_back(std::move(row));
    m_pos = 0;
    Show(m_window[0]);
    m_windowStamp = m_connection.ChangeCount();
}

void Table::GotoBookmark(Bookmark bookmark)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Post();
    // A row of the window read in this transaction, nothing written since but by this table:
    // it is as stored.
    if (WindowCurrent())
        for (size_t i = 0; i < m_window.size(); ++i)
            if (m_window[i].rowid == bookmark) {
                ShowAt(static_cast<int>(i));
                m_eof = m_bof = false;
                Notify(DatasetEvent::AfterScroll);
                return;
            }
    auto row = RowById(bookmark);
    if (!row)
        throw Error("Der Datensatz wurde nicht gefunden (Tabelle " + m_fileName + ")");
    ShowOnly(std::move(*row));
    m_eof = m_bof = false;
    Notify(DatasetEvent::AfterScroll);
}

std::optional<std::vector<Value>> Table::LoadRow(Bookmark bookmark)
{
    if (!Active())
        return std::nullopt;
    auto row = RowById(bookmark);
    if (!row)
        return std::nullopt;
    row->values.resize(m_columns.size());
    return std::move(row->values);
}

std::vector<Bookmark> Table::ViewBookmarks()
{
    std::vector<Bookmark> out;
    if (!Active())
        return out;
    if (m_filtered && m_filterRecord) {
        // Rows the program filters must be read to be known.
        ForEachAcceptedRow([&](const Row& r) { out.push_back(r.rowid); });
        return out;
    }
    EnsureView();
    Statement& stmt = Prepared(ShapeBookmarks, [&] {
        const std::string order = m_orderSuffix[0].substr(0, m_orderSuffix[0].rfind(" LIMIT"));
        return "SELECT " + m_connection.Engine().RowIdColumn() + " FROM " + m_sqlName + " WHERE "
            + m_viewSql + order;
    });
    for (size_t i = 0; i < m_viewParams.size(); ++i)
        stmt.Bind(static_cast<int>(i + 1), m_viewParams[i]);
    while (stmt.Step()) {
        const Value id = stmt.Column(0);
        out.push_back(id.IsInt() ? id.Int() : 0);
    }
    stmt.Reset();
    return out;
}

bool Table::BookmarkValid(Bookmark bookmark)
{
    return Active() && RowById(bookmark).has_value();
}

Table::Range Table::MakeRange(const std::vector<Value>& start, const std::vector<Value>& end) const
{
    Range r;
    for (size_t i = 0; i < std::max(start.size(), end.size()) && i < m_keyDefs.size(); ++i)
        r.fields.push_back(m_keyDefs[i].name);
    for (size_t i = 0; i < start.size(); ++i)
        r.start.push_back(i < m_keyDefs.size() ? ToStorage(m_keyDefs[i], start[i]) : start[i]);
    for (size_t i = 0; i < end.size(); ++i)
        r.end.push_back(i < m_keyDefs.size() ? ToStorage(m_keyDefs[i], end[i]) : end[i]);
    return r;
}

void Table::SetRange(std::vector<Value> start, std::vector<Value> end)
{
    if (start.size() > m_keyDefs.size() || end.size() > m_keyDefs.size()) {
        if (Active() || !m_indexSpec.empty())
            throw Error("Der Bereich nennt mehr Felder als der Index " + m_indexSpec + " der Tabelle "
                        + m_fileName);
    }
    if (Active()) {
        if (Editing())
            Post();
        ChangeView([&] { m_range = MakeRange(start, end); });
        return;
    }
    m_range = MakeRange(start, end);
    m_countCache.reset();
    ViewChanged();
}

void Table::CancelRange()
{
    if (!m_range)
        return;
    if (Active()) {
        ChangeView([&] { m_range.reset(); });
        return;
    }
    m_range.reset();
    m_countCache.reset();
    ViewChanged();
}

void Table::SetFilter(std::string condition)
{
    if (Active() && m_filtered) {
        ChangeView([&] { m_filter = std::move(condition); });
        return;
    }
    m_filter = std::move(condition);
    m_countCache.reset();
    ViewChanged();
}

void Table::SetFiltered(bool filtered)
{
    if (m_filtered == filtered)
        return;
    if (Active()) {
        ChangeView([&] { m_filtered = filtered; });
        return;
    }
    m_filtered = filtered;
    m_countCache.reset();
    ViewChanged();
}

void Table::SetFilterRecord(std::function<bool(Dataset&)> accept)
{
    m_filterRecord = std::move(accept);
    m_countCache.reset();
    ViewChanged();
}

void Table::SetMasterLink(Dataset* master, std::vector<std::string> masterFields,
                          std::vector<std::string> detailFields)
{
    if (m_master && m_masterListener)
        m_master->Unsubscribe(m_masterListener);
    m_master = master;
    m_masterListener = 0;
    ViewChanged();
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
    ViewChanged();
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
    std::vector<Value> params;
    std::uint64_t nulls = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        Value stored = ToStorage(m_keyDefs[i], key[i]);
        if (stored.IsNull())
            nulls |= 1ull << std::min<size_t>(i, 31);
        else
            params.push_back(std::move(stored));
    }
    // The same key asked again in this transaction, nothing written since: the answer stands.
    const bool memo = m_keyMemo && !(m_filterRecord && m_filtered) && StillHolds(m_keyMemo->read)
        && m_keyMemo->nulls == nulls && m_keyMemo->key == params;
    if (memo && !m_keyMemo->found)
        return false;
    if (memo && m_window.size() == 1 && m_window[0].rowid == m_keyMemo->rowid) {
        m_pos = 0;
        Show(m_window[0]);
        m_eof = m_bof = false;
        Notify(DatasetEvent::AfterScroll);
        return true;
    }
    const auto text = [&] {
        std::string cond;
        for (size_t i = 0; i < key.size(); ++i)
            cond += (i ? " AND " : "") + QuoteIdentifier(m_keyDefs[i].name)
                + ((nulls >> std::min<size_t>(i, 31)) & 1 ? " IS NULL" : " = ?");
        return cond;
    };
    auto rows = Fetch(ShapeKey | key.size() << 32 | nulls, text, params, Direction::Forward,
                      m_filterRecord && m_filtered ? MaxPage : FindPage);
    KeyMemo answer{params, nulls, false, 0, Now()};
    for (auto& r : rows) {
        if (!Accept(r))
            continue;
        m_window.clear();
        m_window.push_back(std::move(r));
        m_pos = 0;
        Show(m_window[0]);
        m_eof = m_bof = false;
        answer.found = true;
        answer.rowid = m_window[0].rowid;
        m_keyMemo = std::move(answer);
        Notify(DatasetEvent::AfterScroll);
        return true;
    }
    m_keyMemo = std::move(answer);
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
    if (ReadInto(Direction::Forward, nullptr, &probe, FirstRead())) {
        m_eof = m_bof = false;
        Notify(DatasetEvent::AfterScroll);
        return;
    }
    Last();
    m_eof = true;
}

// The leading key values of `probe` that a nearest search compares (the first m_nearestWidth,
// up to the first empty one: everything is at or after an empty value); their number.
size_t Table::NearestKey(const Row& probe, std::vector<Value>& params) const
{
    size_t width = 0;
    for (; width < m_nearestWidth; ++width) {
        const Value& v = probe.values[static_cast<size_t>(m_keySlots[width])];
        if (v.IsNull())
            break;
        params.push_back(v);
    }
    return width;
}

// Rows whose first `width` key fields are at or after the values given.
std::string Table::NearestCondition(size_t width) const
{
    std::string lhs, rhs;
    for (size_t i = 0; i < width; ++i) {
        lhs += (i ? ", " : "") + QuoteIdentifier(m_keyDefs[i].name);
        rhs += i ? ", ?" : "?";
    }
    return width == 0 ? "TRUE" : "(" + lhs + ") >= (" + rhs + ")";
}

namespace {

// The engine's order of values in one column: empty first, numbers, texts (by their bytes),
// bytes.
int CompareValues(const Value& a, const Value& b)
{
    auto rank = [](const Value& v) {
        return v.IsNull() ? 0 : v.IsInt() || v.IsDouble() ? 1 : v.IsText() ? 2 : 3;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b) ? -1 : 1;
    if (a.IsNull())
        return 0;
    if (a.IsInt() && b.IsInt())
        return a.Int() < b.Int() ? -1 : a.Int() > b.Int() ? 1 : 0;
    if (rank(a) == 1) {
        const double x = a.IsInt() ? static_cast<double>(a.Int()) : a.Double();
        const double y = b.IsInt() ? static_cast<double>(b.Int()) : b.Double();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.IsText())
        return a.Text().compare(b.Text()) < 0 ? -1 : a.Text() == b.Text() ? 0 : 1;
    return a.Blob() < b.Blob() ? -1 : a.Blob() == b.Blob() ? 0 : 1;
}

} // namespace

// A write statement by the columns it names ('I' or 'U', then one mark per column): made once.
Statement& Table::WriteStatement(const std::string& shape, const std::function<std::string()>& sql)
{
    return Reuse(m_writeSlots[shape], sql);
}

// The row as the engine now holds it, made from what was written instead of read back: the
// written values as the engine stores them, the row number as an AutoInc value. Nothing when
// that cannot be told (a column the engine fills, a conversion it alone knows).
std::optional<Table::Row> Table::StoredRow(const Row& base, bool inserted) const
{
    if (inserted && m_anyDefault)
        return std::nullopt;
    Row row = base;
    Backend& engine = m_connection.Engine();
    for (size_t i = 0; i < row.values.size(); ++i) {
        if (i < m_columns.size() && m_columns[i].type == FieldType::AutoInc && inserted) {
            row.values[i] = Value(row.rowid);
            continue;
        }
        auto stored = engine.AsStored(m_storageKinds[i], row.values[i]);
        if (!stored)
            return std::nullopt;
        row.values[i] = std::move(*stored);
    }
    return row;
}

void Table::DoPost()
{
    const auto& buffer = Buffer();
    const auto& modified = Modified();
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (State() == DatasetState::Insert || modified[i])
            CheckStorableText(m_columns[i], buffer[i]);
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    if (State() == DatasetState::Insert) {
        std::string shape = "I";
        std::vector<Value> params;
        for (size_t i = 0; i < m_columns.size(); ++i) {
            const bool named = m_columns[i].type != FieldType::AutoInc && !buffer[i].IsNull();
            shape += named ? '1' : '0';
            if (named)
                params.push_back(buffer[i]);
        }
        Statement& stmt = WriteStatement(shape, [&] {
            std::string cols, marks;
            for (size_t i = 0; i < m_columns.size(); ++i) {
                if (shape[i + 1] == '0')
                    continue;
                cols += (cols.empty() ? "" : ", ") + QuoteIdentifier(m_columns[i].name);
                marks += marks.empty() ? "?" : ", ?";
            }
            return cols.empty() ? "INSERT INTO " + m_sqlName + " DEFAULT VALUES"
                                : "INSERT INTO " + m_sqlName + " (" + cols + ") VALUES (" + marks + ")";
        });
        for (size_t i = 0; i < params.size(); ++i)
            stmt.Bind(static_cast<int>(i + 1), params[i]);
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
        Row written;
        written.rowid = m_connection.Engine().LastInsertId();
        written.values = buffer;
        written.values.resize(m_columns.size() + m_hidden.size()); // undeclared: empty
        scope.Commit();
        m_countCache.reset();
        if (auto row = StoredRow(written, true))
            ShowWritten(std::move(*row));
        else
            Reposition(written.rowid);
        return;
    }
    // Only the fields written are updated, so that two windows editing other fields of one
    // row do not undo each other; and only while they still hold what this workstation read,
    // so that a save made meanwhile by another workstation is not overwritten unseen.
    const auto& original = Original();
    const Bookmark rowid = CurrentBookmark();
    // Read in this transaction, the row is as stored (no other workstation writes while it
    // runs): compared here, and no need to read it back.
    const bool current = WindowCurrent() && m_pos >= 0 && m_pos < static_cast<int>(m_window.size())
        && m_window[static_cast<size_t>(m_pos)].rowid == rowid;
    std::string shape = current ? "U" : "C";
    std::vector<Value> params;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        shape += modified[i] ? '1' : '0';
        if (modified[i])
            params.push_back(buffer[i]);
    }
    std::optional<Row> written;
    if (current) {
        written = m_window[static_cast<size_t>(m_pos)];
        for (size_t i = 0; i < m_columns.size(); ++i) {
            if (!modified[i])
                continue;
            if (CompareValues(written->values[i], original[i]) != 0)
                RefuseChangedRow();
            written->values[i] = buffer[i];
        }
    }
    bool gone = false;
    if (!params.empty()) {
        Statement& stmt = WriteStatement(shape, [&] {
            std::string sets, checks;
            for (size_t i = 0; i < m_columns.size(); ++i) {
                if (shape[i + 1] != '1')
                    continue;
                const std::string column = QuoteIdentifier(m_columns[i].name);
                sets += (sets.empty() ? "" : ", ") + column + " = ?";
                if (shape[0] == 'C')
                    checks += " AND " + column + m_connection.Engine().SameValueOperator() + "?";
            }
            return "UPDATE " + m_sqlName + " SET " + sets + " WHERE "
                + m_connection.Engine().RowIdColumn() + " = ?" + checks;
        });
        int n = 0;
        for (const Value& v : params)
            stmt.Bind(++n, v);
        stmt.Bind(++n, Value(rowid));
        if (!current)
            for (size_t i = 0; i < m_columns.size(); ++i)
                if (modified[i])
                    stmt.Bind(++n, original[i]);
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
        // A row read in this transaction is there still: the engine need not be asked, and a
        // server need not answer yet.
        if (!current && m_connection.Engine().ChangedRows() == 0) {
            gone = !RowById(rowid).has_value();
            if (!gone)
                RefuseChangedRow();
        }
        m_countCache.reset();
    } else if (!current) {
        gone = !RowById(rowid).has_value();
    }
    if (gone)
        LoseVanishedRow();
    scope.Commit();
    m_stale = false;
    if (written)
        written = StoredRow(*written, false);
    if (written && current && KeepsItsPlace(*written)) {
        // The rows read around it are as stored still: a walk that edits row after row goes
        // on without reading again.
        m_window[static_cast<size_t>(m_pos)] = std::move(*written);
        ShowAt(m_pos);
        m_windowStamp = m_connection.ChangeCount();
        m_windowSerial = m_connection.TransactionSerial();
    } else if (written) {
        ShowWritten(std::move(*written));
    } else {
        Reposition(rowid);
    }
}

bool Table::BeginPostUnit()
{
    // A busy database refuses here: nothing is written. Inside a transaction of the caller's,
    // the unit is a savepoint of it.
    m_postUnit = std::make_unique<Transaction>(m_connection);
    m_beforePost =
        WindowState{m_window, m_pos, m_windowStamp, m_windowSerial, m_windowAtStart, m_windowAtEnd};
    return true;
}

void Table::CommitPostUnit()
{
    m_beforePost.reset();
    const auto unit = std::move(m_postUnit);
    unit->Commit(); // a failed commit has rolled the unit back
}

void Table::RollbackPostUnit(bool restore) noexcept
{
    auto before = std::exchange(m_beforePost, std::nullopt);
    // Undoes the row with whatever the listeners wrote; an outer transaction of the caller's
    // stays as it was before the post.
    m_postUnit.reset();
    m_countCache.reset();
    m_keyMemo.reset();
    m_emptyView.reset();
    if (!restore || !before)
        return;
    m_stale = false;
    m_window = std::move(before->window);
    m_pos = before->pos;
    m_windowStamp = before->stamp;
    m_windowSerial = before->serial;
    m_windowAtStart = before->atStart;
    m_windowAtEnd = before->atEnd;
}

// Whether the row, written with its new values, still stands between its neighbours in the
// window (its key may have changed).
bool Table::KeepsItsPlace(const Row& row) const
{
    const auto key = KeyOf(row);
    auto before = [&](const Row& a, const std::vector<Value>& keyA, const Row& b,
                      const std::vector<Value>& keyB) {
        for (size_t i = 0; i < keyA.size(); ++i)
            if (const int c = CompareValues(keyA[i], keyB[i]); c != 0)
                return c < 0;
        return a.rowid < b.rowid;
    };
    const auto pos = static_cast<size_t>(m_pos);
    if (pos > 0 && !before(m_window[pos - 1], KeyOf(m_window[pos - 1]), row, key))
        return false;
    if (pos + 1 < m_window.size() && !before(row, key, m_window[pos + 1], KeyOf(m_window[pos + 1])))
        return false;
    return true;
}

// The row just written becomes the current one.
void Table::ShowWritten(Row row)
{
    m_window.clear();
    m_window.push_back(std::move(row));
    m_pos = 0;
    Show(m_window[0]);
    m_windowStamp = m_connection.ChangeCount();
    m_windowSerial = m_connection.InTransaction() ? m_connection.TransactionSerial() : 0;
    m_eof = m_bof = false;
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
    StandBeside(old);
    throw Error(VanishedText(m_fileName) + " Die Änderung wurde nicht gespeichert.");
}

// The cursor moves to the row after the one that is gone (else the one before, else none).
void Table::StandBeside(const Row& gone)
{
    if (!StepFrom(gone, Direction::Forward) && !StepFrom(gone, Direction::Backward))
        ShowNothing();
    else
        m_eof = m_bof = false;
    Notify(DatasetEvent::AfterScroll);
}

// The row being posted no longer holds what this workstation read: nothing is written, the
// edit stays open with the user's values, and Cancel shows the row as it is now.
void Table::RefuseChangedRow()
{
    m_stale = true;
    throw ConflictError(m_fileName, ConflictError::Kind::Post);
}

void Table::DoCancel()
{
    if (!m_stale)
        return;
    m_stale = false;
    if (State() != DatasetState::Edit || !HasRow())
        return;
    if (auto row = RowById(CurrentBookmark())) {
        ShowOnly(std::move(*row));
        m_windowSerial = m_connection.InTransaction() ? m_connection.TransactionSerial() : 0;
        m_eof = m_bof = false;
        m_reread = true;
    }
}

void Table::Cancel()
{
    m_reread = false;
    Dataset::Cancel();
    if (std::exchange(m_reread, false))
        Notify(DatasetEvent::AfterRefresh); // lists that keep a copy show the row as it is now
}

// The row to delete was changed or deleted meanwhile: nothing is deleted; the table shows the
// row as it is now (or, when it is gone, the next one) and the delete fails.
void Table::RefuseDelete(const Row& old)
{
    m_countCache.reset();
    m_window.clear();
    m_pos = -1;
    if (auto row = RowById(old.rowid)) {
        ShowOnly(std::move(*row));
        m_eof = m_bof = false;
        Notify(DatasetEvent::AfterScroll);
        throw ConflictError(m_fileName, ConflictError::Kind::Delete);
    }
    StandBeside(old);
    throw Error(VanishedText(m_fileName));
}

void Table::DoDelete()
{
    const Row old = CurrentRow();
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    // Read in this transaction: the rows around it stay as they are, the next one is known.
    const bool current = WindowCurrent() && m_pos >= 0 && m_pos < static_cast<int>(m_window.size())
        && m_window[static_cast<size_t>(m_pos)].rowid == old.rowid;
    if (current) {
        Statement& stmt = m_connection.Cached("DELETE FROM " + m_sqlName + " WHERE "
                                              + m_connection.Engine().RowIdColumn() + " = ?");
        stmt.Bind(1, Value(old.rowid));
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
    } else {
        // Otherwise the row goes only while it holds what the user saw when deciding.
        Statement& stmt = WriteStatement("D", [&] {
            std::string sql = "DELETE FROM " + m_sqlName + " WHERE "
                + m_connection.Engine().RowIdColumn() + " = ?";
            for (const auto& c : m_columns)
                sql += " AND " + QuoteIdentifier(c.name) + m_connection.Engine().SameValueOperator()
                    + "?";
            return sql;
        });
        stmt.Bind(1, Value(old.rowid));
        const auto& seen = Buffer();
        for (size_t i = 0; i < m_columns.size(); ++i)
            stmt.Bind(static_cast<int>(i + 2), seen[i]);
        m_connection.CountWrite();
        stmt.Step();
        stmt.Reset();
        if (m_connection.Engine().ChangedRows() == 0)
            RefuseDelete(old);
    }
    scope.Commit();
    m_countCache.reset();
    if (current) {
        m_window.erase(m_window.begin() + m_pos);
        if (m_pos < static_cast<int>(m_window.size())) {
            ShowAt(m_pos);
            m_windowStamp = m_connection.ChangeCount();
            m_eof = m_bof = false;
            return;
        }
    }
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

std::int64_t Table::DeleteRange()
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Cancel();
    std::int64_t deleted = 0;
    if (m_filtered && m_filterRecord) {
        for (First(); !Eof(); ++deleted)
            Delete();
        return deleted;
    }
    DeleteView();
    return m_connection.Engine().ChangedRows();
}

void Table::DeleteKeyRange(std::vector<Value> start, std::vector<Value> end)
{
    if (!Active())
        throw Error("Die Tabelle " + m_fileName + " ist nicht geöffnet");
    if (Editing())
        Cancel();
    if (m_filtered && m_filterRecord) {
        SetRange(std::move(start), std::move(end));
        DeleteRange();
        return;
    }
    m_range = MakeRange(start, end);
    m_countCache.reset();
    ViewChanged();
    Notify(DatasetEvent::AfterViewChange);
    DeleteView();
}

// The view's rows in one statement; the table stands at the (empty) end.
void Table::DeleteView()
{
    EnsureView();
    Connection::WriteScope scope(m_connection, m_fileName.starts_with("#"));
    Statement& stmt = Prepared(ShapeDelete, [&] {
        return "DELETE FROM " + m_sqlName + " WHERE " + m_viewSql;
    });
    for (size_t i = 0; i < m_viewParams.size(); ++i)
        stmt.Bind(static_cast<int>(i + 1), m_viewParams[i]);
    m_connection.CountWrite();
    stmt.Step();
    stmt.Reset();
    scope.Commit();
    m_countCache.reset();
    ShowNothing();
    Notify(DatasetEvent::AfterScroll);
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
