// Two workstations on one database (a data folder or the test server): the second is a real
// process (db_worker).
#include "child_process.h"
#include "engine_test.h"
#include "test_database.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <string>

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
