// Two workstations on one database (a data folder or the test server): the second is a real
// process (db_worker).
#include "child_process.h"
#include "engine_test.h"
#include "server_session.h"
#include "test_database.h"

#include "db/busy_wait.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"
#include "masterdata/stammlog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace kavor;
using namespace kavor::db;
using kavor::test::ChildProcess;
using kavor::test::TestDatabase;

namespace {

void RunWorker(TestDatabase& db, const std::string& sql)
{
    ChildProcess worker({"exec", db.ConnectPath().string(), sql});
    ASSERT_EQ(worker.ReadLine(), "fertig");
    ASSERT_EQ(worker.Wait(), 0);
}

std::int64_t Count(Connection& c, const std::string& sql)
{
    Query q(c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldAt(0).AsInteger();
}

} // namespace

KAVOR_ON_BOTH_ENGINES(TwoWorkstations);
KAVOR_ON_BOTH_ENGINES(Transactions);

// The post of an edit whose row the other workstation deleted fails with a message; the table
// leaves edit state on a row that exists, and nothing is written.
TEST_P(TwoWorkstations, SavingARowDeletedMeanwhileFailsAndLeavesEditState)
{
    struct Case
    {
        const char* what;
        bool changeAField;
    };
    for (const Case& c : {Case {"changed field", true}, Case {"nothing changed", false}}) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        db.WithPerson(7, "Kühn").WithPerson(8, "Arndt").WithPerson(9, "Brandt");
        Table persons(db.Connection(), "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        ASSERT_TRUE(persons.FindKey({8}));
        persons.Edit();
        if (c.changeAField)
            persons.FieldByName("Name").SetAsString("Geändert");
        RunWorker(db, "DELETE FROM prs_main WHERE PersNr = 8");
        try {
            persons.Post();
            FAIL() << "posted";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("gelöscht"), std::string::npos) << e.what();
        }
        EXPECT_EQ(persons.State(), DatasetState::Browse);
        EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 9); // the next row that exists
        EXPECT_EQ(Count(db.Connection(), "SELECT count(*) FROM prs_main WHERE Name = 'Geändert'"),
                  0);
        EXPECT_EQ(persons.RecordCount(), 2);
        persons.Edit(); // still usable
        persons.FieldByName("Name").SetAsString("Brandt-Neu");
        persons.Post();
        EXPECT_EQ(Count(db.Connection(), "SELECT count(*) FROM prs_main WHERE Name = 'Brandt-Neu'"),
                  1);
    }
}

// A begin that fails because the other workstation holds the database leaves no transaction
// behind: the next one is a whole again, and a failure in it undoes all of it.
TEST_P(TwoWorkstations, ABeginThatFailsWhileTheOtherWritesLeavesNoTransactionBehind)
{
    auto db = Create();
    Connection& c = db.Connection();
    c.SetBusyWait(100);
    {
        ChildProcess worker({"hold", db.ConnectPath().string(), "1500"});
        ASSERT_EQ(worker.ReadLine(), "bereit");
        EXPECT_THROW(c.BeginTransaction(), BusyError);
        EXPECT_FALSE(c.InTransaction());
        EXPECT_EQ(worker.ReadLine(), "fertig");
    }
    c.SetBusyWait(5000);
    Table persons(c, "prs_main.adt");
    persons.Open();
    c.FailNthWrite(2);
    try {
        Transaction tx(c);
        for (int persNr : {50, 51}) {
            persons.Append();
            persons.FieldByName("PersNr").SetAsInteger(persNr);
            persons.Post();
        }
        tx.Commit();
        FAIL() << "no failure";
    } catch (const Error&) {
    }
    persons.Cancel();
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr = 50"), 0);
}

namespace {

// The observer of this thread's waits while it lives: what it was told, and what `during` found
// each time.
// With `giveUpAt`, it gives the wait up at that tell.
class WaitWatcher : public WaitObserver
{
public:
    explicit WaitWatcher(std::function<void()> during, int giveUpAt = 0)
        : m_during(std::move(during))
        , m_giveUpAt(giveUpAt)
        , m_before(SetWaitObserver(this))
    {
    }
    ~WaitWatcher() override { SetWaitObserver(m_before); }

