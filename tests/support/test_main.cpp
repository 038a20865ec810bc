// The logic tests' main: the C library's locale comes from the environment, as Qt sets it in the
// program, so a run under LANG=de_DE.UTF-8 reads and writes numbers as a German desktop would.
// A run on the server (KAVOR_TEST_ENGINE=postgres) without a test server skips every test.
#include "test_database.h"

#include <clocale>

#include <gtest/gtest.h>

namespace {

class EngineEnvironment : public testing::Environment
{
public:
    void SetUp() override { KAVOR_REQUIRE_ENGINE(kavor::test::DefaultEngine()); }
};

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new EngineEnvironment);
    return RUN_ALL_TESTS();
}
