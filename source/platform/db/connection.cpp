#include "db/connection.h"

#include "db/dataset.h"
#include "db/names.h"
#include "db/sqlite_backend.h"

#include <algorithm>
#include <cctype>

namespace kavor::db {

std::string TableNameOf(std::string_view fileName)
{
    std::string name = LowerAscii(fileName);
    if (name.size() > 4 && name.ends_with(".adt"))
        name.resize(name.size() - 4);
    return name;
}

// Splits a batch at ";" outside quotes and comments; blank statements are dropped.
static std::vector<std::string> SplitBatch(std::string_view batch)
{
    std::vector<std::string> out;
    std::string current;
    char quote = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        const char c = batch[i];
        if (quote) {
            current += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            current += c;
        } else if (c == '-' && i + 1 < batch.size() && batch[i + 1] == '-') {
            while (i < batch.size() && batch[i] != '\n')
                ++i;
            current += '\n';
        } else if (c == ';') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(current);
    std::erase_if(out, [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
    });
    return out;
}

Connection::Connection() = default;

Connection::~Connection()
{
    Disconnect();
}

void Connection::Connect()
{
    if (m_backend)
        return;
    if (!m_serverTypes.local)
        throw Error("Datenbankfehler: Der Servertyp Remote/Internet wird von diesem Programm "
                    "nicht unterstützt");
    if (m_connectPath.empty())
        throw Error("Datenbankfehler: kein Datenverzeichnis angegeben");
    const auto file = m_connectPath / DatabaseFileName;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw Error("Die Datenbank " + file.string() + " wurde nicht gefunden");
    m_backend = OpenSqlite(file, false);
}

void Connection::CreateDatabase(const std::filesystem::path& folder)
{
    Disconnect();
    std::filesystem::create_directories(folder);
    const auto file = folder / DatabaseFileName;
    if (std::filesystem::exists(file))
        throw Error("Im Verzeichnis " + folder.string() + " besteht bereits eine Datenbank");
    m_connectPath = folder;
    m_backend = OpenSqlite(file, true);
}

void Connection::Disconnect()
{
    // Tables close themselves (and unregister); copy because Close() edits the list.
    const auto datasets = m_datasets;
    for (Dataset* d : datasets)
        d->Close();
    m_statements.clear();
    if (m_backend && m_transactionDepth > 0) {
        try {
            m_backend->Rollback();
        } catch (const Error&) {
        }
    }
    m_transactionDepth = 0;
    m_backend.reset();
}

Backend& Connection::Engine()
{
    Connect();
    return *m_backend;
}

Statement& Connection::Cached(const std::string& sql)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end())
        it = m_statements.emplace(sql, Engine().Prepare(sql)).first;
    it->second->Reset();
    return *it->second;
}

void Connection::CountWrite()
{
    if (m_failAfter > 0 && --m_failAfter == 0)
        throw Error("Datenbankfehler: Schreibfehler (Testfall)");
    ++m_changeCount;
}

void Connection::Register(Dataset* dataset)
{
    if (std::find(m_datasets.begin(), m_datasets.end(), dataset) == m_datasets.end())
        m_datasets.push_back(dataset);
}

void Connection::Unregister(Dataset* dataset)
{
    std::erase(m_datasets, dataset);
}

bool Connection::TableExists(std::string_view fileName)
{
    return Engine().TableExists(TableNameOf(fileName));
}

std::vector<std::string> Connection::ListTables()
{
    auto names = Engine().ListTables();
    for (auto& n : names)
        n += ".adt";
    return names;
}

std::vector<ColumnInfo> Connection::Columns(std::string_view fileName)
{
    return Engine().Columns(TableNameOf(fileName));
}

std::vector<IndexDef> Connection::Indexes(std::string_view fileName)
{
    return Engine().Indexes(TableNameOf(fileName));
}

void Connection::CreateTable(const TableDef& def)
{
    CountWrite();
    Engine().CreateTable(def, def.file.starts_with("#"));
    m_statements.clear();
}

void Connection::DropTable(std::string_view fileName)
{
    CountWrite();
    std::string name = TableNameOf(fileName);
    Engine().Exec("DROP TABLE IF EXISTS \"" + name + "\"");
    m_statements.clear();
}

void Connection::ExecSQL(std::string_view batch)
{
    Backend& engine = Engine();
    // Cached statements may hold the old shape of a table that the batch changes.
    m_statements.clear();
    for (const auto& statement : SplitBatch(batch)) {
        CountWrite();
        engine.Exec(statement);
    }
}

void Connection::BeginTransaction()
{
    if (m_transactionDepth++ == 0)
        Engine().Begin();
}

void Connection::Commit()
{
    if (m_transactionDepth == 0)
        return;
    if (--m_transactionDepth == 0)
        Engine().Commit();
}

void Connection::Rollback()
{
    if (m_transactionDepth == 0)
        return;
    m_transactionDepth = 0;
    ++m_changeCount;
    Engine().Rollback();
    for (Dataset* d : m_datasets)
        if (d->Active() && !d->Editing())
            d->Refresh();
}

std::string Connection::ClientVersion()
{
    return Engine().VersionText();
}

Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.BeginTransaction();
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_connection.Rollback();
    } catch (...) {
    }
}

void Transaction::Commit()
{
    m_done = true;
    m_connection.Commit();
}

} // namespace kavor::db