    bool Waiting(int waitedMs) override
    {
        told.push_back(waitedMs);
        toldAfterEnd = toldAfterEnd || ended > 0;
        m_during();
        return static_cast<int>(told.size()) != m_giveUpAt;
    }
    void TurnNotHad() override { ++notHad; }
    void WaitEnded() override { ++ended; }

    std::vector<int> told;
    int ended = 0;
    int notHad = 0; // waits that ended without the turn
    bool toldAfterEnd = false;

private:
    std::function<void()> m_during;
    int m_giveUpAt;
    WaitObserver* m_before;
};

// Another session of the server holds a lock on a table (LOCK TABLE, as an administrator's
// maintenance or another program may) until LetGo.
class TableLockedElsewhere
{
public:
    TableLockedElsewhere(const TestDatabase& db, const std::string& lock)
        : m_session(db.ConnectPath().string())
    {
        m_session.Exec("BEGIN; " + lock);
    }
    ~TableLockedElsewhere() { LetGo(); }
    void LetGo()
    {
        if (!std::exchange(m_held, false))
            return;
        m_session.Exec("COMMIT");
    }

private:
    test::ServerSession m_session;
    bool m_held = true;
};

std::string StoredTel(Connection& c, int persNr)
{
    Query q(c);
    q.SetSQL("SELECT Tel FROM prs_main WHERE PersNr = " + std::to_string(persNr));
    q.Open();
    return q.FieldAt(0).AsString();
}

// How a save meets the other workstation's hold.
enum class Save {
    Plain,    // a statement of its own (ExecSQL)
    Post,     // a table's post whose statement the server knows: its write goes out pipelined
    FirstPost // a table's post whose statement is made on the server while it is held
};

// Saves Tel = `tel` of person 7 as `how` says; a post's edit stays in `persons` when it fails.
void SaveTel(Connection& c, Table& persons, Save how, const std::string& tel)
{
    if (how == Save::Plain) {
        c.ExecSQL("UPDATE prs_main SET Tel = '" + tel + "' WHERE PersNr = 7");
        return;
    }
    if (!persons.Editing()) {
        ASSERT_TRUE(persons.FindKey({7}));
        persons.Edit();
    }
    persons.FieldByName("Tel").SetAsString(tel);
    persons.Post();
}

} // namespace

