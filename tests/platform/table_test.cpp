#include "engine_test.h"
#include "server_session.h"
#include "test_database.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace kavor;
// Not the whole namespace: the suites below take the names Table and Query.
using kavor::db::BusyError;
using kavor::db::Bytes;
using kavor::db::Connection;
using kavor::db::DatabaseFileName;
using kavor::db::Dataset;
using kavor::db::DatasetState;
using kavor::db::Error;
using kavor::db::FieldType;
using kavor::db::TableDef;
using kavor::db::Transaction;
using kavor::db::Value;
using kavor::test::At;
using kavor::test::Engine;
using kavor::test::TestDatabase;

namespace {

// The values of one field over the whole walk from First to Eof.
std::vector<std::string> WalkForward(Dataset& t, const char* field)
{
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName(field).AsString());
    return out;
}

std::vector<std::string> WalkBackward(Dataset& t, const char* field)
{
    std::vector<std::string> out;
    for (t.Last(); !t.Bof(); t.Prior())
        out.push_back(t.FieldByName(field).AsString());
    return out;
}

TestDatabase Bookings(Engine engine)
{
    auto db = TestDatabase::Create(engine);
    db.WithBooking(7, "2024-03-04 16:30", 2)
        .WithBooking(7, "2024-03-04 07:58", 1)
        .WithBooking(8, "2024-03-04 08:00", 1)
        .WithBooking(7, "2024-03-05 08:10", 1)
        .WithBooking(7, "2024-03-01 08:00", 1)
        .WithBooking(9, "2024-03-04 09:00", 1);
    return db;
}

} // namespace

// The table layer's own tests, once on each engine.
KAVOR_ON_BOTH_ENGINES(Table);
KAVOR_ON_BOTH_ENGINES(Query);

TEST_P(Table, OpeningFailsOnAMissingDeclaredFieldNamingTableAndField)
{
    auto db = Create();
    db::Table t(db.Connection(), "prs_main.adt");
    t.SetDeclaredFields({"PersNr", "Name", "Spitzname"});
    try {
        t.Open();
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Spitzname"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("prs_main.adt"), std::string::npos);
    }
    EXPECT_FALSE(t.Active());

    db::Table missing(db.Connection(), "nirgends.adt");
    EXPECT_THROW(missing.Open(), Error);
    EXPECT_TRUE(db.Connection().TableExists("PRS_MAIN.ADT"));
    EXPECT_FALSE(db.Connection().TableExists("nirgends.adt"));
}

TEST_P(Table, WalksAKeyRangeInIndexOrderBothWays)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetDeclaredFields({"PersNr", "Buchzeit", "Buchart", "AID"});
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    t.SetRange({7, At("2024-03-04 00:00")}, {7, At("2024-03-05 00:00")});
    EXPECT_EQ(WalkForward(t, "Buchzeit"),
              (std::vector<std::string> {"04.03.2024 07:58:00", "04.03.2024 16:30:00"}));
    EXPECT_EQ(WalkBackward(t, "Buchzeit"),
              (std::vector<std::string> {"04.03.2024 16:30:00", "04.03.2024 07:58:00"}));
    EXPECT_EQ(t.RecordCount(), 2);

    t.SetRange({7}, {7});
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(WalkForward(t, "Buchart"), (std::vector<std::string> {"1", "1", "2", "1"}));

    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 6);
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string> {"7", "7", "7", "7", "8", "9"}));
}

// A list reads the whole view at every view change, as the grid does. A range kept across an
// index switch had its times bound against person numbers: the server refused the read, the
// embedded engine compared silently and found nothing.
TEST_P(Table, ARangeNeverMeetsTheFieldsOfAnotherIndex)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetDeclaredFields({"PersNr", "Buchzeit"});
    t.SetIndexFieldNames("BUCHZEIT");
    t.Open();
    std::vector<size_t> listed; // rows a list read at each view change
    t.Subscribe([&](Dataset& d, db::DatasetEvent e, db::Field*) {
        if (e == db::DatasetEvent::AfterViewChange)
            listed.push_back(d.ViewBookmarks().size());
    });
    const db::Value day = At("2024-03-04"), dayEnd = At("2024-03-04 23:59:59");
    t.SetRange({day}, {dayEnd});
    ASSERT_EQ(t.RecordCount(), 4);

    // Another index cancels the range with the switch; the current row stays.
    t.Last(); // 7 at 16:30, the day's last
    listed.clear();
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    EXPECT_FALSE(t.HasRange());
    EXPECT_EQ(listed, std::vector<size_t>{6});
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 16:30:00");
    EXPECT_EQ(t.RecordCount(), 6);

    // An index that begins with the range's fields keeps it.
    t.SetRange({7}, {7});
    t.SetIndexFieldNames("PERSNR");
    EXPECT_TRUE(t.HasRange());
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string>(4, "7")));

    // Index and range at once: a list is told once and reads only the new view, from either
    // side (a range of one field read under two, and of two under one).
    for (const bool allPersons : {true, false, true}) {
        SCOPED_TRACE(allPersons ? "all persons" : "person 7");
        listed.clear();
        if (allPersons)
            t.SetIndexAndRange("BUCHZEIT", {day}, {dayEnd});
        else
            t.SetIndexAndRange("PERSNR;BUCHZEIT;ID", {7, day}, {7, dayEnd});
        const size_t rows = allPersons ? 4 : 2;
        EXPECT_EQ(listed, std::vector<size_t>{rows});
        EXPECT_EQ(t.RecordCount(), static_cast<std::int64_t>(rows));
        EXPECT_TRUE(t.Bof());
    }
    // A bound wider than the new index, or a value its field cannot hold, changes nothing.
    EXPECT_THROW(t.SetIndexAndRange("PERSNR", {7, day}, {7, dayEnd}), Error);
    EXPECT_THROW(t.SetIndexAndRange("PERSNR;BUCHZEIT;ID", {"sieben"}, {"sieben"}), Error);
    EXPECT_EQ(t.IndexFieldNames(), "BUCHZEIT");
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string>{"7", "8", "9", "7"}));

    // Closed: the range set for the next open is made for the index set meanwhile, and one
    // made for the old index does not survive the open.
    t.Close();
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.SetRange({7, day}, {7, dayEnd});
    t.Open();
    EXPECT_EQ(WalkForward(t, "Buchzeit"),
              (std::vector<std::string>{"04.03.2024 07:58:00", "04.03.2024 16:30:00"}));
    t.Close();
    t.SetIndexFieldNames("BUCHZEIT");
    t.Open();
    EXPECT_FALSE(t.HasRange());
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(Table, EofAndBofFollowTheOriginalFramework)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT");
    t.Open();
    t.SetRange({8}, {8});
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    t.Next(); // the only row: Next sets eof without moving
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 8);
    t.Last();
    EXPECT_TRUE(t.Eof());

    t.SetRange({42}, {42});
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.Bof());
    EXPECT_TRUE(t.IsEmpty());
    EXPECT_TRUE(t.FieldByName("PersNr").IsNull());
    t.Next();
    t.Prior();
    EXPECT_TRUE(t.Eof() && t.Bof());
}

