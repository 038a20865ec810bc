// connection.h: the connection to one database (a data folder), on which tables and queries are
// opened. In place of the original client's connection component.
#pragma once

#include "db/backend.h"
#include "db/names.h"
#include "db/pg_backend.h"
#include "db/types.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavor::db {

class Dataset;

// Server types a connection may use ("L", "R", "I" in the alias file).
struct ServerTypes
{
    bool local = true;
    bool remote = false;
    bool internet = false;
};

// The database file inside a data folder.
inline constexpr const char* DatabaseFileName = "kavor.db";

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Where and how to connect. The connect path is a data folder, whose database file the
    // server type local opens, or a server address "postgresql://host:port/dbname" (user and
    // password in it or in the server client's environment), which needs remote or internet.
    // Changing them does not reconnect.
    void SetAliasName(std::string alias) { m_aliasName = std::move(alias); }
    const std::string& AliasName() const { return m_aliasName; }
    void SetConnectPath(std::filesystem::path folder) { m_connectPath = std::move(folder); }
    const std::filesystem::path& ConnectPath() const { return m_connectPath; }
    void SetServerTypes(ServerTypes types) { m_serverTypes = types; }
    ServerTypes GetServerTypes() const { return m_serverTypes; }

    // A connection for report scripts reads the same database through a guard: the embedded
    // file read only with the engine refusing all but reads of tables, the server as its report
    // login in one read-only transaction. Whatever a script runs on it ends when it disconnects.
    // Set before connecting.
    void SetForReports(bool on) { m_forReports = on; }
    bool ForReports() const { return m_forReports; }
    // See Backend::SetWatch; kept for every later connect.
    void SetWatch(std::function<bool()> poll, int timeLimitMs);

    // Opens the database. Throws Error ("Datenbank ... nicht gefunden", no allowed server type,
    // unreadable file). Idempotent while connected.
    void Connect();
    void Disconnect(); // closes every table and query opened on this connection first
    bool Connected() const { return m_backend != nullptr; }

    // Creates a new, empty database file in `folder` (the folder is created when missing) and
    // connects to it; for a server address, connects to the empty database there. Throws when a
    // database already exists there.
    void CreateDatabase(const std::filesystem::path& folder);

    // Table operations by file name ("prs_main.adt"). They connect on first use.
    bool TableExists(std::string_view fileName);
    std::vector<std::string> ListTables(); // file names, "prs_main.adt"
    std::vector<ColumnInfo> Columns(std::string_view fileName);
    std::vector<IndexDef> Indexes(std::string_view fileName);
    // Creates a table with its indexes; a name beginning with "#" makes a temporary table that
    // lives in this connection only.
    void CreateTable(const TableDef& def);
    void DropTable(std::string_view fileName);
    // A column or an index added to a table, as CreateTable makes them.
    void AddColumn(std::string_view fileName, const FieldDef& field);
    void CreateIndex(std::string_view fileName, const IndexDef& index);

    // Backend::ValueBytes of the table file ("qrdscript.adt").
    std::optional<std::int64_t> ValueBytes(std::string_view fileName, std::string_view column,
                                           std::int64_t rowId);

    // Runs a batch of statements separated by ";" (outside quotes), in the engine's dialect.
    void ExecSQL(std::string_view batch);

    // Transactions nest. The outermost is the engine's transaction; an inner one is a savepoint
    // in it: its Rollback undoes its own writes only and the outer one goes on, its Commit only
    // hands its writes to the outer one. Only the outermost Commit stores, and only it says
    // whether anything was stored. A Begin that fails (BusyError when another workstation keeps
    // the database busy too long) leaves no transaction behind; a Commit that fails rolls its
    // own level back and throws. When the engine has given up the transaction underneath (after
    // an error), every later write and the outermost Commit fail: nothing of it is stored, and
    // nothing after it is stored on its own.
    void BeginTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_transactionDepth > 0; }
    int TransactionDepth() const { return m_transactionDepth; }

    // How long a write waits for other workstations before BusyError (30 s unless set). While
    // it waits, the thread's WaitObserver is told (db/busy_wait.h), which may give the wait up
    // sooner: the write then fails as at the end of the wait.
    void SetBusyWait(int milliseconds);

    std::string ClientVersion();

    // Incremented by every write through this connection; cursors drop read-ahead rows when it
    // changes.
    std::uint64_t ChangeCount() const { return m_changeCount; }
    void NoteChange() { ++m_changeCount; }

    // Test hook: the n-th write statement from now on (1 = the next) fails with an Error; with
    // `at` Begin or Commit, the n-th begin or commit of a transaction fails instead (as a busy
    // database makes it fail).
    enum class FailAt { Write, Begin, Commit };
    void FailNthWrite(int n, FailAt at = FailAt::Write) { m_failAfter[static_cast<int>(at)] = n; }

    // For the layer's own classes.
    Backend& Engine();
    Statement& Cached(const std::string& sql);
    // Changes whenever cached statements are dropped (a table's shape may have changed):
    // statements a table keeps by pointer are good while it stays the same.
    std::uint64_t StatementGeneration() const { return m_statementGeneration; }
    // Counts the transactions begun. While one runs no other connection can write (writers
    // take turns), so rows read within it stay current until this connection writes.
    std::uint64_t TransactionSerial() const { return m_transactionSerial; }
    void CountWrite(); // throws when the test hook says so

    // Around a write outside a transaction: it runs as a transaction of its own, so that it
    // takes its turn with the other workstations' writers (see Backend::Begin). Inside a
    // transaction, or for a temporary table, it does nothing.
    class WriteScope
    {
    public:
        WriteScope(Connection& connection, bool temporary = false);
        ~WriteScope();
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;
        void Commit();

    private:
        Connection& m_connection;
        bool m_own = false;
    };
    void Register(Dataset* dataset);
    void Unregister(Dataset* dataset);

    // Alive while this connection exists: work left for later on it (a rebuild tried again
    // after the window that asked for it has closed) looks here before it runs.
    std::weak_ptr<const void> Lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const void> m_lifetime = std::make_shared<const int>(0);
    std::string m_aliasName;
    std::filesystem::path m_connectPath;
    ServerTypes m_serverTypes;
    bool m_forReports = false;
    std::function<bool()> m_poll;
    int m_timeLimitMs = DefaultReportTimeLimitMs;
    std::unique_ptr<Backend> m_backend;
    std::map<std::string, std::unique_ptr<Statement>> m_statements;
    std::vector<Dataset*> m_datasets;
    void ChangeShape(std::string_view fileName, const std::function<void(Backend&)>& change);
    void EngineBegin();
    void EngineRollback() noexcept;
    bool Fails(FailAt at);

    int m_transactionDepth = 0;
    std::uint64_t m_changeCount = 0;
    int m_failAfter[3] = {0, 0, 0};
    int m_busyWaitMs = -1; // the engine's default
    std::uint64_t m_statementGeneration = 1;
    std::uint64_t m_transactionSerial = 0;
    void DropStatements();
    void CheckWritable();
    void EndTransaction() noexcept;
    void CheckRunning();

    bool m_lost = false;  // the engine gave up the running transaction
    int m_ownerLevel = 0; // the events level its outermost transaction was begun at
};

// Rolls back unless Commit() is reached: an inner one to where it began, the outer one and all
// its inner ones entirely.
class Transaction
{
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& m_connection;
    int m_level = 0;
    bool m_done = false;
};

// A unit of work that holds a transaction and lets the program's events through meanwhile (a
// progress window that offers "Abbruch", a question) marks that time with an EventsThrough. What
// those events run (another window's timer, a deferred save) is not part of the unit and must
// not join it, where a rollback of the unit would silently undo it: a write it tries on a
// connection whose transaction was begun outside is refused with HeldError, and nothing is
// written. Writes on a connection with no transaction running go on as usual. They nest.
class EventsThrough
{
public:
    EventsThrough();
    ~EventsThrough();
    EventsThrough(const EventsThrough&) = delete;
    EventsThrough& operator=(const EventsThrough&) = delete;
};

// Whether a write tried now would be refused with HeldError on some connection of this thread
// (a unit of work lets events through, or a waiting write lets its observer run): deferred work
// that writes waits while this is so.
bool WritesHeld();

} // namespace kavor::db
