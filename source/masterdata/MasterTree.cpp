/*
 * Builds the master-data navigation tree as a flat vector in which each node names its parent by
 * index (-1 for a root). The order is: the time-model root with each model followed by its day
 * ranges, the accounts root with its accounts, the calculations root with its formulas, then the
 * settings and export roots. FindMasterNode searches that vector, and EnsureDefaultCalculations
 * adds the TAG and MONAT formula rows when they are absent.
 */
#include "masterdata/MasterTree.h"

#include "db/table.h"
#include "masterdata/Zeitmodell.h"

namespace kavor {

namespace {

constexpr int VisibleAccounts = 19;

int IntOf(db::Table& t, const char* field)
{
    return static_cast<int>(t.FieldByName(field).AsInteger());
}

// Returns the new node's index, which later children store as their parent.
int Add(std::vector<MasterNode>& nodes, MasterNode node)
{
    nodes.push_back(std::move(node));
    return static_cast<int>(nodes.size()) - 1;
}

std::string Numbered(db::Table& t)
{
    return std::to_string(IntOf(t, "Nummer")) + " " + t.FieldByName("Bezeichnung").AsString();
}

} // namespace

std::vector<MasterNode> BuildMasterNodes(db::Connection& db, bool showAllAccounts,
                                         const std::string& accountIndex)
{
    std::vector<MasterNode> nodes;
    Add(nodes, {NodeModels, "Zeitmodelle", -1, -1, -1, true});

    db::Table models(db, "zm_main.adt");
    models.SetIndexFieldNames("SORTNR");
    models.Open();
    // With no time models the vector holds only the "Zeitmodelle" root; no other roots are added.
    if (models.IsEmpty())
        return nodes;

    db::Table ranges(db, "zm_item.adt");
    ranges.SetIndexFieldNames("MODELL;TAGVON");
    ranges.Open();
    for (models.First(); !models.Eof(); models.Next()) {
        const int modell = IntOf(models, "Modell");
        // A null SortNr is treated as 0 for the item text.
        const int sortNr = models.FieldByName("SortNr").IsNull() ? 0 : IntOf(models, "SortNr");
        const int parent = Add(nodes, {NodeModel,
                                       ModelItemText(sortNr, modell,
                                                     models.FieldByName("Bezeichnung").AsString()),
                                       modell, -1, 0, true});
        // Limits the ranges to the current model's rows, which the MODELL;TAGVON index orders by
        // Tagvon.
        ranges.SetRange({modell}, {modell});
        for (ranges.First(); !ranges.Eof(); ranges.Next()) {
            const int tagvon = IntOf(ranges, "Tagvon");
            // key0 is the model number and key1 the range's Tagvon, the pair FindMasterNode
            // matches on.
            Add(nodes, {NodeRange, RangeItemText(tagvon, IntOf(ranges, "Tagbis")), modell, tagvon,
                        parent, false});
        }
    }

    const int accountsRoot = Add(nodes, {NodeAccounts, "Zeitkonten", -1, -1, -1, true});
    db::Table accounts(db, "zk_main.adt");
    accounts.SetIndexFieldNames(accountIndex);
    accounts.Open();
    int count = 0;
    for (accounts.First(); !accounts.Eof(); accounts.Next()) {
        const int nummer = IntOf(accounts, "Nummer");
        // With 25 accounts and showAllAccounts false, 19 account nodes follow the root, and the
        // 20th row becomes a "mehr..." node carrying that row's Nummer, after which reading stops.
        if (!showAllAccounts && count == VisibleAccounts) {
            Add(nodes, {NodeMoreAccounts, "mehr...", nummer, -1, accountsRoot, false});
            break;
        }
        Add(nodes, {NodeAccount, Numbered(accounts), nummer, -1, accountsRoot, false});
        ++count;
    }

    const int calculationsRoot = Add(nodes, {NodeCalculations, "Berechnungen", -1, -1, -1, true});
    db::Table formulas(db, "zm_form.adt");
    formulas.SetIndexFieldNames("NUMMER");
    formulas.Open();
    for (formulas.First(); !formulas.Eof(); formulas.Next())
        Add(nodes, {NodeCalculation, Numbered(formulas), IntOf(formulas, "Nummer"), -1,
                    calculationsRoot, false});

    Add(nodes, {NodeSettings, "Einstellungen", -1, -1, -1, true});
    Add(nodes, {NodeExport, "Export", -1, -1, -1, true});
    return nodes;
}

// A negative key matches any value, and the first match wins. Example: kind NodeRange with key0 3
// and key1 -1 gives model 3's first range; -1 means no node matched.
int FindMasterNode(const std::vector<MasterNode>& nodes, int kind, int key0, int key1)
{
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const MasterNode& n = nodes[i];
        if (n.kind == kind && (key0 < 0 || n.key0 == key0) && (key1 < 0 || n.key1 == key1))
            return static_cast<int>(i);
    }
    return -1;
}

void EnsureDefaultCalculations(db::Connection& db)
{
    db::Table formulas(db, "zm_form.adt");
    formulas.SetIndexFieldNames("NUMMER");
    formulas.Open();
    // Each name is looked for by scanning the whole table from the first row; only missing names
    // are appended, as inactive rows. A row numbered 1 or 2 under another Bezeichnung does not
    // count as found.
    for (const auto& [name, nummer] : {std::pair<const char*, int>{"TAG", 1}, {"MONAT", 2}}) {
        bool found = false;
        for (formulas.First(); !formulas.Eof() && !found; formulas.Next())
            found = formulas.FieldByName("Bezeichnung").AsString() == name;
        if (found)
            continue;
        formulas.Append();
        formulas.FieldByName("Bezeichnung").SetAsString(name);
        formulas.FieldByName("Nummer").SetAsInteger(nummer);
        formulas.FieldByName("Aktiv").SetAsBoolean(false);
        formulas.Post();
    }
}

} // namespace kavor
