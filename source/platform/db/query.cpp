/*
 * Runs a query's text on the connection's engine, reads every resulting row into memory, and gives
 * each column a type from its declared type or from its first non-null value. The rows are then
 * served as a read-only dataset. Navigation only moves an index over the stored rows, and a
 * bookmark is the row's index plus one. Open registers the query with the connection, and both
 * DoClose and the destructor unregister it.
 */
#include "db/query.h"

#include "db/connection.h"

#include <cctype>

namespace kavor::db {

namespace {

// An expression column has no declared type: it takes the type of its first value.
FieldType TypeOfSample(const Value& sample)
{
    // A null sample, and any value that is not integer, double or bytes, falls through to Memo.
    if (sample.IsInt())
        return FieldType::Integer;
    if (sample.IsDouble())
        return FieldType::Double;
    if (sample.IsBytes())
        return FieldType::Blob;
    return FieldType::Memo;
}

} // namespace

Query::Query(Connection& connection)
    : Dataset("Query")
    , m_connection(connection)
{
}

Query::~Query()
{
    // Exceptions from Close are swallowed so that Unregister below still runs during destruction.
    try {
        Close();
    } catch (...) {
    }
    m_connection.Unregister(this);
}

void Query::SetSQL(std::string text)
{
    if (Active())
        Close();
    m_sql = std::move(text);
}

void Query::Open()
{
    if (Active())
        return;
    if (m_sql.empty())
        throw Error("Die Abfrage hat keinen Text");
    m_rows.clear();
    // Everything before the last statement runs first (a script may prepare a temporary table).
    std::string text = m_sql;
    // Trailing blanks and semicolons are cut so that a closing ";" does not leave an empty last
    // statement. For example, "CREATE TEMP TABLE t(a); SELECT a FROM t;\n" splits into "CREATE
    // TEMP TABLE t(a)" and " SELECT a FROM t".
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
        text.pop_back();
    std::string last = text;
    char quote = 0;
    size_t split = std::string::npos;
    // Splits at the last semicolon outside single or double quotes, so a ";" inside a string
    // literal does not end a statement.
    for (size_t i = 0; i < text.size(); ++i) {
        if (quote) {
            if (text[i] == quote)
                quote = 0;
        } else if (text[i] == '\'' || text[i] == '"') {
            quote = text[i];
        } else if (text[i] == ';') {
            split = i;
        }
    }
    if (split != std::string::npos) {
        // The earlier statements run without the parameters, which are bound only to the last
        // statement.
        m_connection.ExecSQL(text.substr(0, split));
        last = text.substr(split + 1);
    }
    auto stmt = m_connection.Engine().Prepare(last);
    for (size_t i = 0; i < m_params.size(); ++i)
        stmt->Bind(static_cast<int>(i + 1), m_params[i]);
    const int n = stmt->ColumnCount();
    std::vector<Value> firstValues(static_cast<size_t>(n));
    while (stmt->Step()) {
        std::vector<Value> row;
        row.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            row.push_back(stmt->Column(i));
        m_rows.push_back(std::move(row));
    }
    std::vector<FieldDef> defs;
    for (int i = 0; i < n; ++i) {
        // Looked at where it is: a copy of a large value would double its memory.
        static const Value none;
        // The sample starts as a null value, so a column whose values are all null (or a result
        // with no rows) gets Memo unless its declared type maps.
        const Value* sample = &none;
        for (const auto& r : m_rows)
            if (!r[static_cast<size_t>(i)].IsNull()) {
                sample = &r[static_cast<size_t>(i)];
                break;
            }
        FieldDef def;
        def.name = stmt->ColumnName(i);
        // A declared column type the engine recognises wins, and the sample decides only for
        // expression columns.
        def.type = m_connection.Engine()
                       .TypeOfDeclared(stmt->ColumnDeclType(i), false, def.size)
                       .value_or(TypeOfSample(*sample));
        defs.push_back(def);
    }
    BuildFields(defs);
    m_connection.Register(this);
    SetState(DatasetState::Browse);
    First();
    Notify(DatasetEvent::AfterOpen);
}

void Query::ExecSQL()
{
    if (Active())
        Close();
    m_connection.ExecSQL(m_sql);
}

void Query::Show(int index)
{
    // The position is stored even when out of range, and then no row is shown. Row numbers handed
    // on are one-based.
    m_pos = index;
    if (index < 0 || index >= static_cast<int>(m_rows.size())) {
        SetCurrentRow(std::nullopt, 0);
        return;
    }
    SetCurrentRow(m_rows[static_cast<size_t>(index)], index + 1);
}

void Query::First()
{
    // With no rows, the position becomes -1 and both BOF and EOF are set.
    Show(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
    Notify(DatasetEvent::AfterScroll);
}

void Query::Last()
{
    Show(static_cast<int>(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
    Notify(DatasetEvent::AfterScroll);
}

void Query::Next()
{
    // At the last row, only EOF is set. The position stays and no scroll event fires.
    if (m_pos + 1 >= static_cast<int>(m_rows.size())) {
        m_eof = true;
        return;
    }
    Show(m_pos + 1);
    m_bof = m_eof = false;
    Notify(DatasetEvent::AfterScroll);
}

void Query::Prior()
{
    if (m_pos <= 0) {
        m_bof = true;
        return;
    }
    Show(m_pos - 1);
    m_bof = m_eof = false;
    Notify(DatasetEvent::AfterScroll);
}

void Query::Refresh()
{
    if (!Active())
        return;
    const int pos = m_pos;
    Close();
    Open();
    // Reopening already moved to the first row, so the old position is restored only if the new
    // result still has that many rows.
    if (pos >= 0 && pos < static_cast<int>(m_rows.size()))
        Show(pos);
    Notify(DatasetEvent::AfterRefresh);
}

void Query::GotoBookmark(Bookmark bookmark)
{
    // Bookmarks are 1 to the row count, so bookmark 3 shows index 2.
    if (bookmark < 1 || bookmark > static_cast<Bookmark>(m_rows.size()))
        throw Error("Der Datensatz wurde nicht gefunden (Abfrage)");
    Show(static_cast<int>(bookmark - 1));
    m_bof = m_eof = false;
    Notify(DatasetEvent::AfterScroll);
}

std::vector<Bookmark> Query::ViewBookmarks()
{
    std::vector<Bookmark> out(m_rows.size());
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<Bookmark>(i + 1);
    return out;
}

std::optional<std::vector<Value>> Query::LoadRow(Bookmark bookmark)
{
    if (bookmark < 1 || bookmark > static_cast<Bookmark>(m_rows.size()))
        return std::nullopt;
    return m_rows[static_cast<size_t>(bookmark - 1)];
}

void Query::DoClose()
{
    m_rows.clear();
    m_pos = -1;
    m_connection.Unregister(this);
}

void Query::DoPost()
{
    throw Error("Eine Abfrage kann nicht geändert werden");
}

void Query::DoDelete()
{
    throw Error("Eine Abfrage kann nicht geändert werden");
}

} // namespace kavor::db