TEST_P(Table, FindKeyAndFindNearest)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();

    ASSERT_TRUE(t.FindKey({7, At("2024-03-05 08:10")}));
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "05.03.2024 08:10:00");
    t.Next();
    EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 8);

    ASSERT_TRUE(t.FindKey({7}));
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "01.03.2024 08:00:00");

    // Not found: the cursor stays.
    EXPECT_FALSE(t.FindKey({7, At("2024-03-04 12:00")}));
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "01.03.2024 08:00:00");

    t.FindNearest({7, At("2024-03-04 12:00")});
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 16:30:00");
    t.FindNearest({8, At("2024-03-04 08:00")});
    EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 8);
    t.FindNearest({10});
    EXPECT_TRUE(t.Eof());
    EXPECT_THROW(t.FindKey({1, 2, 3, 4}), Error);
}

TEST_P(Table, FiltersInSqlAndInTheProgramRestrictWalksAndCounts)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT");
    t.Open();
    // Our filter dialect is the engine's SQL condition syntax.
    t.SetFilter("BUCHART = 1 AND PERSNR <> 9");
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string> {"7", "7", "7", "8"}));

    t.SetFilter("");
    t.SetFilterRecord([](Dataset& d) { return d.FieldByName("PersNr").AsInteger() != 7; });
    t.First();
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string> {"8", "9"}));
    EXPECT_EQ(WalkBackward(t, "PersNr"), (std::vector<std::string> {"9", "8"}));
    EXPECT_FALSE(t.FindKey({7}));

    t.SetFiltered(false);
    EXPECT_EQ(t.RecordCount(), 6);
}

TEST_P(Table, PostAppendsEditsAndRepositionsOnThePostedRow)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT");
    t.Open();
    t.Append();
    EXPECT_EQ(t.State(), DatasetState::Insert);
    t.FieldByName("PersNr").SetAsInteger(7);
    t.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-04 12:00"));
    t.FieldByName("Buchart").SetAsInteger(3);
    t.Post();
    EXPECT_EQ(t.State(), DatasetState::Browse);
    EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 3);
    EXPECT_GT(t.FieldByName("AID").AsInteger(), 6); // the engine numbered it
    t.Next();
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 16:30:00");

    t.Prior();
    t.Edit();
    t.FieldByName("Buchzeit").SetAsString("06.03.2024 12:00");
    t.Post(); // the row moved in the index and the cursor with it
    EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 3);
    t.Next();
    EXPECT_EQ(t.FieldByName("PersNr").AsInteger(), 8);

    t.Edit();
    t.FieldByName("Buchart").SetAsInteger(99);
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 1);
    t.Refresh();
    EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 1);

    EXPECT_THROW(t.FieldByName("Buchart").SetAsInteger(5), Error); // browse state
}

TEST_P(Table, DeleteMovesToTheNextRowOrPastTheEnd)
{
    auto db = Bookings(GetEngine());
    db::Table t(db.Connection(), "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT");
    t.Open();
    t.SetRange({7}, {7});
    t.First();
    t.Delete();
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 07:58:00");
    t.Last();
    t.Delete();
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 16:30:00");
    t.First();
    while (!t.Eof())
        t.Delete();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_THROW(t.Delete(), Error);
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 2);
}

TEST_P(Table, EmptyKeyValuesSortFirstInBothDirections)
{
    auto db = Create();
    db.WithRow("ftag.adt", {{"Datum", At("2024-05-01")}, {"Bezeichnung", "Mai"}})
        .WithRow("ftag.adt", {{"Bezeichnung", "ohne Datum A"}})
        .WithRow("ftag.adt", {{"Datum", At("2024-01-01")}, {"Bezeichnung", "Neujahr"}})
        .WithRow("ftag.adt", {{"Bezeichnung", "ohne Datum B"}});
    db::Table t(db.Connection(), "ftag.adt");
    t.SetIndexFieldNames("DATUM");
    t.Open();
    const std::vector<std::string> order {"ohne Datum A", "ohne Datum B", "Neujahr", "Mai"};
    EXPECT_EQ(WalkForward(t, "Bezeichnung"), order);
    EXPECT_EQ(WalkBackward(t, "Bezeichnung"),
              std::vector<std::string>(order.rbegin(), order.rend()));
    ASSERT_TRUE(t.FindKey({Value()}));
    EXPECT_EQ(t.FieldByName("Bezeichnung").AsString(), "ohne Datum A");
}

