/*
 * Tests the two code-list helpers on a scratch database. NewCodeEntry appends a row numbered one
 * past the last number in NUMMER;NAME order, leaves Name empty and returns the table to Browse.
 * DeleteRows removes the rows behind a list of bookmarks. Each case builds its own database, so no
 * rows carry over between cases.
 */
#include "test_database.h"

#include "db/table.h"
#include "masterdata/abteilung.h"
#include "shell/adsutils.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

// Lists the rows as "Nummer Name" in the table's current index order. It walks from First to Eof,
// so the table's cursor ends past the last row.
std::vector<std::string> Rows(db::Table& t)
{
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName("Nummer").AsString() + " " + t.FieldByName("Name").AsString());
    return out;
}

} // namespace

TEST(CodeList, ANewEntryFollowsTheLastNumberInIndexOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, const char*>> rows;
        int next;
    };
    const Case cases[] = {
        {"empty list", {}, 1},
        {"gaps do not count", {{1, "Lager"}, {2, "Büro"}, {5, "Küche"}}, 6},
        {"the highest number twice", {{7, "Zentrale"}, {7, "Anbau"}, {3, "Hof"}}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = TestDatabase::Create();
        for (const auto& [number, name] : c.rows)
            db.WithRow("abt_main.adt", {{"Nummer", number}, {"Name", name}});
        db::Table t(db.Connection(), "abt_main.adt");
        // The expected numbers depend on this order: the next number is taken from the last row
        // under NUMMER then NAME.
        t.SetIndexFieldNames("NUMMER;NAME");
        t.Open();
        NewCodeEntry(t);
        EXPECT_EQ(t.FieldByName("Nummer").AsInteger(), c.next);
        EXPECT_TRUE(t.FieldByName("Name").IsNull());
        EXPECT_EQ(t.State(), db::DatasetState::Browse);
    }
}

TEST(CodeList, DeletesTheChosenRowsOnly)
{
    auto db = TestDatabase::Create();
    db.WithRow("grp_main.adt", {{"Nummer", 1}, {"Name", "Früh"}})
        .WithRow("grp_main.adt", {{"Nummer", 2}, {"Name", "Spät"}})
        .WithRow("grp_main.adt", {{"Nummer", 3}, {"Name", "Nacht"}});
    db::Table t(db.Connection(), "grp_main.adt");
    t.SetIndexFieldNames("NUMMER;NAME");
    t.Open();
    t.First();
    // Both bookmarks are taken before any deletion, so they still name rows 1 and 3 however
    // DeleteRows moves the cursor.
    const db::Bookmark first = t.GetBookmark();
    t.Last();
    const db::Bookmark last = t.GetBookmark();
    DeleteRows(t, {first, last, last}); // a row gone already is skipped
    EXPECT_EQ(Rows(t), std::vector<std::string> {"2 Spät"});
}
