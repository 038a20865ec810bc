#include "engine_test.h"
#include "test_database.h"

#include "db/catalogue.h"
#include "db/query.h"
#include "db/table.h"
#include "shell/schema_upgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

// The program finds fields without regard to case. SQLite keeps the spelling of a column made
// by hand; the server folds it to lower case (the layer keeps the spelling of its own columns).
bool SameName(const std::string& a, const std::string& b, bool exact)
{
    if (exact)
        return a == b;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x))
            == std::tolower(static_cast<unsigned char>(y));
    });
}

// Every table of the catalogue has exactly its declared columns with their types.
void ExpectCurrentShape(db::Connection& c, bool exactNames)
{
    for (const auto& def : db::Catalogue()) {
        SCOPED_TRACE(def.file);
        const auto columns = c.Columns(def.file);
        ASSERT_EQ(columns.size(), def.fields.size());
        for (const auto& f : def.fields) {
            const auto it =
                std::find_if(columns.begin(), columns.end(), [&](const db::ColumnInfo& ci) {
                    return SameName(ci.name, f.name, exactNames);
                });
            ASSERT_NE(it, columns.end()) << f.name;
            EXPECT_EQ(it->type, f.type) << f.name;
        }
    }
}

} // namespace

KAVOR_ON_BOTH_ENGINES(SchemaUpgrades); // SchemaUpgrade is the function

TEST_P(SchemaUpgrades, BringsAnOlderDatabaseToTheCurrentShapeKeepingEveryRow)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    db.WithRow("prs_main.adt", {{"PersNr", 7}, {"Name", "Kühn"}})
        .WithRow("prs_main.adt", {{"PersNr", 8}, {"Name", "Arndt"}})
        .WithBooking(7, "2024-03-04 16:30", 2)
        .WithBooking(7, "2024-03-04 07:58", 1);
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.count, 8);
    EXPECT_FALSE(out.terminate);
    EXPECT_EQ(out.lines, (std::vector<std::string> {
                             "|s 14|tDatenbankupdate 1.1,055|n|l500",
                             "|s 11|tNach dem Programmupdate wurde die Datenbankanpassung",
                             "|n|tfür Version 1.1,055",
                             "|n|tin 8 Tabellen erfolgreich durchgeführt", "|l500|n|x340|b1OK"}));
    ExpectCurrentShape(db.Connection(), OnSqlite());

    db::Table persons(db.Connection(), "prs_main.adt");
    persons.Open();
    for (persons.First(); !persons.Eof(); persons.Next())
        EXPECT_TRUE(persons.FieldByName("Aktiv").AsBoolean());
    db::Table bookings(db.Connection(), "buch.adt");
    bookings.SetIndexFieldNames("AID");
    bookings.Open();
    EXPECT_EQ(bookings.RecordCount(), 2);
    EXPECT_EQ(bookings.FieldByName("AID").AsInteger(), 1); // numbered in the old order
    EXPECT_EQ(bookings.FieldByName("Buchart").AsInteger(), 2);
    bookings.Append();
    bookings.FieldByName("PersNr").SetAsInteger(8);
    bookings.Post();
    EXPECT_EQ(bookings.FieldByName("AID").AsInteger(), 3);

    const auto again = SchemaUpgrade(db.Connection());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.count, 0);
    EXPECT_TRUE(again.lines.empty());
}

TEST_P(SchemaUpgrades, ACurrentDatabaseIsLeftAlone)
{
    auto db = Create();
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(out.lines.empty());
}

TEST_P(SchemaUpgrades, ATableInUseStopsTheUpgradeBeforeItsStep)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    db::Connection other;
    test::PointAt(other, db.ConnectPath());
    db::Table held(other, "prs_main.adt");
    held.Open();
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.count, 1); // step 1 ran before
    EXPECT_TRUE(out.terminate);
    ASSERT_EQ(out.lines.size(), 9u);
    EXPECT_EQ(out.lines[0], "|s 14|tDatenbankupdate 1.1,055|n|l500");
    EXPECT_EQ(out.lines[2], "|n|tBei der Überprüfung wurde festgestellt, dass eine oder mehrere");
    EXPECT_FALSE(db.Connection().TableExists("log.adt")); // later steps not tried
}

