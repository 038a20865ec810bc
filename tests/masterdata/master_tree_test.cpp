// The items of the master-data tree built from a real database.
#include "masterdata/MasterTree.h"

#include "test_database.h"

#include "db/table.h"

#include <gtest/gtest.h>

using namespace kavor;
using kavor::test::TestDatabase;

namespace {

// Turns each node into "kind:text", so a whole tree compares in one vector equality. For example,
// kind 12 with text "1 [5] Spät" becomes "12:1 [5] Spät".
std::vector<std::string> Texts(const std::vector<MasterNode>& nodes)
{
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(std::to_string(n.kind) + ":" + n.text);
    return out;
}

// Adds count accounts numbered 10, 20, 30 and so on, labelled "Konto i". With 20 accounts the
// twentieth gets Nummer 200, which is the key the "more" node is expected to carry. The database
// is taken and returned by value so the call wraps TestDatabase::Create() directly.
TestDatabase WithAccounts(TestDatabase db, int count)
{
    for (int i = 1; i <= count; ++i)
        db.WithRow("zk_main.adt", {{"Nummer", i * 10}, {"Bezeichnung", "Konto " + std::to_string(i)}});
    return db;
}

int CountKind(const std::vector<MasterNode>& nodes, int kind)
{
    int n = 0;
    // The comparison yields a bool, which adds 0 or 1 to the count.
    for (const auto& node : nodes)
        n += node.kind == kind;
    return n;
}

} // namespace

// Model nodes follow SortNr rather than model number, so model 5 (SortNr 1) comes before model 1
// (SortNr 2). Each label carries its running position and the model number in brackets, as in "1
// [5] Spät". Ranges are ordered by Tagvon even though 6..7 was inserted first, and accounts are
// ordered by Nummer.
TEST(MasterTree, ModelsInSortOrderWithRangesThenAccountsProceduresAndSettings)
{
    auto db = TestDatabase::Create();
    db.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 2}, {"Bezeichnung", "Früh"}})
        .WithRow("zm_main.adt", {{"Modell", 5}, {"SortNr", 1}, {"Bezeichnung", "Spät"}})
        .WithRow("zm_item.adt", {{"Modell", 1}, {"Tagvon", 6}, {"Tagbis", 7}})
        .WithRow("zm_item.adt", {{"Modell", 1}, {"Tagvon", 1}, {"Tagbis", 5}})
        .WithRow("zk_main.adt", {{"Nummer", 3}, {"Bezeichnung", "Soll"}})
        .WithRow("zk_main.adt", {{"Nummer", 1}, {"Bezeichnung", "Ist"}})
        .WithRow("zk_main.adt", {{"Nummer", 2}, {"Bezeichnung", "Saldo"}});
    // This adds the two default procedures that the test expects as "32:1 TAG" and "32:2 MONAT"
    // under "31:Berechnungen".
    EnsureDefaultCalculations(db.Connection());

    const auto nodes = BuildMasterNodes(db.Connection(), false);
    const std::vector<std::string> expected = {
        "11:Zeitmodelle", "12:1 [5] Spät", "12:2 [1] Früh", "13:Tag 1 - Tag 5", "13:Tag 6 - Tag 7",
        "21:Zeitkonten",  "22:1 Ist",      "22:2 Saldo",    "22:3 Soll",       "31:Berechnungen",
        "32:1 TAG",       "32:2 MONAT",    "41:Einstellungen", "42:Export"};
    EXPECT_EQ(Texts(nodes), expected);

    // Keys and parents: the range 6..7 sits under model 1 with keys (1, 6).
    const int range = FindMasterNode(nodes, NodeRange, 1, 6);
    // Index 4 is the second range node, the one for 6..7, because the ranges are ordered by
    // Tagvon.
    ASSERT_EQ(range, 4);
    // The parent field is an index into the same vector; here it must point at the node of model
    // 1.
    EXPECT_EQ(nodes[static_cast<std::size_t>(nodes[4].parent)].key0, 1);
    // The test expects key -1 to match any key, so the first range node (index 3) is found. Model
    // 5 has no ranges, so (5, -1) finds nothing.
    EXPECT_EQ(FindMasterNode(nodes, NodeRange, -1, -1), 3);
    EXPECT_EQ(FindMasterNode(nodes, NodeRange, 5, -1), -1);
    // The model node at index 1 is drawn bold, while the range node at index 3 is not.
    EXPECT_TRUE(nodes[1].bold);
    EXPECT_FALSE(nodes[3].bold);
}

// Accounts exist here, yet without any model only the model root is built, and no account root
// appears.
TEST(MasterTree, WithoutModelsOnlyTheModelRootIsBuilt)
{
    auto db = WithAccounts(TestDatabase::Create(), 3);
    const auto nodes = BuildMasterNodes(db.Connection(), false);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].kind, NodeModels);
    EXPECT_EQ(FindMasterNode(nodes, NodeAccounts, -1, -1), -1);
}

TEST(MasterTree, AccountsStopAtNineteenWithMoreCarryingTheTwentieth)
{
    struct Case
    {
        int accounts;
        bool showAll;
        int shown;
        int more; // key of "mehr...", −1 when absent
    };
    // With 19 accounts all 19 are shown. From 20 accounts on, only 19 are shown, plus a "more"
    // node keyed with 200, the Nummer of the twentieth. When showAll is set, all 25 are shown and
    // no "more" node appears.
    for (const Case c : {Case{19, false, 19, -1}, Case{20, false, 19, 200}, Case{25, false, 19, 200},
                         Case{25, true, 25, -1}}) {
        auto db = WithAccounts(TestDatabase::Create(), c.accounts);
        // A model is needed so that the tree goes past the model root and reaches the accounts.
        db.WithRow("zm_main.adt", {{"Modell", 1}, {"SortNr", 1}, {"Bezeichnung", "M"}});
        const auto nodes = BuildMasterNodes(db.Connection(), c.showAll);
        // Labels any failure inside the loop with that case's account count.
        SCOPED_TRACE(c.accounts);
        EXPECT_EQ(CountKind(nodes, NodeAccount), c.shown);
        const int more = FindMasterNode(nodes, NodeMoreAccounts, -1, -1);
        EXPECT_EQ(more < 0 ? -1 : nodes[static_cast<std::size_t>(more)].key0, c.more);
    }
}

TEST(MasterTree, DefaultProceduresAreAddedOnceOnly)
{
    auto db = TestDatabase::Create();
    // A second call must add nothing, so exactly two formulas remain.
    EnsureDefaultCalculations(db.Connection());
    EnsureDefaultCalculations(db.Connection());
    db::Table formulas(db.Connection(), "zm_form.adt");
    formulas.SetIndexFieldNames("NUMMER");
    formulas.Open();
    std::vector<std::string> names;
    for (formulas.First(); !formulas.Eof(); formulas.Next())
        names.push_back(std::to_string(formulas.FieldByName("Nummer").AsInteger()) + " " +
                        formulas.FieldByName("Bezeichnung").AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"1 TAG", "2 MONAT"}));
}