// A begin that waits for the other workstation (its transaction, or on the embedded engine
// another program's lock on the file) tells the thread's observer about every 100 ms and once
// when the wait ends, whether its turn comes or the wait runs out. Meanwhile nothing writes,
// the waiting connection answers nothing (the embedded engine is inside its busy handler, the
// server's connection in the middle of its statement), and other connections read as usual;
// afterwards the waiting connection works as before.
TEST_P(TwoWorkstations, AWaitingBeginTellsThatItWaitsAndLetsNothingElseIn)
{
    struct Case
    {
        const char* what;
        const char* holder; // the worker's mode
        bool letGo;         // the other lets go during the wait, else the wait runs out
    };
    std::vector<Case> cases = {{"the other's transaction, let go", "hold-until", true},
                               {"the other's transaction, kept", "hold-until", false}};
    if (OnSqlite()) {
        cases.push_back({"another program's engine lock, let go", "engine-lock", true});
        cases.push_back({"another program's engine lock, kept", "engine-lock", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        db.WithPerson(7, "Kühn");
        Connection& waiting = db.Connection();
        waiting.SetBusyWait(c.letGo ? 10000 : 600);
        Connection other;
        test::PointAt(other, db.ConnectPath());
        ASSERT_EQ(Count(other, "SELECT count(*) FROM prs_main"), 1);
        const auto stop = db.Folder() / "los";
        ChildProcess worker({c.holder, db.ConnectPath().string(), stop.string()});
        ASSERT_EQ(worker.ReadLine(), "bereit");

        struct Seen
        {
            bool held = false;
            bool otherReads = false;
            bool otherWriteRefused = false;
            bool waitingAnswers = true;
        };
        std::vector<Seen> seen;
        WaitWatcher watcher([&] {
            Seen s;
            s.held = WritesHeld();
            try {
                s.otherReads = Count(other, "SELECT count(*) FROM prs_main") == 1;
            } catch (const Error&) {
            }
            try {
                other.ExecSQL("UPDATE prs_main SET Tel = 'dazwischen' WHERE PersNr = 7");
            } catch (const HeldError&) {
                s.otherWriteRefused = true;
            }
            try {
                Count(waiting, "SELECT count(*) FROM prs_main");
            } catch (const Error&) {
                s.waitingAnswers = false;
            }
            seen.push_back(s);
            if (c.letGo && seen.size() == 3)
                std::ofstream(stop.string()) << "los\n";
        });
        if (c.letGo) {
            waiting.BeginTransaction();
            waiting.ExecSQL("UPDATE prs_main SET Tel = '999' WHERE PersNr = 7");
            waiting.Commit();
        } else {
            EXPECT_THROW(waiting.BeginTransaction(), BusyError);
            EXPECT_FALSE(waiting.InTransaction());
            std::ofstream(stop.string()) << "los\n";
        }
        EXPECT_EQ(worker.ReadLine(), "fertig");
        EXPECT_EQ(worker.Wait(), 0);

        ASSERT_GE(watcher.told.size(), size_t(3));
        for (size_t i = 0; i < watcher.told.size(); ++i)
            EXPECT_GE(watcher.told[i], 100 * static_cast<int>(i + 1)) << i;
        EXPECT_EQ(watcher.ended, 1);
        EXPECT_FALSE(watcher.toldAfterEnd);
        for (const Seen& s : seen) {
            EXPECT_TRUE(s.held);
            EXPECT_TRUE(s.otherReads);
            EXPECT_TRUE(s.otherWriteRefused);
            EXPECT_FALSE(s.waitingAnswers);
        }
        EXPECT_FALSE(WritesHeld());
        EXPECT_EQ(Count(waiting, "SELECT count(*) FROM prs_main WHERE Tel = 'dazwischen'"), 0);
        EXPECT_EQ(Count(waiting, "SELECT count(*) FROM prs_main WHERE Tel = '999'"),
                  c.letGo ? 1 : 0);
        other.ExecSQL("UPDATE prs_main SET Tel = '111' WHERE PersNr = 7");
        EXPECT_EQ(Count(waiting, "SELECT count(*) FROM prs_main WHERE Tel = '111'"), 1);
    }
}

// A wait the program gives up ends at once as a wait that runs out: the save fails with
// BusyError, nothing of it is stored and no transaction is left; a post keeps its edit, and
// once the other lets go the same connection saves it. Waits: the other workstation's turn
// among the writers, another program's lock on the data file, and on the server a table
// another session has locked, met by a plain save and by posts (pipelined, or made on the
// server while the table is locked).
TEST_P(TwoWorkstations, AWaitGivenUpFailsTheSaveAtOnceAndStoresNothing)
{
    enum class Hold { WritersTurn, EngineLock, TableLock };
    struct Case
    {
        const char* what;
        Hold hold;
        Save save;
        const char* lock = ""; // Hold::TableLock: the other session's statement
    };
    std::vector<Case> cases = {{"the other's turn", Hold::WritersTurn, Save::Plain},
                               {"the other's turn, post", Hold::WritersTurn, Save::Post}};
    const char* exclusive = "LOCK TABLE prs_main IN EXCLUSIVE MODE";
    if (OnSqlite()) {
        cases.push_back({"another program's engine lock", Hold::EngineLock, Save::Plain});
    } else {
        cases.push_back(
            {"table lock, plain save", Hold::TableLock, Save::Plain, "LOCK TABLE prs_main"});
        cases.push_back({"table lock, pipelined post", Hold::TableLock, Save::Post, exclusive});
        cases.push_back(
            {"table lock, post made meanwhile", Hold::TableLock, Save::FirstPost, exclusive});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        db.WithPerson(7, "Kühn");
        Connection& conn = db.Connection();
        conn.SetBusyWait(20000);
        Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        if (c.save == Save::Post)
            SaveTel(conn, persons, c.save, "100"); // the server knows the post's statement now

        const auto stop = db.Folder() / "los";
        std::unique_ptr<ChildProcess> worker;
        std::unique_ptr<TableLockedElsewhere> locked;
        if (c.hold == Hold::TableLock) {
            locked = std::make_unique<TableLockedElsewhere>(db, c.lock);
        } else {
            worker = std::make_unique<ChildProcess>(
                std::vector<std::string>{c.hold == Hold::EngineLock ? "engine-lock" : "hold-until",
                                         db.ConnectPath().string(), stop.string()});
            ASSERT_EQ(worker->ReadLine(), "bereit");
        }
        const auto letGo = [&] {
            if (locked)
                locked->LetGo();
            if (!worker)
                return;
            std::ofstream(stop.string()) << "los\n";
            EXPECT_EQ(worker->ReadLine(), "fertig");
            EXPECT_EQ(worker->Wait(), 0);
            worker.reset();
        };

        const auto start = std::chrono::steady_clock::now();
        {
            WaitWatcher watcher([] {}, 3);
            try {
                SaveTel(conn, persons, c.save, "999");
                ADD_FAILURE() << "saved while the other held the database";
            } catch (const BusyError&) {
            }
            EXPECT_EQ(watcher.told.size(), size_t(3));
            EXPECT_EQ(watcher.ended, 1);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_FALSE(conn.InTransaction());
        EXPECT_FALSE(WritesHeld());
        if (c.save != Save::Plain) {
            EXPECT_TRUE(persons.Editing());
            EXPECT_EQ(persons.FieldByName("Tel").AsString(), "999");
        }
        letGo();
        EXPECT_EQ(StoredTel(conn, 7), c.save == Save::Post ? "100" : "");

        SaveTel(conn, persons, c.save, "999");
        EXPECT_EQ(StoredTel(conn, 7), "999");
    }
}

// On the server a save that meets a table another session has locked tells that it waits,
// once the server says so, as a wait for the writers' turn does: meanwhile nothing writes and
// the waiting connection answers nothing; once the other lets go the save is stored. A
// statement that works long without waiting for a lock tells nothing.
TEST(TwoWorkstationsOnTheServer, ASaveThatMeetsAnotherSessionsTableLockTellsThatItWaits)
{
    KAVOR_REQUIRE_ENGINE(test::Engine::Postgres);
    const auto Create = [] { return TestDatabase::Create(test::Engine::Postgres); };
    struct Case
    {
        const char* what;
        Save save;
        const char* lock;
    };
    const Case cases[] = {
        {"plain save", Save::Plain, "LOCK TABLE prs_main"},
        {"pipelined post", Save::Post, "LOCK TABLE prs_main IN EXCLUSIVE MODE"},
        {"post made meanwhile", Save::FirstPost, "LOCK TABLE prs_main IN SHARE MODE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        db.WithPerson(7, "Kühn");
        Connection& conn = db.Connection();
        conn.SetBusyWait(10000);
        Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        if (c.save == Save::Post)
            SaveTel(conn, persons, c.save, "100");
        TableLockedElsewhere locked(db, c.lock);
        std::vector<bool> held, answers;
        WaitWatcher watcher([&] {
            held.push_back(WritesHeld());
            try {
                StoredTel(conn, 7);
                answers.push_back(true);
            } catch (const Error&) {
                answers.push_back(false);
            }
            if (held.size() == 3)
                locked.LetGo();
        });
        SaveTel(conn, persons, c.save, "999");
        ASSERT_GE(watcher.told.size(), size_t(3));
        EXPECT_EQ(watcher.ended, 1);
        EXPECT_FALSE(watcher.toldAfterEnd);
        EXPECT_EQ(held, std::vector<bool>(held.size(), true));
        EXPECT_EQ(answers, std::vector<bool>(answers.size(), false));
        EXPECT_EQ(StoredTel(conn, 7), "999");
    }

    // Slow, but waiting for nobody.
    auto db = Create();
    db.WithPerson(7, "Kühn");
    WaitWatcher watcher([] {});
    db.Connection().ExecSQL(
        "UPDATE prs_main SET Tel = 'langsam' WHERE PersNr = 7 AND pg_sleep(0.8)::text = ''");
    EXPECT_TRUE(watcher.told.empty());
    EXPECT_EQ(StoredTel(db.Connection(), 7), "langsam");
}

// On the server a list's read that meets a table another session holds against readers (LOCK
// TABLE ... IN ACCESS EXCLUSIVE MODE) waits as a save does. Given up, or run out, it fails as a
// read: ReadBusyError, which says that nothing was read, never that nothing was saved; the
// observer hears that the wait ended without the turn. The table keeps the view and the row it
// had, and its listeners hear of no change; once the other lets go it reads either view.
TEST(TwoWorkstationsOnTheServer, AReadNotLetThroughFailsAsAReadAndTheViewStays)
{
    KAVOR_REQUIRE_ENGINE(test::Engine::Postgres);
    for (const bool giveUp : {true, false}) {
        SCOPED_TRACE(giveUp ? "given up" : "run out");
        auto db = TestDatabase::Create(test::Engine::Postgres);
        db.WithPerson(7, "Kühn").WithPerson(8, "Arndt").WithPerson(9, "Voss");
        Connection& conn = db.Connection();
        conn.SetBusyWait(giveUp ? 20000 : 800);
        Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        persons.SetRange({7}, {7});
        int viewChanges = 0;
        persons.Subscribe([&](Dataset&, DatasetEvent e, Field*) {
            viewChanges += e == DatasetEvent::AfterViewChange ? 1 : 0;
        });

        TableLockedElsewhere locked(db, "LOCK TABLE prs_main IN ACCESS EXCLUSIVE MODE");
        {
            WaitWatcher watcher([] {}, giveUp ? 3 : 0);
            try {
                persons.SetRange({8}, {9});
                ADD_FAILURE() << "read while the other held the table";
            } catch (const SaysNothingStored& e) {
                ADD_FAILURE() << e.what();
            } catch (const ReadBusyError& e) {
                EXPECT_EQ(std::string(e.what()), ReadBusyError().what());
            }
            if (giveUp) {
                EXPECT_EQ(watcher.told.size(), size_t(3));
            }
            EXPECT_EQ(watcher.ended, 1);
            EXPECT_EQ(watcher.notHad, 1);
        }
        EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 7);
        EXPECT_EQ(viewChanges, 0);
        locked.LetGo();
        EXPECT_EQ(persons.RecordCount(), 1);
        persons.Next();
        EXPECT_TRUE(persons.Eof());
        EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 7);
        persons.SetRange({8}, {9});
        EXPECT_EQ(viewChanges, 1);
        EXPECT_EQ(persons.RecordCount(), 2);
        EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 8);
    }
}

// Work the program does on its own: while a NoWaiting lives, a save that meets the other
// workstation's hold gives its wait up at once and fails as one whose wait ran out, telling
// the program's observer nothing; afterwards waits are told as before.
TEST_P(TwoWorkstations, WorkOfItsOwnGivesAWaitUpAtOnceTellingNoOne)
{
    auto db = Create();
    db.WithPerson(7, "Kühn");
    Connection& conn = db.Connection();
    conn.SetBusyWait(20000);
    const auto stop = db.Folder() / "los";
    ChildProcess worker({"hold-until", db.ConnectPath().string(), stop.string()});
    ASSERT_EQ(worker.ReadLine(), "bereit");
    WaitWatcher watcher([&] { std::ofstream(stop.string()) << "los\n"; });
    const auto start = std::chrono::steady_clock::now();
    {
        const NoWaiting quiet;
        EXPECT_THROW(conn.ExecSQL("UPDATE prs_main SET Tel = '1' WHERE PersNr = 7"), BusyError);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)); // not 20 s
    EXPECT_TRUE(watcher.told.empty());
    EXPECT_FALSE(conn.InTransaction());
    conn.ExecSQL("UPDATE prs_main SET Tel = '2' WHERE PersNr = 7"); // told; the other lets go
    EXPECT_FALSE(watcher.told.empty());
    EXPECT_EQ(worker.ReadLine(), "fertig");
    EXPECT_EQ(worker.Wait(), 0);
    EXPECT_EQ(StoredTel(conn, 7), "2");
}

