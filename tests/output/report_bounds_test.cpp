// What a report's SQL may build on the embedded database is bounded by the engine: each script
// that once took gigabytes runs in a process of its own with its address space capped, and ends
// within seconds, well under a gigabyte, with the scripts' own message for a text too long.
#include "child_process.h"
#include "test_database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

namespace {

// Under the address sanitizer every allocation carries its shadow and quarantine: the bound is
// checked only for size, not for its figure. And near its limit the engine grows a text a
// character at a time, each step a reallocation that the sanitizer copies whole: that case is
// left to the build without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr long PeakBoundMb = 4096;
constexpr bool Sanitized = true;
#else
constexpr long PeakBoundMb = 700;
constexpr bool Sanitized = false;
#endif

struct Outcome
{
    std::string result; // "OK" or "ERROR " and the text
    long peakMb = -1;
    double seconds = 0;
};

Outcome RunBounded(const kavor::test::TestDatabase& db, const std::string& script)
{
    const auto start = std::chrono::steady_clock::now();
    kavor::test::ChildProcess child(KAVOR_REPORT_BOUNDS_CHILD, {db.ConnectPath().string(), script});
    Outcome out;
    out.result = child.ReadLine();
    const std::string peak = child.ReadLine();
    if (peak.starts_with("PEAK "))
        out.peakMb = std::stol(peak.substr(5));
    child.Wait();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return out;
}

} // namespace

TEST(ReportBounds, ValuesSortsAndRowsOfAnySizeEndWellUnderAGigabyte)
{
    auto db = kavor::test::TestDatabase::Create(kavor::test::Engine::Sqlite);
    db.WithPerson(1, "Meier");
    struct Case
    {
        const char* name;
        std::string script;
        bool refused;
    };
    const std::string zero16 = "zeroblob(16000000)";
    const Case cases[] = {
        {"one huge value", "ALIAS = 'K'; SQL.T1 = 'SELECT zeroblob(999999999)';", true},
        {"a huge text",
         "ALIAS = 'K'; SQL.T1 = 'SELECT printf(\"%.*c\", 999999999, \"x\") AS a'; "
         "PUT V, T1.A;",
         false},
        {"an endless sort",
         "ALIAS = 'K'; SQL.T1 = 'WITH RECURSIVE r(i, b) AS (SELECT 1, randomblob(100000) UNION "
         "ALL SELECT i + 1, randomblob(100000) FROM r) SELECT i FROM r ORDER BY b';",
         true},
        {"an endless sort of small rows",
         "ALIAS = 'K'; SQL.T1 = 'WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) "
         "SELECT i FROM r ORDER BY random()';",
         true},
        {"many large values in one row",
         "ALIAS = 'K'; SQL.T1 = 'SELECT " + zero16 + " AS a, " + zero16 + " AS b, " + zero16
             + " AS c, " + zero16 + " AS d, " + zero16 + " AS e, " + zero16 + " AS f, " + zero16
             + " AS g, " + zero16 + " AS h';",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (Sanitized && std::string_view(c.name) == "a huge text")
            continue;
        const Outcome out = RunBounded(db, c.script);
        if (c.refused)
            EXPECT_NE(out.result.find("Text zu lang"), std::string::npos) << out.result;
        else
            EXPECT_FALSE(out.result.empty());
        EXPECT_GT(out.peakMb, 0) << out.result;
        EXPECT_LT(out.peakMb, PeakBoundMb) << out.result;
        EXPECT_LT(out.seconds, 30.0);
    }
}