TEST_P(Table, ReadsPastManyPagesWithAndWithoutAProgramFilter)
{
    auto db = Create();
    {
        Transaction tx(db.Connection());
        db::Table t(db.Connection(), "abt_main.adt");
        t.Open();
        for (int i = 1; i <= 1000; ++i) {
            t.Append();
            t.FieldByName("Nummer").SetAsInteger(i);
            t.FieldByName("Name").SetAsString(i % 100 == 0 ? "rund" : "x");
            t.Post();
        }
        tx.Commit();
    }
    db::Table t(db.Connection(), "abt_main.adt");
    t.SetIndexFieldNames("NUMMER;NAME");
    t.Open();
    int n = 0, last = 0;
    bool ordered = true;
    for (t.First(); !t.Eof(); t.Next()) {
        ordered = ordered && t.FieldByName("Nummer").AsInteger() == last + 1;
        last = static_cast<int>(t.FieldByName("Nummer").AsInteger());
        ++n;
    }
    EXPECT_EQ(n, 1000);
    EXPECT_TRUE(ordered);
    n = 0;
    for (t.Last(); !t.Bof(); t.Prior())
        ++n;
    EXPECT_EQ(n, 1000);

    t.SetFilterRecord([](Dataset& d) { return d.FieldByName("Name").AsString() == "rund"; });
    t.SetFiltered(true);
    EXPECT_EQ(t.RecordCount(), 10);
    EXPECT_EQ(WalkForward(t, "Nummer").back(), "1000");
    EXPECT_EQ(WalkBackward(t, "Nummer").back(), "100");
}

TEST_P(Table, WritesThroughAnotherTableAreSeenByAWalkInProgress)
{
    auto db = Bookings(GetEngine());
    db::Table walker(db.Connection(), "buch.adt");
    walker.SetIndexFieldNames("PERSNR;BUCHZEIT");
    walker.Open();
    walker.First(); // read ahead holds the rest of the table
    TestDatabase& d = db;
    d.WithBooking(7, "2024-03-01 09:00", 2);
    walker.Next();
    EXPECT_EQ(walker.FieldByName("Buchzeit").AsString(), "01.03.2024 09:00:00");
}

// A column of numeric affinity turns a text that reads as a number into that number; the row
// shown after the post is the one stored, whether the text was converted or kept.
TEST_P(Table, PostedTextShowsAsTheNumericColumnStoresIt)
{
    if (!OnSqlite())
        GTEST_SKIP() << "column affinity is SQLite's; a server column has one type";
    auto db = Bookings(GetEngine());
    db.Connection().ExecSQL("CREATE TABLE gemischt (id INTEGER PRIMARY KEY, v VALUE)");
    db::Table t(db.Connection(), "gemischt");
    t.Open();
    const char* texts[] = {" 12 ", "1e+5", "-5", ".5", "2024-03-01", "1-2", "12-", "+", "1e5-"};
    for (const char* text : texts) {
        t.Append();
        t.FieldByName("v").SetAsString(text);
        t.Post();
        const std::string shown = t.FieldByName("v").AsString();
        db::Table fresh(db.Connection(), "gemischt");
        fresh.Open();
        fresh.Last();
        EXPECT_EQ(shown, fresh.FieldByName("v").AsString()) << text;
    }
}

TEST_P(Table, TypedFieldsStoreTheirValuesAndRefuseWhatTheyCannotHold)
{
    auto db = Create();
    db::Table t(db.Connection(), "prs_main.adt");
    t.Open();
    t.Append();
    t.FieldByName("PersNr").SetAsString("12");
    t.FieldByName("Name").SetAsString(std::string(38, 'x') + "ÄÖÜß   "); // 42 characters
    t.FieldByName("PLZ").SetAsString("12345   ");
    t.FieldByName("JahresUrlaub").SetAsString("27,5");
    t.FieldByName("Kostensatz").SetAsFloat(12.345678);
    t.FieldByName("VarioPause").SetAsString("0:30");
    t.FieldByName("Eintritt").SetAsString("01.02.2024");
    t.FieldByName("Aktiv").SetAsBoolean(true);
    t.FieldByName("Bild").SetAsBytes({0, 1, 2, 255});
    EXPECT_THROW(t.FieldByName("Modell1").SetAsInteger(70000), Error); // Short
    EXPECT_THROW(t.FieldByName("PersNr").SetAsString("zwölf"), Error);
    EXPECT_THROW(t.FieldByName("Eintritt").SetAsString("31.02.2024"), Error);
    EXPECT_THROW(t.FieldByName("VarioPause").SetAsString("24:00"), Error);
    t.Post();

    EXPECT_EQ(t.FieldByName("Name").AsString(), std::string(38, 'x') + "ÄÖ");
    EXPECT_EQ(t.FieldByName("PLZ").AsString(), "12345");
    EXPECT_DOUBLE_EQ(t.FieldByName("JahresUrlaub").AsFloat(), 27.5);
    EXPECT_EQ(t.FieldByName("JahresUrlaub").AsString(), "27,5");
    EXPECT_DOUBLE_EQ(t.FieldByName("Kostensatz").AsFloat(), 12.3457);
    EXPECT_EQ(t.FieldByName("VarioPause").AsString(), "00:30:00");
    EXPECT_EQ(t.FieldByName("Eintritt").AsString(), "01.02.2024");
    EXPECT_TRUE(t.FieldByName("Aktiv").AsBoolean());
    EXPECT_EQ(t.FieldByName("Aktiv").AsString(), "True");
    EXPECT_EQ(t.FieldByName("Bild").AsBytes(), (Bytes {0, 1, 2, 255}));
    EXPECT_TRUE(t.FieldByName("Austritt").IsNull());
    EXPECT_EQ(t.FieldByName("Austritt").AsFloat(), 0);
    EXPECT_EQ(t.FieldByName("Austritt").AsString(), "");
    EXPECT_EQ(t.FieldByName("Modell1").AsInteger(), 0);
}

