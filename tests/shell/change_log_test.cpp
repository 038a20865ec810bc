/*
 * Tests the change log. ChangeLog takes a snapshot of a row with BeginChange. After the post,
 * EndChange compares the row with the snapshot field by field and writes one entry for each save
 * that changed something. AddLogEntry writes an entry directly. MasterDataChangeLog ties logging
 * to a table's posts: PostNormalized then stores the row with its entry, or, when a write fails,
 * stores neither and puts the dataset back as it was. LogTexts reads the entries in time order as
 * area and text joined by a bar.
 */
#include "test_database.h"

#include "db/connection.h"
#include "db/table.h"
#include "masterdata/stammlog.h"
#include "shell/ObjLog.h"
#include "shell/adsutils.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::At;
using kavor::test::TestDatabase;

namespace {

std::vector<std::string> LogTexts(db::Connection& c)
{
    std::vector<std::string> out;
    db::Table log(c, "log.adt");
    // The ZEIT index lists the entries in the order they were written.
    log.SetIndexFieldNames("ZEIT");
    log.Open();
    for (log.First(); !log.Eof(); log.Next())
        out.push_back(log.FieldByName("Bereich").AsString() + "|"
                      + log.FieldByName("Text").AsString());
    return out;
}

} // namespace

TEST(ChangeLog, WritesOneEntryListingTheChangedFields)
{
    auto db = TestDatabase::Create();
    db.WithRow(
        "prs_main.adt",
        {{"PersNr", 7}, {"Name", "Meier"}, {"Passwort", "geheim"}, {"Eintritt", At("2020-01-01")}});
    db::Table t(db.Connection(), "prs_main.adt");
    t.Open();
    ChangeLog log;

    // The snapshot is taken before Edit. EndChange returns true only when it wrote an entry.
    log.BeginChange(t);
    t.Edit();
    t.FieldByName("Name").SetAsString("Maier");
    t.Post();
    EXPECT_TRUE(
        log.EndChange(db.Connection(), AreaPersonnel, "Person 7", t, 12, At("2024-03-04 10:00")));

    // A save without a change returns false and writes no entry.
    log.BeginChange(t); // saved without a change: nothing
    t.Edit();
    t.Post();
    EXPECT_FALSE(
        log.EndChange(db.Connection(), AreaPersonnel, "Person 7", t, 12, At("2024-03-04 10:01")));

    // Four fields in one save give one entry. The date set as text is compared in the date format.
    // Password and picture are named as changed without their values. The logical that was empty
    // shows nothing before the arrow.
    log.BeginChange(t);
    t.Edit();
    t.FieldByName("Passwort").SetAsString("anders");
    t.FieldByName("Bild").SetAsBytes({1, 2, 3});
    t.FieldByName("Eintritt").SetAsString("02.01.2020");
    t.FieldByName("Aktiv").SetAsBoolean(true);
    t.Post();
    EXPECT_TRUE(
        log.EndChange(db.Connection(), AreaPersonnel, "Person 7", t, 12, At("2024-03-04 10:02")));

    const auto texts = LogTexts(db.Connection());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "PSTAMM|Person 7:\rName: Meier->Maier\r\n");
    // Passwords and pictures are named, never written.
    EXPECT_EQ(texts[1],
              "PSTAMM|Person 7:\rEintritt: 01.01.2020->02.01.2020\r\n"
              "Bild: geändert\r\nPasswort: geändert\r\nAktiv: ->True\r\n");
}