// The same through the failing-write hook: a failed begin or commit writes nothing and leaves
// the connection ready for whole transactions.
TEST_P(Transactions, AFailedBeginOrCommitWritesNothingAndLeavesNoTransaction)
{
    for (const auto at : {Connection::FailAt::Begin, Connection::FailAt::Commit}) {
        SCOPED_TRACE(static_cast<int>(at));
        auto db = Create();
        Connection& c = db.Connection();
        Table persons(c, "prs_main.adt");
        persons.Open();
        c.FailNthWrite(1, at);
        EXPECT_THROW(
            {
                Transaction tx(c);
                persons.Append();
                persons.FieldByName("PersNr").SetAsInteger(50);
                persons.Post();
                tx.Commit();
            },
            BusyError);
        EXPECT_FALSE(c.InTransaction());
        EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr = 50"), 0);

        // The next transaction is whole: its failure takes back its first row too.
        c.FailNthWrite(2);
        EXPECT_THROW(
            {
                Transaction tx(c);
                for (int persNr : {60, 61}) {
                    persons.Append();
                    persons.FieldByName("PersNr").SetAsInteger(persNr);
                    persons.Post();
                }
                tx.Commit();
            },
            Error);
        persons.Cancel();
        EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr >= 60"), 0);
        persons.Append();
        persons.FieldByName("PersNr").SetAsInteger(70);
        persons.Post();
        EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr = 70"), 1);
    }
}