TEST_P(Table, TemporaryTablesLiveWhileOpen)
{
    auto db = Create();
    const TableDef def {"#rechte.adt", {{"Bereich", FieldType::Char, 30}, {"Kein", FieldType::Logical, 0}}, {}};
    db.Connection().CreateTable(def);
    {
        db::Table t(db.Connection(), "#rechte.adt");
        t.Open();
        t.Append();
        t.FieldByName("Bereich").SetAsString("Stammdaten");
        t.Post();
        EXPECT_EQ(t.RecordCount(), 1);
        EXPECT_TRUE(db.Connection().TableExists("#rechte.adt"));
    }
    EXPECT_FALSE(db.Connection().TableExists("#rechte.adt"));
    for (const auto& name : db.Connection().ListTables())
        EXPECT_NE(name[0], '#');
}

TEST_P(Table, ExclusiveOpenFailsWhileAnotherConnectionHoldsTheTable)
{
    auto db = Create();
    Connection second;
    kavor::test::PointAt(second, db.ConnectPath());
    db::Table shared(second, "prs_main.adt");
    shared.Open();

    db::Table exclusive(db.Connection(), "prs_main.adt");
    exclusive.SetExclusive(true);
    EXPECT_THROW(exclusive.Open(), Error);
    shared.Close();
    EXPECT_NO_THROW(exclusive.Open());

    db::Table again(second, "prs_main.adt");
    EXPECT_THROW(again.Open(), Error); // held exclusively now
    exclusive.Close();
    EXPECT_NO_THROW(again.Open());
}

TEST_P(Table, TransactionsUndoEverythingOnFailure)
{
    auto db = Bookings(GetEngine());
    Connection& c = db.Connection();
    db::Table t(c, "buch.adt");
    t.Open();
    c.FailNthWrite(3);
    try {
        Transaction tx(c);
        for (int i = 0; i < 5; ++i) {
            t.Append();
            t.FieldByName("PersNr").SetAsInteger(50);
            t.Post();
        }
        tx.Commit();
        FAIL() << "no failure";
    } catch (const Error&) {
    }
    t.Cancel();
    t.Refresh();
    EXPECT_EQ(t.RecordCount(), 6);
}

