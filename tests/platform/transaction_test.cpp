// Transactions that nest: an inner unit's rollback undoes its own writes only, the outermost
// commit decides for everything, and nothing is ever stored statement by statement once the
// engine has given up a transaction. Writes from events let through while a unit holds the
// connection do not join it.
#include "engine_test.h"
#include "test_database.h"

#include "db/connection.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kavor;
using kavor::db::Connection;
using kavor::db::Error;
using kavor::db::EventsThrough;
using kavor::db::HeldError;
using kavor::db::Transaction;
using kavor::db::TransactionLostError;

namespace {

// The person numbers stored, as another workstation reads them.
std::vector<int> StoredPersons(const test::TestDatabase& db)
{
    Connection other;
    test::PointAt(other, db.ConnectPath());
    return test::PersNrs(other, "prs_main.adt");
}

void AddPerson(db::Table& t, int persNr)
{
    t.Append();
    t.FieldByName("PersNr").SetAsInteger(persNr);
    t.FieldByName("Name").SetAsString("Person " + std::to_string(persNr));
    t.Post();
}

} // namespace

KAVOR_ON_BOTH_ENGINES(Nesting);

// The review's reproduction: outer write, inner write, inner rollback, outer write, outer
// commit. Before, the inner rollback ended the engine's transaction and only person 3 stayed.
TEST_P(Nesting, AnInnerRollbackUndoesItsOwnWritesAndTheOuterUnitGoesOn)
{
    auto db = Create();
    Connection& c = db.Connection();
    db::Table t(c, "prs_main.adt");
    t.Open();
    {
        Transaction outer(c);
        AddPerson(t, 1);
        {
            Transaction inner(c);
            AddPerson(t, 2);
            EXPECT_EQ(c.TransactionDepth(), 2);
        } // not committed
        EXPECT_TRUE(c.InTransaction());
        EXPECT_EQ(c.TransactionDepth(), 1);
        AddPerson(t, 3);
        EXPECT_EQ(StoredPersons(db), std::vector<int>{}) << "nothing is stored before the commit";
        outer.Commit();
    }
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(StoredPersons(db), (std::vector<int>{1, 3}));
}

TEST_P(Nesting, OnlyTheOutermostCommitStores)
{
    auto db = Create();
    Connection& c = db.Connection();
    db::Table t(c, "prs_main.adt");
    t.Open();
    {
        Transaction outer(c);
        AddPerson(t, 1);
        {
            Transaction inner(c);
            AddPerson(t, 2);
            inner.Commit();
        }
        EXPECT_EQ(StoredPersons(db), std::vector<int>{}) << "an inner commit stores nothing";
    } // the outer unit is rolled back: the inner one's writes go with it
    EXPECT_EQ(StoredPersons(db), std::vector<int>{});

    // Three levels: the middle one rolled back takes the innermost with it.
    {
        Transaction outer(c);
        AddPerson(t, 4);
        {
            Transaction middle(c);
            AddPerson(t, 5);
            {
                Transaction inner(c);
                AddPerson(t, 6);
                inner.Commit();
            }
        }
        AddPerson(t, 7);
        outer.Commit();
    }
    EXPECT_EQ(StoredPersons(db), (std::vector<int>{4, 7}));
}

// An inner unit that fails on a write (a key taken) is undone to where it began; the outer unit
// that goes on stores the rest, whole.
TEST_P(Nesting, AFailedWriteInAnInnerUnitLeavesTheOuterUnitIntact)
{
    auto db = Create();
    Connection& c = db.Connection();
    c.CreateTable({"eindeutig.adt", {{"Nr", db::FieldType::Integer}}, {{"NR", "NR", true}}});
    db::Table t(c, "eindeutig.adt");
    t.SetIndexFieldNames("NR");
    t.Open();
    auto add = [&](int nr) {
        t.Append();
        t.FieldByName("Nr").SetAsInteger(nr);
        t.Post();
    };
    add(9);
    {
        Transaction outer(c);
        add(1);
        try {
            Transaction inner(c);
            add(2);
            add(9);         // the key is taken
            inner.Commit(); // the server answers a write late: at the latest here
            FAIL() << "the inner unit committed";
        } catch (const Error&) {
        }
        t.Cancel();
        add(3);
        outer.Commit();
    }
    t.Refresh();
    std::vector<int> stored;
    for (t.First(); !t.Eof(); t.Next())
        stored.push_back(static_cast<int>(t.FieldByName("Nr").AsInteger()));
    EXPECT_EQ(stored, (std::vector<int>{1, 3, 9}));
}

