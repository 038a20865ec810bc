/*
 * Tests how time accounts are created and deleted, plus their choice lists, sort indexes and
 * stored colours, with a fresh TestDatabase for each case. Account seeds rows of zk_main.adt, and
 * LogTexts and Accounts read the log and account tables back as strings. Before each call under
 * test, the test queues dialog answers on a dialogs::Recorder. It then compares the recorded
 * question texts, the rows left behind and the log entries.
 */
#include "test_database.h"

#include "db/table.h"
#include "masterdata/Zeitkonto.h"
#include "shell/ObjLog.h"
#include "shell/divdialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

constexpr double Now = 46000.5;
using Strings = std::vector<std::string>;

// Reads every row of log.adt in table order and checks that each belongs to the ZEITKONTO area. It
// returns the Text fields, and an empty log gives an empty vector.
Strings LogTexts(db::Connection& c)
{
    db::Table t(c, "log.adt");
    t.Open();
    Strings out;
    for (t.First(); !t.Eof(); t.Next()) {
        EXPECT_EQ(t.FieldByName("Bereich").AsString(), "ZEITKONTO");
        out.push_back(t.FieldByName("Text").AsString());
    }
    return out;
}

// "Nummer:Index" in NUMMER order.
Strings Accounts(db::Connection& c)
{
    db::Table t(c, "zk_main.adt");
    // Sorting by NUMMER puts the highest Nummer last, and the creation test reads the new account
    // with back().
    t.SetIndexFieldNames("NUMMER");
    t.Open();
    Strings out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName("Nummer").AsString() + ":" + t.FieldByName("Index").AsString());
    return out;
}

constexpr int NoIndex = -1000; // the field left empty

// Adds a zk_main.adt row whose Name is "K" plus the number, so 20 gives "K20". It returns the
// database so calls can be chained.
TestDatabase& Account(TestDatabase& db, int nummer, int index)
{
    std::vector<std::pair<std::string, db::Value>> row = {{"Nummer", nummer},
                                                          {"Name", "K" + std::to_string(nummer)}};
    // With NoIndex the Index field stays null, as the third account of the "indexes below 1" case
    // needs.
    if (index != NoIndex)
        row.emplace_back("Index", index);
    return db.WithRow("zk_main.adt", row);
}

} // namespace

TEST(TimeAccount, CreateTakesTheFirstFreeIndexAndTheNextTenOfNummer)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> accounts; // Nummer, Index
        int nummer, index;
    };
    // Worked example, "a gap in the indexes": indexes 1, 2 and 4 are taken, so 3 is the first free
    // one. The highest Nummer, 35, leads to 40, the next multiple of ten above it. With no
    // accounts the result is 10:1.
    const Case cases[] = {
        {"no accounts", {}, 10, 1},
        {"a gap in the indexes", {{10, 1}, {20, 2}, {35, 4}}, 40, 3},
        {"no gap", {{10, 1}, {20, 2}, {40, 3}}, 50, 4},
        {"a gap at the start", {{10, 2}, {20, 3}}, 30, 1},
        {"the same index twice", {{10, 1}, {20, 1}, {30, 3}}, 40, 4},
        {"indexes below 1 name no column", {{10, 0}, {20, -4}, {25, NoIndex}}, 30, 1},
        {"indexes beyond 99 are free space", {{10, 1}, {20, 150}}, 30, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        for (auto [n, i] : c.accounts)
            Account(db, n, i);
        dialogs::Recorder rec;
        rec.QueueAnswers({true});
        const auto created = CreateAccount(db.Connection(), 3, Now);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->nummer, c.nummer);
        EXPECT_EQ(created->index, c.index);
        // Accounts lists in NUMMER order, so the created account must come last.
        EXPECT_EQ(Accounts(db.Connection()).back(),
                  std::to_string(c.nummer) + ":" + std::to_string(c.index));
        EXPECT_EQ(rec.Texts(), Strings{"Neues Konto anlegen?"});
        EXPECT_EQ(LogTexts(db.Connection()),
                  Strings{"Neuanlage Konto " + std::to_string(c.nummer) + ", Index "
                          + std::to_string(c.index)});
    }
}