// The server answers writes inside a transaction late (at the latest at the commit): a refused
// one must still fail the transaction whole, and the AutoInc numbers of undone rows come again.
TEST_P(Table, AWriteTheEngineRefusesFailsTheTransactionAndStoresNothing)
{
    auto db = TestDatabase::Create(GetEngine());
    Connection& c = db.Connection();
    c.CreateTable({"eindeutig.adt",
                   {{"Nr", FieldType::Integer}, {"Lfd", FieldType::AutoInc}},
                   {{"NR", "NR", true}}});
    db::Table t(c, "eindeutig.adt");
    t.SetIndexFieldNames("NR");
    t.Open();
    auto add = [&](int nr) {
        t.Append();
        t.FieldByName("Nr").SetAsInteger(nr);
        t.Post();
    };
    add(1);
    try {
        Transaction tx(c);
        add(2);
        add(1); // the key is taken
        add(4);
        tx.Commit();
        FAIL() << "committed";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Schlüsselverletzung"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(c.InTransaction());
    if (t.Editing())
        t.Cancel();
    t.Refresh();
    EXPECT_EQ(WalkForward(t, "Nr"), (std::vector<std::string> {"1"}));
    add(3);
    EXPECT_EQ(t.FieldByName("Lfd").AsInteger(), 2);
    t.Refresh();
    ASSERT_TRUE(t.FindKey({3}));
    EXPECT_EQ(t.FieldByName("Lfd").AsInteger(), 2);
}

// A table whose posts run with their AfterPost listeners in one transaction: the listener
// writes an entry per post into another table. A post made by a move on its own whose entry
// (or commit) fails stores neither, keeps the typed values in edit or insert state, and goes
// through once the failure is gone; a table that does not ask posts with no transaction.
TEST_P(Table, APostWithItsListenersStoresRowAndEntryTogetherOrNeither)
{
    enum class Fault { EntryWrite, ListenerThrows, Commit };
    struct Case
    {
        const char* name;
        Fault fault;
        bool insert; // else an edit of the second row
    };
    const Case cases[] = {
        {"entry write fails, edit", Fault::EntryWrite, false},
        {"entry write fails, insert", Fault::EntryWrite, true},
        {"listener throws, edit", Fault::ListenerThrows, false},
        {"listener throws, insert", Fault::ListenerThrows, true},
        {"commit fails, edit", Fault::Commit, false},
        {"commit fails, insert", Fault::Commit, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto db = Bookings(GetEngine());
        Connection& c = db.Connection();
        c.CreateTable({"protokoll.adt", {{"Text", FieldType::Char, 40}}, {}});
        auto stored = [&](const char* file, const char* field) {
            db::Table reader(c, file);
            if (std::string(file) == "buch.adt")
                reader.SetIndexFieldNames("PERSNR;BUCHZEIT");
            reader.Open();
            return WalkForward(reader, field);
        };
        const auto bookingsBefore = stored("buch.adt", "Buchart");

        db::Table t(c, "buch.adt");
        t.SetIndexFieldNames("PERSNR;BUCHZEIT");
        t.SetPostWithListeners(true);
        bool refuse = false;
        t.Subscribe([&](Dataset& ds, db::DatasetEvent event, db::Field*) {
            if (event != db::DatasetEvent::AfterPost)
                return;
            EXPECT_TRUE(c.InTransaction());
            if (refuse)
                throw Error("Protokoll gesperrt");
            db::Table log(c, "protokoll.adt");
            log.Open();
            log.Append();
            log.FieldByName("Text").SetAsString("Buchart " + ds.FieldByName("Buchart").AsString());
            log.Post();
        });
        t.Open();
        t.Next(); // 04.03.2024 07:58 of person 7
        const std::string rowBefore = t.FieldByName("Buchzeit").AsString();
        if (k.insert) {
            t.Append();
            t.FieldByName("PersNr").SetAsInteger(7);
            t.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-04 12:00"));
        } else {
            t.Edit();
        }
        t.FieldByName("Buchart").SetAsInteger(5);

        switch (k.fault) {
        case Fault::EntryWrite:
            c.FailNthWrite(2);
            break; // the row is the first write
        case Fault::ListenerThrows:
            refuse = true;
            break;
        case Fault::Commit:
            c.FailNthWrite(1, Connection::FailAt::Commit);
            break;
        }
        EXPECT_THROW(t.Next(), Error); // the move posts on its own
        EXPECT_FALSE(c.InTransaction());
        EXPECT_EQ(t.State(), k.insert ? DatasetState::Insert : DatasetState::Edit);
        EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 5);
        EXPECT_EQ(stored("buch.adt", "Buchart"), bookingsBefore);
        EXPECT_TRUE(stored("protokoll.adt", "Text").empty());

        // Once the failure is gone the same edit goes through, row and entry.
        refuse = false;
        t.Next();
        EXPECT_EQ(t.State(), DatasetState::Browse);
        EXPECT_EQ(stored("protokoll.adt", "Text"), (std::vector<std::string>{"Buchart 5"}));
        auto expected = bookingsBefore;
        if (k.insert)
            expected.insert(expected.begin() + 2, "5"); // after person 7's 04.03. 07:58
        else
            expected[1] = "5";
        EXPECT_EQ(stored("buch.adt", "Buchart"), expected);
        t.Prior();
        EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 5);
        EXPECT_EQ(t.FieldByName("Buchzeit").AsString(),
                  k.insert ? "04.03.2024 12:00:00" : rowBefore);
    }
}

// After a failed post with its listeners, Cancel shows what is stored: the edited row as it
// was, or the row the insert started from.
TEST_P(Table, CancelAfterAFailedPostWithItsListenersShowsTheStoredRow)
{
    auto db = Bookings(GetEngine());
    Connection& c = db.Connection();
    db::Table t(c, "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT");
    t.SetPostWithListeners(true);
    t.Subscribe([](Dataset&, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::AfterPost)
            throw Error("Protokoll gesperrt");
    });
    t.Open();
    t.Next();
    t.Edit();
    t.FieldByName("Buchart").SetAsInteger(5);
    EXPECT_THROW(t.Refresh(), Error);
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 07:58:00");
    EXPECT_EQ(t.FieldByName("Buchart").AsInteger(), 1);

    t.Append();
    t.FieldByName("PersNr").SetAsInteger(9);
    t.FieldByName("Buchart").SetAsInteger(6);
    EXPECT_THROW(t.Last(), Error);
    t.Cancel();
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 07:58:00");
    t.Next();
    EXPECT_EQ(t.FieldByName("Buchzeit").AsString(), "04.03.2024 16:30:00");
    EXPECT_EQ(t.RecordCount(), 6);

    // A table that does not ask posts as ever, in no transaction of its own.
    db::Table plain(c, "buch.adt");
    bool inTransaction = true;
    plain.Subscribe([&](Dataset&, db::DatasetEvent event, db::Field*) {
        if (event == db::DatasetEvent::AfterPost)
            inTransaction = c.InTransaction();
    });
    plain.Open();
    plain.Edit();
    plain.FieldByName("Buchart").SetAsInteger(4);
    plain.Post();
    EXPECT_FALSE(inTransaction);
}

