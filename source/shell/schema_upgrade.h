// schema_upgrade.h: brings a database of an older program version up to the current structure
// at start-up: new columns in five tables, one index, the two log tables. Each step tests first
// whether its change is there, so a current database is left untouched.
#pragma once

#include <string>
#include <vector>

namespace kavor::db {
class Connection;
}

namespace kavor {

struct SchemaUpgradeOutcome
{
    int status = 0; // 0 all well; 1 a table cannot be opened; 2 a table is in use; 3 a step failed
    int count = 0;  // steps that changed the database
    // Markup lines of the box that reports the outcome; empty when nothing is to be shown.
    std::vector<std::string> lines;
    bool terminate = false; // the program must end
};

// Runs the eight steps in order; the first failure stops the later ones. Each step runs in
// one transaction: a failed step leaves its tables as they were.
SchemaUpgradeOutcome SchemaUpgrade(db::Connection& connection);

} // namespace kavor
