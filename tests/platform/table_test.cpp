#include "test_database.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace kavor;
using namespace kavor::db;
using kavor::test::At;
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

TestDatabase Bookings()
{
    auto db = TestDatabase::Create();
    db.WithBooking(7, "2024-03-04 16:30", 2)
        .WithBooking(7, "2024-03-04 07:58", 1)
        .WithBooking(8, "2024-03-04 08:00", 1)
        .WithBooking(7, "2024-03-05 08:10", 1)
        .WithBooking(7, "2024-03-01 08:00", 1)
        .WithBooking(9, "2024-03-04 09:00", 1);
    return db;
}

} // namespace

TEST(Table, OpeningFailsOnAMissingDeclaredFieldNamingTableAndField)
{
    auto db = TestDatabase::Create();
    Table t(db.Connection(), "prs_main.adt");
    t.SetDeclaredFields({"PersNr", "Name", "Spitzname"});
    try {
        t.Open();
        FAIL() << "opened";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Spitzname"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("prs_main.adt"), std::string::npos);
    }
    EXPECT_FALSE(t.Active());

    Table missing(db.Connection(), "nirgends.adt");
    EXPECT_THROW(missing.Open(), Error);
    EXPECT_TRUE(db.Connection().TableExists("PRS_MAIN.ADT"));
    EXPECT_FALSE(db.Connection().TableExists("nirgends.adt"));
}

