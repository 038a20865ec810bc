// What a report's SQL may build on the embedded database is bounded by the engine: each script
// that once took gigabytes runs in a process of its own with its address space capped, and ends
// within seconds, well under a gigabyte, with the scripts' own message for a text too long.
#include "capped_child.h"
#include "script_fixture.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Under the address sanitizer every allocation carries its shadow and quarantine: the bound is
// checked only for size, not for its figure.
constexpr bool Sanitized = kavor::test::AddressSanitized;
constexpr long PeakBoundMb = Sanitized ? 4096 : 700;

// The child's side: runs one report script on an embedded database of its own and says what
// became of it: "OK", or "ERROR " and the run's error text.
void RunScriptInChild(const std::string& text)
{
    using namespace kavor::output;
    auto db = kavor::test::TestDatabase::Create(kavor::test::Engine::Sqlite);
    db.WithPerson(1, "Meier");
    test::RecordingTarget target;
    FixedWidthMeasurer measurer{96};
    ScriptHost host;
    kavor::dialogs::Recorder dialogs;
    host.Connection = &db.Connection();
    host.Target = &target;
    host.Measurer = &measurer;
    host.ProgramPath = db.ConnectPath().string();
    host.Now = [] { return test::ScriptNow(); };
    host.HandOver = [](const ScriptHandOver&) {};
    host.Source = [&](const std::string&) { return std::optional<std::string>(text); };
    SetScriptHost(&host);
    std::vector<std::string> params;
    const bool ok = RunScript(params, "T", true, 1);
    SetScriptHost(nullptr);
    kavor::test::Say(ok ? "OK" : "ERROR " + LastScriptRun().ErrorText);
    kavor::test::SayPeakMemory();
}

} // namespace

TEST(ReportBounds, ValuesSortsAndRowsOfAnySizeEndWellUnderAGigabyte)
{
    struct Case
    {
        const char* name;
        std::string script;
    };
    const std::string zero16 = "zeroblob(16000000)";
    const Case cases[] = {
        {"one huge value", "ALIAS = 'K'; SQL.T1 = 'SELECT zeroblob(999999999)';"},
        {"a huge text",
         "ALIAS = 'K'; SQL.T1 = 'SELECT printf(\"%.*c\", 999999999, \"x\") AS a'; "
         "PUT V, T1.A;"},
        {"an endless sort",
         "ALIAS = 'K'; SQL.T1 = 'WITH RECURSIVE r(i, b) AS (SELECT 1, randomblob(100000) UNION "
         "ALL SELECT i + 1, randomblob(100000) FROM r) SELECT i FROM r ORDER BY b';"},
        {"an endless sort of small rows",
         "ALIAS = 'K'; SQL.T1 = 'WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) "
         "SELECT i FROM r ORDER BY random()';"},
        {"many large values in one row",
         "ALIAS = 'K'; SQL.T1 = 'SELECT " + zero16 + " AS a, " + zero16 + " AS b, " + zero16
             + " AS c, " + zero16 + " AS d, " + zero16 + " AS e, " + zero16 + " AS f, " + zero16
             + " AS g, " + zero16 + " AS h';"},
    };
    if (kavor::test::InCappedChild()) {
        for (const auto& c : cases)
            if (c.name == kavor::test::CappedChildArgument())
                RunScriptInChild(c.script);
        return;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(1024, c.name);
        const std::string result = run.said.empty() ? "" : run.said[0];
        EXPECT_NE(result.find("Text zu lang"), std::string::npos) << result;
        EXPECT_GT(run.peakKb, 0) << result;
        EXPECT_LT(run.peakKb, PeakBoundMb * 1024) << result;
        EXPECT_LT(run.seconds, kavor::test::HangGuardSeconds(120));
    }
}