TEST_P(Table, MasterLinkKeepsTheDetailOnTheMastersRow)
{
    auto db = Bookings(GetEngine());
    db.WithPerson(7, "Kühn").WithPerson(8, "Arndt");
    db::Table persons(db.Connection(), "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    db::Table bookings(db.Connection(), "buch.adt");
    bookings.SetIndexFieldNames("PERSNR;BUCHZEIT");
    bookings.Open();
    bookings.SetMasterLink(&persons, {"PersNr"}, {"PersNr"});
    persons.Open();
    EXPECT_EQ(bookings.RecordCount(), 4);
    persons.Next();
    EXPECT_EQ(bookings.RecordCount(), 1);
    EXPECT_EQ(bookings.FieldByName("PersNr").AsInteger(), 8);
}

TEST_P(Query, ReadsResultSetsWithTheColumnsTypes)
{
    auto db = Bookings(GetEngine());
    db::Query q(db.Connection());
    // Each person's last booking with the count of all of them.
    q.SetSQL("SELECT b.PersNr, b.Buchzeit, (SELECT count(*) FROM buch c WHERE c.PersNr = b.PersNr) "
             "AS n FROM buch b WHERE b.Buchzeit = (SELECT max(d.Buchzeit) FROM buch d WHERE "
             "d.PersNr = b.PersNr) ORDER BY b.PersNr");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldByName("Buchzeit").Type(), FieldType::TimeStamp);
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 4);
    EXPECT_EQ(WalkForward(q, "PersNr"), (std::vector<std::string> {"7", "8", "9"}));
    EXPECT_THROW(q.Edit(), Error);

    // Batches split on ";" but not inside quotes.
    db.Connection().ExecSQL("INSERT INTO abt_main (Nummer, Name) VALUES (1, 'A;B'); "
                            "INSERT INTO abt_main (Nummer, Name) VALUES (2, 'C');");
    db::Query names(db.Connection());
    names.SetSQL("SELECT Name FROM abt_main ORDER BY Nummer");
    names.Open();
    EXPECT_EQ(WalkForward(names, "Name"), (std::vector<std::string> {"A;B", "C"}));
    EXPECT_THROW(db.Connection().ExecSQL("SELEKT nix"), Error);
}

TEST(Connection, FailsClearlyOnAMissingOrBrokenDatabase)
{
    kavor::test::TempDir dir;
    Connection c;
    c.SetConnectPath(dir.Path());
    EXPECT_THROW(c.Connect(), Error);
    {
        std::FILE* f = std::fopen((dir.Path() / DatabaseFileName).c_str(), "wb");
        std::fputs("keine Datenbank, nur Text, aber lang genug fuer einen Kopf ............", f);
        std::fclose(f);
    }
    try {
        c.Connect();
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("nicht lesbar"), std::string::npos);
    }
    c.SetServerTypes({false, true, false});
    EXPECT_THROW(c.Connect(), Error);
}

// Walks in index order over keys with empty fields anywhere, longer than one read-ahead page,
// give the order of the engine's own ORDER BY with empty values first, both ways, inside and
// outside a transaction.
TEST_P(Table, WalksKeysWithEmptyFieldsInTheEnginesOrder)
{
    auto db = Create();
    Connection& c = db.Connection();
    {
        Transaction tx(c);
        db::Table t(c, "buch.adt");
        t.Open();
        for (int i = 0; i < 300; ++i) {
            t.Append();
            if (i % 7 != 0)
                t.FieldByName("PersNr").SetAsInteger(i % 3);
            if (i % 5 != 0)
                t.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-01") + (i % 11) / 24.0);
            if (i % 2 != 0)
                t.FieldByName("ID").SetAsInteger(i % 4);
            t.FieldByName("Buchart").SetAsInteger(i); // the order of insertion breaks ties
            t.Post();
        }
        tx.Commit();
    }
    db::Query q(c);
    q.SetSQL("SELECT Buchart FROM buch ORDER BY PersNr NULLS FIRST, Buchzeit NULLS FIRST, "
             "ID NULLS FIRST, Buchart");
    q.Open();
    std::vector<std::string> expected;
    for (q.First(); !q.Eof(); q.Next())
        expected.push_back(q.FieldAt(0).AsString());
    ASSERT_EQ(expected.size(), 300u);
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        std::optional<Transaction> tx;
        if (inTransaction)
            tx.emplace(c);
        db::Table t(c, "buch.adt");
        t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
        t.Open();
        EXPECT_EQ(WalkForward(t, "Buchart"), expected);
        auto backward = WalkBackward(t, "Buchart");
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, expected);
        // A range over the first field, from the middle of the walk on.
        t.SetRange({1}, {1});
        const auto ones = WalkForward(t, "Buchart");
        EXPECT_EQ(static_cast<std::int64_t>(ones.size()), t.RecordCount());
        EXPECT_EQ(ones.size(), 86u);
    }
}

TEST_P(Table, DeleteRangeDeletesTheViewInOneGo)
{
    auto db = Bookings(GetEngine());
    Connection& c = db.Connection();
    db::Table t(c, "buch.adt");
    t.SetIndexFieldNames("PERSNR;BUCHZEIT;ID");
    t.Open();
    t.SetRange({7, At("2024-03-04 00:00")}, {7, At("2024-03-05 23:59")});
    const auto writes = c.ChangeCount();
    EXPECT_EQ(t.DeleteRange(), 3);
    EXPECT_EQ(c.ChangeCount(), writes + 1);
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.RecordCount(), 0);
    t.CancelRange();
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string> {"7", "8", "9"}));

    // The same without reading the range first, inside a transaction; the range stays.
    {
        Transaction tx(c);
        t.DeleteKeyRange({7}, {8});
        EXPECT_TRUE(t.Eof());
        t.Append();
        t.FieldByName("PersNr").SetAsInteger(8);
        t.FieldByName("Buchzeit").SetAsDateTime(At("2024-03-06 07:00"));
        t.Post();
        tx.Commit();
    }
    EXPECT_EQ(WalkForward(t, "Buchzeit"), (std::vector<std::string> {"06.03.2024 07:00:00"}));
    t.CancelRange();
    EXPECT_EQ(WalkForward(t, "PersNr"), (std::vector<std::string> {"8", "9"}));
}

