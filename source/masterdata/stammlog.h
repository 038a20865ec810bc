// stammlog.h: the change log of edits made in a master-data window. A snapshot is taken before
// each edit of the table's current row; after the post one entry in the area lists the changed
// fields under a prefix made from the posted row. New and deleted rows are logged by the
// operations that make them. The table joins the change log (LoggedPosts): every post runs with
// its entry as one unit, so that a row and its entry are stored together or not at all.
#pragma once

#include "shell/ObjLog.h"

#include <functional>
#include <optional>
#include <string>

namespace kavor::db {
class Connection;
class Dataset;
class Table;
} // namespace kavor::db

namespace kavor {

class MasterDataChangeLog
{
public:
    MasterDataChangeLog(db::Connection& db, db::Table& table, std::string area,
                        std::function<std::string(db::Dataset&)> prefix,
                        std::function<int()> loginPersNr, std::function<double()> clock);
    ~MasterDataChangeLog();
    MasterDataChangeLog(const MasterDataChangeLog&) = delete;
    MasterDataChangeLog& operator=(const MasterDataChangeLog&) = delete;

private:
    db::Connection& m_db;
    db::Table& m_table;
    std::string m_area;
    std::function<std::string(db::Dataset&)> m_prefix;
    std::function<int()> m_loginPersNr;
    std::function<double()> m_clock;
    ChangeLog m_log;
    // The snapshot of the post under way, taken up again when its transaction is rolled back
    // and the edit comes back.
    std::optional<ChangeLog> m_posted;
    int m_listener = 0;
    std::optional<LoggedPosts> m_posts; // joined after the snapshot's listener
};

// The logs of the master-data window's three edited tables: models "Zeitmodell " + Modell and
// day ranges "Zeitbereich in " + Modell in "ZEITMODELL"; accounts "ZeitKonto " + Nummer in
// "ZEITKONTO".
std::string ModelLogPrefix(db::Dataset& model);
std::string RangeLogPrefix(db::Dataset& range);
std::string AccountLogPrefix(db::Dataset& account);

} // namespace kavor
