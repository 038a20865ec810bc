/*
 * Tests that a MasterDataChangeLog attached to an open table writes one log.adt entry per post
 * that actually changes a field. The entry carries the given area, the personnel number from the
 * first callback, and a text that starts with the prefix built from the row and names the old and
 * new value. The cases cover time models, day ranges and accounts. An abandoned edit and a post
 * without a change must add nothing.
 */
#include "test_database.h"

#include "db/table.h"
#include "masterdata/stammlog.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

struct Entry
{
    std::string area, text;
    std::int64_t persNr;
};

// Reads every log row in the table's default order.
std::vector<Entry> Entries(db::Connection& c)
{
    db::Table t(c, "log.adt");
    t.Open();
    std::vector<Entry> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back({t.FieldByName("Bereich").AsString(), t.FieldByName("Text").AsString(),
                       t.FieldByName("PersNr").AsInteger()});
    return out;
}

} // namespace

TEST(MasterDataChangeLog, AnEditIsLoggedUnderItsTablesAreaAndPrefix)
{
    struct Case
    {
        const char* table;
        const char* index;
        std::vector<std::pair<std::string, db::Value>> row;
        const char* area;
        // Builds the entry's start from the current row, for example "Zeitmodell 3:" for model 3.
        std::string (*prefix)(db::Dataset&);
        const char* field;
        db::Value newValue;
        std::string text; // the entry's start
        std::string change;
    };
    const Case cases[] = {
        {"zm_main.adt",
         "MODELL",
         {{"Modell", 3}, {"Bezeichnung", "Früh"}},
         AreaTimeModels,
         ModelLogPrefix,
         "Bezeichnung",
         "Spät",
         "Zeitmodell 3:",
         "Bezeichnung: Früh->Spät"},
        {"zm_item.adt",
         "MODELL;TAGVON",
         {{"Modell", 4}, {"Tagvon", 1}, {"Tagbis", 5}},
         AreaTimeModels,
         RangeLogPrefix,
         "Tagbis",
         6,
         "Zeitbereich in 4:",
         "Tagbis: 5->6"},
        {"zk_main.adt",
         "NUMMER",
         {{"Nummer", 20}, {"Index", 2}, {"Name", "GLZ"}},
         AreaAccounts,
         AccountLogPrefix,
         "Name",
         "GLEIT",
         "ZeitKonto 20:",
         "Name: GLZ->GLEIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        auto db = TestDatabase::Create();
        db.WithRow(c.table, c.row);
        db::Table t(db.Connection(), c.table);
        t.SetIndexFieldNames(c.index);
        t.Open();
        // Created after Open and before the edits, so it sees all three edit attempts. The
        // callbacks fix the personnel number at 5 and the second value, so the entry does not
        // depend on the login.
        MasterDataChangeLog log(
            db.Connection(), t, c.area, c.prefix, [] { return 5; }, [] { return 46000.25; });
        t.First();
        t.Edit();
        t.FieldByName(c.field).SetValue(c.newValue);
        t.Cancel(); // an abandoned edit logs nothing
        t.Edit();
        t.Post(); // nor does a post without a change
        t.Edit();
        t.FieldByName(c.field).SetValue(c.newValue);
        t.Post();
        const auto entries = Entries(db.Connection());
        // One entry only: the cancelled edit and the unchanged post wrote none.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].area, c.area);
        EXPECT_EQ(entries[0].persNr, 5);
        // rfind at position 0 checks that the text starts with the prefix.
        EXPECT_EQ(entries[0].text.rfind(c.text, 0), 0u) << entries[0].text;
        // The field's change may sit anywhere after the prefix.
        EXPECT_NE(entries[0].text.find(c.change), std::string::npos) << entries[0].text;
    }
}