namespace {

// The second workstation saves through the table layer, as its window would.
void SaveElsewhere(TestDatabase& db, int persNr, const std::vector<std::string>& assignments)
{
    std::vector<std::string> args{"set", db.ConnectPath().string(), "prs_main.adt", "PERSNR",
                                  std::to_string(persNr)};
    args.insert(args.end(), assignments.begin(), assignments.end());
    ChildProcess worker(args);
    ASSERT_EQ(worker.ReadLine(), "fertig");
    ASSERT_EQ(worker.Wait(), 0);
}

std::string Stored(Connection& c, const std::string& field, int persNr)
{
    Query q(c);
    q.SetSQL("SELECT " + field + " FROM prs_main WHERE PersNr = " + std::to_string(persNr));
    q.Open();
    return q.FieldAt(0).AsString();
}

std::vector<std::string> LogTexts(Connection& c)
{
    std::vector<std::string> out;
    Table log(c, "log.adt");
    log.SetIndexFieldNames("ZEIT");
    log.Open();
    for (log.First(); !log.Eof(); log.Next())
        out.push_back(log.FieldByName("Text").AsString());
    return out;
}

} // namespace

// Both workstations have person 2 open; the other saves first. A save of a field the other
// changed meanwhile is refused whole and keeps the user's values; after "Abbrechen" the
// current values show and the save goes through, logged with the value that was stored. A
// field the other did not touch is saved at once.
TEST_P(TwoWorkstations, ASaveOverAnotherWorkstationsSaveIsRefusedAndKeepsTheEdit)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, db::Value>> before; // person 2 at the start
        std::vector<std::string> elsewhere;                    // the other workstation's save
        const char* field;                                     // what this one changes
        const char* mine;
        bool refused;
        const char* log; // the entry of the save that goes through
    };
    const Case cases[] = {
        {"telephone, empty before", {}, {"Tel=111"}, "Tel", "999", true, "Tel: 111->999"},
        {"telephone, set before",
         {{"Tel", "050"}},
         {"Tel=111"},
         "Tel",
         "999",
         true,
         "Tel: 111->999"},
        {"entry date",
         {{"Eintritt", test::At("2020-01-01")}},
         {"Eintritt=01.02.2021"},
         "Eintritt",
         "01.03.2022",
         true,
         "Eintritt: 01.02.2021->01.03.2022"},
        {"holiday days",
         {{"JahresUrlaub", 27.3}},
         {"JahresUrlaub=30,1"},
         "JahresUrlaub",
         "25,7",
         true,
         "JahresUrlaub: 30,1->25,7"},
        {"another field",
         {{"Tel", "050"}},
         {"Name=Arndt-Kühn"},
         "Tel",
         "999",
         false,
         "Tel: 050->999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto db = Create();
        auto row = c.before;
        row.insert(row.begin(), {{"PersNr", 2}, {"Name", "Kühn"}});
        db.WithPerson(1, "Arndt").WithRow("prs_main.adt", row).WithPerson(3, "Brandt");
        Connection& conn = db.Connection();
        Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        MasterDataChangeLog log(
            conn, persons, AreaPersonnel,
            [](Dataset& p) { return "Personalnr. " + p.FieldByName("PersNr").AsString(); },
            [] { return 7; }, [] { return test::At("2024-03-04 10:00"); });
        ASSERT_TRUE(persons.FindKey({2}));
        persons.Edit();
        persons.FieldByName(c.field).SetAsString(c.mine);

        SaveElsewhere(db, 2, c.elsewhere);
        const std::string theirs = Stored(conn, c.field, 2);

        if (c.refused) {
            try {
                persons.Post();
                FAIL() << "posted over the other workstation's save";
            } catch (const ConflictError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find("von einem anderen Arbeitsplatz geändert"), std::string::npos)
                    << text;
                EXPECT_NE(text.find("\"Abbrechen\""), std::string::npos) << text;
            }
            EXPECT_EQ(Stored(conn, c.field, 2), theirs); // nothing written
            EXPECT_EQ(persons.State(), DatasetState::Edit);
            EXPECT_EQ(persons.FieldByName(c.field).AsString(), c.mine);
            EXPECT_THROW(persons.Post(), ConflictError); // saving again does not slip through
            EXPECT_TRUE(LogTexts(conn).empty());

            persons.Cancel();
            EXPECT_EQ(persons.State(), DatasetState::Browse);
            EXPECT_EQ(persons.FieldByName(c.field).AsString(), theirs);
            EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 2);
            persons.Edit();
            persons.FieldByName(c.field).SetAsString(c.mine);
        }
        persons.Post();
        EXPECT_EQ(persons.State(), DatasetState::Browse);
        EXPECT_EQ(Stored(conn, c.field, 2), c.mine);
        // The other workstation's change of another field stands, and is not logged as ours.
        EXPECT_EQ(Stored(conn, "Name", 2), c.refused ? "Kühn" : "Arndt-Kühn");
        EXPECT_EQ(LogTexts(conn),
                  std::vector<std::string>{"Personalnr. 2:\r" + std::string(c.log) + "\r\n"});
    }
}

