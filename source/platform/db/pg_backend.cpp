#include "db/pg_backend.h"

#include "db/busy_wait.h"
#include "db/catalogue.h"
#include "db/names.h"
#include "number_text.h"
#include "server_address.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace kavor::db {

bool IsServerPath(std::string_view path)
{
    const std::string p = LowerAscii(path.substr(0, std::min<size_t>(path.size(), 13)));
    return p.starts_with("postgresql://") || p.starts_with("postgres://");
}

namespace {

// Result types (the server's type numbers of its built-in types).
constexpr Oid BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23,
              OidOid = 26, Float4Oid = 700, Float8Oid = 701, NumericOid = 1700;

// Long enough for any other workstation's transaction, short enough for a user to wait.
constexpr int DefaultBusyWaitMs = 30000;

// Waits up to 100 ms for more of the server's answer and reads what came; false when the
// connection is gone or could not be read.
bool ReadSomeAnswer(PGconn* conn)
{
    const int socket = PQsocket(conn);
    if (socket < 0)
        return false;
    pollfd wait{socket, POLLIN, 0};
    ::poll(&wait, 1, 100);
    return PQconsumeInput(conn) == 1;
}

// Asks the server to stop the statement the connection runs; its answer says whether it did.
void AskToCancel(PGconn* conn)
{
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
    }
}

// Keys of the advisory locks: the first number says what is locked, the second which one.
constexpr int WriterLockSpace = 0x4B565752; // the writers' turn
constexpr int TableLockSpace = 0x4B565454;  // a table held open

bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || static_cast<unsigned char>(c) >= 0x80;
}

std::int32_t Hash32(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return static_cast<std::int32_t>(h);
}

std::string Literal(std::string_view text)
{
    return Quoted(text, '\'');
}

std::string NumberText(std::int64_t v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string NumberText(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::optional<std::int64_t> WholeNumber(std::string_view t)
{
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size())
        return std::nullopt;
    return v;
}

// The server's text of a floating number, its infinities and NaN included.
std::optional<double> FloatNumber(std::string_view t)
{
    if (t == "NaN")
        return std::nan("");
    if (t == "Infinity")
        return HUGE_VAL;
    if (t == "-Infinity")
        return -HUGE_VAL;
    return ParseCNumber(t);
}

Bytes DecodeBytea(const char* text, int length)
{
    Bytes out;
    if (length >= 2 && text[0] == '\\' && text[1] == 'x') {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return 0;
        };
        out.reserve(static_cast<size_t>(length - 2) / 2);
        for (int i = 2; i + 1 < length; i += 2)
            out.push_back(static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1])));
        return out;
    }
    size_t n = 0;
    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
    if (raw) {
        out.assign(raw, raw + n);
        PQfreemem(raw);
    }
    return out;
}

// The stored column types: how a value of each comes back.
enum StorageKinds { IntegerKind, RealKind, TextKind, BlobKind };

// A column's type as the server has it, for columns made without our description.
FieldType TypeOfServerType(std::string_view type, int& size)
{
    size = 0;
    const std::string t = LowerAscii(type);
    if (t == "bigint" || t == "integer")
        return FieldType::Integer;
    if (t == "smallint")
        return FieldType::Short;
    if (t == "double precision" || t == "real" || t.starts_with("numeric"))
        return FieldType::Double;
    if (t == "boolean")
        return FieldType::Logical;
    if (t == "bytea")
        return FieldType::Blob;
    if (t == "date")
        return FieldType::Date;
    if (t.starts_with("time without") || t == "time")
        return FieldType::Time;
    if (t.starts_with("timestamp"))
        return FieldType::TimeStamp;
    if (t.starts_with("character")) {
        const auto open = t.find('(');
        if (open == std::string::npos)
            return FieldType::Memo;
        std::from_chars(t.data() + open + 1, t.data() + t.size(), size);
        return FieldType::Char;
    }
    return FieldType::Memo;
}

// A column as the server keeps it: its name in the program's spelling and its declared type,
// written into the column's comment when the table was made ("CHAR(30)|Name").
struct ServerColumn
{
    std::string name;     // attname, lower case
    std::string original; // "PersNr"
    std::string declared; // "CHAR(30)", or the server's type for columns made by hand
    bool described = false;
    bool generated = false;
    bool hasDefault = false;
};

class PgBackend;

class PgStatement : public Statement
{
public:
    PgStatement(PgBackend& backend, std::string_view sql);
    ~PgStatement() override;

    void Bind(int index, const Value& value) override;
    bool Step() override;
    void Reset() override;
    int ColumnCount() const override;
    Value Column(int index) const override;
    std::string ColumnName(int index) const override;
    std::string ColumnDeclType(int index) const override;
    bool ReadOnly() const override;
    bool HasMoreStatements() const override { return m_sql.more; }

private:
    bool IsQuery() const;
    void PrepareOnServer();
    bool TryPrepare();
    void Answered();
    void Execute();
    const PGresult* Shape() const;

    PgBackend& m_backend;
    ServerSql m_sql;
    std::string m_name;
    std::uint64_t m_session = 0;
    bool m_typed = false;
    std::vector<std::optional<std::string>> m_values;
    std::vector<int> m_formats;
    std::vector<Oid> m_types;
    PGresult* m_result = nullptr;
    mutable PGresult* m_description = nullptr;
    int m_row = -1;
    bool m_ran = false;
    mutable bool m_readOnlyRun = false;
    // An INSERT with the row number as its last parameter, for inserts inside a transaction
    // that go out without waiting (see PgBackend::Pipe); empty when the text is of another shape.
    std::string m_pipedText;
    std::string m_pipedName;
    std::uint64_t m_pipedSession = 0;
    bool Piped();
    std::string m_cursor; // a read-only query's rows wait on the server, fetched in batches
    std::uint64_t m_cursorSerial = 0; // a report's cursor: the transaction it lives in
    int m_fetched = 0;    // rows fetched in the current batch
    void OpenCursor(const std::vector<const char*>& values, const std::vector<int>& lengths);
    bool FetchBatch();
    void CloseCursor();
};

class PgTableLock : public TableLock
{
public:
    PgTableLock(PgBackend& backend, std::int32_t key, bool exclusive, std::uint64_t session)
        : m_backend(backend)
        , m_key(key)
        , m_exclusive(exclusive)
        , m_session(session)
    {
    }
    ~PgTableLock() override;

private:
    PgBackend& m_backend;
    std::int32_t m_key;
    bool m_exclusive;
    std::uint64_t m_session;
};

// ---- Report statements given up --------------------------------------------------------------
//
// A report's statement the server does not stop (its LIKE matching heeds neither a cancel nor its
// time limit, and a signal to end its process neither) is given up by the workstation, its
// session closed (PgBackend::Watched); the server process matches on until it is done, which
// may take hours. So that such processes cannot pile up on the server, the workstation starts no
// other report statement there while one of its own still runs: nothing else can bound them.

struct GivenUpReport
{
    std::string server;                          // the workstation's address of the server
    int pid = 0;                                 // the server's process of the session
    std::chrono::system_clock::time_point since; // when the statement was sent
};

std::mutex g_givenUpMutex;
std::vector<GivenUpReport> g_givenUp;

void NoteGivenUp(const std::string& server, int pid, std::chrono::system_clock::time_point since)
{
    const std::lock_guard<std::mutex> lock(g_givenUpMutex);
    g_givenUp.push_back({server, pid, since});
}

// "14:05:12" of the workstation's clock.
std::string TimeOfDay(std::chrono::system_clock::time_point when)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    return std::strftime(text, sizeof text, "%H:%M:%S", &local) > 0 ? text : "?";
}

// A short session of the workstation's own login on the server `uri`, for a question a report
// session cannot ask; null when none can be had now.
PGconn* WorkstationProbe(const std::string& uri)
{
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {uri.c_str(), "5", nullptr};
    PGconn* probe = PQconnectdbParams(keys, values, 1);
    if (probe && PQstatus(probe) == CONNECTION_OK)
        return probe;
    PQfinish(probe);
    return nullptr;
}

// Throws ReportNotNowError while a report statement this workstation gave up on the server `uri`
// still runs there; those that ended are forgotten. Its process is asked for by the workstation's
// own login, which sees every session's process and login (though not what it runs), so that a
// report login whose connections are used up does not keep the answer away. Where the server
// cannot be asked, the report goes on as it would.
void RefuseWhileGivenUpRuns(const std::string& uri)
{
    std::vector<GivenUpReport> pending;
    {
        const std::lock_guard<std::mutex> lock(g_givenUpMutex);
        for (const auto& g : g_givenUp)
            if (g.server == uri)
                pending.push_back(g);
    }
    if (pending.empty())
        return;
    PGconn* probe = WorkstationProbe(uri);
    if (!probe)
        return;
    std::set<int> ended;
    for (const auto& g : pending) {
        const std::string pid = std::to_string(g.pid);
        const char* params[] = {pid.c_str(), ReportLogin};
        PGresult* r = PQexecParams(probe,
                                   "SELECT 1 FROM pg_stat_activity WHERE pid = $1 AND "
                                   "usename = $2",
                                   2, nullptr, params, nullptr, nullptr, 0);
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 0)
            ended.insert(g.pid);
        PQclear(r);
    }
    PQfinish(probe);
    std::optional<std::chrono::system_clock::time_point> since;
    {
        const std::lock_guard<std::mutex> lock(g_givenUpMutex);
        std::erase_if(g_givenUp, [&](const GivenUpReport& g) {
            return g.server == uri && ended.contains(g.pid);
        });
        for (const auto& g : g_givenUp)
            if (g.server == uri && (!since || g.since < *since))
                since = g.since;
    }
    if (since)
        throw ReportNotNowError(
            "Der letzte Bericht läuft auf dem Server noch (seit " + TimeOfDay(*since)
            + "). Er wurde abgebrochen, aber der Server rechnet seine Abfrage zu Ende und lässt "
              "sich dabei nicht unterbrechen; bis dahin startet dieser Arbeitsplatz keinen "
              "weiteren Bericht auf dem Server. Versuchen Sie es später noch einmal.");
}

class PgBackend : public Backend
{
public:
    explicit PgBackend(std::string uri, bool forReports = false)
        : m_uri(std::move(uri))
        , m_forReports(forReports)
    {
        if (forReports)
            RefuseWhileGivenUpRuns(m_uri);
        m_conn = forReports ? ConnectAsReportLogin(m_uri) : ConnectAsWorkstation(m_uri);
        // A refused session is ended here: a constructor that throws leaves no destructor to
        // end it.
        try {
            StartSession();
        } catch (...) {
            PQfinish(m_conn);
            m_conn = nullptr;
            throw;
        }
    }

    ~PgBackend() override
    {
        // A report's transaction ends with an answer before the session goes: its locks are
        // given up by the time the run hands its document over (a session's end alone comes
        // without one). The answers still on their way (a cursor's CLOSE sent aside) are read
        // first: a session closed before them leaves "connection to client lost" in the
        // server's log, and the rollback could not go out in the middle of them.
        if (m_conn && PQstatus(m_conn) == CONNECTION_OK) {
            try {
                Sync();
            } catch (const std::exception&) { // the session ends anyway
            }
        }
        if (m_conn && m_reportTransaction && PQstatus(m_conn) == CONNECTION_OK)
            PQclear(PQexec(m_conn, "ROLLBACK"));
        if (m_conn)
            PQfinish(m_conn);
        EndLockProbe();
    }

    // ---- report connections --------------------------------------------------------------

    bool ForReports() const { return m_forReports; }

    // The address as it is. Its password is masked in the message, also where the client's
    // own text repeats a piece of it.
    static PGconn* ConnectAsWorkstation(const std::string& uri)
    {
        PGconn* conn = PQconnectdb(uri.c_str());
        if (conn && PQstatus(conn) == CONNECTION_OK)
            return conn;
        const std::string detail =
            conn ? MaskedClientText(Trimmed(PQerrorMessage(conn)), uri) : "kein Speicher";
        PQfinish(conn);
        throw Error("Der Datenbankserver ist nicht erreichbar (" + MaskedAddress(uri)
                    + "): " + detail);
    }

