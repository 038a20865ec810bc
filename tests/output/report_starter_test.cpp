// The reports a new database starts with: one entry per print group, each naming a stored script.
#include "shell/new_database.h"

#include "test_database.h"

#include "db/table.h"

#include <gtest/gtest.h>

#include <set>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

// Walks every starter entry and checks that its group appears only once, that it is entry 1 with
// preview on and one copy, and that the script it names exists in qrdscript.adt and contains NEW2.
TEST(StarterReports, OneEntryPerPrintGroupWithItsScript)
{
    auto db = TestDatabase::Create();
    db::Table reports(db.Connection(), "reports.adt");
    // The index puts the group first, so the walk visits the groups in code order with their
    // sub-numbers.
    reports.SetIndexFieldNames("NUMMER;UNTERNUMMER");
    reports.Open();
    db::Table scripts(db.Connection(), "qrdscript.adt");
    scripts.SetIndexFieldNames("NAME");
    scripts.Open();

    std::set<std::string> groups;
    for (reports.First(); !reports.Eof(); reports.Next()) {
        const std::string group = reports.FieldByName("Nummer").AsString();
        SCOPED_TRACE(group);
        // insert().second is false for a group already seen, so a second entry in one group fails
        // here.
        EXPECT_TRUE(groups.insert(group).second);
        EXPECT_EQ(reports.FieldByName("Unternummer").AsInteger(), 1);
        EXPECT_TRUE(reports.FieldByName("Vorschau").AsBoolean());
        EXPECT_EQ(reports.FieldByName("Kopien").AsInteger(), 1);
        ASSERT_TRUE(scripts.FindKey({reports.FieldByName("Datei").AsString()}));
        EXPECT_NE(scripts.FieldByName("Script").AsString().find("NEW2"), std::string::npos);
    }
    // The set compares the groups regardless of order.
    EXPECT_EQ(groups, (std::set<std::string> {"BLG", "BLI", "PST", "ZAW", "ZFS", "ZKS", "ZMS"}));
}

} // namespace