TEST(ChangeLog, AnEndForAnotherTableWritesNothingAndForgetsTheSnapshot)
{
    auto db = TestDatabase::Create();
    db.WithPerson(7, "Meier").WithRow("zk_main.adt", {{"Name", "GLEIT"}, {"Nummer", 1}});
    db::Table persons(db.Connection(), "prs_main.adt");
    db::Table accounts(db.Connection(), "zk_main.adt");
    persons.Open();
    accounts.Open();
    ChangeLog log;
    // A second BeginChange replaces the first snapshot.
    log.BeginChange(persons);
    log.BeginChange(accounts); // only the second snapshot counts
    persons.Edit();
    persons.FieldByName("Name").SetAsString("Maier");
    persons.Post();
    // The snapshot belongs to the accounts table, so ending for persons writes nothing and drops
    // the snapshot.
    EXPECT_FALSE(log.EndChange(db.Connection(), AreaPersonnel, "x", persons, 1, 45000));
    accounts.Edit();
    accounts.FieldByName("Name").SetAsString("UEBER");
    accounts.Post();
    EXPECT_FALSE(
        log.EndChange(db.Connection(), AreaAccounts, "x", accounts, 1, 45000)); // forgotten
    // Written without any snapshot, this entry is the only one in the log.
    AddLogEntry(db.Connection(), AreaSettings, "Runden geändert", 99999, At("2024-03-04 11:00"));
    EXPECT_EQ(LogTexts(db.Connection()), std::vector<std::string>{"EINSTELL|Runden geändert"});
}

// A new row whose commit fails comes back in insert state with what was typed; a changed row
// whose entry's write fails comes back in edit state on the same row. Nothing is stored, and
// the next save stores the row with its entry.
TEST(LoggedPosts, PutTheTypedRowBackWhenNothingWasStored)
{
    auto db = TestDatabase::Create();
    db.WithRow("zk_main.adt", {{"Name", "GLEIT"}, {"Nummer", 10}})
        .WithRow("zk_main.adt", {{"Name", "SALDO"}, {"Nummer", 20}});
    db::Connection& c = db.Connection();
    db::Table accounts(c, "zk_main.adt");
    accounts.SetIndexFieldNames("NUMMER");
    // Logs each post of accounts under the account area and prefix, with user number 7 and a fixed
    // clock.
    MasterDataChangeLog log(
        c, accounts, AreaAccounts, AccountLogPrefix, [] { return 7; },
        [] { return At("2024-03-04 11:00"); });
    accounts.Open();
    // Opens a separate table each time, so it counts the stored rows, not the dataset's buffer.
    const auto count = [&] {
        db::Table t(c, "zk_main.adt");
        t.Open();
        return t.RecordCount();
    };

    accounts.Append();
    accounts.FieldByName("Nummer").SetAsInteger(30);
    accounts.FieldByName("Name").SetAsString("URLAUB");
    // The first write fails at its commit. The post throws db::Error, the transaction is rolled
    // back and the count stays 2. The dataset is back in insert state with the typed values, so
    // the next post stores the row.
    c.FailNthWrite(1, db::Connection::FailAt::Commit);
    EXPECT_THROW(PostNormalized(accounts), db::Error);
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(count(), 2);
    ASSERT_EQ(accounts.State(), db::DatasetState::Insert);
    EXPECT_EQ(accounts.FieldByName("Nummer").AsInteger(), 30);
    EXPECT_EQ(accounts.FieldByName("Name").AsString(), "URLAUB");
    PostNormalized(accounts);
    EXPECT_EQ(count(), 3);

    ASSERT_TRUE(accounts.FindKey({20}));
    accounts.Edit();
    accounts.FieldByName("Name").SetAsString("ZEITSALDO");
    // The first write, the row, succeeds and the second, its entry, fails. LogWriteError is thrown
    // and neither is kept: the log stays empty and the dataset is back in edit state on account
    // 20.
    c.FailNthWrite(2); // the row, then its entry
    EXPECT_THROW(PostNormalized(accounts), LogWriteError);
    ASSERT_EQ(accounts.State(), db::DatasetState::Edit);
    EXPECT_EQ(accounts.FieldByName("Nummer").AsInteger(), 20);
    EXPECT_EQ(accounts.FieldByName("Name").AsString(), "ZEITSALDO");
    EXPECT_TRUE(LogTexts(c).empty());
    // The retry stores the row and its entry, which starts with the prefix and the account number.
    PostNormalized(accounts);
    EXPECT_EQ(LogTexts(c),
              std::vector<std::string>{"ZEITKONTO|ZeitKonto 20:\rName: SALDO->ZEITSALDO\r\n"});
}
