// MasterTree.h: the items of the master-data window's tree as plain data, so the window only
// turns them into tree items. Each item carries its kind and up to two keys (−1: none).
#pragma once

#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor {

enum MasterNodeKind : int {
    NodeModels = 11,
    NodeModel = 12,
    NodeRange = 13,
    NodeAccounts = 21,
    NodeAccount = 22,
    NodeMoreAccounts = 23,
    NodeCalculations = 31,
    NodeCalculation = 32,
    NodeSettings = 41,
    NodeExport = 42,
};

struct MasterNode
{
    int kind = 0;
    std::string text;
    int key0 = -1; // −1: the column stays empty
    int key1 = -1;
    int parent = -1; // index of the parent item, −1 for a root
    bool bold = false;
};

// Without `showAllAccounts` the accounts stop after nineteen; a twentieth is replaced by
// "mehr..." carrying its number. Without any model only the root "Zeitmodelle" is built.
// `accountIndex` is the account table's order ("NUMMER" unless the grid was sorted).
std::vector<MasterNode> BuildMasterNodes(db::Connection& db, bool showAllAccounts,
                                         const std::string& accountIndex = "NUMMER");

// The first item in order with `kind` whose keys match (a negative key matches any); −1 when
// none does.
int FindMasterNode(const std::vector<MasterNode>& nodes, int kind, int key0, int key1);

// On the first load: procedures "TAG" (1) and "MONAT" (2) are appended when missing, inactive.
void EnsureDefaultCalculations(db::Connection& db);

} // namespace kavor