    // The address's database, host and settings with the report login in place of its user;
    // a password in the address belongs to that user and is left out. The report login's
    // password comes from the client's password file alone (~/.pgpass, PGPASSFILE or the
    // address's passfile), looked up by the client by its own rules (host "localhost" for its
    // default socket, "*", "\:", mode 0600), never from PGPASSWORD: that is the workstation
    // login's. The client fills an option the caller leaves unset from the environment, and
    // PQconnectdbParams counts an empty value as unset; an empty password written in a
    // connection string is set, so neither PGPASSWORD nor a service file's password is taken,
    // and as an empty password is none, the client still reads the password file. (Should a
    // client not read it, the login fails as one without a password, never with the
    // workstation's.) Unsetting PGPASSWORD around the connection would race with other threads.
    // A login the server refuses while it answers gives the message of a report login that is
    // not set up (ReportLoginError).
    static PGconn* ConnectAsReportLogin(const std::string& uri)
    {
        char* error = nullptr;
        PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
        if (!options) {
            const std::string detail =
                error ? MaskedClientText(Trimmed(error), uri) : "kein Speicher";
            PQfreemem(error);
            throw Error("Die Serveradresse " + MaskedAddress(uri) + " ist ungültig: " + detail);
        }
        std::string conninfo;
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            const std::string_view key = o->keyword;
            if (key == "user" || key == "password" || !o->val)
                continue;
            conninfo += std::string(key) + "=" + ConninfoValue(o->val) + " ";
        }
        PQconninfoFree(options);
        conninfo += "user=" + ConninfoValue(ReportLogin) + " password=''";
        PGconn* conn = PQconnectdb(conninfo.c_str());
        if (conn && PQstatus(conn) == CONNECTION_OK)
            return conn;
        const bool noPassword = conn && PQconnectionNeedsPassword(conn);
        const std::string detail =
            conn ? MaskedClientText(Trimmed(PQerrorMessage(conn)), uri) : "kein Speicher";
        PQfinish(conn);
        // The server answers, but not to the report login: it is missing, its password wrong
        // or missing, or it may not connect to the database.
        const bool answers = PQping(conninfo.c_str()) == PQPING_OK;
        if (!answers)
            throw Error("Der Datenbankserver ist nicht erreichbar (" + MaskedAddress(uri)
                        + "): " + detail);
        // A refusal for want of a free connection passes and is said as such, not as a login
        // to set up. The client tells the server's reason (its SQLSTATE) only in its verbose
        // messages: asked once more that way, a connection that comes now is taken.
        std::string state;
        if (PGconn* again = ConnectTellingState(conninfo, state))
            return again;
        if (state == "53300")
            RefuseForWantOfConnections(uri);
        if (noPassword)
            RefuseReports("hat auf diesem Arbeitsplatz kein Passwort", true);
        RefuseReports("kann sich nicht anmelden (" + detail + ")", true);
    }

    // Connects as `conninfo` says and gives the session, or null and in `state` the SQLSTATE
    // of the server's refusal (empty when it gave none). Waits up to ten seconds for the server.
    static PGconn* ConnectTellingState(const std::string& conninfo, std::string& state)
    {
        PGconn* conn = PQconnectStart(conninfo.c_str());
        if (!conn)
            return nullptr;
        PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        PostgresPollingStatusType status =
            PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
        while (status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd wait{PQsocket(conn),
                        static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            if (wait.fd < 0 || left.count() <= 0
                || ::poll(&wait, 1, static_cast<int>(left.count())) == 0)
                break;
            status = PQconnectPoll(conn);
        }
        if (status == PGRES_POLLING_OK && PQstatus(conn) == CONNECTION_OK)
            return conn;
        // "FATAL:  53300: too many connections for role ..." in the server's language.
        const std::string text = PQerrorMessage(conn);
        for (std::size_t at = text.find(":  "); at != std::string::npos;
             at = text.find(":  ", at + 1)) {
            const std::string_view code = std::string_view(text).substr(at + 3, 7);
            if (code.size() == 7 && code.substr(5) == ": "
                && std::all_of(code.begin(), code.begin() + 5, [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
                   })) {
                state = std::string(code.substr(0, 5));
                break;
            }
        }
        PQfinish(conn);
        return nullptr;
    }

    // No session of the report login for want of a free connection: those of the report login
    // used up (CONNECTION LIMIT), or every connection of the server. Which of them, the
    // workstation's own login asks the server; where that cannot be had, the server's are.
    [[noreturn]] static void RefuseForWantOfConnections(const std::string& uri)
    {
        std::string limit;
        if (PGconn* probe = WorkstationProbe(uri)) {
            const char* params[] = {ReportLogin};
            PGresult* r = PQexecParams(probe,
                                       "SELECT rolconnlimit FROM pg_roles WHERE rolname = $1 AND "
                                       "rolconnlimit >= 0 AND (SELECT count(*) FROM "
                                       "pg_stat_activity WHERE usename = rolname) >= rolconnlimit",
                                       1, nullptr, params, nullptr, nullptr, 0);
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
                limit = PQgetvalue(r, 0, 0);
            PQclear(r);
            PQfinish(probe);
        }
        if (limit == "0")
            RefuseReports("darf keine einzige Verbindung öffnen (CONNECTION LIMIT 0)");
        const std::string head = "Der Bericht kann gerade nicht auf die Datenbank auf dem Server "
                                 "zugreifen: ";
        if (!limit.empty())
            throw ReportNotNowError(
                head + "Alle " + limit + " Verbindungen der Berichtsanmeldung " + ReportLogin
                + " sind belegt, von Berichten anderer Arbeitsplätze oder von abgebrochenen "
                  "Berichten, an denen der Server noch rechnet. Versuchen Sie es später noch "
                  "einmal.");
        throw ReportNotNowError(head
                                + "Der Datenbankserver hat keine freie Verbindung mehr. "
                                  "Versuchen Sie es später noch einmal; bleibt es dabei, sieht "
                                  "der Administrator des Servers nach, welche Sitzungen seine "
                                  "Verbindungen belegen (max_connections).");
    }

    // A value of a connection string: quoted, its quotes and backslashes escaped.
    static std::string ConninfoValue(std::string_view value)
    {
        std::string out = "'";
        for (const char c : value) {
            if (c == '\'' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "'";
    }

    // The one message of a report session the report login cannot give: `what` says what is
    // missing, the rest who sets it up and how.
    [[noreturn]] static void RefuseReports(const std::string& what, bool login = false)
    {
        throw ReportLoginError(
            std::string("Berichte können die Datenbank auf dem Server nicht lesen: Die "
                        "Berichtsanmeldung ")
            + ReportLogin + " " + what
            + ". Der Administrator des Servers richtet sie mit den Anweisungen ein, die "
              "scripts/new-database ausgibt (README, Abschnitt zum Datenbankserver)"
            + (login ? "; ihr Passwort steht auf jedem Arbeitsplatz in der Passwortdatei des "
                       "Datenbankclients (~/.pgpass oder die Datei in PGPASSFILE), nicht in "
                       "PGPASSWORD, das nur für die Anmeldung des Arbeitsplatzes gilt."
                     : "."));
    }

    // Before a report's statement: the read-only transaction the script reads in. Set at its
    // begin, the read-only mode cannot be switched off by anything the script runs.
    void EnsureReportTransaction()
    {
        if (!m_forReports || m_reportTransaction)
            return;
        PQclear(Checked(PQexec(m_conn, "BEGIN TRANSACTION READ ONLY"), "BEGIN"));
        m_reportTransaction = true;
        ++m_reportSerial;
    }
    // Changes with every report transaction: a cursor of an earlier one is gone with it.
    std::uint64_t ReportSerial() const { return m_reportTransaction ? m_reportSerial : 0; }

    void SetWatch(std::function<bool()> poll, int timeLimitMs) override
    {
        m_poll = std::move(poll);
        m_timeLimitMs = LimitWithinRole(std::max(0, timeLimitMs));
        if (m_forReports && m_conn && PQstatus(m_conn) == CONNECTION_OK && !m_reportTransaction)
            PQclear(PQexec(m_conn,
                           ("SET statement_timeout = " + std::to_string(m_timeLimitMs)).c_str()));
    }

    // A report's statement whose rows the server works out while this waits, sent by `send`
    // (1 when sent): the watch's poll is asked about every 100 ms, and its true answer sends the
    // server a cancel request; so does the time limit, passed by StopGrace, where the server's
    // own limit did not end the statement. Some of the server's work never looks for either
    // (its LIKE matching: hours for a long text against a long pattern): a server that has not
    // answered StopGrace after the cancel is given up, its connection closed (the next
    // statement opens another), and the statement fails as stopped, so that the workstation
    // goes on. Null when the text could not be sent (the client's reason is in the connection).
    static constexpr std::chrono::milliseconds StopGrace{2000};
    PGresult* Watched(const std::function<int()>& send)
    {
        using Clock = std::chrono::steady_clock;
        if (send() != 1)
            return nullptr;
        const auto started = Clock::now();
        const auto sent = std::chrono::system_clock::now();
        std::optional<Clock::time_point> cancelledAt;
        std::string reason;
        while (PQisBusy(m_conn)) {
            if (!ReadSomeAnswer(m_conn) || !PQisBusy(m_conn))
                break;
            const auto now = Clock::now();
            if (cancelledAt) {
                if (now - *cancelledAt < StopGrace)
                    continue;
                // Closed under the client's feet: it reads the connection as lost. No report
                // starts here while the server's process still runs.
                NoteGivenUp(m_uri, PQbackendPID(m_conn), sent);
                ::shutdown(PQsocket(m_conn), SHUT_RDWR);
                PQconsumeInput(m_conn);
                m_reportTransaction = false;
                throw StoppedError(reason);
            }
            if (m_poll && m_poll())
                reason = "Abfrage abgebrochen";
            else if (m_timeLimitMs > 0
                     && now - started >= std::chrono::milliseconds(m_timeLimitMs) + StopGrace)
                reason = TimeLimitText(m_timeLimitMs);
            if (reason.empty())
                continue;
            cancelledAt = now;
            AskToCancel(m_conn);
        }
        PGresult* last = nullptr;
        while (PGresult* r = PQgetResult(m_conn)) {
            PQclear(last);
            last = r;
        }
        // A statement the poll stopped says so; one stopped at its time limit says that, as
        // the server's own limit does.
        if (cancelledAt && reason == "Abfrage abgebrochen") {
            PQclear(last);
            EndReportTransaction();
            throw StoppedError(reason);
        }
        return last;
    }

    // The answer to the text just sent, as PQexec gives it (its last result). While the server
    // works or waits for a lock, `meanwhile` is asked about every 100 ms; when it says true,
    // the server is asked once to cancel the text (`cancelled`).
    PGresult* Answer(const std::function<bool()>& meanwhile, bool& cancelled)
    {
        PGresult* last = nullptr;
        for (;;) {
            // Each statement of the text in turn: the one after an answered one may wait too.
            AwaitAnswer(meanwhile, cancelled);
            PGresult* r = PQgetResult(m_conn);
            if (!r)
                break;
            PQclear(last);
            last = r;
        }
        return last;
    }

    // Reads what the server sends until the next result can be taken without blocking; see
    // Answer for `meanwhile` and `cancelled`.
    void AwaitAnswer(const std::function<bool()>& meanwhile, bool& cancelled)
    {
        while (PQisBusy(m_conn)) {
            if (!ReadSomeAnswer(m_conn))
                break;
            if (!cancelled && PQisBusy(m_conn) && meanwhile()) {
                cancelled = true;
                AskToCancel(m_conn);
            }
        }
    }

    // A text that waits for the writers' turn (lock_timeout bounds the wait); see Waited.
    PGresult* ExecWaiting(const std::string& sql)
    {
        return Waited([&] { return PQsendQuery(m_conn, sql.c_str()); }, true);
    }

    // Sends a text with `send` (one of libpq's PQsend calls: 1 when sent) and gives back its
    // answer as the blocking call would, null when it could not be sent (the connection's
    // message says why). A text may wait for another session's lock (lock_timeout bounds the
    // wait): the program is told of that wait (BusyWait) as soon as it is known, from the
    // start for a text that waits for nothing else (`forLock`), and meanwhile this connection
    // answers nothing else, being in the middle of the text. A wait the program gives up
    // cancels the text, which then fails as a lock not had in time (BusyError). A report's
    // connection waits as before: its run has a watch of its own.
    PGresult* Waited(const std::function<int()>& send, bool forLock = false)
    {
        if (send() != 1)
            return nullptr;
        bool cancelled = false;
        if (m_forReports)
            return Answer([] { return false; }, cancelled);
        const WaitState::Call call(m_waitState);
        const auto meanwhile = LockWaitWatch(m_waitState.Wait(), forLock);
        PGresult* r = Answer(meanwhile, cancelled);
        if (!cancelled && IsLockTimeout(r))
            m_waitState.Wait().RanOut();
        EndLockProbe();
        return r;
    }

    static bool IsLockTimeout(const PGresult* r)
    {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        return state && std::strcmp(state, "55P03") == 0;
    }

    // Around a query outside a transaction: a wait it does not get through (given up, run
    // out) fails as a read's (ReadBusyError), which saves nothing.
    class Reading
    {
    public:
        Reading(PgBackend& backend, bool on)
            : m_backend(backend)
            , m_before(backend.m_reading)
        {
            if (on && !backend.m_forReports)
                backend.m_reading = true;
        }
        ~Reading() { m_backend.m_reading = m_before; }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        PgBackend& m_backend;
        bool m_before;
    };

    // The `meanwhile` of a text that may wait for another session's lock: once the wait is
    // known (`forLock`: from the start; else when the server says so, asked after 200 ms and
    // then every 500 ms, so that a text that merely works long tells nothing), every call
    // ticks `wait`; true once the program gives the wait up.
    std::function<bool()> LockWaitWatch(BusyWait& wait, bool forLock)
    {
        using namespace std::chrono_literals;
        auto nextAsk = std::chrono::steady_clock::now() + 200ms;
        return [this, &wait, known = forLock, nextAsk]() mutable {
            if (!known) {
                const auto now = std::chrono::steady_clock::now();
                if (now < nextAsk)
                    return false;
                nextAsk = now + 500ms;
                known = WaitsForLock();
                if (!known)
                    return false;
            }
            return !wait.Tick();
        };
    }

    // Whether the server says this session waits for another session's lock now, asked on a
    // session of its own (this one is busy) that lasts until EndLockProbe. When that cannot be
    // had or asked, the answer is yes: a wait the program cannot leave is the worse mistake.
    bool WaitsForLock()
    {
        if (!m_lockProbe) {
            const char* keys[] = {"dbname", "connect_timeout", nullptr};
            const char* values[] = {m_uri.c_str(), "5", nullptr};
            m_lockProbe = PQconnectdbParams(keys, values, 1);
        }
        if (!m_lockProbe || PQstatus(m_lockProbe) != CONNECTION_OK)
            return true;
        const std::string pid = std::to_string(PQbackendPID(m_conn));
        const char* params[] = {pid.c_str()};
        PGresult* r = PQexecParams(m_lockProbe,
                                   "SELECT wait_event_type = 'Lock' FROM pg_stat_activity "
                                   "WHERE pid = $1",
                                   1, nullptr, params, nullptr, nullptr, 0);
        const bool waits = PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1
            || std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
        PQclear(r);
        return waits;
    }

    void EndLockProbe()
    {
        PQfinish(m_lockProbe);
        m_lockProbe = nullptr;
    }

    // A failed statement spoils the transaction it ran in: the next one begins anew.
    void EndReportTransaction()
    {
        if (!m_reportTransaction)
            return;
        m_reportTransaction = false;
        if (PQstatus(m_conn) == CONNECTION_OK)
            PQclear(PQexec(m_conn, "ROLLBACK"));
    }

    // ---- what statements use -------------------------------------------------------------

    PGconn* Conn() { return m_conn; }
    std::uint64_t Session() const { return m_session; }
    bool InTransaction() const { return m_inTransaction; }
    std::string NextStatementName() { return "k" + std::to_string(++m_statementCounter); }

    // A usable connection for the next statement: a lost one is opened again, unless a
    // transaction was running on it (its end must be seen by the program first).
    void EnsureConnected()
    {
        m_waitState.CheckAnswers();
        m_writingAlone = false;
        Sync();
        if (PQstatus(m_conn) == CONNECTION_OK) {
            EnsureReportTransaction();
            return;
        }
        if (m_inTransaction || m_reportTransaction)
            throw LostError(m_inTransaction);
        if (m_forReports)
            RefuseWhileGivenUpRuns(m_uri); // its session given up, a statement may run on
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw Error("Der Datenbankserver ist nicht erreichbar (" + MaskedAddress(m_uri)
                        + "): " + MaskedClientText(Trimmed(PQerrorMessage(m_conn)), m_uri));
        StartSession();
        RemakeTemporaryTables();
        EnsureReportTransaction();
    }

    // A write outside a transaction (to a "#" table) is under way: a loss now loses it.
    void NoteWritingAlone() { m_writingAlone = !m_inTransaction; }

    // Checks a result; throws the program's error for a failed one (the result is freed).
    PGresult* Checked(PGresult* result, std::string_view what)
    {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY)
            return result;
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        std::string detail = Trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn));
        if (detail.empty())
            detail = Trimmed(PQerrorMessage(m_conn));
        const std::string code = state ? state : "";
        PQclear(result);
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw LostError(m_inTransaction || m_writingAlone);
        if (m_forReports) {
            EndReportTransaction();
            if (code == "57014")
                throw StoppedError(TimeLimitText(m_timeLimitMs));
            if (code == "53400") // temp_file_limit
                throw StoppedError("Abfrage abgebrochen: sie braucht auf dem Server mehr Platz "
                                   "für Zwischenergebnisse, als eine Berichtsabfrage haben darf");
            if (code == "53200" || code == "54000") // out of memory, a value beyond the limits
                throw TooBigError();
            if (code == "42501")
                throw RefusedError("Datenbankfehler (" + std::string(what)
                                   + "): ein Bericht darf nur die Tabellen lesen (" + detail + ")");
        }
        if (m_reading && IsBusyCode(code))
            throw ReadBusyError();
        ThrowFor(code, detail, what);
    }

    // A lock not had within the wait (or the wait given up), a deadlock the server broke, a
    // conflict it refused.
    static bool IsBusyCode(const std::string& code)
    {
        return code == "55P03" || code == "40P01" || code == "40001" || code == "57014";
    }

    [[noreturn]] static void ThrowFor(const std::string& code, const std::string& detail,
                                      std::string_view what)
    {
        if (IsBusyCode(code))
            throw BusyError();
        if (code.starts_with("23"))
            throw Error("Schlüsselverletzung (" + std::string(what) + "): " + detail);
        throw Error("Datenbankfehler (" + std::string(what) + "): " + detail);
    }

    // Runs a text of one or more statements without parameters.
    void Simple(const std::string& sql)
    {
        EnsureConnected();
        PQclear(Checked(Waited([&] { return PQsendQuery(m_conn, sql.c_str()); }), sql));
    }

    PGresult* Query(const std::string& sql, const std::vector<std::string>& params)
    {
        EnsureConnected();
        std::vector<const char*> values;
        for (const auto& p : params)
            values.push_back(p.c_str());
        return Checked(Waited([&] {
                           return PQsendQueryParams(m_conn, sql.c_str(),
                                                    static_cast<int>(values.size()), nullptr,
                                                    values.data(), nullptr, nullptr, 0);
                       }),
                       sql);
    }

    // Writes inside a transaction go out without waiting for their answers (the writers' lock
    // is held, so no other workstation can change what they touch); the answers are read, and
    // the first failure thrown, before anything that needs an answer: a read, a count of changed
    // rows, the commit.
    void Pipe(const std::string& name, int count, const char* const* values, const int* lengths,
              const int* formats, bool last = false)
    {
        if (!EnterPipeline())
            throw Error("Datenbankfehler: " + Trimmed(PQerrorMessage(m_conn)));
        if (PQsendQueryPrepared(m_conn, name.c_str(), count, values, lengths, formats, 0) != 1) {
            Sync();
            throw LostError(true);
        }
        // A long run of writes is answered now and then, so that neither side's buffer fills.
        if (++m_inFlight >= 256 && !last)
            Sync();
    }

    bool EnterPipeline()
    {
        if (!m_piping && PQenterPipelineMode(m_conn) == 1)
            m_piping = true;
        return m_piping;
    }

    // A statement without parameters into the pipeline; its answer comes with the next sync.
    void SendText(const std::string& sql)
    {
        if (EnterPipeline()
            && PQsendQueryParams(m_conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1)
            ++m_inFlight;
    }

    // Reads the answers of everything sent and throws the first failure. With `keepLast`, the
    // answer of the last statement sent (a read that went with the writes) is handed back.
    PGresult* Sync(bool keepLast = false)
    {
        if (!m_piping)
            return nullptr;
        m_piping = false;
        const int sent = m_inFlight;
        m_inFlight = 0;
        int syncs = 1 + m_asideSyncs; // the answers end with one sync result for each sent
        m_asideSyncs = 0;
        std::string error, code;
        PGresult* kept = nullptr;
        if (PQpipelineSync(m_conn) == 1) {
            int ends = 0;
            // The writes may wait for another session's lock, as a text does (see Waited).
            const WaitState::Call call(m_waitState);
            const auto meanwhile = LockWaitWatch(m_waitState.Wait(), false);
            bool cancelled = false;
            for (;;) {
                AwaitAnswer(meanwhile, cancelled);
                PGresult* r = PQgetResult(m_conn);
                if (!r) {
                    if (PQstatus(m_conn) != CONNECTION_OK || ++ends > sent + 1)
                        break;
                    continue;
                }
                const ExecStatusType status = PQresultStatus(r);
                if (status == PGRES_PIPELINE_SYNC) {
                    PQclear(r);
                    if (--syncs > 0)
                        continue;
                    break;
                }
                const bool last = ends == sent - 1;
                if (status == PGRES_COMMAND_OK) {
                    if (const auto n = WholeNumber(PQcmdTuples(r)))
                        m_changed = static_cast<int>(*n);
                } else if (status == PGRES_FATAL_ERROR && error.empty()) {
                    error = Trimmed(PQresultErrorMessage(r));
                    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
                    code = state ? state : "";
                }
                if (keepLast && last && !kept
                    && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
                    kept = r;
                    continue;
                }
                PQclear(r);
            }
            if (!cancelled && code == "55P03")
                m_waitState.Wait().RanOut();
            EndLockProbe();
        }
        PQexitPipelineMode(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK) {
            PQclear(kept);
            throw LostError(m_inTransaction || m_writingAlone);
        }
        if (!error.empty()) {
            PQclear(kept);
            ThrowFor(code, error, "Schreiben");
        }
        return kept;
    }

    bool Piping() const { return m_piping; }

    // The row number of the next row inserted into `table` in this transaction. Given here,
    // not by the server, so that an insert need not wait for its answer; the table's number
    // generator is set past them at the commit, and a rollback gives them back, as the embedded
    // engine does.
    std::int64_t NextRowId(const std::string& table)
    {
        auto it = m_nextRowId.find(table);
        if (it == m_nextRowId.end()) {
            PGresult* r = Query("SELECT GREATEST((SELECT max(rowid) FROM " + table
                                    + "), pg_sequence_last_value(pg_get_serial_sequence($1, "
                                      "'rowid'))), pg_get_serial_sequence($1, 'rowid')",
                                {table});
            const auto last = PQgetisnull(r, 0, 0) ? std::optional<std::int64_t>(0)
                                                   : WholeNumber(PQgetvalue(r, 0, 0));
            if (!PQgetisnull(r, 0, 1))
                m_sequence[table] = Literal(PQgetvalue(r, 0, 1)) + "::regclass";
            PQclear(r);
            it = m_nextRowId.emplace(table, last.value_or(0) + 1).first;
        }
        m_insertedInto.insert(table);
        return it->second++;
    }

    // The table's row number generator, as SQL: its name once known, else looked up.
    std::string SequenceOf(const std::string& table) const
    {
        const auto it = m_sequence.find(table);
        return it != m_sequence.end() ? it->second
                                      : "pg_get_serial_sequence(" + Literal(table) + ", 'rowid')";
    }

    void NoteWrite(std::int64_t changed, std::optional<std::int64_t> lastId)
    {
        m_changed = static_cast<int>(changed);
        if (lastId)
            m_lastInsertId = *lastId;
    }

    // A statement whose server name is no longer needed: dropped with the next transaction's
    // begin (one round trip for many).
    void Forget(const std::string& name, std::uint64_t session)
    {
        if (session == m_session && m_conn && PQstatus(m_conn) == CONNECTION_OK)
            m_pending += "DEALLOCATE " + name + ";";
    }

    // A statement for the server's housekeeping (closing a cursor): run now outside a
    // transaction, else with the next begin.
    void Discard(const std::string& sql, std::uint64_t session)
    {
        if (session != m_session || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return;
        if (m_inTransaction)
            m_pending += sql + ";";
        else
            SendAside(sql);
    }

    void Unlock(std::int32_t key, bool exclusive, std::uint64_t session)
    {
        if (session != m_session || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return; // a lost session took its locks along
        if (!exclusive) {
            // Given up at once but without waiting for the answer; inside a transaction with
            // its end.
            const auto it = m_shared.find(key);
            if (it == m_shared.end() || --it->second > 0 || m_inTransaction)
                return;
            m_shared.erase(it);
            SendAside("SELECT pg_advisory_unlock_shared(" + std::to_string(TableLockSpace) + ", "
                      + std::to_string(key) + ")");
            return;
        }
        const std::string sql = "SELECT pg_advisory_unlock(" + std::to_string(TableLockSpace) + ", "
            + std::to_string(key) + ")";
        // A failed transaction refuses every statement until it ends; a waiting text is the
        // connection's until its answer.
        if (m_inTransaction || m_waitState.Telling()) {
            m_pending += sql + ";";
            return;
        }
        // An exclusive hold is given up before the program goes on: others wait for it.
        try {
            Sync();
        } catch (const Error&) {
        }
        PQclear(PQexec(m_conn, sql.c_str()));
    }

    // Housekeeping outside a transaction, sent now; its answer is read with the next action's.
    void SendAside(const std::string& sql)
    {
        if (m_waitState.Telling()) { // the connection is in the middle of a waiting text
            m_pending += sql + ";";
            return;
        }
        if (m_inTransaction || PQstatus(m_conn) != CONNECTION_OK)
            return;
        SendText(sql);
        // The sync ends the statement's implicit transaction on the server at once: an idle
        // workstation must hold nothing open that keeps the server from cleaning up.
        if (m_piping && PQpipelineSync(m_conn) == 1)
            ++m_asideSyncs;
        else
            PQflush(m_conn);
    }

    // One statement that gives up the shared holds no table uses any more; empty when none.
    std::string Releases()
    {
        std::string sql;
        for (auto it = m_shared.begin(); it != m_shared.end();) {
            if (it->second > 0) {
                ++it;
                continue;
            }
            sql += (sql.empty() ? "SELECT " : ", ") + std::string("pg_advisory_unlock_shared(")
                + std::to_string(TableLockSpace) + ", " + std::to_string(it->first) + ")";
            it = m_shared.erase(it);
        }
        return sql;
    }

    // The columns of a table by the server's table number, for result columns.
    const std::vector<ServerColumn>* ColumnsOf(Oid table)
    {
        auto it = m_columnsByOid.find(table);
        if (it == m_columnsByOid.end())
            it = m_columnsByOid.emplace(table, ReadColumns("$1::oid", std::to_string(table))).first;
        return &it->second;
    }

    bool HasRowIdColumn(const std::string& table)
    {
        auto it = m_hasRowId.find(table);
        if (it != m_hasRowId.end())
            return it->second;
        PGresult* r = Query("SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) AND "
                            "attname = 'rowid' AND NOT attisdropped",
                            {table});
        const bool has = PQntuples(r) > 0;
        PQclear(r);
        m_hasRowId[table] = has;
        return has;
    }

    // ---- Backend -----------------------------------------------------------------------------

    std::unique_ptr<Statement> Prepare(std::string_view sql) override
    {
        return std::make_unique<PgStatement>(*this, sql);
    }

    void Exec(std::string_view sql) override
    {
        const ServerSql s = ToServerSql(sql);
        if (s.text.find_first_not_of(" \t\r\n") == std::string::npos)
            return;
        EnsureConnected();
        if (s.firstWord != "SELECT")
            NoteWritingAlone();
        const Reading reading(*this, s.firstWord == "SELECT" && !m_inTransaction);
        PGresult* r = Checked(Waited([&] { return PQsendQuery(m_conn, s.text.c_str()); }), sql);
        if (const auto n = WholeNumber(PQcmdTuples(r)))
            m_changed = static_cast<int>(*n);
        PQclear(r);
        if (s.firstWord == "DROP")
            ForgetDroppedTemporaryTables(s.text);
        // A table made by hand gets the row number every table has.
        if (!s.createTable.empty()) {
            std::string made = s.text;
            m_hasRowId.clear();
            if (!HasRowIdColumn(s.createTable)) {
                const std::string rowid = "ALTER TABLE " + s.createTable
                    + " ADD COLUMN rowid BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
                Simple(rowid);
                made += ";" + rowid;
            }
            if (s.createTable.starts_with("\"#") && s.createTable.ends_with("\""))
                m_temporaryTables[s.createTable.substr(1, s.createTable.size() - 2)] = made;
        }
        if (s.firstWord != "SELECT" && s.firstWord != "INSERT" && s.firstWord != "UPDATE"
            && s.firstWord != "DELETE")
            ForgetShapes();
    }

    std::int64_t LastInsertId() const override { return m_lastInsertId; }
    int ChangedRows() const override
    {
        const_cast<PgBackend*>(this)->Sync();
        return m_changed;
    }

    std::vector<ColumnInfo> Columns(std::string_view table) override
    {
        std::vector<ColumnInfo> out;
        for (const auto& c : ReadColumns("to_regclass($1)", QuoteIdentifier(table))) {
            if (c.name == "rowid")
                continue;
            ColumnInfo info;
            info.name = c.original;
            info.declared = c.declared;
            info.hasDefault = c.hasDefault && !c.generated;
            info.type = TypeOf(c, info.size);
            out.push_back(std::move(info));
        }
        return out;
    }

    bool TableExists(std::string_view table) override
    {
        // A report reads some tables through views of the same name (see SetUpReportSession).
        PGresult* r = Query(std::string("SELECT 1 FROM pg_class WHERE oid = to_regclass($1) AND "
                                        "relkind IN ('r', 'p'")
                                + (m_forReports ? ", 'v')" : ")"),
                            {QuoteIdentifier(LowerAscii(table))});
        const bool exists = PQntuples(r) > 0;
        PQclear(r);
        return exists;
    }

    std::vector<IndexDef> Indexes(std::string_view table) override
    {
        std::vector<IndexDef> out;
        const std::string name = LowerAscii(table);
        PGresult* r = Query(
            "SELECT c.relname, i.indisunique, (SELECT string_agg(a.attname, ';' ORDER BY k.n) "
            "FROM unnest(i.indkey) WITH ORDINALITY AS k(attnum, n) JOIN pg_attribute a ON "
            "a.attrelid = i.indrelid AND a.attnum = k.attnum) FROM pg_index i JOIN pg_class c ON "
            "c.oid = i.indexrelid WHERE i.indrelid = to_regclass($1) AND NOT i.indisprimary "
            "ORDER BY c.oid",
            {QuoteIdentifier(name)});
        for (int row = 0; row < PQntuples(r); ++row) {
            IndexDef index;
            index.name = PQgetvalue(r, row, 0);
            if (index.name.starts_with(name + "."))
                index.name.erase(0, name.size() + 1); // our prefix, see CreateTable
            index.unique = PQgetvalue(r, row, 1)[0] == 't';
            auto fields = SplitFieldList(PQgetvalue(r, row, 2));
            // The row number behind the key is ours: it orders equal keys as on the embedded
            // engine, which has it in every index.
            if (!index.unique && fields.size() > 1 && fields.back() == "rowid")
                fields.pop_back();
            for (const auto& f : fields)
                index.fields += (index.fields.empty() ? "" : ";") + UpperAscii7(f);
            out.push_back(std::move(index));
        }
        PQclear(r);
        return out;
    }

    std::vector<std::pair<std::string, std::string>> IndexStatements(std::string_view table) override
    {
        std::vector<std::pair<std::string, std::string>> out;
        PGresult* r = Query("SELECT c.relname, pg_get_indexdef(i.indexrelid) FROM pg_index i JOIN "
                            "pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = to_regclass($1) "
                            "AND NOT i.indisprimary ORDER BY c.oid",
                            {QuoteIdentifier(LowerAscii(table))});
        for (int row = 0; row < PQntuples(r); ++row)
            out.emplace_back(PQgetvalue(r, row, 0), PQgetvalue(r, row, 1));
        PQclear(r);
        return out;
    }

    std::vector<std::string> ListTables() override
    {
        std::vector<std::string> out;
        PGresult* r = Query("SELECT relname FROM pg_class WHERE relnamespace = "
                            "current_schema()::regnamespace AND relkind IN ('r', 'p') ORDER BY "
                            "relname COLLATE \"C\"",
                            {});
        for (int row = 0; row < PQntuples(r); ++row)
            out.emplace_back(PQgetvalue(r, row, 0));
        PQclear(r);
        return out;
    }

    std::string ColumnDdl(const FieldDef& f) const override
    {
        return QuoteIdentifier(LowerAscii(f.name)) + " " + ServerType(f);
    }

    void CreateTable(const TableDef& def, bool temporary) override
    {
        const std::string name = TableNameOf(def.file);
        const std::string table = QuoteIdentifier(name);
        // Every table has a row number as the embedded engine has: the order of equal keys,
        // the bookmark, and the value of an AutoInc column. It comes last, so that the columns
        // of "SELECT *" stand where they stand on the embedded engine.
        std::string sql = std::string(temporary ? "CREATE TEMP TABLE " : "CREATE TABLE ") + table
            + " (";
        for (const auto& f : def.fields)
            sql += ColumnDdl(f) + ", ";
        sql += "rowid BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY);";
        for (const auto& f : def.fields)
            sql += Describe(name, f);
        for (const auto& index : def.indexes)
            sql += IndexSql(name, index);
        if (!temporary)
            sql += ReportColumnGrants(name, def.fields);
        Simple(sql);
        if (temporary)
            m_temporaryTables[name] = sql;
        ForgetShapes();
    }

    void AddColumn(std::string_view table, const FieldDef& field) override
    {
        std::string sql = "ALTER TABLE " + QuoteIdentifier(LowerAscii(table)) + " ADD COLUMN "
            + ColumnDdl(field) + ";" + Describe(LowerAscii(table), field);
        // A table the report login reads column by column: the new column too, unless hidden.
        if (!HiddenFromReports(table, field.name) && ReportLoginReadsColumnsOnly(LowerAscii(table)))
            sql += "GRANT SELECT (" + QuoteIdentifier(LowerAscii(field.name)) + ") ON "
                + QuoteIdentifier(LowerAscii(table)) + " TO " + QuoteIdentifier(ReportLogin) + ";";
        Simple(sql);
        RememberForTemporary(LowerAscii(table), sql);
        ForgetShapes();
    }

    void CreateIndex(std::string_view table, const IndexDef& index) override
    {
        const std::string sql = IndexSql(LowerAscii(table), index);
        Simple(sql);
        RememberForTemporary(LowerAscii(table), sql);
    }

    // A table with a column hidden from reports is read column by column by the report login.
    // Nothing while the server has no report login yet: scripts/new-database says what to run.
    std::string ReportColumnGrants(const std::string& table, const std::vector<FieldDef>& fields)
    {
        const auto grants = db::ReportColumnGrants(table, QuoteIdentifier(table), fields);
        if (grants.empty())
            return "";
        PGresult* r = Query("SELECT 1 FROM pg_roles WHERE rolname = $1", {ReportLogin});
        const bool exists = PQntuples(r) == 1;
        PQclear(r);
        std::string sql;
        for (const auto& grant : grants)
            sql += exists ? grant + ";" : "";
        return sql;
    }

    bool ReportLoginReadsColumnsOnly(const std::string& table)
    {
        PGresult* r = Query("SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1) "
                            "THEN NOT has_table_privilege($1, to_regclass($2), 'SELECT') AND "
                            "has_any_column_privilege($1, to_regclass($2), 'SELECT') ELSE false "
                            "END",
                            {ReportLogin, QuoteIdentifier(table)});
        const bool columnsOnly = PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
        PQclear(r);
        return columnsOnly;
    }

    // A change to a "#" table's shape is made again with it.
    void RememberForTemporary(const std::string& table, const std::string& sql)
    {
        const auto it = m_temporaryTables.find(table);
        if (it != m_temporaryTables.end())
            it->second += (it->second.ends_with(";") ? "" : ";") + sql;
    }

    std::optional<FieldType> TypeOfDeclared(std::string_view declared, bool primaryKey,
                                            int& size) const override
    {
        size = 0;
        if (declared.empty())
            return std::nullopt;
        if (UpperAscii7(declared) == "AUTOINC")
            return FieldType::AutoInc;
        // Our declared types are upper case; the server's own names ("timestamp without time
        // zone") are lower case.
        if (std::any_of(declared.begin(), declared.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            return TypeOfServerType(declared, size);
        return FieldTypeOfDeclared(declared, primaryKey, size);
    }

    void Begin() override
    {
        // A session found lost by the begin itself had nothing under way: connected again, the
        // begin is simply made on the new one.
        const bool wasUp = PQstatus(m_conn) == CONNECTION_OK;
        try {
            BeginOnce();
        } catch (const Error&) {
            if (!wasUp || m_inTransaction || PQstatus(m_conn) == CONNECTION_OK)
                throw;
            BeginOnce();
        }
    }

    void BeginOnce()
    {
        EnsureConnected();
        // Writers take turns as on the embedded engine: a transaction-long lock that the server
        // hands on in the order it was asked for; lock_timeout bounds the wait. Housekeeping
        // and the check of the row numbers this session gave out last go in the same round
        // trip.
        std::string releases = Releases();
        std::string sql = m_pending + (releases.empty() ? "" : releases + ";")
            + "BEGIN;SELECT pg_advisory_xact_lock("
            + std::to_string(WriterLockSpace) + ", " + std::to_string(Hash32(m_schema)) + ")";
        m_pending.clear();
        std::vector<std::string> tables;
        for (const auto& [table, next] : m_rowIdCache) {
            tables.push_back(table);
            sql += tables.size() == 1 ? ";SELECT " : ", ";
            sql += "pg_sequence_last_value(" + SequenceOf(table) + ")";
        }
        m_nextRowId.clear();
        m_insertedInto.clear();
        m_savepointRowIds.clear();
        PGresult* r = ExecWaiting(sql);
        m_inTransaction = PQtransactionStatus(m_conn) != PQTRANS_IDLE;
        if (!r || PQresultStatus(r) != PGRES_TUPLES_OK) {
            if (m_inTransaction)
                Rollback();
            m_rowIdCache.clear();
            Checked(r, "BEGIN");
            throw Error("Datenbankfehler (BEGIN)");
        }
        // Numbers nobody else has taken since are still this session's to give.
        if (!tables.empty() && PQnfields(r) == static_cast<int>(tables.size()))
            for (size_t i = 0; i < tables.size(); ++i) {
                const auto last = PQgetisnull(r, 0, static_cast<int>(i))
                    ? std::optional<std::int64_t>(0)
                    : WholeNumber(PQgetvalue(r, 0, static_cast<int>(i)));
                const std::int64_t next = m_rowIdCache[tables[i]];
                if (last && *last == next - 1)
                    m_nextRowId[tables[i]] = next;
            }
        PQclear(r);
    }

    void Commit() override
    {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            m_inTransaction = false;
            m_piping = false;
            throw LostError(true);
        }
        std::vector<std::string> statements;
        // Row numbers given here: the server's generator goes past them.
        for (const auto& [table, next] : m_nextRowId)
            if (m_insertedInto.count(table))
                statements.push_back("SELECT setval(" + SequenceOf(table) + ", "
                                     + std::to_string(next - 1) + ", true) WHERE "
                                     + std::to_string(next - 1) + " > COALESCE(pg_sequence_last_value("
                                     + SequenceOf(table) + "), 0)");
        statements.push_back("COMMIT");
        PGresult* r = nullptr;
        if (m_piping) {
            // With the writes still unanswered: one round trip. A failed write throws here,
            // the transaction still open for the caller's rollback.
            for (const auto& statement : statements)
                SendText(statement);
            r = Sync(true);
        } else {
            std::string sql;
            for (const auto& statement : statements)
                sql += statement + ";";
            r = Waited([&] { return PQsendQuery(m_conn, sql.c_str()); });
        }
        const auto given = std::move(m_nextRowId);
        m_nextRowId.clear();
        m_insertedInto.clear();
        const std::string releases = Releases();
        m_inTransaction = false;
        if (PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            PQclear(PQexec(m_conn, "ROLLBACK")); // a statement before the COMMIT failed
        // A transaction the server had given up after an error ends as a rollback.
        const bool rolledBack = r && PQresultStatus(r) == PGRES_COMMAND_OK
            && std::strcmp(PQcmdStatus(r), "ROLLBACK") == 0;
        if (!releases.empty())
            SendAside(releases); // holds that tables closed meanwhile gave up
        if (!r || PQresultStatus(r) != PGRES_COMMAND_OK || rolledBack)
            m_rowIdCache.clear();
        else
            for (const auto& [table, next] : given)
                m_rowIdCache[table] = next;
        if (PQstatus(m_conn) != CONNECTION_OK) {
            PQclear(r);
            throw LostError(true);
        }
        PQclear(Checked(r, "COMMIT"));
        if (rolledBack)
            throw Error("Datenbankfehler: Der Server hat die Transaktion nach einem Fehler "
                        "verworfen; es wurde nichts gespeichert.");
    }

    void Rollback() override
    {
        const bool was = m_inTransaction;
        m_inTransaction = false;
        m_nextRowId.clear();
        m_insertedInto.clear();
        try {
            Sync(); // the answers of writes about to be undone: their failures no longer matter
        } catch (const Error&) {
        }
        if (!was || !m_conn || PQstatus(m_conn) != CONNECTION_OK)
            return;
        PQclear(PQexec(m_conn, "ROLLBACK"));
        const std::string releases = Releases();
        if (!releases.empty())
            SendAside(releases);
    }

    // A savepoint waits for the answers of the writes before it: one that failed has spoilt
    // the transaction, and the savepoint fails with it.
    void Savepoint(int level) override
    {
        Simple("SAVEPOINT " + SavepointName(level));
        m_savepointRowIds[level] = m_nextRowId;
    }

    void ReleaseSavepoint(int level) override
    {
        m_savepointRowIds.erase(level);
        Simple("RELEASE SAVEPOINT " + SavepointName(level));
    }

    // The writes since the savepoint are undone; a failure among them no longer matters. Row
    // numbers given since come again, as after a rollback.
    void RollbackToSavepoint(int level) override
    {
        try {
            Sync();
        } catch (const Error&) { // a lost session fails the rollback below
        }
        const auto it = m_savepointRowIds.find(level);
        if (it != m_savepointRowIds.end()) {
            m_nextRowId = std::move(it->second);
            m_savepointRowIds.erase(it);
        }
        const std::string name = SavepointName(level);
        Simple("ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name);
    }

    // The server never goes on with a transaction statement by statement after an error: a
    // spoilt one refuses every statement until its end.
    bool TransactionRunning() const override { return m_inTransaction; }

    void SetBusyWait(int milliseconds) override
    {
        m_busyWaitMs = std::max(1, milliseconds); // 0 would mean no limit to the server
        m_pending += "SET lock_timeout = " + std::to_string(m_busyWaitMs) + ";";
        if (!m_inTransaction && PQstatus(m_conn) == CONNECTION_OK) {
            try {
                Sync();
            } catch (const Error&) {
            }
            PQclear(PQexec(m_conn, m_pending.c_str()));
            m_pending.clear();
        }
    }

    std::unique_ptr<TableLock> Lock(std::string_view table, bool exclusive) override
    {
        // A report's reads end with its session; they hold no table.
        if (m_forReports) {
            if (exclusive)
                throw Error("Ein Bericht öffnet keine Tabelle exklusiv");
            return std::make_unique<ReportHold>();
        }
        const std::int32_t key = Hash32(m_schema + "." + LowerAscii(table));
        if (!exclusive) {
            EnsureConnected();
            // A shared hold this session has (or gave up and not yet released) is had again
            // without asking the server: tables are opened and closed all the time.
            const auto it = m_shared.find(key);
            if (it != m_shared.end()) {
                ++it->second;
                return std::make_unique<PgTableLock>(*this, key, false, m_session);
            }
        }
        const std::string sql = std::string("SELECT pg_try_advisory_lock")
            + (exclusive ? "" : "_shared") + "(" + std::to_string(TableLockSpace) + ", "
            + std::to_string(key) + ")";
        bool had = false;
        // Other sessions give their holds up without waiting for the answer: an exclusive
        // hold asks again for a moment before it counts the table as open elsewhere.
        for (int round = 0; !had && round < (exclusive ? 20 : 1); ++round) {
            if (round > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            PGresult* r = Query(sql, {});
            had = PQntuples(r) == 1 && PQgetvalue(r, 0, 0)[0] == 't';
            PQclear(r);
        }
        if (!had)
            throw Error("Die Tabelle " + std::string(table) + ".adt ist von einem anderen Programm "
                        "geöffnet");
        if (!exclusive)
            m_shared[key] = 1;
        return std::make_unique<PgTableLock>(*this, key, exclusive, m_session);
    }

    std::string VersionText() const override
    {
        const int server = m_conn ? PQserverVersion(m_conn) : 0;
        return "PostgreSQL " + std::to_string(server / 10000) + "." + std::to_string(server % 10000)
            + " (libpq " + std::to_string(PQlibVersion() / 10000) + "."
            + std::to_string(PQlibVersion() % 10000) + ")";
    }

    std::string RowIdColumn() const override { return "rowid"; }
    int ReadAhead() const override { return 128; } // a month of bookings in one round trip
    const char* OrderWord(bool descending) const override
    {
        // Empty values first, as on the embedded engine; the indexes are made in this order.
        return descending ? " DESC NULLS LAST" : " ASC NULLS FIRST";
    }
    const char* SameValueOperator() const override { return " IS NOT DISTINCT FROM "; }

    int StorageKind(std::string_view declared) const override
    {
        int size = 0;
        const std::string d = UpperAscii7(declared);
        if (d == "AUTOINC")
            return IntegerKind;
        const FieldType type = FieldTypeOfDeclared(declared, false, size);
        if (d.empty())
            return TextKind;
        if (IsIntegerType(type) || type == FieldType::Logical)
            return IntegerKind;
        if (IsFloatType(type))
            return RealKind;
        if (type == FieldType::Blob || type == FieldType::Image || d == "BYTEA")
            return BlobKind;
        return TextKind;
    }

    // The server converts on storing by the column's type, and refuses what does not fit;
    // the value comes back as the program's value of that type.
    std::optional<Value> AsStored(int kind, const Value& v) const override
    {
        if (v.IsNull())
            return v;
        switch (kind) {
        case IntegerKind:
            if (v.IsInt())
                return v;
            if (v.IsDouble() && std::fabs(v.Double()) < 9007199254740992.0
                && v.Double() == std::floor(v.Double()))
                return Value(static_cast<std::int64_t>(v.Double()));
            if (v.IsText())
                if (auto n = WholeNumber(v.Text()))
                    return Value(*n);
            return std::nullopt;
        case RealKind:
            if (v.IsDouble())
                return v;
            if (v.IsInt() && std::llabs(v.Int()) <= 9007199254740992LL)
                return Value(static_cast<double>(v.Int()));
            if (v.IsText())
                if (auto x = FloatNumber(v.Text()))
                    return Value(*x);
            return std::nullopt;
        case TextKind:
            if (v.IsText())
                return v;
            if (v.IsInt())
                return Value(NumberText(v.Int()));
            if (v.IsDouble())
                return Value(NumberText(v.Double()));
            return std::nullopt;
        default:
            return v.IsBytes() ? std::optional<Value>(v) : std::nullopt;
        }
    }

private:
    static std::string Trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    // `changing`: a transaction or a write was under way, and is lost with the session.
    static Error LostError(bool changing)
    {
        if (changing)
            return Error(
                "Die Verbindung zum Datenbankserver ist unterbrochen. Die laufende Änderung "
                "wurde nicht gespeichert; die nächste Aktion verbindet neu.");
        return Error("Die Verbindung zum Datenbankserver war unterbrochen; es wurde nichts "
                     "geändert. Bitte die Aktion wiederholen, sie verbindet neu.");
    }

    // The "#" tables this connection made go with a lost session; they are made again, empty
    // and with the same columns, so that what uses them goes on working (whoever fills them
    // fills them anew).
    void RemakeTemporaryTables()
    {
        for (const auto& [name, sql] : m_temporaryTables)
            PQclear(Checked(PQexec(m_conn, sql.c_str()), "CREATE TEMP TABLE"));
        if (!m_temporaryTables.empty())
            ForgetShapes();
    }

    // A statement that drops tables: the "#" tables it names are no longer made again.
    void ForgetDroppedTemporaryTables(const std::string& sql)
    {
        for (auto it = m_temporaryTables.begin(); it != m_temporaryTables.end();)
            if (sql.find(QuoteIdentifier(it->first)) != std::string::npos)
                it = m_temporaryTables.erase(it);
            else
                ++it;
    }

    void StartSession()
    {
        ++m_session;
        m_piping = false;
        m_inFlight = 0;
        m_asideSyncs = 0;
        m_pending.clear();
        m_shared.clear();
        m_rowIdCache.clear();
        m_inTransaction = false;
        ForgetShapes();
        PQsetNoticeProcessor(m_conn, [](void*, const char*) {}, nullptr);
        const std::string setup = "SET client_encoding = 'UTF8'; SET DateStyle = 'ISO, YMD'; "
                                  "SET extra_float_digits = 1; SET lock_timeout = "
            + std::to_string(m_busyWaitMs) + "; SELECT current_schema()";
        PGresult* r = Checked(PQexec(m_conn, setup.c_str()), "Verbindung");
        m_schema = PQntuples(r) == 1 && !PQgetisnull(r, 0, 0) ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        if (m_forReports)
            SetUpReportSession();
    }

    // The limit a report's statement runs under: the caller's, never above the report login's
    // own (0: none).
    int LimitWithinRole(int limitMs) const
    {
        if (m_roleTimeLimitMs > 0 && (limitMs == 0 || m_roleTimeLimitMs < limitMs))
            return m_roleTimeLimitMs;
        return limitMs;
    }

    // A report's session reads only where the server itself holds the report login to reading:
    // no superuser, none of the functions that would let a script hold or wait on the program's
    // locks, lift its own limits, end other sessions or write outside its transaction, a bound
    // on its temporary files, no right to read a hidden column, and the right to read every
    // table of the schema (a table the grants missed would fail only in the report that reads
    // it). Its own limits are set here as well, in case the role lacks them. Tables it may read
    // only column by column get a view of the same name in the session's own schema, searched
    // first, that reads the hidden columns as empty: so "SELECT *" goes on working.
    void SetUpReportSession()
    {
        // One round trip for the checks (those scripts/new-database makes too, then the
        // session's own settings) and the views (see above) the session would need.
        PGresult* r = Checked(
            PQexec(
                m_conn,
                ("SELECT " + ReportLoginGapsColumns("current_schema()")
                 + ", (SELECT setting FROM pg_settings WHERE name = 'statement_timeout'), "
                   "current_setting('temp_file_limit') = '-1', "
                   "current_setting('idle_in_transaction_session_timeout') IN ('0', '0ms'), "
                   "current_setting('client_connection_check_interval', true) IN ('0', '0ms'), "
                   "(SELECT string_agg(view, '') FROM (SELECT format('CREATE TEMP VIEW %I AS "
                   "SELECT %s FROM %I.%I;', c.relname, string_agg(CASE WHEN "
                   "has_column_privilege(c.oid, a.attnum, 'SELECT') THEN quote_ident(a.attname) "
                   "ELSE 'NULL::' || format_type(a.atttypid, a.atttypmod) || ' AS ' || "
                   "quote_ident(a.attname) END, ', ' ORDER BY a.attnum), n.nspname, c.relname) || "
                   "coalesce(string_agg(format('COMMENT ON COLUMN pg_temp.%I.%I IS %L;', "
                   "c.relname, a.attname, col_description(c.oid, a.attnum)), '') FILTER (WHERE "
                   "col_description(c.oid, a.attnum) IS NOT NULL), '') AS view FROM pg_class c "
                   "JOIN pg_namespace n ON n.oid = c.relnamespace JOIN pg_attribute a ON "
                   "a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped WHERE "
                   "c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
                   "AND NOT has_table_privilege(c.oid, 'SELECT') AND "
                   "has_any_column_privilege(c.oid, 'SELECT') GROUP BY c.oid, c.relname, "
                   "n.nspname) views)")
                    .c_str()),
            "Verbindung");
        const bool rows = PQntuples(r) == 1;
        const auto field = [&](int i) { return rows ? std::string(PQgetvalue(r, 0, i)) : ""; };
        std::vector<std::string> checked;
        for (int i = 0; i < ReportLoginGapsCount; ++i)
            checked.push_back(field(i));
        const ReportLoginGaps gaps = ReadReportLoginGaps(checked);
        const int own = ReportLoginGapsCount;
        m_roleTimeLimitMs = static_cast<int>(WholeNumber(field(own)).value_or(0));
        std::vector<std::string> holes;
        if (field(own + 1) == "t")
            holes.push_back("ihre temporären Dateien sind unbegrenzt (temp_file_limit)");
        if (!gaps.functions.empty())
            holes.push_back("sie darf " + gaps.functions + " ausführen");
        if (!gaps.hiddenColumns.empty())
            holes.push_back("sie darf" + gaps.hiddenColumns + " lesen");
        if (gaps.noConnectionLimit)
            holes.push_back("die Zahl ihrer Verbindungen ist unbegrenzt (CONNECTION LIMIT)");
        const bool noIdleLimit = field(own + 2) == "t", noCheck = field(own + 3) == "t";
        const std::string views = field(own + 4);
        PQclear(r);
        // A superuser could read the server's files and stop other sessions: reports never
        // read through one.
        if (gaps.superuser)
            RefuseReports("ist ein Superuser; Berichte lesen nur über eine Anmeldung ohne "
                          "Superuser-Recht");
        if (!holes.empty()) {
            std::string list;
            for (const auto& hole : holes)
                list += (list.empty() ? "" : "; ") + hole;
            RefuseReports("ist nicht so eingeschränkt, wie Berichte es verlangen: " + list);
        }
        if (gaps.noSchema)
            RefuseReports("darf das Schema der Tabellen nicht benutzen (GRANT USAGE ON SCHEMA)");
        if (gaps.unreadable > 0)
            RefuseReports((gaps.unreadable == 1 ? "darf die Tabelle " + gaps.unreadableNames
                                                : "darf " + NumberText(gaps.unreadable)
                                   + " Tabellen (" + gaps.unreadableNames
                                   + (gaps.unreadable > 5 ? ", …" : "") + ")")
                          + " nicht lesen (GRANT SELECT)");
        if (!views.empty() && gaps.noTemporaryViews)
            RefuseReports("darf die temporären Sichten nicht anlegen, über die Berichte "
                          "Tabellen mit verborgenen Spalten lesen (GRANT TEMP ON DATABASE)");
        m_timeLimitMs = LimitWithinRole(m_timeLimitMs);
        // A workstation that is gone ends its report's statement within seconds; a report
        // left standing in its transaction ends with its session.
        std::string setup = "SET statement_timeout = " + std::to_string(m_timeLimitMs) + ";";
        if (noIdleLimit)
            setup += "SET idle_in_transaction_session_timeout = "
                + std::to_string(DefaultReportTimeLimitMs) + ";";
        if (noCheck)
            setup += "SET client_connection_check_interval = 2000;";
        // The views are made outside the read-only transactions the report reads in: a script
        // cannot.
        if (!views.empty())
            setup += "BEGIN READ WRITE;" + views + "COMMIT;";
        PQclear(Checked(PQexec(m_conn, (setup + "SET default_transaction_read_only = on").c_str()),
                        "Verbindung"));
    }

    void ForgetShapes()
    {
        m_columnsByOid.clear();
        m_hasRowId.clear();
        // A table made anew has another generator: numbers are asked for again.
        m_sequence.clear();
        m_rowIdCache.clear();
    }

    std::vector<ServerColumn> ReadColumns(const char* relation, const std::string& param)
    {
        std::vector<ServerColumn> out;
        PGresult* r = Query(std::string("SELECT a.attname, format_type(a.atttypid, a.atttypmod), "
                                        "col_description(a.attrelid, a.attnum), a.atthasdef, "
                                        "a.attgenerated <> '', a.attnum FROM pg_attribute a WHERE "
                                        "a.attrelid = ")
                                + relation
                                + " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
                            {param});
        for (int row = 0; row < PQntuples(r); ++row) {
            ServerColumn c;
            c.name = PQgetvalue(r, row, 0);
            const std::string comment = PQgetisnull(r, row, 2) ? "" : PQgetvalue(r, row, 2);
            const auto bar = comment.find('|');
            if (bar != std::string::npos && EqualNoCase(comment.substr(bar + 1), c.name)) {
                c.declared = comment.substr(0, bar);
                c.original = comment.substr(bar + 1);
                c.described = true;
            } else {
                c.declared = PQgetvalue(r, row, 1);
                c.original = c.name;
            }
            c.hasDefault = PQgetvalue(r, row, 3)[0] == 't';
            c.generated = PQgetvalue(r, row, 4)[0] == 't';
            // Result columns are found by their number: keep the numbering.
            const int attnum = static_cast<int>(WholeNumber(PQgetvalue(r, row, 5)).value_or(0));
            while (static_cast<int>(out.size()) < attnum - 1)
                out.emplace_back();
            out.push_back(std::move(c));
        }
        PQclear(r);
        return out;
    }

    FieldType TypeOf(const ServerColumn& c, int& size) const
    {
        size = 0;
        if (!c.described)
            return TypeOfServerType(c.declared, size);
        if (UpperAscii7(c.declared) == "AUTOINC")
            return FieldType::AutoInc;
        return FieldTypeOfDeclared(c.declared, false, size);
    }

    static std::string ServerType(const FieldDef& f)
    {
        switch (f.type) {
        case FieldType::Integer:
        case FieldType::Short:
        case FieldType::Logical: return "BIGINT";
        case FieldType::Double:
        case FieldType::Money: return "DOUBLE PRECISION";
        case FieldType::Blob:
        case FieldType::Image: return "BYTEA";
        case FieldType::AutoInc: return "BIGINT GENERATED ALWAYS AS (rowid) STORED";
        default:
            // Texts compare and sort by their code points, as on the embedded engine; dates and
            // times are kept in the same text form there.
            return "TEXT COLLATE \"C\"";
        }
    }

    // The column's comment holds the program's spelling of its name and its declared type.
    static std::string Describe(const std::string& table, const FieldDef& f)
    {
        const std::string declared = f.type == FieldType::AutoInc ? "AUTOINC" : DeclaredTypeOf(f);
        return "COMMENT ON COLUMN " + QuoteIdentifier(table) + "." + QuoteIdentifier(LowerAscii(f.name))
            + " IS " + Literal(declared + "|" + f.name) + ";";
    }

    static std::string IndexSql(const std::string& table, const IndexDef& index)
    {
        std::string cols;
        for (const auto& part : SplitFieldList(index.fields))
            cols += (cols.empty() ? "" : ", ") + QuoteIdentifier(LowerAscii(part)) + " NULLS FIRST";
        if (!index.unique)
            cols += ", rowid";
        // Index names are unique per schema: the table's name is their prefix.
        return std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ")
            + QuoteIdentifier(LowerAscii(table + "." + index.name)) + " ON " + QuoteIdentifier(table)
            + " (" + cols + ");";
    }

    struct ReportHold : TableLock
    {
    };

    std::string m_uri;
    bool m_forReports = false;
    bool m_reportTransaction = false; // a report's read-only transaction is open
    std::uint64_t m_reportSerial = 0;
    std::function<bool()> m_poll;
    int m_timeLimitMs = DefaultReportTimeLimitMs;
    int m_roleTimeLimitMs = 0; // the report login's own statement_timeout, 0: none
    PGconn* m_conn = nullptr;
    std::uint64_t m_session = 0;
    std::uint64_t m_statementCounter = 0;
    bool m_inTransaction = false;
    bool m_writingAlone = false;
    // name -> the statements that made it
    std::map<std::string, std::string> m_temporaryTables;
    int m_busyWaitMs = DefaultBusyWaitMs;
    WaitState m_waitState; // a text's wait for another session's lock
    // A query outside a transaction runs (see Reading).
    bool m_reading = false;
    PGconn* m_lockProbe = nullptr; // asks the server whether a text waits for a lock
    std::int64_t m_lastInsertId = 0;
    int m_changed = 0;
    std::string m_schema;
    std::string m_pending; // statements that wait for the next begin
    std::map<Oid, std::vector<ServerColumn>> m_columnsByOid;
    std::map<std::string, bool> m_hasRowId;
    bool m_piping = false;
    int m_inFlight = 0;
    int m_asideSyncs = 0; // syncs sent after statements sent aside, their answers not yet read
    std::map<std::string, std::int64_t> m_nextRowId; // this transaction's next row numbers
    std::map<std::string, std::int64_t> m_rowIdCache; // and those left after the last commit
    std::map<std::string, std::string> m_sequence;    // each table's row number generator
    std::set<std::string> m_insertedInto;             // tables this transaction inserted into
    // The next row numbers as they stood at each savepoint still set.
    std::map<int, std::map<std::string, std::int64_t>> m_savepointRowIds;
    std::map<std::int32_t, int> m_shared; // shared table holds: how many tables use each
};

PgTableLock::~PgTableLock()
{
    m_backend.Unlock(m_key, m_exclusive, m_session);
}

// ---- statements ---------------------------------------------------------------------------------

PgStatement::PgStatement(PgBackend& backend, std::string_view sql)
    : m_backend(backend)
    , m_sql(ToServerSql(sql))
{
    if (m_sql.text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw Error("Datenbankfehler: leere Anweisung");
    // The row number of an inserted row, for LastInsertId.
    if (m_sql.firstWord == "INSERT" && !m_sql.returning && !m_sql.insertTable.empty()
        && m_backend.HasRowIdColumn(m_sql.insertTable)) {
        // "INSERT INTO t (a, b) VALUES ($1, $2)" and "INSERT INTO t DEFAULT VALUES", as the
        // tables write, can take the row number as a parameter.
        const std::string& t = m_sql.text;
        const std::string next = "$" + std::to_string(m_sql.parameters + 1);
        const auto values = t.find(") VALUES (");
        if (t.ends_with(" DEFAULT VALUES"))
            m_pipedText = t.substr(0, t.size() - 15) + " (rowid) VALUES (" + next + ")";
        else if (values != std::string::npos && t.ends_with(")") && t.find(") VALUES (", values + 1) == std::string::npos
                 && t.find('(') == t.rfind('(', values) && t.find("),") == std::string::npos)
            m_pipedText = t.substr(0, values) + ", rowid) VALUES (" + t.substr(values + 10, t.size() - values - 11)
                + ", " + next + ")";
        m_sql.text += " RETURNING rowid";
    } else {
        m_sql.insertTable.clear();
    }
    m_values.resize(static_cast<size_t>(m_sql.parameters));
    m_formats.assign(static_cast<size_t>(m_sql.parameters), 0);
    m_types.assign(static_cast<size_t>(m_sql.parameters), 0);
    m_name = m_backend.NextStatementName();
    // Made on the server when first run or described: a statement the program only looks at
    // (whether it reads) costs no round trip and no error.
}

PgStatement::~PgStatement()
{
    CloseCursor();
    PQclear(m_result);
    PQclear(m_description);
    if (m_session != 0)
        m_backend.Forget(m_name, m_session);
    if (m_pipedSession != 0)
        m_backend.Forget(m_pipedName, m_pipedSession);
}

// Parameter types are left to the server, which takes them from where they stand ("5" for a
// number column is the number 5). Where nothing tells, the bound values' types do.
void PgStatement::PrepareOnServer()
{
    m_backend.EnsureConnected();
    if (TryPrepare())
        return;
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i] == 0)
            m_types[i] = 25; // text
    m_typed = true;
    if (!TryPrepare())
        throw Error("Datenbankfehler (" + m_sql.text + "): Parametertyp unbestimmt");
}

// False when the server could not tell a parameter's type.
bool PgStatement::TryPrepare()
{
    PGconn* conn = m_backend.Conn();
    // A failed statement spoils a running transaction on the server: try it in a savepoint.
    const bool guard = m_backend.InTransaction();
    if (guard)
        PQclear(m_backend.Checked(PQexec(conn, "SAVEPOINT kv_prepare"), "SAVEPOINT"));
    PGresult* r = m_backend.Waited([&] {
        return PQsendPrepare(conn, m_name.c_str(), m_sql.text.c_str(), m_sql.parameters,
                             m_typed ? m_types.data() : nullptr);
    });
    const bool failed = !r || PQresultStatus(r) != PGRES_COMMAND_OK;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool untyped = failed && state && std::strcmp(state, "42P18") == 0;
    if (guard && PQstatus(conn) == CONNECTION_OK)
        PQclear(PQexec(conn, failed ? "ROLLBACK TO SAVEPOINT kv_prepare; RELEASE SAVEPOINT kv_prepare"
                                    : "RELEASE SAVEPOINT kv_prepare"));
    if (untyped && !m_typed) {
        PQclear(r);
        return false;
    }
    PQclear(m_backend.Checked(r, m_sql.text));
    m_session = m_backend.Session();
    PQclear(m_description);
    m_description = nullptr;
    return true;
}

void PgStatement::Bind(int index, const Value& v)
{
    if (index < 1 || index > m_sql.parameters)
        throw Error("Datenbankfehler (Parameter): Nummer " + std::to_string(index)
                    + " außerhalb der Anweisung");
    const auto i = static_cast<size_t>(index - 1);
    m_formats[i] = 0;
    if (!m_typed)
        m_types[i] = 0;
    if (v.IsNull()) {
        m_values[i].reset();
    } else if (v.IsInt()) {
        m_values[i] = NumberText(v.Int());
        if (!m_typed)
            m_types[i] = Int8Oid;
    } else if (v.IsDouble()) {
        m_values[i] = NumberText(v.Double());
        if (!m_typed)
            m_types[i] = Float8Oid;
    } else if (v.IsText()) {
        m_values[i] = v.Text();
    } else {
        m_values[i] = std::string(v.Blob().begin(), v.Blob().end());
        m_formats[i] = 1;
        if (!m_typed)
            m_types[i] = ByteaOid;
    }
}

// A write inside a transaction goes out without waiting for its answer.
bool PgStatement::Piped()
{
    if (!m_backend.InTransaction() || m_readOnlyRun)
        return false;
    const bool insert = !m_sql.insertTable.empty();
    if (insert ? m_pipedText.empty() : m_sql.firstWord != "UPDATE" && m_sql.firstWord != "DELETE")
        return false;
    std::vector<const char*> values(m_values.size() + 1);
    std::vector<int> lengths(m_values.size() + 1);
    std::vector<int> formats(m_values.size() + 1);
    for (size_t i = 0; i < m_values.size(); ++i) {
        values[i] = m_values[i] ? m_values[i]->data() : nullptr;
        lengths[i] = m_values[i] ? static_cast<int>(m_values[i]->size()) : 0;
        formats[i] = m_formats[i];
    }
    int count = m_sql.parameters;
    std::string id;
    if (insert) {
        const std::int64_t rowid = m_backend.NextRowId(m_sql.insertTable);
        id = NumberText(rowid);
        values[m_values.size()] = id.c_str();
        lengths[m_values.size()] = static_cast<int>(id.size());
        ++count;
        m_backend.NoteWrite(1, rowid);
    }
    const std::string& name = insert ? m_pipedName : m_name;
    if (!m_backend.Piping())
        m_backend.EnsureConnected(); // a lost session is taken up again before anything is sent
    if (insert && m_pipedSession != m_backend.Session()) {
        m_backend.EnsureConnected(); // the writes sent so far are answered before a prepare
        if (m_pipedName.empty())
            m_pipedName = m_name + "p";
        PGresult* r = m_backend.Waited([&] {
            return PQsendPrepare(m_backend.Conn(), m_pipedName.c_str(), m_pipedText.c_str(), count,
                                 nullptr);
        });
        PQclear(m_backend.Checked(r, m_pipedText));
        m_pipedSession = m_backend.Session();
    }
    if (!insert && m_session != m_backend.Session())
        PrepareOnServer();
    m_backend.Pipe(name, count, values.data(), lengths.data(), formats.data());
    return true;
}

void PgStatement::Execute()
{
    if (Piped())
        return;
    std::vector<const char*> values(m_values.size());
    std::vector<int> lengths(m_values.size());
    for (size_t i = 0; i < m_values.size(); ++i) {
        values[i] = m_values[i] ? m_values[i]->data() : nullptr;
        lengths[i] = m_values[i] ? static_cast<int>(m_values[i]->size()) : 0;
    }
    // A statement after writes still unanswered goes with them: one round trip for all.
    if (m_backend.Piping() && m_backend.InTransaction() && !m_readOnlyRun
        && m_session == m_backend.Session()) {
        m_backend.Pipe(m_name, m_sql.parameters, values.data(), lengths.data(), m_formats.data(),
                       true);
        m_result = m_backend.Sync(true);
        if (!m_result)
            throw Error("Datenbankfehler (" + m_sql.text + "): keine Antwort");
        Answered();
        return;
    }
    m_backend.EnsureConnected();
    if (m_session != m_backend.Session())
        PrepareOnServer();
    if (m_sql.firstWord != "SELECT")
        m_backend.NoteWritingAlone();
    PGconn* conn = m_backend.Conn();
    // A query a report runs must not change data: the server holds it to that. Outside a
    // transaction its rows wait on the server and come in batches, so a long result takes
    // no more memory here than a short one.
    if (m_backend.ForReports())
        ReadOnly(); // every query of a report streams through a cursor
    const bool readOnly = m_readOnlyRun;
    if (readOnly && (!m_backend.InTransaction() || m_backend.ForReports())) {
        OpenCursor(values, lengths);
        return;
    }
    if (readOnly)
        PQclear(m_backend.Checked(
            PQexec(conn, "SAVEPOINT kv_read; SET LOCAL transaction_read_only = on"), "SAVEPOINT"));
    PGresult* r = m_backend.Waited([&] {
        return PQsendQueryPrepared(conn, m_name.c_str(), m_sql.parameters, values.data(),
                                   lengths.data(), m_formats.data(), 0);
    });
    if (readOnly && PQstatus(conn) == CONNECTION_OK)
        PQclear(PQexec(conn, "ROLLBACK TO SAVEPOINT kv_read; RELEASE SAVEPOINT kv_read"));
    m_result = m_backend.Checked(r, m_sql.text);
    Answered();
}

// What a write's answer tells: the rows it changed, an insert's row number.
void PgStatement::Answered()
{
    if (PQresultStatus(m_result) == PGRES_COMMAND_OK) {
        if (const auto n = WholeNumber(PQcmdTuples(m_result)))
            m_backend.NoteWrite(*n, std::nullopt);
    } else if (!m_sql.insertTable.empty()) {
        const int n = PQntuples(m_result);
        std::optional<std::int64_t> last;
        if (n > 0)
            last = WholeNumber(PQgetvalue(m_result, n - 1, 0));
        m_backend.NoteWrite(n, last);
    }
}

constexpr int CursorBatch = 1000;

void PgStatement::OpenCursor(const std::vector<const char*>& values, const std::vector<int>& lengths)
{
    PGconn* conn = m_backend.Conn();
    const std::string name = "kv_c" + m_name;
    if (m_backend.ForReports()) {
        // Inside the report's transaction: the rows are worked out batch by batch as they are
        // fetched, never all at once.
        // Watched too: the server may work out the whole result while it plans the statement
        // (an expression of constants).
        const std::string declare = "DECLARE " + name + " NO SCROLL CURSOR FOR " + m_sql.text;
        PQclear(m_backend.Checked(m_backend.Watched([&] {
            return PQsendQueryParams(conn, declare.c_str(), m_sql.parameters,
                                     m_typed ? m_types.data() : nullptr, values.data(),
                                     lengths.data(), m_formats.data(), 0);
        }),
                                  m_sql.text));
        m_cursor = name;
        m_cursorSerial = m_backend.ReportSerial();
        FetchBatch();
        return;
    }
    PQclear(m_backend.Checked(PQexec(conn, "BEGIN TRANSACTION READ ONLY"), "BEGIN"));
    // Held past the transaction: the server keeps the rows, the connection stays free.
    const std::string declare = "DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + m_sql.text;
    PGresult* r = m_backend.Waited([&] {
        return PQsendQueryParams(conn, declare.c_str(), m_sql.parameters,
                                 m_typed ? m_types.data() : nullptr, values.data(), lengths.data(),
                                 m_formats.data(), 0);
    });
    if (!r || PQresultStatus(r) != PGRES_COMMAND_OK) {
        if (PQstatus(conn) == CONNECTION_OK)
            PQclear(PQexec(conn, "ROLLBACK"));
        PQclear(m_backend.Checked(r, m_sql.text));
        throw Error("Datenbankfehler (" + m_sql.text + ")");
    }
    PQclear(r);
    // The query runs to its end here; a failure shows at the commit.
    PQclear(m_backend.Checked(m_backend.Waited([&] { return PQsendQuery(conn, "COMMIT"); }),
                              m_sql.text));
    m_cursor = name;
    FetchBatch();
}

bool PgStatement::FetchBatch()
{
    m_backend.EnsureConnected();
    PQclear(m_result);
    m_result = nullptr;
    const std::string fetch = "FETCH " + std::to_string(CursorBatch) + " FROM " + m_cursor;
    m_result = m_backend.Checked(
        m_backend.Watched([&] { return PQsendQuery(m_backend.Conn(), fetch.c_str()); }),
        m_sql.text);
    m_fetched = PQntuples(m_result);
    m_row = -1;
    return m_fetched > 0;
}

void PgStatement::CloseCursor()
{
    if (m_cursor.empty())
        return;
    if (m_backend.ForReports() && m_cursorSerial != m_backend.ReportSerial()) {
        m_cursor.clear(); // its transaction ended, and took it along
        return;
    }
    m_backend.Discard("CLOSE " + m_cursor, m_session);
    m_cursor.clear();
}

bool PgStatement::Step()
{
    const PgBackend::Reading reading(m_backend, IsQuery() && !m_backend.InTransaction());
    if (!m_ran) {
        m_ran = true;
        m_row = -1;
        Execute();
    }
    if (!m_result || PQresultStatus(m_result) != PGRES_TUPLES_OK || !m_sql.insertTable.empty())
        return false;
    if (m_row + 1 >= PQntuples(m_result)) {
        if (!m_cursor.empty() && m_fetched == CursorBatch && FetchBatch()) {
            ++m_row;
            return true;
        }
        m_row = PQntuples(m_result);
        return false;
    }
    ++m_row;
    return true;
}

void PgStatement::Reset()
{
    CloseCursor();
    PQclear(m_result);
    m_result = nullptr;
    m_ran = false;
    m_row = -1;
    for (auto& v : m_values)
        v.reset();
}

const PGresult* PgStatement::Shape() const
{
    if (m_result && PQresultStatus(m_result) == PGRES_TUPLES_OK)
        return m_result;
    if (!m_description || m_session != m_backend.Session()) {
        auto& self = const_cast<PgStatement&>(*this);
        if (m_session != m_backend.Session())
            self.PrepareOnServer();
        PQclear(m_description);
        m_backend.EnsureConnected();
        m_description = m_backend.Checked(PQdescribePrepared(m_backend.Conn(), m_name.c_str()),
                                          m_sql.text);
    }
    return m_description;
}

int PgStatement::ColumnCount() const
{
    if (!m_sql.insertTable.empty())
        return 0;
    return PQnfields(Shape());
}

Value PgStatement::Column(int i) const
{
    if (!m_result || m_row < 0 || m_row >= PQntuples(m_result) || i < 0 || i >= PQnfields(m_result))
        return Value();
    if (PQgetisnull(m_result, m_row, i))
        return Value();
    const char* text = PQgetvalue(m_result, m_row, i);
    const int length = PQgetlength(m_result, m_row, i);
    const std::string_view t(text, static_cast<size_t>(length));
    switch (PQftype(m_result, i)) {
    case Int8Oid:
    case Int4Oid:
    case Int2Oid:
    case OidOid:
        if (auto n = WholeNumber(t))
            return Value(*n);
        break;
    case Float4Oid:
    case Float8Oid:
        if (auto x = FloatNumber(t))
            return Value(*x);
        break;
    case NumericOid:
        // A sum or count of whole numbers is whole, as on the embedded engine.
        if (t.find_first_of(".eE") == std::string_view::npos)
            if (auto n = WholeNumber(t))
                return Value(*n);
        if (auto x = FloatNumber(t))
            return Value(*x);
        break;
    case BoolOid: return Value(static_cast<std::int64_t>(t == "t" ? 1 : 0));
    case ByteaOid: return Value(DecodeBytea(text, length));
    default: break;
    }
    return Value(std::string(t));
}

std::string PgStatement::ColumnName(int i) const
{
    const PGresult* shape = Shape();
    if (i < 0 || i >= PQnfields(shape))
        return "";
    const std::string name = PQfname(shape, i);
    const Oid table = PQftable(shape, i);
    const int column = PQftablecol(shape, i);
    if (table != InvalidOid && column > 0) {
        const auto* columns = m_backend.ColumnsOf(table);
        if (static_cast<size_t>(column) <= columns->size()) {
            const auto& c = (*columns)[static_cast<size_t>(column - 1)];
            if (c.name == name)
                return c.original; // the program's spelling
        }
    }
    return name;
}

std::string PgStatement::ColumnDeclType(int i) const
{
    const PGresult* shape = Shape();
    if (i < 0 || i >= PQnfields(shape))
        return "";
    const Oid table = PQftable(shape, i);
    const int column = PQftablecol(shape, i);
    if (table == InvalidOid || column <= 0)
        return "";
    const auto* columns = m_backend.ColumnsOf(table);
    if (static_cast<size_t>(column) > columns->size())
        return "";
    return (*columns)[static_cast<size_t>(column - 1)].declared;
}

// Queries are run in a read-only transaction (see Execute), so the server itself refuses any
// change a function or a data-changing WITH would make.
bool PgStatement::ReadOnly() const
{
    const bool query = IsQuery();
    if (query)
        m_readOnlyRun = true;
    return query;
}

bool PgStatement::IsQuery() const
{
    static const char* const queries[] = {"SELECT", "WITH", "VALUES", "TABLE"};
    return std::any_of(std::begin(queries), std::end(queries),
                       [&](const char* w) { return m_sql.firstWord == w; });
}

} // namespace

namespace {

// The position after the string or name that opens at `i` (its quote doubled inside it).
size_t PastQuoted(std::string_view sql, size_t i)
{
    const char quote = sql[i++];
    while (i < sql.size()) {
        if (sql[i] != quote) {
            ++i;
        } else if (i + 1 < sql.size() && sql[i + 1] == quote) {
            i += 2;
        } else {
            return i + 1;
        }
    }
    return i;
}

} // namespace

ServerSql ToServerSql(std::string_view sql)
{
    ServerSql out;
    std::string& text = out.text;
    text.reserve(sql.size() + 16);
    bool afterInto = false;
    std::vector<std::pair<std::string, std::string>> lead; // the first words: upper, as written
    const size_t n = sql.size();
    size_t i = 0;
    auto word = [&](std::string w, std::string_view raw) {
        if (lead.size() < 8)
            lead.emplace_back(w, LowerAscii(raw));
        if (out.firstWord.empty())
            out.firstWord = w;
        if (w == "RETURNING")
            out.returning = true;
        if (afterInto && out.insertTable.empty() && out.firstWord == "INSERT")
            out.insertTable = LowerAscii(raw);
        afterInto = out.firstWord == "INSERT" && w == "INTO";
    };
    while (i < n) {
        const char c = sql[i];
        if (c == '\'') {
            const size_t start = i;
            i = PastQuoted(sql, i);
            text.append(sql.substr(start, i - start));
        } else if (c == '"') {
            const size_t start = i;
            i = PastQuoted(sql, i);
            const std::string quoted = LowerAscii(sql.substr(start, i - start));
            text += quoted;
            if (lead.size() < 8)
                lead.emplace_back(quoted, quoted);
            if (afterInto && out.insertTable.empty() && out.firstWord == "INSERT")
                out.insertTable = quoted;
            afterInto = false;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            const size_t end = sql.find('\n', i);
            i = end == std::string_view::npos ? n : end;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
            text += ' ';
        } else if (c == '?') {
            text += "$" + std::to_string(++out.parameters);
            ++i;
        } else if (c == ';') {
            // Blanks, further ";" and comments may follow; anything else is another statement.
            const std::string_view rest = sql.substr(i + 1);
            const ServerSql next = rest.find_first_not_of(" \t\r\n;") == std::string_view::npos
                ? ServerSql{}
                : ToServerSql(rest);
            out.more = next.text.find_first_not_of(" \t\r\n") != std::string::npos;
            break;
        } else if (IsWordChar(c) && !(c >= '0' && c <= '9')) {
            const size_t start = i;
            while (i < n && IsWordChar(sql[i]))
                ++i;
            const std::string_view raw = sql.substr(start, i - start);
            std::string upper = UpperAscii7(raw);
            if (upper == "LIKE")
                text += "ILIKE";
            else
                text.append(raw);
            word(std::move(upper), raw);
        } else if (c >= '0' && c <= '9') {
            const size_t start = i;
            while (i < n && IsWordChar(sql[i]))
                ++i;
            text.append(sql.substr(start, i - start));
        } else {
            text += c;
            ++i;
        }
    }
    // CREATE [TEMP|TEMPORARY|UNLOGGED] TABLE [IF NOT EXISTS] name
    size_t k = 0;
    if (k < lead.size() && lead[k].first == "CREATE") {
        ++k;
        if (k < lead.size()
            && (lead[k].first == "TEMP" || lead[k].first == "TEMPORARY" || lead[k].first == "UNLOGGED"))
            ++k;
        if (k < lead.size() && lead[k].first == "TABLE") {
            ++k;
            if (k + 2 < lead.size() && lead[k].first == "IF" && lead[k + 1].first == "NOT"
                && lead[k + 2].first == "EXISTS")
                k += 3;
            if (k < lead.size())
                out.createTable = lead[k].second;
        }
    }
    return out;
}

std::string ReportGuardedFunctions()
{
    return std::string("(") + WorkstationFunctions + " OR " + UnusedWritingFunctions + ")";
}

std::string ReportLoginGapsColumns(const std::string& schema)
{
    const std::string role = Literal(ReportLogin);
    std::string programTables, hidden;
    for (const auto& table : Catalogue()) {
        if (table.file.starts_with("#"))
            continue;
        const std::string name = TableNameOf(table.file);
        programTables += (programTables.empty() ? "" : ", ") + Literal(name);
        for (const auto& field : table.fields)
            if (HiddenFromReports(table.file, field.name))
                hidden += std::string(hidden.empty() ? "" : ", ") + "(" + Literal(name) + ", "
                    + Literal(LowerAscii(field.name)) + ", "
                    + Literal(" " + name + "." + field.name) + ")";
    }
    // Tables and columns are looked up in the catalogue, not by name: a schema that is not
    // there, or a table older than its hidden column, makes no statement fail.
    const std::string inSchema =
        "relnamespace = (SELECT oid FROM pg_namespace WHERE nspname = " + schema + ")";
    const std::string superuser =
        "coalesce((SELECT rolsuper FROM pg_roles WHERE rolname = " + role + "), false)";
    const std::string functions = "coalesce((SELECT string_agg(DISTINCT proname, ', ') FROM "
                                  "pg_proc WHERE "
        + ReportGuardedFunctions() + " AND has_function_privilege(" + role
        + ", oid, 'EXECUTE')), '')";
    const std::string hiddenReadable = hidden.empty()
        ? "''"
        : "coalesce((SELECT string_agg(h.shown, '' ORDER BY h.shown) FROM pg_class c JOIN "
          "pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped JOIN "
          "(VALUES "
            + hidden + ") h(tab, col, shown) ON c.relname = h.tab AND a.attname = h.col WHERE c."
            + inSchema + " AND c.relkind IN ('r', 'p') AND has_column_privilege(" + role
            + ", c.oid, a.attnum, 'SELECT')), '')";
    const std::string noSchema = "NOT EXISTS (SELECT 1 FROM pg_namespace WHERE nspname = " + schema
        + " AND has_schema_privilege(" + role + ", oid, 'USAGE'))";
    const std::string unreadable =
        "(SELECT count(*) || ' ' || string_agg(relname, ', ' ORDER BY relname) FILTER (WHERE n "
        "<= 5) FROM (SELECT relname, row_number() OVER (ORDER BY relname) AS n FROM pg_class "
        "WHERE "
        + inSchema + " AND relkind IN ('r', 'p') AND relname IN (" + programTables
        + ") AND NOT has_table_privilege(" + role + ", oid, 'SELECT') AND NOT "
        + "has_any_column_privilege(" + role + ", oid, 'SELECT')) unreadable)";
    const std::string noTemp =
        "NOT has_database_privilege(" + role + ", current_database(), 'TEMP')";
    // -1 is none; 0 lets no report in.
    const std::string noConnectionLimit =
        "coalesce((SELECT rolconnlimit FROM pg_roles WHERE rolname = " + role + "), -1) < 1";
    return superuser + ", " + functions + ", " + hiddenReadable + ", " + noSchema + ", "
        + unreadable + ", " + noTemp + ", " + noConnectionLimit;
}

ReportLoginGaps ReadReportLoginGaps(const std::vector<std::string>& fields)
{
    const auto field = [&](int i) {
        return i < static_cast<int>(fields.size()) ? fields[i] : std::string();
    };
    ReportLoginGaps gaps;
    gaps.superuser = field(0) == "t";
    gaps.functions = field(1);
    gaps.hiddenColumns = field(2);
    gaps.noSchema = field(3) == "t";
    const std::string unreadable = field(4); // "count first, second, ..."; empty for none
    if (const auto blank = unreadable.find(' '); blank != std::string::npos) {
        gaps.unreadable = WholeNumber(unreadable.substr(0, blank)).value_or(0);
        gaps.unreadableNames = unreadable.substr(blank + 1);
    }
    gaps.noTemporaryViews = field(5) == "t";
    gaps.noConnectionLimit = field(6) == "t";
    return gaps;
}

std::unique_ptr<Backend> OpenPostgres(const std::string& uri)
{
    return std::make_unique<PgBackend>(uri);
}

std::vector<std::string> ReportColumnGrants(std::string_view file, const std::string& table,
                                            const std::vector<FieldDef>& fields)
{
    std::string columns;
    bool hidden = false;
    for (const auto& f : fields) {
        if (HiddenFromReports(file, f.name))
            hidden = true;
        else
            columns += QuoteIdentifier(LowerAscii(f.name)) + ", ";
    }
    if (!hidden)
        return {};
    const std::string role = QuoteIdentifier(ReportLogin);
    return {"REVOKE SELECT ON " + table + " FROM " + role,
            "GRANT SELECT (" + columns + "rowid) ON " + table + " TO " + role};
}

std::unique_ptr<Backend> OpenPostgresForReports(const std::string& uri)
{
    return std::make_unique<PgBackend>(uri, true);
}

} // namespace kavor::db