// What only the server has: sessions that end behind the program's back, and locks between
// connections that are not files.
namespace {

class TableOnServer : public testing::Test
{
protected:
    void SetUp() override { KAVOR_REQUIRE_ENGINE(Engine::Postgres); }
};

std::int64_t Count(Connection& c, const std::string& sql)
{
    db::Query q(c);
    q.SetSQL(sql);
    q.Open();
    return q.FieldAt(0).AsInteger();
}

void AppendPerson(db::Table& persons, int persNr)
{
    persons.Append();
    persons.FieldByName("PersNr").SetAsInteger(persNr);
    persons.Post();
}

} // namespace

// A session lost in the middle of a transaction: the write fails with a German message, nothing
// of the transaction stays, and the next action connects again and works.
TEST_F(TableOnServer, ALostSessionFailsInGermanWritesNothingAndTheNextActionReconnects)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    db.WithPerson(7, "Kühn");
    Connection& c = db.Connection();
    db::Table persons(c, "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    const auto pidBefore = Count(c, "SELECT pg_backend_pid()");
    try {
        Transaction tx(c);
        AppendPerson(persons, 8);
        EXPECT_TRUE(kavor::test::EndSessionOf(c));
        AppendPerson(persons, 9);
        tx.Commit();
        FAIL() << "committed on a lost session";
    } catch (const Error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("Verbindung"), std::string::npos) << text;
        for (const char* english : {"server closed", "terminating", "connection to server"})
            EXPECT_EQ(text.find(english), std::string::npos) << text;
    }
    EXPECT_FALSE(c.InTransaction());
    persons.Cancel();

    EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main WHERE PersNr IN (8, 9)"), 0);
    EXPECT_NE(Count(c, "SELECT pg_backend_pid()"), pidBefore);
    persons.Refresh();
    AppendPerson(persons, 10);
    EXPECT_EQ(persons.FieldByName("PersNr").AsInteger(), 10);
    EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main"), 2);
}

// Lost while nothing was written: the first read may fail (in German) or connect again by
// itself; the one after it works either way, and a table opened before reads on.
TEST_F(TableOnServer, ASessionLostAtRestIsTakenUpAgain)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    db.WithPerson(7, "Kühn").WithPerson(8, "Arndt");
    Connection& c = db.Connection();
    db::Table persons(c, "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    persons.Open();
    EXPECT_TRUE(kavor::test::EndSessionOf(c));
    try {
        Count(c, "SELECT count(*) FROM prs_main");
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Verbindung"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Count(c, "SELECT count(*) FROM prs_main"), 2);
    persons.Refresh();
    ASSERT_TRUE(persons.FindKey({8}));
    EXPECT_EQ(persons.FieldByName("Name").AsString(), "Arndt");
}

// An exclusive open holds across connections (the server has no files to lock), and a lost
// session gives its exclusive tables free.
TEST_F(TableOnServer, AnExclusiveOpenEndsWithItsSession)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    Connection second;
    kavor::test::PointAt(second, db.ConnectPath());
    db::Table exclusive(second, "prs_main.adt");
    exclusive.SetExclusive(true);
    exclusive.Open();

    db::Table shared(db.Connection(), "prs_main.adt");
    EXPECT_THROW(shared.Open(), Error);
    db::Table other(db.Connection(), "buch.adt"); // only that table is held
    EXPECT_NO_THROW(other.Open());

    EXPECT_TRUE(kavor::test::EndSessionOf(second));
    EXPECT_NO_THROW(shared.Open());
}

// A begin while another connection writes waits about the busy wait, then fails with the
// German busy message and leaves no transaction; once the other is done, it goes through.
TEST_F(TableOnServer, ABeginWaitsTheBusyWaitForAnotherWriterThenGivesUp)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    Connection other;
    kavor::test::PointAt(other, db.ConnectPath());
    std::optional<Transaction> held(std::in_place, other);
    other.ExecSQL("UPDATE prs_main SET Name = Name WHERE PersNr = -1");

    Connection& c = db.Connection();
    c.SetBusyWait(500);
    const auto start = std::chrono::steady_clock::now();
    try {
        c.BeginTransaction();
        FAIL() << "began while the other connection writes";
    } catch (const BusyError& e) {
        EXPECT_NE(std::string(e.what()).find("anderen Arbeitsplatz"), std::string::npos);
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 400);
    EXPECT_LT(waited.count(), 5000);
    EXPECT_FALSE(c.InTransaction());

    held->Commit();
    held.reset();
    c.BeginTransaction();
    c.ExecSQL("UPDATE prs_main SET Name = Name WHERE PersNr = -1");
    c.Commit();
    EXPECT_FALSE(c.InTransaction());
}

// A table the catalogue does not know, made by hand, opens with the engine's columns; names are
// found without regard to case.
TEST_P(Table, ATableMadeByHandOpensWithItsColumns)
{
    auto db = Create();
    db.Connection().ExecSQL("CREATE TABLE fremd (a INTEGER, b TEXT)");
    db.Connection().ExecSQL("INSERT INTO fremd VALUES (5, 'fünf')");
    db::Table t(db.Connection(), "fremd");
    t.Open();
    ASSERT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("A").AsInteger(), 5);
    EXPECT_EQ(t.FieldByName("b").AsString(), "fünf");
    EXPECT_EQ(t.FieldByName("B").Type(), FieldType::Memo);
}

// A new database is never made over one that is there: the folder's file or the server schema's
// tables stay as they were.
KAVOR_ON_BOTH_ENGINES(NewDatabase);

