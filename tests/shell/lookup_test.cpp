/*
 * Tests the lookup helpers: the filter that compares a typed text's search key with chosen fields
 * of a row, the shared result that keeps one row's values by field name, and index preselection.
 * LookupResult returns one shared object, so SetLookupSize starts a new lookup and empties what
 * the previous one took.
 */
#include "test_database.h"

#include "db/table.h"
#include "shell/Sellist.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

TEST(LookupFilter, MatchesSearchKeysOfTheChosenFields)
{
    struct Case
    {
        const char* filter;
        int choice;
        std::vector<std::string> texts;
        bool accepted;
    };
    // Choice 0 searches every field and a positive choice only that field, counted from 1; a
    // choice past the fields accepts nothing. Matching uses search keys, so case, umlaut spelling,
    // blanks and "-" do not matter.
    const Case cases[] = {
        {"", 0, {"x"}, true},
        {"kuech", 0, {"12", "Küche"}, true},
        {"kü", 0, {"KUECHE"}, true},
        {"KÜ", 0, {"kueche"}, true},
        {"haupt lager", 0, {"Haupt-Lager"}, true},
        {"1,5", 0, {"1.5"}, true},
        {"kuech", 1, {"12", "Küche"}, false}, // only the first field
        {"kuech", 2, {"12", "Küche"}, true},
        {"kuech", 3, {"12", "Küche"}, false},
        {"meier", 0, {"Maier"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(LookupFilterAccepts(c.filter, c.choice, c.texts), c.accepted);
    }
}

TEST(LookupResult, HoldsTheChosenRowUntilTheNextLookupStarts)
{
    auto db = TestDatabase::Create();
    db.WithRow("stat.adt", {{"PersNr", 7}, {"Name", "Kühn"}, {"Vorname", "Ada"}});
    db::Table stat(db.Connection(), "stat.adt");
    stat.Open();
    auto& result = LookupResult();
    result.SetLookupSize(stat.FieldCount());
    result.TakeRow(stat);
    // Names are matched without regard to case or umlaut spelling, as "Größe" finding "GROESSE"
    // shows below.
    EXPECT_EQ(GetLookupValue("PERSNR"), "7");
    EXPECT_EQ(GetLookupValue("name"), "Kühn");
    EXPECT_EQ(GetLookupValue("Status"), ""); // empty field
    EXPECT_EQ(GetLookupValue("Spitzname"), "");
    EXPECT_EQ(PersonPickText(result), "7; Ada Kühn");

    result.SetLookupSize(3); // a new lookup, cancelled
    EXPECT_EQ(GetLookupValue("PERSNR"), "");

    result.SetLookupSize(1);
    result.PutLookupValue(0, "GROESSE", "12");
    result.PutLookupValue(5, "X", "y"); // outside: ignored
    EXPECT_EQ(GetLookupValue("Größe"), "12");
}

TEST(LookupIndex, PreselectsTheLastIndexStartingWithTheRequestedFields)
{
    auto db = TestDatabase::Create();
    std::vector<std::string> indexes;
    for (const auto& i : db.Connection().Indexes("zk_main.adt"))
        indexes.push_back(i.fields);
    ASSERT_FALSE(indexes.empty());
    EXPECT_EQ(indexes[0], "NUMMER");
    // PreselectedIndex gives the position of the last index whose fields begin with the requested
    // one, or -1 if none does. LookupFilterFields drops names the table lacks.
    EXPECT_EQ(indexes[PreselectedIndex(indexes, "Spalte")], "SPALTE;NUMMER");
    EXPECT_EQ(PreselectedIndex(indexes, "Modell"), -1);

    db::Table zk(db.Connection(), "zk_main.adt");
    zk.Open();
    EXPECT_EQ(LookupFilterFields(zk, {"Nummer", "Unbekannt", "Name"}),
              (std::vector<std::string> {"Nummer", "Name"}));
}