TEST_P(SchemaUpgrades, AFailedStepLeavesItsTablesUnchanged)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    db.Connection().FailNthWrite(2); // the second statement of step 1
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.status, 3);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.lines.front(), "|s 14|tFEHLER Datenbankupdate 1.1,055|n|l500");
    db::Table t(db.Connection(), "url_item.adt");
    t.Open();
    EXPECT_EQ(t.FindField("Krank"), nullptr);
}

TEST_P(SchemaUpgrades, EachTableOfTheFirstStepIsTestedForItself)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    const std::string type = OnSqlite() ? "DOUBLE" : "DOUBLE PRECISION";
    db.Connection().ExecSQL("ALTER TABLE url_item ADD COLUMN Krank " + type + ";"
                            + "ALTER TABLE url_item ADD COLUMN KrankLFZ " + type);
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.status, 0);
    ExpectCurrentShape(db.Connection(), OnSqlite());
}

TEST_P(SchemaUpgrades, AMissingTableIsALinkError)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    db.Connection().DropTable("url_item.adt");
    const auto out = SchemaUpgrade(db.Connection());
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.lines, (std::vector<std::string> {"|s 14|tFEHLER Datenbankverknüpfung|n|l500|n",
                                                    "|s 11|tDie Datenbank konnte nicht geöffnet werden!|n",
                                                    "|l500|n|x340|b1OK"}));
}

// Rebuilding the bookings for their AutoInc column keeps what the catalogue does not know:
// columns added by hand, with their declared types and values, and every index.
TEST_P(SchemaUpgrades, TheBookingsRebuildKeepsUnknownColumnsAndIndexes)
{
    auto db = TestDatabase::CreateOlder(GetEngine());
    db.Connection().ExecSQL(
        "ALTER TABLE buch ADD COLUMN Terminal VARCHAR(12);"
        "ALTER TABLE buch ADD COLUMN Gewicht REAL;"
        "CREATE INDEX buch_terminal ON buch (Terminal, Buchzeit);"
        "CREATE UNIQUE INDEX \"buch.Eigen\" ON buch (PersNr, Buchzeit, Buchart)");
    db.WithBooking(7, "2024-03-04 07:58", 1).WithBooking(7, "2024-03-04 16:30", 2);
    db.Connection().ExecSQL("UPDATE buch SET Terminal = 'T-0815', Gewicht = 2.5 WHERE Buchart = 2");
    const auto indexesBefore = db.Connection().Indexes("buch.adt");

    const auto out = SchemaUpgrade(db.Connection());
    ASSERT_EQ(out.status, 0);

    const auto columns = db.Connection().Columns("buch.adt");
    const auto column = [&](const char* name) {
        return std::find_if(columns.begin(), columns.end(), [&](const db::ColumnInfo& c) {
            return SameName(c.name, name, OnSqlite());
        });
    };
    ASSERT_NE(column("Terminal"), columns.end());
    ASSERT_NE(column("Gewicht"), columns.end());
    EXPECT_NE(column("AID"), columns.end());
    if (OnSqlite()) { // the server names its types in its own words
        EXPECT_EQ(column("Terminal")->declared, "VARCHAR(12)");
        EXPECT_EQ(column("Gewicht")->declared, "REAL");
    }

    db::Query q(db.Connection());
    q.SetSQL(OnSqlite()
                 ? "SELECT Terminal, Gewicht, typeof(Gewicht), AID FROM buch WHERE Buchart = 2"
                 : "SELECT Terminal, Gewicht, pg_typeof(Gewicht)::text, AID FROM buch "
                   "WHERE Buchart = 2");
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldAt(0).AsString(), "T-0815");
    EXPECT_DOUBLE_EQ(q.FieldAt(1).AsFloat(), 2.5);
    EXPECT_EQ(q.FieldAt(2).AsString(), "real"); // its type kept
    EXPECT_EQ(q.FieldAt(3).AsInteger(), 2);

    const auto indexesAfter = db.Connection().Indexes("buch.adt");
    for (const auto& before : indexesBefore) {
        SCOPED_TRACE(before.name);
        EXPECT_TRUE(std::any_of(indexesAfter.begin(), indexesAfter.end(), [&](const db::IndexDef& i) {
            return i.name == before.name && i.fields == before.fields;
        }));
    }
    // The unique index still holds.
    EXPECT_THROW(db.WithBooking(7, "2024-03-04 16:30", 2), db::Error);
}