// A row is deleted only while it holds what this workstation showed: one the other changed
// stays, now shown with its current values; one the other deleted is reported, not passed
// over in silence.
TEST_P(TwoWorkstations, DeletingARowTheOtherChangedOrDeletedFails)
{
    for (const bool deletedThere : {false, true}) {
        SCOPED_TRACE(deletedThere ? "deleted there" : "changed there");
        auto db = Create();
        db.WithPerson(1, "Arndt").WithPerson(2, "Kühn").WithPerson(3, "Brandt");
        Connection& conn = db.Connection();
        Table persons(conn, "prs_main.adt");
        persons.SetIndexFieldNames("PERSNR");
        persons.Open();
        ASSERT_TRUE(persons.FindKey({2}));
        if (deletedThere) {
            ChildProcess worker(
                {"delete", db.ConnectPath().string(), "prs_main.adt", "PERSNR", "2"});
            ASSERT_EQ(worker.ReadLine(), "fertig");
        } else {
            SaveElsewhere(db, 2, {"Name=Kühn-Arndt"});
        }
        try {
            persons.Delete();
            FAIL() << "deleted without a word";
        } catch (const ConflictError& e) {
            EXPECT_FALSE(deletedThere) << e.what();
            EXPECT_NE(std::string(e.what()).find("nicht gelöscht"), std::string::npos) << e.what();
        } catch (const Error& e) {
            EXPECT_TRUE(deletedThere) << e.what();
            EXPECT_NE(std::string(e.what()).find("gelöscht"), std::string::npos) << e.what();
        }
        EXPECT_EQ(persons.State(), DatasetState::Browse);
        if (deletedThere) {
            EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 3);
            EXPECT_EQ(persons.RecordCount(), 2);
        } else {
            EXPECT_EQ(persons.FieldByName("Name").AsString(), "Kühn-Arndt");
            EXPECT_EQ(Count(conn, "SELECT count(*) FROM prs_main WHERE PersNr = 2"), 1);
            persons.Delete(); // seen now: it goes
            EXPECT_EQ(Count(conn, "SELECT count(*) FROM prs_main WHERE PersNr = 2"), 0);
        }
    }
}