TEST(Table, WalksAKeyRangeInIndexOrderBothWays)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, EofAndBofFollowTheOriginalFramework)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, FindKeyAndFindNearest)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, FiltersInSqlAndInTheProgramRestrictWalksAndCounts)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, PostAppendsEditsAndRepositionsOnThePostedRow)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, DeleteMovesToTheNextRowOrPastTheEnd)
{
    auto db = Bookings();
    Table t(db.Connection(), "buch.adt");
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

TEST(Table, EmptyKeyValuesSortFirstInBothDirections)
{
    auto db = TestDatabase::Create();
    db.WithRow("ftag.adt", {{"Datum", At("2024-05-01")}, {"Bezeichnung", "Mai"}})
        .WithRow("ftag.adt", {{"Bezeichnung", "ohne Datum A"}})
        .WithRow("ftag.adt", {{"Datum", At("2024-01-01")}, {"Bezeichnung", "Neujahr"}})
        .WithRow("ftag.adt", {{"Bezeichnung", "ohne Datum B"}});
    Table t(db.Connection(), "ftag.adt");
    t.SetIndexFieldNames("DATUM");
    t.Open();
    const std::vector<std::string> order {"ohne Datum A", "ohne Datum B", "Neujahr", "Mai"};
    EXPECT_EQ(WalkForward(t, "Bezeichnung"), order);
    EXPECT_EQ(WalkBackward(t, "Bezeichnung"),
              std::vector<std::string>(order.rbegin(), order.rend()));
    ASSERT_TRUE(t.FindKey({Value()}));
    EXPECT_EQ(t.FieldByName("Bezeichnung").AsString(), "ohne Datum A");
}

TEST(Table, ReadsPastManyPagesWithAndWithoutAProgramFilter)
{
    auto db = TestDatabase::Create();
    {
        Transaction tx(db.Connection());
        Table t(db.Connection(), "abt_main.adt");
        t.Open();
        for (int i = 1; i <= 1000; ++i) {
            t.Append();
            t.FieldByName("Nummer").SetAsInteger(i);
            t.FieldByName("Name").SetAsString(i % 100 == 0 ? "rund" : "x");
            t.Post();
        }
        tx.Commit();
    }
    Table t(db.Connection(), "abt_main.adt");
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

TEST(Table, WritesThroughAnotherTableAreSeenByAWalkInProgress)
{
    auto db = Bookings();
    Table walker(db.Connection(), "buch.adt");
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
TEST(Table, PostedTextShowsAsTheNumericColumnStoresIt)
{
    auto db = Bookings();
    db.Connection().ExecSQL("CREATE TABLE gemischt (id INTEGER PRIMARY KEY, v VALUE)");
    Table t(db.Connection(), "gemischt");
    t.Open();
    const char* texts[] = {" 12 ", "1e+5", "-5", ".5", "2024-03-01", "1-2", "12-", "+", "1e5-"};
    for (const char* text : texts) {
        t.Append();
        t.FieldByName("v").SetAsString(text);
        t.Post();
        const std::string shown = t.FieldByName("v").AsString();
        Table fresh(db.Connection(), "gemischt");
        fresh.Open();
        fresh.Last();
        EXPECT_EQ(shown, fresh.FieldByName("v").AsString()) << text;
    }
}

TEST(Table, TypedFieldsStoreTheirValuesAndRefuseWhatTheyCannotHold)
{
    auto db = TestDatabase::Create();
    Table t(db.Connection(), "prs_main.adt");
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

TEST(Table, TemporaryTablesLiveWhileOpen)
{
    auto db = TestDatabase::Create();
    const TableDef def {"#rechte.adt", {{"Bereich", FieldType::Char, 30}, {"Kein", FieldType::Logical, 0}}, {}};
    db.Connection().CreateTable(def);
    {
        Table t(db.Connection(), "#rechte.adt");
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

TEST(Table, ExclusiveOpenFailsWhileAnotherConnectionHoldsTheTable)
{
    auto db = TestDatabase::Create();
    Connection second;
    second.SetConnectPath(db.Folder() / "Daten");
    Table shared(second, "prs_main.adt");
    shared.Open();

    Table exclusive(db.Connection(), "prs_main.adt");
    exclusive.SetExclusive(true);
    EXPECT_THROW(exclusive.Open(), Error);
    shared.Close();
    EXPECT_NO_THROW(exclusive.Open());

    Table again(second, "prs_main.adt");
    EXPECT_THROW(again.Open(), Error); // held exclusively now
    exclusive.Close();
    EXPECT_NO_THROW(again.Open());
}

TEST(Table, TransactionsUndoEverythingOnFailure)
{
    auto db = Bookings();
    Connection& c = db.Connection();
    Table t(c, "buch.adt");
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

TEST(Table, MasterLinkKeepsTheDetailOnTheMastersRow)
{
    auto db = Bookings();
    db.WithPerson(7, "Kühn").WithPerson(8, "Arndt");
    Table persons(db.Connection(), "prs_main.adt");
    persons.SetIndexFieldNames("PERSNR");
    Table bookings(db.Connection(), "buch.adt");
    bookings.SetIndexFieldNames("PERSNR;BUCHZEIT");
    bookings.Open();
    bookings.SetMasterLink(&persons, {"PersNr"}, {"PersNr"});
    persons.Open();
    EXPECT_EQ(bookings.RecordCount(), 4);
    persons.Next();
    EXPECT_EQ(bookings.RecordCount(), 1);
    EXPECT_EQ(bookings.FieldByName("PersNr").AsInteger(), 8);
}

TEST(Query, ReadsResultSetsWithTheColumnsTypes)
{
    auto db = Bookings();
    Query q(db.Connection());
    q.SetSQL("SELECT PersNr, Buchzeit, count(*) AS n FROM buch GROUP BY PersNr ORDER BY PersNr");
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(q.FieldByName("Buchzeit").Type(), FieldType::TimeStamp);
    EXPECT_EQ(q.FieldByName("n").AsInteger(), 4);
    EXPECT_EQ(WalkForward(q, "PersNr"), (std::vector<std::string> {"7", "8", "9"}));
    EXPECT_THROW(q.Edit(), Error);

    // Batches split on ";" but not inside quotes.
    db.Connection().ExecSQL("INSERT INTO abt_main (Nummer, Name) VALUES (1, 'A;B'); "
                            "INSERT INTO abt_main (Nummer, Name) VALUES (2, 'C');");
    Query names(db.Connection());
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
// give the engine's own order both ways, inside and outside a transaction.
TEST(Table, WalksKeysWithEmptyFieldsInTheEnginesOrder)
{
    auto db = TestDatabase::Create();
    Connection& c = db.Connection();
    c.ExecSQL("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) "
              "INSERT INTO buch (PersNr, Buchzeit, ID, Buchart) SELECT CASE WHEN i % 7 = 0 THEN NULL "
              "ELSE i % 3 END, CASE WHEN i % 5 = 0 THEN NULL ELSE strftime('%Y-%m-%d %H:%M:00.000', "
              "'2024-03-01', '+' || (i % 11) || ' hours') END, CASE WHEN i % 2 = 0 THEN NULL ELSE i % 4 "
              "END, i FROM n");
    Query q(c);
    q.SetSQL("SELECT Buchart FROM buch ORDER BY PersNr, Buchzeit, ID, rowid");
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
        Table t(c, "buch.adt");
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

TEST(Table, DeleteRangeDeletesTheViewInOneGo)
{
    auto db = Bookings();
    Connection& c = db.Connection();
    Table t(c, "buch.adt");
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
}
