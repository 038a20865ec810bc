// Report-script SQL and REL as the engine runs them: once per opening, and with the engine's
// reason for a failure kept apart from the box's own text.
#include "script_fixture.h"

#include "shell/error.h"

#include <gtest/gtest.h>

namespace kavor::output::test {
namespace {

using Calls = std::vector<std::string>;

struct SqlBench : ScriptBench
{
    SqlBench()
    {
        ScriptProgram().AliasKey = "KAVOR";
        db.WithPerson(1, "Meier").WithPerson(2, "Müller");
    }
};

// FOR right after SQL used to run the statement a second time: a value that differs on every
// run tells whether FOR's first row is the row the opening read.
TEST(ReportSql, ForAfterSqlRunsTheStatementOnce)
{
    SqlBench b;
    const auto calls = b.Run("SQL.T1 = 'SELECT random() AS r'; H01 = T1.R; "
                             "FOR T1 { IF T1.R = H01 { PUT V, 'eins'; } ELSE { PUT V, 'zwei'; }; };");
    EXPECT_EQ(calls, Calls {"PutText 1 0 [eins]"});
    // A second FOR over a walked slot still starts again at the first row.
    EXPECT_EQ(b.Run("SQL.T1 = 'SELECT PersNr FROM prs_main ORDER BY PersNr'; FOR T1 { }; "
                    "NEXT T1; FOR T1 { PUT V, T1.PERSNR; };"),
              (Calls {"PutText 1 0 [1]", "PutText 1 0 [2]"}));
}

// The box shows the script's own text once; the engine's reason goes to the message list.
TEST(ReportSql, OpenFailureKeepsTheBoxTextAndListsTheReason)
{
    SqlBench b;
    struct Case
    {
        const char* script;
        const char* box;
        const char* reasonHolds;
    };
    const Case cases[] = {
        {"SQL.T2 = 'SELECT * FROM fehlt';", "2:1 Fehler beim Öffnen Tabelle 2 SQL :\rSELECT * FROM fehlt",
         "fehlt"},
        {"REL.T4 = 'fehlt.adt', NONE, 'ID', '';", "2:1 Fehler beim Öffnen REL-Tabelle 4", "fehlt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ClearErrorLines();
        EXPECT_EQ(b.Error(c.script), c.box);
        ASSERT_FALSE(ErrorLines().empty());
        EXPECT_NE(ErrorLines().back().find(c.reasonHolds), std::string::npos) << ErrorLines().back();
    }
    ClearErrorLines();
}

} // namespace
} // namespace kavor::output::test
