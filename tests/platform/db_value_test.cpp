// The table layer's neutral value when memory runs out: a copy of a large value that cannot be
// made throws std::bad_alloc, which a run turns into its German message, and leaves both values
// as they were. The standard library's own copy crashed the program instead: reading a picture
// of 900 MB from the pictures table under a 3.5 GB limit ended in a segmentation fault.
#include "capped_child.h"

#include "db/types.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using kavor::db::Bytes;
using kavor::db::Value;

TEST(DbValue, ACopyThatRunsOutOfMemoryThrowsAndLeavesBothValues)
{
    if (!kavor::test::CapApplies())
        GTEST_SKIP() << "no address-space cap under the address sanitizer";
    if (kavor::test::InCappedChild()) {
        using kavor::test::Say;
        Value large(Bytes(std::size_t{300} << 20, 7));
        const auto attempt = [&](const char* what, auto&& copy) {
            try {
                copy();
                Say(std::string(what) + ": copied");
            } catch (const std::bad_alloc&) {
                Say(std::string(what) + ": bad_alloc");
            }
        };
        attempt("construct", [&] { const Value copy(large); });
        Value text("bleibt");
        attempt("assign", [&] { text = large; });
        Say("kept " + text.Text());
        Say("large " + std::to_string(large.Blob().size() >> 20) + " MB");
        std::vector<Value> row;
        row.emplace_back(1);
        row.push_back(std::move(large));
        attempt("a row", [&] { const std::vector<Value> copy(row); });
        return;
    }
    const kavor::test::CappedRun run = kavor::test::RunThisTestCapped(512);
    ASSERT_EQ(run.exitCode, 0);
    const std::vector<std::string> said = {"construct: bad_alloc", "assign: bad_alloc",
                                           "kept bleibt", "large 300 MB", "a row: bad_alloc"};
    EXPECT_EQ(run.said, said);
}