TEST(TimeAccount, AHundredthAccountIsRefused)
{
    struct Case
    {
        const char* name;
        // A positive value builds indexes 1 to 100 minus that one, which is 99 accounts. A
        // negative value builds 1 to 99 minus its absolute value, which is 98 accounts.
        int skipped; // an Index left out of 1..100, 0 for 1..99
        bool refused;
    };
    const Case cases[] = {
        {"indexes 1 to 99", 0, true},
        {"99 accounts, 99 free", 99, true},
        {"98 accounts, 50 free", -50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        // For "99 accounts, 99 free" this builds indexes 1 to 98 and 100. Index 99 is free, yet
        // the account count alone refuses the new one.
        const int last = c.skipped > 0 ? 100 : 99;
        for (int i = 1; i <= last; ++i)
            if (i != std::abs(c.skipped))
                Account(db, i * 10, i);
        const auto before = Accounts(db.Connection());
        dialogs::Recorder rec;
        rec.QueueAnswers({true});
        const auto created = CreateAccount(db.Connection(), 3, Now);
        EXPECT_EQ(!created, c.refused);
        if (c.refused) {
            // The question is asked before the limit is checked. A refusal then leaves the table
            // unchanged and writes no log entry.
            EXPECT_EQ(rec.Texts(), (Strings{"Neues Konto anlegen?", "Maximal 99 Konten möglich!"}));
            EXPECT_EQ(Accounts(db.Connection()), before);
            EXPECT_TRUE(LogTexts(db.Connection()).empty());
        }
    }
}

TEST(TimeAccount, DeleteAsksLogsAndNamesTheAccountToSelect)
{
    auto db = TestDatabase::Create();
    Account(db, 10, 1);
    Account(db, 20, 2);
    Account(db, 30, 3);
    // DeleteAccount works on this open table. Its cursor picks the account to delete, and its
    // NUMMER order decides which neighbour gets selected next.
    db::Table t(db.Connection(), "zk_main.adt");
    t.SetIndexFieldNames("NUMMER");
    t.Open();
    dialogs::Recorder rec;

    // Every call must report a confirmation. It yields selectNummer, or -1 when no account is
    // left.
    const auto selected = [&t] {
        const auto d = DeleteAccount(t, 3, Now);
        EXPECT_TRUE(d.confirmed);
        return d.accountLeft ? d.selectNummer : -1;
    };
    t.FindKey({20});
    // No answer is queued yet, so the question is declined and all three accounts stay.
    EXPECT_FALSE(DeleteAccount(t, 3, Now).confirmed); // "Nein"
    EXPECT_EQ(Accounts(db.Connection()).size(), 3u);

    // Four answers cover the four calls below. The last call still asks on an empty table, which
    // makes five question texts in all.
    rec.QueueAnswers({true, true, true, true});
    EXPECT_EQ(selected(), 30); // the next one
    EXPECT_EQ(selected(), 10); // the last went: the one before
    EXPECT_EQ(selected(), -1); // none left: the root
    EXPECT_EQ(selected(), -1); // nothing to delete
    EXPECT_TRUE(Accounts(db.Connection()).empty());
    EXPECT_EQ(LogTexts(db.Connection()),
              (Strings{"Gelöscht Zeitkonto 20", "Gelöscht Zeitkonto 30", "Gelöscht Zeitkonto 10"}));
    EXPECT_EQ(rec.Texts(), Strings(5, "Zeitkonto löschen ?"));
}

TEST(TimeAccount, DeleteFollowsTheGridsSortOrder)
{
    auto db = TestDatabase::Create();
    Account(db, 10, 3);
    Account(db, 20, 1);
    Account(db, 30, 2);
    db::Table t(db.Connection(), "zk_main.adt");
    // AccountSortIndex maps this grid column to "INDEX", so the neighbours follow Index order:
    // Index 1 is Nummer 20 and Index 2 is Nummer 30.
    t.SetIndexFieldNames(AccountSortIndex("Index"));
    t.Open();
    t.FindKey({1});
    dialogs::Recorder rec;
    rec.QueueAnswers({true});
    const auto d = DeleteAccount(t, 3, Now);
    EXPECT_TRUE(d.accountLeft);
    EXPECT_EQ(d.selectNummer, 30);
}

TEST(TimeAccount, ChoicesSortOrdersAndColour)
{
    const auto& roles = FunktionChoices();
    ASSERT_EQ(roles.size(), 24u);
    EXPECT_STREQ(roles.front().text, "-");
    std::string letters;
    for (const auto& r : roles)
        letters += r.value;
    // There are 24 entries but only 23 letters, so one entry adds nothing to the string.
    EXPECT_EQ(letters, "SKFTAGDNVMUEZOICHBLRQPJ");
    EXPECT_EQ(AusgleichChoices().size(), 6u);

    // A Fehlzeitnr sort gets NUMMER as a second key. Lower-case "index" still maps, and a column
    // with no index gives an empty string.
    EXPECT_EQ(AccountSortIndex("Fehlzeitnr"), "FEHLZEITNR;NUMMER");
    EXPECT_EQ(AccountSortIndex("index"), "INDEX");
    EXPECT_EQ(AccountSortIndex("Bezeichnung"), "");

    EXPECT_EQ(StoredAccountColour(0x00FFFF), 0xC0FFFF);
    EXPECT_EQ(StoredAccountColour(0x0000FF), 0x0000FF);
}
