#include "db/connection.h"

#include "db/busy_wait.h"
#include "db/dataset.h"
#include "db/names.h"
#include "db/pg_backend.h"
#include "db/sqlite_backend.h"
#include "server_address.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace kavor::db {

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

// A connection text in the client's "key=value" form is neither a data folder nor, here, a
// server: the program names a server by its address only.
static void RefuseConnectionText(const std::filesystem::path& path)
{
    if (IsConnectionText(path.string()))
        throw Error("Datenbankfehler: Die Angabe " + MaskedAddress(path.string())
                    + " nennt den Datenbankserver in der Form „Schlüssel=Wert“; er wird als "
                      "Adresse in der Form postgresql://host:port/dbname angegeben");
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
    if (m_connectPath.empty())
        throw Error("Datenbankfehler: kein Datenverzeichnis angegeben");
    RefuseConnectionText(m_connectPath);
    // A server address needs the server type remote or internet, a data folder local.
    if (IsServerPath(m_connectPath.string())) {
        if (!m_serverTypes.remote && !m_serverTypes.internet)
            throw Error("Datenbankfehler: Für den Datenbankserver "
                        + MaskedAddress(m_connectPath.string())
                        + " ist der Servertyp Remote oder Internet nötig");
        if (m_forReports) {
            m_backend = OpenPostgresForReports(m_connectPath.string());
            m_backend->SetWatch(m_poll, m_timeLimitMs);
        } else {
            m_backend = OpenPostgres(m_connectPath.string());
        }
        if (m_busyWaitMs >= 0)
            m_backend->SetBusyWait(m_busyWaitMs);
        return;
    }
    if (!m_serverTypes.local)
        throw Error("Datenbankfehler: Für das Datenverzeichnis "
                    + MaskedAddress(m_connectPath.string()) + " ist der Servertyp Local nötig");
    const auto file = m_connectPath / DatabaseFileName;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw Error("Die Datenbank " + MaskedAddress(file.string()) + " wurde nicht gefunden");
    m_backend = m_forReports ? OpenSqliteForReports(file) : OpenSqlite(file, false);
    m_backend->SetWatch(m_poll, m_timeLimitMs);
    if (m_busyWaitMs >= 0)
        m_backend->SetBusyWait(m_busyWaitMs);
}

void Connection::SetWatch(std::function<bool()> poll, int timeLimitMs)
{
    m_poll = std::move(poll);
    m_timeLimitMs = timeLimitMs;
    if (m_backend)
        m_backend->SetWatch(m_poll, m_timeLimitMs);
}

void Connection::SetBusyWait(int milliseconds)
{
    m_busyWaitMs = milliseconds;
    if (m_backend)
        m_backend->SetBusyWait(milliseconds);
}

void Connection::CreateDatabase(const std::filesystem::path& folder)
{
    Disconnect();
    RefuseConnectionText(folder);
    if (IsServerPath(folder.string())) {
        auto backend = OpenPostgres(folder.string());
        if (!backend->ListTables().empty())
            throw Error("In der Datenbank " + MaskedAddress(folder.string())
                        + " bestehen bereits Tabellen");
        m_connectPath = folder;
        m_backend = std::move(backend);
        if (m_busyWaitMs >= 0)
            m_backend->SetBusyWait(m_busyWaitMs);
        return;
    }
    std::filesystem::create_directories(folder);
    const auto file = folder / DatabaseFileName;
    if (std::filesystem::exists(file))
        throw Error("Im Verzeichnis " + MaskedAddress(folder.string())
                    + " besteht bereits eine Datenbank");
    m_connectPath = folder;
    m_backend = OpenSqlite(file, true);
    if (m_busyWaitMs >= 0)
        m_backend->SetBusyWait(m_busyWaitMs);
}

void Connection::Disconnect()
{
    // Tables close themselves (and unregister); copy because Close() edits the list.
    const auto datasets = m_datasets;
    for (Dataset* d : datasets)
        d->Close();
    DropStatements();
    if (m_backend && m_transactionDepth > 0) {
        try {
            m_backend->Rollback();
        } catch (const Error&) {
        }
    }
    EndTransaction();
    m_backend.reset();
}