// The embedded engine ends a transaction on its own after some failures (a full disk, no
// memory). What the program wrote in it is gone; what it writes next must not be stored
// statement by statement, and its commit must not say "stored".
TEST(TransactionLost, LaterWritesAndTheCommitFailAndNothingIsStored)
{
    auto db = test::TestDatabase::Create(test::Engine::Sqlite);
    Connection& c = db.Connection();
    db::Table t(c, "prs_main.adt");
    t.Open();
    Transaction outer(c);
    AddPerson(t, 1);
    c.Engine().Exec("ROLLBACK"); // as the engine does after such a failure
    EXPECT_THROW(AddPerson(t, 2), TransactionLostError);
    t.Cancel();
    EXPECT_THROW(Transaction{c}, TransactionLostError);
    EXPECT_THROW(outer.Commit(), TransactionLostError);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(StoredPersons(db), std::vector<int>{});
    // The connection is usable again once the unit has ended.
    AddPerson(t, 3);
    EXPECT_EQ(StoredPersons(db), std::vector<int>{3});
}

KAVOR_ON_BOTH_ENGINES(HeldWrites);

// While a unit that holds the connection's transaction lets events through, a write those
// events try (another window's timer saving an edit) is refused and writes nothing: were it
// joined, the unit's rollback ("Abbruch") would undo it after it was shown as saved.
TEST_P(HeldWrites, AWriteFromEventsLetThroughIsRefusedAndTheUnitGoesOn)
{
    auto db = Create();
    Connection& c = db.Connection();
    db::Table run(c, "prs_main.adt");
    db::Table window(c, "prs_main.adt");
    run.Open();
    window.Open();
    EXPECT_FALSE(db::WritesHeld());
    {
        Transaction unit(c);
        AddPerson(run, 1);
        {
            EventsThrough events; // the progress window paints and takes "Abbruch"
            EXPECT_TRUE(db::WritesHeld());
            EXPECT_THROW(AddPerson(window, 2), HeldError);
            EXPECT_TRUE(window.Editing()) << "the refused edit is kept for another try";
            EXPECT_THROW(Transaction{c}, HeldError);
            EXPECT_THROW(c.ExecSQL("DELETE FROM prs_main"), HeldError);
        }
        EXPECT_FALSE(db::WritesHeld()) << "the unit's own code writes again";
        AddPerson(run, 3);
    } // "Abbruch": rolled back
    EXPECT_EQ(StoredPersons(db), std::vector<int>{});
    window.Post(); // after the run, the held edit is saved
    EXPECT_EQ(StoredPersons(db), std::vector<int>{2});
}

// Between the run's units no transaction is running: what the events write is stored at once,
// on its own, and is not undone by anything the run does later.
TEST_P(HeldWrites, WithoutARunningTransactionEventsWriteAsUsual)
{
    auto db = Create();
    Connection& c = db.Connection();
    db::Table window(c, "prs_main.adt");
    window.Open();
    EventsThrough events;
    EXPECT_FALSE(db::WritesHeld());
    AddPerson(window, 5);
    EXPECT_EQ(StoredPersons(db), std::vector<int>{5});
    // A unit begun inside the events is the events' own: its writes join it as usual.
    {
        Transaction own(c);
        AddPerson(window, 6);
        {
            EventsThrough deeper;
            EXPECT_THROW(AddPerson(window, 7), HeldError);
            window.Cancel();
        }
        own.Commit();
    }
    EXPECT_EQ(StoredPersons(db), (std::vector<int>{5, 6}));
}
