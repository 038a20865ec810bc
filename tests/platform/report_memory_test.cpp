// The embedded engine's memory bound of a report connection is that connection's alone: while a
// report is open (waiting at its QUERY dialog, say), the program's own connection sorts beyond
// it, and the report's own query of the same size still ends with the report's message.
#include "test_database.h"

#include "db/connection.h"
#include "db/sqlite_backend.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavor;
using kavor::db::Connection;

namespace {

// Sorts about 300 MB of rows held in memory: beyond a report's 256 MB.
constexpr const char* BigSort =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1100000) "
    "SELECT count(*) FROM (SELECT i, zeroblob(260) AS b FROM n ORDER BY i DESC)";

std::string RunToEnd(Connection& c, const std::string& sql)
{
    try {
        auto stmt = c.Engine().Prepare(sql);
        while (stmt->Step()) { }
        return "";
    } catch (const db::Error& e) {
        return e.what();
    }
}

} // namespace

TEST(ReportMemory, TheProgramsConnectionSortsBeyondTheReportsBoundWhileAReportIsOpen)
{
    auto db = test::TestDatabase::Create(test::Engine::Sqlite);
    EXPECT_EQ(db::OpenReportMemoryBounds(), 0);
    {
        Connection report;
        test::PointAt(report, db.ConnectPath());
        report.SetForReports(true);
        ASSERT_EQ(RunToEnd(report, "SELECT count(*) FROM prs_main"), "");
        EXPECT_EQ(db::OpenReportMemoryBounds(), 1);

        EXPECT_EQ(RunToEnd(db.Connection(), BigSort), "") << "the program's own connection";
        EXPECT_EQ(RunToEnd(report, BigSort), db::TooBigError().what()) << "the report's";
        // Both go on afterwards.
        EXPECT_EQ(RunToEnd(report, "SELECT count(*) FROM prs_main"), "");
        EXPECT_EQ(RunToEnd(db.Connection(), "SELECT count(*) FROM prs_main"), "");
    }
    EXPECT_EQ(db::OpenReportMemoryBounds(), 0) << "the bound goes with the report's connection";
}