void Connection::DropStatements()
{
    m_statements.clear();
    ++m_statementGeneration;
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

bool Connection::Fails(FailAt at)
{
    int& left = m_failAfter[static_cast<int>(at)];
    return left > 0 && --left == 0;
}

void Connection::CountWrite()
{
    CheckWritable();
    if (Fails(FailAt::Write))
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

std::optional<std::int64_t> Connection::ValueBytes(std::string_view fileName,
                                                   std::string_view column, std::int64_t rowId)
{
    return Engine().ValueBytes(TableNameOf(fileName), column, rowId);
}

std::vector<IndexDef> Connection::Indexes(std::string_view fileName)
{
    return Engine().Indexes(TableNameOf(fileName));
}

// A change to a table's shape: one write, taking its turn, after which the kept statements
// (made for the old shape) are made again.
void Connection::ChangeShape(std::string_view fileName, const std::function<void(Backend&)>& change)
{
    WriteScope scope(*this, fileName.starts_with("#"));
    CountWrite();
    change(Engine());
    DropStatements();
    scope.Commit();
}

void Connection::CreateTable(const TableDef& def)
{
    ChangeShape(def.file,
                [&](Backend& engine) { engine.CreateTable(def, def.file.starts_with("#")); });
}

void Connection::DropTable(std::string_view fileName)
{
    ChangeShape(fileName, [&](Backend& engine) {
        engine.Exec("DROP TABLE IF EXISTS " + QuoteIdentifier(TableNameOf(fileName)));
    });
}

void Connection::AddColumn(std::string_view fileName, const FieldDef& field)
{
    ChangeShape(fileName, [&](Backend& engine) { engine.AddColumn(TableNameOf(fileName), field); });
}

void Connection::CreateIndex(std::string_view fileName, const IndexDef& index)
{
    ChangeShape(fileName,
                [&](Backend& engine) { engine.CreateIndex(TableNameOf(fileName), index); });
}

void Connection::ExecSQL(std::string_view batch)
{
    Backend& engine = Engine();
    // Cached statements may hold the old shape of a table that the batch changes.
    DropStatements();
    WriteScope scope(*this);
    for (const auto& statement : SplitBatch(batch)) {
        CountWrite();
        engine.Exec(statement);
    }
    scope.Commit();
}

namespace {

// How deep the program's events are let through on this thread now (EventsThrough), and the
// levels at which the running transactions of this thread's writing connections were begun.
thread_local int t_eventsLevel = 0;
thread_local std::vector<int> t_transactionLevels;

} // namespace

EventsThrough::EventsThrough()
{
    ++t_eventsLevel;
}

EventsThrough::~EventsThrough()
{
    --t_eventsLevel;
}

bool WritesHeld()
{
    // While a write waits for another workstation, nothing else writes (see WaitObserver).
    if (InsideWaitObserver())
        return true;
    return std::any_of(t_transactionLevels.begin(), t_transactionLevels.end(),
                       [](int level) { return level < t_eventsLevel; });
}

void Connection::EngineBegin()
{
    // A transaction begun from what a waiting write lets run would wait behind that write.
    if (InsideWaitObserver())
        throw HeldError();
    Backend& engine = Engine();
    if (Fails(FailAt::Begin))
        throw BusyError();
    engine.Begin();
    ++m_transactionSerial;
    m_transactionDepth = 1;
    m_lost = false;
    m_ownerLevel = t_eventsLevel;
    if (!m_forReports)
        t_transactionLevels.push_back(m_ownerLevel);
}

void Connection::EndTransaction() noexcept
{
    if (m_transactionDepth > 0 && !m_forReports) {
        const auto it =
            std::find(t_transactionLevels.begin(), t_transactionLevels.end(), m_ownerLevel);
        if (it != t_transactionLevels.end())
            t_transactionLevels.erase(it);
    }
    m_transactionDepth = 0;
    m_lost = false;
}

void Connection::EngineRollback() noexcept
{
    EndTransaction();
    ++m_changeCount;
    try {
        Engine().Rollback();
    } catch (const Error&) {
        // The engine ends the transaction itself when it cannot roll back.
    }
}

// The engine has not given up the running transaction (else nothing of it may be written to or
// stored: TransactionLostError).
void Connection::CheckRunning()
{
    if (m_lost || !Engine().TransactionRunning()) {
        m_lost = true;
        throw TransactionLostError();
    }
}

// A write inside the running transaction: not from an event let through while its owner waits,
// and not into a transaction the engine has given up.
void Connection::CheckWritable()
{
    if (m_transactionDepth == 0)
        return;
    if (t_eventsLevel > m_ownerLevel)
        throw HeldError();
    CheckRunning();
}

void Connection::BeginTransaction()
{
    // Counted only once begun: a failed begin must not leave later "transactions" running
    // statement by statement.
    if (m_transactionDepth == 0) {
        EngineBegin();
        return;
    }
    CheckWritable();
    Engine().Savepoint(m_transactionDepth + 1);
    ++m_transactionDepth;
}

void Connection::Commit()
{
    if (m_transactionDepth == 0)
        return;
    try {
        CheckRunning();
        if (m_transactionDepth > 1) {
            Engine().ReleaseSavepoint(m_transactionDepth);
        } else {
            if (Fails(FailAt::Commit))
                throw BusyError();
            Engine().Commit();
        }
    } catch (...) {
        // Never left open: the next statements would belong to it. An inner level rolls back
        // only itself; the outer one's owner decides for the rest.
        Rollback();
        throw;
    }
    if (m_transactionDepth > 1)
        --m_transactionDepth;
    else
        EndTransaction();
}

void Connection::Rollback()
{
    if (m_transactionDepth == 0)
        return;
    if (m_transactionDepth > 1) {
        try {
            if (!m_lost)
                Engine().RollbackToSavepoint(m_transactionDepth);
        } catch (const Error&) {
            m_lost = true; // the engine ended the whole transaction: its owner must hear it
        }
        --m_transactionDepth;
        ++m_changeCount;
    } else {
        EngineRollback();
    }
    for (Dataset* d : m_datasets)
        if (d->Active() && !d->Editing())
            d->Refresh();
}

Connection::WriteScope::WriteScope(Connection& connection, bool temporary)
    : m_connection(connection)
{
    if (temporary)
        return;
    if (m_connection.m_transactionDepth > 0) {
        m_connection.CheckWritable();
        return;
    }
    m_connection.EngineBegin();
    m_own = true;
}

Connection::WriteScope::~WriteScope()
{
    // Only the one statement is undone, and no cursor has seen it: no refresh.
    if (m_own)
        m_connection.EngineRollback();
}

void Connection::WriteScope::Commit()
{
    if (!m_own)
        return;
    m_own = false;
    try {
        if (m_connection.Fails(FailAt::Commit))
            throw BusyError();
        m_connection.Engine().Commit();
    } catch (...) {
        m_connection.EngineRollback();
        throw;
    }
    m_connection.EndTransaction();
}

std::string Connection::ClientVersion()
{
    return Engine().VersionText();
}

Transaction::Transaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.BeginTransaction();
    m_level = m_connection.TransactionDepth();
}

Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        // Inner levels a caller left open go with it.
        while (m_connection.TransactionDepth() >= m_level)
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