TEST_P(NewDatabase, IsNeverMadeOverAnotherAndLeavesItAsItWas)
{
    auto db = Create();
    db.WithPerson(7, "Kühn");
    Connection other;
    kavor::test::PointAt(other, db.ConnectPath());
    EXPECT_THROW(other.CreateDatabase(db.ConnectPath()), Error);
    other.Disconnect();
    kavor::test::PointAt(other, db.ConnectPath());
    EXPECT_EQ(Count(other, "SELECT count(*) FROM prs_main"), 1);
    EXPECT_EQ(Count(db.Connection(), "SELECT count(*) FROM prs_main"), 1);
}

// A server address needs the server type remote (or internet), and an unreachable server is a
// German error, not a hang or a crash.
TEST_F(TableOnServer, AServerAddressNeedsTheServerTypeAndAReachableServer)
{
    auto db = TestDatabase::Create(Engine::Postgres);
    Connection local;
    local.SetConnectPath(db.ConnectPath());
    local.SetServerTypes({.local = true, .remote = false, .internet = false});
    EXPECT_THROW(local.Connect(), Error);
    EXPECT_FALSE(local.Connected());

    Connection internet;
    internet.SetConnectPath(db.ConnectPath());
    internet.SetServerTypes({.local = false, .remote = false, .internet = true});
    EXPECT_NO_THROW(internet.Connect());

    kavor::test::TempDir nowhere;
    Connection unreachable;
    const std::string noServer =
        "postgresql:///kavor?host=" + nowhere.Path().string() + "&connect_timeout=5";
    kavor::test::PointAt(unreachable, noServer);
    try {
        unreachable.Connect();
        FAIL() << "connected to no server";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Datenbank"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(unreachable.Connected());
}

// A save checks that the fields it writes still hold what was read, in every type and in the
// form each engine keeps them: saves of this workstation's own values go through time after
// time (read back, taken from the post, or read in a transaction), a value another connection
// saved meanwhile is never overwritten.
TEST_P(Table, ASaveChecksEachTypeAgainstTheValueReadWithoutFalseAlarms)
{
    struct Case
    {
        const char* field;
        Value first, mine, theirs;
    };
    const Case cases[] = {
        {"Zahl", 5, 6, 7},
        {"Kurz", -3, 300, 301},
        {"Betrag", 0.1, 27.3, 1.0 / 3},
        {"Geld", 12.3457, 0.0001, 99.99},
        {"Text", "Kühn ", "Müller-Lüdenscheidt", "Strauß"}, // cut to 10, blanks dropped
        {"Datum", At("2024-02-29"), At("2024-03-01"), At("1999-12-31")},
        {"Zeit", At("1899-12-30 07:58:30"), At("1899-12-30 16:00"), At("1899-12-30 00:00:01")},
        {"Stempel", At("2024-03-04 07:58") + 0.123 / 86400, At("2024-03-04 07:59"),
         At("2024-03-04 08:00")},
        {"Ja", true, false, Value()},
        {"Notiz", "Zeile 1\r\nZeile 2", std::string(5000, 'x'), "ß"},
        {"Bild", Bytes{0, 1, 255}, Bytes{}, Bytes{7}},
    };
    auto db = Create();
    Connection& c = db.Connection();
    c.CreateTable({"alle.adt",
                   {{"Nr", FieldType::Integer},
                    {"Zahl", FieldType::Integer},
                    {"Kurz", FieldType::Short},
                    {"Betrag", FieldType::Double},
                    {"Geld", FieldType::Money},
                    {"Text", FieldType::Char, 10},
                    {"Datum", FieldType::Date},
                    {"Zeit", FieldType::Time},
                    {"Stempel", FieldType::TimeStamp},
                    {"Ja", FieldType::Logical},
                    {"Notiz", FieldType::Memo},
                    {"Bild", FieldType::Blob}},
                   {{"NR", "Nr", true}}});
    Connection other;
    test::PointAt(other, db.ConnectPath());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.field);
        db::Table t(c, "alle.adt");
        t.SetIndexFieldNames("NR");
        t.Open();
        t.Append();
        t.FieldByName("Nr").SetAsInteger(1);
        t.FieldByName(k.field).SetValue(k.first);
        t.Post();

        // Our own saves, one after another: the row as the post left it, as read back, as read
        // in a transaction.
        for (const Value& v : {k.mine, k.first}) {
            t.Edit();
            t.FieldByName(k.field).SetValue(v);
            EXPECT_NO_THROW(t.Post());
        }
        t.Refresh();
        t.Edit();
        t.FieldByName(k.field).SetValue(k.mine);
        EXPECT_NO_THROW(t.Post());
        {
            Transaction tx(c);
            ASSERT_TRUE(t.FindKey({1}));
            t.Edit();
            t.FieldByName(k.field).SetValue(k.first);
            EXPECT_NO_THROW(t.Post());
            tx.Commit();
        }
        const std::string ours = t.FieldByName(k.field).AsString();

        // The other connection's save meanwhile.
        {
            db::Table o(other, "alle.adt");
            o.SetIndexFieldNames("NR");
            o.Open();
            ASSERT_TRUE(o.FindKey({1}));
            o.Edit();
            o.FieldByName(k.field).SetValue(k.theirs);
            o.Post();
        }
        t.Edit();
        t.FieldByName(k.field).SetValue(k.mine);
        EXPECT_THROW(t.Post(), db::ConflictError);
        t.Cancel();
        const std::string theirs = t.FieldByName(k.field).AsString();
        EXPECT_NE(theirs, ours);
        t.Close();
        t.Open();
        EXPECT_EQ(t.FieldByName(k.field).AsString(), theirs); // what Cancel showed is stored
        t.Close();
        c.ExecSQL("DELETE FROM alle");
    }
}
